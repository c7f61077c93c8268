/* The library's user interface: requesters, the built-in user-interface
 * method and the opener's default method. */
#ifndef DRAVIK_UI_H
#define DRAVIK_UI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ui_st UI;
typedef struct ui_string_st UI_STRING;
typedef struct ui_method_st UI_METHOD;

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
