#!/bin/sh
# Fuzzes the reader of one DER object from a transport (see fuzz-common.sh).
#   tools/fuzz/run-asn1_bio-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" asn1_bio "$@"
