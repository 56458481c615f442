#!/bin/sh
# Fill time per camera at two fleet sizes, measured several times with the sizes
# alternating, so that a change of load on the machine reaches both alike. Prints each
# run with the load average, then min / median / max per size and the ratio of the
# medians (larger fleet over smaller one).
#
#   bench/api/fill-ratio.sh [--build DIR] [--runs N] [--small N] [--large N]
#                           [--cores LIST] [-- bench-api options]
#
# --cores pins every run (tool and simulator) to the given cores with taskset, e.g.
# 8-15; keep the same cores for figures that are compared. The fleet is watched for
# only 1 s after it filled (bench-api's --idle), which the fill time does not include.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/bench/api/ratio-runs.sh"
build="$here/build"
runs=5
small=1000
large=2000
cores=
ratio_option() {
    case "$1" in
    --small) small=$2 ;;
    --large) large=$2 ;;
    *) return 1 ;;
    esac
}
ratio_parse fill-ratio "$@"
shift "$ratio_used"
ratio_setup fill-ratio
ratio_unit=" cameras"

ratio_side() {
    cameras=$1
    shift
    $pin "$here/scripts/in-netns.sh" "$bench" --cameras "$cameras" --idle 1 "$@"
}
ratio_print() {
    errors=$(sed -n 's/^cameras: .*errors: \([0-9]*\)$/\1/p' "$output")
    awk -v i="$1" -v c="$2" -v ms="$3" -v e="$errors" -v l="$4" 'BEGIN {
        printf "run %d, %5d cameras: %6d ms, %.2f ms per camera, %s errors, load %s\n",
            i, c, ms, ms / c, e, l }'
}
ratio_runs "$runs" "$small" "$large" "$@"

ratio_summary '$2 / $1' '
    END {
        for (s = 0; s < 2; s++) {
            c = s ? large : small
            printf "%5d cameras, %d runs: min %.2f, median %.2f, max %.2f ms per camera\n",
                c, n[c], v[c, 1], median(c), v[c, n[c]]
        }
        printf "ratio %d : %d of the medians: %.2f (extremes %.2f to %.2f)\n", large, small,
            median(large) / median(small), v[large, 1] / v[small, n[small]],
            v[large, n[large]] / v[small, 1]
    }' -v small="$small" -v large="$large"
