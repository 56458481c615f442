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
build="$here/build"
runs=5
cameras=1000
cores=
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cameras) cameras=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "scheme-ratio: unknown option $1" >&2; exit 2 ;;
    esac
done
bench="$build/bench/api/bench-api"
[ -x "$bench" ] || { echo "scheme-ratio: no $bench (build the benchmarks first)" >&2; exit 2; }
pin=
[ -n "$cores" ] && pin="taskset -c $cores"

results=$(mktemp)
output=$(mktemp)
trap 'rm -f "$results" "$output"' EXIT
i=1
while [ "$i" -le "$runs" ]; do
    for scheme in http https; do
        load=$(cut -d' ' -f1-3 /proc/loadavg)
        status=0
        $pin "$here/scripts/in-netns.sh" "$bench" --cameras "$cameras" --scheme "$scheme" \
            --idle 1 "$@" >"$output" 2>&1 || status=$?
        ms=$(sed -n 's/^newCredentials -> all categories filled: \([0-9-]*\) ms$/\1/p' "$output")
        errors=$(sed -n 's/^cameras: .*errors: \([0-9]*\)$/\1/p' "$output")
        tcp=$(sed -n 's/^TCP connections opened while filling: [0-9]*, \([0-9.]*\) per camera$/\1/p' "$output")
        tls=$(sed -n 's/^TLS handshakes while filling: [0-9]*, \([0-9.]*\) per camera.*$/\1/p' "$output")
        if [ "$status" -ne 0 ] || [ -z "$ms" ]; then
            echo "run $i, $scheme: bench-api failed (exit $status)" >&2
            tail -5 "$output" >&2
            exit 1
        fi
        echo "$scheme $ms" >>"$results"
        printf "run %d, %-5s: %6d ms, %.2f ms per camera, %s TCP connections and %s TLS handshakes per camera, %s errors, load %s\n" \
            "$i" "$scheme" "$ms" "$(echo "$ms $cameras" | awk '{ print $1 / $2 }')" \
            "${tcp:--}" "${tls:-0}" "$errors" "$load"
    done
    i=$((i + 1))
done

sort -k1,1 -k2,2n "$results" | awk -v cameras="$cameras" '
    { n[$1]++; v[$1, n[$1]] = $2 }
    function median(s,    k) {
        k = n[s]
        return k % 2 ? v[s, (k + 1) / 2] : (v[s, k / 2] + v[s, k / 2 + 1]) / 2
    }
    END {
        for (i = 0; i < 2; i++) {
            s = i ? "https" : "http"
            printf "%-5s %d cameras, %d runs: min %d, median %d, max %d ms\n", s, cameras,
                n[s], v[s, 1], median(s), v[s, n[s]]
        }
        printf "ratio HTTPS : HTTP of the medians: %.2f (extremes %.2f to %.2f)\n",
            median("https") / median("http"), v["https", 1] / v["http", n["http"]],
            v["https", n["https"]] / v["http", 1]
    }'
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
