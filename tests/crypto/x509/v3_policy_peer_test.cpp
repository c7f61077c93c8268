// certificatePolicies (RFC 5280 4.2.1.4: OIDs, CPS URIs, user-notice text)
// and authorityInfoAccess (4.2.2.1: OCSP and CA issuers) beside GnuTLS and
// Go 1.19 on seeded random values: GnuTLS's encoder (the library) and
// certtool (from a template) write the same extension bytes as
// X509V3_EXT_nconf from the equivalent configuration; GnuTLS's bytes decode
// and encode here to the same bytes; and Go's x509.ParseCertificate reads
// the PolicyIdentifiers, OCSPServer and IssuingCertificateURL of certtool's
// certificates that the extensions decode to here (native leg; certtool and
// the Go peer skip when absent).

#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <gnutls/x509-ext.h>
#include <gnutls/x509.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_ext.h"
#include "dravik/x509v3.h"
#include "internal/mem.h"
#include "peer_commands.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::to_hex;

// Generates policy and access values, turns each set into the input form of several encoders, and
// requires the same extension bytes from them. random_values makes a set, conf_of writes it as
// configuration, and made_here encodes that with this library; gnutls_policies and gnutls_aia feed
// the same set to GnuTLS. The first test compares those results directly and decodes them again.
// The second writes certtool templates, compares the extensions found in the certificates, and
// checks Go's reading against read_here.
constexpr int kNidCertPolicies = 89, kNidAia = 177, kNidOcsp = 178, kNidCaIssuers = 179;

// The order of the qualifiers within a policy is kept through each conversion, since it shows in
// the encoded bytes.
struct Qualifier {
    bool notice;       // a user notice's explicit text, else a CPS URI
    std::string text;  // the text or the URI
};
struct Policy {
    std::string oid;
    std::vector<Qualifier> quals;
};
struct Access {
    bool ocsp;  // OCSP, else CA issuers
    std::string uri;
};
struct Values {
    std::vector<Policy> policies;
    std::vector<Access> access;
};

// Letters and digits need no quoting or escaping in a configuration file, a template or a URI. The
// terminating zero of the table is left out of the draw, and a length of 0 gives an empty string.
std::string word(std::mt19937 &rng, size_t n) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (size_t i = 0; i < n; i++) s += kChars[rng() % (sizeof kChars - 1)];
    return s;
}

// Random values; certtool_form keeps to what a template can say (at most
// one text and one URI a policy, the text first; at most one location of
// each access method, OCSP first).
Values random_values(std::mt19937 &rng, bool certtool_form) {
    Values v;
    const int np = 1 + int(rng() % 3);
    for (int i = 0; i < np; i++) {
        Policy p;
        // The index i in the second form keeps such identifiers apart within a set, whatever
        // numbers are drawn around it.
        p.oid = rng() % 3 == 0 ? "2.16.840.1.101.3.2.1.48." + std::to_string(1 + rng() % 200)
                               : "1.3.6.1.4.1." + std::to_string(rng() % 60000) + "." + std::to_string(i) + "." +
                                     std::to_string(rng() % 1000);
        if (certtool_form) {
            // The text is two words with a space between them, so the template has to carry it in
            // quotes.
            if (rng() % 2) p.quals.push_back({true, word(rng, 1 + rng() % 20) + " " + word(rng, 1 + rng() % 60)});
            if (rng() % 2) p.quals.push_back({false, "http://" + word(rng, 5) + ".example/" + word(rng, rng() % 30)});
        } else {
            // Between no qualifier and three, in any mix and order, which stays within the fixed
            // qualifier array of GnuTLS's policy structure. Texts reach 150 characters and URIs
            // more than 200, so both short and long DER lengths occur.
            const int nq = int(rng() % 4);
            for (int q = 0; q < nq; q++) {
                if (rng() % 2)
                    p.quals.push_back({true, word(rng, 1 + rng() % 150)});
                else
                    p.quals.push_back({false, "http://" + word(rng, 8) + ".example/" + word(rng, rng() % 200)});
            }
        }
        v.policies.push_back(p);
    }
    if (certtool_form) {
        // The value is 1, 2 or 3 and not 0, so at least one location is written. With 3 both bits
        // are set and the OCSP entry comes first.
        const int which = 1 + int(rng() % 3);  // bit 0 OCSP, bit 1 CA issuers
        if (which & 1) v.access.push_back({true, "http://ocsp" + word(rng, 4) + ".example/"});
        if (which & 2) v.access.push_back({false, "http://ca" + word(rng, 4) + ".example/" + word(rng, 6) + ".crt"});
    } else {
        const int na = 1 + int(rng() % 4);
        for (int i = 0; i < na; i++)
            v.access.push_back({rng() % 2 == 0, "http://" + word(rng, 6) + ".example/" + word(rng, rng() % 40)});
    }
    return v;
}

// The configuration equivalent to the values: the two extension values and
// the sections they name.
struct Conf {
    std::string policies;
    std::string access;
    std::string sections;
};
Conf conf_of(const Values &v) {
    Conf c;
    for (size_t i = 0; i < v.policies.size(); i++) {
        const Policy &p = v.policies[i];
        c.policies += (i ? ", @p" : "@p") + std::to_string(i);
        c.sections += "[p" + std::to_string(i) + "]\npolicyIdentifier = " + p.oid + "\n";
        // Notice sections are held back until the policy's own lines are written. A section header
        // ends the section before it, so writing one at once would pull the policy's later
        // qualifiers into the notice.
        std::string notices;
        for (size_t q = 0; q < p.quals.size(); q++) {
            // The number makes the keys of one section distinct, so a second CPS or userNotice
            // line does not collide with the first.
            const std::string n = std::to_string(q);
            if (p.quals[q].notice) {
                // Built from the policy and qualifier index, for example n2_0, so no two notices
                // share a section.
                const std::string sect = "n" + std::to_string(i) + "_" + n;
                c.sections += "userNotice." + n + " = @" + sect + "\n";
                // The prefix settles the string type of the text. The type is part of the
                // encoding, so the byte comparison depends on it.
                notices += "[" + sect + "]\nexplicitText = UTF8:" + p.quals[q].text + "\n";
            } else {
                c.sections += "CPS." + n + " = " + p.quals[q].text + "\n";
            }
        }
        c.sections += notices;
    }
    for (size_t i = 0; i < v.access.size(); i++)
        c.access += std::string(i ? ", " : "") + (v.access[i].ocsp ? "OCSP" : "caIssuers") + ";URI:" + v.access[i].uri;
    return c;
}

class PolicyPeer : public vnrtest::QueueCheckedTest {
protected:
    // The extension values X509V3_EXT_nconf makes from the configuration.
    std::pair<bytes, bytes> made_here(const Conf &c) {
        CONF *conf = NCONF_new(nullptr);
        // The BIO reads from the caller's string, which has to stay in place until the load is
        // done. The length of -1 means up to the terminating zero.
        BIO *b = BIO_new_mem_buf(c.sections.c_str(), -1);
        long eline = 0;
        EXPECT_EQ(1, NCONF_load_bio(conf, b, &eline)) << c.sections;
        BIO_free(b);
        X509V3_CTX ctx;
        // No certificate or request is given, as these two extensions are built from their
        // configuration alone.
        X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
        // References such as @p0 in the value are looked up in this configuration, so it is freed
        // after both extensions are made.
        X509V3_set_nconf(&ctx, conf);
        std::pair<bytes, bytes> out;
        for (int k = 0; k < 2; k++) {
            X509_EXTENSION *ext = X509V3_EXT_nconf(conf, &ctx, k == 0 ? "certificatePolicies" : "authorityInfoAccess",
                                                   k == 0 ? c.policies.c_str() : c.access.c_str());
            EXPECT_NE(nullptr, ext) << (k == 0 ? c.policies : c.access) << "\n" << c.sections;
            // The failure is already recorded, so the loop goes on to the other extension.
            if (ext == nullptr) continue;
            const ASN1_OCTET_STRING *os = X509_EXTENSION_get_data(ext);
            const unsigned char *d = ASN1_STRING_get_data(os);
            (k == 0 ? out.first : out.second) = bytes(d, d + ASN1_STRING_get_length(os));
            X509_EXTENSION_free(ext);
        }
        NCONF_free(conf);
        return out;
    }
};

bytes gnutls_policies(const Values &v) {
    gnutls_x509_policies_t pols;
    // A function that returns a value cannot use ASSERT, so failures are recorded and the function
    // runs on to its cleanup.
    EXPECT_EQ(0, gnutls_x509_policies_init(&pols));
    for (const Policy &p : v.policies) {
        gnutls_x509_policy_st st;
        // Clears the qualifier slots that this policy does not fill.
        std::memset(&st, 0, sizeof st);
        // The structure wants non-const pointers. The strings still belong to v, which outlives
        // the call that takes them.
        st.oid = const_cast<char *>(p.oid.c_str());
        st.qualifiers = unsigned(p.quals.size());
        for (size_t q = 0; q < p.quals.size(); q++) {
            st.qualifier[q].type = p.quals[q].notice ? GNUTLS_X509_QUALIFIER_NOTICE : GNUTLS_X509_QUALIFIER_URI;
            st.qualifier[q].data = const_cast<char *>(p.quals[q].text.c_str());
            st.qualifier[q].size = unsigned(p.quals[q].text.size());
        }
        EXPECT_EQ(0, gnutls_x509_policies_set(pols, &st));
    }
    gnutls_datum_t ext = {nullptr, 0};
    EXPECT_EQ(0, gnutls_x509_ext_export_policies(pols, &ext));
    // Copied before GnuTLS's buffer is released. If the export stored nothing, the datum is still
    // null with size 0 and the result is empty.
    bytes out(ext.data, ext.data + ext.size);
    gnutls_free(ext.data);
    gnutls_x509_policies_deinit(pols);
    return out;
}

bytes gnutls_aia(const Values &v) {
    gnutls_x509_aia_t aia;
    EXPECT_EQ(0, gnutls_x509_aia_init(&aia));
    // Entries are added in the order of the set, the same order in which conf_of lists them.
    for (const Access &a : v.access) {
        gnutls_datum_t uri = {reinterpret_cast<unsigned char *>(const_cast<char *>(a.uri.data())),
                              unsigned(a.uri.size())};
        EXPECT_EQ(0, gnutls_x509_aia_set(aia, a.ocsp ? GNUTLS_OID_AD_OCSP : GNUTLS_OID_AD_CAISSUERS, GNUTLS_SAN_URI,
                                         &uri));
    }
    gnutls_datum_t ext = {nullptr, 0};
    EXPECT_EQ(0, gnutls_x509_ext_export_aia(aia, &ext));
    bytes out(ext.data, ext.data + ext.size);
    gnutls_free(ext.data);
    gnutls_x509_aia_deinit(aia);
    return out;
}

// The bytes decode here and encode again to the same bytes.
void expect_round_trip(int nid, const bytes &der) {
    // The template comes from the extension's registered method, so one helper serves both
    // extensions. Encoding and release below use the same template as the decoding.
    const ASN1_ITEM_DESC *it = X509V3_EXT_get_nid(nid)->it();
    const unsigned char *p = der.data();
    ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, long(der.size()), it);
    ASSERT_NE(nullptr, v) << to_hex(der);
    unsigned char *out = nullptr;
    const int len = ASN1_item_encode(v, &out, it);
    // A failed encoding gives a length of 0 or less, which is turned into an empty range and shows
    // up as a mismatch.
    EXPECT_EQ(to_hex(der), to_hex(bytes(out, out + (len > 0 ? len : 0))));
    VNR_free(out);
    ASN1_item_release(v, it);
}

// Values are drawn without the template limits, so repeated access methods and mixed qualifiers
// occur here and not in the certtool test.
TEST_F(PolicyPeer, GnutlsEncoderWritesTheSameBytes) {
    std::mt19937 rng(52804);
    for (int i = 0; i < 300; i++) {
        SCOPED_TRACE(i);
        const Values v = random_values(rng, false);
        const auto here = made_here(conf_of(v));
        const bytes pols = gnutls_policies(v), aia = gnutls_aia(v);
        EXPECT_EQ(to_hex(pols), to_hex(here.first));
        EXPECT_EQ(to_hex(aia), to_hex(here.second));
        expect_round_trip(kNidCertPolicies, pols);
        expect_round_trip(kNidAia, aia);
    }
}

std::string oid_text(const ASN1_OBJECT *o) {
    char buf[128];
    OBJ_obj2text(buf, sizeof buf, o, 1);
    return buf;
}

// What Go prints for a certificate, as this library reads its extensions.
std::string read_here(const bytes &cert_der) {
    const unsigned char *p = cert_der.data();
    X509 *x = d2i_X509(nullptr, &p, long(cert_der.size()));
    EXPECT_NE(nullptr, x);
    if (x == nullptr) return "";
    std::string out;
    auto *pols = static_cast<CERTIFICATEPOLICIES *>(X509_get_ext_d2i(x, kNidCertPolicies, nullptr, nullptr));
    for (int i = 0; i < VELNOR_sk_count(pols); i++)
        out += "policy " + oid_text(static_cast<POLICYINFO *>(VELNOR_sk_get(pols, i))->policyid) + "\n";
    CERTIFICATEPOLICIES_free(pols);
    auto *aia = static_cast<AUTHORITY_INFO_ACCESS *>(X509_get_ext_d2i(x, kNidAia, nullptr, nullptr));
    // Two strings sort the locations by method, so an issuer that stands before an OCSP entry in
    // the extension is still printed after it.
    std::string ocsp, issuers;
    for (int i = 0; i < VELNOR_sk_count(aia); i++) {
        const auto *ad = static_cast<ACCESS_DESCRIPTION *>(VELNOR_sk_get(aia, i));
        // The location is a union, and its URI member may be read just for this type.
        if (ad->location->type != GEN_URI) continue;
        const ASN1_STRING *u = ad->location->d.uniformResourceIdentifier;
        // Built from pointer and length, as the string's data is not relied on to end with a zero.
        const std::string uri(reinterpret_cast<const char *>(ASN1_STRING_get_data(u)), ASN1_STRING_get_length(u));
        const int nid = OBJ_object2nid(ad->method);
        if (nid == kNidOcsp) ocsp += "ocsp " + uri + "\n";
        if (nid == kNidCaIssuers) issuers += "issuer " + uri + "\n";
    }
    AUTHORITY_INFO_ACCESS_free(aia);
    X509_free(x);
    return out + ocsp + issuers + "end\n";
}

// Gives the raw contents of one extension as hex, or an empty string when the certificate does not
// parse or lacks the extension. The search starts at -1 so that the first extension is included.
std::string extension_value(const bytes &cert_der, int nid) {
    const unsigned char *p = cert_der.data();
    X509 *x = d2i_X509(nullptr, &p, long(cert_der.size()));
    if (x == nullptr) return "";
    std::string hex;
    const int loc = X509_get_ext_by_NID(x, nid, -1);
    if (loc >= 0) {
        const ASN1_OCTET_STRING *os = X509_EXTENSION_get_data(X509_get_ext(x, loc));
        const unsigned char *d = ASN1_STRING_get_data(os);
        // The data belongs to the certificate, so it is turned into text before X509_free.
        hex = to_hex(bytes(d, d + ASN1_STRING_get_length(os)));
    }
    X509_free(x);
    return hex;
}

TEST_F(PolicyPeer, CerttoolTemplatesAndGoReadTheSame) {
    if (!vnrtest::on_path("certtool")) GTEST_SKIP() << "certtool (gnutls-bin) is not installed";
    vnrtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string key = dir.file("key.pem");
    // One key signs the certificates of all rounds. The output is not looked at, so a failure
    // shows when a certificate comes out empty below.
    vnrtest::command_output("certtool --generate-privkey --key-type ecdsa --outfile " + key);
    // Looked up early but acted on after the loop, so that the comparison with certtool runs even
    // without the Go program.
    const bool go = std::ifstream(VNR_POLPEER).good();
    std::mt19937 rng(52805);
    std::string go_args, want_go;
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE(i);
        // The restricted form keeps each set to what a template can express, in the order of
        // qualifiers and locations that the byte comparison expects.
        const Values v = random_values(rng, true);
        std::ostringstream t;
        t << "cn = \"policy peer " << i << "\"\nserial = " << (i + 1) << "\nexpiration_days = 30\n";
        for (size_t k = 0; k < v.policies.size(); k++) {
            const Policy &p = v.policies[k];
            // Template numbering starts at 1, so the policy at index 0 becomes policy1, with
            // policy1_txt and policy1_url for its qualifiers.
            t << "policy" << (k + 1) << " = " << p.oid << "\n";
            for (const Qualifier &q : p.quals)
                t << "policy" << (k + 1) << (q.notice ? "_txt = \"" : "_url = ") << q.text << (q.notice ? "\"" : "")
                  << "\n";
        }
        for (const Access &a : v.access) t << (a.ocsp ? "ocsp_uri = " : "ca_issuers_uri = ") << a.uri << "\n";
        const std::string tmpl = dir.file("t" + std::to_string(i) + ".tmpl");
        // The temporary stream closes at the end of this statement, so the template is completely
        // written before certtool opens it.
        std::ofstream(tmpl) << t.str();
        const std::string cert = dir.file("c" + std::to_string(i) + ".der");
        vnrtest::command_output("certtool --generate-self-signed --load-privkey " + key + " --template " + tmpl +
                                " --outder --outfile " + cert);
        const std::string s = vnrtest::slurp_file(cert);
        const bytes der(s.begin(), s.end());
        // Catches a certtool run that failed or wrote nothing, before the bytes are parsed.
        ASSERT_FALSE(der.empty());
        const auto here = made_here(conf_of(v));
        EXPECT_EQ(extension_value(der, kNidCertPolicies), to_hex(here.first)) << t.str();
        EXPECT_EQ(extension_value(der, kNidAia), to_hex(here.second)) << t.str();
        // The file names and the expected text grow in step, so the Go program meets the
        // certificates in the order in which its output is compared.
        go_args += " " + cert;
        want_go += read_here(der);
    }
    // Each set has at least one policy, so a text without a policy line means that nothing was
    // read. Two outputs that agree on nothing would otherwise pass.
    ASSERT_NE(std::string::npos, want_go.find("policy ")) << want_go;
    if (!go) GTEST_SKIP() << "the Go peer polpeer is not built";
    // A single run handles the 16 certificates, and the "end" lines in its output keep them apart.
    EXPECT_EQ(want_go, vnrtest::command_output(std::string(VNR_POLPEER) + " check" + go_args));
}

}  // namespace
