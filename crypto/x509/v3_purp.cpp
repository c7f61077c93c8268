// The per-certificate extension cache and the issuer checks (RFC 5280
// sections 4.2.1.1-4.2.1.3, 4.2.1.9, 4.2.1.12, 4.2.1.13).
//
// The cache is filled once, under the certificate's own lock: the flag word,
// the usage bit sets, the path length, the owned decoded values and the
// SHA-1 fingerprint.  Once filled, extensions_cached is 1 (stored with
// release order after every other cache field), and readers that see it
// read the fields without the lock.
//
// Not constant time: certificates are public data.

#include "dravik/x509v3_cache.h"

#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "dravik/x509_proxy.h"
#include "dravik/x509err.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_addr.h"
#include "dravik/x509v3err.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/pcy_tree.h"
#include "internal/x509.h"

#include <cstring>

namespace {

// Object numbers (crypto/objects/objects.txt).
constexpr int32_t kNidNsCertType = 71;
constexpr int32_t kNidSkid = 82;
constexpr int32_t kNidKeyUsage = 83;
constexpr int32_t kNidSan = 85;
constexpr int32_t kNidIan = 86;
constexpr int32_t kNidBasicConstraints = 87;
constexpr int32_t kNidPolicies = 89;
constexpr int32_t kNidAkid = 90;
constexpr int32_t kNidCrlDp = 103;
constexpr int32_t kNidExtKeyUsage = 126;
constexpr int32_t kNidServerAuth = 129;
constexpr int32_t kNidClientAuth = 130;
constexpr int32_t kNidCodeSign = 131;
constexpr int32_t kNidEmailProtect = 132;
constexpr int32_t kNidTimeStamp = 133;
constexpr int32_t kNidMsSgc = 137;
constexpr int32_t kNidNsSgc = 139;
constexpr int32_t kNidOcspSign = 180;
constexpr int32_t kNidIpAddrBlock = 290;
constexpr int32_t kNidAsNum = 291;
constexpr int32_t kNidDvcs = 297;
constexpr int32_t kNidNoCheck = 369;
constexpr int32_t kNidPolicyConstraints = 401;
constexpr int32_t kNidProxyCertInfo = 663;
constexpr int32_t kNidNameConstraints = 666;
constexpr int32_t kNidPolicyMappings = 747;
constexpr int32_t kNidInhibitAnyPolicy = 748;
constexpr int32_t kNidFreshest = 857;
constexpr int32_t kNidAnyEku = 910;
constexpr int32_t kNidRsaPss = 912;

// The extensions that may be critical without EXFLAG_CRITICAL, by NID in
// ascending order (binary search).
constexpr int32_t kSupportedNids[] = {
    kNidNsCertType,
    kNidKeyUsage,
    kNidSan,
    kNidBasicConstraints,
    kNidPolicies,
    kNidCrlDp,
    kNidExtKeyUsage,
    kNidIpAddrBlock,
    kNidAsNum,
    kNidNoCheck,
    kNidPolicyConstraints,
    kNidProxyCertInfo,
    kNidNameConstraints,
    kNidPolicyMappings,
    kNidInhibitAnyPolicy,
};

constexpr bool ascending() {
    for (size_t i = 1; i < sizeof(kSupportedNids) / sizeof(kSupportedNids[0]); ++i)
        if (kSupportedNids[i - 1] >= kSupportedNids[i]) return false;
    return true;
}
static_assert(ascending(), "the supported extensions must be sorted by NID");

bool supported_nid(int32_t nid) {
    size_t lo = 0, hi = sizeof(kSupportedNids) / sizeof(kSupportedNids[0]);
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (kSupportedNids[mid] == nid) return true;
        if (kSupportedNids[mid] < nid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

struct XkuBit {
    int32_t nid;
    uint32_t bit;
};
constexpr XkuBit kXkuBits[] = {
    {kNidServerAuth, XKU_SSL_SERVER}, {kNidClientAuth, XKU_SSL_CLIENT}, {kNidEmailProtect, XKU_SMIME},
    {kNidCodeSign, XKU_CODE_SIGN},    {kNidMsSgc, XKU_SGC},             {kNidNsSgc, XKU_SGC},
    {kNidOcspSign, XKU_OCSP_SIGN},    {kNidTimeStamp, XKU_TIMESTAMP},   {kNidDvcs, XKU_DVCS},
    {kNidAnyEku, XKU_ANYEKU},
};

constexpr int32_t kCrldpAllReasons = 0x807f;

void free_bytes(unsigned char *p) { VNR_free(p); }

int cached(const X509 *x) { return __atomic_load_n(&x->extensions_cached, __ATOMIC_ACQUIRE); }

// One extension decoded: the value, or null with *crit -1 when absent.
// A null value with *crit other than -1 is present but unusable (it failed
// to decode, or occurs more than once), which makes the certificate
// invalid.
void *decode(X509 *x, int32_t nid, int *crit) {
    *crit = -1;
    void *value = X509V3_get_d2i(x->cert_info.extensions, nid, crit, nullptr);
    if (value == nullptr && *crit != -1) x->extension_flags |= EXFLAG_INVALID;
    return value;
}

// The first directory name of a list of general names, or null.
X509_NAME *first_dirname(const GENERAL_NAMES *names) {
    for (int i = 0; i < VELNOR_sk_count(names); ++i) {
        auto *gen = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(names, i));
        if (gen->type == GEN_DIRNAME) return gen->d.directoryName;
    }
    return nullptr;
}

// A distribution point's reason mask, and the full name of a relative
// one: 1; 0 when the point names nothing (the certificate is then
// invalid); -1 when the relative name cannot be completed (the walk stops
// there, the certificate stays valid).
int setup_dp(const X509 *x, DIST_POINT *dp) {
    if (dp->distpoint == nullptr && VELNOR_sk_count(dp->CRLissuer) <= 0) {
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_INVALID_DISTPOINT, 0);
    }
    if (dp->reasons != nullptr) {
        int32_t mask = 0;
        if (dp->reasons->length > 0) mask = dp->reasons->data[0];
        if (dp->reasons->length > 1) mask |= int32_t(dp->reasons->data[1]) << 8;
        dp->dp_reasons = mask & kCrldpAllReasons;
    } else {
        dp->dp_reasons = kCrldpAllReasons;
    }
    if (dp->distpoint == nullptr || dp->distpoint->type != 1) return 1;
    // A name relative to the CRL issuer (RFC 5280 section 4.2.1.13): the
    // first directory name among the CRL issuers, else the certificate's
    // issuer.
    X509_NAME *iname = first_dirname(dp->CRLissuer);
    if (iname == nullptr) iname = x->cert_info.issuer;
    return DIST_POINT_set_dpname(dp->distpoint, iname) ? 1 : -1;
}

void setup_crldp(X509 *x) {
    int crit;
    x->crl_dist_points = static_cast<VELNOR_SK *>(decode(x, kNidCrlDp, &crit));
    for (int i = 0; i < VELNOR_sk_count(x->crl_dist_points); ++i) {
        int res = setup_dp(x, static_cast<DIST_POINT *>(VELNOR_sk_get(x->crl_dist_points, i)));
        if (res == 0) x->extension_flags |= EXFLAG_INVALID;
        if (res != 1) break;
    }
}

// The key algorithm of the subject's signature against the issuer's key:
// 0, 24, 76 or 77.
int sig_alg_matches_key(const EVP_PKEY *issuer_key, const X509 *subject) {
    if (issuer_key == nullptr) return X509_V_ERR_NO_ISSUER_PUBLIC_KEY;
    int32_t digest_nid, pkey_nid;
    if (!OBJ_sigid_to_algs(OBJ_object2nid(subject->cert_info.signature.algorithm), &digest_nid, &pkey_nid))
        return X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM;
    if (EVP_PKEY_is_a(issuer_key, OBJ_nid2shortname(pkey_nid))) return X509_V_OK;
    // An RSA key may sign with RSASSA-PSS (RFC 4055 section 3).
    if (pkey_nid == kNidRsaPss && EVP_PKEY_is_a(issuer_key, "RSA")) return X509_V_OK;
    return X509_V_ERR_SIGNATURE_ALGORITHM_MISMATCH;
}

const EVP_PKEY *pubkey_of(const X509 *x) { return X509_PUBKEY_get0(x->cert_info.key); }

void fingerprint(X509 *x) {
    unsigned char *der = nullptr;
    int len = i2d_X509(x, &der);
    if (len <= 0) {
        x->extension_flags |= EXFLAG_NO_FINGERPRINT;
        return;
    }
    vnr::handle<unsigned char, free_bytes> owner(der);
    EVP_MD *md = EVP_MD_fetch(x->libctx, "SHA1", x->propq);
    unsigned int mdlen = 0;
    if (md == nullptr || !EVP_Digest(der, size_t(len), x->sha1_hash, &mdlen, md, nullptr) ||
        mdlen != sizeof(x->sha1_hash))
        x->extension_flags |= EXFLAG_NO_FINGERPRINT;
    EVP_MD_free(md);
}

// A path length constraint, when present: a negative one raises "negative
// pathlen" and makes the certificate invalid; one that does not fit gives
// -1.
void read_pathlen(X509 *x, const ASN1_INTEGER *len, int32_t *out) {
    if (len == nullptr) return;
    if (ASN1_STRING_get_type(len) == V_ASN1_NEG_INTEGER) {
        VNR_RAISE(ERR_LIB_X509V3, X509V3_R_NEGATIVE_PATHLEN);
        x->extension_flags |= EXFLAG_INVALID;
        return;
    }
    int64_t v;
    *out = ASN1_INTEGER_read_int64(&v, len) && v <= INT32_MAX ? int32_t(v) : -1;
}

// Steps of the fill that only decode and record, in the order of the
// extension cache's rules; called with the certificate's write lock held.
void fill(X509 *x) {
    int crit;
    fingerprint(x);
    if (X509_get_version(x) == 0) x->extension_flags |= EXFLAG_V1;

    // Basic constraints (RFC 5280 section 4.2.1.9).
    x->path_length = -1;
    if (auto *bs = static_cast<BASIC_CONSTRAINTS *>(decode(x, kNidBasicConstraints, &crit))) {
        if (bs->ca) x->extension_flags |= EXFLAG_CA;
        read_pathlen(x, bs->pathlen, &x->path_length);
        x->extension_flags |= EXFLAG_BCONS;
        BASIC_CONSTRAINTS_free(bs);
    }

    // Proxy certificate information (RFC 3820 3.8): a proxy may be no CA
    // and carry no alternative names (3.5, 3.6).
    if (auto *pci = static_cast<PROXY_CERT_INFO_EXTENSION *>(decode(x, kNidProxyCertInfo, &crit))) {
        if ((x->extension_flags & EXFLAG_CA) || X509_get_ext_by_NID(x, kNidSan, -1) >= 0 ||
            X509_get_ext_by_NID(x, kNidIan, -1) >= 0)
            x->extension_flags |= EXFLAG_INVALID;
        // RFC 3820 3.8.1: INTEGER (0..MAX).  A negative value would read as
        // -1, "no limit", so it makes the certificate invalid as it does in
        // basic constraints.
        x->proxy_path_length = -1;
        read_pathlen(x, pci->pcPathLengthConstraint, &x->proxy_path_length);
        PROXY_CERT_INFO_EXTENSION_free(pci);
        x->extension_flags |= EXFLAG_PROXY;
    }

    // Key usage (RFC 5280 section 4.2.1.3).
    if (auto *usage = static_cast<ASN1_BIT_STRING *>(decode(x, kNidKeyUsage, &crit))) {
        x->key_usage = 0;
        if (usage->length > 0) x->key_usage = usage->data[0];
        if (usage->length > 1) x->key_usage |= uint32_t(usage->data[1]) << 8;
        x->extension_flags |= EXFLAG_KUSAGE;
        ASN1_BIT_STRING_free(usage);
        if (x->key_usage == 0) {
            VNR_RAISE(ERR_LIB_X509V3, X509V3_R_EMPTY_KEY_USAGE);
            x->extension_flags |= EXFLAG_INVALID;
        }
    }

    // Extended key usage (RFC 5280 section 4.2.1.12).
    x->ext_key_usage = 0;
    if (auto *eku = static_cast<VELNOR_SK *>(decode(x, kNidExtKeyUsage, &crit))) {
        x->extension_flags |= EXFLAG_XKUSAGE;
        for (int i = 0; i < VELNOR_sk_count(eku); ++i) {
            int32_t nid = OBJ_object2nid(static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(eku, i)));
            for (const XkuBit &row : kXkuBits)
                if (row.nid == nid) x->ext_key_usage |= row.bit;
        }
        EXTENDED_KEY_USAGE_free(eku);
    }

    if (auto *ns = static_cast<ASN1_BIT_STRING *>(decode(x, kNidNsCertType, &crit))) {
        x->ns_cert_type = ns->length > 0 ? ns->data[0] : 0;
        x->extension_flags |= EXFLAG_NSCERT;
        ASN1_BIT_STRING_free(ns);
    }

    x->subject_key_id = static_cast<ASN1_OCTET_STRING *>(decode(x, kNidSkid, &crit));
    x->authority_key_id = static_cast<AUTHORITY_KEYID *>(decode(x, kNidAkid, &crit));

    // Self-issued; self-signed when its own key could have made the
    // signature.
    if (X509_NAME_cmp(x->cert_info.subject, x->cert_info.issuer) == 0) {
        x->extension_flags |= EXFLAG_SI;
        if (X509_check_akid(x, x->authority_key_id) == X509_V_OK && sig_alg_matches_key(pubkey_of(x), x) == X509_V_OK)
            x->extension_flags |= EXFLAG_SS;
    }

    x->alt_names = static_cast<GENERAL_NAMES *>(decode(x, kNidSan, &crit));
    // Name constraints (RFC 5280 section 4.2.1.10).
    x->name_constraints = static_cast<NAME_CONSTRAINTS *>(decode(x, kNidNameConstraints, &crit));
    // The RFC 3779 address blocks and AS identifiers, read by path
    // validation and never written after this.
    x->ip_addr_blocks = static_cast<VELNOR_SK *>(decode(x, kNidIpAddrBlock, &crit));
    x->as_ids = static_cast<ASIdentifiers *>(decode(x, kNidAsNum, &crit));
    setup_crldp(x);

    for (int i = 0; i < X509v3_get_ext_count(x->cert_info.extensions); ++i) {
        X509_EXTENSION *ex = X509v3_get_ext(x->cert_info.extensions, i);
        int32_t nid = OBJ_object2nid(X509_EXTENSION_get_object(ex));
        if (nid == kNidFreshest) x->extension_flags |= EXFLAG_FRESHEST;
        if (!X509_EXTENSION_get_critical(ex)) continue;
        if (!X509_supported_extension(ex)) {
            x->extension_flags |= EXFLAG_CRITICAL;
            break;
        }
        switch (nid) {
        case kNidSkid: x->extension_flags |= EXFLAG_SKID_CRITICAL; break;
        case kNidSan: x->extension_flags |= EXFLAG_SAN_CRITICAL; break;
        case kNidBasicConstraints: x->extension_flags |= EXFLAG_BCONS_CRITICAL; break;
        case kNidAkid: x->extension_flags |= EXFLAG_AKID_CRITICAL; break;
        default: break;
        }
    }

    vnr_x509_sig_info_init(x);
}

// The CA test: 0, 1, 3, 4 or 5.
int check_ca(const X509 *x) {
    uint32_t f = x->extension_flags;
    if ((f & EXFLAG_KUSAGE) && !(x->key_usage & KU_KEY_CERT_SIGN)) return 0;
    if (f & EXFLAG_BCONS) return (f & EXFLAG_CA) ? 1 : 0;
    if ((f & (EXFLAG_V1 | EXFLAG_SS)) == (EXFLAG_V1 | EXFLAG_SS)) return 3;
    if (f & EXFLAG_KUSAGE) return 4;
    if ((f & EXFLAG_NSCERT) && (x->ns_cert_type & NS_ANY_CA)) return 5;
    return 0;
}

}  // namespace

extern "C" int vnr_x509v3_cache_extensions(X509 *x) {
    if (cached(x)) return (x->extension_flags & EXFLAG_INVALID) ? 0 : 1;
    vnr::write_lock guard(x->lock);
    if (!guard) return 0;
    // Another task may have filled it while this one waited for the lock;
    // an invalid certificate says so only once, when its cache is filled.
    if (x->extension_flags & EXFLAG_SET) return (x->extension_flags & EXFLAG_INVALID) ? 0 : 1;
    ERR_place_mark();
    fill(x);
    // The policy cache with it, so its invalid-policy mark is in the flag
    // word before the word is published.  A memory failure leaves it to
    // be built on first use.
    vnr_policy_cache_build_locked(x, 0);
    x->extension_flags |= EXFLAG_SET;
    __atomic_store_n(&x->extensions_cached, 1, __ATOMIC_RELEASE);
    // The reasons of the steps ("negative pathlen", "empty key usage",
    // "invalid distpoint", decoding failures) are dropped: only "invalid
    // certificate" stays.
    ERR_unwind_to_mark();
    guard.unlock();
    if (x->extension_flags & EXFLAG_INVALID) {
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_CERTIFICATE, 0);
    }
    return 1;
}

extern "C" int X509_supported_extension(X509_EXTENSION *ex) {
    int32_t nid = OBJ_object2nid(X509_EXTENSION_get_object(ex));
    return nid != 0 && supported_nid(nid) ? 1 : 0;
}

extern "C" uint32_t X509_get_extension_flags(X509 *x) {
    vnr_x509v3_cache_extensions(x);
    return x->extension_flags;
}

extern "C" uint32_t X509_get_key_usage(X509 *x) {
    if (!vnr_x509v3_cache_extensions(x)) return 0;
    return (x->extension_flags & EXFLAG_KUSAGE) ? x->key_usage : UINT32_MAX;
}

extern "C" uint32_t X509_get_extended_key_usage(X509 *x) {
    if (!vnr_x509v3_cache_extensions(x)) return 0;
    return (x->extension_flags & EXFLAG_XKUSAGE) ? x->ext_key_usage : UINT32_MAX;
}

extern "C" const ASN1_OCTET_STRING *X509_get0_subject_key_id(X509 *x) {
    if (!vnr_x509v3_cache_extensions(x)) return nullptr;
    return x->subject_key_id;
}

extern "C" const ASN1_OCTET_STRING *X509_get0_authority_key_id(X509 *x) {
    if (!vnr_x509v3_cache_extensions(x) || x->authority_key_id == nullptr) return nullptr;
    return x->authority_key_id->keyid;
}

extern "C" const GENERAL_NAMES *X509_get0_authority_issuer(X509 *x) {
    if (!vnr_x509v3_cache_extensions(x) || x->authority_key_id == nullptr) return nullptr;
    return x->authority_key_id->issuer;
}

extern "C" const ASN1_INTEGER *X509_get0_authority_serial(X509 *x) {
    if (!vnr_x509v3_cache_extensions(x) || x->authority_key_id == nullptr) return nullptr;
    return x->authority_key_id->serial;
}

extern "C" long X509_get_pathlen(X509 *x) {
    if (!vnr_x509v3_cache_extensions(x) || !(x->extension_flags & EXFLAG_BCONS)) return -1;
    return x->path_length;
}

extern "C" long X509_get_proxy_pathlen(X509 *x) {
    if (!vnr_x509v3_cache_extensions(x) || !(x->extension_flags & EXFLAG_PROXY)) return -1;
    return x->proxy_path_length;
}

extern "C" void X509_set_proxy_flag(X509 *x) {
    vnr::write_lock guard(x->lock);
    if (!guard) return;
    x->extension_flags |= EXFLAG_PROXY;
}

extern "C" void X509_set_proxy_pathlen(X509 *x, long l) {
    x->proxy_path_length = l < INT32_MIN || l > INT32_MAX ? -1 : int32_t(l);
}

extern "C" int X509_check_ca(X509 *x) {
    if (!vnr_x509v3_cache_extensions(x)) return 0;
    return check_ca(x);
}

extern "C" int X509_check_akid(const X509 *issuer, const AUTHORITY_KEYID *akid) {
    if (akid == nullptr) return X509_V_OK;
    if (akid->keyid != nullptr && issuer->subject_key_id != nullptr &&
        ASN1_OCTET_STRING_compare(akid->keyid, issuer->subject_key_id) != 0)
        return X509_V_ERR_AKID_SKID_MISMATCH;
    if (akid->serial != nullptr && ASN1_INTEGER_compare(&issuer->cert_info.serialNumber, akid->serial) != 0)
        return X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH;
    // Only the first directory name counts; it names the issuer's issuer.
    if (akid->issuer != nullptr) {
        X509_NAME *nm = first_dirname(akid->issuer);
        if (nm != nullptr && X509_NAME_cmp(nm, issuer->cert_info.issuer) != 0)
            return X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH;
    }
    return X509_V_OK;
}

extern "C" int vnr_x509_likely_issued(X509 *issuer, X509 *subject) {
    if (X509_NAME_cmp(issuer->cert_info.subject, subject->cert_info.issuer) != 0)
        return X509_V_ERR_SUBJECT_ISSUER_MISMATCH;
    if (!vnr_x509v3_cache_extensions(issuer) || !vnr_x509v3_cache_extensions(subject))
        return X509_V_ERR_UNSPECIFIED;
    int ret = X509_check_akid(issuer, subject->authority_key_id);
    if (ret != X509_V_OK) return ret;
    return sig_alg_matches_key(pubkey_of(issuer), subject);
}

extern "C" int vnr_x509_signing_allowed(const X509 *issuer, const X509 *subject) {
    bool has_ku = (issuer->extension_flags & EXFLAG_KUSAGE) != 0;
    if (subject->extension_flags & EXFLAG_PROXY) {
        if (has_ku && !(issuer->key_usage & KU_DIGITAL_SIGNATURE)) return X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE;
    } else if (has_ku && !(issuer->key_usage & KU_KEY_CERT_SIGN)) {
        return X509_V_ERR_KEYUSAGE_NO_CERTSIGN;
    }
    return X509_V_OK;
}

extern "C" int X509_check_issued(X509 *issuer, X509 *subject) {
    int ret = vnr_x509_likely_issued(issuer, subject);
    if (ret != X509_V_OK) return ret;
    return vnr_x509_signing_allowed(issuer, subject);
}

extern "C" int X509_self_signed(X509 *cert, int verify_signature) {
    EVP_PKEY *pkey = X509_PUBKEY_get0(cert->cert_info.key);
    if (pkey == nullptr) {
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY, -1);
    }
    if (!vnr_x509v3_cache_extensions(cert)) return -1;
    if (!(cert->extension_flags & EXFLAG_SS)) return 0;
    if (!verify_signature) return 1;
    return X509_verify(cert, pkey);
}
