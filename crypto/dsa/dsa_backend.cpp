// The DSA key backend: a DSA record from typed parameters and from a
// PKCS#8 record (RFC 5208; the private value as an INTEGER, the Dss-Parms
// of RFC 3279 section 2.3.2 as the algorithm parameters), and duplication
// by selection.
//
// The public value of a PKCS#8 key is raised from x on the constant-time
// path; everything else moves numbers between records.

#include "dravik/objects.h"
#include "dravik/params.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ffc_pkcs8.h"
#include "dravik/extradata.h"
#include "internal/handle.h"
#include "internal/param_names.h"

namespace {

using Dsa = vnr::handle<DSA, DSA_free>;
using Bn = vnr::handle<BIGNUM, BN_free>;
using SecretBn = vnr::handle<BIGNUM, BN_clear_free>;

constexpr vnr_ffc_pkcs8_reasons kPkcs8Reasons = {ERR_LIB_DSA, DSA_R_DECODE_ERROR, DSA_R_BN_ERROR};

// The Dss-Parms of RFC 3279 section 2.3.2, whatever the algorithm's id.
DSA *dsa_params_of(int, const unsigned char **in, long len) { return d2i_DSAparams(nullptr, in, len); }

}  // namespace

int vnr_dsa_ffc_params_fromdata(DSA *dsa, const VNR_PARAM params[]) {
    if (!vnr_ffc_params_fromdata(&dsa->params, params)) return 0;
    dsa->dirty_cnt++;
    return 1;
}

int vnr_dsa_key_fromdata(DSA *dsa, const VNR_PARAM params[], int include_private) {
    BIGNUM *y = nullptr, *x = nullptr;
    if (!vnr_ffc_key_fromdata(params, include_private, &y, &x)) return 0;
    if (!y && !x) return 1;
    if (!DSA_set0_key(dsa, y, x)) {
        BN_free(y);
        BN_clear_free(x);
        return 0;
    }
    return 1;
}

DSA *vnr_dsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *) {
    BIGNUM *xread = nullptr;
    Dsa dsa(vnr_ffc_pkcs8_read(p8inf, dsa_params_of, DSA_free, kPkcs8Reasons, __func__, &xread));
    if (!dsa) return nullptr;
    SecretBn x(xread);
    vnr_dsa_set0_libctx(dsa.get(), libctx);
    Bn y(BN_new());
    vnr::handle<BN_CTX, BN_CTX_free> ctx(BN_CTX_new_ex(libctx));
    if (!y || !ctx) VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_BN_LIB, nullptr);
    if (!vnr_dsa_generate_public_key(ctx.get(), dsa.get(), x.get(), y.get()))
        VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_BN_ERROR, nullptr);
    if (!DSA_set0_key(dsa.get(), y.get(), x.get())) VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_INTERNAL_ERROR, nullptr);
    y.release();
    x.release();
    return dsa.release();
}

DSA *vnr_dsa_dup(const DSA *dsa, int selection) {
    if (vnr_dsa_is_foreign(dsa)) return nullptr;
    Dsa dupkey(vnr_dsa_new(dsa->libctx));
    if (!dupkey) return nullptr;
    DSA *d = dupkey.get();
    const bool with_params = (selection & VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS) != 0;
    if (with_params && !vnr_ffc_params_copy(&d->params, &dsa->params)) return nullptr;
    d->flags = dsa->flags;
    if ((selection & VNR_KEYMGMT_SELECT_PUBLIC_KEY) != 0 && dsa->pub_key) {
        // A public value means nothing without its group.
        if (!with_params) return nullptr;
        if (!(d->pub_key = BN_dup(dsa->pub_key))) return nullptr;
    }
    if ((selection & VNR_KEYMGMT_SELECT_PRIVATE_KEY) != 0 && dsa->priv_key) {
        if (!with_params) return nullptr;
        if (!(d->priv_key = BN_dup(dsa->priv_key))) return nullptr;
        BN_set_flags(d->priv_key, BN_FLG_CONSTTIME);
    }
    if (!CRYPTO_copy_extra_data(CRYPTO_EXTRA_INDEX_DSA, &d->ex_data, &dsa->ex_data)) return nullptr;
    return dupkey.release();
}
