// crlpeer: Go's crypto/x509 revocation lists as the revocation-list tests'
// and benchmark's peer.
//
// Standard library only.
//
//	crlpeer make -n N -crl FILE -key FILE [-idp=false]
//	    writes a version 2 list of N revoked serials (random, up to 20
//	    octets), a CRL number, an issuing distribution point (full name, a
//	    URI; left out with -idp=false) and each entry a reason code, signed
//	    by a new P-256 key
//	    (x509.CreateRevocationList), as DER to -crl, and the issuer's
//	    SubjectPublicKeyInfo as DER to -key
//	crlpeer parse FILE...
//	    for each DER list, what x509.ParseRevocationList reads, one field
//	    a line: "issuer HEX" (the raw Name), "this UNIX", "next UNIX" (or
//	    "next none"), "number HEX" (or "number none"), one "ext OID CRIT
//	    HEX" per list extension (HEX its value), and one "entry SERIAL
//	    UNIX NEXTS" per entry (SERIAL in signed hexadecimal, NEXTS the
//	    count of entry extensions), then "end"
//	crlpeer time -crl FILE -serial HEX -count N
//	    parses the list N times, each time searching its entries for the
//	    serial, and prints the nanoseconds one parse and search took
//	    (the benchmark's peer figure)
//
// Exit status 0, or 2 on a usage error or a failed parse or search (the
// reason on standard error).
package main

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/asn1"
	"encoding/hex"
	"errors"
	"flag"
	"fmt"
	"math/big"
	"os"
	"time"

	"dravik.test/peerio"
)

func signedHex(n *big.Int) string {
	if n.Sign() < 0 {
		return "-" + new(big.Int).Neg(n).Text(16)
	}
	return n.Text(16)
}

func makeList(args []string) {
	fs := flag.NewFlagSet("make", flag.ExitOnError)
	n := fs.Int("n", 10, "number of entries")
	crlOut := fs.String("crl", "", "list file")
	keyOut := fs.String("key", "", "issuer key file")
	withIDP := fs.Bool("idp", true, "write the issuing distribution point")
	fs.Parse(args)
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		peerio.Fail(err.Error())
	}
	issuer := &x509.Certificate{
		SerialNumber:          big.NewInt(1),
		Subject:               pkix.Name{CommonName: "crlpeer issuer", Organization: []string{"Dravik tests"}},
		NotBefore:             time.Unix(1700000000, 0),
		NotAfter:              time.Unix(2000000000, 0),
		KeyUsage:              x509.KeyUsageCRLSign | x509.KeyUsageCertSign,
		BasicConstraintsValid: true,
		IsCA:                  true,
		SubjectKeyId:          []byte{1, 2, 3, 4, 5, 6, 7, 8},
	}
	der, err := x509.CreateCertificate(rand.Reader, issuer, issuer, &key.PublicKey, key)
	if err != nil {
		peerio.Fail(err.Error())
	}
	cert, err := x509.ParseCertificate(der)
	if err != nil {
		peerio.Fail(err.Error())
	}
	// IssuingDistributionPoint (RFC 5280 5.2.5): distributionPoint
	// fullName of one URI.
	idp := []byte{0x30, 0x1b, 0xa0, 0x19, 0xa0, 0x17, 0x86, 0x15}
	idp = append(idp, []byte("http://crl.example/x1")...)
	var revoked []pkix.RevokedCertificate
	limit := new(big.Int).Lsh(big.NewInt(1), 159)
	for i := 0; i < *n; i++ {
		s, err := rand.Int(rand.Reader, limit)
		if err != nil {
			peerio.Fail(err.Error())
		}
		reason, _ := asn1.Marshal(asn1.Enumerated(i % 7))
		revoked = append(revoked, pkix.RevokedCertificate{
			SerialNumber:   s.Add(s, big.NewInt(1)),
			RevocationTime: time.Unix(1750000000+int64(i), 0).UTC(),
			Extensions:     []pkix.Extension{{Id: asn1.ObjectIdentifier{2, 5, 29, 21}, Value: reason}},
		})
	}
	tmpl := &x509.RevocationList{
		RevokedCertificates: revoked,
		Number:              big.NewInt(4242),
		ThisUpdate:          time.Unix(1760000000, 0).UTC(),
		NextUpdate:          time.Unix(1790000000, 0).UTC(),
	}
	if *withIDP {
		tmpl.ExtraExtensions = []pkix.Extension{{Id: asn1.ObjectIdentifier{2, 5, 29, 28}, Critical: true, Value: idp}}
	}
	list, err := x509.CreateRevocationList(rand.Reader, tmpl, cert, key)
	if err != nil {
		peerio.Fail(err.Error())
	}
	spki, err := x509.MarshalPKIXPublicKey(&key.PublicKey)
	if err != nil {
		peerio.Fail(err.Error())
	}
	if err := os.WriteFile(*crlOut, list, 0o644); err != nil {
		peerio.Fail(err.Error())
	}
	if err := os.WriteFile(*keyOut, spki, 0o644); err != nil {
		peerio.Fail(err.Error())
	}
}

func parseList(files []string) {
	for _, f := range files {
		der := peerio.ReadFile(f)
		rl, err := x509.ParseRevocationList(der)
		if err != nil {
			peerio.Fail(f + ": " + err.Error())
		}
		fmt.Println("issuer", hex.EncodeToString(rl.RawIssuer))
		fmt.Println("this", rl.ThisUpdate.Unix())
		if rl.NextUpdate.IsZero() {
			fmt.Println("next none")
		} else {
			fmt.Println("next", rl.NextUpdate.Unix())
		}
		if rl.Number == nil {
			fmt.Println("number none")
		} else {
			fmt.Println("number", signedHex(rl.Number))
		}
		for _, e := range rl.Extensions {
			fmt.Println("ext", e.Id.String(), e.Critical, hex.EncodeToString(e.Value))
		}
		for _, r := range rl.RevokedCertificates {
			fmt.Println("entry", signedHex(r.SerialNumber), r.RevocationTime.Unix(), len(r.Extensions))
		}
		fmt.Println("end")
	}
}

func timeList(args []string) {
	fs := flag.NewFlagSet("time", flag.ExitOnError)
	file := fs.String("crl", "", "list file")
	serialHex := fs.String("serial", "", "serial to search for")
	count := fs.Int("count", 1, "number of parses")
	fs.Parse(args)
	der := peerio.ReadFile(*file)
	serial, ok := new(big.Int).SetString(*serialHex, 16)
	if !ok || *count < 1 {
		peerio.Fail("bad -serial or -count")
	}
	fmt.Println(peerio.MustTime("search", *count, func() error {
		rl, err := x509.ParseRevocationList(der)
		if err != nil {
			return err
		}
		for _, r := range rl.RevokedCertificates {
			if r.SerialNumber.Cmp(serial) == 0 {
				return nil
			}
		}
		return errors.New("serial not found")
	}))
}

func main() {
	if len(os.Args) < 2 {
		peerio.Fail("usage: crlpeer make|parse|time ...")
	}
	switch os.Args[1] {
	case "make":
		makeList(os.Args[2:])
	case "parse":
		parseList(os.Args[2:])
	case "time":
		timeList(os.Args[2:])
	default:
		peerio.Fail("unknown command " + os.Args[1])
	}
}
