// Refusals and their reasons: each call below fails, and its failure leaves
// the reason on the error queue (library and reason of the newest entry),
// except the few that are silent by design, which leave the queue empty.
// ECDSA and DSA verification of signatures that are not DER or are longer
// than any of the key's (refused before anything copies them, through the
// digest, message and direct operations), CCM's tag read into a record of
// the wrong length, HMAC keyed without a digest, with an extendable-output
// one or with too long a key, restarted or updated without a key, random
// bytes of a negative count or of one too large for a legacy method, and
// Argon2 inputs beyond 32 bits of length.

#include "implementations/signature/dsa_family_test_util.h"

#include "dravik/dsa.h"
#include "dravik/evp_mac.h"
#include "dravik/rand.h"
#include "prov/proverr.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace {

using namespace dsafam;
using RefusalReasonsTest = vnrtest::QueueClearedTest;

struct Refusal {
    const char *what;
    std::function<int()> call;
    int ret, lib, reason;
};

void expect_refusals(const std::vector<Refusal> &rows) {
    for (const Refusal &r : rows) {
        SCOPED_TRACE(r.what);
        ERR_clear_queue();
        EXPECT_EQ(r.ret, r.call());
        EXPECT_NE(0u, ERR_peek_oldest_code()) << "no reason left";
        const Entry e = newest_error();
        EXPECT_EQ(r.lib, e.lib);
        EXPECT_EQ(r.reason, e.reason);
    }
}

// A length no signature has, beyond what could be allocated: 2^40 where
// sizes have 64 bits.
constexpr size_t kAbsurdLength = sizeof(size_t) > 4 ? static_cast<size_t>(uint64_t{1} << 40) : SIZE_MAX;

int digest_verify_n(EVP_PKEY *key, const unsigned char *sig, size_t siglen) {
    MdCtx m(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit_ex(m.get(), nullptr, "SHA2-256", nullptr, nullptr, key, nullptr) != 1) return -2;
    const unsigned char msg[] = "message";
    return EVP_DigestVerify(m.get(), sig, siglen, msg, sizeof msg);
}

const bytes kTbs(32, 7);

int direct_verify_n(EVP_PKEY *key, const unsigned char *sig, size_t siglen, size_t tbslen = kTbs.size()) {
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!c || EVP_PKEY_verify_init(c.get()) != 1) return -2;
    return EVP_PKEY_verify(c.get(), sig, siglen, kTbs.data(), tbslen);
}

int direct_sign_n(EVP_PKEY *key, size_t tbslen) {
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!c || EVP_PKEY_sign_init(c.get()) != 1) return -2;
    unsigned char sig[256];
    size_t len = sizeof sig;
    return EVP_PKEY_sign(c.get(), sig, &len, kTbs.data(), tbslen);
}

// The preset's verify-message init with the signature as its parameter.
int message_init_n(EVP_PKEY *key, const char *alg, const unsigned char *sig, size_t siglen) {
    Sig s(EVP_SIGNATURE_fetch(nullptr, alg, nullptr));
    Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    const VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string("signature", const_cast<unsigned char *>(sig), siglen), VNR_PARAM_make_end()};
    if (!s || !c) return -2;
    return EVP_PKEY_verify_message_init(c.get(), s.get(), params);
}

// Every way a signature reaches the ECDSA or DSA provider, with bytes that
// are not a DER signature (an error of the core, -1, with its reason) and
// with lengths beyond the key's largest signature (refused by the provider
// before the bytes are read: the absurd length points at eight bytes).
void expect_signature_refusals(EVP_PKEY *key, const char *preset, int lib, int malformed) {
    const int largest = EVP_PKEY_get_size(key);
    ASSERT_GT(largest, 8);
    const bytes not_der = {0x30, 0x01};
    const bytes extra_zero = {0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01};
    const bytes trailing = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00};
    const bytes long_form = {0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
    const bytes one_over(static_cast<size_t>(largest) + 1, 0x30);
    const bytes eight(8, 0x30);
    std::vector<Refusal> rows;
    for (const bytes *b : {&not_der, &extra_zero, &trailing, &long_form}) {
        rows.push_back({"malformed, digest-verify", [=] { return digest_verify_n(key, b->data(), b->size()); }, -1,
                        lib, malformed});
        rows.push_back(
            {"malformed, direct", [=] { return direct_verify_n(key, b->data(), b->size()); }, -1, lib, malformed});
        rows.push_back({"malformed, verify-message",
                        [=] { return message_verify(key, preset, bytes(8, 1), *b); }, -1, lib, malformed});
    }
    const struct {
        const char *what;
        const unsigned char *sig;
        size_t len;
    } kLong[] = {{"one byte over the largest", one_over.data(), one_over.size()},
                 {"absurd length", eight.data(), kAbsurdLength}};
    for (const auto &l : kLong) {
        rows.push_back({l.what, [=] { return digest_verify_n(key, l.sig, l.len); }, -1, ERR_LIB_PROV,
                        PROV_R_INVALID_SIGNATURE_SIZE});
        rows.push_back({l.what, [=] { return direct_verify_n(key, l.sig, l.len); }, -1, ERR_LIB_PROV,
                        PROV_R_INVALID_SIGNATURE_SIZE});
        rows.push_back({l.what, [=] { return message_init_n(key, preset, l.sig, l.len); }, 0, ERR_LIB_PROV,
                        PROV_R_INVALID_SIGNATURE_SIZE});
    }
    // A digest the cores cannot take (an int length), without a digest set:
    // refused before it is read.
    rows.push_back({"a digest of 2^31 bytes, direct verify",
                    [=] { return direct_verify_n(key, eight.data(), eight.size(), size_t{1} << 31); }, 0,
                    ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH});
    rows.push_back({"a digest of 2^31 bytes, direct sign", [=] { return direct_sign_n(key, size_t{1} << 31); }, 0,
                    ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH});
    expect_refusals(rows);
    // The largest length itself reaches the core (which finds no DER there).
    const bytes at_largest(static_cast<size_t>(largest), 0x30);
    EXPECT_EQ(-1, direct_verify_n(key, at_largest.data(), at_largest.size()));
    EXPECT_EQ(lib, newest_error().lib);
}

TEST_F(RefusalReasonsTest, EcdsaSignatures) {
    const VNR_PARAM settings[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>("P-256"), 0),
                                  VNR_PARAM_make_end()};
    Pkey key = generate("EC", settings, false);
    ASSERT_TRUE(key);
    // SEC 1 C.5: two INTEGERs of 33 bytes in a SEQUENCE.
    EXPECT_EQ(72, EVP_PKEY_get_size(key.get()));
    expect_signature_refusals(key.get(), "ECDSA-SHA2-256", ERR_LIB_EC, EC_R_INVALID_ENCODING);
}

TEST_F(RefusalReasonsTest, DsaSignatures) {
    Pkey key = dsa_key_of(rfc6979_dsa_2048());
    ASSERT_TRUE(key);
    EXPECT_EQ(72, EVP_PKEY_get_size(key.get()));
    expect_signature_refusals(key.get(), "DSA-SHA2-256", ERR_LIB_DSA, DSA_R_DECODE_ERROR);
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};

// RFC 3610 2.4: the tag is M bytes; a record of another length cannot take
// it, and the refusal leaves the tag to be read.
TEST_F(RefusalReasonsTest, CcmTagOfTheWrongLength) {
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "AES-128-CCM", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    ASSERT_TRUE(cipher && ctx);
    const unsigned char key[16] = {1}, nonce[12] = {2}, msg[20] = {3};
    unsigned char out[sizeof msg], tag[17];
    int outl = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, nullptr));
    ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, sizeof nonce, nullptr));
    ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx.get(), nullptr, key, nonce, nullptr));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), out, &outl, msg, sizeof msg));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(ctx.get(), out, &outl));
    const auto read_tag = [&](size_t n) {
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("tag", tag, n), VNR_PARAM_make_end()};
        return EVP_CIPHER_CTX_get_params(ctx.get(), p);
    };
    std::vector<Refusal> rows;
    for (size_t n : {size_t{0}, size_t{11}, size_t{13}, size_t{17}})
        rows.push_back({"tag record", [=] { return read_tag(n); }, 0, ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH});
    rows.push_back({"the control, 17 bytes",
                    [&] { return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 17, tag); }, 0,
                    ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH});
    expect_refusals(rows);
    EXPECT_EQ(1, read_tag(12));
}

struct MacCtxFree {
    void operator()(EVP_MAC_CTX *c) const { EVP_MAC_CTX_free(c); }
};
struct MacFree {
    void operator()(EVP_MAC *m) const { EVP_MAC_free(m); }
};

TEST_F(RefusalReasonsTest, HmacWithoutDigestOrKey) {
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    ASSERT_TRUE(mac);
    const unsigned char key[16] = {5};
    const auto init = [&](const char *digest, bool with_key) {
        std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
        if (!ctx) return -2;
        VNR_PARAM params[] = {VNR_PARAM_make_end(), VNR_PARAM_make_end()};
        if (digest) params[0] = VNR_PARAM_make_utf8_string("digest", const_cast<char *>(digest), 0);
        return EVP_MAC_init(ctx.get(), with_key ? key : nullptr, with_key ? sizeof key : 0, params);
    };
    expect_refusals({
        {"a key and no digest", [&] { return init(nullptr, true); }, 0, ERR_LIB_PROV,
         PROV_R_MISSING_MESSAGE_DIGEST},
        {"an extendable-output digest", [&] { return init("SHAKE256", true); }, 0, ERR_LIB_PROV,
         PROV_R_XOF_DIGESTS_NOT_ALLOWED},
        {"a restart never keyed", [&] { return init("SHA2-256", false); }, 0, ERR_LIB_PROV, PROV_R_NO_KEY_SET},
    });
    EXPECT_EQ(1, init("SHA2-256", true));
}

// The other refusals of the same calls: a key length the core cannot take
// (refused before the key is read: the length points at 16 bytes) and an
// update of a context never keyed.  (The TLS record mode's refusals are
// checked with that mode.)
TEST_F(RefusalReasonsTest, HmacKeyLengthAndUpdateWithoutKey) {
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    ASSERT_TRUE(mac);
    const unsigned char key[16] = {5}, data[1] = {6};
    const auto make = [&] {
        std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
        const VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA2-256"), 0),
                                    VNR_PARAM_make_end()};
        if (ctx && EVP_MAC_CTX_set_params(ctx.get(), params) != 1) ctx.reset();
        return ctx;
    };
    expect_refusals({
        {"a key of 2^31 bytes", [&] { return EVP_MAC_init(make().get(), key, size_t{1} << 31, nullptr); }, 0,
         ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH},
        {"an update never keyed", [&] { return EVP_MAC_update(make().get(), data, 1); }, 0, ERR_LIB_PROV,
         PROV_R_NO_KEY_SET},
    });
}

TEST_F(RefusalReasonsTest, RandomBytesOfANegativeCount) {
    unsigned char buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    expect_refusals({
        {"RAND_bytes", [&] { return RAND_bytes(buf, -1); }, 0, ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE},
        {"RAND_priv_bytes", [&] { return RAND_priv_bytes(buf, -1); }, 0, ERR_LIB_RAND,
         RAND_R_ARGUMENT_OUT_OF_RANGE},
    });
    EXPECT_EQ(0xAA, buf[0]);
    EXPECT_EQ(1, RAND_bytes(buf, 0));
}

// A legacy method takes an int count: RAND_bytes_ex refuses a larger one
// rather than hand it over cut (2^31 would arrive negative) and leave the
// buffer part unfilled.  The length points at four bytes.
int g_method_calls = 0;
int counting_bytes(unsigned char *buf, int num) {
    ++g_method_calls;
    if (num > 0) std::memset(buf, 0x5A, static_cast<size_t>(num) < 4 ? static_cast<size_t>(num) : 4);
    return 1;
}
TEST_F(RefusalReasonsTest, LegacyMethodCountBeyondAnInt) {
    const RAND_METHOD meth = {nullptr, counting_bytes, nullptr, nullptr, counting_bytes, nullptr};
    ASSERT_EQ(1, RAND_set_rand_method(&meth));
    unsigned char buf[4] = {};
    g_method_calls = 0;
    expect_refusals({{"RAND_bytes_ex of 2^31 bytes",
                      [&] { return RAND_bytes_ex(nullptr, buf, size_t{1} << 31, 0); }, 0, ERR_LIB_RAND,
                      RAND_R_ARGUMENT_OUT_OF_RANGE}});
    EXPECT_EQ(0, g_method_calls);
    EXPECT_EQ(1, RAND_bytes_ex(nullptr, buf, sizeof buf, 0));
    EXPECT_EQ(1, g_method_calls);
    EXPECT_EQ(1, RAND_set_rand_method(RAND_builtin_method()));
}

struct KdfCtxFree {
    void operator()(EVP_KDF_CTX *c) const { EVP_KDF_CTX_free(c); }
};
struct KdfFree {
    void operator()(EVP_KDF *k) const { EVP_KDF_free(k); }
};

int derive(const char *name, std::vector<VNR_PARAM> params) {
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, name, nullptr));
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!ctx) return -2;
    params.push_back(VNR_PARAM_make_end());
    unsigned char out[32];
    return EVP_KDF_derive(ctx.get(), out, sizeof out, params.data());
}

// Argon2 counts its inputs' lengths in 32 bits (RFC 9106 3.1): a longer
// password, secret, associated data or salt is refused before it is copied
// (the length points at eight bytes).  Sizes of 32 bits cannot say it.
TEST_F(RefusalReasonsTest, Argon2InputBeyond32Bits) {
    if (sizeof(size_t) <= 4) GTEST_SKIP() << "no length beyond 32 bits";
    unsigned char eight[] = "NaClNaCl";
    const size_t beyond = static_cast<size_t>(uint64_t{1} << 32);
    std::vector<Refusal> rows;
    for (const char *input : {"pass", "secret", "ad", "salt"}) {
        rows.push_back({input,
                        [=, &eight] {
                            std::vector<VNR_PARAM> ps = {VNR_PARAM_make_octet_string(input, eight, beyond)};
                            if (std::strcmp(input, "salt") != 0)
                                ps.push_back(VNR_PARAM_make_octet_string("salt", eight, 8));
                            return derive("ARGON2ID", ps);
                        },
                        0, ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE});
    }
    expect_refusals(rows);
}

// Silent by design: these refusals leave the queue empty.
//   scrypt: "n" not a power of two of at least 2, or "r" or "p" of 0, make
//   set-parameters (and so derive) return 0 without an error entry.
//   Argon2: a memory of more than 2^32 bytes (m_cost 0xFFFFFFFF: 4 TiB)
//   makes derive return 0 without an error entry.
// Others elsewhere: Ed448 verification of a signature of the wrong length,
// the ML-DSA decoders' refusals, the GCM stream final and a zero modulus in
// the Montgomery set-up.
TEST_F(RefusalReasonsTest, SilentByDesign) {
    unsigned char pass[] = "password", salt[] = "NaClNaCl";
    uint64_t n3 = 3, n16 = 16, r0 = 0, r1 = 1;
    uint32_t mem = 0xFFFFFFFFu, one = 1;
    const auto scrypt = [&](uint64_t *n, uint64_t *r) {
        return derive("SCRYPT", {VNR_PARAM_make_octet_string("pass", pass, 8),
                                 VNR_PARAM_make_octet_string("salt", salt, 8), VNR_PARAM_make_uint64("n", n),
                                 VNR_PARAM_make_uint64("r", r)});
    };
    const struct {
        const char *what;
        std::function<int()> call;
    } kSilent[] = {
        {"scrypt n = 3", [&] { return scrypt(&n3, &r1); }},
        {"scrypt r = 0", [&] { return scrypt(&n16, &r0); }},
        {"Argon2id m_cost 0xFFFFFFFF",
         [&] {
             return derive("ARGON2ID", {VNR_PARAM_make_octet_string("pass", pass, 8),
                                        VNR_PARAM_make_octet_string("salt", salt, 8),
                                        VNR_PARAM_make_uint32("memcost", &mem), VNR_PARAM_make_uint32("iter", &one),
                                        VNR_PARAM_make_uint32("lanes", &one)});
         }},
    };
    for (const auto &s : kSilent) {
        SCOPED_TRACE(s.what);
        ERR_clear_queue();
        EXPECT_EQ(0, s.call());
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }
    EXPECT_EQ(1, scrypt(&n16, &r1));
}

}  // namespace
