#!/usr/bin/env bash
# Runs a test of the AddressSanitizer build again (up to three runs in all) when, and only when, LeakSanitizer's own
# stop-the-world tracer crashed at exit ("LeakSanitizer has encountered a fatal error"): a known
# fault of the sanitizer runtime, not of the test. A leak report or a failing case is never retried.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2 3; do
    "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    if [[ $status -eq 0 ]] || ! grep -q "LeakSanitizer has encountered a fatal error" "$log" ||
        grep -q -E "detected memory leaks|\[  FAILED  \]|ERROR: AddressSanitizer|runtime error:" "$log"; then
        exit "$status"
    fi
    [[ $attempt -lt 3 ]] && echo "lsan-retry: LeakSanitizer's tracer crashed at exit; running the test once more"
done
exit "$status"
