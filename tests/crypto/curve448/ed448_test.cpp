// Ed448 and Ed448ph (RFC 8032 section 5.2): the RFC's vectors (sections
// 7.4 and 7.5, through Botan's collection, which carries them with the
// Wycheproof known-answer tests) sign and verify and Wycheproof's ed448
// verdicts hold on every row of kC448Rows; contexts up to 255 bytes; the
// range of S and the encodings refused before any point is decoded; the
// domain separation of F and the context; the public-key check and the
// X448 key of an Ed448 key.
//
// Wycheproof ed448_test.json has no "acceptable" cases and every verdict is
// followed.  Botan's ed448.vec marks RFC 8032's "1 octet with context" test
// invalid because it gives no context; it verifies here with the context
// "foo" of the RFC and fails without it.
#include "test_helpers.h"
#include "vectors.h"

#include "internal/curve448.h"

#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

bytes shake256_64(const bytes &m) {
    bytes h(64);
    EXPECT_EQ(0xffffffffu, vnr_ed448_hash_xof(nullptr, h.data(), h.size(), m.data(), m.size(), nullptr));
    return h;
}

// The row compiled in goes through the entry points the key code calls, the
// others through the same cores told the row.
bytes public_of(const bytes &priv, const c448_fns *row = vnr_c448_row()) {
    bytes pub(57);
    if (row == vnr_c448_row())
        EXPECT_EQ(1, vnr_ed448_public_from_private(nullptr, pub.data(), priv.data(), nullptr));
    else
        EXPECT_EQ(0xffffffffu, vnr_ed448_derive_public(nullptr, pub.data(), priv.data(), nullptr, row));
    return pub;
}

bytes sign(const bytes &priv, const bytes &pub, const bytes &msg, const bytes &ctx = {}, uint8_t ph = 0,
           const c448_fns *row = vnr_c448_row()) {
    bytes sig(114, 0x55);
    if (row == vnr_c448_row())
        EXPECT_EQ(1, vnr_ed448_sign(nullptr, sig.data(), msg.data(), msg.size(), pub.data(), priv.data(), ctx.data(),
                                    ctx.size(), ph, nullptr));
    else
        EXPECT_EQ(0xffffffffu, vnr_ed448_sign_core(nullptr, sig.data(), priv.data(), pub.data(), msg.data(), msg.size(),
                                                   ph, ctx.data(), ctx.size(), nullptr, row));
    return sig;
}

int verify(const bytes &sig, const bytes &pub, const bytes &msg, const bytes &ctx = {}, uint8_t ph = 0,
           const c448_fns *row = vnr_c448_row()) {
    if (row == vnr_c448_row())
        return vnr_ed448_verify(nullptr, msg.data(), msg.size(), sig.data(), pub.data(), ctx.data(), ctx.size(), ph,
                                nullptr);
    return vnr_ed448_verify_core(nullptr, sig.data(), pub.data(), msg.data(), msg.size(), ph, ctx.data(), ctx.size(),
                                 nullptr, row) == 0xffffffffu
               ? 1
               : 0;
}

const bytes kFoo = {'f', 'o', 'o'};

class Ed448Test : public vnrtest::QueueCheckedTest {};

// Every row of the point arithmetic (kC448Rows) on the vectors.
TEST_F(Ed448Test, BotanAndRfc8032Vectors) {
    vnrtest::vectors::botan_use use{.keys = {{"Msg"}, {"PrivateKey"}, {"PublicKey"}, {"Valid", vnrtest::vectors::kind::integer}, {"Signature"}}};
    for (const auto &impl : kC448Rows) {
        SCOPED_TRACE(impl.name);
        const c448_fns *row = &impl.fns;
        int rfc_context = 0;
        vnrtest::vectors::run_botan("botan/pubkey/ed448.vec", use, [&](const vnrtest::vectors::botan_record &r) {
            const bytes msg = r.bytes("Msg"), priv = r.bytes("PrivateKey"), pub = r.bytes("PublicKey"),
                        sig = r.bytes("Signature");
            const bool valid = r.integer("Valid") == 1;
            const uint8_t ph = r.group() == "Pure" ? 0 : 1;
            const bytes m = ph ? shake256_64(msg) : msg;
            if (sig.size() != 114 || pub.size() != 57) {
                EXPECT_FALSE(valid);
                return;
            }
            EXPECT_EQ(valid ? 1 : 0, verify(sig, pub, m, {}, ph, row));
            if (valid) {
                EXPECT_EQ(to_hex(pub), to_hex(public_of(priv, row)));
                EXPECT_EQ(to_hex(sig), to_hex(sign(priv, pub, m, {}, ph, row)));
            } else if (priv.size() == 57 && public_of(priv, row) == pub && verify(sig, pub, m, kFoo, ph, row) == 1) {
                // RFC 8032 section 7.4, "1 octet (with context)".
                EXPECT_EQ(to_hex(sig), to_hex(sign(priv, pub, m, kFoo, ph, row)));
                rfc_context++;
            }
        });
        EXPECT_GT(rfc_context, 0);
    }
}

TEST_F(Ed448Test, Ed448phWithContextRoundTrip) {
    std::mt19937 rng(64);
    const bytes priv = vnrtest::random_bytes(rng, 57);
    const bytes pub = public_of(priv);
    const bytes hash = shake256_64({'a', 'b', 'c'});
    bytes sig(114);
    ASSERT_EQ(0xffffffffu, vnr_ed448_sign_prehashed(nullptr, sig.data(), priv.data(), pub.data(), hash.data(),
                                                    kFoo.data(), kFoo.size(), nullptr));
    EXPECT_EQ(0xffffffffu,
              vnr_ed448_verify_prehashed(nullptr, sig.data(), pub.data(), hash.data(), kFoo.data(), kFoo.size(), nullptr));
    EXPECT_EQ(1, verify(sig, pub, hash, kFoo, 1));
    EXPECT_EQ(0, verify(sig, pub, hash, {}, 1));
    EXPECT_EQ(0, verify(sig, pub, hash, kFoo, 0));
}

TEST_F(Ed448Test, WycheproofVerdicts) {
    for (const auto &impl : kC448Rows) {
        SCOPED_TRACE(impl.name);
        const c448_fns *row = &impl.fns;
        vnrtest::vectors::run_wycheproof(
            "wycheproof/ed448_test.json", {.algorithm = "EDDSA"}, [&](const vnrtest::vectors::wycheproof_case &c) {
                const bytes pub = c.group_bytes("publicKey.pk"), msg = c.bytes("msg"), sig = c.bytes("sig");
                const bool valid = c.result() == vnrtest::vectors::expected::valid;
                if (sig.size() != 114) {
                    EXPECT_FALSE(valid);
                    return;
                }
                EXPECT_EQ(valid ? 1 : 0, verify(sig, pub, msg, {}, 0, row));
            },
            {0});  // the rows need no capability bit: each is called through the table
    }
}

TEST_F(Ed448Test, ContextLengths) {
    std::mt19937 rng(255);
    const bytes priv = vnrtest::random_bytes(rng, 57), pub = public_of(priv), msg = {1, 2, 3};
    const bytes ctx255(255, 0x42), ctx256(256, 0x42);
    const bytes sig = sign(priv, pub, msg, ctx255);
    EXPECT_EQ(1, verify(sig, pub, msg, ctx255));
    bytes out(114);
    EXPECT_EQ(0, vnr_ed448_sign(nullptr, out.data(), msg.data(), msg.size(), pub.data(), priv.data(), ctx256.data(),
                                ctx256.size(), 0, nullptr));
    EXPECT_EQ(0, verify(sig, pub, msg, ctx256));
}

TEST_F(Ed448Test, SignaturesAndKeysRefused) {
    std::mt19937 rng(57);
    const bytes priv = vnrtest::random_bytes(rng, 57), pub = public_of(priv), msg = {9, 8, 7};
    const bytes sig = sign(priv, pub, msg);
    EXPECT_EQ(0, sig[113]);
    EXPECT_EQ(sig, sign(priv, pub, msg));  // deterministic
    ASSERT_EQ(1, verify(sig, pub, msg));
    // S = q, S with a non-zero last byte.
    bytes q(57, 0);
    vnr_c448_scalar_encode(q.data(), &vnr_c448_scalar_q);
    bytes sq = sig;
    std::copy(q.begin(), q.end(), sq.begin() + 57);
    EXPECT_EQ(0, verify(sq, pub, msg));
    bytes last = sig;
    last[113] = 1;
    EXPECT_EQ(0, verify(last, pub, msg));
    // Public keys and R with a low bit of byte 56 set, y = p, the neutral point.
    bytes yp(57, 0xff);
    yp[28] = 0xfe;
    yp[56] = 0;
    bytes neutral(57, 0);
    neutral[0] = 1;
    for (int bit = 0; bit < 7; bit++) {
        bytes k = pub, r = sig;
        k[56] |= static_cast<uint8_t>(1u << bit);
        r[56] |= static_cast<uint8_t>(1u << bit);
        EXPECT_EQ(0, verify(sig, k, msg));
        EXPECT_EQ(0, verify(r, pub, msg));
    }
    for (const bytes &bad : {yp, neutral}) {
        bytes r = sig;
        std::copy(bad.begin(), bad.end(), r.begin());
        EXPECT_EQ(0, verify(sig, bad, msg));
        EXPECT_EQ(0, verify(r, pub, msg));
        EXPECT_EQ(0u, vnr_ed448_public_key_check(bad.data(), bad.size()));
    }
    // F and the context separate the domains.
    EXPECT_EQ(0, verify(sig, pub, msg, {}, 1));
    EXPECT_EQ(0, verify(sig, pub, msg, kFoo));
    EXPECT_EQ(0, verify(sig, pub, {9, 8, 6}));
    EXPECT_EQ(0xffffffffu, vnr_ed448_public_key_check(pub.data(), 57));
    EXPECT_EQ(0u, vnr_ed448_public_key_check(pub.data(), 56));
    bytes longer = pub;
    longer.push_back(0);
    EXPECT_EQ(0u, vnr_ed448_public_key_check(longer.data(), 58));
}

TEST_F(Ed448Test, PrivateToX448IsTheFirstHashBytes) {
    const bytes priv(57, 0x11);
    bytes x(56), h(57);
    ASSERT_EQ(0xffffffffu, vnr_ed448_private_to_x448(nullptr, x.data(), priv.data(), nullptr));
    ASSERT_EQ(0xffffffffu, vnr_ed448_hash_xof(nullptr, h.data(), h.size(), priv.data(), priv.size(), nullptr));
    EXPECT_EQ(bytes(h.begin(), h.begin() + 56), x);
}

TEST_F(Ed448Test, UnknownPropertyQueryFails) {
    const bytes priv(57, 0x22);
    bytes pub(57), sig(114);
    EXPECT_EQ(0, vnr_ed448_public_from_private(nullptr, pub.data(), priv.data(), "provider=nowhere"));
    EXPECT_EQ(0, vnr_ed448_sign(nullptr, sig.data(), nullptr, 0, pub.data(), priv.data(), nullptr, 0, 0,
                                "provider=nowhere"));
    ERR_clear_queue();  // the fetch leaves its own entries
}

}  // namespace
