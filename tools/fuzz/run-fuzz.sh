#!/bin/sh
# Fuzzes one target that a component declares (FUZZ of vnr_component), with
# its declared longest input (see fuzz-common.sh).
#   tools/fuzz/run-fuzz.sh <name> [runs] [build directory]
NAME=$1
shift
exec sh "$(dirname "$0")/fuzz-common.sh" "$NAME" - "$@"
