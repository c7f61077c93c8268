#!/bin/sh
# Fuzzes the AES ciphers' decryption of peer data: PKCS#7 and TLS CBC
# padding, ciphertext stealing and key unwrapping (see fuzz-common.sh).
#   tools/fuzz/run-cipher-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" cipher "$@"
