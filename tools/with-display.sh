#!/bin/sh
# Runs a test that needs a display: on the test run's one X server when DISPLAY is set (tools/test.sh
# starts it), else, or when the test asks for it with KILVO_OWN_DISPLAY, on an X server of its own.
if [ -n "${DISPLAY:-}" ] && [ -z "${KILVO_OWN_DISPLAY:-}" ]; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
