// Comparisons and hashes of certificates, certificate stacks with their add
// flags, the match of a private key with a certificate, and the Suite B
// checks of chains and revocation lists (RFC 6460 section 3.1).
//
// Not constant time: certificates and public keys are public data.

#include "dravik/x509_cmp.h"

#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_name.h"
#include "dravik/x509err.h"
#include "dravik/x509v3_cache.h"
#include "internal/endian.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "internal/x509.h"

#include <cstring>

namespace {

constexpr int32_t kNidP256 = 415;
constexpr int32_t kNidP384 = 715;
constexpr int32_t kNidEcdsaSha256 = 794;
constexpr int32_t kNidEcdsaSha384 = 795;

void free_bytes(unsigned char *p) { VNR_free(p); }
using der_owner = vnr::handle<unsigned char, free_bytes>;

int sign_of(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Shorter first, then the bytes.
int cmp_bytes(const unsigned char *a, long alen, const unsigned char *b, long blen) {
    if (alen != blen) return alen < blen ? -1 : 1;
    if (alen == 0) return 0;
    return sign_of(std::memcmp(a, b, size_t(alen)));
}

bool has_fingerprint(const X509 *x) {
    return (x->extension_flags & (EXFLAG_SET | EXFLAG_NO_FINGERPRINT)) == EXFLAG_SET;
}

bool tbs_current(const X509 *x) { return x->cert_info.enc.enc != nullptr && !x->cert_info.enc.modified; }

// The first four digest bytes as a little-endian number (on both legs).
unsigned long hash_le32(const unsigned char *md) {
    return (unsigned long)vnr::load_le32(md);
}

}  // namespace

extern "C" X509_NAME *X509_get_issuer_name(const X509 *a) { return a->cert_info.issuer; }
extern "C" X509_NAME *X509_get_subject_name(const X509 *a) { return a->cert_info.subject; }
extern "C" ASN1_INTEGER *X509_get_serialNumber(X509 *a) { return &a->cert_info.serialNumber; }
extern "C" const ASN1_INTEGER *X509_get0_serialNumber(const X509 *a) { return &a->cert_info.serialNumber; }
extern "C" EVP_PKEY *X509_get0_pubkey(const X509 *x) {
    return x == nullptr ? nullptr : X509_PUBKEY_get0(x->cert_info.key);
}
extern "C" EVP_PKEY *X509_get_pubkey(X509 *x) {
    return x == nullptr ? nullptr : X509_PUBKEY_get(x->cert_info.key);
}

extern "C" int X509_issuer_and_serial_cmp(const X509 *a, const X509 *b) {
    if (b == nullptr) return a != nullptr ? 1 : 0;
    if (a == nullptr) return -1;
    int ret = ASN1_INTEGER_compare(&a->cert_info.serialNumber, &b->cert_info.serialNumber);
    if (ret != 0) return sign_of(ret);
    return X509_NAME_cmp(a->cert_info.issuer, b->cert_info.issuer);
}

extern "C" int X509_issuer_name_cmp(const X509 *a, const X509 *b) {
    return X509_NAME_cmp(a->cert_info.issuer, b->cert_info.issuer);
}

extern "C" int X509_subject_name_cmp(const X509 *a, const X509 *b) {
    return X509_NAME_cmp(a->cert_info.subject, b->cert_info.subject);
}

extern "C" int X509_CRL_cmp(const X509_CRL *a, const X509_CRL *b) {
    return X509_NAME_cmp(X509_CRL_get_issuer(a), X509_CRL_get_issuer(b));
}

extern "C" unsigned long X509_issuer_name_hash(X509 *x) {
    return X509_NAME_hash_ex(x->cert_info.issuer, nullptr, nullptr, nullptr);
}

extern "C" unsigned long X509_subject_name_hash(X509 *x) {
    return X509_NAME_hash_ex(x->cert_info.subject, nullptr, nullptr, nullptr);
}

extern "C" unsigned long X509_issuer_name_hash_old(X509 *x) { return X509_NAME_hash_old(x->cert_info.issuer); }

extern "C" unsigned long X509_subject_name_hash_old(X509 *x) { return X509_NAME_hash_old(x->cert_info.subject); }

extern "C" unsigned long X509_issuer_and_serial_hash(X509 *a) {
    char *text = X509_NAME_oneline(a->cert_info.issuer, nullptr, 0);
    if (text == nullptr) return 0;
    vnr::scope_exit free_text([&] { VNR_free(text); });
    EVP_MD *md = EVP_MD_fetch(a->libctx, "MD5", a->propq);
    if (md == nullptr) return 0;
    vnr::scope_exit free_md([&] { EVP_MD_free(md); });
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) return 0;
    vnr::scope_exit free_ctx([&] { EVP_MD_CTX_free(ctx); });
    unsigned char digest[EVP_MAX_MD_SIZE];
    const ASN1_INTEGER *serial = &a->cert_info.serialNumber;
    if (!EVP_DigestInit_ex(ctx, md, nullptr) || !EVP_DigestUpdate(ctx, text, std::strlen(text)) ||
        !EVP_DigestUpdate(ctx, serial->data, size_t(serial->length)) ||
        !EVP_DigestFinal_ex(ctx, digest, nullptr))
        return 0;
    return hash_le32(digest);
}

// Equal fingerprints decide nothing on their own once a signed part has
// been changed since it was decoded (or when a fingerprint is missing): the
// certificates are then compared by their current DER, encoded afresh.  Two
// different certificates are never reported as the same one.
extern "C" int X509_cmp(const X509 *a, const X509 *b) {
    if (a == b) return 0;
    // Fills both caches, and with them the fingerprints.
    X509_check_purpose(const_cast<X509 *>(a), -1, 0);
    X509_check_purpose(const_cast<X509 *>(b), -1, 0);
    bool fingerprints = has_fingerprint(a) && has_fingerprint(b);
    if (fingerprints) {
        int ret = std::memcmp(a->sha1_hash, b->sha1_hash, sizeof(a->sha1_hash));
        if (ret != 0) return sign_of(ret);
    }
    if (fingerprints && tbs_current(a) && tbs_current(b))
        return cmp_bytes(a->cert_info.enc.enc, a->cert_info.enc.len, b->cert_info.enc.enc, b->cert_info.enc.len);
    unsigned char *der_a = nullptr, *der_b = nullptr;
    int len_a = i2d_X509(a, &der_a);
    der_owner own_a(der_a);
    int len_b = i2d_X509(b, &der_b);
    der_owner own_b(der_b);
    // A certificate that cannot be encoded is equal to no other one.
    if (len_a <= 0 || len_b <= 0) return len_a <= 0 ? -1 : 1;
    return cmp_bytes(der_a, len_a, der_b, len_b);
}

extern "C" X509 *X509_find_by_issuer_and_serial(VELNOR_SK *sk, const X509_NAME *name, const ASN1_INTEGER *serial) {
    if (sk == nullptr) return nullptr;
    for (int i = 0; i < VELNOR_sk_count(sk); ++i) {
        auto *x = static_cast<X509 *>(VELNOR_sk_get(sk, i));
        if (ASN1_INTEGER_compare(&x->cert_info.serialNumber, serial) == 0 &&
            X509_NAME_cmp(x->cert_info.issuer, name) == 0)
            return x;
    }
    return nullptr;
}

extern "C" X509 *X509_find_by_subject(VELNOR_SK *sk, const X509_NAME *name) {
    for (int i = 0; i < VELNOR_sk_count(sk); ++i) {
        auto *x = static_cast<X509 *>(VELNOR_sk_get(sk, i));
        if (X509_NAME_cmp(x->cert_info.subject, name) == 0) return x;
    }
    return nullptr;
}

extern "C" int X509_add_cert(VELNOR_SK *sk, X509 *cert, int flags) {
    if (sk == nullptr) {
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    }
    if (cert == nullptr) return 0;
    if (flags & X509_ADD_FLAG_NO_DUP) {
        for (int i = 0; i < VELNOR_sk_count(sk); ++i) {
            auto *other = static_cast<const X509 *>(VELNOR_sk_get(sk, i));
            if (other == cert || X509_cmp(other, cert) == 0) return 1;
        }
    }
    if (flags & X509_ADD_FLAG_NO_SS) {
        int ss = X509_self_signed(cert, 0);
        if (ss != 0) return ss > 0 ? 1 : 0;
    }
    if ((flags & X509_ADD_FLAG_UP_REF) && !X509_up_ref(cert)) return 0;
    int inserted = (flags & X509_ADD_FLAG_PREPEND) ? VELNOR_sk_prepend(sk, cert) : VELNOR_sk_append(sk, cert);
    if (inserted <= 0) {
        if (flags & X509_ADD_FLAG_UP_REF) X509_free(cert);
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    }
    return 1;
}

extern "C" int vnr_x509_add_cert_new(VELNOR_SK **sk, X509 *cert, int flags) {
    if (*sk == nullptr && (*sk = VELNOR_sk_create_empty()) == nullptr) {
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    }
    return X509_add_cert(*sk, cert, flags);
}

extern "C" int vnr_x509_add_certs_to_new(VELNOR_SK **sk, VELNOR_SK *certs, int flags) {
    int n = VELNOR_sk_count(certs);
    // From the last to the first when prepending, so that the list keeps
    // its order at the front.
    for (int i = 0; i < n; ++i) {
        int j = (flags & X509_ADD_FLAG_PREPEND) ? n - 1 - i : i;
        if (!vnr_x509_add_cert_new(sk, static_cast<X509 *>(VELNOR_sk_get(certs, j)), flags)) return 0;
    }
    return 1;
}

extern "C" int X509_add_certs(VELNOR_SK *sk, VELNOR_SK *certs, int flags) {
    if (sk == nullptr) {
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    }
    return vnr_x509_add_certs_to_new(&sk, certs, flags);
}

extern "C" VELNOR_SK *X509_chain_up_ref(VELNOR_SK *chain) {
    VELNOR_SK *ret = VELNOR_sk_copy(chain);
    if (ret == nullptr) return nullptr;
    for (int i = 0; i < VELNOR_sk_count(ret); ++i) {
        if (X509_up_ref(static_cast<X509 *>(VELNOR_sk_get(ret, i)))) continue;
        while (--i >= 0) X509_free(static_cast<X509 *>(VELNOR_sk_get(ret, i)));
        VELNOR_sk_destroy(ret);
        return nullptr;
    }
    return ret;
}

extern "C" int vnr_x509_check_private_key(const EVP_PKEY *x, const EVP_PKEY *pkey) {
    if (x == nullptr) {
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    }
    switch (EVP_PKEY_eq(x, pkey)) {
    case 1: return 1;
    case 0: VNR_RAISE(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH); break;
    case -1: VNR_RAISE(ERR_LIB_X509, X509_R_KEY_TYPE_MISMATCH); break;
    case -2: VNR_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_KEY_TYPE); break;
    default: break;
    }
    return 0;
}

extern "C" int X509_check_private_key(const X509 *cert, const EVP_PKEY *pkey) {
    const EVP_PKEY *key = cert == nullptr ? nullptr : X509_PUBKEY_get0(cert->cert_info.key);
    if (key == nullptr) {
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY, 0);
    }
    return vnr_x509_check_private_key(key, pkey);
}

// The Suite B key test (RFC 6460 section 3.1): an EC key on P-256 or P-384
// whose signature, when given, uses the hash of its level.  Seeing P-384
// removes the 128-bit-only bit from the working flags, so that no P-256
// key may sign above it.
extern "C" int vnr_suiteb_check_key(const EVP_PKEY *pkey, int sign_nid, unsigned long *pflags) {
    if (pkey == nullptr || !EVP_PKEY_is_a(pkey, "EC")) return X509_V_ERR_SUITE_B_INVALID_ALGORITHM;
    char group[80];
    size_t group_len = 0;
    if (!EVP_PKEY_get_group_name(pkey, group, sizeof(group), &group_len)) return X509_V_ERR_SUITE_B_INVALID_CURVE;
    int32_t curve = OBJ_text2nid(group);
    if (curve == kNidP384) {
        if (sign_nid != -1 && sign_nid != kNidEcdsaSha384) return X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM;
        if (!(*pflags & X509_V_FLAG_SUITEB_192_LOS)) return X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED;
        *pflags &= ~(unsigned long)X509_V_FLAG_SUITEB_128_LOS_ONLY;
        return X509_V_OK;
    }
    if (curve == kNidP256) {
        if (sign_nid != -1 && sign_nid != kNidEcdsaSha256) return X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM;
        if (!(*pflags & X509_V_FLAG_SUITEB_128_LOS_ONLY)) return X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED;
        return X509_V_OK;
    }
    return X509_V_ERR_SUITE_B_INVALID_CURVE;
}

extern "C" int X509_chain_check_suiteb(int *perror_depth, X509 *x, VELNOR_SK *chain, unsigned long flags) {
    if (!(flags & X509_V_FLAG_SUITEB_128_LOS)) return X509_V_OK;
    unsigned long tflags = flags;
    int i = 0;
    if (x == nullptr) {
        x = static_cast<X509 *>(VELNOR_sk_get(chain, 0));
        i = 1;
    }
    // Without a chain (a DANE end entity): the key alone.
    if (chain == nullptr) return vnr_suiteb_check_key(X509_get0_pubkey(x), -1, &tflags);

    int rv = X509_V_OK;
    if (X509_get_version(x) != 2) {
        rv = X509_V_ERR_SUITE_B_INVALID_VERSION;
        i = 0;
    } else if ((rv = vnr_suiteb_check_key(X509_get0_pubkey(x), -1, &tflags)) != X509_V_OK) {
        i = 0;
    } else {
        // Each certificate's key against the signature of the one below it.
        for (; i < VELNOR_sk_count(chain); ++i) {
            int sign_nid = X509_get_signature_nid(x);
            x = static_cast<X509 *>(VELNOR_sk_get(chain, i));
            if (X509_get_version(x) != 2) {
                rv = X509_V_ERR_SUITE_B_INVALID_VERSION;
                break;
            }
            if ((rv = vnr_suiteb_check_key(X509_get0_pubkey(x), sign_nid, &tflags)) != X509_V_OK) break;
        }
        // The trust anchor's own signature (the index is then one past it).
        if (rv == X509_V_OK) rv = vnr_suiteb_check_key(X509_get0_pubkey(x), X509_get_signature_nid(x), &tflags);
    }
    if (rv == X509_V_OK) return X509_V_OK;
    // A bad signature algorithm or level lies with the certificate below,
    // whose signature it is.
    if ((rv == X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM || rv == X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED) && i > 0)
        --i;
    // A P-384 key seen above a P-256 signer.
    if (rv == X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED && flags != tflags) rv = X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256;
    if (perror_depth != nullptr) *perror_depth = i;
    return rv;
}

extern "C" int X509_CRL_check_suiteb(X509_CRL *crl, EVP_PKEY *pk, unsigned long flags) {
    if (!(flags & X509_V_FLAG_SUITEB_128_LOS)) return X509_V_OK;
    return vnr_suiteb_check_key(pk, X509_CRL_get_signature_nid(crl), &flags);
}
