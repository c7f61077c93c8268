// The formatting engine shared by the buffer and transport printers.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into *sbuffer of *maxlen bytes.  With buffer NULL the output is
// fixed to that buffer and truncated; otherwise it grows into a heap buffer
// made in *buffer (the first buffer is then no longer used, *sbuffer is set
// to NULL).  *retlen receives the count produced, the NUL not counted.
// Returns 1, or 0 on failure.
int bio_format(char **sbuffer, char **buffer, size_t *currlen, size_t *maxlen, size_t *retlen,
               int *truncated, const char *format, va_list args);
