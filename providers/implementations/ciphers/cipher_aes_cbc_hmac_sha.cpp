// The AES-CBC-HMAC stitched ciphers.  They need processor support this
// platform does not have, so their capability tests report 0 and the default
// provider never offers them; their dispatch tables are empty.

#include "tables/ciphers.h"

int vnr_cipher_capable_aes_cbc_hmac_sha1(void) { return 0; }
int vnr_cipher_capable_aes_cbc_hmac_sha256(void) { return 0; }

// Empty tables, each with a second terminator: on 32-bit PowerPC a constant
// of 8 bytes or less with external linkage goes to the small-data section,
// which is writable.
const VNR_DISPATCH vnr_aes_128_cbc_hmac_sha1_functions[] = {{0, nullptr}, {0, nullptr}};
const VNR_DISPATCH vnr_aes_256_cbc_hmac_sha1_functions[] = {{0, nullptr}, {0, nullptr}};
const VNR_DISPATCH vnr_aes_128_cbc_hmac_sha256_functions[] = {{0, nullptr}, {0, nullptr}};
const VNR_DISPATCH vnr_aes_256_cbc_hmac_sha256_functions[] = {{0, nullptr}, {0, nullptr}};
