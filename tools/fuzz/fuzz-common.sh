#!/bin/sh
# Builds one fuzz target with clang and libFuzzer (Debian: clang and
# libclang-rt-14-dev) in its own build directory and fuzzes it from its seed
# corpus, the one its component declares (FUZZ of vnr_component; the
# configuration lists the targets in <build directory>/fuzz_targets.txt).
# Fails on any finding; findings are copied to <build directory>/findings/<name>/.
#
#   tools/fuzz/fuzz-common.sh <name> <max input length> [runs] [build directory]
#
# A max input length of "-" (tools/fuzz/run-fuzz.sh) takes the declared one.
#
# By default the run is repeatable: a fixed seed (VNR_FUZZ_SEED, default 1),
# a fixed number of runs and no time bound, and the seeds handed over in name
# order, so that the same tree gives the same inputs, in the same order, and
# the same verdict on any machine.
#
# A longer campaign (not repeatable) runs for a time instead:
#   VNR_FUZZ_SECONDS=1800 VNR_FUZZ_JOBS=4 tools/fuzz/run-asn1-fuzz.sh
# runs 4 parallel jobs for 30 minutes each and keeps the grown corpus in
# <build directory>/corpus/<name>/.
set -eu

NAME=$1
MAX_LEN=$2
RUNS=${3:-100000}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${4:-$ROOT/build-fuzz}
SEED=${VNR_FUZZ_SEED:-1}
JOBS=${VNR_FUZZ_JOBS:-1}

# VNR_FUZZ_PREBUILT=1: the target is built already (tools/fuzz/build-fuzz.sh),
# as when several runs share one tree at once.
[ "${VNR_FUZZ_PREBUILT:-0}" = 1 ] || sh "$ROOT/tools/fuzz/build-fuzz.sh" "$BUILD" "${NAME}_fuzz"

# The target's line of the list: <name> <max length> <runs> <corpus>.
DECL=$(awk -v n="$NAME" '$1 == n { print; exit }' "$BUILD/fuzz_targets.txt")
[ -n "$DECL" ] || { echo "fuzz ${NAME}: no such target in $BUILD/fuzz_targets.txt" >&2; exit 1; }
CORPUS_DIR=$ROOT/$(echo "$DECL" | awk '{ print $4 }')
[ "$MAX_LEN" != - ] || MAX_LEN=$(echo "$DECL" | awk '{ print $2 }')

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Everything the run sees lies in the scratch directory under fixed relative
# names (the target, the seeds, the include fixtures of the configuration
# target), so that where the tree lies does not change the run.  The seeds
# are handed over in name order (libFuzzer lists a directory in the file
# system's order, which differs between machines); the corpus grows in the
# scratch directory and the seeds in the tree stay as they are.
mkdir -p "$WORK/seeds" "$WORK/corpus" "$WORK/artifacts"
cp "$BUILD/tests/fuzz/${NAME}_fuzz" "$WORK/target"
cp "$CORPUS_DIR"/* "$WORK/seeds/"
cp -R "$ROOT/tests/fuzz/conf_includes" "$ROOT/tests/fuzz/lsan.supp" "$WORK/"
(cd "$WORK" && ls seeds | LC_ALL=C sort | sed 's|^|seeds/|' | paste -sd, - >seeds.list)

# The sanitizers' settings, and nothing else from the environment: a
# configuration file can read any environment variable.
ENVIRONMENT="ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=lsan.supp}
UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
set -- -timeout=30 -rss_limit_mb=2048 -max_len="$MAX_LEN" -print_final_stats=1 \
    -artifact_prefix=artifacts/ -seed_inputs=@seeds.list
if [ -n "${VNR_FUZZ_SECONDS:-}" ]; then
    CORPUS=$BUILD/corpus/$NAME
    mkdir -p "$CORPUS"
    set -- ./target "$@" -max_total_time="$VNR_FUZZ_SECONDS"
    # Each job fuzzes until its time is up; the jobs share the corpus.
    [ "$JOBS" -le 1 ] || set -- "$@" -jobs="$JOBS" -workers="$JOBS"
    echo "fuzz ${NAME}: ${VNR_FUZZ_SECONDS}s x ${JOBS} job(s), corpus $CORPUS"
else
    CORPUS=corpus
    set -- ./target "$@" -seed="$SEED" -runs="$RUNS" -reload=0
    echo "fuzz ${NAME}: seed $SEED, $RUNS runs"
    # Address randomisation moves heap blocks and so changes the hit counts
    # the fuzzer steers by: without it the run is the same every time.
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        set -- setarch "$(uname -m)" -R "$@"
    else
        echo "fuzz ${NAME}: note: address randomisation cannot be turned off here, so the run may differ between machines"
    fi
fi
status=0
LOG=$BUILD/fuzz-$NAME.log
# shellcheck disable=SC2086
(cd "$WORK" && IFS='
' && exec env -i PATH=/usr/bin:/bin $ENVIRONMENT "$@" "$CORPUS") >"$LOG" 2>&1 || status=$?
if [ $status -ne 0 ]; then
    tail -n 80 "$LOG"
else
    grep -E '^(INFO: Seed|Done|stat::)' "$LOG" || true
fi
if [ "$JOBS" -gt 1 ] && [ -n "${VNR_FUZZ_SECONDS:-}" ]; then
    cp "$WORK"/fuzz-*.log "$BUILD/" 2>/dev/null || true
    grep -h -E '^Done|^==[0-9]+==ERROR|^SUMMARY' "$WORK"/fuzz-*.log || true
fi
if [ -n "$(ls -A "$WORK/artifacts")" ]; then
    echo "fuzz ${NAME}: findings:" >&2
    ls -l "$WORK/artifacts" >&2
    mkdir -p "$BUILD/findings/$NAME" && cp "$WORK"/artifacts/* "$BUILD/findings/$NAME/"
    exit 1
fi
exit $status
