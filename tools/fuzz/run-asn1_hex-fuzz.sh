#!/bin/sh
# Fuzzes the readers of the hexadecimal text form of ASN.1 values (see
# fuzz-common.sh).
#   tools/fuzz/run-asn1_hex-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" asn1_hex "$@"
