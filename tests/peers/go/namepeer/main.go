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
	"encoding/hex"
	"flag"
	"fmt"
	"os"
	"strings"
	"time"
)

func fail(msg string) {
	fmt.Fprintln(os.Stderr, "namepeer:", msg)
	os.Exit(2)
}

func hexArg(name, v string) []byte {
	if !strings.HasPrefix(v, "hex:") {
		fail("-" + name + " must be hex:<bytes>")
	}
	b, err := hex.DecodeString(strings.TrimPrefix(v, "hex:"))
	if err != nil {
		fail("-" + name + ": " + err.Error())
	}
	return b
}

var sink uint32

func main() {
	op := flag.String("op", "", "cmp or hash")
	aArg := flag.String("a", "", "hex:<name>")
	bArg := flag.String("b", "hex:", "hex:<name>")
	count := flag.Int("count", 1, "number of operations")
	flag.Parse()
	if *count < 1 {
		fail("-count must be at least 1")
	}
	a := hexArg("a", *aArg)
	b := hexArg("b", *bArg)
	var run func()
	switch *op {
	case "cmp":
		run = func() {
			if bytes.Equal(a, b) {
				sink++
			}
		}
	case "hash":
		run = func() {
			d := sha1.Sum(a)
			sink += binary.LittleEndian.Uint32(d[:4])
		}
	default:
		fail("-op must be cmp or hash")
	}
	start := time.Now()
	for i := 0; i < *count; i++ {
		run()
	}
	elapsed := time.Since(start).Nanoseconds()
	fmt.Println(elapsed / int64(*count))
	if sink == 42 {
		fmt.Fprintln(os.Stderr, "")
	}
}
