// proxyCertInfo values (RFC 3820 3.8) exchanged with GnuTLS on seeded
// random inputs: the path length (or none), the policy language (one of
// RFC 3820's or another object identifier) and the policy bytes (or none).
// GnuTLS's encoding decodes here to the same fields and encodes here to the
// same bytes; this library's encoding decodes in GnuTLS to the same fields.

#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <gnutls/x509-ext.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/objects.h"
#include "dravik/x509_proxy.h"
#include "internal/mem.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;

// One set of proxyCertInfo fields in plain types, the common ground between the two libraries.
// random_fields draws a set from a seeded generator. The first test lets GnuTLS encode it, decodes
// the bytes here, compares through expect_fields and encodes again; the second builds the
// structure here and lets GnuTLS decode it. An absent path length is -1, and an absent policy is
// has_policy false with policy empty.
struct pci_fields {
    long pathlen;  // -1: none
    std::string language;
    bool has_policy;
    bytes policy;
};

pci_fields random_fields(std::mt19937 &rng) {
    static const char *const kLanguages[] = {"1.3.6.1.5.5.7.21.0", "1.3.6.1.5.5.7.21.1", "1.3.6.1.5.5.7.21.2"};
    pci_fields f;
    // A third of the sets have no path length. Of the rest a quarter range up to 2147483646, which
    // still fits the int that GnuTLS takes, and the others stay below 300.
    f.pathlen = rng() % 3 == 0 ? -1 : long(rng() % 4 == 0 ? rng() % 0x7fffffff : rng() % 300);
    // The arcs of the made-up identifiers run past 127 and 16383, where their encoding grows from
    // one byte to two and then to three.
    f.language = rng() % 4 == 0 ? "1.3.6.1.4.1." + std::to_string(rng() % 100000) + "." + std::to_string(rng() % 300)
                                : kLanguages[rng() % 3];
    f.has_policy = rng() % 2 == 0;
    // A policy that is present has 1 to 200 bytes, so it is not empty, and its length falls on
    // both sides of 127, where DER needs a longer length field.
    if (f.has_policy) f.policy = vnrtest::random_bytes(rng, 1 + rng() % 200);
    return f;
}

std::string oid_text(const ASN1_OBJECT *o) {
    char buf[128];
    // The last argument asks for dotted numbers even for identifiers the library has a name for,
    // so the text compares directly with the language field.
    OBJ_obj2text(buf, sizeof buf, o, 1);
    return buf;
}

// A failed ASSERT here leaves this helper and not the calling test, which carries on with its own
// steps.
void expect_fields(const pci_fields &want, const PROXY_CERT_INFO_EXTENSION *pci) {
    if (want.pathlen < 0) {
        EXPECT_EQ(nullptr, pci->pcPathLengthConstraint);
    } else {
        // Starts at a value that no wanted length has in this branch, so a read that stores
        // nothing cannot pass as a match.
        int64_t v = -1;
        ASSERT_NE(nullptr, pci->pcPathLengthConstraint);
        EXPECT_EQ(1, ASN1_INTEGER_read_int64(&v, pci->pcPathLengthConstraint));
        EXPECT_EQ(want.pathlen, v);
    }
    EXPECT_EQ(want.language, oid_text(pci->proxyPolicy->policyLanguage));
    const ASN1_OCTET_STRING *pol = pci->proxyPolicy->policy;
    // Presence is compared first, and a mismatch stops here before the bytes are looked at.
    ASSERT_EQ(want.has_policy, pol != nullptr);
    if (pol != nullptr) {
        const unsigned char *d = ASN1_STRING_get_data(pol);
        EXPECT_EQ(want.policy, bytes(d, d + ASN1_STRING_get_length(pol)));
    }
}

class PciPeer : public vnrtest::QueueCheckedTest {};

TEST_F(PciPeer, GnutlsEncodingsDecodeAndEncodeAgain) {
    // The fixed seed repeats the same sets in each run, so the index traced below is enough to
    // find a failing one again.
    std::mt19937 rng(3820);
    for (int i = 0; i < 200; i++) {
        const pci_fields f = random_fields(rng);
        SCOPED_TRACE(i);
        gnutls_datum_t ext = {nullptr, 0};
        // GnuTLS takes -1 for no path length and a null pointer for no policy, so the fields pass
        // straight through.
        ASSERT_EQ(0, gnutls_x509_ext_export_proxy(int(f.pathlen), f.language.c_str(),
                                                  f.has_policy ? reinterpret_cast<const char *>(f.policy.data())
                                                               : nullptr,
                                                  f.policy.size(), &ext));
        const bytes der(ext.data, ext.data + ext.size);
        gnutls_free(ext.data);
        const unsigned char *p = der.data();
        PROXY_CERT_INFO_EXTENSION *pci = d2i_PROXY_CERT_INFO_EXTENSION(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, pci);
        // The decoder has to use up the whole encoding, with no bytes left over.
        EXPECT_EQ(der.data() + der.size(), p);
        expect_fields(f, pci);
        unsigned char *out = nullptr;
        const int len = i2d_PROXY_CERT_INFO_EXTENSION(pci, &out);
        ASSERT_GT(len, 0);
        EXPECT_EQ(der, bytes(out, out + len));
        VNR_free(out);
        PROXY_CERT_INFO_EXTENSION_free(pci);
    }
}

// The opposite direction, with the structure filled field by field and GnuTLS as the judge of the
// bytes.
TEST_F(PciPeer, OurEncodingsDecodeInGnutls) {
    std::mt19937 rng(3821);
    for (int i = 0; i < 200; i++) {
        const pci_fields f = random_fields(rng);
        SCOPED_TRACE(i);
        PROXY_CERT_INFO_EXTENSION *pci = PROXY_CERT_INFO_EXTENSION_new();
        ASSERT_NE(nullptr, pci);
        // For an absent length the field is left as the constructor made it, and GnuTLS must then
        // report -1.
        if (f.pathlen >= 0) {
            pci->pcPathLengthConstraint = ASN1_INTEGER_new();
            ASSERT_EQ(1, ASN1_INTEGER_assign_long(pci->pcPathLengthConstraint, f.pathlen));
        }
        // The new structure may already hold a language object, so that one is released before the
        // pointer is overwritten. The structure owns the replacement.
        ASN1_OBJECT_free(pci->proxyPolicy->policyLanguage);
        pci->proxyPolicy->policyLanguage = OBJ_txt2obj(f.language.c_str(), 1);
        ASSERT_NE(nullptr, pci->proxyPolicy->policyLanguage);
        if (f.has_policy) {
            pci->proxyPolicy->policy = ASN1_OCTET_STRING_new();
            ASSERT_EQ(1, ASN1_STRING_set(pci->proxyPolicy->policy, f.policy.data(), int(f.policy.size())));
        }
        unsigned char *out = nullptr;
        const int len = i2d_PROXY_CERT_INFO_EXTENSION(pci, &out);
        PROXY_CERT_INFO_EXTENSION_free(pci);
        ASSERT_GT(len, 0);
        // Borrows the encoded bytes, so out is released after GnuTLS has read them.
        const gnutls_datum_t ext = {out, unsigned(len)};
        int pathlen = 0;
        char *language = nullptr, *policy = nullptr;
        size_t policy_size = 0;
        ASSERT_EQ(0, gnutls_x509_ext_import_proxy(&ext, &pathlen, &language, &policy, &policy_size));
        VNR_free(out);
        EXPECT_EQ(f.pathlen, long(pathlen));
        EXPECT_EQ(f.language, language);
        // With no policy the pointer is null and the range empty, which equals the empty policy of
        // such a set.
        EXPECT_EQ(f.policy, bytes(policy, policy + (policy ? policy_size : 0)));
        gnutls_free(language);
        gnutls_free(policy);
    }
}

}  // namespace
