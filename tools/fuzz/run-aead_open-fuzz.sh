#!/bin/sh
# Fuzzes the opening of OCB, SIV, GCM-SIV, XTS, CCM, GCM and ChaCha20-Poly1305
# messages with any nonce and tag length (see fuzz-common.sh).
#   tools/fuzz/run-aead_open-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" aead_open "$@"
