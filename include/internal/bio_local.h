// The transport record, the method record and the helpers the transport
// methods share.
#pragma once

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "dravik/crypto_str.h"
#include "dravik/crypto_threads.h"
#include "dravik/extradata.h"
#include "internal/bio_print.h"
#include "internal/callback.h"
#include "internal/err.h"
#include "internal/rand.h"
#include "internal/refcount.h"

#include <stdint.h>

// The extra-data class of transports.
#define VNR_BIO_EXTRA_CLASS CRYPTO_EXTRA_INDEX_BIO

struct bio_st {
    VNR_LIB_CTX *libctx;
    const BIO_METHOD *method;
    vnr::callback<BIO_callback_fn> callback;
    vnr::callback<BIO_callback_fn_ex> callback_ex;
    char *cb_arg;
    int init;
    int shutdown;
    int flags;
    int retry_reason;
    int num;
    void *ptr;
    BIO *next_bio;
    BIO *prev_bio;
    vnr::refcount references;
    uint64_t num_read;
    uint64_t num_write;
    CRYPTO_EXTRA_DATA ex_data;
};

// A method record: the library's own constant records and the records
// applications make with BIO_METHOD_new.  Every slot keeps its kind (native
// or 68k), decided when an application's setter hands the function in.
struct bio_method_st {
    int type;
    char *name;
    vnr::callback<BIO_write_ex_fn> bwrite;
    vnr::callback<BIO_write_fn> bwrite_old;
    vnr::callback<BIO_read_ex_fn> bread;
    vnr::callback<BIO_read_fn> bread_old;
    vnr::callback<BIO_puts_fn> bputs;
    vnr::callback<BIO_gets_fn> bgets;
    vnr::callback<BIO_ctrl_fn> ctrl;
    vnr::callback<BIO_create_fn> create;
    vnr::callback<BIO_destroy_fn> destroy;
    vnr::callback<BIO_callback_ctrl_fn> callback_ctrl;
    vnr::callback<BIO_mmsg_fn> bsendmmsg;
    vnr::callback<BIO_mmsg_fn> brecvmmsg;
};

// The size-form adapters over a method's int-form read and write.
int bio_write_via_int(BIO *b, const char *data, size_t dlen, size_t *written);
int bio_read_via_int(BIO *b, char *data, size_t dlen, size_t *readbytes);

// Filter slots that hand the operation to the next transport unchanged (0
// when there is none); the control passes on every command except the
// duplication notice, and copies the retry state after a state-machine step.
int bio_pass_puts(BIO *b, const char *text);
int bio_pass_gets(BIO *b, char *buf, int size);
long bio_pass_ctrl(BIO *b, int cmd, long num, void *ptr);
long bio_pass_callback_ctrl(BIO *b, int cmd, BIO_info_cb fp);

// A control command's result as a size: 0 when it failed.
size_t bio_ctrl_size(BIO *b, int cmd);

// The read path behind BIO_read, BIO_read_ex and BIO_get_line.
int bio_read_intern(BIO *b, void *data, size_t dlen, size_t *readbytes);

// The memory transports' method records: BIO_read and BIO_write run the
// memory transport's read and write in place (internal/bio_mem.h) for a
// transport of these methods without callbacks.
extern const BIO_METHOD vnr_bio_mem_method;
extern const BIO_METHOD vnr_bio_secure_mem_method;
inline bool vnr_bio_is_plain_mem(const BIO *b) {
    return (b->method == &vnr_bio_mem_method || b->method == &vnr_bio_secure_mem_method) &&
           b->callback == nullptr && b->callback_ex == nullptr && b->init;
}

// Line writer of the hex dump: BIO_write of the line to the transport.
int bio_dump_write_line(const void *data, size_t len, void *bio);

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
