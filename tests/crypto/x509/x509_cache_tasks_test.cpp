// Eight tasks at once read one certificate's extension cache, which none
// has filled yet, and look serials up in one revocation list that none has
// sorted yet: each cache and each sort is made once under its object's
// lock, and every task reads the same values.  Also the SHA-1 that name
// hashing remembers per opener, taken by seven tasks while the eighth keeps
// emptying the method cache under them.  Runs on the
// ThreadSanitizer leg too (label tsan).  And eight tasks encoding one
// freshly decoded certificate at once, when none has kept its encoding
// yet: all write the bytes decoded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509v3_cache.h"
#include "internal/mem.h"
#include "cert_files.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;

class X509CacheTasksTest : public vnrtest::QueueCheckedTest {};

TEST_F(X509CacheTasksTest, EightTasksReadOneCacheAndOneList) {
    const std::string dir = VNR_X509CACHE_DATA;
    bytes cert_der = certfiles::der_of(dir + "/root256.pem"), crl_der = certfiles::der_of(dir + "/crl256.pem");
    const unsigned char *p = cert_der.data();
    X509 *x = d2i_X509(nullptr, &p, long(cert_der.size()));
    ASSERT_NE(nullptr, x);
    p = crl_der.data();
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, long(crl_der.size()));
    ASSERT_NE(nullptr, crl);
    ASN1_INTEGER *revoked = ASN1_INTEGER_new(), *other = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(revoked, 10);
    ASN1_INTEGER_assign_long(other, 11);

    struct Seen {
        uint32_t flags = 0, key_usage = 0, ext_key_usage = 0;
        const ASN1_OCTET_STRING *skid = nullptr, *akid = nullptr;
        long pathlen = 0;
        int ca = -1, found = -1, missing = -1;
        const ASN1_INTEGER *serial = nullptr;
    } seen[8];
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        Seen &s = seen[i];
        s.flags = X509_get_extension_flags(x);
        s.key_usage = X509_get_key_usage(x);
        s.ext_key_usage = X509_get_extended_key_usage(x);
        s.skid = X509_get0_subject_key_id(x);
        s.akid = X509_get0_authority_key_id(x);
        s.pathlen = X509_get_pathlen(x);
        s.ca = X509_check_ca(x);
        X509_REVOKED *entry = nullptr;
        s.found = X509_CRL_get0_by_serial(crl, &entry, revoked);
        s.serial = entry ? X509_REVOKED_get0_serialNumber(entry) : nullptr;
        s.missing = X509_CRL_get0_by_serial(crl, nullptr, other);
    });
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // The GnuTLS root: basic constraints critical with cA, keyCertSign
        // and cRLSign, self-signed.
        EXPECT_EQ(uint32_t(EXFLAG_SET | EXFLAG_BCONS | EXFLAG_CA | EXFLAG_KUSAGE | EXFLAG_SI | EXFLAG_SS |
                           EXFLAG_BCONS_CRITICAL),
                  seen[i].flags & ~uint32_t(EXFLAG_SKID_CRITICAL | EXFLAG_AKID_CRITICAL));
        EXPECT_EQ(uint32_t(KU_KEY_CERT_SIGN | KU_CRL_SIGN), seen[i].key_usage);
        EXPECT_EQ(UINT32_MAX, seen[i].ext_key_usage);
        EXPECT_NE(nullptr, seen[i].skid);
        EXPECT_EQ(seen[0].skid, seen[i].skid);
        EXPECT_EQ(seen[0].akid, seen[i].akid);
        EXPECT_EQ(-1, seen[i].pathlen);
        EXPECT_EQ(1, seen[i].ca);
        EXPECT_EQ(1, seen[i].found);
        ASSERT_NE(nullptr, seen[i].serial);
        EXPECT_EQ(0, ASN1_INTEGER_compare(revoked, seen[i].serial));
        EXPECT_EQ(0, seen[i].missing);
    }
    ASN1_INTEGER_free(revoked);
    ASN1_INTEGER_free(other);
    X509_CRL_free(crl);
    X509_free(x);
}

TEST_F(X509CacheTasksTest, EightTasksEncodeOneCertificate) {
    const bytes der = certfiles::der_of(std::string(VNR_X509CACHE_DATA) + "/root256.pem");
    const unsigned char *p = der.data();
    X509 *x = d2i_X509(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, x);
    bytes out[8][2];
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        for (bytes &o : out[i]) {
            unsigned char *buf = nullptr;
            const int n = i2d_X509(x, &buf);
            if (n > 0) o.assign(buf, buf + n);
            VNR_free(buf);
        }
    });
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(der, out[i][0]);
        EXPECT_EQ(der, out[i][1]);
    }
    X509_free(x);
}

TEST_F(X509CacheTasksTest, NameHashesStayRightWhileTheMethodCacheIsEmptied) {
    const std::string dir = VNR_X509CACHE_DATA;
    bytes cert_der = certfiles::der_of(dir + "/root256.pem");
    const unsigned char *p = cert_der.data();
    X509 *x = d2i_X509(nullptr, &p, long(cert_der.size()));
    ASSERT_NE(nullptr, x);
    int ok = 0;
    const unsigned long want = X509_NAME_hash_ex(X509_get_subject_name(x), nullptr, nullptr, &ok);
    ASSERT_EQ(1, ok);
    // The hash of the same bytes through a fetch of its own, not the memo.
    EXPECT_EQ(want, X509_NAME_hash_ex(X509_get_subject_name(x), nullptr, "", &ok));
    int wrong[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        for (int n = 0; n < 300; ++n) {
            if (i == 0) {
                // Each setting empties the cache the memo relies on.
                if (!EVP_set_default_properties(nullptr, nullptr)) ++wrong[i];
                continue;
            }
            int flag = 0;
            if (X509_NAME_hash_ex(X509_get_subject_name(x), nullptr, nullptr, &flag) != want || !flag) ++wrong[i];
        }
    });
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0, wrong[i]) << i;
    X509_free(x);
}

}  // namespace
