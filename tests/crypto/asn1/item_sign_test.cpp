// Signing, verifying and hashing the DER encoding of a value: the item forms
// and the older forms over an encoding function.  Hashes are checked
// against sha256sum's of the same DER; signatures made here are verified
// by Go's crypto/rsa (tests/peers/go/rsapeer) over the value's DER, and the
// algorithm identifiers against their DER (RFC 4055 for RSASSA-PSS), read
// back by dumpasn1 where it is installed.

#include "../pkey/pkey_toy_keymgmt.h"
#include "dumpasn1.h"
#include "recording_provider.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/asn1_sign.h"
#include "dravik/context.h"
#include "dravik/evp.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/rsa_padding.h"
#include "dravik/x509_algor.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef VNR_RSAPEER
#define VNR_RSAPEER ""
#endif

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

using vnrtest::vectors::to_hex;
Bytes hex(const char *h) { return vnrtest::vectors::from_hex(h); }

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
    EXPECT_EQ(vnr_err_pack(ERR_LIB_ASN1, ERR_R_INTERNAL_ERROR), take_error());
    X509_SIG_free(v);
}

// ---- signing and verifying ------------------------------------------------------------

Bytes der_of(const X509_ALGOR *a) {
    unsigned char *out = nullptr;
    const int n = i2d_X509_ALGOR(a, &out);
    if (n <= 0) return {};
    Bytes b(out, out + n);
    CRYPTO_dealloc(out, __FILE__, __LINE__);
    return b;
}

Bytes bytes_of(const ASN1_STRING *s) {
    return Bytes(ASN1_STRING_get_data(s), ASN1_STRING_get_data(s) + ASN1_STRING_get_length(s));
}

X509_ALGOR *algor_of(const Bytes &der) {
    const unsigned char *p = der.data();
    return d2i_X509_ALGOR(nullptr, &p, static_cast<long>(der.size()));
}

// What dumpasn1 prints for the bytes ("" when it is not installed).
std::string dumped(const Bytes &der) {
    if (!have_dumpasn1()) return "";
    char path[] = "/tmp/itemsign_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    const bool written = write(fd, der.data(), der.size()) == static_cast<ssize_t>(der.size());
    close(fd);
    std::string text;
    if (FILE *f = written ? popen((std::string("dumpasn1 ") + path + " 2>&1").c_str(), "r") : nullptr) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, f)) text.append(buf, n);
        pclose(f);
    }
    std::remove(path);
    return text;
}

bool have_go_peer() { return VNR_RSAPEER[0] != '\0' && access(VNR_RSAPEER, X_OK) == 0; }

// Whether Go's crypto/rsa accepts sig over msg with SHA-256 (scheme "pkcs1"
// or "pss"; salt "auto" takes any PSS salt length).
bool go_verifies(RSA *rsa, const char *scheme, const Bytes &msg, const Bytes &sig, const char *salt = "auto") {
    unsigned char *der = nullptr;
    const int n = i2d_RSAPublicKey(rsa, &der);
    if (n <= 0) return false;
    const Bytes key(der, der + n);
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    const std::string cmd = std::string(VNR_RSAPEER) + " verify -key hex:" + to_hex(key) + " -scheme " + scheme +
                            " -hash sha256 -salt " + salt + " -in hex:" + to_hex(msg) + " -sig hex:" + to_hex(sig) +
                            " 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return false;
    std::string text;
    char buf[256];
    while (size_t got = fread(buf, 1, sizeof buf, f)) text.append(buf, got);
    const int status = pclose(f);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && text == "valid\n";
}

// sha256WithRSAEncryption with its NULL parameter (RFC 4055 5) and without;
// the RSASSA-PSS identifier of SHA-256, MGF1 with SHA-256 and a 32-byte
// salt (RFC 4055 3.1), the SHA-256 identifiers inside without parameter,
// as the SHA-2 digests are written (RFC 4055 2.1 accepts either form).
const Bytes kSha256WithRsa = hex("300d06092a864886f70d01010b0500");
const Bytes kSha256WithRsaNoParam = hex("300b06092a864886f70d01010b");
const Bytes kPssSha256Salt32 = hex(
    "303d06092a864886f70d01010a3030a00d300b0609608648016503040201a11a301806092a864886f70d010108300b06096086480165"
    "03040201a203020120");
// The same with NULL parameters in the SHA-256 identifiers, as other
// signers write it.
const Bytes kPssSha256Salt32Null = hex(
    "304106092a864886f70d01010a3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d0609608648"
    "0165030402010500a203020120");

uint32_t asn1_code(int reason) { return vnr_err_pack(ERR_LIB_ASN1, reason); }

// Whether the queue holds code; the queue is emptied.
bool queue_has(uint32_t code) {
    bool found = false;
    while (uint32_t c = ERR_take_oldest_code()) found = found || c == code;
    return found;
}

// A legacy key object of type (RSA or RSA-PSS) around r whose record uses
// the method: a foreign key, which stays on the legacy key method in the
// default library context.
EVP_PKEY *legacy_key(RSA *r, const RSA_METHOD *meth, int type = EVP_PKEY_RSA) {
    EVP_PKEY *pk = r ? EVP_PKEY_new() : nullptr;
    if (type == EVP_PKEY_RSA_PSS) RSA_set_flags(r, RSA_FLAG_TYPE_RSASSAPSS);
    if (!pk || !RSA_set_method(r, meth) || !EVP_PKEY_assign(pk, type, r)) {
        EVP_PKEY_free(pk);
        RSA_free(r);
        return nullptr;
    }
    return pk;
}

// The recording provider in a context of its own (with the toy key
// managers, for keys of a type without a key ASN.1 method), a legacy RSA
// key of the fixed 2048-bit test key, and the value to sign.
class ItemSignTest : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_TRUE(VNR_PROVIDER_add_builtin(libctx, "pkeytoy", pkeytoy::provider_init));
        ASSERT_NE(nullptr, toy = VNR_PROVIDER_load(libctx, "pkeytoy"));
        ASSERT_NE(nullptr, meth = RSA_meth_dup(RSA_PKCS1_default_method()));
        rsa = recprov::make_rsa(rsatest::kRsa2048);
        ASSERT_NE(nullptr, key = legacy_key(rsa, meth));
        ASSERT_NE(nullptr, v = value());
        ASSERT_NE(nullptr, sig = ASN1_STRING_new_of_type(V_ASN1_BIT_STRING));
        a1 = X509_ALGOR_new();
        a2 = X509_ALGOR_new();
        tbs = kValueDer;
    }
    void TearDown() override {
        X509_ALGOR_free(a1);
        X509_ALGOR_free(a2);
        ASN1_STRING_free(sig);
        X509_SIG_free(v);
        EVP_PKEY_free(key);
        RSA_meth_free(meth);
        if (toy) VNR_PROVIDER_unload(toy);
        ProviderTest::TearDown();
    }
    // The recording key manager's key object of the fixed key.
    EVP_PKEY *provided_key() {
        EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", "provider=recording");
        EVP_PKEY *pk = km ? recprov::provided_rsa(km, rsatest::kRsa2048) : nullptr;
        EVP_KEYMGMT_free(km);
        return pk;
    }
    // A toy key of type TOYKEY (no key ASN.1 method, not RSA).
    EVP_PKEY *toy_key() {
        EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "TOYKEY", "provider=pkeytoy");
        void *kd = pkeytoy::toy_new(nullptr);
        pkeytoy::put(kd, "n", std::string(1, '\x01'));
        EVP_PKEY *pk = km ? evp_keymgmt_util_make_pkey(km, kd) : nullptr;
        if (!pk) pkeytoy::toy_free(kd);
        EVP_KEYMGMT_free(km);
        return pk;
    }
    // Signs the value with the legacy key through a context set to PSS with
    // a salt as long as the digest: the signature length, or 0.
    int sign_pss_salt_digest(X509_ALGOR *alg1, X509_ALGOR *alg2) {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_PKEY_CTX *pctx = nullptr;
        const bool set = EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, key) == 1 &&
                         EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
                         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1;
        const int n = set ? ASN1_item_sign_ctx(X509_SIG_item(), alg1, alg2, sig, v, ctx) : 0;
        EVP_MD_CTX_free(ctx);
        return n;
    }
    int verify(const X509_ALGOR *alg, EVP_PKEY *pk = nullptr) {
        return ASN1_item_verify_with_key(X509_SIG_item(), alg, sig, v, nullptr, pk ? pk : key, pk ? libctx : nullptr,
                                         nullptr);
    }

    VNR_PROVIDER *toy = nullptr;
    RSA_METHOD *meth = nullptr;
    RSA *rsa = nullptr;  // owned by key
    EVP_PKEY *key = nullptr;
    X509_SIG *v = nullptr;
    ASN1_BIT_STRING *sig = nullptr;
    X509_ALGOR *a1 = nullptr, *a2 = nullptr;
    Bytes tbs;
};

TEST_F(ItemSignTest, Pkcs1SignatureVerifiesWithGo) {
    const int n = ASN1_item_sign_ex(X509_SIG_item(), a1, a2, sig, v, nullptr, key, EVP_sha256(), nullptr, nullptr);
    ASSERT_EQ(256, n);
    EXPECT_EQ(256, ASN1_STRING_get_length(sig));
    EXPECT_EQ(ASN1_STR_UNUSED_BITS_SET, sig->flags & (ASN1_STR_UNUSED_BITS_SET | ASN1_STR_UNUSED_BITS_MASK));
    // The key's method carries 0x4: both identifiers get the NULL parameter.
    EXPECT_EQ(kSha256WithRsa, der_of(a1));
    EXPECT_EQ(kSha256WithRsa, der_of(a2));
    const std::string text = dumped(der_of(a1));
    if (!text.empty()) {
        EXPECT_NE(std::string::npos, text.find("sha256WithRSAEncryption")) << text;
    }
    EXPECT_EQ(1, verify(a1));
    if (!have_go_peer()) GTEST_SKIP() << "the Go peer (tests/peers/go/rsapeer) is not built: go was not found";
    EXPECT_TRUE(go_verifies(rsa, "pkcs1", tbs, bytes_of(sig)));
}

TEST_F(ItemSignTest, PssSignaturesVerifyWithGo) {
    // A plain RSA key with PSS set on the context: salt as long as the
    // digest, the identifier as RFC 4055 writes it.
    ASSERT_EQ(256, sign_pss_salt_digest(a1, a2));
    EXPECT_EQ(kPssSha256Salt32, der_of(a1));
    EXPECT_EQ(kPssSha256Salt32, der_of(a2));
    const std::string text = dumped(der_of(a1));
    if (!text.empty()) {
        for (const char *name : {"rsaPSS", "pkcs1-MGF", "sha-256", "INTEGER 32", "0 warnings, 0 errors"})
            EXPECT_NE(std::string::npos, text.find(name)) << name << "\n" << text;
    }
    EXPECT_EQ(1, verify(a1));
    X509_ALGOR *with_null = algor_of(kPssSha256Salt32Null);  // the NULL form is read alike
    EXPECT_EQ(1, verify(with_null));
    X509_ALGOR_free(with_null);
    const Bytes pss_ctx_sig = bytes_of(sig);

    // An RSA-PSS key signs with PSS by itself through ASN1_item_sign_ex; its
    // default salt is the largest the key allows (256 - 32 - 2 = 222).
    EVP_PKEY *pss_key = legacy_key(recprov::make_rsa(rsatest::kRsa2048), meth, EVP_PKEY_RSA_PSS);
    ASSERT_NE(nullptr, pss_key);
    ASSERT_EQ(256, ASN1_item_sign_ex(X509_SIG_item(), a1, nullptr, sig, v, nullptr, pss_key, EVP_sha256(), nullptr,
                                     nullptr));
    const Bytes pss222 = hex(
        "303e06092a864886f70d01010a3031a00d300b0609608648016503040201a11a301806092a864886f70d010108300b060960864801"
        "6503040201a204020200de");
    EXPECT_EQ(pss222, der_of(a1));
    EXPECT_EQ(1, ASN1_item_verify_default(X509_SIG_item(), a1, sig, v, pss_key));
    EXPECT_EQ(1, verify(a1));  // the plain RSA key accepts RSASSA-PSS too
    EVP_PKEY_free(pss_key);
    if (!have_go_peer()) GTEST_SKIP() << "the Go peer (tests/peers/go/rsapeer) is not built: go was not found";
    EXPECT_TRUE(go_verifies(rsa, "pss", tbs, pss_ctx_sig, "32"));
    EXPECT_TRUE(go_verifies(rsa, "pss", tbs, bytes_of(sig), "222"));
}

// Go's signature over the value's DER (scheme "pkcs1" or "pss" with a
// 32-byte salt), or nothing.
Bytes go_signs(RSA *rsa, const char *scheme, const Bytes &msg) {
    unsigned char *der = nullptr;
    const int n = i2d_RSAPrivateKey(rsa, &der);
    if (n <= 0) return {};
    const Bytes key(der, der + n);
    CRYPTO_dealloc_wiped(der, static_cast<size_t>(n), __FILE__, __LINE__);
    const std::string cmd = std::string(VNR_RSAPEER) + " sign -key hex:" + to_hex(key) + " -scheme " + scheme +
                            " -hash sha256 -salt hash -in hex:" + to_hex(msg) + " -out - 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return {};
    std::string text;
    char buf[1024];
    while (size_t got = fread(buf, 1, sizeof buf, f)) text.append(buf, got);
    if (pclose(f) != 0 || text.size() < 2) return {};
    return vnrtest::vectors::from_hex(text.substr(0, text.find('\n')));
}

TEST_F(ItemSignTest, GoSignedItemsVerify) {
    if (!have_go_peer()) GTEST_SKIP() << "the Go peer (tests/peers/go/rsapeer) is not built: go was not found";
    const struct {
        const char *scheme;
        const Bytes &alg;
    } cases[] = {{"pkcs1", kSha256WithRsa}, {"pss", kPssSha256Salt32}, {"pss", kPssSha256Salt32Null}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scheme);
        const Bytes s = go_signs(rsa, c.scheme, tbs);
        ASSERT_EQ(256u, s.size());
        ASSERT_EQ(1, ASN1_STRING_set(sig, s.data(), static_cast<int>(s.size())));
        X509_ALGOR *alg = algor_of(c.alg);
        EXPECT_EQ(1, verify(alg));
        X509_ALGOR_free(alg);
    }
}

TEST_F(ItemSignTest, ProviderKeyTakesTheOperationsAlgorithmId) {
    EVP_PKEY *pk = provided_key();
    ASSERT_NE(nullptr, pk);
    rec->preload(recprov::Param::octets("algorithm-id", kSha256WithRsa));
    ASSERT_EQ(256, ASN1_item_sign_ex(X509_SIG_item(), a1, a2, sig, v, nullptr, pk, EVP_sha256(), libctx, nullptr));
    EXPECT_EQ(kSha256WithRsa, der_of(a1));
    EXPECT_EQ(kSha256WithRsa, der_of(a2));
    EXPECT_EQ(1, verify(a1));
    const Bytes good = bytes_of(sig);
    // An empty answer: "digest and key type not supported", the signature
    // and its string untouched.
    rec->preload(recprov::Param::octets("algorithm-id", {}));
    EXPECT_EQ(0, ASN1_item_sign_ex(X509_SIG_item(), a1, a2, sig, v, nullptr, pk, EVP_sha256(), libctx, nullptr));
    EXPECT_TRUE(queue_has(asn1_code(ASN1_R_DIGEST_AND_KEY_TYPE_NOT_SUPPORTED)));
    EXPECT_EQ(good, bytes_of(sig));
    // An answer that is no AlgorithmIdentifier leaves the caller's records
    // in place (they are not freed by the failed decode).
    rec->preload(recprov::Param::octets("algorithm-id", hex("0401ff")));
    EXPECT_EQ(0, ASN1_item_sign_ex(X509_SIG_item(), a1, a2, sig, v, nullptr, pk, EVP_sha256(), libctx, nullptr));
    EXPECT_TRUE(queue_has(asn1_code(ERR_R_INTERNAL_ERROR)));
    EXPECT_EQ(kSha256WithRsa, der_of(a1));
    // A digest context with the key but no signature operation.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr);
    EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
    EXPECT_EQ(0, ASN1_item_sign_ctx(X509_SIG_item(), a1, a2, sig, v, ctx));
    EXPECT_EQ(asn1_code(ASN1_R_CONTEXT_NOT_INITIALISED), take_error());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_free(pk);
    if (!have_go_peer()) GTEST_SKIP() << "the Go peer (tests/peers/go/rsapeer) is not built: go was not found";
    EXPECT_TRUE(go_verifies(rsa, "pkcs1", tbs, good));
}

TEST_F(ItemSignTest, ProviderKeyVerifiesBothSchemes) {
    // Signatures of the legacy key, verified with the same key held by the
    // recording provider: sha256WithRSAEncryption through digest and key
    // type, RSASSA-PSS through its parameters set on the provider's context.
    EVP_PKEY *pk = provided_key();
    ASSERT_NE(nullptr, pk);
    ASSERT_EQ(256, ASN1_item_sign_ex(X509_SIG_item(), a1, nullptr, sig, v, nullptr, key, EVP_sha256(), nullptr,
                                     nullptr));
    EXPECT_EQ(1, verify(a1, pk));
    sig->data[100] ^= 0x04;
    EXPECT_EQ(0, verify(a1, pk));
    EXPECT_TRUE(queue_has(asn1_code(ERR_R_EVP_LIB)));

    ASSERT_EQ(256, sign_pss_salt_digest(a1, nullptr));
    EXPECT_EQ(1, verify(a1, pk));
    // Another salt length in the identifier than the signature's.
    X509_ALGOR *salt20 = algor_of(hex(
        "303806092a864886f70d01010a302ba00d300b0609608648016503040201a11a301806092a864886f70d010108300b0609608648016503"
        "040201"));
    ASSERT_NE(nullptr, salt20);
    EXPECT_EQ(0, verify(salt20, pk));
    EXPECT_TRUE(queue_has(asn1_code(ERR_R_EVP_LIB)));
    X509_ALGOR_free(salt20);
    EVP_PKEY_free(pk);
}

TEST_F(ItemSignTest, IdentifierEdges) {
    // Both identifiers null: only the signature string changes.
    ASSERT_EQ(256, ASN1_item_sign_ex(X509_SIG_item(), nullptr, nullptr, sig, v, nullptr, key, EVP_sha256(), nullptr,
                                     nullptr));
    X509_ALGOR *alg = algor_of(kSha256WithRsa);
    EXPECT_EQ(1, verify(alg));
    X509_ALGOR_free(alg);
    // A key ASN.1 method without flag 0x4 writes no parameter.
    EVP_PKEY_ASN1_METHOD no_null = vnr_rsa_asn1_meth;
    no_null.pkey_flags &= ~static_cast<unsigned long>(ASN1_PKEY_SIGPARAM_NULL);
    const EVP_PKEY_ASN1_METHOD *saved = key->ameth;
    key->ameth = &no_null;
    EXPECT_EQ(256, ASN1_item_sign_ex(X509_SIG_item(), a1, a2, sig, v, nullptr, key, EVP_sha256(), nullptr, nullptr));
    key->ameth = saved;
    EXPECT_EQ(kSha256WithRsaNoParam, der_of(a1));
    EXPECT_EQ(kSha256WithRsaNoParam, der_of(a2));
    // A digest without a signature id for RSA.
    EXPECT_EQ(0, ASN1_item_sign_ex(X509_SIG_item(), a1, a2, sig, v, nullptr, key, EVP_md5_sha1(), nullptr, nullptr));
    EXPECT_TRUE(queue_has(asn1_code(ASN1_R_DIGEST_AND_KEY_TYPE_NOT_SUPPORTED)));
}

TEST_F(ItemSignTest, VerifyRefusals) {
    ASSERT_EQ(256, ASN1_item_sign_ex(X509_SIG_item(), a1, nullptr, sig, v, nullptr, key, EVP_sha256(), nullptr,
                                     nullptr));
    X509_ALGOR *pss = algor_of(kPssSha256Salt32);
    // An identifier that is a digest, not a signature algorithm.
    X509_ALGOR *digest_only = algor_of(hex("300d06096086480165030402010500"));
    EVP_PKEY *toykey = toy_key();
    ASSERT_NE(nullptr, toykey);
    struct Case {
        const char *what;
        const X509_ALGOR *alg;
        EVP_PKEY *pk;
        int result;
        uint32_t code;
    } cases[] = {
        {"RSASSA-PSS against a key of another type", pss, toykey, -1, asn1_code(ASN1_R_WRONG_PUBLIC_KEY_TYPE)},
        {"RSA with SHA-256 against a key of another type", a1, toykey, -1, asn1_code(ASN1_R_WRONG_PUBLIC_KEY_TYPE)},
        {"no signature algorithm", digest_only, key, -1, asn1_code(ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, verify(c.alg, c.pk));
        EXPECT_EQ(c.code, take_error());
    }
    // A BIT STRING with unused bits is refused before the identifier is
    // even looked at, by both verify forms.
    for (int bits = 1; bits <= 7; bits++) {
        SCOPED_TRACE(bits);
        vnr_asn1_string_set_unused_bits(sig, bits);
        EXPECT_EQ(-1, verify(digest_only));
        EXPECT_EQ(asn1_code(ASN1_R_INVALID_BIT_STRING_BITS_LEFT), take_error());
        X509_ALGOR *sha256 = algor_of(hex("300d06096086480165030402010500"));
        EXPECT_EQ(-1, ASN1_verify(i2d_sig, sha256, sig, v, key));
        EXPECT_EQ(asn1_code(ASN1_R_INVALID_BIT_STRING_BITS_LEFT), take_error());
        X509_ALGOR_free(sha256);
    }
    vnr_asn1_string_set_unused_bits(sig, 0);
    // A signature that does not match: 0 and "EVP lib".
    EXPECT_EQ(1, verify(a1));
    sig->data[17] ^= 0x01;
    EXPECT_EQ(0, verify(a1));
    EXPECT_TRUE(queue_has(asn1_code(ERR_R_EVP_LIB)));
    // No key in the digest context.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EXPECT_EQ(-1, ASN1_item_verify_ctx(X509_SIG_item(), a1, sig, v, ctx));
    EXPECT_EQ(asn1_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(toykey);
    X509_ALGOR_free(digest_only);
    X509_ALGOR_free(pss);
}

// ---- the older forms ---------------------------------------------------------------------

TEST_F(ItemSignTest, OlderFormsRoundTrip) {
    // The identifier gets sha256WithRSAEncryption with a NULL parameter; an
    // existing NULL parameter object is kept.
    ASSERT_EQ(1, X509_ALGOR_assign(a1, OBJ_nid2obj(6), V_ASN1_NULL, nullptr));
    const ASN1_TYPE *kept = a1->parameter;
    ASSERT_EQ(256, ASN1_sign(i2d_sig, a1, a2, sig, v, key, EVP_sha256()));
    EXPECT_EQ(kept, a1->parameter);
    EXPECT_EQ(kSha256WithRsa, der_of(a1));
    EXPECT_EQ(kSha256WithRsa, der_of(a2));
    EXPECT_EQ(1, ASN1_verify(i2d_sig, a1, sig, v, key));
    EXPECT_EQ(1, verify(a1));  // the same signature as the item form's
    sig->data[0] ^= 0x80;
    EXPECT_EQ(0, ASN1_verify(i2d_sig, a1, sig, v, key));
    EXPECT_TRUE(queue_has(asn1_code(ERR_R_EVP_LIB)));
    // A digest record whose signature algorithm is DSA with SHA-1: no
    // parameter (RFC 3279 2.2.2), whether or not the RSA key then signs.
    EVP_MD *dsa_sha1 = EVP_MD_meth_new(64, 113);
    ASSERT_NE(nullptr, dsa_sha1);
    ASN1_sign(i2d_sig, a1, nullptr, sig, v, key, dsa_sha1);
    ERR_clear_queue();
    EXPECT_EQ(hex("300906072a8648ce380403"), der_of(a1));
    EVP_MD_meth_free(dsa_sha1);
}

}  // namespace
