// The extension cache and the issuer checks on Botan's certificates (the
// expected flags, key usages, path lengths and key identifier lengths were
// read from the same files with Go's crypto/x509), certificates made
// invalid by one added extension, the issuer relations, X509_cmp with
// modified signed parts, the stack add flags, the private-key match and the
// Suite B checks (RFC 6460) on GnuTLS-made P-256 and P-384 chains.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/bio.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/pem.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_cache.h"
#include "internal/err.h"
#include "internal/x509.h"
#include "cert_files.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;

constexpr uint32_t kAbsent = UINT32_MAX;

using certfiles::der_of;
using certfiles::read_file;

X509 *cert_from(const bytes &der) {
    const unsigned char *p = der.data();
    X509 *x = d2i_X509(nullptr, &p, long(der.size()));
    EXPECT_NE(nullptr, x);
    return x;
}

X509 *botan_cert(const std::string &file, int index = 0) {
    return cert_from(der_of(vnrtest::vectors::path("botan/x509/" + file), index));
}

std::string fixture(const std::string &name) { return std::string(VNR_X509CACHE_DATA) + "/" + name; }

X509 *fixture_cert(const std::string &name) { return cert_from(der_of(fixture(name), 0)); }

EVP_PKEY *fixture_key(const std::string &name) {
    bytes file = read_file(fixture(name));
    BIO *bio = BIO_new_mem_buf(file.data(), int(file.size()));
    EVP_PKEY *k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EXPECT_NE(nullptr, k) << name;
    return k;
}

struct CertFree {
    void operator()(X509 *x) const { X509_free(x); }
};
using cert_ptr = std::unique_ptr<X509, CertFree>;

class X509CacheTest : public vnrtest::QueueCheckedTest {
protected:
    // The newest entry (what the call itself raised, after what the
    // functions it called did), and the queue emptied.
    static uint32_t newest_error() {
        uint32_t code = ERR_peek_newest_code();
        ERR_clear_queue();
        return code;
    }
};

struct CacheRow {
    const char *file;
    int index;
    uint32_t flags;
    uint32_t key_usage;      // kAbsent: no keyUsage extension
    uint32_t ext_key_usage;  // kAbsent: no extendedKeyUsage extension
    long pathlen;
    int ns_type;  // -1: no nsCertType
    int skid_len, akid_len;
    int check_ca;
};

constexpr CacheRow kCacheRows[] = {
    // CA roots and intermediates: basic constraints critical, cA true.
    {"cdp_aia/root_ca.crt", 0, 0x12133, 0x86, kAbsent, -1, -1, 20, 0, 1},
    {"crl/ca.crt", 0, 0x12133, 0x86, kAbsent, 1, -1, 24, 24, 1},
    {"ecc/isrg-root-x2.pem", 0, 0x12133, 0x6, kAbsent, -1, -1, 20, 0, 1},
    {"misc/v1ca/int.pem", 0, 0x10113, 0x6, kAbsent, 0, -1, 20, 0, 1},
    {"x509test/ValidIntCALen.pem", 3, 0x10113, 0x6, kAbsent, 5, -1, 0, 0, 1},
    {"misc/nc_skip_self/int.pem", 0, 0x10111, kAbsent, kAbsent, -1, -1, 0, 0, 1},
    {"misc/contains_any_extended_key_usage.pem", 0, 0x12137, 0x86, 0x100, -1, -1, 20, 20, 1},
    // nsCertType with every CA bit, but basic constraints decide.
    {"misc/teletex_dn.der", 0, 0x1213b, 0xc6, kAbsent, -1, 7, 20, 20, 1},
    // End entities.
    {"cdp_aia/leaf_cdp_reasons.crt", 0, 0x10101, kAbsent, kAbsent, -1, -1, 0, 0, 0},
    {"crl/sub1.crt", 0, 0x10101, kAbsent, kAbsent, -1, -1, 24, 24, 0},
    {"misc/rsa_pss.pem", 0, 0x106, 0xc8, 0x2, -1, -1, 20, 20, 0},
    {"misc/self-signed-end-entity.pem", 0, 0x12121, kAbsent, kAbsent, -1, -1, 24, 24, 0},
    {"cve-2020-0601/ee.pem", 0, 0x10107, 0xa0, 0x3, -1, -1, 20, 0, 0},
    {"misc/aruba.pem", 0, 0x106, 0xa0, 0x7, -1, -1, 20, 20, 0},
    // A version 1 self-signed root: the CA test says 3.
    {"misc/v1ca/root.pem", 0, 0x2160, kAbsent, kAbsent, -1, -1, 0, 0, 3},
    // Intermediates that are no CA: version 1 (not self-issued), cA false,
    // key usage without keyCertSign, no extensions at all.
    {"x509test/InvalidIntCAVersionOne.pem", 3, 0x140, kAbsent, kAbsent, -1, -1, 0, 0, 0},
    {"x509test/InvalidIntCAFlag.pem", 3, 0x10101, kAbsent, kAbsent, -1, -1, 0, 0, 0},
    {"x509test/InvalidIntCAKeyUsage.pem", 3, 0x10113, 0xa2, kAbsent, -1, -1, 0, 0, 0},
    {"x509test/MissingIntCAExtensions.pem", 3, 0x100, kAbsent, kAbsent, -1, -1, 0, 0, 0},
    // keyCertSign without basic constraints: 4.
    {"x509test/MissingIntCABasicConstraintWithCertSign.pem", 3, 0x102, 0x6, kAbsent, -1, -1, 0, 0, 4},
    // An unknown critical extension (last): EXFLAG_CRITICAL, still valid.
    {"name_constraints/unknown-critical-extension-intermediate-invalid.pem", 1, 0x10313, 0x86, kAbsent, -1, -1, 20,
     20, 1},
};

TEST_F(X509CacheTest, FlagsUsagesAndPathLengthsOfBotanCertificates) {
    for (const CacheRow &row : kCacheRows) {
        SCOPED_TRACE(row.file);
        cert_ptr x(botan_cert(row.file, row.index));
        ASSERT_TRUE(x);
        EXPECT_EQ(1, X509_check_purpose(x.get(), -1, 0));
        EXPECT_EQ(row.flags, X509_get_extension_flags(x.get()));
        EXPECT_EQ(row.key_usage, X509_get_key_usage(x.get()));
        EXPECT_EQ(row.ext_key_usage, X509_get_extended_key_usage(x.get()));
        EXPECT_EQ(row.pathlen, X509_get_pathlen(x.get()));
        EXPECT_EQ(-1, X509_get_proxy_pathlen(x.get()));
        const ASN1_OCTET_STRING *skid = X509_get0_subject_key_id(x.get());
        EXPECT_EQ(row.skid_len, skid ? ASN1_STRING_get_length(skid) : 0);
        const ASN1_OCTET_STRING *akid = X509_get0_authority_key_id(x.get());
        EXPECT_EQ(row.akid_len, akid ? ASN1_STRING_get_length(akid) : 0);
        EXPECT_EQ(row.check_ca, X509_check_ca(x.get()));
        // Any purpose suits a certificate whose cache fills; an id the
        // purpose table does not know gives -1.
        EXPECT_EQ(1, X509_check_purpose(x.get(), X509_PURPOSE_ANY, 0));
        EXPECT_EQ(-1, X509_check_purpose(x.get(), 11, 0));
    }
}

// One extension added to a decoded certificate before its cache is
// filled; the DER of each is the extension's whole encoding.
struct InvalidRow {
    const char *what;
    const char *ext_hex;
    const char *second_hex;  // a second extension, or null
    bool invalid;
    uint32_t flags_set, flags_clear;
    int check_ca;
};

constexpr InvalidRow kInvalidRows[] = {
    // basicConstraints cA, pathLenConstraint -1.
    {"negative path length", "30120603551d130101ff0408 3006 0101ff 0201ff", nullptr, true, EXFLAG_BCONS | EXFLAG_CA, 0, 0},
    // keyUsage with no bit set.
    {"empty key usage", "300d0603551d0f0101ff0403 030100", nullptr, true, EXFLAG_KUSAGE, 0, 0},
    {"basic constraints twice", "300c0603551d13040530030101ff", "300c0603551d13040530030101ff", true, 0, 0, 0},
    {"subject key identifier twice", "301d0603551d0e04160414000102030405060708090a0b0c0d0e0f10111213",
     "301d0603551d0e04160414000102030405060708090a0b0c0d0e0f10111213", true, 0, 0, 0},
    // keyUsage whose value is not a BIT STRING.
    {"undecodable key usage", "300b0603551d0f0404020102ff", nullptr, true, 0, 0, 0},
    // nsCertType SSL CA alone: the CA test says 5.
    {"Netscape CA type", "3011 0609608648 0186f8420101 0404 03020204", nullptr, false, EXFLAG_NSCERT, 0, 5},
    // A distribution point with neither a name nor a CRL issuer.
    {"empty distribution point", "300b0603551d1f0404 3002 3000", nullptr, true, 0, 0, 0},
    // An unsupported critical extension is not invalid, and ends the walk:
    // the critical subjectAltName after it is not recorded.
    {"unknown critical", "3013060a2b0601040182370a0301 0101ff 04020500", "300f0603551d110101ff0405 3003 820161", false,
     EXFLAG_CRITICAL, EXFLAG_SAN_CRITICAL, 0},
};

bytes hex(const char *h) {
    std::string s;
    for (const char *p = h; *p; ++p)
        if (*p != ' ') s += *p;
    return vnrtest::vectors::from_hex(s);
}

void add_ext(X509 *x, const char *ext_hex) {
    bytes der = hex(ext_hex);
    const unsigned char *p = der.data();
    X509_EXTENSION *ex = d2i_X509_EXTENSION(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, ex) << ext_hex;
    ASSERT_NE(nullptr, X509v3_add_ext(&x->cert_info.extensions, ex, -1));
    X509_EXTENSION_free(ex);
}

TEST_F(X509CacheTest, InvalidExtensionsLeaveOnlyInvalidCertificate) {
    for (const InvalidRow &row : kInvalidRows) {
        SCOPED_TRACE(row.what);
        // A version 3 certificate without extensions.
        cert_ptr x(botan_cert("x509test/MissingIntCAExtensions.pem", 3));
        add_ext(x.get(), row.ext_hex);
        if (row.second_hex) add_ext(x.get(), row.second_hex);
        bool invalid = row.invalid;
        EXPECT_EQ(invalid ? 0 : 1, vnr_x509v3_cache_extensions(x.get()));
        uint32_t flags = X509_get_extension_flags(x.get());
        EXPECT_EQ(invalid, (flags & EXFLAG_INVALID) != 0);
        EXPECT_EQ(row.flags_set, flags & row.flags_set);
        EXPECT_EQ(0u, flags & row.flags_clear);
        EXPECT_TRUE(flags & EXFLAG_SET);
        if (invalid) {
            // The steps' own reasons are gone: "invalid certificate" once,
            // when the cache was filled; later calls answer 0 silently.
            EXPECT_EQ(vnr_err_pack(ERR_LIB_X509V3, X509V3_R_INVALID_CERTIFICATE), take_error());
            EXPECT_EQ(0u, X509_get_key_usage(x.get()));
            EXPECT_EQ(nullptr, X509_get0_subject_key_id(x.get()));
            EXPECT_EQ(0, X509_check_ca(x.get()));
            EXPECT_EQ(-1, X509_check_purpose(x.get(), -1, 0));
        } else {
            EXPECT_EQ(row.check_ca, X509_check_ca(x.get()));
        }
    }
}

// The reason masks of the distribution points (RFC 5280 section 4.2.1.13):
// the reasons field's bits, all reasons without one; and a name relative
// to the CRL issuer completed with the certificate's issuer name.
TEST_F(X509CacheTest, DistributionPoints) {
    struct {
        const char *file;
        int reasons;
    } rows[] = {
        {"cdp_aia/leaf_cdp_reasons.crt", 0x40},  // keyCompromise
        {"cdp_aia/leaf_basic.crt", 0x807f},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        cert_ptr x(botan_cert(row.file));
        ASSERT_EQ(1, vnr_x509v3_cache_extensions(x.get()));
        ASSERT_EQ(1, VELNOR_sk_count(x->crl_dist_points));
        auto *dp = static_cast<DIST_POINT *>(VELNOR_sk_get(x->crl_dist_points, 0));
        EXPECT_EQ(row.reasons, dp->dp_reasons);
    }
    cert_ptr x(botan_cert("x509test/MissingIntCAExtensions.pem", 3));
    // crlDistributionPoints: one point named relative to its issuer, CN=x.
    add_ext(x.get(), "3019 0603551d1f 0412 3010 300e a00c a10a 3008 0603550403 0c0178");
    ASSERT_EQ(1, vnr_x509v3_cache_extensions(x.get()));
    ASSERT_EQ(1, VELNOR_sk_count(x->crl_dist_points));
    auto *dp = static_cast<DIST_POINT *>(VELNOR_sk_get(x->crl_dist_points, 0));
    ASSERT_NE(nullptr, dp->distpoint->dpname);
    const X509_NAME *issuer = X509_get_issuer_name(x.get());
    EXPECT_EQ(X509_NAME_entry_count(issuer) + 1, X509_NAME_entry_count(dp->distpoint->dpname));
}

// The issuer relations, by verification error number.
TEST_F(X509CacheTest, IssuerRelations) {
    cert_ptr ca(botan_cert("crl/ca.crt")), sub(botan_cert("crl/sub1.crt"));
    cert_ptr v1root(botan_cert("misc/v1ca/root.pem")), v1int(botan_cert("misc/v1ca/int.pem"));
    cert_ptr noku_int(botan_cert("x509test/InvalidIntCAKeyUsage.pem", 3));
    cert_ptr noku_sub(botan_cert("x509test/InvalidIntCAKeyUsage.pem", 2));
    cert_ptr ec_root(botan_cert("ecc/isrg-root-x2.pem")), rsa_root(botan_cert("cdp_aia/root_ca.crt"));
    // An ECDSA-signed certificate that names an RSA CA as its issuer.
    cert_ptr ec_named(botan_cert("ecc/isrg-root-x2.pem"));
    ASSERT_EQ(1, X509_set_issuer_name(ec_named.get(), X509_get_subject_name(rsa_root.get())));
    struct {
        const char *what;
        X509 *issuer, *subject;
        int issued;
    } rows[] = {
        {"issued", ca.get(), sub.get(), X509_V_OK},
        {"v1 root over its intermediate", v1root.get(), v1int.get(), X509_V_OK},
        {"self-signed", ca.get(), ca.get(), X509_V_OK},
        {"names swapped", sub.get(), ca.get(), X509_V_ERR_SUBJECT_ISSUER_MISMATCH},
        {"issuer key usage without keyCertSign", noku_int.get(), noku_sub.get(), X509_V_ERR_KEYUSAGE_NO_CERTSIGN},
        {"ECDSA signature, RSA issuer key", rsa_root.get(), ec_named.get(), X509_V_ERR_SIGNATURE_ALGORITHM_MISMATCH},
        {"other issuer", ec_root.get(), sub.get(), X509_V_ERR_SUBJECT_ISSUER_MISMATCH},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.issued, X509_check_issued(row.issuer, row.subject));
    }
    EXPECT_EQ(X509_V_OK, vnr_x509_likely_issued(noku_int.get(), noku_sub.get()));
    // A proxy subject needs digitalSignature of its issuer instead of
    // keyCertSign (the intermediate has 0xa2, the ISRG root 0x06).
    // It reads the caches the issuer test filled.
    ASSERT_EQ(1, vnr_x509v3_cache_extensions(ec_root.get()));
    X509_set_proxy_flag(noku_sub.get());
    EXPECT_EQ(X509_V_OK, vnr_x509_signing_allowed(noku_int.get(), noku_sub.get()));
    EXPECT_EQ(X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE, vnr_x509_signing_allowed(ec_root.get(), noku_sub.get()));
    EXPECT_EQ(-1, X509_get_proxy_pathlen(noku_sub.get()));
    X509_set_proxy_pathlen(noku_sub.get(), 2);
    EXPECT_EQ(2, X509_get_proxy_pathlen(noku_sub.get()));
    X509_set_proxy_pathlen(sub.get(), 2);
    EXPECT_EQ(-1, X509_get_proxy_pathlen(sub.get()));
}

// The authority key identifier against an issuer: key identifier, serial
// number, and the first directory name among the issuer names.
TEST_F(X509CacheTest, AuthorityKeyIdentifierCheck) {
    cert_ptr ca(botan_cert("crl/ca.crt")), sub(botan_cert("crl/sub1.crt"));
    cert_ptr no_skid(botan_cert("x509test/MissingIntCAExtensions.pem", 3));
    ASSERT_EQ(1, vnr_x509v3_cache_extensions(ca.get()));
    ASSERT_EQ(1, vnr_x509v3_cache_extensions(no_skid.get()));
    const unsigned char other_id[4] = {1, 2, 3, 4};

    AUTHORITY_KEYID *akid = AUTHORITY_KEYID_new();
    ASSERT_NE(nullptr, akid);
    EXPECT_EQ(X509_V_OK, X509_check_akid(ca.get(), nullptr));
    EXPECT_EQ(X509_V_OK, X509_check_akid(ca.get(), akid));
    akid->keyid = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_assign(akid->keyid, other_id, sizeof(other_id));
    EXPECT_EQ(X509_V_ERR_AKID_SKID_MISMATCH, X509_check_akid(ca.get(), akid));
    // Only a key identifier, and an issuer without one: nothing to compare.
    EXPECT_EQ(X509_V_OK, X509_check_akid(no_skid.get(), akid));
    ASN1_OCTET_STRING_assign(akid->keyid, ASN1_STRING_get_data(X509_get0_subject_key_id(ca.get())),
                             ASN1_STRING_get_length(X509_get0_subject_key_id(ca.get())));
    EXPECT_EQ(X509_V_OK, X509_check_akid(ca.get(), akid));
    akid->serial = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(akid->serial, 123456789);
    EXPECT_EQ(X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH, X509_check_akid(ca.get(), akid));
    AUTHORITY_KEYID_free(akid);

    // The subordinate's own identifier matches its issuer and names it.
    ASSERT_EQ(1, vnr_x509v3_cache_extensions(sub.get()));
    EXPECT_EQ(0, ASN1_OCTET_STRING_compare(X509_get0_authority_key_id(sub.get()), X509_get0_subject_key_id(ca.get())));
    EXPECT_EQ(X509_V_OK, X509_check_akid(ca.get(), sub->authority_key_id));
}

// X509_cmp: the same bytes are the same certificate; a change to the
// signed part since decoding is seen even though the fingerprints, taken
// from the decoded bytes, are equal.
TEST_F(X509CacheTest, CompareCertificates) {
    cert_ptr a(botan_cert("crl/ca.crt")), a2(botan_cert("crl/ca.crt")), b(botan_cert("crl/sub1.crt"));
    EXPECT_EQ(0, X509_cmp(a.get(), a.get()));
    EXPECT_EQ(0, X509_cmp(a.get(), a2.get()));
    int ab = X509_cmp(a.get(), b.get());
    EXPECT_NE(0, ab);
    EXPECT_EQ(-ab, X509_cmp(b.get(), a.get()));

    // Same fingerprint, one serial number changed: two different
    // certificates, whichever is first.
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(serial, 77);
    ASSERT_EQ(1, X509_set_serialNumber(a2.get(), serial));
    EXPECT_NE(0, X509_cmp(a.get(), a2.get()));
    EXPECT_NE(0, X509_cmp(a2.get(), a.get()));
    // The same change on both: equal again, by their fresh encodings.
    ASSERT_EQ(1, X509_set_serialNumber(a.get(), serial));
    EXPECT_EQ(0, X509_cmp(a.get(), a2.get()));
    ASN1_INTEGER_free(serial);

    EXPECT_EQ(0, X509_issuer_and_serial_cmp(a.get(), a2.get()));
    EXPECT_EQ(1, X509_issuer_and_serial_cmp(a.get(), nullptr));
    EXPECT_EQ(-1, X509_issuer_and_serial_cmp(nullptr, a.get()));
    EXPECT_EQ(0, X509_issuer_name_cmp(a.get(), b.get()));
    EXPECT_NE(0, X509_subject_name_cmp(a.get(), b.get()));
    EXPECT_EQ(X509_subject_name_hash(a.get()), X509_issuer_name_hash(b.get()));
}

X509_CRL *fixture_crl(const std::string &name) {
    bytes der = der_of(fixture(name), 0);
    const unsigned char *p = der.data();
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, long(der.size()));
    EXPECT_NE(nullptr, crl) << name;
    return crl;
}

// Lists: X509_CRL_match by their SHA-1 hashes, X509_CRL_cmp by their
// issuer names.
TEST_F(X509CacheTest, CompareLists) {
    X509_CRL *a = fixture_crl("crl256.pem"), *a2 = fixture_crl("crl256.pem"), *b = fixture_crl("crl384.pem");
    ASSERT_TRUE(a && a2 && b);
    EXPECT_EQ(0, X509_CRL_match(a, a2));
    EXPECT_NE(0, X509_CRL_match(a, b));
    EXPECT_EQ(0, X509_CRL_cmp(a, a2));
    int ab = X509_CRL_cmp(a, b);
    EXPECT_NE(0, ab);
    EXPECT_EQ(-ab, X509_CRL_cmp(b, a));
    X509_CRL_free(a);
    X509_CRL_free(a2);
    X509_CRL_free(b);
}

TEST_F(X509CacheTest, StackAddFlags) {
    cert_ptr a(botan_cert("crl/sub1.crt")), b(botan_cert("crl/sub2.crt"));
    cert_ptr c(botan_cert("cdp_aia/leaf_cdp_reasons.crt"));
    cert_ptr a_again(botan_cert("crl/sub1.crt"));
    cert_ptr root(botan_cert("crl/ca.crt"));
    VELNOR_SK *sk = VELNOR_sk_create_empty();
    VELNOR_SK *ab = VELNOR_sk_create_empty();
    ASSERT_TRUE(sk && ab);
    VELNOR_sk_append(ab, a.get());
    VELNOR_sk_append(ab, b.get());

    ASSERT_EQ(1, X509_add_cert(sk, c.get(), X509_ADD_FLAG_DEFAULT));
    // A, B prepended to C keep their order: A, B, C.
    ASSERT_EQ(1, X509_add_certs(sk, ab, X509_ADD_FLAG_PREPEND));
    ASSERT_EQ(3, VELNOR_sk_count(sk));
    EXPECT_EQ(a.get(), VELNOR_sk_get(sk, 0));
    EXPECT_EQ(b.get(), VELNOR_sk_get(sk, 1));
    EXPECT_EQ(c.get(), VELNOR_sk_get(sk, 2));
    // A duplicate, the same object or equal bytes: 1, nothing added.
    EXPECT_EQ(1, X509_add_cert(sk, b.get(), X509_ADD_FLAG_NO_DUP));
    EXPECT_EQ(1, X509_add_cert(sk, a_again.get(), X509_ADD_FLAG_NO_DUP | X509_ADD_FLAG_PREPEND));
    EXPECT_EQ(3, VELNOR_sk_count(sk));
    EXPECT_EQ(a.get(), VELNOR_sk_get(sk, 0));
    // A self-signed root is skipped with NO_SS, added without it.
    EXPECT_EQ(1, X509_add_cert(sk, root.get(), X509_ADD_FLAG_NO_SS));
    EXPECT_EQ(3, VELNOR_sk_count(sk));
    // With a reference of its own: the stack's reference outlives ours.
    EXPECT_EQ(1, X509_add_cert(sk, root.get(), X509_ADD_FLAG_UP_REF));
    EXPECT_EQ(4, VELNOR_sk_count(sk));
    X509 *root_in_stack = static_cast<X509 *>(VELNOR_sk_get(sk, 3));
    root.reset();
    EXPECT_EQ(1, X509_check_ca(root_in_stack));
    X509_free(root_in_stack);

    EXPECT_EQ(a.get(), X509_find_by_subject(sk, X509_get_subject_name(a.get())));
    EXPECT_EQ(b.get(), X509_find_by_issuer_and_serial(sk, X509_get_issuer_name(b.get()),
                                                      X509_get0_serialNumber(b.get())));
    EXPECT_EQ(nullptr, X509_find_by_issuer_and_serial(nullptr, X509_get_issuer_name(b.get()),
                                                      X509_get0_serialNumber(b.get())));

    // A shallow copy with a reference on each certificate.
    VELNOR_SK *copy = X509_chain_up_ref(ab);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(2, VELNOR_sk_count(copy));
    VELNOR_sk_destroy_all(copy, reinterpret_cast<VELNOR_sk_free_fn>(X509_free));

    EXPECT_EQ(0, X509_add_cert(nullptr, a.get(), 0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(0, X509_add_certs(nullptr, ab, 0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(0, X509_add_cert(sk, nullptr, 0));
    VELNOR_SK *made = nullptr;
    EXPECT_EQ(1, vnr_x509_add_certs_to_new(&made, nullptr, 0));
    EXPECT_EQ(1, vnr_x509_add_certs_to_new(&made, ab, X509_ADD_FLAG_PREPEND));
    EXPECT_EQ(2, VELNOR_sk_count(made));
    EXPECT_EQ(a.get(), VELNOR_sk_get(made, 0));
    VELNOR_sk_destroy(made);
    VELNOR_sk_destroy(sk);
    VELNOR_sk_destroy(ab);
}

// Self-signed by the cache's flags, and with the signature checked: a
// changed serial number keeps the flags but breaks the signature.
TEST_F(X509CacheTest, SelfSigned) {
    cert_ptr root(fixture_cert("root256.pem")), leaf(fixture_cert("leaf256.pem")), changed(fixture_cert("root256.pem"));
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(serial, 99);
    ASSERT_EQ(1, X509_set_serialNumber(changed.get(), serial));
    ASN1_INTEGER_free(serial);
    EXPECT_EQ(1, X509_self_signed(root.get(), 0));
    EXPECT_EQ(1, X509_self_signed(root.get(), 1));
    EXPECT_EQ(0, X509_self_signed(leaf.get(), 1));
    EXPECT_EQ(1, X509_self_signed(changed.get(), 0));
    EXPECT_EQ(0, X509_self_signed(changed.get(), 1));
    ERR_clear_queue();
}

TEST_F(X509CacheTest, PrivateKeyMatch) {
    cert_ptr leaf(fixture_cert("leaf256.pem")), rsa_leaf(fixture_cert("leafrsa.pem"));
    EVP_PKEY *k = fixture_key("k256b.pem"), *rsa = fixture_key("krsa.pem");
    ASSERT_TRUE(k && rsa);
    EXPECT_EQ(1, X509_check_private_key(leaf.get(), k));
    EXPECT_EQ(1, X509_check_private_key(rsa_leaf.get(), rsa));
    EXPECT_EQ(0, X509_check_private_key(leaf.get(), rsa));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_KEY_TYPE_MISMATCH), newest_error());
    cert_ptr other(fixture_cert("root256.pem"));
    EXPECT_EQ(0, X509_check_private_key(other.get(), k));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH), newest_error());
    EXPECT_EQ(0, X509_check_private_key(nullptr, k));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY), newest_error());
    EXPECT_EQ(0, vnr_x509_check_private_key(nullptr, k));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), newest_error());
    EVP_PKEY_free(k);
    EVP_PKEY_free(rsa);
}

// Suite B chains made with GnuTLS certtool (tests/data/x509cache/README).
TEST_F(X509CacheTest, SuiteBChains) {
    cert_ptr root256(fixture_cert("root256.pem")), root384(fixture_cert("root384.pem"));
    cert_ptr leaf256(fixture_cert("leaf256.pem")), leaf384(fixture_cert("leaf384.pem"));
    cert_ptr leaf384_by256(fixture_cert("leaf384_by256.pem")), leaf256_sha384(fixture_cert("leaf256_sha384.pem"));
    cert_ptr leaf521(fixture_cert("leaf521.pem")), leafrsa(fixture_cert("leafrsa.pem"));
    cert_ptr v1root(fixture_cert("root256.pem"));
    ASSERT_EQ(1, X509_set_version(v1root.get(), 0));
    constexpr unsigned long k128only = X509_V_FLAG_SUITEB_128_LOS_ONLY, k192 = X509_V_FLAG_SUITEB_192_LOS,
                            k128 = X509_V_FLAG_SUITEB_128_LOS;
    struct {
        const char *what;
        X509 *leaf, *root;
        unsigned long flags;
        int result, depth;
    } rows[] = {
        {"P-256 chain, 128 only", leaf256.get(), root256.get(), k128only, X509_V_OK, -1},
        {"P-256 chain, 128", leaf256.get(), root256.get(), k128, X509_V_OK, -1},
        {"P-256 chain, 192", leaf256.get(), root256.get(), k192, X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED, 0},
        {"P-384 chain, 192", leaf384.get(), root384.get(), k192, X509_V_OK, -1},
        {"P-384 chain, 128", leaf384.get(), root384.get(), k128, X509_V_OK, -1},
        {"P-384 chain, 128 only", leaf384.get(), root384.get(), k128only, X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED, 0},
        {"P-384 under P-256", leaf384_by256.get(), root256.get(), k128,
         X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256, 0},
        {"P-256 signed with SHA-384", leaf256_sha384.get(), root256.get(), k128,
         X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM, 0},
        {"P-521 leaf", leaf521.get(), root256.get(), k128, X509_V_ERR_SUITE_B_INVALID_CURVE, 0},
        {"RSA leaf", leafrsa.get(), root256.get(), k128, X509_V_ERR_SUITE_B_INVALID_ALGORITHM, 0},
        {"version 1 root", leaf256.get(), v1root.get(), k128, X509_V_ERR_SUITE_B_INVALID_VERSION, 1},
        {"no Suite B mode", leafrsa.get(), root256.get(), 0, X509_V_OK, -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        VELNOR_SK *chain = VELNOR_sk_create_empty();
        VELNOR_sk_append(chain, row.leaf);
        VELNOR_sk_append(chain, row.root);
        int depth = -1;
        EXPECT_EQ(row.result, X509_chain_check_suiteb(&depth, nullptr, chain, row.flags));
        EXPECT_EQ(row.depth, depth);
        VELNOR_sk_destroy(chain);
    }
    // Without a chain only the key counts.
    EXPECT_EQ(X509_V_OK, X509_chain_check_suiteb(nullptr, leaf384_by256.get(), nullptr, k128));
    EXPECT_EQ(X509_V_ERR_SUITE_B_INVALID_ALGORITHM, X509_chain_check_suiteb(nullptr, leafrsa.get(), nullptr, k128));

    // Lists: the signature algorithm against the issuer's key.
    for (const char *name : {"crl256.pem", "crl384.pem"}) {
        SCOPED_TRACE(name);
        X509_CRL *crl = fixture_crl(name);
        ASSERT_NE(nullptr, crl);
        bool p256 = std::strcmp(name, "crl256.pem") == 0;
        EVP_PKEY *key = X509_get0_pubkey(p256 ? root256.get() : root384.get());
        EXPECT_EQ(p256 ? X509_V_OK : X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED, X509_CRL_check_suiteb(crl, key, k128only));
        EXPECT_EQ(X509_V_OK, X509_CRL_check_suiteb(crl, key, k128));
        EXPECT_EQ(X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM,
                  X509_CRL_check_suiteb(crl, X509_get0_pubkey(p256 ? root384.get() : root256.get()), k128));
        X509_CRL_free(crl);
    }
}

}  // namespace
