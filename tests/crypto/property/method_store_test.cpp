// The method store: duplicates, choice by query and default query, the
// refusal of an unparsable query, the query cache with its half-drop,
// removal by provider and by method, and cache look-ups on several tasks
// while another task changes the cache.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/tasktags.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/method_store.h"
#include "internal/shared_count.h"

#include <atomic>
#include <barrier>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vnrtest;

namespace {

struct Method {
    int refs = 0;
    int id = 0;
};
int method_up_ref(void *m) {
    ++static_cast<Method *>(m)->refs;
    return 1;
}
void method_free(void *m) { --static_cast<Method *>(m)->refs; }
int failing_up_ref(void *) { return 0; }

class MethodStoreTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, ctx);
        store = static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_METHOD_STORE));
        ASSERT_NE(nullptr, store);
    }
    void TearDown() override {
        VNR_LIB_CTX_free(ctx);
        for (auto &m : methods) EXPECT_EQ(0, m.refs) << "method " << m.id;
        ERR_clear_queue();
        UnitTest::TearDown();
    }
    int add(const VNR_PROVIDER *p, int nid, const char *props, Method *m) {
        return vnr_method_store_add(store, p, nid, props, m, method_up_ref, method_free);
    }
    // The id of the fetched method (0 when none), dropping the reference.
    int fetch(int nid, const char *query, const VNR_PROVIDER **prov = nullptr) {
        void *m = nullptr;
        if (!vnr_method_store_fetch(store, nid, query, prov, &m)) return 0;
        int id = static_cast<Method *>(m)->id;
        method_free(m);
        return id;
    }

    VNR_LIB_CTX *ctx = nullptr;
    VNR_METHOD_STORE *store = nullptr;
    Method methods[8];
    int provider_tokens[3] = {};
    const VNR_PROVIDER *p1 = reinterpret_cast<const VNR_PROVIDER *>(&provider_tokens[0]);
    const VNR_PROVIDER *p2 = reinterpret_cast<const VNR_PROVIDER *>(&provider_tokens[1]);
};

TEST_F(MethodStoreTest, DuplicateAddIsRefusedAndReleased) {
    methods[0].id = 1;
    EXPECT_EQ(1, add(p1, 5, "provider=default", &methods[0]));
    EXPECT_EQ(1, methods[0].refs);
    EXPECT_EQ(0, add(p1, 5, "provider=default", &methods[0]));
    EXPECT_EQ(1, methods[0].refs);
    EXPECT_EQ(1, add(p2, 5, "provider=default", &methods[0]));
    EXPECT_EQ(2, methods[0].refs);
    EXPECT_EQ(0, vnr_method_store_add(store, p1, 6, "", &methods[0], failing_up_ref, method_free));
    EXPECT_EQ(0, add(p1, 0, "", &methods[0]));
    EXPECT_EQ(0, add(nullptr, 5, "", &methods[0]));
    EXPECT_EQ(0, add(p1, 7, "feature", &methods[0]));
    EXPECT_EQ(2, methods[0].refs);
}

TEST_F(MethodStoreTest, QueryPicksTheBestImplementation) {
    for (int i = 0; i < 4; ++i) methods[i].id = i + 1;
    ASSERT_EQ(1, add(p1, 9, "provider=default", &methods[0]));
    ASSERT_EQ(1, add(p2, 9, "provider=legacy", &methods[1]));
    EXPECT_EQ(2, fetch(9, "provider=legacy"));
    EXPECT_EQ(1, fetch(9, nullptr));
    EXPECT_EQ(1, fetch(9, ""));
    EXPECT_EQ(0, fetch(9, "provider=nosuch"));
    const VNR_PROVIDER *chosen = p2;
    EXPECT_EQ(2, fetch(9, nullptr, &chosen));
    EXPECT_EQ(p2, chosen);
    chosen = nullptr;
    EXPECT_EQ(1, fetch(9, nullptr, &chosen));
    EXPECT_EQ(p1, chosen);

    ASSERT_EQ(1, add(p1, 10, "provider=default", &methods[2]));
    ASSERT_EQ(1, add(p1, 10, "provider=default,fips=yes", &methods[3]));
    EXPECT_EQ(4, fetch(10, "?fips=yes"));
    EXPECT_EQ(4, fetch(10, "fips=yes"));
    EXPECT_EQ(3, fetch(10, "fips=no"));
    EXPECT_EQ(3, fetch(10, "?provider=default"));  // equal scores: the first added

    EXPECT_EQ(0, fetch(77, nullptr));
    EXPECT_EQ(0u, vnr_method_store_cache_count(store));
}

TEST_F(MethodStoreTest, UnparsableQueryFailsTheFetch) {
    methods[0].id = 1;
    methods[1].id = 2;
    ASSERT_EQ(1, add(p1, 11, "provider=default", &methods[0]));
    ASSERT_EQ(1, add(p1, 11, "provider=default,fips=yes", &methods[1]));
    ERR_clear_queue();
    // The required fips=yes must not vanish with the trailing garbage.
    EXPECT_EQ(0, fetch(11, "fips=yes x"));
    uint32_t code = ERR_peek_newest_code();
    EXPECT_EQ(ERR_LIB_PROP, vnr_err_code_lib(code));
    EXPECT_EQ(PROP_R_TRAILING_CHARACTERS, vnr_err_code_reason(code));
    EXPECT_EQ(0, fetch(11, "1fips"));
    EXPECT_EQ(PROP_R_NOT_AN_IDENTIFIER, vnr_err_code_reason(ERR_peek_newest_code()));
}

TEST_F(MethodStoreTest, DefaultQueryIsMergedIntoEveryFetch) {
    methods[0].id = 1;
    methods[1].id = 2;
    ASSERT_EQ(1, add(p1, 12, "provider=default", &methods[0]));
    ASSERT_EQ(1, add(p1, 12, "provider=default,fips=yes", &methods[1]));
    VNR_PROPERTY_LIST *query = vnr_parse_query(ctx, "fips=yes", 0);
    ASSERT_NE(nullptr, query);
    ASSERT_EQ(1, vnr_global_properties_replace(ctx, query));
    EXPECT_EQ(2, fetch(12, nullptr));
    EXPECT_EQ(2, fetch(12, "provider=default"));
    EXPECT_EQ(1, fetch(12, "-fips"));
    EXPECT_EQ(1, fetch(12, "fips=no"));
    EXPECT_EQ(0, vnr_global_properties_no_mirror(ctx));
    vnr_global_properties_set_no_mirror(ctx);
    EXPECT_EQ(1, vnr_global_properties_no_mirror(ctx));
}

TEST_F(MethodStoreTest, QueryCacheByProviderAndText) {
    methods[0].id = 1;
    methods[1].id = 2;
    ASSERT_EQ(1, add(p1, 13, "provider=default", &methods[0]));
    ASSERT_EQ(1, add(p2, 13, "provider=legacy", &methods[1]));
    void *m = nullptr;
    EXPECT_EQ(0, vnr_method_store_cache_get(store, nullptr, 13, "q", &m));
    ASSERT_EQ(1, vnr_method_store_cache_put(store, p1, 13, "q", &methods[0], method_up_ref, method_free));
    EXPECT_EQ(1u, vnr_method_store_cache_count(store));
    ASSERT_EQ(1, vnr_method_store_cache_get(store, nullptr, 13, "q", &m));
    EXPECT_EQ(&methods[0], m);
    method_free(m);
    EXPECT_EQ(0, vnr_method_store_cache_get(store, p2, 13, "q", &m));
    EXPECT_EQ(1, vnr_method_store_cache_get(store, p1, 13, "q", &m));
    method_free(m);
    // Replacing an entry keeps the count.
    ASSERT_EQ(1, vnr_method_store_cache_put(store, p1, 13, "q", &methods[1], method_up_ref, method_free));
    EXPECT_EQ(1u, vnr_method_store_cache_count(store));
    EXPECT_EQ(1, methods[0].refs);
    // Adding an implementation of the algorithm empties its cache.
    methods[2].id = 3;
    ASSERT_EQ(1, add(p1, 13, "provider=other", &methods[2]));
    EXPECT_EQ(0u, vnr_method_store_cache_count(store));
    EXPECT_EQ(0, vnr_method_store_cache_get(store, nullptr, 13, "q", &m));

    // Removing a provider that had cached implementations empties it too.
    ASSERT_EQ(1, vnr_method_store_cache_put(store, p2, 13, "r", &methods[1], method_up_ref, method_free));
    EXPECT_EQ(1, vnr_method_store_remove_provider(store, p2));
    EXPECT_EQ(0, vnr_method_store_cache_get(store, nullptr, 13, "r", &m));
    EXPECT_EQ(0, methods[1].refs);
    EXPECT_EQ(1, fetch(13, "provider=legacy") == 0 ? 1 : 0);

    // A NULL method removes the entry.
    ASSERT_EQ(1, vnr_method_store_cache_put(store, p1, 13, "s", &methods[0], method_up_ref, method_free));
    EXPECT_EQ(1, vnr_method_store_cache_put(store, p1, 13, "s", nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, vnr_method_store_cache_count(store));
    EXPECT_EQ(0, vnr_method_store_cache_put(store, p1, 99, "s", &methods[0], method_up_ref, method_free));
    // A long query text is found as well as a short one.
    const std::string long_query = "provider=" + std::string(200, 'l');
    ASSERT_EQ(1, vnr_method_store_cache_put(store, p1, 13, long_query.c_str(), &methods[0], method_up_ref, method_free));
    ASSERT_EQ(1, vnr_method_store_cache_get(store, nullptr, 13, long_query.c_str(), &m));
    method_free(m);
    EXPECT_EQ(0, vnr_method_store_cache_get(store, nullptr, 13, long_query.substr(0, 150).c_str(), &m));
    EXPECT_EQ(1, vnr_method_store_flush_cache(store));
}

TEST_F(MethodStoreTest, HalfDropFollowsTheGenerator) {
    // With the seed word at 1 the first generator states are known.
    uint32_t n = 1;
    const uint32_t first[] = {270369u, 67634689u, 2647435461u, 307599695u, 2398689233u, 745495504u};
    for (uint32_t want : first) {
        n ^= n << 13;
        n ^= n >> 17;
        n ^= n << 5;
        EXPECT_EQ(want, n);
    }
    ASSERT_EQ(1u, vnr_g().context.store_seed);

    methods[0].id = 1;
    ASSERT_EQ(1, add(p1, 14, "", &methods[0]));
    for (int i = 0; i < VNR_METHOD_STORE_CACHE_LIMIT; ++i)
        ASSERT_EQ(1, vnr_method_store_cache_put(store, p1, 14, ("q" + std::to_string(i)).c_str(), &methods[0],
                                                method_up_ref, method_free));
    EXPECT_EQ(size_t(VNR_METHOD_STORE_CACHE_LIMIT), vnr_method_store_cache_count(store));
    // Every entry is visited once: count the even states among 500.
    size_t kept = 0;
    n = 1;
    for (int i = 0; i < VNR_METHOD_STORE_CACHE_LIMIT; ++i) {
        n ^= n << 13;
        n ^= n >> 17;
        n ^= n << 5;
        if (!(n & 1)) ++kept;
    }
    ASSERT_EQ(1, vnr_method_store_cache_put(store, p1, 14, "last", &methods[0], method_up_ref, method_free));
    EXPECT_EQ(kept + 1, vnr_method_store_cache_count(store));
    EXPECT_EQ(int(kept) + 2, methods[0].refs);  // the cached entries and the implementation
    EXPECT_EQ(uint32_t(1 + n), vnr_g().context.store_seed);
    void *m = nullptr;
    ASSERT_EQ(1, vnr_method_store_cache_get(store, nullptr, 14, "last", &m));
    method_free(m);
}

TEST_F(MethodStoreTest, RemoveAndForEach) {
    for (int i = 0; i < 3; ++i) methods[i].id = i + 1;
    ASSERT_EQ(1, add(p1, 300, "", &methods[2]));
    ASSERT_EQ(1, add(p1, 5, "provider=a", &methods[0]));
    ASSERT_EQ(1, add(p2, 5, "provider=b", &methods[1]));
    std::vector<std::pair<int, int>> seen;
    vnr_method_store_for_each(
        store,
        [](int nid, void *m, void *arg) {
            static_cast<std::vector<std::pair<int, int>> *>(arg)->push_back({nid, static_cast<Method *>(m)->id});
        },
        &seen);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{5, 1}, {5, 2}, {300, 3}}), seen);
    EXPECT_EQ(1, vnr_method_store_remove(store, 5, &methods[0]));
    EXPECT_EQ(0, vnr_method_store_remove(store, 5, &methods[0]));
    EXPECT_EQ(0, methods[0].refs);
    EXPECT_EQ(2, fetch(5, nullptr));
}

// Cache look-ups take no lock: tasks that read while another task replaces,
// removes and drops entries and adds algorithms get a method that is cached
// for the query (never one already released) or nothing, and every
// reference is given back in the end.
struct SharedMethod {
    std::atomic<int> refs{0};
    int id = 0;
};
int shared_up_ref(void *m) {
    static_cast<SharedMethod *>(m)->refs.fetch_add(1, std::memory_order_relaxed);
    return 1;
}
void shared_free(void *m) { static_cast<SharedMethod *>(m)->refs.fetch_sub(1, std::memory_order_acq_rel); }

TEST(MethodStoreTasks, CacheLookUpsWhileTheCacheChanges) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    VNR_METHOD_STORE *store;
    SharedMethod methods[4];
    int token = 0;
    const VNR_PROVIDER *p = reinterpret_cast<const VNR_PROVIDER *>(&token);
    {
        auto g = o.enter();
        store = static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(nullptr, VNR_LIB_CTX_PART_METHOD_STORE));
        for (int i = 0; i < 4; ++i) {
            methods[i].id = 100 + i;
            // Method i serves number 10 + i under the queries "a" and "b".
            ASSERT_EQ(1, vnr_method_store_add(store, p, 10 + i, "", &methods[i], shared_up_ref, shared_free));
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, hits{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            vnr_area_guard g(o.area());
            for (unsigned n = 0; !stop.load(std::memory_order_relaxed) || n < 2000; ++n) {
                int i = static_cast<int>((n + t) % 4);
                void *m = nullptr;
                if (!vnr_method_store_cache_get(store, nullptr, 10 + i, n & 1 ? "a" : "b", &m)) continue;
                auto *sm = static_cast<SharedMethod *>(m);
                if (sm != &methods[i] || sm->refs.load() < 2) wrong.fetch_add(1);
                hits.fetch_add(1, std::memory_order_relaxed);
                shared_free(m);
            }
        });
    {
        vnr_area_guard g(o.area());
        for (int round = 0; round < 300; ++round) {
            int i = round % 4;
            vnr_method_store_cache_put(store, p, 10 + i, "a", &methods[i], shared_up_ref, shared_free);
            vnr_method_store_cache_put(store, p, 10 + i, "b", &methods[i], shared_up_ref, shared_free);
            vnr_method_store_cache_put(store, p, 10 + i, "a", &methods[i], shared_up_ref, shared_free);
            if (round % 3 == 0) vnr_method_store_cache_put(store, p, 10 + i, "b", nullptr, nullptr, nullptr);
            if (round % 7 == 0) vnr_method_store_flush_cache(store);
            // Algorithms of their own grow the table from number to algorithm.
            if (round % 10 == 0)
                vnr_method_store_add(store, p, 1000 + round, "", &methods[i], shared_up_ref, shared_free);
        }
        stop.store(true);
    }
    for (auto &t : readers) t.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(hits.load(), 0);
    o.close();
    for (auto &m : methods) EXPECT_EQ(0, m.refs.load()) << "method " << m.id;
}

// A method counted per task while the store holds it: tasks take it from
// the cache, hand extra references to each other and give them back while
// the cache is flushed and the store lets go of the method.  The method is
// destroyed once, when its last reference goes, and no task sees it
// destroyed before.
struct CountedMethod {
    vnr::shared_count refs;
    std::atomic<int> alive{1};
    static std::atomic<int> destroyed;
    CountedMethod() { refs.init(1); }
    static void destroy(CountedMethod *m) {
        if (m->alive.exchange(0) != 1) destroyed.fetch_add(100);  // twice
        m->refs.release_memory();
        delete m;
        destroyed.fetch_add(1);
    }
};
std::atomic<int> CountedMethod::destroyed{0};
int counted_up_ref(void *m) {
    static_cast<CountedMethod *>(m)->refs.up();
    return 1;
}
void counted_free(void *m) {
    auto *c = static_cast<CountedMethod *>(m);
    if (c->refs.down()) CountedMethod::destroy(c);
}
int counted_hold(void *m) {
    static_cast<CountedMethod *>(m)->refs.hold();
    return 1;
}
void counted_let_go(void *m) {
    auto *c = static_cast<CountedMethod *>(m);
    if (c->refs.let_go()) CountedMethod::destroy(c);
}

TEST(MethodStoreTasks, AHeldMethodIsFreedOnceWhenItsLastReferenceGoes) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    CountedMethod::destroyed = 0;
    int token = 0;
    const VNR_PROVIDER *p = reinterpret_cast<const VNR_PROVIDER *>(&token);
    auto *m = new CountedMethod;
    VNR_METHOD_STORE *store =
        static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(nullptr, VNR_LIB_CTX_PART_METHOD_STORE));
    ASSERT_EQ(1, vnr_method_store_add_held(store, p, 7, "", m, counted_up_ref, counted_free, counted_hold,
                                           counted_let_go));
    ASSERT_EQ(1, vnr_method_store_cache_put(store, p, 7, "q", m, counted_up_ref, counted_free));
    counted_free(m);  // the creator's reference: the store's and the cache's remain
    EXPECT_EQ(0, CountedMethod::destroyed.load());

    constexpr int kTasks = 4;
    std::atomic<CountedMethod *> mailbox[kTasks] = {};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, hits{0};
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; ++t)
        tasks.emplace_back([&, t] {
            vnr_area_guard g(o.area());
            for (unsigned n = 0; !stop.load(std::memory_order_relaxed) || n < 3000; ++n) {
                void *got = nullptr;
                CountedMethod *mine = nullptr;
                if (vnr_method_store_cache_get(store, nullptr, 7, "q", &got)) {
                    hits.fetch_add(1, std::memory_order_relaxed);
                    mine = static_cast<CountedMethod *>(got);
                } else {
                    mine = mailbox[t].exchange(nullptr);  // a reference another task handed over
                }
                if (!mine) continue;
                if (mine->alive.load() != 1) wrong.fetch_add(1);
                // A copy for the next task; whatever it had not taken yet is
                // given back here, on another task than the one that took it.
                counted_up_ref(mine);
                if (CountedMethod *old = mailbox[(t + 1) % kTasks].exchange(mine)) counted_free(old);
                counted_free(mine);
            }
        });
    {
        vnr_area_guard g(o.area());
        while (hits.load() < 2000) std::this_thread::yield();
        EXPECT_EQ(1, vnr_method_store_flush_cache(store));
        std::this_thread::yield();
        // The store lets go while the tasks still pass references around.
        EXPECT_EQ(1, vnr_method_store_remove(store, 7, m));
        stop.store(true);
    }
    for (auto &t : tasks) t.join();
    EXPECT_EQ(0, wrong.load());
    {
        vnr_area_guard g(o.area());
        int held = 0;
        for (auto &b : mailbox)
            if (CountedMethod *c = b.exchange(nullptr)) {
                ++held;
                EXPECT_EQ(0, CountedMethod::destroyed.load());
                counted_free(c);
            }
        EXPECT_GT(held, 0);
    }
    EXPECT_EQ(1, CountedMethod::destroyed.load());
}

// A count that never had a holder, and one whose holder comes and goes more
// than once, behave as a plain count.
TEST(SharedCount, WithoutAndAfterAHolderItIsAPlainCount) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    vnr::shared_count c;
    c.init(1);
    c.up();
    EXPECT_FALSE(c.down());
    EXPECT_TRUE(c.down());

    c.init(1);
    c.hold();
    c.up();
    EXPECT_FALSE(c.down());
    EXPECT_FALSE(c.down());    // the creator's: the holder's remains
    c.hold();                  // a second holder
    EXPECT_FALSE(c.let_go());  // the first: one holder left, still per task
    c.up();
    EXPECT_FALSE(c.let_go());  // the last holder: folded, one reference left
    c.hold();                  // a holder after the fold: a plain reference
    EXPECT_FALSE(c.let_go());
    EXPECT_TRUE(c.down());
    c.release_memory();
}

// The counter a task's changes go to: each registered task has one of its
// own while no more than 32 are registered, a task that comes later reuses
// the number of one that went, and beyond 32 at once the numbers are shared
// and still given back whole.
TEST(SharedCount, RegisteredTasksGetCountersOfTheirOwn) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    const unsigned mine = vnr::task_shard(vnr::shared_count::kShards);
    // Runs n registered tasks at once; each notes its counter.
    auto run = [&](int n) {
        std::vector<unsigned> shards(n);
        std::barrier all(n);
        std::vector<std::thread> tasks;
        for (int i = 0; i < n; ++i)
            tasks.emplace_back([&, i] {
                vnr_area_guard g(o.area());
                EXPECT_EQ(0, RegisterTaskTagList(nullptr));
                all.arrive_and_wait();  // every task registered
                shards[i] = vnr::task_shard(vnr::shared_count::kShards);
                all.arrive_and_wait();
                UnregisterTaskTagList(nullptr);
            });
        for (auto &t : tasks) t.join();
        return shards;
    };

    std::vector<unsigned> eight = run(8);
    std::set<unsigned> distinct(eight.begin(), eight.end());
    EXPECT_EQ(8u, distinct.size());
    EXPECT_EQ(0u, distinct.count(mine));

    // Forty tasks one after another: each takes the number the last gave back.
    const unsigned first = run(1)[0];
    EXPECT_NE(mine, first);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(first, run(1)[0]);

    // Forty at once (41 with this task): all 32 counters in use, none beyond.
    std::vector<unsigned> many = run(40);
    std::set<unsigned> used(many.begin(), many.end());
    used.insert(mine);
    EXPECT_EQ(32u, used.size());
    EXPECT_LT(*used.rbegin(), vnr::shared_count::kShards);
    // Every number came back: a task now gets the same one as before.
    EXPECT_EQ(first, run(1)[0]);
    EXPECT_EQ(mine, vnr::task_shard(vnr::shared_count::kShards));
}

TEST(MethodStoreOpeners, TwoOpenersKeepSeparateStores) {
    UnitOpener a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    Method m;
    m.id = 1;
    int token = 0;
    const VNR_PROVIDER *p = reinterpret_cast<const VNR_PROVIDER *>(&token);
    VNR_METHOD_STORE *sa, *sb;
    {
        auto g = a.enter();
        sa = static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(nullptr, VNR_LIB_CTX_PART_METHOD_STORE));
        ASSERT_EQ(1, vnr_method_store_add(sa, p, 3, "provider=x", &m, method_up_ref, method_free));
    }
    {
        auto g = b.enter();
        sb = static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(nullptr, VNR_LIB_CTX_PART_METHOD_STORE));
        void *out = nullptr;
        EXPECT_NE(sa, sb);
        EXPECT_EQ(0, vnr_method_store_fetch(sb, 3, nullptr, nullptr, &out));
    }
    {
        auto g = a.enter();
        void *out = nullptr;
        EXPECT_EQ(1, vnr_method_store_fetch(sa, 3, "provider=x", nullptr, &out));
        method_free(out);
    }
    a.close();
    EXPECT_EQ(0, m.refs);
}

}  // namespace
