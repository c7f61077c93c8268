#!/bin/sh
# Fuzzes the configuration file parser (see fuzz-common.sh).
#   tools/fuzz/run-conf-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" conf "$@"
