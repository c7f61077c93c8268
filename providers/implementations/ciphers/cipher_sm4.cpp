// The default provider's SM4 ciphers (GB/T 32907) in ECB, CBC, CTR, OFB and
// CFB modes over the generic provider cipher context.

#include "cipher_tables.h"

#include "internal/sm4.h"
#include "tables/ciphers.h"

namespace {

struct PROV_SM4_CTX {
    PROV_CIPHER_CTX base;  // must come first
    SM4_KEY ks;
};

int cipher_hw_sm4_initkey(PROV_CIPHER_CTX *dat, const unsigned char *key, size_t) {
    PROV_SM4_CTX *sdat = reinterpret_cast<PROV_SM4_CTX *>(dat);
    dat->ks = &sdat->ks;
    // Only ECB and CBC decryption run the inverse cipher: their schedule
    // serves one direction (a re-init without a key checks it).
    dat->key_dir_bound = dat->mode == EVP_CIPH_ECB_MODE || dat->mode == EVP_CIPH_CBC_MODE;
    const bool inverse = dat->key_dir_bound && !dat->enc;
    dat->block = inverse ? vnr_sm4_decrypt : vnr_sm4_encrypt;
    dat->stream.cbc = nullptr;
    vnr_sm4_set_key(key, &sdat->ks);
    return 1;
}

template <int (*Step)(PROV_CIPHER_CTX *, unsigned char *, const unsigned char *, size_t)>
using Hw = VnrCipherHw<cipher_hw_sm4_initkey, Step, vnr_cipher_copyctx<PROV_SM4_CTX>>;

}  // namespace

VNR_CIPHER_BLOCK_TABLE(vnr_sm4_128_ecb_functions, PROV_SM4_CTX, 128, EVP_CIPH_ECB_MODE, 128, 0,
                       Hw<vnr_cipher_hw_generic_ecb>::hw, block)
VNR_CIPHER_BLOCK_TABLE(vnr_sm4_128_cbc_functions, PROV_SM4_CTX, 128, EVP_CIPH_CBC_MODE, 128, 128,
                       Hw<vnr_cipher_hw_generic_cbc>::hw, block)
VNR_CIPHER_BLOCK_TABLE(vnr_sm4_128_ctr_functions, PROV_SM4_CTX, 128, EVP_CIPH_CTR_MODE, 8, 128,
                       Hw<vnr_cipher_hw_generic_ctr>::hw, stream)
VNR_CIPHER_BLOCK_TABLE(vnr_sm4_128_ofb128_functions, PROV_SM4_CTX, 128, EVP_CIPH_OFB_MODE, 8, 128,
                       Hw<vnr_cipher_hw_generic_ofb128>::hw, stream)
VNR_CIPHER_BLOCK_TABLE(vnr_sm4_128_cfb128_functions, PROV_SM4_CTX, 128, EVP_CIPH_CFB_MODE, 8, 128,
                       Hw<vnr_cipher_hw_generic_cfb128>::hw, stream)
