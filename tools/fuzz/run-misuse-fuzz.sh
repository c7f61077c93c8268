#!/bin/sh
# Fuzzes the misuse of every cipher, digest, MAC, key derivation and random
# generator the providers offer: call sequences against the error queue and
# the one-shot results (see fuzz-common.sh).
#   tools/fuzz/run-misuse-fuzz.sh [runs] [build directory]
exec sh "$(dirname "$0")/run-fuzz.sh" misuse "$@"
