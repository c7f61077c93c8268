// polpeer: Go's crypto/x509 reading of certificate policies and authority
// information access, as the policy-extension tests' and benchmark's peer.
//
// Standard library only.
//
//	polpeer check FILE...
//	    for each DER certificate, what x509.ParseCertificate reads, one
//	    field a line: "policy OID" per PolicyIdentifiers entry, "ocsp URL"
//	    per OCSPServer entry, "issuer URL" per IssuingCertificateURL
//	    entry, then "end"
//	polpeer bench -cert FILE -count N
//	    parses the certificate N times, each time reading its policy
//	    identifiers, and prints the nanoseconds one parse took (the
//	    benchmark's peer figure)
//
// Exit status 0, or 2 on a usage error or a failed parse (the reason on
// standard error).
package main

import (
	"crypto/x509"
	"errors"
	"flag"
	"fmt"
	"os"

	"dravik.test/peerio"
)

func check(files []string) {
	for _, f := range files {
		cert, err := x509.ParseCertificate(peerio.ReadFile(f))
		if err != nil {
			peerio.Fail(f + ": " + err.Error())
		}
		for _, p := range cert.PolicyIdentifiers {
			fmt.Println("policy", p.String())
		}
		for _, u := range cert.OCSPServer {
			fmt.Println("ocsp", u)
		}
		for _, u := range cert.IssuingCertificateURL {
			fmt.Println("issuer", u)
		}
		fmt.Println("end")
	}
}

func benchParse(args []string) {
	fs := flag.NewFlagSet("bench", flag.ExitOnError)
	file := fs.String("cert", "", "certificate file")
	count := fs.Int("count", 1, "number of parses")
	fs.Parse(args)
	der := peerio.ReadFile(*file)
	fmt.Println(peerio.MustTime("parse", *count, func() error {
		cert, err := x509.ParseCertificate(der)
		if err != nil {
			return err
		}
		if len(cert.PolicyIdentifiers) == 0 {
			return errors.New("no policies")
		}
		return nil
	}))
}

func main() {
	if len(os.Args) < 2 {
		peerio.Fail("usage: polpeer check|bench ...")
	}
	switch os.Args[1] {
	case "check":
		check(os.Args[2:])
	case "bench":
		benchParse(os.Args[2:])
	default:
		peerio.Fail("usage: polpeer check|bench ...")
	}
}
