#!/bin/sh
# Fuzzes object identifiers from text and their text form (see
# fuzz-common.sh).
#   tools/fuzz/run-obj_text-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" obj_text "$@"
