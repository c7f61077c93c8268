// The store framework: registering loaders (scheme syntax, completeness,
// replacement), fetching provider loaders (the two failure texts, an entry
// that cannot open), the candidate schemes of a URI, the session's
// expected type, search criteria, loads and post-processing, the result
// records, and the results a loader's result handling cached.

#include "dravik/core.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/provider.h"
#include "dravik/store.h"
#include "dravik/storeerr.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/store.h"
#include "m68k_code.h"
#include "test_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- a recording registered loader ----

struct Recording {
    std::vector<std::string> opened;  // the schemes asked to open, in order
    // Schemes for which rec_open returns null, so that a test can make one candidate fail and
    // watch the next one being tried.
    std::vector<std::string> fail_schemes;
};
// The open callback has no user pointer here, so it reaches the running test's record through this
// global. The fixture sets it in SetUp and clears it in TearDown; sessions of recording loaders
// must be opened in between.
Recording *g_rec = nullptr;

struct LoaderSession {
    int left;  // results still to give
};

// The scheme is recorded before the refusal is decided, so a failed attempt shows up in opened
// too. A successful open gives a session with two results, passed through the opaque context type
// that the other callbacks cast back.
VNR_STORE_LOADER_CTX *rec_open(const VNR_STORE_LOADER *l, const char *, const UI_METHOD *, void *) {
    const std::string s = VNR_STORE_LOADER_get0_scheme(l);
    g_rec->opened.push_back(s);
    for (const auto &f : g_rec->fail_schemes)
        if (f == s) return nullptr;
    return reinterpret_cast<VNR_STORE_LOADER_CTX *>(new LoaderSession{2});
}
// Gives a name record and counts it off. Starting from 2, two calls return "entry" and a third
// returns null, at which point rec_eof reports the end.
VNR_STORE_INFO *rec_load(VNR_STORE_LOADER_CTX *c, const UI_METHOD *, void *) {
    auto *s = reinterpret_cast<LoaderSession *>(c);
    if (s->left == 0) return nullptr;
    --s->left;
    return VNR_STORE_INFO_new_NAME(VNR_strdup("entry"));
}
int rec_eof(VNR_STORE_LOADER_CTX *c) { return reinterpret_cast<LoaderSession *>(c)->left == 0; }
// Claims to be at the end whatever the session still holds; the cached-results test puts it in
// place of rec_eof.
int rec_at_end(VNR_STORE_LOADER_CTX *) { return 1; }
int rec_error(VNR_STORE_LOADER_CTX *) { return 0; }
int rec_close(VNR_STORE_LOADER_CTX *c) {
    delete reinterpret_cast<LoaderSession *>(c);
    return 1;
}

// Builds a loader with the callbacks above. Passing false for with_error leaves out the error
// function, which makes the loader incomplete for registration. The caller owns the result, even
// while it is registered.
VNR_STORE_LOADER *recording_loader(const char *scheme, bool with_error = true) {
    VNR_STORE_LOADER *l = VNR_STORE_LOADER_new(nullptr, scheme);
    VNR_STORE_LOADER_set_open(l, rec_open);
    VNR_STORE_LOADER_set_load(l, rec_load);
    VNR_STORE_LOADER_set_eof(l, rec_eof);
    if (with_error) VNR_STORE_LOADER_set_error(l, rec_error);
    VNR_STORE_LOADER_set_close(l, rec_close);
    return l;
}

// The reason and added text of the oldest entry, taken off the queue.
struct Entry {
    int lib = 0, reason = 0;
    std::string data;
};
// Takes exactly one entry off the queue. An empty queue gives code 0 and so lib 0, which callers
// use to stop draining. The text is used only when it is flagged as a string, and is copied
// because the pointer belongs to the queue.
Entry take_entry() {
    const char *data = nullptr;
    int flags = 0;
    const uint32_t code = ERR_take_oldest_code_location_data(nullptr, nullptr, &data, &flags);
    Entry e;
    e.lib = vnr_err_code_lib(code);
    e.reason = vnr_err_code_reason(code);
    if (data != nullptr && (flags & ERR_DATA_STRING)) e.data = data;
    return e;
}

class StoreTest : public vnrtest::BuiltinProvidersTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and taken down last, so the registry calls in between
        // run inside its environment.
        BuiltinProvidersTest::SetUp();
        g_rec = &rec_;
    }
    void TearDown() override {
        // Unregistering hands back the loader, which is then freed. This covers only schemes added
        // through register_recorder; a test that registers a loader directly must remove it
        // itself.
        for (const std::string &s : registered_) VNR_STORE_LOADER_free(VNR_STORE_unregister_loader(s.c_str()));
        g_rec = nullptr;
        BuiltinProvidersTest::TearDown();
    }
    void register_recorder(const char *scheme) {
        // A failed assertion leaves the function here, so the scheme is noted for TearDown only if
        // it was really registered.
        ASSERT_EQ(1, VNR_STORE_register_loader(recording_loader(scheme)));
        registered_.push_back(scheme);
    }
    Recording rec_;
    std::vector<std::string> registered_;
};

// ---- registration ----

TEST_F(StoreTest, RegisteringChecksTheSchemeSyntaxAndTheLoadersFunctions) {
    struct Case {
        const char *scheme;
        bool with_error;
        int reason;  // 0: registers
    } cases[] = {
        {"1abc", true, VNR_STORE_R_INVALID_SCHEME},    // starts with a digit
        {"my scheme", true, VNR_STORE_R_INVALID_SCHEME},  // a space
        {"a_b", true, VNR_STORE_R_INVALID_SCHEME},
        {"", true, 0},  // the empty scheme registers
        {"x+y-z.9", true, 0},
        {"noerror", false, VNR_STORE_R_LOADER_INCOMPLETE},  // no error function; no attach needed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scheme);
        // The same loader pointer is kept through the whole row, so the successful rows can check
        // that unregistering returns this very object.
        VNR_STORE_LOADER *l = recording_loader(c.scheme, c.with_error);
        const int r = VNR_STORE_register_loader(l);
        if (c.reason == 0) {
            EXPECT_EQ(1, r);
            EXPECT_EQ(l, VNR_STORE_unregister_loader(c.scheme));
        } else {
            EXPECT_EQ(0, r);
            // For "1abc" the entry must carry the text "scheme=1abc"; the text is not checked for
            // an incomplete loader.
            const Entry e = take_entry();
            EXPECT_EQ(ERR_LIB_STORE, e.lib);
            EXPECT_EQ(c.reason, e.reason);
            if (c.reason == VNR_STORE_R_INVALID_SCHEME) {
                EXPECT_EQ(std::string("scheme=") + c.scheme, e.data);
            }
        }
        // Both branches end with the loader owned here: a refused registration did not take it,
        // and a successful one was undone above.
        VNR_STORE_LOADER_free(l);
    }
    // A null scheme is refused when the loader is created, before there is anything to register.
    EXPECT_EQ(nullptr, VNR_STORE_LOADER_new(nullptr, nullptr));
    EXPECT_EQ(VNR_STORE_R_INVALID_SCHEME, take_entry().reason);
}

TEST_F(StoreTest, TheSecondLoaderOfASchemeReplacesTheFirst) {
    VNR_STORE_LOADER *first = recording_loader("twice"), *second = recording_loader("twice");
    ASSERT_EQ(1, VNR_STORE_register_loader(first));
    ASSERT_EQ(1, VNR_STORE_register_loader(second));
    int seen = 0;
    // The lambda has no captures so that it can convert to a plain function pointer; the counter
    // goes through the void pointer. A count of 1 shows that the second registration took the
    // first one's place instead of adding to it.
    VNR_STORE_do_all_loaders([](const VNR_STORE_LOADER *, void *n) { ++*static_cast<int *>(n); }, &seen);
    EXPECT_EQ(1, seen);
    EXPECT_EQ(second, VNR_STORE_unregister_loader("twice"));
    // Nothing is left under the scheme: the replaced loader does not come back once its successor
    // is removed.
    EXPECT_EQ(nullptr, VNR_STORE_unregister_loader("twice"));
    const Entry e = take_entry();
    EXPECT_EQ(VNR_STORE_R_UNREGISTERED_SCHEME, e.reason);
    EXPECT_EQ("scheme=twice", e.data);
    // Replacement does not free the first loader, so both are released here.
    VNR_STORE_LOADER_free(first);
    VNR_STORE_LOADER_free(second);
}

// ---- provider loaders ----

TEST_F(StoreTest, AFailedFetchSaysWhetherAnyProviderOffersTheScheme) {
    const char *kHint = "No store loader found. For standard store loaders you need at least one of the default or "
                        "base providers available. Did you forget to load them? Info: ";
    struct Case {
        const char *scheme, *propq;
        int reason;
        // Tells whether the entry's text must begin with kHint, which is expected just where no
        // provider offers the scheme at all.
        bool hint;
    } cases[] = {
        {"nosuchscheme", nullptr, ERR_R_UNSUPPORTED, true},  // no provider offers it
        {"file", "fips=no", ERR_R_FETCH_FAILED, false},      // offered, no implementation matches
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scheme);
        EXPECT_EQ(nullptr, VNR_STORE_LOADER_fetch(nullptr, c.scheme, c.propq));
        const Entry e = take_entry();
        EXPECT_EQ(ERR_LIB_STORE, e.lib);
        // Both sides are cut to their low twelve bits, so flag bits above the reason number do not
        // affect the comparison.
        EXPECT_EQ(c.reason & 0xfff, e.reason & 0xfff);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(c.hint, e.data.rfind(kHint, 0) == 0) << e.data;
        EXPECT_NE(std::string::npos, e.data.find(std::string("Scheme (") + c.scheme)) << e.data;
        // A null property query is expected to be printed as "<null>" in the message.
        EXPECT_NE(std::string::npos, e.data.find(std::string("Properties (") + (c.propq ? c.propq : "<null>")))
            << e.data;
    }
}

// A provider offering "onlyex" (an extended open alone: no open, no attach)
// and "memstore" (open, load, eof and close, but no set-parameters
// function), which gives one name per session.
struct MemSession {
    // Set by the first load and read by mem_eof, which limits the session to one result.
    bool done = false;
};
void *mem_open(void *, const char *) { return new MemSession; }
void *mem_open_ex(void *, const char *, const VNR_PARAM *, vnr::func::decoder_pw_cb, void *) { return new MemSession; }
// Hands the loaded object to the callback as parameters. The array, the type and the name live on
// this stack frame, so they are valid only during the call. The session is marked done beforehand,
// so it ends after one load even if the callback fails; the callback's result is passed on as the
// load's own.
int mem_load(void *c, vnr::func::decoder_data_cb cb, void *cbarg, vnr::func::decoder_pw_cb, void *) {
    auto *s = static_cast<MemSession *>(c);
    s->done = true;
    int type = VNR_OBJECT_NAME;
    char name[] = "mem:entry";
    VNR_PARAM p[] = {VNR_PARAM_make_int("type", &type), VNR_PARAM_make_utf8_string("data", name, 0),
                     VNR_PARAM_make_end()};
    return cb(p, cbarg);
}
int mem_eof(void *c) { return static_cast<MemSession *>(c)->done; }
int mem_close(void *c) {
    delete static_cast<MemSession *>(c);
    return 1;
}
// The entry with function id 0 ends each dispatch table, and the all-null row ends the algorithm
// list below.
const VNR_DISPATCH kOnlyEx[] = {VNR_FN(STORE_OPEN_EX, mem_open_ex), VNR_FN(STORE_LOAD, mem_load),
                                VNR_FN(STORE_EOF, mem_eof), VNR_FN(STORE_CLOSE, mem_close), {0, nullptr}};
const VNR_DISPATCH kMem[] = {VNR_FN(STORE_OPEN, mem_open), VNR_FN(STORE_LOAD, mem_load), VNR_FN(STORE_EOF, mem_eof),
                             VNR_FN(STORE_CLOSE, mem_close), {0, nullptr}};
// The unusable "onlyex" is listed together with "memstore", so fetching the good loader also meets
// the bad one, and the tests below check both effects.
const VNR_ALGORITHM kStores[] = {{"onlyex", "fips=no", kOnlyEx, "extended open only"},
                                 {"memstore", "fips=no", kMem, "names from memory"},
                                 {nullptr, nullptr, nullptr, nullptr}};
const VNR_ALGORITHM *mem_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    // Store loaders are all this provider has; for other operations it answers null.
    return op == VNR_OP_STORE ? kStores : nullptr;
}
void mem_teardown(void *) {}
const VNR_DISPATCH kMemProvider[] = {VNR_FN(PROVIDER_QUERY_OPERATION, mem_query),
                                     VNR_FN(PROVIDER_TEARDOWN, mem_teardown), {0, nullptr}};
int mem_provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kMemProvider;
    *provctx = nullptr;
    return 1;
}

class StoreProviderTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The provider must be added under its name before it can be loaded by that name.
        ASSERT_EQ(1, VNR_PROVIDER_add_builtin(nullptr, "memstores", mem_provider_init));
        ASSERT_NE(nullptr, prov_ = VNR_PROVIDER_load(nullptr, "memstores"));
    }
    void TearDown() override {
        // The provider is unloaded before the base fixtures are torn down; the check covers a
        // SetUp that stopped before loading it.
        if (prov_) VNR_PROVIDER_unload(prov_);
        StoreTest::TearDown();
    }
    VNR_PROVIDER *prov_ = nullptr;
};

// The entry that cannot open makes every fetch a construction failure.
TEST_F(StoreProviderTest, AnEntryWithOnlyAnExtendedOpenIsRejected) {
    // The failure leaves two entries in order: first the reason the loader could not be built,
    // then the general fetch failure.
    EXPECT_EQ(nullptr, VNR_STORE_LOADER_fetch(nullptr, "onlyex", nullptr));
    EXPECT_EQ(VNR_STORE_R_LOADER_INCOMPLETE, take_entry().reason);
    EXPECT_EQ(ERR_R_FETCH_FAILED & 0xfff, take_entry().reason & 0xfff);
}

TEST_F(StoreProviderTest, ALoaderWithoutSetParametersOpensWithoutThem) {
    VNR_STORE_LOADER *l = VNR_STORE_LOADER_fetch(nullptr, "memstore", nullptr);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(VNR_STORE_R_LOADER_INCOMPLETE, take_entry().reason);  // building "onlyex"
    EXPECT_EQ(prov_, VNR_STORE_LOADER_get0_provider(l));
    EXPECT_STREQ("fips=no", VNR_STORE_LOADER_get0_properties(l));
    EXPECT_EQ(1, VNR_STORE_LOADER_is_a(l, "memstore"));
    // This reference is given up before the session opens, because the open below finds the loader
    // by itself from the scheme and the property query.
    VNR_STORE_LOADER_free(l);
    int on = 1;
    // The loader has no function to receive this parameter, nor the secure-memory setting or the
    // expected type given later. The open and both calls must still report success.
    VNR_PARAM params[] = {VNR_PARAM_make_int("expect", &on), VNR_PARAM_make_end()};
    VNR_STORE_CTX *ctx = VNR_STORE_open_ex("memstore://x", nullptr, "fips=no", nullptr, nullptr, params, nullptr, nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(1, VNR_STORE_ctrl(ctx, VNR_STORE_C_USE_SECMEM, &on));
    EXPECT_EQ(1, VNR_STORE_expect(ctx, VNR_STORE_INFO_NAME));
    // With no way to ask the loader about searching, the answer is 0.
    EXPECT_EQ(0, VNR_STORE_supports_search(ctx, VNR_STORE_SEARCH_BY_NAME));
    VNR_STORE_INFO *info = VNR_STORE_load(ctx);
    ASSERT_NE(nullptr, info);
    EXPECT_STREQ("mem:entry", VNR_STORE_INFO_get0_NAME(info));
    VNR_STORE_INFO_free(info);
    // The one name has been given, so this null means the end: eof is 1 and error is 0.
    EXPECT_EQ(nullptr, VNR_STORE_load(ctx));
    EXPECT_EQ(1, VNR_STORE_eof(ctx));
    EXPECT_EQ(0, VNR_STORE_error(ctx));
    EXPECT_EQ(1, VNR_STORE_close_and_free(ctx));
}

// ---- opening ----

TEST_F(StoreTest, TheCandidateSchemesOfAUri) {
    register_recorder("file");
    register_recorder("c");
    register_recorder("myscheme");
    // The "file" recorder refuses to open, so URIs with a second candidate go on to it and the
    // full order becomes visible.
    rec_.fail_schemes = {"file"};
    struct Case {
        const char *uri;
        // The schemes expected to be asked, in order. For "c:/windows/path", "file" is asked and
        // refuses, then "c" opens, so the record is file, c.
        std::vector<std::string> asked;
    } cases[] = {
        {"/absolute/path", {"file"}},
        {"c:/windows/path", {"file", "c"}},  // a drive letter: "file" first
        {"myscheme://host/x", {"myscheme"}},  // an authority: no file path
        {"myscheme:opaque", {"file", "myscheme"}},
        {"FILE:/x", {"file"}},  // "file" in any case
        {"file://localhost/x", {"file"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        // The record accumulates across opens, so it is emptied before each URI.
        rec_.opened.clear();
        VNR_STORE_CTX *ctx = VNR_STORE_open(c.uri, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(c.asked, rec_.opened);
        // As "file" refuses, a session exists exactly when the last candidate is another scheme:
        // "myscheme:opaque" opens, while "FILE:/x" does not.
        EXPECT_EQ(c.asked.back() != "file", ctx != nullptr);
        // Success must also remove the entries of the "file" attempt that failed on the way.
        if (ctx != nullptr) {
            EXPECT_EQ(0u, ERR_peek_oldest_code());
        }
        ERR_clear_queue();
        VNR_STORE_close_and_free(ctx);
    }
}

TEST_F(StoreTest, AFailedFileAttemptLeavesNoEntryWhenTheSecondSchemeOpens) {
    register_recorder("q");
    VNR_STORE_CTX *ctx = VNR_STORE_open("q:/no/such/file/here", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, ctx);
    // No recorder is registered for "file" here, so its attempt goes to the provider's loader and
    // fails on the missing path. That attempt is not recorded, which leaves "q" alone in the list.
    EXPECT_EQ(std::vector<std::string>{"q"}, rec_.opened);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    VNR_STORE_close_and_free(ctx);
}

TEST_F(StoreTest, AnUnservedSchemeWithAnAuthorityKeepsTheFetchFailure) {
    EXPECT_EQ(nullptr, VNR_STORE_open("nosuch://host/x", nullptr, nullptr, nullptr, nullptr));
    bool fetch = false;
    // Looks through every entry for the fetch failure, since others may surround it; an entry with
    // lib 0 marks the empty queue.
    for (Entry e; (e = take_entry()).lib != 0;)
        fetch = fetch || (e.lib == ERR_LIB_STORE && (e.reason & 0xfff) == (ERR_R_UNSUPPORTED & 0xfff));
    EXPECT_TRUE(fetch);
}

// ---- sessions ----

std::string key_file(const char *name) { return std::string(VNR_KEY_TEST_DATA) + "/" + name; }

// The record types a session yields, up to its end; a failed load (an
// object the loader could not read as the expected type) is passed over.
std::vector<int> load_types(VNR_STORE_CTX *ctx, int *failures = nullptr) {
    std::vector<int> out;
    while (!VNR_STORE_eof(ctx)) {
        VNR_STORE_INFO *info = VNR_STORE_load(ctx);
        // A failed load sets the error flag and the loop carries on with the next object. A null
        // without that flag ends the loop even if eof has not yet been reported.
        if (info == nullptr) {
            if (!VNR_STORE_error(ctx)) break;
            if (failures != nullptr) ++*failures;
            continue;
        }
        out.push_back(VNR_STORE_INFO_get_type(info));
        VNR_STORE_INFO_free(info);
    }
    return out;
}

TEST_F(StoreTest, TheExpectedTypeFiltersTheResults) {
    // The file holds a PKCS#8 key, a certificate, a public key and a SEC 1
    // key; an object that is not of the expected type fails its load
    // ("unsupported": nothing was made of it) and the session goes on.
    struct Case {
        int expect;
        std::vector<int> types;
        int failures;
    } cases[] = {
        {0, {VNR_STORE_INFO_PKEY, VNR_STORE_INFO_CERT, VNR_STORE_INFO_PUBKEY, VNR_STORE_INFO_PKEY}, 0},
        {VNR_STORE_INFO_CERT, {VNR_STORE_INFO_CERT}, 3},
        // One private key the public-key decoders read whole is filtered
        // out as a private key rather than failing.
        {VNR_STORE_INFO_PUBKEY, {VNR_STORE_INFO_PUBKEY}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        VNR_STORE_CTX *ctx = VNR_STORE_open(key_file("gnutls-p256-mixed.pem").c_str(), nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, ctx);
        EXPECT_EQ(1, VNR_STORE_expect(ctx, c.expect));
        int failures = 0;
        // With certificates expected, one result and three failures account for all four objects.
        // With public keys, one result and two failures leave one object that was dropped without
        // a failure.
        EXPECT_EQ(c.types, load_types(ctx, &failures));
        EXPECT_EQ(c.failures, failures);
        EXPECT_EQ(1, VNR_STORE_eof(ctx));
        EXPECT_EQ(1, VNR_STORE_close_and_free(ctx));
        // The failed loads leave entries behind, which must not carry over into the next row.
        ERR_clear_queue();
    }
}

TEST_F(StoreTest, AttachingReadsAnOpenTransport) {
    std::ifstream in(key_file("gnutls-p256-mixed.pem"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string pem = ss.str();
    // The BIO reads the bytes of pem in place, so the string has to outlive both the BIO and the
    // session attached to it.
    BIO *b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    VNR_STORE_CTX *ctx = VNR_STORE_attach(b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(1, VNR_STORE_expect(ctx, VNR_STORE_INFO_CERT));
    EXPECT_EQ(std::vector<int>{VNR_STORE_INFO_CERT}, load_types(ctx));
    // Closing an attached session leaves the BIO to its owner, so the session is closed first and
    // the BIO is freed here.
    VNR_STORE_close_and_free(ctx);
    BIO_free(b);
    ERR_clear_queue();
}

TEST_F(StoreTest, ExpectAndFindRefuseBadArgumentsAndLateCalls) {
    register_recorder("r");
    VNR_STORE_CTX *ctx = VNR_STORE_open("r://x", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, ctx);
    X509_NAME *name = X509_NAME_new();
    // The criterion is built on name, which stays owned by the test and is freed after the
    // criterion.
    VNR_STORE_SEARCH *by_name = VNR_STORE_SEARCH_by_name(name);
    struct Step {
        const char *what;
        int result;
        int reason;  // 0: no entry
    };
    // The call under test runs while the arguments are evaluated, so its entry is already queued
    // when the body starts. After the expected entry is taken the queue must be empty: a refusal
    // leaves exactly one entry and a success none.
    auto check = [](const Step &s, int got) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.result, got);
        EXPECT_EQ(s.reason & 0xfff, s.reason ? vnr_err_code_reason(ERR_take_oldest_code()) & 0xfff : 0);
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    };
    // Type 7 lies just above the last record type, CRL, which is 6.
    check({"expect 7", 0, ERR_R_PASSED_INVALID_ARGUMENT}, VNR_STORE_expect(ctx, 7));
    check({"expect -1", 0, ERR_R_PASSED_INVALID_ARGUMENT}, VNR_STORE_expect(ctx, -1));
    check({"expect NULL", 0, ERR_R_PASSED_INVALID_ARGUMENT}, VNR_STORE_expect(nullptr, 1));
    check({"find without a find function", 0, VNR_STORE_R_UNSUPPORTED_OPERATION}, VNR_STORE_find(ctx, by_name));
    check({"find NULL", 0, ERR_R_PASSED_NULL_PARAMETER}, VNR_STORE_find(ctx, nullptr));
    check({"expect 6", 1, 0}, VNR_STORE_expect(ctx, VNR_STORE_INFO_CRL));
    // The expected type is now CRL, yet a name record still comes through. This load also starts
    // the session's loading, which the next two checks depend on.
    VNR_STORE_INFO *info = VNR_STORE_load(ctx);  // the name passes the filter
    ASSERT_NE(nullptr, info);
    VNR_STORE_INFO_free(info);
    // Type 5 is a valid argument, so the refusal here comes from the timing alone.
    check({"expect after a load", 0, VNR_STORE_R_LOADING_STARTED}, VNR_STORE_expect(ctx, 5));
    check({"find after a load", 0, VNR_STORE_R_LOADING_STARTED}, VNR_STORE_find(ctx, by_name));
    VNR_STORE_SEARCH_free(by_name);
    X509_NAME_free(name);
    VNR_STORE_close_and_free(ctx);
}

TEST_F(StoreTest, APostProcessingCallbackThatSkipsEverythingRunsToTheEnd) {
    register_recorder("r");
    int seen = 0;
    // The callback owns the record it is given. Returning null means "skip this one", so it must
    // free the record itself.
    auto skip = [](VNR_STORE_INFO *info, void *n) -> VNR_STORE_INFO * {
        ++*static_cast<int *>(n);
        VNR_STORE_INFO_free(info);
        return nullptr;
    };
    VNR_STORE_CTX *ctx = VNR_STORE_open("r://x", nullptr, nullptr, skip, &seen);
    ASSERT_NE(nullptr, ctx);
    // One load keeps asking for more while records are skipped. The recording session holds two,
    // so the callback runs twice before the load gives up at the end.
    EXPECT_EQ(nullptr, VNR_STORE_load(ctx));
    EXPECT_EQ(2, seen);
    EXPECT_EQ(1, VNR_STORE_eof(ctx));
    VNR_STORE_close_and_free(ctx);
}

// Results cached in the session (as the result handling caches a
// container's contents) come out before the loader is asked for its end:
// a loader that is already at its end loses none of them, and the session
// is not at its end while some remain.
TEST_F(StoreTest, CachedResultsComeOutBeforeTheLoadersEnd) {
    VNR_STORE_LOADER *l = recording_loader("atend");
    // Replaces the eof function set by recording_loader, so the loader reports its end from the
    // start although its session still holds two results.
    VNR_STORE_LOADER_set_eof(l, rec_at_end);
    ASSERT_EQ(1, VNR_STORE_register_loader(l));
    VNR_STORE_CTX *ctx = VNR_STORE_open("atend://x", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, ctx);
    // The cache is filled directly through the session's internal field. The list and its records
    // belong to the session from here on; the test frees just the records that loads hand out.
    ctx->cached_info = VELNOR_sk_create_empty();
    const char *names[] = {"one", "two", "three"};
    for (const char *n : names) VELNOR_sk_append(ctx->cached_info, VNR_STORE_INFO_new_NAME(VNR_strdup(n)));
    for (const char *n : names) {
        SCOPED_TRACE(n);
        // The loader already claims its end, so a 0 here comes from the records still cached.
        EXPECT_EQ(0, VNR_STORE_eof(ctx));
        VNR_STORE_INFO *info = VNR_STORE_load(ctx);
        ASSERT_NE(nullptr, info);
        EXPECT_STREQ(n, VNR_STORE_INFO_get0_NAME(info));
        VNR_STORE_INFO_free(info);
    }
    EXPECT_EQ(1, VNR_STORE_eof(ctx));
    // The loader's session could still give two entries, but its reported end is respected and it
    // is not asked for them.
    EXPECT_EQ(nullptr, VNR_STORE_load(ctx));
    VNR_STORE_close_and_free(ctx);
    VNR_STORE_LOADER_free(VNR_STORE_unregister_loader("atend"));
}

// A registered loader's functions may be 68k code: its end, error and
// close functions here are, and each is run in the emulator.
TEST_F(StoreTest, ALoadersFunctionsMayBe68kCode) {
    // Holds three 32-bit big-endian counters, at offsets 0, 4 and 8, for the eof, error and close
    // functions. The memory comes from the emulator's allocator because the 68k code writes to it.
    auto *counts = static_cast<uint8 *>(sim_68k_alloc(12));
    ASSERT_NE(nullptr, counts);
    std::memset(counts, 0, 12);
    // Each generated function adds one to its counter and returns the given number: 1 for eof and
    // close, 0 for error.
    uint8 *eof = vnrtest::counting_68k(counts, 1), *error = vnrtest::counting_68k(counts + 4, 0),
          *close = vnrtest::counting_68k(counts + 8, 1);
    VNR_STORE_LOADER *l = recording_loader("m68k");
    VNR_STORE_LOADER_set_eof(l, reinterpret_cast<VNR_STORE_eof_fn>(eof));
    VNR_STORE_LOADER_set_error(l, reinterpret_cast<VNR_STORE_error_fn>(error));
    VNR_STORE_LOADER_set_close(l, reinterpret_cast<VNR_STORE_close_fn>(close));
    ASSERT_EQ(1, VNR_STORE_register_loader(l));
    VNR_STORE_CTX *ctx = VNR_STORE_open("m68k://x", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, ctx);
    void *session = ctx->loader_ctx;  // the native open's, which the 68k close does not free
    EXPECT_EQ(1, VNR_STORE_eof(ctx));
    EXPECT_EQ(nullptr, VNR_STORE_load(ctx));  // at its end
    EXPECT_EQ(0, VNR_STORE_error(ctx));
    EXPECT_EQ(1, VNR_STORE_close_and_free(ctx));
    // The eof function ran twice: once for the direct question and once inside the load, which
    // checks for the end before asking for a record.
    EXPECT_EQ(2u, vnrtest::be32_68k(counts));
    EXPECT_EQ(1u, vnrtest::be32_68k(counts + 4));
    EXPECT_EQ(1u, vnrtest::be32_68k(counts + 8));
    // The session was made by rec_open, but rec_close, which would delete it, was replaced by code
    // that just counts. The pointer was saved earlier because the store context is gone by now.
    delete static_cast<LoaderSession *>(session);
    VNR_STORE_LOADER_free(VNR_STORE_unregister_loader("m68k"));
    // The code blocks and counters are released last, after the loader that points to them has
    // been freed.
    for (uint8 *code : {eof, error, close}) sim_68k_free(code);
    sim_68k_free(counts);
}

TEST_F(StoreTest, DeletingAUriWithoutAColonDoesNothing) {
    // Without a colon there is no scheme to look up, so the result is 0 and no error is queued.
    EXPECT_EQ(0, VNR_STORE_delete("no-colon-here", nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

// ---- result records and criteria ----

TEST_F(StoreTest, ResultRecordsAndTheirTypeNames) {
    // Indexed by record type. Types 1 to 6 have names; 0 and 7 lie just outside the range on
    // either side and must give null.
    const char *names[] = {nullptr, "Name", "Parameters", "Public key", "Pkey", "Certificate", "CRL", nullptr};
    for (int t = 0; t <= 7; ++t) {
        SCOPED_TRACE(t);
        if (names[t] == nullptr)
            EXPECT_EQ(nullptr, VNR_STORE_INFO_type_string(t));
        else
            EXPECT_STREQ(names[t], VNR_STORE_INFO_type_string(t));
    }
    VNR_STORE_INFO *info = VNR_STORE_INFO_new_NAME(VNR_strdup("n"));
    // With no description set, the getter returns an empty string and not null. It is a copy, so
    // the caller frees it.
    char *desc = VNR_STORE_INFO_get1_NAME_description(info);
    EXPECT_STREQ("", desc);
    VNR_free(desc);
    // The record takes over the new string, which is why it is not freed here.
    EXPECT_EQ(1, VNR_STORE_INFO_set0_NAME_description(info, VNR_strdup("d")));
    EXPECT_STREQ("d", VNR_STORE_INFO_get0_NAME_description(info));
    // Getters of another type.
    EXPECT_EQ(nullptr, VNR_STORE_INFO_get0_CERT(info));
    struct Mismatch {
        const char *what;
        bool got;
        int reason;
    } mismatches[] = {
        {"cert", VNR_STORE_INFO_get1_CERT(info) != nullptr, VNR_STORE_R_NOT_A_CERTIFICATE},
        {"crl", VNR_STORE_INFO_get1_CRL(info) != nullptr, VNR_STORE_R_NOT_A_CRL},
        {"pkey", VNR_STORE_INFO_get1_PKEY(info) != nullptr, VNR_STORE_R_NOT_A_PRIVATE_KEY},
        {"pubkey", VNR_STORE_INFO_get1_PUBKEY(info) != nullptr, VNR_STORE_R_NOT_A_PUBLIC_KEY},
        {"params", VNR_STORE_INFO_get1_PARAMS(info) != nullptr, VNR_STORE_R_NOT_PARAMETERS},
    };
    // The five getters already ran in order while the array was being initialised, so five entries
    // are waiting, and taking the oldest each time matches them to their rows. An extra entry from
    // the get0 call above would shift this pairing.
    for (const Mismatch &m : mismatches) {
        SCOPED_TRACE(m.what);
        EXPECT_FALSE(m.got);
        EXPECT_EQ(m.reason, vnr_err_code_reason(ERR_take_oldest_code()));
    }
    VNR_STORE_INFO_free(info);
}

TEST_F(StoreTest, AFingerprintMustHaveTheDigestsSize) {
    const unsigned char bytes[20] = {};
    VNR_STORE_SEARCH *ok = VNR_STORE_SEARCH_by_key_fingerprint(EVP_sha1(), bytes, 20);
    ASSERT_NE(nullptr, ok);
    size_t len = 0;
    // The very pointer passed in comes back: the criterion refers to the caller's bytes and does
    // not copy them, so the array must outlive it.
    EXPECT_EQ(bytes, VNR_STORE_SEARCH_get0_bytes(ok, &len));
    EXPECT_EQ(20u, len);
    EXPECT_EQ(VNR_STORE_SEARCH_BY_KEY_FINGERPRINT, VNR_STORE_SEARCH_get_type(ok));
    VNR_STORE_SEARCH_free(ok);
    // A SHA-1 digest has 20 bytes, so a length of 19 is refused and no criterion is made.
    EXPECT_EQ(nullptr, VNR_STORE_SEARCH_by_key_fingerprint(EVP_sha1(), bytes, 19));
    const Entry e = take_entry();
    EXPECT_EQ(VNR_STORE_R_FINGERPRINT_SIZE_DOES_NOT_MATCH_DIGEST, e.reason);
    // The digest's name is asked from the library, so the check does not depend on how it is
    // spelled.
    EXPECT_EQ(std::string(EVP_MD_get0_name(EVP_sha1())) + " size is 20, fingerprint size is 19", e.data);
}

}  // namespace
