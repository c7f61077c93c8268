#!/bin/sh
# Fuzzes the parsing, normalising and printing of UTCTime and
# GeneralizedTime text (see fuzz-common.sh).
#   tools/fuzz/run-asn1_time-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" asn1_time "$@"
