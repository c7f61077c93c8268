#!/bin/sh
# Fuzzes the Punycode decoder and the conversion of A-labels to UTF-8 (see
# fuzz-common.sh).
#   tools/fuzz/run-punycode-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" punycode "$@"
