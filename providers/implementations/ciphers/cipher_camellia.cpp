// The default provider's Camellia ciphers (RFC 3713): ECB, CBC, OFB, CFB,
// CFB1, CFB8 and CTR over the generic provider cipher context, and CBC with
// ciphertext stealing.  One key schedule serves both directions; ECB and
// CBC decryption run the inverse cipher, through Camellia's own CBC
// function in CBC mode.

#include "cipher_tables.h"

#include "internal/camellia.h"
#include "internal/err.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

namespace {

struct PROV_CAMELLIA_CTX {
    PROV_CIPHER_CTX base;  // must come first
    CAMELLIA_KEY ks;
};

int cipher_hw_camellia_initkey(PROV_CIPHER_CTX *dat, const unsigned char *key, size_t keylen) {
    PROV_CAMELLIA_CTX *adat = reinterpret_cast<PROV_CAMELLIA_CTX *>(dat);
    dat->ks = &adat->ks;
    if (Camellia_set_key(key, static_cast<int>(keylen * 8), &adat->ks) < 0) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED, 0);
    }
    // Only ECB and CBC decryption run the inverse cipher: their schedule
    // serves one direction (a re-init without a key checks it).
    dat->key_dir_bound = dat->mode == EVP_CIPH_ECB_MODE || dat->mode == EVP_CIPH_CBC_MODE;
    const bool inverse = dat->key_dir_bound && !dat->enc;
    dat->block = inverse ? vnr_camellia_decrypt_f : vnr_camellia_encrypt_f;
    dat->stream.cbc = dat->mode == EVP_CIPH_CBC_MODE ? vnr_camellia_cbc_f : nullptr;
    return 1;
}

template <int (*Step)(PROV_CIPHER_CTX *, unsigned char *, const unsigned char *, size_t)>
using Hw = VnrCipherHw<cipher_hw_camellia_initkey, Step, vnr_cipher_copyctx<PROV_CAMELLIA_CTX>>;

const PROV_CIPHER_HW *camellia_hw_ecb(size_t k) { return Hw<vnr_cipher_hw_generic_ecb>::hw(k); }
const PROV_CIPHER_HW *camellia_hw_cbc(size_t k) { return Hw<vnr_cipher_hw_generic_cbc>::hw(k); }
const PROV_CIPHER_HW *camellia_hw_ofb128(size_t k) { return Hw<vnr_cipher_hw_generic_ofb128>::hw(k); }
const PROV_CIPHER_HW *camellia_hw_cfb128(size_t k) { return Hw<vnr_cipher_hw_generic_cfb128>::hw(k); }
const PROV_CIPHER_HW *camellia_hw_cfb1(size_t k) { return Hw<vnr_cipher_hw_generic_cfb1>::hw(k); }
const PROV_CIPHER_HW *camellia_hw_cfb8(size_t k) { return Hw<vnr_cipher_hw_generic_cfb8>::hw(k); }
const PROV_CIPHER_HW *camellia_hw_ctr(size_t k) { return Hw<vnr_cipher_hw_generic_ctr>::hw(k); }

}  // namespace

VNR_CIPHER_CLASSIC_TABLES(vnr_camellia, PROV_CAMELLIA_CTX, 256, camellia_hw)
VNR_CIPHER_CLASSIC_TABLES(vnr_camellia, PROV_CAMELLIA_CTX, 192, camellia_hw)
VNR_CIPHER_CLASSIC_TABLES(vnr_camellia, PROV_CAMELLIA_CTX, 128, camellia_hw)

VNR_CIPHER_CTS_TABLE(vnr_camellia_128_cbc_cts_functions, PROV_CAMELLIA_CTX, 128, camellia_hw_cbc)
VNR_CIPHER_CTS_TABLE(vnr_camellia_192_cbc_cts_functions, PROV_CAMELLIA_CTX, 192, camellia_hw_cbc)
VNR_CIPHER_CTS_TABLE(vnr_camellia_256_cbc_cts_functions, PROV_CAMELLIA_CTX, 256, camellia_hw_cbc)
