// Lookup method records made by callers: a twelve-slot record holding a
// copy of its name, its slots set one by one.  A slot's function may be 68k
// code; its kind is decided when it is set.  The two slots with the library
// context and property query have no accessors: only the library's own
// methods fill them.

#include "internal/x509_store.h"

#include "internal/mem.h"

extern "C" {

X509_LOOKUP_METHOD *X509_LOOKUP_meth_new(const char *name) {
    auto *m = static_cast<X509_LOOKUP_METHOD *>(VNR_zalloc(sizeof(X509_LOOKUP_METHOD)));
    if (m == nullptr) return nullptr;
    char *copy = name != nullptr ? VNR_strdup(name) : nullptr;
    if (copy == nullptr) {
        VNR_free(m);
        return nullptr;
    }
    m->name = copy;
    return m;
}

void X509_LOOKUP_meth_free(X509_LOOKUP_METHOD *method) {
    if (method == nullptr) return;
    VNR_free(const_cast<char *>(method->name));
    VNR_free(method);
}

#define VNR_LOOKUP_METH_SLOT(slot, type)                                        \
    int X509_LOOKUP_meth_set_##slot(X509_LOOKUP_METHOD *method, type fn) {      \
        method->slot = vnr::outside(fn);                                        \
        return 1;                                                               \
    }                                                                           \
    type X509_LOOKUP_meth_get_##slot(const X509_LOOKUP_METHOD *method) { return method->slot.get(); }

VNR_LOOKUP_METH_SLOT(new_item, X509_LOOKUP_new_item_fn)
VNR_LOOKUP_METH_SLOT(free, X509_LOOKUP_free_fn)
VNR_LOOKUP_METH_SLOT(init, X509_LOOKUP_init_fn)
VNR_LOOKUP_METH_SLOT(shutdown, X509_LOOKUP_shutdown_fn)
VNR_LOOKUP_METH_SLOT(ctrl, X509_LOOKUP_ctrl_fn)
VNR_LOOKUP_METH_SLOT(get_by_subject, X509_LOOKUP_get_by_subject_fn)
VNR_LOOKUP_METH_SLOT(get_by_issuer_serial, X509_LOOKUP_get_by_issuer_serial_fn)
VNR_LOOKUP_METH_SLOT(get_by_fingerprint, X509_LOOKUP_get_by_fingerprint_fn)
VNR_LOOKUP_METH_SLOT(get_by_alias, X509_LOOKUP_get_by_alias_fn)

#undef VNR_LOOKUP_METH_SLOT

}  // extern "C"
