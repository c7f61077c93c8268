// Signed public keys and challenges (the SPKAC of HTML keygen and of
// enrolment tools): the key of the SPKAC part, signing and verifying the
// DER of that part, and the Base64 text form the object travels as (RFC
// 4648 section 4, one block without line breaks).

#include "dravik/x509_spki.h"

#include "dravik/asn1_sign.h"
#include "dravik/err.h"
#include "dravik/evp_encode.h"
#include "dravik/x509.h"
#include "dravik/x509err.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

void free_bytes(unsigned char *p) { VNR_free(p); }
using byte_owner = vnr::handle<unsigned char, free_bytes>;

}  // namespace

extern "C" {

int NETSCAPE_SPKI_set_pubkey(NETSCAPE_SPKI *x, EVP_PKEY *pkey) {
    if (x == nullptr || x->spkac == nullptr) return 0;
    return X509_PUBKEY_set(&x->spkac->pubkey, pkey);
}

EVP_PKEY *NETSCAPE_SPKI_get_pubkey(const NETSCAPE_SPKI *x) {
    if (x == nullptr || x->spkac == nullptr) return nullptr;
    return X509_PUBKEY_get(x->spkac->pubkey);
}

int NETSCAPE_SPKI_verify(NETSCAPE_SPKI *x, EVP_PKEY *pkey) {
    if (x == nullptr || x->spkac == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, -1);
    return ASN1_item_verify_default(NETSCAPE_SPKAC_item(), &x->sig_algor, x->signature, x->spkac, pkey);
}

int NETSCAPE_SPKI_sign(NETSCAPE_SPKI *x, EVP_PKEY *pkey, const EVP_MD *md) {
    if (x == nullptr || x->spkac == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    return ASN1_item_sign_ex(NETSCAPE_SPKAC_item(), &x->sig_algor, nullptr, x->signature, x->spkac, nullptr, pkey,
                             md, nullptr, nullptr);
}

NETSCAPE_SPKI *NETSCAPE_SPKI_b64_decode(const char *str, int len) {
    if (str == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (len <= 0) {
        const size_t n = std::strlen(str);
        if (n >= INT_MAX) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
        len = static_cast<int>(n);
    }
    byte_owner der(static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(len) + 1)));
    if (!der) return nullptr;
    const int derlen = EVP_DecodeBlock(der.get(), reinterpret_cast<const unsigned char *>(str), len);
    if (derlen < 0) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_BASE64_DECODE_ERROR, nullptr);
    const unsigned char *p = der.get();
    return d2i_NETSCAPE_SPKI(nullptr, &p, derlen);
}

char *NETSCAPE_SPKI_b64_encode(NETSCAPE_SPKI *x) {
    const int derlen = i2d_NETSCAPE_SPKI(x, nullptr);
    if (derlen <= 0) return nullptr;
    // Four characters for every three bytes begun, and the NUL: sized
    // exactly rather than as twice the DER, which is short for 1, 2 or 4
    // bytes.
    if (derlen > (INT_MAX / 4) * 3 - 3) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    const size_t textlen = static_cast<size_t>(derlen + 2) / 3 * 4 + 1;
    byte_owner der(static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(derlen))));
    byte_owner b64(static_cast<unsigned char *>(VNR_alloc(textlen)));
    if (!der || !b64) return nullptr;
    unsigned char *p = der.get();
    if (i2d_NETSCAPE_SPKI(x, &p) != derlen) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, nullptr);
    EVP_EncodeBlock(b64.get(), der.get(), derlen);
    return reinterpret_cast<char *>(b64.release());
}

}  // extern "C"
