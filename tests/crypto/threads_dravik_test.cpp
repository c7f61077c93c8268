// Thread primitives: run-once (nested; finished controls taking no lock;
// controls independent of each other), thread-local values kept per task,
// locks between tasks, atomic operations under a lock, read-copy-update
// with deferred callbacks, and the calls that are not available.

#include "test_helpers.h"

#include "dravik/crypto_threads.h"
#include "dravik/tasktags.h"
#include "internal/frame.h"
#include "internal/lhash.h"
#include "internal/threads.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace vnrtest;

namespace {

class ThreadsTest : public UnitTest {};

// Run-once routines record their order; they live in the test, not in the
// library, so plain statics are fine here.
std::vector<int> g_ran;
VNR_ONCE g_outer, g_inner;
void inner_routine() { g_ran.push_back(2); }
void outer_routine() {
    g_ran.push_back(1);
    CRYPTO_once_run(&g_inner, inner_routine);
    g_ran.push_back(3);
}

TEST_F(ThreadsTest, NestedRunOnceCompletesAndRunsEachRoutineOnce) {
    g_ran.clear();
    g_outer = g_inner = VNR_ONCE_STATIC_INIT;
    EXPECT_EQ(1, CRYPTO_once_run(&g_outer, outer_routine));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), g_ran);
    EXPECT_EQ(1, g_outer);
    EXPECT_EQ(1, g_inner);
    EXPECT_EQ(1, CRYPTO_once_run(&g_outer, outer_routine));
    EXPECT_EQ(1, CRYPTO_once_run(&g_inner, inner_routine));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), g_ran);
    // Another task of the opener does not run it again either.
    on_other_task(opener->area(), [] { CRYPTO_once_run(&g_outer, outer_routine); });
    EXPECT_EQ(3u, g_ran.size());
}

// Two tasks, each waiting for the other inside or around a run-once call:
// they finish only when a finished control takes no lock and an unfinished
// one waits for its own routine alone.
std::atomic<int> g_phase;
VNR_LOCK *g_held;
VNR_ONCE g_finished, g_slow, g_quick;
void nothing() {}
void until_phase(int p) {
    while (g_phase.load() < p) std::this_thread::yield();
}
// Runs while the other task holds g_held, then takes it.
void waits_for_the_held_lock() {
    g_phase = 1;
    until_phase(2);
    CRYPTO_lock_write(g_held);
    CRYPTO_lock_release(g_held);
}
// Runs only once the other task's quick routine has run.
void waits_for_the_quick_routine() {
    g_phase = 1;
    until_phase(2);
}
void quick() { g_phase = 2; }

TEST_F(ThreadsTest, FinishedRunOnceTakesNoLock) {
    g_phase = 0;
    g_finished = g_slow = VNR_ONCE_STATIC_INIT;
    CRYPTO_once_run(&g_finished, nothing);
    g_held = CRYPTO_lock_create();
    ASSERT_NE(nullptr, g_held);
    on_tasks_at_once(opener->area(), 2, [](int i) {
        if (i == 0) {
            CRYPTO_once_run(&g_slow, waits_for_the_held_lock);
            return;
        }
        CRYPTO_lock_write(g_held);
        until_phase(1);
        g_phase = 2;
        // The other task is inside a routine and waits for this lock.
        EXPECT_EQ(1, CRYPTO_once_run(&g_finished, nothing));
        CRYPTO_lock_release(g_held);
    });
    EXPECT_EQ(1, g_slow);
    CRYPTO_lock_destroy(g_held);
}

TEST_F(ThreadsTest, EachControlWaitsForItsOwnRoutineOnly) {
    g_phase = 0;
    g_slow = g_quick = VNR_ONCE_STATIC_INIT;
    on_tasks_at_once(opener->area(), 2, [](int i) {
        if (i == 0) {
            CRYPTO_once_run(&g_slow, waits_for_the_quick_routine);
        } else {
            until_phase(1);
            CRYPTO_once_run(&g_quick, quick);
        }
    });
    EXPECT_EQ(1, g_slow);
    EXPECT_EQ(1, g_quick);
    // Every task that waited for a routine returns once it has run, and the
    // routine ran once.
    static std::atomic<int> runs;
    static VNR_ONCE shared;
    runs = 0;
    shared = VNR_ONCE_STATIC_INIT;
    on_tasks_at_once(opener->area(), 8, [](int) {
        CRYPTO_once_run(&shared, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            runs.fetch_add(1);
        });
        EXPECT_EQ(1, runs.load());
    });
    EXPECT_EQ(1, runs.load());
    EXPECT_EQ(nullptr, vnr_g().frame.once_waits);  // nothing left waiting
}

TEST_F(ThreadsTest, ThreadLocalValuesAreKeptPerTask) {
    VNR_TLS_KEY key = nullptr;
    EXPECT_EQ(nullptr, CRYPTO_tls_get(&key));  // never created
    EXPECT_EQ(0, CRYPTO_tls_set(&key, &key));
    ASSERT_EQ(1, CRYPTO_tls_key_create(&key, nullptr));
    EXPECT_EQ(nullptr, CRYPTO_tls_get(&key));

    int mine = 1, theirs = 2;
    EXPECT_EQ(1, CRYPTO_tls_set(&key, &mine));
    void *seen_before = &key, *seen_after = nullptr;
    on_other_task(opener->area(), [&] {
        seen_before = CRYPTO_tls_get(&key);
        EXPECT_EQ(1, CRYPTO_tls_set(&key, &theirs));
        seen_after = CRYPTO_tls_get(&key);
    });
    EXPECT_EQ(nullptr, seen_before);
    EXPECT_EQ(&theirs, seen_after);
    EXPECT_EQ(&mine, CRYPTO_tls_get(&key));
    EXPECT_EQ(2u, VELNOR_lh_count(key->table));

    // Replacing keeps one entry per task.
    EXPECT_EQ(1, CRYPTO_tls_set(&key, &theirs));
    EXPECT_EQ(&theirs, CRYPTO_tls_get(&key));
    EXPECT_EQ(2u, VELNOR_lh_count(key->table));
    EXPECT_EQ(1, CRYPTO_tls_key_destroy(&key));
    EXPECT_EQ(nullptr, key);
    EXPECT_EQ(0, CRYPTO_tls_key_destroy(&key));
}

// A task remembers the value it read or set last; the memory of a destroyed
// key is not taken for the key made in its place (the allocator hands the
// same block back), and one opener's memory is not another's.
TEST_F(ThreadsTest, RememberedValuesDoNotOutliveTheirKey) {
    VNR_TLS_KEY key = nullptr;
    int value = 1;
    ASSERT_EQ(1, CRYPTO_tls_key_create(&key, nullptr));
    ASSERT_EQ(1, CRYPTO_tls_set(&key, &value));
    EXPECT_EQ(&value, CRYPTO_tls_get(&key));
    ASSERT_EQ(1, CRYPTO_tls_key_destroy(&key));
    // Made again in the block just freed (the task's block cache gives it
    // back): the case the memory must not mistake.
    ASSERT_EQ(1, CRYPTO_tls_key_create(&key, nullptr));
    EXPECT_EQ(nullptr, CRYPTO_tls_get(&key));
    ASSERT_EQ(1, CRYPTO_tls_set(&key, &value));
    ASSERT_EQ(1, CRYPTO_tls_set(&key, nullptr));
    EXPECT_EQ(nullptr, CRYPTO_tls_get(&key));
    ASSERT_EQ(1, CRYPTO_tls_set(&key, &value));

    // Another opener on this task, whose key may lie where this one does.
    UnitOpener other;
    ASSERT_TRUE(other.ok());
    {
        vnr_area_guard g(other.area());
        VNR_TLS_KEY theirs = nullptr;
        ASSERT_EQ(1, CRYPTO_tls_key_create(&theirs, nullptr));
        EXPECT_EQ(nullptr, CRYPTO_tls_get(&theirs));
        CRYPTO_tls_key_destroy(&theirs);
    }
    EXPECT_EQ(&value, CRYPTO_tls_get(&key));
    CRYPTO_tls_key_destroy(&key);
}

TEST_F(ThreadsTest, ClearingTheLastValueDropsTheTable) {
    VNR_TLS_KEY key = nullptr;
    ASSERT_EQ(1, CRYPTO_tls_key_create(&key, nullptr));
    int v = 7;
    EXPECT_EQ(0, CRYPTO_tls_set(&key, nullptr));  // nothing to remove
    EXPECT_EQ(1, CRYPTO_tls_set(&key, &v));
    EXPECT_NE(nullptr, key->table);
    EXPECT_EQ(1, CRYPTO_tls_set(&key, nullptr));
    EXPECT_EQ(nullptr, key->table);
    EXPECT_EQ(nullptr, CRYPTO_tls_get(&key));
    EXPECT_EQ(0, CRYPTO_tls_set(&key, nullptr));
    EXPECT_EQ(1, CRYPTO_tls_set(&key, &v));
    EXPECT_NE(nullptr, key->table);
    EXPECT_EQ(&v, CRYPTO_tls_get(&key));
    CRYPTO_tls_key_destroy(&key);
}

TEST_F(ThreadsTest, ThreadIdentities) {
    VNR_THREAD_ID me = CRYPTO_current_thread();
    EXPECT_NE(nullptr, me);
    EXPECT_EQ(1, CRYPTO_same_thread(me, CRYPTO_current_thread()));
    VNR_THREAD_ID other = nullptr;
    on_other_task(opener->area(), [&] { other = CRYPTO_current_thread(); });
    EXPECT_EQ(0, CRYPTO_same_thread(me, other));
}

TEST_F(ThreadsTest, LocksExcludeOtherTasks) {
    VNR_LOCK *lock = CRYPTO_lock_create();
    ASSERT_NE(nullptr, lock);
    EXPECT_EQ(1, CRYPTO_lock_read(lock));
    int attempted = -1;
    on_other_task(opener->area(), [&] { attempted = vnr_exec_mutex_attempt(lock); });
    EXPECT_EQ(0, attempted);
    EXPECT_EQ(1, CRYPTO_lock_release(lock));
    on_other_task(opener->area(), [&] {
        attempted = vnr_exec_mutex_attempt(lock);
        if (attempted) vnr_exec_mutex_release(lock);
    });
    EXPECT_EQ(1, attempted);
    CRYPTO_lock_destroy(lock);
    CRYPTO_lock_destroy(nullptr);
    // A missing lock is refused rather than taken.
    EXPECT_EQ(0, CRYPTO_lock_write(nullptr));
    EXPECT_EQ(0, CRYPTO_lock_release(nullptr));

    void *m = vnr_exec_mutex_new();
    ASSERT_NE(nullptr, m);
    vnr_exec_mutex_free(&m);
    EXPECT_EQ(nullptr, m);
    vnr_exec_mutex_free(&m);
}

TEST_F(ThreadsTest, AtomicOperationsUnderTheirLock) {
    VNR_LOCK *lock = CRYPTO_lock_create();
    int v = 5, r = 0;
    EXPECT_EQ(0, CRYPTO_locked_add(&v, 3, &r, nullptr));
    EXPECT_EQ(5, v);
    EXPECT_EQ(0, r);
    EXPECT_EQ(1, CRYPTO_locked_add(&v, 3, &r, lock));
    EXPECT_EQ(8, v);
    EXPECT_EQ(8, r);
    EXPECT_EQ(1, CRYPTO_locked_load_int(&v, &r, lock));
    EXPECT_EQ(8, r);

    uint64_t w = 0xFFFFFFFFu, out = 0;
    EXPECT_EQ(1, CRYPTO_locked_add64(&w, 1, &out, lock));  // carry into the high half
    EXPECT_EQ(0x100000000ull, w);
    EXPECT_EQ(0x100000000ull, out);
    EXPECT_EQ(1, CRYPTO_locked_or64(&w, 0x8000000000000001ull, &out, lock));
    EXPECT_EQ(0x8000000100000001ull, out);
    EXPECT_EQ(1, CRYPTO_locked_and64(&w, 0xFFFFFFFF00000000ull, &out, lock));
    EXPECT_EQ(0x8000000100000000ull, out);
    EXPECT_EQ(1, CRYPTO_locked_store64(&w, 42, lock));
    EXPECT_EQ(1, CRYPTO_locked_load64(&w, &out, lock));
    EXPECT_EQ(42u, out);
    uint64_t unchanged = 9;
    EXPECT_EQ(0, CRYPTO_locked_add64(&unchanged, 1, &out, nullptr));
    EXPECT_EQ(0, CRYPTO_locked_and64(&unchanged, 0, &out, nullptr));
    EXPECT_EQ(0, CRYPTO_locked_or64(&unchanged, 6, &out, nullptr));
    EXPECT_EQ(0, CRYPTO_locked_store64(&unchanged, 1, nullptr));
    EXPECT_EQ(0, CRYPTO_locked_load64(&unchanged, &out, nullptr));
    EXPECT_EQ(0, CRYPTO_locked_load_int(&v, &r, nullptr));
    EXPECT_EQ(9u, unchanged);

    // Two tasks adding at once lose no update.
    int count = 0;
    uint64_t count64 = 0;
    auto work = [&] {
        int rr;
        uint64_t r64;
        for (int i = 0; i < 2000; ++i) {
            CRYPTO_locked_add(&count, 1, &rr, lock);
            CRYPTO_locked_add64(&count64, 1, &r64, lock);
        }
    };
    vnr_area *area = opener->area();
    std::thread t([area, &work] {
        vnr_area_guard g(area);
        ASSERT_EQ(0, RegisterTaskTagList(nullptr));
        work();
        UnregisterTaskTagList(nullptr);
    });
    work();
    t.join();
    EXPECT_EQ(4000, count);
    EXPECT_EQ(4000u, count64);
    CRYPTO_lock_destroy(lock);
}

std::vector<int> g_deferred;
void note(void *data) { g_deferred.push_back(*static_cast<int *>(data)); }

TEST_F(ThreadsTest, DeferredCallbacksRunNewestFirst) {
    VNR_RCU_LOCK *l = vnr_rcu_lock_create(1, nullptr);
    ASSERT_NE(nullptr, l);
    int a = 1, b = 2, c = 3;
    g_deferred.clear();
    vnr_rcu_write_begin(l);
    EXPECT_EQ(1, vnr_rcu_defer(l, note, &a));
    EXPECT_EQ(1, vnr_rcu_defer(l, note, &b));
    EXPECT_EQ(1, vnr_rcu_defer(l, note, &c));
    vnr_rcu_write_end(l);
    EXPECT_TRUE(g_deferred.empty());
    vnr_rcu_run_deferred(l);
    EXPECT_EQ((std::vector<int>{3, 2, 1}), g_deferred);
    vnr_rcu_run_deferred(l);
    EXPECT_EQ(3u, g_deferred.size());

    // A destroyed lock never runs what is still deferred.
    EXPECT_EQ(1, vnr_rcu_defer(l, note, &a));
    vnr_rcu_lock_destroy(l);
    EXPECT_EQ(3u, g_deferred.size());
    vnr_rcu_lock_destroy(nullptr);
}

TEST_F(ThreadsTest, PublishedPointersAreSeenWhole) {
    VNR_RCU_LOCK *l = vnr_rcu_lock_create(1, nullptr);
    int x = 1, y = 2;
    void *slot = &x;
    vnr_rcu_read_begin(l);
    EXPECT_EQ(&x, vnr_rcu_load_ptr(&slot));
    vnr_rcu_read_end(l);
    void *nv = &y;
    // A reader that polls without the lock sees the old or the new pointer.
    std::thread reader([&] {
        void *p;
        do {
            p = vnr_rcu_load_ptr(&slot);
            ASSERT_TRUE(p == &x || p == &y);
        } while (p != &y);
        EXPECT_EQ(2, *static_cast<int *>(p));
    });
    vnr_rcu_write_begin(l);
    vnr_rcu_store_ptr(&slot, &nv);
    vnr_rcu_write_end(l);
    reader.join();
    vnr_rcu_lock_destroy(l);
}

TEST_F(ThreadsTest, WhatThePlatformDoesNotOffer) {
    EXPECT_EQ(nullptr, vnr_condition_new());
    VNR_CONDITION c = nullptr;
    vnr_condition_wait(c, nullptr);
    vnr_condition_wait_timeout(c, nullptr, 0);
    vnr_condition_signal(c);
    vnr_condition_broadcast(c);
    vnr_condition_free(&c);
    vnr_condition_noop();
    EXPECT_EQ(0, vnr_fork_handlers_init());
    EXPECT_EQ(0, vnr_fork_id());
}

TEST_F(ThreadsTest, CreationFailuresGiveNullOrZero) {
    sim_fail_pool_allocs_after(0);
    VNR_TLS_KEY key = nullptr;
    EXPECT_EQ(0, CRYPTO_tls_key_create(&key, nullptr));
    EXPECT_EQ(nullptr, key);
    EXPECT_EQ(nullptr, vnr_rcu_lock_create(1, nullptr));
    sim_fail_pool_allocs_after(-1);

    ASSERT_EQ(1, CRYPTO_tls_key_create(&key, nullptr));
    int v = 1;
    sim_fail_pool_allocs_after(0);
    EXPECT_EQ(0, CRYPTO_tls_set(&key, &v));
    sim_fail_pool_allocs_after(-1);
    EXPECT_EQ(nullptr, CRYPTO_tls_get(&key));
    CRYPTO_tls_key_destroy(&key);

    VNR_RCU_LOCK *l = vnr_rcu_lock_create(1, nullptr);
    sim_fail_pool_allocs_after(0);
    EXPECT_EQ(0, vnr_rcu_defer(l, note, &v));
    sim_fail_pool_allocs_after(-1);
    vnr_rcu_lock_destroy(l);
}

}  // namespace
