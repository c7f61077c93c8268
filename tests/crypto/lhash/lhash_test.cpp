// The linear hash table: the string hashes, splitting and merging by load,
// replacement, removal while walking, and the calling thunks.

#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/lhash.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/lhash.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Drives the hash table through its calls and checks both what they return and the table's own
// fields, such as the buckets in use and the next one to split. Items with integer keys hash to
// the key itself, so a test can say beforehand which chain a value lands in. The table stores
// pointers to values the tests own, so those vectors and arrays must stay in place while it is in
// use. Thunks and walk callbacks report through globals, which the walking test resets before it
// counts. Printed statistics are captured through a memory BIO and compared as text.
class LhashTest : public UnitTest {};

TEST_F(LhashTest, StringHashValues) {
    uint32_t (*plain)(const char *) = VELNOR_lh_string_hash;
    uint32_t (*nocase)(const char *) = vnr_lh_string_hash_nocase;
    struct {
        uint32_t (*fn)(const char *);
        const char *text;
        uint32_t want;
    } cases[] = {
        {plain, "a", 0x1E6C0u},     {plain, "ab", 0x79EAE1Au},   {plain, "abc", 0xF547AD32u},
        {nocase, "abc", 0x103B99u}, {nocase, "ABC", 0x103B99u},  {plain, "", 0},
        {nocase, "", 0},            {plain, nullptr, 0},
    };
    // The null case needs its own label, since streaming a null char pointer is undefined. The
    // expected values also show that the nocase hash is not the plain one run over lowered text:
    // "abc" gives 0xF547AD32 in one and 0x103B99 in the other.
    for (const auto &c : cases) EXPECT_EQ(c.want, c.fn(c.text)) << (c.text ? c.text : "(null)");
}

// Values whose hash is the number itself, so bucket placement is known.
struct Item {
    uint32_t key;
};
uint32_t item_hash(const void *v) { return static_cast<const Item *>(v)->key; }
// Zero means equal, as with strcmp. The order of unequal keys is not reported, so this serves a
// hash table but not a sort.
int item_cmp(const void *a, const void *b) {
    return static_cast<const Item *>(a)->key != static_cast<const Item *>(b)->key;
}

// Follows the next links from the head of bucket b, so the result shows the order within the chain
// as well as its members. The caller must pass a bucket that is in use.
std::vector<uint32_t> chain(const VELNOR_LH *lh, unsigned int b) {
    std::vector<uint32_t> out;
    for (vnr_lh_node *n = lh->buckets[b]; n; n = n->next) out.push_back(static_cast<Item *>(n->value)->key);
    return out;
}

TEST_F(LhashTest, SplitsOneBucketAtATimeAndDoublesAtTheEndOfARound) {
    VELNOR_LH *lh = VELNOR_lh_create(item_hash, item_cmp);
    ASSERT_NE(nullptr, lh);
    EXPECT_EQ(8u, lh->node_count);
    EXPECT_EQ(16u, lh->allocated_nodes);
    // Sized once and not grown afterwards: the table keeps the addresses of these elements, and a
    // reallocation would leave it with dangling pointers.
    std::vector<Item> items(200);
    for (uint32_t i = 0; i < items.size(); ++i) items[i].key = i;
    // The sixteenth value brings the load to 16 / 8 = 2, but the load is looked at when an insert
    // begins, so the split waits for the next one.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(nullptr, VELNOR_lh_add(lh, &items[i]));
    EXPECT_EQ(8u, lh->node_count);
    // Bucket 0 holds 0 and 8 in insertion order; the 17th insert splits it.
    EXPECT_EQ((std::vector<uint32_t>{0, 8}), chain(lh, 0));
    VELNOR_lh_add(lh, &items[16]);
    EXPECT_EQ(9u, lh->node_count);
    EXPECT_EQ(1u, lh->split_position);
    // The split shares bucket 0 out modulo 16: 0 stays, 8 moves to the new bucket 8, and 16 is
    // then appended to bucket 0.
    EXPECT_EQ((std::vector<uint32_t>{0, 16}), chain(lh, 0));
    EXPECT_EQ((std::vector<uint32_t>{8}), chain(lh, 8));
    // An insert splits whenever the load reaches 2: after 30 values there
    // are 15 buckets in use and bucket 7 is next.
    for (int i = 17; i < 30; ++i) VELNOR_lh_add(lh, &items[i]);
    EXPECT_EQ(15u, lh->node_count);
    EXPECT_EQ(7u, lh->split_position);
    EXPECT_EQ(16u, lh->allocated_nodes);
    // Bucket 7 has not been split in this round, so it still collects keys modulo 8: 7, 15 and 23
    // all leave 7.
    EXPECT_EQ((std::vector<uint32_t>{7, 15, 23}), chain(lh, 7));
    // With 30 values in 15 buckets the load is 2 again, so bucket 7, the last of the round, is
    // split. That ends the round: half_size becomes 16, the split position returns to 0 and the
    // bucket array doubles.
    VELNOR_lh_add(lh, &items[30]);
    EXPECT_EQ(16u, lh->node_count);
    EXPECT_EQ(32u, lh->allocated_nodes);
    EXPECT_EQ(16u, lh->half_size);
    EXPECT_EQ(0u, lh->split_position);
    EXPECT_EQ((std::vector<uint32_t>{7, 23}), chain(lh, 7));
    EXPECT_EQ((std::vector<uint32_t>{15}), chain(lh, 15));
    // Every value stays reachable.
    for (int i = 0; i <= 30; ++i) EXPECT_EQ(&items[i], VELNOR_lh_lookup(lh, &items[i])) << i;
    VELNOR_lh_destroy(lh);
}

TEST_F(LhashTest, RemovalsMergeBackButNeverBelowSixteenBuckets) {
    VELNOR_LH *lh = VELNOR_lh_create(item_hash, item_cmp);
    std::vector<Item> items(300);
    for (uint32_t i = 0; i < items.size(); ++i) {
        // The multiplier is odd, so the products modulo 2^32 are all different. Equal keys would
        // replace an earlier item and make the add return non-null.
        items[i].key = i * 2654435761u;
        ASSERT_EQ(nullptr, VELNOR_lh_add(lh, &items[i]));
        ASSERT_EQ(0, VELNOR_lh_failed(lh));
    }
    EXPECT_EQ(300u, VELNOR_lh_count(lh));
    unsigned int grown = lh->node_count;
    // Splitting at a load of 2 gives about 300 / 2 = 150 buckets, so 64 is a loose bound that
    // still leaves several rounds of merging to undo.
    EXPECT_GT(grown, 64u);
    for (uint32_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(&items[i], VELNOR_lh_remove(lh, &items[i]));
        ASSERT_GE(lh->node_count, 16u);
        // Looks up every 37th item that is still stored, so a merge that loses part of a chain
        // shows up right after the removal that caused it.
        for (uint32_t j = i + 1; j < items.size(); j += 37) ASSERT_EQ(&items[j], VELNOR_lh_lookup(lh, &items[j]));
    }
    EXPECT_EQ(16u, lh->node_count);
    EXPECT_EQ(0u, VELNOR_lh_count(lh));
    EXPECT_EQ(nullptr, VELNOR_lh_remove(lh, &items[0]));
    VELNOR_lh_destroy(lh);
}

TEST_F(LhashTest, AddingAnEqualValueReplacesIt) {
    VELNOR_LH *lh = VELNOR_lh_create(nullptr, nullptr);  // string keys
    char a1[] = "alpha", a2[] = "alpha", b[] = "beta";
    EXPECT_EQ(nullptr, VELNOR_lh_add(lh, a1));
    EXPECT_EQ(nullptr, VELNOR_lh_add(lh, b));
    // The two "alpha" arrays have different addresses, so equality is decided by content. The add
    // hands back the displaced pointer, which is how a caller that owns its values learns what to
    // release.
    EXPECT_EQ(a1, VELNOR_lh_add(lh, a2));
    EXPECT_EQ(0, VELNOR_lh_failed(lh));
    EXPECT_EQ(2u, VELNOR_lh_count(lh));
    EXPECT_EQ(a2, VELNOR_lh_lookup(lh, "alpha"));
    EXPECT_EQ(nullptr, VELNOR_lh_lookup(lh, "gamma"));
    EXPECT_EQ(0u, VELNOR_lh_count(nullptr));
    VELNOR_lh_empty(lh);
    EXPECT_EQ(0u, VELNOR_lh_count(lh));
    EXPECT_EQ(nullptr, VELNOR_lh_lookup(lh, "beta"));
    VELNOR_lh_destroy(lh);
    VELNOR_lh_destroy(nullptr);
}

TEST_F(LhashTest, FailedInsertIsToldApartFromANewOne) {
    VELNOR_LH *lh = VELNOR_lh_create(nullptr, nullptr);
    char v[] = "x";
    sim_fail_pool_allocs_after(0);
    // Null is also what a successful insert of a new value returns, so only VELNOR_lh_failed can
    // tell the two apart.
    EXPECT_EQ(nullptr, VELNOR_lh_add(lh, v));
    sim_fail_pool_allocs_after(-1);
    ERR_clear_queue();
    EXPECT_EQ(1, VELNOR_lh_failed(lh));
    EXPECT_EQ(0u, VELNOR_lh_count(lh));
    // The same value goes in once allocation works again, and this successful add also clears the
    // failure mark.
    EXPECT_EQ(nullptr, VELNOR_lh_add(lh, v));
    EXPECT_EQ(0, VELNOR_lh_failed(lh));
    VELNOR_lh_destroy(lh);
}

// The nodes come from blocks of the table's own: removed nodes serve later
// inserts, and emptying or destroying the table gives every block back.
TEST_F(LhashTest, NodeBlocksGoBackWithTheTable) {
    APTR pool = vnr_g().frame.pool;
    std::vector<Item> items(3000);
    for (uint32_t i = 0; i < items.size(); ++i) items[i].key = i * 2654435761u;
    // Counted before the table is created, so the final comparison covers the table itself as well
    // as its node blocks.
    long before = sim_pool_live_blocks(pool);
    VELNOR_LH *lh = VELNOR_lh_create(item_hash, item_cmp);
    ASSERT_NE(nullptr, lh);
    for (auto &it : items) ASSERT_EQ(nullptr, VELNOR_lh_add(lh, &it));
    long full = sim_pool_live_blocks(pool);
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(&items[i], VELNOR_lh_remove(lh, &items[i]));
    for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(nullptr, VELNOR_lh_add(lh, &items[i]));
    EXPECT_GE(full, sim_pool_live_blocks(pool));  // no node block more than when full
    EXPECT_EQ(3000u, VELNOR_lh_count(lh));
    for (auto &it : items) ASSERT_EQ(&it, VELNOR_lh_lookup(lh, &it));
    VELNOR_lh_empty(lh);
    EXPECT_EQ(nullptr, VELNOR_lh_lookup(lh, &items[7]));
    // An emptied table remains usable: it has given its node blocks back and must obtain a new one
    // for this insert.
    ASSERT_EQ(nullptr, VELNOR_lh_add(lh, &items[7]));
    EXPECT_EQ(&items[7], VELNOR_lh_lookup(lh, &items[7]));
    VELNOR_lh_destroy(lh);
    EXPECT_EQ(before, sim_pool_live_blocks(pool));
    sim_pool_counting_off();
}

// Thunks that count their calls and pass through.
struct Calls {
    int hash = 0, cmp = 0, doall = 0, doall_arg = 0;
};
Calls g_calls;
// The comma operator counts the call first and then returns the result of the real function, which
// the table passes as the last argument.
uint32_t count_hash(const void *v, VELNOR_LH_HASH_FN f) { return ++g_calls.hash, f(v); }
int count_cmp(const void *a, const void *b, VELNOR_LH_COMPARE_FN f) { return ++g_calls.cmp, f(a, b); }
void count_doall(void *v, VELNOR_LH_DOALL_FN f) { ++g_calls.doall, f(v); }
void count_doall_arg(void *v, void *arg, VELNOR_LH_DOALL_ARG_FN f) { ++g_calls.doall_arg, f(v, arg); }

// The callback of VELNOR_lh_for_each receives only the value, so the table it removes from has to
// be reachable through a global.
VELNOR_LH *g_walked;
std::vector<uint32_t> g_seen;
void remove_self(void *v) {
    g_seen.push_back(static_cast<Item *>(v)->key);
    VELNOR_lh_remove(g_walked, v);
}
// A multiset keeps repeats, so a value visited twice would be seen as a surplus entry instead of
// vanishing.
void collect(void *v, void *arg) { static_cast<std::multiset<uint32_t> *>(arg)->insert(static_cast<Item *>(v)->key); }

TEST_F(LhashTest, WalksGoThroughTheThunksAndMayRemoveTheirValue) {
    VELNOR_LH *lh = VELNOR_lh_create(item_hash, item_cmp);
    EXPECT_EQ(lh, VELNOR_lh_set_thunks(lh, count_hash, count_cmp, count_doall, count_doall_arg));
    EXPECT_EQ(nullptr, VELNOR_lh_set_thunks(nullptr, count_hash, count_cmp, count_doall, count_doall_arg));
    std::vector<Item> items(40);
    g_calls = {};
    for (uint32_t i = 0; i < items.size(); ++i) {
        items[i].key = i * 7;
        VELNOR_lh_add(lh, &items[i]);
    }
    // One hash call for each insert and no more, although the table splits several times on the
    // way to 40 values: moving nodes must not hash them again.
    EXPECT_EQ(40, g_calls.hash);
    // A separate object whose key equals that of items[2], since 2 * 7 = 14. The lookup must
    // return the stored pointer, not the probe.
    Item dup{14};
    EXPECT_EQ(&items[2], VELNOR_lh_lookup(lh, &dup));
    EXPECT_GE(g_calls.cmp, 1);

    std::multiset<uint32_t> seen;
    VELNOR_lh_for_each_arg(lh, collect, &seen);
    EXPECT_EQ(40, g_calls.doall_arg);
    EXPECT_EQ(40u, seen.size());
    // 40 visits with 40 distinct keys together mean that each item was visited exactly once.
    EXPECT_EQ(40u, std::set<uint32_t>(seen.begin(), seen.end()).size());

    // Removing the value given to the function is allowed; the shrink load
    // is set to 0 so the walk does not merge buckets under itself.
    VELNOR_lh_set_shrink_load(lh, 0);
    EXPECT_EQ(0u, VELNOR_lh_get_shrink_load(lh));
    g_walked = lh;
    g_seen.clear();
    VELNOR_lh_for_each(lh, remove_self);
    EXPECT_EQ(40, g_calls.doall);
    EXPECT_EQ(40u, g_seen.size());
    EXPECT_EQ(0u, VELNOR_lh_count(lh));
    VELNOR_lh_destroy(lh);
}

}  // namespace

namespace {

std::string printed(void (*print)(const VELNOR_LH *, BIO *), const VELNOR_LH *t) {
    BIO *b = BIO_new(BIO_mem_method());
    print(t, b);
    char *p = nullptr;
    long n = BIO_ctrl(b, BIO_CTRL_INFO, 0, &p);
    // The pointer leads into the BIO's own memory, so the text is copied out before BIO_free. When
    // nothing was printed the length is not positive, and the pointer is not used.
    std::string s = n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
    BIO_free(b);
    return s;
}

// Hashes a value to the number it points at, so that buckets are chosen.
uint32_t by_number(const void *v) { return *static_cast<const uint32_t *>(v); }
int number_compare(const void *a, const void *b) {
    return *static_cast<const uint32_t *>(a) != *static_cast<const uint32_t *>(b);
}

TEST_F(LhashTest, PrintedStatistics) {
    VELNOR_LH *t = VELNOR_lh_create(by_number, number_compare);
    ASSERT_NE(nullptr, t);
    // Buckets 1, 1, 3 of the 8 in use: two non-empty, three items.
    uint32_t values[] = {1, 9, 3};
    for (uint32_t &v : values) VELNOR_lh_add(t, &v);

    // The item and bucket counts are live, while the operation counters stay at zero: num_insert
    // prints 0 even after three inserts.
    EXPECT_EQ("num_items             = 3\n"
              "num_nodes             = 8\n"
              "num_alloc_nodes       = 16\n"
              "num_expands           = 0\n"
              "num_expand_reallocs   = 0\n"
              "num_contracts         = 0\n"
              "num_contract_reallocs = 0\n"
              "num_hash_calls        = 0\n"
              "num_comp_calls        = 0\n"
              "num_insert            = 0\n"
              "num_replace           = 0\n"
              "num_delete            = 0\n"
              "num_no_delete         = 0\n"
              "num_retrieve          = 0\n"
              "num_retrieve_miss     = 0\n"
              "num_hash_comps        = 0\n",
              printed(VELNOR_lh_print_stats, t));
    // The keys modulo 8 are 1, 1 and 3, so node 1 holds two items and node 3 holds one.
    EXPECT_EQ("node      0 ->   0\nnode      1 ->   2\nnode      2 ->   0\nnode      3 ->   1\n"
              "node      4 ->   0\nnode      5 ->   0\nnode      6 ->   0\nnode      7 ->   0\n",
              printed(VELNOR_lh_print_node_stats, t));
    // 3 / 8 = 0.37; 3 / 2 = 1.50.
    EXPECT_EQ("2 nodes used out of 8\n3 items\nload 0.37  actual load 1.50\n",
              printed(VELNOR_lh_print_node_usage, t));

    VELNOR_lh_empty(t);
    // With no node in use the actual load would divide by zero, so the load line is left out
    // altogether.
    EXPECT_EQ("0 nodes used out of 8\n0 items\n", printed(VELNOR_lh_print_node_usage, t));
    VELNOR_lh_destroy(t);
    EXPECT_EQ("", printed(VELNOR_lh_print_stats, nullptr));
}

}  // namespace
