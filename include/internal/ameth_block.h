// The key ASN.1 method block of the opener's global area: the methods an
// application added (EVP_PKEY_asn1_add0), kept sorted by id; null before the
// first addition.  No lock: applications add their methods before keys are
// used from several tasks.
#pragma once

struct velnor_stack_st;

struct vnr_ameth_block {
    struct velnor_stack_st *app_methods = nullptr;  // of EVP_PKEY_ASN1_METHOD *, not owned
};
