#!/bin/sh
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and UBSan in a build
# directory of their own, and runs each for a while from its seed corpus.
#   scripts/fuzz.sh [--seconds N] [--build-dir DIR] [--build-only] [--no-build] [target...]
# Targets: discovery-answer json-tree access-entries update-decoder multipart update-status
# (all by default). New inputs go to DIR/corpus/<target>, never into the repository; a
# crash leaves its input in DIR/crashes/<target> and makes the script fail: add that input
# to fuzz/corpus/<target> once the fault is mended.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=600
build="$here/build-fuzz"
do_build=1
do_run=1
targets=""
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --build-dir) build=$2; shift 2 ;;
    --build-only) do_run=0; shift ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets="$targets $1"; shift ;;
    esac
done
[ -n "$targets" ] || targets="discovery-answer json-tree access-entries update-decoder multipart update-status"

if [ "$do_build" = 1 ]; then
    command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (scripts/install-deps.sh)" >&2; exit 1; }
    CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCDAS_FUZZ=ON -DCDAS_BUILD_TESTS=OFF -DCDAS_BUILD_BENCH=OFF \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF >/dev/null
    cmake --build "$build" --target cdas_fuzzers -j"${FUZZ_JOBS:-4}"
fi
[ "$do_run" = 1 ] || exit 0

status=0
for t in $targets; do
    exe="$build/fuzz/fuzz-$t"
    [ -x "$exe" ] || { echo "fuzz.sh: $exe not built" >&2; exit 1; }
    mkdir -p "$build/corpus/$t" "$build/crashes/$t"
    # Leaks are not what these runs look for, and Qt keeps some memory to the end.
    if ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$build/crashes/$t/" "$build/corpus/$t" "$here/fuzz/corpus/$t" \
        >"$build/fuzz-$t.log" 2>&1; then
        echo "fuzz $t: ${seconds} s, no crash ($(grep -c . "$build/fuzz-$t.log" || true) log lines)"
    else
        echo "fuzz $t: FAILED, input in $build/crashes/$t/, log $build/fuzz-$t.log"
        tail -n 30 "$build/fuzz-$t.log"
        status=1
    fi
done
exit $status
