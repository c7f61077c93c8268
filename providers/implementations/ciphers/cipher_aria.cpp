// The default provider's ARIA ciphers (RFC 5794) in ECB, CBC, OFB, CFB,
// CFB1, CFB8 and CTR modes over the generic provider cipher context.  Only
// ECB and CBC decryption take the decryption schedule; the one block
// function serves both directions.

#include "cipher_tables.h"

#include "internal/aria.h"
#include "internal/err.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

namespace {

struct PROV_ARIA_CTX {
    PROV_CIPHER_CTX base;  // must come first
    ARIA_KEY ks;
};

int cipher_hw_aria_initkey(PROV_CIPHER_CTX *dat, const unsigned char *key, size_t keylen) {
    PROV_ARIA_CTX *adat = reinterpret_cast<PROV_ARIA_CTX *>(dat);
    const int bits = static_cast<int>(keylen * 8);
    // Only ECB and CBC decryption run the inverse cipher: their schedule
    // serves one direction (a re-init without a key checks it).
    dat->key_dir_bound = dat->mode == EVP_CIPH_ECB_MODE || dat->mode == EVP_CIPH_CBC_MODE;
    const bool inverse = dat->key_dir_bound && !dat->enc;
    const int ret = inverse ? vnr_aria_set_decrypt_key(key, bits, &adat->ks)
                            : vnr_aria_set_encrypt_key(key, bits, &adat->ks);
    if (ret < 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED, 0);
    dat->ks = &adat->ks;
    dat->block = vnr_aria_encrypt_f;
    dat->stream.cbc = nullptr;
    return 1;
}

template <int (*Step)(PROV_CIPHER_CTX *, unsigned char *, const unsigned char *, size_t)>
using Hw = VnrCipherHw<cipher_hw_aria_initkey, Step, vnr_cipher_copyctx<PROV_ARIA_CTX>>;

const PROV_CIPHER_HW *aria_hw_ecb(size_t k) { return Hw<vnr_cipher_hw_generic_ecb>::hw(k); }
const PROV_CIPHER_HW *aria_hw_cbc(size_t k) { return Hw<vnr_cipher_hw_chunked_cbc>::hw(k); }
const PROV_CIPHER_HW *aria_hw_ofb128(size_t k) { return Hw<vnr_cipher_hw_chunked_ofb64>::hw(k); }
const PROV_CIPHER_HW *aria_hw_cfb128(size_t k) { return Hw<vnr_cipher_hw_chunked_cfb128>::hw(k); }
const PROV_CIPHER_HW *aria_hw_cfb1(size_t k) { return Hw<vnr_cipher_hw_generic_cfb1>::hw(k); }
const PROV_CIPHER_HW *aria_hw_cfb8(size_t k) { return Hw<vnr_cipher_hw_chunked_cfb8>::hw(k); }
const PROV_CIPHER_HW *aria_hw_ctr(size_t k) { return Hw<vnr_cipher_hw_generic_ctr>::hw(k); }

}  // namespace

VNR_CIPHER_CLASSIC_TABLES(vnr_aria, PROV_ARIA_CTX, 256, aria_hw)
VNR_CIPHER_CLASSIC_TABLES(vnr_aria, PROV_ARIA_CTX, 192, aria_hw)
VNR_CIPHER_CLASSIC_TABLES(vnr_aria, PROV_ARIA_CTX, 128, aria_hw)
