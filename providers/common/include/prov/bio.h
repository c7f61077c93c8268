// The provider side of the core transport: the core's transport functions
// in the opener's slots, their direct forms, and the transport method "BIO
// to Core filter" that turns a core transport into an ordinary transport.
#pragma once

#include "dravik/core.h"

#include <cstdarg>
#include <cstddef>

struct PROV_CTX;
typedef struct bio_st BIO;
typedef struct bio_method_st BIO_METHOD;
typedef struct vnr_core_bio_st VNR_CORE_BIO;

// Fills the empty slots from the core's dispatch table; always 1.
int vnr_bio_prov_from_dispatch(const VNR_DISPATCH *fns);
// A new "BIO to Core filter" method (type 0x0419), or NULL.
BIO_METHOD *vnr_bio_prov_init_bio_method(void);
// A transport of the context's method over the core transport, holding one
// reference on it until destroyed; NULL when it cannot be made.
BIO *vnr_bio_new_from_core_bio(PROV_CTX *provctx, VNR_CORE_BIO *corebio);

// The slots called directly; an empty slot gives NULL, 0 or -1.
VNR_CORE_BIO *vnr_prov_bio_new_file(const char *filename, const char *mode);
VNR_CORE_BIO *vnr_prov_bio_new_membuf(const void *buf, int len);
int vnr_prov_bio_read_ex(VNR_CORE_BIO *bio, void *data, size_t data_len, size_t *bytes_read);
int vnr_prov_bio_write_ex(VNR_CORE_BIO *bio, const void *data, size_t data_len, size_t *written);
int vnr_prov_bio_up_ref(VNR_CORE_BIO *bio);
int vnr_prov_bio_free(VNR_CORE_BIO *bio);
int vnr_prov_bio_vprintf(VNR_CORE_BIO *bio, const char *format, va_list ap);
int vnr_prov_bio_printf(VNR_CORE_BIO *bio, const char *format, ...);
int vnr_prov_bio_puts(VNR_CORE_BIO *bio, const char *str);
int vnr_prov_bio_gets(VNR_CORE_BIO *bio, char *buf, int size);
long vnr_prov_bio_ctrl(VNR_CORE_BIO *bio, int cmd, long num, void *ptr);
