// verifypeer: Go's crypto/x509 path validation (x509.Verify) as an
// independent peer of the certificate-path verifier.
//
// Standard library only.  One request a line on standard input, one answer
// a line on standard output, until end of input:
//
//	verify ROOTS CHAIN TIME HOST EKU  ->  "1" when x509.Verify accepts the
//	                        first certificate of the file CHAIN, the others
//	                        given as intermediates, under the roots of the
//	                        file ROOTS; else "0 " and Go's reason.  TIME is
//	                        the verification time in Unix seconds (0: now),
//	                        HOST the expected DNS name ("-": none), EKU one
//	                        of "server", "client", "any" or "-" (Go's
//	                        default, server authentication)
//	time ROOTS CHAIN N      ->  the nanoseconds one x509.Verify took,
//	                        averaged over N of them (the certificates and
//	                        the pool made once, outside the loop)
//
// The files hold PEM certificates ("CERTIFICATE" blocks) or one DER
// certificate.  Exit status 0 at end of input, 2 on a usage or input error
// (the reason on standard error).
package main

import (
	"bufio"
	"crypto/x509"
	"fmt"
	"strconv"
	"strings"
	"time"

	"dravik.test/peerio"
)

func readCerts(path string) []*x509.Certificate {
	data := peerio.ReadFile(path)
	var out []*x509.Certificate
	if !strings.Contains(string(data), "-----BEGIN") {
		c, err := x509.ParseCertificate(data)
		if err != nil {
			peerio.Fail(path + ": " + err.Error())
		}
		return []*x509.Certificate{c}
	}
	for _, der := range peerio.PEMBlocks(data, "CERTIFICATE") {
		c, err := x509.ParseCertificate(der)
		if err != nil {
			peerio.Fail(path + ": " + err.Error())
		}
		out = append(out, c)
	}
	if len(out) == 0 {
		peerio.Fail(path + ": no certificate")
	}
	return out
}

func options(roots, chain string) (*x509.Certificate, x509.VerifyOptions) {
	pool := x509.NewCertPool()
	for _, c := range readCerts(roots) {
		pool.AddCert(c)
	}
	certs := readCerts(chain)
	inter := x509.NewCertPool()
	for _, c := range certs[1:] {
		inter.AddCert(c)
	}
	return certs[0], x509.VerifyOptions{Roots: pool, Intermediates: inter}
}

func answer(f []string, out *bufio.Writer) {
	switch {
	case f[0] == "verify" && len(f) == 6:
		leaf, opts := options(f[1], f[2])
		if t, err := strconv.ParseInt(f[3], 10, 64); err != nil {
			peerio.Fail("bad time: " + f[3])
		} else if t != 0 {
			opts.CurrentTime = time.Unix(t, 0)
		}
		if f[4] != "-" {
			opts.DNSName = f[4]
		}
		switch f[5] {
		case "server":
			opts.KeyUsages = []x509.ExtKeyUsage{x509.ExtKeyUsageServerAuth}
		case "client":
			opts.KeyUsages = []x509.ExtKeyUsage{x509.ExtKeyUsageClientAuth}
		case "any":
			opts.KeyUsages = []x509.ExtKeyUsage{x509.ExtKeyUsageAny}
		case "-":
		default:
			peerio.Fail("bad usage: " + f[5])
		}
		if _, err := leaf.Verify(opts); err != nil {
			fmt.Fprintln(out, "0", strings.ReplaceAll(err.Error(), "\n", " "))
		} else {
			fmt.Fprintln(out, "1")
		}
	case f[0] == "time" && len(f) == 4:
		leaf, opts := options(f[1], f[2])
		n := peerio.Count(f[3])
		if _, err := leaf.Verify(opts); err != nil {
			peerio.Fail("does not verify: " + err.Error())
		}
		fmt.Fprintln(out, peerio.MustTime("verify", n, func() error {
			_, err := leaf.Verify(opts)
			return err
		}))
	default:
		peerio.Fail("bad request: " + strings.Join(f, " "))
	}
}

func main() { peerio.Serve(answer) }
