// The SLH-DSA signatures through the front end: Botan's slh_dsa.vec for
// the six "f" sets (the "s" sets are slh_dsa_sig_slow_test), the settings
// ("test-entropy" of n bytes, "deterministic", "message-encoding",
// "context-string"), the inits' refusals, a second init on the same
// context, "algorithm-id" of the twelve sets, and signatures byte-equal to
// @noble/post-quantum.  Keys are always freed after the contexts that
// borrow them.
#include "slh_dsa_sig_test_util.h"

#include "prov/proverr.h"
#include "tables/signature.h"

namespace {

using namespace pqsig;
namespace vectors = vnrtest::vectors;

constexpr int kPub = 0x02;

// In the order of kSlhSets (and of the object identifiers .20 to .31).
const VNR_DISPATCH *const kFns[] = {
    vnr_slh_dsa_sha2_128s_signature_functions,  vnr_slh_dsa_sha2_128f_signature_functions,
    vnr_slh_dsa_sha2_192s_signature_functions,  vnr_slh_dsa_sha2_192f_signature_functions,
    vnr_slh_dsa_sha2_256s_signature_functions,  vnr_slh_dsa_sha2_256f_signature_functions,
    vnr_slh_dsa_shake_128s_signature_functions, vnr_slh_dsa_shake_128f_signature_functions,
    vnr_slh_dsa_shake_192s_signature_functions, vnr_slh_dsa_shake_192f_signature_functions,
    vnr_slh_dsa_shake_256s_signature_functions, vnr_slh_dsa_shake_256f_signature_functions,
};

using SlhDsaSigTest = KmgmtTest;

// A key pair of the set generated from a fixed seed (SK.seed, SK.prf,
// PK.seed); the tests that sign use "f" sets only.
pkey_ptr key_of(VNR_LIB_CTX *libctx, const slh_set &s, unsigned char start) {
    return generate(libctx, s.name, {{"seed", pattern(3 * s.n, start)}});
}

// A public key of the set: enough for an init, with no tree to compute.
pkey_ptr pub_of(VNR_LIB_CTX *libctx, const slh_set &s) {
    return from_fields(libctx, s.name, 0x02, {{"pub", pattern(2 * s.n, 1)}});
}

TEST_F(SlhDsaSigTest, BotanFastSets) { run_botan_slh_dsa(libctx(), true); }

// The settings of a signing and a verifying context, one case a row.
TEST_F(SlhDsaSigTest, SettingsTable) {
    const slh_set &s = kSlhSets[1];  // SLH-DSA-SHA2-128f
    pkey_ptr pk = key_of(libctx(), s, 1);
    ASSERT_TRUE(pk);
    const bytes msg = pattern(50, 9), abc = {'a', 'b', 'c'}, m_prime = encoded(abc, msg);
    struct row {
        const char *what;
        settings sign_with;
        bool sign_encoded;
        settings verify_with;
        bool verify_encoded;
        int expect;  // -1: signing fails
    };
    const std::vector<row> rows = {
        {"same context", {octets("context-string", abc)}, false, {octets("context-string", abc)}, false, 1},
        {"context on one side only", {octets("context-string", abc)}, false, {}, false, 0},
        {"256-byte context refused", {octets("context-string", bytes(256, 1))}, false, {}, false, -1},
        {"encoding 0 signs M' as given", {integer("message-encoding", 0)}, true, {octets("context-string", abc)},
         false, 1},
        {"encoding 0 verifies M' as given", {octets("context-string", abc)}, false,
         {integer("message-encoding", 0)}, true, 1},
        {"encoding 0 is not the encoded form", {integer("message-encoding", 0)}, false, {}, false, 0},
        {"15-byte test entropy refused", {octets("test-entropy", bytes(15, 1))}, false, {}, false, -1},
        {"32-byte test entropy refused", {octets("test-entropy", bytes(32, 1))}, false, {}, false, -1},
        {"n-byte test entropy", {octets("test-entropy", bytes(16, 1))}, false, {}, false, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        bytes sig = sign(libctx(), pk.get(), s.name, path::message, r.sign_encoded ? m_prime : msg, r.sign_with);
        ERR_clear_queue();
        if (r.expect < 0) {
            EXPECT_TRUE(sig.empty());
            continue;
        }
        ASSERT_EQ(static_cast<size_t>(s.max_size), sig.size());
        EXPECT_EQ(r.expect, verify(libctx(), pk.get(), s.name, path::digest, r.verify_encoded ? m_prime : msg, sig,
                                   r.verify_with));
        ERR_clear_queue();
    }
}

TEST_F(SlhDsaSigTest, RandomnessChoices) {
    const slh_set &s = kSlhSets[7];  // SLH-DSA-SHAKE-128f
    pkey_ptr pk = key_of(libctx(), s, 2);
    ASSERT_TRUE(pk);
    const bytes msg = pattern(10, 4);
    auto sig = [&](settings how) { return sign(libctx(), pk.get(), s.name, path::message, msg, std::move(how)); };
    const bytes det = sig({integer("deterministic", 1)});
    ASSERT_FALSE(det.empty());
    EXPECT_EQ(det, sig({integer("deterministic", 1)}));
    EXPECT_NE(sig({integer("deterministic", 0)}), sig({integer("deterministic", 0)}));
    // Deterministic signing uses PK.seed as the randomness (FIPS 205
    // Algorithm 19 line 2).
    const bytes pub = get_octets(pk.get(), "pub");
    EXPECT_EQ(det, sig({octets("test-entropy", bytes(pub.begin(), pub.begin() + 16))}));
}

// Test entropy must have n bytes of the context's key, and a context needs
// a key for it; a refusal leaves no entry.
TEST_F(SlhDsaSigTest, TestEntropyLengthFollowsTheKey) {
    pkey_ptr k128 = pub_of(libctx(), kSlhSets[0]), k192 = pub_of(libctx(), kSlhSets[2]);
    ASSERT_TRUE(k128 && k192);
    raw_ctx c128(kFns[0], libctx()), c192(kFns[2], libctx());
    EXPECT_EQ(0, c128.set({octets("test-entropy", bytes(16, 1))}));
    EXPECT_EQ(1, c128.msg_init(k128->keydata, {octets("test-entropy", bytes(16, 1))}));
    EXPECT_EQ(0, c192.msg_init(k192->keydata, {octets("test-entropy", bytes(16, 1))}));
    EXPECT_EQ(1, c192.set({octets("test-entropy", bytes(24, 1))}));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(SlhDsaSigTest, InitRefusalsAndReinit) {
    pkey_ptr sha2 = key_of(libctx(), kSlhSets[1], 5), shake = key_of(libctx(), kSlhSets[7], 5),
             sha2b = key_of(libctx(), kSlhSets[1], 6);
    ASSERT_TRUE(sha2 && shake && sha2b);
    raw_ctx raw(kFns[1], libctx());
    expect_init_refusals(raw, shake->keydata, sha2->keydata, "SLH-DSA");
    // Two inits with keys of the set: the second key's hashing state signs
    // (the first one's freed, which the leak check sees).
    const bytes msg = {1, 2, 3};
    ASSERT_EQ(1, raw.msg_init(sha2->keydata, {integer("deterministic", 1)}));
    ASSERT_EQ(1, raw.msg_init(sha2b->keydata));
    const bytes sig = raw.sign(msg);
    EXPECT_EQ(sig, sign(libctx(), sha2b.get(), kSlhSets[1].name, path::message, msg, {integer("deterministic", 1)}));
    EXPECT_EQ(1, raw.verify(msg, sig));
    // A new start with the same key keeps its hashing state and signs
    // alike; back on the first key, that key's signature.
    ASSERT_EQ(1, raw.msg_init(sha2b->keydata));
    EXPECT_EQ(sig, raw.sign(msg));
    ASSERT_EQ(1, raw.msg_init(sha2->keydata));
    const bytes first = raw.sign(msg);
    EXPECT_EQ(first, sign(libctx(), sha2.get(), kSlhSets[1].name, path::message, msg, {integer("deterministic", 1)}));
    EXPECT_NE(first, sig);
    ASSERT_EQ(1, raw.msg_init(sha2b->keydata));
    // A digest init without a key keeps the context's key.
    ASSERT_EQ(1, raw.digest_init("", nullptr));
    EXPECT_EQ(1, raw.verify(msg, sig));
    // The copy has a hashing state of its own and signs alike.
    void *dup = raw.fn<vnr::func::SIGNATURE_DUPCTX>()(raw.get());
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(sig, raw.sign_with(dup, msg));
    raw.fn<vnr::func::SIGNATURE_FREECTX>()(dup);
    // A public key does not sign.
    pkey_ptr pub = from_fields(libctx(), kSlhSets[1].name, kPub, {{"pub", get_octets(sha2.get(), "pub")}});
    ASSERT_TRUE(pub);
    EXPECT_TRUE(sign(libctx(), pub.get(), kSlhSets[1].name, path::message, msg).empty());
    ERR_clear_queue();
}

// "algorithm-id" of each set (RFC 9909: the OID, parameters absent), none
// before an init, and through the front end.
TEST_F(SlhDsaSigTest, AlgorithmIdentifier) {
    for (size_t i = 0; i < 12; ++i) {
        const slh_set &s = kSlhSets[i];
        SCOPED_TRACE(s.name);
        pkey_ptr pk = pub_of(libctx(), s);
        ASSERT_TRUE(pk);
        const bytes want = {0x30, 0x0b, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                            0x65, 0x03, 0x04, 0x03, static_cast<unsigned char>(0x14 + i)};
        raw_ctx raw(kFns[i], libctx());
        EXPECT_EQ(bytes(), raw.algorithm_id());
        ASSERT_EQ(1, raw.msg_init(pk->keydata));
        EXPECT_EQ(want, raw.algorithm_id());
        sig_ptr algo(EVP_SIGNATURE_fetch(libctx(), s.name, nullptr));
        pctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(libctx(), pk.get(), nullptr));
        ASSERT_TRUE(algo && ctx);
        ASSERT_EQ(1, EVP_PKEY_verify_message_init(ctx.get(), algo.get(), nullptr));
        unsigned char buf[64];
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("algorithm-id", buf, sizeof buf), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_get_params(ctx.get(), p));
        EXPECT_EQ(want, bytes(buf, buf + p[0].return_size));
    }
    const bytes shake256f = {0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, 0x1F};
    pkey_ptr pk = pub_of(libctx(), kSlhSets[11]);
    raw_ctx raw(vnr_slh_dsa_shake_256f_signature_functions, libctx());
    ASSERT_EQ(1, raw.msg_init(pk->keydata));
    EXPECT_EQ(shake256f, raw.algorithm_id());
}

// The "f" sets on random keys, messages and contexts: deterministic and
// fixed-randomness signatures byte-equal to @noble/post-quantum's.
TEST_F(SlhDsaSigTest, ByteEqualToNoble) {
    if (std::string why = noble_sign_missing(); !why.empty()) GTEST_SKIP() << why;
    std::vector<noble_case> cases;
    std::vector<bytes> ours;
    int i = 0;
    for (const slh_set &s : kSlhSets) {
        if (!fast(s)) continue;
        pkey_ptr pk = generate(libctx(), s.name);
        ASSERT_TRUE(pk);
        noble_case c{s.name, get_octets(pk.get(), "priv"), random_bytes(1 + 61 * i), random_bytes(i * 9), {}};
        settings how;
        if (!c.ctx.empty()) how.push_back(octets("context-string", c.ctx));
        if (i % 2) {
            c.rnd = random_bytes(s.n);
            how.push_back(octets("test-entropy", *c.rnd));
        } else {
            how.push_back(integer("deterministic", 1));
        }
        ours.push_back(sign(libctx(), pk.get(), s.name, i % 3 ? path::message : path::digest, c.msg, how));
        cases.push_back(std::move(c));
        ++i;
    }
    std::vector<bytes> theirs = noble_sign(cases);
    ASSERT_EQ(cases.size(), theirs.size());
    for (size_t j = 0; j < cases.size(); ++j)
        EXPECT_EQ(vectors::to_hex(theirs[j]), vectors::to_hex(ours[j])) << cases[j].set;
}

}  // namespace
