#!/bin/sh
# Fuzzes the opening of TLS 1.2 AEAD records (see fuzz-common.sh).
#   tools/fuzz/run-aead_record-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" aead_record "$@"
