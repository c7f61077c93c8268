// The transport record, the method record and the helpers the transport
// methods share.
#pragma once

#include "dravik/bio_transport.h"
#include "internal/bio_seam.h"

#include <stdint.h>

// Values a caller attaches to a transport (extra-data class 12).  Until the
// extra-data slots exist the holder stays empty: creation, duplication and
// release go through vnr_bio_extra_* in bio_lib.cpp, the one place that
// changes when they arrive.
struct vnr_bio_extra_data {
    VNR_LIB_CTX *libctx;
    void *values;
};

#define VNR_BIO_EXTRA_CLASS 12

struct bio_st {
    VNR_LIB_CTX *libctx;
    const BIO_METHOD *method;
    BIO_callback_fn callback;
    BIO_callback_fn_ex callback_ex;
    char *cb_arg;
    int init;
    int shutdown;
    int flags;
    int retry_reason;
    int num;
    void *ptr;
    BIO *next_bio;
    BIO *prev_bio;
    int32_t references;
    uint64_t num_read;
    uint64_t num_write;
    vnr_bio_extra_data ex_data;
};

struct bio_method_st {
    int type;
    char *name;
    BIO_write_ex_fn bwrite;
    BIO_write_fn bwrite_old;
    BIO_read_ex_fn bread;
    BIO_read_fn bread_old;
    BIO_puts_fn bputs;
    BIO_gets_fn bgets;
    BIO_ctrl_fn ctrl;
    BIO_create_fn create;
    BIO_destroy_fn destroy;
    BIO_callback_ctrl_fn callback_ctrl;
    BIO_mmsg_fn bsendmmsg;
    BIO_mmsg_fn brecvmmsg;
};

// The size-form adapters over a method's int-form read and write.
int bio_write_via_int(BIO *b, const char *data, size_t dlen, size_t *written);
int bio_read_via_int(BIO *b, char *data, size_t dlen, size_t *readbytes);

// The read path behind BIO_read, BIO_read_ex and BIO_get_line.
int bio_read_intern(BIO *b, void *data, size_t dlen, size_t *readbytes);

// Line writer of the hex dump: BIO_write of the line to the transport.
int bio_dump_write_line(const void *data, size_t len, void *bio);

// Reason texts of the transport library, for the error-text table; the
// list ends with reason 0.
struct vnr_bio_reason_text {
    int reason;
    const char *text;
};
extern const vnr_bio_reason_text vnr_bio_reason_texts[];

// Retry flag shorthands used by the methods.
inline void vnr_bio_clear_retry(BIO *b) { b->flags &= ~(BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY); }
inline void vnr_bio_set_retry_read(BIO *b) { b->flags |= BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY; }
inline void vnr_bio_set_retry_write(BIO *b) { b->flags |= BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY; }

#define VNR_BIO_RAISE(reason) VNR_RAISE(ERR_LIB_BIO, (reason))
// The same on behalf of the entry point func (for shared helpers).
#define VNR_BIO_RAISE_FOR(func, reason)                 \
    do {                                                \
        ERR_start_entry();                              \
        ERR_set_location(VNR_ERR_FILE, __LINE__, func); \
        ERR_set_reason(ERR_LIB_BIO, (reason), NULL);    \
    } while (0)
