#!/bin/sh
# Configures the fuzz tree (clang with libFuzzer, AddressSanitizer and
# UBSan, a debug build) and builds fuzz targets in it: the ones named, or
# without a name every one the components declare (vnr_fuzz_targets; the
# configuration lists them in <build directory>/fuzz_targets.txt).
# fuzz-common.sh builds its own target through this; CI builds them all at
# once before running them side by side (VNR_FUZZ_PREBUILT=1).
#
#   tools/fuzz/build-fuzz.sh <build directory> [name_fuzz ...]
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$1
shift
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DVNR_FUZZ=ON -DBUILD_TESTING=ON -DVNR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
[ $# -gt 0 ] || set -- vnr_fuzz_targets
exec ninja -C "$BUILD" ${VNR_FUZZ_BUILD_JOBS:+-j "$VNR_FUZZ_BUILD_JOBS"} "$@"
