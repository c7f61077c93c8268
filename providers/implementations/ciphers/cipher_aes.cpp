// The default provider's AES ciphers in ECB, CBC, OFB, CFB, CFB1, CFB8 and
// CTR modes and CBC with ciphertext stealing: the generic provider cipher
// over the AES hardware tables.

#include "cipher_aes.h"
#include "cipher_tables.h"

#include "tables/ciphers.h"

VNR_CIPHER_CLASSIC_TABLES(vnr_aes, PROV_AES_CTX, 256, vnr_prov_cipher_hw_aes)
VNR_CIPHER_CLASSIC_TABLES(vnr_aes, PROV_AES_CTX, 192, vnr_prov_cipher_hw_aes)
VNR_CIPHER_CLASSIC_TABLES(vnr_aes, PROV_AES_CTX, 128, vnr_prov_cipher_hw_aes)

VNR_CIPHER_CTS_TABLE(vnr_aes_128_cbc_cts_functions, PROV_AES_CTX, 128, vnr_prov_cipher_hw_aes_cbc)
VNR_CIPHER_CTS_TABLE(vnr_aes_192_cbc_cts_functions, PROV_AES_CTX, 192, vnr_prov_cipher_hw_aes_cbc)
VNR_CIPHER_CTS_TABLE(vnr_aes_256_cbc_cts_functions, PROV_AES_CTX, 256, vnr_prov_cipher_hw_aes_cbc)
