/* The library's user interface: sessions that ask a person (or a program
 * standing in for one) for pass phrases and yes/no answers through a method
 * table of hooks, the requesters, the built-in requester method and the
 * opener's default method. */
#ifndef DRAVIK_UI_H
#define DRAVIK_UI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ui_st UI;
typedef struct ui_string_st UI_STRING;
typedef struct ui_method_st UI_METHOD;
/* The record names the session's prompt records and method tables go by. */
typedef struct ui_string_st UI_STRING_ENTRY;
typedef struct ui_method_st UI_METHOD_TABLE;

typedef int (*pem_password_cb)(char *buf, int size, int rwflag, void *userdata);

/* Prompt record types. */
#define UIT_NONE 0
#define UIT_PROMPT 1
#define UIT_VERIFY 2
#define UIT_BOOLEAN 3
#define UIT_INFO 4
#define UIT_ERROR 5

/* Input flags: bit 0 lets the typed text be shown; the others pass to the
 * method unchanged (the pass-phrase service sets 2). */
#define UI_INPUT_FLAG_ECHO 0x01
#define UI_INPUT_FLAG_DEFAULT_PWD 0x02

/* UI_ctrl commands. */
#define UI_CTRL_PRINT_ERRORS 1
#define UI_CTRL_IS_REDOABLE 2

/* Reasons of library 40 (UI). */
#define UI_R_RESULT_TOO_LARGE 100
#define UI_R_RESULT_TOO_SMALL 101
#define UI_R_INDEX_TOO_LARGE 102
#define UI_R_INDEX_TOO_SMALL 103
#define UI_R_COMMON_OK_AND_CANCEL_CHARACTERS 104
#define UI_R_NO_RESULT_BUFFER 105
#define UI_R_UNKNOWN_CONTROL_COMMAND 106
#define UI_R_PROCESSING_ERROR 107
#define UI_R_UNKNOWN_TTYGET_ERRNO_VALUE 108
#define UI_R_SYSASSIGN_ERROR 109
#define UI_R_SYSDASSGN_ERROR 110
#define UI_R_SYSQIOW_ERROR 111
#define UI_R_USER_DATA_DUPLICATION_UNSUPPORTED 112

/* The hooks of a method table. */
typedef int (*UI_open_fn)(UI *ui);
typedef int (*UI_write_fn)(UI *ui, UI_STRING *uis);
typedef int (*UI_flush_fn)(UI *ui);
typedef int (*UI_read_fn)(UI *ui, UI_STRING *uis);
typedef int (*UI_close_fn)(UI *ui);
typedef void *(*UI_duplicate_fn)(UI *ui, void *ui_data);
typedef void (*UI_destroy_fn)(UI *ui, void *ui_data);
typedef char *(*UI_prompt_constructor_fn)(UI *ui, const char *object_desc, const char *object_name);

/* Sessions. */
UI *UI_new(void);
UI *UI_new_method(const UI_METHOD *method);
void UI_free(UI *ui);
void *UI_add_user_data(UI *ui, void *user_data);
int UI_dup_user_data(UI *ui, void *user_data);
void *UI_get0_user_data(UI *ui);
const UI_METHOD *UI_get_method(UI *ui);
const UI_METHOD *UI_set_method(UI *ui, const UI_METHOD *method);
int UI_set_ex_data(UI *ui, int idx, void *arg);
void *UI_get_ex_data(const UI *ui, int idx);
int UI_ctrl(UI *ui, int cmd, long i);
const char *UI_get0_result(UI *ui, int i);
int UI_get_result_length(UI *ui, int i);
char *UI_construct_prompt(UI *ui, const char *object_desc, const char *object_name);
int UI_process(UI *ui);

/* Adding records: the number of records after the add, or negative. */
int UI_add_prompt_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize, int maxsize);
int UI_dup_prompt_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize, int maxsize);
int UI_add_verify_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize, int maxsize,
                         const char *test_buf);
int UI_dup_verify_string(UI *ui, const char *prompt, int flags, char *result_buf, int minsize, int maxsize,
                         const char *test_buf);
int UI_add_boolean_prompt(UI *ui, const char *prompt, const char *action_desc, const char *ok_chars,
                          const char *cancel_chars, int flags, char *result_buf);
int UI_dup_boolean_prompt(UI *ui, const char *prompt, const char *action_desc, const char *ok_chars,
                          const char *cancel_chars, int flags, char *result_buf);
int UI_add_info_string(UI *ui, const char *text);
int UI_dup_info_string(UI *ui, const char *text);
int UI_add_error_string(UI *ui, const char *text);
int UI_dup_error_string(UI *ui, const char *text);

/* Method tables. */
UI_METHOD *UI_create_method(const char *name);
void UI_destroy_method(UI_METHOD *ui_method);
int UI_method_set_opener(UI_METHOD *method, UI_open_fn opener);
int UI_method_set_writer(UI_METHOD *method, UI_write_fn writer);
int UI_method_set_flusher(UI_METHOD *method, UI_flush_fn flusher);
int UI_method_set_reader(UI_METHOD *method, UI_read_fn reader);
int UI_method_set_closer(UI_METHOD *method, UI_close_fn closer);
int UI_method_set_data_duplicator(UI_METHOD *method, UI_duplicate_fn duplicator, UI_destroy_fn destructor);
int UI_method_set_prompt_constructor(UI_METHOD *method, UI_prompt_constructor_fn prompt_constructor);
int UI_method_set_ex_data(UI_METHOD *method, int idx, void *data);
UI_open_fn UI_method_get_opener(const UI_METHOD *method);
UI_write_fn UI_method_get_writer(const UI_METHOD *method);
UI_flush_fn UI_method_get_flusher(const UI_METHOD *method);
UI_read_fn UI_method_get_reader(const UI_METHOD *method);
UI_close_fn UI_method_get_closer(const UI_METHOD *method);
UI_prompt_constructor_fn UI_method_get_prompt_constructor(const UI_METHOD *method);
UI_duplicate_fn UI_method_get_data_duplicator(const UI_METHOD *method);
UI_destroy_fn UI_method_get_data_destructor(const UI_METHOD *method);
const void *UI_method_get_ex_data(const UI_METHOD *method, int idx);
const UI_METHOD *UI_null(void);

/* Record accessors for hook writers (no NULL checks). */
int UI_get_string_type(UI_STRING *uis);
int UI_get_input_flags(UI_STRING *uis);
const char *UI_get0_output_string(UI_STRING *uis);
const char *UI_get0_action_string(UI_STRING *uis);
const char *UI_get0_result_string(UI_STRING *uis);
int UI_get_result_string_length(UI_STRING *uis);
const char *UI_get0_test_string(UI_STRING *uis);
int UI_get_result_minsize(UI_STRING *uis);
int UI_get_result_maxsize(UI_STRING *uis);
int UI_set_result(UI *ui, UI_STRING *uis, const char *result);
int UI_set_result_ex(UI *ui, UI_STRING *uis, const char *result, int len);

/* Utilities. */
int UI_UTIL_read_pw(char *buf, char *buff, int size, const char *prompt, int verify);
int UI_UTIL_read_pw_string(char *buf, int length, const char *prompt, int verify);
UI_METHOD *UI_UTIL_wrap_read_pem_callback(pem_password_cb cb, int rwflag);

/* The built-in method's read and write of one prompt. */
int ui_dravik_read(UI *ui, UI_STRING *uis);
int ui_dravik_write(UI *ui, UI_STRING *uis);

/* The opener's default method: NULL means the built-in one. */
void UI_default_method_set(const UI_METHOD *method);
const UI_METHOD *UI_default_method_get(void);
const UI_METHOD *UI_builtin_method(void);

/* 0: the library never runs as a system service. */
int VELNOR_is_service(void);
/* Reports an internal failure in a requester; the failing task does not go
 * on. */
void VELNOR_internal_failure(const char *message, const char *file, int line);

#ifdef __cplusplus
}
#endif

#endif
