#!/bin/sh
# Fuzzes the ASN.1 decoder and encoder for a bounded time.
#   tools/fuzz/run-asn1-fuzz.sh [seconds] [build directory]
exec sh "$(dirname "$0")/fuzz-common.sh" asn1 8192 "$@"
