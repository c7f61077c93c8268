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
	"fmt"
	"os"
	"strconv"
	"strings"
	"time"
)

func fail(msg string) {
	fmt.Fprintln(os.Stderr, "ed25519peer:", msg)
	os.Exit(2)
}

func unhex(s string) []byte {
	if s == "-" {
		return nil
	}
	b, err := hex.DecodeString(s)
	if err != nil {
		fail("bad hexadecimal: " + s)
	}
	return b
}

func main() {
	in := bufio.NewScanner(os.Stdin)
	in.Buffer(make([]byte, 1<<20), 1<<20)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	for in.Scan() {
		f := strings.Fields(in.Text())
		switch {
		case len(f) == 3 && f[0] == "sign":
			seed := unhex(f[1])
			if len(seed) != ed25519.SeedSize {
				fail("a seed is 32 bytes")
			}
			fmt.Fprintln(out, hex.EncodeToString(ed25519.Sign(ed25519.NewKeyFromSeed(seed), unhex(f[2]))))
		case len(f) == 4 && f[0] == "verify":
			pub := unhex(f[1])
			if len(pub) != ed25519.PublicKeySize {
				fail("a public key is 32 bytes")
			}
			if ed25519.Verify(ed25519.PublicKey(pub), unhex(f[2]), unhex(f[3])) {
				fmt.Fprintln(out, "1")
			} else {
				fmt.Fprintln(out, "0")
			}
		case len(f) == 3 && f[0] == "time":
			n, err := strconv.Atoi(f[2])
			if err != nil || n < 1 {
				fail("bad count")
			}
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
			start := time.Now()
			switch f[1] {
			case "sign":
				for i := 0; i < n; i++ {
					sig = ed25519.Sign(key, msg)
				}
			case "verify":
				for i := 0; i < n; i++ {
					if !ed25519.Verify(pub, msg, sig) {
						fail("verify refused its own signature")
					}
				}
			default:
				fail("time sign or time verify")
			}
			fmt.Fprintln(out, time.Since(start).Nanoseconds()/int64(n))
		default:
			fail("unknown request: " + in.Text())
		}
	}
	if err := in.Err(); err != nil {
		fail(err.Error())
	}
}
