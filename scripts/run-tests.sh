#!/bin/sh
# Installs what is missing, builds, and runs every test inside a private
# network namespace (loopback only, multicast on).
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec scripts/in-netns.sh ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
