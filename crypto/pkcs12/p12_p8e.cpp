// PKCS#8 private-key encryption (RFC 5958 section 3): the DER of a
// PrivateKeyInfo encrypted under a PBES2 identifier (RFC 8018 section 6.2)
// or a PKCS#12 PBE scheme (RFC 7292 appendix C), held in an X509_SIG.

#include "dravik/pkcs12.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

extern "C" {

// Ownership of pbe moves into the result only on success; after a null return the caller still has
// to free it.
X509_SIG *PKCS8_set0_pbe_ex(const char *pass, int passlen, const PKCS8_PRIV_KEY_INFO *p8inf, X509_ALGOR *pbe,
                            VNR_LIB_CTX *libctx, const char *propq) {
    if (p8inf == nullptr || pbe == nullptr) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // The encryption runs under the same pbe that is stored beside the ciphertext, which is where
    // PKCS8_decrypt_ex reads the algorithm from.
    ASN1_OCTET_STRING *enckey =
        PKCS12_item_i2d_encrypt_ex(pbe, PKCS8_PRIV_KEY_INFO_item(), pass, passlen, p8inf, 1, libctx, propq);
    if (enckey == nullptr) VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_ENCRYPT_ERROR, nullptr);
    auto *p8 = static_cast<X509_SIG *>(VNR_zalloc(sizeof(X509_SIG)));
    if (p8 == nullptr) {
        // enckey is this function's until p8 takes it; pbe is left alone for the caller.
        ASN1_OCTET_STRING_free(enckey);
        return nullptr;
    }
    p8->algor = pbe;
    p8->digest = enckey;
    return p8;
}

X509_SIG *PKCS8_set0_pbe(const char *pass, int passlen, const PKCS8_PRIV_KEY_INFO *p8inf, X509_ALGOR *pbe) {
    return PKCS8_set0_pbe_ex(pass, passlen, p8inf, pbe, nullptr, nullptr);
}

X509_SIG *PKCS8_encrypt_ex(int pbe_nid, const EVP_CIPHER *cipher, const char *pass, int passlen,
                           const unsigned char *salt, int saltlen, int iter, const PKCS8_PRIV_KEY_INFO *p8inf,
                           VNR_LIB_CTX *libctx, const char *propq) {
    X509_ALGOR *pbe;
    if (pbe_nid == -1) {
        if (cipher == nullptr) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER, nullptr);
        // With no PRF named, -1 is also what goes on as the PRF argument.
        pbe = PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, -1, libctx);
    } else {
        // A PRF's NID asks for PBES2 with that PRF; any other for the PBE
        // scheme of that NID.
        ERR_place_mark();
        // A miss is an expected answer here, so whatever errors the lookup queued are unwound to
        // the mark on that path.
        if (EVP_PBE_lookup_ex(EVP_PBE_TYPE_PRF, pbe_nid, nullptr, nullptr, nullptr, nullptr)) {
            // The mark goes before the cipher check, so the early return there leaves none behind.
            ERR_drop_mark();
            if (cipher == nullptr) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER, nullptr);
            pbe = PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, pbe_nid, libctx);
        } else {
            ERR_unwind_to_mark();
            // cipher plays no part on this path and may be null.
            pbe = PKCS5_pbe_set_ex(pbe_nid, iter, salt, saltlen, libctx);
        }
    }
    if (pbe == nullptr) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_ASN1_LIB, nullptr);
    X509_SIG *p8 = PKCS8_set0_pbe_ex(pass, passlen, p8inf, pbe, libctx, propq);
    // On failure the set0 call has taken nothing, so the identifier built above is still this
    // function's to free. On success p8 holds it, and freeing it here would leave p8->algor
    // dangling.
    if (p8 == nullptr) X509_ALGOR_free(pbe);
    return p8;
}

X509_SIG *PKCS8_encrypt(int pbe_nid, const EVP_CIPHER *cipher, const char *pass, int passlen,
                        const unsigned char *salt, int saltlen, int iter, const PKCS8_PRIV_KEY_INFO *p8inf) {
    return PKCS8_encrypt_ex(pbe_nid, cipher, pass, passlen, salt, saltlen, iter, p8inf, nullptr, nullptr);
}

}  // extern "C"
