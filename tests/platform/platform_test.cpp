// The simulated platform: tag lists with their controls, pools and mutexes.

#include "platform/sim.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Utility, NextTagItemFollowsTheControls) {
    UtilityIFace *u = reinterpret_cast<UtilityIFace *>(
        sim_exec()->GetInterface(sim_exec(), sim_exec()->OpenLibrary(sim_exec(), "utility.library", 50),
                                 "main", 1, nullptr));
    ASSERT_NE(nullptr, u);
    TagItem tail[] = {{TAG_USER + 5, 5}, {TAG_DONE, 0}, {TAG_USER + 99, 99}};
    TagItem list[] = {{TAG_USER + 1, 1}, {TAG_IGNORE, 0}, {TAG_SKIP, 1}, {TAG_USER + 2, 2},
                      {TAG_USER + 3, 3}, {TAG_MORE, reinterpret_cast<uintptr_t>(tail)}};
    std::vector<uintptr_t> seen;
    const TagItem *st = list;
    while (TagItem *ti = u->NextTagItem(u, &st)) seen.push_back(ti->ti_Data);
    EXPECT_EQ((std::vector<uintptr_t>{1, 3, 5}), seen);
    EXPECT_EQ(3u, u->GetTagData(u, TAG_USER + 3, 0, list));
    EXPECT_EQ(7u, u->GetTagData(u, TAG_USER + 2, 7, list));
    EXPECT_EQ(nullptr, u->FindTagItem(u, TAG_USER + 99, list));
}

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
    for (auto &t : ts) t.join();
    EXPECT_EQ(2000, sim_pool_live_blocks(pool));
    e->FreeSysObject(e, ASOT_MEMPOOL, pool);  // frees the 2,000 blocks left
}

TEST(Exec, MutexesAreRecursiveAndAttemptNeverBlocks) {
    ExecIFace *e = sim_exec();
    APTR m = e->AllocSysObject(e, ASOT_MUTEX, nullptr);
    e->MutexObtain(e, m);
    EXPECT_TRUE(e->MutexAttempt(e, m));
    bool other = true;
    std::thread([&] { other = e->MutexAttempt(e, m); }).join();
    EXPECT_FALSE(other);
    e->MutexRelease(e, m);
    e->MutexRelease(e, m);
    std::thread([&] {
        other = e->MutexAttempt(e, m);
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

TEST(Dos, GetVarTruncatesAndReportsMissingVariables) {
    ExecIFace *e = sim_exec();
    auto *dos = reinterpret_cast<DOSIFace *>(
        e->GetInterface(e, e->OpenLibrary(e, "dos.library", 52), "main", 1, nullptr));
    setenv("VNR_SIM_VAR", "abcdef", 1);
    char buf[4];
    EXPECT_EQ(3, dos->GetVar(dos, "VNR_SIM_VAR", buf, sizeof buf, GVF_BINARY_VAR));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ(-1, dos->GetVar(dos, "VNR_SIM_NO_VAR", buf, sizeof buf, 0));
    EXPECT_EQ(ERROR_OBJECT_NOT_FOUND, dos->IoErr(dos));
    char path[32] = "Dravik:";
    EXPECT_TRUE(dos->AddPart(dos, path, "velnor.cnf", sizeof path));
    EXPECT_STREQ("Dravik:velnor.cnf", path);
    char dir[32] = "a/b";
    EXPECT_TRUE(dos->AddPart(dos, dir, "c", sizeof dir));
    EXPECT_STREQ("a/b/c", dir);
    unsetenv("VNR_SIM_VAR");
}

}  // namespace
