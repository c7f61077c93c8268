// ML-DSA keys, arithmetic, encodings and the signing front: the parameter
// table and the key record's life cycle; the NTT identities and the rounding
// boundaries of FIPS 204 section 7.4; generation with and without the seed
// kept, the refusals of foreign and altered private keys with their texts,
// the hint-section refusals of sigDecode, and the message-mode bounds of
// signing (contexts of 255 and 256 bytes, M' on both sides of 1,024 bytes,
// 63-, 64- and 65-byte mu).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "dravik/err.h"
#include "internal/err.h"
#include "ml_dsa_test_util.h"
#include "prov/proverr.h"
#include "test_helpers.h"

namespace {

using namespace mldsatest;

// Each test builds keys through the helpers of mldsatest and drives the C functions directly. A
// key goes from new_key through a pending seed or private encoding (set_prekey) to
// vnr_ml_dsa_generate_key, or straight through a decoder, and the order matters because a pending
// key can neither sign nor be duplicated. Signatures are made with fixed randomness, so two of
// them can be compared byte for byte. The error queue is shared state: expect_invalid_key empties
// it after reading, which lets later checks demand that a refusal queued nothing.
class MlDsaTest : public vnrtest::QueueClearedTest {};

// A seed of one repeated byte, so different values of b give unrelated keys and the same b gives
// the same key again in another test step.
bytes seed_of(uint8_t b) { return bytes(kMlDsaSeedBytes, b); }
// With 32 zero bytes as randomness, signing is the deterministic variant of FIPS 204, so equal key
// and message give equal signatures.
const bytes kZeroRnd(kMlDsaRndBytes, 0);

// The newest queued entry is "invalid key" of the provider library with
// this text.
void expect_invalid_key(const std::string &text) {
    const char *data = nullptr;
    int flags = 0;
    uint32_t code = ERR_peek_newest_code_data(&data, &flags);
    EXPECT_EQ(vnr_err_code_lib(code), ERR_LIB_PROV);
    EXPECT_EQ(vnr_err_code_reason(code), PROV_R_INVALID_KEY);
    EXPECT_STREQ(data, text.c_str());
    // Without this, the entry just checked would still be the newest one when a later case expects
    // an empty queue, as the silent refusals in PrivateImportChecks do.
    ERR_clear_queue();
}

TEST_F(MlDsaTest, ParameterTable) {
    // The lengths follow from the matrix size. For ML-DSA-44 (k = l = 4) the public key is 32 + 4
    // * 320 = 1312 bytes, the private key 128 + 8 * 96 + 4 * 416 = 2560, and the signature 32 + 4
    // * 576 + 80 + 4 = 2420.
    const struct {
        int type;
        const char *name;
        int pk, sk, sig;
    } rows[] = {{1457, "ML-DSA-44", 1312, 2560, 2420}, {1458, "ML-DSA-65", 1952, 4032, 3309},
                {1459, "ML-DSA-87", 2592, 4896, 4627}};
    for (const auto &r : rows) {
        const ML_DSA_PARAMS *p = vnr_ml_dsa_params_get(r.type);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, r.name);
        EXPECT_EQ(p->pk_len, r.pk);
        EXPECT_EQ(p->sk_len, r.sk);
        EXPECT_EQ(p->sig_len, r.sig);
        key_ptr k = new_key(r.type);
        ASSERT_TRUE(k);
        EXPECT_STREQ(vnr_ml_dsa_key_get_name(k.get()), r.name);
        EXPECT_EQ(vnr_ml_dsa_key_get_flags(k.get()), 3u);
        EXPECT_TRUE(vnr_ml_dsa_key_matches(k.get(), r.type));
    }
    // 1456 and 1460 are the direct neighbours of the valid range, so a range check that is off by
    // one shows up here.
    for (int other : {0, 1456, 1460, -1}) EXPECT_EQ(vnr_ml_dsa_params_get(other), nullptr) << other;
    EXPECT_EQ(vnr_ml_dsa_key_new(nullptr, nullptr, 1460), nullptr);
}

TEST_F(MlDsaTest, PrekeyRefusalsAndFlags) {
    key_ptr k = new_key(kMlDsa44Type);
    bytes seed = seed_of(7), sk(2560, 1);
    // The second argument sets flag bits and the third clears them: a new key has 3, and setting 2
    // while clearing 1 leaves 2. No seed or encoding is given, so the key still has nothing
    // pending.
    EXPECT_EQ(vnr_ml_dsa_set_prekey(k.get(), 2, 1, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(vnr_ml_dsa_key_get_flags(k.get()), 2u);
    bytes s31(31), s33(33), sk_short(2559);
    // Seed and private encoding must have their exact length. These three refusals must also store
    // nothing, since the correct seed below is accepted only by a key that holds none.
    EXPECT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, 0, s31.data(), 31, nullptr, 0), 0);
    EXPECT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, 0, s33.data(), 33, nullptr, 0), 0);
    EXPECT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, 0, nullptr, 0, sk_short.data(), sk_short.size()), 0);
    EXPECT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, 0, seed.data(), 32, nullptr, 0), 1);
    EXPECT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, 0, seed.data(), 32, nullptr, 0), 0);  // already holds one
    EXPECT_EQ(vnr_ml_dsa_key_dup(k.get(), 3), nullptr);                               // not expanded yet

    // A private encoding that is only pending (not checked, not loaded)
    // signs nothing, not even a length query, until the key is generated.
    key_ptr pending = new_key(kMlDsa44Type);
    key_ptr full = key_from_seed(kMlDsa44Type, seed_of(7));
    ASSERT_TRUE(pending && full);
    bytes enc(vnr_ml_dsa_key_get_priv(full.get()), vnr_ml_dsa_key_get_priv(full.get()) + 2560);
    ASSERT_EQ(vnr_ml_dsa_set_prekey(pending.get(), 0, 0, nullptr, 0, enc.data(), enc.size()), 1);
    bytes msg(16, 3), rnd(32), sig(vnr_ml_dsa_key_get_sig_len(full.get()));
    size_t len = 0;
    // A null signature buffer makes this the length query. It needs a usable private key just as
    // real signing does.
    EXPECT_EQ(vnr_ml_dsa_sign(pending.get(), 0, msg.data(), msg.size(), nullptr, 0, rnd.data(), 32, 1, nullptr, &len, 0), 0);
    EXPECT_EQ(vnr_ml_dsa_sign(pending.get(), 0, msg.data(), msg.size(), nullptr, 0, rnd.data(), 32, 1, sig.data(), &len,
                              sig.size()),
              0);
}

TEST_F(MlDsaTest, LifecycleDupEqualReset) {
    key_ptr a = key_from_seed(kMlDsa65Type, seed_of(1));
    ASSERT_TRUE(a);
    EXPECT_NE(vnr_ml_dsa_key_get_seed(a.get()), nullptr);  // retained by default
    EXPECT_EQ(vnr_ml_dsa_key_pairwise_check(a.get()), 1);
    key_ptr pub = key_from_pub(kMlDsa65Type, pub_of(a.get()));
    ASSERT_TRUE(pub);
    // The selection is a bit mask: 1 is the private part, 2 the public part, 3 both. A key loaded
    // from public bytes has 2 but fails 3, and comparing on 1 fails when one side has no private
    // part.
    EXPECT_EQ(vnr_ml_dsa_key_has(pub.get(), 2), 1);
    EXPECT_EQ(vnr_ml_dsa_key_has(pub.get(), 3), 0);
    EXPECT_EQ(vnr_ml_dsa_key_pairwise_check(pub.get()), 0);
    EXPECT_EQ(vnr_ml_dsa_key_equal(a.get(), pub.get(), 2), 1);
    EXPECT_EQ(vnr_ml_dsa_key_equal(a.get(), pub.get(), 1), 0);

    // Duplicating with selection 2 must leave out the seed as well as the private key, because the
    // seed alone would be enough to rebuild it. The copy still verifies what the original signs.
    key_ptr dpub(vnr_ml_dsa_key_dup(a.get(), 2));
    ASSERT_TRUE(dpub);
    EXPECT_EQ(vnr_ml_dsa_key_get_priv(dpub.get()), nullptr);
    EXPECT_EQ(vnr_ml_dsa_key_get_seed(dpub.get()), nullptr);
    EXPECT_TRUE(verify(dpub.get(), mode::pure, {1, 2}, {}, sign(a.get(), mode::pure, {1, 2}, {}, kZeroRnd)));
    key_ptr full(vnr_ml_dsa_key_dup(a.get(), 3));
    ASSERT_TRUE(full);
    EXPECT_EQ(vnr_ml_dsa_key_equal(a.get(), full.get(), 1), 1);
    // Equal signatures show that the copy carries everything signing uses, not just the encoded
    // bytes.
    EXPECT_EQ(sign(full.get(), mode::pure, {3}, {}, kZeroRnd), sign(a.get(), mode::pure, {3}, {}, kZeroRnd));

    key_ptr other = key_from_seed(kMlDsa44Type, seed_of(1));
    EXPECT_EQ(vnr_ml_dsa_key_equal(a.get(), other.get(), 0), 0);  // different sets, even for selection 0

    // Reset drops the key material but keeps the flags. The key can then take a new seed, which a
    // key that still held one would refuse, and the copy made earlier is untouched and serves as
    // the reference for the regenerated public key.
    vnr_ml_dsa_key_reset(a.get());
    EXPECT_EQ(vnr_ml_dsa_key_get_pub(a.get()), nullptr);
    EXPECT_EQ(vnr_ml_dsa_key_get_priv(a.get()), nullptr);
    EXPECT_EQ(vnr_ml_dsa_key_get_seed(a.get()), nullptr);
    EXPECT_EQ(vnr_ml_dsa_key_get_flags(a.get()), 3u);
    bytes s = seed_of(1);
    EXPECT_EQ(vnr_ml_dsa_set_prekey(a.get(), 0, 0, s.data(), s.size(), nullptr, 0), 1);
    EXPECT_EQ(vnr_ml_dsa_generate_key(a.get()), 1);
    EXPECT_EQ(pub_of(a.get()), pub_of(full.get()));
}

TEST_F(MlDsaTest, SeedRetentionAndForeignPrivateKey) {
    for (int type : kTypes) {
        key_ptr ref = key_from_seed(type, seed_of(9));
        ASSERT_TRUE(ref);
        bytes seed = seed_of(9), sk = priv_of(ref.get());
        key_ptr k = new_key(type);
        // Here the retain flag is cleared in the same call that hands over the seed. Generation
        // must still use the seed and give the same private key, and only then forget it.
        ASSERT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, ML_DSA_KEY_RETAIN_SEED, seed.data(), 32, nullptr, 0), 1);
        ASSERT_EQ(vnr_ml_dsa_generate_key(k.get()), 1);
        EXPECT_EQ(vnr_ml_dsa_key_get_seed(k.get()), nullptr);
        EXPECT_EQ(priv_of(k.get()), sk);

        // The seed with its own encoding loads; with another set's it fails.
        k = new_key(type);
        ASSERT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, 0, seed.data(), 32, sk.data(), sk.size()), 1);
        EXPECT_EQ(vnr_ml_dsa_generate_key(k.get()), 1);
        bytes foreign = priv_of(key_from_seed(type, seed_of(10)).get());
        k = new_key(type);
        // The foreign encoding has the right length, since it comes from the same parameter set
        // with seed 10 instead of 9. So set_prekey accepts the pair, and the mismatch appears only
        // when generation expands the seed and compares.
        ASSERT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, 0, seed.data(), 32, foreign.data(), foreign.size()), 1);
        EXPECT_EQ(vnr_ml_dsa_generate_key(k.get()), 0);
        expect_invalid_key(std::string("explicit ") + vnr_ml_dsa_params_get(type)->name +
                           " private key does not match seed");
        // A failed generation must leave no part of the key behind, neither what the seed gave nor
        // what the encoding held.
        EXPECT_EQ(vnr_ml_dsa_key_get_pub(k.get()), nullptr);
        EXPECT_EQ(vnr_ml_dsa_key_get_priv(k.get()), nullptr);
        EXPECT_EQ(vnr_ml_dsa_key_get_seed(k.get()), nullptr);
    }
}

TEST_F(MlDsaTest, PrivateImportChecks) {
    key_ptr ref = key_from_seed(kMlDsa65Type, seed_of(3));
    ASSERT_TRUE(ref);
    const bytes sk = priv_of(ref.get());
    // The first 128 bytes are rho (32), K (32) and tr (64). Each of the 5 + 6 secret polynomials
    // takes 256 * 4 / 8 = 128 bytes, so t0 starts at 128 + 1408 = 1536.
    const size_t t0_at = 128 + 128 * (5 + 6);  // after rho, K, tr, s1, s2 (4-bit eta)
    // The decoder recomputes the public part from rho, s1 and s2 and compares it with the stored
    // t0 and tr, so changing any of rho, t0 or tr ends in the mismatch text. A coefficient out of
    // range is refused earlier, while unpacking, and queues nothing.
    const struct {
        const char *what;
        size_t at;
        uint8_t xor_with;
        bool mismatch;  // refused with the pubkey-part text (else silently)
    } cases[] = {
        {"unchanged", 0, 0, false},
        {"tr altered", 64, 1, true},
        {"t0 altered", t0_at + 5, 1, true},
        {"s1 nibble 9 (eta 4)", 128, 0x01, false},  // 8 -> 9
        {"rho altered", 0, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes in = sk;
        if (std::string(c.what) == "s1 nibble 9 (eta 4)") {
            // The nibble is set rather than flipped, because its old value depends on the key.
            // Nibbles 0 to 8 stand for 4 down to -4; 9 would be -5.
            in[128] = static_cast<uint8_t>((in[128] & 0xf0) | 9);
        } else {
            in[c.at] ^= c.xor_with;
        }
        key_ptr k = new_key(kMlDsa65Type);
        bytes seed = seed_of(1);
        // A seed is left pending on purpose: if it survived the import, the key would hold a seed
        // that does not belong to its private key.
        ASSERT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, 0, seed.data(), 32, nullptr, 0), 1);
        int ok = vnr_ml_dsa_sk_decode(k.get(), in.data(), in.size());
        EXPECT_EQ(vnr_ml_dsa_key_get_seed(k.get()), nullptr);  // an imported key keeps no seed
        if (c.xor_with == 0 && !std::string(c.what).starts_with("s1")) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(pub_of(k.get()), pub_of(ref.get()));
            continue;
        }
        EXPECT_EQ(ok, 0);
        if (c.mismatch) {
            expect_invalid_key("ML-DSA-65 private key does not match its pubkey part");
            EXPECT_EQ(vnr_ml_dsa_key_get_priv(k.get()), nullptr);
        } else {
            EXPECT_EQ(ERR_peek_newest_code(), 0u);
        }
    }
    // eta 2: a 3-bit value of 4 is accepted as a value, 5 to 7 are not.
    key_ptr r44 = key_from_seed(kMlDsa44Type, seed_of(4));
    bytes sk44 = priv_of(r44.get());
    for (uint8_t v : {5, 6, 7}) {
        bytes in = sk44;
        // The low three bits of byte 128 are the first coefficient of s1, stored as 2 minus the
        // value. So 5 would mean -3, below the lowest allowed -2.
        in[128] = static_cast<uint8_t>((in[128] & 0xf8) | v);
        key_ptr k = new_key(kMlDsa44Type);
        EXPECT_EQ(vnr_ml_dsa_sk_decode(k.get(), in.data(), in.size()), 0) << int(v);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
    }
    key_ptr k = new_key(kMlDsa44Type);
    EXPECT_EQ(vnr_ml_dsa_sk_decode(k.get(), sk44.data(), sk44.size() - 1), 0);
    // Public keys of the wrong length, and into a key that has one.
    bytes pk = pub_of(r44.get());
    for (size_t n : {pk.size() - 1, pk.size() + 1}) {
        bytes in(n, 0);
        EXPECT_FALSE(key_from_pub(kMlDsa44Type, in)) << n;
    }
    // The bytes are this key's own public key, so the refusal comes from the key already having
    // one, not from the encoding.
    EXPECT_EQ(vnr_ml_dsa_pk_decode(r44.get(), pk.data(), pk.size()), 0);
}

TEST_F(MlDsaTest, ArithmeticBoundaries) {
    // NTT then inverse NTT multiplies by 2^32 mod q; X * X^255 = -1.
    ML_DSA_POLY a{}, b{};
    // The constant polynomial 1 comes back as the bare scale factor of the inverse: 2^32 mod
    // 8380417 = 4193792.
    a.coeff[0] = 1;
    vnr_ml_dsa_poly_ntt(&a);
    vnr_ml_dsa_poly_ntt_inverse(&a);
    EXPECT_EQ(a.coeff[0], static_cast<uint32_t>((uint64_t(1) << 32) % kMlDsaQ));
    a = ML_DSA_POLY{};
    a.coeff[1] = 1;
    b.coeff[255] = 1;
    vnr_ml_dsa_poly_ntt(&a);
    vnr_ml_dsa_poly_ntt(&b);
    // The factor seen above is absent from this product, so the multiplication has to divide by
    // 2^32 (Montgomery form) for the inverse to cancel. The ring is taken modulo X^256 + 1, hence
    // X^256 = -1, stored as q - 1. The output may be the same polynomial as an input.
    vnr_ml_dsa_poly_ntt_mult(&a, &b, &a);
    vnr_ml_dsa_poly_ntt_inverse(&a);
    EXPECT_EQ(a.coeff[0], kMlDsaQ - 1);
    for (int i = 1; i < 256; ++i) EXPECT_EQ(a.coeff[i], 0u) << i;

    // t is split as t1 * 8192 + t0 with t0 in (-4096, 4096], negatives stored modulo q. 4096 still
    // rounds down, while 4097 gives t1 = 1 and t0 = -4095. The largest t, 8380416, is exactly 1023
    // * 8192.
    const struct {
        uint32_t t, t1, t0;
    } p2r[] = {{0, 0, 0}, {4096, 0, 4096}, {4097, 1, kMlDsaQ - 4095}, {8191, 1, kMlDsaQ - 1}, {kMlDsaQ - 1, 1023, 0}};
    for (const auto &c : p2r) {
        uint32_t t1, t0;
        vnr_ml_dsa_power2round(c.t, &t1, &t0);
        EXPECT_EQ(t1, c.t1) << c.t;
        EXPECT_EQ(t0, c.t0) << c.t;
    }
    // These are (q - 1) / 88 and (q - 1) / 32. High bits count steps of twice gamma2, and a
    // remainder of exactly gamma2 stays in the lower step, so 95232 gives 0 and 95233 gives 1. For
    // q - 1 the quotient would be 44 or 16, one past the last value, and is folded to 0.
    const uint32_t g88 = 95232, g32 = 261888;
    const struct {
        uint32_t r, gamma2, r1;
    } hb[] = {{kMlDsaQ - 1, g88, 0}, {kMlDsaQ - 1, g32, 0}, {95232, g88, 0}, {95233, g88, 1},
              {261888, g32, 0},      {261889, g32, 1}};
    for (const auto &c : hb) EXPECT_EQ(vnr_ml_dsa_high_bits(c.r, c.gamma2), c.r1) << c.r;
    // r1 = 43 with r0 > 0 wraps to 0; r1 = 0 with r0 <= 0 wraps to 43.
    uint32_t r43 = 43 * 2 * g88 + 5;
    EXPECT_EQ(vnr_ml_dsa_high_bits(r43, g88), 43u);
    EXPECT_EQ(vnr_ml_dsa_use_hint(1, r43, g88), 0u);
    EXPECT_EQ(vnr_ml_dsa_use_hint(1, 0, g88), 43u);
    EXPECT_EQ(vnr_ml_dsa_use_hint(1, 0, g32), 15u);
}

// A valid ML-DSA-44 signature and where its hint section starts.
struct hinted {
    key_ptr key;
    bytes msg, sig;
    size_t hint_at;
};

hinted signature_with_hints() {
    // The hint section is the last omega + k = 84 bytes: 80 position bytes, then one running count
    // for each of the 4 polynomials.
    hinted h{key_from_seed(kMlDsa44Type, seed_of(5)), {}, {}, 2420 - 84};
    // Tries one-byte messages until the hints suit the refusal cases: two positions in polynomial
    // 0 to duplicate or swap, and a total under 80 so that an unused position byte exists to be
    // changed. Key and randomness are fixed, so each run settles on the same message.
    for (uint8_t i = 0;; ++i) {
        h.msg = {i};
        h.sig = sign(h.key.get(), mode::pure, h.msg, {}, kZeroRnd);
        // At least two ones in polynomial 0 and one in polynomial 1.
        if (h.sig[h.hint_at + 80] >= 2 && h.sig[h.hint_at + 81] > h.sig[h.hint_at + 80] &&
            h.sig[h.hint_at + 83] < 80)
            return h;
    }
}

TEST_F(MlDsaTest, HintSectionRefusals) {
    hinted h = signature_with_hints();
    ASSERT_TRUE(verify(h.key.get(), mode::pure, h.msg, {}, h.sig));
    const size_t hs = h.hint_at, omega = 80;
    // Counts are cumulative, so the last one is the number of ones in the whole signature and also
    // the index of the first unused position byte.
    const uint8_t n0 = h.sig[hs + omega], total = h.sig[hs + omega + 3];
    const struct {
        const char *what;
        std::function<void(bytes &)> change;
    } cases[] = {
        {"count byte decreases", [&](bytes &s) { s[hs + omega + 1] = static_cast<uint8_t>(n0 - 1); }},
        {"count byte above omega", [&](bytes &s) { s[hs + omega + 3] = omega + 1; }},
        {"two equal positions", [&](bytes &s) { s[hs + 1] = s[hs]; }},
        {"positions out of order", [&](bytes &s) { std::swap(s[hs], s[hs + 1]); }},
        {"nonzero unused position", [&](bytes &s) { s[hs + total] = 1; }},
        {"one byte more", [&](bytes &s) { s.push_back(0); }},
        {"one byte less", [&](bytes &s) { s.pop_back(); }},
    };
    // Each change starts from a fresh copy of the valid signature, so a refusal is due to that
    // change alone.
    for (const auto &c : cases) {
        bytes s = h.sig;
        c.change(s);
        EXPECT_FALSE(verify(h.key.get(), mode::pure, h.msg, {}, s)) << c.what;
    }
    // Any single changed byte of c~ or z.
    for (size_t at : {size_t(0), size_t(31), size_t(32), size_t(1000), hs - 1}) {
        bytes s = h.sig;
        s[at] ^= 0x10;
        EXPECT_FALSE(verify(h.key.get(), mode::pure, h.msg, {}, s)) << at;
    }
    // Positions may restart low in the next polynomial: hints encode and
    // decode with none and with exactly omega ones.
    ML_DSA_POLY z[4]{}, hint[4]{};
    uint8_t ct[32] = {}, out[2420], ct2[32];
    // Left uninitialised, so the comparison below also shows that decoding writes the zero
    // coefficients, not only the ones.
    ML_DSA_POLY z2[4], hint2[4];
    for (int ones : {0, 80}) {
        for (auto &p : hint) p = ML_DSA_POLY{};
        // 37 is odd, so the 80 indices are all different and each polynomial gets 20 ones. They
        // are not set in rising order: polynomial 0 gets 200 first and then 92.
        for (int i = 0; i < ones; ++i) hint[i % 4].coeff[(i * 37 + 200) % 256] = 1;
        ML_DSA_SIG s{{z, 4}, {hint, 4}, ct, 32};
        ASSERT_EQ(vnr_ml_dsa_sig_encode(&s, vnr_ml_dsa_params_get(kMlDsa44Type), out), 1);
        ML_DSA_SIG d{{z2, 4}, {hint2, 4}, ct2, 32};
        ASSERT_EQ(vnr_ml_dsa_sig_decode(&d, out, sizeof(out), vnr_ml_dsa_params_get(kMlDsa44Type)), 1);
        EXPECT_EQ(memcmp(hint, hint2, sizeof(hint)), 0) << ones;
    }
}

TEST_F(MlDsaTest, SigningFrontBounds) {
    for (int type : kTypes) {
        SCOPED_TRACE(vnr_ml_dsa_params_get(type)->name);
        key_ptr k = key_from_seed(type, seed_of(2));
        ASSERT_TRUE(k);
        const size_t sig_len = vnr_ml_dsa_key_get_sig_len(k.get());
        size_t len = 0;
        // A length query needs neither message nor randomness, but as the pending key showed, it
        // does need a private key.
        EXPECT_EQ(vnr_ml_dsa_sign(k.get(), 0, nullptr, 0, nullptr, 0, nullptr, 0, 1, nullptr, &len, 0), 1);
        EXPECT_EQ(len, sig_len);
        bytes out(sig_len), msg = {'m'}, rnd(32, 0x5a);
        EXPECT_EQ(vnr_ml_dsa_sign(k.get(), 0, msg.data(), 1, nullptr, 0, rnd.data(), 32, 1, out.data(), &len,
                                  sig_len - 1),
                  0);
        bytes sig = sign(k.get(), mode::pure, msg, {}, rnd);
        ASSERT_FALSE(sig.empty());
        for (size_t n : {sig_len - 1, sig_len + 1}) {
            bytes s = sig;
            s.resize(n);
            EXPECT_FALSE(verify(k.get(), mode::pure, msg, {}, s)) << n;
        }
        // Contexts of 255 and 256 bytes; another context fails; raw M'.
        bytes ctx255(255, 'c'), ctx256(256, 'c');
        bytes s255 = sign(k.get(), mode::pure, msg, ctx255, rnd);
        EXPECT_FALSE(s255.empty());
        EXPECT_TRUE(verify(k.get(), mode::pure, msg, ctx255, s255));
        EXPECT_TRUE(sign(k.get(), mode::pure, msg, ctx256, rnd).empty());
        EXPECT_FALSE(verify(k.get(), mode::pure, msg, ctx256, s255));
        bytes other = ctx255;
        // Only the last context byte differs, so the whole context must enter the hash.
        other[254] = 'd';
        EXPECT_FALSE(verify(k.get(), mode::pure, msg, other, s255));
        // M' is a zero byte, the context length in one byte, the context and the message. The
        // single length byte is why 255 is the limit.
        bytes mprime = {0, 255};
        mprime.insert(mprime.end(), ctx255.begin(), ctx255.end());
        mprime.insert(mprime.end(), msg.begin(), msg.end());
        EXPECT_TRUE(verify(k.get(), mode::raw, mprime, {}, s255));
        // Pure and raw give one signature on both sides of 1,024 bytes of M'.
        for (size_t n : {size_t(1022), size_t(1023)}) {
            bytes m(n, 0x33), mp = {0, 0};
            mp.insert(mp.end(), m.begin(), m.end());
            bytes a = sign(k.get(), mode::pure, m, {}, rnd);
            EXPECT_FALSE(a.empty());
            EXPECT_EQ(a, sign(k.get(), mode::raw, mp, {}, rnd)) << n;
        }
        // mu = SHAKE-256(tr || M') signs as the message; 63 or 65 bytes fail.
        bytes mu(64);
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        bytes pk = pub_of(k.get());
        uint8_t tr[64];
        bytes pure_mp = {0, 0, 'm'};
        // First tr is squeezed from the public key, then the same context is initialised again,
        // since a squeezed one takes no more input, and mu is squeezed from tr and M'.
        ASSERT_TRUE(EVP_DigestInit_ex2(md, k->shake256, nullptr) && EVP_DigestUpdate(md, pk.data(), pk.size()) &&
                    EVP_DigestSqueeze(md, tr, 64) && EVP_DigestInit_ex2(md, k->shake256, nullptr) &&
                    EVP_DigestUpdate(md, tr, 64) && EVP_DigestUpdate(md, pure_mp.data(), 3) &&
                    EVP_DigestSqueeze(md, mu.data(), 64));
        EVP_MD_CTX_free(md);
        // The randomness is the one used for sig, so signing mu must give those same bytes, not
        // merely a valid signature.
        EXPECT_EQ(sign(k.get(), mode::mu, mu, {}, rnd), sig);
        EXPECT_TRUE(verify(k.get(), mode::mu, mu, {}, sig));
        for (size_t n : {size_t(63), size_t(65)}) {
            bytes m = mu;
            m.resize(n);
            EXPECT_TRUE(sign(k.get(), mode::mu, m, {}, rnd).empty()) << n;
            EXPECT_FALSE(verify(k.get(), mode::mu, m, {}, sig)) << n;
        }
        // Deterministic signing repeats; a public-only key cannot sign.
        EXPECT_EQ(sign(k.get(), mode::pure, msg, {}, kZeroRnd), sign(k.get(), mode::pure, msg, {}, kZeroRnd));
        key_ptr pub = key_from_pub(type, pk);
        EXPECT_TRUE(sign(pub.get(), mode::pure, msg, {}, rnd).empty());
        EXPECT_TRUE(verify(pub.get(), mode::pure, msg, {}, sig));
        // A key with nothing loaded must refuse to verify rather than fail in some other way.
        key_ptr empty = new_key(type);
        EXPECT_FALSE(verify(empty.get(), mode::pure, msg, {}, sig));
    }
}

}  // namespace
