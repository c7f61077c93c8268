/* String, byte, hexadecimal and calendar-time utilities, and the stubs for
 * facilities the platform lacks (directory reading, privilege checks). */
#ifndef DRAVIK_CRYPTO_STR_H
#define DRAVIK_CRYPTO_STR_H

#include <stddef.h>
#include <time.h>

#include "dravik/err.h"

#ifdef __cplusplus
extern "C" {
#endif

char *CRYPTO_dup_string(const char *text, const char *file, int line);
char *CRYPTO_dup_string_n(const char *text, size_t n, const char *file, int line);
void *CRYPTO_dup_bytes(const void *data, size_t n, const char *file, int line);

size_t VELNOR_bounded_strlen(const char *text, size_t n);
size_t VELNOR_copy_string(char *dest, const char *src, size_t size);
size_t VELNOR_append_string(char *dest, const char *src, size_t size);
int VELNOR_compare_nocase(const char *a, const char *b);
int VELNOR_compare_nocase_n(const char *a, const char *b, size_t n);
int VELNOR_error_text(int errnum, char *buf, size_t size);
int VELNOR_parse_unsigned(const char *text, char **end, int base, unsigned long *value);

int VELNOR_hex_digit_value(int ch);
int VELNOR_hex_to_buffer_sep(unsigned char *buf, size_t buf_size, size_t *length, const char *text,
                             char sep);
unsigned char *VELNOR_hex_to_buffer(const char *text, long *length);
int VELNOR_buffer_to_hex_into(char *text, size_t text_size, size_t *text_length,
                              const unsigned char *bytes, size_t count, char sep);
char *VELNOR_buffer_to_hex_sep(const unsigned char *bytes, long count, char sep);
char *VELNOR_buffer_to_hex(const unsigned char *bytes, long count);

struct tm *VELNOR_utc_time(const time_t *seconds, struct tm *result);
int VELNOR_utc_time_adjust(struct tm *tm, int days, long seconds);
int VELNOR_utc_time_diff(int *days, int *seconds, const struct tm *from, const struct tm *to);

/* Directory reading is not available: both fail and set the task's error
 * number to 22 (invalid argument). */
const char *VELNOR_dir_read_next(void **context, const char *directory);
int VELNOR_dir_close(void **context);
/* The process never runs with changed privileges: always 0. */
int VELNOR_changed_privileges(void);
void VELNOR_base_init(void);

#ifdef __cplusplus
}
#endif

#endif
