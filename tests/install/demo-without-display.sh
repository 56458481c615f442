#!/bin/sh
# Passes when scripts/demo.sh, started with no display at all, stops at once with one
# line that says so and how to run it, instead of installing, building and failing in Qt.
#   demo-without-display.sh
set -u
demo=$(dirname "$0")/../../scripts/demo.sh
rc=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$demo" 2>&1) || rc=$?
printf '%s\n' "$out"
[ "$rc" -ne 0 ] || { echo "demo-without-display: demo.sh ended with 0" >&2; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "demo-without-display: not one line" >&2; exit 1; }
for word in "no display" "desktop session" "xvfb-run"; do
    printf '%s\n' "$out" | grep -q "$word" || { echo "demo-without-display: no \"$word\"" >&2; exit 1; }
done
echo "demo-without-display: one line, exit status $rc"
