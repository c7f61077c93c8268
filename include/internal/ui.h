// The user-interface framework's method table (crypto/ui/ui_lib.cpp).  The
// table's layout is public: the built-in method builds its native and 68k
// tables in the opener's area, and 68k programs read them.  Every hook may
// be native or 68k code and is called through vnr_call.
#pragma once

#include "dravik/extradata.h"
#include "dravik/ui.h"

#include <stddef.h>

// A method table: its name, its eight hooks in slot order and its extra data
// (class CRYPTO_EXTRA_INDEX_UI_METHOD).
struct ui_method_st {  // public layout
    const char *name;
    int (*ui_open_session)(UI *ui);
    int (*ui_write_string)(UI *ui, UI_STRING *uis);
    int (*ui_flush)(UI *ui);
    int (*ui_read_string)(UI *ui, UI_STRING *uis);
    int (*ui_close_session)(UI *ui);
    void *(*ui_duplicate_data)(UI *ui, void *ui_data);
    void (*ui_destroy_data)(UI *ui, void *ui_data);
    char *(*ui_construct_prompt)(UI *ui, const char *object_desc, const char *object_name);
    CRYPTO_EXTRA_DATA ex_data;
};

// A yes/no question's ok and cancel characters (NULL for other types).
extern "C" const char *vnr_ui_get0_ok_chars(UI_STRING *uis);
extern "C" const char *vnr_ui_get0_cancel_chars(UI_STRING *uis);

// The callback the pass-phrase wrapper calls when it is given none: the PEM
// code (on a higher layer) offers its default callback at start-up.
extern "C" void vnr_ui_offer_default_pem_callback(pem_password_cb cb);
