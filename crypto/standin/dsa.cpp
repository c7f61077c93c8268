// Stand-in for crypto/dsa: the default DSA key-method record the engines hand
// out (nothing uses its contents yet), and the domain queries of the
// providers' security checks over the stand-in key record.
// The DSA row of the key ASN.1 method registry and the legacy key method,
// answering as a missing family does.
//
// Owner: crypto/dsa/

#include "missing_family.h"
#include "internal/dsa_records.h"

struct dsa_method_st {
    const char *name;
};

namespace {

constexpr dsa_method_st kDefault = {"DSA default method"};

}  // namespace

extern "C" const DSA_METHOD *DSA_default_method(void) { return &kDefault; }

extern "C" const BIGNUM *DSA_get0_p(const DSA *dsa) { return dsa->p; }

extern "C" const BIGNUM *DSA_get0_q(const DSA *dsa) { return dsa->q; }

extern "C" int DSA_up_ref(DSA *) { return 1; }

extern "C" void DSA_free(DSA *) {}

const EVP_PKEY_ASN1_METHOD vnr_dsa_asn1_meth = vnr_standin::ameth_row(EVP_PKEY_DSA, "DSA", "Velnor DSA method");

namespace {

constexpr EVP_PKEY_METHOD kDsaMethod =
    vnr_standin::context_method(EVP_PKEY_DSA, EVP_PKEY_FLAG_AUTOARGLEN, {true, true, true, false});

}  // namespace

const EVP_PKEY_METHOD *vnr_dsa_pkey_method(void) { return &kDsaMethod; }

// The stand-in record runs on no engine and no method of its own.
int vnr_dsa_is_foreign(const void *) { return 0; }
