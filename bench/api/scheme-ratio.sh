#!/bin/sh
# Fill time of one fleet over HTTP and over HTTPS (camera-sim --tls), measured several
# times with the schemes alternating, so that a change of load on the machine reaches
# both alike. Prints each run with its TCP connections and TLS handshakes per camera,
# then min / median / max per scheme and the ratio of the medians (HTTPS over HTTP).
#
#   bench/api/scheme-ratio.sh [--build DIR] [--runs N] [--cameras N] [--cores LIST]
#                             [-- bench-api options]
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
ratio_parse scheme-ratio "$@"
shift "$ratio_used"
ratio_setup scheme-ratio

ratio_side() {
    scheme=$1
    shift
    $pin "$here/scripts/in-netns.sh" "$bench" --cameras "$cameras" --scheme "$scheme" \
        --idle 1 "$@"
}
ratio_print() {
    errors=$(sed -n 's/^cameras: .*errors: \([0-9]*\)$/\1/p' "$output")
    tcp=$(sed -n 's/^TCP connections opened while filling: [0-9]*, \([0-9.]*\) per camera$/\1/p' "$output")
    tls=$(sed -n 's/^TLS handshakes while filling: [0-9]*, \([0-9.]*\) per camera.*$/\1/p' "$output")
    printf "run %d, %-5s: %6d ms, %.2f ms per camera, %s TCP connections and %s TLS handshakes per camera, %s errors, load %s\n" \
        "$1" "$2" "$3" "$(echo "$3 $cameras" | awk '{ print $1 / $2 }')" \
        "${tcp:--}" "${tls:-0}" "$errors" "$4"
}
ratio_runs "$runs" http https "$@"

ratio_summary '$2' '
    END {
        for (i = 0; i < 2; i++) {
            s = i ? "https" : "http"
            printf "%-5s %d cameras, %d runs: min %d, median %d, max %d ms\n", s, cameras,
                n[s], v[s, 1], median(s), v[s, n[s]]
        }
        printf "ratio HTTPS : HTTP of the medians: %.2f (extremes %.2f to %.2f)\n",
            median("https") / median("http"), v["https", 1] / v["http", n["http"]],
            v["https", n["https"]] / v["http", 1]
    }' -v cameras="$cameras"
