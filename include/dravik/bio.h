/* Transports and formatted printing.  This header holds the formatter into
 * a caller's buffer; the transport object joins it. */
#ifndef DRAVIK_BIO_H
#define DRAVIK_BIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VNR_BIO_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define VNR_BIO_PRINTF_FORMAT(f, a)
#endif

/* Formats into buf of size bytes.  Returns the count stored (the NUL not
 * counted), or -1 when formatting failed or the output did not fit (buf
 * then holds what fitted, NUL-terminated).  %n stores nothing. */
int BIO_snprintf(char *buf, size_t size, const char *format, ...) VNR_BIO_PRINTF_FORMAT(3, 4);
int BIO_vsnprintf(char *buf, size_t size, const char *format, va_list args);

#ifdef __cplusplus
}
#endif

#endif
