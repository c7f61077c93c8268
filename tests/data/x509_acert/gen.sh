#!/bin/sh
# Makes the attribute-certificate tests' fixtures with the Go peer
# (tests/peers/go/acertpeer, encoding/asn1 and crypto/rsa, crypto/ecdsa):
# one v2 attribute certificate signed with SHA-256 by a new RSA-2048 key and
# one by a new P-256 key, each beside its issuer's SubjectPublicKeyInfo.
# The keys are thrown away.
#   gen.sh <acertpeer program>
set -eu
cd "$(dirname "$0")"
for alg in rsa p256; do
    "$1" make -alg "$alg" -out "go_$alg.der" -key "go_${alg}_key.der"
done
