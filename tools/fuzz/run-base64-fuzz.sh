#!/bin/sh
# Fuzzes the Base64 decoder (see fuzz-common.sh).
#   tools/fuzz/run-base64-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" base64 "$@"
