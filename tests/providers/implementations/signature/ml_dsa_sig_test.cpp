// The ML-DSA signatures through the front end: Wycheproof's verification
// and signing-from-seed files (contexts, external mu, the hedged case's
// rnd as "test-entropy") through EVP_PKEY_sign_message_init /
// EVP_PKEY_sign and EVP_DigestSign / EVP_DigestVerify, Botan's
// deterministic NIST sets with "deterministic" 1, the settings
// ("test-entropy", "deterministic", "mu", "message-encoding",
// "context-string") as a table, the inits' refusals, "algorithm-id", and
// signatures byte-equal to @noble/post-quantum on random keys and
// messages.  Keys are always freed after the contexts that borrow them.
#include "pq_sig_test_util.h"

#include "../../../crypto/slh_dsa/slh_dsa_test_util.h"
#include "internal/err.h"
#include "internal/ml_dsa.h"
#include "prov/proverr.h"
#include "tables/signature.h"

namespace {

using namespace pqsig;
namespace vectors = vnrtest::vectors;
using vectors::expected;

// Selections for from_fields: kPub imports a public key alone, and kPair, which includes kPub's
// bit, imports from a seed.
constexpr int kPub = 0x02, kPair = 0x03;

// One row for each parameter set. Tests that loop over kSets take the algorithm name, the vector
// file names and the dispatch table from the same row, so these must belong together.
struct set_info {
    const char *name;
    const char *file;   // the Wycheproof file part
    const char *shape;  // Botan's file part
    const VNR_DISPATCH *fns;
    // The one byte in which the expected algorithm identifiers of the three sets differ.
    unsigned char oid_last;
};
const set_info kSets[] = {
    {"ML-DSA-44", "44", "4x4", vnr_ml_dsa_44_signature_functions, 0x11},
    {"ML-DSA-65", "65", "6x5", vnr_ml_dsa_65_signature_functions, 0x12},
    {"ML-DSA-87", "87", "8x7", vnr_ml_dsa_87_signature_functions, 0x13},
};

using MlDsaSigTest = KmgmtTest;

// A case without the field reads like one with an empty field. For "ctx" that is right, since the
// default context of ML-DSA is the empty string.
bytes field_or_empty(const vectors::wycheproof_case &c, const char *name) {
    return c.test().contains(name) ? c.bytes(name) : bytes();
}

// Takes s by value, so the caller's settings stay as they were and can be used again without the
// context. An empty context adds no parameter at all.
settings with_context(const bytes &ctx, settings s = {}) {
    if (!ctx.empty()) s.push_back(octets("context-string", ctx));
    return s;
}

// For an extendable-output function out_len chooses the output length. A fixed digest writes its
// own size whatever out_len says, so there the two must agree, as with SHA3-256 and 32. A failure
// is reported as a test failure, but the caller still gets out_len bytes.
bytes digest(const char *name, const bytes &in, size_t out_len) {
    bytes out(out_len);
    mdctx_ptr md(EVP_MD_CTX_new());
    EVP_MD *alg = EVP_MD_fetch(nullptr, name, nullptr);
    // The chain stops at the first failure, so neither a null context nor a digest that was not
    // fetched is used; the later steps run on ok alone.
    bool ok = md && alg && EVP_DigestInit_ex(md.get(), alg, nullptr) == 1 &&
              EVP_DigestUpdate(md.get(), in.data(), in.size()) == 1;
    if (ok && EVP_MD_get_flags(alg) & EVP_MD_FLAG_XOF)
        ok = EVP_DigestFinalXOF(md.get(), out.data(), out.size()) == 1;
    else if (ok)
        ok = EVP_DigestFinal_ex(md.get(), out.data(), nullptr) == 1;
    EVP_MD_free(alg);
    EXPECT_TRUE(ok);
    return out;
}

// mu = H(H(pk, 64) || M', 64) (FIPS 204 Algorithm 7 line 6).
bytes mu_of(const bytes &pub, const bytes &ctx, const bytes &msg) {
    // The inner hash is 64 bytes of SHAKE256 over the public key, and M' is the message encoded
    // with its context. A mu therefore belongs to one key and one context, which the tests below
    // rely on.
    bytes in = digest("SHAKE256", pub, 64), m = encoded(ctx, msg);
    in.insert(in.end(), m.begin(), m.end());
    return digest("SHAKE256", in, 64);
}

TEST_F(MlDsaSigTest, WycheproofVerify) {
    for (const set_info &s : kSets) {
        vectors::run_wycheproof(
            std::string("wycheproof/mldsa_") + s.file + "_verify_test.json", {.algorithm = s.name, .test_keys = {}},
            [&](const vectors::wycheproof_case &c) {
                // The key belongs to the vector group but is imported anew for each case. A
                // refused import ends the case, and only a case marked invalid may end so.
                pkey_ptr pk = from_fields(libctx(), s.name, kPub, {{"pub", c.group_bytes("publicKey")}});
                if (!pk) {
                    EXPECT_EQ(expected::invalid, c.result()) << "public key refused";
                    ERR_clear_queue();
                    return;
                }
                // Both entry paths have to give the same verdict for the vector.
                for (path via : {path::message, path::digest}) {
                    int r = verify(libctx(), pk.get(), s.name, via, c.bytes("msg"), c.bytes("sig"),
                                   with_context(field_or_empty(c, "ctx")));
                    // An "acceptable" vector leaves the choice to the implementation, so neither
                    // answer is checked.
                    if (c.result() != expected::acceptable) {
                        // Comparing with r == 1 counts a failed init, such as one refusing the
                        // context, as a rejection just like a plain 0.
                        EXPECT_EQ(c.result() == expected::valid, r == 1) << r;
                    }
                }
                ERR_clear_queue();
            },
            {0});
    }
}

TEST_F(MlDsaSigTest, WycheproofSignFromSeed) {
    for (const set_info &s : kSets) {
        // Counts the cases whose seed was accepted, to alternate the paths: the first goes by
        // message, the second by digest, and so on for each set.
        int n = 0;
        vectors::run_wycheproof(
            std::string("wycheproof/mldsa_") + s.file + "_sign_seed_test.json", {.algorithm = s.name, .test_keys = {}},
            [&](const vectors::wycheproof_case &c) {
                pkey_ptr pk = from_fields(libctx(), s.name, kPair, {{"seed", c.group_bytes("privateSeed")}});
                if (!pk) {
                    EXPECT_EQ(expected::invalid, c.result()) << "seed refused";
                    ERR_clear_queue();
                    return;
                }
                // The hedged case's rnd as test entropy; the others deterministic.
                settings how = c.test().contains("rnd") ? settings{octets("test-entropy", c.bytes("rnd"))}
                                                        : settings{integer("deterministic", 1)};
                const bytes want = c.bytes("sig");
                const bool valid = c.result() == expected::valid;
                const path via = n++ % 2 ? path::digest : path::message;
                // A case may carry a message, a mu or both, and each one present is signed on its
                // own.
                if (c.test().contains("msg")) {
                    const bytes msg = c.bytes("msg"), ctx = field_or_empty(c, "ctx");
                    // with_context works on a copy, so how still has no context when the mu branch
                    // below uses it.
                    bytes sig = sign(libctx(), pk.get(), s.name, via, msg, with_context(ctx, how));
                    ERR_clear_queue();
                    // An invalid case must yield no signature; the return also skips the
                    // comparison with the expected bytes and the mu branch.
                    if (!valid) {
                        EXPECT_TRUE(sig.empty());
                        return;
                    }
                    EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(sig));
                    // Checks the vector's signature, not the one just made, so verification is
                    // tested even if signing went wrong.
                    EXPECT_EQ(1, verify(libctx(), pk.get(), s.name, via, msg, want, with_context(ctx)));
                }
                // The mu already covers the key, the context and the message, so no context is
                // passed with it, and the signature must equal the one the message gives.
                if (c.test().contains("mu") && valid) {
                    const bytes mu = c.bytes("mu");
                    how.push_back(integer("mu", 1));
                    EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(sign(libctx(), pk.get(), s.name, via, mu, how)));
                    EXPECT_EQ(1, verify(libctx(), pk.get(), s.name, via, mu, want, {integer("mu", 1)}));
                }
            },
            {0});
    }
}

// Botan's NIST sets: the 48-byte seed drives the NIST AES-256 CTR-DRBG,
// whose first 32 bytes are the key seed; public key and signature are
// compared by their SHA3-256.
TEST_F(MlDsaSigTest, BotanDeterministicKnownAnswers) {
    // The file and group names come from the shape, for example ML-DSA-4x4_Deterministic for
    // ML-DSA-44.
    for (const set_info &s : kSets) {
        const std::string group = std::string("ML-DSA-") + s.shape + "_Deterministic";
        int n = 0;
        vectors::run_botan(
            "botan/pubkey/ml-dsa-" + std::string(s.shape) + "_Deterministic.vec",
            {.keys = {{"Seed"}, {"Msg"}, {"HashPk"}, {"HashSk"}, {"HashSig"}}, .groups = {group}},
            [&](const vectors::botan_record &r) {
                // Each record starts a new generator from its own seed, so records do not depend
                // on the ones before them.
                slhtest::kat_drbg rng(r.bytes("Seed"));
                pkey_ptr pk = from_fields(libctx(), s.name, kPair, {{"seed", rng.draw(kMlDsaSeedBytes)}});
                ASSERT_TRUE(pk);
                // Checking the public key first tells a wrong key derivation apart from a wrong
                // signature.
                EXPECT_EQ(r.bytes("HashPk"), digest("SHA3-256", get_octets(pk.get(), "pub"), 32));
                const path via = n++ % 2 ? path::digest : path::message;
                bytes sig = sign(libctx(), pk.get(), s.name, via, r.bytes("Msg"), {integer("deterministic", 1)});
                EXPECT_EQ(r.bytes("HashSig"), digest("SHA3-256", sig, 32));
                EXPECT_EQ(1, verify(libctx(), pk.get(), s.name, via, r.bytes("Msg"), sig));
            },
            {0});
    }
}

// The settings of a signing and a verifying context, one case a row: the
// verdict on the message (or on M' or mu, as the row's input says).
TEST_F(MlDsaSigTest, SettingsTable) {
    pkey_ptr pk = generate(libctx(), "ML-DSA-44");
    ASSERT_TRUE(pk);
    const bytes msg = pattern(100, 3), abc = {'a', 'b', 'c'}, pub = get_octets(pk.get(), "pub");
    // What is handed to sign or verify: the plain message, M' built with context "abc", or the mu
    // of this key, "abc" and the message.
    enum class input { message, encoded_abc, mu_abc };
    // Signing and verifying have separate settings and inputs, so a row can sign in one form and
    // verify in another. When expect is not -1 it is the exact answer of verify, so an error code
    // does not pass for a 0.
    struct row {
        const char *what;
        settings sign_with;
        input signed_input;
        settings verify_with;
        input verified_input;
        int expect;  // -1: signing fails
    };
    // The longest context is 255 bytes because M' stores its length in one byte. In "mu is no
    // message" the same 64 bytes are given on both sides, but the verifier lacks the "mu" setting
    // and hashes them as an ordinary message, so the answer is 0.
    const std::vector<row> rows = {
        {"same context", {octets("context-string", abc)}, input::message, {octets("context-string", abc)},
         input::message, 1},
        {"context on one side only", {octets("context-string", abc)}, input::message, {}, input::message, 0},
        {"other context", {octets("context-string", abc)}, input::message, {octets("context-string", {'a'})},
         input::message, 0},
        {"255-byte context", {octets("context-string", bytes(255, 9))}, input::message,
         {octets("context-string", bytes(255, 9))}, input::message, 1},
        {"256-byte context refused", {octets("context-string", bytes(256, 9))}, input::message, {}, input::message,
         -1},
        {"encoding 0 signs M' as given", {integer("message-encoding", 0)}, input::encoded_abc,
         {octets("context-string", abc)}, input::message, 1},
        {"encoding 0 verifies M' as given", {octets("context-string", abc)}, input::message,
         {integer("message-encoding", 0)}, input::encoded_abc, 1},
        {"encoding 0 is not the encoded form", {integer("message-encoding", 0)}, input::message, {}, input::message,
         0},
        {"mu signed, message verified", {integer("mu", 1)}, input::mu_abc, {octets("context-string", abc)},
         input::message, 1},
        {"message signed, mu verified", {octets("context-string", abc)}, input::message, {integer("mu", 1)},
         input::mu_abc, 1},
        {"mu is no message", {integer("mu", 1)}, input::mu_abc, {}, input::mu_abc, 0},
        {"31-byte test entropy refused", {octets("test-entropy", bytes(31, 1))}, input::message, {}, input::message,
         -1},
        {"33-byte test entropy refused", {octets("test-entropy", bytes(33, 1))}, input::message, {}, input::message,
         -1},
        {"test entropy", {octets("test-entropy", bytes(32, 1))}, input::message, {}, input::message, 1},
    };
    auto bytes_of = [&](input in) {
        return in == input::message ? msg : in == input::encoded_abc ? encoded(abc, msg) : mu_of(pub, abc, msg);
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        for (path via : {path::message, path::digest}) {
            bytes sig = sign(libctx(), pk.get(), "ML-DSA-44", via, bytes_of(r.signed_input), r.sign_with);
            // Where signing must fail, it must also leave an error on the queue. The row then goes
            // on to the next path, as there is nothing to verify.
            if (r.expect < 0) {
                EXPECT_TRUE(sig.empty());
                EXPECT_NE(0u, ERR_peek_oldest_code());
                ERR_clear_queue();
                continue;
            }
            // 2420 bytes is the signature size of ML-DSA-44, the set of the key used by all rows.
            ASSERT_EQ(2420u, sig.size());
            EXPECT_EQ(r.expect, verify(libctx(), pk.get(), "ML-DSA-44", via, bytes_of(r.verified_input), sig,
                                       r.verify_with));
            // Errors from a rejected signature must not stay behind, since a later row checks that
            // its own refusal queued one.
            ERR_clear_queue();
        }
    }
}

// "deterministic" 1 is rnd of zeros; 2, like 0, draws rnd; test entropy
// fixes it; a refused test entropy leaves none.
TEST_F(MlDsaSigTest, RandomnessChoices) {
    pkey_ptr pk = generate(libctx(), "ML-DSA-65");
    ASSERT_TRUE(pk);
    const bytes msg = pattern(33, 1);
    // Key and message are the same in each call, so two results can differ only through the
    // randomness the settings choose.
    auto sig = [&](settings s) { return sign(libctx(), pk.get(), "ML-DSA-65", path::message, msg, std::move(s)); };
    const bytes det = sig({integer("deterministic", 1)});
    ASSERT_FALSE(det.empty());
    EXPECT_EQ(det, sig({integer("deterministic", 1)}));
    EXPECT_EQ(det, sig({octets("test-entropy", bytes(32, 0))}));
    // Two draws of 32 random bytes do not repeat in practice, so equal signatures would mean that
    // 2 was taken for deterministic.
    EXPECT_NE(sig({integer("deterministic", 2)}), sig({integer("deterministic", 2)}));
    EXPECT_NE(sig({}), sig({}));
    const bytes fixed = sig({octets("test-entropy", bytes(32, 0x5a))});
    // Test entropy wins over "deterministic" 1 when both are given; the inequality below shows
    // that the two would otherwise give different signatures.
    EXPECT_EQ(fixed, sig({octets("test-entropy", bytes(32, 0x5a)), integer("deterministic", 1)}));
    EXPECT_NE(det, fixed);

    // The raw context is kept over several calls, which shows what one setting leaves behind for
    // the next.
    raw_ctx raw(vnr_ml_dsa_65_signature_functions, libctx());
    ASSERT_EQ(1, raw.msg_init(pk->keydata, {octets("test-entropy", bytes(32, 0x5a))}));
    EXPECT_EQ(fixed, raw.sign(msg));
    // The refused 31 bytes must also drop the 32 accepted at init.
    EXPECT_EQ(0, raw.set({octets("test-entropy", bytes(31, 0x5a))}));
    EXPECT_EQ(prov_code(PROV_R_INVALID_SEED_LENGTH), ERR_peek_oldest_code());
    ERR_clear_queue();
    // If the old entropy were still held, a and b would both equal fixed; if the refused bytes
    // were used, a and b would equal each other.
    bytes a = raw.sign(msg), b = raw.sign(msg);
    EXPECT_NE(a, b);
    EXPECT_NE(fixed, a);
}

// "mu" given at init outlives the init's reset; "mu" set earlier does not.
TEST_F(MlDsaSigTest, MuIsResetByEveryInit) {
    pkey_ptr pk = generate(libctx(), "ML-DSA-44");
    ASSERT_TRUE(pk);
    // The mu is built with an empty context, matching the signature below, which is made without
    // one.
    const bytes msg = pattern(20, 2), mu = mu_of(get_octets(pk.get(), "pub"), {}, msg);
    const bytes want = sign(libctx(), pk.get(), "ML-DSA-44", path::message, msg, {integer("deterministic", 1)});
    ASSERT_FALSE(want.empty());
    raw_ctx raw(vnr_ml_dsa_44_signature_functions, libctx());
    // "deterministic" is given only here, yet the later signatures must still equal want: an init
    // resets "mu" but keeps this setting.
    ASSERT_EQ(1, raw.msg_init(pk->keydata, {integer("deterministic", 1), integer("mu", 1)}));
    EXPECT_EQ(want, raw.sign(mu));
    EXPECT_EQ(1, raw.set({integer("mu", 1)}));
    // If "mu" survived this init, the 20-byte message would be refused for not being 64 bytes
    // long.
    ASSERT_EQ(1, raw.msg_init(pk->keydata));
    EXPECT_EQ(want, raw.sign(msg));
    EXPECT_EQ(1, raw.set({integer("mu", 1)}));
    // The digest init must reset "mu" as well, here with a null key, which keeps the one already
    // held.
    ASSERT_EQ(1, raw.digest_init(nullptr, nullptr));
    EXPECT_EQ(want, raw.sign(msg));
    // With "mu" the input is the 64-byte mu: another length is refused
    // with a reason (the core's refusal was 0 alone).
    ASSERT_EQ(1, raw.msg_init(pk->keydata, {integer("mu", 1)}));
    ERR_clear_queue();
    // The message has 20 bytes, so it cannot be a mu.
    EXPECT_TRUE(raw.sign(msg).empty());
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_FAILED_TO_SIGN), ERR_peek_newest_code());
    ERR_clear_queue();
}

TEST_F(MlDsaSigTest, InitRefusals) {
    pkey_ptr k44 = generate(libctx(), "ML-DSA-44"), k65 = generate(libctx(), "ML-DSA-65");
    ASSERT_TRUE(k44 && k65);
    raw_ctx raw(vnr_ml_dsa_44_signature_functions, libctx());
    // The context is for ML-DSA-44, so the ML-DSA-65 key is the one of the wrong set and the
    // ML-DSA-44 key the right one.
    expect_init_refusals(raw, k65->keydata, k44->keydata, "ML-DSA");
    // An empty digest name counts as none. The null key in the next call works only because this
    // init has left a key in the context.
    EXPECT_EQ(1, raw.digest_init("", k44->keydata));
    EXPECT_EQ(1, raw.digest_init(nullptr, nullptr));
    // Through the front end.
    mdctx_ptr md(EVP_MD_CTX_new());
    // ML-DSA takes the message itself, so naming a digest makes the init fail.
    EXPECT_NE(1, EVP_DigestSignInit_ex(md.get(), nullptr, "SHA2-256", libctx(), nullptr, k44.get(), nullptr));
    ERR_clear_queue();
    // A NULL context fails get and set; an empty array succeeds.
    VNR_PARAM none[] = {VNR_PARAM_make_end()};
    EXPECT_EQ(0, raw.fn<vnr::func::SIGNATURE_SET_CTX_PARAMS>()(nullptr, none));
    EXPECT_EQ(0, raw.fn<vnr::func::SIGNATURE_GET_CTX_PARAMS>()(nullptr, none));
    EXPECT_EQ(1, raw.fn<vnr::func::SIGNATURE_SET_CTX_PARAMS>()(raw.get(), none));
    // A public key does not sign; a short buffer is refused.
    pkey_ptr pub = from_fields(libctx(), "ML-DSA-44", kPub, {{"pub", get_octets(k44.get(), "pub")}});
    ASSERT_TRUE(pub);
    // The key was imported from its public part alone, so the result is empty.
    EXPECT_TRUE(sign(libctx(), pub.get(), "ML-DSA-44", path::message, {1, 2, 3}).empty());
    ERR_clear_queue();
    // Starts from a good init, so that the refusal below can come only from the buffer: 100 bytes
    // where 2420 are needed.
    ASSERT_EQ(1, raw.msg_init(k44->keydata));
    unsigned char small[100];
    size_t len = 0;
    const unsigned char m[1] = {0};
    EXPECT_EQ(0, raw.fn<vnr::func::SIGNATURE_SIGN>()(raw.get(), small, &len, sizeof small, m, 1));
    EXPECT_EQ(prov_code(PROV_R_OUTPUT_BUFFER_TOO_SMALL), ERR_peek_oldest_code());
    ERR_clear_queue();
}

// "algorithm-id": none before an init, then the key's identifier (RFC
// 9881: the OID with absent parameters), also through the front end.
TEST_F(MlDsaSigTest, AlgorithmIdentifier) {
    for (const set_info &s : kSets) {
        SCOPED_TRACE(s.name);
        pkey_ptr pk = generate(libctx(), s.name);
        ASSERT_TRUE(pk);
        const bytes want = {0x30, 0x0b, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, s.oid_last};
        raw_ctx raw(s.fns, libctx());
        // Before an init the context has no key, and the identifier reads as empty.
        EXPECT_EQ(bytes(), raw.algorithm_id());
        ASSERT_EQ(1, raw.msg_init(pk->keydata));
        EXPECT_EQ(want, raw.algorithm_id());
        // The copy keeps the identifier and signs alike.
        void *dup = raw.fn<vnr::func::SIGNATURE_DUPCTX>()(raw.get());
        // The test owns the copy and has to free it through the dispatch table, as it does below.
        ASSERT_NE(nullptr, dup);
        // The copy was made before this setting, so each context needs its own "deterministic" 1.
        // Without it both would draw random bytes and the signatures would differ.
        EXPECT_EQ(1, raw.set({integer("deterministic", 1)}));
        int one = 1;
        VNR_PARAM det[] = {VNR_PARAM_make_int("deterministic", &one), VNR_PARAM_make_end()};
        EXPECT_EQ(1, raw.fn<vnr::func::SIGNATURE_SET_CTX_PARAMS>()(dup, det));
        EXPECT_EQ(raw.sign({7}), raw.sign_with(dup, {7}));
        raw.fn<vnr::func::SIGNATURE_FREECTX>()(dup);

        sig_ptr algo(EVP_SIGNATURE_fetch(libctx(), s.name, nullptr));
        pctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(libctx(), pk.get(), nullptr));
        ASSERT_TRUE(algo && ctx);
        ASSERT_EQ(1, EVP_PKEY_sign_message_init(ctx.get(), algo.get(), nullptr));
        // Larger than the identifier on purpose: return_size tells how much was written, and only
        // that part is compared.
        unsigned char buf[64];
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("algorithm-id", buf, sizeof buf), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_get_params(ctx.get(), p));
        EXPECT_EQ(want, bytes(buf, buf + p[0].return_size));
    }
}

// Random keys, messages and contexts: deterministic and fixed-rnd
// signatures byte-equal to @noble/post-quantum's.
TEST_F(MlDsaSigTest, ByteEqualToNoble) {
    // Without what the peer needs to run, the test is skipped with the reason, not failed.
    if (std::string why = noble_sign_missing(); !why.empty()) GTEST_SKIP() << why;
    std::vector<noble_case> cases;
    std::vector<bytes> ours;
    for (const set_info &s : kSets) {
        // Messages have 1, 98, 195 and 292 bytes and contexts 0, 40, 80 and 120. Odd rounds use a
        // random rnd and even ones are deterministic; rounds 0 and 1 go by message, 2 and 3 by
        // digest, so each path gets both kinds.
        for (int i = 0; i < 4; ++i) {
            pkey_ptr pk = generate(libctx(), s.name);
            ASSERT_TRUE(pk);
            noble_case c{s.name, get_octets(pk.get(), "priv"), random_bytes(1 + 97 * i), random_bytes(i * 40), {}};
            settings how = with_context(c.ctx);
            if (i % 2) {
                c.rnd = random_bytes(32);
                how.push_back(octets("test-entropy", *c.rnd));
            } else {
                how.push_back(integer("deterministic", 1));
            }
            // Signing comes before c is moved into cases. Both vectors grow together, so an index
            // names the same case in each.
            ours.push_back(sign(libctx(), pk.get(), s.name, i < 2 ? path::message : path::digest, c.msg, how));
            cases.push_back(std::move(c));
        }
    }
    // All twelve cases go to the peer in one call, and the answers are matched by position. The
    // size check stops the test before the loop could read past a shorter list.
    std::vector<bytes> theirs = noble_sign(cases);
    ASSERT_EQ(cases.size(), theirs.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(vectors::to_hex(theirs[i]), vectors::to_hex(ours[i])) << cases[i].set << " case " << i;
}

}  // namespace
