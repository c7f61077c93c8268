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
	"flag"
	"fmt"
	"math/big"
	"os"
	"strconv"
	"strings"
	"time"
)

func fail(msg string) {
	fmt.Fprintln(os.Stderr, "ecdsapeer:", msg)
	os.Exit(2)
}

func number(s, what string) *big.Int {
	n, ok := new(big.Int).SetString(s, 16)
	if !ok {
		fail("bad number for " + what)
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
		fail("-curve P-256, P-384 or P-521")
	}
	if *qx == "" || *qy == "" {
		fail("-qx and -qy are needed")
	}
	priv := ecdsa.PrivateKey{PublicKey: ecdsa.PublicKey{Curve: curve, X: number(*qx, "qx"), Y: number(*qy, "qy")}}
	if *d != "" {
		priv.D = number(*d, "d")
	}
	in := bufio.NewScanner(os.Stdin)
	in.Buffer(make([]byte, 1<<16), 1<<20)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for in.Scan() {
		f := strings.Fields(in.Text())
		if len(f) == 0 {
			continue
		}
		switch {
		case f[0] == "sign" && len(f) == 2:
			if priv.D == nil {
				fail("sign needs -d")
			}
			dg, err := hex.DecodeString(f[1])
			if err != nil {
				fail("bad digest")
			}
			r, s, err := ecdsa.Sign(rand.Reader, &priv, dg)
			if err != nil {
				fail("sign: " + err.Error())
			}
			fmt.Fprintf(out, "%x %x\n", r, s)
		case f[0] == "verify" && len(f) == 4:
			dg, err := hex.DecodeString(f[1])
			if err != nil {
				fail("bad digest")
			}
			if ecdsa.Verify(&priv.PublicKey, dg, number(f[2], "r"), number(f[3], "s")) {
				fmt.Fprintln(out, "1")
			} else {
				fmt.Fprintln(out, "0")
			}
		case f[0] == "time" && len(f) == 3:
			n, err := strconv.Atoi(f[2])
			if err != nil || n < 1 {
				fail("bad count")
			}
			if priv.D == nil {
				fail("time needs -d")
			}
			dg := make([]byte, 32)
			for i := range dg {
				dg[i] = 0xA5
			}
			r, s, err := ecdsa.Sign(rand.Reader, &priv, dg)
			if err != nil {
				fail("sign: " + err.Error())
			}
			start := time.Now()
			switch f[1] {
			case "sign":
				for i := 0; i < n; i++ {
					if _, _, err := ecdsa.Sign(rand.Reader, &priv, dg); err != nil {
						fail("sign: " + err.Error())
					}
				}
			case "verify":
				for i := 0; i < n; i++ {
					if !ecdsa.Verify(&priv.PublicKey, dg, r, s) {
						fail("verify refused its own signature")
					}
				}
			default:
				fail("time sign or time verify")
			}
			fmt.Fprintln(out, time.Since(start).Nanoseconds()/int64(n))
		default:
			fail("unknown request: " + f[0])
		}
		out.Flush()
	}
	if err := in.Err(); err != nil {
		fail(err.Error())
	}
}
