#!/bin/sh
# Builds the configuration parser's fuzz target with clang and libFuzzer
# (Debian: clang and libclang-rt-14-dev) in its own build directory and runs
# it for a bounded time from the seed corpus.  Fails on any finding.
#
#   tools/fuzz/run-conf-fuzz.sh [seconds] [build directory]
set -eu

SECONDS_TO_RUN=${1:-60}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${2:-$ROOT/build-fuzz}

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DVNR_FUZZ=ON -DVNR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C "$BUILD" conf_fuzz

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# The corpus grows in a scratch copy; the seeds in the tree stay as they are.
cp "$ROOT"/tests/fuzz/conf_corpus/* "$WORK"/
mkdir -p "$WORK/artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/fuzz/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
"$BUILD/tests/fuzz/conf_fuzz" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -artifact_prefix="$WORK/artifacts/" "$WORK"
status=$?
if [ -n "$(ls -A "$WORK/artifacts")" ]; then
    echo "run-conf-fuzz: findings:" >&2
    ls -l "$WORK/artifacts" >&2
    mkdir -p "$BUILD/findings" && cp "$WORK"/artifacts/* "$BUILD/findings/"
    exit 1
fi
exit $status
