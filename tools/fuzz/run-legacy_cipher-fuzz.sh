#!/bin/sh
# Fuzzes the legacy ciphers' reading of peer data: triple-DES key
# unwrapping, RC4-HMAC-MD5 TLS records and RC2's algorithm parameters
# through the provider ciphers and the records' glue, and the salt and
# password of DES_fcrypt (see fuzz-common.sh).
#   tools/fuzz/run-legacy_cipher-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" legacy_cipher "$@"
