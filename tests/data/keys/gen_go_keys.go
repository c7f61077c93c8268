// Writes the Go-made private keys of this directory that are not RSA, and
// go-secrets.txt: the secret parts of every Go-made private key here and of
// certtool's RSA-PSS key, in hexadecimal, for the tests that look for them
// in freed memory.
//
//	cd tests/data/keys && go run gen_go_keys.go
//
// The RSA files (go-rsa2048*.der, gnutls-rsapss2048-p8.der) were written
// earlier and are read here, not made again.  Go 1.19's crypto/x509 writes the EC and Ed25519 keys;
// the X25519, X448, Ed448, DSA and DH keys, which it has no writer for, are
// laid out with encoding/asn1: in the PKCS#8 form of RFC 8410 section 7
// (X25519, X448, Ed448), in PKCS#8 (RFC 5958) with RFC 3279 section
// 2.3.2's Dss-Parms (DSA) and with PKCS #3's DHParameter (DH, the 2048-bit
// MODP group of RFC 3526 section 3 and a 256-bit private value), and in the
// traditional DSA form (version, p, q, g, y, x).
package main

import (
	"crypto/dsa"
	"crypto/ecdsa"
	"crypto/ed25519"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/rsa"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/asn1"
	"fmt"
	"math/big"
	"os"
	"strings"
)

var secrets strings.Builder

func check(err error) {
	if err != nil {
		panic(err)
	}
}

func write(name string, der []byte) {
	check(os.WriteFile(name, der, 0o644))
}

func secret(files []string, part string, b []byte) {
	for _, f := range files {
		fmt.Fprintf(&secrets, "%s %s %x\n", f, part, b)
	}
}

func rsaSecrets(files []string, k *rsa.PrivateKey) {
	k.Precompute()
	secret(files, "d", k.D.Bytes())
	for i, p := range k.Primes {
		secret(files, fmt.Sprintf("prime%d", i+1), p.Bytes())
	}
	secret(files, "dp", k.Precomputed.Dp.Bytes())
	secret(files, "dq", k.Precomputed.Dq.Bytes())
	secret(files, "qinv", k.Precomputed.Qinv.Bytes())
	for i, c := range k.Precomputed.CRTValues {
		secret(files, fmt.Sprintf("exp%d", i+3), c.Exp.Bytes())
		secret(files, fmt.Sprintf("coeff%d", i+3), c.Coeff.Bytes())
	}
}

type pkcs8 struct {
	Version    int
	Algorithm  pkix.AlgorithmIdentifier
	PrivateKey []byte
}

func main() {
	der, err := os.ReadFile("go-rsa2048.der")
	check(err)
	k, err := x509.ParsePKCS1PrivateKey(der)
	check(err)
	rsaSecrets([]string{"go-rsa2048.der", "go-rsa2048-p8.der"}, k)
	der, err = os.ReadFile("go-rsa2048-3prime.der")
	check(err)
	k, err = x509.ParsePKCS1PrivateKey(der)
	check(err)
	rsaSecrets([]string{"go-rsa2048-3prime.der"}, k)
	// certtool's RSA-PSS key, whose PKCS#8 algorithm Go does not read: the
	// RSAPrivateKey inside it.
	der, err = os.ReadFile("gnutls-rsapss2048-p8.der")
	check(err)
	var pss pkcs8
	_, err = asn1.Unmarshal(der, &pss)
	check(err)
	k, err = x509.ParsePKCS1PrivateKey(pss.PrivateKey)
	check(err)
	rsaSecrets([]string{"gnutls-rsapss2048-p8.der"}, k)

	ec, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	check(err)
	der, err = x509.MarshalECPrivateKey(ec)
	check(err)
	write("go-ec-p256.der", der)
	der, err = x509.MarshalPKCS8PrivateKey(ec)
	check(err)
	write("go-ec-p256-p8.der", der)
	secret([]string{"go-ec-p256.der", "go-ec-p256-p8.der"}, "d", ec.D.Bytes())

	_, ed, err := ed25519.GenerateKey(rand.Reader)
	check(err)
	der, err = x509.MarshalPKCS8PrivateKey(ed)
	check(err)
	write("go-ed25519-p8.der", der)
	secret([]string{"go-ed25519-p8.der"}, "seed", ed.Seed())

	// RFC 8410 section 7: a CurvePrivateKey (an OCTET STRING of the key's
	// bytes) in the PKCS#8 record of the curve's OID; any string of the
	// right length is a key of X25519, X448 and Ed448.
	for _, c := range []struct {
		name string
		arc  int
		size int
		part string
	}{{"x25519", 110, 32, "key"}, {"x448", 111, 56, "key"}, {"ed448", 113, 57, "seed"}} {
		x := make([]byte, c.size)
		_, err = rand.Read(x)
		check(err)
		curveKey, err := asn1.Marshal(x)
		check(err)
		der, err = asn1.Marshal(pkcs8{0, pkix.AlgorithmIdentifier{Algorithm: asn1.ObjectIdentifier{1, 3, 101, c.arc}}, curveKey})
		check(err)
		name := "go-" + c.name + "-p8.der"
		write(name, der)
		secret([]string{name}, c.part, x)
	}

	var dk dsa.PrivateKey
	check(dsa.GenerateParameters(&dk.Parameters, rand.Reader, dsa.L2048N256))
	check(dsa.GenerateKey(&dk, rand.Reader))
	der, err = asn1.Marshal(struct {
		Version       int
		P, Q, G, Y, X *big.Int
	}{0, dk.P, dk.Q, dk.G, dk.Y, dk.X})
	check(err)
	write("go-dsa2048.der", der)
	params, err := asn1.Marshal(struct{ P, Q, G *big.Int }{dk.P, dk.Q, dk.G})
	check(err)
	xder, err := asn1.Marshal(dk.X)
	check(err)
	der, err = asn1.Marshal(pkcs8{0, pkix.AlgorithmIdentifier{
		Algorithm:  asn1.ObjectIdentifier{1, 2, 840, 10040, 4, 1},
		Parameters: asn1.RawValue{FullBytes: params},
	}, xder})
	check(err)
	write("go-dsa2048-p8.der", der)
	secret([]string{"go-dsa2048.der", "go-dsa2048-p8.der"}, "x", dk.X.Bytes())

	p, _ := new(big.Int).SetString("FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1"+
		"29024E088A67CC74020BBEA63B139B22514A08798E3404DD"+
		"EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245"+
		"E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"+
		"EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3D"+
		"C2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"+
		"83655D23DCA3AD961C62F356208552BB9ED529077096966D"+
		"670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"+
		"E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9"+
		"DE2BCBF6955817183995497CEA956AE515D2261898FA0510"+
		"15728E5A8AACAA68FFFFFFFFFFFFFFFF", 16)
	dhx, err := rand.Int(rand.Reader, new(big.Int).Lsh(big.NewInt(1), 256))
	check(err)
	params, err = asn1.Marshal(struct{ P, G *big.Int }{p, big.NewInt(2)})
	check(err)
	xder, err = asn1.Marshal(dhx)
	check(err)
	der, err = asn1.Marshal(pkcs8{0, pkix.AlgorithmIdentifier{
		Algorithm:  asn1.ObjectIdentifier{1, 2, 840, 113549, 1, 3, 1},
		Parameters: asn1.RawValue{FullBytes: params},
	}, xder})
	check(err)
	write("go-dh2048-p8.der", der)
	secret([]string{"go-dh2048-p8.der"}, "x", dhx.Bytes())

	check(os.WriteFile("go-secrets.txt", []byte(secrets.String()), 0o644))
}
