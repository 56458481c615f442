#!/bin/sh
# Fill time of the tool against a bare QNetworkAccessManager client doing the same logins
# and reads (bench-api --plain), measured several times with the two alternating, so that
# a change of load on the machine reaches both alike. Prints each run with its TCP
# connections per camera and the load average, then min / median / max of each and the
# ratio of the medians (tool over plain client).
#
#   bench/api/plain-ratio.sh [--build DIR] [--runs N] [--cameras N] [--cores LIST]
#                            [-- bench-api options for the tool's runs]
#
# --cores pins every run (client and simulator) to the given cores with taskset.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/bench/api/ratio-runs.sh"
build="$here/build"
runs=5
cameras=1000
cores=
ratio_option() {
    case "$1" in
    --cameras) cameras=$2 ;;
    *) return 1 ;;
    esac
}
ratio_parse plain-ratio "$@"
shift "$ratio_used"
ratio_setup plain-ratio

ratio_side() {
    client=$1
    shift
    if [ "$client" = plain ]; then
        $pin "$here/scripts/in-netns.sh" "$bench" --cameras "$cameras" --idle 0 --plain
    else
        $pin "$here/scripts/in-netns.sh" "$bench" --cameras "$cameras" --idle 0 "$@"
    fi
}
ratio_print() {
    tcp=$(sed -n 's/^TCP connections opened while filling: .*, \([0-9.]*\) per camera$/\1/p' \
        "$output")
    printf "run %d, %-5s %6d ms, %s TCP connections per camera, load %s\n" \
        "$1" "$2" "$3" "$tcp" "$4"
}
ratio_runs "$runs" tool plain "$@"

ratio_summary '$2' '
    END {
        for (s = 0; s < 2; s++) {
            c = s ? "plain" : "tool"
            printf "%-5s %d runs: min %d, median %d, max %d ms\n", c, n[c], v[c, 1], median(c),
                v[c, n[c]]
        }
        printf "ratio tool : plain of the medians: %.2f\n", median("tool") / median("plain")
    }'
