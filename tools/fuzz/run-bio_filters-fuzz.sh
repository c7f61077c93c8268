#!/bin/sh
# Fuzzes the readers of the cipher and reliable filters (see fuzz-common.sh).
#   tools/fuzz/run-bio_filters-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" bio_filters "$@"
