// DeriveKeyPair of the DHKEMs over P-256, P-384 and P-521 (RFC 9180
// section 7.1.3), which EC key generation from input keying material and
// the providers' EC DHKEM call, over the DHKEM steps of crypto/hpke.
//
// Constant time: no; the rejection loop of section 7.1.3 compares each
// candidate with the order and stops at the first one below it.

#include "internal/ec_kem.h"

#include "dravik/ec.h"
#include "dravik/evp_mac.h"
#include "internal/ec.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/hpke_util.h"
#include "internal/mem.h"
#include "internal/err_prov.h"

const VNR_HPKE_KEM_INFO *vnr_ec_dhkem_kem_info(const EC_KEY *key) {
    const EC_GROUP *group = EC_KEY_get0_group(key);
    const char *curve = group ? EC_curve_nid2nist(EC_GROUP_get_curve_name(group)) : nullptr;
    return curve ? vnr_HPKE_KEM_INFO_find_curve(curve) : nullptr;
}

// DeriveKeyPair for the NIST curves (RFC 9180 section 7.1.3): the first
// candidate sk = LabeledExpand(dkp_prk, "candidate", I2OSP(counter, 1),
// Nsk), its first byte masked, with 0 < sk < n.
int vnr_ec_dhkem_derive_private(EC_KEY *key, BIGNUM *priv, const unsigned char *ikm, size_t ikmlen) {
    const VNR_HPKE_KEM_INFO *info = vnr_ec_dhkem_kem_info(key);
    if (!info) return -2;
    const BIGNUM *order = EC_GROUP_get0_order(EC_KEY_get0_group(key));
    if (!order) return 0;
    unsigned char dkp_prk[kDhkemMaxNsecret];
    vnr_wipe_guard wipe_prk(dkp_prk, sizeof dkp_prk);
    vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free> kctx(vnr_dhkem_dkp_prk(info, vnr_ec_key_get_libctx(key), vnr_ec_key_get0_propq(key), ikm, ikmlen,
                                  dkp_prk));
    if (!kctx) return 0;
    unsigned char suiteid[2];
    vnr_dhkem_suiteid(info, suiteid);
    unsigned char candidate[kDhkemMaxNsk];
    vnr_wipe_guard wipe_candidate(candidate, sizeof candidate);
    for (unsigned counter = 0; counter < 256; ++counter) {
        const unsigned char c = static_cast<unsigned char>(counter);
        if (!vnr_hpke_labeled_expand(kctx.get(), candidate, info->Nsk, dkp_prk, info->Nsecret, kDhkemLabel,
                                     suiteid, sizeof suiteid, "candidate", &c, 1))
            return 0;
        candidate[0] &= info->bitmask;
        if (!BN_bin2bn(candidate, static_cast<int>(info->Nsk), priv)) return 0;
        if (!BN_is_zero(priv) && BN_ucmp(priv, order) < 0) return 1;
    }
    VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY, 0);
}

