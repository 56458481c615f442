#!/bin/sh
# Installs what is missing, builds, and starts the tool against a simulated
# fleet of cameras, both inside a private network namespace so that nothing
# reaches the real network. Extra arguments go to camera-sim.
set -e
# Without a display Qt would stop only after the build, with advice about reinstalling.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    echo "demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): run it in a desktop session, or as xvfb-run -a scripts/demo.sh" >&2
    exit 1
fi
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
echo "In the window: press Scan on the Discovery tab; for the properties, enter the"
echo "Web-API user admin and password admin on the Configuration tab and press Set Credentials."
exec scripts/in-netns.sh sh -c '
    build/simulator/camera-sim --cameras 8 "$@" &
    sim=$!
    trap "kill $sim 2>/dev/null" EXIT INT TERM
    build/app/camera-client
' demo "$@"
