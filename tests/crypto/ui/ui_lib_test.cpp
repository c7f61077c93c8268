// The user-interface framework: sessions, prompt records, method tables,
// processing through a method's hooks (native and 68k), the password reader
// and the pass-phrase callback wrapper, and the scripted requester as the
// default method behind PEM pass phrases.

#include "m68k_code.h"
#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/extradata.h"
#include "dravik/pem.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/passphrase.h"
#include "internal/ui.h"
#include "internal/ui_block.h"
#include "platform/intuition.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using vnrtest::UnitTest;

// UiPtr and MethodPtr call the library's own release functions, so a session or table is released
// even when an ASSERT leaves the test early. Locals are destroyed in reverse order of declaration,
// so a test that declares its MethodPtr first has its session freed while the table still exists.
struct UiFree {
    void operator()(UI *ui) const { UI_free(ui); }
};
using UiPtr = std::unique_ptr<UI, UiFree>;
struct MethodFree {
    void operator()(UI_METHOD *m) const { UI_destroy_method(m); }
};
using MethodPtr = std::unique_ptr<UI_METHOD, MethodFree>;

// Packs a reason with the UI library number, giving the same form of code that the queue returns.
// Null-parameter errors are packed by hand in the tests because their reason is a general one, not
// a UI one.
uint32_t ui_code(int reason) { return vnr_err_pack(ERR_LIB_UI, reason); }

// The queue's entries, oldest first, with their data texts; the queue is
// emptied.
struct Entry {
    uint32_t code;
    std::string data;
};
// Drains the queue one entry at a time until the code is 0, so a second call right after it
// returns an empty list. Each test that calls it can therefore count exactly the errors raised
// since the last drain.
std::vector<Entry> take_errors() {
    std::vector<Entry> out;
    const char *data = nullptr;
    int flags = 0;
    // The data pointer counts as text only when ERR_DATA_STRING is set; otherwise the entry gets
    // an empty string. The text is copied into the Entry at once, so it no longer depends on the
    // queue's storage.
    for (uint32_t c; (c = ERR_take_oldest_code_location_data(nullptr, nullptr, &data, &flags)) != 0;)
        out.push_back({c, (data && (flags & ERR_DATA_STRING)) ? data : ""});
    return out;
}

// Each test starts and ends with an empty error queue and a requester without scripted answers.
// Both are process or library state outside the session, so leftovers from one test would change
// the counts checked in the next.
class UiLibTest : public UnitTest {
protected:
    // The base fixture is set up first because the calls after it already use the library.
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
        sim_requester_reset();
    }
    // The mirror image of SetUp: the library calls come before the base fixture is taken down.
    void TearDown() override {
        ERR_clear_queue();
        sim_requester_reset();
        UnitTest::TearDown();
    }
};

// Takes ownership of a constructed prompt and releases it with the library's allocator. A null
// result becomes the text "(null)", so that a table row can expect it like an ordinary string.
std::string take_prompt(char *p) {
    std::string s = p ? p : "(null)";
    CRYPTO_dealloc(p, __FILE__, __LINE__);
    return s;
}

// A prompt constructor whose result shows that it was called. The 8 bytes are exactly enough: 5
// for "hook:", at most 2 taken from the description and 1 for the terminator, so "pass" gives
// "hook:pa". The result comes from CRYPTO_alloc because take_prompt releases it with
// CRYPTO_dealloc.
char *constructed(UI *, const char *desc, const char *) {
    char *p = static_cast<char *>(CRYPTO_alloc(8, __FILE__, __LINE__));
    std::strcpy(p, "hook:");
    std::strncat(p, desc ? desc : "-", 2);
    return p;
}

// Checks the built-in wording with and without a name, then the same call with a constructor
// installed. The description is required by the built-in wording, where its absence gives a null
// result, but not by a hook.
TEST_F(UiLibTest, ConstructPrompt) {
    const struct {
        const char *desc, *name, *expect;
    } cases[] = {{"pass phrase", "key.pem", "Please enter pass phrase for key.pem"},
                 {"pass phrase", nullptr, "Please enter pass phrase"},
                 {nullptr, "key.pem", "(null)"}};
    UiPtr ui(UI_new_method(UI_null()));
    for (const auto &c : cases) {
        EXPECT_EQ(c.expect, take_prompt(UI_construct_prompt(ui.get(), c.desc, c.name)));
        // A null session must give the same built-in text as a session whose method has no
        // constructor.
        EXPECT_EQ(c.expect, take_prompt(UI_construct_prompt(nullptr, c.desc, c.name)));
    }
    // A method's constructor takes over, NULL description and all.
    MethodPtr m(UI_create_method("constructing"));
    ASSERT_EQ(0, UI_method_set_prompt_constructor(m.get(), constructed));
    UI_set_method(ui.get(), m.get());
    EXPECT_EQ("hook:-", take_prompt(UI_construct_prompt(ui.get(), nullptr, "x")));
    EXPECT_EQ("hook:pa", take_prompt(UI_construct_prompt(ui.get(), "pass", nullptr)));
}

// UI_set_result_ex on an input prompt of 4 to 8 characters and on a yes/no
// question with the ok characters yY and the cancel characters nN.
TEST_F(UiLibTest, SetResultChecksSizesAndPicksYesOrNo) {
    // One session serves all rows, so a row also sees what earlier rows stored. That is intended:
    // the "abcdefghi" row expects the 'a' and the length 8 left by the accepted "abcdefgh" before
    // it.
    UiPtr ui(UI_new_method(UI_null()));
    char result[16];
    // The fill character marks bytes that nothing has written. After the refused "abc" the buffer
    // must still begin with '#'.
    std::memset(result, '#', sizeof result);
    char answer[4] = {'#', '#', '#', '#'};
    // The add functions return the number of records so far, while the getters take an index from
    // 0. The return values 1, 2 and 3 here belong to the indexes 0, 1 and 2 in the table.
    ASSERT_EQ(1, UI_add_prompt_string(ui.get(), "Pass:", 0, result, 4, 8));
    ASSERT_EQ(2, UI_add_boolean_prompt(ui.get(), "Sure?", "overwrite", "yY", "nN", 0, answer));
    ASSERT_EQ(3, UI_add_info_string(ui.get(), "note"));
    // For the yes/no record the answer is scanned from the left for the first character found in
    // either set, and the first character of that set is stored, not the one typed. "xn" skips x
    // and stores 'n'; "Yn" matches Y among "yY" and stores 'y'; "abc" matches nothing and leaves
    // '\0'. The note at index 2 accepts an answer without storing it.
    const struct {
        int index;
        const char *answer;
        int len;
        int ret;
        int reason;  // 0: none
        int redoable;
        int stored_len;
        char first;
    } cases[] = {
        {0, "abc", 3, -1, UI_R_RESULT_TOO_SMALL, 1, 0, '#'},
        {0, "abcdefgh", 8, 0, 0, 0, 8, 'a'},
        {0, "abcdefghi", 9, -1, UI_R_RESULT_TOO_LARGE, 1, 8, 'a'},
        {0, "wxyz", 4, 0, 0, 0, 4, 'w'},
        {1, "xn", 2, 0, 0, 0, -1, 'n'},
        {1, "abc", 3, 0, 0, 0, -1, '\0'},
        {1, "Yn", 2, 0, 0, 0, -1, 'y'},
        {1, "nY", 1, 0, 0, 0, -1, 'n'},  // only the first character counts
        {2, "anything", 8, 0, 0, 0, -1, 0},
    };
    // Each row first runs a dialogue merely to get hold of its record, then calls UI_set_result_ex
    // on that record directly. The hook stores no answer itself, so the checks below see the
    // effect of the one direct call.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // The record at the row's index, as a read hook sees it.
        UI_METHOD *m = UI_create_method("pick");
        // These are static because the reader is passed as a plain function pointer, and a lambda
        // with captures cannot be converted to one. They keep their values between rows, so each
        // row assigns them again before the dialogue runs.
        static int want;
        static UI_STRING *picked;
        want = c.index;
        picked = nullptr;
        static int seen;
        seen = 0;
        UI_method_set_reader(m, [](UI *, UI_STRING *s) {
            // The counter runs over all records in the order they were added, and the hook returns
            // 1 every time so that the dialogue goes on to the wanted one. For index 2 it passes
            // the prompt and the question first.
            if (seen++ == want) picked = s;
            return 1;
        });
        UI_set_method(ui.get(), m);
        ASSERT_EQ(0, UI_process(ui.get()));
        ASSERT_NE(nullptr, picked);
        EXPECT_EQ(c.ret, UI_set_result_ex(ui.get(), picked, c.answer, c.len));
        std::vector<Entry> errs = take_errors();
        // Both refusals, too small and too large, carry the same data text naming the permitted
        // range, so one comparison serves for both.
        if (c.reason) {
            ASSERT_EQ(1u, errs.size());
            EXPECT_EQ(ui_code(c.reason), errs[0].code);
            EXPECT_EQ("You must type in 4 to 8 characters", errs[0].data);
        } else {
            EXPECT_TRUE(errs.empty());
        }
        EXPECT_EQ(c.redoable, UI_ctrl(ui.get(), UI_CTRL_IS_REDOABLE, 0));
        // Only the input prompt has a stored length. The question and the note report -1 whatever
        // was answered.
        EXPECT_EQ(c.stored_len, UI_get_result_length(ui.get(), c.index));
        if (c.index == 0) {
            EXPECT_EQ(c.first, result[0]);
            // The terminator must follow the stored characters directly. After "wxyz" replaces
            // "abcdefgh", result[4] has to be '\0', or the tail of the older answer would still be
            // readable as part of the string.
            if (c.stored_len > 0) {
                EXPECT_EQ('\0', result[c.stored_len]);
            }
            EXPECT_EQ(result, UI_get0_result(ui.get(), 0));
        } else if (c.index == 1) {
            EXPECT_EQ(c.first, answer[0]);
            EXPECT_EQ('#', answer[1]);  // nothing but the first byte is written
        }
        // The session goes back to the null method before the row's table is destroyed, so it does
        // not keep a pointer to a released table into the next row.
        UI_set_method(ui.get(), UI_null());
        UI_destroy_method(m);
    }
    // A question and a note have no result string to return, even after the question has been
    // answered.
    EXPECT_EQ(nullptr, UI_get0_result(ui.get(), 1));
    EXPECT_EQ(nullptr, UI_get0_result(ui.get(), 2));
}

// The records a hook sees, by type.
TEST_F(UiLibTest, RecordAccessorsByType) {
    UiPtr ui(UI_new_method(UI_null()));
    char a[8] = {}, b[8] = {}, q[2] = {};
    UI_add_prompt_string(ui.get(), "p", UI_INPUT_FLAG_ECHO, a, 1, 7);
    // The verify record gets its own buffer b and, as its test string, the buffer a of the prompt
    // it repeats. The table below expects both back.
    UI_add_verify_string(ui.get(), "v", 2, b, 2, 6, a);
    UI_add_boolean_prompt(ui.get(), "q", "act", "y", "n", 0, q);
    UI_add_error_string(ui.get(), "e");
    // Static so that the reader, a lambda without captures, can reach it. It is emptied first
    // because it outlives a single run of the test.
    static std::vector<UI_STRING *> seen;
    seen.clear();
    MethodPtr m(UI_create_method("collect"));
    UI_method_set_reader(m.get(), [](UI *, UI_STRING *s) {
        seen.push_back(s);
        return 1;
    });
    UI_set_method(ui.get(), m.get());
    ASSERT_EQ(0, UI_process(ui.get()));
    ASSERT_EQ(4u, seen.size());
    const struct {
        int type, flags;
        const char *out, *action, *result, *test;
        int minsize, maxsize;
    } want[] = {{UIT_PROMPT, UI_INPUT_FLAG_ECHO, "p", nullptr, a, nullptr, 1, 7},
                {UIT_VERIFY, 2, "v", nullptr, b, a, 2, 6},
                {UIT_BOOLEAN, 0, "q", "act", nullptr, nullptr, -1, -1},
                {UIT_ERROR, 0, "e", nullptr, nullptr, nullptr, -1, -1}};
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].type, UI_get_string_type(seen[i]));
        EXPECT_EQ(want[i].flags, UI_get_input_flags(seen[i]));
        EXPECT_STREQ(want[i].out, UI_get0_output_string(seen[i]));
        EXPECT_EQ(want[i].action, UI_get0_action_string(seen[i]));
        // For the result and test strings the pointers are compared, not the texts: the records
        // must refer to the caller's own buffers, since that is where an answer has to arrive.
        EXPECT_EQ(want[i].result, UI_get0_result_string(seen[i]));
        EXPECT_EQ(want[i].test, UI_get0_test_string(seen[i]));
        EXPECT_EQ(want[i].minsize, UI_get_result_minsize(seen[i]));
        EXPECT_EQ(want[i].maxsize, UI_get_result_maxsize(seen[i]));
        // A record with a result buffer starts at length 0, before any answer; a record without
        // one reports -1.
        EXPECT_EQ(want[i].result ? 0 : -1, UI_get_result_string_length(seen[i]));
    }
}

// Covers the return value of the add functions: the new record count on success, -1 with exactly
// one queue entry on refusal.
TEST_F(UiLibTest, AddsCountRecordsAndRefuseWhatTheyCannotHold) {
    UiPtr ui(UI_new_method(UI_null()));
    char buf[8];
    EXPECT_EQ(1, UI_add_info_string(ui.get(), "i"));
    EXPECT_EQ(2, UI_dup_error_string(ui.get(), "e"));
    EXPECT_EQ(3, UI_dup_prompt_string(ui.get(), "p", 0, buf, 0, 7));
    EXPECT_EQ(4, UI_dup_verify_string(ui.get(), "v", 0, buf, 0, 7, buf));
    // A question may lack the action text; the null there is accepted, unlike a missing prompt
    // text or a missing set of ok or cancel characters.
    EXPECT_EQ(5, UI_dup_boolean_prompt(ui.get(), "q", nullptr, "y", "n", 0, buf));
    EXPECT_TRUE(take_errors().empty());
    // The lambdas in the table use this plain pointer for the session; the UiPtr stays the owner.
    UI *u = ui.get();
    const uint32_t null_param = vnr_err_pack(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER);
    const uint32_t no_buffer = ui_code(UI_R_NO_RESULT_BUFFER);
    const struct {
        const char *what;
        std::function<int()> add;
        uint32_t code;
    } refused[] = {
        {"prompt without text", [&] { return UI_add_prompt_string(u, nullptr, 0, buf, 0, 7); }, null_param},
        {"dup prompt without buffer", [&] { return UI_dup_prompt_string(u, "p", 0, nullptr, 0, 7); }, no_buffer},
        {"verify without buffer", [&] { return UI_add_verify_string(u, "v", 0, nullptr, 0, 7, buf); }, no_buffer},
        {"question without ok characters",
         [&] { return UI_add_boolean_prompt(u, "q", nullptr, nullptr, "n", 0, buf); }, null_param},
        {"dup question without cancel characters",
         [&] { return UI_dup_boolean_prompt(u, "q", "a", "y", nullptr, 0, buf); }, null_param},
        {"dup question without buffer", [&] { return UI_dup_boolean_prompt(u, "q", "a", "y", "n", 0, nullptr); },
         no_buffer},
        {"dup info without text", [&] { return UI_dup_info_string(u, nullptr); }, null_param},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(-1, r.add());
        std::vector<Entry> errs = take_errors();
        ASSERT_EQ(1u, errs.size());
        EXPECT_EQ(r.code, errs[0].code);
    }
    // Common ok and cancel characters are reported once each; the question
    // is still added.
    EXPECT_EQ(6, UI_add_boolean_prompt(ui.get(), "q", nullptr, "yYn", "nY", 0, buf));
    std::vector<Entry> errs = take_errors();
    ASSERT_EQ(2u, errs.size());
    EXPECT_EQ(ui_code(UI_R_COMMON_OK_AND_CANCEL_CHARACTERS), errs[1].code);
    // The index checks of the result getters.
    EXPECT_EQ(nullptr, UI_get0_result(ui.get(), -1));
    // Six records have the indexes 0 to 5, so 6 is the first index past the end. The two getters
    // signal a bad index differently: null from one, -1 from the other.
    EXPECT_EQ(-1, UI_get_result_length(ui.get(), 6));
    errs = take_errors();
    ASSERT_EQ(2u, errs.size());
    EXPECT_EQ(ui_code(UI_R_INDEX_TOO_SMALL), errs[0].code);
    EXPECT_EQ(ui_code(UI_R_INDEX_TOO_LARGE), errs[1].code);
}

// A hook set whose results a table row gives; it counts the calls.
struct Script {
    int open = 1, write = 1, flush = 1, close = 1;
    std::vector<int> reads;
    const char *answer = nullptr;  // stored by each read
    bool strict = false;           // a refused answer fails the read
    int opens = 0, writes = 0, flushes = 0, read_calls = 0, closes = 0;
};
// The hooks are plain functions without a context argument, so they find their script here. It
// must point at a live Script before a dialogue runs with these hooks.
Script *g_script;

// Each of these hooks counts its call first and then returns the scripted result, so failing calls
// are counted too.
int s_open(UI *) { return ++g_script->opens, g_script->open; }
int s_write(UI *, UI_STRING *) { return ++g_script->writes, g_script->write; }
int s_flush(UI *) { return ++g_script->flushes, g_script->flush; }
int s_close(UI *) { return ++g_script->closes, g_script->close; }
// The scripted results are used in turn and start again at the end, so {1} answers any number of
// prompts. The result is picked before the answer is stored: without strict, a refused answer
// still returns the scripted value, which lets a row combine a set redoable flag with a cancel or
// a failure.
int s_read(UI *ui, UI_STRING *uis) {
    int r = g_script->reads[size_t(g_script->read_calls++) % g_script->reads.size()];
    // "ab" is too short for the prompts below: it sets the redoable flag.
    if (g_script->answer && UI_set_result(ui, uis, g_script->answer) < 0 && g_script->strict) return 0;
    return r;
}

// Builds a table from the scripted hooks. The flush and read hooks can be left out, to see how a
// dialogue behaves when the table has none.
MethodPtr scripted_method(bool with_flush = true, bool with_read = true) {
    MethodPtr m(UI_create_method("scripted"));
    UI_method_set_opener(m.get(), s_open);
    UI_method_set_writer(m.get(), s_write);
    if (with_flush) UI_method_set_flusher(m.get(), s_flush);
    if (with_read) UI_method_set_reader(m.get(), s_read);
    UI_method_set_closer(m.get(), s_close);
    return m;
}

// Each row makes one step fail or cancel and checks how UI_process reports it: 0 for success, -2
// for a cancel, -1 for a failure together with an entry naming the step. Two prompts are added, so
// a complete run reads twice and one stopped at the first read reads once.
TEST_F(UiLibTest, ProcessStatesAndOutcomes) {
    const struct {
        const char *what;
        int open, write, flush;
        std::vector<int> reads;
        int close;
        const char *answer;
        int ret;
        const char *state;  // the "processing error" text, NULL: no entry
        int read_calls;
        int redoable;
    } cases[] = {
        {"all succeed", 1, 1, 1, {1}, 1, "abcd", 0, nullptr, 2, 0},
        {"open fails", 0, 1, 1, {1}, 1, nullptr, -1, "while opening session", 0, 0},
        {"write fails", 1, -4, 1, {1}, 1, nullptr, -1, "while writing strings", 0, 0},
        {"flush cancels", 1, 1, -1, {1}, 1, nullptr, -2, nullptr, 0, 0},
        {"flush fails", 1, 1, 0, {1}, 1, nullptr, -1, "while flushing", 0, 0},
        {"flush 5 goes on", 1, 1, 5, {1}, 1, nullptr, 0, nullptr, 2, 0},
        {"read cancels", 1, 1, 1, {-1}, 1, "ab", -2, nullptr, 1, 0},
        {"read -3 cancels", 1, 1, 1, {-3}, 1, "ab", -2, nullptr, 1, 0},
        {"read fails", 1, 1, 1, {0}, 1, "ab", -1, "while reading strings", 1, 1},
        {"read 7 succeeds", 1, 1, 1, {7}, 1, nullptr, 0, nullptr, 2, 0},
        {"close fails", 1, 1, 1, {1}, 0, nullptr, -1, "while closing session", 2, 0},
        {"read then close fail", 1, 1, 1, {0}, 0, nullptr, -1, "while reading strings", 1, 0},
        {"flush cancels, close fails", 1, 1, -1, {1}, -2, nullptr, -1, "while processing", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Script s;
        s.open = c.open;
        s.write = c.write;
        s.flush = c.flush;
        s.reads = c.reads;
        s.close = c.close;
        s.answer = c.answer;
        // The hooks reach the row's script through this pointer, so it is set anew for every row
        // before the dialogue starts.
        g_script = &s;
        MethodPtr m = scripted_method();
        UiPtr ui(UI_new_method(m.get()));
        char a[16] = {}, b[16] = {};
        UI_add_prompt_string(ui.get(), "one", 0, a, 4, 8);
        UI_add_prompt_string(ui.get(), "two", 0, b, 4, 8);
        EXPECT_EQ(c.ret, UI_process(ui.get()));
        // The close hook runs exactly once even when opening failed, so a hook set can release in
        // it whatever the opener had already acquired.
        EXPECT_EQ(1, s.closes);  // on every path
        EXPECT_EQ(c.read_calls, s.read_calls);
        EXPECT_EQ(c.redoable, UI_ctrl(ui.get(), UI_CTRL_IS_REDOABLE, 0));
        std::vector<Entry> errs = take_errors();
        if (c.state) {
            ASSERT_FALSE(errs.empty());
            // The processing error is the last entry, because the errors of the steps themselves,
            // such as the refused answer "ab", were queued before it.
            EXPECT_EQ(ui_code(UI_R_PROCESSING_ERROR), errs.back().code);
            EXPECT_EQ(c.state, errs.back().data);
        } else {
            // Rows without a text may still have other entries: a cancelled read after the refused
            // "ab" leaves the refusal in the queue.
            for (const Entry &e : errs) EXPECT_NE(ui_code(UI_R_PROCESSING_ERROR), e.code);
        }
    }
}

// Shows that a missing read hook is harmless without records but counts as a cancel as soon as
// there is one. The cancel leaves no error entry, so a caller has to look at the return value.
TEST_F(UiLibTest, ProcessWithoutHooks) {
    char buf[8];
    // No records and no hooks: success.
    UiPtr empty(UI_new_method(UI_null()));
    EXPECT_EQ(0, UI_process(empty.get()));
    // Records under the null method: nothing reads them, a cancel.
    UiPtr ui(UI_new_method(UI_null()));
    UI_add_prompt_string(ui.get(), "p", 0, buf, 0, 7);
    EXPECT_EQ(-2, UI_process(ui.get()));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_STREQ("Velnor NULL UI", UI_get_method(ui.get())->name);
    // No table at all is the null method too.
    EXPECT_EQ(UI_null(), UI_set_method(ui.get(), nullptr));
    EXPECT_EQ(-2, UI_process(ui.get()));
    // Hooks without a read hook: the same.
    Script s;
    g_script = &s;
    // The missing flush hook does not stop the dialogue, and the missing read hook does not skip
    // the closing: the single prompt is written once and the session is closed once.
    MethodPtr m = scripted_method(false, false);
    UI_set_method(ui.get(), m.get());
    EXPECT_EQ(-2, UI_process(ui.get()));
    EXPECT_EQ(1, s.writes);
    EXPECT_EQ(1, s.closes);
}

// With UI_CTRL_PRINT_ERRORS the queued errors go to the write hook first,
// one error record a line; a refused line stops the printing but not the
// dialogue.
std::vector<std::pair<int, std::string>> g_written;
int g_refuse_errors;
// Logs the type and text of every record offered, including those it refuses. The text is copied
// into a std::string, so the log does not depend on the record afterwards. Only error records are
// refused, and only when the test asks for it.
int record_write(UI *, UI_STRING *uis) {
    g_written.emplace_back(UI_get_string_type(uis), UI_get0_output_string(uis));
    return UI_get_string_type(uis) == UIT_ERROR && g_refuse_errors ? 0 : 1;
}

TEST_F(UiLibTest, PrintErrorsAndControl) {
    MethodPtr m(UI_create_method("printing"));
    UI_method_set_writer(m.get(), record_write);
    UiPtr ui(UI_new_method(m.get()));
    UI_add_info_string(ui.get(), "info");
    // This command returns the previous setting: 0 on the first call, 1 on the second. The two
    // calls with 0 near the end show the same in the other direction.
    EXPECT_EQ(0, UI_ctrl(ui.get(), UI_CTRL_PRINT_ERRORS, 1));
    EXPECT_EQ(1, UI_ctrl(ui.get(), UI_CTRL_PRINT_ERRORS, 1));
    for (int refuse = 0; refuse < 2; ++refuse) {
        SCOPED_TRACE(refuse);
        g_written.clear();
        g_refuse_errors = refuse;
        // Two errors are queued before the dialogue. With both lines accepted the log holds two
        // errors and the note, 3 in all; with the first refused it holds that line and the note, 2
        // in all, because the second error is no longer offered.
        VNR_RAISE(ERR_LIB_UI, UI_R_INDEX_TOO_LARGE);
        VNR_RAISE(ERR_LIB_UI, UI_R_INDEX_TOO_SMALL);
        EXPECT_EQ(-2, UI_process(ui.get()));  // no read hook
        ASSERT_EQ(refuse ? 2u : 3u, g_written.size());
        EXPECT_EQ(UIT_ERROR, g_written[0].first);
        EXPECT_NE(std::string::npos, g_written[0].second.find("index too large"));
        if (!refuse) {
            EXPECT_NE(std::string::npos, g_written[1].second.find("index too small"));
        }
        // The session's own record comes last in both rounds, so printing the errors neither
        // replaces nor prevents the normal writing.
        EXPECT_EQ(UIT_INFO, g_written.back().first);
        ERR_clear_queue();
    }
    EXPECT_EQ(1, UI_ctrl(ui.get(), UI_CTRL_PRINT_ERRORS, 0));
    EXPECT_EQ(0, UI_ctrl(ui.get(), UI_CTRL_PRINT_ERRORS, 0));
    // An unknown command and a null session both return -1 and differ only in the reason they
    // queue.
    EXPECT_EQ(-1, UI_ctrl(ui.get(), 3, 0));
    EXPECT_EQ(-1, UI_ctrl(nullptr, UI_CTRL_IS_REDOABLE, 0));
    std::vector<Entry> errs = take_errors();
    ASSERT_EQ(2u, errs.size());
    EXPECT_EQ(ui_code(UI_R_UNKNOWN_CONTROL_COMMAND), errs[0].code);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER), errs[1].code);
}

// User data: a duplicate made by the method's hook is released through its
// destroy hook when replaced or when the session goes.
std::vector<std::string> g_data_log;
// Logs the call, then copies the text with the library's allocator, to match the release in
// destroy_data. The text "nodup" makes it return null, which stands for a failed duplication.
void *dup_data(UI *, void *d) {
    g_data_log.push_back(std::string("dup ") + static_cast<const char *>(d));
    return d && std::strcmp(static_cast<const char *>(d), "nodup") ? CRYPTO_dup_string(static_cast<const char *>(d), __FILE__, __LINE__) : nullptr;
}
// Logs before releasing, since the text it logs lies in the block being released.
void destroy_data(UI *, void *d) {
    g_data_log.push_back(std::string("destroy ") + static_cast<const char *>(d));
    CRYPTO_dealloc(d, __FILE__, __LINE__);
}

TEST_F(UiLibTest, UserDataDuplication) {
    g_data_log.clear();
    UiPtr plain(UI_new_method(UI_null()));
    char mine[] = "mine";
    // UI_add_user_data returns the pointer it replaces, and null when there was none. The session
    // keeps the caller's pointer itself, as the next check shows.
    EXPECT_EQ(nullptr, UI_add_user_data(plain.get(), mine));
    EXPECT_EQ(mine, UI_get0_user_data(plain.get()));
    // The null method has no duplicating hook, so the request is refused instead of storing the
    // caller's pointer.
    EXPECT_EQ(-1, UI_dup_user_data(plain.get(), mine));
    EXPECT_EQ(ui_code(UI_R_USER_DATA_DUPLICATION_UNSUPPORTED), ERR_take_oldest_code());

    MethodPtr m(UI_create_method("dup"));
    ASSERT_EQ(0, UI_method_set_data_duplicator(m.get(), dup_data, destroy_data));
    EXPECT_EQ(dup_data, UI_method_get_data_duplicator(m.get()));
    EXPECT_EQ(destroy_data, UI_method_get_data_destructor(m.get()));
    {
        UiPtr ui(UI_new_method(m.get()));
        ASSERT_EQ(0, UI_dup_user_data(ui.get(), mine));
        EXPECT_STREQ("mine", static_cast<char *>(UI_get0_user_data(ui.get())));
        EXPECT_NE(mine, UI_get0_user_data(ui.get()));
        // The failed duplication leaves the earlier copy in place: the log shows no "destroy mine"
        // after "dup nodup", only after the successful "dup second". The new copy is thus made
        // before the old one is given up.
        EXPECT_EQ(-1, UI_dup_user_data(ui.get(), const_cast<char *>("nodup")));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_UI, ERR_R_UI_LIB), ERR_take_oldest_code());
        ASSERT_EQ(0, UI_dup_user_data(ui.get(), const_cast<char *>("second")));  // the copy of "mine" goes
        // A plain pointer replaces the copy, which goes through the hook.
        EXPECT_EQ(nullptr, UI_add_user_data(ui.get(), mine));
        EXPECT_EQ(mine, UI_add_user_data(ui.get(), nullptr));
        ASSERT_EQ(0, UI_dup_user_data(ui.get(), const_cast<char *>("third")));
    }  // UI_free destroys "third"
    // The complete order of hook calls. A caller's pointer never appears after "destroy", so only
    // copies made by the hook go through the destroy hook.
    const std::vector<std::string> want = {"dup mine",      "dup nodup",      "dup second", "destroy mine",
                                           "destroy second", "dup third",     "destroy third"};
    EXPECT_EQ(want, g_data_log);
}

// Checks the table of hooks by itself, without running a dialogue: what the setters store is what
// the getters return. It then covers extra data and the choice of the default table.
TEST_F(UiLibTest, MethodTables) {
    EXPECT_EQ(nullptr, UI_create_method(nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());  // no entry of its own
    UI_destroy_method(nullptr);
    const char *name = "table";
    MethodPtr m(UI_create_method(name));
    ASSERT_TRUE(m);
    EXPECT_STREQ("table", m->name);
    // The addresses differ although the texts are equal, so a table does not depend on the
    // caller's name string staying alive.
    EXPECT_NE(name, m->name);  // a copy
    EXPECT_EQ(0, UI_method_set_opener(m.get(), s_open));
    EXPECT_EQ(0, UI_method_set_writer(m.get(), s_write));
    EXPECT_EQ(0, UI_method_set_flusher(m.get(), s_flush));
    EXPECT_EQ(0, UI_method_set_reader(m.get(), s_read));
    EXPECT_EQ(0, UI_method_set_closer(m.get(), s_close));
    EXPECT_EQ(0, UI_method_set_prompt_constructor(m.get(), constructed));
    EXPECT_EQ(s_open, UI_method_get_opener(m.get()));
    EXPECT_EQ(s_write, UI_method_get_writer(m.get()));
    EXPECT_EQ(s_flush, UI_method_get_flusher(m.get()));
    EXPECT_EQ(s_read, UI_method_get_reader(m.get()));
    EXPECT_EQ(s_close, UI_method_get_closer(m.get()));
    EXPECT_EQ(constructed, UI_method_get_prompt_constructor(m.get()));
    // No table: -1 from every setter, NULL from every getter.
    EXPECT_EQ(-1, UI_method_set_opener(nullptr, s_open));
    EXPECT_EQ(-1, UI_method_set_writer(nullptr, s_write));
    EXPECT_EQ(-1, UI_method_set_flusher(nullptr, s_flush));
    EXPECT_EQ(-1, UI_method_set_reader(nullptr, s_read));
    EXPECT_EQ(-1, UI_method_set_closer(nullptr, s_close));
    EXPECT_EQ(-1, UI_method_set_data_duplicator(nullptr, dup_data, destroy_data));
    EXPECT_EQ(-1, UI_method_set_prompt_constructor(nullptr, constructed));
    EXPECT_EQ(nullptr, UI_method_get_opener(nullptr));
    EXPECT_EQ(nullptr, UI_method_get_writer(nullptr));
    EXPECT_EQ(nullptr, UI_method_get_flusher(nullptr));
    EXPECT_EQ(nullptr, UI_method_get_reader(nullptr));
    EXPECT_EQ(nullptr, UI_method_get_closer(nullptr));
    EXPECT_EQ(nullptr, UI_method_get_prompt_constructor(nullptr));
    EXPECT_EQ(nullptr, UI_method_get_data_duplicator(nullptr));
    EXPECT_EQ(nullptr, UI_method_get_data_destructor(nullptr));
    // Extra data of both classes.
    int idx = CRYPTO_new_extra_data_index(CRYPTO_EXTRA_INDEX_UI_METHOD, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(idx, 0);
    EXPECT_EQ(1, UI_method_set_ex_data(m.get(), idx, &idx));
    EXPECT_EQ(&idx, UI_method_get_ex_data(m.get(), idx));
    int sidx = CRYPTO_new_extra_data_index(CRYPTO_EXTRA_INDEX_UI, 0, nullptr, nullptr, nullptr, nullptr);
    UiPtr ui(UI_new_method(m.get()));
    EXPECT_EQ(1, UI_set_ex_data(ui.get(), sidx, &sidx));
    EXPECT_EQ(&sidx, UI_get_ex_data(ui.get(), sidx));
    // A session made without a method takes the opener's default.
    UiPtr def(UI_new());
    EXPECT_EQ(UI_default_method_get(), UI_get_method(def.get()));
    // A change of the default affects sessions made afterwards. It is taken back below, before m
    // is destroyed, so the default never refers to a released table.
    UI_default_method_set(m.get());
    UiPtr set(UI_new());
    EXPECT_EQ(m.get(), UI_get_method(set.get()));
    UI_default_method_set(nullptr);
    EXPECT_EQ(m.get(), UI_get_method(set.get()));  // sessions keep their table
}

// An allocator that fails the allocation of one size, to refuse the copy of
// a text of that length.
size_t g_fail_size;
// Only a request of exactly the chosen size fails; all others reach malloc. A request for 0 bytes
// is raised to 1, since malloc(0) is allowed to return null and that would look like a failure.
void *failing_alloc(size_t n, const char *, int) { return n == g_fail_size ? nullptr : std::malloc(n ? n : 1); }
void *failing_resize(void *p, size_t n, const char *, int) { return std::realloc(p, n ? n : 1); }
void failing_free(void *p, const char *, int) { std::free(p); }

// Every dup operation whose copy fails returns -1, UI_dup_prompt_string
// included (callers test for a negative result: 0 would pass for success).
TEST(UiDupFailure, EveryDupReturnsMinusOne) {
    vnrtest::UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, CRYPTO_set_allocator(failing_alloc, failing_resize, failing_free));
    UI *ui = UI_new_method(UI_null());
    ASSERT_NE(nullptr, ui);
    // The length is chosen to make the copy's size stand out: the failure is picked by size alone,
    // so other requests in these calls must not also ask for 38 bytes.
    const std::string text(37, 't');  // its copy takes 38 bytes
    const char *t = text.c_str();
    char buf[8];
    g_fail_size = text.size() + 1;
    // All five calls run while this table is being filled, that is, while the failing size is set.
    // The results are only compared after it is back to 0, so the checks themselves do not run
    // under the failure. In the question it is the action text that fails to copy, after the short
    // text "q", which has a different size.
    const struct {
        const char *what;
        int ret;
    } cases[] = {
        {"UI_dup_prompt_string", UI_dup_prompt_string(ui, t, 0, buf, 0, 7)},
        {"UI_dup_verify_string", UI_dup_verify_string(ui, t, 0, buf, 0, 7, buf)},
        {"UI_dup_boolean_prompt", UI_dup_boolean_prompt(ui, "q", t, "y", "n", 0, buf)},
        {"UI_dup_info_string", UI_dup_info_string(ui, t)},
        {"UI_dup_error_string", UI_dup_error_string(ui, t)},
    };
    g_fail_size = 0;
    for (const auto &c : cases) EXPECT_EQ(-1, c.ret) << c.what;
    // The same call succeeds once the failure is off, and its count of 1 shows that none of the
    // failed calls left a record in the session.
    EXPECT_EQ(1, UI_dup_prompt_string(ui, t, 0, buf, 0, 7));
    UI_free(ui);
    ERR_clear_queue();
}

// ---- the password reader ----------------------------------------------------------

TEST_F(UiLibTest, ReadPwSizesAndVerification) {
    Script s;
    s.reads = {1};
    s.strict = true;
    g_script = &s;
    MethodPtr m = scripted_method();
    UI_default_method_set(m.get());
    char buf[16], scratch[16];
    // Size 0: -1 before any session is made (no hook runs).
    EXPECT_EQ(-1, UI_UTIL_read_pw(buf, scratch, 0, "p", 0));
    EXPECT_EQ(0, s.opens);
    // The size counts the terminator: "secret" has 6 characters and fits in 7 bytes but not in 6.
    // With size 1 only the empty answer fits. Verification asks a second time, hence 2 reads, and
    // the script gives the same answer to both.
    const struct {
        int size;
        const char *answer;
        int verify;
        int ret;
        int reads;
        const char *stored;
    } cases[] = {
        {16, "secret", 0, 0, 1, "secret"},
        {16, "secret", 1, 0, 2, "secret"},
        {7, "secret", 0, 0, 1, "secret"},
        {6, "secret", 0, -1, 1, ""},  // 5 characters at most
        {1, "", 0, 0, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        s.read_calls = 0;
        s.answer = c.answer;
        // Clearing the buffer makes the refused row meaningful: an empty string afterwards can
        // only mean that nothing was stored, not even a shortened answer.
        std::memset(buf, 0, sizeof buf);
        EXPECT_EQ(c.ret, UI_UTIL_read_pw(buf, scratch, c.size, "Pass:", c.verify));
        EXPECT_EQ(c.reads, s.read_calls);
        EXPECT_STREQ(c.stored, buf);
        ERR_clear_queue();
    }
    s.read_calls = 0;
    s.answer = "string";
    // This variant takes no scratch buffer from the caller, yet with verification it still asks
    // twice. The length of 9000 is far above the answer and must be accepted all the same.
    char big[9000] = {};
    EXPECT_EQ(0, UI_UTIL_read_pw_string(big, sizeof big, "Pass:", 1));
    EXPECT_STREQ("string", big);
    EXPECT_EQ(2, s.read_calls);
    // The default must be reset while m is still alive, since m is destroyed when the test ends.
    UI_default_method_set(nullptr);
}

// ---- the pass-phrase callback wrapper ---------------------------------------------

struct CbScript {
    int ret;
    std::string text;
    int calls = 0;
    int size = -1, rwflag = -1;
    void *user = nullptr;
};
CbScript *g_cb;
int script_cb(char *buf, int size, int rwflag, void *u) {
    ++g_cb->calls;
    g_cb->size = size;
    g_cb->rwflag = rwflag;
    g_cb->user = u;
    // The copy stops at size + 1 bytes. The row that returns 9 for a size of 8 thus really writes
    // 9 bytes, and the one that returns 1025 for a size of 1024 writes 1025.
    std::memcpy(buf, g_cb->text.data(), std::min<size_t>(g_cb->text.size(), size_t(size) + 1));
    return g_cb->ret;
}

// Each row runs one dialogue with a prompt and a verify record through the wrapper. A callback
// result below 0 or above the offered size becomes a cancel (-2); a count within the size that the
// prompt refuses becomes a failure (-1).
TEST_F(UiLibTest, WrappedCallbackResults) {
    const struct {
        const char *what;
        int minsize, maxsize;
        int ret;
        size_t text_len;
        int process;
        int stored_len;
        int cb_size;
    } cases[] = {
        {"answer", 3, 64, 6, 6, 0, 6, 64},
        {"empty answer", 0, 64, 0, 0, 0, 0, 64},
        {"size capped at 1024", 3, 4000, 1024, 1024, 0, 1024, 1024},
        {"more than the size", 3, 8, 9, 9, -2, 0, 8},
        {"more than 1024", 3, 4000, 1025, 1025, -2, 0, 1024},
        {"callback fails with -1", 3, 64, -1, 3, -2, 0, 64},
        {"callback fails with -5", 3, 64, -5, 3, -2, 0, 64},
        {"too short for the prompt", 3, 64, 2, 2, -1, 0, 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CbScript cb{c.ret, std::string(c.text_len, 'k')};
        g_cb = &cb;
        MethodPtr m(UI_UTIL_wrap_read_pem_callback(script_cb, 1));
        ASSERT_TRUE(m);
        EXPECT_STREQ("PEM password callback wrapper", m->name);
        UiPtr ui(UI_new_method(m.get()));
        // Only the address matters: the callback must receive exactly the pointer set as the
        // session's user data.
        int user;
        UI_add_user_data(ui.get(), &user);
        // One byte more than the maximum leaves room for the terminator, and the '#' fill shows
        // whether anything was written.
        std::vector<char> result(size_t(c.maxsize) + 1, '#');
        std::vector<char> verify(size_t(c.maxsize) + 1, '#');
        UI_add_prompt_string(ui.get(), "p", 0, result.data(), c.minsize, c.maxsize);
        UI_add_verify_string(ui.get(), "v", 0, verify.data(), c.minsize, c.maxsize, result.data());
        EXPECT_EQ(c.process, UI_process(ui.get()));
        EXPECT_EQ(1, cb.calls);  // the verify prompt is not answered
        EXPECT_EQ(c.cb_size, cb.size);
        EXPECT_EQ(1, cb.rwflag);
        EXPECT_EQ(&user, cb.user);
        EXPECT_EQ(c.stored_len, UI_get_result_length(ui.get(), 0));
        if (c.process == 0) {
            EXPECT_EQ(std::string(size_t(c.stored_len), 'k'), std::string(result.data()));
        } else {
            EXPECT_EQ('#', result[0]);  // nothing stored
            // The redoable flag is expected only for the refused short answer, where asking again
            // could help. After a cancel it must be clear.
            EXPECT_EQ(c.process == -1, UI_ctrl(ui.get(), UI_CTRL_IS_REDOABLE, 0) == 1);
        }
        EXPECT_EQ('#', verify[0]);
        ERR_clear_queue();
    }
}

// A callback's failure after a refused answer: the refusal set the redoable
// flag; the failure (a cancel) clears it, so the caller does not repeat.
int g_cb_round;
// Its first call returns "ab", too short for a minimum of 4, and later calls fail. The round
// counter is a global because the function gets no other state; the test sets it back to 0.
int failing_second_time(char *buf, int, int, void *) {
    if (g_cb_round++ == 0) {
        std::memcpy(buf, "ab", 2);
        return 2;
    }
    return -7;
}

TEST_F(UiLibTest, NegativeCountClearsRedoable) {
    g_cb_round = 0;
    MethodPtr m(UI_UTIL_wrap_read_pem_callback(failing_second_time, 0));
    UiPtr ui(UI_new_method(m.get()));
    char a[16] = {}, b[16] = {};
    UI_add_prompt_string(ui.get(), "p", 0, a, 4, 8);
    // The first dialogue fails with the flag set. The same session is then run again, and the
    // first prompt's callback fails this time, so the dialogue ends there and the second buffer
    // stays empty.
    EXPECT_EQ(-1, UI_process(ui.get()));
    EXPECT_EQ(1, UI_ctrl(ui.get(), UI_CTRL_IS_REDOABLE, 0));
    ERR_clear_queue();
    UI_add_prompt_string(ui.get(), "q", 0, b, 0, 8);
    EXPECT_EQ(-2, UI_process(ui.get()));
    EXPECT_EQ(0, UI_ctrl(ui.get(), UI_CTRL_IS_REDOABLE, 0));
    // A negative count is a cancel and queues no error, in contrast to the refused answer of the
    // first run, whose entries had to be cleared.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_STREQ("", b);
}

// No callback: the default one, which hands out the user data as the pass
// phrase.
TEST_F(UiLibTest, WrapperWithoutCallbackUsesTheDefault) {
    MethodPtr m(UI_UTIL_wrap_read_pem_callback(nullptr, 0));
    ASSERT_TRUE(m);
    UiPtr ui(UI_new_method(m.get()));
    UI_add_user_data(ui.get(), const_cast<char *>("from user data"));
    char a[64] = {};
    UI_add_prompt_string(ui.get(), "p", 0, a, 0, 63);
    EXPECT_EQ(0, UI_process(ui.get()));
    EXPECT_STREQ("from user data", a);
}

// The wrapper's buffer is wiped before its read hook returns.  The callback
// records where the buffer is; the close hook, which runs right after the
// read in the same dialogue, looks at those bytes: the frames called since
// the read returned are far smaller than the 1,000 characters of the answer,
// so an unwiped buffer still shows most of them there, and a wiped one at
// most the few bytes of those frames that happen to equal the pattern.
const unsigned char *g_buffer_at;
size_t g_answer_bytes_left;
int recording_cb(char *buf, int size, int, void *) {
    // The address is kept for the close hook, which has no other way to find the wrapper's buffer.
    // The prompt's maximum of 1024 makes the size large enough for the 1000 characters.
    g_buffer_at = reinterpret_cast<const unsigned char *>(buf);
    std::memset(buf, 'S', 1000);
    return size >= 1000 ? 1000 : -1;
}
// The volatile pointer forces a real load of every byte, so the compiler cannot drop or assume the
// contents. The address sanitizer is switched off for this function because the loads go into a
// frame that has already returned.
__attribute__((noinline, no_sanitize_address)) size_t count_left(const volatile unsigned char *p, size_t n) {
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) k += p[i] == 'S';
    return k;
}
int inspecting_close(UI *) {
    // 1025 bytes are the largest answer of 1024 characters and its terminator, so the whole answer
    // area is covered.
    g_answer_bytes_left = count_left(g_buffer_at, 1025);
    return 1;
}

TEST_F(UiLibTest, WrapperBufferIsWipedOnEveryPath) {
    const struct {
        const char *what;
        int minsize;
        int process;
    } cases[] = {{"answer stored", 0, 0}, {"answer refused", 1001, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MethodPtr m(UI_UTIL_wrap_read_pem_callback(recording_cb, 0));
        ASSERT_EQ(0, UI_method_set_closer(m.get(), inspecting_close));
        UiPtr ui(UI_new_method(m.get()));
        std::vector<char> a(1100, 0);
        UI_add_prompt_string(ui.get(), "p", 0, a.data(), c.minsize, 1024);
        g_buffer_at = nullptr;
        // A starting value above the limit makes the last check fail if the close hook does not
        // run at all.
        g_answer_bytes_left = 9999;
        EXPECT_EQ(c.process, UI_process(ui.get()));
        ASSERT_NE(nullptr, g_buffer_at);
        // A stray byte of a later frame may equal the pattern by chance; an
        // unwiped buffer leaves hundreds.
        EXPECT_LT(g_answer_bytes_left, 100u);
        ERR_clear_queue();
    }
}

// Two openers: each makes its own wrapper index, once.
TEST(UiOpeners, TwoOpenersKeepSeparateWrapperIndexes) {
    vnrtest::UnitOpener a;
    ASSERT_TRUE(a.ok());
    // In the first opener, three indexes of class 14 are taken before the
    // wrapper's.
    for (int i = 0; i < 3; ++i)
        CRYPTO_new_extra_data_index(CRYPTO_EXTRA_INDEX_UI_METHOD, 0, nullptr, nullptr, nullptr, nullptr);
    UI_METHOD *ma = UI_UTIL_wrap_read_pem_callback(nullptr, 0);
    ASSERT_NE(nullptr, ma);
    const int index_a = vnr_g().ui.pem_cb_index;
    int index_b = -1;
    {
        vnrtest::UnitOpener b;
        ASSERT_TRUE(b.ok());
        // -1 means that no index has been made yet. The second opener must start with that,
        // although the first has already made its own.
        EXPECT_EQ(-1, vnr_g().ui.pem_cb_index);
        UI_METHOD *mb = UI_UTIL_wrap_read_pem_callback(nullptr, 0);
        ASSERT_NE(nullptr, mb);
        index_b = vnr_g().ui.pem_cb_index;
        // The wrapper's data is found under the second opener's own index. With the first opener's
        // number the lookup would be for a different slot.
        EXPECT_NE(nullptr, UI_method_get_ex_data(mb, index_b));
        UI_destroy_method(mb);
        b.close();
    }
    // Makes the first opener current again after the second has been closed; the guard is held to
    // the end because every call below works on that opener's state.
    auto guard = a.enter();
    EXPECT_NE(index_a, index_b);
    EXPECT_EQ(index_a, vnr_g().ui.pem_cb_index);
    UI_METHOD *again = UI_UTIL_wrap_read_pem_callback(nullptr, 0);
    EXPECT_EQ(index_a, vnr_g().ui.pem_cb_index);  // made once
    // A full dialogue shows that the index made earlier still leads to the wrapper's data after
    // another opener has come and gone. With no callback given, the user data is the answer.
    UI *ui = UI_new_method(again);
    UI_add_user_data(ui, const_cast<char *>("opener a"));
    char buf[32] = {};
    UI_add_prompt_string(ui, "p", 0, buf, 0, 31);
    EXPECT_EQ(0, UI_process(ui));
    EXPECT_STREQ("opener a", buf);
    UI_free(ui);
    UI_destroy_method(again);
    UI_destroy_method(ma);
}

// ---- 68k hooks ------------------------------------------------------------------------

TEST_F(UiLibTest, SixtyEightKHookSet) {
    // MOVEQ extends its 8-bit operand with the sign to 32 bits, so 0xFF returns -1 and 0xFD
    // returns -3. The routines ignore their arguments, which is why the same one can serve as
    // opener, writer, flusher and reader.
    uint8 *one = vnrtest::assemble_68k({0x7001, 0x4E75});    // MOVEQ #1,D0; RTS
    uint8 *zero = vnrtest::assemble_68k({0x7000, 0x4E75});   // MOVEQ #0,D0; RTS
    uint8 *minus1 = vnrtest::assemble_68k({0x70FF, 0x4E75});  // MOVEQ #-1,D0; RTS
    uint8 *minus3 = vnrtest::assemble_68k({0x70FD, 0x4E75});  // MOVEQ #-3,D0; RTS
    // The counter lies in memory from the 68k allocator and starts at 0. The close routine counts
    // there, since a 68k routine cannot update a local of this test.
    auto *close_count = static_cast<uint8 *>(sim_68k_alloc(4));
    std::memset(close_count, 0, 4);
    uint8 *closer = vnrtest::counting_68k(close_count, 1);
    const struct {
        const char *what;
        uint8 *flush, *read;
        // The results follow the same rule as for native hooks: 1 goes on, 0 fails, and -1 or -3
        // cancels. The negative rows depend on the sign of the 32-bit result being kept on its way
        // back.
        int ret;
    } cases[] = {{"read 1", one, one, 0},
                 {"read 0", one, zero, -1},
                 {"read -1", one, minus1, -2},
                 {"read -3", one, minus3, -2},
                 {"flush -1", minus1, one, -2}};
    uint32 closes = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MethodPtr m(UI_create_method("68k"));
        UI_method_set_opener(m.get(), reinterpret_cast<UI_open_fn>(one));
        UI_method_set_writer(m.get(), reinterpret_cast<UI_write_fn>(one));
        UI_method_set_flusher(m.get(), reinterpret_cast<UI_flush_fn>(c.flush));
        UI_method_set_reader(m.get(), reinterpret_cast<UI_read_fn>(c.read));
        UI_method_set_closer(m.get(), reinterpret_cast<UI_close_fn>(closer));
        // The table hands back the 68k address as it was stored, so it is the caller of a hook
        // that must recognise such an address before using it.
        EXPECT_FALSE(frame_is_native_code(reinterpret_cast<const void *>(UI_method_get_reader(m.get()))));
        UiPtr ui(UI_new_method(m.get()));
        char buf[8] = {};
        UI_add_prompt_string(ui.get(), "p", 0, buf, 0, 7);
        EXPECT_EQ(c.ret, UI_process(ui.get()));
        // The counter is not reset between rows, so the expected total grows by one each time,
        // from 1 to 5. It is read as a big-endian value because the 68k stores it that way.
        EXPECT_EQ(++closes, vnrtest::be32_68k(close_count));
        ERR_clear_queue();
    }
    // Released after the loop, since every row's table refers to the same routines.
    for (uint8 *p : {one, zero, minus1, minus3, closer, close_count}) sim_68k_free(p);
}

// ---- the scripted requester as the default method ---------------------------------

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two encrypted PEM keys, read through the default pass-phrase callback and
// the built-in requester method: one prompt each, no answer in any text
// shown, and a cancelled requester loads nothing.
TEST_F(UiLibTest, ScriptedRequesterPromptsOncePerEncryptedKey) {
    const std::string pem = read_file(std::string(VNR_KEY_TEST_DATA) + "/go-rsa2048-aes128.pem");
    ASSERT_FALSE(pem.empty());
    // Both keys lie one after the other in a single input, so the second read must start where the
    // first one ended.
    const std::string two = pem + pem;
    const char *pass = "68kp";
    BIO *in = BIO_new_mem_buf(two.data(), int(two.size()));
    // Answers are queued before the reads, one for each expected prompt. The first argument says
    // whether the requester is confirmed (1) or cancelled (0).
    sim_requester_script(1, pass);
    sim_requester_script(1, pass);
    EVP_PKEY *k1 = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    EVP_PKEY *k2 = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, k1);
    EXPECT_NE(nullptr, k2);
    // Exactly two shows that a correct answer is not asked for again, and that the pass phrase of
    // the first key is not reused for the second.
    EXPECT_EQ(2, sim_requester_count());
    for (int i = 0; i < sim_requester_count(); ++i) {
        const SimRequesterShown *r = sim_requester_shown(i);
        EXPECT_EQ(unsigned(REQTYPE_STRING), r->type);
        EXPECT_STREQ("Enter PEM pass phrase:", r->body);
        // The input must be marked invisible, and the loop below also makes sure that the answer
        // does not turn up in the title, the body or the buttons. A missing text is treated as
        // empty there.
        EXPECT_EQ(1, r->invisible);
        for (const char *text : {r->title, r->body, r->buttons})
            EXPECT_EQ(nullptr, std::strstr(text ? text : "", pass));
    }
    EVP_PKEY_free(k1);
    EVP_PKEY_free(k2);
    BIO_free(in);

    // Cancelled: the requester's read fails, so the default callback fails,
    // which the wrapper around it turns into a cancel (-2) of the outer
    // dialogue: the pass-phrase service reports "interrupted or cancelled".
    // (The PEM reader's fallback to the legacy reader asks once more.)
    sim_requester_reset();
    in = BIO_new_mem_buf(pem.data(), int(pem.size()));
    // Two cancelled answers are queued because the fallback reader may ask a second time. For the
    // same reason the count below is only checked to be at least 1.
    sim_requester_script(0, pass);
    sim_requester_script(0, pass);
    EXPECT_EQ(nullptr, PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr));
    EXPECT_GE(sim_requester_count(), 1);
    bool cancelled = false;
    // The code is searched for in the whole queue, because the layers above the pass-phrase
    // service can add entries of their own after it.
    for (const Entry &e : take_errors())
        cancelled = cancelled || e.code == vnr_err_pack(ERR_LIB_CRYPTO, VNR_PW_R_INTERRUPTED_OR_CANCELLED);
    EXPECT_TRUE(cancelled);
    BIO_free(in);

    // The requester's answer through the password reader; a cancel fails.
    char buf[32] = {};
    sim_requester_script(1, pass);
    EXPECT_EQ(0, UI_UTIL_read_pw_string(buf, sizeof buf, "Pass:", 0));
    EXPECT_STREQ(pass, buf);
    sim_requester_script(0, nullptr);
    EXPECT_EQ(-1, UI_UTIL_read_pw_string(buf, sizeof buf, "Pass:", 0));
}

// Through the pass-phrase callback wrapper, a callback that cancels (-1) or
// fails (-5) gives no key and asks no requester.
int cancelling_cb(char *, int, int, void *u) { return *static_cast<int *>(u); }

TEST_F(UiLibTest, FailingPemCallbackLoadsNothing) {
    const std::string pem = read_file(std::string(VNR_KEY_TEST_DATA) + "/go-rsa2048-aes128.pem");
    for (int ret : {-1, -5}) {
        SCOPED_TRACE(ret);
        BIO *in = BIO_new_mem_buf(pem.data(), int(pem.size()));
        EXPECT_EQ(nullptr, PEM_read_bio_PrivateKey(in, nullptr, cancelling_cb, &ret));
        BIO_free(in);
        ERR_clear_queue();
    }
    // A caller's callback replaces the requester completely: its failure is final and does not
    // lead to asking the user instead.
    EXPECT_EQ(0, sim_requester_count());
}

}  // namespace
