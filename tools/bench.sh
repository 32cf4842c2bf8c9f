#!/usr/bin/env bash
# Sets up (with the benchmarks' peer libraries), builds the release build and runs every benchmark.
# Each program runs its pairs of ours and a peer in turns and prints their median ratios; the end
# gathers every ratio in one table. Arguments go to every program (for example --benchmark_filter=SVD).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" --bench
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVO_BUILD_TESTS=OFF \
    -DKILVO_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/release" -j "$(nproc)"
# The drawing benchmarks need a display; without one each program gets an X server of its own.
runner=()
if [[ -z "${DISPLAY:-}" ]]; then
    runner=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
log=$(mktemp)
table=$(mktemp)
trap 'rm -f "$log" "$table"' EXIT
failed=()
for b in "$root"/build/release/bench/bench_*; do
    [[ -f "$b" && -x "$b" ]] || continue
    name=$(basename "$b")
    echo "== $name"
    if ! "${runner[@]}" "$b" "$@" | tee "$log"; then
        failed+=("$name")
    fi
    # The program's lines "ratio <ours> / <peer> real <x> cpu <y> ...".
    awk -v program="$name" '$1 == "ratio" { print program, $2 " / " $4, $6, $8 }' "$log" >>"$table"
done
echo
echo "ours / peer, medians (below 1: ours is faster; cpu - where a side works on other threads or processes)"
awk 'BEGIN { w1 = length("program"); w2 = length("pair") }
     { program[NR] = $1; pair[NR] = $2 " / " $4; real[NR] = $5; cpu[NR] = $6
       w1 = length($1) > w1 ? length($1) : w1; w2 = length(pair[NR]) > w2 ? length(pair[NR]) : w2 }
     END { printf "%-" w1 "s  %-" w2 "s  %7s  %7s\n", "program", "pair", "real", "cpu"
           for (i = 1; i <= NR; ++i)
               printf "%-" w1 "s  %-" w2 "s  %7s  %7s\n", program[i], pair[i], real[i], cpu[i] }' "$table"
if ((${#failed[@]} > 0)); then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
