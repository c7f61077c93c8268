#!/bin/sh
# Fuzzes typed parameters from text (see fuzz-common.sh).
#   tools/fuzz/run-params_text-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" params_text "$@"
