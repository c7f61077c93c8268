#!/bin/sh
# Makes the path-validation benchmark's fixtures with GnuTLS certtool (run
# from this directory; the files are checked in, so this is only needed to
# remake them): for RSA-2048 and P-256 each, a root, an intermediate and a
# leaf for "bench.example" valid for 60 years, a revocation list from the
# root and one from the intermediate, each revoking ten other serials; and
# 149 further P-256 roots, which with the two real roots make the 151-root
# bundle roots.pem.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
days=21900
tmpl() { # name ca?
    {
        echo "cn = \"$1\""
        echo "organization = \"Dravik bench\""
        echo "serial = $3"
        echo "expiration_days = $days"
        if [ "$2" = ca ]; then
            echo "ca"; echo "cert_signing_key"; echo "crl_signing_key"
        else
            echo "dns_name = \"bench.example\""; echo "tls_www_server"
            echo "signing_key"; echo "encryption_key"
        fi
    } > "$tmp/t"
}
crl_tmpl() {
    { echo "crl_next_update = $days"; echo "crl_number = 1"; } > "$tmp/c"
}
for kind in rsa p256; do
    if [ $kind = rsa ]; then opt="--rsa --bits 2048"; else opt="--ecc --curve secp256r1"; fi
    for who in root int leaf; do
        certtool --generate-privkey $opt --outfile "$tmp/$kind-$who.key" 2>/dev/null
    done
    tmpl "Bench $kind root" ca 1
    certtool --generate-self-signed --load-privkey "$tmp/$kind-root.key" --template "$tmp/t" \
        --outfile $kind-root.pem 2>/dev/null
    tmpl "Bench $kind intermediate" ca 2
    certtool --generate-certificate --load-privkey "$tmp/$kind-int.key" --load-ca-certificate $kind-root.pem \
        --load-ca-privkey "$tmp/$kind-root.key" --template "$tmp/t" --outfile $kind-int.pem 2>/dev/null
    tmpl "bench.example" leaf 3
    certtool --generate-certificate --load-privkey "$tmp/$kind-leaf.key" --load-ca-certificate $kind-int.pem \
        --load-ca-privkey "$tmp/$kind-int.key" --template "$tmp/t" --outfile $kind-leaf.pem 2>/dev/null
    # Ten revoked serials that are none of the chain's.
    : > "$tmp/revoked.pem"
    for i in 1 2 3 4 5 6 7 8 9 10; do
        tmpl "revoked $i" leaf $((1000 + i))
        certtool --generate-certificate --load-privkey "$tmp/$kind-leaf.key" --load-ca-certificate $kind-int.pem \
            --load-ca-privkey "$tmp/$kind-int.key" --template "$tmp/t" 2>/dev/null >> "$tmp/revoked.pem"
    done
    crl_tmpl
    certtool --generate-crl --load-ca-privkey "$tmp/$kind-int.key" --load-ca-certificate $kind-int.pem \
        --load-certificate "$tmp/revoked.pem" --template "$tmp/c" --outfile $kind-int.crl.pem 2>/dev/null
    certtool --generate-crl --load-ca-privkey "$tmp/$kind-root.key" --load-ca-certificate $kind-root.pem \
        --template "$tmp/c" --outfile $kind-root.crl.pem 2>/dev/null
    cat $kind-leaf.pem $kind-int.pem > $kind-chain.pem
done
certtool --generate-privkey --ecc --curve secp256r1 --outfile "$tmp/other.key" 2>/dev/null
cat rsa-root.pem p256-root.pem > roots.pem
i=1
while [ $i -le 149 ]; do
    tmpl "Bench other root $i" ca $((100 + i))
    certtool --generate-self-signed --load-privkey "$tmp/other.key" --template "$tmp/t" 2>/dev/null >> roots.pem
    i=$((i + 1))
done
# certtool prints the certificate's text before the PEM: keep only PEM.
for f in *.pem; do
    sed -n '/-----BEGIN/,/-----END/p' "$f" > "$tmp/x" && mv "$tmp/x" "$f"
done
