// The library as a program sees it: loading, opening, the interfaces and
// closing, through the built library file.

#include "library_fixture.h"

#include "dravik/slot_map.h"
#include "internal/frame.h"
#include "platform/sim.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace vnrtest;

namespace {

// An open hands back a Library pointer to the start of an OPENER_BASE, so the cast reaches the
// fields kept for that one opener.
int opener_id(const Opener &o) { return reinterpret_cast<const OPENER_BASE *>(o.base)->opener_id; }

class FrameTest : public ::testing::Test {
protected:
    // The first test expects identifiers 1 and 2 exactly, which holds only if opens made by
    // earlier tests no longer count, hence the removal after each test.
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
    // close() reports whether that close unloaded the library. No expunge is pending here, so even
    // the last close returns false.
    EXPECT_FALSE(b.close());
    EXPECT_FALSE(a.close());
}

// The allocator's entries: a registered task gets back the block it freed
// through them, from its own opener only; with memory debugging every
// allocation is a pool allocation; a replacement allocator sees every call;
// a task that is not registered allocates from the pool.
int g_replaced_calls = 0;
void *counted_alloc(size_t n, const char *, int) {
    ++g_replaced_calls;
    return malloc(n);
}
// The call is counted before free, which ignores null, so a null release is counted too.
void counted_dealloc(void *p, const char *, int) {
    ++g_replaced_calls;
    free(p);
}

TEST_F(FrameTest, TheAllocatorEntriesKeepEachOpenersBlocksForItsTasks) {
    // While pool counting is on, a freed block would not be handed out again and the p == q check
    // below could not hold.
    sim_pool_counting_off();
    Opener a, b, c;
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(c.open());
    ASSERT_EQ(0, a.register_task());
    ASSERT_EQ(0, b.register_task());
    DravikIFace *ia = a.iface, *ib = b.iface, *ic = c.iface;

    void *p = ia->CRYPTO_alloc(ia, 100, __FILE__, __LINE__);
    ASSERT_NE(nullptr, p);
    ia->CRYPTO_dealloc(ia, p, __FILE__, __LINE__);
    void *q = ia->CRYPTO_alloc(ia, 110, __FILE__, __LINE__);  // the same class
    EXPECT_EQ(p, q);
    ia->CRYPTO_dealloc(ia, q, __FILE__, __LINE__);
    // At this point q lies free in the first opener's cache, and the second opener must not be
    // given it. Filling r and then getting q back as s shows that the two openers' blocks stay
    // apart.
    void *r = ib->CRYPTO_alloc(ib, 100, __FILE__, __LINE__);
    ASSERT_NE(nullptr, r);
    EXPECT_NE(q, r);
    std::memset(r, 0x5A, 100);
    void *s = ia->CRYPTO_alloc(ia, 100, __FILE__, __LINE__);
    EXPECT_EQ(q, s);
    ib->CRYPTO_dealloc(ib, r, __FILE__, __LINE__);

    // Memory debugging: a countdown fails the allocation although a cached
    // block of its class is at hand.
    ia->CRYPTO_dealloc(ia, s, __FILE__, __LINE__);
    // Zero lets no further pool allocation succeed, and -1 ends the countdown. Counting is then
    // switched off again so that t is allocated the ordinary way.
    sim_fail_pool_allocs_after(0);
    EXPECT_EQ(nullptr, ia->CRYPTO_alloc(ia, 100, __FILE__, __LINE__));
    sim_fail_pool_allocs_after(-1);
    sim_pool_counting_off();
    void *t = ia->CRYPTO_alloc(ia, 100, __FILE__, __LINE__);
    EXPECT_NE(nullptr, t);
    ia->CRYPTO_dealloc(ia, t, __FILE__, __LINE__);

    // A replacement allocator of an opener that has not allocated yet.
    ASSERT_EQ(1, ic->CRYPTO_set_allocator(ic, counted_alloc, nullptr, counted_dealloc));
    ASSERT_EQ(0, c.register_task());
    // Reset after registering, so that calls made during registration are not counted.
    g_replaced_calls = 0;
    void *u = ic->CRYPTO_alloc(ic, 64, __FILE__, __LINE__);
    ASSERT_NE(nullptr, u);
    ic->CRYPTO_dealloc(ic, u, __FILE__, __LINE__);
    ic->CRYPTO_dealloc(ic, nullptr, __FILE__, __LINE__);
    // One allocation, one release of u and one release of null make 3: the entry passes a null
    // pointer on to the replacement instead of dropping it.
    EXPECT_EQ(3, g_replaced_calls);
    c.unregister_task();

    // A task registered with no opener, and a size past the classes.
    std::thread other([&] {
        // This thread uses the first opener's interface without registering, so even the sizes 16
        // and 100, which have classes, come from the pool.
        for (size_t n : {size_t{16}, size_t{100}, size_t{5000}}) {
            void *v = ia->CRYPTO_alloc(ia, n, __FILE__, __LINE__);
            ASSERT_NE(nullptr, v);
            std::memset(v, 1, n);
            ia->CRYPTO_dealloc(ia, v, __FILE__, __LINE__);
        }
        // A size of zero yields null, and releasing null is accepted.
        EXPECT_EQ(nullptr, ia->CRYPTO_alloc(ia, 0, __FILE__, __LINE__));
        ia->CRYPTO_dealloc(ia, nullptr, __FILE__, __LINE__);
    });
    // The thread uses ia, so it must end before the first opener is closed.
    other.join();

    b.unregister_task();
    a.unregister_task();
    c.close();
    b.close();
    a.close();
}

TEST_F(FrameTest, OpenerIdentifiersOnlyGrow) {
    Opener a, b;
    ASSERT_TRUE(a.open());
    int first = opener_id(a);
    a.close();
    ASSERT_TRUE(b.open());
    // Closing the first opener does not give its number back. The library stays loaded between the
    // two opens, so its counter carries on: after 1 comes 2.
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
    // Entries 0 to 3 are the standard ones that begin an interface, with Obtain and Release
    // checked above by name, so the search for reserved entries starts at 4.
    for (unsigned e = 4; e < DRAVIK_MAIN_VECTORS; ++e) {
        if (assigned.count(e)) continue;
        auto fn = reinterpret_cast<uintptr_t (*)(DravikIFace *, uintptr_t, uintptr_t)>(vectors[e]);
        // Checked before the call, since ASSERT leaves the test rather than jumping through a null
        // vector. The nonzero arguments below make sure a zero result is not just an argument
        // handed back.
        ASSERT_NE(nullptr, reinterpret_cast<void *>(fn)) << "entry " << e;
        ASSERT_EQ(0u, fn(a.iface, 0x1234, 0x5678)) << "entry " << e;
        ++reserved;
    }
    for (unsigned e = 9; e <= 17; ++e) EXPECT_EQ(0u, assigned.count(e)) << e;
    // Entries 9 to 17 account for nine, so a count above 9 means there are reserved entries
    // outside that range as well.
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
    // A list holding nothing but TAG_DONE is valid here.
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
    // Both entries return the count after their change: with one reference held, obtain gives 2
    // and release gives 1 again.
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
    // The primary base found by name is where opens are counted, whichever opener made them; two
    // opens give 2.
    Library *primary = exec->FindLibrary(exec, DRAVIK_LIBRARY_NAME);
    ASSERT_NE(nullptr, primary);
    EXPECT_EQ(2, primary->lib_OpenCnt);
    // Still open: the expunge is only marked.
    EXPECT_FALSE(exec->RemLibrary(exec, primary));
    EXPECT_TRUE(primary->lib_Flags & LIBF_DELEXP);
    EXPECT_TRUE(sim_image_loaded(DRAVIK_LIBRARY_NAME));
    // This close takes the count from 2 to 1, so the marked expunge has to wait.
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
    // With the mark cleared by the second open, neither close unloads the image, not even the one
    // that brings the count to zero.
    EXPECT_FALSE(a.close());
    EXPECT_FALSE(b.close());
    EXPECT_TRUE(sim_image_loaded(DRAVIK_LIBRARY_NAME));
}

TEST_F(FrameTest, ConcurrentOpensAndClosesKeepTheCountsRight) {
    ExecIFace *exec = sim_exec();
    Opener keep;
    // This opener holds one open throughout and never registers a task. After the threads' 4 x 10
    // paired rounds, the open count must therefore be back at 1 and the task table empty.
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
    // The counts below are settled only once every thread has finished.
    for (auto &t : threads) t.join();
    Library *primary = exec->FindLibrary(exec, DRAVIK_LIBRARY_NAME);
    EXPECT_EQ(1, primary->lib_OpenCnt);
    EXPECT_EQ(0u, reinterpret_cast<OPENER_BASE *>(primary)->task_table->used);
    keep.close();
}

}  // namespace
