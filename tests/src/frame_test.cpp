// The library as a program sees it: loading, opening, the interfaces and
// closing, through the built library file.

#include "library_fixture.h"

#include "dravik/slot_map.h"
#include "internal/frame.h"

#include <set>
#include <thread>
#include <vector>

using namespace vnrtest;

namespace {

int opener_id(const Opener &o) { return reinterpret_cast<const OPENER_BASE *>(o.base)->opener_id; }

class FrameTest : public ::testing::Test {
protected:
    void TearDown() override { expunge_library(); }
};

TEST_F(FrameTest, TwoOpensGiveTwoBasesWithTheirOwnIdentifiersAndState) {
    Opener a, b;
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    EXPECT_NE(a.base, b.base);
    EXPECT_NE(a.iface, b.iface);
    EXPECT_NE(a.iface->Data.EnvironmentPointer, b.iface->Data.EnvironmentPointer);
    EXPECT_EQ(1, opener_id(a));
    EXPECT_EQ(2, opener_id(b));
    ASSERT_EQ(0, a.register_task());
    ASSERT_EQ(0, b.register_task());

    // Allocating through the first opener ends its allocator customisation;
    // the second opener's state is untouched.
    void *p = a.iface->CRYPTO_alloc(a.iface, 16, __FILE__, __LINE__);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, a.iface->CRYPTO_set_allocator(a.iface, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, b.iface->CRYPTO_set_allocator(b.iface, nullptr, nullptr, nullptr));
    a.iface->CRYPTO_dealloc(a.iface, p, __FILE__, __LINE__);

    b.unregister_task();
    a.unregister_task();
    EXPECT_FALSE(b.close());
    EXPECT_FALSE(a.close());
}

TEST_F(FrameTest, OpenerIdentifiersOnlyGrow) {
    Opener a, b;
    ASSERT_TRUE(a.open());
    int first = opener_id(a);
    a.close();
    ASSERT_TRUE(b.open());
    EXPECT_EQ(first + 1, opener_id(b));
    b.close();
}

TEST_F(FrameTest, FixedAndReservedEntriesReturnZero) {
    Opener a;
    ASSERT_TRUE(a.open());
    ASSERT_EQ(0, a.register_task());
    std::set<unsigned> assigned(std::begin(dravik_assigned_slots), std::end(dravik_assigned_slots));
    auto *vectors = reinterpret_cast<Interface *>(a.iface)->Vectors;
    EXPECT_EQ(unsigned(DRAVIK_MAIN_VECTORS), a.iface->Data.NumVectors);
    EXPECT_EQ(0u, a.iface->Obtain(a.iface));
    EXPECT_EQ(0u, a.iface->Release(a.iface));
    int reserved = 0;
    for (unsigned e = 4; e < DRAVIK_MAIN_VECTORS; ++e) {
        if (assigned.count(e)) continue;
        auto fn = reinterpret_cast<uintptr_t (*)(DravikIFace *, uintptr_t, uintptr_t)>(vectors[e]);
        ASSERT_NE(nullptr, reinterpret_cast<void *>(fn)) << "entry " << e;
        ASSERT_EQ(0u, fn(a.iface, 0x1234, 0x5678)) << "entry " << e;
        ++reserved;
    }
    for (unsigned e = 9; e <= 17; ++e) EXPECT_EQ(0u, assigned.count(e)) << e;
    EXPECT_GT(reserved, 9);
    a.unregister_task();
    a.close();
}

TEST_F(FrameTest, TheVariadicRegistrationFormGathersItsTags) {
    Opener a;
    ASSERT_TRUE(a.open());
    DravikIFace *main = nullptr;
    Library *base = nullptr;
    ASSERT_EQ(0, a.iface->RegisterTaskTags(a.iface, TASKTAG_GetMainInterface, &main,
                                           TASKTAG_GetLibraryBase, &base, TAG_DONE));
    EXPECT_EQ(a.iface, main);
    EXPECT_EQ(a.base, base);
    EXPECT_EQ(0, a.iface->UnregisterTaskTags(a.iface, TAG_DONE));
    a.close();
}

TEST_F(FrameTest, ManagerInterfaceCountsReferencesAtomically) {
    Opener a;
    ASSERT_TRUE(a.open());
    ExecIFace *exec = sim_exec();
    Interface *mgr = exec->GetInterface(exec, a.base, "__library", 1, nullptr);
    ASSERT_NE(nullptr, mgr);
    auto obtain = reinterpret_cast<uint32 (*)(Interface *)>(mgr->Vectors[0]);
    auto release = reinterpret_cast<uint32 (*)(Interface *)>(mgr->Vectors[1]);
    uint32 n = obtain(mgr);
    EXPECT_EQ(n - 1, release(mgr));
    exec->DropInterface(exec, mgr);
    a.close();
}

TEST_F(FrameTest, PendingExpungeRemovesTheLibraryAtTheLastClose) {
    ExecIFace *exec = sim_exec();
    Opener a, b;
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    Library *primary = exec->FindLibrary(exec, DRAVIK_LIBRARY_NAME);
    ASSERT_NE(nullptr, primary);
    EXPECT_EQ(2, primary->lib_OpenCnt);
    // Still open: the expunge is only marked.
    EXPECT_FALSE(exec->RemLibrary(exec, primary));
    EXPECT_TRUE(primary->lib_Flags & LIBF_DELEXP);
    EXPECT_TRUE(sim_image_loaded(DRAVIK_LIBRARY_NAME));
    EXPECT_FALSE(b.close());
    EXPECT_TRUE(sim_image_loaded(DRAVIK_LIBRARY_NAME));
    // The last Close hands the segment list back and the image is unloaded.
    EXPECT_TRUE(a.close());
    EXPECT_FALSE(sim_image_loaded(DRAVIK_LIBRARY_NAME));
    EXPECT_EQ(nullptr, exec->FindLibrary(exec, DRAVIK_LIBRARY_NAME));
}

TEST_F(FrameTest, AnOpenClearsAPendingExpunge) {
    ExecIFace *exec = sim_exec();
    Opener a, b;
    ASSERT_TRUE(a.open());
    Library *primary = exec->FindLibrary(exec, DRAVIK_LIBRARY_NAME);
    EXPECT_FALSE(exec->RemLibrary(exec, primary));
    ASSERT_TRUE(b.open());
    EXPECT_FALSE(primary->lib_Flags & LIBF_DELEXP);
    EXPECT_FALSE(a.close());
    EXPECT_FALSE(b.close());
    EXPECT_TRUE(sim_image_loaded(DRAVIK_LIBRARY_NAME));
}

TEST_F(FrameTest, ConcurrentOpensAndClosesKeepTheCountsRight) {
    ExecIFace *exec = sim_exec();
    Opener keep;
    ASSERT_TRUE(keep.open());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 10; ++i) {
                Opener o;
                if (!o.open()) return;
                o.register_task();
                o.unregister_task();
                o.close();
            }
        });
    }
    for (auto &t : threads) t.join();
    Library *primary = exec->FindLibrary(exec, DRAVIK_LIBRARY_NAME);
    EXPECT_EQ(1, primary->lib_OpenCnt);
    EXPECT_EQ(0u, reinterpret_cast<OPENER_BASE *>(primary)->task_table->used);
    keep.close();
}

}  // namespace
