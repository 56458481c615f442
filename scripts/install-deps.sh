#!/bin/sh
# Installs the Debian 12 packages the build, the tests, the benchmarks, the demo and the
# package need. With --list it prints them, one a line: the install-closure test reads
# the list from here, so there is only one.
set -e
# Build: compiler, CMake, Qt (qt6-httpserver-dev needs qt6-websockets-dev for its CMake
# package without depending on it), OpenSSL; zlib for the simulator tests' own CRC-32.
# Package and its checks: dpkg-shlibdeps (dpkg-dev, file), lintian, desktop-file-validate,
# appstreamcli. Tests and demo: the offscreen platform, network namespaces (iproute2,
# util-linux), xvfb-run for the demo without a desktop. Fuzz targets (scripts/fuzz.sh):
# clang with its sanitizer runtimes and libFuzzer. The test bed of real interfaces
# (tests/network): smcroute for the multicast route, vde2 for wirefilter's delayed link,
# nftables to cut a camera off.
PKGS="qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev qt6-qpa-plugins
libgl-dev libssl-dev zlib1g-dev openssl cmake g++ make pkgconf libegl-dev libglu1-mesa-dev iproute2 util-linux
dpkg-dev file lintian desktop-file-utils appstream xvfb xauth smcroute vde2 nftables
clang libclang-rt-14-dev libfuzzer-14-dev"
if [ "${1:-}" = --list ]; then
    printf '%s\n' $PKGS
    exit 0
fi
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
