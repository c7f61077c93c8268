/* Simulated intuition.library and requester.class: requesters on the
 * default public screen.
 *
 * Nothing is ever shown: each requester takes the next answer of a scripted
 * queue (tests), or, where nothing is scripted, is answered at once with
 * the last button (Cancel), so a program never blocks.  Texts handed to a
 * requester are recorded as given; the system requester's text is a format
 * that knows only %s and %%, so outside text belongs in its arguments. */
#ifndef PLATFORM_INTUITION_H
#define PLATFORM_INTUITION_H

#include "platform/exec.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Screen;
struct Window;
struct IClass;
typedef struct IClass Class;
typedef void Object;

/* A system requester: title, body format, button texts separated by "|". */
struct EasyStruct {
    uint32 es_StructSize;
    uint32 es_Flags;
    const char *es_Title;
    const char *es_TextFormat; /* only %s (next argument) and %% */
    const char *es_GadgetFormat;
};

/* Methods of a requester object. */
#define RM_OPENREQ 0x650001u

/* Attributes of requester.class objects. */
#define REQ_Dummy (TAG_USER + 0x4000)
#define REQ_Type (REQ_Dummy + 1)       /* REQTYPE_* */
#define REQ_TitleText (REQ_Dummy + 2)
#define REQ_BodyText (REQ_Dummy + 3)   /* shown literally */
#define REQ_GadgetText (REQ_Dummy + 4) /* buttons, "|" between them, "_" marks the shortcut */
#define REQ_Image (REQ_Dummy + 5)
#define REQS_Buffer (REQ_Dummy + 20)   /* char *: the string gadget's buffer */
#define REQS_MaxChars (REQ_Dummy + 21) /* most characters, terminator not counted */
#define REQS_Invisible (REQ_Dummy + 22) /* TRUE: typing is hidden */
#define REQS_AllowEmpty (REQ_Dummy + 23)

#define REQTYPE_INFO 0
#define REQTYPE_INTEGER 1
#define REQTYPE_STRING 2

struct IntuitionIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct IntuitionIFace *Self);
    uint32 (*Release)(struct IntuitionIFace *Self);
    struct Screen *(*LockPubScreen)(struct IntuitionIFace *Self, const char *name);
    void (*UnlockPubScreen)(struct IntuitionIFace *Self, const char *name, struct Screen *screen);
    /* Button number: 1 for the first, 2 for the second, ..., 0 for the last. */
    int32 (*EasyRequestArgs)(struct IntuitionIFace *Self, struct Window *window,
                             const struct EasyStruct *es, uint32 *idcmp, const char *const *args);
    Object *(*NewObjectA)(struct IntuitionIFace *Self, Class *cls, const char *class_id,
                          const struct TagItem *tags);
    void (*DisposeObject)(struct IntuitionIFace *Self, Object *obj);
    /* RM_OPENREQ on a requester object: opens it on the screen and returns
     * the button number as EasyRequestArgs does. */
    uint32 (*IDoMethodOpenReq)(struct IntuitionIFace *Self, Object *obj, struct Screen *screen);
};

/* requester.class's interface. */
struct RequesterIFace {
    struct InterfaceData Data;
    uint32 (*Obtain)(struct RequesterIFace *Self);
    uint32 (*Release)(struct RequesterIFace *Self);
    Class *(*REQUESTER_GetClass)(struct RequesterIFace *Self);
};

/* ---- simulation controls ---- */

/* What one requester showed. */
struct SimRequesterShown {
    int system;          /* 1: a system requester, 0: a requester.class object */
    uint32 type;         /* REQTYPE_* */
    uint32 image;
    const char *title;
    const char *body;
    const char *buttons;
    int invisible;       /* hidden typing */
    uint32 max_chars;
    int allow_empty;
    int screen_locked;   /* the default public screen was locked while shown */
};

/* Queues the answer of the next requester: the button number, and for a
 * string requester the text typed (NULL: nothing typed). */
void sim_requester_script(int32 button, const char *typed);
/* Empties the queue and the record of shown requesters. */
void sim_requester_reset(void);
int sim_requester_count(void);
/* The i-th requester shown since the last reset (NULL when there is none). */
const struct SimRequesterShown *sim_requester_shown(int i);
/* Whether requester.class can be opened (default: yes). */
void sim_requester_class_available(int available);

#ifdef __cplusplus
}
#endif

#endif
