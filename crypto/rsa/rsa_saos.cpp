// The older RSA signature scheme over a DER OCTET STRING of arbitrary data
// (a block type 1 encoding of the OCTET STRING, no DigestInfo).  No secret
// inputs: the data and the signature are public.

#include <cstring>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/rsa.h"
#include "dravik/rsa_padding.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "rsa_pad_local.h"

// Wraps the caller's bytes in a DER OCTET STRING and runs RSA with PKCS#1 type 1 padding over that
// encoding. Signing encodes m into a temporary buffer and hands it to RSA_private_encrypt;
// verifying recovers the encoding with RSA_public_decrypt, parses it and compares the content with
// m. Both ignore type, so neither result depends on it. Both return 1 on success and 0 on failure,
// and sigret needs room for RSA_size(rsa) bytes.
extern "C" int RSA_sign_ASN1_OCTET_STRING(int type, const unsigned char *m, unsigned int m_len, unsigned char *sigret,
                                          unsigned int *siglen, RSA *rsa) {
    (void)type;
    vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> sig(ASN1_OCTET_STRING_new());
    if (!sig || !ASN1_STRING_set(sig.get(), m, static_cast<int>(m_len))) return 0;
    const int i = i2d_ASN1_OCTET_STRING(sig.get(), nullptr);
    if (i <= 0) return 0;
    const int j = RSA_size(rsa);
    // The encoding, not m_len, must fit beside the padding. With the 11 bytes PKCS#1 v1.5 needs, a
    // 256-byte modulus takes 245: 242 data bytes behind a 3-byte DER header.
    if (i > j - vnr::rsapad::kPkcs1PaddingSize) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY, 0);
    const auto size = static_cast<size_t>(j) + 1;
    auto *s = static_cast<unsigned char *>(VNR_alloc(size));
    if (s == nullptr) return 0;
    vnr::scope_exit free_s([&] { VNR_clear_free(s, size); });
    // i2d moves p past what it writes, so s keeps the start for the RSA call and the wipe.
    unsigned char *p = s;
    if (i2d_ASN1_OCTET_STRING(sig.get(), &p) != i) return 0;
    const int r = RSA_private_encrypt(i, s, sigret, rsa, RSA_PKCS1_PADDING);
    if (r <= 0) return 0;
    *siglen = static_cast<unsigned int>(r);
    return 1;
}

extern "C" int RSA_verify_ASN1_OCTET_STRING(int type, const unsigned char *m, unsigned int m_len,
                                            const unsigned char *sigbuf, unsigned int siglen, RSA *rsa) {
    (void)type;
    if (siglen != static_cast<unsigned int>(RSA_size(rsa)))
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_WRONG_SIGNATURE_LENGTH, 0);
    auto *s = static_cast<unsigned char *>(VNR_alloc(siglen));
    if (s == nullptr) return 0;
    vnr::scope_exit free_s([&] { VNR_clear_free(s, siglen); });
    const int i = RSA_public_decrypt(static_cast<int>(siglen), sigbuf, s, rsa, RSA_PKCS1_PADDING);
    if (i <= 0) return 0;
    const unsigned char *p = s;
    vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> sig(d2i_ASN1_OCTET_STRING(nullptr, &p, i));
    if (!sig) return 0;
    // The lengths are compared first, so memcmp never reads past the recovered content.
    if (static_cast<unsigned int>(ASN1_STRING_get_length(sig.get())) != m_len ||
        std::memcmp(m, ASN1_STRING_get_data(sig.get()), m_len) != 0)
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE, 0);
    return 1;
}
