// Simulated intuition.library and requester.class.
//
// Requesters never wait for a person: each one takes the next scripted
// answer, or the last button (0, Cancel) when nothing is scripted.

#include "sim_internal.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

// Keeps one global, mutex-guarded state that joins two sides: the simulated library calls that put
// up requesters, and the sim_ functions through which a test scripts answers and reads back what
// was shown. Both ways of asking, EasyRequestArgs and a requester.class object, end up as a
// ReqObject passed to show(), which logs a copy and takes one answer from the front of the script.
// A test therefore has to queue its answers before the code under test asks, in the order of the
// questions. The two interface tables are built on first use and then shared by all callers.
struct Screen {
    int locks = 0;
};

struct IClass {
    int magic;
};

namespace {

struct Answer {
    // Returned to the caller unchanged; open_req treats 1 as the button that accepts typed text.
    int32 button;
    // Tells a scripted empty string, which is written to the buffer, from no text at all, which
    // leaves the buffer as it was.
    bool has_text;
    std::string typed;
};

// The view's pointers refer to the strings beside it, so a Shown must not move once they are set.
struct Shown {
    SimRequesterShown view{};
    std::string title, body, buttons;
};

struct ReqObject {
    uint32 type = REQTYPE_INFO;
    uint32 image = 0;
    std::string title, body, buttons;
    // Borrowed from the caller, unlike the texts, which are copied. It has to stay valid until the
    // requester has been opened.
    char *buffer = nullptr;
    uint32 max_chars = 0;
    bool invisible = false;
    bool allow_empty = false;
};

struct IntuitionState {
    std::mutex lock;
    std::deque<Answer> script;
    // A deque because push_back leaves existing elements where they are, so views already handed
    // out by sim_requester_shown stay valid while more requesters appear.
    std::deque<Shown> shown;
    bool class_available = true;
    Screen screen;
    IClass requester_class{0x52455143};
};

// Never deleted, so the state can still be used while other static objects are destroyed at exit.
IntuitionState &st() {
    static IntuitionState *s = new IntuitionState();
    return *s;
}

std::string text_of(const char *s) { return s ? s : ""; }

// Records a requester and takes its answer.
Answer show(const ReqObject &r, bool system) {
    IntuitionState &s = st();
    std::lock_guard<std::mutex> g(s.lock);
    Shown sh;
    sh.title = r.title;
    sh.body = r.body;
    sh.buttons = r.buttons;
    sh.view.system = system;
    sh.view.type = r.type;
    sh.view.image = r.image;
    sh.view.invisible = r.invisible;
    sh.view.max_chars = r.max_chars;
    sh.view.allow_empty = r.allow_empty;
    sh.view.screen_locked = s.screen.locks > 0;
    s.shown.push_back(std::move(sh));
    Shown &b = s.shown.back();
    // These pointers are taken only after the move into the deque. A short string can keep its
    // characters inside the object itself, so a pointer into the local sh would dangle.
    b.view.title = b.title.c_str();
    b.view.body = b.body.c_str();
    b.view.buttons = b.buttons.c_str();
    if (s.script.empty()) return {0, false, {}};
    Answer a = s.script.front();
    s.script.pop_front();
    return a;
}

Screen *lock_pub_screen(IntuitionIFace *, const char *) {
    std::lock_guard<std::mutex> g(st().lock);
    st().screen.locks++;
    return &st().screen;
}

void unlock_pub_screen(IntuitionIFace *, const char *, Screen *scr) {
    std::lock_guard<std::mutex> g(st().lock);
    // The count stops at 0, so an unlock without a matching lock changes nothing.
    if (scr && scr->locks > 0) scr->locks--;
}

// The body format knows %s and %% only; everything else is shown as it is.
std::string format_body(const char *fmt, const char *const *args) {
    std::string out;
    size_t next = 0;
    for (const char *p = fmt ? fmt : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // Each %s uses up one entry, so args needs as many entries as the format has %s. A
            // null array or a null entry gives empty text. For example, "%s: 5%%" with "disk"
            // becomes "disk: 5%".
            const char *a = args ? args[next++] : nullptr;
            out += a ? a : "";
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

int32 easy_request(IntuitionIFace *, Window *, const EasyStruct *es, uint32 *, const char *const *args) {
    if (!es) return 0;
    ReqObject r;
    r.title = text_of(es->es_Title);
    r.body = format_body(es->es_TextFormat, args);
    r.buttons = text_of(es->es_GadgetFormat);
    return show(r, true).button;
}

Object *new_object(IntuitionIFace *, Class *cls, const char *, const TagItem *tags) {
    // The class is recognised by its address alone; a null or foreign class gives no object.
    if (cls != &st().requester_class) return nullptr;
    auto *r = new ReqObject();
    UtilityIFace *u = sim::utility_iface();
    const TagItem *state = tags;
    while (TagItem *ti = u->NextTagItem(u, &state)) {
        const char *text = reinterpret_cast<const char *>(ti->ti_Data);
        switch (ti->ti_Tag) {
            case REQ_Type: r->type = static_cast<uint32>(ti->ti_Data); break;
            case REQ_TitleText: r->title = text_of(text); break;
            case REQ_BodyText: r->body = text_of(text); break;
            case REQ_GadgetText: r->buttons = text_of(text); break;
            case REQ_Image: r->image = static_cast<uint32>(ti->ti_Data); break;
            case REQS_Buffer: r->buffer = reinterpret_cast<char *>(ti->ti_Data); break;
            case REQS_MaxChars: r->max_chars = static_cast<uint32>(ti->ti_Data); break;
            case REQS_Invisible: r->invisible = ti->ti_Data != 0; break;
            case REQS_AllowEmpty: r->allow_empty = ti->ti_Data != 0; break;
            default: break;
        }
    }
    return r;
}

void dispose_object(IntuitionIFace *, Object *obj) { delete static_cast<ReqObject *>(obj); }

uint32 open_req(IntuitionIFace *, Object *obj, Screen *) {
    auto *r = static_cast<ReqObject *>(obj);
    if (!r) return 0;
    Answer a = show(*r, false);
    // The buffer is written only for a string requester that was accepted with button 1 and has
    // scripted text. In the other cases the caller's earlier content survives.
    if (r->type == REQTYPE_STRING && r->buffer && a.has_text && a.button == 1) {
        size_t n = a.typed.size();
        // The buffer must hold max_chars + 1 bytes, as the terminator comes on top. With max_chars
        // 4, "hello" is cut to "hell" and the zero goes to buffer[4].
        if (n > r->max_chars) n = r->max_chars;
        std::memcpy(r->buffer, a.typed.data(), n);
        r->buffer[n] = 0;
    }
    return static_cast<uint32>(a.button);
}

Class *requester_get_class(RequesterIFace *) { return &st().requester_class; }

}  // namespace

namespace sim {

IntuitionIFace *intuition_iface() {
    static IntuitionIFace *n = [] {
        auto *i = new IntuitionIFace{};
        i->Data.Version = 1;
        i->Obtain = [](IntuitionIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
        i->Release = [](IntuitionIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
        i->LockPubScreen = lock_pub_screen;
        i->UnlockPubScreen = unlock_pub_screen;
        i->EasyRequestArgs = easy_request;
        i->NewObjectA = new_object;
        i->DisposeObject = dispose_object;
        i->IDoMethodOpenReq = open_req;
        // The 8 matches the eight function pointers set above, as the 3 does in requester_iface; a
        // new method has to raise it.
        make_builtin_library("intuition.library", 53, reinterpret_cast<Interface *>(i), 8);
        // Registers requester.class along with intuition.library, whichever interface is asked for
        // first.
        requester_iface();
        return i;
    }();
    return n;
}

RequesterIFace *requester_iface() {
    static RequesterIFace *r = [] {
        auto *i = new RequesterIFace{};
        i->Data.Version = 1;
        i->Obtain = [](RequesterIFace *s) { return iface_obtain(reinterpret_cast<Interface *>(s)); };
        i->Release = [](RequesterIFace *s) { return iface_release(reinterpret_cast<Interface *>(s)); };
        i->REQUESTER_GetClass = requester_get_class;
        make_builtin_library("requester.class", 53, reinterpret_cast<Interface *>(i), 3);
        return i;
    }();
    return r;
}

bool requester_class_available() {
    std::lock_guard<std::mutex> g(st().lock);
    return st().class_available;
}

}  // namespace sim

extern "C" {

void sim_requester_script(int32 button, const char *typed) {
    std::lock_guard<std::mutex> g(st().lock);
    st().script.push_back({button, typed != nullptr, typed ? typed : ""});
}

// Also ends the life of every pointer that sim_requester_shown returned. Screen locks and the
// availability of the class are kept.
void sim_requester_reset(void) {
    std::lock_guard<std::mutex> g(st().lock);
    st().script.clear();
    st().shown.clear();
}

int sim_requester_count(void) {
    std::lock_guard<std::mutex> g(st().lock);
    return static_cast<int>(st().shown.size());
}

// Index 0 is the oldest requester since the last reset; an index out of range gives null.
const SimRequesterShown *sim_requester_shown(int i) {
    std::lock_guard<std::mutex> g(st().lock);
    if (i < 0 || static_cast<size_t>(i) >= st().shown.size()) return nullptr;
    return &st().shown[static_cast<size_t>(i)].view;
}

void sim_requester_class_available(int available) {
    std::lock_guard<std::mutex> g(st().lock);
    st().class_available = available != 0;
}

}  // extern "C"
