// The provider side of the core transport: the opener's slots of the core's
// transport functions, their direct forms, and the transport method "BIO to
// Core filter" whose every call goes to the core.

#include "prov/bio.h"

#include "dravik/bio_transport.h"
#include "internal/area.h"
#include "internal/bio_core.h"
#include "internal/dispatch.h"
#include "prov/provider_ctx.h"

namespace {

// Carries provider I/O to the core through one set of function slots in the library's global
// state. The dispatch scan has to fill the slots first; the direct calls then forward through
// them, or return a failure value when a slot is empty. The BIO method wraps the same direct
// calls, with the core transport kept as the BIO's data pointer. A BIO made here holds its own
// reference on that transport and drops it when destroyed.
vnr_prov_bio_slots &slots() { return vnr_g().prov.bio; }

// The first function to arrive stays: a later provider's table leaves a filled slot alone. The
// type_identity_t makes F come from the slot only, so the function pointer is converted to the
// slot's type and not deduced a second time.
template <typename F>
void fill(vnr::callback<F> &slot, std::type_identity_t<F> fn) {
    if (!slot) vnr::adopt(slot, fn);
}

// Null until the data pointer is set, which happens after the BIO has been created.
VNR_CORE_BIO *core_of(BIO *bio) { return static_cast<VNR_CORE_BIO *>(BIO_get_data(bio)); }

int bio_core_write_ex(BIO *bio, const char *data, size_t data_len, size_t *written) {
    return vnr_prov_bio_write_ex(core_of(bio), data, data_len, written);
}

int bio_core_read_ex(BIO *bio, char *data, size_t data_len, size_t *bytes_read) {
    return vnr_prov_bio_read_ex(core_of(bio), data, data_len, bytes_read);
}

int bio_core_puts(BIO *bio, const char *str) { return vnr_prov_bio_puts(core_of(bio), str); }

int bio_core_gets(BIO *bio, char *buf, int size) { return vnr_prov_bio_gets(core_of(bio), buf, size); }

long bio_core_ctrl(BIO *bio, int cmd, long num, void *ptr) { return vnr_prov_bio_ctrl(core_of(bio), cmd, num, ptr); }

int bio_core_new(BIO *bio) {
    // Marks the BIO ready although no core transport is attached yet; vnr_bio_new_from_core_bio
    // attaches it next.
    BIO_set_init(bio, 1);
    return 1;
}

// Drops the reference on the core transport; a transport whose reference
// was never taken has none to drop.
int bio_core_free(BIO *bio) {
    BIO_set_init(bio, 0);
    if (VNR_CORE_BIO *core = core_of(bio)) vnr_prov_bio_free(core);
    return 1;
}

}  // namespace

int vnr_bio_prov_from_dispatch(const VNR_DISPATCH *fns) {
    vnr_prov_bio_slots &s = slots();
    // A null table is accepted as empty, and an id of 0 ends the scan. Unknown ids are passed
    // over, so a core may offer more functions than are used here. Missing ones are not reported:
    // the result is 1 either way, and the gap shows only when the call is made.
    for (; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_BIO_NEW_FILE: fill(s.new_file, vnr::dispatch_fn<vnr::func::BIO_NEW_FILE>(fns)); break;
        case VNR_FUNC_BIO_NEW_MEMBUF: fill(s.new_membuf, vnr::dispatch_fn<vnr::func::BIO_NEW_MEMBUF>(fns)); break;
        case VNR_FUNC_BIO_READ_EX: fill(s.read_ex, vnr::dispatch_fn<vnr::func::BIO_READ_EX>(fns)); break;
        case VNR_FUNC_BIO_WRITE_EX: fill(s.write_ex, vnr::dispatch_fn<vnr::func::BIO_WRITE_EX>(fns)); break;
        case VNR_FUNC_BIO_UP_REF: fill(s.up_ref, vnr::dispatch_fn<vnr::func::BIO_UP_REF>(fns)); break;
        case VNR_FUNC_BIO_FREE: fill(s.free, vnr::dispatch_fn<vnr::func::BIO_FREE>(fns)); break;
        case VNR_FUNC_BIO_VPRINTF: fill(s.vprintf, vnr::dispatch_fn<vnr::func::BIO_VPRINTF>(fns)); break;
        case VNR_FUNC_BIO_PUTS: fill(s.puts, vnr::dispatch_fn<vnr::func::BIO_PUTS>(fns)); break;
        case VNR_FUNC_BIO_GETS: fill(s.gets, vnr::dispatch_fn<vnr::func::BIO_GETS>(fns)); break;
        case VNR_FUNC_BIO_CTRL: fill(s.ctrl, vnr::dispatch_fn<vnr::func::BIO_CTRL>(fns)); break;
        default: break;
        }
    }
    return 1;
}

VNR_CORE_BIO *vnr_prov_bio_new_file(const char *filename, const char *mode) {
    const auto &fn = slots().new_file;
    // Without the core's function the openers give null.
    return fn ? fn(filename, mode) : nullptr;
}

VNR_CORE_BIO *vnr_prov_bio_new_membuf(const void *buf, int len) {
    const auto &fn = slots().new_membuf;
    return fn ? fn(buf, len) : nullptr;
}

int vnr_prov_bio_read_ex(VNR_CORE_BIO *bio, void *data, size_t data_len, size_t *bytes_read) {
    const auto &fn = slots().read_ex;
    // An empty slot reads as failure, 0, and leaves bytes_read unwritten.
    return fn ? fn(bio, data, data_len, bytes_read) : 0;
}

int vnr_prov_bio_write_ex(VNR_CORE_BIO *bio, const void *data, size_t data_len, size_t *written) {
    const auto &fn = slots().write_ex;
    return fn ? fn(bio, data, data_len, written) : 0;
}

int vnr_prov_bio_up_ref(VNR_CORE_BIO *bio) {
    const auto &fn = slots().up_ref;
    // Here 0 means that no reference was taken, so the caller must not free one later.
    return fn ? fn(bio) : 0;
}

int vnr_prov_bio_free(VNR_CORE_BIO *bio) {
    const auto &fn = slots().free;
    return fn ? fn(bio) : 0;
}

int vnr_prov_bio_vprintf(VNR_CORE_BIO *bio, const char *format, va_list ap) {
    const auto &fn = slots().vprintf;
    // The text and control calls report an empty slot as -1, since 0 can be a valid result for
    // them.
    return fn ? fn(bio, format, ap) : -1;
}

int vnr_prov_bio_printf(VNR_CORE_BIO *bio, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int ret = vnr_prov_bio_vprintf(bio, format, ap);
    // va_end has to run on each path after va_start, hence the result is kept before returning.
    va_end(ap);
    return ret;
}

int vnr_prov_bio_puts(VNR_CORE_BIO *bio, const char *str) {
    const auto &fn = slots().puts;
    return fn ? fn(bio, str) : -1;
}

int vnr_prov_bio_gets(VNR_CORE_BIO *bio, char *buf, int size) {
    const auto &fn = slots().gets;
    return fn ? fn(bio, buf, size) : -1;
}

long vnr_prov_bio_ctrl(VNR_CORE_BIO *bio, int cmd, long num, void *ptr) {
    const auto &fn = slots().ctrl;
    return fn ? fn(bio, cmd, num, ptr) : -1;
}

BIO_METHOD *vnr_bio_prov_init_bio_method(void) {
    BIO_METHOD *m = BIO_METHOD_new(VNR_BIO_TYPE_CORE_TO_PROV, "BIO to Core filter");
    // The setters run in turn and stop at the first that fails; the half-built method is then
    // freed, so the caller gets a complete method or null.
    if (!m || !BIO_METHOD_set_write_ex(m, bio_core_write_ex) || !BIO_METHOD_set_read_ex(m, bio_core_read_ex) ||
        !BIO_METHOD_set_puts(m, bio_core_puts) || !BIO_METHOD_set_gets(m, bio_core_gets) ||
        !BIO_METHOD_set_ctrl(m, bio_core_ctrl) || !BIO_METHOD_set_create(m, bio_core_new) ||
        !BIO_METHOD_set_destroy(m, bio_core_free)) {
        BIO_METHOD_free(m);
        return nullptr;
    }
    return m;
}

BIO *vnr_bio_new_from_core_bio(PROV_CTX *provctx, VNR_CORE_BIO *corebio) {
    BIO_METHOD *method = vnr_prov_ctx_get0_core_bio_method(provctx);
    if (!method) return nullptr;
    BIO *out = BIO_new(method);
    if (!out) return nullptr;
    // The reference is taken before the transport is attached. If that fails, BIO_free reaches
    // bio_core_free with no data pointer, and no reference is dropped that was never gained. On
    // success the caller still owns its own reference and has to release it separately.
    if (!vnr_prov_bio_up_ref(corebio)) {
        BIO_free(out);
        return nullptr;
    }
    BIO_set_data(out, corebio);
    return out;
}
