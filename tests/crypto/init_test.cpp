// Initialisation steps, the done set, the refusal after shutdown, exit
// handlers and thread-stop handlers.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/init.h"
#include "internal/init.h"

#include <string>
#include <thread>
#include <vector>

using namespace vnrtest;

namespace {

// Follows the library's state from first initialisation to shutdown, as seen through return
// values, error texts and handlers that record their calls in global vectors. The constant packs
// library 15 and reason 106; whether its text can be looked up tells whether the texts step has
// run. Each step is decided once per opener, and shutdown is final for that opener alone. Stop
// handlers are kept per task and run at thread end, unregistering or shutdown.
constexpr uint32_t kInsufficientData = (15u << 23) | 106u;

class InitTest : public UnitTest {};

TEST_F(InitTest, TextsStepRunsOnce) {
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr));
    EXPECT_STREQ("insufficient data space", ERR_reason_text(kInsufficientData));
    EXPECT_STREQ("common libquorn routines", ERR_library_text(kInsufficientData));
    // Loading again would register the library names again.
    static const ERR_TEXT_ITEM mine[] = {{15u << 23, "replaced name"}, {0, nullptr}};
    // A library name is stored under the code with reason 0. Replacing it leaves a marker: if the
    // step ran again, the original name would come back and the last check would fail.
    ASSERT_EQ(1, ERR_register_strings(mine));
    ASSERT_STREQ("replaced name", ERR_library_text(kInsufficientData));
    EXPECT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr));
    EXPECT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS | VELNOR_INIT_NO_LOAD_CRYPTO_STRINGS,
                                    nullptr));
    EXPECT_STREQ("replaced name", ERR_library_text(kInsufficientData));
}

// The not-loading variant settles the same step, so the later request to load returns 1 and still
// loads nothing. A return of 1 therefore doesn't promise that the texts are there.
TEST_F(InitTest, NotLoadingVariantDecidesFirst) {
    EXPECT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr));
    EXPECT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr));
    EXPECT_EQ(nullptr, ERR_reason_text(kInsufficientData));
    EXPECT_EQ(nullptr, ERR_library_text(kInsufficientData));
}

// Within a single call the not-loading flag wins over the loading one.
TEST_F(InitTest, BothVariantsTogetherDoNotLoad) {
    EXPECT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_NO_LOAD_CRYPTO_STRINGS | VELNOR_INIT_LOAD_CRYPTO_STRINGS,
                                    nullptr));
    EXPECT_EQ(nullptr, ERR_reason_text(kInsufficientData));
}

TEST_F(InitTest, FirstUseOfTheQueueLoadsTheTexts) {
    // Looking up a text doesn't load the texts by itself; the first use of the error queue does. A
    // test that wants them absent must not touch the queue before this point.
    EXPECT_EQ(nullptr, ERR_reason_text(kInsufficientData));
    ERR_clear_queue();
    EXPECT_STREQ("insufficient data space", ERR_reason_text(kInsufficientData));
}

TEST_F(InitTest, OptionsThatSucceedOrFail) {
    const struct {
        uint64_t options;
        int result;
    } cases[] = {
        {0, 1},
        {VELNOR_INIT_BASE_ONLY, 1},
        {VELNOR_INIT_ATFORK, 0},
        {VELNOR_INIT_ATFORK | VELNOR_INIT_LOAD_CRYPTO_STRINGS, 0},
        {VELNOR_INIT_ATFORK, 0},  // a failed step keeps failing
        {VELNOR_INIT_ADD_ALL_CIPHERS | VELNOR_INIT_ADD_ALL_DIGESTS, 1},
        {VELNOR_INIT_LOAD_CONFIG, 1},
        {VELNOR_INIT_NO_LOAD_CONFIG, 1},
        {VELNOR_INIT_ASYNC | VELNOR_INIT_ENGINE_ALL_BUILTIN, 1},
        {VELNOR_INIT_LOAD_SSL_STRINGS | VELNOR_INIT_NO_ATEXIT_VARIANT, 1},
        {uint64_t(1) << 40, 1},  // bits above the low 32 start nothing
        {0x01000000, 1},         // a bit no step uses
    };
    // The cases share one state and run in table order, so a step done or failed in one row
    // carries over to the next ones. The option is printed in hex on a mismatch.
    for (const auto &c : cases) EXPECT_EQ(c.result, VELNOR_init_crypto(c.options, nullptr)) << std::hex << c.options;
}

TEST_F(InitTest, ShutdownRefusesInitialisation) {
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr));
    VELNOR_shutdown();
    VELNOR_shutdown();  // a second shutdown does nothing
    // Every option value is refused.  The "init fail" entry that the other
    // values raise finds no queue: the queue itself needs the base step.
    EXPECT_EQ(0, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    EXPECT_EQ(0, VELNOR_init_crypto(0, nullptr));
    EXPECT_EQ(0, VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr));
    // With no queue to read, the answer is 0, the same as for an empty queue. The refusals above
    // can be seen from their return values alone.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // The texts are gone with the shutdown.
    EXPECT_EQ(nullptr, ERR_reason_text(kInsufficientData));
}

// Exit handlers take no argument, so they record in a global. It outlives each test, and every
// test using it has to clear it first.
std::vector<int> g_order;
void exit_one() { g_order.push_back(1); }
void exit_two() { g_order.push_back(2); }
void exit_three() { g_order.push_back(3); }

TEST_F(InitTest, ExitHandlersRunNewestFirst) {
    g_order.clear();
    ASSERT_EQ(1, VELNOR_init_crypto(0, nullptr));
    ASSERT_EQ(1, VELNOR_atexit(exit_one));
    ASSERT_EQ(1, VELNOR_atexit(exit_two));
    ASSERT_EQ(1, VELNOR_atexit(exit_three));
    // Registering must not call the handlers.
    EXPECT_TRUE(g_order.empty());
    VELNOR_shutdown();
    EXPECT_EQ((std::vector<int>{3, 2, 1}), g_order);
    // The handlers are used up by the first shutdown; a repeated run would make the count 6.
    VELNOR_shutdown();
    EXPECT_EQ(3u, g_order.size());
}

// Uses a plain TEST because the opener must close inside the test body. Leaving the inner block
// destroys it, and that runs the handlers with no call to VELNOR_shutdown.
TEST(InitOpeners, ExitHandlersRunAtLastClose) {
    g_order.clear();
    {
        UnitOpener o;
        ASSERT_TRUE(o.ok());
        ASSERT_EQ(1, VELNOR_init_crypto(0, nullptr));
        ASSERT_EQ(1, VELNOR_atexit(exit_one));
        ASSERT_EQ(1, VELNOR_atexit(exit_two));
    }
    EXPECT_EQ((std::vector<int>{2, 1}), g_order);
}

TEST(InitOpeners, EachOpenerHasItsOwnState) {
    UnitOpener a;
    UnitOpener b;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    {
        // The guard makes a's state the current one until the block ends. Each block holds one
        // guard, so the calls in it reach one opener's state.
        auto g = a.enter();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr));
        static const ERR_TEXT_ITEM mine[] = {{kInsufficientData, "only in a"}, {0, nullptr}};
        ASSERT_EQ(1, ERR_register_strings(mine));
    }
    {
        auto g = b.enter();
        // The texts loaded and replaced under a are not visible here: b has to run its own step.
        EXPECT_EQ(nullptr, ERR_reason_text(kInsufficientData));
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr));
        EXPECT_STREQ("insufficient data space", ERR_reason_text(kInsufficientData));
        VELNOR_shutdown();
        EXPECT_EQ(0, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
    {
        auto g = a.enter();
        // Neither b's loading nor its shutdown has reached a: the replaced text is still there,
        // and initialisation is still accepted.
        EXPECT_STREQ("only in a", ERR_reason_text(kInsufficientData));
        EXPECT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
}

// ---- thread-stop handlers ------------------------------------------------------

std::vector<std::string> g_stopped;
// Records which handler ran and with which argument, for example "a:x". The argument is read as a
// C string, so tests must register arguments that are one.
void stop_a(void *arg) { g_stopped.push_back(std::string("a:") + static_cast<const char *>(arg)); }
void stop_b(void *arg) { g_stopped.push_back(std::string("b:") + static_cast<const char *>(arg)); }

// The base SetUp goes first, since initialisation needs the state it prepares. The record is
// global and is cleared for each test, and the base step is done before any handler is added.
class ThreadStopTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        g_stopped.clear();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};

// Owners and arguments are told apart by address; the text in them just makes the record readable.
// They are arrays and not literals because the handlers' arguments are passed as non-const
// pointers.
char kOwner1[] = "1";
char kOwner2[] = "2";
char kArgX[] = "x";
char kArgY[] = "y";

TEST_F(ThreadStopTest, EndRunsNewestFirstAndStartsAfresh) {
    ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner1, kArgX, stop_a));
    ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner1, kArgY, stop_b));
    VELNOR_thread_end();
    EXPECT_EQ((std::vector<std::string>{"b:y", "a:x"}), g_stopped);
    g_stopped.clear();
    // The first call emptied the list, so nothing runs twice. The list can then be filled again,
    // as the next registration shows.
    VELNOR_thread_end();
    EXPECT_TRUE(g_stopped.empty());
    ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner1, kArgX, stop_a));
    VELNOR_thread_end();
    EXPECT_EQ((std::vector<std::string>{"a:x"}), g_stopped);
}

TEST_F(ThreadStopTest, OneArgumentOnly) {
    ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner1, kArgX, stop_a));
    ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner2, kArgY, stop_b));
    ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner2, kArgX, stop_b));
    // Selects by argument, whoever the owner is: the two handlers registered with kArgX run,
    // newest first, and the one with kArgY stays for the next thread end. The array is no real
    // context; its address serves as the value to match.
    VELNOR_thread_end_for_context(reinterpret_cast<VNR_LIB_CTX *>(kArgX));
    EXPECT_EQ((std::vector<std::string>{"b:x", "a:x"}), g_stopped);
    g_stopped.clear();
    VELNOR_thread_end();
    EXPECT_EQ((std::vector<std::string>{"b:y"}), g_stopped);
}

TEST_F(ThreadStopTest, DeregisterRemovesWithoutRunning) {
    ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner1, kArgX, stop_a));
    ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner2, kArgY, stop_b));
    // Selects by owner, where the call for a context selects by argument. The entries are dropped
    // unrun, so an owner that goes away is not called back later.
    vnr_thread_deregister(kOwner1);
    EXPECT_TRUE(g_stopped.empty());
    VELNOR_thread_end();
    EXPECT_EQ((std::vector<std::string>{"b:y"}), g_stopped);
}

TEST_F(ThreadStopTest, ShutdownRunsTheCallersHandlersThenRefuses) {
    ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner1, kArgX, stop_a));
    VELNOR_shutdown();
    EXPECT_EQ((std::vector<std::string>{"a:x"}), g_stopped);
    // After shutdown no handler is accepted, so a caller must check the result: a handler refused
    // here will not run at thread end either.
    EXPECT_EQ(0, vnr_thread_add_stop_handler(kOwner1, kArgY, stop_a));
    VELNOR_thread_end();
    EXPECT_EQ(1u, g_stopped.size());
}

TEST_F(ThreadStopTest, UnregisteringTaskRunsItsHandlers) {
    vnr_area *area = opener->area();
    DravikIFace *iface = opener->iface();
    std::thread t([&] {
        // The new thread has to enter the opener's area itself before it makes library calls. A
        // failed ASSERT in here leaves the lambda, not the whole test.
        vnr_area_guard g(area);
        TagItem done[] = {{TAG_DONE, 0}};
        ASSERT_EQ(0, iface->RegisterTaskTagList(iface, done));
        ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner1, kArgX, stop_a));
        ASSERT_EQ(1, vnr_thread_add_stop_handler(kOwner1, kArgY, stop_a));
        // The thread never calls VELNOR_thread_end, so it is unregistering that runs its two
        // handlers.
        iface->UnregisterTaskTagList(iface, nullptr);
    });
    // g_stopped is written by the other thread without a lock; joining first makes reading it here
    // valid.
    t.join();
    EXPECT_EQ((std::vector<std::string>{"a:y", "a:x"}), g_stopped);
    // The main task's own list was not touched.
    g_stopped.clear();
    VELNOR_thread_end();
    EXPECT_TRUE(g_stopped.empty());
}

}  // namespace

namespace {

TEST_F(InitTest, ConcurrentTasksShareOneInitialisation) {
    vnr_area *area = opener->area();
    DravikIFace *iface = opener->iface();
    std::vector<std::thread> tasks;
    int ok[4] = {};
    for (int t = 0; t < 4; ++t)
        tasks.emplace_back([&, t] {
            // The index is captured by value because the loop goes on changing its own t. Each
            // task writes its own slot of ok, which needs no lock.
            vnr_area_guard g(area);
            TagItem done[] = {{TAG_DONE, 0}};
            // Returning early leaves the slot at 0, so a failed registration fails the check at
            // the end.
            if (iface->RegisterTaskTagList(iface, done) != 0) return;
            int good = 1;
            for (int i = 0; i < 50; ++i) {
                // Each result is 0 or 1 and is combined with &=, so a single failure in the 50
                // rounds keeps good at 0.
                good &= VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr);
                const char *r = ERR_reason_text(kInsufficientData);
                good &= r != nullptr && std::string(r) == "insufficient data space";
                ERR_start_entry();
                ERR_set_location("crypto/t", i, "task");
                ERR_set_reason(15, 106, nullptr);
                // Taking the code also removes the entry, so every round puts in one entry and
                // takes it out again. An entry lost or altered by another task would give a
                // different code.
                good &= ERR_take_oldest_code() == kInsufficientData;
            }
            ok[t] = good;
            iface->UnregisterTaskTagList(iface, nullptr);
        });
    for (auto &t : tasks) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(1, ok[t]) << t;
}

}  // namespace
