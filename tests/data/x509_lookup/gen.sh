#!/bin/sh
# Makes the lookup tests' fixtures with GnuTLS certtool (gnutls-bin 3.7):
# two self-signed CAs sharing one subject name (a renewed root), a leaf
# issued by the first, two revocation lists of the first, and one private
# key as encrypted PKCS#8 (pass phrase "lookup").  All are throw-away.
set -e
cd "$(dirname "$0")"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
certtool --generate-privkey --key-type=ecdsa --curve=secp256r1 --outfile "$T/ca.key" 2>/dev/null
certtool --generate-privkey --key-type=ecdsa --curve=secp256r1 --outfile "$T/ca2.key" 2>/dev/null
certtool --generate-privkey --key-type=ecdsa --curve=secp256r1 --outfile leaf.key 2>/dev/null
cat > "$T/ca.tmpl" <<T
cn = "Lookup Test CA"
o = "Dravik tests"
serial = 1
expiration_days = 36500
ca
cert_signing_key
crl_signing_key
T
cat > "$T/ca2.tmpl" <<T
cn = "Lookup Test CA"
o = "Dravik tests"
serial = 2
expiration_days = 36500
ca
cert_signing_key
crl_signing_key
T
cat > "$T/leaf.tmpl" <<T
cn = "leaf.example"
serial = 3
expiration_days = 36500
tls_www_server
T
certtool --generate-self-signed --load-privkey "$T/ca.key" --template "$T/ca.tmpl" --outfile ca.pem 2>/dev/null
certtool --generate-self-signed --load-privkey "$T/ca2.key" --template "$T/ca2.tmpl" --outfile ca2.pem 2>/dev/null
certtool --generate-certificate --load-privkey leaf.key --load-ca-certificate ca.pem \
    --load-ca-privkey "$T/ca.key" --template "$T/leaf.tmpl" --outfile leaf.pem 2>/dev/null
printf 'crl_number = 1\ncrl_next_update = 36500\n' > "$T/crl1.tmpl"
printf 'crl_number = 2\ncrl_next_update = 36500\n' > "$T/crl2.tmpl"
certtool --generate-crl --load-ca-privkey "$T/ca.key" --load-ca-certificate ca.pem \
    --template "$T/crl1.tmpl" --outfile crl1.pem 2>/dev/null
certtool --generate-crl --load-ca-privkey "$T/ca.key" --load-ca-certificate ca.pem \
    --load-certificate leaf.pem --template "$T/crl2.tmpl" --outfile crl2.pem 2>/dev/null
certtool --to-p8 --load-privkey leaf.key --password lookup --outfile leaf-p8enc.pem 2>/dev/null
for f in ca.pem ca2.pem leaf.pem; do certtool --certificate-info --infile $f --outder --outfile "${f%.pem}.der" 2>/dev/null; done
certtool --crl-info --infile crl1.pem --outder --outfile crl1.der 2>/dev/null
# Only the blocks: certtool writes a text dump before them.
for f in ca.pem ca2.pem leaf.pem crl1.pem crl2.pem leaf.key leaf-p8enc.pem; do
    sed -n '/^-----BEGIN/,/^-----END/p' $f > "$T/x" && mv "$T/x" $f
done
