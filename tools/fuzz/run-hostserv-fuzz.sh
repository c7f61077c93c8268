#!/bin/sh
# Fuzzes the reader of host:service texts (see fuzz-common.sh).
#   tools/fuzz/run-hostserv-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" hostserv "$@"
