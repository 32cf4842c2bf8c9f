#!/usr/bin/env bash
# Sets up, builds the release build and starts the application.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)"
app="$root/build/release/app/orvexkilvo"
if [[ ! -x "$app" ]]; then
    echo "The application arrives with the start-up subsystem; this build has only its libraries so far."
    exit 0
fi
exec "$app" "$@"
