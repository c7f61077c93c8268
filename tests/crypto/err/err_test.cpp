// The per-task error queue: the ring, packing, data texts, removed entries,
// marks, saving and restoring, shelving, and one queue per task.

#include "test_helpers.h"

#include "dravik/crypto_str.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/str.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using namespace vnrtest;

namespace {

class ErrTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
    }
};

// The three steps belong in this order: the start moves to a new position, and the other two fill
// whichever position is newest. The null format means that the entry gets no data text.
void raise_code(int lib, int reason) {
    ERR_start_entry();
    ERR_set_location("crypto/test", 1, "raise_code");
    ERR_set_reason(lib, reason, nullptr);
}

// top is the position of the newest entry and bottom the one before the oldest; equal values mean
// empty. Adding the ring size keeps the difference positive after a wrap: with 16 positions, top 2
// and bottom 15 give (2 - 15 + 16) % 16 = 3.
int entries() {
    ERR_QUEUE *es = ERR_get_queue();
    return (es->top - es->bottom + ERR_NUM_ERRORS) % ERR_NUM_ERRORS;
}

TEST_F(ErrTest, SixteenRaisesLeaveFifteenAndDropTheFirst) {
    // The ring has 16 positions, but one stays unused so that full and empty differ. The sixteenth
    // raise therefore pushes out reason 1, leaving 2 to 16.
    for (int r = 1; r <= 16; ++r) raise_code(ERR_LIB_CRYPTO, r);
    EXPECT_EQ(15, entries());
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 2), ERR_take_oldest_code());
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 16), ERR_peek_newest_code());
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 3), ERR_peek_oldest_code());
    int n = 0;
    while (ERR_take_oldest_code() != 0) ++n;
    // Fifteen were held and one was taken above, so 14 remain.
    EXPECT_EQ(14, n);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(ErrTest, CodesArePacked) {
    ERR_set_reason(ERR_LIB_SYS, 5, nullptr);  // on the position a fresh queue has
    raise_code(ERR_LIB_SYS, 5);
    uint32_t code = ERR_peek_newest_code();
    // System errors do not use the usual layout: the top bit marks them and the error number fills
    // the bits below.
    EXPECT_EQ(0x80000005u, code);
    EXPECT_EQ(ERR_LIB_SYS, vnr_err_code_lib(code));
    EXPECT_EQ(5, vnr_err_code_reason(code));
    raise_code(300, 7);
    // The library number is cut to 8 bits: 300 - 256 = 44.
    EXPECT_EQ((44u << 23) | 7u, ERR_peek_newest_code());
    raise_code(3, 0x800001);
    // The reason is cut to 23 bits: 0x800001 loses its top bit and leaves 1.
    EXPECT_EQ((3u << 23) | 1u, ERR_peek_newest_code());
    raise_code(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
    code = ERR_peek_newest_code();
    EXPECT_EQ(ERR_LIB_CRYPTO, vnr_err_code_lib(code));
    EXPECT_EQ(ERR_R_MALLOC_FAILURE, vnr_err_code_reason(code));
}

TEST_F(ErrTest, RaisingPlacesRecordPathFileLineAndFunction) {
    // Has to stay directly above the raise, because the expected line is counted from here.
    int line = __LINE__ + 1;
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR, "i=%d, s=%s", 42, "x");
    const char *file, *func, *data;
    int got_line, flags;
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR),
              ERR_peek_newest_code_all(&file, &got_line, &func, &data, &flags));
    // The recorded path has neither the leading directory nor the extension.
    EXPECT_STREQ("crypto/err/err_test", file);
    EXPECT_EQ(line, got_line);
    EXPECT_STREQ("TestBody", func);
    EXPECT_STREQ("i=42, s=x", data);
    EXPECT_EQ(ERR_DATA_ALLOCATED | ERR_DATA_STRING, flags);
    // The library's own raising places.
    ERR_clear_queue();
    long n = 0;
    // A single hex digit is half a byte, so the conversion fails and raises from inside the
    // library.
    EXPECT_EQ(nullptr, VELNOR_hex_to_buffer("0", &n));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, CRYPTO_R_HEX_STRING_TOO_SHORT),
              ERR_peek_oldest_code_all(&file, &got_line, &func, nullptr, nullptr));
    EXPECT_STREQ("crypto/o_str", file);
    EXPECT_STREQ("vnr_hexstr2buf_sep", func);
    // The older one-call form.
    ERR_put_error(ERR_LIB_BUF, 123, 9, "crypto/old", 77);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_BUF, 9), ERR_peek_newest_code_all(&file, &got_line, &func, &data, &flags));
    EXPECT_STREQ("crypto/old", file);
    EXPECT_EQ(77, got_line);
    EXPECT_STREQ("LIB_OBSOLETE_ERR_put_error", func);
    EXPECT_STREQ("", data);
    EXPECT_EQ(0, flags);
}

TEST_F(ErrTest, EmptyFileAndFunctionAreStoredAsNull) {
    ERR_start_entry();
    ERR_set_location("", 3, "");
    ERR_set_reason(ERR_LIB_CRYPTO, 1, nullptr);
    ERR_QUEUE *es = ERR_get_queue();
    // The fields hold null, while the reading calls below turn that into an empty text, so readers
    // never get a null name.
    EXPECT_EQ(nullptr, es->err_file[es->top]);
    EXPECT_EQ(nullptr, es->err_func[es->top]);
    const char *file = nullptr, *func = nullptr;
    // Each result pointer may be null when the caller does not want that value.
    ERR_peek_newest_code_all(&file, nullptr, &func, nullptr, nullptr);
    EXPECT_STREQ("", file);
    EXPECT_STREQ("", func);
    ERR_start_entry();
    ERR_set_location(nullptr, 4, nullptr);
    ERR_set_reason(ERR_LIB_CRYPTO, 2, nullptr);
    EXPECT_EQ(nullptr, es->err_file[es->top]);
}

TEST_F(ErrTest, FormattedTextsUpTo1023CharactersAreKeptWhole) {
    // With the terminator this fills 1024 bytes exactly, the most that the formatter gives a new
    // buffer; too_long needs one byte more.
    const std::string fits(1023, 'a');
    const std::string too_long(1024, 'b');
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, 1, "%s", fits.c_str());
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    EXPECT_EQ(fits, data);
    EXPECT_EQ(ERR_DATA_ALLOCATED | ERR_DATA_STRING, flags);
    ERR_clear_queue();  // the next raise uses a fresh position
    ERR_QUEUE *es = ERR_get_queue();
    // Moves the empty ring elsewhere, so the next raise lands on position 6, which has no buffer
    // from the raise above.
    es->top = es->bottom = 5;
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, 2, "%s", too_long.c_str());
    ERR_peek_newest_code_data(&data, &flags);
    // A text that does not fit is dropped as a whole and not cut short, yet the flags still
    // announce a text.
    EXPECT_STREQ("", data);
    EXPECT_EQ(ERR_DATA_ALLOCATED | ERR_DATA_STRING, flags);
    // A position holding a larger buffer from earlier use keeps it.
    ERR_clear_queue();
    ERR_start_entry();
    // Hands over a buffer of 3001 bytes for this position. The format call after it writes into
    // that buffer, where 1024 characters and the terminator do fit.
    ERR_set_data_text(CRYPTO_dup_string(std::string(3000, 'c').c_str(), nullptr, 0), ERR_DATA_ALLOCATED | ERR_DATA_STRING);
    ERR_set_reason(ERR_LIB_CRYPTO, 3, "%s", too_long.c_str());
    ERR_peek_newest_code_data(&data, &flags);
    EXPECT_EQ(too_long, data);
}

TEST_F(ErrTest, TakenTextStaysUntilItsPositionIsReused) {
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, 1, "first %d", 1);
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, 2, "second %d", 2);
    const char *data = nullptr;
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 1), ERR_take_oldest_code_location_data(nullptr, nullptr, &data, nullptr));
    // Because the caller asked for the data, the text was not emptied when the entry was taken.
    EXPECT_STREQ("first 1", data);
    const char *second = nullptr;
    ERR_peek_oldest_code_data(&second, nullptr);
    EXPECT_STREQ("second 2", second);
    // Taking without asking for the data empties the text. The buffer itself stays with the
    // position, so the pointer fetched earlier can still be read.
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 2), ERR_take_oldest_code());
    EXPECT_STREQ("", second);  // emptied at once, without a data out-parameter
    EXPECT_STREQ("first 1", data);
}

TEST_F(ErrTest, AttachedTextsAreJoined) {
    raise_code(ERR_LIB_CRYPTO, 1);
    // The first argument must equal the number of texts, since a variadic call cannot count them.
    // A null among them is written as <NULL>, and the cast gives it the type the others have.
    ERR_attach_texts(3, "name=", static_cast<const char *>(nullptr), ", more");
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    EXPECT_STREQ("name=<NULL>, more", data);
    EXPECT_EQ(ERR_DATA_ALLOCATED | ERR_DATA_STRING, flags);
    const std::string big(200, 'z');
    // Appending makes the buffer grow: 17 characters are there already, and 201 more follow.
    ERR_attach_texts(2, big.c_str(), "!");
    ERR_peek_newest_code_data(&data, nullptr);
    EXPECT_EQ("name=<NULL>, more" + big + "!", data);
    // A text handed over with ERR_DATA_ALLOCATED is owned by the queue.
    raise_code(ERR_LIB_CRYPTO, 2);
    // The queue takes over the copy, so it must come from the library's allocator and must not be
    // freed here.
    ERR_set_data_text(CRYPTO_dup_string("owned", nullptr, 0), ERR_DATA_ALLOCATED | ERR_DATA_STRING);
    ERR_attach_texts(1, "+x");
    ERR_peek_newest_code_data(&data, nullptr);
    EXPECT_STREQ("owned+x", data);
    // A constant text is not.
    static const char kConst[] = "constant";
    raise_code(ERR_LIB_CRYPTO, 3);
    ERR_set_data_text(const_cast<char *>(kConst), ERR_DATA_STRING);
    ERR_peek_newest_code_data(&data, &flags);
    EXPECT_EQ(kConst, data);
    EXPECT_EQ(ERR_DATA_STRING, flags);
    // The position points at the constant, so the formatter has to bring its own buffer; writing
    // in place would change kConst, which the last line checks.
    ERR_set_reason(ERR_LIB_CRYPTO, 3, "now %s", "formatted");
    ERR_peek_newest_code_data(&data, nullptr);
    EXPECT_STREQ("now formatted", data);
    EXPECT_STREQ("constant", kConst);
}

TEST_F(ErrTest, EntriesFlaggedClearedAreSkippedOnlyAtTheEnds) {
    raise_code(ERR_LIB_CRYPTO, 1);
    raise_code(ERR_LIB_CRYPTO, 2);
    // Any non-zero value sets the flag, as -7 does further down, and 0 takes it away again, so
    // entry 3 counts as normal.
    vnr_err_flag_newest_cleared(1);
    raise_code(ERR_LIB_CRYPTO, 3);
    vnr_err_flag_newest_cleared(0);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 1), ERR_take_oldest_code());
    // Entry 2 is now the oldest: skipped.
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 3), ERR_take_oldest_code());
    EXPECT_EQ(0u, ERR_take_oldest_code());

    raise_code(ERR_LIB_CRYPTO, 4);
    raise_code(ERR_LIB_CRYPTO, 5);
    vnr_err_flag_newest_cleared(-7);
    raise_code(ERR_LIB_CRYPTO, 6);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 4), ERR_take_oldest_code());
    // In the middle, not yet at an end: returned like any other... once 6
    // goes, 5 is the newest and is dropped.
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 6), ERR_peek_newest_code());
    ERR_drop_newest();
    // Entry 4 was taken above and entry 5 is flagged, so nothing is left to return once 6 is gone.
    EXPECT_EQ(0u, ERR_peek_newest_code());

    raise_code(ERR_LIB_CRYPTO, 7);
    raise_code(ERR_LIB_CRYPTO, 8);
    vnr_err_flag_newest_cleared(1);
    raise_code(ERR_LIB_CRYPTO, 9);
    uint32_t seen[3] = {};
    ERR_QUEUE *es = ERR_get_queue();
    // The position before the newest, with the ring size added so that a top of 0 wraps to the
    // last position.
    int mid = (es->top + ERR_NUM_ERRORS - 1) % ERR_NUM_ERRORS;
    EXPECT_EQ(ERR_ENTRY_CLEARED, es->err_flags[mid]);
    seen[0] = ERR_peek_oldest_code();
    seen[1] = ERR_peek_newest_code();
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 7), seen[0]);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 9), seen[1]);
    // The flagged entry in the middle still counts: 7, 8 and 9 make 3.
    EXPECT_EQ(3, ERR_count_since_mark());
}

TEST_F(ErrTest, UnwindRemovesWhatWasRaisedAfterTheMark) {
    // A mark is kept on the newest entry, so an empty queue cannot hold one.
    EXPECT_EQ(0, ERR_place_mark());  // nothing to mark
    EXPECT_EQ(0, ERR_count_since_mark());
    EXPECT_EQ(0, ERR_unwind_to_mark());
    raise_code(ERR_LIB_CRYPTO, 1);
    raise_code(ERR_LIB_CRYPTO, 2);
    EXPECT_EQ(2, ERR_count_since_mark());
    EXPECT_EQ(0, ERR_unwind_to_mark());  // no mark: everything goes
    EXPECT_EQ(0u, ERR_peek_oldest_code());

    raise_code(ERR_LIB_CRYPTO, 1);
    ASSERT_EQ(1, ERR_place_mark());
    raise_code(ERR_LIB_CRYPTO, 2);
    ASSERT_EQ(1, ERR_place_mark());
    raise_code(ERR_LIB_CRYPTO, 3);
    raise_code(ERR_LIB_CRYPTO, 4);
    EXPECT_EQ(2, ERR_count_since_mark());
    // Removes 4 and 3 and stops at 2, whose mark is used up. The entry itself stays.
    EXPECT_EQ(1, ERR_unwind_to_mark());
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 2), ERR_peek_newest_code());
    // The second unwind removes the marked entry down to the next mark,
    // and uses that mark up.
    EXPECT_EQ(1, ERR_unwind_to_mark());
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 1), ERR_peek_newest_code());
    // The mark on entry 1 was used up as well, so the count runs to the bottom of the queue and
    // includes it.
    EXPECT_EQ(1, ERR_count_since_mark());
    // With no mark left the call reports 0 and removes no entry.
    EXPECT_EQ(0, ERR_drop_mark());
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 1), ERR_peek_newest_code());

    // A mark placed twice needs two drops.
    ASSERT_EQ(1, ERR_place_mark());
    ASSERT_EQ(1, ERR_place_mark());
    raise_code(ERR_LIB_CRYPTO, 5);
    EXPECT_EQ(1, ERR_drop_mark());
    EXPECT_EQ(1, ERR_count_since_mark());
    EXPECT_EQ(1, ERR_drop_mark());
    EXPECT_EQ(2, ERR_count_since_mark());
    EXPECT_EQ(1, ERR_drop_newest());
    EXPECT_EQ(1, ERR_drop_newest());
    EXPECT_EQ(0, ERR_drop_newest());
}

TEST_F(ErrTest, SaveToMarkMovesTheEntriesAboveTheMarkAndRestoreAppendsThem) {
    raise_code(ERR_LIB_CRYPTO, 1);
    ERR_place_mark();
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, 2, "two");
    raise_code(ERR_LIB_CRYPTO, 3);
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, 4, "four");
    ERR_QUEUE *saved = ERR_QUEUE_new();
    ASSERT_NE(nullptr, saved);
    // Moves the entries above the mark into the record, starting at its position 0 in their old
    // order. Three entries give a top of 2 and a bottom of 15, the position before 0.
    ERR_QUEUE_save_to_mark(saved);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 2), saved->err_buffer[0]);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 3), saved->err_buffer[1]);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 4), saved->err_buffer[2]);
    EXPECT_EQ(2, saved->top);
    EXPECT_EQ(15, saved->bottom);
    EXPECT_STREQ("two", saved->err_data[0]);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 1), ERR_peek_newest_code());
    // Saving leaves the mark on entry 1, so the caller still has to drop it.
    EXPECT_EQ(1, ERR_drop_mark());

    ERR_QUEUE_restore(saved);
    ERR_QUEUE_restore(saved);  // the record is left as it was
    // Entry 1 never left the queue; each of the two restores appended 2, 3 and 4 behind it.
    const uint32_t expected[] = {1, 2, 3, 4, 2, 3, 4};
    for (uint32_t r : expected) {
        const char *data = nullptr;
        EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, static_cast<int>(r)),
                  ERR_take_oldest_code_location_data(nullptr, nullptr, &data, nullptr));
        if (r == 2) {
            EXPECT_STREQ("two", data);
        }
    }
    EXPECT_EQ(0u, ERR_take_oldest_code());
    ERR_QUEUE_free(saved);

    // Nothing above a mark: an empty record.
    saved = ERR_QUEUE_new();
    raise_code(ERR_LIB_CRYPTO, 9);
    ERR_place_mark();
    ERR_QUEUE_save_to_mark(saved);
    // Equal positions mean an empty record, and restoring it adds nothing.
    EXPECT_EQ(saved->top, saved->bottom);
    ERR_QUEUE_restore(saved);
    EXPECT_EQ(1, entries());
    ERR_QUEUE_free(saved);
    ERR_QUEUE_free(nullptr);
}

TEST_F(ErrTest, SaveTakesTheWholeQueueAndRestoreGivesItBack) {
    VNR_RAISE_DATA(ERR_LIB_CRYPTO, 1, "one");
    raise_code(ERR_LIB_CRYPTO, 2);
    vnr_err_flag_newest_cleared(1);
    raise_code(ERR_LIB_CRYPTO, 3);
    ERR_QUEUE *saved = ERR_QUEUE_new();
    ERR_QUEUE_save(saved);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // Raised between saving and restoring, so it is older than the restored entries and comes out
    // first.
    raise_code(ERR_LIB_CRYPTO, 7);
    ERR_QUEUE_restore(saved);
    // Freed before the texts are read, so a restore that merely shared its pointers would leave
    // data dangling below.
    ERR_QUEUE_free(saved);  // the restored entries are copies
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 7), ERR_take_oldest_code());
    const char *file = nullptr, *data = nullptr;
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 1), ERR_take_oldest_code_location_data(&file, nullptr, &data, nullptr));
    EXPECT_STREQ("crypto/err/err_test", file);
    EXPECT_STREQ("one", data);
    // The entry flagged cleared was not restored.
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 3), ERR_take_oldest_code());
    EXPECT_EQ(0u, ERR_take_oldest_code());
}

TEST_F(ErrTest, GettingTheQueueKeepsTheTasksErrorNumber) {
    // Raising an error must not disturb the error number that the caller may still want to report,
    // so a value is planted and checked after each step.
    frame_set_errno(77);
    raise_code(ERR_LIB_CRYPTO, 1);
    EXPECT_EQ(77, frame_get_errno());
    ERR_clear_queue();
    EXPECT_EQ(77, frame_get_errno());
}

TEST_F(ErrTest, ShelvedTaskRecordsNothingAndMakesNoQueue) {
    on_other_task(opener->area(), [] {
        // Starts out non-null so that the null below proves the call wrote it: this new task had
        // no queue to put aside.
        void *saved = reinterpret_cast<void *>(1);
        ASSERT_EQ(1, vnr_err_shelve_queue(&saved));
        EXPECT_EQ(nullptr, saved);
        raise_code(ERR_LIB_CRYPTO, 1);
        EXPECT_EQ(0u, ERR_peek_oldest_code());
        // While shelved, even asking for the queue gives null, so library code has to be ready for
        // that.
        EXPECT_EQ(nullptr, ERR_get_queue());
        vnr_err_unshelve_queue(saved);
        // The slot is empty again after unshelving, not set to a new queue; the next raise creates
        // one as usual.
        EXPECT_EQ(nullptr, CRYPTO_tls_get(&vnr_g().err.key));
        raise_code(ERR_LIB_CRYPTO, 2);
        EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 2), ERR_peek_oldest_code());
    });
    // Shelving a task that has a queue gives the same queue back.
    raise_code(ERR_LIB_CRYPTO, 3);
    ERR_QUEUE *mine = ERR_get_queue();
    void *saved = nullptr;
    ASSERT_EQ(1, vnr_err_shelve_queue(&saved));
    EXPECT_EQ(mine, saved);
    // This error is lost: it goes neither into the shelved queue nor into a new one, as the two
    // takes below show.
    raise_code(ERR_LIB_CRYPTO, 4);
    vnr_err_unshelve_queue(saved);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 3), ERR_take_oldest_code());
    EXPECT_EQ(0u, ERR_take_oldest_code());
}

TEST_F(ErrTest, TwoTasksKeepSeparateQueues) {
    vnr_area *area = opener->area();
    std::atomic<int> phase{0};
    uint32_t seen_a = 0, seen_b = 0, first_a = 0, first_b = 0;
    auto task = [&](int reason, uint32_t *first, uint32_t *seen, int my_turn) {
        vnr_area_guard g(area);
        // A thread has to be registered as a task before it raises; the matching call at the end
        // also deletes its queue.
        ASSERT_EQ(0, RegisterTaskTagList(nullptr));
        for (int i = 0; i < 100; ++i) VNR_RAISE_DATA(ERR_LIB_CRYPTO, reason, "task %d", reason);
        // Both tasks wait until the other has finished raising. If they shared a queue, the codes
        // read afterwards would be mixed.
        ++phase;
        while (phase.load() < 2) std::this_thread::yield();
        *first = ERR_peek_oldest_code();
        const char *data = nullptr;
        *seen = ERR_peek_newest_code_data(&data, nullptr);
        EXPECT_EQ("task " + std::to_string(reason), data);
        // Of the 100 raises the ring keeps the last 15, and all of them carry this task's own
        // reason.
        EXPECT_EQ(15, entries());
        (void)my_turn;
        UnregisterTaskTagList(nullptr);
    };
    std::thread a(task, 10, &first_a, &seen_a, 0);
    std::thread b(task, 20, &first_b, &seen_b, 1);
    a.join();
    b.join();
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 10), first_a);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 10), seen_a);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 20), first_b);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 20), seen_b);
    // This task's queue saw none of it.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

// Creating a task's queue allocates (the queue, the key's table and entry);
// when any of that fails the raise is lost, and nothing loops or leaks.
TEST_F(ErrTest, RaisingWithoutMemoryLosesTheErrorOnly) {
    // Each round allows one more allocation, which moves the failure on through the steps of
    // creating the queue. Every round needs a new task, because a queue is created once per task.
    for (long n = 0; n < 8; ++n) {
        on_other_task(opener->area(), [n] {
            sim_fail_pool_allocs_after(n);
            void *p = VNR_alloc(64);  // fails once the budget is spent, and raises
            VNR_RAISE(ERR_LIB_CRYPTO, 1);
            // Lifts the limit, so the raise below must succeed even where the first attempt to
            // create a queue broke off halfway.
            sim_fail_pool_allocs_after(-1);
            VNR_free(p);
            VNR_RAISE(ERR_LIB_CRYPTO, 2);
            EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, 2), ERR_peek_newest_code()) << n;
        });
    }
}

TEST_F(ErrTest, UnregisteringDeletesTheTasksQueue) {
    on_other_task(opener->area(), [] {
        raise_code(ERR_LIB_CRYPTO, 1);
        EXPECT_NE(nullptr, CRYPTO_tls_get(&vnr_g().err.key));
        UnregisterTaskTagList(nullptr);
        EXPECT_EQ(nullptr, CRYPTO_tls_get(&vnr_g().err.key));
        // The task is registered again, and the new queue it gets holds nothing of the old one.
        ASSERT_EQ(0, RegisterTaskTagList(nullptr));
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    });
}

}  // namespace
