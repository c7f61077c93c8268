#!/bin/sh
# Fuzzes the generation of ASN.1 values from text and configuration
# sections (see fuzz-common.sh).
#   tools/fuzz/run-asn1_gen-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" asn1_gen "$@"
