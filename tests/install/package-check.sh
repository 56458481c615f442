#!/bin/sh
# Builds the Debian package from the configured build, unpacks it into a temporary root and
# checks what a desktop needs: the binary, the desktop entry, the hicolor icons, the
# metainfo and the man page, each valid; camera-sim stays out; the binary starts and
# prints the version it was given.
#   package-check.sh CPACK BUILD_DIR VERSION
set -u
cpack=$1 build=$2 version=$3
id=example.quellon.CameraDiscoverySetup
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "package-check: $*" >&2
    failures=$((failures + 1))
}

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/out" > "$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    fail "cpack failed"
    exit 1
fi
deb=$tmp/out/camera-discovery-setup_${version}_amd64.deb
[ -f "$deb" ] || { ls "$tmp/out" >&2; fail "no $(basename "$deb")"; exit 1; }

for field in Section:net Priority:optional Version:$version; do
    value=$(dpkg-deb -f "$deb" "${field%%:*}")
    [ "$value" = "${field#*:}" ] || fail "${field%%:*} is \"$value\", not \"${field#*:}\""
done
dpkg-deb -f "$deb" Maintainer | grep -q '^[^<]* <[^@ ]*@[^> ]*>$' || fail "no maintainer address"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 1 ] || fail "no long description"
# Depends as dpkg-shlibdeps finds it: the Qt libraries the binary links.
for lib in libqt6widgets6 libqt6network6 libc6; do
    dpkg-deb -f "$deb" Depends | grep -q "\\b$lib\\b" || fail "Depends lacks $lib"
done

dpkg-deb -x "$deb" "$tmp/root" || { fail "dpkg-deb -x failed"; exit 1; }
root=$tmp/root
[ -x "$root/usr/bin/camera-client" ] || fail "no usr/bin/camera-client"
find "$root" -name 'camera-sim*' | grep -q . && fail "camera-sim is in the package"
desktop=$root/usr/share/applications/$id.desktop
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
    grep -qx 'Exec=camera-client' "$desktop" || fail "desktop entry does not start camera-client"
else
    fail "no desktop entry $id.desktop"
fi
for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png
    file "$icon" 2>/dev/null | grep -q "PNG image data, $size x $size," ||
        fail "no ${size}x$size PNG icon: $(file "$icon")"
done
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
if [ -f "$metainfo" ]; then
    appstreamcli validate --no-net "$metainfo" > "$tmp/appstream.log" 2>&1 ||
        { cat "$tmp/appstream.log" >&2; fail "metainfo does not validate"; }
    grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo lacks release $version"
else
    fail "no metainfo $id.metainfo.xml"
fi
man=$root/usr/share/man/man1/camera-client.1.gz
gzip -dc "$man" 2>/dev/null | grep -q "^\\.TH CAMERA-CLIENT 1 .*\"camera-client $version\"" ||
    fail "no man page camera-client.1.gz for version $version"
[ -f "$root/usr/share/doc/camera-discovery-setup/copyright" ] || fail "no copyright file"

# The unpacked tool starts and names the version of CMakeLists.txt.
if [ -x "$root/usr/bin/camera-client" ]; then
    out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/camera-client" --version 2>&1) ||
        fail "camera-client --version failed: $out"
    [ "$out" = "camera-client (Camera Discovery and Setup) $version" ] ||
        fail "camera-client --version printed \"$out\", not version $version"
fi

rc=0
out=$(lintian --fail-on error "$deb" 2>&1) || rc=$?
[ "$rc" -eq 0 ] || { printf '%s\n' "$out" >&2; fail "lintian reports errors"; }

if [ "$failures" -ne 0 ]; then
    echo "package-check: $failures problems in $(basename "$deb")" >&2
    exit 1
fi
echo "package-check: $(basename "$deb") holds the tool, its desktop entry, icons, metainfo and man page"
