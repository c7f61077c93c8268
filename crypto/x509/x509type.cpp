// The certificate type: the bit set of a certificate's key type, what that
// key can do (sign, encrypt, agree keys) and the key type of the key that
// signed the certificate, read from its signature algorithm.

#include "dravik/x509_spki.h"

#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"

#include <cstdint>

namespace {

struct key_bits {
    int32_t nid;
    int bits;
};

// By the key's type id.
constexpr key_bits kKeyBits[] = {
    {6, EVP_PK_RSA | EVP_PKT_SIGN | EVP_PKT_ENC},    // rsaEncryption
    {912, EVP_PK_RSA | EVP_PKT_SIGN},                // RSASSA-PSS
    {116, EVP_PK_DSA | EVP_PKT_SIGN},                // dsa
    {408, EVP_PK_EC | EVP_PKT_SIGN | EVP_PKT_EXCH},  // id-ecPublicKey
    {1087, EVP_PKT_SIGN},                            // ED25519
    {1088, EVP_PKT_SIGN},                            // ED448
    {28, EVP_PK_DH | EVP_PKT_EXCH},                  // dhKeyAgreement
    {811, EVP_PKT_SIGN | EVP_PKT_EXCH},              // gost2001
    {979, EVP_PKT_SIGN | EVP_PKT_EXCH},              // gost2012_256
    {980, EVP_PKT_SIGN | EVP_PKT_EXCH},              // gost2012_512
};

// By the key NID of the certificate's signature algorithm.
constexpr key_bits kSignerBits[] = {
    {6, EVP_PKS_RSA},    // rsaEncryption
    {19, EVP_PKS_RSA},   // rsa
    {116, EVP_PKS_DSA},  // dsa
    {67, EVP_PKS_DSA},   // dsa-old
    {408, EVP_PKS_EC},   // id-ecPublicKey
};

template <size_t N>
constexpr int bits_of(const key_bits (&table)[N], int32_t nid) {
    for (const key_bits &row : table)
        if (row.nid == nid) return row.bits;
    return 0;
}

}  // namespace

extern "C" {

int X509_certificate_type(const X509 *x, const EVP_PKEY *pkey) {
    if (x == nullptr) return 0;
    if (pkey == nullptr) pkey = X509_get0_pubkey(x);
    if (pkey == nullptr) return 0;
    int ret = bits_of(kKeyBits, EVP_PKEY_get_id(pkey));
    const int signid = X509_get_signature_nid(x);
    int32_t dig_nid = 0;
    int32_t pkey_nid = 0;
    if (signid != 0 && OBJ_sigid_to_algs(signid, &dig_nid, &pkey_nid)) ret |= bits_of(kSignerBits, pkey_nid);
    return ret;
}

}  // extern "C"
