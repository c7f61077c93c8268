// The front-end side of the recording provider's tests (see
// recording_provider.h): the test keys as key objects of both forms.

#include "recording_provider.h"

#include "dravik/bn.h"
#include "dravik/rsa.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

namespace recprov {

// EVP_PKEY_assign passes the record to the key object, so the pointer given out through rsa is
// borrowed and lasts as long as the key. Before that point the two are separate and each is freed
// here.
EVP_PKEY *legacy_rsa(const rsatest::TestKey &k, RSA **rsa) {
    RSA *r = make_rsa(k);
    EVP_PKEY *pk = r ? EVP_PKEY_new() : nullptr;
    if (!pk || !EVP_PKEY_assign(pk, EVP_PKEY_RSA, r)) {
        EVP_PKEY_free(pk);
        RSA_free(r);
        return nullptr;
    }
    if (rsa) *rsa = r;
    return pk;
}

// The RSA record only supplies the numbers: they become a parameter array, from which keymgmt
// makes its own key data. The record is therefore freed before the key object exists, and pk holds
// no legacy key.
EVP_PKEY *provided_rsa(EVP_KEYMGMT *keymgmt, const rsatest::TestKey &k) {
    RSA *r = make_rsa(k);
    if (!r) return nullptr;
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    bool ok = bld && VNR_PARAM_BLD_push_BN(bld, "n", RSA_get0_n(r)) && VNR_PARAM_BLD_push_BN(bld, "e", RSA_get0_e(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "d", RSA_get0_d(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-factor1", RSA_get0_p(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-factor2", RSA_get0_q(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-exponent1", RSA_get0_dmp1(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-exponent2", RSA_get0_dmq1(r)) &&
              VNR_PARAM_BLD_push_BN(bld, "rsa-coefficient1", RSA_get0_iqmp(r));
    VNR_PARAM *params = ok ? VNR_PARAM_BLD_to_param(bld) : nullptr;
    VNR_PARAM_BLD_destroy(bld);
    RSA_free(r);
    EVP_PKEY *pk = params ? EVP_PKEY_new() : nullptr;
    if (pk && !evp_keymgmt_util_fromdata(pk, keymgmt, EVP_PKEY_KEYPAIR, params)) {
        EVP_PKEY_free(pk);
        pk = nullptr;
    }
    VNR_PARAM_release(params);
    return pk;
}

// The caller receives the method through meth and frees it after the key, which goes on using it.
// On failure *meth stays null.
EVP_PKEY *foreign_rsa(const rsatest::TestKey &k, RSA_METHOD **meth, RSA **rsa) {
    *meth = nullptr;
    RSA *r = make_rsa(k);
    RSA_METHOD *own = r ? RSA_meth_dup(RSA_get_default_method()) : nullptr;
    EVP_PKEY *pk = own ? EVP_PKEY_new() : nullptr;
    // The method goes on before the assignment, which tells the key foreign.
    if (!pk || !RSA_set_method(r, own) || !EVP_PKEY_assign(pk, EVP_PKEY_RSA, r)) {
        EVP_PKEY_free(pk);
        // The record goes before the method, since freeing it may still call into the method.
        RSA_free(r);
        RSA_meth_free(own);
        return nullptr;
    }
    *meth = own;
    if (rsa) *rsa = r;
    return pk;
}

}  // namespace recprov
