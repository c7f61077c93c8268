// certpeer: Go's crypto/x509 as an independent peer of the certificate
// codec.
//
// Standard library only.  One request a line on standard input, one answer
// a line on standard output, until end of input:
//
//	parse DER           ->  "SERIAL ISSUER SUBJECT NOTBEFORE NOTAFTER SPKI
//	                        EXTS": the serial number's two's-complement
//	                        bytes, the raw issuer and subject Names, the
//	                        validity as Unix seconds (decimal), the raw
//	                        SubjectPublicKeyInfo and the extensions as
//	                        OID/critical/value triples joined by "," (OIDs
//	                        dotted, critical 0 or 1; "-" for none), read by
//	                        x509.ParseCertificate
//	verify DER ISSUER   ->  "1" when the issuer's key verifies the
//	                        certificate's signature over its TBSCertificate
//	                        (no chain or usage checks), else "0"
//	time DER N          ->  the nanoseconds one ParseCertificate took,
//	                        averaged over N of them
//	verifytime DER N    ->  the nanoseconds one signature check of the
//	                        self-signed certificate took, averaged over N
//
// Every value but the decimal ones is hexadecimal.  Exit status 0 at end
// of input, 2 on a usage or input error (the reason on standard error).
package main

import (
	"bufio"
	"crypto/x509"
	"encoding/hex"
	"errors"
	"fmt"
	"math/big"
	"strings"

	"dravik.test/peerio"
)

// The DER content bytes of an INTEGER of value n (two's complement,
// shortest form).
func intBytes(n *big.Int) []byte {
	if n.Sign() >= 0 {
		b := n.Bytes()
		if len(b) == 0 || b[0]&0x80 != 0 {
			b = append([]byte{0}, b...)
		}
		return b
	}
	// -n-1 in magnitude, complemented.
	m := new(big.Int).Neg(n)
	m.Sub(m, big.NewInt(1))
	b := m.Bytes()
	for i := range b {
		b[i] = ^b[i]
	}
	if len(b) == 0 || b[0]&0x80 == 0 {
		b = append([]byte{0xff}, b...)
	}
	return b
}

func parse(der []byte) *x509.Certificate {
	c, err := x509.ParseCertificate(der)
	if err != nil {
		peerio.Fail("parse: " + err.Error())
	}
	return c
}

func answer(f []string, out *bufio.Writer) {
	switch {
	case f[0] == "parse" && len(f) == 2:
		c := parse(peerio.Unhex(f[1]))
		exts := []string{}
		for _, e := range c.Extensions {
			crit := 0
			if e.Critical {
				crit = 1
			}
			exts = append(exts, fmt.Sprintf("%s/%d/%s", e.Id.String(), crit, hex.EncodeToString(e.Value)))
		}
		ext := "-"
		if len(exts) > 0 {
			ext = strings.Join(exts, ",")
		}
		fmt.Fprintf(out, "%s %s %s %d %d %s %s\n", hex.EncodeToString(intBytes(c.SerialNumber)),
			hex.EncodeToString(c.RawIssuer), hex.EncodeToString(c.RawSubject), c.NotBefore.Unix(),
			c.NotAfter.Unix(), hex.EncodeToString(c.RawSubjectPublicKeyInfo), ext)
	case f[0] == "verify" && len(f) == 3:
		c := parse(peerio.Unhex(f[1]))
		issuer := parse(peerio.Unhex(f[2]))
		if issuer.CheckSignature(c.SignatureAlgorithm, c.RawTBSCertificate, c.Signature) == nil {
			fmt.Fprintln(out, "1")
		} else {
			fmt.Fprintln(out, "0")
		}
	case (f[0] == "time" || f[0] == "verifytime") && len(f) == 3:
		der := peerio.Unhex(f[1])
		n := peerio.Count(f[2])
		c := parse(der)
		op := func() error {
			_, err := x509.ParseCertificate(der)
			return err
		}
		if f[0] == "verifytime" {
			op = func() error {
				if c.CheckSignature(c.SignatureAlgorithm, c.RawTBSCertificate, c.Signature) != nil {
					return errors.New("the certificate does not verify")
				}
				return nil
			}
		}
		fmt.Fprintln(out, peerio.MustTime(f[0], n, op))
	default:
		peerio.Fail("bad request: " + f[0])
	}
}

func main() { peerio.Serve(answer) }
