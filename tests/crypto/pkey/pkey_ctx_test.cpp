// Key operation contexts: creation from a type name, an id or a key (the
// choice between a key manager and a legacy method), duplication by state,
// release of the current operation, the accessors, the routing of
// parameter arrays, the distinguishing-id cache and the typed settings.
//
// The provider of the test ("pkctx") offers an RSA key manager, an RSA
// signature, two key exchanges and an RSA KEM that record every parameter
// they are given.  No operation start exists in this layer yet, so a test
// starts an operation as an operation start does: it sets the operation
// code, the method record and the provider context.

#include "../evp/evp_test_util.h"
#include "rsa_test_keys.h"

#include "dravik/core.h"
#include "dravik/engine.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "dravik/bn.h"
#include "internal/dispatch.h"
#include "internal/evp.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include <cstring>
#include <map>
#include <type_traits>
#include <string>
#include <vector>

namespace {

using evptest::evp_code;
using evptest::fn;

// ---- the recording provider of the test ---------------------------------------------------

struct Seen {
    // Filled by alg_set across all operations of a test, so a test clears it before a setter when
    // it wants to count the keys that this one setter sends.
    std::vector<std::string> set_keys;      // every key of every set call, in order
    // A later set of the same key overwrites the earlier one, and entries survive the start of a
    // new operation. A test that must prove a fresh set erases the key first.
    std::map<std::string, std::string> value;  // the last value of each key, as bytes or text
    // Counts calls, not keys: a set with an empty array still counts. Sets on a key generation
    // count too, because km_gen_set goes through alg_set.
    int set_calls = 0;
    // Shared by the signature, exchange and KEM contexts, which all end in alg_free. The end of a
    // key generation is counted apart, in gen_cleanup_calls.
    int freectx_calls = 0;
    int dupctx_calls = 0;
    int gen_cleanup_calls = 0;
};
// Global because the provider's callbacks are plain functions and provider_init hands out a null
// provider context, so they have no other place to record. SetUp replaces it before each test.
Seen seen;

// Turns any parameter into text so that tests can compare with plain strings: the unsigned number
// 2048 becomes "2048", the octets 0x61 0x62 become "ab", and a type not handled here becomes "?".
std::string value_of(const VNR_PARAM *p) {
    switch (p->data_type) {
    case VNR_PARAM_UTF8_STRING:
    // The length comes from data_size and not from a terminator, so octets holding zero bytes are
    // kept whole and a stray terminator counted in the size would show up in a comparison.
    case VNR_PARAM_OCTET_STRING: return std::string(static_cast<const char *>(p->data), p->data_size);
    case VNR_PARAM_INTEGER: {
        int64_t v = 0;
        VNR_PARAM_get_int64(p, &v);
        return std::to_string(v);
    }
    case VNR_PARAM_UNSIGNED_INTEGER: {
        uint64_t v = 0;
        VNR_PARAM_get_uint64(p, &v);
        return std::to_string(v);
    }
    default: return "?";
    }
}

// One provider operation context of any of the test's methods.
struct Alg {
    // What a get answers until a set replaces it; ParameterRoutingByState reads this default back.
    std::string digest = "SHA2-256";
    // alg_set replaces this value and never appends. When HkdfInfoIsAppended finds "abcd" here,
    // the joining was therefore done by the caller before the set.
    std::string info;
};

void *alg_new(void *) { return new Alg; }
// The signature form of alg_new: a signature's newctx takes a property query as a second argument,
// which is why the fixture's start has a branch of its own for it.
void *alg_new_propq(void *, const char *) { return new Alg; }
void alg_free(void *a) {
    ++seen.freectx_calls;
    delete static_cast<Alg *>(a);
}
// Copies the strings as well, so the source and the copy can be freed in either order, each
// through its own alg_free.
void *alg_dup(void *a) {
    ++seen.dupctx_calls;
    return new Alg(*static_cast<Alg *>(a));
}
// Accepts everything and changes nothing. The tests do not depend on it, since the fixture's start
// creates the provider context directly without an init call.
int alg_init(void *, void *, const VNR_PARAM *) { return 1; }

// Records every key, listed as settable or not, and succeeds. The context may be null, as it is
// for a key generation, as long as the array holds neither "info" nor "digest", the two keys that
// are stored in the context.
int alg_set(void *a, const VNR_PARAM params[]) {
    ++seen.set_calls;
    auto *alg = static_cast<Alg *>(a);
    // The array ends at the entry with a null key; a null array is taken as an empty one.
    for (const VNR_PARAM *p = params; p && p->key; ++p) {
        seen.set_keys.push_back(p->key);
        seen.value[p->key] = value_of(p);
        if (strcmp(p->key, "info") == 0) alg->info = value_of(p);
        if (strcmp(p->key, "digest") == 0) alg->digest = value_of(p);
    }
    return 1;
}

// Fills just the entries the caller asked for and skips names it does not know. It fails when a
// value cannot be stored in the caller's entry, for instance because the buffer is too small.
int alg_get(void *a, VNR_PARAM params[]) {
    auto *alg = static_cast<Alg *>(a);
    if (VNR_PARAM *p = VNR_PARAM_find(params, "digest"); p && !VNR_PARAM_set_utf8_string(p, alg->digest.c_str()))
        return 0;
    if (VNR_PARAM *p = VNR_PARAM_find(params, "info");
        p && !VNR_PARAM_set_octet_string(p, alg->info.data(), alg->info.size()))
        return 0;
    return 1;
}

// This list matters to the strict set, which refuses a key missing here ("bits" gives -2), while
// alg_set itself would accept it. Tests also compare the address of the list to see which method
// answered.
const VNR_PARAM kSettable[] = {
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"info", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"distid", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"operation", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// Together with the next list this decides whether a caller can learn that "info" is readable.
// alg_get would answer "info" under either list, so the list alone makes the difference between
// the two exchanges.
const VNR_PARAM kGettableWithInfo[] = {
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"info", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM kGettableNoInfo[] = {
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *settable(void *, void *) { return kSettable; }
const VNR_PARAM *gettable_info(void *, void *) { return kGettableWithInfo; }
const VNR_PARAM *gettable_noinfo(void *, void *) { return kGettableNoInfo; }

// The key manager: key data is a byte; generation makes one.
struct GenCtx {
    int selection;
};
void *km_new(void *) { return new unsigned char(1); }
void km_free(void *k) { delete static_cast<unsigned char *>(k); }
// Any key data that exists claims to hold every part asked for, so the selection is ignored.
int km_has(const void *k, int) { return k != nullptr; }
void *km_gen_init(void *, int selection, const VNR_PARAM *) { return new GenCtx{selection}; }
void *km_gen(void *, VNR_CALLBACK *, void *) { return new unsigned char(2); }
// Kept apart from freectx_calls so that a test can tell the release of a generation from the
// release of an operation context.
void km_gen_cleanup(void *g) {
    ++seen.gen_cleanup_calls;
    delete static_cast<GenCtx *>(g);
}
// Records through alg_set without a context. This works for the keys the tests send to a
// generation, "bits" and "priv", because neither is stored in a context.
int km_gen_set(void *, const VNR_PARAM params[]) { return alg_set(nullptr, params); }
int km_gen_get(void *, VNR_PARAM *) { return 1; }
// One list with three uses: the settable and the gettable parameters of a generation, and the
// import types.
const VNR_PARAM kGenSettable[] = {{"bits", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, 0}};
const VNR_PARAM *km_gen_settable(void *, void *) { return kGenSettable; }
// Imports take anything: a legacy key exports to this key manager.
int km_import(void *, int, const VNR_PARAM *) { return 1; }
const VNR_PARAM *km_import_types(int) { return kGenSettable; }

// This and the next three functions report success without writing any output. They fill the
// tables; the tests stop at starting and configuring an operation.
int sig_sign(void *, unsigned char *, size_t *, size_t, const unsigned char *, size_t) { return 1; }
int kex_derive(void *, unsigned char *, size_t *, size_t) { return 1; }
int kem_encap(void *, unsigned char *, size_t *, unsigned char *, size_t *) { return 1; }
int kem_decap(void *, unsigned char *, size_t *, const unsigned char *, size_t) { return 1; }

// Used for both "RSA" and "PKCTXTOY", so the two types differ in name only and the creation test
// sees just the effect of the name lookup.
const VNR_DISPATCH kKeymgmt[] = {
    VNR_FN(KEYMGMT_NEW, km_new),
    VNR_FN(KEYMGMT_FREE, km_free),
    VNR_FN(KEYMGMT_HAS, km_has),
    VNR_FN(KEYMGMT_GEN_INIT, km_gen_init),
    VNR_FN(KEYMGMT_GEN, km_gen),
    VNR_FN(KEYMGMT_GEN_CLEANUP, km_gen_cleanup),
    VNR_FN(KEYMGMT_GEN_SET_PARAMS, km_gen_set),
    VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, km_gen_settable),
    VNR_FN(KEYMGMT_GEN_GET_PARAMS, km_gen_get),
    VNR_FN(KEYMGMT_GEN_GETTABLE_PARAMS, km_gen_settable),
    VNR_FN(KEYMGMT_IMPORT, km_import),
    VNR_FN(KEYMGMT_IMPORT_TYPES, km_import_types),
    {0, nullptr},
};

// It can duplicate its context, and its gettable list leaves out "info", which
// ParameterRoutingByState uses to get a strict read refused.
const VNR_DISPATCH kSignature[] = {
    VNR_FN(SIGNATURE_NEWCTX, alg_new_propq),
    VNR_FN(SIGNATURE_FREECTX, alg_free),
    VNR_FN(SIGNATURE_DUPCTX, alg_dup),
    VNR_FN(SIGNATURE_SIGN_INIT, alg_init),
    VNR_FN(SIGNATURE_SIGN, sig_sign),
    VNR_FN(SIGNATURE_SET_CTX_PARAMS, alg_set),
    VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, settable),
    VNR_FN(SIGNATURE_GET_CTX_PARAMS, alg_get),
    VNR_FN(SIGNATURE_GETTABLE_CTX_PARAMS, gettable_noinfo),
    {0, nullptr},
};
// A signature whose provider context cannot be duplicated.
const VNR_DISPATCH kSignatureNoDup[] = {
    VNR_FN(SIGNATURE_NEWCTX, alg_new_propq),
    VNR_FN(SIGNATURE_FREECTX, alg_free),
    VNR_FN(SIGNATURE_SIGN_INIT, alg_init),
    VNR_FN(SIGNATURE_SIGN, sig_sign),
    {0, nullptr},
};

// "HKDF" can read its info back; "TLS1-PRF" cannot.
const VNR_DISPATCH kExchangeInfo[] = {
    VNR_FN(KEYEXCH_NEWCTX, alg_new),
    VNR_FN(KEYEXCH_INIT, alg_init),
    VNR_FN(KEYEXCH_DERIVE, kex_derive),
    VNR_FN(KEYEXCH_FREECTX, alg_free),
    VNR_FN(KEYEXCH_DUPCTX, alg_dup),
    VNR_FN(KEYEXCH_SET_CTX_PARAMS, alg_set),
    VNR_FN(KEYEXCH_SETTABLE_CTX_PARAMS, settable),
    VNR_FN(KEYEXCH_GET_CTX_PARAMS, alg_get),
    VNR_FN(KEYEXCH_GETTABLE_CTX_PARAMS, gettable_info),
    {0, nullptr},
};
// It differs from the exchange above in two ways: "info" is not listed as gettable, and there is
// no dupctx. DuplicationByState uses the second difference for its refused derive case.
const VNR_DISPATCH kExchangeNoInfo[] = {
    VNR_FN(KEYEXCH_NEWCTX, alg_new),
    VNR_FN(KEYEXCH_INIT, alg_init),
    VNR_FN(KEYEXCH_DERIVE, kex_derive),
    VNR_FN(KEYEXCH_FREECTX, alg_free),
    VNR_FN(KEYEXCH_SET_CTX_PARAMS, alg_set),
    VNR_FN(KEYEXCH_SETTABLE_CTX_PARAMS, settable),
    VNR_FN(KEYEXCH_GET_CTX_PARAMS, alg_get),
    VNR_FN(KEYEXCH_GETTABLE_CTX_PARAMS, gettable_noinfo),
    {0, nullptr},
};

// Its settable list holds "operation", the key under which the KEM operation name arrives. There
// is no get function and no dupctx.
const VNR_DISPATCH kKem[] = {
    VNR_FN(KEM_NEWCTX, alg_new),
    VNR_FN(KEM_FREECTX, alg_free),
    VNR_FN(KEM_ENCAPSULATE_INIT, alg_init),
    VNR_FN(KEM_ENCAPSULATE, kem_encap),
    VNR_FN(KEM_DECAPSULATE_INIT, alg_init),
    VNR_FN(KEM_DECAPSULATE, kem_decap),
    VNR_FN(KEM_SET_CTX_PARAMS, alg_set),
    VNR_FN(KEM_SETTABLE_CTX_PARAMS, settable),
    {0, nullptr},
};

// "PKCTXTOY" is a type no name table or object database knows.
const VNR_ALGORITHM kKeymgmts[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=pkctx", kKeymgmt, nullptr},
    {"PKCTXTOY", "provider=pkctx", kKeymgmt, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The colon separates names of one algorithm, so a fetch by any of them finds the same table. The
// second entry exists for the duplication that must fail.
const VNR_ALGORITHM kSignatures[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=pkctx", kSignature, nullptr},
    {"PKCTXNODUP", "provider=pkctx", kSignatureNoDup, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The names are labels only: both exchanges record parameters and compute nothing, so a test may
// send scrypt or PRF settings to "HKDF" and find them recorded.
const VNR_ALGORITHM kExchanges[] = {
    {"HKDF", "provider=pkctx", kExchangeInfo, nullptr},
    {"TLS1-PRF", "provider=pkctx", kExchangeNoInfo, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const VNR_ALGORITHM kKems[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=pkctx", kKem, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Answers with static tables, which stay valid as long as the program runs; clearing no_cache lets
// the caller keep the answer. An operation not listed gets null.
const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    switch (op) {
    case VNR_OP_KEYMGMT: return kKeymgmts;
    case VNR_OP_SIGNATURE: return kSignatures;
    case VNR_OP_KEYEXCH: return kExchanges;
    case VNR_OP_KEM: return kKems;
    default: return nullptr;
    }
}
const VNR_DISPATCH kProvider[] = {{VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(query)}, {0, nullptr}};
// Publishes the query function and leaves the provider context null, which is why every newctx
// here ignores its first argument.
int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

// ---- the fixture --------------------------------------------------------------------------

class PkeyCtxTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        // Reset before the provider is loaded, so that counts and values of an earlier test cannot
        // satisfy an expectation of this one.
        seen = Seen();
        ASSERT_NE(nullptr, prov = evptest::load(nullptr, "pkctx", provider_init));
    }
    // Undoes SetUp in reverse: the provider goes first, then the base class ends its part. Tests
    // free their contexts and methods in their own bodies, before this runs.
    void TearDown() override {
        VNR_PROVIDER_unload(prov);
        QueueCheckedTest::TearDown();
    }

    // A provider-backed RSA context.
    EVP_PKEY_CTX *rsa_ctx() {
        EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        // An EXPECT and not an ASSERT, because a gtest ASSERT returns without a value and cannot
        // stand in a function that returns one. Callers therefore assert on the result themselves.
        EXPECT_NE(nullptr, c);
        return c;
    }

    // Starts an operation as the operation starts do: the method record
    // (whose reference passes to the context) and its provider context.
    template <typename M>
    static void start(EVP_PKEY_CTX *c, int op, M *m) {
        // An ASSERT here leaves only this helper, not the calling test, which goes on with a
        // context whose operation was not started.
        ASSERT_NE(nullptr, m);
        // Must come before the fields are overwritten: it releases the method and provider context
        // of the previous operation while the context still carries that operation's code. This
        // lets a test start several operations in turn on one context.
        evp_pkey_ctx_free_old_ops(c);
        c->operation = op;
        // No reference is taken, because the one from the fetch is handed over. Tests then read
        // the same record through typed members such as op.signature.
        c->op.method = m;
        // A compile-time choice, since the signature's newctx takes two arguments and the others
        // take one; an ordinary if would have to compile both calls for every method type.
        if constexpr (std::is_same_v<M, EVP_SIGNATURE>)
            c->algctx = m->newctx(evp_provctx(m->prov), nullptr);
        else
            c->algctx = m->newctx(evp_provctx(m->prov));
        ASSERT_NE(nullptr, c->algctx);
    }
    static void start_sig(EVP_PKEY_CTX *c, const char *name = "RSA") {
        start(c, EVP_PKEY_OP_SIGN, EVP_SIGNATURE_fetch(nullptr, name, nullptr));
    }
    static void start_derive(EVP_PKEY_CTX *c, const char *name = "HKDF") {
        start(c, EVP_PKEY_OP_DERIVE, EVP_KEYEXCH_fetch(nullptr, name, nullptr));
    }
    // A generation has no method record: the context's own key manager makes the state, which is
    // kept in genctx instead of algctx. The context must therefore be one that has a key manager.
    static void start_keygen(EVP_PKEY_CTX *c) {
        evp_pkey_ctx_free_old_ops(c);
        c->operation = EVP_PKEY_OP_KEYGEN;
        c->genctx = evp_keymgmt_gen_init(c->keymgmt, VNR_KEYMGMT_SELECT_KEYPAIR, nullptr);
        ASSERT_NE(nullptr, c->genctx);
    }

    VNR_PROVIDER *prov = nullptr;
};

// ---- creation -------------------------------------------------------------------------------

TEST_F(PkeyCtxTest, CreationByNameTakesTheObjectNameAndTheLegacyType) {
    // A named array, because the test compares addresses: for an unknown type the context keeps
    // the caller's own pointer as its key type, so the text has to outlive the context.
    static const char kToy[] = "PKCTXTOY";
    struct Case {
        const char *name;
        const char *keytype;  // null: the caller's text itself
        int legacy;
    } cases[] = {
        {"RSA", "rsaEncryption", EVP_PKEY_RSA},
        {"rsaEncryption", "rsaEncryption", EVP_PKEY_RSA},
        // Unknown to the tables: the name as given, the type unknown.
        {kToy, nullptr, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, c.name, "provider=pkctx");
        ASSERT_NE(nullptr, ctx);
        if (c.keytype) {
            EXPECT_STREQ(c.keytype, ctx->keytype);
        } else {
            // Compares pointers, not text, to show that the name was neither looked up nor copied.
            EXPECT_EQ(c.name, ctx->keytype);
        }
        EXPECT_EQ(c.legacy, ctx->legacy_keytype);
        // A context runs either on a key manager or on a legacy method; this check and the next
        // pin the provider side of that choice.
        EXPECT_NE(nullptr, ctx->keymgmt);
        EXPECT_EQ(nullptr, ctx->pmeth);
        EXPECT_EQ(0, EVP_PKEY_CTX_get_operation(ctx));
        EXPECT_STREQ("provider=pkctx", EVP_PKEY_CTX_get0_propq(ctx));
        EXPECT_EQ(1, EVP_PKEY_CTX_is_a(ctx, c.name));
        EVP_PKEY_CTX_free(ctx);
    }
}

TEST_F(PkeyCtxTest, CreationFailures) {
    ENGINE *e = ENGINE_new();
    ASSERT_NE(nullptr, e);
    // The lambdas capture nothing, so they convert to plain function pointers; the engine reaches
    // them as an argument, and the cases that need none ignore it.
    struct Case {
        const char *what;
        EVP_PKEY_CTX *(*make)(ENGINE *);
        bool reason_156;  // else the fetch's own report
    } cases[] = {
        {"id -1 with an engine", [](ENGINE *eng) { return EVP_PKEY_CTX_new_id(-1, eng); }, true},
        {"id -1 without one", [](ENGINE *) { return EVP_PKEY_CTX_new_id(-1, nullptr); }, true},
        // DSA's short name is known, but no provider offers a key manager.
        {"id without a key manager", [](ENGINE *) { return EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr); }, false},
        {"unknown name", [](ENGINE *) { return EVP_PKEY_CTX_new_from_name(nullptr, "NO-SUCH-TYPE", nullptr); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nullptr, c.make(e));
        // Several layers may report, and the oldest entry is the first cause. Where the reason is
        // not fixed, the test only asks that a failure leaves some report.
        uint32_t code = ERR_peek_oldest_code();
        EXPECT_NE(0u, code);
        if (c.reason_156) {
            EXPECT_EQ(evp_code(EVP_R_UNSUPPORTED_ALGORITHM), code);
        }
        ERR_clear_queue();
    }
    ENGINE_free(e);
}

TEST_F(PkeyCtxTest, CreationByIdFetchesByTheShortName) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    ASSERT_NE(nullptr, ctx);
    // The id leads to a fetch by the short name "RSA", yet the key type recorded is the long
    // object name, the same as for a creation by name.
    EXPECT_STREQ("rsaEncryption", ctx->keytype);
    EXPECT_EQ(EVP_PKEY_RSA, ctx->legacy_keytype);
    ASSERT_NE(nullptr, ctx->keymgmt);
    EXPECT_EQ(1, EVP_KEYMGMT_is_a(ctx->keymgmt, "RSA"));
    EVP_PKEY_CTX_free(ctx);
}

// An engine that offers a legacy method for RSA only.
EVP_PKEY_METHOD engine_meth;
// Serves two questions. With a null pmeth it hands out the list of ids and returns their count,
// here 1. Otherwise it looks up one id: RSA gives the method and 1, DSA gives null and 0.
int engine_pkey_meths(ENGINE *, EVP_PKEY_METHOD **pmeth, const int **nids, int nid) {
    static const int kNids[] = {EVP_PKEY_RSA};
    if (!pmeth) {
        *nids = kNids;
        return 1;
    }
    *pmeth = nid == EVP_PKEY_RSA ? &engine_meth : nullptr;
    return *pmeth != nullptr;
}

TEST_F(PkeyCtxTest, EngineContextsAreLegacyOnly) {
    // All fields are cleared and only the type is set, so this method has neither an init nor a
    // copy function. The missing copy is what makes the duplication below fail.
    engine_meth = EVP_PKEY_METHOD{};
    engine_meth.pkey_id = EVP_PKEY_RSA;
    ENGINE *e = ENGINE_new();
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(1, ENGINE_set_id(e, "pkctx"));
    ASSERT_EQ(1, ENGINE_set_pkey_meths(e, engine_pkey_meths));

    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, e);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(&engine_meth, ctx->pmeth);
    EXPECT_EQ(e, ctx->engine);
    EXPECT_EQ(nullptr, ctx->keymgmt);
    EXPECT_EQ(nullptr, ctx->keytype);
    // A legacy method without copy cannot be duplicated.
    EXPECT_EQ(nullptr, EVP_PKEY_CTX_dup(ctx));
    ERR_clear_queue();
    EVP_PKEY_CTX_free(ctx);

    // No method of the engine for the id: no context, and no key manager
    // is looked for.
    EXPECT_EQ(nullptr, EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, e));
    // The provider would not help here either, but the failure has to be reported by the engine
    // path itself.
    EXPECT_NE(0u, ERR_peek_oldest_code());
    ERR_clear_queue();
    EXPECT_EQ(1, ENGINE_free(e));
}

// A legacy RSA key of the test keys; foreign when it runs on a method of
// its own.
EVP_PKEY *legacy_rsa(RSA_METHOD **own_method) {
    // Ownership moves step by step: the numbers pass to the RSA object when they are set, and that
    // object passes to the returned key. A method made for own_method stays with the caller, who
    // frees it after the key.
    RSA *rsa = RSA_new();
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    if (!rsa || !BN_hex2bn(&n, rsatest::kRsa2048.n) || !BN_hex2bn(&e, rsatest::kRsa2048.e) ||
        !BN_hex2bn(&d, rsatest::kRsa2048.d) || !RSA_set0_key(rsa, n, e, d))
        return nullptr;
    // The duplicate behaves like the default method but is a different record, and that difference
    // alone makes the key foreign.
    if (own_method) {
        *own_method = RSA_meth_dup(RSA_get_default_method());
        if (!*own_method || !RSA_set_method(rsa, *own_method)) return nullptr;
    }
    EVP_PKEY *pkey = EVP_PKEY_new();
    if (!pkey || !EVP_PKEY_assign(pkey, EVP_PKEY_RSA, rsa)) return nullptr;
    return pkey;
}

TEST_F(PkeyCtxTest, CreationFromALegacyKey) {
    // An ordinary legacy key: a provider-backed context, the key manager
    // fetched by the short object name.
    EVP_PKEY *plain = legacy_rsa(nullptr);
    ASSERT_NE(nullptr, plain);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(plain, nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_NE(nullptr, ctx->keymgmt);
    EXPECT_EQ(nullptr, ctx->pmeth);
    EXPECT_STREQ("rsaEncryption", ctx->keytype);
    EXPECT_EQ(EVP_PKEY_RSA, ctx->legacy_keytype);
    EXPECT_EQ(plain, EVP_PKEY_CTX_get0_pkey(ctx));
    // The idle copy takes the key manager the key's export uses.
    EVP_PKEY_CTX *dup = EVP_PKEY_CTX_dup(ctx);
    ASSERT_NE(nullptr, dup);
    // The key makes the difference: in DuplicationByState an idle context without a key yields a
    // copy that has no key manager.
    EXPECT_TRUE(dup->keymgmt && EVP_KEYMGMT_is_a(dup->keymgmt, "RSA"));
    EXPECT_EQ(plain, dup->pkey);
    EVP_PKEY_CTX_free(dup);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(plain);

    // A foreign key: the built-in legacy method, no key manager, no name.
    RSA_METHOD *own = nullptr;
    EVP_PKEY *foreign = legacy_rsa(&own);
    ASSERT_NE(nullptr, foreign);
    // A precondition of what follows: were the key not marked foreign, the context would be
    // provider-backed as in the first half of the test.
    ASSERT_TRUE(foreign->foreign);
    ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, foreign, nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(EVP_PKEY_meth_find(EVP_PKEY_RSA), ctx->pmeth);
    // Guards the comparison before it, which would also hold if both the lookup and the context
    // had given null.
    EXPECT_NE(nullptr, ctx->pmeth);
    EXPECT_EQ(nullptr, ctx->keymgmt);
    EXPECT_EQ(nullptr, ctx->keytype);
    EXPECT_EQ(1, EVP_PKEY_CTX_is_a(ctx, "RSA"));
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(foreign);
    // Freed after the key, because the RSA object in the key runs on this method until it is
    // released.
    RSA_meth_free(own);
}

// ---- duplication ------------------------------------------------------------------------------

TEST_F(PkeyCtxTest, DuplicationByState) {
    // Each prepare step brings a fresh context into one state, and ok tells whether that state can
    // be copied. An operation can be copied only if its method offers a dupctx; a generation
    // cannot be copied at all.
    struct Case {
        const char *what;
        void (*prepare)(EVP_PKEY_CTX *);
        bool ok;
    } cases[] = {
        {"idle, no key", [](EVP_PKEY_CTX *) {}, true},
        {"signature with dupctx", [](EVP_PKEY_CTX *c) { start_sig(c); }, true},
        {"signature without dupctx", [](EVP_PKEY_CTX *c) { start_sig(c, "PKCTXNODUP"); }, false},
        {"derive with dupctx", [](EVP_PKEY_CTX *c) { start_derive(c); }, true},
        {"derive without dupctx", [](EVP_PKEY_CTX *c) { start_derive(c, "TLS1-PRF"); }, false},
        {"key generation", [](EVP_PKEY_CTX *c) { start_keygen(c); }, false},
        {"parameter generation",
         [](EVP_PKEY_CTX *c) {
             start_keygen(c);
             // Only the code changes. The state made for key generation stays in place, so the
             // case reaches the duplication with a live generation context.
             c->operation = EVP_PKEY_OP_PARAMGEN;
         },
         false},
        // No legacy method and an operation without a provider side.
        {"from data", [](EVP_PKEY_CTX *c) { c->operation = EVP_PKEY_OP_FROMDATA; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EVP_PKEY_CTX *src = rsa_ctx();
        ASSERT_NE(nullptr, src);
        c.prepare(src);
        // Counts only the duplication that follows, since earlier cases have already raised the
        // counter.
        seen.dupctx_calls = 0;
        EVP_PKEY_CTX *dup = EVP_PKEY_CTX_dup(src);
        EXPECT_EQ(c.ok, dup != nullptr);
        // A refused copy says why.
        if (!dup) {
            EXPECT_NE(0u, ERR_peek_oldest_code());
        }
        ERR_clear_queue();
        if (dup) {
            EXPECT_EQ(src->operation, dup->operation);
            // The method record is shared, while the provider context must be a separate object
            // (checked below), because each of the two contexts frees its own.
            EXPECT_EQ(src->op.method, dup->op.method);
            EXPECT_EQ(src->keytype, dup->keytype);
            EXPECT_EQ(src->legacy_keytype, dup->legacy_keytype);
            // The copy has no key manager, and no legacy method to answer
            // is_a either.
            EXPECT_EQ(nullptr, dup->keymgmt);
            EXPECT_EQ(0, EVP_PKEY_CTX_is_a(dup, "RSA"));
            // The idle case has no provider context, so there is nothing for the provider to
            // duplicate.
            if (src->algctx) {
                EXPECT_EQ(1, seen.dupctx_calls);
                EXPECT_NE(src->algctx, dup->algctx);
            }
            EVP_PKEY_CTX_free(dup);
        }
        EVP_PKEY_CTX_free(src);
    }
}

TEST_F(PkeyCtxTest, ReleasingTheOperationFreesItsProviderSide) {
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    start_sig(ctx);
    EVP_SIGNATURE *sig = ctx->op.signature;
    // The context holds the only other reference the test knows of and gives it up in the release.
    // The extra one keeps the record valid until the test frees it below.
    ASSERT_EQ(1, EVP_SIGNATURE_up_ref(sig));
    evp_pkey_ctx_free_old_ops(ctx);
    EXPECT_EQ(1, seen.freectx_calls);
    EXPECT_EQ(nullptr, ctx->algctx);
    EXPECT_EQ(nullptr, ctx->op.method);
    // The operation code stays; the state is legacy now.
    EXPECT_EQ(EVP_PKEY_OP_SIGN, ctx->operation);
    EXPECT_EQ(EVP_PKEY_STATE_LEGACY, evp_pkey_ctx_state(ctx));
    EVP_SIGNATURE_free(sig);

    start_keygen(ctx);
    // The state follows from what is present, not from the code alone: a live generation context
    // makes it a provider state again.
    EXPECT_EQ(EVP_PKEY_STATE_PROVIDER, evp_pkey_ctx_state(ctx));
    EVP_PKEY_CTX_free(ctx);
    // Freeing the context ends a generation that never ran, and does so through the key manager's
    // cleanup instead of a freectx.
    EXPECT_EQ(1, seen.gen_cleanup_calls);
}

// ---- accessors ----------------------------------------------------------------------------------

TEST_F(PkeyCtxTest, KeygenInfo) {
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    int info[3] = {7, 8, 9};
    // Index -1 asks for the count, 0 to count - 1 for an element, and anything else gives 0. With
    // {7, 8, 9}, -1 gives 3, 2 gives 9 and 3 gives 0. A null array still reports its count of 2,
    // but its elements read as 0.
    struct Case {
        int *array;
        int count;
        int idx;
        int want;
    } cases[] = {
        {info, 3, -1, 3}, {info, 3, 0, 7}, {info, 3, 2, 9}, {info, 3, 3, 0},
        {info, 3, -2, 0}, {nullptr, 2, -1, 2}, {nullptr, 2, 0, 0},
    };
    for (const Case &c : cases) {
        EVP_PKEY_CTX_set0_keygen_info(ctx, c.array, c.count);
        EXPECT_EQ(c.want, EVP_PKEY_CTX_get_keygen_info(ctx, c.idx)) << "index " << c.idx;
    }
    EVP_PKEY_CTX_free(ctx);
}

TEST_F(PkeyCtxTest, ProviderOfTheCurrentOperation) {
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(nullptr, EVP_PKEY_CTX_get0_provider(ctx));
    start_sig(ctx);
    EXPECT_EQ(prov, EVP_PKEY_CTX_get0_provider(ctx));
    EXPECT_EQ(ctx->op.signature, vnr_pkey_ctx_signature(ctx));
    EXPECT_EQ(ctx->algctx, vnr_pkey_ctx_signature_algctx(ctx));
    EXPECT_EQ(EVP_PKEY_OP_SIGN, vnr_pkey_ctx_operation(ctx));
    // A derive also has a method and a provider context, so the null answers below show that the
    // signature accessors look at the kind of operation and not merely at whether the fields are
    // filled.
    start_derive(ctx);
    EXPECT_EQ(prov, EVP_PKEY_CTX_get0_provider(ctx));
    EXPECT_EQ(nullptr, vnr_pkey_ctx_signature(ctx));
    EXPECT_EQ(nullptr, vnr_pkey_ctx_signature_algctx(ctx));
    start_keygen(ctx);
    EXPECT_EQ(prov, EVP_PKEY_CTX_get0_provider(ctx));
    ctx->operation = EVP_PKEY_OP_FROMDATA;
    EXPECT_EQ(nullptr, EVP_PKEY_CTX_get0_provider(ctx));
    // Put back before the free, because the generation context is still attached and has to be
    // released as part of a generation.
    ctx->operation = EVP_PKEY_OP_KEYGEN;
    EVP_PKEY_CTX_free(ctx);
}

// ---- parameter arrays ------------------------------------------------------------------------

TEST_F(PkeyCtxTest, ParameterRoutingByState) {
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    // The parameter arrays only point at this variable and at the digest buffer, so both must live
    // as long as the arrays are used.
    unsigned int bits = 2048;
    VNR_PARAM set[2] = {VNR_PARAM_make_uint("bits", &bits), VNR_PARAM_make_end()};
    char digest[32] = "";
    VNR_PARAM get[2] = {VNR_PARAM_make_utf8_string("digest", digest, sizeof digest), VNR_PARAM_make_end()};

    // No operation: nothing serves.
    EXPECT_EQ(0, EVP_PKEY_CTX_set_params(ctx, set));
    EXPECT_EQ(0, EVP_PKEY_CTX_get_params(ctx, get));
    EXPECT_EQ(nullptr, EVP_PKEY_CTX_settable_params(ctx));
    // Creation from data is a legacy state, and the translation refuses a
    // context with a key manager.
    ctx->operation = EVP_PKEY_OP_FROMDATA;
    EXPECT_EQ(0, EVP_PKEY_CTX_set_params(ctx, set));
    ctx->operation = 0;
    // Shows that the refusals above happened before the provider was reached, and that neither of
    // them was an error from the provider.
    EXPECT_EQ(0, seen.set_calls);

    start_keygen(ctx);
    EXPECT_EQ(1, EVP_PKEY_CTX_set_params(ctx, set));
    EXPECT_EQ("2048", seen.value["bits"]);
    EXPECT_EQ(kGenSettable, EVP_PKEY_CTX_settable_params(ctx));

    start_sig(ctx);
    EXPECT_EQ(1, EVP_PKEY_CTX_get_params(ctx, get));
    EXPECT_STREQ("SHA2-256", digest);
    EXPECT_EQ(kSettable, EVP_PKEY_CTX_settable_params(ctx));
    EXPECT_EQ(kGettableNoInfo, EVP_PKEY_CTX_gettable_params(ctx));

    // The strict forms refuse a key the operation does not list.
    EXPECT_EQ(-2, evp_pkey_ctx_set_params_strict(ctx, set));
    // "digest" is in the signature's gettable list, so the strict read passes, while "info" below
    // is not and gives -2.
    EXPECT_EQ(1, evp_pkey_ctx_get_params_strict(ctx, get));
    // The digest buffer is borrowed only to have a valid address; the request is refused by its
    // name, so nothing is written there.
    VNR_PARAM info[2] = {VNR_PARAM_make_octet_string("info", digest, 1), VNR_PARAM_make_end()};
    EXPECT_EQ(-2, evp_pkey_ctx_get_params_strict(ctx, info));
    // A missing context or array gives 0, which stays distinct from the -2 for a parameter the
    // operation does not list.
    EXPECT_EQ(0, evp_pkey_ctx_set_params_strict(nullptr, set));
    EXPECT_EQ(0, evp_pkey_ctx_set_params_strict(ctx, nullptr));
    EVP_PKEY_CTX_free(ctx);
}

TEST_F(PkeyCtxTest, KemOperationName) {
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    // Two kinds of refusal: a missing context or name gives 0 with an invalid value, while a valid
    // call outside a KEM operation gives -2 with an unsupported command.
    EXPECT_EQ(0, EVP_PKEY_CTX_set_kem_op(nullptr, "RSASVE"));
    EXPECT_EQ(evp_code(EVP_R_INVALID_VALUE), take_error());
    EXPECT_EQ(0, EVP_PKEY_CTX_set_kem_op(ctx, nullptr));
    EXPECT_EQ(evp_code(EVP_R_INVALID_VALUE), take_error());
    EXPECT_EQ(-2, EVP_PKEY_CTX_set_kem_op(ctx, "RSASVE"));
    EXPECT_EQ(evp_code(EVP_R_COMMAND_NOT_SUPPORTED), take_error());
    start(ctx, EVP_PKEY_OP_ENCAPSULATE, EVP_KEM_fetch(nullptr, "RSA", nullptr));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_kem_op(ctx, "RSASVE"));
    EXPECT_EQ("RSASVE", seen.value["operation"]);
    EVP_PKEY_CTX_free(ctx);
}

// ---- the distinguishing-id cache ------------------------------------------------------------------

TEST_F(PkeyCtxTest, IdCacheChecks) {
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    struct Case {
        // A -1 leaves out the check of that field. With cmd -1 the setting is identified by its
        // name instead, and then only "distid" and "hexdistid" are accepted.
        int keytype, optype, cmd;
        const char *name;
        int want;
        int reason;  // 0: no error
    } cases[] = {
        {-1, -1, EVP_PKEY_CTRL_SET1_ID, nullptr, 1, 0},
        {-1, -1, -1, "distid", 1, 0},
        {-1, -1, -1, "hexdistid", 1, 0},
        {-1, -1, -1, "other", -2, EVP_R_COMMAND_NOT_SUPPORTED},
        {-1, -1, -1, nullptr, -2, EVP_R_COMMAND_NOT_SUPPORTED},
        {-1, -1, EVP_PKEY_CTRL_MD, nullptr, -2, EVP_R_COMMAND_NOT_SUPPORTED},
        // No operation: the key type check needs a legacy method.
        {EVP_PKEY_RSA, -1, EVP_PKEY_CTRL_SET1_ID, nullptr, -2, EVP_R_COMMAND_NOT_SUPPORTED},
        // An operation mask must meet the (absent) operation.
        {-1, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_SET1_ID, nullptr, -1, EVP_R_INVALID_OPERATION},
    };
    const unsigned char id[3] = {'a', 'b', 'c'};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(c.want, evp_pkey_ctx_store_cached_data(ctx, c.keytype, c.optype, c.cmd, c.name, id, sizeof id));
        // Takes one entry from the queue, which is 0 when the queue is empty, so the accepted
        // cases also prove that they reported nothing.
        EXPECT_EQ(c.reason ? evp_code(c.reason) : 0u, ERR_take_oldest_code());
        ERR_clear_queue();
    }

    // In a provider operation the key manager answers for the type.
    start_sig(ctx);
    EXPECT_EQ(1, evp_pkey_ctx_store_cached_data(ctx, EVP_PKEY_RSA, EVP_PKEY_OP_TYPE_SIG, EVP_PKEY_CTRL_SET1_ID,
                                                nullptr, id, sizeof id));
    // With a started operation the key manager can compare types, so a wrong type is a definite
    // mismatch and gives -1. In the table above no comparison was possible, which gave -2.
    EXPECT_EQ(-1, evp_pkey_ctx_store_cached_data(ctx, EVP_PKEY_DSA, -1, EVP_PKEY_CTRL_SET1_ID, nullptr, id,
                                                 sizeof id));
    EXPECT_EQ(evp_code(EVP_R_INVALID_OPERATION), take_error());
    ASSERT_TRUE(ctx->cached_param_set);
    // An id that came by control command is cached without a name; the name is kept only for the
    // text forms.
    EXPECT_EQ(nullptr, ctx->cached_param_name);
    ASSERT_EQ(3u, ctx->cached_param_len);
    EXPECT_EQ(0, memcmp(id, ctx->cached_param_data, 3));
    EVP_PKEY_CTX_free(ctx);
}

TEST_F(PkeyCtxTest, NothingCachedUsesNothing) {
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    start_sig(ctx);
    // An empty cache counts as success, and the count below shows that the provider was not called
    // at all.
    EXPECT_EQ(1, evp_pkey_ctx_use_cached_data(ctx));
    EXPECT_EQ(0, seen.set_calls);
    EVP_PKEY_CTX_free(ctx);
}

TEST_F(PkeyCtxTest, CachedIdIsReappliedAtEachStart) {
    struct Case {
        const char *name;  // null: a control call's bytes
        const char *data;
        // The text forms count their terminator: "abc" has length 4 and "0102" length 5, whereas
        // the raw bytes have length 3. The provider must receive the id without the terminator,
        // and the hexadecimal text as the two bytes 1 and 2.
        size_t len;
        const char *want;
    } cases[] = {
        {nullptr, "abc", 3, "abc"},
        {"distid", "abc", 4, "abc"},
        {"hexdistid", "0102", 5, "\x01\x02"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        EVP_PKEY_CTX *ctx = rsa_ctx();
        ASSERT_NE(nullptr, ctx);
        // Cached before any operation starts, re-applied by each start.
        ASSERT_EQ(1, evp_pkey_ctx_store_cached_data(ctx, -1, -1, c.name ? -1 : EVP_PKEY_CTRL_SET1_ID, c.name,
                                                    c.data, c.len));
        // The second round replaces the operation of the first, so it shows that neither the start
        // nor the use has emptied the cache.
        for (int round = 0; round < 2; round++) {
            start_sig(ctx);
            // Removes what the previous round recorded. If nothing were sent, the lookup below
            // would create an empty entry and the comparison would fail.
            seen.value.erase("distid");
            EXPECT_EQ(1, evp_pkey_ctx_use_cached_data(ctx));
            EXPECT_EQ(c.want, seen.value["distid"]);
        }
        EVP_PKEY_CTX_free(ctx);
    }
}

// ---- typed settings ----------------------------------------------------------------------------------

TEST_F(PkeyCtxTest, SignatureDigestNamesTheDigest) {
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(-2, EVP_PKEY_CTX_set_signature_md(ctx, nullptr));
    EXPECT_EQ(evp_code(EVP_R_COMMAND_NOT_SUPPORTED), take_error());
    const EVP_MD *md = nullptr;
    EXPECT_EQ(-2, EVP_PKEY_CTX_get_signature_md(ctx, &md));
    EXPECT_EQ(evp_code(EVP_R_COMMAND_NOT_SUPPORTED), take_error());

    start_sig(ctx);
    // A null digest travels as the empty name.
    EXPECT_EQ(1, EVP_PKEY_CTX_set_signature_md(ctx, nullptr));
    // Needed because looking up a key that was never sent also gives an empty string; only the
    // recorded key proves that an empty name really travelled.
    ASSERT_EQ(1u, seen.set_keys.size());
    EXPECT_EQ("digest", seen.set_keys[0]);
    EXPECT_EQ("", seen.value["digest"]);

    EXPECT_EQ(1, EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()));
    EXPECT_EQ(EVP_MD_get0_name(EVP_sha256()), seen.value["digest"]);
    EXPECT_EQ(1, EVP_PKEY_CTX_get_signature_md(ctx, &md));
    ASSERT_NE(nullptr, md);
    // The provider answers with a name, from which a digest is looked up again. The types are
    // compared, because the object found need not be the one that was set.
    EXPECT_EQ(EVP_MD_get_type(EVP_sha256()), EVP_MD_get_type(md));
    EVP_PKEY_CTX_free(ctx);
}

TEST_F(PkeyCtxTest, TypedSettingsSendOneParameter) {
    // The bytes spell "ab", which is how value_of shows an octet string.
    const unsigned char bytes[2] = {0x61, 0x62};
    struct Case {
        const char *key;
        int (*set)(EVP_PKEY_CTX *, const unsigned char *, int);
    } octets[] = {
        {"secret", EVP_PKEY_CTX_set1_tls1_prf_secret},
        {"seed", EVP_PKEY_CTX_add1_tls1_prf_seed},
        {"salt", EVP_PKEY_CTX_set1_hkdf_salt},
        {"key", EVP_PKEY_CTX_set1_hkdf_key},
        {"pass", [](EVP_PKEY_CTX *c, const unsigned char *b, int n) {
             return EVP_PKEY_CTX_set1_pbe_pass(c, reinterpret_cast<const char *>(b), n);
         }},
        {"salt", EVP_PKEY_CTX_set1_scrypt_salt},
    };
    // A table of its own, because these settings take a 64-bit number and have no length to check.
    struct U64 {
        const char *key;
        int (*set)(EVP_PKEY_CTX *, uint64_t);
    } u64s[] = {
        {"n", EVP_PKEY_CTX_set_scrypt_N},
        {"r", EVP_PKEY_CTX_set_scrypt_r},
        {"p", EVP_PKEY_CTX_set_scrypt_p},
        {"maxmem_bytes", EVP_PKEY_CTX_set_scrypt_maxmem_bytes},
    };
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    // Outside a derive operation every setter refuses.
    for (const Case &c : octets) {
        EXPECT_EQ(-2, c.set(ctx, bytes, 2)) << c.key;
        EXPECT_EQ(evp_code(EVP_R_COMMAND_NOT_SUPPORTED), take_error());
    }
    for (const U64 &c : u64s) {
        EXPECT_EQ(-2, c.set(ctx, 5)) << c.key;
        EXPECT_EQ(evp_code(EVP_R_COMMAND_NOT_SUPPORTED), take_error());
    }
    EXPECT_EQ(-2, EVP_PKEY_CTX_set_hkdf_mode(ctx, 1));
    EXPECT_EQ(evp_code(EVP_R_COMMAND_NOT_SUPPORTED), take_error());
    EXPECT_EQ(-2, EVP_PKEY_CTX_set_mac_key(ctx, bytes, 2));
    EXPECT_EQ(evp_code(EVP_R_COMMAND_NOT_SUPPORTED), take_error());

    // One exchange serves for the settings of every derivation, since alg_set records any key it
    // is given.
    start_derive(ctx);
    for (const Case &c : octets) {
        SCOPED_TRACE(c.key);
        // Emptied for each setter, so that the size check below proves that exactly one parameter
        // was sent by this call.
        seen.set_keys.clear();
        EXPECT_EQ(1, c.set(ctx, bytes, 2));
        ASSERT_EQ(1u, seen.set_keys.size());
        EXPECT_EQ(c.key, seen.set_keys[0]);
        EXPECT_EQ("ab", seen.value[c.key]);
        // A negative length is refused with 0, not with -2: the operation fits, the argument does
        // not.
        EXPECT_EQ(0, c.set(ctx, bytes, -1));
        EXPECT_EQ(evp_code(EVP_R_INVALID_LENGTH), take_error());
    }
    for (const U64 &c : u64s) {
        // This is 2 to the power 32, the smallest value that needs more than 32 bits; cut to 32
        // bits it would arrive as "0".
        EXPECT_EQ(1, c.set(ctx, 0x100000000ull)) << c.key;
        EXPECT_EQ("4294967296", seen.value[c.key]);
    }
    EXPECT_EQ(1, EVP_PKEY_CTX_set_hkdf_mode(ctx, 2));
    EXPECT_EQ("2", seen.value["mode"]);
    EXPECT_EQ(0, EVP_PKEY_CTX_set_hkdf_mode(ctx, -1));
    EXPECT_EQ(evp_code(EVP_R_INVALID_VALUE), take_error());
    EXPECT_EQ(1, EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()));
    // The call before has just recorded a digest name, so the empty value found next must come
    // from this call.
    EXPECT_EQ(1, EVP_PKEY_CTX_set_tls1_prf_md(ctx, nullptr));
    EXPECT_EQ("", seen.value["digest"]);

    // The MAC key belongs to key generation, not to derivation, so its setter was refused above
    // and is tried again here, where it arrives as "priv".
    start_keygen(ctx);
    EXPECT_EQ(1, EVP_PKEY_CTX_set_mac_key(ctx, bytes, 2));
    EXPECT_EQ("ab", seen.value["priv"]);
    EVP_PKEY_CTX_free(ctx);
}

TEST_F(PkeyCtxTest, HkdfInfoIsAppended) {
    const unsigned char ab[2] = {0x61, 0x62}, cd[2] = {0x63, 0x64};
    EVP_PKEY_CTX *ctx = rsa_ctx();
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(-2, EVP_PKEY_CTX_add1_hkdf_info(ctx, ab, 2));
    EXPECT_EQ(evp_code(EVP_R_COMMAND_NOT_SUPPORTED), take_error());

    start_derive(ctx);
    // A zero length succeeds as a call with nothing to add, and the provider is not called. A
    // negative one is an error.
    EXPECT_EQ(1, EVP_PKEY_CTX_add1_hkdf_info(ctx, ab, 0));
    EXPECT_EQ(0, seen.set_calls);
    EXPECT_EQ(0, EVP_PKEY_CTX_add1_hkdf_info(ctx, ab, -1));
    EXPECT_EQ(evp_code(EVP_R_INVALID_LENGTH), take_error());
    EXPECT_EQ(1, EVP_PKEY_CTX_add1_hkdf_info(ctx, ab, 2));
    // The first call stores "ab"; this one reads "ab" back, joins "cd" to it and sends "abcd" as
    // one value, which replaces the stored one.
    EXPECT_EQ(1, EVP_PKEY_CTX_add1_hkdf_info(ctx, cd, 2));
    EXPECT_EQ("abcd", static_cast<Alg *>(ctx->algctx)->info);

    // A provider that cannot read its info back gets the new bytes alone.
    start_derive(ctx, "TLS1-PRF");
    EXPECT_EQ(1, EVP_PKEY_CTX_add1_hkdf_info(ctx, ab, 2));
    EXPECT_EQ(1, EVP_PKEY_CTX_add1_hkdf_info(ctx, cd, 2));
    // "info" is not listed as gettable here, so the second call sends just its own bytes and
    // alg_set replaces "ab" with "cd".
    EXPECT_EQ("cd", static_cast<Alg *>(ctx->algctx)->info);
    EVP_PKEY_CTX_free(ctx);
}

// ---- legacy contexts ------------------------------------------------------------------------------

// An application method for RSA: every context of the type becomes legacy.
struct LegacyCalls {
    int init = 0, copy = 0, cleanup = 0;
    // What the init callback answers. A test sets it to 0 before creating a context to make the
    // creation fail.
    int init_result = 1;
};
// Global because the method's callbacks are lambdas without captures and cannot reach the fixture.
LegacyCalls legacy;

class LegacyCtxTest : public PkeyCtxTest {
protected:
    // The base part runs first and loads the provider, so a key manager for RSA is available as
    // well and the tests really show which of the two is chosen.
    void SetUp() override {
        PkeyCtxTest::SetUp();
        legacy = LegacyCalls();
        ASSERT_NE(nullptr, meth = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0));
        EVP_PKEY_meth_set_init(meth, [](EVP_PKEY_CTX *) {
            ++legacy.init;
            return legacy.init_result;
        });
        EVP_PKEY_meth_set_copy(meth, [](EVP_PKEY_CTX *, const EVP_PKEY_CTX *) {
            ++legacy.copy;
            return 1;
        });
        EVP_PKEY_meth_set_cleanup(meth, [](EVP_PKEY_CTX *) { ++legacy.cleanup; });
        ASSERT_EQ(1, EVP_PKEY_meth_add0(meth));
    }
    void TearDown() override {
        // The registration is global: left in place it would turn the RSA contexts of later tests
        // into legacy ones. Removing does not free the method, so the fixture does that next.
        EVP_PKEY_meth_remove(meth);
        EVP_PKEY_meth_free(meth);
        PkeyCtxTest::TearDown();
    }
    EVP_PKEY_METHOD *meth = nullptr;
};

TEST_F(LegacyCtxTest, ApplicationMethodTakesPrecedenceOverTheKeyManager) {
    // Both contexts are created before the first pass of the loop, so they exist side by side on
    // the same method.
    for (EVP_PKEY_CTX *ctx : {EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr),
                              EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)}) {
        ASSERT_NE(nullptr, ctx);
        EXPECT_EQ(meth, ctx->pmeth);
        EXPECT_EQ(nullptr, ctx->keymgmt);
        EXPECT_EQ(EVP_PKEY_RSA, ctx->legacy_keytype);
        // is_a answers from the method's type.
        EXPECT_EQ(1, EVP_PKEY_CTX_is_a(ctx, "RSA"));
        EXPECT_EQ(0, EVP_PKEY_CTX_is_a(ctx, "DSA"));
        EVP_PKEY_CTX *dup = EVP_PKEY_CTX_dup(ctx);
        ASSERT_NE(nullptr, dup);
        EXPECT_EQ(meth, dup->pmeth);
        EVP_PKEY_CTX_free(dup);
        EVP_PKEY_CTX_free(ctx);
    }
    // Two contexts were created and two copied, and a copy runs the copy callback instead of init.
    // All four were freed, which gives 2, 2 and 4.
    EXPECT_EQ(2, legacy.init);
    EXPECT_EQ(2, legacy.copy);
    EXPECT_EQ(4, legacy.cleanup);
}

TEST_F(LegacyCtxTest, FailedInitIsNotCleanedUp) {
    legacy.init_result = 0;
    EXPECT_EQ(nullptr, EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EXPECT_EQ(1, legacy.init);
    // A context whose init failed has nothing to clean up, so the cleanup callback must not see
    // it.
    EXPECT_EQ(0, legacy.cleanup);
}

TEST_F(LegacyCtxTest, IdCacheChecksTheMethodsType) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
    ASSERT_NE(nullptr, ctx);
    const unsigned char id[2] = {1, 2};
    EXPECT_EQ(1, evp_pkey_ctx_store_cached_data(ctx, EVP_PKEY_RSA, -1, EVP_PKEY_CTRL_SET1_ID, nullptr, id, 2));
    // RSA2 has the base type RSA.
    EXPECT_EQ(1, evp_pkey_ctx_store_cached_data(ctx, EVP_PKEY_RSA2, -1, EVP_PKEY_CTRL_SET1_ID, nullptr, id, 2));
    // The legacy method knows its type, so a foreign type is refused with -1 even though no
    // operation was started; a context with a key manager gives -2 at that point.
    EXPECT_EQ(-1, evp_pkey_ctx_store_cached_data(ctx, EVP_PKEY_DSA, -1, EVP_PKEY_CTRL_SET1_ID, nullptr, id, 2));
    EXPECT_EQ(evp_code(EVP_R_INVALID_OPERATION), take_error());
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace
