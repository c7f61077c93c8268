#!/bin/sh
# Fuzzes the configuration file parser for a bounded time.
#   tools/fuzz/run-conf-fuzz.sh [seconds] [build directory]
exec sh "$(dirname "$0")/fuzz-common.sh" conf 4096 "$@"
