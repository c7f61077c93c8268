#!/bin/sh
# Fuzzes the property definition and query parsers (see fuzz-common.sh).
#   tools/fuzz/run-property-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" property "$@"
