#!/usr/bin/env bash
# Sets up (with the benchmarks' peer libraries), builds the benchmark tree and runs every benchmark.
# Each program runs its pairs of ours and a peer in turns and prints their median ratios; the end
# gathers every ratio in one table, printed and written into bench/RESULTS.md between its ratio
# marks. Arguments go to every program (for example --benchmark_filter=SVD).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
results="$root/bench/RESULTS.md"
mark_begin='<!-- ratios begin -->'
mark_end='<!-- ratios end -->'

# Replaces what lies between the ratio marks of the results file with the block, keeping the rest of
# the file as it is; without both marks in order, the block goes at the end between new marks.
write_results() { # <results file> <block file>
    local file=$1 block=$2 new begin end
    new=$(mktemp "$(dirname "$file")/.results.XXXXXX")
    begin=$(grep -n -x -m 1 -F -- "$mark_begin" "$file" 2>/dev/null | cut -d: -f1 || true)
    end=""
    if [[ -n "$begin" ]]; then
        end=$(awk -v from="$begin" -v mark="$mark_end" 'NR > from + 0 && $0 == mark { print NR; exit }' "$file")
    fi
    if [[ -n "$end" ]]; then
        { head -n "$begin" "$file"; cat "$block"; tail -n "+$end" "$file"; } >"$new"
    else
        { if [[ -s "$file" ]]; then cat "$file"; echo; fi
          printf '%s\n' "$mark_begin"; cat "$block"; printf '%s\n' "$mark_end"; } >"$new"
    fi
    if [[ -f "$file" ]]; then
        chmod --reference="$file" "$new"
    else
        chmod 644 "$new"
    fi
    mv "$new" "$file"
}

"$root/tools/setup.sh" --bench
# A tree of its own, where ours are built with the flags the header-only peers get (for this machine,
# at full optimisation), so that a pair compares the code and not the compilers' options; the
# program that tools/run.sh builds keeps the project's flags.
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVO_BUILD_TESTS=OFF \
    -DKILVO_BUILD_BENCH=ON -DCMAKE_CXX_FLAGS="-march=native" -DCMAKE_C_FLAGS="-march=native" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O3 -g -DNDEBUG" >/dev/null
cmake --build "$build" -j "$(nproc)"
# The drawing benchmarks need a display; without one each program gets an X server of its own.
runner=()
if [[ -z "${DISPLAY:-}" ]]; then
    runner=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
log=$(mktemp)
table=$(mktemp)
formatted=$(mktemp)
block=$(mktemp)
trap 'rm -f "$log" "$table" "$formatted" "$block"' EXIT
failed=()
load=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo unknown)
for b in "$build"/bench/bench_*; do
    [[ -f "$b" && -x "$b" ]] || continue
    name=$(basename "$b")
    echo "== $name"
    if ! "${runner[@]}" "$b" "$@" | tee "$log"; then
        failed+=("$name")
    fi
    # The program's lines "ratio <ours> / <peer> real <x> cpu <y> (...) [beside <counters>]", as
    # tab-separated columns: program, pair, real, cpu, what both sides measured beside their times.
    awk -v program="$name" -v OFS='\t' '$1 == "ratio" {
        beside = ""; at = index($0, " beside "); if (at) beside = substr($0, at + 8)
        print program, $2 " / " $4, $6, $8, beside }' "$log" >>"$table"
done
caption="ours / peer, medians (below 1: ours is faster; cpu - where a side works on other threads or processes)"
awk -F '\t' 'BEGIN { w1 = length("program"); w2 = length("pair") }
     { program[NR] = $1; pair[NR] = $2; real[NR] = $3; cpu[NR] = $4; beside[NR] = $5
       w1 = length($1) > w1 ? length($1) : w1; w2 = length($2) > w2 ? length($2) : w2 }
     END { printf "%-" w1 "s  %-" w2 "s  %7s  %7s  %s\n", "program", "pair", "real", "cpu", "beside (ours vs peer)"
           for (i = 1; i <= NR; ++i)
               printf "%-" w1 "s  %-" w2 "s  %7s  %7s  %s\n", program[i], pair[i], real[i], cpu[i], beside[i] }' "$table" >"$formatted"
echo
echo "$caption"
cat "$formatted"

# The same table in the results file, with what the run was: when, at which commit, on how many
# cores and at what load, with which arguments, and which programs failed.
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
{
    printf 'Run of %s at commit %s, %s cores, load %s when the benchmarks started' \
        "$(date -u '+%Y-%m-%d %H:%M UTC')" "$commit" "$(nproc)" "$load"
    if (($# > 0)); then
        # shellcheck disable=SC2016 # the backticks are Markdown's
        printf ', arguments `%s`' "$*"
    fi
    if ((${#failed[@]} > 0)); then
        printf '; failed: %s' "${failed[*]}"
    fi
    printf '.\n\n%s\n\n```text\n' "$caption"
    cat "$formatted"
    printf '```\n'
} >"$block"
write_results "$results" "$block"
echo "written into ${results#"$root"/}"
if ((${#failed[@]} > 0)); then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
