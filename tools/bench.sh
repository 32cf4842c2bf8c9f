#!/usr/bin/env bash
# Sets up (with the benchmarks' peer libraries), builds the release build and runs every benchmark.
# Each benchmark prints its ratio to the peer measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" --bench
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVO_BUILD_TESTS=OFF \
    -DKILVO_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/release" -j "$(nproc)"
for b in "$root"/build/release/bench/bench_*; do
    [[ -f "$b" && -x "$b" ]] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
