// The simulated platform: tag lists with their controls, pools and mutexes.

#include "platform/sim.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Left undefined in other builds. The preprocessor reads an undefined name in #if as 0, so the
// address checks further down drop out there and the rest of the pool test still runs.
#define SIM_TEST_ASAN 1
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Each control tag appears once. TAG_IGNORE is passed over, TAG_SKIP with 1 also drops the one
// item after it, and TAG_MORE carries on in tail without coming back. The walk therefore yields 1,
// 3 and 5; tag 2 was skipped and tag 99 lies behind TAG_DONE.
TEST(Utility, NextTagItemFollowsTheControls) {
    UtilityIFace *u = reinterpret_cast<UtilityIFace *>(
        sim_exec()->GetInterface(sim_exec(), sim_exec()->OpenLibrary(sim_exec(), "utility.library", 50),
                                 "main", 1, nullptr));
    ASSERT_NE(nullptr, u);
    TagItem tail[] = {{TAG_USER + 5, 5}, {TAG_DONE, 0}, {TAG_USER + 99, 99}};
    TagItem list[] = {{TAG_USER + 1, 1}, {TAG_IGNORE, 0}, {TAG_SKIP, 1}, {TAG_USER + 2, 2},
                      {TAG_USER + 3, 3}, {TAG_MORE, reinterpret_cast<uintptr_t>(tail)}};
    std::vector<uintptr_t> seen;
    // The cursor is a separate variable because NextTagItem moves it forward on each call, while
    // list itself is still needed for the look-ups below.
    const TagItem *st = list;
    while (TagItem *ti = u->NextTagItem(u, &st)) seen.push_back(ti->ti_Data);
    EXPECT_EQ((std::vector<uintptr_t>{1, 3, 5}), seen);
    EXPECT_EQ(3u, u->GetTagData(u, TAG_USER + 3, 0, list));
    // Tag 2 is physically in the array with the value 2. Getting the fallback 7 shows that the
    // look-up obeys TAG_SKIP instead of scanning the raw items.
    EXPECT_EQ(7u, u->GetTagData(u, TAG_USER + 2, 7, list));
    EXPECT_EQ(nullptr, u->FindTagItem(u, TAG_USER + 99, list));
}

// Four threads make 1,000 allocations each and give back the 500 with an odd index, so 4,000
// allocations less 2,000 frees leave 2,000 live blocks. A lost update in the shared pool would
// change that count.
TEST(Exec, PoolsAreSafeForConcurrentUseAndFreeEverything) {
    ExecIFace *e = sim_exec();
    APTR pool = e->AllocSysObject(e, ASOT_MEMPOOL, nullptr);
    ASSERT_NE(nullptr, pool);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                void *p = e->AllocPooled(e, pool, 32);
                if (i % 2) e->FreePooled(e, pool, p, 32);
            }
        });
    // The count and the release of the pool must wait for the joins, since the threads use the
    // pool until they end.
    for (auto &t : ts) t.join();
    EXPECT_EQ(2000, sim_pool_live_blocks(pool));
    e->FreeSysObject(e, ASOT_MEMPOOL, pool);  // frees the 2,000 blocks left
}

// Small blocks are carved from puddles, larger ones stand alone; every block
// is aligned, keeps its bytes whatever is allocated beside it, and a freed
// block serves the next request of its size, even when the size given back
// at FreePooled is not the one asked for.
TEST(Exec, PoolsCarveSmallBlocksFromPuddles) {
    ExecIFace *e = sim_exec();
    const TagItem tags[] = {{ASOPOOL_Puddle, 256}, {ASOPOOL_Threshold, 64}, {TAG_DONE, 0}};
    APTR pool = e->AllocSysObject(e, ASOT_MEMPOOL, tags);
    ASSERT_NE(nullptr, pool);
    struct Block {
        unsigned char *p;
        uint32 size;
    };
    std::vector<Block> blocks;
    // The sizes sit on both sides of the 64-byte threshold and the 256-byte puddle, with zero
    // included. Their order matters: size number s fills blocks[s * 20] to blocks[s * 20 + 19],
    // and the later look-ups of 48 bytes (5) and 5000 bytes (11) count on it.
    for (uint32 size : {0u, 1u, 15u, 16u, 17u, 48u, 63u, 64u, 65u, 240u, 300u, 5000u}) {
        for (int i = 0; i < 20; ++i) {
            auto *p = static_cast<unsigned char *>(e->AllocPooled(e, pool, size));
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t)) << size;
            // Twelve sizes with 20 blocks each make 240 blocks, so the low byte of the index is
            // different for every block and a mismatch points to a foreign write.
            std::memset(p, static_cast<int>(blocks.size() & 0xFF), size);
            blocks.push_back({p, size});
        }
    }
    // Runs only after the last allocation, so damage done to an early block by a later neighbour
    // is seen too.
    for (size_t i = 0; i < blocks.size(); ++i)
        for (uint32 j = 0; j < blocks[i].size; ++j)
            ASSERT_EQ(static_cast<unsigned char>(i & 0xFF), blocks[i].p[j]) << "block " << i << " byte " << j;
    EXPECT_EQ(static_cast<long>(blocks.size()), sim_pool_live_blocks(pool));
    sim_pool_counting_off();

    void *small = blocks[5 * 20].p;  // 48 bytes
#if SIM_TEST_ASAN
    // The bytes in front of a carved block (its tag) and a freed block are
    // unaddressable.
    EXPECT_TRUE(__asan_address_is_poisoned(blocks[5 * 20 + 1].p - 1));
    EXPECT_FALSE(__asan_address_is_poisoned(blocks[5 * 20 + 1].p));
    // This free is paired with the allocation two steps on, which returns the same block. It is
    // live again when the common code below frees it.
    e->FreePooled(e, pool, small, 48);
    EXPECT_TRUE(__asan_address_is_poisoned(small));
    EXPECT_EQ(small, e->AllocPooled(e, pool, 48));
#endif
    // The block was requested as 48 bytes and goes back as 0. The same address for the next
    // 48-byte request shows that it was filed under its real size.
    e->FreePooled(e, pool, small, 0);
    EXPECT_EQ(small, e->AllocPooled(e, pool, 48));
    e->FreePooled(e, pool, small, 48);
    e->FreePooled(e, pool, blocks[11 * 20].p, 5000);  // a large block
    e->FreeSysObject(e, ASOT_MEMPOOL, pool);  // frees the puddles and the large blocks left
}

// Obtain and the successful attempt make the owner hold the mutex twice, so two releases are
// needed before another thread can take it.
TEST(Exec, MutexesAreRecursiveAndAttemptNeverBlocks) {
    ExecIFace *e = sim_exec();
    APTR m = e->AllocSysObject(e, ASOT_MUTEX, nullptr);
    e->MutexObtain(e, m);
    EXPECT_TRUE(e->MutexAttempt(e, m));
    // Starts as true so that the false expected below has to come from the attempt itself.
    bool other = true;
    // The attempt needs a second thread because the owner would simply succeed again. The mutex is
    // held during the join, so an attempt that blocked would hang the test here.
    std::thread([&] { other = e->MutexAttempt(e, m); }).join();
    EXPECT_FALSE(other);
    e->MutexRelease(e, m);
    e->MutexRelease(e, m);
    std::thread([&] {
        other = e->MutexAttempt(e, m);
        // The thread that took the mutex also gives it back, which leaves it unowned when it is
        // freed below.
        if (other) e->MutexRelease(e, m);
    }).join();
    EXPECT_TRUE(other);
    e->FreeSysObject(e, ASOT_MUTEX, m);
}

TEST(Exec, EveryThreadIsATaskWithAStableIdentity) {
    ExecIFace *e = sim_exec();
    Task *me = e->FindTask(e, nullptr);
    EXPECT_EQ(me, e->FindTask(e, nullptr));
    Task *other = nullptr;
    std::thread([&] { other = e->FindTask(e, nullptr); }).join();
    EXPECT_NE(me, other);
}

// A four-byte buffer has room for three characters and the terminator, so "abcdef" is cut to
// "abc". The result is 3, the number of characters stored, and not the full length 6.
TEST(Dos, GetVarTruncatesAndReportsMissingVariables) {
    ExecIFace *e = sim_exec();
    auto *dos = reinterpret_cast<DOSIFace *>(
        e->GetInterface(e, e->OpenLibrary(e, "dos.library", 52), "main", 1, nullptr));
    setenv("VNR_SIM_VAR", "abcdef", 1);
    char buf[4];
    EXPECT_EQ(3, dos->GetVar(dos, "VNR_SIM_VAR", buf, sizeof buf, GVF_BINARY_VAR));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ(-1, dos->GetVar(dos, "VNR_SIM_NO_VAR", buf, sizeof buf, 0));
    // IoErr is read directly after the failing call, before another DOS call can change it.
    EXPECT_EQ(ERROR_OBJECT_NOT_FOUND, dos->IoErr(dos));
    // AddPart adds no slash after a volume name that ends in a colon, but puts one between
    // directory and file, as "a/b" plus "c" shows.
    char path[32] = "Dravik:";
    EXPECT_TRUE(dos->AddPart(dos, path, "velnor.cnf", sizeof path));
    EXPECT_STREQ("Dravik:velnor.cnf", path);
    char dir[32] = "a/b";
    EXPECT_TRUE(dos->AddPart(dos, dir, "c", sizeof dir));
    EXPECT_STREQ("a/b/c", dir);
    unsetenv("VNR_SIM_VAR");
}

}  // namespace
