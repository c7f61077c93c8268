#!/bin/sh
# Fuzzes the password-based-encryption parameters (see fuzz-common.sh).
#   tools/fuzz/run-pbe-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" pbe "$@"
