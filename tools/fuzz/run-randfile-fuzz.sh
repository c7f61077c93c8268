#!/bin/sh
# Fuzzes the random seed-file reader (see fuzz-common.sh).
#   tools/fuzz/run-randfile-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" randfile "$@"
