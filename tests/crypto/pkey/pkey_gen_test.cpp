// Key generation, parameter generation, creation from parameters and export
// through key contexts: RSA-2048 generated in the recording provider's key
// manager (progress seen through the keygen info, the key exchanged with
// nettle where it links) and in the legacy RSA method, callbacks that stop
// a generation, the state errors of the starts, the progress bridge, and a
// key made from parameters, exported and made again.

#include "../evp/evp_test_util.h"
#include "m68k_code.h"
#include "pkey_toy_keymgmt.h"
#include "recording_provider.h"
#include "test_helpers.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/sha.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#ifdef VNR_HAVE_RSA_PEERS
#include <nettle/bignum.h>
#include <nettle/rsa.h>
#endif

namespace {

using evptest::evp_code;
using bytes = std::vector<unsigned char>;

// What the generation callback saw, and what it answers.
struct Progress {
    int calls = 0;
    int stop_at = 0;  // the call (from 1) that answers 0; 0 never
    int count = 0, potential = 0, iteration = 0;
    bool info_matches = true;  // keygen info 0 and 1 were the latest report each time
};

int progress_cb(EVP_PKEY_CTX *ctx) {
    auto *p = static_cast<Progress *>(EVP_PKEY_CTX_get_app_data(ctx));
    ++p->calls;
    p->count = EVP_PKEY_CTX_get_keygen_info(ctx, -1);
    p->potential = EVP_PKEY_CTX_get_keygen_info(ctx, 0);
    p->iteration = EVP_PKEY_CTX_get_keygen_info(ctx, 1);
    // Event 0 (a candidate) through 3 (the end of a prime): any other value
    // in index 0 is not a progress report.
    if (p->potential < 0 || p->potential > 3) p->info_matches = false;
    return p->stop_at == p->calls ? 0 : 1;
}

// A generation reported its progress through the two keygen info values.
void expect_reports(const Progress &p) {
    EXPECT_GT(p.calls, 0);
    EXPECT_EQ(2, p.count);
    EXPECT_TRUE(p.info_matches);
}

// A parameter of an exported array as a big number (owned by the caller).
BIGNUM *param_bn(const VNR_PARAM *params, const char *key) {
    const VNR_PARAM *p = VNR_PARAM_find_const(params, key);
    BIGNUM *b = nullptr;
    return p && VNR_PARAM_get_BN(p, &b) ? b : nullptr;
}

#ifdef VNR_HAVE_RSA_PEERS
constexpr int kNidSha256 = 672;

bytes bn_bytes(const BIGNUM *b) {
    bytes out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

void mpz_of(mpz_t z, const VNR_PARAM *params, const char *key) {
    BIGNUM *b = param_bn(params, key);
    ASSERT_NE(nullptr, b) << key;
    bytes v = bn_bytes(b);
    BN_free(b);
    nettle_mpz_set_str_256_u(z, v.size(), v.data());
}

// The exported key parts taken by nettle: it signs a SHA-256 digest with
// them and the RSA core verifies under the key object's own key, and the
// other way round.
void exchange_with_nettle(const VNR_PARAM *params, RSA *ours) {
    rsa_public_key pub;
    rsa_private_key priv;
    rsa_public_key_init(&pub);
    rsa_private_key_init(&priv);
    mpz_of(pub.n, params, "n");
    mpz_of(pub.e, params, "e");
    mpz_of(priv.d, params, "d");
    mpz_of(priv.p, params, "rsa-factor1");
    mpz_of(priv.q, params, "rsa-factor2");
    mpz_of(priv.a, params, "rsa-exponent1");
    mpz_of(priv.b, params, "rsa-exponent2");
    mpz_of(priv.c, params, "rsa-coefficient1");
    EXPECT_EQ(1, rsa_public_key_prepare(&pub));
    EXPECT_EQ(1, rsa_private_key_prepare(&priv));

    unsigned char digest[32];
    const char msg[] = "generated through a key context";
    SHA256(reinterpret_cast<const unsigned char *>(msg), sizeof msg - 1, digest);
    mpz_t s;
    mpz_init(s);
    EXPECT_EQ(1, rsa_sha256_sign_digest(&priv, digest, s));
    bytes theirs(pub.size);
    nettle_mpz_get_str_256(theirs.size(), theirs.data(), s);
    EXPECT_EQ(1, RSA_verify(kNidSha256, digest, 32, theirs.data(), static_cast<unsigned>(theirs.size()), ours))
        << "the RSA core refuses nettle's signature under the generated key";

    bytes sig(static_cast<size_t>(RSA_size(ours)));
    unsigned int siglen = 0;
    ASSERT_EQ(1, RSA_sign(kNidSha256, digest, 32, sig.data(), &siglen, ours));
    nettle_mpz_set_str_256_u(s, siglen, sig.data());
    EXPECT_EQ(1, rsa_sha256_verify_digest(&pub, digest, s)) << "nettle refuses the signature of the generated key";
    mpz_clear(s);
    rsa_public_key_clear(&pub);
    rsa_private_key_clear(&priv);
}
#endif

// The RSA record of a key object's parts (exported as parameters).
RSA *rsa_of_params(const VNR_PARAM *params) {
    RSA *r = RSA_new();
    BIGNUM *n = param_bn(params, "n"), *e = param_bn(params, "e"), *d = param_bn(params, "d");
    if (!r || !n || !e || !d || !RSA_set0_key(r, n, e, d)) {
        BN_free(n);
        BN_free(e);
        BN_free(d);
        RSA_free(r);
        return nullptr;
    }
    return r;
}

class PkeyGenTest : public recprov::ProviderTest {
protected:
    void TearDown() override {
        EVP_PKEY_free(foreign_);
        RSA_meth_free(meth_);
        ProviderTest::TearDown();
    }
    // Starts key generation on ctx with the progress callback reporting to p.
    static int start_keygen(EVP_PKEY_CTX *ctx, Progress *p) {
        EVP_PKEY_CTX_set_app_data(ctx, p);
        EVP_PKEY_CTX_set_cb(ctx, progress_cb);
        return EVP_PKEY_keygen_init(ctx);
    }
    // A context of the recording key manager.
    EVP_PKEY_CTX *rsa_context() {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr);
        EXPECT_NE(nullptr, ctx);
        EXPECT_NE(nullptr, ctx ? ctx->keymgmt : nullptr);
        return ctx;
    }
    // A context of the legacy RSA method (on a foreign RSA key, which no key
    // manager takes), in the default library context: the RSA generator's
    // pairwise test fetches its digest there.
    EVP_PKEY_CTX *legacy_context() {
        if (!foreign_) foreign_ = recprov::foreign_rsa(rsatest::kRsa2048, &meth_);
        EVP_PKEY_CTX *ctx = foreign_ ? EVP_PKEY_CTX_new(foreign_, nullptr) : nullptr;
        EXPECT_NE(nullptr, ctx);
        EXPECT_EQ(nullptr, ctx ? ctx->keymgmt : nullptr);
        return ctx;
    }
    EVP_PKEY *foreign_ = nullptr;
    RSA_METHOD *meth_ = nullptr;
};

// An RSA-2048 key made in the key manager: the start asks for a key pair,
// the callback sees two keygen info values holding each latest report, and
// once the call is over the count is still 2 while the values read 0.  The
// key is a provider key of the context's legacy type; its parts work with
// nettle.
TEST_F(PkeyGenTest, Rsa2048GeneratedInTheKeyManager) {
    EVP_PKEY_CTX *ctx = rsa_context();
    ASSERT_NE(nullptr, ctx);
    Progress progress;
    ASSERT_EQ(1, start_keygen(ctx, &progress));
    ASSERT_EQ(1u, rec->calls_of("keymgmt.gen_init").size());
    EXPECT_EQ(VNR_KEYMGMT_SELECT_KEYPAIR, rec->calls_of("keymgmt.gen_init")[0].selection);

    EVP_PKEY *pk = nullptr;
    ASSERT_EQ(1, EVP_PKEY_generate(ctx, &pk));
    ASSERT_NE(nullptr, pk);
    expect_reports(progress);
    EXPECT_EQ(2, EVP_PKEY_CTX_get_keygen_info(ctx, -1));
    EXPECT_EQ(0, EVP_PKEY_CTX_get_keygen_info(ctx, 0));
    EXPECT_EQ(0, EVP_PKEY_CTX_get_keygen_info(ctx, 1));
    EXPECT_NE(nullptr, pk->keymgmt);
    EXPECT_EQ(ctx->legacy_keytype, pk->type);
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_base_id(pk));
    EXPECT_EQ(2048, EVP_PKEY_get_bits(pk));
    EXPECT_EQ(EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTX_get_operation(ctx)) << "the operation stays for the next key";

    VNR_PARAM *parts = nullptr;
    ASSERT_EQ(1, EVP_PKEY_todata(pk, EVP_PKEY_KEYPAIR, &parts));
    RSA *rsa = rsa_of_params(parts);
    ASSERT_NE(nullptr, rsa);
    EXPECT_EQ(2048, RSA_bits(rsa));
#ifdef VNR_HAVE_RSA_PEERS
    exchange_with_nettle(parts, rsa);
#endif
    RSA_free(rsa);
    VNR_PARAM_release(parts);
    EVP_PKEY_free(pk);
    EVP_PKEY_CTX_free(ctx);
}

// The legacy RSA method generates through the big-number generators, whose
// progress reaches the callback through the same keygen info values.
TEST_F(PkeyGenTest, LegacyMethodGeneratesWithProgress) {
    EVP_PKEY_CTX *ctx = legacy_context();
    ASSERT_NE(nullptr, ctx);
    Progress progress;
    ASSERT_EQ(1, start_keygen(ctx, &progress));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048));
    EVP_PKEY *pk = nullptr;
    ASSERT_EQ(1, EVP_PKEY_keygen(ctx, &pk));
    ASSERT_NE(nullptr, pk);
    expect_reports(progress);
    EXPECT_EQ(nullptr, pk->keymgmt);
    EXPECT_EQ(2048, EVP_PKEY_get_bits(pk));
    EXPECT_EQ(1, RSA_check_key(static_cast<RSA *>(EVP_PKEY_get0(pk))));
    EVP_PKEY_free(pk);
    EVP_PKEY_CTX_free(ctx);
}

// A callback answering 0 stops the generation on either path (at 1024 bits,
// set after the start: the generators of larger two-prime keys report
// progress they do not let a callback stop): 0 comes back, a key made for
// the call is gone and the operation stays started, so that a second
// generation (here into a caller's legacy RSA key) runs.  That one leaves
// the caller's key a provider key of the context's legacy type without its
// old record.
TEST_F(PkeyGenTest, CallbackStopsTheGenerationAndTheContextRetries) {
    EVP_PKEY_CTX *legacy = legacy_context();
    EVP_PKEY_CTX *provided = rsa_context();
    ASSERT_NE(nullptr, legacy);
    ASSERT_NE(nullptr, provided);
    int bits = 1024;
    VNR_PARAM set[] = {VNR_PARAM_make_int("bits", &bits), VNR_PARAM_make_end()};
    for (EVP_PKEY_CTX *ctx : {legacy, provided}) {
        SCOPED_TRACE(ctx == legacy ? "legacy method" : "key manager");
        Progress progress;
        progress.stop_at = 1;
        ASSERT_EQ(1, start_keygen(ctx, &progress));
        ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx, set));
        EVP_PKEY *pk = nullptr;
        EXPECT_EQ(0, EVP_PKEY_generate(ctx, &pk));
        EXPECT_EQ(nullptr, pk);
        EXPECT_EQ(1, progress.calls);
        EXPECT_EQ(EVP_PKEY_OP_KEYGEN, EVP_PKEY_CTX_get_operation(ctx));
        // A caller's empty key object stays the caller's, untyped.
        progress.stop_at = 2;
        EVP_PKEY *mine = EVP_PKEY_new();
        ASSERT_NE(nullptr, mine);
        EVP_PKEY *held = mine;
        EXPECT_EQ(0, EVP_PKEY_generate(ctx, &mine));
        EXPECT_EQ(held, mine);
        EXPECT_TRUE(evp_pkey_is_blank(mine)) << "type " << mine->type;
        EVP_PKEY_free(mine);
        ERR_clear_queue();  // what the stopped generator reported
    }

    Progress progress;
    EVP_PKEY_CTX_set_app_data(provided, &progress);
    EVP_PKEY *target = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, target);
    EVP_PKEY *held = target;
    ASSERT_EQ(1, EVP_PKEY_generate(provided, &target));
    EXPECT_EQ(held, target);
    EXPECT_NE(nullptr, target->keymgmt);
    EXPECT_EQ(nullptr, target->pkey) << "the old RSA record is still held";
    EXPECT_EQ(provided->legacy_keytype, target->type);
    EXPECT_EQ(1024, EVP_PKEY_get_bits(target));
    EVP_PKEY_free(target);
    EVP_PKEY_CTX_free(provided);
    EVP_PKEY_CTX_free(legacy);
}

// Starts and generations in the wrong state, one row each.
TEST_F(PkeyGenTest, StartAndStateErrors) {
    EVP_PKEY *pk = nullptr;
    EXPECT_EQ(-1, EVP_PKEY_generate(nullptr, nullptr)) << "no key address: -1 before anything";
    EXPECT_EQ(0u, ERR_peek_oldest_code());

    struct Row {
        const char *what;
        int expected;
        uint32_t reason;
        int (*call)(EVP_PKEY_CTX *, EVP_PKEY **);
    };
    const Row rows[] = {
        {"generate, null context", -2, evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE),
         EVP_PKEY_generate},
        {"keygen, null context", -1, evp_code(EVP_R_OPERATION_NOT_INITIALIZED), EVP_PKEY_keygen},
        {"paramgen, null context", -1, evp_code(EVP_R_OPERATION_NOT_INITIALIZED), EVP_PKEY_paramgen},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.expected, r.call(nullptr, &pk));
        EXPECT_EQ(r.reason, take_error());
    }
    EXPECT_EQ(-2, EVP_PKEY_keygen_init(nullptr));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());

    // Not started; then started for parameters.
    EVP_PKEY_CTX *ctx = rsa_context();
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(-1, EVP_PKEY_generate(ctx, &pk));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_INITIALIZED), take_error());
    ASSERT_EQ(1, EVP_PKEY_paramgen_init(ctx));
    EXPECT_EQ(VNR_KEYMGMT_SELECT_ALL_PARAMETERS, rec->calls_of("keymgmt.gen_init").at(0).selection);
    EXPECT_EQ(-1, EVP_PKEY_keygen(ctx, &pk));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_INITIALIZED), take_error());
    EXPECT_EQ(nullptr, pk);
    ASSERT_EQ(1, EVP_PKEY_generate(ctx, &pk)) << "generate serves the parameter generation";
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(VNR_KEYMGMT_SELECT_ALL_PARAMETERS, rec->calls_of("keymgmt.gen").at(0).selection);
    EVP_PKEY_free(pk);
    pk = nullptr;
    // A new start releases the generation context of the previous one.
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx));
    EXPECT_EQ(1u, rec->calls_of("keymgmt.gen_cleanup").size());
    EVP_PKEY_CTX_free(ctx);
    EXPECT_EQ(2u, rec->calls_of("keymgmt.gen_cleanup").size());

    // The context's key is the template of a generation in the key manager;
    // a key that cannot be exported there (a key of another key manager
    // that the recording import refuses) leaves the generation without a
    // key manager.
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    EVP_PKEY *templ = recprov::provided_rsa(km, rsatest::kRsa2048);
    ASSERT_NE(nullptr, templ);
    EVP_KEYMGMT_free(km);
    ctx = EVP_PKEY_CTX_new_from_pkey(libctx, templ, nullptr);
    EVP_PKEY_free(templ);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_paramgen_init(ctx));
    rec->clear();
    ASSERT_EQ(1, EVP_PKEY_generate(ctx, &pk));
    EXPECT_EQ(1u, rec->calls_of("keymgmt.gen_set_template").size());
    EVP_PKEY_free(pk);
    pk = nullptr;
    pkeytoy::ToyLibCtx toy;
    ASSERT_NE(nullptr, toy.prov);
    EVP_KEYMGMT *toykm = EVP_KEYMGMT_fetch(toy.libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, toykm);
    EVP_PKEY_free(ctx->pkey);
    ASSERT_NE(nullptr, ctx->pkey = EVP_PKEY_new());
    void *unreadable = pkeytoy::toy_new(nullptr);
    pkeytoy::put(unreadable, "n", "\x01");  // octets where the recording import reads an integer
    ASSERT_EQ(1, evp_keymgmt_util_assign_pkey(ctx->pkey, toykm, unreadable));
    EVP_KEYMGMT_free(toykm);
    EXPECT_EQ(-2, EVP_PKEY_generate(ctx, &pk));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), ERR_peek_newest_code());
    ERR_clear_queue();  // under it, the import's reasons
    EXPECT_EQ(nullptr, pk);
    EVP_PKEY_CTX_free(ctx);

    // The legacy RSA method generates no parameters; a key manager without
    // generation and no legacy method generate nothing.
    EVP_PKEY_CTX *legacy = legacy_context();
    ASSERT_NE(nullptr, legacy);
    EXPECT_EQ(-2, EVP_PKEY_paramgen_init(legacy));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EXPECT_EQ(EVP_PKEY_OP_UNDEFINED, EVP_PKEY_CTX_get_operation(legacy));
    EVP_PKEY_CTX_free(legacy);

    EVP_PKEY_CTX *toykey = EVP_PKEY_CTX_new_from_name(toy.libctx, "TOYKEY", nullptr);
    ASSERT_NE(nullptr, toykey);
    EXPECT_EQ(-2, EVP_PKEY_keygen_init(toykey));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EXPECT_EQ(EVP_PKEY_OP_UNDEFINED, EVP_PKEY_CTX_get_operation(toykey));
    EVP_PKEY_CTX_free(toykey);
}

// ---- an application's legacy method --------------------------------------------------------------

int refusing_init(EVP_PKEY_CTX *) { return 0; }
int keygen_calls = 0;
int counting_keygen(EVP_PKEY_CTX *, EVP_PKEY *) { return ++keygen_calls, 1; }

// A legacy method's init answering 0 leaves the context at no operation; a
// legacy context cannot generate from a provider key (its parameters are
// out of the method's reach), and the method's keygen is not called.
TEST_F(PkeyGenTest, LegacyMethodStartAndProviderTemplate) {
    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
    ASSERT_NE(nullptr, m);
    EVP_PKEY_meth_set_keygen(m, refusing_init, counting_keygen);
    ASSERT_EQ(1, EVP_PKEY_meth_add0(m));
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    EVP_PKEY *templ = recprov::provided_rsa(km, rsatest::kRsa2048);
    ASSERT_NE(nullptr, templ);

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, templ, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(nullptr, ctx->keymgmt) << "an application method makes the context legacy";
    EXPECT_EQ(0, EVP_PKEY_keygen_init(ctx));
    EXPECT_EQ(EVP_PKEY_OP_UNDEFINED, EVP_PKEY_CTX_get_operation(ctx));

    EVP_PKEY_meth_set_keygen(m, nullptr, counting_keygen);
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx));
    EVP_PKEY *pk = nullptr;
    EXPECT_EQ(-1, EVP_PKEY_generate(ctx, &pk));
    EXPECT_EQ(evp_code(EVP_R_INACCESSIBLE_DOMAIN_PARAMETERS), take_error());
    EXPECT_EQ(nullptr, pk);
    EXPECT_EQ(0, keygen_calls);

    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(templ);
    EVP_KEYMGMT_free(km);
    EXPECT_EQ(1, EVP_PKEY_meth_remove(m));
    EVP_PKEY_meth_free(m);
}

// ---- the progress bridge from providers -----------------------------------------------------------

int counting_cb(EVP_PKEY_CTX *ctx) { return 10 + EVP_PKEY_CTX_get_keygen_info(ctx, 1); }

// A report needs both numbers as integers; without a callback every report
// is answered 1 unread.
TEST_F(PkeyGenTest, ProgressReportsFromProviders) {
    int potential = 2, iteration = 7;
    char text[] = "7";
    struct Row {
        const char *what;
        std::vector<VNR_PARAM> params;
        bool callback;
        int expected;
    };
    const Row rows[] = {
        {"both numbers", {VNR_PARAM_make_int("potential", &potential), VNR_PARAM_make_int("iteration", &iteration)},
         true, 17},
        {"no iteration", {VNR_PARAM_make_int("potential", &potential)}, true, 0},
        {"no potential", {VNR_PARAM_make_int("iteration", &iteration)}, true, 0},
        {"iteration as text",
         {VNR_PARAM_make_int("potential", &potential), VNR_PARAM_make_utf8_string("iteration", text, 0)}, true, 0},
        {"no callback", {}, false, 1},
    };
    EVP_PKEY_CTX *ctx = rsa_context();
    ASSERT_NE(nullptr, ctx);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        int info[2] = {-5, -5};
        EVP_PKEY_CTX_set0_keygen_info(ctx, info, 2);
        EVP_PKEY_CTX_set_cb(ctx, r.callback ? counting_cb : nullptr);
        std::vector<VNR_PARAM> params = r.params;
        params.push_back(VNR_PARAM_make_end());
        EXPECT_EQ(r.expected, vnr_callback_to_pkey_gencb(params.data(), ctx));
        ERR_clear_queue();  // the typed read of text as an integer reports it
        if (r.expected > 1) {
            EXPECT_EQ(2, info[0]);
            EXPECT_EQ(7, info[1]);
        }
    }
    EVP_PKEY_CTX_set0_keygen_info(ctx, nullptr, 0);
    EVP_PKEY_CTX_free(ctx);
}

// ---- creation from parameters and export ------------------------------------------------------------

std::vector<std::string> keys_of(const VNR_PARAM *params) {
    std::vector<std::string> out;
    for (const VNR_PARAM *p = params; p && p->key; ++p) out.emplace_back(p->key);
    return out;
}

int collect_keys(const VNR_PARAM params[], void *arg) {
    *static_cast<std::vector<std::string> *>(arg) = keys_of(params);
    return 1;
}

// A key made from the test key's parts exports them again, and a key made
// from that export is the same key.
TEST_F(PkeyGenTest, FromdataRoundTrip) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    EVP_PKEY *source = recprov::provided_rsa(km, rsatest::kRsa2048);
    ASSERT_NE(nullptr, source);
    VNR_PARAM *parts = nullptr;
    ASSERT_EQ(1, EVP_PKEY_todata(source, EVP_PKEY_KEYPAIR, &parts));

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_fromdata_init(ctx));
    EXPECT_EQ(EVP_PKEY_OP_FROMDATA, EVP_PKEY_CTX_get_operation(ctx));
    EVP_PKEY *made = nullptr;
    ASSERT_EQ(1, EVP_PKEY_fromdata(ctx, &made, EVP_PKEY_KEYPAIR, parts));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(1, EVP_PKEY_eq(source, made));
    VNR_PARAM *again = nullptr;
    ASSERT_EQ(1, EVP_PKEY_todata(made, EVP_PKEY_KEYPAIR, &again));
    for (const char *key : {"n", "e", "d", "rsa-factor1", "rsa-factor2", "rsa-coefficient1"}) {
        BIGNUM *a = param_bn(parts, key), *b = param_bn(again, key);
        EXPECT_TRUE(a && b && BN_cmp(a, b) == 0) << key;
        BN_free(a);
        BN_free(b);
    }

    // A public-only import into the caller's key object.
    EVP_PKEY *pub = EVP_PKEY_new();
    ASSERT_NE(nullptr, pub);
    EVP_PKEY *held = pub;
    ASSERT_EQ(1, EVP_PKEY_fromdata(ctx, &pub, EVP_PKEY_PUBLIC_KEY, parts));
    EXPECT_EQ(held, pub);
    std::vector<std::string> keys;
    EXPECT_EQ(1, EVP_PKEY_export(pub, EVP_PKEY_KEYPAIR, collect_keys, &keys));
    EXPECT_EQ((std::vector<std::string>{"n", "e"}), keys);

    EVP_PKEY_free(pub);
    VNR_PARAM_release(again);
    EVP_PKEY_free(made);
    VNR_PARAM_release(parts);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(source);
    EVP_KEYMGMT_free(km);
}

// The errors of creation from parameters, and the list of import keys
// answered after the current operation is ended.
TEST_F(PkeyGenTest, FromdataErrorsAndSettable) {
    EVP_PKEY *pk = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(-2, EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEYPAIR, nullptr)) << "not started";
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    ASSERT_EQ(1, EVP_PKEY_fromdata_init(ctx));
    EXPECT_EQ(-1, EVP_PKEY_fromdata(ctx, nullptr, EVP_PKEY_KEYPAIR, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // No modulus: the import fails and the key made for it is gone.
    VNR_PARAM none[] = {VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEYPAIR, none));
    EXPECT_EQ(nullptr, pk);
    ERR_clear_queue();

    // Without a key manager (a legacy context) nothing is made from data.
    EVP_PKEY_CTX *legacy = legacy_context();
    ASSERT_NE(nullptr, legacy);
    EXPECT_EQ(-2, EVP_PKEY_fromdata_init(legacy));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EXPECT_EQ(nullptr, EVP_PKEY_fromdata_settable(legacy, EVP_PKEY_KEYPAIR));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EXPECT_EQ(-2, EVP_PKEY_fromdata_init(nullptr));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EVP_PKEY_CTX_free(legacy);
    EVP_PKEY_CTX_free(ctx);

    // A signing operation is ended before the list is answered.
    EVP_PKEY *key = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, key);
    EVP_PKEY_CTX *signing = EVP_PKEY_CTX_new_from_pkey(libctx, key, nullptr);
    ASSERT_NE(nullptr, signing);
    ASSERT_EQ(1, EVP_PKEY_sign_init(signing));
    const VNR_PARAM *list = EVP_PKEY_fromdata_settable(signing, EVP_PKEY_KEYPAIR);
    ASSERT_NE(nullptr, list);
    EXPECT_NE(nullptr, VNR_PARAM_find_const(list, "n"));
    EXPECT_EQ(EVP_PKEY_OP_UNDEFINED, EVP_PKEY_CTX_get_operation(signing));
    EXPECT_EQ(1u, rec->calls_of("signature.freectx").size());
    EVP_PKEY_CTX_free(signing);
    EVP_PKEY_free(key);
}

// A legacy key exports through its key ASN.1 method whatever the selection
// asks: the private parts come with a public-key selection.
TEST_F(PkeyGenTest, ExportOfALegacyKeyIgnoresTheSelection) {
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    std::vector<std::string> keys;
    ASSERT_EQ(1, EVP_PKEY_export(pk, EVP_PKEY_PUBLIC_KEY, collect_keys, &keys));
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), "d"));
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), "n"));
    VNR_PARAM *parts = nullptr;
    ASSERT_EQ(1, EVP_PKEY_todata(pk, EVP_PKEY_PUBLIC_KEY, &parts));
    EXPECT_EQ(keys, keys_of(parts));
    VNR_PARAM_release(parts);
    EXPECT_EQ(0, EVP_PKEY_todata(pk, EVP_PKEY_KEYPAIR, nullptr));
    EVP_PKEY_free(pk);

    EXPECT_EQ(0, EVP_PKEY_export(nullptr, EVP_PKEY_KEYPAIR, collect_keys, &keys));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
}

// A caller's export callback in 68k code (it counts its calls at `seen` and
// answers 1) is called through the emulation on both paths: the key
// manager's export and the key ASN.1 method's call the library's own
// forwarding function, never the caller's code directly.
TEST_F(PkeyGenTest, ExportToA68kCallback) {
    auto *seen = static_cast<uint8 *>(sim_68k_alloc(4));
    ASSERT_NE(nullptr, seen);
    for (int i = 0; i < 4; i++) seen[i] = 0;
    uint8 *code = vnrtest::counting_68k(seen, 1);
    auto *cb = reinterpret_cast<VNR_CALLBACK *>(code);
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, km);
    EVP_PKEY *provided = recprov::provided_rsa(km, rsatest::kRsa2048);
    EVP_PKEY *legacy = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, provided);
    ASSERT_NE(nullptr, legacy);
    EXPECT_EQ(1, EVP_PKEY_export(provided, EVP_PKEY_KEYPAIR, cb, nullptr));
    EXPECT_EQ(1, EVP_PKEY_export(legacy, EVP_PKEY_KEYPAIR, cb, nullptr));
    EXPECT_EQ(2u, vnrtest::be32_68k(seen));
    EVP_PKEY_free(legacy);
    EVP_PKEY_free(provided);
    EVP_KEYMGMT_free(km);
    sim_68k_free(code);
    sim_68k_free(seen);
}

// MAC keys need a type whose method generates from "priv": RSA's does not
// take a MAC key, and a type without any method makes no context.
TEST_F(PkeyGenTest, MacKeyOfATypeWithoutMacGenerationIsNull) {
    const unsigned char key[16] = {1, 2, 3};
    for (int type : {EVP_PKEY_RSA, 0x7fff}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(nullptr, EVP_PKEY_new_mac_key(type, nullptr, key, sizeof key));
        ERR_clear_queue();
    }
}

}  // namespace
