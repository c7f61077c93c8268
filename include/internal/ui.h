// Stand-in header: crypto/standin/ui.cpp
//
// Stand-in for the user-interface framework (crypto/ui): the method record,
// prompts and the object that runs them, as the requester method and the
// pass-phrase handling use them (crypto/standin/ui.cpp), exactly the
// operations used here.  The method record's layout is public: the built-in
// method builds its native and 68k records in the opener's area, and 68k
// programs read them.
#pragma once

#include "dravik/ui.h"

#include <stddef.h>

// A user-interface method: its name and its operations in slot order.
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
    // The stand-in's own: the PEM-style callback a wrapping method calls.
    int (*seam_pem_cb)(char *buf, int size, int verify, void *user_data);
    int seam_pem_verify;
};

// Prompt types.
#define UIT_PROMPT 1
#define UIT_VERIFY 2
#define UIT_BOOLEAN 3
#define UIT_INFO 4
#define UIT_ERROR 5

// Input flags: bit 0 shows the typed text.
#define UI_INPUT_FLAG_ECHO 0x01
#define UI_INPUT_FLAG_DEFAULT_PWD 0x02

typedef int (*pem_password_cb)(char *buf, int size, int verify, void *user_data);

extern "C" {
UI *UI_create(void);
void UI_attach_method(UI *ui, const UI_METHOD *method);
int UI_attach_user_data(UI *ui, void *data);
void *UI_user_data(UI *ui);
char *UI_build_prompt(UI *ui, const char *description, const char *object_name);
int UI_add_prompt_string(UI *ui, const char *prompt, int flags, char *result, int minsize, int maxsize);
int UI_add_verify_prompt(UI *ui, const char *prompt, int flags, char *result, int minsize, int maxsize,
                         const char *first_answer);
int UI_process(UI *ui);
int UI_get_result_length(UI *ui, int index);
void UI_destroy(UI *ui);
UI_METHOD *UI_method_from_pem_callback(pem_password_cb cb, int verify);
void UI_method_destroy(UI_METHOD *method);

int UI_prompt_type(UI_STRING *uis);
const char *UI_prompt_text(UI_STRING *uis);
int UI_prompt_flags(UI_STRING *uis);
char *UI_prompt_result_buffer(UI_STRING *uis);
const char *UI_prompt_first_answer(UI_STRING *uis);
int UI_prompt_set_answer(UI *ui, UI_STRING *uis, const char *text);
}

// The stand-in's own: a yes/no question with its "yes" and "no" characters
// (the answer, one character, goes into result), an information or error
// text, and the question's characters.
int vnr_ui_add_question(UI *ui, const char *prompt, const char *yes_chars, const char *no_chars,
                        char *result);
int vnr_ui_add_text(UI *ui, int type, const char *text);
const char *vnr_ui_prompt_yes_chars(UI_STRING *uis);
const char *vnr_ui_prompt_no_chars(UI_STRING *uis);
