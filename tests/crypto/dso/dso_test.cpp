// Shared-object handles over the null method: no load ever succeeds, names
// pass through, flags and references behave.

#include "unit_fixture.h"

#include "dravik/dso.h"
#include "dravik/err.h"
#include "internal/err.h"

using namespace vnrtest;

namespace {

// Drives the DSO calls and checks both the return value and, where an error is expected, the
// newest queue entry. Reading that entry does not remove it, so tests clear the queue wherever a
// stale entry could satisfy a later check.
class DsoTest : public UnitTest {
protected:
    void TearDown() override {
        ERR_clear_queue();
        UnitTest::TearDown();
    }
    static int newest_reason() { return vnr_err_code_reason(ERR_peek_newest_code()); }
};

TEST_F(DsoTest, LoadingAlwaysFailsAndLeavesNothing) {
    APTR pool = vnr_g().frame.pool;
    // The first failure brings the task's error queue into being.
    EXPECT_EQ(nullptr, DSO_load(nullptr, "anything", nullptr, 0));
    ERR_clear_queue();
    // Counted after one failed load, since the queue's own storage stays allocated and would
    // otherwise look like a leak.
    long before = sim_pool_live_blocks(pool);
    EXPECT_EQ(nullptr, DSO_load(nullptr, "anything", nullptr, 0));
    EXPECT_EQ(DSO_R_UNSUPPORTED, newest_reason());
    EXPECT_EQ(ERR_LIB_DSO, vnr_err_code_lib(ERR_peek_newest_code()));
    ERR_clear_queue();
    EXPECT_EQ(before, sim_pool_live_blocks(pool));

    DSO *d = DSO_new();
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(1, DSO_set_filename(d, "mod"));
    // A handle that has a filename counts as loaded, though no load took place. The failure leaves
    // d with the caller, who frees it below.
    EXPECT_EQ(nullptr, DSO_load(d, nullptr, nullptr, 0));
    EXPECT_EQ(DSO_R_DSO_ALREADY_LOADED, newest_reason());
    EXPECT_EQ(nullptr, DSO_bind_func(d, "sym"));
    EXPECT_EQ(DSO_R_UNSUPPORTED, newest_reason());
    EXPECT_EQ(nullptr, DSO_global_lookup("sym"));
    EXPECT_EQ(-1, DSO_pathbyaddr(nullptr, nullptr, 0));
    EXPECT_EQ(nullptr, DSO_load_by_address(nullptr, 0));
    EXPECT_EQ(1, DSO_free(d));
    // The method's first member is its name pointer, which this cast reads.
    EXPECT_STREQ("NULL shared library method", *reinterpret_cast<const char *const *>(DSO_default_method()));
}

TEST_F(DsoTest, NamesFlagsAndReferences) {
    DSO *d = DSO_new();
    ASSERT_NE(nullptr, d);
    char *c = DSO_convert_filename(d, "legacy");
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("legacy", c);
    CRYPTO_dealloc(c, __FILE__, __LINE__);
    ERR_clear_queue();
    EXPECT_EQ(nullptr, DSO_convert_filename(d, nullptr));
    EXPECT_EQ(DSO_R_NO_FILENAME, newest_reason());
    ERR_clear_queue();
    EXPECT_EQ(nullptr, DSO_merge(d, "a", "b"));
    // The merge fails without queueing a reason.
    EXPECT_EQ(0u, ERR_peek_newest_code());

    EXPECT_EQ(0, DSO_ctrl(d, DSO_CTRL_SET_FLAGS, 6, nullptr));
    EXPECT_EQ(6, DSO_flags(d));
    // OR adds to the stored flags, 6 | 1 = 7; setting returns 0, and only the get command returns
    // the flags.
    EXPECT_EQ(0, DSO_ctrl(d, DSO_CTRL_OR_FLAGS, 1, nullptr));
    EXPECT_EQ(7, DSO_ctrl(d, DSO_CTRL_GET_FLAGS, 0, nullptr));
    EXPECT_EQ(-1, DSO_ctrl(d, 9, 0, nullptr));
    EXPECT_EQ(DSO_R_UNSUPPORTED, newest_reason());
    EXPECT_EQ(nullptr, DSO_get_filename(nullptr));

    // The count goes 1, 2, 1, 0: the first free only drops a reference, so d is still usable until
    // the second.
    EXPECT_EQ(1, DSO_up_ref(d));
    EXPECT_EQ(1, DSO_free(d));
    EXPECT_EQ(nullptr, DSO_get_filename(d));  // still alive, no name
    EXPECT_EQ(1, DSO_free(d));
    EXPECT_EQ(1, DSO_free(nullptr));
}

}  // namespace
