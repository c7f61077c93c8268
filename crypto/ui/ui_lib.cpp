// The user-interface framework: sessions, their prompt records, method tables
// and the processing of a session through its method's hooks.  Every hook
// may be native or 68k code and is called through vnr_call.

#include "internal/ui.h"

#include "dravik/crypto_str.h"
#include "dravik/crypto_threads.h"
#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/stack.h"
#include "internal/callback.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstdint>
#include <cstring>

// A prompt record.  For types 1, 2, 4 and 5 the size limits and the test
// buffer; for type 3 the action, ok and cancel texts.
struct ui_string_st {
    // Selects which arm of the union below is valid, so code that reads the union tests this
    // first.
    int type;
    const char *out_string;
    int input_flags;
    // Belongs to the caller and is never freed with the record. For prompt and verify records it
    // needs result_maxsize + 1 bytes, because UI_set_result_ex adds a terminator after the longest
    // answer.
    char *result_buf;
    // Stays 0 until UI_set_result_ex accepts a prompt or verify answer; a boolean answer does not
    // touch it.
    int result_len;
    union {
        struct {
            int result_minsize;
            int result_maxsize;
            // Borrowed even in records made by the dup functions: release_record does not free it.
            const char *test_buf;
        } string_data;
        struct {
            const char *action_desc;
            const char *ok_chars;
            const char *cancel_chars;
        } boolean_data;
    } _;
    // Holds kOwnsTexts only; the session's kFlag bits live in a separate field of ui_st.
    int flags;
};

// A session: the method (borrowed), the records, the hooks' user data, the
// extra data, the flags and a lock that nothing takes.
struct ui_st {
    const UI_METHOD *meth;
    // Null until append_record adds the first record, then owns the records in it.
    VELNOR_SK *strings;
    // Owned by the session only while kFlagDuplData is set; otherwise it is the caller's and is
    // never destroyed here.
    void *user_data;
    CRYPTO_EXTRA_DATA ex_data;
    uint32_t flags;
    VNR_LOCK *lock;
};

namespace {

// Set when an answer is refused for its length, cleared by the next answer or by a cancel, and
// read by callers through UI_ctrl to decide whether to ask again.
constexpr uint32_t kFlagRedoable = 0x0001;
constexpr uint32_t kFlagDuplData = 0x0002;
constexpr uint32_t kFlagPrintErrors = 0x0100;
constexpr int kOwnsTexts = 0x01;

// With every hook empty, UI_process skips opening, writing and flushing. A session that has
// records then ends as cancelled for want of a reader, and one without records succeeds.
constexpr UI_METHOD kNullMethod = {"Velnor NULL UI", nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr,          nullptr, nullptr, {nullptr, nullptr}};

// Boolean records are left out although they write to result_buf: their answer is one character
// that the caller reads from its own buffer, so the result getters report nothing for them.
bool has_result(int type) { return type == UIT_PROMPT || type == UIT_VERIFY; }

void free_owned(const char *text) { VNR_free(const_cast<char *>(text)); }

// Takes a void pointer so that it can serve both as the deleter of record_owner and as the element
// destructor of the session's stack.
void release_record(void *p) {
    auto *uis = static_cast<UI_STRING *>(p);
    if (uis->flags & kOwnsTexts) {
        free_owned(uis->out_string);
        // For the other types these bytes hold the size limits and the test buffer, so freeing
        // them as texts would release garbage pointers.
        if (uis->type == UIT_BOOLEAN) {
            free_owned(uis->_.boolean_data.action_desc);
            free_owned(uis->_.boolean_data.ok_chars);
            free_owned(uis->_.boolean_data.cancel_chars);
        }
    }
    VNR_free(uis);
}

using record_owner = vnr::handle<UI_STRING, release_record>;

// A method table's hook slot: set (0, or -1 for no table) and read (NULL
// for no table).
template <typename F>
int set_slot(UI_METHOD *m, F UI_METHOD::*slot, F fn) {
    if (!m) return -1;
    m->*slot = fn;
    return 0;
}

template <typename F>
F get_slot(const UI_METHOD *m, F UI_METHOD::*slot) {
    return m ? m->*slot : nullptr;
}

// The error queue's lines go one by one to the write hook as error records;
// printing stops at the first line the hook refuses.
int write_error_line(const char *line, size_t, void *arg) {
    UI *ui = static_cast<UI *>(arg);
    // Lives on the stack and borrows the line, so the write hook may use the record only during
    // the call. It owns nothing and never joins the session's stack.
    UI_STRING uis;
    std::memset(&uis, 0, sizeof uis);
    uis.type = UIT_ERROR;
    uis.out_string = line;
    // Without a write hook each line counts as printed.
    if (ui->meth->ui_write_string && vnr_call(ui->meth->ui_write_string, ui, &uis) <= 0) return -1;
    return 1;
}

}  // namespace

// The record's texts are stored as given; "owned" makes the record free
// them, and a record that is refused frees the owned text at once.
static UI_STRING *general_allocate_prompt(const char *prompt, int owned, int type, int input_flags, char *result_buf) {
    if (!prompt) {
        VNR_RAISE(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // Only the types that take an answer need a buffer; info and error records pass null here and
    // are accepted.
    if (type >= UIT_PROMPT && type <= UIT_BOOLEAN && !result_buf) {
        VNR_RAISE(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER);
        if (owned) free_owned(prompt);
        return nullptr;
    }
    // Zeroed memory gives the record a result length of 0 and an empty union, which the callers
    // fill in according to the type.
    auto *uis = static_cast<UI_STRING *>(VNR_zalloc(sizeof(UI_STRING)));
    if (!uis) {
        if (owned) free_owned(prompt);
        return nullptr;
    }
    uis->out_string = prompt;
    uis->flags = owned ? kOwnsTexts : 0;
    uis->input_flags = input_flags;
    uis->type = type;
    uis->result_buf = result_buf;
    return uis;
}

// Appends a made record; the record (with what it owns) is freed on failure.
static int append_record(UI *ui, record_owner &uis) {
    if (!ui->strings) {
        ui->strings = VELNOR_sk_create_empty();
        if (!ui->strings) return -1;
    }
    int n = VELNOR_sk_append(ui->strings, uis.get());
    // The handle still holds the record at this point, so its destructor frees it when the caller
    // returns.
    if (n <= 0) return -1;
    // From here the stack owns the record; without the release, the handle would free it a second
    // time.
    uis.release();
    return n;
}

static int ui_add_prompt_record(UI *ui, const char *prompt, int owned, int type, int input_flags, char *result_buf,
                                int minsize, int maxsize, const char *test_buf) {
    // On refusal general_allocate_prompt has already freed an owned prompt, so nothing is left to
    // clean up when the handle is empty.
    record_owner uis(general_allocate_prompt(prompt, owned, type, input_flags, result_buf));
    if (!uis) return -1;
    // The limits are stored unchecked and first applied in UI_set_result_ex; a minimum above the
    // maximum would refuse every answer.
    uis->_.string_data.result_minsize = minsize;
    uis->_.string_data.result_maxsize = maxsize;
    uis->_.string_data.test_buf = test_buf;
    return append_record(ui, uis);
}

static int general_allocate_boolean(UI *ui, const char *prompt, const char *action_desc, const char *ok_chars,
                                    const char *cancel_chars, int owned, int input_flags, char *result_buf) {
    // Owned texts the record never takes are freed here.
    vnr::scope_exit drop([&] {
        // The prompt is missing from this list because general_allocate_prompt frees it itself on
        // refusal, and freeing it here as well would be a double free.
        if (!owned) return;
        free_owned(action_desc);
        free_owned(ok_chars);
        free_owned(cancel_chars);
    });
    if (!ok_chars || !cancel_chars) {
        VNR_RAISE(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER);
        // This exit comes before general_allocate_prompt has seen the prompt, so it has to be
        // freed by hand.
        if (owned) free_owned(prompt);
        return -1;
    }
    // A shared character queues an error but the record is still added. UI_set_result_ex looks in
    // the ok set first, so with ok "yY" and cancel "nY" an answer of "Y" is stored as 'y'.
    for (const char *p = ok_chars; *p; ++p)
        if (std::strchr(cancel_chars, *p)) VNR_RAISE(ERR_LIB_UI, UI_R_COMMON_OK_AND_CANCEL_CHARACTERS);
    record_owner uis(general_allocate_prompt(prompt, owned, UIT_BOOLEAN, input_flags, result_buf));
    if (!uis) return -1;
    uis->_.boolean_data.action_desc = action_desc;
    uis->_.boolean_data.ok_chars = ok_chars;
    uis->_.boolean_data.cancel_chars = cancel_chars;
    // The record now owns the three texts, so the guard must be disarmed before the append: a
    // failed append frees the record together with its texts, and an armed guard would free them
    // again.
    drop.release();
    return append_record(ui, uis);
}

// A copy of a text the session will own; NULL stays NULL (and is refused by
// general_allocate_prompt).  False when the copy could not be made.
static bool copy_text(const char *text, char **copy) {
    *copy = nullptr;
    // A null text is a successful copy, which keeps an optional text such as a boolean's action
    // description apart from an allocation failure.
    if (!text) return true;
    *copy = VNR_strdup(text);
    return *copy != nullptr;
}

extern "C" {

// ---- sessions ---------------------------------------------------------------------

UI *UI_new(void) { return UI_new_method(nullptr); }

UI *UI_new_method(const UI_METHOD *method) {
    auto *ui = static_cast<UI *>(VNR_zalloc(sizeof(UI)));
    if (!ui) return nullptr;
    ui->lock = CRYPTO_lock_create();
    if (!ui->lock) {
        VNR_RAISE(ERR_LIB_UI, ERR_R_CRYPTO_LIB);
        VNR_free(ui);
        return nullptr;
    }
    // The table is chosen in the order argument, default method, null method, so meth is never
    // null once the session is handed out.
    if (!method) method = UI_default_method_get();
    if (!method) method = UI_null();
    ui->meth = method;
    if (!CRYPTO_init_extra_data(CRYPTO_EXTRA_INDEX_UI, ui, &ui->ex_data)) {
        UI_free(ui);
        return nullptr;
    }
    return ui;
}

void UI_free(UI *ui) {
    if (!ui) return;
    // The destroy hook runs first, while the session's records and extra data still exist. The
    // table is read here, so a method must outlive the sessions that use it.
    if ((ui->flags & kFlagDuplData) && ui->meth->ui_destroy_data)
        vnr_call(ui->meth->ui_destroy_data, ui, ui->user_data);
    VELNOR_sk_destroy_all(ui->strings, release_record);
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_UI, ui, &ui->ex_data);
    CRYPTO_lock_destroy(ui->lock);
    VNR_free(ui);
}

// Returns the previous pointer when it was the caller's, so that the caller can dispose of it.
// Data the session had duplicated is destroyed through the hook instead, and null is returned.
void *UI_add_user_data(UI *ui, void *user_data) {
    void *old = ui->user_data;
    if ((ui->flags & kFlagDuplData) && ui->meth->ui_destroy_data) {
        vnr_call(ui->meth->ui_destroy_data, ui, old);
        old = nullptr;
    }
    ui->user_data = user_data;
    // The new pointer is borrowed; UI_dup_user_data sets the flag again after this call when it
    // passes in a copy.
    ui->flags &= ~kFlagDuplData;
    return old;
}

int UI_dup_user_data(UI *ui, void *user_data) {
    // Both hooks are demanded up front, because a copy made without a destroy hook could never be
    // freed.
    if (!ui->meth->ui_duplicate_data || !ui->meth->ui_destroy_data) {
        VNR_RAISE(ERR_LIB_UI, UI_R_USER_DATA_DUPLICATION_UNSUPPORTED);
        return -1;
    }
    // The copy is made before the old data is touched, so a failed duplication leaves the session
    // as it was.
    void *copy = vnr_call(ui->meth->ui_duplicate_data, ui, user_data);
    if (!copy) {
        VNR_RAISE(ERR_LIB_UI, ERR_R_UI_LIB);
        return -1;
    }
    // The order matters: UI_add_user_data uses the flag to decide the fate of the old data and
    // then clears it, so the flag for the new copy can only be set afterwards.
    UI_add_user_data(ui, copy);
    ui->flags |= kFlagDuplData;
    return 0;
}

void *UI_get0_user_data(UI *ui) { return ui->user_data; }
const UI_METHOD *UI_get_method(UI *ui) { return ui->meth; }

// A session always has a table, which every hook call reads: no table is
// the null method.
const UI_METHOD *UI_set_method(UI *ui, const UI_METHOD *method) {
    ui->meth = method ? method : UI_null();
    return ui->meth;
}

int UI_set_ex_data(UI *ui, int idx, void *arg) { return CRYPTO_set_ex_data(&ui->ex_data, idx, arg); }
void *UI_get_ex_data(const UI *ui, int idx) { return CRYPTO_get_extra_data(&ui->ex_data, idx); }

int UI_ctrl(UI *ui, int cmd, long i) {
    if (!ui) {
        VNR_RAISE(ERR_LIB_UI, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    switch (cmd) {
        case UI_CTRL_PRINT_ERRORS: {
            // The previous setting is returned as 0 or 1, which lets a caller restore it later; -1
            // is kept for errors.
            int save = (ui->flags & kFlagPrintErrors) != 0;
            if (i)
                ui->flags |= kFlagPrintErrors;
            else
                ui->flags &= ~kFlagPrintErrors;
            return save;
        }
        case UI_CTRL_IS_REDOABLE: return (ui->flags & kFlagRedoable) != 0;
        default: break;
    }
    VNR_RAISE(ERR_LIB_UI, UI_R_UNKNOWN_CONTROL_COMMAND);
    return -1;
}

}  // extern "C"

// The record at an index, with the index checks of the result getters.
static UI_STRING *record_at(UI *ui, int i) {
    if (i < 0) {
        VNR_RAISE(ERR_LIB_UI, UI_R_INDEX_TOO_SMALL);
        return nullptr;
    }
    // The index is not negative here, so a count of zero or less refuses every index.
    if (i >= VELNOR_sk_count(ui->strings)) {
        VNR_RAISE(ERR_LIB_UI, UI_R_INDEX_TOO_LARGE);
        return nullptr;
    }
    return static_cast<UI_STRING *>(VELNOR_sk_get(ui->strings, i));
}

extern "C" {

// Null has two meanings: a bad index, which also queues an error, or a record whose type has no
// result, which does not.
const char *UI_get0_result(UI *ui, int i) {
    UI_STRING *uis = record_at(ui, i);
    return uis ? UI_get0_result_string(uis) : nullptr;
}

int UI_get_result_length(UI *ui, int i) {
    UI_STRING *uis = record_at(ui, i);
    return uis ? UI_get_result_string_length(uis) : -1;
}

char *UI_construct_prompt(UI *ui, const char *object_desc, const char *object_name) {
    // A constructor hook replaces the built-in wording completely and also receives a null
    // description; the check below applies to the default text only.
    if (ui && ui->meth->ui_construct_prompt)
        return vnr_call(ui->meth->ui_construct_prompt, ui, object_desc, object_name);
    if (!object_desc) return nullptr;
    static constexpr char kPrompt1[] = "Please enter ";
    static constexpr char kPrompt2[] = " for ";
    // Each sizeof less 1 leaves out the literal's terminator, which is counted once at the end.
    // For "pass phrase" and "key.pem" that is 13 + 11 + 5 + 7 + 1 = 37 bytes.
    size_t len = sizeof kPrompt1 - 1 + std::strlen(object_desc);
    if (object_name) len += sizeof kPrompt2 - 1 + std::strlen(object_name);
    ++len;
    auto *prompt = static_cast<char *>(VNR_alloc(len));
    if (!prompt) return nullptr;
    VELNOR_copy_string(prompt, kPrompt1, len);
    VELNOR_append_string(prompt, object_desc, len);
    if (object_name) {
        VELNOR_append_string(prompt, kPrompt2, len);
        VELNOR_append_string(prompt, object_name, len);
    }
    // The string is newly allocated and passes to the caller, who frees it.
    return prompt;
}

// Returns 0 on success, -1 on a failed step and -2 on a cancel. All records are written before the
// first is read, and a hook reports success with a positive value; the open, write, flush and
// close hooks may be absent.
int UI_process(UI *ui) {
    const UI_METHOD *m = ui->meth;
    int ok = 0;
    // This first value is reported only when a cancelled dialogue also fails to close, giving
    // "while processing".
    const char *state = "processing";
    // Each step ends the dialogue with its outcome; the close hook runs on
    // every path.
    auto run = [&]() {
        if (m->ui_open_session && vnr_call(m->ui_open_session, ui) <= 0) {
            state = "opening session";
            return -1;
        }
        // A refused line ends the printing but not the dialogue.
        if (ui->flags & kFlagPrintErrors) ERR_print_queue_cb(write_error_line, ui);
        // The count is taken once, so records added by a hook during the run are neither written
        // nor read in it.
        int n = VELNOR_sk_count(ui->strings);
        for (int i = 0; i < n && m->ui_write_string; ++i) {
            auto *uis = static_cast<UI_STRING *>(VELNOR_sk_get(ui->strings, i));
            if (vnr_call(m->ui_write_string, ui, uis) <= 0) {
                state = "writing strings";
                return -1;
            }
        }
        if (m->ui_flush) {
            int r = vnr_call(m->ui_flush, ui);
            if (r == -1) {  // interrupted or cancelled
                // A cancel clears the flag left by an earlier refused answer, so a caller that
                // loops while the session is redoable stops asking.
                ui->flags &= ~kFlagRedoable;
                return -2;
            }
            if (r == 0) {
                state = "flushing";
                return -1;
            }
        }
        for (int i = 0; i < n; ++i) {
            // Reached only when there is at least one record; even a session of info strings alone
            // needs a reader.
            if (!m->ui_read_string) {
                ui->flags &= ~kFlagRedoable;
                return -2;
            }
            // Info and error records are passed to the reader too, so a reader must return a
            // positive value for types it does not handle.
            auto *uis = static_cast<UI_STRING *>(VELNOR_sk_get(ui->strings, i));
            int r = vnr_call(m->ui_read_string, ui, uis);
            // Every negative result is a cancel: none of them stored an
            // answer that could be taken for one.
            if (r < 0) {
                ui->flags &= ~kFlagRedoable;
                return -2;
            }
            if (r == 0) {
                // The redoable flag is left alone here: when the reader failed because
                // UI_set_result_ex refused the length, the caller can still see that another try
                // makes sense.
                state = "reading strings";
                return -1;
            }
        }
        // Null marks that every step passed, so a close failure knows it may put its own text
        // there.
        state = nullptr;
        return 0;
    };
    ok = run();
    // A failed close turns success or a cancel into -1, but keeps the text of an earlier failure:
    // a failed write followed by a failed close still reports "writing strings".
    if (m->ui_close_session && vnr_call(m->ui_close_session, ui) <= 0) {
        ok = -1;
        if (!state) state = "closing session";
    }
    // Whenever the outcome is -1 the text is set, either by the failing step or by the close
    // branch, so the format never receives null.
    if (ok == -1) VNR_RAISE_DATA(ERR_LIB_UI, UI_R_PROCESSING_ERROR, "while %s", state);
    return ok;
}

// ---- adding records ------------------------------------------------------------------

int UI_add_prompt_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize, int maxsize) {
    // The prompt is only borrowed and must stay valid as long as the session. Like the other
    // adding functions, this returns a positive number on success and -1 on failure.
    return ui_add_prompt_record(ui, prompt, 0, UIT_PROMPT, flags, result_buf, minsize, maxsize, nullptr);
}

int UI_dup_prompt_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize, int maxsize) {
    char *copy;
    // A failed copy is -1, as for every other dup operation: callers test
    // for a negative result.
    if (!copy_text(prompt, &copy)) return -1;
    return ui_add_prompt_record(ui, copy, 1, UIT_PROMPT, flags, result_buf, minsize, maxsize, nullptr);
}

int UI_add_verify_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize, int maxsize,
                         const char *test_buf) {
    // The test buffer is usually the result buffer of an earlier prompt, filled by the time this
    // record is read. UI_set_result_ex does not compare the two; a reader can do so through
    // UI_get0_test_string.
    return ui_add_prompt_record(ui, prompt, 0, UIT_VERIFY, flags, result_buf, minsize, maxsize, test_buf);
}

int UI_dup_verify_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize, int maxsize,
                         const char *test_buf) {
    char *copy;
    if (!copy_text(prompt, &copy)) return -1;
    // Only the prompt is copied: the test buffer stays a plain pointer, so the reader sees its
    // content at reading time.
    return ui_add_prompt_record(ui, copy, 1, UIT_VERIFY, flags, result_buf, minsize, maxsize, test_buf);
}

int UI_add_boolean_prompt(UI *ui, const char *prompt, const char *action_desc, const char *ok_chars,
                          const char *cancel_chars, int flags, char *result_buf) {
    return general_allocate_boolean(ui, prompt, action_desc, ok_chars, cancel_chars, 0, flags, result_buf);
}

int UI_dup_boolean_prompt(UI *ui, const char *prompt, const char *action_desc, const char *ok_chars,
                          const char *cancel_chars, int flags, char *result_buf) {
    const char *texts[4] = {prompt, action_desc, ok_chars, cancel_chars};
    // Starts as nulls so the clean-up can walk the whole array: if the third copy fails, the first
    // two are freed and the rest are still null.
    char *copies[4] = {};
    for (int k = 0; k < 4; ++k) {
        if (!copy_text(texts[k], &copies[k])) {
            for (char *c : copies) VNR_free(c);
            return -1;
        }
    }
    // From here the copies belong to the record, or are freed with it.
    return general_allocate_boolean(ui, copies[0], copies[1], copies[2], copies[3], 1, flags, result_buf);
}

int UI_add_info_string(UI *ui, const char *text) {
    // The zero limits are never consulted, since has_result is false for this type.
    return ui_add_prompt_record(ui, text, 0, UIT_INFO, 0, nullptr, 0, 0, nullptr);
}

int UI_dup_info_string(UI *ui, const char *text) {
    char *copy;
    if (!copy_text(text, &copy)) return -1;
    return ui_add_prompt_record(ui, copy, 1, UIT_INFO, 0, nullptr, 0, 0, nullptr);
}

int UI_add_error_string(UI *ui, const char *text) {
    return ui_add_prompt_record(ui, text, 0, UIT_ERROR, 0, nullptr, 0, 0, nullptr);
}

int UI_dup_error_string(UI *ui, const char *text) {
    char *copy;
    if (!copy_text(text, &copy)) return -1;
    return ui_add_prompt_record(ui, copy, 1, UIT_ERROR, 0, nullptr, 0, 0, nullptr);
}

// ---- method tables -------------------------------------------------------------------

UI_METHOD *UI_create_method(const char *name) {
    // Zeroed memory leaves every hook empty; the setters fill in those the method needs.
    auto *m = static_cast<UI_METHOD *>(VNR_zalloc(sizeof(UI_METHOD)));
    if (!m) return nullptr;
    // A null name is refused in the same way as a failed copy.
    char *copy = name ? VNR_strdup(name) : nullptr;
    if (!copy) {
        VNR_free(m);
        return nullptr;
    }
    m->name = copy;
    if (!CRYPTO_init_extra_data(CRYPTO_EXTRA_INDEX_UI_METHOD, m, &m->ex_data)) {
        VNR_RAISE(ERR_LIB_UI, ERR_R_CRYPTO_LIB);
        // Freed by hand because UI_destroy_method would also release extra data that was never set
        // up.
        VNR_free(copy);
        VNR_free(m);
        return nullptr;
    }
    return m;
}

// Meant for tables from UI_create_method, whose name and memory are allocated; the static table
// returned by UI_null must not be passed.
void UI_destroy_method(UI_METHOD *ui_method) {
    if (!ui_method) return;
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_UI_METHOD, ui_method, &ui_method->ex_data);
    VNR_free(const_cast<char *>(ui_method->name));
    VNR_free(ui_method);
}

int UI_method_set_opener(UI_METHOD *method, UI_open_fn opener) {
    return set_slot(method, &UI_METHOD::ui_open_session, opener);
}

int UI_method_set_writer(UI_METHOD *method, UI_write_fn writer) {
    return set_slot(method, &UI_METHOD::ui_write_string, writer);
}

int UI_method_set_flusher(UI_METHOD *method, UI_flush_fn flusher) {
    return set_slot(method, &UI_METHOD::ui_flush, flusher);
}

int UI_method_set_reader(UI_METHOD *method, UI_read_fn reader) {
    return set_slot(method, &UI_METHOD::ui_read_string, reader);
}

int UI_method_set_closer(UI_METHOD *method, UI_close_fn closer) {
    return set_slot(method, &UI_METHOD::ui_close_session, closer);
}

int UI_method_set_data_duplicator(UI_METHOD *method, UI_duplicate_fn duplicator, UI_destroy_fn destructor) {
    // The two hooks are set together because UI_dup_user_data refuses to work unless both are
    // present.
    if (set_slot(method, &UI_METHOD::ui_duplicate_data, duplicator) < 0) return -1;
    return set_slot(method, &UI_METHOD::ui_destroy_data, destructor);
}

int UI_method_set_prompt_constructor(UI_METHOD *method, UI_prompt_constructor_fn prompt_constructor) {
    return set_slot(method, &UI_METHOD::ui_construct_prompt, prompt_constructor);
}

// Unlike the slot setters, this needs a non-null table.
int UI_method_set_ex_data(UI_METHOD *method, int idx, void *data) {
    return CRYPTO_set_ex_data(&method->ex_data, idx, data);
}

// Null from a getter means either that there is no table or that the hook is not set.
UI_open_fn UI_method_get_opener(const UI_METHOD *method) { return get_slot(method, &UI_METHOD::ui_open_session); }
UI_write_fn UI_method_get_writer(const UI_METHOD *method) { return get_slot(method, &UI_METHOD::ui_write_string); }
UI_flush_fn UI_method_get_flusher(const UI_METHOD *method) { return get_slot(method, &UI_METHOD::ui_flush); }
UI_read_fn UI_method_get_reader(const UI_METHOD *method) { return get_slot(method, &UI_METHOD::ui_read_string); }
UI_close_fn UI_method_get_closer(const UI_METHOD *method) { return get_slot(method, &UI_METHOD::ui_close_session); }

UI_prompt_constructor_fn UI_method_get_prompt_constructor(const UI_METHOD *method) {
    return get_slot(method, &UI_METHOD::ui_construct_prompt);
}

UI_duplicate_fn UI_method_get_data_duplicator(const UI_METHOD *method) {
    return get_slot(method, &UI_METHOD::ui_duplicate_data);
}

UI_destroy_fn UI_method_get_data_destructor(const UI_METHOD *method) {
    return get_slot(method, &UI_METHOD::ui_destroy_data);
}

const void *UI_method_get_ex_data(const UI_METHOD *method, int idx) {
    return CRYPTO_get_extra_data(&method->ex_data, idx);
}

const UI_METHOD *UI_null(void) { return &kNullMethod; }

// ---- record accessors ------------------------------------------------------------------

int UI_get_string_type(UI_STRING *uis) { return uis->type; }
int UI_get_input_flags(UI_STRING *uis) { return uis->input_flags; }
const char *UI_get0_output_string(UI_STRING *uis) { return uis->out_string; }

const char *UI_get0_action_string(UI_STRING *uis) {
    // The type test keeps the size limits of another record type from being read as a pointer.
    return uis->type == UIT_BOOLEAN ? uis->_.boolean_data.action_desc : nullptr;
}

const char *UI_get0_result_string(UI_STRING *uis) { return has_result(uis->type) ? uis->result_buf : nullptr; }
// Gives 0 for a prompt not yet answered and -1 for a type that has no result.
int UI_get_result_string_length(UI_STRING *uis) { return has_result(uis->type) ? uis->result_len : -1; }

const char *UI_get0_test_string(UI_STRING *uis) {
    return uis->type == UIT_VERIFY ? uis->_.string_data.test_buf : nullptr;
}

int UI_get_result_minsize(UI_STRING *uis) {
    return has_result(uis->type) ? uis->_.string_data.result_minsize : -1;
}

int UI_get_result_maxsize(UI_STRING *uis) {
    return has_result(uis->type) ? uis->_.string_data.result_maxsize : -1;
}

const char *vnr_ui_get0_ok_chars(UI_STRING *uis) {
    return uis->type == UIT_BOOLEAN ? uis->_.boolean_data.ok_chars : nullptr;
}

const char *vnr_ui_get0_cancel_chars(UI_STRING *uis) {
    return uis->type == UIT_BOOLEAN ? uis->_.boolean_data.cancel_chars : nullptr;
}

int UI_set_result(UI *ui, UI_STRING *uis, const char *result) {
    // The length ends at the first zero byte; an answer that may contain one has to go through
    // UI_set_result_ex.
    return UI_set_result_ex(ui, uis, result, static_cast<int>(std::strlen(result)));
}

int UI_set_result_ex(UI *ui, UI_STRING *uis, const char *result, int len) {
    // Cleared before anything else, so the flag describes the latest answer only.
    ui->flags &= ~kFlagRedoable;
    switch (uis->type) {
        case UIT_PROMPT:
        case UIT_VERIFY: {
            int minsize = uis->_.string_data.result_minsize;
            int maxsize = uis->_.string_data.result_maxsize;
            // Both limits are inclusive. With 4 and 8, a length of 3 is too small, 9 is too large
            // and 8 fits, its terminator going to index 8. A refused answer leaves the buffer and
            // the stored length unchanged.
            if (len < minsize || len > maxsize) {
                ui->flags |= kFlagRedoable;
                VNR_RAISE_DATA(ERR_LIB_UI, len < minsize ? UI_R_RESULT_TOO_SMALL : UI_R_RESULT_TOO_LARGE,
                               "You must type in %d to %d characters", minsize, maxsize);
                return -1;
            }
            if (!uis->result_buf) VNR_RAISE_RETURN(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER, -1);
            std::memcpy(uis->result_buf, result, static_cast<size_t>(len));
            uis->result_buf[len] = '\0';
            uis->result_len = len;
            return 0;
        }
        case UIT_BOOLEAN: {
            if (!uis->result_buf) VNR_RAISE_RETURN(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER, -1);
            const char *ok = uis->_.boolean_data.ok_chars;
            const char *cancel = uis->_.boolean_data.cancel_chars;
            // An answer with no character from either set still returns 0, and this zero byte is
            // how the caller recognises it.
            uis->result_buf[0] = '\0';
            // The first character found in either set decides, and others are skipped. With ok
            // "yY" and cancel "nN", the answer " No" passes over the space, matches 'N' and stores
            // 'n'.
            for (int k = 0; k < len; ++k) {
                char c = result[k];
                // The test for zero is needed because strchr also finds the terminator, so a zero
                // byte in the answer would otherwise count as ok.
                if (c && std::strchr(ok, c)) {
                    // The set's first character is stored rather than the typed one, so callers
                    // compare with a single value. Only this one byte is written, with no
                    // terminator after it.
                    uis->result_buf[0] = ok[0];
                    break;
                }
                if (c && std::strchr(cancel, c)) {
                    uis->result_buf[0] = cancel[0];
                    break;
                }
            }
            return 0;
        }
        // Info and error records accept an answer without storing it.
        default: return 0;
    }
}

}  // extern "C"
