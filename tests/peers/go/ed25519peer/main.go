// ed25519peer: Go's crypto/ed25519 as an independent peer of the EdDSA
// tests.
//
// Standard library only.  One request a line on standard input, one answer
// a line on standard output, until end of input:
//
//	sign SEED MSG           ->  the 64-byte Ed25519 signature (RFC 8032
//	                            section 5.1.6) of MSG under the key of SEED
//	verify PUB MSG SIG      ->  "1" when the signature holds, else "0"
//	time sign|verify N      ->  the nanoseconds one operation took,
//	                            averaged over N of them, on a 64-byte
//	                            message under a fixed key (the benchmarks'
//	                            peer figure)
//
// Every value is hexadecimal ("-" for an empty message).  Exit status 0 at
// end of input, 2 on an input error (the reason on standard error).
package main

import (
	"bufio"
	"crypto/ed25519"
	"encoding/hex"
	"errors"
	"fmt"
	"strings"

	"dravik.test/peerio"
)

func unhex(s string) []byte {
	if s == "-" {
		return nil
	}
	return peerio.Unhex(s)
}

func answer(f []string, out *bufio.Writer) {
	switch {
	case len(f) == 3 && f[0] == "sign":
		seed := unhex(f[1])
		if len(seed) != ed25519.SeedSize {
			peerio.Fail("a seed is 32 bytes")
		}
		fmt.Fprintln(out, hex.EncodeToString(ed25519.Sign(ed25519.NewKeyFromSeed(seed), unhex(f[2]))))
	case len(f) == 4 && f[0] == "verify":
		pub := unhex(f[1])
		if len(pub) != ed25519.PublicKeySize {
			peerio.Fail("a public key is 32 bytes")
		}
		if ed25519.Verify(ed25519.PublicKey(pub), unhex(f[2]), unhex(f[3])) {
			fmt.Fprintln(out, "1")
		} else {
			fmt.Fprintln(out, "0")
		}
	case len(f) == 3 && f[0] == "time":
		n := peerio.Count(f[2])
		seed := make([]byte, ed25519.SeedSize)
		msg := make([]byte, 64)
		for i := range seed {
			seed[i] = byte(i*13 + 5)
		}
		for i := range msg {
			msg[i] = byte(i*7 + 1)
		}
		key := ed25519.NewKeyFromSeed(seed)
		pub := key.Public().(ed25519.PublicKey)
		sig := ed25519.Sign(key, msg)
		var op func() error
		switch f[1] {
		case "sign":
			op = func() error {
				sig = ed25519.Sign(key, msg)
				return nil
			}
		case "verify":
			op = func() error {
				if !ed25519.Verify(pub, msg, sig) {
					return errors.New("verify refused its own signature")
				}
				return nil
			}
		default:
			peerio.Fail("time sign or time verify")
		}
		fmt.Fprintln(out, peerio.MustTime(f[1], n, op))
	default:
		peerio.Fail("unknown request: " + strings.Join(f, " "))
	}
}

func main() { peerio.Serve(answer) }
