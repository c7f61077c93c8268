// Providers with a provider defined here: loading and unloading, the
// fallback provider, the core dispatch table, method construction through
// the method store, operation bits, child contexts and two openers.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/context.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/method_store.h"
#include "internal/namemap.h"
#include "internal/provider.h"

#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// ---- the test provider --------------------------------------------------------------

struct TestProv {
    // The handle and core table given to the latest initialisation that used this record. Tests
    // pass them back to core functions the way a provider would.
    const VNR_CORE_HANDLE *handle = nullptr;
    const VNR_DISPATCH *core = nullptr;
    // Counts calls of tp_teardown, so a test can tell when the provider really went away and that
    // it happened once.
    int teardowns = 0;
    // One counter for each operation number from 0 to 22, hence 23 entries.
    int queries[23] = {};
};
// The initialiser has no parameter for test data, so the record reaches it through this pointer.
// It must point at a live record before a load runs test_provider_init.
TestProv *current = nullptr;  // the provider context of the next initialisation

// Gives the implementation tables a non-null entry. The tests check which table row was chosen and
// do not run the implementation.
void dummy_fn() {}

const VNR_DISPATCH kDigestImpl[] = {{1, dummy_fn}, {0, nullptr}};
// The colons separate aliases of one algorithm. Only the second row has fips=yes, so a fips=yes
// query for SHA256 finds nothing although the name is known.
const VNR_ALGORITHM kDigests[] = {
    {"SHA2-256:SHA256:2.16.840.1.101.3.4.2.1", "provider=test", kDigestImpl, "test digest"},
    {"SHA2-512:SHA512", "provider=test,fips=yes", kDigestImpl, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const VNR_ALGORITHM kCiphers[] = {
    {"AES-128-CBC", "provider=test", kDigestImpl, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Hands out a table for operations 1 and 2 and null for the others. The digest branch leaves
// *no_cache as the caller set it, and only the cipher branch forbids caching, which gives the
// tests one table of each kind.
const VNR_ALGORITHM *tp_query(void *provctx, int op, int *no_cache) {
    auto *tp = static_cast<TestProv *>(provctx);
    // The check keeps an operation number outside 0 to 22 from writing past the counters.
    if (op >= 0 && op <= 22) tp->queries[op]++;
    if (op == 1) return kDigests;
    if (op == 2) {
        *no_cache = 1;
        return kCiphers;
    }
    return nullptr;
}
// Counts and frees nothing, because the record belongs to the test and not to the provider.
void tp_teardown(void *provctx) { static_cast<TestProv *>(provctx)->teardowns++; }

const VNR_DISPATCH kTestDispatch[] = {
    {VNR_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(tp_query)},
    {VNR_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<void (*)(void)>(tp_teardown)},
    {0, nullptr},
};

// Stores what the core passed in, then returns the dispatch table and the current record as
// provider context. Later queries and the teardown receive that same record, even if current has
// been pointed elsewhere since.
int test_provider_init(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, const VNR_DISPATCH **out,
                       void **provctx) {
    current->handle = handle;
    current->core = in;
    *out = kTestDispatch;
    *provctx = current;
    return 1;
}

class ProviderTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // Set before anything can be loaded, since add_builtin only makes the initialiser known
        // under a name and the load is what needs the record.
        current = &tp;
        ctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(1, VNR_PROVIDER_add_builtin(ctx, "testprov", test_provider_init));
    }
    void TearDown() override {
        // Freeing the context can run tp_teardown on the records, so it happens here, while the
        // fixture's members still exist. A test that frees ctx itself sets it to null to prevent a
        // second free.
        VNR_LIB_CTX_free(ctx);
        ERR_clear_queue();
        UnitTest::TearDown();
    }
    TestProv tp;
    TestProv tp_second;  // outlives the context, whose store tears it down
    VNR_LIB_CTX *ctx = nullptr;
};

// Lists the activated providers in the order of the walk. The walk also activates the fallback
// where that is still allowed, so calling this on a fresh context changes the context.
std::vector<std::string> activated_names(VNR_LIB_CTX *ctx) {
    std::vector<std::string> names;
    VNR_PROVIDER_do_all(
        ctx,
        [](VNR_PROVIDER *p, void *arg) {
            // A lambda that captures nothing converts to the plain function pointer the walk
            // takes, so the vector travels through arg. Returning 1 keeps the walk going.
            static_cast<std::vector<std::string> *>(arg)->push_back(VNR_PROVIDER_get0_name(p));
            return 1;
        },
        &names);
    return names;
}

// Both loads give the same provider and each counts as one activation: 2 after the loads, 1 after
// the first unload, 0 after the second. Only at 0 does the provider stop being available.
TEST_F(ProviderTest, LoadedTwiceUnloadedOnceStaysAvailable) {
    VNR_PROVIDER *a = VNR_PROVIDER_load(ctx, "testprov");
    ASSERT_NE(nullptr, a);
    VNR_PROVIDER *b = VNR_PROVIDER_load(ctx, "testprov");
    EXPECT_EQ(a, b);
    EXPECT_EQ(1, VNR_PROVIDER_unload(a));
    EXPECT_EQ(1, VNR_PROVIDER_available(ctx, "testprov"));
    EXPECT_EQ(1, VNR_PROVIDER_unload(b));
    EXPECT_EQ(0, VNR_PROVIDER_available(ctx, "testprov"));
    EXPECT_EQ(0, tp.teardowns);  // teardown waits for the last reference, held by the store
    VNR_LIB_CTX_free(ctx);
    ctx = nullptr;
    EXPECT_EQ(1, tp.teardowns);
}

// Merely asking a fresh context for "default" activates it. A plain load of another provider first
// turns the fallback off for that context, while a load with the retain argument set to 1 leaves
// it on.
TEST_F(ProviderTest, FallbackOnAFreshContextOnly) {
    EXPECT_EQ(1, VNR_PROVIDER_available(ctx, "default"));
    EXPECT_EQ((std::vector<std::string>{"default"}), activated_names(ctx));

    VNR_LIB_CTX *other = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(1, VNR_PROVIDER_add_builtin(other, "testprov", test_provider_init));
    VNR_PROVIDER *p = VNR_PROVIDER_load(other, "testprov");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, VNR_PROVIDER_available(other, "default"));
    EXPECT_EQ((std::vector<std::string>{"testprov"}), activated_names(other));
    VNR_PROVIDER_unload(p);
    VNR_LIB_CTX_free(other);

    // Keeping the fallbacks: the next walk still activates "default".
    other = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(1, VNR_PROVIDER_add_builtin(other, "testprov", test_provider_init));
    p = VNR_PROVIDER_try_load(other, "testprov", 1);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ((std::vector<std::string>{"testprov", "default"}), activated_names(other));
    VNR_PROVIDER_unload(p);
    VNR_LIB_CTX_free(other);
}

TEST_F(ProviderTest, ModulesNeverLoad) {
    // Starts from an empty queue, so the newest error read below comes from the failed load.
    ERR_clear_queue();
    EXPECT_EQ(nullptr, VNR_PROVIDER_load(ctx, "nosuch"));
    const char *data = nullptr;
    int flags = 0;
    uint32_t code = ERR_peek_newest_code_data(&data, &flags);
    EXPECT_EQ(ERR_LIB_CRYPTO, vnr_err_code_lib(code));
    EXPECT_EQ(0x80025, vnr_err_code_reason(code));
    EXPECT_STREQ("name=nosuch", data);
    EXPECT_EQ(0, VNR_PROVIDER_available(ctx, "nosuch"));
    EXPECT_EQ(0, VNR_PROVIDER_add_builtin(ctx, "x", nullptr));
    // A packed error code holds the reason in its low 23 bits, and the mask 0x7FFFFF cuts the
    // constant to that field before comparing.
    EXPECT_EQ(int(ERR_R_PASSED_NULL_PARAMETER & 0x7FFFFF), vnr_err_code_reason(ERR_peek_newest_code()));
}

TEST_F(ProviderTest, CoreDispatchTable) {
    // The order counts as well as the ids, because the calls below pick functions by position:
    // t[1] is id 2, t[4] is id 5 and t[41] is id 30.
    const int ids[] = {1,  2,  4,  3,  5,  6,  7,   8,  9,   10,  40,  41,  42,  43,  49,  48,  50, 44,
                       45, 46, 47, 100, 95, 101, 98, 102, 96, 103, 99, 104, 97, 20,  21,  22,  23, 24,
                       25, 26, 27, 28,  29, 30,  31, 105, 106, 107, 108, 109, 110, 111, 11,  12};
    const VNR_DISPATCH *t = vnr_core_dispatch_table();
    int i = 0;
    for (; t[i].function_id != 0; ++i) {
        // Must come before ids[i] is read. With 52 ids, a longer core table would otherwise index
        // past the end of the array.
        ASSERT_LT(i, 52);
        EXPECT_EQ(ids[i], t[i].function_id) << "entry " << i;
        EXPECT_NE(nullptr, t[i].function);
    }
    EXPECT_EQ(52, i);

    VNR_PROVIDER *p = VNR_PROVIDER_load(ctx, "testprov");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(t, tp.core);
    // The handle a provider receives is its own provider object under another type.
    EXPECT_EQ(reinterpret_cast<const VNR_CORE_HANDLE *>(p), tp.handle);
    auto get_params = reinterpret_cast<int (*)(const VNR_CORE_HANDLE *, VNR_PARAM *)>(t[1].function);
    char *version = nullptr, *name = nullptr;
    // Parameters of this kind receive a pointer instead of a copy of the text, so version and name
    // need no buffer and are not freed here.
    VNR_PARAM params[] = {VNR_PARAM_make_utf8_ptr("velnor-version", &version, 0),
                          VNR_PARAM_make_utf8_ptr("provider-name", &name, 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, get_params(tp.handle, params));
    EXPECT_STREQ("3.5.0", version);
    EXPECT_STREQ("testprov", name);
    // A provider without module: a null file name, the shared-object layer's
    // refusal on the queue, and the call still succeeds.
    char *module = reinterpret_cast<char *>(1);
    ERR_clear_queue();
    VNR_PARAM mparams[] = {VNR_PARAM_make_utf8_ptr("module-filename", &module, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(1, get_params(tp.handle, mparams));
    // The variable started with a non-null value, so null here proves that the call wrote it.
    EXPECT_EQ(nullptr, module);
    EXPECT_EQ(ERR_LIB_DSO, vnr_err_code_lib(ERR_peek_newest_code()));
    auto get_libctx = reinterpret_cast<VNR_LIB_CTX *(*)(const VNR_CORE_HANDLE *)>(t[2].function);
    EXPECT_EQ(ctx, get_libctx(tp.handle));
    auto secheap_contains = reinterpret_cast<int (*)(const void *)>(t[41].function);
    // The address of a local variable cannot lie in the secure heap.
    EXPECT_EQ(0, secheap_contains(&i));

    // A reason without a library lands in the provider's own library.
    auto start = reinterpret_cast<void (*)(const VNR_CORE_HANDLE *)>(t[4].function);
    auto vset = reinterpret_cast<void (*)(const VNR_CORE_HANDLE *, uint32_t, const char *, va_list)>(t[6].function);
    // The core function takes a va_list, so this variadic lambda exists to make one. start opens a
    // new error entry first, and vset then fills that entry in; the null format means that no
    // further arguments are read.
    auto raise = [&](uint32_t reason, ...) {
        va_list ap;
        va_start(ap, reason);
        start(tp.handle);
        vset(tp.handle, reason, nullptr, ap);
        va_end(ap);
    };
    // 5 has nothing above bit 22, so its library field is 0 and the provider's own library number
    // is used.
    raise(5u);
    EXPECT_EQ(p->error_library, vnr_err_code_lib(ERR_peek_newest_code()));
    EXPECT_EQ(5, vnr_err_code_reason(ERR_peek_newest_code()));
    // Here the field above the reason already names a library, which is kept.
    raise((uint32_t(ERR_LIB_BIO) << 23) | 7u);
    EXPECT_EQ(ERR_LIB_BIO, vnr_err_code_lib(ERR_peek_newest_code()));
    VNR_PROVIDER_unload(p);
}

// A front end of the tests: methods are counted records in the context's
// method store, keyed by the name map.
struct FrontEnd {
    VNR_LIB_CTX *ctx;
    int operation;
    const char *name;
    const char *query;
    // Counts the methods built, which shows whether a construction went through a provider table
    // or was served from a store.
    int constructs = 0;
    // Created by the first callback of kMcm when it is first needed, then kept for later
    // constructions with the same front end. The test that causes it to be created frees it.
    VNR_METHOD_STORE *tmp = nullptr;
};
struct Meth {
    // A plain int without locking, so a method must not be shared between tasks.
    int refs;
    // Points at the table row the method was built from, which lets a test identify it by address.
    const VNR_ALGORITHM *algo;
};
int meth_up_ref(void *m) {
    ++static_cast<Meth *>(m)->refs;
    return 1;
}
// Drops one reference and deletes the method at 0. It serves the store, the destruct callback and
// the tests alike, so each of them must give back just the reference it holds.
void meth_free(void *m) {
    auto *x = static_cast<Meth *>(m);
    if (--x->refs == 0) delete x;
}
// A null store stands for the context's own method store; otherwise the temporary store that was
// passed in is used.
VNR_METHOD_STORE *store_of(FrontEnd *fe, void *store) {
    return store ? static_cast<VNR_METHOD_STORE *>(store)
                 : static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(fe->ctx, VNR_LIB_CTX_PART_METHOD_STORE));
}

// The entries are positional: get the temporary store, lock, unlock, fetch, put, construct,
// destruct. The data argument of each is the FrontEnd given to vnr_method_construct.
VNR_METHOD_CONSTRUCT_METHOD kMcm = {
    [](void *data) -> void * {
        auto *fe = static_cast<FrontEnd *>(data);
        // Created once per front end, so a second construction meets the methods the first one put
        // there.
        if (!fe->tmp) fe->tmp = vnr_method_store_new(fe->ctx);
        return fe->tmp;
    },
    [](void *store, void *data) { return vnr_method_store_lock(store_of(static_cast<FrontEnd *>(data), store)); },
    [](void *store, void *data) { return vnr_method_store_unlock(store_of(static_cast<FrontEnd *>(data), store)); },
    [](void *store, const VNR_PROVIDER **prov, void *data) -> void * {
        auto *fe = static_cast<FrontEnd *>(data);
        int nid = vnr_namemap_name2num(vnr_namemap_get(fe->ctx), fe->name);
        void *m = nullptr;
        if (!vnr_method_store_fetch(store_of(fe, store), nid, fe->query, prov, &m)) return nullptr;
        return m;
    },
    [](void *store, void *method, const VNR_PROVIDER *prov, const char *names, const char *propdef, void *data) {
        auto *fe = static_cast<FrontEnd *>(data);
        // The whole alias list gets one number, so a method put under "SHA2-256:SHA256:..." is
        // found when the front end asks for "sha256".
        int nid = vnr_namemap_add_names(vnr_namemap_get(fe->ctx), 0, names, ':');
        // Passing both reference functions lets the store manage a reference of its own, apart
        // from the one construct started with.
        return vnr_method_store_add(store_of(fe, store), prov, nid, propdef, method, meth_up_ref, meth_free);
    },
    [](const VNR_ALGORITHM *algo, VNR_PROVIDER *, void *data) -> void * {
        static_cast<FrontEnd *>(data)->constructs++;
        return new Meth{1, algo};
    },
    [](void *method, void *) { meth_free(method); },
};

TEST_F(ProviderTest, MethodConstructionLoadsACacheableTableOnce) {
    VNR_PROVIDER *p = VNR_PROVIDER_load(ctx, "testprov");
    ASSERT_NE(nullptr, p);
    FrontEnd fe{ctx, 1, "sha256", "fips=yes"};
    // Both digest rows are built and stored although neither satisfies the query, which is why
    // constructs is 2 while the result is null.
    auto *m = static_cast<Meth *>(vnr_method_construct(ctx, 1, nullptr, 0, &kMcm, &fe));
    EXPECT_EQ(nullptr, m);  // SHA256 has no fips=yes implementation
    EXPECT_EQ(2, fe.constructs);
    fe.query = "provider=test";
    m = static_cast<Meth *>(vnr_method_construct(ctx, 1, nullptr, 0, &kMcm, &fe));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(&kDigests[0], m->algo);
    // The caller owns a reference to the constructed method and returns it here.
    meth_free(m);
    EXPECT_EQ(2, fe.constructs);  // the table went into the store once
    int bit = 0;
    ASSERT_EQ(1, vnr_provider_test_operation_bit(p, 1, &bit));
    EXPECT_EQ(1, bit);

    // A table that may not be cached is built into the temporary store on
    // every construction.
    FrontEnd fc{ctx, 2, "AES-128-CBC", nullptr};
    for (int round = 1; round <= 2; ++round) {
        m = static_cast<Meth *>(vnr_method_construct(ctx, 2, nullptr, 0, &kMcm, &fc));
        ASSERT_NE(nullptr, m);
        meth_free(m);
        EXPECT_EQ(round, fc.constructs);  // built again each time; the duplicate put is refused
    }
    ASSERT_EQ(1, vnr_provider_test_operation_bit(p, 2, &bit));
    EXPECT_EQ(0, bit);
    vnr_method_store_free(fc.tmp);

    // Operation 0 visits every operation from 1 to 22.
    std::vector<int> seen;
    // The last callback records each operation number and sets the result to 1 to continue. It
    // runs for 22 operations although tp_query has tables for only two of them.
    vnr_algorithm_do_all(
        ctx, 0, p, nullptr, nullptr, [](VNR_PROVIDER *, const VNR_ALGORITHM *, int, void *) {}, nullptr,
        [](VNR_PROVIDER *, int op, int, void *data, int *result) {
            static_cast<std::vector<int> *>(data)->push_back(op);
            *result = 1;
            return 1;
        },
        &seen);
    ASSERT_EQ(22u, seen.size());
    EXPECT_EQ(1, seen.front());
    EXPECT_EQ(22, seen.back());

    // Deactivating to 0 clears the bits, so the next construction loads the
    // table again.
    VNR_PROVIDER *again = VNR_PROVIDER_load(ctx, "testprov");
    // The extra load raises the activations from 1 to 2 and this brings them back to 1, so the bit
    // survives. The unload of p below reaches 0 and clears it.
    VNR_PROVIDER_unload(again);
    ASSERT_EQ(1, vnr_provider_test_operation_bit(p, 1, &bit));
    EXPECT_EQ(1, bit);
    VNR_PROVIDER_unload(p);
    ASSERT_EQ(1, vnr_provider_test_operation_bit(p, 1, &bit));
    EXPECT_EQ(0, bit);

    // Returns an allocated copy of the text before the first colon, to be released with the
    // library's own deallocator.
    char *first = vnr_algorithm_first_name(&kDigests[0]);
    EXPECT_STREQ("SHA2-256", first);
    CRYPTO_dealloc(first, __FILE__, __LINE__);
}

TEST_F(ProviderTest, OperationBitsGrow) {
    // Made directly and never loaded, so its reference is dropped with vnr_provider_free and not
    // with an unload.
    VNR_PROVIDER *p = vnr_provider_new(ctx, "bits", test_provider_init, nullptr);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(1, vnr_provider_set_operation_bit(p, 22));
    // Bit 22 lies in byte 22 / 8 = 2, so the array needs 3 bytes.
    EXPECT_EQ(3u, p->operation_bits_sz);
    int bit = 0;
    EXPECT_EQ(1, vnr_provider_test_operation_bit(p, 22, &bit));
    EXPECT_EQ(1, bit);
    // Bit 21 shares that byte, which shows that setting 22 touched no neighbour.
    EXPECT_EQ(1, vnr_provider_test_operation_bit(p, 21, &bit));
    EXPECT_EQ(0, bit);
    EXPECT_EQ(0, vnr_provider_test_operation_bit(p, 22, nullptr));
    vnr_provider_free(p);
}

TEST_F(ProviderTest, ChildContextMirrorsItsParentsProviders) {
    VNR_PROVIDER *p = VNR_PROVIDER_try_load(ctx, "testprov", 1);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ((std::vector<std::string>{"testprov", "default"}), activated_names(ctx));
    // Uses the handle and core table recorded when "testprov" was initialised, as that provider
    // would do itself. The load above must therefore come first.
    VNR_LIB_CTX *child = VNR_LIB_CTX_new_child(tp.handle, tp.core);
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(1, vnr_lib_ctx_is_child(child));
    EXPECT_EQ((std::vector<std::string>{"testprov", "default"}), activated_names(child));
    VNR_PROVIDER *mirror = vnr_provider_find(child, "testprov", 1);
    ASSERT_NE(nullptr, mirror);
    EXPECT_TRUE(vnr_provider_is_child(mirror));
    // The mirror reuses the parent's dispatch table and provider context instead of initialising
    // the provider a second time.
    EXPECT_EQ(kTestDispatch, vnr_provider_get0_dispatch(mirror));
    EXPECT_EQ(&tp, vnr_provider_get_ctx(mirror));
    // The find returned a reference, which is given back before the child goes away.
    vnr_provider_free(mirror);

    // A provider loaded into the parent later appears in the child.
    current = &tp;
    ASSERT_EQ(1, VNR_PROVIDER_add_builtin(ctx, "second", test_provider_init));
    // Switched before the load so that "second" gets its own record and does not overwrite the
    // handle and core table in tp.
    current = &tp_second;
    VNR_PROVIDER *s = VNR_PROVIDER_load(ctx, "second");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, VNR_PROVIDER_available(child, "second"));
    VNR_PROVIDER_unload(s);
    EXPECT_EQ(0, VNR_PROVIDER_available(child, "second"));
    // The child is built on the handle of p, so it is freed before p is unloaded.
    VNR_LIB_CTX_free(child);
    VNR_PROVIDER_unload(p);
}

// A child context starts with its parent's default query and follows the
// parent's later ones.
TEST_F(ProviderTest, AChildContextTakesItsParentsDefaultQuery) {
    VNR_PROVIDER *p = VNR_PROVIDER_try_load(ctx, "testprov", 1);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(1, EVP_set_default_properties(ctx, "provider=testprov"));
    VNR_LIB_CTX *child = VNR_LIB_CTX_new_child(tp.handle, tp.core);
    ASSERT_NE(nullptr, child);
    // Copies the allocated text before freeing it. Null becomes "(null)", because a std::string
    // must not be built from a null pointer.
    auto query_of = [](VNR_LIB_CTX *c) {
        char *text = evp_get_global_properties_str(c, 0);
        std::string s = text ? text : "(null)";
        CRYPTO_dealloc(text, __FILE__, __LINE__);
        return s;
    };
    EXPECT_EQ("provider=testprov", query_of(child));
    ASSERT_EQ(1, EVP_set_default_properties(ctx, "provider=default"));
    EXPECT_EQ("provider=default", query_of(child));
    VNR_LIB_CTX_free(child);
    VNR_PROVIDER_unload(p);
}

// A null context means the default context of the opener entered at that moment, so the same calls
// reach different providers in each block.
TEST(ProviderOpeners, TwoOpenersKeepSeparateProviders) {
    UnitOpener a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    TestProv tp;
    current = &tp;
    VNR_PROVIDER *p;
    {
        // The guard keeps opener a entered until the block ends, and the provider pointer p is
        // used again only after a is entered anew.
        auto g = a.enter();
        ASSERT_EQ(1, VNR_PROVIDER_add_builtin(nullptr, "testprov", test_provider_init));
        p = VNR_PROVIDER_load(nullptr, "testprov");
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0, VNR_PROVIDER_available(nullptr, "default"));
    }
    {
        auto g = b.enter();
        EXPECT_EQ(0, VNR_PROVIDER_available(nullptr, "testprov"));
        EXPECT_EQ(1, VNR_PROVIDER_available(nullptr, "default"));
    }
    {
        auto g = a.enter();
        EXPECT_EQ(1, VNR_PROVIDER_available(nullptr, "testprov"));
        VNR_PROVIDER_unload(p);
    }
}

}  // namespace
