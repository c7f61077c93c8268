#!/bin/sh
# Fuzzes the ASN.1 decoder and encoder (see fuzz-common.sh).
#   tools/fuzz/run-asn1-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" asn1 "$@"
