// reqpeer: Go's crypto/x509 certificate requests as an independent peer of
// the request codec: the interop tests' checker and the request
// benchmark's peer.
//
// Standard library only.  Three modes:
//
//	reqpeer check-req REQ            exit 0 when x509.ParseCertificateRequest
//	                                 reads REQ and its CheckSignature passes
//	reqpeer check-cert CERT ISSUER   exit 0 when x509.ParseCertificate reads
//	                                 CERT, its serial number is positive and
//	                                 ISSUER's key verifies its signature over
//	                                 the TBSCertificate (no chain, validity
//	                                 or usage checks)
//	reqpeer bench                    one request a line on standard input,
//	                                 one answer a line on standard output:
//	    time REQ N        ->  the nanoseconds one ParseCertificateRequest
//	                          took, averaged over N of them
//	    verifytime REQ N  ->  the nanoseconds one CheckSignature of the
//	                          parsed request took, averaged over N
//
// The files hold DER or the first PEM block.  A check that fails exits 1
// with the reason on standard error; a usage or input error exits 2.  Go
// has no text printer of certificates or requests, so there is nothing to
// time for printing.
package main

import (
	"bufio"
	"crypto/x509"
	"encoding/pem"
	"fmt"
	"os"
	"strings"

	"dravik.test/peerio"
)

// refuse reports a check that failed: exit status 1, the reason on
// standard error.
func refuse(msg string) {
	fmt.Fprintln(os.Stderr, "reqpeer:", msg)
	os.Exit(1)
}

func readDER(path string) []byte {
	data := peerio.ReadFile(path)
	if strings.Contains(string(data), "-----BEGIN") {
		block, _ := pem.Decode(data)
		if block == nil {
			peerio.Fail(path + ": no PEM block")
		}
		return block.Bytes
	}
	return data
}

func checkReq(path string) {
	csr, err := x509.ParseCertificateRequest(readDER(path))
	if err != nil {
		refuse(path + ": " + err.Error())
	}
	if err := csr.CheckSignature(); err != nil {
		refuse(path + ": signature: " + err.Error())
	}
}

func checkCert(path, issuerPath string) {
	c, err := x509.ParseCertificate(readDER(path))
	if err != nil {
		refuse(path + ": " + err.Error())
	}
	if c.SerialNumber == nil || c.SerialNumber.Sign() <= 0 {
		refuse(path + ": the serial number is not positive")
	}
	issuer, err := x509.ParseCertificate(readDER(issuerPath))
	if err != nil {
		refuse(issuerPath + ": " + err.Error())
	}
	if err := issuer.CheckSignature(c.SignatureAlgorithm, c.RawTBSCertificate, c.Signature); err != nil {
		refuse(path + ": signature: " + err.Error())
	}
}

func answer(f []string, out *bufio.Writer) {
	if (f[0] != "time" && f[0] != "verifytime") || len(f) != 3 {
		peerio.Fail("bad request: " + strings.Join(f, " "))
	}
	der := readDER(f[1])
	n := peerio.Count(f[2])
	csr, err := x509.ParseCertificateRequest(der)
	if err != nil {
		peerio.Fail("parse: " + err.Error())
	}
	if err := csr.CheckSignature(); err != nil {
		peerio.Fail("the request does not verify: " + err.Error())
	}
	op := func() error {
		_, err := x509.ParseCertificateRequest(der)
		return err
	}
	if f[0] == "verifytime" {
		op = csr.CheckSignature
	}
	fmt.Fprintln(out, peerio.MustTime(f[0], n, op))
}

func main() {
	switch {
	case len(os.Args) == 3 && os.Args[1] == "check-req":
		checkReq(os.Args[2])
	case len(os.Args) == 4 && os.Args[1] == "check-cert":
		checkCert(os.Args[2], os.Args[3])
	case len(os.Args) == 2 && os.Args[1] == "bench":
		peerio.Serve(answer)
	default:
		peerio.Fail("usage: reqpeer check-req REQ | check-cert CERT ISSUER | bench")
	}
}
