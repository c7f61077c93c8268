// ecdsapeer: Go's crypto/ecdsa as an independent peer of the ECDSA tests.
//
// Standard library only.  The curve and key come as arguments:
//
//	ecdsapeer -curve P-256|P-384|P-521 -qx QX -qy QY [-d D]
//
// then one request a line on standard input, one answer a line on standard
// output, until end of input:
//
//	sign DIGEST         ->  "R S" (needs -d)
//	verify DIGEST R S   ->  "1" when the signature holds, else "0"
//	time sign|verify N  ->  the nanoseconds one operation took, averaged
//	                        over N of them on a fixed 32-byte digest (the
//	                        benchmarks' peer figure)
//
// DIGEST is the message's hash; crypto/ecdsa takes its leftmost bits of the
// order's length (SEC 1 4.1.3 step 5).  Every number is hexadecimal.  Exit
// status 0 at end of input, 2 on a usage or input error (the reason on
// standard error).
package main

import (
	"bufio"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"encoding/hex"
	"errors"
	"flag"
	"fmt"
	"math/big"

	"dravik.test/peerio"
)

func number(s, what string) *big.Int {
	n, ok := new(big.Int).SetString(s, 16)
	if !ok {
		peerio.Fail("bad number for " + what)
	}
	return n
}

func main() {
	curveName := flag.String("curve", "", "P-256, P-384 or P-521")
	qx := flag.String("qx", "", "public point x")
	qy := flag.String("qy", "", "public point y")
	d := flag.String("d", "", "private scalar")
	flag.Parse()
	var curve elliptic.Curve
	switch *curveName {
	case "P-256":
		curve = elliptic.P256()
	case "P-384":
		curve = elliptic.P384()
	case "P-521":
		curve = elliptic.P521()
	default:
		peerio.Fail("-curve P-256, P-384 or P-521")
	}
	if *qx == "" || *qy == "" {
		peerio.Fail("-qx and -qy are needed")
	}
	priv := ecdsa.PrivateKey{PublicKey: ecdsa.PublicKey{Curve: curve, X: number(*qx, "qx"), Y: number(*qy, "qy")}}
	if *d != "" {
		priv.D = number(*d, "d")
	}
	peerio.Serve(func(f []string, out *bufio.Writer) {
		switch {
		case f[0] == "sign" && len(f) == 2:
			if priv.D == nil {
				peerio.Fail("sign needs -d")
			}
			dg, err := hex.DecodeString(f[1])
			if err != nil {
				peerio.Fail("bad digest")
			}
			r, s, err := ecdsa.Sign(rand.Reader, &priv, dg)
			if err != nil {
				peerio.Fail("sign: " + err.Error())
			}
			fmt.Fprintf(out, "%x %x\n", r, s)
		case f[0] == "verify" && len(f) == 4:
			dg, err := hex.DecodeString(f[1])
			if err != nil {
				peerio.Fail("bad digest")
			}
			if ecdsa.Verify(&priv.PublicKey, dg, number(f[2], "r"), number(f[3], "s")) {
				fmt.Fprintln(out, "1")
			} else {
				fmt.Fprintln(out, "0")
			}
		case f[0] == "time" && len(f) == 3:
			n := peerio.Count(f[2])
			if priv.D == nil {
				peerio.Fail("time needs -d")
			}
			dg := make([]byte, 32)
			for i := range dg {
				dg[i] = 0xA5
			}
			r, s, err := ecdsa.Sign(rand.Reader, &priv, dg)
			if err != nil {
				peerio.Fail("sign: " + err.Error())
			}
			var op func() error
			switch f[1] {
			case "sign":
				op = func() error {
					_, _, err := ecdsa.Sign(rand.Reader, &priv, dg)
					return err
				}
			case "verify":
				op = func() error {
					if !ecdsa.Verify(&priv.PublicKey, dg, r, s) {
						return errors.New("verify refused its own signature")
					}
					return nil
				}
			default:
				peerio.Fail("time sign or time verify")
			}
			fmt.Fprintln(out, peerio.MustTime(f[1], n, op))
		default:
			peerio.Fail("unknown request: " + f[0])
		}
	})
}
