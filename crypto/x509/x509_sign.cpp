// Signing and verifying certificates (RFC 5280 section 4.1.1.2: the
// signature covers the DER TBSCertificate, and the algorithm inside it must
// equal the outer one), their digests (with the cached SHA-1 fingerprint as
// a shortcut), the digest with the hash of the certificate's own signature
// algorithm that channel bindings use (RFC 5929 section 4.1), and the DER
// readers and writers of certificates over transports.

#include "internal/x509.h"
#include "internal/x509_crl.h"

#include "dravik/asn1_sign.h"
#include "dravik/http.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/rsa_backend.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

constexpr int kNidRsaPss = 912;

// The largest responses accepted from a download.
constexpr size_t kMaxCertResponse = 102400;
constexpr size_t kMaxCrlResponse = 33554432;

// A DER object fetched over HTTP and decoded with the item.
ASN1_VALUE *load_http(const char *url, BIO *bio, BIO *rbio, int timeout, const ASN1_ITEM_DESC *item,
                      size_t max_resp_len) {
    BIO *mem = VNR_HTTP_get(url, nullptr, nullptr, bio, rbio, nullptr, nullptr, 1024, nullptr, nullptr, 1,
                            max_resp_len, timeout);
    if (!mem) return nullptr;
    ASN1_VALUE *v = ASN1_item_decode_bio(item, mem, nullptr);
    BIO_free(mem);
    return v;
}
constexpr int kNidEd25519 = 1087;
constexpr int kNidEd448 = 1088;

// The preparation both signing forms share: a certificate with extensions
// is version 3, and the signed part is encoded afresh.
bool prepare_signing(X509 *x) {
    if (x->cert_info.extensions && VELNOR_sk_count(x->cert_info.extensions) > 0 && !X509_set_version(x, 2))
        return false;
    x->cert_info.enc.modified = 1;
    return true;
}

using md_handle = vnr::handle<EVP_MD, EVP_MD_free>;

// An extendable-output digest has no length of its own, and the one-shot
// digest refuses to finish it.  The only one a signature algorithm leads to
// is Ed448's SHAKE256, taken with 512 bits of output, the length RFC 8419
// section 3.1 gives it beside Ed448.
constexpr size_t kXofBytes = 64;
static_assert(kXofBytes <= EVP_MAX_MD_SIZE, "the XOF output fits the digest buffer");

// The certificate's DER through an extendable-output digest, kXofBytes of
// output.
bool digest_xof(const X509 *x, const EVP_MD *md, unsigned char *out) {
    unsigned char *der = nullptr;
    const int n = i2d_X509(x, &der);
    if (n <= 0) return false;
    vnr::scope_exit free_der([&] { VNR_free(der); });
    vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) && EVP_DigestUpdate(ctx.get(), der, size_t(n)) &&
           EVP_DigestFinalXOF(ctx.get(), out, kXofBytes);
}

}  // namespace

extern "C" {

int X509_verify(X509 *x, EVP_PKEY *pkey) {
    if (X509_ALGOR_compare(&x->sig_alg, &x->cert_info.signature) != 0) return 0;
    return ASN1_item_verify_with_key(X509_CINF_item(), &x->sig_alg, &x->signature, &x->cert_info,
                                     x->distinguishing_id, pkey, x->libctx, x->propq);
}

int X509_sign(X509 *x, EVP_PKEY *pkey, const EVP_MD *md) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!prepare_signing(x)) return 0;
    return ASN1_item_sign_ex(X509_CINF_item(), &x->cert_info.signature, &x->sig_alg, &x->signature,
                             &x->cert_info, nullptr, pkey, md, x->libctx, x->propq);
}

int X509_sign_ctx(X509 *x, EVP_MD_CTX *ctx) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!prepare_signing(x)) return 0;
    return ASN1_item_sign_ctx(X509_CINF_item(), &x->cert_info.signature, &x->sig_alg, &x->signature,
                              &x->cert_info, ctx);
}

int X509_digest(const X509 *x, const EVP_MD *md, unsigned char *out, unsigned int *len) {
    if (EVP_MD_is_a(md, "SHA1") && (x->extension_flags & EXFLAG_SET) &&
        !(x->extension_flags & EXFLAG_NO_FINGERPRINT)) {
        memcpy(out, x->sha1_hash, sizeof x->sha1_hash);
        if (len) *len = sizeof x->sha1_hash;
        return 1;
    }
    return ASN1_item_hash_ex(X509_item(), md, x, out, len, x->libctx, x->propq);
}

int X509_pubkey_digest(const X509 *x, const EVP_MD *md, unsigned char *out, unsigned int *len) {
    const ASN1_BIT_STRING *key = X509_get0_pubkey_bitstr(x);
    if (!key) return 0;
    return EVP_Digest(key->data, size_t(key->length), out, len, md, nullptr);
}

ASN1_OCTET_STRING *X509_digest_sig(const X509 *cert, EVP_MD **md_used, int *md_is_fallback) {
    if (md_used) *md_used = nullptr;
    if (md_is_fallback) *md_is_fallback = 0;
    if (!cert) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    int32_t mdnid, pknid;
    if (!OBJ_sigid_to_algs(X509_get_signature_nid(cert), &mdnid, &pknid))
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNKNOWN_SIGID_ALGS, nullptr);
    // md owns a fetched digest (freeing the built-in legacy one that may
    // take its place is a no-op).
    md_handle md;
    if (mdnid != 0) {
        const char *name = OBJ_nid2shortname(mdnid);
        ERR_place_mark();
        md.reset(EVP_MD_fetch(cert->libctx, name, cert->propq));
        if (!md) md.reset(const_cast<EVP_MD *>(EVP_get_digestbyname(name)));
        ERR_unwind_to_mark();
        if (!md) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM, nullptr);
    } else if (pknid == kNidRsaPss) {
        vnr::handle<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free> pss(vnr_rsa_pss_decode(&cert->sig_alg));
        const EVP_MD *pssmd = nullptr, *mgf1md = nullptr;
        int saltlen = 0, trailer = 0;
        if (!pss || !vnr_rsa_pss_get_param_unverified(pss.get(), &pssmd, &mgf1md, &saltlen, &trailer) || !pssmd)
            VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM, nullptr);
        md.reset(EVP_MD_fetch(cert->libctx, EVP_MD_get0_name(pssmd), cert->propq));
        if (!md) return nullptr;
    } else if (pknid != 0) {
        const char *name = pknid == kNidEd25519 ? "SHA512" : pknid == kNidEd448 ? "SHAKE256" : "SHA256";
        md.reset(EVP_MD_fetch(cert->libctx, name, cert->propq));
        if (!md) return nullptr;
        if (md_is_fallback) *md_is_fallback = 1;
    } else {
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM, nullptr);
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_MD_xof(md.get())) {
        if (!digest_xof(cert, md.get(), hash)) return nullptr;
        len = kXofBytes;
    } else if (!X509_digest(cert, md.get(), hash, &len)) {
        return nullptr;
    }
    vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> out(ASN1_OCTET_STRING_new());
    if (!out || !ASN1_OCTET_STRING_assign(out.get(), hash, int(len))) return nullptr;
    if (md_used) *md_used = md.release();
    return out.release();
}

// ---- certificates over transports ---------------------------------------------

X509 *d2i_X509_bio(BIO *bp, X509 **x) {
    return reinterpret_cast<X509 *>(ASN1_item_decode_bio(X509_item(), bp, reinterpret_cast<ASN1_VALUE **>(x)));
}

int i2d_X509_bio(BIO *bp, const X509 *x) { return ASN1_item_i2d_bio(X509_item(), bp, x); }

X509 *X509_load_http(const char *url, BIO *bio, BIO *rbio, int timeout) {
    return reinterpret_cast<X509 *>(load_http(url, bio, rbio, timeout, X509_item(), kMaxCertResponse));
}

// ---- revocation lists ----------------------------------------------------------

int X509_CRL_sign(X509_CRL *x, EVP_PKEY *pkey, const EVP_MD *md) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    x->crl.enc.modified = 1;
    return ASN1_item_sign_ex(X509_CRL_INFO_item(), &x->crl.sig_alg, &x->sig_alg, &x->signature, &x->crl, nullptr,
                             pkey, md, x->libctx, x->propq);
}

int X509_CRL_sign_ctx(X509_CRL *x, EVP_MD_CTX *ctx) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    x->crl.enc.modified = 1;
    return ASN1_item_sign_ctx(X509_CRL_INFO_item(), &x->crl.sig_alg, &x->sig_alg, &x->signature, &x->crl, ctx);
}

int X509_CRL_digest(const X509_CRL *data, const EVP_MD *type, unsigned char *md, unsigned int *len) {
    if (!type) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (EVP_MD_is_a(type, "SHA1") && (data->flags & EXFLAG_SET) && !(data->flags & EXFLAG_NO_FINGERPRINT)) {
        memcpy(md, data->sha1_hash, sizeof data->sha1_hash);
        if (len) *len = sizeof data->sha1_hash;
        return 1;
    }
    return ASN1_item_hash_ex(X509_CRL_item(), type, data, md, len, data->libctx, data->propq);
}

X509_CRL *d2i_X509_CRL_bio(BIO *bp, X509_CRL **crl) {
    return reinterpret_cast<X509_CRL *>(
        ASN1_item_decode_bio(X509_CRL_item(), bp, reinterpret_cast<ASN1_VALUE **>(crl)));
}

int i2d_X509_CRL_bio(BIO *bp, const X509_CRL *crl) { return ASN1_item_i2d_bio(X509_CRL_item(), bp, crl); }

X509_CRL *X509_CRL_load_http(const char *url, BIO *bio, BIO *rbio, int timeout) {
    return reinterpret_cast<X509_CRL *>(load_http(url, bio, rbio, timeout, X509_CRL_item(), kMaxCrlResponse));
}

int X509_NAME_digest(const X509_NAME *data, const EVP_MD *type, unsigned char *md, unsigned int *len) {
    return ASN1_item_hash(X509_NAME_item(), type, data, md, len);
}

}  // extern "C"
