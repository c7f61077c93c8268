// ecpeer: Go's crypto/x509 as an independent peer of the EC key encodings.
//
// Standard library only.  One request a line on standard input, one answer
// a line on standard output, until end of input:
//
//	gen CURVE        ->  "SEC1 PKCS8 SPKI": a new key of CURVE (P-224,
//	                     P-256, P-384 or P-521) as SEC 1 ECPrivateKey
//	                     (RFC 5915), PKCS#8 PrivateKeyInfo (RFC 5208) and
//	                     SubjectPublicKeyInfo (RFC 5480)
//	sec1 DER         ->  the ECPrivateKey read and written again by Go
//	pkcs8 DER        ->  the PrivateKeyInfo read and written again
//	spki DER         ->  the SubjectPublicKeyInfo read and written again
//	time CURVE       ->  the nanoseconds one ECDH shared point took
//	                     (crypto/elliptic ScalarMult of a peer's point by a
//	                     private scalar), averaged over 200 of them (the
//	                     benchmarks' peer figure)
//
// Every value is hexadecimal.  Exit status 0 at end of input, 2 on a usage
// or input error (the reason on standard error).
package main

import (
	"bufio"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/x509"
	"encoding/hex"
	"errors"
	"fmt"

	"dravik.test/peerio"
)

func curve(name string) elliptic.Curve {
	switch name {
	case "P-224":
		return elliptic.P224()
	case "P-256":
		return elliptic.P256()
	case "P-384":
		return elliptic.P384()
	case "P-521":
		return elliptic.P521()
	}
	peerio.Fail("unknown curve " + name)
	return nil
}

func must(b []byte, err error) string {
	if err != nil {
		peerio.Fail(err.Error())
	}
	return hex.EncodeToString(b)
}

func answer(f []string, out *bufio.Writer) {
	if len(f) != 2 {
		peerio.Fail("a request is a word and an argument")
	}
	switch f[0] {
	case "gen":
		k, err := ecdsa.GenerateKey(curve(f[1]), rand.Reader)
		if err != nil {
			peerio.Fail(err.Error())
		}
		fmt.Fprintln(out, must(x509.MarshalECPrivateKey(k)), must(x509.MarshalPKCS8PrivateKey(k)), must(x509.MarshalPKIXPublicKey(&k.PublicKey)))
	case "sec1":
		k, err := x509.ParseECPrivateKey(peerio.Unhex(f[1]))
		if err != nil {
			peerio.Fail(err.Error())
		}
		fmt.Fprintln(out, must(x509.MarshalECPrivateKey(k)))
	case "pkcs8":
		k, err := x509.ParsePKCS8PrivateKey(peerio.Unhex(f[1]))
		if err != nil {
			peerio.Fail(err.Error())
		}
		ek, ok := k.(*ecdsa.PrivateKey)
		if !ok {
			peerio.Fail("not an EC key")
		}
		fmt.Fprintln(out, must(x509.MarshalPKCS8PrivateKey(ek)))
	case "spki":
		k, err := x509.ParsePKIXPublicKey(peerio.Unhex(f[1]))
		if err != nil {
			peerio.Fail(err.Error())
		}
		ek, ok := k.(*ecdsa.PublicKey)
		if !ok {
			peerio.Fail("not an EC key")
		}
		fmt.Fprintln(out, must(x509.MarshalPKIXPublicKey(ek)))
	case "time":
		c := curve(f[1])
		k, err := ecdsa.GenerateKey(c, rand.Reader)
		if err != nil {
			peerio.Fail(err.Error())
		}
		peer, err := ecdsa.GenerateKey(c, rand.Reader)
		if err != nil {
			peerio.Fail(err.Error())
		}
		d := k.D.FillBytes(make([]byte, (c.Params().BitSize+7)/8))
		fmt.Fprintln(out, peerio.MustTime("time", 200, func() error {
			if x, _ := c.ScalarMult(peer.X, peer.Y, d); x.Sign() == 0 {
				return errors.New("no shared point")
			}
			return nil
		}))
	default:
		peerio.Fail("unknown request " + f[0])
	}
}

func main() { peerio.Serve(answer) }
