// The DH key backend: a DH record to and from typed parameters, from a
// PKCS#8 record (RFC 5208; PKCS#3 DHparams for dhKeyAgreement, the X9.42
// DomainParameters of RFC 3279 section 2.3.3 for dhpublicnumber, the
// private value as an INTEGER), and duplication by selection.
//
// The public value of a PKCS#8 key is raised from x by DH_generate_key on
// the constant-time path; everything else moves numbers between records.

#include "dravik/extradata.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ffc_pkcs8.h"
#include "internal/handle.h"
#include "internal/param_build_set.h"
#include "internal/param_desc.h"
#include "internal/param_names.h"

namespace {

using Dh = vnr::handle<DH, DH_free>;
using SecretBn = vnr::handle<BIGNUM, BN_clear_free>;

constexpr vnr_ffc_pkcs8_reasons kPkcs8Reasons = {ERR_LIB_DH, DH_R_DECODE_ERROR, DH_R_BN_ERROR};

// The parameters of the algorithm: PKCS#3 DHparams for dhKeyAgreement, the
// X9.42 DomainParameters for dhpublicnumber; null for any other id.
DH *dh_params_of(int nid, const unsigned char **in, long len) {
    switch (nid) {
    case EVP_PKEY_DH:
        return d2i_DHparams(nullptr, in, len);
    case EVP_PKEY_DHX:
        return d2i_DHxparams(nullptr, in, len);
    default:
        return nullptr;
    }
}

}  // namespace

namespace {

// What a DH domain carries beside the finite-field one, and the key's
// values.
enum class dh_p { priv_len, pub, priv, n_ };
constexpr vnr::param_desc<dh_p> kDhParams[] = {
    vnr::pd(dh_p::priv_len, "priv_len", VNR_PARAM_INTEGER),
    vnr::pd(dh_p::pub, "pub", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(dh_p::priv, "priv", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kDhParams));
using dh_picked = decltype(vnr::pick(static_cast<VNR_PARAM *>(nullptr), kDhParams));

// What a build-or-set writer is given for tag t (see vnr::build_target),
// and the name it writes under.
VNR_PARAM *target(VNR_PARAM_BLD *bld, const dh_picked &f, dh_p t) { return vnr::build_target(bld, f[t]); }
constexpr const char *name_of(dh_p t) { return vnr::name_of(kDhParams, t); }

}  // namespace

int vnr_dh_params_fromdata(DH *dh, const VNR_PARAM params[]) {
    if (!vnr_ffc_params_fromdata(&dh->params, params)) return 0;
    vnr_dh_cache_named_group(dh);
    if (const VNR_PARAM *p = vnr::pick(params, kDhParams)[dh_p::priv_len]) {
        int len = 0;
        if (!VNR_PARAM_get_int(p, &len) || !DH_set_length(dh, len)) return 0;
    }
    return 1;
}

int vnr_dh_key_fromdata(DH *dh, const VNR_PARAM params[], int include_private) {
    BIGNUM *y = nullptr, *x = nullptr;
    if (!vnr_ffc_key_fromdata(params, include_private, &y, &x)) return 0;
    if (!y && !x) return 1;
    if (!DH_set0_key(dh, y, x)) {
        BN_free(y);
        BN_clear_free(x);
        return 0;
    }
    return 1;
}

int vnr_dh_params_todata(const DH *dh, VNR_PARAM_BLD *bld, VNR_PARAM params[]) {
    if (!vnr_ffc_params_todata(&dh->params, bld, params)) return 0;
    if (dh->length <= 0) return 1;
    const auto f = vnr::pick(params, kDhParams);
    return vnr_param_build_set_int(bld, target(bld, f, dh_p::priv_len), name_of(dh_p::priv_len), dh->length);
}

int vnr_dh_key_todata(const DH *dh, VNR_PARAM_BLD *bld, VNR_PARAM params[], int include_private) {
    const auto f = vnr::pick(params, kDhParams);
    if (include_private && dh->priv_key &&
        !vnr_param_build_set_bn(bld, target(bld, f, dh_p::priv), name_of(dh_p::priv), dh->priv_key))
        return 0;
    return !dh->pub_key || vnr_param_build_set_bn(bld, target(bld, f, dh_p::pub), name_of(dh_p::pub), dh->pub_key);
}

DH *vnr_dh_dup(const DH *dh, int selection) {
    if (vnr_dh_is_foreign(dh)) return nullptr;
    Dh dupkey(vnr_dh_new_ex(dh->libctx));
    if (!dupkey) return nullptr;
    DH *d = dupkey.get();
    d->length = dh->length;
    const bool with_params = (selection & VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS) != 0;
    if (with_params && !vnr_ffc_params_copy(&d->params, &dh->params)) return nullptr;
    d->flags = dh->flags;
    if ((selection & VNR_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && dh->pub_key) {
        // A public value means nothing without its group.
        if (!with_params || !(d->pub_key = BN_dup(dh->pub_key))) return nullptr;
    }
    if ((selection & VNR_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && dh->priv_key) {
        if (!with_params || !(d->priv_key = BN_dup(dh->priv_key))) return nullptr;
        BN_set_flags(d->priv_key, BN_FLG_CONSTTIME);
    }
    if (!CRYPTO_copy_extra_data(CRYPTO_EXTRA_INDEX_DH, &d->ex_data, &dh->ex_data)) return nullptr;
    return dupkey.release();
}

// A negative x is refused ("decode error"): its public value would be
// raised from its magnitude, a key whose halves disagree.
DH *vnr_dh_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *) {
    BIGNUM *xread = nullptr;
    Dh dh(vnr_ffc_pkcs8_read(p8inf, dh_params_of, DH_free, kPkcs8Reasons, __func__, &xread));
    if (!dh) return nullptr;
    SecretBn x(xread);
    vnr_dh_set0_libctx(dh.get(), libctx);
    if (!DH_set0_key(dh.get(), nullptr, x.get())) return nullptr;
    x.release();
    if (!DH_generate_key(dh.get())) return nullptr;
    return dh.release();
}
