// Method records built at run time, their slot accessors, the dynamic type
// numbers and the size-form adapters over int-form methods.

#include "internal/bio_local.h"
#include "internal/frame.h"
#include "internal/mem.h"

#include <climits>

namespace {

// Builds BIO_METHOD records at run time and hands out type numbers for them. Reads and writes
// exist in an int form and a size form: setting the int form stores it in the _old slot and puts
// an adapter in the size-form slot, so the dispatch code has just one form to call. The type
// counter sits in the shared vnr_g().bio block and is set up through a once control before its
// first use.
void bio_type_index_init(void) {
    vnr_bio_block &bb = vnr_g().bio;
    bb.type_index = BIO_TYPE_START;
    bb.type_index_ok = 1;
}

}  // namespace

int bio_write_via_int(BIO *b, const char *data, size_t dlen, size_t *written) {
    // An oversized request is cut to INT_MAX and reported as a shorter write, so callers must look
    // at *written and not assume that everything went out.
    if (dlen > INT_MAX) dlen = INT_MAX;
    int ret = b->method->bwrite_old(b, data, static_cast<int>(dlen));
    if (ret <= 0) {
        *written = 0;
        return ret;
    }
    *written = static_cast<size_t>(ret);
    // The int form mixes success and count; here they part. A result of 5 becomes *written = 5 and
    // a return of 1, while zero and negative results pass through with a count of 0.
    return 1;
}

// The reading twin of bio_write_via_int. It must be installed together with bread_old, which it
// calls unchecked.
int bio_read_via_int(BIO *b, char *data, size_t dlen, size_t *readbytes) {
    if (dlen > INT_MAX) dlen = INT_MAX;
    int ret = b->method->bread_old(b, data, static_cast<int>(dlen));
    if (ret <= 0) {
        *readbytes = 0;
        return ret;
    }
    *readbytes = static_cast<size_t>(ret);
    return 1;
}

extern "C" {

BIO_METHOD *BIO_METHOD_new(int type, const char *name) {
    auto *m = static_cast<BIO_METHOD *>(VNR_zalloc(sizeof(BIO_METHOD)));
    if (!m) return nullptr;
    // The record owns this copy, so the caller's string need not outlive the call; BIO_METHOD_free
    // releases it.
    m->name = CRYPTO_dup_string(name, __FILE__, __LINE__);
    if (!m->name) {
        VNR_free(m);
        return nullptr;
    }
    m->type = type;
    return m;
}

// BIOs keep a plain pointer to their method, so free the record after the last BIO that uses it.
void BIO_METHOD_free(BIO_METHOD *method) {
    if (!method) return;
    VNR_free(method->name);
    VNR_free(method);
}

int BIO_get_new_index(void) {
    vnr_bio_block &bb = vnr_g().bio;
    if (!CRYPTO_once_run(&bb.type_index_once, bio_type_index_init) || !bb.type_index_ok) {
        VNR_BIO_RAISE(ERR_R_CRYPTO_LIB);
        return -1;
    }
    // The atomic increment gives concurrent callers different numbers, starting at BIO_TYPE_START
    // + 1.
    int n = __atomic_add_fetch(&bb.type_index, 1, __ATOMIC_ACQ_REL);
    // A type number has to fit the low byte, which BIO_find_type tests to choose an exact match.
    // After 255 the calls return -1.
    return n <= 255 ? n : -1;
}

int BIO_METHOD_set_write_ex(BIO_METHOD *m, BIO_write_ex_fn fn) {
    // Drops an int-form function set earlier, so BIO_METHOD_get_write does not report one that is
    // no longer called.
    m->bwrite_old = nullptr;
    m->bwrite = vnr::outside(fn);
    return 1;
}
BIO_write_ex_fn BIO_METHOD_get_write_ex(const BIO_METHOD *m) { return m->bwrite.get(); }

int BIO_METHOD_set_write(BIO_METHOD *m, BIO_write_fn fn) {
    m->bwrite_old = vnr::outside(fn);
    // The adapter finds the function through bwrite_old. From here on BIO_METHOD_get_write_ex
    // returns the adapter.
    m->bwrite = bio_write_via_int;
    return 1;
}
BIO_write_fn BIO_METHOD_get_write(const BIO_METHOD *m) { return m->bwrite_old.get(); }

int BIO_METHOD_set_read_ex(BIO_METHOD *m, BIO_read_ex_fn fn) {
    m->bread_old = nullptr;
    m->bread = vnr::outside(fn);
    return 1;
}
BIO_read_ex_fn BIO_METHOD_get_read_ex(const BIO_METHOD *m) { return m->bread.get(); }

int BIO_METHOD_set_read(BIO_METHOD *m, BIO_read_fn fn) {
    m->bread_old = vnr::outside(fn);
    m->bread = bio_read_via_int;
    return 1;
}
BIO_read_fn BIO_METHOD_get_read(const BIO_METHOD *m) { return m->bread_old.get(); }

// Generates a setter and getter pair for one slot. The setter returns 0 when a function was given
// but the slot is still empty after vnr::outside; passing null clears the slot and returns 1.
#define VNR_BIO_SLOT(Name, Field, Type)                                   \
    int BIO_METHOD_set_##Name(BIO_METHOD *m, Type fn) {                   \
        m->Field = vnr::outside(fn);                                      \
        return fn == nullptr || m->Field ? 1 : 0;                         \
    }                                                                     \
    Type BIO_METHOD_get_##Name(const BIO_METHOD *m) { return m->Field.get(); }

VNR_BIO_SLOT(puts, bputs, BIO_puts_fn)
VNR_BIO_SLOT(gets, bgets, BIO_gets_fn)
VNR_BIO_SLOT(ctrl, ctrl, BIO_ctrl_fn)
VNR_BIO_SLOT(create, create, BIO_create_fn)
VNR_BIO_SLOT(destroy, destroy, BIO_destroy_fn)
VNR_BIO_SLOT(callback_ctrl, callback_ctrl, BIO_callback_ctrl_fn)
// The datagram slots take a 64-bit flags word, which 68k code cannot
// receive in a register: their setters refuse 68k functions (0).
VNR_BIO_SLOT(sendmmsg, bsendmmsg, BIO_mmsg_fn)
VNR_BIO_SLOT(recvmmsg, brecvmmsg, BIO_mmsg_fn)

#undef VNR_BIO_SLOT

}  // extern "C"
