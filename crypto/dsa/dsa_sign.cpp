// The one-shot DSA operations: signing and verification through the key's
// method (an empty slot is refused, never called), the DER form of
// DSA_sign and DSA_verify (which accepts only the exact DER encoding, with
// nothing after it), and signing with a nonce choice.
//
// Variable time: the secrets are handled by the method (dsa_vnr.cpp).

#include <string.h>

#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/err.h"
#include "internal/mem.h"

extern "C" DSA_SIG *DSA_do_sign(const unsigned char *dgst, int dlen, DSA *dsa) {
    if (!dsa->meth->dsa_do_sign) {
        VNR_RAISE(ERR_LIB_DSA, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return nullptr;
    }
    return dsa->meth->dsa_do_sign(dgst, dlen, dsa);
}

extern "C" int DSA_sign_setup(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp) {
    if (!dsa->meth->dsa_sign_setup) {
        VNR_RAISE(ERR_LIB_DSA, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return dsa->meth->dsa_sign_setup(dsa, ctx_in, kinvp, rp);
}

extern "C" int DSA_do_verify(const unsigned char *dgst, int dgst_len, DSA_SIG *sig, DSA *dsa) {
    if (!dsa->meth->dsa_do_verify) {
        VNR_RAISE(ERR_LIB_DSA, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return -1;
    }
    return dsa->meth->dsa_do_verify(dgst, dgst_len, sig, dsa);
}

int vnr_dsa_sign_int(int type, const unsigned char *dgst, int dlen, unsigned char *sig, unsigned int *siglen,
                     DSA *dsa, unsigned int nonce_type, const char *digestname, VNR_LIB_CTX *libctx,
                     const char *propq) {
    (void)type;
    if (!sig) {
        *siglen = static_cast<unsigned int>(DSA_size(dsa));
        return 1;
    }
    // The built-in signer takes the nonce choice; another method signs as
    // it does.  A key without a library context uses the default one.
    DSA_SIG *s = dsa->meth == DSA_builtin_method()
                     ? vnr_dsa_do_sign_int(dgst, dlen, dsa, nonce_type, digestname, libctx ? libctx : dsa->libctx,
                                           propq)
                     : DSA_do_sign(dgst, dlen, dsa);
    if (!s) {
        *siglen = 0;
        return 0;
    }
    unsigned char *out = sig;
    const int len = i2d_DSA_SIG(s, &out);
    DSA_SIG_free(s);
    if (len < 0) {
        *siglen = 0;
        return 0;
    }
    *siglen = static_cast<unsigned int>(len);
    return 1;
}

extern "C" int DSA_sign(int type, const unsigned char *dgst, int dlen, unsigned char *sig, unsigned int *siglen,
                        DSA *dsa) {
    return vnr_dsa_sign_int(type, dgst, dlen, sig, siglen, dsa, 0, nullptr, nullptr, nullptr);
}

extern "C" int DSA_verify(int type, const unsigned char *dgst, int dgst_len, const unsigned char *sigbuf,
                          int siglen, DSA *dsa) {
    (void)type;
    DSA_SIG *s = DSA_SIG_new();
    if (!s) return -1;
    int ret = -1;
    unsigned char *der = nullptr;
    const unsigned char *p = sigbuf;
    int derlen = -1;
    // Only the exact DER encoding counts, with no bytes after it: anything
    // else is an error (-1), not a signature that fails to verify.
    if (siglen >= 0 && d2i_DSA_SIG(&s, &p, siglen)) {
        derlen = i2d_DSA_SIG(s, &der);
        if (derlen < 0)
            VNR_RAISE(ERR_LIB_DSA, ERR_R_INTERNAL_ERROR);
        else if (derlen == siglen && memcmp(sigbuf, der, static_cast<size_t>(derlen)) == 0)
            ret = DSA_do_verify(dgst, dgst_len, s, dsa);
        else
            VNR_RAISE(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
    } else {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
    }
    if (der) VNR_clear_free(der, static_cast<size_t>(derlen));
    DSA_SIG_free(s);
    return ret;
}
