/* Typed parameter records: named values passed between the library, its
 * providers and applications, with converting getters and setters. */
#ifndef DRAVIK_PARAMS_H
#define DRAVIK_PARAMS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "dravik/err.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bignum_st BIGNUM;
typedef struct bio_st BIO;

/* One record; an array ends with a record whose key is NULL. */
typedef struct vnr_param_st {
    const char *key;        /* not owned */
    unsigned int data_type; /* VNR_PARAM_INTEGER ... */
    void *data;             /* not owned; NULL in a setter's record asks for the size */
    size_t data_size;       /* buffer size; for the pointer types the length pointed to */
    size_t return_size;     /* written by the setters; VNR_PARAM_UNSET when not written */
} VNR_PARAM;

#define VNR_PARAM_UNSET ((size_t)-1)

#define VNR_PARAM_INTEGER 1
#define VNR_PARAM_UNSIGNED_INTEGER 2
#define VNR_PARAM_REAL 3
#define VNR_PARAM_UTF8_STRING 4
#define VNR_PARAM_OCTET_STRING 5
#define VNR_PARAM_UTF8_PTR 6
#define VNR_PARAM_OCTET_PTR 7
#define VNR_PARAM_BLOCK_END 127

/* Lookup and state. */
VNR_PARAM *VNR_PARAM_find(VNR_PARAM *params, const char *key);
const VNR_PARAM *VNR_PARAM_find_const(const VNR_PARAM *params, const char *key);
int VNR_PARAM_was_set(const VNR_PARAM *p);
void VNR_PARAM_mark_all_unset(VNR_PARAM *params);

/* Makers: the key and the buffer stay the caller's. */
VNR_PARAM VNR_PARAM_make_int(const char *key, int *buf);
VNR_PARAM VNR_PARAM_make_uint(const char *key, unsigned int *buf);
VNR_PARAM VNR_PARAM_make_long(const char *key, long *buf);
VNR_PARAM VNR_PARAM_make_ulong(const char *key, unsigned long *buf);
VNR_PARAM VNR_PARAM_make_int32(const char *key, int32_t *buf);
VNR_PARAM VNR_PARAM_make_uint32(const char *key, uint32_t *buf);
VNR_PARAM VNR_PARAM_make_int64(const char *key, int64_t *buf);
VNR_PARAM VNR_PARAM_make_uint64(const char *key, uint64_t *buf);
VNR_PARAM VNR_PARAM_make_size_t(const char *key, size_t *buf);
VNR_PARAM VNR_PARAM_make_time_t(const char *key, time_t *buf);
VNR_PARAM VNR_PARAM_make_double(const char *key, double *buf);
VNR_PARAM VNR_PARAM_make_BN(const char *key, unsigned char *buf, size_t bsize);
VNR_PARAM VNR_PARAM_make_utf8_string(const char *key, char *buf, size_t bsize);
VNR_PARAM VNR_PARAM_make_octet_string(const char *key, void *buf, size_t bsize);
VNR_PARAM VNR_PARAM_make_utf8_ptr(const char *key, char **buf, size_t bsize);
VNR_PARAM VNR_PARAM_make_octet_ptr(const char *key, void **buf, size_t bsize);
VNR_PARAM VNR_PARAM_make_end(void);

/* Numbers: 1 on success, 0 on failure (with an error entry). */
int VNR_PARAM_get_int(const VNR_PARAM *p, int *val);
int VNR_PARAM_get_uint(const VNR_PARAM *p, unsigned int *val);
int VNR_PARAM_get_long(const VNR_PARAM *p, long *val);
int VNR_PARAM_get_ulong(const VNR_PARAM *p, unsigned long *val);
int VNR_PARAM_get_int32(const VNR_PARAM *p, int32_t *val);
int VNR_PARAM_get_uint32(const VNR_PARAM *p, uint32_t *val);
int VNR_PARAM_get_int64(const VNR_PARAM *p, int64_t *val);
int VNR_PARAM_get_uint64(const VNR_PARAM *p, uint64_t *val);
int VNR_PARAM_get_size_t(const VNR_PARAM *p, size_t *val);
int VNR_PARAM_get_time_t(const VNR_PARAM *p, time_t *val);
int VNR_PARAM_get_double(const VNR_PARAM *p, double *val);

int VNR_PARAM_set_int(VNR_PARAM *p, int val);
int VNR_PARAM_set_uint(VNR_PARAM *p, unsigned int val);
int VNR_PARAM_set_long(VNR_PARAM *p, long val);
int VNR_PARAM_set_ulong(VNR_PARAM *p, unsigned long val);
int VNR_PARAM_set_int32(VNR_PARAM *p, int32_t val);
int VNR_PARAM_set_uint32(VNR_PARAM *p, uint32_t val);
int VNR_PARAM_set_int64(VNR_PARAM *p, int64_t val);
int VNR_PARAM_set_uint64(VNR_PARAM *p, uint64_t val);
int VNR_PARAM_set_size_t(VNR_PARAM *p, size_t val);
int VNR_PARAM_set_time_t(VNR_PARAM *p, time_t val);
int VNR_PARAM_set_double(VNR_PARAM *p, double val);

int VNR_PARAM_get_BN(const VNR_PARAM *p, BIGNUM **val);
int VNR_PARAM_set_BN(VNR_PARAM *p, const BIGNUM *val);

/* Text and bytes. */
int VNR_PARAM_get_utf8_string(const VNR_PARAM *p, char **val, size_t max_len);
int VNR_PARAM_set_utf8_string(VNR_PARAM *p, const char *val);
int VNR_PARAM_get_octet_string(const VNR_PARAM *p, void **val, size_t max_len, size_t *used_len);
int VNR_PARAM_set_octet_string(VNR_PARAM *p, const void *val, size_t len);
int VNR_PARAM_get_utf8_ptr(const VNR_PARAM *p, const char **val);
int VNR_PARAM_set_utf8_ptr(VNR_PARAM *p, const char *val);
int VNR_PARAM_get_octet_ptr(const VNR_PARAM *p, const void **val, size_t *used_len);
int VNR_PARAM_set_octet_ptr(VNR_PARAM *p, const void *val, size_t used_len);
int VNR_PARAM_get_utf8_string_ptr(const VNR_PARAM *p, const char **val);
int VNR_PARAM_get_octet_string_ptr(const VNR_PARAM *p, const void **val, size_t *used_len);

/* Whole arrays.  Copies, merges and built arrays are freed with
 * VNR_PARAM_release. */
VNR_PARAM *VNR_PARAM_dup(const VNR_PARAM *params);
VNR_PARAM *VNR_PARAM_merge(const VNR_PARAM *first, const VNR_PARAM *second);
void VNR_PARAM_release(VNR_PARAM *params);
/* Writes every key of the array to a transport, with its value when
 * print_values is non-zero; 1, or 0 when a write fails or the array is
 * empty. */
int VNR_PARAM_dump(const VNR_PARAM *params, BIO *transport, int print_values);
/* Fills *to from a key and a text value against the definitions; a key
 * beginning with "hex" takes a hexadecimal value for the rest of the key.
 * The caller frees to->data. */
int VNR_PARAM_alloc_from_text(VNR_PARAM *to, const VNR_PARAM *paramdefs, const char *key, const char *value,
                              size_t value_n, int *found);
/* The fixed number (0 to 345) of a parameter name, or -1 for any other
 * text; name must be a valid NUL-terminated text. */
int VNR_PARAM_name_index(const char *name);

/* The parameter builder. */
typedef struct vnr_param_bld_st VNR_PARAM_BLD;

VNR_PARAM_BLD *VNR_PARAM_BLD_create(void);
void VNR_PARAM_BLD_destroy(VNR_PARAM_BLD *bld);
VNR_PARAM *VNR_PARAM_BLD_to_param(VNR_PARAM_BLD *bld);
int VNR_PARAM_BLD_push_int(VNR_PARAM_BLD *bld, const char *key, int val);
int VNR_PARAM_BLD_push_uint(VNR_PARAM_BLD *bld, const char *key, unsigned int val);
int VNR_PARAM_BLD_push_long(VNR_PARAM_BLD *bld, const char *key, long val);
int VNR_PARAM_BLD_push_ulong(VNR_PARAM_BLD *bld, const char *key, unsigned long val);
int VNR_PARAM_BLD_push_int32(VNR_PARAM_BLD *bld, const char *key, int32_t val);
int VNR_PARAM_BLD_push_uint32(VNR_PARAM_BLD *bld, const char *key, uint32_t val);
int VNR_PARAM_BLD_push_int64(VNR_PARAM_BLD *bld, const char *key, int64_t val);
int VNR_PARAM_BLD_push_uint64(VNR_PARAM_BLD *bld, const char *key, uint64_t val);
int VNR_PARAM_BLD_push_size_t(VNR_PARAM_BLD *bld, const char *key, size_t val);
int VNR_PARAM_BLD_push_time_t(VNR_PARAM_BLD *bld, const char *key, time_t val);
int VNR_PARAM_BLD_push_double(VNR_PARAM_BLD *bld, const char *key, double val);
int VNR_PARAM_BLD_push_BN(VNR_PARAM_BLD *bld, const char *key, const BIGNUM *bn);
int VNR_PARAM_BLD_push_BN_padded(VNR_PARAM_BLD *bld, const char *key, const BIGNUM *bn, size_t sz);
int VNR_PARAM_BLD_push_utf8_string(VNR_PARAM_BLD *bld, const char *key, const char *buf, size_t bsize);
int VNR_PARAM_BLD_push_utf8_ptr(VNR_PARAM_BLD *bld, const char *key, char *buf, size_t bsize);
int VNR_PARAM_BLD_push_octet_string(VNR_PARAM_BLD *bld, const char *key, const void *buf, size_t bsize);
int VNR_PARAM_BLD_push_octet_ptr(VNR_PARAM_BLD *bld, const char *key, void *buf, size_t bsize);

#ifdef __cplusplus
}
#endif

#endif
