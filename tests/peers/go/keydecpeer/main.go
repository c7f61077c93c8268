// keydecpeer: Go's crypto/x509 and encoding/pem as an independent writer of
// key files, the peer of the key-decoding tests.
//
// Standard library only.  One request a line on standard input, one answer
// a line on standard output, until end of input:
//
//	gen TYPE            ->  "pkcs8=HEX spki=HEX" and the components of a
//	                        new key of TYPE (RSA-2048, P-256, P-384 or
//	                        Ed25519): its PKCS#8 PrivateKeyInfo (RFC 5208)
//	                        and SubjectPublicKeyInfo (RFC 5280) as written
//	                        by crypto/x509
//	encpem CIPHER PASS  ->  "pem=HEX" and the components of a new RSA-2048
//	                        key written as a traditional "RSA PRIVATE KEY"
//	                        PEM block (PKCS#1) encrypted under PASS with
//	                        x509.EncryptPEMBlock and CIPHER (DES, 3DES,
//	                        AES-128, AES-192 or AES-256), with its DEK-Info
//	                        header
//
// The components are NAME=HEX fields named as the reading library's key
// parameters: RSA "n", "e", "d"; EC "group" (as text), "pub" (the
// uncompressed point) and "priv"; Ed25519 "pub" and "priv" (the 32-byte
// seed).  Every other value is hexadecimal.  Exit status 0 at end of input,
// 2 on a usage or input error (the reason on standard error).
package main

import (
	"bufio"
	"crypto/ecdsa"
	"crypto/ed25519"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/rsa"
	"crypto/x509"
	"encoding/hex"
	"encoding/pem"
	"fmt"
	"strings"

	"dravik.test/peerio"
)

func check(err error) {
	if err != nil {
		peerio.Fail(err.Error())
	}
}

func h(b []byte) string { return hex.EncodeToString(b) }

func rsaFields(k *rsa.PrivateKey) string {
	return fmt.Sprintf("n=%x e=%x d=%x", k.N, k.E, k.D)
}

func gen(kind string) (interface{}, interface{}, string) {
	switch kind {
	case "RSA-2048":
		k, err := rsa.GenerateKey(rand.Reader, 2048)
		check(err)
		return k, &k.PublicKey, rsaFields(k)
	case "P-256", "P-384":
		c := elliptic.P256()
		if kind == "P-384" {
			c = elliptic.P384()
		}
		k, err := ecdsa.GenerateKey(c, rand.Reader)
		check(err)
		size := (c.Params().BitSize + 7) / 8
		return k, &k.PublicKey, fmt.Sprintf("group=%s pub=%s priv=%s", kind,
			h(elliptic.Marshal(c, k.X, k.Y)), h(k.D.FillBytes(make([]byte, size))))
	case "Ed25519":
		pub, priv, err := ed25519.GenerateKey(rand.Reader)
		check(err)
		return priv, pub, fmt.Sprintf("pub=%s priv=%s", h(pub), h(priv.Seed()))
	}
	peerio.Fail("unknown key type " + kind)
	return nil, nil, ""
}

func ciphers(name string) x509.PEMCipher {
	switch name {
	case "DES":
		return x509.PEMCipherDES
	case "3DES":
		return x509.PEMCipher3DES
	case "AES-128":
		return x509.PEMCipherAES128
	case "AES-192":
		return x509.PEMCipherAES192
	case "AES-256":
		return x509.PEMCipherAES256
	}
	peerio.Fail("unknown cipher " + name)
	return 0
}

func answer(f []string, out *bufio.Writer) {
	switch {
	case len(f) == 2 && f[0] == "gen":
		priv, pub, fields := gen(f[1])
		p8, err := x509.MarshalPKCS8PrivateKey(priv)
		check(err)
		spki, err := x509.MarshalPKIXPublicKey(pub)
		check(err)
		fmt.Fprintf(out, "pkcs8=%s spki=%s %s\n", h(p8), h(spki), fields)
	case len(f) == 3 && f[0] == "encpem":
		k, err := rsa.GenerateKey(rand.Reader, 2048)
		check(err)
		//lint:ignore SA1019 the legacy encryption is what the readers are tested on
		block, err := x509.EncryptPEMBlock(rand.Reader, "RSA PRIVATE KEY", x509.MarshalPKCS1PrivateKey(k),
			[]byte(f[2]), ciphers(f[1]))
		check(err)
		fmt.Fprintf(out, "pem=%s %s\n", h(pem.EncodeToMemory(block)), rsaFields(k))
	default:
		peerio.Fail("bad request: " + strings.Join(f, " "))
	}
}

func main() { peerio.Serve(answer) }
