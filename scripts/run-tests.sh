#!/bin/sh
# Installs what is missing, builds, and runs every test inside a private
# network namespace (loopback only, multicast on).
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# Each test makes a namespace of its own as well; where none can be made at all,
# the network tests report themselves skipped.
if unshare --user --map-root-user --net true 2>/dev/null; then
    exec scripts/in-netns.sh ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
fi
echo "run-tests: no private network namespace available; network tests will be skipped" >&2
exec ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
