// Requesters: the fatal-failure report, the internal-error requester and
// the general requester the built-in user-interface method uses.
#pragma once

#include "dravik/ui.h"

// Requester kinds: 0 information, 2 error, 3 question (1 is the fourth image).
#define VNR_REQ_INFO 0
#define VNR_REQ_ERROR 2
#define VNR_REQ_QUESTION 3

#define VNR_REQ_DEFAULT_TITLE "Dravik/Velnor internal error"

// Shows a requester on the default public screen: NULL title gives the
// default title, NULL buttons "Ok".  The body is shown as it is.  Returns
// the button chosen: 1 for the first, 2 for the second, ..., 0 for the last.
int frame_show_requester(int kind, const char *title, const char *body, const char *buttons);

// Formats a message into 512 bytes and shows it as an error with the
// default title and the single button "Suspend".  The format is the
// library's own, never outside text.
extern "C" void VELNOR_show_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Formats a message into 512 bytes and shows it in a system requester with
// the default title and the single button "Abort".
void frame_internal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The image number of requester.class for a requester kind.
unsigned vnr_requester_image(int kind);

extern "C" const UI_METHOD *UI_default_method_get_68k(void);
extern "C" const UI_METHOD *UI_builtin_method_68k(void);
