#!/bin/sh
# Configures the fuzz tree (clang with libFuzzer, AddressSanitizer and
# UBSan, a debug build) and builds fuzz targets in it: the ones named, or
# every one of tests/fuzz without a name.  fuzz-common.sh builds its own
# target through this; CI builds them all at once before running them side
# by side (VNR_FUZZ_PREBUILT=1).
#
#   tools/fuzz/build-fuzz.sh <build directory> [name_fuzz ...]
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$1
shift
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DVNR_FUZZ=ON -DBUILD_TESTING=ON -DVNR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
if [ $# -eq 0 ]; then
    # shellcheck disable=SC2046
    set -- $(cd "$ROOT/tests/fuzz" && ls ./*_fuzz.cpp | sed 's|^\./||; s|\.cpp$||')
fi
exec ninja -C "$BUILD" ${VNR_FUZZ_BUILD_JOBS:+-j "$VNR_FUZZ_BUILD_JOBS"} "$@"
