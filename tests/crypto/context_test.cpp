// Library contexts: the global and per-task defaults, the part indices,
// refusals to free a default, clean failure at every set-up step, and the
// separation of two openers.

#include "unit_fixture.h"

#include "dravik/context.h"
#include "internal/context.h"
#include "dravik/err.h"

#include <string>
#include <thread>

using namespace vnrtest;

namespace {

// Drives library contexts through creation, use as a task's default, part lookup and release,
// checking along the way which context a null argument stands for. The defaults test is one chain
// of states: each call that sets a default returns the one in force before it, and the checks that
// follow depend on that change. The set-up test makes creation fail at one allocation after
// another until it succeeds. The last test leaves the fixture aside and builds two openers of its
// own.
class ContextTest : public UnitTest {};

TEST_F(ContextTest, GlobalAndTaskDefaults) {
    VNR_LIB_CTX *global = VNR_LIB_CTX_get0_global_default();
    ASSERT_NE(nullptr, global);
    EXPECT_EQ(global, vnr_lib_ctx_resolve(nullptr));
    EXPECT_STREQ("Global default library context", vnr_lib_ctx_describe(nullptr));
    EXPECT_TRUE(vnr_lib_ctx_is_global_default(nullptr));

    VNR_LIB_CTX *x = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, x);
    EXPECT_FALSE(vnr_lib_ctx_is_default(x));
    EXPECT_STREQ("Non-default library context", vnr_lib_ctx_describe(x));
    EXPECT_EQ(global, VNR_LIB_CTX_set_thread_default(x));
    EXPECT_EQ(x, vnr_lib_ctx_resolve(nullptr));
    EXPECT_TRUE(vnr_lib_ctx_is_default(x));
    // Being a default is judged from the calling task: while x is installed, global no longer
    // counts as one here, though its description further down still names it the global default.
    EXPECT_FALSE(vnr_lib_ctx_is_default(global));
    EXPECT_FALSE(vnr_lib_ctx_is_global_default(nullptr));
    EXPECT_STREQ("Thread-local default library context", vnr_lib_ctx_describe(nullptr));
    EXPECT_STREQ("Thread-local default library context", vnr_lib_ctx_describe(x));
    EXPECT_STREQ("Global default library context", vnr_lib_ctx_describe(global));

    // Another task still sees the global default.
    VNR_LIB_CTX *seen = x;
    vnr_area *area = opener->area();
    std::thread([&] {
        // The guard puts the new thread in the same opener's area, so the check compares two tasks
        // and not two openers. Since seen starts as x, a lookup that still gave x would fail it.
        vnr_area_guard g(area);
        seen = vnr_lib_ctx_resolve(nullptr);
    }).join();
    EXPECT_EQ(global, seen);

    // The task's default is not freed, and stays usable.
    VNR_LIB_CTX_free(x);
    EXPECT_EQ(x, vnr_lib_ctx_resolve(nullptr));
    EXPECT_NE(nullptr, vnr_lib_ctx_get_data(x, VNR_LIB_CTX_PART_NAMEMAP));

    // Setting the global default clears the task's own.
    EXPECT_EQ(x, VNR_LIB_CTX_set_thread_default(global));
    // Null only asks: it returns the current default and leaves it in place, as the next check
    // confirms.
    EXPECT_EQ(global, VNR_LIB_CTX_set_thread_default(nullptr));
    EXPECT_STREQ("Global default library context", vnr_lib_ctx_describe(nullptr));
    VNR_LIB_CTX_free(nullptr);
    VNR_LIB_CTX_free(global);
    EXPECT_NE(nullptr, vnr_lib_ctx_get_data(nullptr, VNR_LIB_CTX_PART_METHOD_STORE));
    // By now x is nobody's default, so this call is not refused as the earlier one was.
    VNR_LIB_CTX_free(x);
}

TEST_F(ContextTest, PartIndices) {
    VNR_LIB_CTX *c = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, c);
    // Index 21 is in neither list, because its result has to be looked through once more, as done
    // below.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 14, 15, 16, 17, 18, 20, 22, 23, 24})
        EXPECT_NE(nullptr, vnr_lib_ctx_get_data(c, i)) << i;
    for (int i : {-1, 7, 8, 9, 13, 19, 25, 100}) EXPECT_EQ(nullptr, vnr_lib_ctx_get_data(c, i)) << i;
    // Index 21 gives the address of the list field, whose list is null.
    auto *list = static_cast<void **>(VNR_LIB_CTX_get_data(c, VNR_LIB_CTX_PART_COMPRESSION_METHODS));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(nullptr, *list);
    EXPECT_EQ(&c->context_rcu_key, vnr_lib_ctx_get_rcukey(c));
    EXPECT_EQ(0, vnr_lib_ctx_is_child(c));
    EXPECT_EQ(1, vnr_lib_ctx_write_lock(c));
    EXPECT_EQ(1, vnr_lib_ctx_unlock(c));

    EXPECT_EQ(0, VNR_LIB_CTX_get_conf_diagnostics(c));
    VNR_LIB_CTX_set_conf_diagnostics(c, 3);
    EXPECT_EQ(3, VNR_LIB_CTX_get_conf_diagnostics(c));
    // Null means the default context here, which still reads 0, so the 3 went into c alone.
    EXPECT_EQ(0, VNR_LIB_CTX_get_conf_diagnostics(nullptr));
    EXPECT_EQ(0, VNR_LIB_CTX_load_config(c, "Dravik:no-such-file.cnf"));
    VNR_LIB_CTX_free(c);
}

TEST_F(ContextTest, FailureAtEverySetUpStepLeavesNothing) {
    APTR pool = vnr_g().frame.pool;
    // Bring the global default and the error queue into being first.
    ASSERT_NE(nullptr, VNR_LIB_CTX_get0_global_default());
    VNR_LIB_CTX *c = nullptr;
    long n = 0;
    // Round n lets n allocations pass and fails after them, so n = 0 hits the first one. If
    // creation first succeeds at n = 40, the increment still runs and the loop leaves with n = 41.
    for (; n < 2000 && !c; ++n) {
        long before = sim_pool_live_blocks(pool);
        sim_fail_pool_allocs_after(n);
        c = VNR_LIB_CTX_new();
        // Failing is switched off before the checks, so they and the clearing of the queue run on
        // a working pool.
        sim_fail_pool_allocs_after(-1);
        if (!c) {
            EXPECT_EQ(before, sim_pool_live_blocks(pool)) << "failure after " << n << " allocations";
            ERR_clear_queue();
        }
    }
    ASSERT_NE(nullptr, c);
    EXPECT_GT(n, 10);
    VNR_LIB_CTX_free(c);
}

TEST(ContextOpeners, TwoOpenersKeepSeparateDefaults) {
    UnitOpener a, b;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    VNR_LIB_CTX *da, *db;
    {
        auto g = a.enter();
        da = VNR_LIB_CTX_get0_global_default();
    }
    {
        auto g = b.enter();
        db = VNR_LIB_CTX_get0_global_default();
        EXPECT_FALSE(vnr_lib_ctx_is_global_default(da));
    }
    ASSERT_NE(nullptr, da);
    ASSERT_NE(nullptr, db);
    // Both openers live to the end of the test, so different addresses mean two contexts and not
    // one address used again.
    EXPECT_NE(da, db);
}

}  // namespace
