// Writes the SPKAC fixtures of tests/crypto/x509/x509spki_test.cpp: signed
// public keys and challenges built with Go's encoding/asn1 and signed with
// its crypto packages (RSA PKCS #1 v1.5 with SHA-256, ECDSA P-256 with
// SHA-256, Ed25519), one Base64 line each, and the DER of the RSA one.
//
//	go run gen.go
package main

import (
	"crypto"
	"crypto/ecdsa"
	"crypto/ed25519"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/rsa"
	"crypto/sha256"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/asn1"
	"encoding/base64"
	"fmt"
	"os"
)

type spkac struct {
	PublicKey asn1.RawValue
	Challenge string `asn1:"ia5"`
}

type spki struct {
	Spkac     asn1.RawValue
	Algorithm pkix.AlgorithmIdentifier
	Signature asn1.BitString
}

var (
	oidSHA256WithRSA   = asn1.ObjectIdentifier{1, 2, 840, 113549, 1, 1, 11}
	oidECDSAWithSHA256 = asn1.ObjectIdentifier{1, 2, 840, 10045, 4, 3, 2}
	oidEd25519         = asn1.ObjectIdentifier{1, 3, 101, 112}
)

func must(err error) {
	if err != nil {
		panic(err)
	}
}

func build(pub any, challenge string, sign func([]byte) ([]byte, pkix.AlgorithmIdentifier)) []byte {
	pkix, err := x509.MarshalPKIXPublicKey(pub)
	must(err)
	body, err := asn1.Marshal(spkac{asn1.RawValue{FullBytes: pkix}, challenge})
	must(err)
	sig, alg := sign(body)
	der, err := asn1.Marshal(spki{asn1.RawValue{FullBytes: body}, alg, asn1.BitString{Bytes: sig, BitLength: 8 * len(sig)}})
	must(err)
	return der
}

func main() {
	rsaKey, err := rsa.GenerateKey(rand.Reader, 2048)
	must(err)
	ecKey, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	must(err)
	edPub, edPriv, err := ed25519.GenerateKey(rand.Reader)
	must(err)

	rsaDer := build(&rsaKey.PublicKey, "go-rsa-challenge", func(m []byte) ([]byte, pkix.AlgorithmIdentifier) {
		h := sha256.Sum256(m)
		s, err := rsa.SignPKCS1v15(rand.Reader, rsaKey, crypto.SHA256, h[:])
		must(err)
		return s, pkix.AlgorithmIdentifier{Algorithm: oidSHA256WithRSA, Parameters: asn1.NullRawValue}
	})
	ecDer := build(&ecKey.PublicKey, "go-p256-challenge", func(m []byte) ([]byte, pkix.AlgorithmIdentifier) {
		h := sha256.Sum256(m)
		s, err := ecdsa.SignASN1(rand.Reader, ecKey, h[:])
		must(err)
		return s, pkix.AlgorithmIdentifier{Algorithm: oidECDSAWithSHA256}
	})
	edDer := build(edPub, "go-ed25519-challenge", func(m []byte) ([]byte, pkix.AlgorithmIdentifier) {
		return ed25519.Sign(edPriv, m), pkix.AlgorithmIdentifier{Algorithm: oidEd25519}
	})

	for _, f := range []struct {
		name string
		der  []byte
	}{{"go_rsa", rsaDer}, {"go_p256", ecDer}, {"go_ed25519", edDer}} {
		must(os.WriteFile(f.name+".b64", []byte(base64.StdEncoding.EncodeToString(f.der)+"\n"), 0o644))
	}
	must(os.WriteFile("go_rsa.der", rsaDer, 0o644))
	fmt.Println("written")
}
