// The read-copy-update hash table: the FNV-1a hash, neighbourhood sizing,
// duplicates and replacement, growth against the lock-free probe, the key
// match rules, deletion and flushing.

#include "unit_fixture.h"

#include "internal/hashtable.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Builds a fresh table from a zeroed config for each scenario, changes it through insert() and
// reads it back through get(). Stub hash functions make placement predictable, and several tests
// run the same steps with lockless_reads off and on because a full neighbourhood is handled
// differently in the two modes. Changes happen under the write lock, which insert() takes itself;
// tests that delete, flush or look at a replaced record take it directly. Values are addresses of
// locals, so checks compare pointers and the table never needs to own what they point to.
class HashtableTest : public UnitTest {};

// Every key hashes to its first byte, so neighbourhood placement is known.
uint64_t first_byte_hash(const uint8_t *key, size_t len) { return len ? key[0] : 0; }
// Every key hashes alike.
uint64_t constant_hash(const uint8_t *, size_t) { return 42; }

// Shared by the free callback and the test that reads it, so that test must set it to zero before
// creating its table.
int freed_values = 0;
void count_free(VNR_HASHTABLE_VALUE *) { ++freed_values; }

// s must outlive the key.
VNR_HASHTABLE_KEY key_of(const std::string &s) {
    // The key borrows the string's bytes. The cast only satisfies the struct's non-const pointer.
    return VNR_HASHTABLE_KEY{static_cast<uint32_t>(s.size()),
                             reinterpret_cast<uint8_t *>(const_cast<char *>(s.data()))};
}

// Passes on the table's own result: 1 for stored, 0 for a duplicate or refused value, -1 for no
// room. With replaced left null, an existing key keeps its old value.
int insert(VNR_HASHTABLE *t, const std::string &key, void *value, VNR_HASHTABLE_VALUE **replaced = nullptr) {
    VNR_HASHTABLE_KEY k = key_of(key);
    VNR_HASHTABLE_VALUE v{value, nullptr, {}};
    vnr_hashtable_write_lock(t);
    int rv = vnr_hashtable_insert(t, &k, &v, replaced);
    vnr_hashtable_write_unlock(t);
    return rv;
}

// Reads without taking the write lock. A null result can only mean a missing key, since the table
// refuses to store null values.
void *get(VNR_HASHTABLE *t, const std::string &key) {
    VNR_HASHTABLE_KEY k = key_of(key);
    VNR_HASHTABLE_VALUE *v = vnr_hashtable_get(t, &k);
    return v ? v->value : nullptr;
}

TEST_F(HashtableTest, Fnv1a) {
    const uint8_t a = 0x61;
    EXPECT_EQ(0xaf63dc4c8601ec8cull, vnr_fnv1a_hash(&a, 1));
    // With no bytes to mix in, the result is the FNV offset basis itself, and the null pointer is
    // not read.
    EXPECT_EQ(0xcbf29ce484222325ull, vnr_fnv1a_hash(nullptr, 0));
    // Published FNV-1a 64 test value.
    EXPECT_EQ(0x85944171f73967e8ull, vnr_fnv1a_hash(reinterpret_cast<const uint8_t *>("foobar"), 6));
}

TEST_F(HashtableTest, InitialNeighbourhoodCounts) {
    // Each pair is requested count, then actual count: 0 selects the default of 16, and 3 is
    // rounded up to the next power of two.
    const unsigned cases[][2] = {{0, 16}, {1, 1}, {3, 4}, {2048, 2048}};
    for (const auto &c : cases) {
        VNR_HASHTABLE_CONFIG cfg{};
        cfg.init_neighborhoods = c[0];
        VNR_HASHTABLE *t = vnr_hashtable_create(&cfg);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(c[1], t->neighborhood_count) << c[0];
        // A power-of-two count lets a mask pick the neighbourhood: for 4 the mask is 3, so hash 5
        // lands in 5 & 3 = 1.
        EXPECT_EQ(uint64_t(c[1]) - 1, t->data->neighborhood_mask);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(t->data->neighborhoods) % 64);
        vnr_hashtable_destroy(t);
    }
}

TEST_F(HashtableTest, DuplicateAndReplacement) {
    for (int lockless = 0; lockless < 2; ++lockless) {
        VNR_HASHTABLE_CONFIG cfg{};
        cfg.collision_check = 1;
        cfg.lockless_reads = lockless;
        VNR_HASHTABLE *t = vnr_hashtable_create(&cfg);
        ASSERT_NE(nullptr, t);
        int a = 1, b = 2;
        EXPECT_EQ(1, insert(t, "alpha", &a));
        EXPECT_EQ(0, insert(t, "alpha", &b));
        EXPECT_EQ(1u, vnr_hashtable_count(t));
        EXPECT_EQ(&a, get(t, "alpha"));
        VNR_HASHTABLE_VALUE *old = nullptr;
        // The old record stays readable until the writer leaves.
        const std::string alpha = "alpha";
        VNR_HASHTABLE_KEY k = key_of(alpha);
        VNR_HASHTABLE_VALUE v{&b, nullptr, {}};
        // The lock is taken here rather than through insert(), which would release it before
        // old->value could be read.
        vnr_hashtable_write_lock(t);
        // A non-null last argument turns the duplicate into a replacement: the result is 1, the
        // earlier record comes back in old, and the count stays at 1.
        EXPECT_EQ(1, vnr_hashtable_insert(t, &k, &v, &old));
        ASSERT_NE(nullptr, old);
        EXPECT_EQ(&a, old->value);
        vnr_hashtable_write_unlock(t);
        EXPECT_EQ(&b, get(t, "alpha"));
        EXPECT_EQ(1u, vnr_hashtable_count(t));
        EXPECT_EQ(nullptr, get(t, "beta"));
        // A NULL value is refused.
        EXPECT_EQ(0, insert(t, "gamma", nullptr));
        vnr_hashtable_destroy(t);
    }
}

TEST_F(HashtableTest, FullNeighbourhoodGrowsOrProbesOn) {
    // Left uninitialised because only the addresses are compared.
    int vals[5];
    // Hashes 1, 5, 9, 13 and 17 share neighbourhood 1 of four, and spread
    // over two neighbourhoods of eight.
    const std::string keys[5] = {"\x01", "\x05", "\x09", "\x0d", "\x11"};
    for (int lockless = 0; lockless < 2; ++lockless) {
        VNR_HASHTABLE_CONFIG cfg{};
        cfg.ht_hash_fn = first_byte_hash;
        cfg.collision_check = 1;
        cfg.lockless_reads = lockless;
        cfg.init_neighborhoods = 4;
        VNR_HASHTABLE *t = vnr_hashtable_create(&cfg);
        ASSERT_NE(nullptr, t);
        // A neighbourhood has four slots, so these inserts fill number 1 exactly and must not
        // cause growth yet.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(1, insert(t, keys[i], &vals[i]));
        EXPECT_EQ(4u, t->neighborhood_count);
        ASSERT_EQ(1, insert(t, keys[4], &vals[4]));
        // With lock-free reads the fifth key, 17 & 3 = 1, finds its neighbourhood full and moves
        // on to number 2 without a resize. Otherwise the table grows: under mask 7, hashes 1, 9
        // and 17 go to neighbourhood 1, and 5 and 13 to 5.
        if (lockless) {
            EXPECT_EQ(4u, t->neighborhood_count);
            // The fifth value sits in the next neighbourhood.
            EXPECT_EQ(&vals[4], static_cast<vnr_ht_stored_value *>(t->data->neighborhoods[2].entries[0].value)->value.value);
        } else {
            EXPECT_GT(t->neighborhood_count, 4u);
        }
        for (int i = 0; i < 5; ++i) EXPECT_EQ(&vals[i], get(t, keys[i])) << i << " lockless " << lockless;
        EXPECT_EQ(5u, vnr_hashtable_count(t));
        vnr_hashtable_destroy(t);
    }
}

TEST_F(HashtableTest, EqualHashesWithEveryKeyTaken) {
    // All keys collide in one hash: without lock-free reads the table grows
    // four times and then reports no room.
    VNR_HASHTABLE_CONFIG cfg{};
    cfg.ht_hash_fn = constant_hash;
    cfg.collision_check = 1;
    cfg.init_neighborhoods = 1;
    VNR_HASHTABLE *t = vnr_hashtable_create(&cfg);
    ASSERT_NE(nullptr, t);
    int v[5];
    for (int i = 0; i < 4; ++i) ASSERT_EQ(1, insert(t, std::string(1, char('a' + i)), &v[i]));
    // Growth cannot separate these keys, because 42 under any mask is the same for all five. The
    // failed insert must leave the four stored entries usable.
    EXPECT_EQ(-1, insert(t, "e", &v[4]));
    EXPECT_EQ(4u, vnr_hashtable_count(t));
    EXPECT_EQ(&v[2], get(t, "c"));
    vnr_hashtable_destroy(t);
}

TEST_F(HashtableTest, KeyMatchRules) {
    int a = 1, b = 2;
    // Without collision checking equal hashes are the same key.
    VNR_HASHTABLE_CONFIG cfg{};
    cfg.ht_hash_fn = constant_hash;
    VNR_HASHTABLE *t = vnr_hashtable_create(&cfg);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, insert(t, "one", &a));
    // The bytes differ, but only the hash is compared, so this counts as a duplicate and &a stays.
    EXPECT_EQ(0, insert(t, "two", &b));
    EXPECT_EQ(&a, get(t, "two"));
    vnr_hashtable_destroy(t);

    // With collision checking, different bytes of the same length differ,
    // but different lengths count as matching.
    cfg.collision_check = 1;
    t = vnr_hashtable_create(&cfg);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, insert(t, "abcde", &a));
    EXPECT_EQ(1, insert(t, "vwxyz", &b));
    EXPECT_EQ(&a, get(t, "abcde"));
    EXPECT_EQ(&b, get(t, "vwxyz"));
    vnr_hashtable_destroy(t);
    // A new table holds just one entry, so the longer key below can match nothing else.
    t = vnr_hashtable_create(&cfg);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, insert(t, "abcde", &a));
    EXPECT_EQ(&a, get(t, "abcdef"));
    vnr_hashtable_destroy(t);
}

TEST_F(HashtableTest, DeleteFlushAndFreeFunction) {
    freed_values = 0;
    int v[40];
    VNR_HASHTABLE_CONFIG cfg{};
    cfg.ht_free_fn = count_free;
    cfg.collision_check = 1;
    // Starts above the default of 16 so that the flush visibly brings the size back down.
    cfg.init_neighborhoods = 64;
    VNR_HASHTABLE *t = vnr_hashtable_create(&cfg);
    ASSERT_NE(nullptr, t);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(1, insert(t, "key" + std::to_string(i), &v[i]));
    const std::string key7 = "key7", x = "x";
    VNR_HASHTABLE_KEY k = key_of(key7);
    vnr_hashtable_write_lock(t);
    EXPECT_EQ(1, vnr_hashtable_delete(t, &k));
    // The second delete finds nothing, so the free callback has still run only once.
    EXPECT_EQ(0, vnr_hashtable_delete(t, &k));
    vnr_hashtable_write_unlock(t);
    EXPECT_EQ(1, freed_values);
    EXPECT_EQ(39u, vnr_hashtable_count(t));
    EXPECT_EQ(nullptr, get(t, "key7"));

    // Filter and foreach walk in slot order and see every value.
    VNR_HASHTABLE_VALUE_LIST *list =
        vnr_hashtable_filter(t, 10, [](VNR_HASHTABLE_VALUE *, void *) { return 1; }, nullptr);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(10u, list->list_len);
    // Releases the list but not the values in it; otherwise the total after the flush would exceed
    // 40.
    vnr_hashtable_free_value_list(list);
    int seen = 0;
    // The callback returns 1 to continue and 0 to stop, so the walk ends on the fifth value.
    vnr_hashtable_foreach_until(
        t, [](VNR_HASHTABLE_VALUE *, void *arg) { return ++*static_cast<int *>(arg) < 5 ? 1 : 0; }, &seen);
    EXPECT_EQ(5, seen);

    vnr_hashtable_write_lock(t);
    EXPECT_EQ(1, vnr_hashtable_flush(t));
    vnr_hashtable_write_unlock(t);
    // One value freed by the delete plus the 39 flushed. Destroying the table later adds the
    // reinserted one, making 41.
    EXPECT_EQ(40, freed_values);
    EXPECT_EQ(0u, vnr_hashtable_count(t));
    EXPECT_EQ(16u, t->neighborhood_count);
    EXPECT_EQ(nullptr, get(t, "key1"));
    EXPECT_EQ(1, insert(t, "again", &v[0]));
    vnr_hashtable_destroy(t);
    EXPECT_EQ(41, freed_values);

    // A lock-free-reads table refuses deletion; flushing still empties it.
    cfg.lockless_reads = 1;
    t = vnr_hashtable_create(&cfg);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, insert(t, "x", &v[0]));
    k = key_of(x);
    vnr_hashtable_write_lock(t);
    EXPECT_EQ(0, vnr_hashtable_delete(t, &k));
    EXPECT_EQ(1, vnr_hashtable_flush(t));
    vnr_hashtable_write_unlock(t);
    EXPECT_EQ(16u, t->neighborhood_count);
    EXPECT_EQ(0u, vnr_hashtable_count(t));
    vnr_hashtable_destroy(t);
}

TEST_F(HashtableTest, CreateFailsCleanly) {
    for (long n = 0; n < 6; ++n) {
        // Lets n allocations succeed before one fails, moving the failure point through creation.
        sim_fail_pool_allocs_after(n);
        VNR_HASHTABLE_CONFIG cfg{};
        VNR_HASHTABLE *t = vnr_hashtable_create(&cfg);
        sim_fail_pool_allocs_after(-1);
        // Creation may have returned null, so destroy has to accept that.
        vnr_hashtable_destroy(t);
    }
}

}  // namespace
