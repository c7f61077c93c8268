// DHKEM over P-256, P-384 and P-521 through the key front end: the RFC 9180
// Appendix A vectors of DHKEM(P-256) and DHKEM(P-521) in the four modes
// (base and authenticated encapsulation, the key pairs from "dhkem-ikm"),
// size queries, the mode names, the length and key refusals, the sender
// key's curve, and the repetition of the ephemeral key under one "ikme".

#include "dhkem_test_util.h"
#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/core.h"
#include "dravik/ec.h"
#include "internal/ec_kem.h"
#include "internal/err.h"
#include "prov/proverr.h"

namespace {

using namespace dhkemtest;
using EcKem = vnrtest::UnitTest;

TEST_F(EcKem, Rfc9180P256) { check_rfc9180(0x10, "EC", "P-256", 12); }
TEST_F(EcKem, Rfc9180P521) { check_rfc9180(0x12, "EC", "P-521", 4); }

TEST_F(EcKem, SizeQueriesAndRoundTrips) {
    struct Case {
        const char *group;
        size_t enc, secret;
    };
    for (const Case c : {Case{"P-256", 65, 32}, Case{"P-384", 97, 48}, Case{"P-521", 133, 64}}) {
        SCOPED_TRACE(c.group);
        Pkey r(random_key("EC", c.group)), s(random_key("EC", c.group));
        ASSERT_NE(nullptr, r.get());
        EXPECT_EQ(std::make_pair(c.enc, c.secret), size_query(r.get()));
        // Random ephemeral keys, base and authenticated.
        for (EVP_PKEY *sender : {static_cast<EVP_PKEY *>(nullptr), s.get()}) {
            bytes enc, secret, back, enc2, secret2;
            ASSERT_EQ(1, encapsulate(r.get(), sender, nullptr, &enc, &secret));
            ASSERT_EQ(1, encapsulate(r.get(), sender, nullptr, &enc2, &secret2));
            EXPECT_NE(enc, enc2);
            ASSERT_EQ(1, decapsulate(r.get(), sender, enc, &back));
            EXPECT_EQ(secret, back);
        }
        // The sender key matters in the authenticated mode.
        bytes enc, secret, back;
        ASSERT_EQ(1, encapsulate(r.get(), s.get(), nullptr, &enc, &secret));
        ASSERT_EQ(1, decapsulate(r.get(), nullptr, enc, &back));
        EXPECT_NE(secret, back);
    }
}

TEST_F(EcKem, Refusals) {
    Pkey r(random_key("EC", "P-256")), other(random_key("EC", "P-384")), k1(random_key("EC", "secp256k1"));
    ASSERT_NE(nullptr, k1.get());
    {
        // A curve without an HPKE KEM.
        Ctx ctx(k1.get());
        KemParams params;
        EXPECT_EQ(-2, EVP_PKEY_encapsulate_init(ctx.c, params.p));
    }
    {
        // The mode names: "dhkem" in any case; another name or type fails.
        Ctx ctx(r.get());
        ASSERT_EQ(1, EVP_PKEY_encapsulate_init(ctx.c, nullptr));
        for (const char *name : {"dhkem", "DhKem"}) {
            std::string n = name;
            const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("operation", n.data(), 0), VNR_PARAM_make_end()};
            EXPECT_EQ(1, EVP_PKEY_CTX_set_params(ctx.c, p)) << name;
        }
        std::string bad = "DHKEM2";
        const VNR_PARAM p1[] = {VNR_PARAM_make_utf8_string("operation", bad.data(), 0), VNR_PARAM_make_end()};
        EXPECT_EQ(0, EVP_PKEY_CTX_set_params(ctx.c, p1));
        int one = 1;
        const VNR_PARAM p2[] = {VNR_PARAM_make_int("operation", &one), VNR_PARAM_make_end()};
        EXPECT_EQ(0, EVP_PKEY_CTX_set_params(ctx.c, p2));
    }
    {
        // Buffers below the sizes.
        Ctx ctx(r.get());
        ASSERT_EQ(1, EVP_PKEY_encapsulate_init(ctx.c, nullptr));
        unsigned char enc[65], sec[32];
        size_t enclen = 65, seclen = 31;
        ERR_clear_queue();
        EXPECT_EQ(0, EVP_PKEY_encapsulate(ctx.c, enc, &enclen, sec, &seclen));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_BAD_LENGTH), newest());
        EXPECT_EQ("*secretlen too small", newest_data());
        enclen = 64;
        seclen = 32;
        EXPECT_EQ(0, EVP_PKEY_encapsulate(ctx.c, enc, &enclen, sec, &seclen));
        EXPECT_EQ("*enclen too small", newest_data());
    }
    {
        // Encapsulated keys of the wrong length, or that are no point.
        bytes enc, secret, back;
        ASSERT_EQ(1, encapsulate(r.get(), nullptr, nullptr, &enc, &secret));
        ERR_clear_queue();
        EXPECT_EQ(0, decapsulate(r.get(), nullptr, bytes(enc.begin(), enc.end() - 1), &back));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_KEY), newest());
        EXPECT_EQ("Invalid enc public key", newest_data());
        bytes notpoint = enc;
        notpoint[64] ^= 1;
        ERR_clear_queue();
        EXPECT_EQ(0, decapsulate(r.get(), nullptr, notpoint, &back));
        EXPECT_NE(0u, newest());
        bytes compressed(enc.begin(), enc.begin() + 33);
        compressed[0] = 2;
        compressed.resize(65, 0);
        EXPECT_EQ(0, decapsulate(r.get(), nullptr, compressed, &back));
    }
    {
        // A sender key on another curve.
        Ctx ctx(r.get());
        ERR_clear_queue();
        EXPECT_EQ(0, EVP_PKEY_auth_encapsulate_init(ctx.c, other.get(), nullptr));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_MISMATCHING_DOMAIN_PARAMETERS), newest());
    }
    {
        // "ikme" shorter than Nsk.
        const bytes ikm(31, 7);
        bytes enc, secret;
        ERR_clear_queue();
        EXPECT_EQ(0, encapsulate(r.get(), nullptr, &ikm, &enc, &secret));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH), newest());
        EXPECT_EQ("ikm length is :31, should be at least 32", newest_data());
    }
}

// The input keying material stays in the context: a second encapsulation
// repeats the ephemeral key; an empty "ikme" removes it.
TEST_F(EcKem, IkmePersists) {
    Pkey r(random_key("EC", "P-384"));
    Ctx ctx(r.get());
    const bytes ikm(48, 0x5a);
    KemParams params(&ikm);
    ASSERT_EQ(1, EVP_PKEY_encapsulate_init(ctx.c, params.p));
    auto once = [&](bytes *enc, bytes *sec) {
        size_t el = 97, sl = 48;
        enc->assign(97, 0);
        sec->assign(48, 0);
        return EVP_PKEY_encapsulate(ctx.c, enc->data(), &el, sec->data(), &sl);
    };
    bytes e1, s1, e2, s2, e3, s3;
    ASSERT_EQ(1, once(&e1, &s1));
    ASSERT_EQ(1, once(&e2, &s2));
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(s1, s2);
    unsigned char none = 0;
    const VNR_PARAM clear[] = {VNR_PARAM_make_octet_string("ikme", &none, 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx.c, clear));
    ASSERT_EQ(1, once(&e3, &s3));
    EXPECT_NE(e1, e3);
}

// DeriveKeyPair alone: the candidate loop's result is below the order and
// fixed by the keying material; a curve without a KEM gives -2.
TEST_F(EcKem, DeriveKeyPair) {
    Pkey k1(random_key("EC", "secp256k1"));
    BIGNUM *bn = BN_new();
    const unsigned char ikm[32] = {1};
    EXPECT_EQ(-2, vnr_ec_dhkem_derive_private(const_cast<EC_KEY *>(EVP_PKEY_get0_EC_KEY(k1.get())), bn, ikm, 32));
    BN_free(bn);
    const bytes seed(66, 3);
    Pkey a(from_ikm("EC", "P-521", seed)), b(from_ikm("EC", "P-521", seed));
    ASSERT_NE(nullptr, a.get());
    EXPECT_EQ(encoded_pub(a.get()), encoded_pub(b.get()));
    EXPECT_EQ(nullptr, Pkey(from_ikm("EC", "P-521", bytes(65, 3))).get());
}

}  // namespace
