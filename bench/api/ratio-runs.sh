# Sourced by the *-ratio.sh benchmarks: bench-api for two sides, run alternating so that a
# change of load on the machine reaches both alike, and min / median / max of each side.
# The caller sets $here and the defaults of $build, $runs and $cores, defines ratio_option,
# ratio_side and ratio_print, and reads its options through ratio_parse.

# ratio_parse NAME ARGUMENTS...: --build, --runs and --cores into $build, $runs and $cores;
# any other option with its value to `ratio_option OPTION VALUE`, which fails for one it does
# not know. Stops after "--"; $ratio_used counts the arguments read, for the caller's shift.
ratio_parse() {
    ratio_name=$1
    shift
    ratio_used=0
    while [ $# -gt 0 ]; do
        case "$1" in
        --build) build=$2 ;;
        --runs) runs=$2 ;;
        --cores) cores=$2 ;;
        --) ratio_used=$((ratio_used + 1)); return ;;
        *)
            [ $# -ge 2 ] && ratio_option "$1" "$2" ||
                { echo "$ratio_name: unknown option $1" >&2; exit 2; }
            ;;
        esac
        [ $# -ge 2 ] || { echo "$ratio_name: $1 needs a value" >&2; exit 2; }
        shift 2
        ratio_used=$((ratio_used + 2))
    done
}

# ratio_setup NAME: finds bench-api in $build and sets $bench, $pin, $results and $output.
ratio_setup() {
    bench="$build/bench/api/bench-api"
    [ -x "$bench" ] || { echo "$1: no $bench (build the benchmarks first)" >&2; exit 2; }
    pin=
    [ -n "$cores" ] && pin="taskset -c $cores"
    results=$(mktemp)
    output=$(mktemp)
    trap 'rm -f "$results" "$output"' EXIT
}

# ratio_runs RUNS A B [bench-api options]: RUNS times side A then side B, each through
# `ratio_side SIDE OPTIONS...` into $output; keeps "SIDE ms" in $results and shows the run
# through `ratio_print RUN SIDE MS LOAD`. $ratio_unit follows SIDE in a failure message.
ratio_runs() {
    ratio_count=$1
    ratio_a=$2
    ratio_b=$3
    shift 3
    ratio_i=1
    while [ "$ratio_i" -le "$ratio_count" ]; do
        for ratio_s in "$ratio_a" "$ratio_b"; do
            ratio_load=$(cut -d' ' -f1-3 /proc/loadavg)
            ratio_status=0
            ratio_side "$ratio_s" "$@" >"$output" 2>&1 || ratio_status=$?
            ratio_ms=$(sed -n 's/^newCredentials -> all categories filled: \([0-9-]*\) ms$/\1/p' \
                "$output")
            if [ "$ratio_status" -ne 0 ] || [ -z "$ratio_ms" ]; then
                echo "run $ratio_i, $ratio_s$ratio_unit: bench-api failed (exit $ratio_status)" >&2
                tail -5 "$output" >&2
                exit 1
            fi
            echo "$ratio_s $ratio_ms" >>"$results"
            ratio_print "$ratio_i" "$ratio_s" "$ratio_ms" "$ratio_load"
        done
        ratio_i=$((ratio_i + 1))
    done
}

# ratio_summary VALUE END [awk options]: the kept runs sorted per side into
# v[side, 1..n[side]] (VALUE, an awk expression over the line "side ms"), then the awk
# block END, which may call median(side); last the load average.
ratio_summary() {
    ratio_value=$1
    ratio_end=$2
    shift 2
    sort -k1,1 -k2,2n "$results" | awk "$@" "
    { n[\$1]++; v[\$1, n[\$1]] = $ratio_value }
    function median(c,    k) {
        k = n[c]
        return k % 2 ? v[c, (k + 1) / 2] : (v[c, k / 2] + v[c, k / 2 + 1]) / 2
    }
    $ratio_end"
    echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
}
