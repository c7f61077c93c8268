// Requesters and the built-in user-interface method.
//
// Requesters are requester.class objects on the default public screen; when
// the class cannot be used a system requester from intuition.library takes
// their place.  Texts from outside (prompts, messages) are always shown as
// text, never used as a format.

#include "internal/ui_dravik.h"

#include "dravik/bio.h"
#include "dravik/interface.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/ui.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMessageSize = 512;
constexpr size_t kAnswerSize = 8192;

struct RequesterClass {
    Library *base = nullptr;
    RequesterIFace *iface = nullptr;
    Class *cls = nullptr;

    explicit RequesterClass(ExecIFace *exec) : exec_(exec) {
        base = exec->OpenLibrary(exec, "requester.class", 44);
        if (base) iface = reinterpret_cast<RequesterIFace *>(exec->GetInterface(exec, base, "main", 1, nullptr));
        if (iface) cls = iface->REQUESTER_GetClass(iface);
    }
    ~RequesterClass() {
        if (iface) exec_->DropInterface(exec_, reinterpret_cast<Interface *>(iface));
        if (base) exec_->CloseLibrary(exec_, base);
    }
    RequesterClass(const RequesterClass &) = delete;
    RequesterClass &operator=(const RequesterClass &) = delete;

private:
    ExecIFace *exec_;
};

struct PubScreen {
    explicit PubScreen(IntuitionIFace *i) : in(i), screen(i->LockPubScreen(i, nullptr)) {}
    ~PubScreen() {
        if (screen) in->UnlockPubScreen(in, nullptr, screen);
    }
    PubScreen(const PubScreen &) = delete;
    PubScreen &operator=(const PubScreen &) = delete;
    IntuitionIFace *in;
    Screen *screen;
};

// A system requester; the body goes in as the argument of "%s".
int system_requester(IntuitionIFace *in, const char *title, const char *body, const char *buttons) {
    EasyStruct es = {sizeof(EasyStruct), 0, title, "%s", buttons};
    const char *args[] = {body};
    return in->EasyRequestArgs(in, nullptr, &es, nullptr, args);
}

}  // namespace

unsigned vnr_requester_image(int kind) {
    switch (kind) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        default: return 1;
    }
}

int frame_show_requester(int kind, const char *title, const char *body, const char *buttons) {
    vnr_frame_block &f = vnr_g().frame;
    IntuitionIFace *in = f.intuition;
    if (!in) return 0;
    if (!title) title = VNR_REQ_DEFAULT_TITLE;
    if (!buttons) buttons = "Ok";
    if (!body) body = "";
    PubScreen screen(in);
    RequesterClass rc(f.exec);
    Object *obj = nullptr;
    if (rc.cls) {
        const TagItem tags[] = {{REQ_Type, REQTYPE_INFO},
                                {REQ_TitleText, reinterpret_cast<uintptr_t>(title)},
                                {REQ_Image, vnr_requester_image(kind)},
                                {REQ_BodyText, reinterpret_cast<uintptr_t>(body)},
                                {REQ_GadgetText, reinterpret_cast<uintptr_t>(buttons)},
                                {TAG_DONE, 0}};
        obj = in->NewObjectA(in, rc.cls, nullptr, tags);
    }
    if (!obj) return system_requester(in, title, body, buttons);
    int result = static_cast<int>(in->IDoMethodOpenReq(in, obj, screen.screen));
    in->DisposeObject(in, obj);
    return result;
}

namespace {

// Formats a requester's message with the library's own formatter (a NULL
// text shows as "<NULL>", %n stores nothing), cut to the buffer.
void format_message(char (&msg)[kMessageSize], const char *format, va_list ap) {
    msg[0] = '\0';
    BIO_vsnprintf(msg, sizeof msg, format, ap);
    msg[sizeof msg - 1] = '\0';
}

}  // namespace

extern "C" void VELNOR_show_fatal(const char *format, ...) {
    char msg[kMessageSize];
    va_list ap;
    va_start(ap, format);
    format_message(msg, format, ap);
    va_end(ap);
    frame_show_requester(VNR_REQ_ERROR, nullptr, msg, "Suspend");
}

void frame_internal_error(const char *format, ...) {
    char msg[kMessageSize];
    va_list ap;
    va_start(ap, format);
    format_message(msg, format, ap);
    va_end(ap);
    IntuitionIFace *in = vnr_g().frame.intuition;
    if (in) system_requester(in, VNR_REQ_DEFAULT_TITLE, msg, "Abort");
}

extern "C" {

void VELNOR_internal_failure(const char *message, const char *file, int line) {
    VELNOR_show_fatal("%s:%d: Velnor internal error: %s\n", file ? file : "", line, message ? message : "");
    // The failing task does not go on: it waits for no signal, for good.
    ExecIFace *exec = vnr_g().frame.exec;
    for (;;) exec->Wait(exec, 0);
}

int VELNOR_is_service(void) { return 0; }

// ---- the built-in user-interface method ----------------------------------------

int ui_dravik_open(UI *) { return 1; }
int ui_dravik_flush(UI *) { return 1; }
int ui_dravik_close(UI *) { return 1; }

int ui_dravik_write(UI *, UI_STRING *uis) {
    switch (UI_get_string_type(uis)) {
        case UIT_ERROR:
            frame_show_requester(VNR_REQ_ERROR, "Dravik caller error", UI_get0_output_string(uis), "Continue");
            break;
        case UIT_INFO:
            frame_show_requester(VNR_REQ_INFO, "Dravik caller information", UI_get0_output_string(uis), "Continue");
            break;
        default: break;
    }
    return 1;
}

}  // extern "C"

namespace {

// Asks for a string in a string requester; the typed text lands in answer.
// Returns the button chosen, -1 when no string requester could be made.
int string_requester(int type, UI_STRING *uis, char *answer) {
    vnr_frame_block &f = vnr_g().frame;
    IntuitionIFace *in = f.intuition;
    if (!in) return -1;
    int result = -1;
    bool shown = false;
    {
        PubScreen screen(in);
        RequesterClass rc(f.exec);
        Object *obj = nullptr;
        if (rc.cls) {
            bool echo = (UI_get_input_flags(uis) & UI_INPUT_FLAG_ECHO) != 0;
            const char *title = type == UIT_PROMPT ? "Please enter a string" : "Verifying input";
            const TagItem tags[] = {{REQ_Type, REQTYPE_STRING},
                                    {REQ_TitleText, reinterpret_cast<uintptr_t>(title)},
                                    {REQ_BodyText, reinterpret_cast<uintptr_t>(UI_get0_output_string(uis))},
                                    {REQ_GadgetText, reinterpret_cast<uintptr_t>("_OK|_Cancel")},
                                    {REQS_Buffer, reinterpret_cast<uintptr_t>(answer)},
                                    {REQS_MaxChars, kAnswerSize - 1},
                                    {REQ_Image, 4},
                                    {REQS_AllowEmpty, 1},
                                    {REQS_Invisible, echo ? 0u : 1u},
                                    {TAG_DONE, 0}};
            obj = in->NewObjectA(in, rc.cls, nullptr, tags);
        }
        if (obj) {
            result = static_cast<int>(in->IDoMethodOpenReq(in, obj, screen.screen));
            in->DisposeObject(in, obj);
            shown = true;
        }
    }
    if (!shown) frame_show_requester(VNR_REQ_ERROR, "Dravik error", "Could not open string requester!", "Cancel");
    return result;
}

int read_string(UI *ui, UI_STRING *uis, int type) {
    auto *answer = static_cast<char *>(VNR_alloc(kAnswerSize));
    if (!answer) return 0;
    answer[0] = 0;
    int result = string_requester(type, uis, answer);
    answer[kAnswerSize - 1] = 0;
    bool ok = result == 1 && UI_set_result(ui, uis, answer) >= 0;
    // The typed text never stays behind in freed memory.
    VNR_clear_free(answer, kAnswerSize);
    if (!ok) return 0;
    if (type == UIT_VERIFY) {
        const char *first = UI_get0_test_string(uis);
        const char *now = UI_get0_result_string(uis);
        if (!first || !now || std::strcmp(first, now) != 0) {
            frame_show_requester(VNR_REQ_ERROR, "Error", "Verify error!", "Cancel");
            return 0;
        }
    }
    return 1;
}

int ask_question(UI *ui, UI_STRING *uis) {
    const char *yes = vnr_ui_get0_ok_chars(uis);
    const char *no = vnr_ui_get0_cancel_chars(uis);
    char ok[2] = {yes ? yes[0] : '\0', '\0'};
    char cancel[2] = {no ? no[0] : '\0', '\0'};
    bool yes_no = (ok[0] == 'y' || ok[0] == 'Y') && (cancel[0] == 'n' || cancel[0] == 'N');
    int r = frame_show_requester(VNR_REQ_QUESTION, "Question", UI_get0_output_string(uis), yes_no ? "Yes|No" : "OK|Cancel");
    return UI_set_result(ui, uis, r != 0 ? ok : cancel) >= 0 ? 1 : 0;
}

}  // namespace

extern "C" {

int ui_dravik_read(UI *ui, UI_STRING *uis) {
    switch (int type = UI_get_string_type(uis)) {
        case UIT_PROMPT:
        case UIT_VERIFY: return read_string(ui, uis, type);
        case UIT_BOOLEAN: return ask_question(ui, uis);
        default: return 1;
    }
}

// The method's read and write call entries 2,511 and 2,512 through the main
// interface the calling task registered with, so that what that interface
// holds there is what runs.
int ui_dravik_read_thunk(UI *ui, UI_STRING *uis) {
    TASK_RECORD *rec = frame_task_record();
    DravikIFace *main = rec && rec->main_iface ? rec->main_iface : vnr_g().frame.main_iface;
    return main->ui_dravik_read(main, ui, uis);
}

int ui_dravik_write_thunk(UI *ui, UI_STRING *uis) {
    TASK_RECORD *rec = frame_task_record();
    DravikIFace *main = rec && rec->main_iface ? rec->main_iface : vnr_g().frame.main_iface;
    return main->ui_dravik_write(main, ui, uis);
}

uint32 ui_dravik_task_record_68k(uint32 *) {
    if (!vnr_current_area) return 0;
    return static_cast<uint32>(reinterpret_cast<uintptr_t>(frame_task_record()));
}

// ---- the opener's default method ---------------------------------------------------

void UI_default_method_set(const UI_METHOD *method) { vnr_g().ui.default_method = method; }

const UI_METHOD *UI_default_method_get(void) {
    const UI_METHOD *m = vnr_g().ui.default_method;
    return m ? m : &vnr_g().ui.builtin;
}

const UI_METHOD *UI_builtin_method(void) { return &vnr_g().ui.builtin; }

const UI_METHOD *UI_default_method_get_68k(void) {
    const UI_METHOD *m = vnr_g().ui.default_method;
    return m ? m : &vnr_g().ui.builtin68k;
}

const UI_METHOD *UI_builtin_method_68k(void) { return &vnr_g().ui.builtin68k; }

}  // extern "C"
