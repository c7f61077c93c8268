// Extra-data slots: indexes per class, values in holders and the order of
// the new, duplicate and free callbacks.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/extradata.h"
#include "dravik/rsa.h"
#include "internal/exdata.h"

#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// The whole packed error word is compared, so a change in either part fails the tests: 15 moved up
// by 23 bits is 0x7800000, and with 0x80106 below it the code is 0x7880106.
constexpr uint32_t kInvalidArgument = (15u << 23) | 0x80106u;

// The log the callbacks below append to. They are plain function pointers with no fixture to
// reach, so it has to be global, and the fixture empties it before each test. Tests compare the
// whole vector, which checks the number and order of calls as well as their arguments.
std::vector<std::string> g_calls;

// Logs the index and argl, then v or - for a value that is set or null, then p or - for the
// parent. Index 1 with argl 7, no value and a parent gives "new1:7-p".
void on_new(void *parent, void *value, CRYPTO_EXTRA_DATA *, int index, long argl, void *) {
    g_calls.push_back("new" + std::to_string(index) + ":" + std::to_string(argl) + (value ? "v" : "-") +
                      (parent ? "p" : "-"));
}
// The same marks without argl and parent: "free3v" is index 3 with a value, "free2-" is index 2
// with none.
void on_free(void *, void *value, CRYPTO_EXTRA_DATA *, int index, long, void *) {
    g_calls.push_back("free" + std::to_string(index) + (value ? "v" : "-"));
}
// With a non-null argp the copy receives that pointer in place of the source's value; with a null
// one the value passes through. Returning 1 lets the copy go on.
int on_dup(CRYPTO_EXTRA_DATA *, const CRYPTO_EXTRA_DATA *, void **value, int index, long, void *argp) {
    g_calls.push_back("dup" + std::to_string(index));
    if (argp) *value = argp;
    return 1;
}
// Returning 0 makes the whole copy fail. It logs nothing, so it can be told from on_dup only by
// the copy's result.
int refuse_dup(CRYPTO_EXTRA_DATA *, const CRYPTO_EXTRA_DATA *, void **, int, long, void *) { return 0; }

class ExDataTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // Entries left by an earlier test would otherwise shift every expected list.
        g_calls.clear();
        ERR_clear_queue();
    }
    // Only its address is used, as the non-null parent that on_new reports with p.
    int object = 0;
};

TEST_F(ExDataTest, IndexesStartAtOnePerClass) {
    EXPECT_EQ(1, CRYPTO_new_extra_data_index(3, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(2, CRYPTO_new_extra_data_index(3, 0, nullptr, nullptr, nullptr, nullptr));
    // Class 17 counts from 1 although class 3 has already given out two indexes, and the next
    // request on class 3 goes on with 3.
    EXPECT_EQ(1, CRYPTO_new_extra_data_index(17, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(3, CRYPTO_new_extra_data_index(3, 0, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(ExDataTest, ClassOutOfRangeIsRefused) {
    // Class 17 is accepted by the test above, so 18 pins the upper bound and -1 the lower one.
    for (int cls : {18, -1}) {
        // The free at the end of a pass is checked only for its result. A code it left behind
        // would be the oldest one on the next pass.
        ERR_clear_queue();
        EXPECT_EQ(-1, CRYPTO_new_extra_data_index(cls, 0, nullptr, on_new, nullptr, nullptr));
        EXPECT_EQ(kInvalidArgument, ERR_take_oldest_code());
        CRYPTO_EXTRA_DATA h = {};
        EXPECT_EQ(0, CRYPTO_init_extra_data(cls, &object, &h));
        EXPECT_EQ(kInvalidArgument, ERR_take_oldest_code());
        EXPECT_EQ(0, CRYPTO_free_extra_data_index(cls, 1));
    }
}

TEST_F(ExDataTest, ValuesInAHolder) {
    CRYPTO_EXTRA_DATA h = {};
    ASSERT_EQ(1, CRYPTO_init_extra_data(13, &object, &h));
    // A holder with nothing set yet reads as null for any slot rather than failing.
    EXPECT_EQ(nullptr, CRYPTO_get_extra_data(&h, 0));
    int v = 0;
    ASSERT_EQ(1, CRYPTO_set_ex_data(&h, 5, &v));
    // Setting slot 5 first makes the stack grow to six entries, and slots 0 to 4 are filled with
    // null.
    EXPECT_EQ(6, VELNOR_sk_count(h.values));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(nullptr, CRYPTO_get_extra_data(&h, i));
    EXPECT_EQ(&v, CRYPTO_get_extra_data(&h, 5));
    EXPECT_EQ(nullptr, CRYPTO_get_extra_data(&h, 6));
    EXPECT_EQ(nullptr, CRYPTO_get_extra_data(&h, -1));
    // Reading outside the slots just gives null, but writing to a negative slot fails and queues
    // an error.
    EXPECT_EQ(0, CRYPTO_set_ex_data(&h, -1, &v));
    EXPECT_EQ(kInvalidArgument, ERR_take_oldest_code());
    CRYPTO_release_extra_data(13, &object, &h);
    EXPECT_EQ(nullptr, h.values);
}

TEST_F(ExDataTest, NewCallbacksRunInIndexOrder) {
    // More indexes than the local copy holds.
    for (int i = 1; i <= 12; ++i)
        ASSERT_EQ(i, CRYPTO_new_extra_data_index(9, i * 10, nullptr, on_new, nullptr, nullptr));
    CRYPTO_EXTRA_DATA h = {};
    ASSERT_EQ(1, CRYPTO_init_extra_data(9, &object, &h));
    // This must stop the test on a wrong count, since the loop below reads g_calls up to entry 11.
    ASSERT_EQ(12u, g_calls.size());
    // For i = 3 the expected entry is "new3:30-p" at position 2: argl is ten times the index, and
    // the value is null because nothing has been set yet.
    for (int i = 1; i <= 12; ++i) EXPECT_EQ("new" + std::to_string(i) + ":" + std::to_string(i * 10) + "-p", g_calls[i - 1]);
    CRYPTO_release_extra_data(9, &object, &h);
}

TEST_F(ExDataTest, FreeCallbacksByPriority) {
    CRYPTO_EXTRA_DATA h = {};
    // Indexes 1, 2 and 3 get the priorities 1, 5 and 3, so highest first means the order 2, 3, 1,
    // which is neither index order nor its reverse.
    const int prio[] = {1, 5, 3};
    for (int p : prio) ASSERT_GT(vnr_crypto_get_ex_new_index_ex(nullptr, 6, 0, nullptr, nullptr, nullptr, on_free, p), 0);
    ASSERT_EQ(1, CRYPTO_init_extra_data(6, &object, &h));
    int v = 0;
    // Only slot 3 gets a value. The other two callbacks still run at the release, with a null
    // value.
    ASSERT_EQ(1, CRYPTO_set_ex_data(&h, 3, &v));
    CRYPTO_release_extra_data(6, &object, &h);
    EXPECT_EQ((std::vector<std::string>{"free2-", "free3v", "free1-"}), g_calls);
}

TEST_F(ExDataTest, CopyRunsDuplicateCallbacks) {
    int a = 0, b = 0, replaced = 0;
    ASSERT_EQ(1, CRYPTO_new_extra_data_index(12, 0, nullptr, nullptr, on_dup, nullptr));
    // The argp given here is what on_dup writes into the copy, so slot 2 of the target must differ
    // from slot 2 of the source.
    ASSERT_EQ(2, CRYPTO_new_extra_data_index(12, 0, &replaced, nullptr, on_dup, nullptr));
    ASSERT_EQ(3, CRYPTO_new_extra_data_index(12, 0, nullptr, nullptr, nullptr, nullptr));
    CRYPTO_EXTRA_DATA from = {}, to = {};
    ASSERT_EQ(1, CRYPTO_init_extra_data(12, &object, &from));
    ASSERT_EQ(1, CRYPTO_set_ex_data(&from, 1, &a));
    ASSERT_EQ(1, CRYPTO_set_ex_data(&from, 2, &b));
    ASSERT_EQ(1, CRYPTO_set_ex_data(&from, 3, &b));
    ASSERT_EQ(1, CRYPTO_copy_extra_data(12, &to, &from));
    // Index 3 has no duplicate callback: its pointer is carried over as it is and leaves no entry.
    EXPECT_EQ((std::vector<std::string>{"dup1", "dup2"}), g_calls);
    EXPECT_EQ(&a, CRYPTO_get_extra_data(&to, 1));
    EXPECT_EQ(&replaced, CRYPTO_get_extra_data(&to, 2));
    EXPECT_EQ(&b, CRYPTO_get_extra_data(&to, 3));
    CRYPTO_release_extra_data(12, &object, &to);

    ASSERT_EQ(4, CRYPTO_new_extra_data_index(12, 0, nullptr, nullptr, refuse_dup, nullptr));
    // The holder was set up before index 4 existed, and setting the slot extends it. The refusing
    // callback then has a value to refuse.
    ASSERT_EQ(1, CRYPTO_set_ex_data(&from, 4, &a));
    CRYPTO_EXTRA_DATA to2 = {};
    EXPECT_EQ(0, CRYPTO_copy_extra_data(12, &to2, &from));
    // Released although the copy failed, so the test does not depend on a failed copy leaving its
    // target empty.
    CRYPTO_release_extra_data(12, &object, &to2);
    CRYPTO_release_extra_data(12, &object, &from);

    CRYPTO_EXTRA_DATA empty = {}, to3 = {};
    // Copying a holder that never had a value succeeds and does not create a stack in the target.
    EXPECT_EQ(1, CRYPTO_copy_extra_data(12, &to3, &empty));
    EXPECT_EQ(nullptr, to3.values);
}

TEST_F(ExDataTest, FreedIndexIsNeutralised) {
    int v = 0, other = 0;
    // All three callbacks and an argp are registered. If on_dup still ran after the free, the copy
    // would hold &other instead of &v.
    ASSERT_EQ(1, CRYPTO_new_extra_data_index(10, 0, &other, on_new, on_dup, on_free));
    ASSERT_EQ(1, CRYPTO_free_extra_data_index(10, 1));
    // Index 2 was never given out and 0 is not an index a class gives out, so both are refused.
    EXPECT_EQ(0, CRYPTO_free_extra_data_index(10, 2));
    EXPECT_EQ(0, CRYPTO_free_extra_data_index(10, 0));
    CRYPTO_EXTRA_DATA h = {}, to = {};
    ASSERT_EQ(1, CRYPTO_init_extra_data(10, &object, &h));
    // Freeing the index takes away its callbacks, not the slot: values can still be set, copied
    // and read there.
    ASSERT_EQ(1, CRYPTO_set_ex_data(&h, 1, &v));
    ASSERT_EQ(1, CRYPTO_copy_extra_data(10, &to, &h));
    EXPECT_EQ(&v, CRYPTO_get_extra_data(&to, 1));
    CRYPTO_release_extra_data(10, &object, &to);
    CRYPTO_release_extra_data(10, &object, &h);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ExDataTest, AllocRunsTheNewCallbackOnDemand) {
    ASSERT_EQ(1, CRYPTO_new_extra_data_index(11, 7, nullptr, on_new, nullptr, nullptr));
    CRYPTO_EXTRA_DATA h = {};
    ASSERT_EQ(1, CRYPTO_init_extra_data(11, &object, &h));
    // Initialising the holder has already run on_new once. Clearing the log leaves just the call
    // made by the alloc below.
    g_calls.clear();
    EXPECT_EQ(1, CRYPTO_alloc_extra_data(11, &object, &h, 1));
    EXPECT_EQ((std::vector<std::string>{"new1:7-p"}), g_calls);
    // Index 2 is not registered and its slot is empty, so there is no callback to run. Once the
    // slot holds a value the same call succeeds.
    EXPECT_EQ(0, CRYPTO_alloc_extra_data(11, &object, &h, 2));
    int v = 0;
    ASSERT_EQ(1, CRYPTO_set_ex_data(&h, 2, &v));
    EXPECT_EQ(1, CRYPTO_alloc_extra_data(11, &object, &h, 2));
    CRYPTO_release_extra_data(11, &object, &h);
}

// Before any index of a class exists its holders take no registry: values
// set later still live and go at the release, and an index made after a
// holder meets it at the release (its free callback, not its new one).  A
// key record made once the class has a new callback runs it.
TEST_F(ExDataTest, HoldersBeforeAndAfterTheClassFirstIndex) {
    int v = 0;
    CRYPTO_EXTRA_DATA early = {}, held = {};
    // The RSA class is used because RSA_new and RSA_free run its callbacks at the end of the test.
    ASSERT_EQ(1, CRYPTO_init_extra_data(CRYPTO_EXTRA_INDEX_RSA, &object, &early));
    ASSERT_EQ(1, CRYPTO_init_extra_data(CRYPTO_EXTRA_INDEX_RSA, &object, &held));
    ASSERT_EQ(1, CRYPTO_set_ex_data(&held, 2, &v));
    EXPECT_EQ(&v, CRYPTO_get_extra_data(&held, 2));
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_RSA, &object, &held);
    EXPECT_EQ(nullptr, held.values);
    EXPECT_TRUE(g_calls.empty());

    ASSERT_EQ(1, CRYPTO_new_extra_data_index(CRYPTO_EXTRA_INDEX_RSA, 4, nullptr, on_new, nullptr, on_free));
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_RSA, &object, &early);
    // The mark is - because nothing was set in this holder, and there is no "new" entry because it
    // was initialised before the index was made.
    EXPECT_EQ((std::vector<std::string>{"free1-"}), g_calls);

    g_calls.clear();
    RSA *rsa = RSA_new();
    ASSERT_NE(nullptr, rsa);
    EXPECT_EQ((std::vector<std::string>{"new1:4-p"}), g_calls);
    RSA_free(rsa);
    // The log is not cleared after RSA_new, so this checks the whole life of the record in order.
    EXPECT_EQ((std::vector<std::string>{"new1:4-p", "free1-"}), g_calls);
}

TEST(ExDataOpeners, SeparateRegistries) {
    UnitOpener a;
    UnitOpener b;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    {
        // The object that enter() returns lives to the end of the block, so it is gone before the
        // other opener is entered.
        auto g = a.enter();
        EXPECT_EQ(1, CRYPTO_new_extra_data_index(0, 0, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(2, CRYPTO_new_extra_data_index(0, 0, nullptr, nullptr, nullptr, nullptr));
    }
    {
        auto g = b.enter();
        // Two indexes of class 0 are already taken in the first opener; the second one still
        // starts at 1.
        EXPECT_EQ(1, CRYPTO_new_extra_data_index(0, 0, nullptr, nullptr, nullptr, nullptr));
    }
}

}  // namespace
