#!/bin/sh
# Runs the test bed of real interfaces (tests/network/testbed.sh) on a built tree, as root:
#   scripts/testbed.sh [--build DIR] [--hosts N] [-- test arguments]
# The suite runs it with 20 camera hosts; --hosts 200 runs the same cases larger.
set -e
BUILD=build
HOSTS=20
while [ $# -gt 0 ]; do
    case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --hosts) HOSTS="$2"; shift 2 ;;
    --) break ;;
    *) echo "testbed: unknown option $1" >&2; exit 2 ;;
    esac
done
HERE=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$BUILD" --target tst_testbed tb-grouprelay camera-sim -j6 > /dev/null
CDAS_GROUPRELAY="$BUILD/tests/network/tb-grouprelay" exec "$HERE/tests/network/testbed.sh" \
    --hosts "$HOSTS" --sim "$BUILD/simulator/camera-sim" --cases "$BUILD/tests/network/tst_testbed" "$@"
