// Signing and verifying certificates (RFC 5280 section 4.1.1.2: the
// signature covers the DER TBSCertificate, and the algorithm inside it must
// equal the outer one), their digests (with the cached SHA-1 fingerprint as
// a shortcut), the digest with the hash of the certificate's own signature
// algorithm that channel bindings use (RFC 5929 section 4.1), and the DER
// readers and writers of certificates over transports.

#include "internal/x509.h"

#include "dravik/asn1_sign.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/rsa_backend.h"

#include <cstring>

namespace {

// Flags of the extension cache read here.
constexpr uint32_t kExflagSet = 0x100;
constexpr uint32_t kExflagNoFingerprint = 0x100000;

constexpr int kNidRsaPss = 912;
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
    if (EVP_MD_is_a(md, "SHA1") && (x->extension_flags & kExflagSet) &&
        !(x->extension_flags & kExflagNoFingerprint)) {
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
        const EVP_MD *pssmd = nullptr;
        if (!pss || !vnr_rsa_pss_get_param_unverified(pss.get(), &pssmd, nullptr, nullptr, nullptr) || !pssmd)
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
    if (!X509_digest(cert, md.get(), hash, &len)) return nullptr;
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

}  // extern "C"
