// The core transport's provider side: the library-context part that keeps
// the core's transport upcalls.

#include "internal/bio_core.h"

#include "internal/context_parts.h"
#include "internal/dispatch.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/refcount.h"

// Carries transport calls across the border between core and provider. On the core side a counted
// VNR_CORE_BIO handle wraps a BIO, and the vnr_core_bio functions forward to it. On the provider
// side, vnr_bio_init_core stores the core's upcalls in a library-context part, and
// BIO_new_from_core_transport makes a BIO whose method calls them with the handle as its data. The
// upcalls must be registered before such a BIO is made. The part is allocated zeroed, so an upcall
// not supplied reads as null.
void *vnr_ctx_core_transport_new(VNR_LIB_CTX *) { return VNR_zalloc(sizeof(vnr_bio_core_globals)); }

void vnr_ctx_core_transport_free(void *part) { VNR_free(part); }

int vnr_bio_init_core(VNR_LIB_CTX *ctx, const VNR_DISPATCH *in) {
    auto *g = static_cast<vnr_bio_core_globals *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_CORE_TRANSPORT));
    if (!g) return 0;
    auto first = [](auto &slot, auto fn) {
        // The first entry of each kind counts.
        if (!slot) vnr::adopt(slot, fn);
    };
    // The table ends at function_id 0. A null table adds nothing and still counts as success;
    // unknown ids are skipped.
    for (; in && in->function_id != 0; ++in) {
        switch (in->function_id) {
        case VNR_FUNC_BIO_READ_EX: first(g->read_ex, vnr::dispatch_fn<vnr::func::BIO_READ_EX>(in)); break;
        case VNR_FUNC_BIO_WRITE_EX: first(g->write_ex, vnr::dispatch_fn<vnr::func::BIO_WRITE_EX>(in)); break;
        case VNR_FUNC_BIO_GETS: first(g->gets, vnr::dispatch_fn<vnr::func::BIO_GETS>(in)); break;
        case VNR_FUNC_BIO_PUTS: first(g->puts, vnr::dispatch_fn<vnr::func::BIO_PUTS>(in)); break;
        case VNR_FUNC_BIO_CTRL: first(g->ctrl, vnr::dispatch_fn<vnr::func::BIO_CTRL>(in)); break;
        case VNR_FUNC_BIO_UP_REF: first(g->up_ref, vnr::dispatch_fn<vnr::func::BIO_UP_REF>(in)); break;
        case VNR_FUNC_BIO_FREE: first(g->free, vnr::dispatch_fn<vnr::func::BIO_FREE>(in)); break;
        default: break;
        }
    }
    return 1;
}

// ---- the core side: handles over the application's transports ----------------------

#include "dravik/bio_transport.h"

// Holds one reference to bio for its whole life, however many references the handle itself has.
struct vnr_core_bio_st {
    vnr::refcount references;
    BIO *bio;
};

VNR_CORE_BIO *vnr_core_bio_new_from_bio(BIO *bio) {
    auto *cb = static_cast<VNR_CORE_BIO *>(VNR_zalloc(sizeof(VNR_CORE_BIO)));
    if (!cb) return nullptr;
    cb->references.init(1);
    // The caller keeps its own reference and the handle takes another, so both sides free
    // independently.
    if (!BIO_up_ref(bio)) {
        VNR_free(cb);
        return nullptr;
    }
    cb->bio = bio;
    return cb;
}

namespace {

// Takes over the caller's reference, unlike vnr_core_bio_new_from_bio. That is why bio is freed
// when the handle cannot be allocated; otherwise it would leak. A null bio, from a failed open,
// passes through as null.
VNR_CORE_BIO *wrap_new(BIO *bio) {
    if (!bio) return nullptr;
    auto *cb = static_cast<VNR_CORE_BIO *>(VNR_zalloc(sizeof(VNR_CORE_BIO)));
    if (!cb) {
        BIO_free(bio);
        return nullptr;
    }
    cb->references.init(1);
    cb->bio = bio;
    return cb;
}

}  // namespace

VNR_CORE_BIO *vnr_core_bio_new_file(const char *filename, const char *mode) {
    return wrap_new(BIO_new_file(filename, mode));
}

VNR_CORE_BIO *vnr_core_bio_new_mem_buf(const void *buf, int len) { return wrap_new(BIO_new_mem_buf(buf, len)); }

int vnr_core_bio_up_ref(VNR_CORE_BIO *cb) {
    cb->references.up();
    return 1;
}

int vnr_core_bio_free(VNR_CORE_BIO *cb) {
    if (!cb) return 1;
    // Only the last release goes on: after one creation and one up_ref the first free just returns
    // 1, and the second frees the BIO and the handle and returns the BIO's result.
    if (cb->references.down() > 0) return 1;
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

// ---- the provider side: a transport over the core's upcalls ------------------------

#include "internal/bio_local.h"

namespace {

// Looked up through the BIO's own library context on each call, so BIOs of different contexts use
// their own upcalls.
vnr_bio_core_globals *globals_of(BIO *b) {
    return static_cast<vnr_bio_core_globals *>(vnr_lib_ctx_get_data(b->libctx, VNR_LIB_CTX_PART_CORE_TRANSPORT));
}

VNR_CORE_BIO *core_of(BIO *b) { return static_cast<VNR_CORE_BIO *>(BIO_get_data(b)); }

int bio_core_write_ex(BIO *b, const char *data, size_t len, size_t *written) {
    vnr_bio_core_globals *g = globals_of(b);
    // A missing upcall gives 0 here and in the read, but -1 in puts, gets and ctrl.
    if (!g || !g->write_ex) return 0;
    return g->write_ex(core_of(b), data, len, written);
}

int bio_core_read_ex(BIO *b, char *data, size_t len, size_t *read) {
    vnr_bio_core_globals *g = globals_of(b);
    if (!g || !g->read_ex) return 0;
    return g->read_ex(core_of(b), data, len, read);
}

int bio_core_puts(BIO *b, const char *text) {
    vnr_bio_core_globals *g = globals_of(b);
    if (!g || !g->puts) return -1;
    return g->puts(core_of(b), text);
}

int bio_core_gets(BIO *b, char *buf, int size) {
    vnr_bio_core_globals *g = globals_of(b);
    if (!g || !g->gets) return -1;
    return g->gets(core_of(b), buf, size);
}

long bio_core_ctrl(BIO *b, int cmd, long larg, void *parg) {
    vnr_bio_core_globals *g = globals_of(b);
    if (!g || !g->ctrl) return -1;
    return g->ctrl(core_of(b), cmd, larg, parg);
}

int bio_core_new(BIO *b) {
    // Marked ready at once, although the handle is attached only later by
    // BIO_new_from_core_transport.
    BIO_set_init(b, 1);
    return 1;
}

int bio_core_free(BIO *b) {
    vnr_bio_core_globals *g = globals_of(b);
    if (!g) return 0;
    BIO_set_init(b, 0);
    // Gives back the reference taken when the BIO was made; the handle lives on if the core still
    // holds others.
    if (g->free) g->free(core_of(b));
    return 1;
}

// Reads and writes use the size_t forms, so the slots for the int forms stay null.
constexpr BIO_METHOD kCoreMethod = {
    VNR_BIO_TYPE_CORE_TO_PROV, const_cast<char *>("BIO to Core filter"), bio_core_write_ex, nullptr,
    bio_core_read_ex, nullptr, bio_core_puts, bio_core_gets, bio_core_ctrl, bio_core_new, bio_core_free,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_core_method(void) { return &kCoreMethod; }

extern "C" BIO *BIO_new_from_core_transport(VNR_LIB_CTX *libctx, VNR_CORE_BIO *corebio) {
    auto *g = static_cast<vnr_bio_core_globals *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_CORE_TRANSPORT));
    // One direction is enough: a core that offers only reading or only writing can still be
    // wrapped.
    if (!g || (!g->read_ex && !g->write_ex)) return nullptr;
    // Must be the same libctx as above, as globals_of later finds the upcalls through the BIO.
    BIO *b = BIO_new_ex(libctx, &kCoreMethod);
    if (!b) return nullptr;
    // The BIO needs a reference of its own because bio_core_free releases one. Without an up_ref
    // upcall none can be taken, so creation fails.
    if (!g->up_ref || !g->up_ref(corebio)) {
        BIO_free(b);
        return nullptr;
    }
    // Attached only after the reference is held, so the BIO_free on the failure path does not
    // release the caller's handle.
    BIO_set_data(b, corebio);
    return b;
}
