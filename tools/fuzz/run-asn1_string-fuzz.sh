#!/bin/sh
# Fuzzes the conversion of text into character strings and the printing of
# strings under flags (see fuzz-common.sh).
#   tools/fuzz/run-asn1_string-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" asn1_string "$@"
