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

namespace {

// The DER length of a TLV of one tag byte and content bytes (X.690 8.1.3:
// the short form below 128, else a count byte and the length's bytes).
size_t der_tlv_length(size_t content) {
    size_t length_bytes = 1;
    if (content >= 128)
        for (size_t v = content; v > 0; v >>= 8) length_bytes++;
    return 1 + length_bytes + content;
}

}  // namespace

// The length of the encoding of r = s = n, no signature value being
// larger, counted from n's size alone: each INTEGER of n takes its bits / 8
// + 1 bytes (a leading zero when its top byte's high bit is set, X.690
// 8.3.2), the SEQUENCE both.  It is read after every key generation.
extern "C" int ECDSA_size(const EC_KEY *key) {
    if (!key || !key->group) return 0;
    const BIGNUM *order = EC_GROUP_get0_order(key->group);
    if (!order || BN_is_zero(order)) return 0;
    const size_t integer = der_tlv_length(static_cast<size_t>(BN_num_bits(order)) / 8 + 1);
    const size_t len = der_tlv_length(2 * integer);
    return len > 0x7FFFFFFF ? 0 : static_cast<int>(len);
}
