// The growable buffer (growth by a third, zeroing, wiping, the length limit),
// byte reversal and the binary search.

#include "unit_fixture.h"

#include "dravik/buffer.h"
#include "internal/bsearch.h"
#include "internal/err.h"

#include <cstring>
#include <vector>

using namespace vnrtest;

namespace {

// Each case fixes the expected contents, length and capacity by hand and compares them after every
// call. Several dirty a buffer first, since stale bytes are what reveal missing zeroing. The
// wiping case installs its own allocator hooks and inspects blocks as they are released; the
// failure case makes allocation fail on purpose. The list of released blocks is global, so it is
// cleared before each count.
constexpr uint32_t kBufInvalidArgument = (7u << 23) | 0x80106u;

class BufferTest : public UnitTest {};

bool all_zero(const char *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// The expected capacities fit (n + 3) / 3 * 4 in integer division: 10 gives 16 and 17 gives 24.
// Growing to 12 stays within 16.
TEST_F(BufferTest, GrowsToAThirdMoreAndZeroesNewBytes) {
    for (uint32_t flags : {0u, BUF_MEM_SECURE}) {
        BUF_MEM *b = BUF_MEM_create_with_flags(flags);
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(10u, BUF_MEM_grow(b, 10));
        EXPECT_EQ(16u, b->capacity);
        EXPECT_TRUE(all_zero(b->data, 10));
        std::memset(b->data, 'x', 16);  // dirty the slack beyond the length
        EXPECT_EQ(12u, BUF_MEM_grow(b, 12));
        EXPECT_EQ(16u, b->capacity);
        EXPECT_EQ(0, b->data[10]);
        EXPECT_EQ(0, b->data[11]);
        EXPECT_EQ(17u, BUF_MEM_grow(b, 17));
        EXPECT_EQ(24u, b->capacity);
        // Growing to 12 zeroed bytes 10 and 11, so only ten x bytes remain. Bytes 12 to 15 were
        // still x before this last growth, which the next check relies on.
        EXPECT_EQ(std::string(10, 'x'), std::string(b->data, 10));
        EXPECT_TRUE(all_zero(b->data + 12, 5));
        BUF_MEM_destroy(b);
    }
}

TEST_F(BufferTest, ShrinkKeepsOrZeroesTheTail) {
    BUF_MEM *b = BUF_MEM_create();
    BUF_MEM_grow(b, 10);
    std::memset(b->data, 'k', 10);
    EXPECT_EQ(4u, BUF_MEM_grow(b, 4));
    EXPECT_EQ(std::string(6, 'k'), std::string(b->data + 4, 6));
    BUF_MEM_grow(b, 10);  // re-exposed bytes are zeroed
    EXPECT_TRUE(all_zero(b->data + 4, 6));
    std::memset(b->data, 'k', 10);
    EXPECT_EQ(4u, BUF_MEM_grow_clean(b, 4));
    EXPECT_EQ(4u, b->length);
    EXPECT_TRUE(all_zero(b->data + 4, 6));
    // The result is the new length, so 0 means success here, though a refused call returns 0 too.
    EXPECT_EQ(0u, BUF_MEM_grow_clean(b, 0));
    BUF_MEM_destroy(b);
    BUF_MEM_destroy(nullptr);
}

// Records what the allocator is handed back, to see that moves wipe.
std::vector<std::vector<unsigned char>> g_released;
void *plain_alloc(size_t n, const char *, int) { return malloc(n); }
void *plain_resize(void *p, size_t n, const char *, int) { return realloc(p, n); }
// Copies 8 bytes before freeing, so every block released through this hook must be at least that
// long. Null is skipped to keep the counts exact.
void plain_free(void *p, const char *, int) {
    if (!p) return;
    g_released.emplace_back(static_cast<unsigned char *>(p), static_cast<unsigned char *>(p) + 8);
    free(p);
}

TEST(BufferWipe, CleanGrowthAndDestroyWipeTheOldBytes) {
    UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, CRYPTO_set_allocator(plain_alloc, plain_resize, plain_free));
    g_released.clear();
    BUF_MEM *b = BUF_MEM_create();
    BUF_MEM_grow_clean(b, 8);
    std::memset(b->data, 's', 8);
    BUF_MEM_grow_clean(b, 100);  // moves the data
    // plain_resize records nothing, so a count of one means the old block was freed after a copy,
    // not reallocated.
    ASSERT_EQ(1u, g_released.size());
    EXPECT_EQ(std::vector<unsigned char>(8, 0), g_released[0]);
    EXPECT_EQ(std::string(8, 's'), std::string(b->data, 8));
    BUF_MEM_destroy(b);
    ASSERT_EQ(3u, g_released.size());  // data, then the record
    EXPECT_EQ(std::vector<unsigned char>(8, 0), g_released[1]);

    // A secure buffer wipes on every move, also through the plain grow.
    g_released.clear();
    b = BUF_MEM_create_with_flags(BUF_MEM_SECURE);
    BUF_MEM_grow(b, 8);
    std::memset(b->data, 's', 8);
    // Shrinking leaves old bytes 4 to 7 beyond the length, so the wipe at the next move has to
    // cover more than the live bytes.
    BUF_MEM_grow(b, 4);
    BUF_MEM_grow(b, 100);
    ASSERT_EQ(1u, g_released.size());
    EXPECT_EQ(std::vector<unsigned char>(8, 0), g_released[0]);
    BUF_MEM_destroy(b);
}

TEST_F(BufferTest, LengthLimit) {
    BUF_MEM *b = BUF_MEM_create();
    ERR_clear_queue();
    const char *file = nullptr, *func = nullptr, *data = nullptr;
    int line = 0, flags = 0;
    // By the growth rule this is the first length to need 0x80000000 bytes, one more than a signed
    // 32-bit int holds; 0x5FFFFFFC needs 0x7FFFFFFC.
    EXPECT_EQ(0u, BUF_MEM_grow(b, 0x5FFFFFFDu));
    EXPECT_EQ(kBufInvalidArgument, ERR_take_oldest_code_all(&file, &line, &func, &data, &flags));
    EXPECT_STREQ("crypto/buffer/buffer", file);
    EXPECT_STREQ("BUF_MEM_grow", func);
    EXPECT_EQ(0u, BUF_MEM_grow_clean(b, 0x5FFFFFFDu));
    EXPECT_EQ(kBufInvalidArgument, ERR_take_oldest_code_all(&file, &line, &func, &data, &flags));
    EXPECT_STREQ("BUF_MEM_grow_clean", func);
    // Each refusal raised exactly one entry.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ(0u, b->length);
    EXPECT_EQ(nullptr, b->data);
    BUF_MEM_destroy(b);
}

TEST_F(BufferTest, AllocationFailureLeavesTheBufferUnchanged) {
    BUF_MEM *b = BUF_MEM_create();
    BUF_MEM_grow(b, 5);
    std::memcpy(b->data, "abcde", 5);
    char *before = b->data;
    // 50 exceeds the capacity of 8, so both calls have to allocate.
    sim_fail_pool_allocs_after(0);
    EXPECT_EQ(0u, BUF_MEM_grow(b, 50));
    EXPECT_EQ(0u, BUF_MEM_grow_clean(b, 50));
    sim_fail_pool_allocs_after(-1);
    ERR_clear_queue();
    EXPECT_EQ(before, b->data);
    EXPECT_EQ(5u, b->length);
    EXPECT_EQ(8u, b->capacity);
    EXPECT_EQ(0, std::memcmp(b->data, "abcde", 5));
    BUF_MEM_destroy(b);
}

TEST_F(BufferTest, ReverseBytes) {
    unsigned char five[] = {1, 2, 3, 4, 5}, four[] = {1, 2, 3, 4}, out[5] = {};
    // A null source means reversal in place; with an odd size the middle byte stays put.
    BUF_reverse_bytes(five, nullptr, 5);
    EXPECT_EQ(0, std::memcmp(five, "\5\4\3\2\1", 5));
    BUF_reverse_bytes(four, nullptr, 4);
    EXPECT_EQ(0, std::memcmp(four, "\4\3\2\1", 4));
    BUF_reverse_bytes(out, five, 5);
    EXPECT_EQ(0, std::memcmp(out, "\1\2\3\4\5", 5));
    BUF_reverse_bytes(out, nullptr, 0);
}

int cmp_int(const void *k, const void *e) {
    int a = *static_cast<const int *>(k), b = *static_cast<const int *>(e);
    return a < b ? -1 : a > b;
}

// The indexes match plain halving of [0, 5): key 2 hits index 2 at once, and a miss with the
// nearest flag gives the last element compared, so 3 visits 2, 4, 3 and yields 3.
TEST_F(BufferTest, BinarySearch) {
    const int a[] = {1, 2, 2, 2, 5};
    struct Case {
        int key, flags, want;  // want: index, or -1 for NULL
    } cases[] = {
        {2, 0, 2},
        {2, VNR_BSEARCH_FIRST, 1},
        {3, 0, -1},
        {3, VNR_BSEARCH_NEAREST, 3},
        {0, VNR_BSEARCH_NEAREST, 0},
        {6, VNR_BSEARCH_NEAREST, 4},
        {1, VNR_BSEARCH_FIRST, 0},
        {5, 0, 4},
    };
    for (const Case &c : cases) {
        auto *r = static_cast<const int *>(vnr_binary_search(&c.key, a, 5, sizeof(int), cmp_int, c.flags));
        EXPECT_EQ(c.want, r ? static_cast<int>(r - a) : -1) << "key " << c.key << " flags " << c.flags;
    }
    int k = 1;
    // With no elements there is no nearest one either, so the result is null.
    EXPECT_EQ(nullptr, vnr_binary_search(&k, a, 0, sizeof(int), cmp_int, VNR_BSEARCH_NEAREST));
}

}  // namespace
