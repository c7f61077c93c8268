// The AES hardware tables: key set-up on the code path the processor
// capability word chooses (AES-NI, the AltiVec vector permutation or the
// bitsliced portable path), and one of the generic mode steps.

#include "cipher_aes.h"

#include "internal/aes.h"
#include "internal/err.h"
#include "prov/proverr.h"

#include <cstring>

namespace {

int cipher_hw_aes_initkey(PROV_CIPHER_CTX *dat, const unsigned char *key, size_t keylen) {
    PROV_AES_CTX *adat = reinterpret_cast<PROV_AES_CTX *>(dat);
    AES_KEY *ks = &adat->ks;
    dat->ks = ks;
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    const int bits = static_cast<int>(keylen * 8);
    int ret;
    // Only ECB and CBC decryption run the inverse cipher; the other modes
    // encrypt the keystream in both directions.
    dat->key_dir_bound = dat->mode == EVP_CIPH_ECB_MODE || dat->mode == EVP_CIPH_CBC_MODE;
    if (dat->key_dir_bound && !dat->enc) {
        ret = impl->set_decrypt_key(key, bits, ks);
        dat->block = impl->decrypt;
    } else {
        ret = impl->set_encrypt_key(key, bits, ks);
        dat->block = impl->encrypt;
    }
    // The path's whole-run function of the mode, where it has one.
    dat->stream.cbc = nullptr;
    if (dat->mode == EVP_CIPH_CBC_MODE)
        dat->stream.cbc = impl->cbc;
    else if (dat->mode == EVP_CIPH_ECB_MODE)
        dat->stream.ecb = impl->ecb;
    else if (dat->mode == EVP_CIPH_CTR_MODE)
        dat->stream.ctr = impl->ctr;
    if (ret < 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED, 0);
    return 1;
}

void cipher_hw_aes_copyctx(PROV_CIPHER_CTX *dst, const PROV_CIPHER_CTX *src) {
    PROV_AES_CTX *d = reinterpret_cast<PROV_AES_CTX *>(dst);
    std::memcpy(d, src, sizeof(*d));
    dst->ks = &d->ks;
}

constexpr PROV_CIPHER_HW kAesEcb = {cipher_hw_aes_initkey, vnr_cipher_hw_generic_ecb, cipher_hw_aes_copyctx};
constexpr PROV_CIPHER_HW kAesCbc = {cipher_hw_aes_initkey, vnr_cipher_hw_generic_cbc, cipher_hw_aes_copyctx};
constexpr PROV_CIPHER_HW kAesOfb = {cipher_hw_aes_initkey, vnr_cipher_hw_generic_ofb128, cipher_hw_aes_copyctx};
constexpr PROV_CIPHER_HW kAesCfb = {cipher_hw_aes_initkey, vnr_cipher_hw_generic_cfb128, cipher_hw_aes_copyctx};
constexpr PROV_CIPHER_HW kAesCfb1 = {cipher_hw_aes_initkey, vnr_cipher_hw_generic_cfb1, cipher_hw_aes_copyctx};
constexpr PROV_CIPHER_HW kAesCfb8 = {cipher_hw_aes_initkey, vnr_cipher_hw_generic_cfb8, cipher_hw_aes_copyctx};
constexpr PROV_CIPHER_HW kAesCtr = {cipher_hw_aes_initkey, vnr_cipher_hw_generic_ctr, cipher_hw_aes_copyctx};

}  // namespace

const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_ecb(size_t) { return &kAesEcb; }
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cbc(size_t) { return &kAesCbc; }
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_ofb128(size_t) { return &kAesOfb; }
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cfb128(size_t) { return &kAesCfb; }
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cfb1(size_t) { return &kAesCfb1; }
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cfb8(size_t) { return &kAesCfb8; }
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_ctr(size_t) { return &kAesCtr; }
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cbc_hmac_sha1(void) { return nullptr; }
const PROV_CIPHER_HW *vnr_prov_cipher_hw_aes_cbc_hmac_sha256(void) { return nullptr; }
