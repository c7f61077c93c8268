// PKCS#5 v1.5 (RFC 8018 section 6.1, PBES1): key and IV from PBKDF1
// through the "PBKDF1" key derivation.

#include "dravik/pbe.h"

#include "dravik/err.h"
#include "dravik/evp_mac.h"
#include "internal/err.h"
#include "internal/evp_pbe.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <cstring>

namespace {

using pbeparam_ptr = vnr::handle<PBEPARAM, PBEPARAM_free>;
using kdf_ctx_ptr = vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free>;

// The derivation output and the key and IV taken from it: wiped on every
// path, whether the cipher set-up ran, failed or was never reached.
struct pbes1_buffers {
    unsigned char md_tmp[EVP_MAX_MD_SIZE];
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    ~pbes1_buffers() {
        VELNOR_wipe(md_tmp, sizeof md_tmp);
        VELNOR_wipe(key, sizeof key);
        VELNOR_wipe(iv, sizeof iv);
    }
};

}  // namespace

extern "C" {

int PKCS5_PBE_keyivgen_ex(EVP_CIPHER_CTX *cctx, const char *pass, int passlen, ASN1_TYPE *param,
                          const EVP_CIPHER *cipher, const EVP_MD *md, int en_de, VNR_LIB_CTX *libctx,
                          const char *propq) {
    pbeparam_ptr pbe(static_cast<PBEPARAM *>(ASN1_TYPE_unpack_seq(PBEPARAM_item(), param)));
    if (!pbe) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DECODE_ERROR, 0);
    const int ivl = EVP_CIPHER_get_iv_length(cipher);
    if (ivl < 0 || ivl > EVP_MAX_IV_LENGTH) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH, 0);
    const int kl = EVP_CIPHER_get_key_length(cipher);
    if (kl < 0 || kl > EVP_MAX_KEY_LENGTH) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
    int iter = 1;
    if (pbe->iter) {
        const long l = ASN1_INTEGER_to_long(pbe->iter);
        if (l < 1 || l > 0x7fffffff) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DECODE_ERROR, 0);
        iter = static_cast<int>(l);
    }
    const unsigned char *salt = ASN1_STRING_get_data(pbe->salt);
    const int saltlen = ASN1_STRING_get_length(pbe->salt);
    vnr_pbe_password(pass, passlen);
    const int mdsize = md ? EVP_MD_get_size(md) : 0;
    if (mdsize <= 0 || passlen < 0) return 0;
    // The key comes from the front of the output and the IV ends at its
    // sixteenth byte, so a shorter digest cannot serve.
    if (mdsize < kl || mdsize < EVP_MAX_IV_LENGTH) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "PBKDF1", propq);
    kdf_ctx_ptr kctx(kdf ? EVP_KDF_CTX_new(kdf) : nullptr);
    EVP_KDF_free(kdf);
    if (!kctx) return 0;
    const char *mdname = EVP_MD_get0_name(md);
    const VNR_PARAM params[] = {
        {"pass", VNR_PARAM_OCTET_STRING, const_cast<char *>(pass), static_cast<size_t>(passlen), 0},
        {"salt", VNR_PARAM_OCTET_STRING, const_cast<unsigned char *>(salt), static_cast<size_t>(saltlen), 0},
        {"iter", VNR_PARAM_INTEGER, &iter, sizeof iter, 0},
        {"digest", VNR_PARAM_UTF8_STRING, const_cast<char *>(mdname), mdname ? std::strlen(mdname) : 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    pbes1_buffers b;
    if (EVP_KDF_derive(kctx.get(), b.md_tmp, static_cast<size_t>(mdsize), params) != 1) return 0;
    std::memcpy(b.key, b.md_tmp, static_cast<size_t>(kl));
    std::memcpy(b.iv, b.md_tmp + (EVP_MAX_IV_LENGTH - ivl), static_cast<size_t>(ivl));
    return EVP_CipherInit_ex(cctx, cipher, nullptr, b.key, b.iv, en_de) ? 1 : 0;
}

int PKCS5_PBE_keyivgen_default(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                               const EVP_CIPHER *cipher, const EVP_MD *md, int en_de) {
    return PKCS5_PBE_keyivgen_ex(ctx, pass, passlen, param, cipher, md, en_de, nullptr, nullptr);
}

}  // extern "C"
