// The signature operations on key contexts, on both paths: the legacy RSA
// key method (a context without a key manager) and the recording provider
// (a context whose key manager and signature come from a provider).  The
// signatures are checked against Wycheproof's PKCS#1 v1.5 generation
// vectors; the starts, the operation-code checks and the sizing against
// what the recording provider was called with.

#include "recording_provider.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/evp_records.h"
#include "dravik/rsa.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include <functional>
#include <string>
#include <vector>

namespace {

namespace vectors = vnrtest::vectors;
using bytes = std::vector<unsigned char>;

constexpr uint32_t evp_code(int reason) { return (6u << 23) | static_cast<uint32_t>(reason); }

enum class Path { legacy, provider };
const char *name_of(Path p) { return p == Path::legacy ? "legacy" : "provider"; }

const EVP_MD *md_named(const std::string &sha) {
    if (sha == "SHA-1") return EVP_sha1();
    if (sha == "SHA-224") return EVP_sha224();
    if (sha == "SHA-256") return EVP_sha256();
    if (sha == "SHA-384") return EVP_sha384();
    if (sha == "SHA-512") return EVP_sha512();
    return nullptr;
}

bytes digest(const EVP_MD *md, const bytes &msg) {
    bytes d(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(msg.data(), msg.size(), d.data(), &n, md, nullptr));
    d.resize(n);
    return d;
}

// An RSA record of n, e and d (the form the generation vectors give).
RSA *rsa_of(const nlohmann::json &priv) {
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    BN_hex2bn(&n, priv["modulus"].get<std::string>().c_str());
    BN_hex2bn(&e, priv["publicExponent"].get<std::string>().c_str());
    BN_hex2bn(&d, priv["privateExponent"].get<std::string>().c_str());
    RSA *rsa = RSA_new();
    if (!n || !e || !d || !rsa || !RSA_set0_key(rsa, n, e, d)) {
        ADD_FAILURE() << "key not made";
        BN_free(n);
        BN_free(e);
        BN_free(d);
        RSA_free(rsa);
        return nullptr;
    }
    return rsa;
}

// Runs an operation with an output buffer as a size query (which must
// answer the 2048-bit key's 256 bytes) and then into a buffer of that size;
// the output, empty when either call failed.
bytes query_then_run(const std::function<int(unsigned char *, size_t *)> &op) {
    size_t len = 0;
    EXPECT_EQ(1, op(nullptr, &len));
    EXPECT_EQ(256u, len);
    bytes out(len);
    if (op(out.data(), &len) != 1) {
        ADD_FAILURE() << "operation failed";
        return {};
    }
    out.resize(len);
    return out;
}

class SigOpsTest : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_NE(nullptr, foreign = RSA_meth_dup(RSA_PKCS1_default_method()));
    }
    void TearDown() override {
        RSA_meth_free(foreign);
        ProviderTest::TearDown();
    }

    // A key object of rsa for the path (null rsa: null).  A key whose RSA
    // method is not the built-in one is foreign: its contexts take the
    // built-in legacy RSA key method.  The others get the recording
    // provider's key manager in the test's library context.
    EVP_PKEY *wrap(Path path, RSA *rsa) {
        if (!rsa) return nullptr;
        EVP_PKEY *pk = EVP_PKEY_new();
        if (!pk || (path == Path::legacy && !RSA_set_method(rsa, foreign)) || !EVP_PKEY_assign(pk, EVP_PKEY_RSA, rsa)) {
            ADD_FAILURE() << "key object not made";
            EVP_PKEY_free(pk);
            RSA_free(rsa);
            return nullptr;
        }
        return pk;
    }
    EVP_PKEY *test_key(Path path) { return wrap(path, recprov::make_rsa(rsatest::kRsa2048)); }

    EVP_PKEY_CTX *context(Path path, EVP_PKEY *pk) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, pk, nullptr);
        EXPECT_NE(nullptr, ctx);
        if (ctx) {
            EXPECT_EQ(path == Path::provider, ctx->keymgmt != nullptr) << name_of(path);
            EXPECT_EQ(path == Path::legacy, ctx->pmeth != nullptr) << name_of(path);
        }
        return ctx;
    }
    // A key of the path with a context on it, both freed with the holder.
    struct Subject {
        EVP_PKEY *pk = nullptr;
        EVP_PKEY_CTX *ctx = nullptr;
        Subject() = default;
        Subject(const Subject &) = delete;
        ~Subject() {
            EVP_PKEY_CTX_free(ctx);
            EVP_PKEY_free(pk);
        }
    };
    bool make(Path path, Subject &s) {
        s.pk = test_key(path);
        s.ctx = s.pk ? context(path, s.pk) : nullptr;
        return s.ctx != nullptr;
    }

    int count(const char *what) const { return static_cast<int>(rec->calls_of(what).size()); }

    RSA_METHOD *foreign = nullptr;
};

// Wycheproof's PKCS#1 v1.5 generation vectors, signed through EVP_PKEY_sign
// with the group's digest on both paths: the signature is the vector's
// byte for byte, verifies, and fails to verify with one bit changed.
TEST_F(SigOpsTest, WycheproofGenerationVectorsSignAndVerifyOnBothPaths) {
    std::vector<vectors::wycheproof_case> cases =
        vectors::read_wycheproof("wycheproof/rsa_pkcs1_2048_sig_gen_test.json", {.algorithm = "RSASSA-PKCS1-v1_5"});
    ASSERT_FALSE(cases.empty());
    for (Path path : {Path::legacy, Path::provider}) {
        SCOPED_TRACE(name_of(path));
        for (const vectors::wycheproof_case &c : cases) {
            SCOPED_TRACE(c.where());
            const EVP_MD *md = md_named(c.group()["sha"].get<std::string>());
            ASSERT_NE(nullptr, md);
            EVP_PKEY *pk = wrap(path, rsa_of(c.group()["privateKey"]));
            ASSERT_NE(nullptr, pk);
            const bytes d = digest(md, c.bytes("msg")), want = c.bytes("sig");
            EVP_PKEY_CTX *ctx = context(path, pk);
            ASSERT_NE(nullptr, ctx);
            ASSERT_EQ(1, EVP_PKEY_sign_init(ctx));
            ASSERT_EQ(1, EVP_PKEY_CTX_set_signature_md(ctx, md));
            EXPECT_EQ(want, query_then_run([&](unsigned char *out, size_t *len) {
                          return EVP_PKEY_sign(ctx, out, len, d.data(), d.size());
                      }));

            ASSERT_EQ(1, EVP_PKEY_verify_init(ctx));
            ASSERT_EQ(1, EVP_PKEY_CTX_set_signature_md(ctx, md));
            EXPECT_EQ(1, EVP_PKEY_verify(ctx, want.data(), want.size(), d.data(), d.size()));
            bytes bad = want;
            bad[100] ^= 0x10;
            EXPECT_EQ(0, EVP_PKEY_verify(ctx, bad.data(), bad.size(), d.data(), d.size()));
            ERR_clear_queue();
            EVP_PKEY_CTX_free(ctx);
            EVP_PKEY_free(pk);
        }
    }
}

// Size queries and short buffers.  On the legacy path (method flag 2) the
// front end answers with the key size and refuses a buffer one byte short;
// on the provider path the provider is asked with a buffer size of 0.
// Verification with recovery gives back what was signed (no digest: the
// PKCS#1 type-1 block over the input).
TEST_F(SigOpsTest, SizeQueriesShortBuffersAndRecovery) {
    const bytes tbs = {'r', 'e', 'c', 'o', 'v', 'e', 'r', ' ', 'm', 'e'};
    for (Path path : {Path::legacy, Path::provider}) {
        SCOPED_TRACE(name_of(path));
        Subject subject;
        ASSERT_TRUE(make(path, subject));
        EVP_PKEY_CTX *ctx = subject.ctx;
        ASSERT_EQ(1, EVP_PKEY_sign_init(ctx));
        rec->clear();
        size_t len = 0;
        ASSERT_EQ(1, EVP_PKEY_sign(ctx, nullptr, &len, tbs.data(), tbs.size()));
        EXPECT_EQ(256u, len);
        EXPECT_EQ(path == Path::provider ? 1 : 0, count("signature.sign"));
        bytes sig(256);
        len = 255;
        if (path == Path::legacy) {
            EXPECT_EQ(0, EVP_PKEY_sign(ctx, sig.data(), &len, tbs.data(), tbs.size()));
            EXPECT_EQ(evp_code(EVP_R_BUFFER_TOO_SMALL), take_error());
        } else {
            EXPECT_EQ(0, EVP_PKEY_sign(ctx, sig.data(), &len, tbs.data(), tbs.size()));
            ERR_clear_queue();
        }
        len = sig.size();
        ASSERT_EQ(1, EVP_PKEY_sign(ctx, sig.data(), &len, tbs.data(), tbs.size()));
        ASSERT_EQ(256u, len);

        ASSERT_EQ(1, EVP_PKEY_verify_recover_init(ctx));
        EXPECT_EQ(tbs, query_then_run([&](unsigned char *out, size_t *len) {
                      return EVP_PKEY_verify_recover(ctx, out, len, sig.data(), sig.size());
                  }));
    }
}

// Every operation refuses a null context and a context started for
// another operation (or none) with -1, on both paths.
TEST_F(SigOpsTest, OperationsCheckTheContextAndItsOperationCode) {
    unsigned char buf[256];
    size_t len = sizeof(buf);
    const std::vector<std::pair<const char *, std::function<int(EVP_PKEY_CTX *)>>> ops = {
        {"sign", [&](EVP_PKEY_CTX *c) { return EVP_PKEY_sign(c, buf, &len, buf, 32); }},
        {"verify", [&](EVP_PKEY_CTX *c) { return EVP_PKEY_verify(c, buf, 256, buf, 32); }},
        {"verify_recover", [&](EVP_PKEY_CTX *c) { return EVP_PKEY_verify_recover(c, buf, &len, buf, 256); }},
        {"sign_message_update", [&](EVP_PKEY_CTX *c) { return EVP_PKEY_sign_message_update(c, buf, 1); }},
        {"sign_message_final", [&](EVP_PKEY_CTX *c) { return EVP_PKEY_sign_message_final(c, buf, &len); }},
        {"verify_message_update", [&](EVP_PKEY_CTX *c) { return EVP_PKEY_verify_message_update(c, buf, 1); }},
        {"verify_message_final", [&](EVP_PKEY_CTX *c) { return EVP_PKEY_verify_message_final(c); }},
    };
    // The operation each start below leaves, and the one op it admits.
    const std::vector<std::pair<std::function<int(EVP_PKEY_CTX *)>, const char *>> starts = {
        {[](EVP_PKEY_CTX *) { return 1; }, ""},
        {EVP_PKEY_sign_init, "sign"},
        {EVP_PKEY_verify_init, "verify"},
        {EVP_PKEY_verify_recover_init, "verify_recover"},
    };
    for (const auto &op : ops) {
        SCOPED_TRACE(op.first);
        EXPECT_EQ(-1, op.second(nullptr));
        EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    }
    for (Path path : {Path::legacy, Path::provider}) {
        SCOPED_TRACE(name_of(path));
        Subject subject;
        ASSERT_TRUE(make(path, subject));
        EVP_PKEY_CTX *ctx = subject.ctx;
        for (const auto &start : starts) {
            SCOPED_TRACE(start.second);
            ASSERT_EQ(1, start.first(ctx));
            for (const auto &op : ops) {
                if (std::string(op.first) == start.second) continue;
                SCOPED_TRACE(op.first);
                EXPECT_EQ(-1, op.second(ctx));
                EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_INITIALIZED), take_error());
            }
        }
    }
    EXPECT_EQ(-1, EVP_PKEY_sign_init(nullptr));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(-1, EVP_PKEY_verify_message_init(nullptr, nullptr, nullptr));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(0, EVP_PKEY_CTX_set_signature(nullptr, buf, 1));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
}

// A provider start makes the provider's operation context and initialises
// it with the exported key and the start's parameters; a new start frees
// it, and so does the release of the key context.
TEST_F(SigOpsTest, ProviderStartsHandOverTheKeyAndParametersAndFreeTheOldContext) {
    Subject subject;
    ASSERT_TRUE(make(Path::provider, subject));
    EVP_PKEY_CTX *ctx = subject.ctx;
    char digest_name[] = "SHA2-256";
    const VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("digest", digest_name, 0), VNR_PARAM_make_end()};
    rec->clear();
    ASSERT_EQ(1, EVP_PKEY_sign_init_ex(ctx, params));
    EXPECT_EQ(EVP_PKEY_OP_SIGN, EVP_PKEY_CTX_get_operation(ctx));
    EXPECT_EQ(EVP_PKEY_STATE_PROVIDER, evp_pkey_ctx_state(ctx));
    std::vector<recprov::Param> given = rec->params_of("signature.sign_init", "digest");
    ASSERT_EQ(1u, given.size());
    EXPECT_EQ("SHA2-256", given[0].as_text());
    ASSERT_EQ(1, EVP_PKEY_verify_init_ex(ctx, nullptr));
    EXPECT_EQ(1, count("signature.freectx"));
    EXPECT_EQ(1, count("signature.verify_init"));
    EVP_PKEY_CTX_free(subject.ctx);
    subject.ctx = nullptr;
    EXPECT_EQ(2, count("signature.newctx"));
    EXPECT_EQ(2, count("signature.freectx"));
}

// A provider init that fails: the start answers its result, frees the
// provider's operation context and leaves operation 0, and the context
// takes the next start.
TEST_F(SigOpsTest, FailedProviderInitResetsTheContext) {
    Subject subject;
    ASSERT_TRUE(make(Path::provider, subject));
    EVP_PKEY_CTX *ctx = subject.ctx;
    int one = 1;
    const VNR_PARAM fail[] = {VNR_PARAM_make_int("fail-init", &one), VNR_PARAM_make_end()};
    rec->clear();
    EXPECT_EQ(0, EVP_PKEY_verify_init_ex(ctx, fail));
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(ctx));
    EXPECT_EQ(nullptr, ctx->algctx);
    EXPECT_EQ(nullptr, ctx->op.signature);
    EXPECT_EQ(1, count("signature.newctx"));
    EXPECT_EQ(1, count("signature.freectx"));
    EXPECT_EQ(1, EVP_PKEY_verify_init_ex(ctx, nullptr));
}

// An explicit method: the recording provider's RSA signature serves an RSA
// key; one whose key types do not include the key's fails with -2 and
// "signature type and key type incompatible", the operation code left set
// and no method or provider context attached.  A context without a key,
// or without a key manager, fails with "no key set" and is left at
// operation 0, ready for another start.
TEST_F(SigOpsTest, ExplicitMethodsServeTheirKeyTypesAndNeedAKey) {
    const struct {
        const char *method;
        int result;
    } cases[] = {{"RSA", 1}, {"RECORDING-EC-SIGNATURE", -2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        EVP_SIGNATURE *sig = EVP_SIGNATURE_fetch(libctx, c.method, nullptr);
        ASSERT_NE(nullptr, sig);
        Subject subject;
        ASSERT_TRUE(make(Path::provider, subject));
        EVP_PKEY_CTX *ctx = subject.ctx;
        rec->clear();
        EXPECT_EQ(c.result, EVP_PKEY_sign_init_ex2(ctx, sig, nullptr));
        EXPECT_EQ(EVP_PKEY_OP_SIGN, EVP_PKEY_CTX_get_operation(ctx));
        if (c.result == 1) {
            EXPECT_EQ(sig, ctx->op.signature);
            const unsigned char tbs[20] = {1, 2, 3};
            size_t len = 256;
            unsigned char out[256];
            EXPECT_EQ(1, EVP_PKEY_sign(ctx, out, &len, tbs, sizeof(tbs)));
        } else {
            EXPECT_EQ(evp_code(EVP_R_SIGNATURE_TYPE_AND_KEY_TYPE_INCOMPATIBLE), take_error());
            EXPECT_EQ(nullptr, ctx->op.signature);
            EXPECT_EQ(nullptr, ctx->algctx);
            EXPECT_TRUE(rec->calls_of("signature.newctx").empty());
        }
        EVP_SIGNATURE_free(sig);
    }

    EVP_SIGNATURE *sig = EVP_SIGNATURE_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, sig);
    // A legacy context has no provider key to give the method.
    Subject legacy;
    ASSERT_TRUE(make(Path::legacy, legacy));
    EXPECT_EQ(0, EVP_PKEY_sign_init_ex2(legacy.ctx, sig, nullptr));
    EXPECT_EQ(evp_code(EVP_R_NO_KEY_SET), take_error());
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(legacy.ctx));
    EVP_PKEY_CTX *nokey = EVP_PKEY_CTX_new_from_name(libctx, "RSA", nullptr);
    ASSERT_NE(nullptr, nokey);
    EXPECT_EQ(0, EVP_PKEY_verify_init_ex2(nokey, sig, nullptr));
    EXPECT_EQ(evp_code(EVP_R_NO_KEY_SET), take_error());
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(nokey));
    EXPECT_EQ(0, EVP_PKEY_verify_init(nokey));
    EXPECT_EQ(evp_code(EVP_R_NO_KEY_SET), take_error());
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(nokey));
    EVP_PKEY_CTX_free(nokey);
    EVP_SIGNATURE_free(sig);
}

// The message operations have no legacy form: on a legacy context the
// start fails with "initialization error" and leaves operation 0; where no
// provider signs and there is no legacy method either (a context whose
// provider offers only a key manager) the start fails with -2.
TEST_F(SigOpsTest, MessageStartsWithoutAProvider) {
    Subject subject;
    ASSERT_TRUE(make(Path::legacy, subject));
    EVP_PKEY_CTX *ctx = subject.ctx;
    EXPECT_EQ(0, EVP_PKEY_sign_message_init(ctx, nullptr, nullptr));
    EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), take_error());
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(ctx));
    EXPECT_EQ(1, EVP_PKEY_verify_init(ctx));

    EVP_PKEY *pk = test_key(Path::provider);
    ASSERT_NE(nullptr, pk);
    VNR_LIB_CTX *cctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, cctx);
    VNR_PROVIDER *cprov = recprov::load(cctx, recprov::kCountingName, recprov::counting_init);
    ASSERT_NE(nullptr, cprov);
    ctx = EVP_PKEY_CTX_new_from_pkey(cctx, pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_NE(nullptr, ctx->keymgmt);
    EXPECT_EQ(-2, EVP_PKEY_verify_message_init(ctx, nullptr, nullptr));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EXPECT_EQ(-2, EVP_PKEY_sign_init(ctx));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EVP_PKEY_CTX_free(ctx);
    VNR_PROVIDER_unload(cprov);
    VNR_LIB_CTX_free(cctx);
    EVP_PKEY_free(pk);
}

}  // namespace

namespace {

// ---- the streamed message operations ---------------------------------------------------------

// A message signed in two updates through the recording provider is the
// PKCS#1 v1.5 signature of its SHA-256 digest (the one the legacy RSA key
// method makes over the digest); it verifies in pieces against the
// signature handed over with EVP_PKEY_CTX_set_signature, and a changed
// signature does not.  A one-shot call on a context started for message
// signing or verification goes to the provider's sign or verify.
TEST_F(SigOpsTest, MessageSigningThroughTheProvider) {
    const std::string part1 = "a message in ", part2 = "two pieces";
    const bytes msg = [&] {
        bytes m(part1.begin(), part1.end());
        m.insert(m.end(), part2.begin(), part2.end());
        return m;
    }();
    const bytes d = digest(EVP_sha256(), msg);
    auto in = [](const std::string &t) { return reinterpret_cast<const unsigned char *>(t.data()); };

    Subject legacy;
    ASSERT_TRUE(make(Path::legacy, legacy));
    ASSERT_EQ(1, EVP_PKEY_sign_init(legacy.ctx));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_signature_md(legacy.ctx, EVP_sha256()));
    const bytes want = query_then_run(
        [&](unsigned char *out, size_t *len) { return EVP_PKEY_sign(legacy.ctx, out, len, d.data(), d.size()); });

    Subject subject;
    ASSERT_TRUE(make(Path::provider, subject));
    EVP_PKEY_CTX *ctx = subject.ctx;
    ASSERT_EQ(1, EVP_PKEY_sign_message_init(ctx, nullptr, nullptr));
    EXPECT_EQ(EVP_PKEY_OP_SIGNMSG, EVP_PKEY_CTX_get_operation(ctx));
    ASSERT_EQ(1, EVP_PKEY_sign_message_update(ctx, in(part1), part1.size()));
    ASSERT_EQ(1, EVP_PKEY_sign_message_update(ctx, in(part2), part2.size()));
    EXPECT_EQ(want, query_then_run([&](unsigned char *out, size_t *len) {
                  return EVP_PKEY_sign_message_final(ctx, out, len);
              }));
    rec->clear();
    size_t len = 256;
    bytes one_shot(len);
    const unsigned char raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(1, EVP_PKEY_sign(ctx, one_shot.data(), &len, raw, sizeof(raw)));
    EXPECT_EQ(1u, rec->calls_of("signature.sign").size());

    for (int flip : {0, 1}) {
        SCOPED_TRACE(flip ? "changed signature" : "signature as made");
        bytes sig = want;
        sig[7] ^= static_cast<unsigned char>(flip);
        ASSERT_EQ(1, EVP_PKEY_verify_message_init(ctx, nullptr, nullptr));
        ASSERT_EQ(1, EVP_PKEY_CTX_set_signature(ctx, sig.data(), sig.size()));
        ASSERT_EQ(1, EVP_PKEY_verify_message_update(ctx, in(part1), part1.size()));
        ASSERT_EQ(1, EVP_PKEY_verify_message_update(ctx, in(part2), part2.size()));
        EXPECT_EQ(flip ? 0 : 1, EVP_PKEY_verify_message_final(ctx));
        ERR_clear_queue();  // the RSA core's reason for the changed one
    }
    rec->clear();
    EXPECT_EQ(1, EVP_PKEY_verify(ctx, one_shot.data(), len, raw, sizeof(raw)));
    EXPECT_EQ(1u, rec->calls_of("signature.verify").size());
}

// ---- the provider choice of the operation starts -----------------------------------------

// The preferred provider offers the signature but has no key manager to
// take the key: the start falls back to the key's own provider, and what
// the first attempt raised is gone from the queue (the fixture checks it).
TEST_F(SigOpsTest, PreferredProviderWithoutKeyManagerFallsBackToTheKeysOwn) {
    VNR_PROVIDER *signonly = recprov::load(libctx, recprov::kSignOnlyName, recprov::signonly_init);
    ASSERT_NE(nullptr, signonly);
    EVP_SIGNATURE *preferred = EVP_SIGNATURE_fetch(libctx, "RSA", "?provider=signonly");
    ASSERT_NE(nullptr, preferred);
    EXPECT_EQ(signonly, EVP_SIGNATURE_get0_provider(preferred)) << "the preference does not pick the provider";
    EVP_SIGNATURE_free(preferred);

    EVP_PKEY *pk = test_key(Path::provider);
    ASSERT_NE(nullptr, pk);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, pk, "?provider=signonly");
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_sign_init(ctx));
    EXPECT_EQ(prov, EVP_SIGNATURE_get0_provider(ctx->op.signature));
    EXPECT_EQ(prov, EVP_PKEY_CTX_get0_provider(ctx));
    EXPECT_TRUE(recprov::recorder(signonly)->calls().empty());
    EXPECT_EQ(1u, rec->calls_of("signature.sign_init").size());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pk);
    VNR_PROVIDER_unload(signonly);
}

// A context whose key belongs to another key manager than its own fails
// with "internal error" and is reset.
TEST_F(SigOpsTest, KeyOfAnotherKeyManagerThanTheContexts) {
    VNR_PROVIDER *counting = recprov::load(libctx, recprov::kCountingName, recprov::counting_init);
    ASSERT_NE(nullptr, counting);
    EVP_KEYMGMT *other = EVP_KEYMGMT_fetch(libctx, "RSA", "provider=counting");
    ASSERT_NE(nullptr, other);
    EVP_PKEY *foreign_km = recprov::provided_rsa(other, rsatest::kRsa2048);
    ASSERT_NE(nullptr, foreign_km);
    EVP_PKEY_CTX *named = EVP_PKEY_CTX_new_from_name(libctx, "RSA", "provider=recording");
    ASSERT_NE(nullptr, named);
    named->pkey = foreign_km;  // the context now holds the only reference
    EXPECT_EQ(0, EVP_PKEY_verify_init(named));
    EXPECT_EQ(evp_code(ERR_R_INTERNAL_ERROR), take_error());
    EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(named));
    EVP_PKEY_CTX_free(named);
    EVP_KEYMGMT_free(other);
    VNR_PROVIDER_unload(counting);
}

}  // namespace
