// The allocator: built-in and replacement functions, failure reports,
// wiping resize and free, aligned blocks and constant-time comparison.

#include "unit_fixture.h"

#include "dravik/crypto.h"
#include "internal/err.h"
#include "internal/frame.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

using namespace vnrtest;

namespace {

constexpr uint32_t kMallocFailure = (15u << 23) | 0xC0100u;

// Counting a pool's blocks turns the pool's memory debugging on for the
// rest of the process, and that bypasses the tasks' caches: every test
// starts with it off, as in a process of its own.
class MemTest : public UnitTest {
protected:
    void SetUp() override {
        sim_pool_counting_off();
        UnitTest::SetUp();
    }
};

TEST_F(MemTest, SizeZeroGivesNullWithoutAnEntry) {
    EXPECT_EQ(nullptr, CRYPTO_alloc(0, __FILE__, __LINE__));
    // Size 0 does not end customisation either.  (Reading the error queue
    // creates it, which allocates, so that comes after.)
    EXPECT_EQ(1, CRYPTO_set_allocator(nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(MemTest, LateReplacementIsRefused) {
    void *p = CRYPTO_alloc(8, __FILE__, __LINE__);
    ASSERT_NE(nullptr, p);
    CRYPTO_alloc_fn a = nullptr;
    EXPECT_EQ(0, CRYPTO_set_allocator(reinterpret_cast<CRYPTO_alloc_fn>(+[](size_t, const char *, int) -> void * {
                                          return nullptr;
                                      }),
                                      nullptr, nullptr));
    CRYPTO_get_allocator(&a, nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<void *>(&CRYPTO_alloc), reinterpret_cast<void *>(a));
    CRYPTO_dealloc(p, __FILE__, __LINE__);
}

// Fails the requests of 100 bytes only, so the error queue can still copy
// the location it records.
void *fail_100(size_t n, const char *, int) { return n == 100 ? nullptr : std::malloc(n); }
void *plain_resize(void *p, size_t n, const char *, int) { return std::realloc(p, n); }
void plain_free(void *p, const char *, int) { std::free(p); }

TEST_F(MemTest, FailureIsReportedWithTheCallersLocationOnly) {
    ASSERT_EQ(1, CRYPTO_set_allocator(fail_100, plain_resize, plain_free));
    ERR_clear_queue();
    EXPECT_EQ(nullptr, CRYPTO_alloc(100, nullptr, 0));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ(nullptr, CRYPTO_alloc(100, "some/file", 12));
    const char *file = nullptr, *func = nullptr;
    int line = 0;
    EXPECT_EQ(kMallocFailure, ERR_peek_newest_code_all(&file, &line, &func, nullptr, nullptr));
    EXPECT_STREQ("some/file", file);
    EXPECT_EQ(12, line);
    EXPECT_STREQ("", func);
    ERR_clear_queue();
}

TEST_F(MemTest, ResizeFollowsTheBuiltInRules) {
    auto *p = static_cast<char *>(CRYPTO_resize(nullptr, 10, __FILE__, __LINE__));
    ASSERT_NE(nullptr, p);
    std::memcpy(p, "0123456789", 10);
    p = static_cast<char *>(CRYPTO_resize(p, 1000, __FILE__, __LINE__));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, std::memcmp(p, "0123456789", 10));
    p = static_cast<char *>(CRYPTO_resize(p, 4, __FILE__, __LINE__));
    EXPECT_EQ(0, std::memcmp(p, "0123", 4));
    EXPECT_EQ(nullptr, CRYPTO_resize(p, 0, __FILE__, __LINE__));
}

TEST_F(MemTest, WipingResizeShrinksInPlaceAndGrowsIntoANewBlock) {
    auto *p = static_cast<unsigned char *>(CRYPTO_alloc(32, __FILE__, __LINE__));
    std::memset(p, 0xAB, 32);
    auto *q = static_cast<unsigned char *>(CRYPTO_resize_wiped(p, 32, 16, __FILE__, __LINE__));
    EXPECT_EQ(p, q);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0xAB, q[i]);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(0, q[i]) << i;
    auto *r = static_cast<unsigned char *>(CRYPTO_resize_wiped(q, 16, 64, __FILE__, __LINE__));
    ASSERT_NE(nullptr, r);
    EXPECT_NE(q, r);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0xAB, r[i]);
    EXPECT_EQ(nullptr, CRYPTO_resize_wiped(r, 64, 0, __FILE__, __LINE__));
}

TEST_F(MemTest, WipingResizeKeepsTheBlockWhenGrowingFails) {
    auto *p = static_cast<unsigned char *>(CRYPTO_alloc(8, __FILE__, __LINE__));
    std::memset(p, 0x5A, 8);
    sim_fail_pool_allocs_after(0);
    EXPECT_EQ(nullptr, CRYPTO_resize_wiped(p, 8, 16, __FILE__, __LINE__));
    sim_fail_pool_allocs_after(-1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0x5A, p[i]);
    CRYPTO_dealloc_wiped(p, 8, __FILE__, __LINE__);
    ERR_clear_queue();
}

struct Recorder {
    static inline std::vector<size_t> sizes;
    static void *alloc(size_t n, const char *, int) {
        sizes.push_back(n);
        return std::malloc(n);
    }
    static void *resize(void *p, size_t n, const char *, int) { return std::realloc(p, n); }
    static void dealloc(void *p, const char *, int) { std::free(p); }
};

TEST_F(MemTest, ReplacementFunctionsReceiveEveryCall) {
    Recorder::sizes.clear();
    ASSERT_EQ(1, CRYPTO_set_allocator(Recorder::alloc, Recorder::resize, Recorder::dealloc));
    void *freeptr = reinterpret_cast<void *>(1);
    void *p = CRYPTO_alloc_aligned(100, 16, &freeptr, __FILE__, __LINE__);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
    ASSERT_EQ(1u, Recorder::sizes.size());
    EXPECT_EQ(116u, Recorder::sizes[0]);
    auto *block = static_cast<unsigned char *>(freeptr);
    EXPECT_GE(static_cast<unsigned char *>(p), block);
    EXPECT_LE(static_cast<unsigned char *>(p) + 100, block + 116);
    CRYPTO_dealloc(freeptr, __FILE__, __LINE__);
    // A replacement's NULL for size 0 is no failure.
    ERR_clear_queue();
    Recorder::sizes.clear();
    void *z = CRYPTO_alloc(0, __FILE__, __LINE__);
    std::free(z);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(MemTest, AlignedBlocksFromThePool) {
    for (size_t align : {8, 16, 64, 4096}) {
        void *freeptr = nullptr;
        void *p = CRYPTO_alloc_aligned(100, align, &freeptr, __FILE__, __LINE__);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % align);
        std::memset(p, 1, 100);
        CRYPTO_dealloc(freeptr, __FILE__, __LINE__);
    }
}

TEST_F(MemTest, EverythingAnOpenerAllocatedGoesWithItsPool) {
    APTR pool = vnr_g().frame.pool;
    long before = sim_pool_live_blocks(pool);
    for (int i = 0; i < 10; ++i) ASSERT_NE(nullptr, CRYPTO_alloc(64, __FILE__, __LINE__));
    EXPECT_EQ(before + 10, sim_pool_live_blocks(pool));
    // The leak is released when the opener's pool is deleted at Close
    // (AddressSanitizer would report it otherwise).
}

// Sizes on both sides of the block classes' edges and of the largest class.
constexpr size_t kEdgeSizes[] = {1, 15, 16, 17, 127, 128, 129, 255, 256, 257, 1023, 1024, 1025, 1279, 1280,
                                 4095, 4096, 4097, 10000};

void fill(unsigned char *p, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(seed + i * 7);
}
bool holds(const unsigned char *p, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != static_cast<unsigned char>(seed + i * 7)) return false;
    return true;
}

TEST_F(MemTest, BlocksOfEverySizeKeepTheirBytesThroughResizeAndReuse) {
    for (size_t a : kEdgeSizes) {
        for (size_t b : kEdgeSizes) {
            auto *p = static_cast<unsigned char *>(CRYPTO_alloc(a, __FILE__, __LINE__));
            ASSERT_NE(nullptr, p);
            ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t));
            fill(p, a, 3);
            auto *q = static_cast<unsigned char *>(CRYPTO_resize(p, b, __FILE__, __LINE__));
            ASSERT_NE(nullptr, q);
            ASSERT_TRUE(holds(q, a < b ? a : b, 3)) << a << " -> " << b;
            fill(q, b, 5);
            // A block taken again from the cache holds what is written into
            // it, all of its size.
            auto *r = static_cast<unsigned char *>(CRYPTO_alloc(b, __FILE__, __LINE__));
            ASSERT_NE(nullptr, r);
            fill(r, b, 9);
            ASSERT_TRUE(holds(q, b, 5)) << a << " -> " << b;
            CRYPTO_dealloc(q, __FILE__, __LINE__);
            CRYPTO_dealloc(r, __FILE__, __LINE__);
        }
    }
}

TEST_F(MemTest, ATaskReusesTheBlocksItFreed) {
    void *p = CRYPTO_alloc(100, __FILE__, __LINE__);
    ASSERT_NE(nullptr, p);
    CRYPTO_dealloc(p, __FILE__, __LINE__);
    // Any size of the same class (97 to 112 bytes) gets the block back.
    void *q = CRYPTO_alloc(110, __FILE__, __LINE__);
    EXPECT_EQ(p, q);
    CRYPTO_dealloc(q, __FILE__, __LINE__);
}

// With memory debugging in use, every allocation is a pool allocation:
// a countdown fails the allocation it names although a freed block of the
// same class is at hand, and counts see every block.
TEST_F(MemTest, MemoryDebuggingSeesEveryAllocation) {
    void *p = CRYPTO_alloc(64, __FILE__, __LINE__);
    CRYPTO_dealloc(p, __FILE__, __LINE__);
    sim_fail_pool_allocs_after(0);
    EXPECT_EQ(nullptr, CRYPTO_alloc(64, __FILE__, __LINE__));
    sim_fail_pool_allocs_after(1);
    void *first = CRYPTO_alloc(64, __FILE__, __LINE__);
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, CRYPTO_alloc(64, __FILE__, __LINE__));
    sim_fail_pool_allocs_after(-1);
    ERR_clear_queue();
    APTR pool = vnr_g().frame.pool;
    long before = sim_pool_live_blocks(pool);
    CRYPTO_dealloc(first, __FILE__, __LINE__);
    EXPECT_EQ(before - 1, sim_pool_live_blocks(pool));
}

// A task's cached blocks go back to the pool when it unregisters.
TEST_F(MemTest, AnUnregisteringTaskReturnsItsBlocksToThePool) {
    constexpr int kBlocks = 10;
    vnr_area *area = &vnr_g();
    APTR pool = vnr_g().frame.pool;
    std::atomic<int> step{0};
    long cached = 0, returned = 0;
    std::thread task([&] {
        vnr_area_guard g(area);
        ASSERT_EQ(0, RegisterTaskTagList(nullptr));
        void *blocks[kBlocks];
        for (void *&b : blocks) ASSERT_NE(nullptr, b = CRYPTO_alloc(64, __FILE__, __LINE__));
        for (void *b : blocks) CRYPTO_dealloc(b, __FILE__, __LINE__);
        void *again = CRYPTO_alloc(64, __FILE__, __LINE__);
        EXPECT_EQ(blocks[kBlocks - 1], again);
        CRYPTO_dealloc(again, __FILE__, __LINE__);
        step = 1;
        while (step != 2) std::this_thread::yield();
        UnregisterTaskTagList(nullptr);
    });
    while (step != 1) std::this_thread::yield();
    cached = sim_pool_live_blocks(pool);
    step = 2;
    task.join();
    returned = sim_pool_live_blocks(pool);
    // The blocks and the task's record.
    EXPECT_EQ(kBlocks + 1, cached - returned);
}

// Blocks move between tasks: one task frees what another allocated, and
// every task's blocks keep their bytes.
TEST_F(MemTest, TasksAllocateAndFreeAtOnce) {
    constexpr int kTasks = 8, kRounds = 2000, kLive = 16;
    vnr_area *area = &vnr_g();
    std::vector<void *> handed[kTasks];
    std::mutex handed_lock;
    auto work = [&](int t) {
        void *live[kLive] = {};
        size_t sizes[kLive] = {};
        for (int r = 0; r < kRounds; ++r) {
            int i = r % kLive;
            if (live[i]) {
                ASSERT_TRUE(holds(static_cast<unsigned char *>(live[i]), sizes[i], t + i));
                if (r % 3 == 0) {
                    std::lock_guard<std::mutex> l(handed_lock);
                    handed[(t + 1) % kTasks].push_back(live[i]);
                } else {
                    CRYPTO_dealloc(live[i], __FILE__, __LINE__);
                }
            }
            sizes[i] = kEdgeSizes[(r * 7 + t) % std::size(kEdgeSizes)];
            live[i] = CRYPTO_alloc(sizes[i], __FILE__, __LINE__);
            ASSERT_NE(nullptr, live[i]);
            fill(static_cast<unsigned char *>(live[i]), sizes[i], t + i);
            std::vector<void *> mine;
            {
                std::lock_guard<std::mutex> l(handed_lock);
                mine.swap(handed[t]);
            }
            for (void *b : mine) CRYPTO_dealloc(b, __FILE__, __LINE__);
        }
        for (void *b : live) CRYPTO_dealloc(b, __FILE__, __LINE__);
    };
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; ++t)
        tasks.emplace_back([&, t] {
            vnr_area_guard g(area);
            ASSERT_EQ(0, RegisterTaskTagList(nullptr));
            work(t);
            UnregisterTaskTagList(nullptr);
        });
    for (auto &t : tasks) t.join();
    for (auto &h : handed)
        for (void *b : h) CRYPTO_dealloc(b, __FILE__, __LINE__);
}

#if defined(__SANITIZE_ADDRESS__)
// The cache keeps what it holds unaddressable: a use after free, or past the
// size asked for, is reported although the memory stays with the library.
TEST_F(MemTest, AddressSanitizerSeesIntoTheCache) {
    auto *p = static_cast<volatile unsigned char *>(CRYPTO_alloc(40, __FILE__, __LINE__));
    EXPECT_DEATH(p[40] = 1, "use-after-poison");
    // Shrunk within its class, the block stays in place and its end moves.
    ASSERT_EQ(p, CRYPTO_resize(const_cast<unsigned char *>(p), 34, __FILE__, __LINE__));
    EXPECT_DEATH(p[34] = 1, "use-after-poison");
    CRYPTO_dealloc(const_cast<unsigned char *>(p), __FILE__, __LINE__);
    EXPECT_DEATH(p[0] = 1, "use-after-poison");
}
#endif

TEST(MemWipe, WipesEveryByteForAllSizesAndOffsets) {
    unsigned char buf[64];
    for (size_t off = 0; off < 8; ++off) {
        for (size_t n = 0; n + off <= 40; ++n) {
            std::memset(buf, 0xFF, sizeof buf);
            VELNOR_wipe(buf + off, n);
            for (size_t i = 0; i < sizeof buf; ++i)
                ASSERT_EQ((i >= off && i < off + n) ? 0 : 0xFF, buf[i]) << off << "," << n << "," << i;
        }
    }
}

TEST(MemCompare, ConstantTimeComparison) {
    const unsigned char a[] = {1, 2, 3, 4, 5};
    const unsigned char b[] = {1, 2, 3, 4, 6};
    EXPECT_EQ(0, CRYPTO_compare_const_time(a, b, 0));
    EXPECT_EQ(0, CRYPTO_compare_const_time(a, b, 4));
    EXPECT_EQ(1, CRYPTO_compare_const_time(a, b, 5));
    const unsigned char c[] = {0x80};
    const unsigned char d[] = {0x00};
    EXPECT_EQ(1, CRYPTO_compare_const_time(c, d, 1));
}

TEST_F(MemTest, TheSecureHeapIsOrdinaryMemory) {
    EXPECT_EQ(0, CRYPTO_secheap_init(4096, 32));
    EXPECT_EQ(0, CRYPTO_secheap_initialized());
    auto *p = static_cast<unsigned char *>(CRYPTO_secheap_alloc_zeroed(24, __FILE__, __LINE__));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(0, p[i]);
    EXPECT_EQ(0, CRYPTO_secheap_allocated(p));
    EXPECT_EQ(0u, CRYPTO_secheap_actual_size(p));
    EXPECT_EQ(0u, CRYPTO_secheap_used());
    CRYPTO_secheap_dealloc_wiped(p, 24, __FILE__, __LINE__);
    CRYPTO_secheap_dealloc_wiped(nullptr, 24, __FILE__, __LINE__);
    EXPECT_EQ(0, CRYPTO_secheap_done());
}

}  // namespace
