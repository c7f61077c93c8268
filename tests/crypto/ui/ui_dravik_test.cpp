// Requesters and the built-in user-interface method, answered by the
// simulation's scripted queue.

#include "tracking_alloc.h"
#include "unit_fixture.h"

#include "dravik/slot68k_map.h"
#include "internal/frame.h"
#include "internal/ui_dravik.h"
#include "internal/ui.h"
#include "platform/intuition.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

using vnrtest::UnitTest;

// Drives the requesters and the built-in UI method without a screen. A test queues answers with
// sim_requester_script, runs a requester call or UI_process, and then inspects the record of what
// was shown. Answers are used up in the order they were queued, and a requester that finds none
// takes its last button. Later tests swap entries of the task's interface and call the method
// through its 68k record, to show that both routes end in the same entries.
class UiTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        sim_requester_reset();
        sim_requester_class_available(1);
    }
    // Brings the requester class back, so that a test which took it away does not affect the next
    // one.
    void TearDown() override {
        sim_requester_reset();
        sim_requester_class_available(1);
        UnitTest::TearDown();
    }
    // Records count from 0, so the newest is at count - 1. Call it only after a requester has been
    // shown since the last reset.
    const SimRequesterShown *last() { return sim_requester_shown(sim_requester_count() - 1); }
};

TEST_F(UiTest, RequesterKindsTitlesButtonsAndImages) {
    const struct {
        int kind;
        unsigned image;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {9, 1}};
    // Kinds 0 to 3 give images 1 to 4, and the unknown kind 9 falls back to image 1. The null
    // title and buttons bring in the default texts.
    for (const auto &c : cases) {
        sim_requester_script(2, nullptr);
        EXPECT_EQ(2, frame_show_requester(c.kind, nullptr, "body", nullptr));
        const SimRequesterShown *r = last();
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(0, r->system);
        EXPECT_EQ(unsigned(REQTYPE_INFO), r->type);
        EXPECT_EQ(c.image, r->image) << "kind " << c.kind;
        EXPECT_STREQ("Dravik/Velnor internal error", r->title);
        EXPECT_STREQ("Ok", r->buttons);
        EXPECT_TRUE(r->screen_locked);
    }
    // Nothing scripted: the last button, at once.
    EXPECT_EQ(0, frame_show_requester(3, "Question", "Go on?", "Yes|No"));
}

TEST_F(UiTest, OutsideTextIsShownLiterallyWithAndWithoutTheClass) {
    const char *text = "100%s done %n %d%%";
    frame_show_requester(0, "t", text, "Ok");
    EXPECT_STREQ(text, last()->body);
    // Without the class the same call goes to the system requester, which must also leave the
    // percent signs alone and keep the button numbers.
    sim_requester_class_available(0);
    sim_requester_script(1, nullptr);
    EXPECT_EQ(1, frame_show_requester(3, "Question", text, "OK|Cancel"));
    EXPECT_EQ(1, last()->system);
    EXPECT_STREQ(text, last()->body);
    EXPECT_STREQ("OK|Cancel", last()->buttons);
    sim_requester_script(0, nullptr);
    EXPECT_EQ(0, frame_show_requester(3, "Question", text, "OK|Cancel"));
}

TEST_F(UiTest, FatalAndInternalErrorRequesters) {
    // The inserted text holds a %n of its own, which shows that the formatted message is not used
    // as a format again.
    VELNOR_show_fatal("%s:%d: %s", "file", 7, "%n not a format");
    EXPECT_STREQ("file:7: %n not a format", last()->body);
    EXPECT_EQ(3u, last()->image);
    EXPECT_STREQ("Suspend", last()->buttons);
    EXPECT_STREQ("Dravik/Velnor internal error", last()->title);
    frame_internal_error("code %d", 5);
    // The class is available here, yet this message uses the system requester.
    EXPECT_EQ(1, last()->system);
    EXPECT_STREQ("code 5", last()->body);
    EXPECT_STREQ("Abort", last()->buttons);
    EXPECT_EQ(0, VELNOR_is_service());
}

// Both requesters format with the library's formatter: a NULL text shows as
// "<NULL>", %n stores nothing, and a long message is cut, terminated.
TEST_F(UiTest, RequestersFormatWithTheLibrarysFormatter) {
    // A marker value: if either %n below stored a count, it would no longer be -7.
    int stored = -7;
    const char *volatile none = nullptr;  // unknown to the compiler: a NULL text at run time
    VELNOR_show_fatal("[%s] %d%n", none, 42, &stored);
    EXPECT_STREQ("[<NULL>] 42", last()->body);
    frame_internal_error("[%s]%n", none, &stored);
    EXPECT_STREQ("[<NULL>]", last()->body);
    EXPECT_EQ(-7, stored);
    std::string long_text(2000, 'x');
    frame_internal_error("%s", long_text.c_str());
    // 511 characters and the terminator make 512 bytes.
    EXPECT_EQ(511u, std::strlen(last()->body));
}

TEST_F(UiTest, InternalFailureReportsAndDoesNotGoOn) {
    // The call runs in a child process, and the test passes only if that process dies with
    // "suspended" in its error output.
    EXPECT_DEATH(VELNOR_internal_failure("broken", "crypto/x.c", 12), "suspended");
}

// A UI object with one input prompt for the built-in method.
struct Prompt {
    // The UI keeps the address of result and UI_process writes there, so a Prompt must stay in
    // place until it is destroyed. The default maximum of 8,191 characters and a terminator fit
    // the 8,200 bytes.
    explicit Prompt(int flags = 0, int max = 8191) : ui(UI_new()) {
        std::memset(result, 0, sizeof result);
        index = UI_add_prompt_string(ui, "Pass phrase:", flags, result, 0, max);
    }
    ~Prompt() { UI_free(ui); }
    UI *ui;
    int index;
    char result[8200];
};

TEST_F(UiTest, ScriptedStringRequesterReturnsTheTypedTextWithHiddenTyping) {
    Prompt p;
    // Adding the first string answers 1, while its result is looked up under index 0.
    ASSERT_EQ(1, p.index);
    sim_requester_script(1, "open sesame");
    EXPECT_EQ(0, UI_process(p.ui));
    EXPECT_STREQ("open sesame", p.result);
    EXPECT_EQ(11, UI_get_result_length(p.ui, 0));
    const SimRequesterShown *r = last();
    EXPECT_EQ(unsigned(REQTYPE_STRING), r->type);
    EXPECT_STREQ("Please enter a string", r->title);
    EXPECT_STREQ("Pass phrase:", r->body);
    EXPECT_STREQ("_OK|_Cancel", r->buttons);
    EXPECT_EQ(4u, r->image);
    EXPECT_EQ(8191u, r->max_chars);
    EXPECT_EQ(1, r->allow_empty);
    EXPECT_EQ(1, r->invisible);

    Prompt echo(UI_INPUT_FLAG_ECHO);
    sim_requester_script(1, "visible");
    EXPECT_EQ(0, UI_process(echo.ui));
    EXPECT_EQ(0, last()->invisible);
}

TEST_F(UiTest, UnscriptedStringRequesterCancels) {
    Prompt p;
    EXPECT_EQ(-1, UI_process(p.ui));
    EXPECT_EQ(0, UI_get_result_length(p.ui, 0));  // no answer was stored
    EXPECT_STREQ("", p.result);
    Prompt q;
    // Text typed before the cancel button is dropped: the call fails and the result stays empty.
    sim_requester_script(0, "typed but cancelled");
    EXPECT_EQ(-1, UI_process(q.ui));
    EXPECT_STREQ("", q.result);
}

TEST_F(UiTest, LongAnswersAreKeptToTheBuffer) {
    std::string full(8191, 'k');
    Prompt p;
    sim_requester_script(1, full.c_str());
    EXPECT_EQ(0, UI_process(p.ui));
    EXPECT_EQ(full, p.result);
    Prompt q;
    // 8,196 characters are offered; the last five are lost and the call still succeeds.
    sim_requester_script(1, (full + "extra").c_str());
    EXPECT_EQ(0, UI_process(q.ui));
    EXPECT_EQ(full, q.result);
}

// Unlike a plain message, a string prompt has no system requester to fall back on. The user sees
// an error message instead and UI_process fails.
TEST_F(UiTest, MissingClassIsReportedAndFails) {
    sim_requester_class_available(0);
    Prompt p;
    sim_requester_script(1, "never typed");
    EXPECT_EQ(-1, UI_process(p.ui));
    EXPECT_STREQ("Could not open string requester!", last()->body);
    EXPECT_STREQ("Dravik error", last()->title);
    EXPECT_STREQ("Cancel", last()->buttons);
}

TEST_F(UiTest, VerificationMustMatchTheFirstAnswer) {
    char first[64] = {}, second[64] = {};
    UI *ui = UI_new();
    UI_add_prompt_string(ui, "Pass phrase:", 0, first, 0, 63);
    // The last argument is the buffer to compare with, so the first prompt must be added earlier
    // and answered before this one.
    UI_add_verify_string(ui, "Again:", 0, second, 0, 63, first);
    sim_requester_script(1, "alpha");
    sim_requester_script(1, "alpha");
    EXPECT_EQ(0, UI_process(ui));
    EXPECT_STREQ("Verifying input", last()->title);
    UI_free(ui);

    ui = UI_new();
    UI_add_prompt_string(ui, "Pass phrase:", 0, first, 0, 63);
    UI_add_verify_string(ui, "Again:", 0, second, 0, 63, first);
    sim_requester_script(1, "alpha");
    // As long as the first answer with two letters swapped, so comparing lengths alone would not
    // catch it.
    sim_requester_script(1, "alpah");
    EXPECT_EQ(-1, UI_process(ui));
    EXPECT_STREQ("Verify error!", last()->body);
    EXPECT_STREQ("Error", last()->title);
    UI_free(ui);
}

TEST_F(UiTest, QuestionsAnswerWithTheFirstYesOrNoCharacter) {
    const struct {
        const char *yes, *no;
        int button;
        const char *buttons;
        char answer;
    } cases[] = {{"yY", "Nn", 1, "Yes|No", 'y'}, {"yY", "Nn", 0, "Yes|No", 'N'},
                 {"jJ", "nN", 1, "OK|Cancel", 'j'}, {"Yy", "x", 0, "OK|Cancel", 'x'}};
    // Button 1 stores the first character of the yes set and button 0 that of the no set, so "Nn"
    // with button 0 gives 'N', not 'n'. In these rows the labels are Yes|No only where the sets
    // contain y and n.
    for (const auto &c : cases) {
        char result[4] = {};
        UI *ui = UI_new();
        UI_add_boolean_prompt(ui, "Overwrite?", nullptr, c.yes, c.no, 0, result);
        sim_requester_script(c.button, nullptr);
        EXPECT_EQ(0, UI_process(ui));
        EXPECT_STREQ(c.buttons, last()->buttons);
        EXPECT_STREQ("Question", last()->title);
        EXPECT_EQ(4u, last()->image);
        EXPECT_EQ(c.answer, result[0]);
        UI_free(ui);
    }
}

TEST_F(UiTest, WriteShowsErrorsAndInformationOnly) {
    UI *ui = UI_new();
    // The %s has to reach the requester unchanged, since the caller's text is not a format.
    UI_add_error_string(ui, "bad %s input");
    UI_add_info_string(ui, "note");
    EXPECT_EQ(0, UI_process(ui));
    ASSERT_EQ(2, sim_requester_count());
    EXPECT_STREQ("Dravik caller error", sim_requester_shown(0)->title);
    EXPECT_STREQ("bad %s input", sim_requester_shown(0)->body);
    EXPECT_EQ(3u, sim_requester_shown(0)->image);
    EXPECT_STREQ("Continue", sim_requester_shown(0)->buttons);
    EXPECT_STREQ("Dravik caller information", sim_requester_shown(1)->title);
    EXPECT_EQ(1u, sim_requester_shown(1)->image);
    UI_free(ui);
}

TEST_F(UiTest, DefaultMethodIsTheBuiltInUntilSet) {
    const UI_METHOD *builtin = UI_builtin_method();
    EXPECT_STREQ("Dravik user interface", builtin->name);
    EXPECT_EQ(builtin, UI_default_method_get());
    UI_METHOD mine = {"mine", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
    UI_default_method_set(&mine);
    EXPECT_EQ(&mine, UI_default_method_get());
    // A method set by the caller comes back as the same pointer from both getters. Only the
    // built-in one has a separate record for 68k callers.
    EXPECT_EQ(&mine, UI_default_method_get_68k());
    // The method set above is a local variable, so the default must let go of it before the test
    // returns.
    UI_default_method_set(nullptr);
    EXPECT_EQ(builtin, UI_default_method_get());
    EXPECT_NE(builtin, UI_builtin_method_68k());
    EXPECT_STREQ("Dravik user interface", UI_builtin_method_68k()->name);
    EXPECT_EQ(UI_builtin_method_68k(), UI_default_method_get_68k());
}

// Entries 2,511 and 2,512 replaced in the task's interface: the method's
// read and write run what the interface holds.
UI *g_seen_ui;
UI_STRING *g_seen_uis;
// Number of the recorder that ran last; tests set it to 0 first so that an old value cannot pass.
int g_seen_entry;
int record_read(DravikIFace *, UI *ui, UI_STRING *uis) {
    g_seen_ui = ui;
    g_seen_uis = uis;
    g_seen_entry = 2511;
    return 1;
}
int record_write(DravikIFace *, UI *ui, UI_STRING *uis) {
    g_seen_ui = ui;
    g_seen_uis = uis;
    g_seen_entry = 2512;
    return 1;
}

// Swaps both entries for the recorders during one scope. As a local of the test body it restores
// them before TearDown, while the interface is still open.
class PatchedEntries {
public:
    // The initializers save the old pointers before the body overwrites them.
    explicit PatchedEntries(DravikIFace *iface) : iface_(iface), read_(iface->ui_dravik_read), write_(iface->ui_dravik_write) {
        iface->ui_dravik_read = record_read;
        iface->ui_dravik_write = record_write;
    }
    ~PatchedEntries() {
        iface_->ui_dravik_read = read_;
        iface_->ui_dravik_write = write_;
    }

private:
    DravikIFace *iface_;
    decltype(DravikIFace::ui_dravik_read) read_;
    decltype(DravikIFace::ui_dravik_write) write_;
};

TEST_F(UiTest, ThunksCallTheEntriesOfTheTasksInterface) {
    PatchedEntries patch(opener->iface());
    // Made-up addresses that are never followed, because the recorders only store them. They
    // differ, so swapped arguments would show.
    UI *ui = reinterpret_cast<UI *>(0x1000);
    auto *uis = reinterpret_cast<UI_STRING *>(0x2000);
    g_seen_entry = 0;
    EXPECT_EQ(1, vnr_call(UI_builtin_method()->ui_read_string, ui, uis));
    EXPECT_EQ(2511, g_seen_entry);
    EXPECT_EQ(ui, g_seen_ui);
    EXPECT_EQ(1, vnr_call(UI_builtin_method()->ui_write_string, ui, uis));
    EXPECT_EQ(2512, g_seen_entry);
    EXPECT_EQ(uis, g_seen_uis);
}

TEST_F(UiTest, The68kRecordReachesEntries2511And2512ThroughTheJumpTable) {
#if DRAVIK_68K_FIXED_POINTS
    EXPECT_EQ(2506, DRAVIK_68K_POS_ENTRY_2511);
    EXPECT_EQ(2507, DRAVIK_68K_POS_ENTRY_2512);
#endif
    const UI_METHOD *m68 = UI_builtin_method_68k();
    EXPECT_FALSE(frame_is_native_code(reinterpret_cast<const void *>(m68->ui_read_string)));
    // Open, flush and close are checked ahead of the skip below, so they run on every host.
    EXPECT_EQ(1, vnr_call(m68->ui_open_session, nullptr));
    EXPECT_EQ(1, vnr_call(m68->ui_flush, nullptr));
    EXPECT_EQ(1, vnr_call(m68->ui_close_session, nullptr));
    if (!EMU68K_SHARES_HOST_MEMORY)
        GTEST_SKIP() << "68k code reads the task record, which needs 32-bit big-endian host memory";
    PatchedEntries patch(opener->iface());
    UI *ui = reinterpret_cast<UI *>(0x1234);
    auto *uis = reinterpret_cast<UI_STRING *>(0x5678);
    g_seen_entry = 0;
    EXPECT_EQ(1, vnr_call(m68->ui_read_string, ui, uis));
    EXPECT_EQ(2511, g_seen_entry);
    EXPECT_EQ(ui, g_seen_ui);
    EXPECT_EQ(uis, g_seen_uis);
    EXPECT_EQ(1, vnr_call(m68->ui_write_string, ui, uis));
    EXPECT_EQ(2512, g_seen_entry);
}

// The whole route in one test: UI_process calls the 68k record, which leads to the string
// requester, and the typed text ends up in the caller's buffer.
TEST_F(UiTest, The68kRecordReadsAPassPhraseThroughTheRequester) {
    if (!EMU68K_SHARES_HOST_MEMORY)
        GTEST_SKIP() << "68k code reads the task record, which needs 32-bit big-endian host memory";
    Prompt p;
    UI_set_method(p.ui, UI_builtin_method_68k());
    sim_requester_script(1, "from 68k");
    EXPECT_EQ(0, UI_process(p.ui));
    EXPECT_STREQ("from 68k", p.result);
}

TEST_F(UiTest, The68kGetterPositionsHandOutThe68kRecord) {
    uint8 glue[] = {0x4E, 0xAE, 0, 0, 0x4E, 0x75};  // JSR d16(A6); RTS
    auto *code = static_cast<uint8 *>(sim_68k_alloc(sizeof glue));
    const struct {
        int position;
        const UI_METHOD *expect;
    } cases[] = {{DRAVIK_68K_POS_UI_builtin_method, UI_builtin_method_68k()},
                 {DRAVIK_68K_POS_UI_default_method_get, UI_default_method_get_68k()}};
    for (const auto &c : cases) {
        // The jump for position n lies 6 * (n + 1) bytes below the base: position 0 is at -6,
        // position 1 at -12, stored as the bytes FF F4. The signed 16-bit offset reaches as far as
        // position 5,460.
        int off = -6 * (c.position + 1);
        glue[2] = uint8(off >> 8);
        glue[3] = uint8(off);
        std::memcpy(code, glue, sizeof glue);
        // The JSR is relative to A6, so A6 must hold the library base when the code starts.
        const TagItem tags[] = {{ET_RegisterA6, uint32(reinterpret_cast<uintptr_t>(opener->base()))}, {TAG_DONE, 0}};
        ExecIFace *exec = sim_exec();
        EXPECT_EQ(uint32(reinterpret_cast<uintptr_t>(c.expect)), exec->EmulateTags(exec, code, tags));
    }
    sim_68k_free(code);
}

// The answer buffer of the string requester is wiped before it is freed.
TEST(UiAnswerBuffer, IsZeroWhenFreed) {
    int answer_buffers_freed = 0, answer_buffers_dirty = 0;
    vnrtest::TrackingAllocator tracker([&](const unsigned char *p, size_t n) {
        // Answer buffers are recognised by size alone, 8,191 characters and a terminator. The
        // exact count of two below would reveal another block of that size.
        if (n != 8192) return;
        ++answer_buffers_freed;
        for (size_t i = 0; i < 8192; ++i)
            if (p[i]) {
                ++answer_buffers_dirty;
                // One nonzero byte is enough, so a buffer is counted as dirty once at most.
                break;
            }
    });
    vnrtest::UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, tracker.install());
    sim_requester_reset();
    {
        Prompt p;
        sim_requester_script(1, "wipe me");
        EXPECT_EQ(0, UI_process(p.ui));
        Prompt q;
        // A cancelled answer was typed too, so its buffer must be wiped like an accepted one.
        sim_requester_script(0, "cancelled text");
        EXPECT_EQ(-1, UI_process(q.ui));
    }
    EXPECT_EQ(2, answer_buffers_freed);
    EXPECT_EQ(0, answer_buffers_dirty);
    o.close();
    sim_requester_reset();
}

}  // namespace
