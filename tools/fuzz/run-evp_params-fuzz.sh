#!/bin/sh
# Fuzzes the cipher parameters read from ASN.1 values (see fuzz-common.sh).
#   tools/fuzz/run-evp_params-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" evp_params "$@"
