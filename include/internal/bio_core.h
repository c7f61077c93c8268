// The core transport: the upcalls through which a provider reads and
// writes the application's transports.
#pragma once

#include "dravik/core.h"

#define VNR_FUNC_BIO_NEW_FILE 40
#define VNR_FUNC_BIO_NEW_MEMBUF 41
#define VNR_FUNC_BIO_READ_EX 42
#define VNR_FUNC_BIO_WRITE_EX 43
#define VNR_FUNC_BIO_UP_REF 44
#define VNR_FUNC_BIO_FREE 45
#define VNR_FUNC_BIO_VPRINTF 46
#define VNR_FUNC_BIO_VSNPRINTF 47
#define VNR_FUNC_BIO_PUTS 48
#define VNR_FUNC_BIO_GETS 49
#define VNR_FUNC_BIO_CTRL 50

#include "internal/callback.h"

#include <cstdarg>
#include <cstddef>

typedef struct bio_st BIO;
typedef struct vnr_core_bio_st VNR_CORE_BIO;

// The core-transport part of a library context: seven upcall slots, in the
// order read, write, gets, puts, ctrl, up-ref, free, each with its kind
// decided when the core's dispatch table is handed in.
struct vnr_bio_core_globals {
    typedef int (*read_fn)(VNR_CORE_BIO *, void *, size_t, size_t *);
    typedef int (*write_fn)(VNR_CORE_BIO *, const void *, size_t, size_t *);
    typedef int (*gets_fn)(VNR_CORE_BIO *, char *, int);
    typedef int (*puts_fn)(VNR_CORE_BIO *, const char *);
    typedef long (*ctrl_fn)(VNR_CORE_BIO *, int, long, void *);
    typedef int (*ref_fn)(VNR_CORE_BIO *);
    vnr::callback<read_fn> read_ex;
    vnr::callback<write_fn> write_ex;
    vnr::callback<gets_fn> gets;
    vnr::callback<puts_fn> puts;
    vnr::callback<ctrl_fn> ctrl;
    vnr::callback<ref_fn> up_ref;
    vnr::callback<ref_fn> free;
};

VNR_CORE_BIO *vnr_core_bio_new_from_bio(BIO *bio);
VNR_CORE_BIO *vnr_core_bio_new_file(const char *filename, const char *mode);
VNR_CORE_BIO *vnr_core_bio_new_mem_buf(const void *buf, int len);
int vnr_core_bio_up_ref(VNR_CORE_BIO *cb);
int vnr_core_bio_free(VNR_CORE_BIO *cb);
int vnr_core_bio_read_ex(VNR_CORE_BIO *cb, void *data, size_t len, size_t *read);
int vnr_core_bio_write_ex(VNR_CORE_BIO *cb, const void *data, size_t len, size_t *written);
int vnr_core_bio_gets(VNR_CORE_BIO *cb, char *buf, int size);
int vnr_core_bio_puts(VNR_CORE_BIO *cb, const char *text);
long vnr_core_bio_ctrl(VNR_CORE_BIO *cb, int cmd, long larg, void *parg);
int vnr_core_bio_vprintf(VNR_CORE_BIO *cb, const char *format, va_list args);

#define VNR_BIO_TYPE_CORE_TO_PROV 0x0419

#include "dravik/bio_transport.h"  // BIO_core_method, BIO_new_from_core_transport
