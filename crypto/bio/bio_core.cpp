// The core transport's provider side: the library-context part that keeps
// the core's transport upcalls.

#include "internal/bio_core.h"

#include "internal/context_parts.h"
#include "internal/mem.h"

void *vnr_ctx_core_transport_new(VNR_LIB_CTX *) { return VNR_zalloc(sizeof(vnr_bio_core_globals)); }

void vnr_ctx_core_transport_free(void *part) { VNR_free(part); }

int vnr_bio_init_core(VNR_LIB_CTX *ctx, const VNR_DISPATCH *in) {
    auto *g = static_cast<vnr_bio_core_globals *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_CORE_TRANSPORT));
    if (!g) return 0;
    for (; in && in->function_id != 0; ++in) {
        void (**slot)(void) = nullptr;
        switch (in->function_id) {
        case VNR_FUNC_BIO_READ_EX: slot = &g->read_ex; break;
        case VNR_FUNC_BIO_WRITE_EX: slot = &g->write_ex; break;
        case VNR_FUNC_BIO_GETS: slot = &g->gets; break;
        case VNR_FUNC_BIO_PUTS: slot = &g->puts; break;
        case VNR_FUNC_BIO_CTRL: slot = &g->ctrl; break;
        case VNR_FUNC_BIO_UP_REF: slot = &g->up_ref; break;
        case VNR_FUNC_BIO_FREE: slot = &g->free; break;
        default: break;
        }
        if (slot && !*slot) *slot = in->function;
    }
    return 1;
}

// ---- the core side: handles over the application's transports ----------------------

#include "dravik/bio_transport.h"

struct vnr_core_bio_st {
    int references;
    BIO *bio;
};

VNR_CORE_BIO *vnr_core_bio_new_from_bio(BIO *bio) {
    auto *cb = static_cast<VNR_CORE_BIO *>(VNR_zalloc(sizeof(VNR_CORE_BIO)));
    if (!cb) return nullptr;
    cb->references = 1;
    if (!BIO_up_ref(bio)) {
        VNR_free(cb);
        return nullptr;
    }
    cb->bio = bio;
    return cb;
}

namespace {

VNR_CORE_BIO *wrap_new(BIO *bio) {
    if (!bio) return nullptr;
    auto *cb = static_cast<VNR_CORE_BIO *>(VNR_zalloc(sizeof(VNR_CORE_BIO)));
    if (!cb) {
        BIO_free(bio);
        return nullptr;
    }
    cb->references = 1;
    cb->bio = bio;
    return cb;
}

}  // namespace

VNR_CORE_BIO *vnr_core_bio_new_file(const char *filename, const char *mode) {
    return wrap_new(BIO_new_file(filename, mode));
}

VNR_CORE_BIO *vnr_core_bio_new_mem_buf(const void *buf, int len) { return wrap_new(BIO_new_mem_buf(buf, len)); }

int vnr_core_bio_up_ref(VNR_CORE_BIO *cb) {
    __atomic_add_fetch(&cb->references, 1, __ATOMIC_ACQ_REL);
    return 1;
}

int vnr_core_bio_free(VNR_CORE_BIO *cb) {
    if (!cb) return 1;
    if (__atomic_sub_fetch(&cb->references, 1, __ATOMIC_ACQ_REL) > 0) return 1;
    int ret = BIO_free(cb->bio);
    VNR_free(cb);
    return ret;
}

int vnr_core_bio_read_ex(VNR_CORE_BIO *cb, void *data, size_t len, size_t *read) {
    return BIO_read_ex(cb->bio, data, len, read);
}

int vnr_core_bio_write_ex(VNR_CORE_BIO *cb, const void *data, size_t len, size_t *written) {
    return BIO_write_ex(cb->bio, data, len, written);
}

int vnr_core_bio_gets(VNR_CORE_BIO *cb, char *buf, int size) { return BIO_gets(cb->bio, buf, size); }

int vnr_core_bio_puts(VNR_CORE_BIO *cb, const char *text) { return BIO_puts(cb->bio, text); }

long vnr_core_bio_ctrl(VNR_CORE_BIO *cb, int cmd, long larg, void *parg) { return BIO_ctrl(cb->bio, cmd, larg, parg); }

int vnr_core_bio_vprintf(VNR_CORE_BIO *cb, const char *format, va_list args) {
    return BIO_vprintf(cb->bio, format, args);
}
