// The ECDSA signature value {r, s} (SEC 1, C.5: ECDSA-Sig-Value, a SEQUENCE
// of two non-negative INTEGERs) and the largest DER length of a key's
// signatures.
//
// Variable time: signatures and their encodings are public.

#include "ec_local.h"

#include "internal/dsa.h"

extern "C" ECDSA_SIG *ECDSA_SIG_new(void) { return static_cast<ECDSA_SIG *>(VNR_zalloc(sizeof(ECDSA_SIG))); }

extern "C" void ECDSA_SIG_free(ECDSA_SIG *sig) {
    if (!sig) return;
    BN_clear_free(sig->r);
    BN_clear_free(sig->s);
    VNR_free(sig);
}

extern "C" void ECDSA_SIG_get0(const ECDSA_SIG *sig, const BIGNUM **pr, const BIGNUM **ps) {
    if (pr) *pr = sig->r;
    if (ps) *ps = sig->s;
}

extern "C" const BIGNUM *ECDSA_SIG_get0_r(const ECDSA_SIG *sig) { return sig->r; }

extern "C" const BIGNUM *ECDSA_SIG_get0_s(const ECDSA_SIG *sig) { return sig->s; }

extern "C" int ECDSA_SIG_set0(ECDSA_SIG *sig, BIGNUM *r, BIGNUM *s) { return vnr_sig_pair::set0(sig, r, s); }

extern "C" int i2d_ECDSA_SIG(const ECDSA_SIG *sig, unsigned char **ppout) {
    return sig ? vnr_i2d_der_sig_pair(sig->r, sig->s, ppout) : -1;
}

extern "C" ECDSA_SIG *d2i_ECDSA_SIG(ECDSA_SIG **psig, const unsigned char **ppin, long len) {
    return vnr_sig_pair::d2i(psig, ppin, len, ECDSA_SIG_new, ECDSA_SIG_free);
}

// The encoding of r = s = n: no signature value is larger.
extern "C" int ECDSA_size(const EC_KEY *key) {
    if (!key || !key->group) return 0;
    const BIGNUM *order = EC_GROUP_get0_order(key->group);
    if (!order || BN_is_zero(order)) return 0;
    const int len = vnr_i2d_der_sig_pair(order, order, nullptr);
    return len < 0 ? 0 : len;
}
