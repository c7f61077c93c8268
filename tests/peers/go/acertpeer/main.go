// acertpeer: RFC 5755 attribute certificates read and written with Go's
// encoding/asn1 and crypto packages, as the attribute-certificate tests'
// peer.
//
// Standard library only, with the peers' shared peerio.
//
//	acertpeer make -alg rsa|p256 -out FILE -key FILE
//	    writes a v2 attribute certificate (holder: baseCertificateID with
//	    the directory name "CN=Holder CA" and serial 0x1234, and the entity
//	    name "CN=Holder"; issuer: the v2 form naming "CN=Go AA"; serial
//	    0x0102030405060708; validity 2025-01-01 to 2035-01-01 in
//	    GeneralizedTime; one group attribute (1.3.6.1.5.5.7.10.4) whose
//	    IETF attribute syntax holds the policy authority URI
//	    "http://go.example" and the UTF8 strings "admin" and "ops"),
//	    signed with SHA-256 by a new RSA-2048 or P-256 key, as DER to -out,
//	    and the key's SubjectPublicKeyInfo as DER to -key
//	acertpeer parse -key FILE FILE
//	    what encoding/asn1 reads of the DER attribute certificate, one
//	    field a line: "version N", "holder-issuer DN", "holder-serial HEX",
//	    "holder-entity DN", "issuer DN" (the v2 form's one directory name),
//	    "serial HEX", "validity TAG TAG VALUE VALUE" (the universal tags of
//	    notBefore and notAfter and their texts), one "attr OID N" per
//	    attribute (N values), one "value KIND TEXT" per value of a group or
//	    charging-identity IETF attribute syntax (KIND octets, oid or utf8), then
//	    "signature ok" or "signature bad" against the key (SPKI DER)
//
// Exit status 0, or 2 on a usage error or a failed parse (the reason on
// standard error).
package main

import (
	"bytes"
	"crypto"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/rsa"
	"crypto/sha256"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/asn1"
	"flag"
	"fmt"
	"math/big"
	"os"
	"time"

	"dravik.test/peerio"
)

type issuerSerial struct {
	Issuer []asn1.RawValue
	Serial *big.Int
}

type holder struct {
	Base   issuerSerial    `asn1:"optional,tag:0"`
	Entity []asn1.RawValue `asn1:"optional,tag:1"`
	Digest asn1.RawValue   `asn1:"optional,tag:2"`
}

type validity struct {
	NotBefore asn1.RawValue
	NotAfter  asn1.RawValue
}

type attribute struct {
	Type   asn1.ObjectIdentifier
	Values []asn1.RawValue `asn1:"set"`
}

type info struct {
	Version    int
	Holder     holder
	Issuer     asn1.RawValue
	Signature  pkix.AlgorithmIdentifier
	Serial     *big.Int
	Validity   validity
	Attributes []attribute
	IssuerUID  asn1.BitString   `asn1:"optional"`
	Extensions []pkix.Extension `asn1:"optional"`
}

type acert struct {
	Info      asn1.RawValue
	Algorithm pkix.AlgorithmIdentifier
	Signature asn1.BitString
}

var (
	oidGroup     = asn1.ObjectIdentifier{1, 3, 6, 1, 5, 5, 7, 10, 4}
	oidCharging  = asn1.ObjectIdentifier{1, 3, 6, 1, 5, 5, 7, 10, 3}
	oidRSASHA256 = asn1.ObjectIdentifier{1, 2, 840, 113549, 1, 1, 11}
	oidECDSA256  = asn1.ObjectIdentifier{1, 2, 840, 10045, 4, 3, 2}
)

// A [4] directory name general name holding "CN=cn".
func dirName(cn string) asn1.RawValue {
	name, err := asn1.Marshal(pkix.Name{CommonName: cn}.ToRDNSequence())
	if err != nil {
		peerio.Fail(err.Error())
	}
	return asn1.RawValue{Class: asn1.ClassContextSpecific, Tag: 4, IsCompound: true, Bytes: name}
}

func mustMarshal(v interface{}, params string) []byte {
	b, err := asn1.MarshalWithParams(v, params)
	if err != nil {
		peerio.Fail(err.Error())
	}
	return b
}

func genTime(t time.Time) asn1.RawValue {
	return asn1.RawValue{Tag: asn1.TagGeneralizedTime, Bytes: []byte(t.UTC().Format("20060102150405Z"))}
}

func makeCert(args []string) {
	fs := flag.NewFlagSet("make", flag.ExitOnError)
	alg := fs.String("alg", "rsa", "rsa or p256")
	out := fs.String("out", "", "certificate file")
	keyOut := fs.String("key", "", "issuer key file")
	fs.Parse(args)
	var signer crypto.Signer
	var sigAlg pkix.AlgorithmIdentifier
	switch *alg {
	case "rsa":
		k, err := rsa.GenerateKey(rand.Reader, 2048)
		if err != nil {
			peerio.Fail(err.Error())
		}
		signer = k
		sigAlg = pkix.AlgorithmIdentifier{Algorithm: oidRSASHA256, Parameters: asn1.NullRawValue}
	case "p256":
		k, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
		if err != nil {
			peerio.Fail(err.Error())
		}
		signer = k
		sigAlg = pkix.AlgorithmIdentifier{Algorithm: oidECDSA256}
	default:
		peerio.Fail("unknown -alg")
	}
	// IetfAttrSyntax: [0] policyAuthority, then the values.
	uri := asn1.RawValue{Class: asn1.ClassContextSpecific, Tag: 6, Bytes: []byte("http://go.example")}
	authority := asn1.RawValue{Class: asn1.ClassContextSpecific, Tag: 0, IsCompound: true,
		Bytes: mustMarshal(uri, "")}
	values := mustMarshal([]asn1.RawValue{
		{Tag: asn1.TagUTF8String, Bytes: []byte("admin")},
		{Tag: asn1.TagUTF8String, Bytes: []byte("ops")},
	}, "")
	syntax := mustMarshal(asn1.RawValue{Tag: asn1.TagSequence, IsCompound: true,
		Bytes: append(mustMarshal(authority, ""), values...)}, "")
	// AttCertIssuer v2Form: [0] IMPLICIT V2Form { issuerName GeneralNames }.
	issuerNames := mustMarshal([]asn1.RawValue{dirName("Go AA")}, "")
	issuer := asn1.RawValue{Class: asn1.ClassContextSpecific, Tag: 0, IsCompound: true, Bytes: issuerNames}
	tbs := info{
		Version: 1,
		Holder: holder{
			Base:   issuerSerial{Issuer: []asn1.RawValue{dirName("Holder CA")}, Serial: big.NewInt(0x1234)},
			Entity: []asn1.RawValue{dirName("Holder")},
		},
		Issuer:    issuer,
		Signature: sigAlg,
		Serial:    new(big.Int).SetUint64(0x0102030405060708),
		Validity: validity{
			NotBefore: genTime(time.Date(2025, 1, 1, 0, 0, 0, 0, time.UTC)),
			NotAfter:  genTime(time.Date(2035, 1, 1, 0, 0, 0, 0, time.UTC)),
		},
		Attributes: []attribute{{Type: oidGroup, Values: []asn1.RawValue{{FullBytes: syntax}}}},
	}
	tbsDER := mustMarshal(tbs, "")
	digest := sha256.Sum256(tbsDER)
	sig, err := signer.Sign(rand.Reader, digest[:], crypto.SHA256)
	if err != nil {
		peerio.Fail(err.Error())
	}
	der := mustMarshal(acert{Info: asn1.RawValue{FullBytes: tbsDER}, Algorithm: sigAlg,
		Signature: asn1.BitString{Bytes: sig, BitLength: 8 * len(sig)}}, "")
	spki, err := x509.MarshalPKIXPublicKey(signer.Public())
	if err != nil {
		peerio.Fail(err.Error())
	}
	if os.WriteFile(*out, der, 0o644) != nil || os.WriteFile(*keyOut, spki, 0o644) != nil {
		peerio.Fail("cannot write the output files")
	}
}

// The text of the one directory name of a GeneralNames, "?" otherwise.
func oneDirName(names []asn1.RawValue) string {
	if len(names) != 1 || names[0].Class != asn1.ClassContextSpecific || names[0].Tag != 4 {
		return "?"
	}
	var rdn pkix.RDNSequence
	if _, err := asn1.Unmarshal(names[0].Bytes, &rdn); err != nil {
		return "?"
	}
	var n pkix.Name
	n.FillFromRDNSequence(&rdn)
	return n.String()
}

func printSyntax(der []byte) {
	var seq asn1.RawValue
	if _, err := asn1.Unmarshal(der, &seq); err != nil || seq.Tag != asn1.TagSequence {
		return
	}
	rest := seq.Bytes
	var el asn1.RawValue
	var err error
	if rest, err = asn1.Unmarshal(rest, &el); err != nil {
		return
	}
	if el.Class == asn1.ClassContextSpecific && el.Tag == 0 {
		if _, err = asn1.Unmarshal(rest, &el); err != nil {
			return
		}
	}
	vals := el.Bytes
	for len(vals) > 0 {
		var v asn1.RawValue
		if vals, err = asn1.Unmarshal(vals, &v); err != nil {
			return
		}
		switch v.Tag {
		case asn1.TagOctetString:
			fmt.Printf("value octets %x\n", v.Bytes)
		case asn1.TagOID:
			var oid asn1.ObjectIdentifier
			asn1.Unmarshal(v.FullBytes, &oid)
			fmt.Printf("value oid %s\n", oid)
		case asn1.TagUTF8String:
			fmt.Printf("value utf8 %s\n", v.Bytes)
		}
	}
}

func parseCert(args []string) {
	fs := flag.NewFlagSet("parse", flag.ExitOnError)
	keyFile := fs.String("key", "", "issuer key file")
	fs.Parse(args)
	if fs.NArg() != 1 {
		peerio.Fail("parse takes one file")
	}
	der := peerio.ReadFile(fs.Arg(0))
	var ac acert
	if rest, err := asn1.Unmarshal(der, &ac); err != nil || len(rest) != 0 {
		peerio.Fail("not an attribute certificate")
	}
	var tbs info
	if rest, err := asn1.Unmarshal(ac.Info.FullBytes, &tbs); err != nil || len(rest) != 0 {
		peerio.Fail(fmt.Sprint("bad info: ", err))
	}
	fmt.Printf("version %d\n", tbs.Version)
	if tbs.Holder.Base.Serial != nil {
		fmt.Printf("holder-issuer %s\n", oneDirName(tbs.Holder.Base.Issuer))
		fmt.Printf("holder-serial %s\n", tbs.Holder.Base.Serial.Text(16))
	}
	if len(tbs.Holder.Entity) > 0 {
		fmt.Printf("holder-entity %s\n", oneDirName(tbs.Holder.Entity))
	}
	if tbs.Issuer.Class == asn1.ClassContextSpecific && tbs.Issuer.Tag == 0 {
		var names []asn1.RawValue
		if _, err := asn1.Unmarshal(tbs.Issuer.Bytes, &names); err == nil {
			fmt.Printf("issuer %s\n", oneDirName(names))
		}
	}
	fmt.Printf("serial %s\n", tbs.Serial.Text(16))
	fmt.Printf("validity %d %d %s %s\n", tbs.Validity.NotBefore.Tag, tbs.Validity.NotAfter.Tag,
		tbs.Validity.NotBefore.Bytes, tbs.Validity.NotAfter.Bytes)
	for _, a := range tbs.Attributes {
		fmt.Printf("attr %s %d\n", a.Type, len(a.Values))
		if a.Type.Equal(oidGroup) || a.Type.Equal(oidCharging) {
			for _, v := range a.Values {
				printSyntax(v.FullBytes)
			}
		}
	}
	pub, err := x509.ParsePKIXPublicKey(peerio.ReadFile(*keyFile))
	if err != nil {
		peerio.Fail(err.Error())
	}
	digest := sha256.Sum256(ac.Info.FullBytes)
	ok := false
	switch k := pub.(type) {
	case *rsa.PublicKey:
		ok = ac.Algorithm.Algorithm.Equal(oidRSASHA256) &&
			rsa.VerifyPKCS1v15(k, crypto.SHA256, digest[:], ac.Signature.Bytes) == nil
	case *ecdsa.PublicKey:
		ok = ac.Algorithm.Algorithm.Equal(oidECDSA256) && ecdsa.VerifyASN1(k, digest[:], ac.Signature.Bytes)
	}
	ok = ok && bytes.Equal(mustMarshal(tbs.Signature, ""), mustMarshal(ac.Algorithm, ""))
	if ok {
		fmt.Println("signature ok")
	} else {
		fmt.Println("signature bad")
	}
}

func main() {
	if len(os.Args) < 2 {
		peerio.Fail("usage: acertpeer make|parse ...")
	}
	switch os.Args[1] {
	case "make":
		makeCert(os.Args[2:])
	case "parse":
		parseCert(os.Args[2:])
	default:
		peerio.Fail("unknown command")
	}
}
