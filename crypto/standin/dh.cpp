// Stand-in for crypto/dh: the default DH key-method record the engines hand
// out (nothing uses its contents yet), and the domain queries of the
// providers' security checks over the stand-in key record.
// The DH and X9.42 DH rows of the key ASN.1 method registry and the two
// legacy key methods, answering as a missing family does.
//
// Owner: crypto/dh/

#include "missing_family.h"
#include "internal/dh_records.h"

#include "dravik/objects.h"

struct dh_method_st {
    const char *name;
};

namespace {

constexpr dh_method_st kDefault = {"DH default method"};

}  // namespace

extern "C" const DH_METHOD *DH_default_method(void) { return &kDefault; }

extern "C" const BIGNUM *DH_get0_p(const DH *dh) { return dh->p; }

extern "C" const BIGNUM *DH_get0_q(const DH *dh) { return dh->q; }

extern "C" int DH_get_nid(const DH *dh) { return dh ? dh->nid : 0; }

extern "C" int DH_up_ref(DH *) { return 1; }

extern "C" void DH_free(DH *) {}

extern "C" int vnr_dh_is_named_safe_prime_group(const DH *dh) {
    constexpr const char *kSafePrime[] = {"ffdhe2048", "ffdhe3072", "ffdhe4096", "ffdhe6144", "ffdhe8192",
                                          "modp_1536", "modp_2048", "modp_3072", "modp_4096", "modp_6144",
                                          "modp_8192"};
    const int nid = DH_get_nid(dh);
    for (const char *name : kSafePrime)
        if (nid != 0 && OBJ_sn2nid(name) == nid) return 1;
    return 0;
}

const EVP_PKEY_ASN1_METHOD vnr_dh_asn1_meth =
    vnr_standin::ameth_row(EVP_PKEY_DH, "DH", "Velnor PKCS#3 DH method");
const EVP_PKEY_ASN1_METHOD vnr_dhx_asn1_meth =
    vnr_standin::ameth_row(EVP_PKEY_DHX, "X9.42 DH", "Velnor X9.42 DH method");

namespace {

constexpr vnr_standin::family_slots kDhSlots = {true, false, false, true};
constexpr EVP_PKEY_METHOD kDhMethod = vnr_standin::context_method(EVP_PKEY_DH, 0, kDhSlots);
constexpr EVP_PKEY_METHOD kDhxMethod = vnr_standin::context_method(EVP_PKEY_DHX, 0, kDhSlots);

}  // namespace

const EVP_PKEY_METHOD *vnr_dh_pkey_method(void) { return &kDhMethod; }

const EVP_PKEY_METHOD *vnr_dhx_pkey_method(void) { return &kDhxMethod; }

// The stand-in record runs on no engine and no method of its own.
int vnr_dh_is_foreign(const void *) { return 0; }
