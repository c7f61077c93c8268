#!/bin/sh
# Fuzzes the Base64 filter's reader (see fuzz-common.sh).
#   tools/fuzz/run-base64_bio-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" base64_bio "$@"
