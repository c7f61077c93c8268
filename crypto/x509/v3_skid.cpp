// Octet-string extensions as hexadecimal text, and the subject key
// identifier (RFC 5280 4.2.1.2) with the key identifier of a public key.

#include "dravik/x509v3_types.h"

#include "dravik/crypto_str.h"
#include "dravik/evp.h"
#include "dravik/x509.h"
#include "dravik/x509v3.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

// Turns octet-string extension values into hexadecimal text and back, and builds key identifiers.
// The subject key identifier's reader adds keywords on top of the plain hexadecimal one: it
// answers "none" and "hash" itself and hands other text on. For "hash" it goes from the context's
// subject certificate to its public key and digests that. The two rows at the end share the
// printer and differ in the reader.
char *i2s_ASN1_OCTET_STRING(const X509V3_EXT_METHOD *, const ASN1_OCTET_STRING *oct) {
    return VELNOR_buffer_to_hex(ASN1_STRING_get_data(oct), ASN1_STRING_get_length(oct));
}

// Text that is not valid hexadecimal gives null, and the handle frees the string made before it.
ASN1_OCTET_STRING *s2i_ASN1_OCTET_STRING(const X509V3_EXT_METHOD *, X509V3_CTX *, const char *str) {
    vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> oct(ASN1_OCTET_STRING_new());
    if (!oct) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    long length = 0;
    unsigned char *data = VELNOR_hex_to_buffer(str, &length);
    if (data == nullptr) return nullptr;
    ASN1_STRING_adopt(oct.get(), data, static_cast<int>(length));
    return oct.release();
}

// Digests the key bits alone, without the algorithm identifier around them. SHA-1 makes the
// identifier 20 bytes long.
ASN1_OCTET_STRING *vnr_x509_pubkey_hash(X509_PUBKEY *pubkey) {
    if (pubkey == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_NO_PUBLIC_KEY, nullptr);
    VNR_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
    // The digest is fetched from the key's own library context and with its property query, so a
    // key tied to another context is hashed there.
    if (!X509_PUBKEY_get0_libctx(&libctx, &propq, pubkey)) return nullptr;
    vnr::handle<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(libctx, "SHA1", propq));
    if (!md) return nullptr;
    const unsigned char *pk = nullptr;
    int pklen = 0;
    if (!X509_PUBKEY_get0_param(nullptr, &pk, &pklen, nullptr, pubkey)) return nullptr;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    if (!EVP_Digest(pk, static_cast<size_t>(pklen), digest, &dlen, md.get(), nullptr)) return nullptr;
    vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> oct(ASN1_OCTET_STRING_new());
    if (!oct || !ASN1_OCTET_STRING_assign(oct.get(), digest, static_cast<int>(dlen))) return nullptr;
    return oct.release();
}

// The keywords are matched exactly, so "Hash" would be read as hexadecimal. str must not be null.
ASN1_OCTET_STRING *vnr_s2i_skey_id(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str) {
    if (std::strcmp(str, "none") == 0) {
        ASN1_OCTET_STRING *empty = ASN1_OCTET_STRING_new();
        if (empty == nullptr) VNR_RAISE(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return empty;
    }
    if (std::strcmp(str, "hash") != 0) return s2i_ASN1_OCTET_STRING(method, ctx, str);
    // Tested before the subject is looked for, so that a configuration can be checked with no
    // certificate at hand; an empty value stands in for the hash.
    if (ctx != nullptr && (ctx->flags & X509V3_CTX_TEST) != 0) {
        ASN1_OCTET_STRING *empty = ASN1_OCTET_STRING_new();
        if (empty == nullptr) VNR_RAISE(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
        return empty;
    }
    // Requests have no record yet: the key comes from the certificate.
    if (ctx == nullptr || ctx->subject_cert == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS, nullptr);
    return vnr_x509_pubkey_hash(X509_get_X509_PUBKEY(static_cast<X509 *>(ctx->subject_cert)));
}

}  // extern "C"

// subjectKeyIdentifier (RFC 5280 4.2.1.2) and the audit identity (RFC 5755
// 4.3.1), printed alike, parsed with and without the key-identifier rules.
const X509V3_EXT_METHOD vnr_v3_skey_id = vnr::v3_row(
    82, 0, ASN1_OCTET_STRING_item, {.i2s = vnr::v3_i2s<i2s_ASN1_OCTET_STRING>, .s2i = vnr::v3_s2i<vnr_s2i_skey_id>});
// With the plain reader, "none" and "hash" are no keywords here but are taken as hexadecimal text.
const X509V3_EXT_METHOD vnr_v3_audit_id =
    vnr::v3_row(287, 0, ASN1_OCTET_STRING_item,
                {.i2s = vnr::v3_i2s<i2s_ASN1_OCTET_STRING>, .s2i = vnr::v3_s2i<s2i_ASN1_OCTET_STRING>});
