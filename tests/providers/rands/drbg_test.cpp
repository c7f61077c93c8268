// The DRBGs through a TEST-RAND parent: HMAC_DRBG against the NIST CAVS
// answers in Botan's file (instantiate, reseed, two generates), prediction
// resistance, the limits each mechanism derives from its digest or cipher,
// an entropy failure and the recovery from it, and HMAC-DRBG-KDF.

#include "mac_kdf_fixture.h"
#include "prov/proverr.h"
#include "vectors.h"

#include "dravik/evp_rand.h"
#include "dravik/rand.h"

#include <cstring>

#ifdef VNR_HAVE_DRBG_PEERS
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/hmac_drbg.h>
#include <mbedtls/md.h>
#include <nettle/nettle-meta.h>
#endif

using namespace mactest;
namespace vectors = vnrtest::vectors;

namespace {

// Packs a library number and a reason into one error code: 57 sits from bit 23 up, so reason 100
// becomes 478150656 + 100. Tests compare the whole packed value, so a right reason raised under
// another library still fails.
constexpr uint32_t prov_code(int reason) { return (57u << 23) | static_cast<uint32_t>(reason); }

// A generator context with its method reference dropped.
EVP_RAND_CTX *make(const char *name, EVP_RAND_CTX *parent) {
    // Null comes back both for a name that cannot be fetched and for a context that cannot be
    // made, so callers test just the result. Freeing r straight after relies on the context
    // holding its own reference to the method.
    EVP_RAND *r = EVP_RAND_fetch(nullptr, name, nullptr);
    if (!r) return nullptr;
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(r, parent);
    EVP_RAND_free(r);
    return ctx;
}

// Loads entropy and nonce into a TEST-RAND context.
// An empty nonce leaves the loaded one as it is.
bool load(EVP_RAND_CTX *t, const bytes &entropy, const bytes &nonce) {
    // Far above the 256 bits the generators here reach, so a parent filled by load is not refused
    // for its strength.
    unsigned int strength = 1024;
    // With an empty nonce the third slot becomes the end marker and the fourth is not reached.
    // Tests call this again on a parent that has already served its bytes, and rely on the new
    // entropy being served from its start.
    VNR_PARAM p[4] = {VNR_PARAM_make_uint("strength", &strength), octets("test_entropy", entropy),
                      nonce.empty() ? VNR_PARAM_make_end() : octets("test_nonce", nonce), VNR_PARAM_make_end()};
    return EVP_RAND_CTX_set_params(t, p) == 1;
}

// Owns both contexts of one test case. The generator goes first because it draws on the parent,
// which must therefore outlive it. Either member can still be null when the set-up stops half way.
struct Chain {
    EVP_RAND_CTX *parent = nullptr, *drbg = nullptr;
    ~Chain() {
        EVP_RAND_CTX_free(drbg);
        EVP_RAND_CTX_free(parent);
    }
};

// The helper build reports failure by its return value and asserts nothing, so refusal tests can
// expect false from it and then read the reason off the error queue.
class DrbgTest : public MacKdfTest {
protected:
    // A DRBG of the given kind under a fresh TEST-RAND parent holding
    // entropy and nonce, instantiated with settings and no personalisation;
    // no automatic reseeds.
    bool build(Chain &c, const char *kind, std::vector<VNR_PARAM> settings, const bytes &entropy,
               const bytes &nonce) {
        // The parent has to be loaded and instantiated before the generator is, since the
        // generator's own instantiation asks it for nonce and entropy. On an early return the
        // Chain still owns what was made.
        if (!(c.parent = make("TEST-RAND", nullptr)) || !load(c.parent, entropy, nonce) ||
            !EVP_RAND_instantiate(c.parent, 0, 0, nullptr, 0, nullptr))
            return false;
        if (!(c.drbg = make(kind, c.parent))) return false;
        // The settings carry pointers to these two values, which static storage keeps valid after
        // build returns. An automatic reseed would ask the parent for entropy it has already
        // spent, or shift the output away from the expected answers.
        static unsigned int zero = 0;
        static int64_t zero_time = 0;
        // Callers pass their settings without an end marker, because these entries are appended
        // behind them and the marker must come last. The vector is a copy, so the caller's list
        // does not grow.
        settings.push_back(VNR_PARAM_make_uint("reseed_requests", &zero));
        settings.push_back(VNR_PARAM_make_int64("reseed_time_interval", &zero_time));
        settings.push_back(VNR_PARAM_make_end());
        // A non-null pointer with length zero passes an explicitly empty personalisation string
        // instead of a null one. Any extra bytes in the seed material would change the output and
        // break the known answers.
        static const unsigned char none = 0;
        return EVP_RAND_instantiate(c.drbg, 0, 0, &none, 0, settings.data()) == 1;
    }
    // The size is written through the pointer in the parameter. If the mechanism ignores the key,
    // v stays 0 and the comparison in the caller fails, as the expected values there are non-zero.
    static size_t get_size(EVP_RAND_CTX *c, const char *key) {
        size_t v = 0;
        VNR_PARAM p[2] = {VNR_PARAM_make_size_t(key, &v), VNR_PARAM_make_end()};
        EXPECT_TRUE(EVP_RAND_CTX_get_params(c, p));
        return v;
    }
};

TEST_F(DrbgTest, HmacDrbgMatchesNistAnswers) {
    int ran = 0;
    // EntropyInput is entropy, nonce and personalisation string in one, and
    // EntropyInputReseed the reseed's entropy and additional input: HMAC_DRBG
    // only ever sees their concatenation, so they are served as entropy and
    // nonce alone.
    vectors::run_botan("botan/rng/hmac_drbg.vec",
                       {.keys = {{"EntropyInput"},
                                 {"EntropyInputReseed"},
                                 {"AdditionalInput1", vectors::kind::hex, true},
                                 {"AdditionalInput2", vectors::kind::hex, true},
                                 {"Out"}}},
                       [&](const vectors::botan_record &r) {
                           // The one group name translated by hand; the others go through
                           // botan_digest. A digest that is not offered skips its record without a
                           // failure, which the count after the run makes up for.
                           std::string md = r.group() == "SHA-512-224" ? "SHA2-512/224" : botan_digest(r.group());
                           if (!have_digest(md.c_str())) return;
                           bytes in = r.bytes("EntropyInput"), reseed = r.bytes("EntropyInputReseed"),
                                 out = r.bytes("Out");
                           // The CAVS nonce is half as long as the entropy.
                           size_t elen = in.size() * 2 / 3;
                           // Each record gets its own parent and generator, freed when the lambda
                           // returns. A failed ASSERT leaves just the lambda, so that record is
                           // not counted.
                           Chain c;
                           // With 48 bytes of EntropyInput, elen is 48 * 2 / 3 = 32: the first 32
                           // bytes become the entropy and the last 16 the nonce.
                           ASSERT_TRUE(build(c, "HMAC-DRBG", {utf8("mac", "HMAC"), utf8("digest", md.c_str())},
                                             bytes(in.begin(), in.begin() + elen), bytes(in.begin() + elen, in.end())))
                               << r.where();
                           // The parent's first stock went into the instantiation, so the reseed
                           // bytes must be loaded before the reseed asks for them. The empty nonce
                           // leaves the nonce alone, as a reseed takes none.
                           ASSERT_TRUE(load(c.parent, reseed, {}));
                           ASSERT_TRUE(EVP_RAND_reseed(c.drbg, 0, nullptr, 0, nullptr, 0)) << r.where();
                           bytes got(out.size()), ad1, ad2;
                           if (r.has("AdditionalInput1")) ad1 = r.bytes("AdditionalInput1");
                           if (r.has("AdditionalInput2")) ad2 = r.bytes("AdditionalInput2");
                           ASSERT_TRUE(
                               EVP_RAND_generate(c.drbg, got.data(), got.size(), 0, 0, ad1.data(), ad1.size()));
                           // Writes over the first result on purpose: the file's answer is that of
                           // the second call, and the first one serves to move the state on.
                           ASSERT_TRUE(
                               EVP_RAND_generate(c.drbg, got.data(), got.size(), 0, 0, ad2.data(), ad2.size()));
                           EXPECT_EQ(hex(out.data(), out.size()), hex(got.data(), got.size())) << r.where();
                           ++ran;
                       });
    // Skipped records raise no failure, so without this floor a broken name mapping or a nearly
    // empty vector file would pass.
    EXPECT_GT(ran, 100);
}

// Prediction resistance reseeds from the parent before generating: the
// same as an explicit reseed followed by a plain generate.
TEST_F(DrbgTest, PredictionResistanceReseedsFirst) {
    bytes e(32, 0x11), n(16, 0x22), e2(32, 0x33);
    for (const char *md : {"SHA2-256", "SHA1"}) {
        Chain a, b;
        ASSERT_TRUE(build(a, "HMAC-DRBG", {utf8("mac", "HMAC"), utf8("digest", md)}, e, n));
        ASSERT_TRUE(build(b, "HMAC-DRBG", {utf8("mac", "HMAC"), utf8("digest", md)}, e, n));
        // Both parents are refilled with the same bytes after the build, so the two reseeds being
        // compared take in identical entropy.
        ASSERT_TRUE(load(a.parent, e2, n) && load(b.parent, e2, n));
        // 40 bytes need more than one digest block: exactly two of SHA1's 20 bytes, and two of
        // SHA2-256's 32 with the second cut short.
        unsigned char x[40], y[40];
        // The fifth argument asks for prediction resistance. The additional input stays empty
        // because such a request spends it in the reseed, and the two separate calls below would
        // then have to pass it there too.
        ASSERT_TRUE(EVP_RAND_generate(a.drbg, x, sizeof x, 0, 1, nullptr, 0));
        ASSERT_TRUE(EVP_RAND_reseed(b.drbg, 0, nullptr, 0, nullptr, 0));
        ASSERT_TRUE(EVP_RAND_generate(b.drbg, y, sizeof y, 0, 0, nullptr, 0));
        EXPECT_EQ(hex(x, sizeof x), hex(y, sizeof y)) << md;
    }
}

// The limits each mechanism takes from its digest or cipher.
TEST_F(DrbgTest, LimitsFollowTheDigestOrCipher) {
    // Lengths follow from the strength: the least entropy is strength / 8 bytes and the least
    // nonce half of that. SHA1 gives 128 bits, so 16 and 8; SHA2-512 stops at 256 bits like
    // SHA2-256, so 32 and 16.
    struct Case {
        const char *kind, *key, *value;
        unsigned int strength;
        size_t min_entropy, min_nonce;
    } cases[] = {
        {"HASH-DRBG", "digest", "SHA2-256", 256, 32, 16}, {"HASH-DRBG", "digest", "SHA2-512", 256, 32, 16},
        {"HASH-DRBG", "digest", "SHA1", 128, 16, 8},      {"HMAC-DRBG", "digest", "SHA2-256", 256, 32, 16},
        {"HMAC-DRBG", "digest", "SHA1", 128, 16, 8},      {"CTR-DRBG", "cipher", "AES-128-CTR", 128, 16, 8},
        {"CTR-DRBG", "cipher", "aes-256-ctr", 256, 32, 16},
    };
    // Longer than the largest minimums in the table, 32 and 16, so one pair of inputs serves each
    // case.
    bytes e(64, 0x5A), n(32, 0xA5);
    for (const Case &k : cases) {
        // AES-256-CTR stands in for AES as a whole, so the 128-bit row is skipped by the same
        // check.
        if (std::strcmp(k.key, "cipher") == 0 && !have_cipher("AES-256-CTR")) continue;
        Chain c;
        // The mac setting goes to each kind, and the test relies on HASH-DRBG and CTR-DRBG
        // accepting a parameter they have no use for.
        ASSERT_TRUE(build(c, k.kind, {utf8(k.key, k.value), utf8("mac", "HMAC")}, e, n)) << k.kind << " " << k.value;
        EXPECT_EQ(k.strength, EVP_RAND_get_strength(c.drbg)) << k.value;
        EXPECT_EQ(k.min_entropy, get_size(c.drbg, "min_entropylen")) << k.value;
        EXPECT_EQ(k.min_nonce, get_size(c.drbg, "min_noncelen")) << k.value;
        EXPECT_EQ(65536u, get_size(c.drbg, "max_request"));
        // Expecting 0 while the generator is seeded gives the later 1 its meaning: a check that
        // simply returned 1 would fail here.
        EXPECT_EQ(0, EVP_RAND_verify_zeroization(c.drbg));
        ASSERT_TRUE(EVP_RAND_uninstantiate(c.drbg));
        EXPECT_EQ(1, EVP_RAND_verify_zeroization(c.drbg)) << k.kind;
        EXPECT_EQ(EVP_RAND_STATE_UNINITIALISED, EVP_RAND_get_state(c.drbg));
    }
}

// Each case has its own scope and clears the queue at its end, so the oldest entry read in the
// next one belongs to that case. build also returns false for a failed set-up, so the reason code
// is what proves the intended refusal.
TEST_F(DrbgTest, RefusedSettings) {
    bytes e(64, 1), n(32, 2);
    {
        Chain c;
        EXPECT_FALSE(build(c, "HASH-DRBG", {utf8("digest", "SHAKE256")}, e, n));
        EXPECT_EQ(prov_code(PROV_R_XOF_DIGESTS_NOT_ALLOWED), ERR_peek_oldest_code());
        ERR_clear_queue();
    }
    {
        Chain c;
        EXPECT_FALSE(build(c, "CTR-DRBG", {utf8("cipher", "AES-256-CBC")}, e, n));
        EXPECT_EQ(prov_code(PROV_R_REQUIRE_CTR_MODE_CIPHER), ERR_peek_oldest_code());
        ERR_clear_queue();
    }
    {
        // A parent weaker than the generator is refused: at instantiation
        // its nonce (asked first) fails, and once it weakens after that
        // the reseed refuses it.
        Chain c;
        // Put together by hand because load, which build uses, would set the strength to 1024.
        // Here 64 bits stand against the 256 that HMAC with SHA2-256 asks for.
        ASSERT_NE(nullptr, c.parent = make("TEST-RAND", nullptr));
        unsigned int weak = 64;
        VNR_PARAM p[2] = {VNR_PARAM_make_uint("strength", &weak), VNR_PARAM_make_end()};
        ASSERT_TRUE(EVP_RAND_CTX_set_params(c.parent, p));
        c.drbg = make("HMAC-DRBG", c.parent);
        ASSERT_NE(nullptr, c.drbg);
        VNR_PARAM s[3] = {utf8("mac", "HMAC"), utf8("digest", "SHA2-256"), VNR_PARAM_make_end()};
        EXPECT_FALSE(EVP_RAND_instantiate(c.drbg, 0, 0, nullptr, 0, s));
        EXPECT_EQ(prov_code(PROV_R_ERROR_RETRIEVING_NONCE), ERR_peek_oldest_code());
        ERR_clear_queue();
        Chain d;
        ASSERT_TRUE(build(d, "HMAC-DRBG", {utf8("mac", "HMAC"), utf8("digest", "SHA2-256")}, e, n));
        // Weakened after a successful build and with no fresh entropy loaded, so the expected
        // reason shows that strength is judged before the parent is asked for bytes.
        ASSERT_TRUE(EVP_RAND_CTX_set_params(d.parent, p));
        EXPECT_FALSE(EVP_RAND_reseed(d.drbg, 0, nullptr, 0, nullptr, 0));
        EXPECT_EQ(prov_code(PROV_R_PARENT_STRENGTH_TOO_WEAK), ERR_peek_oldest_code());
        ERR_clear_queue();
    }
}

// Too little entropy from the parent: the reseed fails with "error
// retrieving entropy" and leaves the error state; once the parent has
// enough again, the next generate re-instantiates and succeeds.
TEST_F(DrbgTest, EntropyFailureAndRecovery) {
    // Exactly the minimums for SHA2-256, 32 and 16 bytes, so the instantiation just succeeds.
    bytes e(32, 7), n(16, 8);
    for (const char *kind : {"HMAC-DRBG", "HASH-DRBG"}) {
        Chain c;
        ASSERT_TRUE(build(c, kind, {utf8("mac", "HMAC"), utf8("digest", "SHA2-256")}, e, n));
        // 8 bytes are fewer than the 32 that a reseed needs, while the parent itself remains
        // instantiated and strong enough.
        ASSERT_TRUE(load(c.parent, bytes(8, 9), n));
        EXPECT_FALSE(EVP_RAND_reseed(c.drbg, 0, nullptr, 0, nullptr, 0));
        EXPECT_EQ(prov_code(PROV_R_ERROR_RETRIEVING_ENTROPY), ERR_peek_oldest_code()) << kind;
        ERR_clear_queue();
        EXPECT_EQ(EVP_RAND_STATE_ERROR, EVP_RAND_get_state(c.drbg));
        unsigned char out[16];
        // The parent still holds too little, so the attempt to recover fails as well. A success
        // here would mean output from a generator in its error state.
        EXPECT_FALSE(EVP_RAND_generate(c.drbg, out, sizeof out, 0, 0, nullptr, 0));
        ERR_clear_queue();
        // Entropy and nonce are both supplied again because recovery is a new instantiation, which
        // takes both, and not a mere reseed.
        ASSERT_TRUE(load(c.parent, e, n));
        EXPECT_TRUE(EVP_RAND_generate(c.drbg, out, sizeof out, 0, 0, nullptr, 0)) << kind;
        EXPECT_EQ(EVP_RAND_STATE_READY, EVP_RAND_get_state(c.drbg));
    }
}

// Caller entropy shorter than the minimum: "entropy out of range" of the
// random library, state 2.
TEST_F(DrbgTest, ReseedAndRequestLimits) {
    bytes e(32, 3), n(16, 4);
    Chain c;
    ASSERT_TRUE(build(c, "HMAC-DRBG", {utf8("mac", "HMAC"), utf8("digest", "SHA2-256")}, e, n));
    // Through the front end a request above max_request is split.
    bytes big(65537);
    // 65537 is one more than max_request, so the front end has to make a request of 65536 bytes
    // and another of one byte.
    EXPECT_TRUE(EVP_RAND_generate(c.drbg, big.data(), big.size(), 0, 0, nullptr, 0));
    EXPECT_EQ(EVP_RAND_STATE_READY, EVP_RAND_get_state(c.drbg));
    unsigned char shortent[31] = {};
    // 31 bytes are one short of the minimum. They come from the caller and not from the parent, so
    // the refusal carries the random library's number, 36, instead of the provider's 57.
    EXPECT_FALSE(EVP_RAND_reseed(c.drbg, 0, shortent, sizeof shortent, nullptr, 0));
    EXPECT_EQ((36u << 23) | RAND_R_ENTROPY_OUT_OF_RANGE, ERR_peek_oldest_code());
    ERR_clear_queue();
    EXPECT_EQ(EVP_RAND_STATE_ERROR, EVP_RAND_get_state(c.drbg));
}

// Every mechanism is deterministic under the same parent bytes; a
// zero-length request never reaches the mechanism, a one-byte one moves the
// state on.
TEST_F(DrbgTest, DeterministicAndZeroLengthMovesState) {
    bytes e(48, 0x42), n(24, 0x24);
    struct K {
        const char *kind, *key, *value;
    } kinds[] = {{"HMAC-DRBG", "digest", "SHA2-256"}, {"HASH-DRBG", "digest", "SHA2-512"},
                 {"HASH-DRBG", "digest", "SHA2-256"}, {"CTR-DRBG", "cipher", "AES-256-CTR"},
                 {"CTR-DRBG", "cipher", "AES-128-CTR"}};
    for (const K &k : kinds) {
        if (std::strcmp(k.key, "cipher") == 0 && !have_cipher("AES-256-CTR")) continue;
        // Two chains built alike: b is the yardstick, and a alone gets the extra requests, so any
        // difference between them comes from those.
        Chain a, b;
        ASSERT_TRUE(build(a, k.kind, {utf8(k.key, k.value), utf8("mac", "HMAC")}, e, n));
        ASSERT_TRUE(build(b, k.kind, {utf8(k.key, k.value), utf8("mac", "HMAC")}, e, n));
        unsigned char x[100], y[100];
        ASSERT_TRUE(EVP_RAND_generate(a.drbg, x, sizeof x, 0, 0, nullptr, 0));
        ASSERT_TRUE(EVP_RAND_generate(b.drbg, y, sizeof y, 0, 0, nullptr, 0));
        EXPECT_EQ(hex(x, sizeof x), hex(y, sizeof y)) << k.value;
        // Only a makes this empty request, yet the next 100 bytes of both must still agree, which
        // shows that its state did not move.
        ASSERT_TRUE(EVP_RAND_generate(a.drbg, x, 0, 0, 0, nullptr, 0));
        ASSERT_TRUE(EVP_RAND_generate(a.drbg, x, sizeof x, 0, 0, nullptr, 0));
        ASSERT_TRUE(EVP_RAND_generate(b.drbg, y, sizeof y, 0, 0, nullptr, 0));
        EXPECT_EQ(hex(x, sizeof x), hex(y, sizeof y)) << k.value;
        // A generate call renews the state at its end however little it returned, so one byte
        // taken from a alone is enough to part the two streams for good.
        ASSERT_TRUE(EVP_RAND_generate(a.drbg, x, 1, 0, 0, nullptr, 0));
        ASSERT_TRUE(EVP_RAND_generate(a.drbg, x, sizeof x, 0, 0, nullptr, 0));
        ASSERT_TRUE(EVP_RAND_generate(b.drbg, y, sizeof y, 0, 0, nullptr, 0));
        EXPECT_NE(hex(x, sizeof x), hex(y, sizeof y)) << k.value;
    }
}

TEST_F(DrbgTest, TestRandServesItsEntropyAndXorshift) {
    EVP_RAND_CTX *t = make("TEST-RAND", nullptr);
    ASSERT_NE(nullptr, t);
    bytes e(32);
    // Counting bytes give each position its own value, so a block served from the wrong offset
    // cannot compare equal.
    for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(load(t, e, {}));
    ASSERT_TRUE(EVP_RAND_instantiate(t, 0, 0, nullptr, 0, nullptr));
    unsigned char a[16], b[16];
    ASSERT_TRUE(EVP_RAND_generate(t, a, 16, 0, 0, nullptr, 0));
    ASSERT_TRUE(EVP_RAND_generate(t, b, 16, 0, 0, nullptr, 0));
    EXPECT_EQ(0, std::memcmp(a, e.data(), 16));
    EXPECT_EQ(0, std::memcmp(b, e.data() + 16, 16));
    // The two requests of 16 used up the 32 bytes. The third must fail, not start again from the
    // beginning or return a short result.
    EXPECT_FALSE(EVP_RAND_generate(t, a, 16, 0, 0, nullptr, 0));
    ERR_clear_queue();
    EVP_RAND_CTX_free(t);

    // Generate mode: the same sequence from every instance.
    EVP_RAND_CTX *g1 = make("TEST-RAND", nullptr), *g2 = make("TEST-RAND", nullptr);
    unsigned int one = 1;
    VNR_PARAM p[2] = {VNR_PARAM_make_uint("generate", &one), VNR_PARAM_make_end()};
    // No entropy is loaded for these two, since in this mode the context makes its own bytes. The
    // check compares the instances with each other and holds no fixed expected sequence.
    ASSERT_TRUE(EVP_RAND_instantiate(g1, 0, 0, nullptr, 0, p) && EVP_RAND_instantiate(g2, 0, 0, nullptr, 0, p));
    ASSERT_TRUE(EVP_RAND_generate(g1, a, 16, 0, 0, nullptr, 0) && EVP_RAND_generate(g2, b, 16, 0, 0, nullptr, 0));
    EXPECT_EQ(0, std::memcmp(a, b, 16));
    EVP_RAND_CTX_free(g1);
    EVP_RAND_CTX_free(g2);
}

TEST_F(DrbgTest, SeedSourceHasNoParentAndReportsItsLimits) {
    EVP_RAND_CTX *s = make("SEED-SRC", nullptr);
    ASSERT_NE(nullptr, s);
    // Strength can be asked before instantiation, whereas the generate call below is refused until
    // the context has been instantiated.
    EXPECT_EQ(1024u, EVP_RAND_get_strength(s));
    unsigned char out[32];
    EXPECT_FALSE(EVP_RAND_generate(s, out, sizeof out, 0, 0, nullptr, 0));
    ERR_clear_queue();
    ASSERT_TRUE(EVP_RAND_instantiate(s, 0, 0, nullptr, 0, nullptr));
    EXPECT_TRUE(EVP_RAND_generate(s, out, sizeof out, 0, 0, nullptr, 0));
    EVP_RAND *r = EVP_RAND_fetch(nullptr, "SEED-SRC", nullptr);
    // The instantiated seed source itself is offered as the parent, so the refusal is due to there
    // being a parent at all and not to that parent's state.
    EXPECT_EQ(nullptr, EVP_RAND_CTX_new(r, s));
    EXPECT_NE(0u, ERR_peek_oldest_code());
    ERR_clear_queue();
    EVP_RAND_free(r);
    EVP_RAND_CTX_free(s);
}

TEST_F(DrbgTest, HmacDrbgKdfContinuesOneStream) {
    bytes e(32, 0x61), n(16, 0x62);
    // Passes no parameters, so each call continues with what was set on the context before. The
    // result is hex, two characters for each byte, which the substr offsets below count in.
    auto derive = [&](EVP_KDF_CTX *k, size_t len) {
        bytes out(len);
        EXPECT_TRUE(EVP_KDF_derive(k, out.data(), len, nullptr));
        return hex(out.data(), len);
    };
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HMAC-DRBG-KDF", nullptr);
    ASSERT_NE(nullptr, kdf);
    EVP_KDF_CTX *a = EVP_KDF_CTX_new(kdf), *b = EVP_KDF_CTX_new(kdf);
    VNR_PARAM p[4] = {utf8("digest", "SHA2-256"), octets("entropy", e), octets("nonce", n), VNR_PARAM_make_end()};
    ASSERT_TRUE(EVP_KDF_CTX_set_params(a, p) && EVP_KDF_CTX_set_params(b, p));
    std::string whole = derive(a, 64);
    std::string first = derive(b, 32);
    EXPECT_EQ(whole.substr(0, 64), first);
    // Copied after b's first derive, so the duplicate must carry the advanced state and not just
    // the settings; otherwise it would repeat the first 32 bytes.
    EVP_KDF_CTX *c = EVP_KDF_CTX_dup(b);
    std::string second = derive(b, 32), dup_second = derive(c, 32);
    EXPECT_EQ(second, dup_second);
    // Two requests of 32 bytes are not one of 64: HMAC_DRBG renews its key and value at the end of
    // each request, so the second result differs from bytes 33 to 64 of the long one.
    EXPECT_NE(whole.substr(64), second);
    // Without a nonce nothing is derived, and no reason is queued.
    EVP_KDF_CTX *d = EVP_KDF_CTX_new(kdf);
    VNR_PARAM q[3] = {utf8("digest", "SHA2-256"), octets("entropy", e), VNR_PARAM_make_end()};
    ASSERT_TRUE(EVP_KDF_CTX_set_params(d, q));
    unsigned char out[8];
    EXPECT_FALSE(EVP_KDF_derive(d, out, sizeof out, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    for (EVP_KDF_CTX *k : {a, b, c, d}) EVP_KDF_CTX_free(k);
    EVP_KDF_free(kdf);
}

#ifdef VNR_HAVE_DRBG_PEERS
// ---- against independent implementations (native leg) --------------------
//
// One script for every mechanism: instantiate with a personalisation
// string, generate with and without additional input, reseed with
// additional input, and generate with prediction resistance.  The same
// script runs on a peer fed the same entropy and nonce.

// The bytes a peer's entropy callback hands out, in order.
struct Feed {
    bytes data;
    size_t pos = 0;
    // Has the signature mbed TLS expects of an entropy callback, with 0 for success. Asking for
    // more than is left returns -1, so a peer that draws more than the script provides fails
    // instead of reading past the end.
    static int take(void *p, unsigned char *out, size_t len) {
        auto *f = static_cast<Feed *>(p);
        if (f->pos + len > f->data.size()) return -1;
        std::memcpy(out, f->data.data() + f->pos, len);
        f->pos += len;
        return 0;
    }
};

// Input for one run on both sides. pr_entropy feeds the reseed that the prediction-resistance
// request triggers, and the three lengths are those of the outputs to compare.
struct Script {
    bytes entropy, nonce, pers, adin, reseed_entropy, reseed_adin, pr_entropy;
    size_t out1, out2, out3;
};

// The same seed gives the same script, so a failure can be repeated from the number in its
// message. The order of the fill calls matters: each moves the seed on, and later lengths are
// taken from it.
Script random_script(uint32_t seed, size_t elen, size_t nlen) {
    auto fill = [&](size_t n) {
        bytes b(n);
        for (auto &c : b) {
            // Unsigned arithmetic wraps modulo 2^32, as the generator intends. From seed 1 the
            // next state is 1103527590, and shifting it right by 23 gives 131 as the first byte.
            seed = seed * 1103515245u + 12345u;
            c = static_cast<unsigned char>(seed >> 23);
        }
        return b;
    };
    Script s;
    s.entropy = fill(elen);
    s.nonce = fill(nlen);
    // The added 1 keeps the string from being empty: its length runs from 1 to 40. The additional
    // inputs and the output lengths are built the same way.
    s.pers = fill(1 + seed % 40);
    s.adin = fill(1 + seed % 50);
    s.reseed_entropy = fill(elen);
    s.reseed_adin = fill(1 + seed % 30);
    s.pr_entropy = fill(elen);
    s.out1 = 1 + seed % 200;
    s.out2 = 1 + (seed >> 8) % 500;
    s.out3 = 1 + (seed >> 16) % 300;
    return s;
}

// The script on one of ours; the three outputs concatenated.
std::string run_ours(const char *kind, std::vector<VNR_PARAM> settings, const Script &s) {
    Chain c;
    // Repeats the steps of build because this run needs a personalisation string. The error texts
    // differ from the peers' "peer failed", so a failure on both sides cannot pass as a match.
    if (!(c.parent = make("TEST-RAND", nullptr)) || !load(c.parent, s.entropy, s.nonce) ||
        !EVP_RAND_instantiate(c.parent, 0, 0, nullptr, 0, nullptr) || !(c.drbg = make(kind, c.parent)))
        return "setup failed";
    static unsigned int zero = 0;
    static int64_t zero_time = 0;
    settings.push_back(VNR_PARAM_make_uint("reseed_requests", &zero));
    settings.push_back(VNR_PARAM_make_int64("reseed_time_interval", &zero_time));
    settings.push_back(VNR_PARAM_make_end());
    if (!EVP_RAND_instantiate(c.drbg, 0, 0, s.pers.data(), s.pers.size(), settings.data())) return "instantiate failed";
    bytes a(s.out1), b(s.out2), d(s.out3);
    // Both requests write to a, and the second result is kept. The first still counts, because a
    // wrong state after additional input shows up in the second.
    if (!EVP_RAND_generate(c.drbg, a.data(), a.size(), 0, 0, s.adin.data(), s.adin.size()) ||
        !EVP_RAND_generate(c.drbg, a.data(), a.size(), 0, 0, nullptr, 0))
        return "generate failed";
    if (!load(c.parent, s.reseed_entropy, {}) ||
        !EVP_RAND_reseed(c.drbg, 0, nullptr, 0, s.reseed_adin.data(), s.reseed_adin.size()) ||
        !EVP_RAND_generate(c.drbg, b.data(), b.size(), 0, 0, s.adin.data(), s.adin.size()))
        return "reseed failed";
    // Fresh entropy must be in place before the request, as its prediction-resistance flag makes
    // the generator reseed from the parent first.
    if (!load(c.parent, s.pr_entropy, {}) ||
        !EVP_RAND_generate(c.drbg, d.data(), d.size(), 0, 1, s.adin.data(), s.adin.size()))
        return "prediction resistance failed";
    return hex(a.data(), a.size()) + hex(b.data(), b.size()) + hex(d.data(), d.size());
}

// CTR_DRBG of AES-256 with the derivation function (the library's default
// generator) against mbed TLS.
std::string run_mbedtls_ctr(const Script &s) {
    Feed feed{s.entropy};
    // The callback reads straight through, so the pieces are laid out in the order the peer draws
    // them: entropy, nonce, the reseed's entropy, then that of the prediction-resistance request.
    feed.data.insert(feed.data.end(), s.nonce.begin(), s.nonce.end());
    feed.data.insert(feed.data.end(), s.reseed_entropy.begin(), s.reseed_entropy.end());
    feed.data.insert(feed.data.end(), s.pr_entropy.begin(), s.pr_entropy.end());
    mbedtls_ctr_drbg_context ctx;
    mbedtls_ctr_drbg_init(&ctx);
    // Set before seeding, and used for the later reseeds too. That fits because random_script
    // makes the three entropy strings equally long.
    mbedtls_ctr_drbg_set_entropy_len(&ctx, s.entropy.size());
    std::string r = "peer failed";
    bytes a(s.out1), b(s.out2), d(s.out3);
    if (mbedtls_ctr_drbg_set_nonce_len(&ctx, s.nonce.size()) == 0 &&
        mbedtls_ctr_drbg_seed(&ctx, Feed::take, &feed, s.pers.data(), s.pers.size()) == 0 &&
        mbedtls_ctr_drbg_random_with_add(&ctx, a.data(), a.size(), s.adin.data(), s.adin.size()) == 0 &&
        mbedtls_ctr_drbg_random(&ctx, a.data(), a.size()) == 0 &&
        mbedtls_ctr_drbg_reseed(&ctx, s.reseed_adin.data(), s.reseed_adin.size()) == 0 &&
        mbedtls_ctr_drbg_random_with_add(&ctx, b.data(), b.size(), s.adin.data(), s.adin.size()) == 0) {
        // Switched on just before the last request. Earlier, it would make the other requests
        // reseed as well and use up the feed ahead of time.
        mbedtls_ctr_drbg_set_prediction_resistance(&ctx, MBEDTLS_CTR_DRBG_PR_ON);
        if (mbedtls_ctr_drbg_random_with_add(&ctx, d.data(), d.size(), s.adin.data(), s.adin.size()) == 0)
            r = hex(a.data(), a.size()) + hex(b.data(), b.size()) + hex(d.data(), d.size());
    }
    mbedtls_ctr_drbg_free(&ctx);
    return r;
}

// HMAC_DRBG against mbed TLS (additional input and personalisation, which
// the CAVS file above leaves out).
std::string run_mbedtls_hmac(mbedtls_md_type_t md, const Script &s) {
    Feed feed{s.entropy};
    feed.data.insert(feed.data.end(), s.nonce.begin(), s.nonce.end());
    bytes seed = feed.data;
    mbedtls_hmac_drbg_context ctx;
    mbedtls_hmac_drbg_init(&ctx);
    std::string r = "peer failed";
    bytes a(s.out1), b(s.out2), d(s.out3);
    // Seeded from a buffer holding entropy, nonce and personalisation: the
    // seed material of SP 800-90A section 10.1.2.3.
    seed.insert(seed.end(), s.pers.begin(), s.pers.end());
    // Holds what is drawn after seeding. Entropy and nonce are left out because the seed buffer
    // has already delivered them.
    Feed later{s.reseed_entropy};
    later.data.insert(later.data.end(), s.pr_entropy.begin(), s.pr_entropy.end());
    if (mbedtls_hmac_drbg_seed_buf(&ctx, mbedtls_md_info_from_type(md), seed.data(), seed.size()) == 0) {
        // Seeding from a buffer takes no callback, so it is put into the context afterwards; the
        // reseed and the prediction-resistance request both need it.
        ctx.f_entropy = Feed::take;
        ctx.p_entropy = &later;
        mbedtls_hmac_drbg_set_entropy_len(&ctx, s.reseed_entropy.size());
        if (mbedtls_hmac_drbg_random_with_add(&ctx, a.data(), a.size(), s.adin.data(), s.adin.size()) == 0 &&
            mbedtls_hmac_drbg_random(&ctx, a.data(), a.size()) == 0 &&
            mbedtls_hmac_drbg_reseed(&ctx, s.reseed_adin.data(), s.reseed_adin.size()) == 0 &&
            mbedtls_hmac_drbg_random_with_add(&ctx, b.data(), b.size(), s.adin.data(), s.adin.size()) == 0) {
            mbedtls_hmac_drbg_set_prediction_resistance(&ctx, MBEDTLS_HMAC_DRBG_PR_ON);
            if (mbedtls_hmac_drbg_random_with_add(&ctx, d.data(), d.size(), s.adin.data(), s.adin.size()) == 0)
                r = hex(a.data(), a.size()) + hex(b.data(), b.size()) + hex(d.data(), d.size());
        }
    }
    mbedtls_hmac_drbg_free(&ctx);
    return r;
}

// Hash_DRBG of SP 800-90A section 10.1.1 written out over nettle's hashes,
// as the second opinion for the mechanism no packaged peer offers.
class RefHashDrbg {
public:
    // seedlen is in bytes, 55 or 111 in this test, and fixes the length of v_ and c_.
    RefHashDrbg(const nettle_hash *h, size_t seedlen) : h_(h), seedlen_(seedlen) {}
    void instantiate(const bytes &e, const bytes &n, const bytes &p) {
        v_ = df({e, n, p});
        refresh_c();
    }
    // The old v_ goes into the new one, so a reseed adds to the state instead of replacing it. The
    // leading 0x01 keeps this input apart from the other uses of the hash.
    void reseed(const bytes &e, const bytes &adin) {
        v_ = df({{0x01}, v_, e, adin});
        refresh_c();
    }
    bytes generate(size_t n, const bytes &adin) {
        if (!adin.empty()) add(v_, hash({{0x02}, v_, adin}));
        // Output blocks hash a copy that is counted up by one each time, leaving v_ untouched for
        // the update below. For 100 bytes of SHA2-256 that makes four blocks, 128 bytes, cut to
        // 100.
        bytes out, data = v_;
        while (out.size() < n) {
            bytes w = hash({data});
            out.insert(out.end(), w.begin(), w.end());
            add(data, {0x01});
        }
        out.resize(n);
        // The hash must see v_ before c_ and the counter are added to it. The update follows the
        // output, so the next request starts from a new value.
        add(v_, hash({{0x03}, v_}));
        add(v_, c_);
        add(v_, {static_cast<unsigned char>(counter_ >> 24), static_cast<unsigned char>(counter_ >> 16),
                 static_cast<unsigned char>(counter_ >> 8), static_cast<unsigned char>(counter_)});
        ++counter_;
        return out;
    }

private:
    bytes hash(std::initializer_list<bytes> parts) const {
        std::vector<unsigned char> ctx(h_->context_size);
        h_->init(ctx.data());
        for (const bytes &p : parts) h_->update(ctx.data(), p.size(), p.data());
        bytes out(h_->digest_size);
        h_->digest(ctx.data(), out.size(), out.data());
        return out;
    }
    // Hash_df (section 10.3.1).
    bytes df(std::initializer_list<bytes> parts) const {
        // Each round hashes a counter byte, the wanted length in bits as four big-endian bytes,
        // and the joined input. For 55 bytes that length is 440; SHA2-256 needs two rounds, 64
        // bytes cut to 55, and SHA1 needs three.
        bytes in;
        for (const bytes &p : parts) in.insert(in.end(), p.begin(), p.end());
        uint32_t bits = static_cast<uint32_t>(seedlen_ * 8);
        bytes out;
        for (unsigned char counter = 1; out.size() < seedlen_; ++counter) {
            bytes w = hash({{counter, static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
                             static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)},
                            in});
            out.insert(out.end(), w.begin(), w.end());
        }
        out.resize(seedlen_);
        return out;
    }
    // Has to run after each new v_, as c_ is derived from it, and the request counter starts again
    // at 1.
    void refresh_c() {
        c_ = df({{0x00}, v_});
        counter_ = 1;
    }
    // x = (x + y) mod 2^(8 * seedlen), big-endian, y no longer than x.
    static void add(bytes &x, const bytes &y) {
        // Works from the last byte towards the first, treating missing bytes of y as 0; the carry
        // out of the top byte is dropped, which gives the modulus. Adding 01 to 00 FF leaves 00
        // with carry 1, then 01, so 01 00.
        unsigned carry = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            size_t xi = x.size() - 1 - i;
            unsigned s = x[xi] + carry + (i < y.size() ? y[y.size() - 1 - i] : 0);
            x[xi] = static_cast<unsigned char>(s);
            carry = s >> 8;
        }
    }
    const nettle_hash *h_;
    size_t seedlen_;
    bytes v_, c_;
    uint32_t counter_ = 1;
};

std::string run_ref_hash(const nettle_hash *h, size_t seedlen, const Script &s) {
    RefHashDrbg r(h, seedlen);
    r.instantiate(s.entropy, s.nonce, s.pers);
    // The first result is thrown away, as in run_ours, but the call is needed to bring the state
    // to the same point.
    bytes a = r.generate(s.out1, s.adin);
    a = r.generate(s.out1, {});
    r.reseed(s.reseed_entropy, s.reseed_adin);
    bytes b = r.generate(s.out2, s.adin);
    // Prediction resistance: reseed with the additional input, then
    // generate without it.
    r.reseed(s.pr_entropy, s.adin);
    bytes d = r.generate(s.out3, {});
    return hex(a.data(), a.size()) + hex(b.data(), b.size()) + hex(d.data(), d.size());
}

TEST_F(DrbgTest, CtrDrbgMatchesMbedtls) {
    if (!have_cipher("AES-256-CTR")) GTEST_SKIP() << "AES not offered";
    static int df_on = 1;
    // The script number is also the seed, and 32 and 16 bytes are the minimums for AES-256.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Script s = random_script(seed, 32, 16);
        EXPECT_EQ(run_mbedtls_ctr(s),
                  run_ours("CTR-DRBG", {utf8("cipher", "AES-256-CTR"), VNR_PARAM_make_int("use_derivation_function", &df_on)}, s))
            << "script " << seed;
    }
}

TEST_F(DrbgTest, HmacDrbgMatchesMbedtls) {
    // Lengths go with the digest: SHA1 at 128 bits takes 16 and 8 bytes, the other two 32 and 16.
    struct {
        const char *ours;
        mbedtls_md_type_t peer;
        size_t elen, nlen;
    } mds[] = {{"SHA2-256", MBEDTLS_MD_SHA256, 32, 16}, {"SHA1", MBEDTLS_MD_SHA1, 16, 8},
               {"SHA2-512", MBEDTLS_MD_SHA512, 32, 16}};
    for (const auto &m : mds)
        for (uint32_t seed = 1; seed <= 15; ++seed) {
            Script s = random_script(seed * 7, m.elen, m.nlen);
            EXPECT_EQ(run_mbedtls_hmac(m.peer, s),
                      run_ours("HMAC-DRBG", {utf8("mac", "HMAC"), utf8("digest", m.ours)}, s))
                << m.ours << " script " << seed;
        }
}

TEST_F(DrbgTest, HashDrbgMatchesTheWrittenOutMechanism) {
    // seedlen depends on the digest: 55 bytes for SHA1 and SHA2-256, 111 for SHA2-384 and
    // SHA2-512. A wrong value here changes the reference's state and so its output.
    struct {
        const char *ours;
        const nettle_hash *peer;
        size_t seedlen, elen, nlen;
    } mds[] = {{"SHA2-256", &nettle_sha256, 55, 32, 16}, {"SHA1", &nettle_sha1, 55, 16, 8},
               {"SHA2-512", &nettle_sha512, 111, 32, 16}, {"SHA2-384", &nettle_sha384, 111, 32, 16}};
    for (const auto &m : mds)
        for (uint32_t seed = 1; seed <= 15; ++seed) {
            Script s = random_script(seed * 13, m.elen, m.nlen);
            EXPECT_EQ(run_ref_hash(m.peer, m.seedlen, s), run_ours("HASH-DRBG", {utf8("digest", m.ours)}, s))
                << m.ours << " script " << seed;
        }
}
#endif

}  // namespace
