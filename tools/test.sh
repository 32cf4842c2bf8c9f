#!/usr/bin/env bash
# Sets up, builds and runs every test: formatting, the layering of the libraries, the AddressSanitizer
# + UndefinedBehaviorSanitizer build (with the fuzz targets run over their seed corpora), the
# ThreadSanitizer build of the thread tests and clang's fuzz build run over the same corpora. The
# test builds treat warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

"$root/tools/setup.sh"
"$root/tools/check-format.sh"
"$root/tools/check-layers.py"
"$root/tools/test_check_layers.py"
"$root/tools/test_check_tidy.py"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:suppressions=$root/tools/asan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp}

# Line tables only (-g1): sanitizer reports keep their file and line, and the builds take less time.
configure() { # <build dir> <sanitizer> [more cmake arguments]
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKILVO_SANITIZE="$2" -DKILVO_WERROR=ON "${@:3}" \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
}

# One X server for every test that needs a display, for the whole run.
start_display() {
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" 2>/dev/null &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        [[ -s "$number_file" ]] && break
        sleep 0.1
    done
    [[ -s "$number_file" ]] || { echo "The X server for the GL tests did not start" >&2; exit 1; }
    export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
    rm -f "$number_file"
}
start_display

configure "$root/build/asan" address
cmake --build "$root/build/asan" -j "$jobs"
"$root/tools/check-tidy.py" "$root/build/asan"
ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs" --no-tests=error

configure "$root/build/tsan" thread
cmake --build "$root/build/tsan" -j "$jobs"
ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -L threads --no-tests=ignore

# The fuzz targets once more over their seed corpora, built by clang under its UndefinedBehaviorSanitizer
# (float-to-integer overflow included), which sees faults that GCC's does not.
cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKILVO_FUZZ=ON -DKILVO_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$root/build/fuzz" -j "$jobs"
ctest --test-dir "$root/build/fuzz" --output-on-failure -j "$jobs" -L fuzz --no-tests=error
