// namepeer: Go's handling of distinguished names as the name benchmark's
// peer: crypto/x509 matches an issuer to a subject by comparing their raw
// DER (bytes.Equal of RawIssuer and RawSubject), and a directory hash is
// the SHA-1 of a name read little-endian.
//
// Standard library only.
//
//	namepeer -op cmp|hash -a hex:<name> [-b hex:<name>] -count N
//
// compares a with b (cmp) or hashes a (hash) N times and prints the
// nanoseconds one operation took, averaged over the N (the loop only: the
// benchmark's peer figure).  Exit status 0, or 2 on a usage error.
package main

import (
	"bytes"
	"crypto/sha1"
	"encoding/binary"
	"flag"
	"fmt"
	"os"

	"dravik.test/peerio"
)

var sink uint32

func main() {
	op := flag.String("op", "", "cmp or hash")
	aArg := flag.String("a", "", "hex:<name>")
	bArg := flag.String("b", "hex:", "hex:<name>")
	count := flag.Int("count", 1, "number of operations")
	flag.Parse()
	if *count < 1 {
		peerio.Fail("-count must be at least 1")
	}
	a := peerio.HexArg("a", *aArg)
	b := peerio.HexArg("b", *bArg)
	var run func() error
	switch *op {
	case "cmp":
		run = func() error {
			if bytes.Equal(a, b) {
				sink++
			}
			return nil
		}
	case "hash":
		run = func() error {
			d := sha1.Sum(a)
			sink += binary.LittleEndian.Uint32(d[:4])
			return nil
		}
	default:
		peerio.Fail("-op must be cmp or hash")
	}
	fmt.Println(peerio.MustTime("run", *count, run))
	if sink == 42 {
		fmt.Fprintln(os.Stderr, "")
	}
}
