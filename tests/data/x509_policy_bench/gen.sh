#!/bin/sh
# The benchmark's certificate: a self-signed P-256 certificate from certtool
# with a three-policy certificatePolicies extension (each policy with a
# user notice and a CPS URI) and an authorityInfoAccess extension.
set -eu
cd "$(dirname "$0")"
certtool --generate-privkey --key-type ecdsa --outfile key.pem
cat > policies3.tmpl <<'T'
cn = "policy bench"
serial = 7
expiration_days = 3650
policy1 = 2.16.840.1.101.3.2.1.48.1
policy1_txt = "Certificates under the first test policy"
policy1_url = http://pki.example/cps/1
policy2 = 2.16.840.1.101.3.2.1.48.2
policy2_txt = "Certificates under the second test policy"
policy2_url = http://pki.example/cps/2
policy3 = 1.3.6.1.4.1.5484.1.10.99.1.3
policy3_txt = "A third policy"
policy3_url = http://pki.example/cps/3
ocsp_uri = http://ocsp.pki.example/
ca_issuers_uri = http://pki.example/ca.crt
T
certtool --generate-self-signed --load-privkey key.pem --template policies3.tmpl --outder --outfile policies3.der
rm -f key.pem policies3.tmpl
