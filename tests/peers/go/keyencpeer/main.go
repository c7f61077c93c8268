// keyencpeer: Go's crypto/x509 and encoding/pem as an independent reader of
// the key files the library writes, and as the key writers' benchmark peer.
//
// Standard library only.  Without arguments it answers one request a line
// on standard input, one answer a line on standard output, until end of
// input:
//
//	pkcs8 HEX        x509.ParsePKCS8PrivateKey (RFC 5208 PrivateKeyInfo)
//	pkix HEX         x509.ParsePKIXPublicKey (RFC 5280 SubjectPublicKeyInfo)
//	pkcs1 HEX        x509.ParsePKCS1PrivateKey (RFC 8017 RSAPrivateKey)
//	sec1 HEX         x509.ParseECPrivateKey (RFC 5915 ECPrivateKey)
//	pem HEX PASS     pem.Decode of the text, x509.DecryptPEMBlock under PASS
//	                 when the block is encrypted (RFC 1421 Proc-Type and
//	                 DEK-Info headers), then the parser the block's label
//	                 names ("RSA PRIVATE KEY", "EC PRIVATE KEY", "PRIVATE
//	                 KEY" or "PUBLIC KEY"); PASS "-" for none
//
// and answers "type=T" and the key's components as NAME=HEX fields named as
// the library's key parameters: RSA "n", "e", "d"; EC "group" (as text),
// "pub" (the uncompressed point) and "priv"; Ed25519 "pub" and "priv" (the
// 32-byte seed); DSA "p", "q", "g", "pub".  A key the parser refuses gets
// "error=TEXT" (spaces as underscores).
//
// With arguments it is the benchmark peer:
//
//	keyencpeer -kind pkcs8|typed|pem|pkix -der hex:<bytes> -count N
//
// parses the bytes once (a PKCS#8 PrivateKeyInfo for pkcs8, typed and pem,
// a SubjectPublicKeyInfo for pkix), then writes the key N times with
// x509.MarshalPKCS8PrivateKey (pkcs8), the key type's own structure
// (typed: x509.MarshalPKCS1PrivateKey for RSA, x509.MarshalECPrivateKey for
// EC), MarshalPKCS8PrivateKey followed by pem.Encode of a "PRIVATE KEY"
// block (pem), or x509.MarshalPKIXPublicKey (pkix), and prints the nanoseconds one write took, averaged over the N
// (the writing loop only).  Exit status 0, or 2 on a usage error or a
// failure (the reason on standard error).
package main

import (
	"bufio"
	"bytes"
	"crypto/dsa"
	"crypto/ecdsa"
	"crypto/ed25519"
	"crypto/elliptic"
	"crypto/rsa"
	"crypto/x509"
	"encoding/hex"
	"encoding/pem"
	"errors"
	"flag"
	"fmt"
	"os"
	"strings"

	"dravik.test/peerio"
)

func h(b []byte) string { return hex.EncodeToString(b) }

func curveName(c elliptic.Curve) string {
	return c.Params().Name
}

func ecFields(pub *ecdsa.PublicKey) string {
	return fmt.Sprintf("type=EC group=%s pub=%s", curveName(pub.Curve), h(elliptic.Marshal(pub.Curve, pub.X, pub.Y)))
}

// The components of a parsed key, private or public.
func fields(key interface{}) string {
	switch k := key.(type) {
	case *rsa.PrivateKey:
		return fmt.Sprintf("type=RSA n=%x e=%x d=%x", k.N, k.E, k.D)
	case *rsa.PublicKey:
		return fmt.Sprintf("type=RSA n=%x e=%x", k.N, k.E)
	case *ecdsa.PrivateKey:
		size := (k.Curve.Params().BitSize + 7) / 8
		return ecFields(&k.PublicKey) + " priv=" + h(k.D.FillBytes(make([]byte, size)))
	case *ecdsa.PublicKey:
		return ecFields(k)
	case ed25519.PrivateKey:
		return fmt.Sprintf("type=ED25519 pub=%s priv=%s", h(k.Public().(ed25519.PublicKey)), h(k.Seed()))
	case ed25519.PublicKey:
		return "type=ED25519 pub=" + h(k)
	case *dsa.PublicKey:
		return fmt.Sprintf("type=DSA p=%x q=%x g=%x pub=%x", k.P, k.Q, k.G, k.Y)
	}
	return fmt.Sprintf("error=unexpected_key_%T", key)
}

func parsePEM(text []byte, pass string) (interface{}, error) {
	block, rest := pem.Decode(text)
	if block == nil {
		return nil, errors.New("no PEM block")
	}
	if len(bytes.TrimSpace(rest)) != 0 {
		return nil, errors.New("text after the PEM block")
	}
	der := block.Bytes
	//lint:ignore SA1019 the legacy encryption is what the writers are tested on
	if x509.IsEncryptedPEMBlock(block) {
		var err error
		//lint:ignore SA1019 as above
		if der, err = x509.DecryptPEMBlock(block, []byte(pass)); err != nil {
			return nil, err
		}
	}
	switch block.Type {
	case "RSA PRIVATE KEY":
		return x509.ParsePKCS1PrivateKey(der)
	case "EC PRIVATE KEY":
		return x509.ParseECPrivateKey(der)
	case "PRIVATE KEY":
		return x509.ParsePKCS8PrivateKey(der)
	case "PUBLIC KEY":
		return x509.ParsePKIXPublicKey(der)
	}
	return nil, errors.New("unknown PEM label " + block.Type)
}

func answer(f []string) string {
	if len(f) < 2 {
		peerio.Fail("bad request")
	}
	in := peerio.Unhex(f[1])
	var key interface{}
	var err error
	switch {
	case f[0] == "pkcs8" && len(f) == 2:
		key, err = x509.ParsePKCS8PrivateKey(in)
	case f[0] == "pkix" && len(f) == 2:
		key, err = x509.ParsePKIXPublicKey(in)
	case f[0] == "pkcs1" && len(f) == 2:
		key, err = x509.ParsePKCS1PrivateKey(in)
	case f[0] == "sec1" && len(f) == 2:
		key, err = x509.ParseECPrivateKey(in)
	case f[0] == "pem" && len(f) == 3:
		key, err = parsePEM(in, f[2])
	default:
		peerio.Fail("bad request: " + strings.Join(f, " "))
	}
	if err != nil {
		return "error=" + strings.ReplaceAll(err.Error(), " ", "_")
	}
	return fields(key)
}

func bench(kind, der string, count int) {
	if count < 1 {
		peerio.Fail("-count must be at least 1")
	}
	in := peerio.HexArg("der", der)
	var write func() error
	switch kind {
	case "pkcs8", "typed", "pem":
		key, err := x509.ParsePKCS8PrivateKey(in)
		if err != nil {
			peerio.Fail("parse: " + err.Error())
		}
		write = func() error { _, err := x509.MarshalPKCS8PrivateKey(key); return err }
		if kind == "typed" {
			switch k := key.(type) {
			case *rsa.PrivateKey:
				write = func() error { x509.MarshalPKCS1PrivateKey(k); return nil }
			case *ecdsa.PrivateKey:
				write = func() error { _, err := x509.MarshalECPrivateKey(k); return err }
			default:
				peerio.Fail("typed: no structure of its own for this key type")
			}
		}
		if kind == "pem" {
			var buf bytes.Buffer
			write = func() error {
				p8, err := x509.MarshalPKCS8PrivateKey(key)
				if err != nil {
					return err
				}
				buf.Reset()
				return pem.Encode(&buf, &pem.Block{Type: "PRIVATE KEY", Bytes: p8})
			}
		}
	case "pkix":
		key, err := x509.ParsePKIXPublicKey(in)
		if err != nil {
			peerio.Fail("parse: " + err.Error())
		}
		write = func() error { _, err := x509.MarshalPKIXPublicKey(key); return err }
	default:
		peerio.Fail("-kind must be pkcs8, typed, pem or pkix")
	}
	fmt.Println(peerio.MustTime("write", count, write))
}

func main() {
	if len(os.Args) == 1 {
		peerio.Serve(func(f []string, out *bufio.Writer) { fmt.Fprintln(out, answer(f)) })
		return
	}
	kind := flag.String("kind", "", "pkcs8, typed, pem or pkix")
	der := flag.String("der", "", "hex:<bytes>")
	count := flag.Int("count", 1, "number of writes")
	flag.Parse()
	bench(*kind, *der, *count)
}
