#!/bin/sh
# Builds one fuzz target with clang and libFuzzer (Debian: clang and
# libclang-rt-14-dev) in its own build directory and runs it for a bounded
# time from its seed corpus in tests/fuzz/<name>_corpus.  Fails on any finding.
#
#   tools/fuzz/fuzz-common.sh <name> <max input length> [seconds] [build directory]
#
# VNR_FUZZ_SEED and VNR_FUZZ_RUNS (the runs at most) make a run repeatable:
# with the same seed the same inputs are tried in the same order, and a run
# cut short by the time limit tries a prefix of them.
set -eu

NAME=$1
MAX_LEN=$2
SECONDS_TO_RUN=${3:-60}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${4:-$ROOT/build-fuzz}

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DVNR_FUZZ=ON -DVNR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C "$BUILD" "${NAME}_fuzz"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The corpus grows in a scratch copy; the seeds in the tree stay as they are.
cp "$ROOT/tests/fuzz/${NAME}_corpus"/* "$WORK"/
mkdir -p "$WORK/artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/fuzz/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
status=0
"$BUILD/tests/fuzz/${NAME}_fuzz" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
    -seed="${VNR_FUZZ_SEED:-0}" -runs="${VNR_FUZZ_RUNS:--1}" \
    -max_len="$MAX_LEN" -artifact_prefix="$WORK/artifacts/" "$WORK" || status=$?
if [ -n "$(ls -A "$WORK/artifacts")" ]; then
    echo "fuzz ${NAME}: findings:" >&2
    ls -l "$WORK/artifacts" >&2
    mkdir -p "$BUILD/findings" && cp "$WORK"/artifacts/* "$BUILD/findings/"
    exit 1
fi
exit $status
