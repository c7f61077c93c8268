// Signing, verifying and hashing the DER encoding of a value: the item forms
// and the older forms over an encoding function.  Hashes are checked
// against sha256sum's of the same DER.

#include "test_helpers.h"

#include "dravik/asn1_sign.h"
#include "dravik/context.h"
#include "dravik/evp.h"
#include "dravik/x509_algor.h"
#include "internal/err.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes hex(const char *h) {
    Bytes b;
    for (size_t i = 0; h[i] && h[i + 1]; i += 2) b.push_back(static_cast<unsigned char>(std::stoi(std::string(h + i, 2), nullptr, 16)));
    return b;
}

// A DigestInfo (SHA-256 over the bytes 00..1f) as the value to hash and to
// sign, and sha256sum of its DER.
const Bytes kValueDer = hex(
    "3031300d060960864801650304020105000420000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const Bytes kValueSha256 = hex("dd2cb2e26dc17c6f8f91e7d7976a4a2af95e42717cd79fe7d6a2e7f90cc04bad");

X509_SIG *value() {
    const unsigned char *p = kValueDer.data();
    return d2i_X509_SIG(nullptr, &p, static_cast<long>(kValueDer.size()));
}

int i2d_sig(const void *v, unsigned char **out) { return i2d_X509_SIG(static_cast<const X509_SIG *>(v), out); }
// An encoding function whose writing call claims one byte more than its
// measure.
int i2d_liar(const void *v, unsigned char **out) {
    const int n = i2d_X509_SIG(static_cast<const X509_SIG *>(v), out);
    return out ? n + 1 : n;
}
int i2d_empty(const void *, unsigned char **) { return 0; }

class ItemHashTest : public QueueCheckedTest {};

TEST_F(ItemHashTest, HashesTheDerEncoding) {
    X509_SIG *v = value();
    ASSERT_NE(nullptr, v);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Legacy record, default context; a fetched record; the older form.
    ASSERT_EQ(1, ASN1_item_hash(X509_SIG_item(), EVP_sha256(), v, md, &len));
    EXPECT_EQ(kValueSha256, Bytes(md, md + len));
    EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(nullptr, fetched);
    std::memset(md, 0, sizeof md);
    ASSERT_EQ(1, ASN1_item_hash_ex(X509_SIG_item(), fetched, v, md, nullptr, nullptr, nullptr));
    EXPECT_EQ(kValueSha256, Bytes(md, md + 32));
    // The fetched record is used, not released: a second use and our one
    // free are all it sees (a release inside would be a double free here).
    ASSERT_EQ(1, ASN1_item_hash_ex(X509_SIG_item(), fetched, v, md, &len, nullptr, nullptr));
    EVP_MD_free(fetched);
    len = 0;
    ASSERT_EQ(1, ASN1_digest(i2d_sig, EVP_sha256(), v, md, &len));
    EXPECT_EQ(kValueSha256, Bytes(md, md + len));
    X509_SIG_free(v);
}

TEST_F(ItemHashTest, LegacyRecordIsFetchedFromTheGivenContext) {
    // A context holding only the null provider has no SHA-256: the legacy
    // record is not used as it is.
    VNR_LIB_CTX *lc = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, lc);
    VNR_PROVIDER *null_prov = VNR_PROVIDER_load(lc, "null");
    ASSERT_NE(nullptr, null_prov);
    X509_SIG *v = value();
    unsigned char md[EVP_MAX_MD_SIZE];
    EXPECT_EQ(0, ASN1_item_hash_ex(X509_SIG_item(), EVP_sha256(), v, md, nullptr, lc, nullptr));
    ERR_clear_queue();
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(lc, "default");
    ASSERT_NE(nullptr, deflt);
    unsigned int len = 0;
    EXPECT_EQ(1, ASN1_item_hash_ex(X509_SIG_item(), EVP_sha256(), v, md, &len, lc, nullptr));
    EXPECT_EQ(kValueSha256, Bytes(md, md + len));
    // A property query no implementation meets.
    EXPECT_EQ(0, ASN1_item_hash_ex(X509_SIG_item(), EVP_sha256(), v, md, &len, lc, "provider=nowhere"));
    ERR_clear_queue();
    X509_SIG_free(v);
    VNR_PROVIDER_unload(deflt);
    VNR_PROVIDER_unload(null_prov);
    VNR_LIB_CTX_free(lc);
}

TEST_F(ItemHashTest, EncodingFunctionFailures) {
    X509_SIG *v = value();
    unsigned char md[EVP_MAX_MD_SIZE];
    // Nothing to measure: "internal error".
    EXPECT_EQ(0, ASN1_digest(i2d_empty, EVP_sha256(), v, md, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR), take_error());
    // A function that writes another length than it measured is not
    // trusted (the bytes past the buffer would be hashed).
    EXPECT_EQ(0, ASN1_digest(i2d_liar, EVP_sha256(), v, md, nullptr));
    X509_SIG_free(v);
}

}  // namespace
