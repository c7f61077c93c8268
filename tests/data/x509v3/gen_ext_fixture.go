// Writes ext_values.inc: the extension values of Botan's X.509 test
// certificates and revocation lists and of the RFC 4134 example
// certificates and lists, each with what Go's crypto/x509 reads from it,
// for the extension-value tests (tests/crypto/x509/).
//
//	go run gen_ext_fixture.go <vectors>/botan/x509 <vectors>/rfc4134 > ext_values.inc
package main

import (
	"crypto/x509"
	"encoding/asn1"
	"encoding/hex"
	"encoding/pem"
	"fmt"
	"net"
	"os"
	"path/filepath"
	"sort"
	"strings"
)

var wanted = map[string]bool{
	"2.5.29.14": true, "2.5.29.15": true, "2.5.29.16": true, "2.5.29.17": true, "2.5.29.18": true,
	"2.5.29.19": true, "2.5.29.20": true, "2.5.29.21": true, "2.5.29.27": true, "2.5.29.28": true,
	"2.5.29.29": true, "2.5.29.31": true, "2.5.29.35": true, "2.5.29.37": true, "2.5.29.46": true,
	"2.5.29.54": true,
}

func colonHex(b []byte) string {
	parts := make([]string, len(b))
	for i, c := range b {
		parts[i] = fmt.Sprintf("%02X", c)
	}
	return strings.Join(parts, ":")
}

func ipText(ip net.IP) string {
	if v4 := ip.To4(); v4 != nil && len(ip) == 4 {
		return fmt.Sprintf("%d.%d.%d.%d", v4[0], v4[1], v4[2], v4[3])
	}
	if len(ip) == 16 {
		g := make([]string, 8)
		for i := 0; i < 8; i++ {
			g[i] = fmt.Sprintf("%X", uint16(ip[2*i])<<8|uint16(ip[2*i+1]))
		}
		return strings.Join(g, ":")
	}
	return "?"
}

func joinSorted(s []string) string { sort.Strings(s); return strings.Join(s, "|") }

var kuNames = []string{"Digital Signature", "Non Repudiation", "Key Encipherment", "Data Encipherment",
	"Key Agreement", "Certificate Sign", "CRL Sign", "Encipher Only", "Decipher Only"}

var ekuOIDs = map[x509.ExtKeyUsage]string{
	x509.ExtKeyUsageAny: "2.5.29.37.0", x509.ExtKeyUsageServerAuth: "1.3.6.1.5.5.7.3.1",
	x509.ExtKeyUsageClientAuth: "1.3.6.1.5.5.7.3.2", x509.ExtKeyUsageCodeSigning: "1.3.6.1.5.5.7.3.3",
	x509.ExtKeyUsageEmailProtection: "1.3.6.1.5.5.7.3.4", x509.ExtKeyUsageIPSECEndSystem: "1.3.6.1.5.5.7.3.5",
	x509.ExtKeyUsageIPSECTunnel: "1.3.6.1.5.5.7.3.6", x509.ExtKeyUsageIPSECUser: "1.3.6.1.5.5.7.3.7",
	x509.ExtKeyUsageTimeStamping: "1.3.6.1.5.5.7.3.8", x509.ExtKeyUsageOCSPSigning: "1.3.6.1.5.5.7.3.9",
	x509.ExtKeyUsageMicrosoftServerGatedCrypto:     "1.3.6.1.4.1.311.10.3.3",
	x509.ExtKeyUsageNetscapeServerGatedCrypto:      "2.16.840.1.113730.4.1",
	x509.ExtKeyUsageMicrosoftCommercialCodeSigning: "1.3.6.1.4.1.311.2.1.22",
	x509.ExtKeyUsageMicrosoftKernelCodeSigning:     "1.3.6.1.4.1.311.61.1.1",
}

// What Go reads from a certificate's extension, in the text the test
// builds from the library's value ("" when Go reads nothing of it).
func certSummary(c *x509.Certificate, oid string) string {
	switch oid {
	case "2.5.29.14":
		return colonHex(c.SubjectKeyId)
	case "2.5.29.35":
		return colonHex(c.AuthorityKeyId)
	case "2.5.29.15":
		var s []string
		for i, n := range kuNames {
			if c.KeyUsage&(1<<uint(i)) != 0 {
				s = append(s, n)
			}
		}
		return strings.Join(s, "|")
	case "2.5.29.19":
		s := "CA:FALSE"
		if c.IsCA {
			s = "CA:TRUE"
		}
		if c.MaxPathLen > 0 || c.MaxPathLenZero {
			s += fmt.Sprintf("|pathlen:%d", c.MaxPathLen)
		}
		return s
	case "2.5.29.17":
		var s []string
		for _, d := range c.DNSNames {
			s = append(s, "DNS:"+d)
		}
		for _, e := range c.EmailAddresses {
			s = append(s, "email:"+e)
		}
		for _, u := range c.URIs {
			s = append(s, "URI:"+u.String())
		}
		for _, ip := range c.IPAddresses {
			s = append(s, "IP Address:"+ipText(ip))
		}
		return joinSorted(s)
	case "2.5.29.37":
		var s []string
		for _, k := range c.ExtKeyUsage {
			s = append(s, ekuOIDs[k])
		}
		for _, u := range c.UnknownExtKeyUsage {
			s = append(s, u.String())
		}
		return joinSorted(s)
	case "2.5.29.31":
		return joinSorted(append([]string(nil), c.CRLDistributionPoints...))
	}
	return ""
}

type row struct {
	file, oid, hex, summary string
	crit                    bool
}

func main() {
	root := os.Args[1]
	var rows []row
	seen := map[string]bool{}
	perOID := map[string]int{}
	add := func(file, oid string, crit bool, val []byte, summary string) {
		// The first distinct values of each extension in each folder, at
		// most 4.
		key := filepath.Dir(file) + " " + oid
		if !wanted[oid] || seen[oid+hex.EncodeToString(val)] || perOID[key] >= 4 {
			return
		}
		perOID[key]++
		seen[oid+hex.EncodeToString(val)] = true
		rows = append(rows, row{file, oid, hex.EncodeToString(val), summary, crit})
	}
	dirs := []string{"cdp_aia", "misc", "crl", "x509test", "name_constraints", "pss_certs", "v2-in-v1", os.Args[2]}
	for _, dir := range dirs {
		pattern := filepath.Join(root, dir, "*")
		if filepath.IsAbs(dir) {
			pattern = filepath.Join(dir, "*.c[er][rl]")
		}
		files, _ := filepath.Glob(pattern)
		sort.Strings(files)
		for _, f := range files {
			data, err := os.ReadFile(f)
			if err != nil {
				continue
			}
			var ders [][]byte
			rest := data
			for {
				var b *pem.Block
				b, rest = pem.Decode(rest)
				if b == nil {
					break
				}
				ders = append(ders, b.Bytes)
			}
			if len(ders) == 0 {
				ders = append(ders, data)
			}
			name := filepath.Base(filepath.Dir(f)) + "/" + filepath.Base(f)
			for _, der := range ders {
				if c, err := x509.ParseCertificate(der); err == nil {
					for _, e := range c.Extensions {
						add(name, e.Id.String(), e.Critical, e.Value, certSummary(c, e.Id.String()))
					}
					continue
				}
				if l, err := x509.ParseRevocationList(der); err == nil {
					for _, e := range l.Extensions {
						s := ""
						if e.Id.Equal(asn1.ObjectIdentifier{2, 5, 29, 20}) && l.Number != nil {
							// Decimal below 2^127, else 0x and upper-case hexadecimal.
							s = l.Number.String()
							if l.Number.BitLen() >= 128 {
								s = "0x" + strings.ToUpper(l.Number.Text(16))
							}
						}
						add(name, e.Id.String(), e.Critical, e.Value, s)
					}
					for _, r := range l.RevokedCertificates {
						for _, e := range r.Extensions {
							add(name, e.Id.String(), e.Critical, e.Value, "")
						}
					}
				}
			}
		}
	}
	fmt.Println("// Generated by gen_ext_fixture.go from Botan's X.509 test files: file, extension")
	fmt.Println("// OID, critical, DER value, and what Go 1.19's crypto/x509 reads from it.")
	for _, r := range rows {
		fmt.Printf("{%q, %q, %v, %q, %q},\n", r.file, r.oid, r.crit, r.hex, r.summary)
	}
}
