// The generic fetch: the query cache, the failure texts, enumeration,
// provider-restricted fetches, the method numbers and the default property
// query of a library context.

#include "evp_test_util.h"

#include "internal/context.h"
#include "internal/evp.h"
#include "internal/method_store.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

using namespace evptest;

namespace {

class FetchTest : public EvpTest {
protected:
    void SetUp() override {
        EvpTest::SetUp();
        ASSERT_NE(nullptr, ctx = VNR_LIB_CTX_new());
        ASSERT_NE(nullptr, ctx_prov = load(ctx, kName, provider_init));
    }
    void TearDown() override {
        VNR_PROVIDER_unload(ctx_prov);
        VNR_LIB_CTX_free(ctx);
        EvpTest::TearDown();
    }
    size_t cache_entries() {
        return vnr_method_store_cache_count(
            static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_METHOD_STORE)));
    }
    VNR_LIB_CTX *ctx = nullptr;
    VNR_PROVIDER *ctx_prov = nullptr;
};

TEST_F(FetchTest, ASecondFetchOfOneNameHitsTheCache) {
    // "TESTXOF" is no legacy name: the name map learns it from the
    // provider's table during the first fetch.
    EXPECT_EQ(0u, cache_entries());
    EVP_MD *a = EVP_MD_fetch(ctx, "TESTXOF", nullptr);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1u, cache_entries());
    EVP_MD *b = EVP_MD_fetch(ctx, "testxof", nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(1u, cache_entries());
    // Null properties and the empty query share the cache entry.
    EVP_MD *c = EVP_MD_fetch(ctx, "TESTXOF", "");
    EXPECT_EQ(a, c);
    EXPECT_EQ(1u, cache_entries());
    EXPECT_STREQ("TESTXOF", EVP_MD_get0_name(a));
    EXPECT_EQ(ctx_prov, EVP_MD_get0_provider(a));
    EXPECT_EQ(1, EVP_MD_xof(a));
    EVP_MD_free(a);
    EVP_MD_free(b);
    EVP_MD_free(c);
}

// Tasks fetch one digest from the cache, hand references to each other and
// free them while another task flushes the cache and unloads the provider:
// every record a task holds stays usable, and all is freed in the end.
TEST_F(FetchTest, TasksFetchAndFreeWhileTheProviderGoes) {
    constexpr int kFetchers = 4;
    std::atomic<EVP_MD *> mailbox[kFetchers] = {};
    std::atomic<int> hits{0}, wrong{0};
    std::atomic<bool> gone{false};
    vnrtest::on_tasks_at_once(opener->area(), kFetchers + 1, [&](int t) {
        if (t == kFetchers) {
            while (hits.load() < 500) std::this_thread::yield();
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(1, evp_method_store_cache_flush(ctx));
                std::this_thread::yield();
            }
            VNR_PROVIDER_unload(ctx_prov);
            ctx_prov = nullptr;
            gone.store(true);
            return;
        }
        for (unsigned n = 0; !gone.load() || n < 1500; ++n) {
            EVP_MD *md = EVP_MD_fetch(ctx, "TESTXOF", nullptr);
            if (md) {
                hits.fetch_add(1, std::memory_order_relaxed);
            } else {
                ERR_clear_queue();  // the provider is gone
                if (!(md = mailbox[t].exchange(nullptr))) continue;
            }
            if (EVP_MD_xof(md) != 1 || std::strcmp(EVP_MD_get0_name(md), "TESTXOF") != 0) wrong.fetch_add(1);
            EXPECT_EQ(1, EVP_MD_up_ref(md));
            if (EVP_MD *old = mailbox[(t + 1) % kFetchers].exchange(md)) EVP_MD_free(old);
            EVP_MD_free(md);
        }
    });
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(hits.load(), 0);
    for (auto &b : mailbox)
        if (EVP_MD *md = b.exchange(nullptr)) {
            EXPECT_EQ(1, EVP_MD_xof(md));
            EVP_MD_free(md);
        }
}

TEST_F(FetchTest, AFetchThatMatchesNothingExplainsItself) {
    std::string text;
    EXPECT_EQ(nullptr, EVP_MD_fetch(ctx, "NOSUCH", nullptr));
    EXPECT_EQ(evp_code(ERR_R_UNSUPPORTED), take_error_text(&text));
    EXPECT_EQ("Non-default library context, Algorithm (NOSUCH : 0), Properties (<null>)", text);

    EXPECT_EQ(nullptr, EVP_MD_fetch(nullptr, "SHA256", "provider=nobody"));
    EXPECT_EQ(evp_code(ERR_R_UNSUPPORTED), take_error_text(&text));
    EXPECT_EQ(0u, text.find("Global default library context, Algorithm (SHA256 : "));
    EXPECT_NE(std::string::npos, text.find("), Properties (provider=nobody)"));
}

TEST_F(FetchTest, TwoAliasesAsOneNameAreNotFound) {
    std::string text;
    EXPECT_EQ(nullptr, EVP_MD_fetch(ctx, "SHA256:SHA2-256", nullptr));
    EXPECT_EQ(evp_code(ERR_R_FETCH_FAILED), ERR_peek_oldest_code_data(nullptr, nullptr));
    const char *data = nullptr;
    ERR_take_oldest_code_location_data(nullptr, nullptr, &data, nullptr);
    EXPECT_STREQ("Algorithm SHA256:SHA2-256 cannot be found", data);
    EXPECT_EQ(evp_code(ERR_R_UNSUPPORTED), take_error_text(&text));
    EXPECT_EQ("Non-default library context, Algorithm (SHA256:SHA2-256 : 0), Properties (<null>)", text);
}

TEST_F(FetchTest, AFailedConstructionReportsFetchFailed) {
    VNR_PROVIDER *bad = load(ctx, kBadName, bad_provider_init);
    ASSERT_NE(nullptr, bad);
    std::string text;
    // The whole table is constructed once: the refused entries queue their
    // reasons and the fetch of one of them fails as a failed construction.
    EXPECT_EQ(nullptr, EVP_MD_fetch(ctx, "TESTNOCONTEXT", nullptr));
    std::vector<uint32_t> codes;
    while (uint32_t c = ERR_peek_oldest_code()) {
        codes.push_back(c);
        if (c == evp_code(ERR_R_FETCH_FAILED)) break;
        ERR_take_oldest_code();
    }
    EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), evp_code(EVP_R_INVALID_PROVIDER_FUNCTIONS)));
    EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), evp_code(EVP_R_CACHE_CONSTANTS_FAILED)));
    EXPECT_EQ(evp_code(ERR_R_FETCH_FAILED), take_error_text(&text));
    EXPECT_EQ(0u, text.find("Non-default library context, Algorithm (TESTNOCONTEXT : "));
    // A table with only the one-shot digest function is accepted.
    EVP_MD *oneshot = EVP_MD_fetch(ctx, "TESTONESHOT", nullptr);
    EXPECT_NE(nullptr, oneshot);
    EVP_MD_free(oneshot);
    VNR_PROVIDER_unload(bad);
}

TEST_F(FetchTest, TheEnumerationCallAndBadOperationNumbers) {
    // No name and no properties: null and no error.
    EXPECT_EQ(nullptr, EVP_MD_fetch(ctx, nullptr, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    auto nop_new = [](int, const VNR_ALGORITHM *, VNR_PROVIDER *) -> void * { return nullptr; };
    auto nop_ref = [](void *) { return 1; };
    auto nop_free = [](void *) {};
    for (int op : {0, -1, 256}) {
        EXPECT_EQ(nullptr, evp_generic_fetch(ctx, op, "SHA256", nullptr, nop_new, nop_ref, nop_free));
        EXPECT_EQ(evp_code(ERR_R_INTERNAL_ERROR), take_error_text(nullptr)) << op;
    }
    EXPECT_EQ(0u, evp_method_number(1 << 23, 1));
    EXPECT_EQ(0u, evp_method_number(5, 256));
    EXPECT_EQ((5u << 8) | 2u, evp_method_number(5, 2));
}

TEST_F(FetchTest, AFetchFromOneProviderIgnoresTheOthersCacheEntry) {
    VNR_PROVIDER *bad = load(ctx, kBadName, bad_provider_init);
    ASSERT_NE(nullptr, bad);
    EVP_MD *first = EVP_MD_fetch(ctx, "SHA256", "provider=evptest");
    ASSERT_NE(nullptr, first);
    ERR_clear_queue();  // the bad provider's refused entries
    EXPECT_EQ(ctx_prov, EVP_MD_get0_provider(first));
    EVP_MD *own = evp_digest_fetch_from_prov(bad, "SHA256", "provider=evptest");
    EXPECT_EQ(nullptr, own);
    ERR_clear_queue();
    own = evp_digest_fetch_from_prov(bad, "SHA256", nullptr);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(bad, EVP_MD_get0_provider(own));
    EXPECT_STREQ("evpbad SHA-256", EVP_MD_get0_description(own));
    EVP_MD_free(own);
    EVP_MD_free(first);
    VNR_PROVIDER_unload(bad);
}

TEST_F(FetchTest, DoAllProvidedVisitsEveryImplementation) {
    std::vector<std::string> names;
    EVP_MD_do_all_provided(
        ctx, [](EVP_MD *md, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(EVP_MD_get0_name(md)); },
        &names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"NULL", "SHA2-256", "TESTXOF"}), names);
    std::vector<std::string> ciphers;
    EVP_CIPHER_do_all_provided(
        ctx,
        [](EVP_CIPHER *c, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(EVP_CIPHER_get0_name(c)); },
        &ciphers);
    std::sort(ciphers.begin(), ciphers.end());
    EXPECT_EQ((std::vector<std::string>{"NULL", "TOY16", "TOYONE"}), ciphers);
}

TEST_F(FetchTest, NamesOfAFetchedRecord) {
    EVP_MD *md = EVP_MD_fetch(ctx, "SHA256", nullptr);
    ASSERT_NE(nullptr, md);
    // The legacy identifier is found through the name table.
    EXPECT_EQ(672, EVP_MD_get_type(md));
    EXPECT_TRUE(EVP_MD_is_a(md, "sha2-256"));
    EXPECT_TRUE(EVP_MD_is_a(md, "2.16.840.1.101.3.4.2.1"));
    EXPECT_FALSE(EVP_MD_is_a(md, "TESTXOF"));
    std::vector<std::string> names;
    EXPECT_EQ(1, EVP_MD_names_do_all(
                     md, [](const char *n, void *a) { static_cast<std::vector<std::string> *>(a)->push_back(n); }, &names));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "SHA-256"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "2.16.840.1.101.3.4.2.1"));
    // A static record answers through the default context's map, which
    // holds the object names of the legacy records.
    EXPECT_TRUE(EVP_MD_is_a(EVP_sha256(), "sha256"));
    EXPECT_FALSE(EVP_MD_is_a(EVP_sha256(), "SHA1"));
    EXPECT_EQ(1, EVP_MD_names_do_all(EVP_sha256(), [](const char *, void *) { FAIL(); }, nullptr));
    EVP_MD_free(md);
}

TEST_F(FetchTest, TheDefaultQuery) {
    char *props = EVP_get1_default_properties(ctx);
    ASSERT_NE(nullptr, props);
    EXPECT_STREQ("", props);
    CRYPTO_dealloc(props, __FILE__, __LINE__);

    ASSERT_EQ(1, EVP_set_default_properties(ctx, "provider=evptest,fips=no"));
    EXPECT_EQ(0, EVP_default_properties_is_fips_enabled(ctx));
    ASSERT_EQ(1, EVP_default_properties_enable_fips(ctx, 1));
    EXPECT_EQ(1, EVP_default_properties_is_fips_enabled(ctx));
    props = evp_get_global_properties_str(ctx, 0);
    ASSERT_NE(nullptr, props);
    // The merge replaced the "fips" entry and kept the other.
    EXPECT_STREQ("fips=yes,provider=evptest", props);
    CRYPTO_dealloc(props, __FILE__, __LINE__);
    // The provider's SHA-256 has no fips property: nothing matches now.
    EXPECT_EQ(nullptr, EVP_MD_fetch(ctx, "SHA256", nullptr));
    ERR_clear_queue();
    ASSERT_EQ(1, EVP_default_properties_enable_fips(ctx, 0));
    EXPECT_EQ(0, EVP_default_properties_is_fips_enabled(ctx));
    EVP_MD *md = EVP_MD_fetch(ctx, "SHA256", nullptr);
    EXPECT_NE(nullptr, md);
    EVP_MD_free(md);

    // Null installs the empty query.
    ASSERT_EQ(1, EVP_set_default_properties(ctx, nullptr));
    props = evp_get_global_properties_str(ctx, 0);
    EXPECT_STREQ("", props);
    CRYPTO_dealloc(props, __FILE__, __LINE__);
    EXPECT_EQ(0, EVP_set_default_properties(ctx, "a=="));
    EXPECT_EQ(evp_code(EVP_R_DEFAULT_QUERY_PARSE_ERROR), ERR_peek_newest_code());
    ERR_clear_queue();
    // Once set by the context itself, a mirrored setting is refused quietly.
    EXPECT_EQ(0, evp_set_default_properties_int(ctx, "provider=other", 0, 1));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // The global default context only reads its query after the
    // configuration step; here it has none.
    props = EVP_get1_default_properties(nullptr);
    EXPECT_STREQ("", props);
    CRYPTO_dealloc(props, __FILE__, __LINE__);
}

// One task replaces the default query over and over while others fetch
// (each replacement empties the query cache, so every fetch reads the
// query in the store) and read it back: no reader ever sees a query that
// is being freed, and every fetch finds the provider's SHA-256.
TEST_F(FetchTest, TheDefaultQueryReplacedWhileTasksFetch) {
    constexpr int kSets = 2000, kReaders = 3;
    std::atomic<bool> done{false};
    std::atomic<int> misses{0}, bad_text{0};
    ASSERT_EQ(1, EVP_set_default_properties(ctx, "provider=evptest"));
    vnrtest::on_tasks_at_once(opener->area(), kReaders + 1, [&](int t) {
        if (t == kReaders) {
            for (int i = 0; i < kSets; ++i)
                EXPECT_EQ(1, EVP_set_default_properties(ctx, i % 2 ? "provider=evptest" : "-fips,provider=evptest"));
            done.store(true);
            return;
        }
        for (int n = 0; !done.load() || n < 200; ++n) {
            if (t == 0) {
                char *props = evp_get_global_properties_str(ctx, 0);
                if (!props || std::strstr(props, "provider=evptest") == nullptr) bad_text.fetch_add(1);
                CRYPTO_dealloc(props, __FILE__, __LINE__);
                if (EVP_default_properties_is_fips_enabled(ctx) != 0) bad_text.fetch_add(1);
                continue;
            }
            EVP_MD *md = EVP_MD_fetch(ctx, "SHA256", nullptr);
            if (!md) misses.fetch_add(1);
            EVP_MD_free(md);
        }
    });
    EXPECT_EQ(0, misses.load());
    EXPECT_EQ(0, bad_text.load());
    ERR_clear_queue();
}

TEST_F(FetchTest, AMirroredQueryReachesAContextThatSetNone) {
    VNR_LIB_CTX *other = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(1, evp_set_default_properties_int(other, "provider=evptest", 0, 1));
    char *props = evp_get_global_properties_str(other, 0);
    EXPECT_STREQ("provider=evptest", props);
    CRYPTO_dealloc(props, __FILE__, __LINE__);
    VNR_LIB_CTX_free(other);
}

}  // namespace
