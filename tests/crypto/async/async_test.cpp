// Asynchronous jobs answer as the platform allows (no job can start), and
// wait contexts keep their descriptor bookkeeping.

#include "unit_fixture.h"

#include "dravik/async.h"
#include "dravik/err.h"
#include "dravik/errtext.h"
#include "internal/async_local.h"

#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Written out as numbers, so the test also pins the layout of a packed code: the upper part starts
// at bit 23 and the reason sits in the low bits, giving 0x19800067.
constexpr uint32_t kInvalidPoolSize = (51u << 23) | 103u;

// The result 7 differs from the -1 that ret starts with, so a job that ran after all could be
// noticed.
int job_fn(void *) { return 7; }

// Shared log of the cleanup calls, in the order they ran. An entry is the key's text followed by
// the descriptor, for example "A10", so keys used with record_cleanup must be NUL-terminated
// strings.
std::vector<std::string> g_cleaned;
void record_cleanup(ASYNC_WAIT_CTX *, const void *key, int fd, void *) {
    g_cleaned.push_back(std::string(static_cast<const char *>(key)) + std::to_string(fd));
}
int wake(void *) { return 1; }
void *hook(void) { return nullptr; }

class AsyncTest : public UnitTest {
protected:
    // The log is global and outlives a test, so it is emptied here together with the error queue.
    // Otherwise the exact comparisons would see entries of an earlier test.
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
        g_cleaned.clear();
    }
};

TEST_F(AsyncTest, StartingAJobFindsNoJobs) {
    EXPECT_EQ(0, ASYNC_is_capable());
    ASYNC_JOB *job = nullptr;
    int ret = -1;
    char args[8] = "abc";
    EXPECT_EQ(ASYNC_NO_JOBS, ASYNC_start_job(&job, nullptr, &ret, job_fn, args, sizeof(args)));
    EXPECT_EQ(nullptr, job);
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ(nullptr, ASYNC_get_current_job());
    // Pausing outside a job is no error: it returns 1 and the caller simply goes on.
    EXPECT_EQ(1, ASYNC_pause_job());
    ASYNC_block_pause();
    ASYNC_unblock_pause();
    ASYNC_cleanup_thread();
    EXPECT_EQ(ASYNC_NO_JOBS, ASYNC_start_job(&job, nullptr, &ret, job_fn, nullptr, 0));
}

TEST_F(AsyncTest, PoolSizes) {
    ERR_load_ASYNC_texts();
    // The first number is the upper limit and the second the initial amount. Starting with 5 under
    // a limit of 2 is refused with an error, while 3 under 5 is accepted, even though no job can
    // start afterwards.
    EXPECT_EQ(0, ASYNC_init_thread(2, 5));
    EXPECT_EQ(kInvalidPoolSize, ERR_take_oldest_code());
    EXPECT_STREQ("invalid pool size", ERR_reason_text(kInvalidPoolSize));
    EXPECT_EQ(1, ASYNC_init_thread(5, 3));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    ASYNC_JOB *job = nullptr;
    int ret = 0;
    EXPECT_EQ(ASYNC_NO_JOBS, ASYNC_start_job(&job, nullptr, &ret, job_fn, nullptr, 0));
    ASYNC_cleanup_thread();
}

TEST_F(AsyncTest, JobHooksAreRefused) {
    // Both variables start with a real function, so the null results show that the getter wrote
    // them.
    ASYNC_hook_fn a = hook, b = hook;
    EXPECT_EQ(0, ASYNC_set_job_hooks(nullptr, nullptr));
    ASYNC_get_job_hooks(&a, &b);
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(nullptr, b);
    ASYNC_get_job_hooks(nullptr, nullptr);
}

TEST_F(AsyncTest, ClearingANewEntryDropsIt) {
    ASYNC_WAIT_CTX *ctx = ASYNC_WAIT_CTX_new();
    ASSERT_NE(nullptr, ctx);
    static const char A[] = "A", B[] = "B";
    EXPECT_EQ(1, ASYNC_WAIT_CTX_set_wait_fd(ctx, A, 10, nullptr, record_cleanup));
    EXPECT_EQ(1, ASYNC_WAIT_CTX_set_wait_fd(ctx, B, 11, nullptr, record_cleanup));
    // B has not been reported as added yet, so clearing removes it at once. It shows up neither as
    // added nor as deleted, a second clear finds nothing, and its cleanup does not run.
    EXPECT_EQ(1, ASYNC_WAIT_CTX_clear_fd(ctx, B));
    EXPECT_EQ(0, ASYNC_WAIT_CTX_clear_fd(ctx, B));
    int fd = -1;
    void *custom = nullptr;
    EXPECT_EQ(0, ASYNC_WAIT_CTX_get_fd(ctx, B, &fd, &custom));
    size_t nadd = 0, ndel = 0;
    int add[4] = {}, del[4] = {};
    EXPECT_EQ(1, ASYNC_WAIT_CTX_get_changed_fds(ctx, add, &nadd, del, &ndel));
    EXPECT_EQ(1u, nadd);
    EXPECT_EQ(0u, ndel);
    EXPECT_EQ(10, add[0]);
    ASYNC_WAIT_CTX_free(ctx);
    EXPECT_EQ(std::vector<std::string>{"A10"}, g_cleaned);
}

TEST_F(AsyncTest, SeenEntriesAreMarkedDeleted) {
    ASYNC_WAIT_CTX *ctx = ASYNC_WAIT_CTX_new();
    ASSERT_NE(nullptr, ctx);
    static const char A[] = "A", B[] = "B", C[] = "C";
    int data = 0;
    ASYNC_WAIT_CTX_set_wait_fd(ctx, A, 1, &data, record_cleanup);
    ASYNC_WAIT_CTX_set_wait_fd(ctx, B, 2, nullptr, record_cleanup);
    // The caller has seen both: they are no longer new.
    for (async_fd *e = ctx->fds; e; e = e->next) e->add = 0;
    // The counter must be reset together with the add flags. If it kept its old value it would no
    // longer match the entries still marked as new.
    ctx->numadd = 0;
    ASYNC_WAIT_CTX_set_wait_fd(ctx, C, 3, nullptr, record_cleanup);
    EXPECT_EQ(1, ASYNC_WAIT_CTX_clear_fd(ctx, A));
    int fd = -1;
    void *custom = nullptr;
    EXPECT_EQ(0, ASYNC_WAIT_CTX_get_fd(ctx, A, &fd, &custom));
    EXPECT_EQ(1, ASYNC_WAIT_CTX_get_fd(ctx, B, &fd, &custom));
    EXPECT_EQ(2, fd);
    size_t n = 0;
    int all[4] = {};
    // A null array asks just for the count, so a caller can size its array before the second call.
    EXPECT_EQ(1, ASYNC_WAIT_CTX_get_all_fds(ctx, nullptr, &n));
    EXPECT_EQ(2u, n);
    EXPECT_EQ(1, ASYNC_WAIT_CTX_get_all_fds(ctx, all, &n));
    // Entries come newest first, and A is left out because it is marked as deleted.
    EXPECT_EQ(3, all[0]);
    EXPECT_EQ(2, all[1]);
    size_t nadd = 0, ndel = 0;
    int add[4] = {}, del[4] = {};
    EXPECT_EQ(1, ASYNC_WAIT_CTX_get_changed_fds(ctx, add, &nadd, del, &ndel));
    // C (descriptor 3) is new and A (descriptor 1) is deleted. B was seen before and has not
    // changed, so it is in neither list.
    EXPECT_EQ(1u, nadd);
    EXPECT_EQ(1u, ndel);
    EXPECT_EQ(3, add[0]);
    EXPECT_EQ(1, del[0]);
    // The cleanups run newest first and skip the deleted entry.
    ASYNC_WAIT_CTX_free(ctx);
    EXPECT_EQ((std::vector<std::string>{"C3", "B2"}), g_cleaned);
}

TEST_F(AsyncTest, CallbackAndStatus) {
    ASYNC_WAIT_CTX *ctx = ASYNC_WAIT_CTX_new();
    ASSERT_NE(nullptr, ctx);
    ASYNC_callback_fn cb = wake;
    void *arg = &cb;
    // With no callback set the getter returns 0 and leaves both outputs alone, which the preset
    // values of cb and arg make visible.
    EXPECT_EQ(0, ASYNC_WAIT_CTX_get_callback(ctx, &cb, &arg));
    EXPECT_EQ(wake, cb);
    EXPECT_EQ(&cb, arg);
    EXPECT_EQ(0, ASYNC_WAIT_CTX_set_callback(nullptr, wake, nullptr));
    int token = 0;
    EXPECT_EQ(1, ASYNC_WAIT_CTX_set_callback(ctx, wake, &token));
    cb = nullptr;
    EXPECT_EQ(1, ASYNC_WAIT_CTX_get_callback(ctx, &cb, &arg));
    EXPECT_EQ(wake, cb);
    EXPECT_EQ(&token, arg);
    EXPECT_EQ(1, ASYNC_WAIT_CTX_set_status(ctx, ASYNC_STATUS_EAGAIN));
    EXPECT_EQ(ASYNC_STATUS_EAGAIN, ASYNC_WAIT_CTX_get_status(ctx));
    ASYNC_WAIT_CTX_free(ctx);
    ASYNC_WAIT_CTX_free(nullptr);
}

}  // namespace
