// keyparsepeer: Go's crypto/x509 key parsers as the key decoders'
// benchmark peer.
//
// Standard library only.
//
//	keyparsepeer -kind pkcs8|pkix|pem -der hex:<bytes> -count N
//
// parses the bytes N times with x509.ParsePKCS8PrivateKey (pkcs8),
// x509.ParsePKIXPublicKey (pkix), or pem.Decode followed by
// x509.ParsePKCS8PrivateKey (pem: the bytes are a PEM "PRIVATE KEY" block),
// and prints the nanoseconds one parse took, averaged over the N (the
// parsing loop only: the benchmarks' peer figure).  Exit status 0, or 2 on
// a usage error or a failed parse (the reason on standard error).
package main

import (
	"crypto/x509"
	"encoding/pem"
	"errors"
	"flag"
	"fmt"

	"dravik.test/peerio"
)

func main() {
	kind := flag.String("kind", "", "pkcs8, pkix or pem")
	der := flag.String("der", "", "hex:<bytes>")
	count := flag.Int("count", 1, "number of parses")
	flag.Parse()
	if *count < 1 {
		peerio.Fail("-count must be at least 1")
	}
	in := peerio.HexArg("der", *der)
	var parse func() error
	switch *kind {
	case "pkcs8":
		parse = func() error { _, err := x509.ParsePKCS8PrivateKey(in); return err }
	case "pkix":
		parse = func() error { _, err := x509.ParsePKIXPublicKey(in); return err }
	case "pem":
		parse = func() error {
			block, _ := pem.Decode(in)
			if block == nil {
				return errors.New("no PEM block")
			}
			_, err := x509.ParsePKCS8PrivateKey(block.Bytes)
			return err
		}
	default:
		peerio.Fail("-kind must be pkcs8, pkix or pem")
	}
	fmt.Println(peerio.MustTime("parse", *count, parse))
}
