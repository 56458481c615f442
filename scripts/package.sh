#!/bin/sh
# Builds the Debian package build/package/camera-discovery-setup_<version>_amd64.deb
# (install it with `sudo apt install ./build/package/camera-discovery-setup_*.deb`) and
# checks it with lintian.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only what the package holds; cpack itself builds nothing.
cmake --build build -j"$(nproc)" --target camera-client desktop-files
rm -f build/package/camera-discovery-setup_*.deb
cpack --config build/CPackConfig.cmake -B build/package
deb=$(ls build/package/camera-discovery-setup_*_amd64.deb)
rc=0
out=$(lintian --fail-on error "$deb" 2>&1) || rc=$?
# As root lintian adds a line about root privileges, which is no finding about the package.
printf '%s\n' "$out" | grep -v '^running with root privileges is not recommended!$' || true
[ "$rc" -eq 0 ] || { echo "package: lintian reports errors in $deb" >&2; exit 1; }
echo "package: $deb"
