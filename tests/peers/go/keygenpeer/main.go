// keygenpeer: Go's crypto/ecdsa key generation on P-256 as the key
// managers' benchmark peer.
//
// Standard library only.
//
//	keygenpeer -count N
//
// generates N P-256 key pairs with ecdsa.GenerateKey and prints the
// nanoseconds one generation took, averaged over the N (the generation loop
// only: the benchmarks' peer figure).  Exit status 0, or 2 on a usage error
// or a failed generation (the reason on standard error).
package main

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"flag"
	"fmt"

	"dravik.test/peerio"
)

func main() {
	count := flag.Int("count", 1, "number of keys")
	flag.Parse()
	if *count < 1 {
		peerio.Fail("-count must be at least 1")
	}
	curve := elliptic.P256()
	fmt.Println(peerio.MustTime("generation", *count, func() error {
		_, err := ecdsa.GenerateKey(curve, rand.Reader)
		return err
	}))
}
