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
    *) echo "plain-ratio: unknown option $1" >&2; exit 2 ;;
    esac
done
bench="$build/bench/api/bench-api"
[ -x "$bench" ] || { echo "plain-ratio: no $bench (build the benchmarks first)" >&2; exit 2; }
pin=
[ -n "$cores" ] && pin="taskset -c $cores"

results=$(mktemp)
output=$(mktemp)
trap 'rm -f "$results" "$output"' EXIT
i=1
while [ "$i" -le "$runs" ]; do
    for client in tool plain; do
        load=$(cut -d' ' -f1-3 /proc/loadavg)
        status=0
        if [ "$client" = plain ]; then
            $pin "$here/scripts/in-netns.sh" "$bench" --cameras "$cameras" --idle 0 --plain \
                >"$output" 2>&1 || status=$?
        else
            $pin "$here/scripts/in-netns.sh" "$bench" --cameras "$cameras" --idle 0 "$@" \
                >"$output" 2>&1 || status=$?
        fi
        ms=$(sed -n 's/^newCredentials -> all categories filled: \([0-9-]*\) ms$/\1/p' "$output")
        tcp=$(sed -n 's/^TCP connections opened while filling: .*, \([0-9.]*\) per camera$/\1/p' \
            "$output")
        if [ "$status" -ne 0 ] || [ -z "$ms" ]; then
            echo "run $i, $client: bench-api failed (exit $status)" >&2
            tail -5 "$output" >&2
            exit 1
        fi
        echo "$client $ms" >>"$results"
        printf "run %d, %-5s %6d ms, %s TCP connections per camera, load %s\n" \
            "$i" "$client" "$ms" "$tcp" "$load"
    done
    i=$((i + 1))
done

sort -k1,1 -k2,2n "$results" | awk '
    { n[$1]++; v[$1, n[$1]] = $2 }
    function median(c,    k) {
        k = n[c]
        return k % 2 ? v[c, (k + 1) / 2] : (v[c, k / 2] + v[c, k / 2 + 1]) / 2
    }
    END {
        for (s = 0; s < 2; s++) {
            c = s ? "plain" : "tool"
            printf "%-5s %d runs: min %d, median %d, max %d ms\n", c, n[c], v[c, 1], median(c),
                v[c, n[c]]
        }
        printf "ratio tool : plain of the medians: %.2f\n", median("tool") / median("plain")
    }'
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
