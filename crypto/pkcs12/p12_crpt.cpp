// The key-and-IV routine of the PBE table's PKCS#12 rows (RFC 7292
// appendix C: pbeWithSHAAnd128BitRC4 to pbeWithSHAAnd40BitRC2-CBC): the key
// (purpose 1) and the IV (purpose 2) derived from the UTF-8 password, the
// salt and the iteration count of the PBEPARAM parameter.

#include "dravik/pkcs12.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <climits>

extern "C" {

int PKCS12_PBE_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                           const EVP_CIPHER *cipher, const EVP_MD *md, int en_de, VNR_LIB_CTX *libctx,
                           const char *propq) {
    if (cipher == nullptr) return 0;
    vnr::handle<PBEPARAM, PBEPARAM_free> pbe(static_cast<PBEPARAM *>(ASN1_TYPE_unpack_seq(PBEPARAM_item(), param)));
    if (!pbe) VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR, 0);
    // An absent count is 1; one that is no int is refused as undecodable
    // (the derivation reads an int).
    const long iter = pbe->iter ? ASN1_INTEGER_to_long(pbe->iter) : 1;
    if (iter < 0 || iter > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR, 0);
    const unsigned char *salt = ASN1_STRING_get_data(pbe->salt);
    const int saltlen = ASN1_STRING_get_length(pbe->salt);
    unsigned char key[EVP_MAX_KEY_LENGTH], iv[EVP_MAX_IV_LENGTH];
    vnr_wipe_guard key_wipe(key, sizeof key), iv_wipe(iv, sizeof iv);
    const int keylen = EVP_CIPHER_get_key_length(cipher);
    const int ivlen = EVP_CIPHER_get_iv_length(cipher);
    if (keylen > EVP_MAX_KEY_LENGTH || ivlen < 0 || ivlen > EVP_MAX_IV_LENGTH)
        VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_INTERNAL_ERROR, 0);
    if (!PKCS12_key_gen_utf8_ex(pass, passlen, salt, saltlen, PKCS12_KEY_ID, static_cast<int>(iter), keylen, key, md,
                                libctx, propq))
        VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_KEY_GEN_ERROR, 0);
    if (ivlen > 0 && !PKCS12_key_gen_utf8_ex(pass, passlen, salt, saltlen, PKCS12_IV_ID, static_cast<int>(iter), ivlen,
                                             iv, md, libctx, propq))
        VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_IV_GEN_ERROR, 0);
    pbe.reset();
    return EVP_CipherInit_ex(ctx, cipher, nullptr, key, ivlen > 0 ? iv : nullptr, en_de);
}

int PKCS12_PBE_keyivgen(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                        const EVP_CIPHER *cipher, const EVP_MD *md, int en_de) {
    return PKCS12_PBE_keyivgen_ex(ctx, pass, passlen, param, cipher, md, en_de, nullptr, nullptr);
}

void PKCS12_PBE_add(void) {}

}  // extern "C"
