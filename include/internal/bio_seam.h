// Services of the runtime that the transport layer uses, declared with the
// names and arguments the runtime gives them.  crypto/bio/bio_seam.cpp holds
// stand-ins (weak definitions) that the runtime's own definitions replace.
#pragma once

#include "internal/err.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifndef ERR_R_PASSED_NULL_PARAMETER
#define ERR_R_SYS_LIB (2 | ERR_REASON_FLAG_COMMON)
#define ERR_R_CRYPTO_LIB (15 | ERR_REASON_FLAG_COMMON)
#define ERR_R_PASSED_NULL_PARAMETER (0x102 | ERR_REASON_FLAG_FATAL | ERR_REASON_FLAG_COMMON)
#define ERR_R_INTERNAL_ERROR (0x103 | ERR_REASON_FLAG_FATAL | ERR_REASON_FLAG_COMMON)
#define ERR_R_INIT_FAIL (0x105 | ERR_REASON_FLAG_FATAL | ERR_REASON_FLAG_COMMON)
#endif

extern "C" {

#ifndef VNR_HAVE_BUF_MEM
#define BUF_MEM_SECURE 1
typedef struct buf_mem_st {
    size_t length;
    char *data;
    size_t max;
    unsigned long flags;
} BUF_MEM;
BUF_MEM *BUF_MEM_create_with_flags(unsigned long flags);
void BUF_MEM_destroy(BUF_MEM *buf);
size_t BUF_MEM_grow_clean(BUF_MEM *buf, size_t n);
#endif

char *CRYPTO_dup_string(const char *text, const char *file, int line);
int CRYPTO_once_run(int *control, void (*routine)(void));

int BIO_snprintf(char *buf, size_t size, const char *format, ...);
int BIO_vsnprintf(char *buf, size_t size, const char *format, va_list args);

int RAND_priv_bytes(unsigned char *buf, int num);

}  // extern "C"

// The formatter's engine: formats into *fixed (size *size) and, when heap is
// given, moves on to a growing heap buffer in *heap once *fixed is full.
int bio_format(char **fixed, char **heap, size_t *len, size_t *size, size_t *out_len,
               int *truncated, const char *format, va_list args);
