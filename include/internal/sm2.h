// SM2 (GB/T 32918): the reasons of library 53, "SM2 routines", which has
// no reason texts (its reasons are known by number), and the ciphertext
// structure of the encryption scheme (crypto/ec/sm2_sign.cpp,
// crypto/ec/sm2_crypt.cpp; the operations are declared in
// include/internal/ec.h).
#pragma once

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bn.h"

// Reasons of library 53 (ERR_LIB_SM2).
#define SM2_R_ASN1_ERROR 100            // a ciphertext that does not decode
#define SM2_R_BAD_SIGNATURE 101         // r or s out of range, or r + s = n
#define SM2_R_INVALID_DIGEST 102        // no digest size, or a check hash that does not match
#define SM2_R_INVALID_ENCODING 104      // a signature or ciphertext that is malformed or unusable
#define SM2_R_BUFFER_TOO_SMALL 107      // an output buffer too short for the result
#define SM2_R_ID_TOO_LARGE 111          // an identifier longer than 8190 bytes
#define SM2_R_INVALID_PRIVATE_KEY 113   // a private scalar outside 1 .. n - 2

// The longest identifier: its bit length ENTL is a 16-bit number.
constexpr size_t kSm2MaxIdLength = 8190;

// The ciphertext as it travels (GB/T 32918.4, the DER form GM/T 0009):
// SEQUENCE { C1x INTEGER, C1y INTEGER, C3 OCTET STRING, C2 OCTET STRING },
// C1 = kG, C3 the check hash H(x2 || M || y2), C2 the masked message.
struct SM2_Ciphertext {
    BIGNUM *C1x;
    BIGNUM *C1y;
    ASN1_OCTET_STRING *C3;
    ASN1_OCTET_STRING *C2;
};

extern "C" {
const ASN1_ITEM_DESC *SM2_Ciphertext_item(void);
SM2_Ciphertext *SM2_Ciphertext_new(void);
void SM2_Ciphertext_free(SM2_Ciphertext *a);
SM2_Ciphertext *d2i_SM2_Ciphertext(SM2_Ciphertext **a, const unsigned char **in, long len);
int i2d_SM2_Ciphertext(const SM2_Ciphertext *a, unsigned char **out);
}
