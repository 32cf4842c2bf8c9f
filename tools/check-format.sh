#!/usr/bin/env bash
# Fails when a source of ours differs from .clang-format.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
if [[ -d .git ]]; then
    mapfile -t files < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp')
else
    mapfile -t files < <(find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' \) -print)
fi
existing=()
for f in "${files[@]}"; do
    [[ -f "$f" ]] && existing+=("$f")
done
if ((${#existing[@]} > 0)); then
    clang-format --dry-run -Werror "${existing[@]}"
fi
