// The fields of a certificate: setters (which mark the cached encoding of
// the signed part modified, so the next encoding is built from the
// fields), getters, and the signature summary the extension cache fills.

#include "internal/x509.h"

#include "dravik/err.h"
#include "dravik/objects.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"

#include <climits>

namespace {

// Changes and reads certificate fields in place, and derives a summary of the signature's
// strength. Setters alter cert_info and raise enc.modified once the change has succeeded, while
// getters mostly lend pointers into the certificate. The summary is worked out from the outer
// signature algorithm, stored in sig_info, and read back after X509_check_purpose has had the
// chance to fill it. Its valid flag is set last, so a summary abandoned halfway reads as invalid.
constexpr int kNidMd5 = 4;
constexpr int kNidSha1 = 64;
constexpr int kNidSha256 = 672;
constexpr int kNidSha384 = 673;
constexpr int kNidSha512 = 674;
constexpr int kNidGost94 = 809;

void mark_modified(X509 *x) { x->cert_info.enc.modified = 1; }

}  // namespace

extern "C" {

// ---- setters --------------------------------------------------------------

int X509_set_version(X509 *x, long version) {
    if (!x) return 0;
    // Setting the version already present keeps the cached encoding.
    if (version == X509_get_version(x)) return 1;
    // Version 0 is the ASN.1 default, and DER leaves defaults out, so the field is removed rather
    // than set to 0. Version 3 is stored as the integer 2.
    if (version == 0) {
        ASN1_INTEGER_free(x->cert_info.version);
        x->cert_info.version = nullptr;
        mark_modified(x);
        return 1;
    }
    if (!x->cert_info.version) {
        x->cert_info.version = ASN1_INTEGER_new();
        if (!x->cert_info.version) return 0;
    }
    if (!ASN1_INTEGER_assign_long(x->cert_info.version, version)) return 0;
    mark_modified(x);
    return 1;
}

int X509_set_serialNumber(X509 *x, ASN1_INTEGER *serial) {
    if (!x) return 0;
    ASN1_INTEGER *in = &x->cert_info.serialNumber;
    // The serial is embedded in the certificate, so its contents are copied and the caller keeps
    // its own. If the caller passes the embedded serial itself, perhaps edited in place, the copy
    // is skipped but the flag is still raised.
    if (in != serial && !ASN1_STRING_copy_into(in, serial)) return 0;
    mark_modified(x);
    return 1;
}

int X509_set_issuer_name(X509 *x, const X509_NAME *name) {
    if (!x || !X509_NAME_set(&x->cert_info.issuer, name)) return 0;
    mark_modified(x);
    return 1;
}

int X509_set_subject_name(X509 *x, const X509_NAME *name) {
    if (!x || !X509_NAME_set(&x->cert_info.subject, name)) return 0;
    mark_modified(x);
    return 1;
}

// Replaces the time in *slot with a copy of tm; a null tm clears the slot, and modified may be
// null.
int vnr_x509_set1_time(int32_t *modified, ASN1_TIME **slot, const ASN1_TIME *tm) {
    // The same object needs no copy, and the modified flag is left alone.
    if (*slot == tm) return 1;
    ASN1_TIME *copy = tm ? ASN1_TIME_dup(tm) : nullptr;
    // The copy is made before the old time is freed, so a failed allocation leaves the slot
    // unchanged.
    if (tm && !copy) return 0;
    ASN1_TIME_free(*slot);
    *slot = copy;
    if (modified) *modified = 1;
    return 1;
}

int X509_set1_notBefore(X509 *x, const ASN1_TIME *tm) {
    // Null is refused here because the helper would take it as a request to clear the field, and a
    // validity needs both times.
    if (!x || !tm) return 0;
    return vnr_x509_set1_time(&x->cert_info.enc.modified, &x->cert_info.validity.notBefore, tm);
}

int X509_set1_notAfter(X509 *x, const ASN1_TIME *tm) {
    if (!x || !tm) return 0;
    return vnr_x509_set1_time(&x->cert_info.enc.modified, &x->cert_info.validity.notAfter, tm);
}

int X509_set_pubkey(X509 *x, EVP_PKEY *pkey) {
    if (!x) return 0;
    if (!X509_PUBKEY_set(&x->cert_info.key, pkey)) return 0;
    mark_modified(x);
    return 1;
}

// ---- getters --------------------------------------------------------------

long X509_get_version(const X509 *x) {
    if (!x->cert_info.version) return 0;
    // Any value may have been decoded or set; one that does not fit a long
    // (32 bits on the PowerPC leg) reads as -1, quietly.
    int64_t v;
    // Errors from a failed read are dropped, leaving -1 as the only sign.
    ERR_place_mark();
    const int ok = ASN1_INTEGER_read_int64(&v, x->cert_info.version);
    ERR_unwind_to_mark();
    if (!ok || v < LONG_MIN || v > LONG_MAX) return -1;
    return static_cast<long>(v);
}

const ASN1_TIME *X509_get0_notBefore(const X509 *x) { return x->cert_info.validity.notBefore; }
// Lets the caller change the time in place, which raises no modified flag; X509_sign raises it
// before encoding.
ASN1_TIME *X509_getm_notBefore(const X509 *x) { return x->cert_info.validity.notBefore; }
const ASN1_TIME *X509_get0_notAfter(const X509 *x) { return x->cert_info.validity.notAfter; }
ASN1_TIME *X509_getm_notAfter(const X509 *x) { return x->cert_info.validity.notAfter; }

X509_PUBKEY *X509_get_X509_PUBKEY(const X509 *x) { return x->cert_info.key; }

ASN1_BIT_STRING *X509_get0_pubkey_bitstr(const X509 *x) {
    if (!x || !x->cert_info.key) return nullptr;
    return vnr_x509_pubkey_bitstr(x->cert_info.key);
}

const VELNOR_SK *X509_get0_extensions(const X509 *x) { return x->cert_info.extensions; }

// Either output may be null. The identifiers are lent, and are null when the certificate has none.
void X509_get0_uids(const X509 *x, const ASN1_BIT_STRING **piuid, const ASN1_BIT_STRING **psuid) {
    if (piuid) *piuid = x->cert_info.issuerUID;
    if (psuid) *psuid = x->cert_info.subjectUID;
}

// The algorithm inside the signed part; X509_get0_signature gives the outer one. X509_verify
// returns 0 when the two differ.
const X509_ALGOR *X509_get0_tbs_sigalg(const X509 *x) { return &x->cert_info.signature; }

void X509_get0_signature(const ASN1_BIT_STRING **psig, const X509_ALGOR **palg, const X509 *x) {
    if (psig) *psig = &x->signature;
    if (palg) *palg = &x->sig_alg;
}

int X509_get_signature_nid(const X509 *x) { return OBJ_object2nid(x->sig_alg.algorithm); }

int X509_get_signature_type(const X509 *x) { return EVP_PKEY_type(X509_get_signature_nid(x)); }

// ---- signature summary ----------------------------------------------------

int X509_SIG_INFO_get(const X509_SIG_INFO *siginf, int *mdnid, int *pknid, int *secbits, uint32_t *flags) {
    if (mdnid) *mdnid = siginf->mdnid;
    if (pknid) *pknid = siginf->pknid;
    if (secbits) *secbits = siginf->secbits;
    if (flags) *flags = siginf->flags;
    // The outputs are written even for an invalid summary, so this result decides whether they
    // mean anything.
    return (siginf->flags & X509_SIG_INFO_VALID) ? 1 : 0;
}

void X509_SIG_INFO_set(X509_SIG_INFO *siginf, int mdnid, int pknid, int secbits, uint32_t flags) {
    siginf->mdnid = mdnid;
    siginf->pknid = pknid;
    siginf->secbits = secbits;
    siginf->flags = flags;
}

int X509_get_signature_info(X509 *x, int *mdnid, int *pknid, int *secbits, uint32_t *flags) {
    // Purpose -1 tests no purpose; the call is made to fill the extension cache, sig_info with it.
    // Its result is ignored because a failure shows as a missing valid flag.
    X509_check_purpose(x, -1, -1);
    return X509_SIG_INFO_get(&x->sig_info, mdnid, pknid, secbits, flags);
}

int vnr_x509_sig_info_init(X509 *x) {
    X509_SIG_INFO *siginf = &x->sig_info;
    // Reset first, so an early return leaves strength -1 and no flags instead of old values.
    siginf->mdnid = 0;
    siginf->pknid = 0;
    siginf->secbits = -1;
    siginf->flags = 0;
    int32_t mdnid, pknid;
    // A missing key type is an error, but a missing digest is not: it leads to case 0 below.
    if (!OBJ_sigid_to_algs(OBJ_object2nid(x->sig_alg.algorithm), &mdnid, &pknid) || pknid == 0)
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNKNOWN_SIGID_ALGS, 0);
    siginf->mdnid = mdnid;
    siginf->pknid = pknid;
    switch (mdnid) {
    case 0: {
        // The algorithm has no separate digest (RSA-PSS, EdDSA, ML-DSA):
        // the key method says, else the key's own strength.
        ENGINE *e = nullptr;
        const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup(&e, pknid);
        ENGINE_finish(e);
        // On success the method has filled in the summary itself, so the fallback is skipped.
        // Flags are ORed in further down, which keeps those it set.
        if (ameth && ameth->siginf_set && ameth->siginf_set(siginf, &x->sig_alg, &x->signature)) break;
        EVP_PKEY *pubkey = x->cert_info.key ? X509_PUBKEY_get0(x->cert_info.key) : nullptr;
        if (!pubkey) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_ERROR_USING_SIGINF_SET, 0);
        siginf->secbits = EVP_PKEY_get_security_bits(pubkey);
        if (siginf->secbits == 0) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_ERROR_USING_SIGINF_SET, 0);
        break;
    }
    case kNidSha1:
        // Collision attacks: about 2^63 (SHAttered).
        siginf->secbits = 63;
        break;
    case kNidMd5:
        // Also below the general rule, which would give 16 * 4 = 64.
        siginf->secbits = 39;
        break;
    case kNidGost94:
        siginf->secbits = 105;
        break;
    default: {
        const EVP_MD *md = EVP_get_digestbyname(OBJ_nid2shortname(mdnid));
        if (!md) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_ERROR_GETTING_MD_BY_NID, 0);
        const int mdsize = EVP_MD_get_size(md);
        if (mdsize <= 0) return 0;
        // Collision strength is half the output bits, or 4 per byte: SHA-256 has 32 bytes, giving
        // 128.
        siginf->secbits = mdsize * 4;
        break;
    }
    }
    // Tests the digest named by the algorithm, so for mdnid 0 the TLS flag can come only from the
    // key method.
    switch (mdnid) {
    case kNidSha1:
    case kNidSha256:
    case kNidSha384:
    case kNidSha512:
        siginf->flags |= X509_SIG_INFO_TLS;
        break;
    default:
        break;
    }
    siginf->flags |= X509_SIG_INFO_VALID;
    return 1;
}

}  // extern "C"
