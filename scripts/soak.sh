#!/bin/sh
# Runs the tool's wiring (bench/soak/soak-driver: the real main window, offscreen) against
# a simulated fleet inside a private network namespace, for an hour by default:
# a refresh every minute, a live feed at rate 0, an update run and a bulk Modify every
# 10 minutes, resident memory and open descriptors sampled every 10 s. Fails when either
# grew by more than 10 % after the first 5 minutes (the lowest sample of the first
# 10-minute cycle after them against that of the last). Prints a one-line verdict.
#   scripts/soak.sh [--short] [--minutes M] [--cameras N] [--csv FILE] [--build-dir DIR]
# --short: 4 minutes, the baseline after 2 minutes, samples every 5 s, a refresh every 20 s,
# an update run and a bulk Modify every minute, 1-minute windows.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
minutes=60 cameras=1000 warmup=300 sample=10 refresh=60 cycle=600
csv=""
while [ $# -gt 0 ]; do
    case "$1" in
    --short) minutes=4 warmup=120 sample=5 refresh=20 cycle=60; shift ;;
    --minutes) minutes=$2; shift 2 ;;
    --cameras) cameras=$2; shift 2 ;;
    --csv) csv=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "soak.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
driver="$build/bench/soak/soak-driver"
[ -x "$driver" ] || { echo "soak.sh: $driver not built (cmake --build $build)" >&2; exit 2; }
[ -n "$csv" ] || csv="$build/soak-$(date +%Y%m%d-%H%M%S).csv"
exec "$here/scripts/in-netns.sh" "$driver" --minutes "$minutes" --cameras "$cameras" \
    --warmup "$warmup" --sample "$sample" --refresh "$refresh" --cycle "$cycle" --csv "$csv"
