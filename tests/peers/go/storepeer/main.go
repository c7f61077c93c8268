// storepeer: Go's encoding/pem and crypto/x509 reading a bundle of PEM
// certificates, as the store tests' and the store benchmark's peer.
//
// Standard library only.  Two modes:
//
//	storepeer digests FILE
//	    for each PEM block of the file in order (pem.Decode) that
//	    x509.ParseCertificate reads, one line: the SHA-256 of its DER in
//	    hexadecimal
//	storepeer bench    one request a line on standard input, one answer a
//	                   line on standard output:
//	    time BUNDLE COUNT N  ->  the nanoseconds one load of the bundle took,
//	                             averaged over N loads
//
// A load reads BUNDLE from the file system, takes every "CERTIFICATE" block
// with pem.Decode and parses each with x509.ParseCertificate; it fails
// unless COUNT certificates came out.  A usage or input error exits 2.
package main

import (
	"bufio"
	"crypto/sha256"
	"crypto/x509"
	"encoding/hex"
	"fmt"
	"os"
	"strings"

	"dravik.test/peerio"
)

func load(path string, want int) error {
	data, err := os.ReadFile(path)
	if err != nil {
		return err
	}
	n := 0
	for _, der := range peerio.PEMBlocks(data, "CERTIFICATE") {
		if _, err := x509.ParseCertificate(der); err != nil {
			return err
		}
		n++
	}
	if n != want {
		return fmt.Errorf("%s: %d certificates, not %d", path, n, want)
	}
	return nil
}

func answer(f []string, out *bufio.Writer) {
	if f[0] != "time" || len(f) != 4 {
		peerio.Fail("bad request: " + strings.Join(f, " "))
	}
	want, n := peerio.Count(f[2]), peerio.Count(f[3])
	if err := load(f[1], want); err != nil {
		peerio.Fail(err.Error())
	}
	fmt.Fprintln(out, peerio.MustTime("time", n, func() error { return load(f[1], want) }))
}

func main() {
	switch {
	case len(os.Args) == 3 && os.Args[1] == "digests":
		for _, der := range peerio.PEMBlocks(peerio.ReadFile(os.Args[2]), "") {
			if _, err := x509.ParseCertificate(der); err != nil {
				continue
			}
			sum := sha256.Sum256(der)
			fmt.Println(hex.EncodeToString(sum[:]))
		}
	case len(os.Args) == 2 && os.Args[1] == "bench":
		peerio.Serve(answer)
	default:
		peerio.Fail("usage: storepeer digests FILE | storepeer bench")
	}
}
