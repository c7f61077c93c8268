#!/bin/sh
# Makes the encrypted PKCS#8 fixtures of the PKCS#12 tests with GnuTLS's
# certtool (package gnutls-bin) and the botan command (package botan),
# from the key of tests/data/pbe (kept there, so that all the files stay
# related):
#
#   tests/data/pkcs12/make_fixtures.sh
#
# Commit what the script writes; the tests read the files only.  Passwords:
# "vnr fixture pass", and for the *_utf8 files the UTF-8 text
# "pässwörd ☃ 😀" (non-ASCII, with a character beyond U+FFFF, which the
# PKCS#12 schemes take as a surrogate pair).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
key=../pbe/key.pem
pass='vnr fixture pass'
upass='pässwörd ☃ 😀'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

certtool --to-p8 --load-privkey "$key" --pkcs-cipher none --outder --outfile plain.p8.der >/dev/null 2>&1
certtool --to-p8 --load-privkey "$key" --pkcs-cipher none --outfile "$tmp/plain.pem" >/dev/null 2>&1

# certtool: the PKCS#12 schemes (RFC 7292 appendix C, SHA-1, 600000
# iterations) and PBES2 (PBKDF2 with HMAC-SHA256).
for pair in rc2-40:certtool_pkcs12_rc2_40 arcfour:certtool_pkcs12_rc4_128 3des-pkcs12:certtool_pkcs12_3des \
            aes-256:certtool_pbes2_aes256 3des:certtool_pbes2_3des; do
  cipher=${pair%%:*}
  certtool --to-p8 --load-privkey "$key" --password "$pass" --pkcs-cipher "$cipher" --outder \
    --outfile "${pair#*:}.p8.der" >/dev/null 2>&1
done
for pair in 3des-pkcs12:certtool_pkcs12_3des_utf8 aes-256:certtool_pbes2_aes256_utf8; do
  certtool --to-p8 --load-privkey "$key" --password "$upass" --pkcs-cipher "${pair%%:*}" --outder \
    --outfile "${pair#*:}.p8.der" >/dev/null 2>&1
done

# botan: PBES2 with PBKDF2 (HMAC-SHA-256, HMAC-SHA-512) and with scrypt.
for pair in 'PBE-PKCS5v20(AES-256/CBC,SHA-256):botan_pbes2_aes256_sha256' \
            'PBE-PKCS5v20(AES-128/CBC,SHA-512):botan_pbes2_aes128_sha512' \
            'PBES2(TripleDES/CBC,SHA-256):botan_pbes2_3des_sha256' \
            'PBES2(AES-256/CBC,Scrypt):botan_pbes2_aes256_scrypt'; do
  botan pkcs8 --pass-out="$pass" --der-out --pbe="${pair%%:*}" --pbe-millis=1 "$tmp/plain.pem" \
    > "${pair#*:}.p8.der"
done
