// Internal DSA services: keys for a library context, signing with a nonce
// choice, generation, and the DER form of DSA-style signatures (r, s) with
// the RFC 6979 deterministic nonce, which ECDSA shares.
#pragma once

#include <stddef.h>

#include "dravik/dsa.h"
#include "internal/ffc.h"
#include "internal/packet.h"

DSA *vnr_dsa_new(VNR_LIB_CTX *libctx);
FFC_PARAMS *vnr_dsa_get0_params(DSA *dsa);
void vnr_dsa_set0_libctx(DSA *d, VNR_LIB_CTX *libctx);

// The nonce set-up: k^-1 into *kinvp (the old value freed) and r into r.
// Without a digest k is uniform in [1, q); else nonce_type chooses.
int vnr_dsa_sign_setup(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM *r, const unsigned char *dgst, int dlen,
                       unsigned int nonce_type, const char *digestname, VNR_LIB_CTX *libctx, const char *propq);
// nonce_type 0: random k mixed with the key and digest; 1: RFC 6979.
DSA_SIG *vnr_dsa_do_sign_int(const unsigned char *dgst, int dlen, DSA *dsa, unsigned int nonce_type,
                             const char *digestname, VNR_LIB_CTX *libctx, const char *propq);
int vnr_dsa_sign_int(int type, const unsigned char *dgst, int dlen, unsigned char *sig, unsigned int *siglen,
                     DSA *dsa, unsigned int nonce_type, const char *digestname, VNR_LIB_CTX *libctx,
                     const char *propq);
int vnr_dsa_generate_ffc_parameters(DSA *dsa, int type, int pbits, int qbits, BN_GENCB *cb);
int vnr_dsa_generate_public_key(BN_CTX *ctx, const DSA *dsa, const BIGNUM *priv_key, BIGNUM *pub_key);

int vnr_encode_der_length(PACKET_WRITER *pkt, size_t cont_len);
int vnr_decode_der_length(PACKET_READER *pkt, PACKET_READER *subpkt);
int vnr_encode_der_integer(PACKET_WRITER *pkt, const BIGNUM *n);
int vnr_decode_der_integer(PACKET_READER *pkt, BIGNUM *n);
int vnr_encode_der_dsa_sig(PACKET_WRITER *pkt, const BIGNUM *r, const BIGNUM *s);
size_t vnr_decode_der_dsa_sig(BIGNUM *r, BIGNUM *s, const unsigned char **ppin, size_t len);
// The i2d and d2i conventions over a pair (r, s), shared by the DSA and
// ECDSA signature records: the DER length, or -1 (a null ppout measures, a
// null *ppout gets a new buffer, else *ppout advances); the d2i form makes
// *r and *s when absent and answers 1, or 0 (what it made is kept in *r, *s
// for the caller's record to free).
int vnr_i2d_der_sig_pair(const BIGNUM *r, const BIGNUM *s, unsigned char **ppout);
int vnr_d2i_der_sig_pair(BIGNUM **r, BIGNUM **s, const unsigned char **ppin, long len);

// The record operations of a signature pair {BIGNUM *r, *s} (DSA_SIG,
// ECDSA_SIG): set0 takes both numbers or neither, and d2i decodes into the
// caller's record or a new one, keeping the caller's on failure.
namespace vnr_sig_pair {
template <class Sig>
int set0(Sig *sig, BIGNUM *r, BIGNUM *s) {
    if (!r || !s) return 0;
    BN_clear_free(sig->r);
    BN_clear_free(sig->s);
    sig->r = r;
    sig->s = s;
    return 1;
}
template <class Sig>
Sig *d2i(Sig **psig, const unsigned char **ppin, long len, Sig *(*make)(void), void (*destroy)(Sig *)) {
    if (len < 0) return nullptr;
    Sig *sig = psig && *psig ? *psig : make();
    if (!sig) return nullptr;
    if (!vnr_d2i_der_sig_pair(&sig->r, &sig->s, ppin, len)) {
        if (!psig || sig != *psig) destroy(sig);
        return nullptr;
    }
    if (psig) *psig = sig;
    return sig;
}
}  // namespace vnr_sig_pair

int vnr_gen_deterministic_nonce_rfc6979(BIGNUM *out, const BIGNUM *q, const BIGNUM *priv, const unsigned char *hm,
                                        size_t hmlen, const char *mdname, VNR_LIB_CTX *libctx, const char *propq);

// ---- checks (result bits as FFC_CHECK_* and FFC_ERROR_*) ----------------------------

// The check type of vnr_dsa_check_params that asks for the simple
// validation; any other asks for the full one.
#define VNR_DSA_CHECK_SIMPLE 1

// p and q present, p at most DSA_MAX_MODULUS_BITS bits, q shorter than p;
// else 0 with *ret = FFC_CHECK_MISSING_PQ and a reason.
int dsa_precheck_params(const DSA *dsa, int *ret);
int vnr_dsa_check_params(const DSA *dsa, int checktype, int *ret);
int vnr_dsa_check_pub_key(const DSA *dsa, const BIGNUM *pub_key, int *ret);
int vnr_dsa_check_pub_key_partial(const DSA *dsa, const BIGNUM *pub_key, int *ret);
int vnr_dsa_check_priv_key(const DSA *dsa, const BIGNUM *priv_key, int *ret);
int vnr_dsa_check_pairwise(const DSA *dsa);

// ---- backend ----------------------------------------------------------------------------

typedef struct vnr_param_st VNR_PARAM;
typedef struct pkcs8_priv_key_info_st PKCS8_PRIV_KEY_INFO;

int vnr_dsa_ffc_params_fromdata(DSA *dsa, const VNR_PARAM params[]);
// "pub" and, with include_private, "priv"; neither present: 1.
int vnr_dsa_key_fromdata(DSA *dsa, const VNR_PARAM params[], int include_private);
DSA *vnr_dsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *propq);
// Selection bits of VNR_KEYMGMT_SELECT_*: private, public, parameters.
DSA *vnr_dsa_dup(const DSA *dsa, int selection);
