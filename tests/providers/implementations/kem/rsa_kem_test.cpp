// RSASVE key encapsulation of the default provider through
// EVP_PKEY_encapsulate / EVP_PKEY_decapsulate: Botan's rsa_kem vectors (C0
// decapsulates to R), sizes and short buffers, the "operation" parameter,
// the ciphertexts SP 800-56B rev. 2 section 7.1.2 refuses, and the RSA-PSS
// key type at the dispatch table.

#include "../asymcipher/rsa_enc_test_util.h"

#include "pkey_op_test_util.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/dispatch.h"
#include "prov/proverr.h"
#include "tables/kem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace rsaenctest;
namespace vectors = vnrtest::vectors;

// Checks RSASVE by comparing decapsulated bytes, reported lengths and the reason on the error
// queue. The tests of the front end go through start(), which yields a context only once its init
// has returned 1, and then encapsulate directly or hand a ciphertext to decap(). The fixture makes
// a 2048-bit key for each test, but the vector test builds keys from the record's primes and the
// last test calls the dispatch functions on a bare RSA object. Where a reason is compared, the
// queue is cleared before the calls meant to fail, so that older entries do not count.
uint32_t prov(int reason) { return pkeyop::code(ERR_LIB_PROV, reason); }

class RsaKemTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        key = key_from_test(rsatest::kRsa2048);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use key without
        // checking it again.
        ASSERT_TRUE(key);
    }
    void TearDown() override {
        // Released before the base class tears down, the reverse of the order in SetUp.
        key.reset();
        UnitTest::TearDown();
    }
    // A context on pk started for encapsulation or decapsulation, with an
    // "operation" when op is given.
    static Ctx start(EVP_PKEY *pk, bool encap, const char *op = nullptr) {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
        if (!ctx) return nullptr;
        char buf[32] = {};
        // The parameter points at buf, which is filled afterwards, so its size is still 0 here and
        // is corrected below.
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("operation", buf, 0), VNR_PARAM_make_end()};
        if (op) {
            std::snprintf(buf, sizeof buf, "%s", op);
            // The length leaves out the terminator: "rsasve" gives 6 and "" gives 0, an operation
            // that is present but empty.
            p[0].data_size = std::strlen(buf);
        }
        // Without op the init gets no parameter array at all, which is not the same as an empty
        // operation: the first succeeds, the second is refused.
        const VNR_PARAM *params = op ? p : nullptr;
        const int r = encap ? EVP_PKEY_encapsulate_init(ctx.get(), params) : EVP_PKEY_decapsulate_init(ctx.get(), params);
        // A failed init gives null just as a failed context does; the context is then freed on
        // return.
        return r == 1 ? std::move(ctx) : nullptr;
    }
    // Offers 8 bytes more than the ciphertext has, filled with 0xA5, and trims to the reported
    // length on success. For 256 bytes in, the buffer is 264 and the secret must come back as 256,
    // so a wrong length shows up when the caller compares. After a failure the buffer keeps its
    // full size.
    static int decap(EVP_PKEY_CTX *ctx, const Bytes &ct, Bytes &secret) {
        secret.assign(ct.size() + 8, 0xA5);
        size_t len = secret.size();
        const int r = EVP_PKEY_decapsulate(ctx, secret.data(), &len, ct.data(), ct.size());
        if (r == 1) secret.resize(len);
        return r;
    }
    Pkey key;
};

TEST_F(RsaKemTest, BotanRsaKemVectors) {
    // KDF and K are declared as fields of the record, though the callback reads neither.
    const vectors::botan_use use{.keys = {{"E", vectors::kind::text},
                                          {"P", vectors::kind::text},
                                          {"Q", vectors::kind::text},
                                          {"R"},
                                          {"C0"},
                                          {"KDF", vectors::kind::text},
                                          {"K"}}};
    vectors::run_botan(
        "botan/pubkey/rsa_kem.vec", use,
        [&](const vectors::botan_record &r) {
            Pkey pk = key_from_primes(bn_text(r.text("P")), bn_text(r.text("Q")), bn_text(r.text("E")));
            // A failed ASSERT here returns from the lambda, not from the test function.
            ASSERT_TRUE(pk);
            const size_t k = static_cast<size_t>(EVP_PKEY_get_size(pk.get()));
            // C0 has to fill the modulus length, because decapsulation refuses a shorter
            // ciphertext with "bad length".
            ASSERT_EQ(k, r.bytes("C0").size());
            Ctx ctx = start(pk.get(), false);
            ASSERT_TRUE(ctx);
            Bytes secret;
            ASSERT_EQ(1, decap(ctx.get(), r.bytes("C0"), secret));
            // R is the secret value z; the KDF over it is not RSASVE's.
            const Bytes z = r.bytes("R");
            // The secret comes out as k bytes with leading zeros kept, while R may be written
            // without them. With k = 128 and a 127-byte R, one zero byte goes in front. R must not
            // be longer than k, as the subtraction is unsigned.
            Bytes want(k - z.size(), 0);
            want.insert(want.end(), z.begin(), z.end());
            EXPECT_EQ(want, secret);
        },
        {0});
}

// 256 and 256 on a 2048-bit key; the secret, read as a number, lies in
// [2, n - 2] and the ciphertext decapsulates to it.
TEST_F(RsaKemTest, RoundTripAndSizes) {
    Ctx enc = start(key.get(), true);
    ASSERT_TRUE(enc);
    size_t ctlen = 0, slen = 0;
    // Null output buffers turn the call into a size query; 2048 bits make 256 bytes for both
    // lengths.
    ASSERT_EQ(1, EVP_PKEY_encapsulate(enc.get(), nullptr, &ctlen, nullptr, &slen));
    EXPECT_EQ(256u, ctlen);
    EXPECT_EQ(256u, slen);
    Ctx dec = start(key.get(), false);
    ASSERT_TRUE(dec);
    size_t dlen = 0;
    const Bytes dummy(256, 1);
    ASSERT_EQ(1, EVP_PKEY_decapsulate(dec.get(), nullptr, &dlen, dummy.data(), dummy.size()));
    EXPECT_EQ(256u, dlen);

    Bn n = bn_bytes(modulus(key.get()));
    Bn n2(BN_dup(n.get()));
    ASSERT_TRUE(BN_sub_word(n2.get(), 2));
    for (int i = 0; i < 8; ++i) {
        Bytes ct(256), secret(256), back;
        // Both lengths are capacity on the way in and bytes written on the way out, so they are
        // set again for every round.
        ctlen = ct.size();
        slen = secret.size();
        ASSERT_EQ(1, EVP_PKEY_encapsulate(enc.get(), ct.data(), &ctlen, secret.data(), &slen));
        ASSERT_EQ(256u, ctlen);
        ASSERT_EQ(256u, slen);
        Bn z = bn_bytes(secret);
        // BN_cmp gives 1 only when z is greater than 1, so this demands z >= 2.
        EXPECT_GE(BN_cmp(z.get(), BN_value_one()), 1);
        EXPECT_LE(BN_cmp(z.get(), n2.get()), 0);
        ASSERT_EQ(1, decap(dec.get(), ct, back));
        // Compared as bytes, so leading zeros of a small z must survive on both sides.
        EXPECT_EQ(secret, back);
    }
}

// Each case is one byte short in a single length, 255 for 256, and keeps the other lengths right,
// so the expected reason can be tied to that length.
TEST_F(RsaKemTest, ShortBuffersAndLengths) {
    Ctx enc = start(key.get(), true);
    Ctx dec = start(key.get(), false);
    ASSERT_TRUE(enc && dec);
    Bytes ct(256), secret(256);
    const std::vector<pkeyop::RefusalCase> cases = {
        {"255-byte ciphertext buffer",
         [&] {
             size_t cl = 255, sl = 256;
             return EVP_PKEY_encapsulate(enc.get(), ct.data(), &cl, secret.data(), &sl);
         },
         0, prov(PROV_R_INVALID_OUTPUT_LENGTH)},
        {"255-byte secret buffer",
         [&] {
             size_t cl = 256, sl = 255;
             return EVP_PKEY_encapsulate(enc.get(), ct.data(), &cl, secret.data(), &sl);
         },
         0, prov(PROV_R_INVALID_OUTPUT_LENGTH)},
        {"255-byte ciphertext",
         [&] {
             size_t sl = 256;
             return EVP_PKEY_decapsulate(dec.get(), secret.data(), &sl, ct.data(), 255);
         },
         0, prov(PROV_R_BAD_LENGTH)},
        {"255-byte secret buffer for decapsulation",
         [&] {
             size_t sl = 255;
             // 256 bytes of 0x11 lie below a 2048-bit modulus, whose top byte is at least 0x80, so
             // the ciphertext is in range and the short output buffer is what gets refused.
             ct.assign(256, 0x11);
             return EVP_PKEY_decapsulate(dec.get(), secret.data(), &sl, ct.data(), 256);
         },
         0, prov(PROV_R_INVALID_OUTPUT_LENGTH)},
    };
    ERR_clear_queue();
    pkeyop::expect_refusals(cases);
}

// SP 800-56B rev. 2 section 7.1.2: 1 < c < n - 1.  0, 1 and n - 1 would
// give the secrets 0, 1 and n - 1, which no encapsulation makes; n and
// above are no residue.  Refused before decrypting, with an error.
TEST_F(RsaKemTest, OutOfRangeCiphertextsRefused) {
    Ctx dec = start(key.get(), false);
    ASSERT_TRUE(dec);
    const Bytes n = modulus(key.get());
    auto minus = [&](unsigned w) {
        Bn b = bn_bytes(n);
        Bytes out(n.size());
        if (w) BN_sub_word(b.get(), w);
        // Padded to the modulus length, so that the value reaches the range check and is not
        // refused for its length.
        BN_bn2binpad(b.get(), out.data(), static_cast<int>(out.size()));
        return out;
    };
    Bytes zero(n.size(), 0), one(n.size(), 0), ff(n.size(), 0xff);
    one.back() = 1;
    struct Case {
        const char *what;
        Bytes c;
        bool ok;
    };
    // 2 and n - 2 are the outermost accepted values, next to the refused 1 and n - 1, so a bound
    // that is off by one fails here on either side.
    const std::vector<Case> cases = {
        {"0", zero, false},  {"1", one, false},           {"n - 1", minus(1), false},
        {"n", n, false},     {"2^2048 - 1", ff, false},   {"n - 2", minus(2), true},
        {"2", [&] { Bytes t = zero; t.back() = 2; return t; }(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes secret;
        ERR_clear_queue();
        const int r = decap(dec.get(), c.c, secret);
        if (c.ok) {
            EXPECT_EQ(1, r);
        } else {
            EXPECT_EQ(0, r);
            EXPECT_EQ(prov(PROV_R_INVALID_DATA), pkeyop::take_newest());
        }
    }
}

TEST_F(RsaKemTest, OperationParameter) {
    // The name is matched without regard to case.
    EXPECT_TRUE(start(key.get(), true, "rsasve"));
    EXPECT_TRUE(start(key.get(), false, "RSASVE"));
    EXPECT_FALSE(start(key.get(), true, "DHKEM"));
    EXPECT_FALSE(start(key.get(), true, ""));
    ERR_clear_queue();
    Ctx ctx = start(key.get(), true);
    ASSERT_TRUE(ctx);
    char buf[16] = "RSASVE";
    // The length is given as 6 here, so the terminator is not part of the value.
    VNR_PARAM ok[] = {VNR_PARAM_make_utf8_string("operation", buf, 6), VNR_PARAM_make_end()};
    EXPECT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), ok));
    int number = 0;
    // The right name with an integer type must be refused, not read as text.
    VNR_PARAM wrong_type[] = {VNR_PARAM_make_int("operation", &number), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_CTX_set_params(ctx.get(), wrong_type));
    ERR_clear_queue();
}

// No KEM row names RSA-PSS, so the refusal of its keys is reached at the
// dispatch table: both inits fail with "operation not supported for this
// keytype".
TEST_F(RsaKemTest, PssKeyRefusedAtInit) {
    // The key has no modulus or exponents; the type flag set below is all the inits have to go by.
    RSA *rsa = RSA_new();
    ASSERT_NE(nullptr, rsa);
    RSA_set_flags(rsa, RSA_FLAG_TYPE_RSASSAPSS);
    vnr::func::KEM_NEWCTX::pointer newctx = nullptr;
    vnr::func::KEM_ENCAPSULATE_INIT::pointer encinit = nullptr;
    vnr::func::KEM_DECAPSULATE_INIT::pointer decinit = nullptr;
    vnr::func::KEM_FREECTX::pointer freectx = nullptr;
    // The table ends at the entry whose function_id is 0.
    for (const VNR_DISPATCH *d = vnr_rsa_kem_functions; d->function_id; ++d) {
        if (d->function_id == VNR_FUNC_KEM_NEWCTX) newctx = vnr::dispatch_fn<vnr::func::KEM_NEWCTX>(d);
        if (d->function_id == VNR_FUNC_KEM_ENCAPSULATE_INIT)
            encinit = vnr::dispatch_fn<vnr::func::KEM_ENCAPSULATE_INIT>(d);
        if (d->function_id == VNR_FUNC_KEM_DECAPSULATE_INIT)
            decinit = vnr::dispatch_fn<vnr::func::KEM_DECAPSULATE_INIT>(d);
        if (d->function_id == VNR_FUNC_KEM_FREECTX) freectx = vnr::dispatch_fn<vnr::func::KEM_FREECTX>(d);
    }
    // The functions are called through these pointers, so a missing entry has to stop the test
    // here.
    ASSERT_TRUE(newctx && encinit && decinit && freectx);
    void *ctx = newctx(nullptr);
    ASSERT_NE(nullptr, ctx);
    ERR_clear_queue();
    EXPECT_EQ(0, encinit(ctx, rsa, nullptr));
    EXPECT_EQ(prov(PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), pkeyop::take_newest());
    EXPECT_EQ(0, decinit(ctx, rsa, nullptr));
    EXPECT_EQ(prov(PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), pkeyop::take_newest());
    freectx(ctx);
    RSA_free(rsa);
}

}  // namespace
