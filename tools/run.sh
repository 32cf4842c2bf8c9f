#!/usr/bin/env bash
# Sets up, builds the release build of the application and starts it with the given arguments.
#   tools/run.sh [--local] [arguments of the application]
# With --local the application talks to the loopback stand-in of the service instead: the stand-in
# starts with fresh keys made for this run, handed to it on its standard input and to the application
# in its environment, never written to disk. The local member is member@example.test; its password is
# asked here and typed again at sign-in; the same account and password sign in to the video-sharing
# side, which the stand-in answers over TLS with a certificate made for the run. A photo scene sent
# to the stand-in is computed there by the local batch program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
local_service=0
if [[ "${1:-}" == "--local" ]]; then
    local_service=1
    shift
fi
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target orvexkilvo BrenmoorSignIn SkyloomBatch
program="$root/build/release/app/orvexkilvo"
# The floating menu bar places itself over the window, which Wayland does not let a program do.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
# The web view's sandbox does not start for root.
if [[ $(id -u) == 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if ((local_service == 0)); then
    exec "$program" "$@"
fi

fresh() { # <length>: letters and digits from the kernel's random source
    local out=""
    while ((${#out} < $1)); do
        out+=$(head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    done
    printf '%s' "${out:0:$1}"
}
read -r -s -p "Password for the local member member@example.test: " password
echo
key_id=$(fresh 20)
secret=$(fresh 40)
client_id=$(fresh 27)
signing_key=$(fresh 27)
video_token=$(fresh 32)
video_key=$(fresh 40)
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$settings/standin.key" -out "$settings/standin.pem" 2>/dev/null
# The stand-in ends when its input closes, so it never outlives this script.
coproc STANDIN { exec python3 -B "$root/tools/standin/standin.py" --web --cert "$settings/standin.pem" --key "$settings/standin.key" \
    --batch "$root/build/release/app/local/SkyloomBatch"; }
control_key=$(fresh 32)
printf '%s\n%s\n%s\n%s\n%s\n%s\n' "$key_id" "$secret" "$client_id" "$signing_key" "$password" "$control_key" \
    >&"${STANDIN[1]}"
read -r -t 20 line <&"${STANDIN[0]}" || { echo "The local stand-in did not start" >&2; exit 1; }
port=${line#PORT }
trap 'rm -rf "$settings"; kill "$STANDIN_PID" 2>/dev/null || true' EXIT
# The video-sharing account, through standard input so that the password shows in no process list.
python3 -c 'import json, sys; print(json.dumps(dict(zip(("account", "password", "key", "token"), sys.stdin.read().split("\n")[:4]))))' \
    <<<"member@example.test"$'\n'"$password"$'\n'"$video_key"$'\n'"$video_token" |
    curl -s -f --noproxy '*' -X PUT --data-binary @- -H @<(printf 'X-Control-Key: %s\n' "$control_key") \
        "http://127.0.0.1:$port/__control/video" >/dev/null
unset password secret key_id video_token control_key
# The settings file names the hosts only (the store's too: the photos go where the scene looks).
host="http://127.0.0.1:$port"
cat >"$settings/kilvo-web.ini" <<INI
[production]
site=$host
api=$host
upload=$host
photoScene=$host
[staging]
site=$host
api=$host
upload=$host
photoScene=$host
[youtube]
account=https://127.0.0.1:$port
upload=https://127.0.0.1:$port
api=https://127.0.0.1:$port
watchPrefix=https://127.0.0.1:$port/watch?v=
terms=https://127.0.0.1:$port/watch?v=terms
atomNamespace=http://www.w3.org/2005/Atom
mediaNamespace=http://search.yahoo.com/mrss/
serviceNamespace=urn:local:video:2007
categoriesScheme=urn:local:video:categories
developerTagsScheme=urn:local:video:developertags
extraCaFile=$settings/standin.pem
[store]
host=127.0.0.1:$port
[ids]
applicationCode=LOCAL1
machineId=00000000-0000-0000-0000-000000000000
INI
KILVO_WEB_SETTINGS="$settings/kilvo-web.ini" KILVO_WEB_CLIENT_ID="$client_id" KILVO_WEB_SIGNING_KEY="$signing_key" \
    KILVO_VIDEO_DEVELOPER_KEY="$video_key" "$program" "$@"
