#!/bin/sh
# Fuzzes the readers of numbers from text, MPI and bytes (see fuzz-common.sh).
#   tools/fuzz/run-bn-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" bn "$@"
