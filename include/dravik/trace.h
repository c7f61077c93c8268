/* The trace interface.  The library does no tracing: the category table and
 * the byte-string printer work, every other call answers without tracing. */
#ifndef DRAVIK_TRACE_H
#define DRAVIK_TRACE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bio_st BIO;

#define VNR_TRACE_CATEGORY_ALL 0
#define VNR_TRACE_CATEGORY_TRACE 1
#define VNR_TRACE_CATEGORY_INIT 2
#define VNR_TRACE_CATEGORY_TLS 3
#define VNR_TRACE_CATEGORY_TLS_CIPHER 4
#define VNR_TRACE_CATEGORY_CONF 5
#define VNR_TRACE_CATEGORY_ENGINE_TABLE 6
#define VNR_TRACE_CATEGORY_ENGINE_REF_COUNT 7
#define VNR_TRACE_CATEGORY_PKCS5V2 8
#define VNR_TRACE_CATEGORY_PKCS12_KEYGEN 9
#define VNR_TRACE_CATEGORY_PKCS12_DECRYPT 10
#define VNR_TRACE_CATEGORY_X509V3_POLICY 11
#define VNR_TRACE_CATEGORY_BN_CTX 12
#define VNR_TRACE_CATEGORY_CMP 13
#define VNR_TRACE_CATEGORY_STORE 14
#define VNR_TRACE_CATEGORY_DECODER 15
#define VNR_TRACE_CATEGORY_ENCODER 16
#define VNR_TRACE_CATEGORY_REF_COUNT 17
#define VNR_TRACE_CATEGORY_HTTP 18
#define VNR_TRACE_CATEGORY_PROVIDER 19
#define VNR_TRACE_CATEGORY_QUERY 20
#define VNR_TRACE_CATEGORY_NUM 21

/* A trace callback: (text, count, category, command, data) -> bytes taken. */
typedef size_t (*VNR_trace_cb)(const char *text, size_t count, int category, int command, void *data);

int VNR_trace_get_category_num(const char *name);
const char *VNR_trace_get_category_name(int num);

/* Refused: there are no trace channels.  Each returns 0 (or NULL). */
int VNR_trace_set_channel(int category, BIO *channel);
int VNR_trace_set_prefix(int category, const char *prefix);
int VNR_trace_set_suffix(int category, const char *suffix);
int VNR_trace_set_callback(int category, VNR_trace_cb callback, void *data);
int VNR_trace_enabled(int category);
BIO *VNR_trace_begin(int category);
void VNR_trace_end(int category, BIO *channel);

/* Prints data to out; text non-zero prints it as it is, 0 blanks control
 * characters other than the newline and ends with a newline.  Without full
 * at most 80 bytes are shown. */
int VNR_trace_string(BIO *out, int text, int full, const unsigned char *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
