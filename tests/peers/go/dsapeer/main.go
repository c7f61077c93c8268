// dsapeer: Go's crypto/dsa as an independent peer of the DSA tests.
//
// Standard library only.  The domain and key come as hexadecimal arguments:
//
//	dsapeer -p P -q Q -g G -y Y [-x X]
//
// then one request a line on standard input, one answer a line on standard
// output, until end of input:
//
//	sign DIGEST         ->  "R S" (needs -x)
//	verify DIGEST R S   ->  "1" when the signature holds, else "0"
//	time sign|verify N  ->  the nanoseconds one operation took, averaged
//	                        over N of them on a fixed digest (the
//	                        benchmarks' peer figure)
//
// DIGEST is the hash already cut to the byte length of q (FIPS 186-4
// section 4.6 takes its leftmost bits; crypto/dsa leaves the cut to its
// caller).  Every number is hexadecimal.  Exit status 0 at end of input, 2 on
// a usage or input error (the reason on standard error).
package main

import (
	"bufio"
	"crypto/dsa"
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
	p := flag.String("p", "", "prime p")
	q := flag.String("q", "", "subgroup order q")
	g := flag.String("g", "", "generator g")
	y := flag.String("y", "", "public value y")
	x := flag.String("x", "", "private value x")
	flag.Parse()
	if *p == "" || *q == "" || *g == "" || *y == "" {
		peerio.Fail("-p, -q, -g and -y are needed")
	}
	priv := dsa.PrivateKey{PublicKey: dsa.PublicKey{
		Parameters: dsa.Parameters{P: number(*p, "p"), Q: number(*q, "q"), G: number(*g, "g")},
		Y:          number(*y, "y"),
	}}
	if *x != "" {
		priv.X = number(*x, "x")
	}
	peerio.Serve(func(f []string, out *bufio.Writer) {
		switch {
		case f[0] == "sign" && len(f) == 2:
			if priv.X == nil {
				peerio.Fail("sign needs -x")
			}
			d, err := hex.DecodeString(f[1])
			if err != nil {
				peerio.Fail("bad digest")
			}
			r, s, err := dsa.Sign(rand.Reader, &priv, d)
			if err != nil {
				peerio.Fail("sign: " + err.Error())
			}
			fmt.Fprintf(out, "%x %x\n", r, s)
		case f[0] == "verify" && len(f) == 4:
			d, err := hex.DecodeString(f[1])
			if err != nil {
				peerio.Fail("bad digest")
			}
			ok := dsa.Verify(&priv.PublicKey, d, number(f[2], "r"), number(f[3], "s"))
			if ok {
				fmt.Fprintln(out, "1")
			} else {
				fmt.Fprintln(out, "0")
			}
		case f[0] == "time" && len(f) == 3:
			n := peerio.Count(f[2])
			d := make([]byte, (priv.Q.BitLen()+7)/8)
			for i := range d {
				d[i] = 0xA5
			}
			if priv.X == nil {
				peerio.Fail("time needs -x")
			}
			r, s, err := dsa.Sign(rand.Reader, &priv, d)
			if err != nil {
				peerio.Fail("sign: " + err.Error())
			}
			var op func() error
			switch f[1] {
			case "sign":
				op = func() error {
					_, _, err := dsa.Sign(rand.Reader, &priv, d)
					return err
				}
			case "verify":
				op = func() error {
					if !dsa.Verify(&priv.PublicKey, d, r, s) {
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
