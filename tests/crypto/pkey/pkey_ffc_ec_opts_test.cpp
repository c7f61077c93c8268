// The DH, DHX, DSA and EC settings of key operation contexts, on both paths:
// a provider of this test ("ffcec": key managers for DH, DHX, DSA and EC
// whose generation contexts, and key exchanges for DH, DHX and EC whose
// operation contexts, log every parameter they are given into a recorder of
// the recording provider and answer gets from what was set or preloaded),
// and an application's legacy key methods whose control records the
// command and its arguments.  Each setter must reach the right parameter
// (name, type, value) or control, refuse a context in another operation or
// of another key type with the documented result and reason, and check its
// arguments; the getters must map the provider's answers.

#include "recording_provider.h"

#include "dravik/dh_ctrl.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using recprov::Param;
using recprov::Recorder;

// ---- the test provider ------------------------------------------------------------------------

// When set, every settable and gettable list is empty (a provider that
// knows none of the keys).
bool g_lists_empty = false;

// The entry with a null key closes every parameter list here. The loops over parameter arrays stop
// on that null key, so a list without it would be read past its end.
constexpr VNR_PARAM kEnd = {nullptr, 0, nullptr, 0, 0};

// Key data holds no key material, only a borrowed pointer to the provider's recorder. The recorder
// is deleted by teardown, so freeing a key must leave it alone.
struct Key {
    Recorder *rec;
};

// The provider context is the Recorder made in provider_init. With nothrow, a failed allocation
// gives the library a null result instead of throwing an exception through its callback.
void *km_new(void *provctx) { return new (std::nothrow) Key{static_cast<Recorder *>(provctx)}; }
void km_free(void *kd) { delete static_cast<Key *>(kd); }
// Claims every selection of key parts is present, so that a key made from no data still counts as
// complete when a derivation is started on it.
int km_has(const void *, int) { return 1; }
// Accepts any import without reading it. derive_ctx depends on this: it imports an empty array
// just to obtain a key object of the wanted type.
int km_import(void *, int, const VNR_PARAM *) { return 1; }
const VNR_PARAM *km_import_types(int) {
    static constexpr VNR_PARAM kNone[] = {kEnd};
    return kNone;
}

// The generation context keeps nothing but the borrowed recorder. Unlike Kex it stores no values,
// because the tests read generation settings from the log and not through getters.
struct Gen {
    Recorder *rec;
};

// Parameters that arrive with the init are logged under the same name as later ones, so a setting
// cannot slip in unnoticed. A null array logs nothing. Tests that count calls clear the recorder
// after the init, so that what is left comes from the setter under test.
void *km_gen_init(void *provctx, int, const VNR_PARAM params[]) {
    auto *rec = static_cast<Recorder *>(provctx);
    if (params) rec->log("gen.set_params", params);
    return new (std::nothrow) Gen{rec};
}
// Records the array and reports success whatever it holds. No value is judged here, so a refusal
// seen by a test comes from the library and not from this provider.
int km_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    static_cast<Gen *>(genctx)->rec->log("gen.set_params", params);
    return 1;
}
// No generation is run in these tests, which only change settings, so this entry fills the table
// and yields no key.
void *km_gen(void *, VNR_CALLBACK *, void *) { return nullptr; }
void km_gen_cleanup(void *genctx) { delete static_cast<Gen *>(genctx); }

// One list serves DH, DHX, DSA and EC generation alike, so it holds the union of their keys. The
// types matter as well as the names, since the tests compare the type each parameter arrives with.
// The end marker must stay last, and its index is used by km_gen_settable below.
constexpr VNR_PARAM kFfcGenSettable[] = {
    {"safeprime-generator", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {"gindex", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {"seed", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"pbits", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"qbits", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"type", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"group", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"encoding", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    kEnd,
};
// The ten keys take indexes 0 to 9, so index 10 is the end marker and a pointer to it reads as an
// empty list. Adding or removing a key means changing that index too. The flag is read on each
// call, so a test can empty the list after its contexts exist.
const VNR_PARAM *km_gen_settable(void *, void *) { return g_lists_empty ? &kFfcGenSettable[10] : kFfcGenSettable; }

// The same table stands behind all four key types. A test tells them apart by the type name it
// fetches with, not by anything the functions do.
const VNR_DISPATCH kKeymgmt[] = {
    VNR_FN(KEYMGMT_NEW, km_new),
    VNR_FN(KEYMGMT_FREE, km_free),
    VNR_FN(KEYMGMT_HAS, km_has),
    VNR_FN(KEYMGMT_IMPORT, km_import),
    VNR_FN(KEYMGMT_IMPORT_TYPES, km_import_types),
    VNR_FN(KEYMGMT_GEN_INIT, km_gen_init),
    VNR_FN(KEYMGMT_GEN_SET_PARAMS, km_gen_set_params),
    VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, km_gen_settable),
    VNR_FN(KEYMGMT_GEN, km_gen),
    VNR_FN(KEYMGMT_GEN_CLEANUP, km_gen_cleanup),
    {0, nullptr},
};

// A key-exchange context: the values set on it, answered by the gets.
struct Kex {
    // Borrowed from the provider context, like the pointers in Key and Gen, and not freed with the
    // exchange context.
    Recorder *rec;
    // Holds the latest value for each parameter name. It is also the storage that octet pointers
    // handed out by kex_get_params point into, so such a pointer is good only while the context
    // lives and that entry is not replaced.
    std::map<std::string, Param> set;
};

void *kex_newctx(void *provctx) { return new (std::nothrow) Kex{static_cast<Recorder *>(provctx), {}}; }
void kex_freectx(void *ctx) { delete static_cast<Kex *>(ctx); }
// Takes any key and ignores parameters, which is enough to bring a context into the derive
// operation that the setters demand.
int kex_init(void *, void *, const VNR_PARAM *) { return 1; }
int kex_derive(void *, unsigned char *, size_t *, size_t) { return 0; }

// Logs the whole array first and then stores each entry by name, so the log shows how the calls
// were grouped while the map shows the outcome. Setting kdf-outlen to 40 and then to 20 would
// leave two logged calls and one stored value, 20.
int kex_set_params(void *ctx, const VNR_PARAM params[]) {
    auto *k = static_cast<Kex *>(ctx);
    k->rec->log("kex.set_params", params);
    for (const VNR_PARAM *p = params; p && p->key; ++p) k->set[p->key] = Param::of(*p);
    return 1;
}

// Answers from the values set, else from the recorder's preloads; a key
// with neither is left as it is.
int kex_get_params(void *ctx, VNR_PARAM params[]) {
    auto *k = static_cast<Kex *>(ctx);
    // Each requested entry is answered on its own. An entry with no known value is skipped without
    // failing the call, so the caller's starting value survives and the library's getter has to
    // notice that by itself.
    for (VNR_PARAM *p = params; p && p->key; ++p) {
        auto it = k->set.find(p->key);
        if (it == k->set.end()) {
            // A preload is moved into the context's own map before it is used. The octet branch
            // below hands out a pointer to the stored bytes, and a pointer into the local copy
            // would dangle on return. It also makes the first preloaded answer stick: clearing or
            // changing the preloads later does not affect a context that has already answered for
            // that key.
            Param pre;
            if (!k->rec->preloaded(p->key, &pre)) continue;
            it = k->set.emplace(p->key, pre).first;
        }
        // The stored value's kind picks the writer: integers go through the 64-bit setter, texts
        // are written as strings, and the rest is handed over as a pointer without copying the
        // bytes to the caller.
        const Param &v = it->second;
        int ok;
        if (v.is_int())
            ok = VNR_PARAM_set_int64(p, v.as_int());
        else if (v.is_text())
            ok = VNR_PARAM_set_utf8_string(p, v.as_text().c_str());
        else
            ok = VNR_PARAM_set_octet_ptr(p, v.data.data(), v.data.size());
        // One value that cannot be written fails the whole call, although entries before it have
        // already been filled in.
        if (!ok) return 0;
    }
    return 1;
}

// Used both for what can be set and for what can be read on DH and DHX exchanges. Six keys come
// before the end marker, which puts the marker at index 6 for the empty form below.
constexpr VNR_PARAM kDhKexParams[] = {
    {"pad", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"kdf-type", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-outlen", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"kdf-ukm", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"cekalg", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    kEnd,
};
// ECDH lists no "pad".
constexpr VNR_PARAM kEcKexParams[] = {
    {"ecdh-cofactor-mode", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {"kdf-type", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-outlen", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"kdf-ukm", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    kEnd,
};
// As in km_gen_settable, the index selects the end marker: 6 for the DH list with its six keys,
// and 5 in the next function for the EC list with its five. Each index has to follow its own list.
const VNR_PARAM *dh_kex_params(void *, void *) { return g_lists_empty ? &kDhKexParams[6] : kDhKexParams; }
const VNR_PARAM *ec_kex_params(void *, void *) { return g_lists_empty ? &kEcKexParams[5] : kEcKexParams; }

// Builds a key exchange table in which one function answers for both the settable and the gettable
// list, so emptying the lists turns off setters and getters together. The DH and EC tables differ
// in nothing but that function.
#define KEX_TABLE(name, lists)                                                                          \
    const VNR_DISPATCH name[] = {                                                                       \
        VNR_FN(KEYEXCH_NEWCTX, kex_newctx),           VNR_FN(KEYEXCH_INIT, kex_init),                   \
        VNR_FN(KEYEXCH_DERIVE, kex_derive),           VNR_FN(KEYEXCH_FREECTX, kex_freectx),             \
        VNR_FN(KEYEXCH_SET_CTX_PARAMS, kex_set_params), VNR_FN(KEYEXCH_SETTABLE_CTX_PARAMS, lists),     \
        VNR_FN(KEYEXCH_GET_CTX_PARAMS, kex_get_params), VNR_FN(KEYEXCH_GETTABLE_CTX_PARAMS, lists),     \
        {0, nullptr},                                                                                   \
    }
KEX_TABLE(kDhKex, dh_kex_params);
KEX_TABLE(kEcKex, ec_kex_params);

// Each row gives a type two names separated by a colon. All of them point at the same dispatch
// table, and the property string marks them as this provider's.
const VNR_ALGORITHM kKeymgmts[] = {
    {"DH:dhKeyAgreement", "provider=ffcec", kKeymgmt, "DH"},
    {"DHX:dhpublicnumber", "provider=ffcec", kKeymgmt, "DHX"},
    {"DSA:dsaEncryption", "provider=ffcec", kKeymgmt, "DSA"},
    {"EC:id-ecPublicKey", "provider=ffcec", kKeymgmt, "EC"},
    {nullptr, nullptr, nullptr, nullptr},
};
// The names repeat those of the key managers, so an exchange is found under the type of its key.
// DH and DHX share a table, EC has its own list, and DSA has no row because it is a signature
// scheme with no derivation.
const VNR_ALGORITHM kExchanges[] = {
    {"DH:dhKeyAgreement", "provider=ffcec", kDhKex, "DH"},
    {"DHX:dhpublicnumber", "provider=ffcec", kDhKex, "DHX"},
    {"EC:id-ecPublicKey", "provider=ffcec", kEcKex, "ECDH"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Only key managers and key exchanges are offered. Any other operation gets null, which tells the
// library that this provider has none.
const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    if (op == VNR_OP_KEYMGMT) return kKeymgmts;
    if (op == VNR_OP_KEYEXCH) return kExchanges;
    return nullptr;
}
// The one place where the recorder is freed. Keys, generation contexts and exchange contexts all
// hold bare pointers to it, so they have to be released before the provider is unloaded; the
// fixture's TearDown keeps that order.
void teardown(void *provctx) { delete static_cast<Recorder *>(provctx); }
const VNR_DISPATCH kProvider[] = {
    VNR_FN(PROVIDER_QUERY_OPERATION, query),
    VNR_FN(PROVIDER_TEARDOWN, teardown),
    {0, nullptr},
};

// Creates the recorder that becomes the provider context, and with it the provctx argument of
// every callback above. The outputs are written only once the allocation has succeeded, so a
// failed init leaves them untouched.
int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    auto *rec = new (std::nothrow) Recorder(true);
    if (!rec) return 0;
    *out = kProvider;
    *provctx = rec;
    return 1;
}

// ---- the legacy methods -----------------------------------------------------------------------

struct Ctrl {
    // One control call as the method received it. The pointer is kept as an address to compare and
    // is not dereferenced, so it does not matter if its target is gone by the time of the check.
    int cmd, p1;
    void *p2;
};
// Filled by recording_ctrl, which has no context of its own to store into. Being global, it must
// be cleared before each call whose controls are counted, otherwise the calls of earlier rows
// would be counted too.
std::vector<Ctrl> g_ctrls;
int g_answer = 1;

// Stands in for an application's control function: it notes the arguments and returns g_answer.
// With the answer at 1, a setter or getter that passes the control's result through returns 1.
int recording_ctrl(EVP_PKEY_CTX *, int cmd, int p1, void *p2) {
    g_ctrls.push_back({cmd, p1, p2});
    return g_answer;
}

// A context on an application's legacy method of the key type, in op.
struct LegacyCtx {
    // Fills in a context by hand instead of asking the library for one, so no provider is
    // involved. The member initializer has already zeroed ctx when this body runs; only the key
    // type, the operation and the method are then set. Those are what the type and operation
    // checks in the tests are exercised with.
    LegacyCtx(int keytype, int op) : meth(EVP_PKEY_meth_new(keytype, 0)) {
        EVP_PKEY_meth_set_ctrl(meth, recording_ctrl, nullptr);
        ctx.legacy_keytype = keytype;
        ctx.operation = op;
        ctx.pmeth = meth;
    }
    // Frees the method alone. The context is a member of this object and not a library allocation,
    // so it must not be given to EVP_PKEY_CTX_free.
    ~LegacyCtx() { EVP_PKEY_meth_free(meth); }
    // A copy would hold the same method pointer, and both destructors would free it.
    LegacyCtx(const LegacyCtx &) = delete;
    LegacyCtx &operator=(const LegacyCtx &) = delete;
    EVP_PKEY_METHOD *meth;
    EVP_PKEY_CTX ctx = {};
};

// The library's allocator owns a keying-material buffer the setters free.
unsigned char *ukm_copy(const std::vector<unsigned char> &b) {
    // The copy is needed because a set0 setter takes the buffer over when it succeeds. After a
    // refusal the caller still owns it and must free it with VNR_free, as the refusal tests do. If
    // the allocation fails the result is null.
    auto *p = static_cast<unsigned char *>(VNR_alloc(b.size()));
    if (p) std::memcpy(p, b.data(), b.size());
    return p;
}

// Five different bytes, so a truncated or shifted copy shows up in a comparison. One test passes a
// length of 3 on purpose and expects only a0 a1 a2 back.
const std::vector<unsigned char> kUkm = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4};
const unsigned char kSeed[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Gives each test its own library context with the ffcec provider loaded, and keeps the contexts
// and keys made by the helpers until TearDown. Tests therefore may create a context inside an
// expression and need not free it.
class FfcEcOptsTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        // These globals outlive a single test, so they are put back to their defaults before
        // anything is loaded; a test that left the lists empty must not influence the next one.
        g_lists_empty = false;
        g_ctrls.clear();
        g_answer = 1;
        ASSERT_NE(nullptr, libctx = VNR_LIB_CTX_new());
        ASSERT_NE(nullptr, prov = recprov::load(libctx, "ffcec", provider_init));
        // Borrowed from the provider, and valid only until the unload in TearDown.
        rec = recprov::recorder(prov);
    }
    void TearDown() override {
        g_lists_empty = false;
        // The order matters. Contexts may refer to keys, and both hold provider data whose free
        // functions and recorder belong to the provider, so they go first, then the provider, then
        // the library context it was loaded into.
        for (EVP_PKEY_CTX *c : ctxs) EVP_PKEY_CTX_free(c);
        for (EVP_PKEY *k : keys) EVP_PKEY_free(k);
        VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
        QueueCheckedTest::TearDown();
    }

    // A provider context for type, started by init (paramgen or keygen).
    EVP_PKEY_CTX *gen_ctx(const char *type, int (*init)(EVP_PKEY_CTX *)) {
        // The checks here are EXPECT, with explicit returns, because a fatal ASSERT can only be
        // used in a function returning void. The context is put on the list before init runs, so
        // it is released even if init fails; in that case it is still returned and the test is
        // marked as failed.
        EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_name(libctx, type, nullptr);
        EXPECT_NE(nullptr, c);
        if (!c) return nullptr;
        ctxs.push_back(c);
        EXPECT_EQ(1, init(c));
        return c;
    }
    // A provider derivation context on a key of type.
    EVP_PKEY_CTX *derive_ctx(const char *type) {
        // Two contexts are needed: one by type name, to import a key, and a second on that key, to
        // derive with. The import gets an empty array, which km_import accepts, so the key has a
        // type and a provider but no material.
        EVP_PKEY_CTX *fc = EVP_PKEY_CTX_new_from_name(libctx, type, nullptr);
        EXPECT_NE(nullptr, fc);
        if (!fc) return nullptr;
        ctxs.push_back(fc);
        EVP_PKEY *pkey = nullptr;
        VNR_PARAM none[] = {VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_PKEY_fromdata_init(fc));
        EXPECT_EQ(1, EVP_PKEY_fromdata(fc, &pkey, EVP_PKEY_KEYPAIR, none));
        if (!pkey) return nullptr;
        // Recorded as soon as the key exists, so that later early returns do not leak it.
        keys.push_back(pkey);
        EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr);
        EXPECT_NE(nullptr, c);
        if (!c) return nullptr;
        ctxs.push_back(c);
        EXPECT_EQ(1, EVP_PKEY_derive_init(c));
        return c;
    }
    // The one parameter the provider's last call named what was given.
    Param last(const std::string &what) {
        // Without a recorded call or parameter an empty Param is returned, so the caller's
        // comparison fails with a readable message instead of reading past an empty vector.
        std::vector<recprov::Call> calls = rec->calls_of(what);
        if (calls.empty() || calls.back().params.empty()) return Param{};
        return calls.back().params.back();
    }

    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *prov = nullptr;
    Recorder *rec = nullptr;
    std::vector<EVP_PKEY_CTX *> ctxs;
    std::vector<EVP_PKEY *> keys;
};

// What a setter should hand the provider: the key, its type and its value
// (an integer, a text or bytes).
struct Expect {
    // Only the field that fits the value's kind is compared. The rows fill the others with 0,
    // nullptr or an empty list, and those placeholders say nothing about what the provider should
    // receive.
    const char *key;
    unsigned int type;
    int64_t number;
    const char *text;
    std::vector<unsigned char> bytes;
};

// The kind of the value received, not of the one expected, decides which field is compared. Name
// and type are checked before that, so a value of the wrong kind is already reported by the type
// check.
void expect_param(const Param &got, const Expect &e, const char *what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(e.key, got.key);
    EXPECT_EQ(e.type, got.type);
    if (got.is_int())
        EXPECT_EQ(e.number, got.as_int());
    else if (got.is_text())
        EXPECT_EQ(std::string(e.text), got.as_text());
    else
        EXPECT_EQ(e.bytes, got.as_bytes());
}

// ---- the provider path ------------------------------------------------------------------------

// Parameter and key generation: each setter hands the generation context
// one parameter of its documented type.
TEST_F(FfcEcOptsTest, GenerationSettersReachTheKeyManager) {
    struct Row {
        const char *what, *type;
        bool keygen;
        std::function<int(EVP_PKEY_CTX *)> set;
        Expect want;
    };
    const std::vector<unsigned char> seed(kSeed, kSeed + sizeof(kSeed));
    // Some setters translate their argument on the way: curve id 415 has to arrive as the text
    // prime256v1, and encoding 1 as named_curve. Rows with true start a key generation instead of
    // a parameter generation, which shows that those setters accept both operations.
    const Row rows[] = {
        {"dh generator", "DH", false, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_generator(c, 5); },
         {"safeprime-generator", VNR_PARAM_INTEGER, 5, nullptr, {}}},
        {"dh gindex", "DHX", false, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_gindex(c, 3); },
         {"gindex", VNR_PARAM_INTEGER, 3, nullptr, {}}},
        {"dh seed", "DHX", true,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_seed(c, kSeed, sizeof(kSeed)); },
         {"seed", VNR_PARAM_OCTET_STRING, 0, nullptr, seed}},
        {"dh pbits", "DH", false, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_pbits(c, 2048); },
         {"pbits", VNR_PARAM_UNSIGNED_INTEGER, 2048, nullptr, {}}},
        {"dh qbits", "DHX", false, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_qbits(c, 224); },
         {"qbits", VNR_PARAM_UNSIGNED_INTEGER, 224, nullptr, {}}},
        {"dsa pbits", "DSA", false, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_pbits(c, 3072); },
         {"pbits", VNR_PARAM_UNSIGNED_INTEGER, 3072, nullptr, {}}},
        {"dsa qbits on keygen", "DSA", true,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_qbits(c, 256); },
         {"qbits", VNR_PARAM_UNSIGNED_INTEGER, 256, nullptr, {}}},
        {"dsa type", "DSA", false,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_type(c, "fips186_4"); },
         {"type", VNR_PARAM_UTF8_STRING, 0, "fips186_4", {}}},
        {"dsa gindex", "DSA", false, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_gindex(c, 7); },
         {"gindex", VNR_PARAM_INTEGER, 7, nullptr, {}}},
        {"dsa seed", "DSA", false,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_seed(c, kSeed, sizeof(kSeed)); },
         {"seed", VNR_PARAM_OCTET_STRING, 0, nullptr, seed}},
        {"dsa md by control", "DSA", false,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_md(c, EVP_sha256()); },
         {"digest", VNR_PARAM_UTF8_STRING, 0, "SHA2-256", {}}},
        {"ec curve", "EC", true, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ec_paramgen_curve_nid(c, 415); },
         {"group", VNR_PARAM_UTF8_STRING, 0, "prime256v1", {}}},
        {"ec encoding", "EC", false, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ec_param_enc(c, 1); },
         {"encoding", VNR_PARAM_UTF8_STRING, 0, "named_curve", {}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets a new context, so that no setting made by an earlier row can play a part.
        EVP_PKEY_CTX *c = gen_ctx(r.type, r.keygen ? EVP_PKEY_keygen_init : EVP_PKEY_paramgen_init);
        ASSERT_NE(nullptr, c);
        // Cleared after the init, since km_gen_init logs under the same name as the setter's call.
        // The counts below then prove that one setter makes exactly one call with exactly one
        // parameter.
        rec->clear();
        EXPECT_EQ(1, r.set(c));
        ASSERT_EQ(1u, rec->calls_of("gen.set_params").size());
        ASSERT_EQ(1u, rec->calls_of("gen.set_params")[0].params.size());
        // A copy, because the rows are const and the digest row's text is replaced below. The name
        // written in the table for that row is therefore not the one compared.
        Expect want = r.want;
        // The digest's name is the one the library gives SHA-256.
        if (std::strcmp(r.what, "dsa md by control") == 0) want.text = EVP_MD_get0_name(EVP_sha256());
        expect_param(last("gen.set_params"), want, r.what);
    }
}

// The digest and its properties go in one array; without properties only
// the digest.
TEST_F(FfcEcOptsTest, DsaDigestAndProperties) {
    EVP_PKEY_CTX *c = gen_ctx("DSA", EVP_PKEY_paramgen_init);
    ASSERT_NE(nullptr, c);
    rec->clear();
    // Two calls on one context give two logged arrays: the first with digest and properties in
    // that order, the second with the digest alone. The sizes are asserted before indexing, so a
    // shorter result ends the test cleanly.
    EXPECT_EQ(1, EVP_PKEY_CTX_set_dsa_paramgen_md_props(c, "SHA384", "provider=ffcec"));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_dsa_paramgen_md_props(c, "SHA224", nullptr));
    std::vector<recprov::Call> calls = rec->calls_of("gen.set_params");
    ASSERT_EQ(2u, calls.size());
    ASSERT_EQ(2u, calls[0].params.size());
    expect_param(calls[0].params[0], {"digest", VNR_PARAM_UTF8_STRING, 0, "SHA384", {}}, "digest");
    expect_param(calls[0].params[1], {"properties", VNR_PARAM_UTF8_STRING, 0, "provider=ffcec", {}}, "props");
    ASSERT_EQ(1u, calls[1].params.size());
    expect_param(calls[1].params[0], {"digest", VNR_PARAM_UTF8_STRING, 0, "SHA224", {}}, "digest only");
    // A missing name is refused before the provider sees anything.
    EXPECT_EQ(-1, EVP_PKEY_CTX_set_dsa_paramgen_md_props(c, nullptr, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER), take_error());
    // The count is still the 2 from above, so the refused call did not reach the key manager.
    EXPECT_EQ(2u, rec->calls_of("gen.set_params").size());
}

// Derivation: the DH and ECDH settings reach the key exchange, and the
// getters read them back.
TEST_F(FfcEcOptsTest, DerivationSettersAndGetters) {
    struct Row {
        const char *what, *type;
        std::function<int(EVP_PKEY_CTX *)> set;
        Expect want;
    };
    // KDF types are given as ids and have to arrive as names, for example EVP_PKEY_ECDH_KDF_X9_63
    // as X963KDF. The cofactor rows cover the whole accepted range of -1, 0 and 1, where -1 must
    // stay negative and so travels as a signed integer. The rows with keying material hand over a
    // fresh copy, which the setter owns once it succeeds.
    const Row rows[] = {
        {"dh pad", "DH", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_pad(c, 1); },
         {"pad", VNR_PARAM_UNSIGNED_INTEGER, 1, nullptr, {}}},
        {"dh kdf type", "DHX", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_kdf_type(c, EVP_PKEY_DH_KDF_X9_42); },
         {"kdf-type", VNR_PARAM_UTF8_STRING, 0, "X942KDF-ASN1", {}}},
        {"dh kdf outlen", "DHX", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_kdf_outlen(c, 48); },
         {"kdf-outlen", VNR_PARAM_UNSIGNED_INTEGER, 48, nullptr, {}}},
        {"dh kdf ukm", "DHX",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set0_dh_kdf_ukm(c, ukm_copy(kUkm), int(kUkm.size())); },
         {"kdf-ukm", VNR_PARAM_OCTET_STRING, 0, nullptr, kUkm}},
        {"ecdh cofactor -1", "EC", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(c, -1); },
         {"ecdh-cofactor-mode", VNR_PARAM_INTEGER, -1, nullptr, {}}},
        {"ecdh cofactor 0", "EC", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(c, 0); },
         {"ecdh-cofactor-mode", VNR_PARAM_INTEGER, 0, nullptr, {}}},
        {"ecdh cofactor 1", "EC", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(c, 1); },
         {"ecdh-cofactor-mode", VNR_PARAM_INTEGER, 1, nullptr, {}}},
        {"ecdh kdf type", "EC",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_kdf_type(c, EVP_PKEY_ECDH_KDF_X9_63); },
         {"kdf-type", VNR_PARAM_UTF8_STRING, 0, "X963KDF", {}}},
        {"ecdh kdf outlen", "EC", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_kdf_outlen(c, 16); },
         {"kdf-outlen", VNR_PARAM_UNSIGNED_INTEGER, 16, nullptr, {}}},
        {"ecdh kdf ukm", "EC",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set0_ecdh_kdf_ukm(c, ukm_copy(kUkm), int(kUkm.size())); },
         {"kdf-ukm", VNR_PARAM_OCTET_STRING, 0, nullptr, kUkm}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EVP_PKEY_CTX *c = derive_ctx(r.type);
        ASSERT_NE(nullptr, c);
        // Drops whatever was logged while the context was being set up, so that the single call
        // asserted below is the setter's.
        rec->clear();
        EXPECT_EQ(1, r.set(c));
        ASSERT_EQ(1u, rec->calls_of("kex.set_params").size());
        expect_param(last("kex.set_params"), r.want, r.what);
    }

    // Read back on one DHX and one EC context.
    EVP_PKEY_CTX *dh = derive_ctx("DHX");
    EVP_PKEY_CTX *ec = derive_ctx("EC");
    ASSERT_NE(nullptr, dh);
    ASSERT_NE(nullptr, ec);
    // The getters are first tried on untouched contexts. This has to come before the setters
    // below, because the exchange context remembers each value it is given.
    int len = 0;
    unsigned char *got = nullptr;
    const EVP_MD *md = nullptr;
    // Nothing set and nothing preloaded: the length stays all ones.
    EXPECT_EQ(-1, EVP_PKEY_CTX_get_dh_kdf_outlen(dh, &len));
    EXPECT_EQ(-1, EVP_PKEY_CTX_get_ecdh_kdf_outlen(ec, &len));
    EXPECT_EQ(-1, EVP_PKEY_CTX_get0_dh_kdf_ukm(dh, &got));
    EXPECT_EQ(-1, EVP_PKEY_CTX_get_ecdh_cofactor_mode(ec));

    // From here values make a round trip: a setter stores into the context's map and the getter is
    // answered from it. An output length of 40 is set and 40 is read back.
    EXPECT_EQ(1, EVP_PKEY_CTX_set_dh_kdf_outlen(dh, 40));
    EXPECT_EQ(1, EVP_PKEY_CTX_set0_dh_kdf_ukm(dh, ukm_copy(kUkm), int(kUkm.size())));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_dh_kdf_type(dh, EVP_PKEY_DH_KDF_X9_42));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_dh_kdf_md(dh, EVP_sha256()));
    EXPECT_EQ(1, EVP_PKEY_CTX_get_dh_kdf_outlen(dh, &len));
    EXPECT_EQ(40, len);
    // The return value is the length, and got is pointed at the bytes. They still belong to the
    // context, which is why the test copies them for the comparison and does not free them.
    ASSERT_EQ(int(kUkm.size()), EVP_PKEY_CTX_get0_dh_kdf_ukm(dh, &got));
    EXPECT_EQ(kUkm, std::vector<unsigned char>(got, got + kUkm.size()));
    EXPECT_EQ(EVP_PKEY_DH_KDF_X9_42, EVP_PKEY_CTX_get_dh_kdf_type(dh));
    EXPECT_EQ(1, EVP_PKEY_CTX_get_dh_kdf_md(dh, &md));
    ASSERT_NE(nullptr, md);
    // Digests are compared by name, since the getter may give a different object from the one
    // EVP_sha256 returns.
    EXPECT_STREQ(EVP_MD_get0_name(EVP_sha256()), EVP_MD_get0_name(md));

    EXPECT_EQ(1, EVP_PKEY_CTX_set_ecdh_kdf_outlen(ec, 20));
    // Only the first 3 of the 5 bytes are declared, so the getter must report 3 and the comparison
    // below covers just those.
    EXPECT_EQ(1, EVP_PKEY_CTX_set0_ecdh_kdf_ukm(ec, ukm_copy(kUkm), 3));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_ecdh_kdf_type(ec, EVP_PKEY_ECDH_KDF_X9_63));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_ecdh_kdf_md(ec, EVP_sha256()));
    EXPECT_EQ(1, EVP_PKEY_CTX_get_ecdh_kdf_outlen(ec, &len));
    EXPECT_EQ(20, len);
    ASSERT_EQ(3, EVP_PKEY_CTX_get0_ecdh_kdf_ukm(ec, &got));
    EXPECT_EQ(0, std::memcmp(kUkm.data(), got, 3));
    EXPECT_EQ(EVP_PKEY_ECDH_KDF_X9_63, EVP_PKEY_CTX_get_ecdh_kdf_type(ec));
    // Reset so that the digest left over from the DH getter cannot make the next null check pass.
    md = nullptr;
    EXPECT_EQ(1, EVP_PKEY_CTX_get_ecdh_kdf_md(ec, &md));
    ASSERT_NE(nullptr, md);
    EXPECT_STREQ(EVP_MD_get0_name(EVP_sha256()), EVP_MD_get0_name(md));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_ecdh_cofactor_mode(ec, 1));
    EXPECT_EQ(1, EVP_PKEY_CTX_get_ecdh_cofactor_mode(ec));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_ecdh_cofactor_mode(ec, 0));
    EXPECT_EQ(0, EVP_PKEY_CTX_get_ecdh_cofactor_mode(ec));
}

// The getters map the provider's answers: the default cofactor mode -1 and
// a length beyond an int are none.
TEST_F(FfcEcOptsTest, GettersMapTheAnswers) {
    EVP_PKEY_CTX *dh = derive_ctx("DH");
    EVP_PKEY_CTX *ec = derive_ctx("EC");
    ASSERT_NE(nullptr, dh);
    ASSERT_NE(nullptr, ec);
    // A recognisable starting value: finding 7 again later proves that a refused length did not
    // overwrite the caller's variable.
    int len = 7;
    rec->preload(Param::integer("ecdh-cofactor-mode", -1));
    EXPECT_EQ(-1, EVP_PKEY_CTX_get_ecdh_cofactor_mode(ec));
    rec->clear_preloads();
    // The first get copied -1 into that context's map, so it would go on answering -1 whatever is
    // preloaded now. The value 5 is therefore read through a new context, and being outside the
    // modes 0 and 1 it is mapped to -1.
    rec->preload(Param::integer("ecdh-cofactor-mode", 5));
    EXPECT_EQ(-1, EVP_PKEY_CTX_get_ecdh_cofactor_mode(derive_ctx("EC")));
    // This is 2147483648, one more than an int holds with 32 bits. The older contexts can be used
    // here because neither has answered for kdf-outlen yet.
    rec->preload(Param::integer("kdf-outlen", int64_t(INT_MAX) + 1));
    EXPECT_EQ(-1, EVP_PKEY_CTX_get_dh_kdf_outlen(dh, &len));
    EXPECT_EQ(-1, EVP_PKEY_CTX_get_ecdh_kdf_outlen(ec, &len));
    EXPECT_EQ(7, len);
    rec->clear_preloads();
    rec->preload(Param::integer("kdf-outlen", INT_MAX));
    // The earlier DH context now holds the oversized length, so a new one is needed to see the new
    // preload. INT_MAX itself is the largest length that still passes.
    EXPECT_EQ(1, EVP_PKEY_CTX_get_dh_kdf_outlen(derive_ctx("DH"), &len));
    EXPECT_EQ(INT_MAX, len);
}

// A key the provider does not list: the strict set and get answer -2; the
// KDF and cofactor settings raise "command not supported" for it (the DH
// getters then give -1, the EC ones -2); the generation settings and the
// pad give -2 alone.
TEST_F(FfcEcOptsTest, UnlistedKeys) {
    // The contexts are made while the lists are still full, and the lists are emptied only
    // afterwards. That limits the effect to the settings, with the setup behaving as in the other
    // tests.
    EVP_PKEY_CTX *dh = derive_ctx("DHX");
    EVP_PKEY_CTX *ec = derive_ctx("EC");
    EVP_PKEY_CTX *gen = gen_ctx("DH", EVP_PKEY_paramgen_init);
    ASSERT_NE(nullptr, dh);
    ASSERT_NE(nullptr, ec);
    ASSERT_NE(nullptr, gen);

    // ECDH lists no padding.
    EXPECT_EQ(-2, EVP_PKEY_CTX_set_dh_pad(ec, 1));
    EXPECT_EQ(0u, ERR_peek_oldest_code());

    g_lists_empty = true;
    rec->clear();
    int len = 0;
    // The same buffer is offered to the DH setter and then to the ECDH one. That works only
    // because a refused set0 call neither frees nor keeps it.
    unsigned char *ukm = ukm_copy(kUkm);
    unsigned char *got = nullptr;
    struct Row {
        const char *what;
        std::function<int()> call;
        int result;
        bool raises;
    };
    const Row rows[] = {
        {"dh generator", [&] { return EVP_PKEY_CTX_set_dh_paramgen_generator(gen, 2); }, -2, false},
        {"dh pbits", [&] { return EVP_PKEY_CTX_set_dh_paramgen_pbits(gen, 2048); }, -2, false},
        {"dh pad", [&] { return EVP_PKEY_CTX_set_dh_pad(dh, 1); }, -2, false},
        {"dh kdf outlen", [&] { return EVP_PKEY_CTX_set_dh_kdf_outlen(dh, 32); }, -2, true},
        {"dh kdf ukm", [&] { return EVP_PKEY_CTX_set0_dh_kdf_ukm(dh, ukm, int(kUkm.size())); }, -2, true},
        {"dh get outlen", [&] { return EVP_PKEY_CTX_get_dh_kdf_outlen(dh, &len); }, -1, true},
        {"dh get ukm", [&] { return EVP_PKEY_CTX_get0_dh_kdf_ukm(dh, &got); }, -1, true},
        {"ecdh cofactor", [&] { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(ec, 1); }, -2, true},
        {"ecdh kdf outlen", [&] { return EVP_PKEY_CTX_set_ecdh_kdf_outlen(ec, 32); }, -2, true},
        {"ecdh kdf ukm", [&] { return EVP_PKEY_CTX_set0_ecdh_kdf_ukm(ec, ukm, int(kUkm.size())); }, -2, true},
        {"ecdh get outlen", [&] { return EVP_PKEY_CTX_get_ecdh_kdf_outlen(ec, &len); }, -2, true},
        {"ecdh get ukm", [&] { return EVP_PKEY_CTX_get0_ecdh_kdf_ukm(ec, &got); }, -2, true},
        {"ecdh get cofactor", [&] { return EVP_PKEY_CTX_get_ecdh_cofactor_mode(ec); }, -2, true},
    };
    // The rows run in order on shared contexts. A raised entry is taken off the queue within its
    // own row, so it cannot disturb the check of a later one.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.result, r.call());
        if (r.raises) {
            EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED), take_error());
        } else {
            EXPECT_EQ(0u, ERR_peek_oldest_code());
        }
    }
    // Nothing reached the provider, and the refused buffer is still ours.
    EXPECT_TRUE(rec->calls_of("kex.set_params").empty());
    EXPECT_TRUE(rec->calls_of("gen.set_params").empty());
    EXPECT_EQ(kUkm, std::vector<unsigned char>(ukm, ukm + kUkm.size()));
    VNR_free(ukm);
}

// ---- the legacy path --------------------------------------------------------------------------

// Each setter reaches the method's control: the control functions directly,
// the parameter ones through the translation of parameters to controls.
TEST_F(FfcEcOptsTest, LegacyControls) {
    // Only the address of this object matters: the control has to receive the very pointer passed
    // to the setter.
    ASN1_OBJECT *wrap = OBJ_nid2obj(788);
    ASSERT_NE(nullptr, wrap);
    // Targets for the getters. Their addresses are what the rows compare, since recording_ctrl
    // does not write through the pointer it is given.
    ASN1_OBJECT *got_obj = nullptr;
    const EVP_MD *got_md = nullptr;
    struct Row {
        const char *what;
        int keytype, op;
        std::function<int(EVP_PKEY_CTX *)> call;
        int cmd, p1;
        const void *p2;  // checked when not null
    };
    // Integer settings have to arrive in p1, while digests, objects and output addresses arrive in
    // p2 with p1 at 0. Reading a KDF type has no command of its own: it is the setting command
    // with -2 as the argument. The DH and DHX forms of the RFC 5114 setter share one control, told
    // apart here by the values 2 and 3.
    const Row rows[] = {
        {"dh generator", EVP_PKEY_DH, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_generator(c, 5); },
         EVP_PKEY_CTRL_DH_PARAMGEN_GENERATOR, 5, nullptr},
        {"dh pbits", EVP_PKEY_DH, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_pbits(c, 2048); },
         EVP_PKEY_CTRL_DH_PARAMGEN_PRIME_LEN, 2048, nullptr},
        {"dhx qbits", EVP_PKEY_DHX, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_qbits(c, 256); },
         EVP_PKEY_CTRL_DH_PARAMGEN_SUBPRIME_LEN, 256, nullptr},
        {"dh paramgen type", EVP_PKEY_DH, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_type(c, 1); }, EVP_PKEY_CTRL_DH_PARAMGEN_TYPE,
         1, nullptr},
        {"dh rfc5114", EVP_PKEY_DHX, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_rfc5114(c, 2); }, EVP_PKEY_CTRL_DH_RFC5114, 2, nullptr},
        {"dhx rfc5114", EVP_PKEY_DHX, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dhx_rfc5114(c, 3); }, EVP_PKEY_CTRL_DH_RFC5114, 3, nullptr},
        {"dh nid on keygen", EVP_PKEY_DH, EVP_PKEY_OP_KEYGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_nid(c, 1126); }, EVP_PKEY_CTRL_DH_NID, 1126, nullptr},
        {"dh pad", EVP_PKEY_DH, EVP_PKEY_OP_DERIVE, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_pad(c, 1); },
         EVP_PKEY_CTRL_DH_PAD, 1, nullptr},
        {"dh kdf type", EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_kdf_type(c, EVP_PKEY_DH_KDF_X9_42); },
         EVP_PKEY_CTRL_DH_KDF_TYPE, EVP_PKEY_DH_KDF_X9_42, nullptr},
        {"dh get kdf type", EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get_dh_kdf_type(c); }, EVP_PKEY_CTRL_DH_KDF_TYPE, -2, nullptr},
        {"dh kdf oid", EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE,
         [&](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set0_dh_kdf_oid(c, wrap); }, EVP_PKEY_CTRL_DH_KDF_OID, 0, wrap},
        {"dh get kdf oid", EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE,
         [&](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get0_dh_kdf_oid(c, &got_obj); }, EVP_PKEY_CTRL_GET_DH_KDF_OID,
         0, &got_obj},
        {"dh kdf md", EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_kdf_md(c, EVP_sha256()); }, EVP_PKEY_CTRL_DH_KDF_MD, 0,
         EVP_sha256()},
        {"dh get kdf md", EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE,
         [&](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get_dh_kdf_md(c, &got_md); }, EVP_PKEY_CTRL_GET_DH_KDF_MD, 0,
         &got_md},
        {"dh kdf outlen", EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_kdf_outlen(c, 32); }, EVP_PKEY_CTRL_DH_KDF_OUTLEN, 32,
         nullptr},
        {"dsa pbits", EVP_PKEY_DSA, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_pbits(c, 2048); },
         EVP_PKEY_CTRL_DSA_PARAMGEN_BITS, 2048, nullptr},
        {"dsa qbits", EVP_PKEY_DSA, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_qbits(c, 224); },
         EVP_PKEY_CTRL_DSA_PARAMGEN_Q_BITS, 224, nullptr},
        {"dsa md", EVP_PKEY_DSA, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_md(c, EVP_sha256()); },
         EVP_PKEY_CTRL_DSA_PARAMGEN_MD, 0, EVP_sha256()},
        {"ec curve", EVP_PKEY_EC, EVP_PKEY_OP_KEYGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ec_paramgen_curve_nid(c, 415); },
         EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID, 415, nullptr},
        {"sm2 curve", EVP_PKEY_SM2, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ec_paramgen_curve_nid(c, EVP_PKEY_SM2); },
         EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID, EVP_PKEY_SM2, nullptr},
        {"ec encoding", EVP_PKEY_EC, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ec_param_enc(c, 1); }, EVP_PKEY_CTRL_EC_PARAM_ENC, 1,
         nullptr},
        {"ecdh cofactor", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(c, 1); }, EVP_PKEY_CTRL_EC_ECDH_COFACTOR,
         1, nullptr},
        {"ecdh kdf type", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_kdf_type(c, EVP_PKEY_ECDH_KDF_X9_63); },
         EVP_PKEY_CTRL_EC_KDF_TYPE, EVP_PKEY_ECDH_KDF_X9_63, nullptr},
        {"ecdh get kdf type", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get_ecdh_kdf_type(c); }, EVP_PKEY_CTRL_EC_KDF_TYPE, -2, nullptr},
        {"ecdh kdf md", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_kdf_md(c, EVP_sha256()); }, EVP_PKEY_CTRL_EC_KDF_MD, 0,
         EVP_sha256()},
        {"ecdh get kdf md", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE,
         [&](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get_ecdh_kdf_md(c, &got_md); }, EVP_PKEY_CTRL_GET_EC_KDF_MD, 0,
         &got_md},
        {"ecdh kdf outlen", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_kdf_outlen(c, 24); }, EVP_PKEY_CTRL_EC_KDF_OUTLEN, 24,
         nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The method and context live for one row and are released at its end, so the key type and
        // operation can differ from row to row.
        LegacyCtx lc(r.keytype, r.op);
        g_ctrls.clear();
        EXPECT_EQ(1, r.call(&lc.ctx));
        // Exactly one control is required, so a setter that sent its command twice, or probed with
        // another one first, would fail here.
        ASSERT_EQ(1u, g_ctrls.size());
        EXPECT_EQ(r.cmd, g_ctrls[0].cmd);
        EXPECT_EQ(r.p1, g_ctrls[0].p1);
        // A null p2 in a row means that the pointer is not checked, not that the control has to
        // receive null.
        if (r.p2) {
            EXPECT_EQ(r.p2, g_ctrls[0].p2);
        }
    }
}

// The curve control of an SM2 curve is for SM2 methods: an EC method does
// not get it; the setters of one family refuse another family's method
// with -1 and no entry.
TEST_F(FfcEcOptsTest, LegacyMethodOfAnotherType) {
    struct Row {
        const char *what;
        int keytype, op;
        std::function<int(EVP_PKEY_CTX *)> call;
    };
    int len = 0;
    unsigned char *got = nullptr;
    // Related types count as different here. The DH KDF setters want a DHX method and refuse a
    // plain DH one, the cofactor getter refuses SM2, and an EC method refuses the SM2 curve
    // although it takes others.
    const Row rows[] = {
        {"sm2 curve on ec", EVP_PKEY_EC, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ec_paramgen_curve_nid(c, EVP_PKEY_SM2); }},
        {"dh generator on rsa", EVP_PKEY_RSA, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_generator(c, 2); }},
        {"dh seed on dsa", EVP_PKEY_DSA, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_seed(c, kSeed, sizeof(kSeed)); }},
        {"dh outlen on ec", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_kdf_outlen(c, 32); }},
        {"dh get outlen on ec", EVP_PKEY_EC, EVP_PKEY_OP_DERIVE,
         [&](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get_dh_kdf_outlen(c, &len); }},
        {"dh get ukm on rsa", EVP_PKEY_RSA, EVP_PKEY_OP_DERIVE,
         [&](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get0_dh_kdf_ukm(c, &got); }},
        {"dh kdf type on dh", EVP_PKEY_DH, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_kdf_type(c, 1); }},
        {"dsa pbits on rsa", EVP_PKEY_RSA, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_pbits(c, 2048); }},
        {"dsa type on dh", EVP_PKEY_DH, EVP_PKEY_OP_KEYGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_type(c, "fips186_4"); }},
        {"dsa md props on ec", EVP_PKEY_EC, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_md_props(c, "SHA256", nullptr); }},
        {"dsa md on rsa", EVP_PKEY_RSA, EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_md(c, EVP_sha256()); }},
        {"ecdh cofactor on dh", EVP_PKEY_DH, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(c, 1); }},
        {"ecdh get cofactor on sm2", EVP_PKEY_SM2, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get_ecdh_cofactor_mode(c); }},
        {"ecdh ukm on dhx", EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set0_ecdh_kdf_ukm(c, nullptr, 0); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        LegacyCtx lc(r.keytype, r.op);
        g_ctrls.clear();
        // The result is -1 here and not the -2 of a wrong operation, and the queue stays empty.
        // The operation in each row is one the setter accepts, so the key type alone is the cause.
        EXPECT_EQ(-1, r.call(&lc.ctx));
        EXPECT_TRUE(g_ctrls.empty());
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }
}

// ---- operations and arguments -----------------------------------------------------------------

// A null context or one in another operation: "command not supported" and
// -2, before the key type is looked at.
TEST_F(FfcEcOptsTest, WrongOperation) {
    struct Row {
        const char *what;
        int op;  // 0: a null context
        std::function<int(EVP_PKEY_CTX *)> call;
    };
    int len = 0;
    unsigned char *got = nullptr;
    // Two rows also pass unusual arguments. A DH output length of 0 gives -2 without an entry when
    // the operation is right, as ArgumentChecks shows, so the entry expected here proves that the
    // operation is checked before the length.
    const Row rows[] = {
        {"dh generator on derive", EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_generator(c, 2); }},
        {"dh pbits on null", 0, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_paramgen_pbits(c, 2048); }},
        {"dh pad on keygen", EVP_PKEY_OP_KEYGEN, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_pad(c, 1); }},
        {"dh pad on null", 0, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_pad(c, 1); }},
        {"dh outlen on keygen", EVP_PKEY_OP_KEYGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dh_kdf_outlen(c, 0); }},
        {"dh ukm on sign", EVP_PKEY_OP_SIGN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set0_dh_kdf_ukm(c, nullptr, 0); }},
        {"dh get outlen on paramgen", EVP_PKEY_OP_PARAMGEN,
         [&](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get_dh_kdf_outlen(c, &len); }},
        {"dh get ukm on null", 0, [&](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get0_dh_kdf_ukm(c, &got); }},
        {"dsa seed on derive", EVP_PKEY_OP_DERIVE,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_seed(c, kSeed, sizeof(kSeed)); }},
        {"dsa md props on null", 0,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_dsa_paramgen_md_props(c, "SHA256", nullptr); }},
        {"ecdh cofactor on paramgen", EVP_PKEY_OP_PARAMGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(c, 1); }},
        {"ecdh outlen on keygen", EVP_PKEY_OP_KEYGEN,
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_set_ecdh_kdf_outlen(c, 16); }},
        {"ecdh get cofactor on null", 0, [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get_ecdh_cofactor_mode(c); }},
        {"ecdh get ukm on sign", EVP_PKEY_OP_SIGN,
         [&](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_get0_ecdh_kdf_ukm(c, &got); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The method is of another type: the operation is refused first.
        LegacyCtx lc(EVP_PKEY_RSA, r.op);
        g_ctrls.clear();
        // Operation 0 selects a null context. The legacy context is built for that row as well but
        // is not passed on.
        EXPECT_EQ(-2, r.call(r.op ? &lc.ctx : nullptr));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED), take_error());
        EXPECT_TRUE(g_ctrls.empty());
    }
}

// The argument checks: the documented ones, and the ones a caller could get wrong in
// a way that would read or size memory wrongly.
TEST_F(FfcEcOptsTest, ArgumentChecks) {
    // Two operation bits are combined so that one context serves both the derivation and the
    // parameter generation rows. It passes because the setters test for a bit in the operation and
    // do not compare the whole value.
    LegacyCtx dh(EVP_PKEY_DHX, EVP_PKEY_OP_DERIVE | EVP_PKEY_OP_PARAMGEN);
    LegacyCtx ec(EVP_PKEY_EC, EVP_PKEY_OP_DERIVE);
    LegacyCtx dsa(EVP_PKEY_DSA, EVP_PKEY_OP_PARAMGEN);
    // Passed to several calls that are all expected to refuse it. Had one of them taken it over,
    // the comparison and the free at the end would touch memory that was no longer the test's.
    unsigned char *ukm = ukm_copy(kUkm);
    struct Row {
        const char *what;
        std::function<int()> call;
        int result;
        int reason;  // 0: no entry
    };
    // Short names for the two reasons, to keep the rows readable. A reason of 0 in a row asks for
    // an empty error queue.
    const int kNull = ERR_R_PASSED_NULL_PARAMETER;
    const int kInvalid = ERR_R_PASSED_INVALID_ARGUMENT;
    // The results differ by setting and have to stay as they are: an output length of 0 or -5
    // gives -2 in silence, whereas -1 prime bits gives -1 with a reason. Sizes travel as unsigned
    // integers, so a negative one let through would turn into a huge number. The cofactor rows use
    // 2 and -2, the nearest values on either side of the accepted range of -1 to 1.
    const Row rows[] = {
        {"dh outlen 0", [&] { return EVP_PKEY_CTX_set_dh_kdf_outlen(&dh.ctx, 0); }, -2, 0},
        {"dh outlen -5", [&] { return EVP_PKEY_CTX_set_dh_kdf_outlen(&dh.ctx, -5); }, -2, 0},
        // A negative length is refused before the context is looked at.
        {"dh ukm -1 on null", [&] { return EVP_PKEY_CTX_set0_dh_kdf_ukm(nullptr, ukm, -1); }, -1, 0},
        {"dh ukm -1", [&] { return EVP_PKEY_CTX_set0_dh_kdf_ukm(&dh.ctx, ukm, -1); }, -1, 0},
        {"dh ukm null with length", [&] { return EVP_PKEY_CTX_set0_dh_kdf_ukm(&dh.ctx, nullptr, 4); }, -1, kNull},
        {"dh pbits -1", [&] { return EVP_PKEY_CTX_set_dh_paramgen_pbits(&dh.ctx, -1); }, -1, kInvalid},
        {"dh seed null with length", [&] { return EVP_PKEY_CTX_set_dh_paramgen_seed(&dh.ctx, nullptr, 8); }, -1,
         kNull},
        {"dh get outlen to null", [&] { return EVP_PKEY_CTX_get_dh_kdf_outlen(&dh.ctx, nullptr); }, -1, kNull},
        {"dsa qbits -160", [&] { return EVP_PKEY_CTX_set_dsa_paramgen_qbits(&dsa.ctx, -160); }, -1, kInvalid},
        {"dsa type null", [&] { return EVP_PKEY_CTX_set_dsa_paramgen_type(&dsa.ctx, nullptr); }, -1, kNull},
        {"ecdh cofactor 2", [&] { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(&ec.ctx, 2); }, -2, 0},
        {"ecdh cofactor -2", [&] { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(&ec.ctx, -2); }, -2, 0},
        {"ecdh outlen 0", [&] { return EVP_PKEY_CTX_set_ecdh_kdf_outlen(&ec.ctx, 0); }, -2, 0},
        // The EC setter checks its context first, then refuses the length with a reason.
        {"ecdh ukm -1", [&] { return EVP_PKEY_CTX_set0_ecdh_kdf_ukm(&ec.ctx, ukm, -1); }, -1, kInvalid},
        {"ecdh get ukm to null", [&] { return EVP_PKEY_CTX_get0_ecdh_kdf_ukm(&ec.ctx, nullptr); }, -1, kNull},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        g_ctrls.clear();
        EXPECT_EQ(r.result, r.call());
        if (r.reason) {
            EXPECT_EQ(vnr_err_pack(ERR_LIB_EVP, r.reason), take_error());
        } else {
            EXPECT_EQ(0u, ERR_peek_oldest_code());
        }
        // A control call here would mean that the bad argument got past the check and reached the
        // application's method.
        EXPECT_TRUE(g_ctrls.empty());
    }
    // Every refusal left the buffer with the caller.
    EXPECT_EQ(kUkm, std::vector<unsigned char>(ukm, ukm + kUkm.size()));
    // Freed once, by the test, because none of the setters accepted it.
    VNR_free(ukm);
}

}  // namespace
