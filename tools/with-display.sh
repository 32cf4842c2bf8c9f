#!/bin/sh
# Runs a test that needs a display: on the test run's one X server when DISPLAY is set (tools/test.sh
# starts it), else on an X server of its own.
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
