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
build="$here/build"
runs=5
small=1000
large=2000
cores=
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    --large) large=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "fill-ratio: unknown option $1" >&2; exit 2 ;;
    esac
done
bench="$build/bench/api/bench-api"
[ -x "$bench" ] || { echo "fill-ratio: no $bench (build the benchmarks first)" >&2; exit 2; }
pin=
[ -n "$cores" ] && pin="taskset -c $cores"

results=$(mktemp)
output=$(mktemp)
trap 'rm -f "$results" "$output"' EXIT
i=1
while [ "$i" -le "$runs" ]; do
    for cameras in "$small" "$large"; do
        load=$(cut -d' ' -f1-3 /proc/loadavg)
        status=0
        $pin "$here/scripts/in-netns.sh" "$bench" --cameras "$cameras" --idle 1 "$@" \
            >"$output" 2>&1 || status=$?
        ms=$(sed -n 's/^newCredentials -> all categories filled: \([0-9-]*\) ms$/\1/p' "$output")
        errors=$(sed -n 's/^cameras: .*errors: \([0-9]*\)$/\1/p' "$output")
        if [ "$status" -ne 0 ] || [ -z "$ms" ]; then
            echo "run $i, $cameras cameras: bench-api failed (exit $status)" >&2
            tail -5 "$output" >&2
            exit 1
        fi
        echo "$cameras $ms" >>"$results"
        awk -v i="$i" -v c="$cameras" -v ms="$ms" -v e="$errors" -v l="$load" 'BEGIN {
            printf "run %d, %5d cameras: %6d ms, %.2f ms per camera, %s errors, load %s\n",
                i, c, ms, ms / c, e, l }'
    done
    i=$((i + 1))
done

sort -n -k1,1 -k2,2 "$results" | awk -v small="$small" -v large="$large" '
    { n[$1]++; v[$1, n[$1]] = $2 / $1 }
    function median(c,    k) {
        k = n[c]
        return k % 2 ? v[c, (k + 1) / 2] : (v[c, k / 2] + v[c, k / 2 + 1]) / 2
    }
    END {
        for (s = 0; s < 2; s++) {
            c = s ? large : small
            printf "%5d cameras, %d runs: min %.2f, median %.2f, max %.2f ms per camera\n",
                c, n[c], v[c, 1], median(c), v[c, n[c]]
        }
        printf "ratio %d : %d of the medians: %.2f (extremes %.2f to %.2f)\n", large, small,
            median(large) / median(small), v[large, 1] / v[small, n[small]],
            v[large, n[large]] / v[small, 1]
    }'
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
