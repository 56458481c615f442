#!/bin/sh
# Fill time of this build against a build of an earlier commit (--base), measured several
# times with the two alternating, so that a change of load on the machine reaches both
# alike. Both run against this build's camera-sim, so only the clients differ. Prints
# each run with the load average, then min / median / max of each and the ratio of the
# medians (this build over the earlier one).
#
#   bench/api/base-ratio.sh --base DIR [--build DIR] [--runs N] [--cameras N]
#                           [--cores LIST] [-- bench-api options for both]
#
# An earlier build for it: git worktree add --detach ../base COMMIT, then in it configure
# and build only the bench-api target. --cores pins every run with taskset.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/bench/api/ratio-runs.sh"
build="$here/build"
base=
runs=5
cameras=10000
cores=
ratio_option() {
    case "$1" in
    --base) base=$2 ;;
    --cameras) cameras=$2 ;;
    *) return 1 ;;
    esac
}
ratio_parse base-ratio "$@"
shift "$ratio_used"
[ -x "$base/bench/api/bench-api" ] || { echo "base-ratio: no $base/bench/api/bench-api" >&2; exit 2; }
ratio_setup base-ratio
CDAS_SIM="$build/simulator/camera-sim"
export CDAS_SIM

ratio_side() {
    side=$1
    shift
    program="$bench"
    [ "$side" = base ] && program="$base/bench/api/bench-api"
    $pin "$here/scripts/in-netns.sh" "$program" --cameras "$cameras" --idle 0 "$@"
}
ratio_print() {
    printf "run %d, %-4s %6d ms, load %s\n" "$1" "$2" "$3" "$4"
    sed -n 's/^thread time while filling: tool \(.*\)$/    \1/p' "$output" | head -3
}
ratio_runs "$runs" base this "$@"

ratio_summary '$2' '
    END {
        for (s = 0; s < 2; s++) {
            c = s ? "this" : "base"
            printf "%-4s %d runs: min %d, median %d, max %d ms\n", c, n[c], v[c, 1], median(c),
                v[c, n[c]]
        }
        printf "ratio this : base of the medians: %.2f\n", median("this") / median("base")
    }'
