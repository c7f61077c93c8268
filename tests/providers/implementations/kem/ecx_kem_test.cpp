// DHKEM over X25519 and X448 through the key front end: the RFC 9180
// Appendix A vectors of DHKEM(X25519) in the four modes (the key pairs
// from "dhkem-ikm"), size queries, round trips on X448, the small-order
// encapsulated key, the sender key's type, public-only recipients, and a
// short "ikme".

#include "dhkem_test_util.h"
#include "unit_fixture.h"

#include "internal/err.h"
#include "prov/proverr.h"

namespace {

using namespace dhkemtest;
using EcxKem = vnrtest::UnitTest;

TEST_F(EcxKem, Rfc9180X25519) { check_rfc9180(0x20, "X25519", nullptr, 12); }

EVP_PKEY *public_only(const char *type, const bytes &pub) {
    return EVP_PKEY_new_raw_public_key_ex(nullptr, type, nullptr, pub.data(), pub.size());
}

TEST_F(EcxKem, SizeQueriesAndRoundTrips) {
    struct Case {
        const char *type;
        size_t enc, secret;
    };
    for (const Case c : {Case{"X25519", 32, 32}, Case{"X448", 56, 64}}) {
        SCOPED_TRACE(c.type);
        Pkey r(random_key(c.type)), s(random_key(c.type));
        ASSERT_NE(nullptr, r.get());
        EXPECT_EQ(std::make_pair(c.enc, c.secret), size_query(r.get()));
        // A public-only recipient takes encapsulation, not decapsulation.
        Pkey pub(public_only(c.type, encoded_pub(r.get())));
        ASSERT_NE(nullptr, pub.get());
        for (EVP_PKEY *sender : {static_cast<EVP_PKEY *>(nullptr), s.get()}) {
            bytes enc, secret, back;
            ASSERT_EQ(1, encapsulate(pub.get(), sender, nullptr, &enc, &secret));
            ASSERT_EQ(1, decapsulate(r.get(), sender, enc, &back));
            EXPECT_EQ(secret, back);
            EXPECT_NE(1, decapsulate(pub.get(), sender, enc, &back));
        }
        // An all-zero encapsulated key is of small order: no shared value.
        bytes back;
        ERR_clear_queue();
        EXPECT_EQ(0, decapsulate(r.get(), nullptr, bytes(c.enc, 0), &back));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION), newest());
        EXPECT_EQ(0, decapsulate(r.get(), nullptr, bytes(c.enc - 1, 9), &back));
        EXPECT_EQ("Invalid enc public key", newest_data());
        // "ikme" below Nsk.
        const bytes ikm(c.enc - 1, 1);
        bytes enc, secret;
        ERR_clear_queue();
        EXPECT_EQ(0, encapsulate(r.get(), nullptr, &ikm, &enc, &secret));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH), newest());
        EXPECT_EQ("ikm length is :" + std::to_string(c.enc - 1) + ", should be at least " + std::to_string(c.enc),
                  newest_data());
    }
}

// A sender key of the other curve, or a public-only sender key for
// encapsulation, fails the start (the front end sees the types differ).
TEST_F(EcxKem, SenderKeys) {
    Pkey r(random_key("X25519")), x448(random_key("X448")), s(random_key("X25519"));
    Pkey spub(public_only("X25519", encoded_pub(s.get())));
    Ctx ctx(r.get());
    EXPECT_NE(1, EVP_PKEY_auth_encapsulate_init(ctx.c, x448.get(), nullptr));
    Ctx ctx2(r.get());
    ERR_clear_queue();
    EXPECT_EQ(0, EVP_PKEY_auth_encapsulate_init(ctx2.c, spub.get(), nullptr));
    Ctx ctx3(r.get());
    EXPECT_EQ(1, EVP_PKEY_auth_decapsulate_init(ctx3.c, spub.get(), nullptr));
}

// Repeated encapsulation under one "ikme" repeats the ephemeral key, on
// X448 too, and the key from "dhkem-ikm" is its DeriveKeyPair.
TEST_F(EcxKem, IkmeAndDerivedKeys) {
    Pkey r(random_key("X448"));
    const bytes ikm(56, 0x33);
    bytes e1, s1, e2, s2;
    ASSERT_EQ(1, encapsulate(r.get(), nullptr, &ikm, &e1, &s1));
    ASSERT_EQ(1, encapsulate(r.get(), nullptr, &ikm, &e2, &s2));
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(s1, s2);
    Pkey eph(from_ikm("X448", nullptr, ikm));
    ASSERT_NE(nullptr, eph.get());
    EXPECT_EQ(e1, encoded_pub(eph.get()));
}

}  // namespace
