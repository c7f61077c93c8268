// Chain building and X509_verify_cert over chains made at test time: the
// verdicts of the chain's top (depth limit 22, self-signed 18 and 19,
// missing issuers 20 and 2), trusted-first and alternate chains with and
// without the no-alternates flag, partial chains, the issuer chosen by
// validity, a second verification on one context (69), the context's
// life; DANE-EE matching (RFC 7671 section 5.1), its misses and digest
// preference; raw public keys (RFC 7250) with and without DANE; a 68k
// verification callback accepting an expired chain.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "chain_fixture.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/objects.h"
#include "dravik/x509_purpose.h"
#include "dravik/x509_trust.h"
#include "dravik/x509.h"
#include "dravik/x509_store.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509err.h"
#include "internal/dane.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_vfy.h"
#include "m68k_code.h"
#include "test_helpers.h"

namespace {

using vnrtest::chain::cert_ptr;
using vnrtest::chain::Key;
using vnrtest::chain::make;
using vnrtest::chain::Spec;

// 2030-01-01T00:00:00Z: inside every default validity period of the fixture.
constexpr int64_t kCheckTime = 1893456000;

struct StoreFree {
    void operator()(X509_STORE *s) const { X509_STORE_free(s); }
};
struct CtxFree {
    void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};
struct SkFree {
    void operator()(VELNOR_SK *s) const { VELNOR_sk_destroy(s); }
};
using store_ptr = std::unique_ptr<X509_STORE, StoreFree>;
using ctx_ptr = std::unique_ptr<X509_STORE_CTX, CtxFree>;
using sk_ptr = std::unique_ptr<VELNOR_SK, SkFree>;

store_ptr store_of(const std::vector<X509 *> &certs) {
    store_ptr s(X509_STORE_new());
    for (X509 *x : certs) EXPECT_EQ(1, X509_STORE_add_cert(s.get(), x));
    return s;
}

struct Outcome {
    int ret;
    int error;
    int depth;
    int chain_len;
    int num_untrusted;
};

// One validation of target with the untrusted certificates against store;
// flags replace the "default" set's trusted-first flag.
Outcome verify(X509_STORE *store, X509 *target, const std::vector<X509 *> &untrusted, unsigned long flags = 0,
               int depth = -1) {
    sk_ptr sk(untrusted.empty() ? nullptr : vnrtest::chain::stack_of(untrusted));
    ctx_ptr ctx(X509_STORE_CTX_new());
    EXPECT_EQ(1, X509_STORE_CTX_init(ctx.get(), store, target, sk.get()));
    X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
    X509_VERIFY_PARAM_clear_flags(X509_STORE_CTX_get0_param(ctx.get()), X509_V_FLAG_TRUSTED_FIRST);
    if (flags != 0) X509_STORE_CTX_set_flags(ctx.get(), flags);
    if (depth >= 0) X509_STORE_CTX_set_depth(ctx.get(), depth);
    Outcome o;
    o.ret = X509_verify_cert(ctx.get());
    o.error = X509_STORE_CTX_get_error(ctx.get());
    o.depth = X509_STORE_CTX_get_error_depth(ctx.get());
    o.chain_len = VELNOR_sk_count(X509_STORE_CTX_get0_chain(ctx.get()));
    o.num_untrusted = X509_STORE_CTX_get_num_untrusted(ctx.get());
    return o;
}

// A root, an intermediate and a leaf, each with its own key.
class ChainVerify : public vnrtest::QueueClearedTest {
protected:
    void SetUp() override {
        QueueClearedTest::SetUp();
        // Keys are made once the opener exists.
        for (auto *k : {&root_k, &inter_k, &leaf_k}) k->emplace();
        root_key = root_k->get();
        inter_key = inter_k->get();
        leaf_key = leaf_k->get();
        root = make({.subject = "Root", .ca = 1}, root_key);
        inter = make({.subject = "Inter", .issuer = "Root", .ca = 1}, inter_key, root_key);
        leaf = make({.subject = "Leaf", .issuer = "Inter", .ca = 0}, leaf_key, inter_key);
        ASSERT_TRUE(root && inter && leaf);
    }
    void TearDown() override {
        root.reset();
        inter.reset();
        leaf.reset();
        for (auto *k : {&root_k, &inter_k, &leaf_k}) k->reset();
        QueueClearedTest::TearDown();
    }
    std::optional<Key> root_k, inter_k, leaf_k;
    EVP_PKEY *root_key = nullptr, *inter_key = nullptr, *leaf_key = nullptr;
    cert_ptr root, inter, leaf;
};

TEST_F(ChainVerify, ChainVerdicts) {
    Key other_key;
    cert_ptr lone = make({.subject = "Lone", .ca = 1}, other_key.get());
    cert_ptr fake_root = make({.subject = "Root", .ca = 1}, other_key.get());
    ASSERT_TRUE(lone && fake_root);
    store_ptr full = store_of({root.get()});
    store_ptr only_inter = store_of({inter.get()});
    store_ptr only_leaf = store_of({leaf.get()});
    store_ptr with_lone = store_of({lone.get()});
    store_ptr empty = store_of({});
    store_ptr root_and_inter = store_of({root.get(), inter.get()});
    store_ptr lookalike = store_of({fake_root.get()});
    struct Row {
        const char *what;
        X509_STORE *store;
        X509 *target;
        std::vector<X509 *> untrusted;
        unsigned long flags;
        int depth;
        Outcome want;
    } rows[] = {
        {"root, inter and leaf", full.get(), leaf.get(), {inter.get()}, 0, -1, {1, 0, 0, 3, 2}},
        {"inter from the store", root_and_inter.get(), leaf.get(), {}, 0, -1,
         {1, 0, 0, 3, 1}},
        // Depth 0: the target's issuer is found, its own is not searched.
        {"depth 0", full.get(), leaf.get(), {inter.get()}, 0, 0, {0, X509_V_ERR_CERT_CHAIN_TOO_LONG, 1, 2, 2}},
        {"depth 1", full.get(), leaf.get(), {inter.get()}, 0, 1, {1, 0, 0, 3, 2}},
        {"self-signed target not trusted", full.get(), lone.get(), {}, 0, -1,
         {0, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 0, 1, 1}},
        {"self-signed target trusted", with_lone.get(), lone.get(), {}, 0, -1, {1, 0, 0, 1, 0}},
        {"untrusted self-signed top", empty.get(), leaf.get(), {inter.get(), root.get()}, 0, -1,
         {0, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, 2, 3, 3}},
        // The store's Root has another key: the untrusted Root is not it, and
        // the alternate chain through the look-alike fails on inter's signature.
        {"look-alike root in the store", lookalike.get(), leaf.get(),
         {inter.get(), root.get()}, X509_V_FLAG_NO_ALT_CHAINS, -1, {0, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, 2, 3, 3}},
        {"look-alike root, alternate chain", lookalike.get(), leaf.get(), {inter.get(), root.get()}, 0, -1,
         {0, X509_V_ERR_CERT_SIGNATURE_FAILURE, 1, 3, 2}},
        {"issuer missing, nothing trusted", full.get(), leaf.get(), {}, 0, -1,
         {0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0, 1, 1}},
        {"trusted inter whose issuer is missing", only_inter.get(), leaf.get(), {}, 0, -1,
         {0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, 1, 2, 1}},
        {"partial chain: trusted inter", only_inter.get(), leaf.get(), {}, X509_V_FLAG_PARTIAL_CHAIN, -1,
         {1, 0, 0, 2, 1}},
        {"target in the store, no partial chain", only_leaf.get(), leaf.get(), {}, 0, -1,
         {0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0, 1, 1}},
        {"partial chain: the target itself", only_leaf.get(), leaf.get(), {}, X509_V_FLAG_PARTIAL_CHAIN, -1,
         {1, 0, 0, 1, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const Outcome o = verify(r.store, r.target, r.untrusted, r.flags, r.depth);
        EXPECT_EQ(r.want.ret, o.ret);
        EXPECT_EQ(r.want.error, o.error);
        if (r.want.ret != 1) {
            EXPECT_EQ(r.want.depth, o.depth);
        }
        EXPECT_EQ(r.want.chain_len, o.chain_len);
        EXPECT_EQ(r.want.num_untrusted, o.num_untrusted);
        ERR_clear_queue();
    }
}

// The peer sends leaf, inter and an old root that is not trusted; the store
// holds the old root's key cross-signed by a new root, and the new root.
// Without trusted-first the untrusted chain ends at the old root, and the
// alternate search cuts it back to inter and completes it through the store.
TEST_F(ChainVerify, AlternateChains) {
    Key new_key;
    cert_ptr new_root = make({.subject = "NewRoot", .ca = 1}, new_key.get());
    cert_ptr cross = make({.subject = "Root", .issuer = "NewRoot", .ca = 1, .serial = 2}, root_key,
                          new_key.get());
    ASSERT_TRUE(new_root && cross);
    store_ptr store = store_of({new_root.get(), cross.get()});
    struct Row {
        const char *what;
        unsigned long flags;
        Outcome want;
    } rows[] = {
        {"alternate chain", 0, {1, 0, 0, 4, 2}},
        {"no alternate chains", X509_V_FLAG_NO_ALT_CHAINS, {0, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, 2, 3, 3}},
        {"trusted first", X509_V_FLAG_TRUSTED_FIRST, {1, 0, 0, 4, 2}},
        {"trusted first, no alternates", X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_NO_ALT_CHAINS, {1, 0, 0, 4, 2}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ctx_ptr ctx(X509_STORE_CTX_new());
        sk_ptr sk(vnrtest::chain::stack_of({inter.get(), root.get()}));
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), sk.get()));
        X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
        X509_VERIFY_PARAM_clear_flags(X509_STORE_CTX_get0_param(ctx.get()), X509_V_FLAG_TRUSTED_FIRST);
        X509_STORE_CTX_set_flags(ctx.get(), r.flags);
        EXPECT_EQ(r.want.ret, X509_verify_cert(ctx.get()));
        EXPECT_EQ(r.want.error, X509_STORE_CTX_get_error(ctx.get()));
        VELNOR_SK *chain = X509_STORE_CTX_get0_chain(ctx.get());
        EXPECT_EQ(r.want.chain_len, VELNOR_sk_count(chain));
        EXPECT_EQ(r.want.num_untrusted, X509_STORE_CTX_get_num_untrusted(ctx.get()));
        if (r.want.ret == 1) {
            EXPECT_EQ(cross.get(), VELNOR_sk_get(chain, 2));
            EXPECT_EQ(new_root.get(), VELNOR_sk_get(chain, 3));
        }
        ERR_clear_queue();
    }
}

// Two store certificates with the issuer's name and key: the one valid at
// the check time is chosen, else the one expiring last, whichever order the
// store holds them in.
TEST_F(ChainVerify, IssuerChosenByValidity) {
    cert_ptr expired = make({.subject = "Inter", .issuer = "Root", .not_before = "20100101000000Z",
                             .not_after = "20200101000000Z", .ca = 1, .serial = 7},
                            inter_key, root_key);
    cert_ptr expired_later = make({.subject = "Inter", .issuer = "Root", .not_before = "20100101000000Z",
                                   .not_after = "20250101000000Z", .ca = 1, .serial = 8},
                                  inter_key, root_key);
    ASSERT_TRUE(expired && expired_later);
    struct Row {
        const char *what;
        std::vector<X509 *> in_store;
        X509 *want;
    } rows[] = {
        {"valid one added last", {expired.get(), inter.get()}, inter.get()},
        {"valid one added first", {inter.get(), expired.get()}, inter.get()},
        {"both expired", {expired.get(), expired_later.get()}, expired_later.get()},
        {"both expired, other order", {expired_later.get(), expired.get()}, expired_later.get()},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        store_ptr store = store_of(r.in_store);
        ctx_ptr ctx(X509_STORE_CTX_new());
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr));
        X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
        X509 *issuer = nullptr;
        EXPECT_EQ(1, X509_STORE_CTX_get1_issuer(&issuer, ctx.get(), leaf.get()));
        EXPECT_EQ(r.want, issuer);
        X509_free(issuer);
    }
}

TEST_F(ChainVerify, SecondVerifyIsAnInvalidCall) {
    store_ptr store = store_of({root.get()});
    sk_ptr sk(vnrtest::chain::stack_of({inter.get()}));
    ctx_ptr ctx(X509_STORE_CTX_new());
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), sk.get()));
    X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
    EXPECT_EQ(1, X509_verify_cert(ctx.get()));
    ERR_clear_queue();
    EXPECT_EQ(-1, X509_verify_cert(ctx.get()));
    EXPECT_EQ(X509_V_ERR_INVALID_CALL, X509_STORE_CTX_get_error(ctx.get()));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED), ERR_take_oldest_code());
    ERR_clear_queue();

    // Initialising again cleans up: the context verifies once more.
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), sk.get()));
    X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
    EXPECT_EQ(1, X509_verify_cert(ctx.get()));

    // A copy of the chain holds its own references.
    VELNOR_SK *copy = X509_STORE_CTX_get1_chain(ctx.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(3, VELNOR_sk_count(copy));
    X509_STORE_CTX_cleanup(ctx.get());
    X509_STORE_CTX_cleanup(ctx.get());  // twice is harmless
    EXPECT_EQ(nullptr, X509_STORE_CTX_get0_chain(ctx.get()));
    EXPECT_EQ(0, X509_cmp(static_cast<X509 *>(VELNOR_sk_get(copy, 0)), leaf.get()));
    VELNOR_sk_destroy_all(copy, reinterpret_cast<VELNOR_sk_free_fn>(X509_free));

    // Without a target.
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), nullptr, nullptr));
    EXPECT_EQ(-1, X509_verify_cert(ctx.get()));
    EXPECT_EQ(X509_V_ERR_INVALID_CALL, X509_STORE_CTX_get_error(ctx.get()));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_NO_CERT_SET_FOR_US_TO_VERIFY), ERR_take_oldest_code());
    EXPECT_EQ(-1, X509_verify_cert(nullptr));
}

// The context's fixed time is 64-bit: check times after January 2038 keep
// their verdicts on the 32-bit leg too.
TEST_F(ChainVerify, CheckTimesAfter2038) {
    Key k;
    cert_ptr late = make({.subject = "Late", .not_before = "20400101000000Z", .not_after = "20450101000000Z", .ca = 1},
                         k.get());
    ASSERT_TRUE(late);
    store_ptr store = store_of({late.get()});
    struct Row {
        const char *what;
        int64_t t;
        int ret, error;
    } rows[] = {
        {"2039, not yet valid", 2177452800, 0, X509_V_ERR_CERT_NOT_YET_VALID},  // 2039-01-01
        {"2041, valid", 2240611200, 1, 0},  // 2041-01-01
        {"2050, expired", 2524608000, 0, X509_V_ERR_CERT_HAS_EXPIRED},  // 2050-01-01
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ctx_ptr ctx(X509_STORE_CTX_new());
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), late.get(), nullptr));
        X509_STORE_CTX_set_time(ctx.get(), 0, r.t);
        EXPECT_EQ(r.t, X509_VERIFY_PARAM_get_time(X509_STORE_CTX_get0_param(ctx.get())));
        EXPECT_EQ(r.ret, X509_verify_cert(ctx.get()));
        EXPECT_EQ(r.error, X509_STORE_CTX_get_error(ctx.get()));
        ERR_clear_queue();
    }
}

// The target's key (and a raw key) against the security level before any
// chain is built: Ed25519's 128 bits meet level 3, not level 4 (66 at 0).
TEST_F(ChainVerify, TargetKeyAgainstSecurityLevel) {
    store_ptr store = store_of({root.get()});
    sk_ptr sk(vnrtest::chain::stack_of({inter.get()}));
    struct Row {
        const char *what;
        bool raw_key;
        int level, ret, error;
    } rows[] = {
        {"level 3", false, 3, 1, 0},
        {"level 4", false, 4, 0, X509_V_ERR_EE_KEY_TOO_SMALL},
        {"raw key, level 4", true, 4, 0, X509_V_ERR_EE_KEY_TOO_SMALL},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ctx_ptr ctx(X509_STORE_CTX_new());
        if (r.raw_key)
            ASSERT_EQ(1, X509_STORE_CTX_init_rpk(ctx.get(), store.get(), leaf_key));
        else
            ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), sk.get()));
        X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
        X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(ctx.get()), r.level);
        EXPECT_EQ(r.ret, X509_verify_cert(ctx.get()));
        EXPECT_EQ(r.error, X509_STORE_CTX_get_error(ctx.get()));
        EXPECT_EQ(0, X509_STORE_CTX_get_error_depth(ctx.get()));
        ERR_clear_queue();
    }
}

// X509_build_chain with a store and with a trusted stack.
// A store root whose auxiliary data rejects the server-authentication use
// is not a trust anchor for it (28 on the root); the same root trusted for
// the use, and without auxiliary data, is.
TEST_F(ChainVerify, TrustSettings) {
    cert_ptr rejecting(X509_dup(root.get()));
    cert_ptr trusting(X509_dup(root.get()));
    ASSERT_TRUE(rejecting && trusting);
    ASN1_OBJECT *server_auth = OBJ_txt2obj("1.3.6.1.5.5.7.3.1", 1);
    ASSERT_NE(nullptr, server_auth);
    ASSERT_EQ(1, X509_add1_reject_object(rejecting.get(), server_auth));
    ASSERT_EQ(1, X509_add1_trust_object(trusting.get(), server_auth));
    ASN1_OBJECT_free(server_auth);
    struct Row {
        const char *what;
        X509 *anchor;
        int ret, error, depth;
    } rows[] = {
        {"rejected use", rejecting.get(), 0, X509_V_ERR_CERT_REJECTED, 2},
        {"trusted use", trusting.get(), 1, 0, 0},
        {"no auxiliary data", root.get(), 1, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        store_ptr store = store_of({r.anchor});
        sk_ptr sk(vnrtest::chain::stack_of({inter.get()}));
        ctx_ptr ctx(X509_STORE_CTX_new());
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), sk.get()));
        X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
        ASSERT_EQ(1, X509_STORE_CTX_set_trust(ctx.get(), X509_TRUST_SSL_SERVER));
        EXPECT_EQ(r.ret, X509_verify_cert(ctx.get()));
        EXPECT_EQ(r.error, X509_STORE_CTX_get_error(ctx.get()));
        EXPECT_EQ(r.depth, X509_STORE_CTX_get_error_depth(ctx.get()));
        ERR_clear_queue();
    }
}

TEST_F(ChainVerify, BuildChain) {
    store_ptr store = store_of({root.get()});
    sk_ptr untrusted(vnrtest::chain::stack_of({inter.get()}));
    sk_ptr trusted(vnrtest::chain::stack_of({inter.get(), root.get()}));
    struct Row {
        const char *what;
        X509_STORE *store;
        VELNOR_SK *certs;
        int with_self_signed;
        int want_len;
    } rows[] = {
        {"store, with the root", store.get(), untrusted.get(), 1, 3},
        {"store, without the root", store.get(), untrusted.get(), 0, 2},
        {"trusted stack", nullptr, trusted.get(), 1, 3},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        VELNOR_SK *chain = X509_build_chain(leaf.get(), r.certs, r.store, r.with_self_signed, nullptr, nullptr);
        ASSERT_NE(nullptr, chain);
        EXPECT_EQ(r.want_len, VELNOR_sk_count(chain));
        EXPECT_EQ(leaf.get(), VELNOR_sk_get(chain, 0));
        VELNOR_sk_destroy_all(chain, reinterpret_cast<VELNOR_sk_free_fn>(X509_free));
    }
    EXPECT_EQ(nullptr, X509_build_chain(nullptr, nullptr, store.get(), 0, nullptr, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), ERR_take_oldest_code());
}

TEST_F(ChainVerify, ContextSettings) {
    ctx_ptr ctx(X509_STORE_CTX_new_ex(nullptr, "provider=default"));
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), nullptr, leaf.get(), nullptr));
    EXPECT_EQ(0, X509_STORE_CTX_set_default(ctx.get(), "no such set"));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID), ERR_take_oldest_code());
    EXPECT_EQ(1, X509_STORE_CTX_set_default(ctx.get(), "ssl_server"));
    EXPECT_EQ(0, X509_STORE_CTX_set_purpose(ctx.get(), 999));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID), ERR_take_oldest_code());
    EXPECT_EQ(0, X509_STORE_CTX_set_trust(ctx.get(), 999));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_UNKNOWN_TRUST_ID), ERR_take_oldest_code());
    // A purpose already set is kept.
    const int before = X509_VERIFY_PARAM_get_purpose(X509_STORE_CTX_get0_param(ctx.get()));
    EXPECT_EQ(1, X509_STORE_CTX_set_purpose(ctx.get(), 1));
    EXPECT_EQ(before != 0 ? before : 1, X509_VERIFY_PARAM_get_purpose(X509_STORE_CTX_get0_param(ctx.get())));
    // A null verification callback is the default one: the missing issuer
    // is refused, not called through a null pointer.
    X509_STORE_CTX_set_verify_cb(ctx.get(), nullptr);
    EXPECT_NE(nullptr, X509_STORE_CTX_get_verify_cb(ctx.get()));
    EXPECT_EQ(0, X509_verify_cert(ctx.get()));
    EXPECT_EQ(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, X509_STORE_CTX_get_error(ctx.get()));
    ERR_clear_queue();
    EXPECT_EQ(0, X509_STORE_CTX_init(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), ERR_take_oldest_code());
}

// ---- DANE and raw public keys ------------------------------------------------

// A DANE state with its digest table (Full, SHA2-256, SHA2-512; SHA2-512
// preferred) and the records given.
class Dane {
public:
    explicit Dane(std::vector<DANE_TLSA_RECORD> recs) : recs_(std::move(recs)) {
        table_.mdevp = mdevp_;
        table_.mdord = mdord_;
        table_.mdmax = DANETLS_MATCHING_2512;
        std::memset(&dane_, 0, sizeof(dane_));
        dane_.dctx = &table_;
        dane_.trecs = VELNOR_sk_create_empty();
        for (auto &r : recs_) {
            VELNOR_sk_append(dane_.trecs, &r);
            if (r.usage <= DANETLS_USAGE_LAST) dane_.umask |= 1u << r.usage;
        }
        dane_.mdpth = dane_.pdpth = -1;
    }
    ~Dane() {
        X509_free(dane_.mcert);
        VELNOR_sk_destroy(dane_.trecs);
    }
    SSL_DANE *get() { return &dane_; }

private:
    const EVP_MD *mdevp_[3] = {nullptr, EVP_sha256(), EVP_sha512()};
    uint8_t mdord_[3] = {1, 2, 3};
    DANE_DIGEST_TABLE table_{};
    std::vector<DANE_TLSA_RECORD> recs_;
    SSL_DANE dane_;
};

std::vector<unsigned char> spki_digest(EVP_PKEY *key, const EVP_MD *md) {
    unsigned char *der = nullptr;
    const int len = i2d_PUBKEY(key, &der);
    std::vector<unsigned char> out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EXPECT_EQ(1, EVP_Digest(der, size_t(len), out.data(), &n, md, nullptr));
    out.resize(n);
    VNR_free(der);
    return out;
}

DANE_TLSA_RECORD record(uint8_t usage, uint8_t selector, uint8_t mtype, std::vector<unsigned char> &data) {
    DANE_TLSA_RECORD r{};
    r.usage = usage;
    r.selector = selector;
    r.mtype = mtype;
    r.data = data.data();
    r.dlen = data.size();
    return r;
}

struct CallbackLog {
    std::vector<std::pair<int, int>> calls;  // (ok, depth)
};

int logging_cb(int ok, X509_STORE_CTX *ctx) {
    auto *log = static_cast<CallbackLog *>(X509_STORE_CTX_get_ex_data(ctx, 0));
    if (log != nullptr) log->calls.emplace_back(ok, X509_STORE_CTX_get_error_depth(ctx));
    return ok;
}

int accept_all_cb(int, X509_STORE_CTX *) { return 1; }

TEST_F(ChainVerify, DaneEndEntity) {
    // An expired self-issued leaf whose issuer is nowhere: DANE-EE needs no
    // chain and no validity period (RFC 7671 section 5.1).
    cert_ptr expired = make({.subject = "Leaf", .issuer = "Nobody", .not_before = "20000101000000Z",
                             .not_after = "20010101000000Z"},
                            leaf_key, inter_key);
    ASSERT_TRUE(expired);
    auto sha256 = spki_digest(leaf_key, EVP_sha256());
    auto sha512 = spki_digest(leaf_key, EVP_sha512());
    auto wrong256 = spki_digest(root_key, EVP_sha256());
    auto wrong512 = spki_digest(root_key, EVP_sha512());
    struct Row {
        const char *what;
        std::vector<DANE_TLSA_RECORD> recs;
        int ret, error;
        std::vector<std::pair<int, int>> calls;
    } rows[] = {
        {"3 1 1 matches", {record(3, 1, 1, sha256)}, 1, 0, {{1, 0}}},
        {"3 1 2 matches", {record(3, 1, 2, sha512)}, 1, 0, {{1, 0}}},
        {"3 1 1 mismatch", {record(3, 1, 1, wrong256)}, 0, X509_V_ERR_DANE_NO_MATCH, {{0, 0}}},
        // SHA2-512 is preferred: the matching SHA2-256 record is passed over.
        {"preferred digest decides", {record(3, 1, 2, wrong512), record(3, 1, 1, sha256)}, 0,
         X509_V_ERR_DANE_NO_MATCH, {{0, 0}}},
        {"second of the preferred digest", {record(3, 1, 2, wrong512), record(3, 1, 2, sha512)}, 1, 0, {{1, 0}}},
        // A usage the TLS layer should never have kept is passed over.
        {"unknown usage", {record(200, 1, 1, sha256), record(3, 1, 1, wrong256)}, 0, X509_V_ERR_DANE_NO_MATCH,
         {{0, 0}}},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        Dane dane(r.recs);
        CallbackLog log;
        ctx_ptr ctx(X509_STORE_CTX_new());
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), nullptr, expired.get(), nullptr));
        X509_STORE_CTX_set0_dane(ctx.get(), dane.get());
        X509_STORE_CTX_set_verify_cb(ctx.get(), logging_cb);
        X509_STORE_CTX_set_ex_data(ctx.get(), 0, &log);
        EXPECT_EQ(r.ret, X509_verify_cert(ctx.get()));
        EXPECT_EQ(r.error, X509_STORE_CTX_get_error(ctx.get()));
        EXPECT_EQ(r.calls, log.calls);
        EXPECT_EQ(r.ret == 1 ? 0 : -1, dane.get()->mdpth);
        ERR_clear_queue();
    }
}

// DANE-TA (RFC 7671 section 5.2): the intermediate the peer sent, matched
// by its key digest or by a bare key that signed it, is the trust anchor;
// no store is consulted.  PKIX-TA (RFC 6698 section 2.1.1): the chain must
// also reach the store, and the matched anchor be on it.
TEST_F(ChainVerify, DaneTrustAnchor) {
    auto inter_spki = spki_digest(inter_key, EVP_sha256());
    auto other = spki_digest(root_key, EVP_sha256());
    std::vector<unsigned char> none;
    DANE_TLSA_RECORD bare = record(2, 1, 0, none);
    bare.spki = root_key;
    auto root_spki = spki_digest(root_key, EVP_sha256());
    Key stranger;
    auto stranger_spki = spki_digest(stranger.get(), EVP_sha256());
    struct Row {
        const char *what;
        std::vector<DANE_TLSA_RECORD> recs;
        bool root_in_store;
        int ret, error, mdpth, chain_len;
    } rows[] = {
        {"2 1 1 on the intermediate", {record(2, 1, 1, inter_spki)}, false, 1, 0, 1, 2},
        {"2 1 1 mismatch", {record(2, 1, 1, other)}, false, 0, X509_V_ERR_DANE_NO_MATCH, -1, 2},
        {"bare root key signed the intermediate", {bare}, false, 1, 0, 1, 2},
        {"0 1 1 on the store's root", {record(0, 1, 1, root_spki)}, true, 1, 0, 2, 3},
        {"0 1 1 on a key the chain does not hold", {record(0, 1, 1, stranger_spki)}, true, 0, X509_V_ERR_DANE_NO_MATCH,
         -1, 3},
        {"0 1 1 without the root in the store", {record(0, 1, 1, root_spki)}, false, 0,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, -1, 2},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        Dane dane(r.recs);
        store_ptr store = r.root_in_store ? store_of({root.get()}) : store_of({});
        sk_ptr sk(vnrtest::chain::stack_of({inter.get()}));
        ctx_ptr ctx(X509_STORE_CTX_new());
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), sk.get()));
        X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
        X509_STORE_CTX_set0_dane(ctx.get(), dane.get());
        EXPECT_EQ(r.ret, X509_verify_cert(ctx.get()));
        EXPECT_EQ(r.error, X509_STORE_CTX_get_error(ctx.get()));
        EXPECT_EQ(r.mdpth, dane.get()->mdpth);
        EXPECT_EQ(r.chain_len, VELNOR_sk_count(X509_STORE_CTX_get0_chain(ctx.get())));
        ERR_clear_queue();
    }
}

// Under a DANE-TA match the target is still checked for the purpose: a
// client-only leaf is refused for a server (26 on the leaf); the matched
// intermediate counts as trusted, the leaf below it as untrusted.
TEST_F(ChainVerify, DaneTrustAnchorKeepsPurposeChecks) {
    cert_ptr client = make({.subject = "Leaf", .issuer = "Inter", .ca = 0, .ext_key_usage = "clientAuth"},
                           leaf_key, inter_key);
    ASSERT_TRUE(client);
    auto inter_spki = spki_digest(inter_key, EVP_sha256());
    struct Row {
        const char *what;
        int purpose;
        int ret, error, depth;
    } rows[] = {
        {"client purpose", X509_PURPOSE_SSL_CLIENT, 1, 0, 0},
        {"server purpose", X509_PURPOSE_SSL_SERVER, 0, X509_V_ERR_INVALID_PURPOSE, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Dane dane({record(2, 1, 1, inter_spki)});
        sk_ptr sk(vnrtest::chain::stack_of({inter.get()}));
        ctx_ptr ctx(X509_STORE_CTX_new());
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), nullptr, client.get(), sk.get()));
        X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
        ASSERT_EQ(1, X509_STORE_CTX_set_purpose(ctx.get(), r.purpose));
        X509_STORE_CTX_set0_dane(ctx.get(), dane.get());
        EXPECT_EQ(r.ret, X509_verify_cert(ctx.get()));
        EXPECT_EQ(r.error, X509_STORE_CTX_get_error(ctx.get()));
        EXPECT_EQ(r.depth, X509_STORE_CTX_get_error_depth(ctx.get()));
        EXPECT_EQ(1, X509_STORE_CTX_get_num_untrusted(ctx.get()));
        ERR_clear_queue();
    }
}

TEST_F(ChainVerify, DaneBadSelector) {
    std::vector<unsigned char> data(32, 0);
    Dane dane({record(3, 2, 0, data)});
    ctx_ptr ctx(X509_STORE_CTX_new());
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), nullptr, leaf.get(), nullptr));
    X509_STORE_CTX_set0_dane(ctx.get(), dane.get());
    EXPECT_EQ(-1, X509_verify_cert(ctx.get()));
    EXPECT_EQ(X509_V_ERR_OUT_OF_MEM, X509_STORE_CTX_get_error(ctx.get()));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_BAD_SELECTOR), ERR_take_oldest_code());
}

TEST_F(ChainVerify, RawPublicKeys) {
    auto sha256 = spki_digest(leaf_key, EVP_sha256());
    auto wrong = spki_digest(root_key, EVP_sha256());
    struct Row {
        const char *what;
        std::vector<DANE_TLSA_RECORD> recs;  // empty: no DANE
        bool accept_all;
        int ret, error;
    } rows[] = {
        {"no DANE", {}, false, 0, X509_V_ERR_RPK_UNTRUSTED},
        {"no DANE, callback accepts", {}, true, 1, X509_V_ERR_RPK_UNTRUSTED},
        {"3 1 1 matches", {record(3, 1, 1, sha256)}, false, 1, 0},
        {"3 1 1 mismatch", {record(3, 1, 1, wrong)}, false, 0, X509_V_ERR_DANE_NO_MATCH},
        // A DANE-TA record says nothing about a raw key.
        {"2 1 1 only", {record(2, 1, 1, sha256)}, false, 0, X509_V_ERR_DANE_NO_MATCH},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        Dane dane(r.recs);
        ctx_ptr ctx(X509_STORE_CTX_new());
        ASSERT_EQ(1, X509_STORE_CTX_init_rpk(ctx.get(), nullptr, leaf_key));
        EXPECT_EQ(leaf_key, X509_STORE_CTX_get0_rpk(ctx.get()));
        if (!r.recs.empty()) X509_STORE_CTX_set0_dane(ctx.get(), dane.get());
        if (r.accept_all) X509_STORE_CTX_set_verify_cb(ctx.get(), accept_all_cb);
        EXPECT_EQ(r.ret, X509_verify_cert(ctx.get()));
        EXPECT_EQ(r.error, X509_STORE_CTX_get_error(ctx.get()));
        ERR_clear_queue();
    }
}

// A caller's verification callback in 68k code that accepts every report
// (it counts its calls: the expiry and one call per certificate): the
// expired leaf verifies and the error stays 10.
TEST_F(ChainVerify, A68kCallbackAcceptsAnExpiredLeaf) {
    cert_ptr expired = make({.subject = "Leaf", .issuer = "Inter", .not_before = "20100101000000Z",
                             .not_after = "20200101000000Z", .ca = 0},
                            leaf_key, inter_key);
    ASSERT_TRUE(expired);
    auto *seen = static_cast<uint8 *>(sim_68k_alloc(4));
    ASSERT_NE(nullptr, seen);
    std::memset(seen, 0, 4);
    uint8 *code = vnrtest::counting_68k(seen, 1);
    store_ptr store = store_of({root.get()});
    sk_ptr sk(vnrtest::chain::stack_of({inter.get()}));
    ctx_ptr ctx(X509_STORE_CTX_new());
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), expired.get(), sk.get()));
    X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
    X509_STORE_CTX_set_verify_cb(ctx.get(), reinterpret_cast<X509_STORE_CTX_verify_cb>(code));
    EXPECT_EQ(1, X509_verify_cert(ctx.get()));
    EXPECT_EQ(X509_V_ERR_CERT_HAS_EXPIRED, X509_STORE_CTX_get_error(ctx.get()));
    EXPECT_EQ(0, X509_STORE_CTX_get_error_depth(ctx.get()));
    EXPECT_EQ(4u, vnrtest::be32_68k(seen));

    // The same chain with the default callback is refused.
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx.get(), store.get(), expired.get(), sk.get()));
    X509_STORE_CTX_set_time(ctx.get(), 0, kCheckTime);
    EXPECT_EQ(0, X509_verify_cert(ctx.get()));
    EXPECT_EQ(X509_V_ERR_CERT_HAS_EXPIRED, X509_STORE_CTX_get_error(ctx.get()));
    ctx.reset();
    sim_68k_free(code);
    sim_68k_free(seen);
}

}  // namespace
