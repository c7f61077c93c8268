// The digest front end: FIPS 180 values through fetched and static
// records, the finalised state, extendable output, controls, copies, the
// legacy path of method-built records, and the refusal of static records
// that would run without their state.

#include "evp_test_util.h"

#include "dravik/engine.h"
#include "internal/evp.h"

#include <cstring>
#include <random>

#if __has_include(<nettle/sha2.h>) && defined(VNR_HAVE_NETTLE)
#include <nettle/sha2.h>
#define VNR_TEST_NETTLE 1
#endif

using namespace evptest;

namespace {

// FIPS 180-2, appendix B, and the empty message.
struct Vector {
    std::string msg;
    const char *sha256;
};
const Vector kVectors[] = {
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

std::string digest_hex(const EVP_MD *md, const std::string &msg) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(msg.data(), msg.size(), out, &len, md, nullptr)) return "failed";
    return hex(out, len);
}

using DigestTest = EvpTest;

TEST_F(DigestTest, Fips180ValuesThroughFetchedAndStaticRecords) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(nullptr, md);
    EXPECT_EQ(32, EVP_MD_get_size(md));
    EXPECT_EQ(64, EVP_MD_get_block_size(md));
    EXPECT_EQ(EVP_MD_FLAG_DIGALGID_ABSENT, EVP_MD_get_flags(md));
    for (const Vector &v : kVectors) {
        EXPECT_EQ(v.sha256, digest_hex(md, v.msg));
        // The static record runs on the implementation fetched under its name.
        EXPECT_EQ(v.sha256, digest_hex(EVP_sha256(), v.msg));
    }
    unsigned char out[32];
    size_t outlen = 0;
    ASSERT_EQ(1, EVP_Q_digest(nullptr, "SHA256", nullptr, "abc", 3, out, &outlen));
    EXPECT_EQ(kVectors[0].sha256, hex(out, outlen));
    EVP_MD_free(md);
}

// With the library's own providers, SHA-256 is the default provider's.
TEST(DigestDefaultProvider, AbcThroughTheDefaultProvider) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md) {
        ERR_clear_queue();
        GTEST_SKIP() << "the default provider offers no SHA-256 yet";
    }
    unsigned char out[32];
    unsigned int len = 0;
    ASSERT_EQ(1, EVP_Digest("abc", 3, out, &len, EVP_sha256(), nullptr));
    EXPECT_EQ(kVectors[0].sha256, hex(out, len));
    EVP_MD_free(md);
}

TEST_F(DigestTest, SplitUpdatesMatchOneCall) {
    std::mt19937 rng(20);
    std::vector<unsigned char> data(5000);
    for (auto &b : data) b = static_cast<unsigned char>(rng());
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    for (int round = 0; round < 50; round++) {
        size_t len = rng() % data.size();
        ASSERT_EQ(1, EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr));
        for (size_t off = 0; off < len;) {
            size_t n = std::min<size_t>(rng() % 200, len - off);
            ASSERT_EQ(1, EVP_DigestUpdate(ctx, data.data() + off, n));
            off += n;
        }
        unsigned char got[32], want[32];
        ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, got, nullptr));
        Sha256 s;
        sha256_begin(&s);
        sha256_add(&s, data.data(), len);
        sha256_end(&s, want);
        EXPECT_EQ(hex(want, 32), hex(got, 32));
#ifdef VNR_TEST_NETTLE
        sha256_ctx nctx;
        nettle_sha256_init(&nctx);
        nettle_sha256_update(&nctx, len, data.data());
        nettle_sha256_digest(&nctx, 32, want);
        EXPECT_EQ(hex(want, 32), hex(got, 32));
#endif
    }
    EVP_MD_CTX_free(ctx);
}

// The output size the front end reports follows every change of it after
// it was first asked: a "size" set between inits, an init with parameters,
// a copy into a context already running the digest, and an extendable
// output length.  BLAKE2b-512("abc") is RFC 7693, appendix A.
TEST(DigestDefaultProvider, TheOutputSizeFollowsItsChanges) {
    vnrtest::UnitOpener opener;
    ASSERT_TRUE(opener.ok());
    EVP_MD *b2b = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
    EVP_MD *shake = EVP_MD_fetch(nullptr, "SHAKE256", nullptr);
    ASSERT_NE(nullptr, b2b);
    ASSERT_NE(nullptr, shake);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_MD_CTX *other = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const auto run = [&](EVP_MD_CTX *c, const VNR_PARAM *params) {
        len = 0;
        return EVP_DigestInit_ex2(c, b2b, params) == 1 && EVP_DigestUpdate(c, "abc", 3) == 1 &&
               EVP_DigestFinal_ex(c, out, &len) == 1;
    };
    ASSERT_TRUE(run(ctx, nullptr));
    EXPECT_EQ("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
              "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923",
              hex(out, len));
    EXPECT_EQ(64, EVP_MD_CTX_get_size_ex(ctx));

    // Set between inits: reported at once, produced from the next init on.
    size_t size = 32;
    VNR_PARAM p32[] = {VNR_PARAM_make_size_t("size", &size), VNR_PARAM_make_end()};
    ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, b2b, nullptr));
    ASSERT_EQ(1, EVP_MD_CTX_set_params(ctx, p32));
    EXPECT_EQ(32, EVP_MD_CTX_get_size_ex(ctx));
    ASSERT_TRUE(run(ctx, nullptr));
    EXPECT_EQ(32u, len);
    const std::string short32 = hex(out, len);
    ASSERT_TRUE(run(ctx, nullptr));  // later inits keep it
    EXPECT_EQ(short32, hex(out, len));

    // At init, and the same output as a fresh context given it there.
    size_t size48 = 48;
    VNR_PARAM p48[] = {VNR_PARAM_make_size_t("size", &size48), VNR_PARAM_make_end()};
    ASSERT_TRUE(run(ctx, p48));
    EXPECT_EQ(48u, len);
    EXPECT_EQ(48, EVP_MD_CTX_get_size_ex(ctx));
    ASSERT_TRUE(run(other, p32));
    EXPECT_EQ(short32, hex(out, len));

    // A copy into a context running BLAKE2b at another size takes the
    // source's size, and so does a duplicate.
    ASSERT_EQ(32, EVP_MD_CTX_get_size_ex(other));
    ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, b2b, p48));
    ASSERT_EQ(1, EVP_MD_CTX_copy_ex(other, ctx));
    EXPECT_EQ(48, EVP_MD_CTX_get_size_ex(other));
    ASSERT_EQ(1, EVP_DigestInit_ex2(other, b2b, p32));
    EVP_MD_CTX *dup = EVP_MD_CTX_dup(other);
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(32, EVP_MD_CTX_get_size_ex(dup));
    EVP_MD_CTX_free(dup);

    // An extendable output: each length control is reported and produced.
    for (int xoflen : {20, 40, 20}) {
        ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, shake, nullptr));
        ASSERT_EQ(1, EVP_MD_CTX_ctrl(ctx, EVP_MD_CTRL_XOF_LEN, xoflen, nullptr));
        EXPECT_EQ(xoflen, EVP_MD_CTX_get_size_ex(ctx));
        ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, out, &len));
        EXPECT_EQ(static_cast<unsigned int>(xoflen), len);
    }

    EVP_MD_CTX_free(ctx);
    EVP_MD_CTX_free(other);
    EVP_MD_free(b2b);
    EVP_MD_free(shake);
}

TEST_F(DigestTest, UpdateAfterFinalAndASecondFinal) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char out[32];
    unsigned int len = 0;
    ASSERT_EQ(1, EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(ctx, "abc", 3));
    ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, out, &len));
    EXPECT_EQ(32u, len);
    // Nothing to add is no error, even finalised.
    EXPECT_EQ(1, EVP_DigestUpdate(ctx, "x", 0));
    EXPECT_EQ(0, EVP_DigestUpdate(ctx, "x", 1));
    EXPECT_EQ(evp_code(EVP_R_UPDATE_ERROR), take_error());
    EXPECT_EQ(0, EVP_DigestFinal_ex(ctx, out, &len));
    EXPECT_EQ(evp_code(EVP_R_FINAL_ERROR), take_error());
    // An init with no record restarts the same digest.
    ASSERT_EQ(1, EVP_DigestInit_ex(ctx, nullptr, nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(ctx, "abc", 3));
    ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, out, &len));
    EXPECT_EQ(kVectors[0].sha256, hex(out, len));
    // A fresh context has no digest to restart.
    EVP_MD_CTX_reset(ctx);
    EXPECT_EQ(0, EVP_DigestInit_ex(ctx, nullptr, nullptr));
    EXPECT_EQ(evp_code(EVP_R_NO_DIGEST_SET), take_error());
    EVP_MD_CTX_free(ctx);
}

TEST_F(DigestTest, AStaticRecordStaysTheRequestedOne) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ASSERT_EQ(1, EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr));
    EXPECT_EQ(EVP_sha256(), EVP_MD_CTX_get0_md(ctx));
    EXPECT_EQ(32, EVP_MD_CTX_get_size_ex(ctx));
    EVP_MD *held = EVP_MD_CTX_get1_md(ctx);
    EXPECT_EQ(EVP_sha256(), held);
    // Taking and dropping references on a static record changes nothing.
    for (int i = 0; i < 3; i++) {
        EVP_MD_up_ref(held);
        EVP_MD_free(held);
        EVP_MD_free(held);
    }
    EXPECT_EQ(kVectors[0].sha256, digest_hex(EVP_sha256(), "abc"));
    EVP_MD_CTX_free(ctx);
    // The null digest is fetched under "NULL".
    EXPECT_EQ("", digest_hex(EVP_null_digest(), "abc"));
}

TEST_F(DigestTest, ExtendableOutputAndSqueeze) {
    EVP_MD *xof = EVP_MD_fetch(nullptr, "TESTXOF", nullptr);
    ASSERT_NE(nullptr, xof);
    EVP_MD_CTX *a = EVP_MD_CTX_new();
    EVP_MD_CTX *b = EVP_MD_CTX_new();
    unsigned char one[70], two[70];
    // FinalXOF of 50 bytes, then squeezes continue the same stream.
    ASSERT_EQ(1, EVP_DigestInit_ex(a, xof, nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(a, "abc", 3));
    ASSERT_EQ(1, EVP_DigestFinalXOF(a, one, 50));
    ASSERT_EQ(1, EVP_DigestSqueeze(a, one + 50, 10));
    ASSERT_EQ(1, EVP_DigestSqueeze(a, one + 60, 10));
    ASSERT_EQ(1, EVP_DigestInit_ex(b, xof, nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(b, "abc", 3));
    ASSERT_EQ(1, EVP_DigestSqueeze(b, two, 33));
    ASSERT_EQ(1, EVP_DigestSqueeze(b, two + 33, 37));
    EXPECT_EQ(hex(two, 70), hex(one, 70));
    // The length control reaches the provider as "xoflen".
    ASSERT_EQ(1, EVP_DigestInit_ex(b, xof, nullptr));
    ASSERT_EQ(1, EVP_MD_CTX_ctrl(b, EVP_MD_CTRL_XOF_LEN, 20, nullptr));
    // A refused length still finalises the context.
    ASSERT_EQ(1, EVP_DigestInit_ex(a, xof, nullptr));
    EXPECT_EQ(0, EVP_DigestFinalXOF(a, one, 2000));
    EXPECT_EQ(0, EVP_DigestUpdate(a, "x", 1));
    EXPECT_EQ(evp_code(EVP_R_UPDATE_ERROR), take_error());
    // The MIC algorithm is read with a 9999-byte limit when p1 is 0.
    char micalg[32] = {};
    EXPECT_EQ(1, EVP_MD_CTX_ctrl(b, EVP_MD_CTRL_MICALG, 0, micalg));
    EXPECT_STREQ("evptest-xof", micalg);
    EXPECT_EQ(0, EVP_MD_CTX_ctrl(b, 77, 0, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // SHA-256 has no squeeze.
    ASSERT_EQ(1, EVP_DigestInit_ex(b, EVP_sha256(), nullptr));
    EXPECT_EQ(0, EVP_DigestSqueeze(b, two, 5));
    EXPECT_EQ(evp_code(EVP_R_METHOD_NOT_SUPPORTED), take_error());
    EVP_MD_CTX_reset(b);
    EXPECT_EQ(0, EVP_DigestSqueeze(b, two, 5));
    EXPECT_EQ(evp_code(EVP_R_INVALID_NULL_ALGORITHM), take_error());
    EXPECT_EQ(0, EVP_DigestFinalXOF(b, two, 5));
    EXPECT_EQ(evp_code(EVP_R_INVALID_NULL_ALGORITHM), take_error());
    EVP_MD_CTX_free(a);
    EVP_MD_CTX_free(b);
    EVP_MD_free(xof);
}

TEST_F(DigestTest, CopiesContinueIndependently) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX *in = EVP_MD_CTX_new();
    EVP_MD_CTX *out = EVP_MD_CTX_new();
    ASSERT_EQ(1, EVP_DigestInit_ex(in, md, nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(in, "ab", 2));
    // Into a fresh context: the provider context is duplicated.
    ASSERT_EQ(1, EVP_MD_CTX_copy_ex(out, in));
    ASSERT_EQ(1, EVP_DigestUpdate(out, "c", 1));
    unsigned char d[32];
    ASSERT_EQ(1, EVP_DigestFinal_ex(out, d, nullptr));
    EXPECT_EQ(kVectors[0].sha256, hex(d, 32));
    // Into a context running the same record: copyctx keeps its own
    // provider context.
    ASSERT_EQ(1, EVP_DigestInit_ex(out, md, nullptr));
    void *kept = out->algctx;
    ASSERT_EQ(1, EVP_MD_CTX_copy_ex(out, in));
    EXPECT_EQ(kept, out->algctx);
    ASSERT_EQ(1, EVP_DigestUpdate(out, "c", 1));
    ASSERT_EQ(1, EVP_DigestFinal_ex(out, d, nullptr));
    EXPECT_EQ(kVectors[0].sha256, hex(d, 32));
    // The original is unaffected.
    ASSERT_EQ(1, EVP_DigestUpdate(in, "c", 1));
    ASSERT_EQ(1, EVP_DigestFinal_ex(in, d, nullptr));
    EXPECT_EQ(kVectors[0].sha256, hex(d, 32));
    EVP_MD_CTX *dup = EVP_MD_CTX_dup(in);
    ASSERT_NE(nullptr, dup);
    EVP_MD_CTX_free(dup);
    EXPECT_EQ(0, EVP_MD_CTX_copy_ex(out, nullptr));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    EVP_MD_CTX_free(in);
    EVP_MD_CTX_free(out);
    EVP_MD_free(md);
}

// A method-built SHA-256 over the test core: the legacy path.
int legacy_init(EVP_MD_CTX *ctx) {
    sha256_begin(static_cast<Sha256 *>(EVP_MD_CTX_get0_md_data(ctx)));
    return 1;
}
int legacy_update(EVP_MD_CTX *ctx, const void *data, size_t n) {
    sha256_add(static_cast<Sha256 *>(EVP_MD_CTX_get0_md_data(ctx)), data, n);
    return 1;
}
int legacy_final(EVP_MD_CTX *ctx, unsigned char *md) {
    sha256_end(static_cast<Sha256 *>(EVP_MD_CTX_get0_md_data(ctx)), md);
    return 1;
}

EVP_MD *make_legacy_sha256() {
    EVP_MD *md = EVP_MD_meth_new(672, 668);
    if (!md || !EVP_MD_meth_set_result_size(md, 32) || !EVP_MD_meth_set_input_blocksize(md, 64) ||
        !EVP_MD_meth_set_app_datasize(md, static_cast<int>(sizeof(Sha256))) || !EVP_MD_meth_set_init(md, legacy_init) ||
        !EVP_MD_meth_set_update(md, legacy_update) || !EVP_MD_meth_set_final(md, legacy_final)) {
        EVP_MD_meth_free(md);
        return nullptr;
    }
    return md;
}

TEST_F(DigestTest, TheLegacyPathOfAMethodBuiltRecord) {
    EVP_MD *md = make_legacy_sha256();
    ASSERT_NE(nullptr, md);
    // Set-once fields.
    EXPECT_EQ(0, EVP_MD_meth_set_result_size(md, 20));
    EXPECT_EQ(32, EVP_MD_meth_get_result_size(md));
    for (const Vector &v : kVectors) EXPECT_EQ(v.sha256, digest_hex(md, v.msg));
    EVP_MD_CTX *a = EVP_MD_CTX_new();
    EVP_MD_CTX *b = EVP_MD_CTX_new();
    ASSERT_EQ(1, EVP_DigestInit_ex(a, md, nullptr));
    EXPECT_EQ(nullptr, EVP_MD_get0_provider(EVP_MD_CTX_get0_md(a)));
    ASSERT_EQ(1, EVP_DigestUpdate(a, "ab", 2));
    ASSERT_EQ(1, EVP_MD_CTX_copy(b, a));
    // Copying into a context of the same record reuses its state buffer.
    void *state = EVP_MD_CTX_get0_md_data(b);
    ASSERT_EQ(1, EVP_MD_CTX_copy_ex(b, a));
    EXPECT_EQ(state, EVP_MD_CTX_get0_md_data(b));
    ASSERT_EQ(1, EVP_DigestUpdate(b, "c", 1));
    unsigned char d[32];
    ASSERT_EQ(1, EVP_DigestFinal_ex(b, d, nullptr));
    EXPECT_EQ(kVectors[0].sha256, hex(d, 32));
    // Not an extendable-output record, and no squeeze on the legacy path.
    EXPECT_EQ(0, EVP_DigestFinalXOF(a, d, 32));
    EXPECT_EQ(evp_code(EVP_R_NOT_XOF_OR_INVALID_LENGTH), take_error());
    EXPECT_EQ(0, EVP_DigestSqueeze(a, d, 32));
    EXPECT_EQ(evp_code(EVP_R_INVALID_OPERATION), take_error());
    EXPECT_EQ(0, EVP_MD_CTX_ctrl(a, EVP_MD_CTRL_XOF_LEN, 5, nullptr));
    EXPECT_EQ(evp_code(EVP_R_CTRL_NOT_IMPLEMENTED), take_error());
    // A copy of a method-built record; a fetched record has none.
    EVP_MD *dup = EVP_MD_meth_dup(md);
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(kVectors[0].sha256, digest_hex(dup, "abc"));
    EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EXPECT_EQ(nullptr, EVP_MD_meth_dup(fetched));
    EVP_MD_free(fetched);
    EVP_MD_CTX_free(a);
    EVP_MD_CTX_free(b);
    EVP_MD_meth_free(dup);
    EVP_MD_meth_free(md);
}

// An engine that hands out g_engine_sha256 as its SHA256 record.
const EVP_MD *g_engine_sha256 = nullptr;
int record_engine(ENGINE *, const EVP_MD **digest, const int **nids, int nid) {
    static const int kNids[] = {672, 0};
    if (!digest) {
        *nids = kNids;
        return 1;
    }
    *digest = nid == 672 ? g_engine_sha256 : nullptr;
    return *digest != nullptr;
}

TEST_F(DigestTest, AStaticRecordWithoutStateIsRefusedOnTheLegacyPath) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    unsigned char d[32];
    // Through an engine that returns the static record.
    g_engine_sha256 = EVP_sha256();
    ENGINE *e = ENGINE_new();
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(1, ENGINE_set_id(e, "evp-static-sha256"));
    ASSERT_EQ(1, ENGINE_set_digests(e, record_engine));
    EXPECT_EQ(0, EVP_DigestInit_ex(ctx, EVP_sha256(), e));
    EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), take_error());
    EVP_MD_CTX_reset(ctx);
    // Under the no-init flag the record's init does not run, but its final
    // would: it is refused.
    EVP_MD_CTX_set_flags(ctx, EVP_MD_CTX_FLAG_NO_INIT);
    ASSERT_EQ(1, EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr));
    EXPECT_EQ(0, EVP_DigestUpdate(ctx, "abc", 3));
    EXPECT_EQ(0, EVP_DigestFinal_ex(ctx, d, nullptr));
    EXPECT_EQ(evp_code(EVP_R_FINAL_ERROR), take_error());
    EXPECT_EQ(0, EVP_MD_CTX_ctrl(ctx, EVP_MD_CTRL_XOF_LEN, 5, nullptr));
    EXPECT_EQ(evp_code(EVP_R_CTRL_NOT_IMPLEMENTED), take_error());
    EVP_MD_CTX_reset(ctx);
    // A method-built copy that declares no state is refused the same way.
    EVP_MD *dup = EVP_MD_meth_dup(EVP_sha256());
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(0, EVP_DigestInit_ex(ctx, dup, nullptr));
    EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), take_error());
    EVP_MD_CTX_free(ctx);
    EVP_MD_meth_free(dup);
    ENGINE_free(e);
}

// A context that restarts with the digest it runs on stays on its provider
// context, and still follows a digest engine registered (and removed) since
// its last init.
TEST_F(DigestTest, RestartsKeepTheProviderContextUntilADigestEngineIsRegistered) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    EVP_MD *method = make_legacy_sha256();
    g_engine_sha256 = method;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ENGINE *e = ENGINE_new();
    ASSERT_TRUE(md && method && ctx && e);
    ASSERT_EQ(1, ENGINE_set_id(e, "evp-method-sha256"));
    ASSERT_EQ(1, ENGINE_set_digests(e, record_engine));
    unsigned char d[32];
    unsigned int len = 0;
    auto run = [&](const EVP_MD *type) {
        return EVP_DigestInit_ex2(ctx, type, nullptr) == 1 && EVP_DigestUpdate(ctx, "abc", 3) == 1 &&
               EVP_DigestFinal_ex(ctx, d, &len) == 1 && len == 32 && hex(d, 32) == kVectors[0].sha256;
    };
    ASSERT_TRUE(run(md));
    void *algctx = ctx->algctx;
    ASSERT_NE(nullptr, algctx);
    // With the record given again and with none: the same provider context.
    ASSERT_TRUE(run(md));
    ASSERT_TRUE(run(nullptr));
    EXPECT_EQ(algctx, ctx->algctx);
    EXPECT_EQ(md, ctx->digest);
    // A restart in the middle of a message starts it anew.
    ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, md, nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(ctx, "xyz", 3));
    ASSERT_TRUE(run(md));
    // Under the engine the restart takes the engine's record.
    ASSERT_EQ(1, ENGINE_set_default_digests(e));
    ASSERT_TRUE(run(md));
    EXPECT_EQ(g_engine_sha256, ctx->digest);
    EXPECT_EQ(nullptr, ctx->algctx);
    // A context bound to an engine keeps it for the same digest; once reset
    // it is back on the provider.
    ENGINE_unregister_digests(e);
    ASSERT_TRUE(run(md));
    EXPECT_EQ(g_engine_sha256, ctx->digest);
    EVP_MD_CTX_reset(ctx);
    ASSERT_TRUE(run(md));
    ASSERT_TRUE(run(md));
    EXPECT_EQ(md, ctx->digest);
    EXPECT_NE(nullptr, ctx->algctx);
    EVP_MD_CTX_free(ctx);
    ENGINE_free(e);
    EVP_MD_meth_free(method);
    g_engine_sha256 = nullptr;
    EVP_MD_free(md);
}

TEST_F(DigestTest, ConstructionAcceptsAndRefusesTables) {
    VNR_PROVIDER *bad = load(nullptr, kBadName, bad_provider_init);
    ASSERT_NE(nullptr, bad);
    EVP_MD *oneshot = EVP_MD_fetch(nullptr, "TESTONESHOT", nullptr);
    ERR_clear_queue();
    ASSERT_NE(nullptr, oneshot);
    EXPECT_EQ(32, EVP_MD_get_size(oneshot));
    EVP_MD_free(oneshot);
    // The refused entry's names were learnt when the table was constructed
    // above; this fetch constructs nothing and finds nothing.
    EXPECT_EQ(nullptr, EVP_MD_fetch(nullptr, "TESTNOCONTEXT", nullptr));
    EXPECT_EQ(evp_code(ERR_R_UNSUPPORTED), ERR_peek_newest_code());
    ERR_clear_queue();
    VNR_PROVIDER_unload(bad);
}

TEST_F(DigestTest, AccessorsWithoutARecord) {
    EXPECT_EQ(-1, EVP_MD_get_size(nullptr));
    EXPECT_EQ(evp_code(EVP_R_MESSAGE_DIGEST_IS_NULL), take_error());
    EXPECT_EQ(-1, EVP_MD_get_block_size(nullptr));
    EXPECT_EQ(evp_code(EVP_R_MESSAGE_DIGEST_IS_NULL), take_error());
    EXPECT_EQ(nullptr, EVP_MD_get0_name(nullptr));
    EXPECT_EQ(0, EVP_MD_xof(nullptr));
    EXPECT_EQ(nullptr, EVP_MD_CTX_get0_md(nullptr));
    EXPECT_EQ(163, vnr_md_nid_to_hmac_nid(64));
    EXPECT_EQ(1095, vnr_hmac_nid_to_md_nid(1194));
    EXPECT_EQ(0, vnr_md_nid_to_hmac_nid(3));
}

}  // namespace
