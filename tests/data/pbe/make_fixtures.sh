#!/bin/sh
# Makes the password-based-encryption fixtures of pbe_test with GnuTLS's
# certtool (package gnutls-bin), and has certtool open the keys that this
# library encrypts, recording the outcome in certtool_opens_ours.txt.
#
#   tests/data/pbe/make_fixtures.sh [build-dir]
#
# Build pbe_test first; commit what the script writes.  The tests read the
# files only: certtool is not needed to run them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
pass='vnr fixture pass'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"

# The key: made once and kept, so that the checked-in files stay related.
[ -f key.pem ] || certtool --generate-privkey --key-type ecdsa --outfile key.pem
certtool --to-p8 --load-privkey key.pem --pkcs-cipher none --outder --outfile plain.p8.der >/dev/null 2>&1
certtool -k --infile key.pem --outder --outfile "$tmp/reference.der" >/dev/null 2>&1

# certtool's encryptions: PBES2 (PBKDF2, HMAC-SHA256) with AES and triple
# DES, and PKCS#12's triple-DES scheme.
for pair in aes-128:certtool_pbes2_aes128 aes-256:certtool_pbes2_aes256 3des:certtool_pbes2_3des \
            3des-pkcs12:certtool_pkcs12_3des; do
  cipher=${pair%%:*}
  file=${pair#*:}.p8.der
  certtool --to-p8 --load-privkey key.pem --password "$pass" --pkcs-cipher "$cipher" --outder \
    --outfile "$file" >/dev/null 2>&1
done

# Ours, written by the test (its comparison with the checked-in files may
# fail here: they are what this run replaces).
VNR_PBE_EXPORT_DIR=$tmp "$build/tests/crypto/evp/pbe_test" --gtest_filter='*OursMatch*' >/dev/null 2>&1 || true
log=certtool_opens_ours.txt
{
  echo "# $(certtool --version | head -1): keys encrypted by this library, opened with"
  echo "#   certtool -k --inder --infile <file> --password '$pass' --outder"
  echo "# and compared with the key itself."
} > "$log"
status=0
for f in "$tmp"/ours_*.p8.der; do
  name=$(basename "$f")
  if certtool -k --inder --infile "$f" --password "$pass" --outder --outfile "$tmp/out.der" > "$tmp/info" 2>&1 &&
     cmp -s "$tmp/out.der" "$tmp/reference.der"; then
    cipher=$(sed -n 's/^[[:space:]]*Cipher: //p' "$tmp/info" | head -1)
    prf=$(sed -n 's/^[[:space:]]*PBKDF2 \(.*\)$/\1/p;s/^[[:space:]]*Schema: //p' "$tmp/info" | tr '\n' ' ')
    echo "opened $name: $cipher $prf" >> "$log"
    cp "$f" "$name"
  else
    echo "FAILED $name" >> "$log"
    status=1
  fi
done
cat "$log"
exit $status
