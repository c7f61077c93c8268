// Stand-in for the user-interface framework (see internal/ui.h): a UI
// object with a method and a short list of prompts that it runs in order.  It
// offers only what the requester method and the pass-phrase handling use.
//
// Owner: crypto/ui/ui_lib.cpp
// Layer: runtime

#include "internal/ui.h"

#include "internal/frame.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Runs a dialogue as a fixed array of prompts: callers queue entries on a UI, then UI_process
// hands them to the attached method's hooks, which can inspect and answer each one through the
// UI_prompt_ functions. Answers go straight into buffers the caller supplied. Texts, buffers and
// methods are held by pointer, so they must outlive their use by the UI. A PEM password callback
// can serve as a method too, through a wrapper whose only hook is the read.
constexpr int kMaxPrompts = 8;

}  // namespace

struct ui_string_st {
    int type;
    const char *text;
    int flags;
    char *result;
    int minsize;
    // Longest answer in characters, without the terminating NUL, so result needs maxsize + 1
    // bytes: with a maxsize of 8 the NUL can land in result[8].
    int maxsize;
    const char *first;
    const char *yes;
    const char *no;
    // Set only once an answer has been accepted. UI_get_result_length relies on it, as the PEM
    // wrapper may already have written a too short answer to result.
    bool answered;
};

struct ui_st {
    const UI_METHOD *meth;
    void *user_data;
    int count;
    ui_string_st prompts[kMaxPrompts];
};

namespace {

// Claims the next array slot, or returns null when ui is null or eight entries are queued.
// Clearing the slot leaves result null and minsize zero for kinds that do not set them. Entries
// are not removed, so a slot stays taken.
ui_string_st *add(UI *ui, int type, const char *text) {
    if (!ui || ui->count >= kMaxPrompts) return nullptr;
    ui_string_st *s = &ui->prompts[ui->count++];
    std::memset(s, 0, sizeof *s);
    s->type = type;
    s->text = text ? text : "";
    return s;
}

// The PEM-style callback wrapper's read: the callback fills the answer.
int pem_wrapper_read(UI *ui, UI_STRING *uis) {
    if (uis->type != UIT_PROMPT && uis->type != UIT_VERIFY) return 1;
    pem_password_cb cb = ui->meth->seam_pem_cb;
    if (!cb || !uis->result) return 0;
    int len = vnr_call(cb, uis->result, uis->maxsize, ui->meth->seam_pem_verify, ui->user_data);
    // A negative length goes back unchanged, so a callback's -1 becomes the cancelled result -2 in
    // UI_process, while other negatives become -1.
    if (len < 0) return len;
    if (len > uis->maxsize) len = uis->maxsize;
    uis->result[len] = 0;
    if (len < uis->minsize) return 0;
    uis->answered = true;
    return 1;
}

}  // namespace

extern "C" {

UI *UI_create(void) {
    auto *ui = static_cast<UI *>(VNR_zalloc(sizeof(UI)));
    if (ui) ui->meth = UI_default_method_get();
    return ui;
}

void UI_attach_method(UI *ui, const UI_METHOD *method) {
    if (ui) ui->meth = method;
}

int UI_attach_user_data(UI *ui, void *data) {
    if (!ui) return -1;
    ui->user_data = data;
    return 0;
}

void *UI_user_data(UI *ui) { return ui ? ui->user_data : nullptr; }

char *UI_build_prompt(UI *ui, const char *description, const char *object_name) {
    if (!ui || !description) return nullptr;
    if (ui->meth && ui->meth->ui_construct_prompt)
        return vnr_call(ui->meth->ui_construct_prompt, ui, description, object_name);
    static constexpr char kLead[] = "Please enter ";
    static constexpr char kFor[] = " for ";
    // The NUL is counted once: for "pass phrase" and "key.pem" n is 13 + 11 + 1, then 5 + 7 more,
    // 37 in all.
    size_t n = sizeof kLead - 1 + std::strlen(description) + 1;
    if (object_name) n += sizeof kFor - 1 + std::strlen(object_name);
    auto *p = static_cast<char *>(VNR_alloc(n));
    if (!p) return nullptr;
    std::strcpy(p, kLead);
    std::strcat(p, description);
    if (object_name) {
        std::strcat(p, kFor);
        std::strcat(p, object_name);
    }
    return p;
}

int UI_add_prompt_string(UI *ui, const char *prompt, int flags, char *result, int minsize, int maxsize) {
    if (!result || minsize < 0 || maxsize < minsize) return -1;
    ui_string_st *s = add(ui, UIT_PROMPT, prompt);
    if (!s) return -1;
    s->flags = flags;
    s->result = result;
    s->minsize = minsize;
    s->maxsize = maxsize;
    // The new count is the entry's one-based position, while UI_get_result_length takes a
    // zero-based index: the first prompt returns 1 here and is looked up as 0.
    return ui->count;
}

int UI_add_verify_prompt(UI *ui, const char *prompt, int flags, char *result, int minsize, int maxsize,
                         const char *first_answer) {
    if (!result || !first_answer || minsize < 0 || maxsize < minsize) return -1;
    ui_string_st *s = add(ui, UIT_VERIFY, prompt);
    if (!s) return -1;
    s->flags = flags;
    s->result = result;
    s->minsize = minsize;
    s->maxsize = maxsize;
    s->first = first_answer;
    return ui->count;
}

// Returns 0 on success, -1 on failure and -2 when a read reports -1. Every entry is written and
// flushed before the first is read, and a failure skips the later steps apart from closing the
// session.
int UI_process(UI *ui) {
    if (!ui || !ui->meth) return -1;
    const UI_METHOD *m = ui->meth;
    if (m->ui_open_session && vnr_call(m->ui_open_session, ui) <= 0) return -1;
    int ok = 0;
    for (int i = 0; i < ui->count && ok == 0; ++i)
        if (m->ui_write_string && vnr_call(m->ui_write_string, ui, &ui->prompts[i]) <= 0) ok = -1;
    if (ok == 0 && m->ui_flush && vnr_call(m->ui_flush, ui) <= 0) ok = -1;
    for (int i = 0; i < ui->count && ok == 0; ++i) {
        if (!m->ui_read_string) break;
        int r = vnr_call(m->ui_read_string, ui, &ui->prompts[i]);
        if (r == -1) ok = -2;  // interrupted or cancelled
        else if (r <= 0) ok = -1;
    }
    // Runs after a failed write, flush or read too, but not after a failed open. A close failure
    // is reported only when nothing failed earlier.
    if (m->ui_close_session && vnr_call(m->ui_close_session, ui) <= 0 && ok == 0) ok = -1;
    return ok;
}

int UI_get_result_length(UI *ui, int index) {
    if (!ui || index < 0 || index >= ui->count) return -1;
    ui_string_st *s = &ui->prompts[index];
    if (!s->answered || !s->result) return -1;
    return static_cast<int>(std::strlen(s->result));
}

void UI_destroy(UI *ui) { VNR_clear_free(ui, sizeof(UI)); }

UI_METHOD *UI_method_from_pem_callback(pem_password_cb cb, int verify) {
    auto *m = static_cast<UI_METHOD *>(VNR_zalloc(sizeof(UI_METHOD)));
    if (!m) return nullptr;
    m->name = "PEM password callback wrapper";
    m->ui_read_string = pem_wrapper_read;
    m->seam_pem_cb = cb;
    m->seam_pem_verify = verify;
    return m;
}

void UI_method_destroy(UI_METHOD *method) { VNR_free(method); }

int UI_prompt_type(UI_STRING *uis) { return uis ? uis->type : 0; }
const char *UI_prompt_text(UI_STRING *uis) { return uis ? uis->text : nullptr; }
int UI_prompt_flags(UI_STRING *uis) { return uis ? uis->flags : 0; }

char *UI_prompt_result_buffer(UI_STRING *uis) {
    return uis && (uis->type == UIT_PROMPT || uis->type == UIT_VERIFY) ? uis->result : nullptr;
}

const char *UI_prompt_first_answer(UI_STRING *uis) { return uis && uis->type == UIT_VERIFY ? uis->first : nullptr; }

int UI_prompt_set_answer(UI *, UI_STRING *uis, const char *text) {
    if (!uis || !text || !uis->result) return -1;
    size_t len = std::strlen(text);
    // A boolean answer keeps just its first character, so "yes" is stored as "y", and the size
    // limits are not applied. The result buffer needs two bytes.
    if (uis->type == UIT_BOOLEAN) {
        uis->result[0] = text[0];
        uis->result[1] = 0;
        uis->answered = true;
        return 0;
    }
    if (len < static_cast<size_t>(uis->minsize) || len > static_cast<size_t>(uis->maxsize)) return -1;
    std::memmove(uis->result, text, len);
    uis->result[len] = 0;
    uis->answered = true;
    return 0;
}

}  // extern "C"

int vnr_ui_add_question(UI *ui, const char *prompt, const char *yes_chars, const char *no_chars, char *result) {
    if (!result || !yes_chars || !no_chars) return -1;
    ui_string_st *s = add(ui, UIT_BOOLEAN, prompt);
    if (!s) return -1;
    s->result = result;
    s->maxsize = 1;
    s->yes = yes_chars;
    s->no = no_chars;
    return ui->count;
}

int vnr_ui_add_text(UI *ui, int type, const char *text) {
    if (type != UIT_INFO && type != UIT_ERROR) return -1;
    // A null ui makes add return null, so ui->count is read only when ui is valid.
    return add(ui, type, text) ? ui->count : -1;
}

const char *vnr_ui_prompt_yes_chars(UI_STRING *uis) { return uis ? uis->yes : nullptr; }
const char *vnr_ui_prompt_no_chars(UI_STRING *uis) { return uis ? uis->no : nullptr; }
