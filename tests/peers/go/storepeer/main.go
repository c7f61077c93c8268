// storepeer: Go's encoding/pem and crypto/x509 reading a bundle of PEM
// certificates, as the store tests' and benchmark's peer.
//
// Standard library only.
//
//	storepeer digests FILE
//	    for each PEM block of the file in order (pem.Decode) that
//	    x509.ParseCertificate reads, one line: the SHA-256 of its DER in
//	    hexadecimal
//	storepeer bench FILE N
//	    reads the file and decodes and parses every certificate of it N
//	    times, and prints the nanoseconds one pass took (the benchmark's
//	    peer figure)
//
// Exit status 0, or 2 on a usage error or an unreadable file (the reason on
// standard error).
package main

import (
	"crypto/sha256"
	"crypto/x509"
	"encoding/hex"
	"encoding/pem"
	"fmt"
	"os"
	"strconv"

	"dravik.test/peerio"
)

// certificates gives the DER of every block of the bundle that parses as a
// certificate, in file order.
func certificates(data []byte) [][]byte {
	var out [][]byte
	for {
		block, rest := pem.Decode(data)
		if block == nil {
			return out
		}
		data = rest
		if _, err := x509.ParseCertificate(block.Bytes); err == nil {
			out = append(out, block.Bytes)
		}
	}
}

func main() {
	if len(os.Args) < 3 {
		peerio.Fail("usage: storepeer digests FILE | storepeer bench FILE N")
	}
	switch os.Args[1] {
	case "digests":
		for _, der := range certificates(peerio.ReadFile(os.Args[2])) {
			sum := sha256.Sum256(der)
			fmt.Println(hex.EncodeToString(sum[:]))
		}
	case "bench":
		if len(os.Args) != 4 {
			peerio.Fail("usage: storepeer bench FILE N")
		}
		n, err := strconv.Atoi(os.Args[3])
		if err != nil {
			peerio.Fail("N: " + err.Error())
		}
		file := os.Args[2]
		fmt.Println(peerio.MustTime("bench", n, func() error {
			data, err := os.ReadFile(file)
			if err != nil {
				return err
			}
			if len(certificates(data)) == 0 {
				return fmt.Errorf("no certificates in %s", file)
			}
			return nil
		}))
	default:
		peerio.Fail("unknown mode " + os.Args[1])
	}
}
