// DANE matching (RFC 6698 section 2, RFC 7671) and raw-public-key
// validation (RFC 7250): TLSA records of the connection's DANE state
// against the chain's certificates, the DANE form of validation, bare
// DANE-TA public keys, and raw keys against DANE-EE SubjectPublicKeyInfo
// records.
//
// Not constant time: certificates, keys and TLSA records are public data.

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_time.h"
#include "dravik/x509err.h"
#include "internal/dane.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509_vfy.h"
#include "internal/x509_vfy_check.h"
#include "internal/x509_vpm.h"

#include <cstring>

namespace {

constexpr unsigned kNone = 0x100;  // no current usage, selector or matching type

void free_bytes(unsigned char *p) { VNR_free(p); }
using der_owner = vnr::handle<unsigned char, free_bytes>;

const DANE_TLSA_RECORD *record_at(const SSL_DANE *dane, int i) {
    return static_cast<const DANE_TLSA_RECORD *>(VELNOR_sk_get(dane->trecs, i));
}

// The table's digest and ordinal for a matching type; false for a type the
// table does not know (such a record is never used).
bool digest_of(const SSL_DANE *dane, unsigned mtype, const EVP_MD **md, unsigned *ord) {
    const DANE_DIGEST_TABLE *t = dane->dctx;
    if (t == nullptr) {
        *md = nullptr;
        *ord = 0;
        return mtype == DANETLS_MATCHING_FULL;
    }
    if (mtype > t->mdmax) return false;
    *md = t->mdevp != nullptr ? t->mdevp[mtype] : nullptr;
    *ord = t->mdord != nullptr ? t->mdord[mtype] : 0;
    return true;
}

// The bytes a record compares: the DER itself or its digest.
bool comparison_bytes(const EVP_MD *md, const unsigned char *der, unsigned derlen, unsigned char *mdbuf,
                      const unsigned char **cmp, unsigned *cmplen) {
    if (md == nullptr) {
        *cmp = der;
        *cmplen = derlen;
        return true;
    }
    unsigned n = 0;
    if (EVP_Digest(der, derlen, mdbuf, &n, md, nullptr) == 0) return false;
    *cmp = mdbuf;
    *cmplen = n;
    return true;
}

bool record_equals(const DANE_TLSA_RECORD *t, const unsigned char *cmp, unsigned cmplen) {
    return t->dlen == cmplen && (cmplen == 0 || std::memcmp(cmp, t->data, cmplen) == 0);
}

// The DER bytes a selector names (RFC 6698 section 2.1.2).
unsigned char *dane_i2d(X509 *cert, unsigned selector, unsigned *len) {
    unsigned char *buf = nullptr;
    int n;
    switch (selector) {
    case DANETLS_SELECTOR_CERT:
        n = i2d_X509(cert, &buf);
        break;
    case DANETLS_SELECTOR_SPKI:
        n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &buf);
        break;
    default:
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_BAD_SELECTOR, nullptr);
    }
    if (n < 0 || buf == nullptr) {
        VNR_free(buf);
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, nullptr);
    }
    *len = unsigned(n);
    return buf;
}

void dane_reset(SSL_DANE *dane) {
    X509_free(dane->mcert);
    dane->mcert = nullptr;
    dane->mtlsa = nullptr;
    dane->mdpth = -1;
    dane->pdpth = -1;
}

// The Suite B check of the target alone.
int check_leaf_suiteb(X509_STORE_CTX *ctx, X509 *cert) {
    const int err = X509_chain_check_suiteb(nullptr, cert, nullptr, ctx->param->flags);
    if (err == X509_V_OK) return 1;
    return vnr_x509_verify_cb_cert(ctx, cert, 0, err);
}

// A raw key's SubjectPublicKeyInfo against the DANE-EE(3) SPKI(1) records.
int dane_match_rpk(X509_STORE_CTX *ctx, EVP_PKEY *rpk) {
    SSL_DANE *dane = ctx->dane;
    unsigned char *raw = nullptr;
    const int len = i2d_PUBKEY(rpk, &raw);
    der_owner der(raw);
    if (len <= 0) return -1;

    unsigned char mdbuf[EVP_MAX_MD_SIZE];
    unsigned mtype = DANETLS_MATCHING_FULL;
    const unsigned char *cmp = der.get();
    unsigned cmplen = unsigned(len);
    for (int i = 0; i < VELNOR_sk_count(dane->trecs); i++) {
        const DANE_TLSA_RECORD *t = record_at(dane, i);
        if (t->usage != DANETLS_USAGE_DANE_EE || t->selector != DANETLS_SELECTOR_SPKI) continue;
        const EVP_MD *md;
        unsigned ord;
        if (!digest_of(dane, t->mtype, &md, &ord)) continue;
        if (t->mtype != mtype) {
            mtype = t->mtype;
            if (!comparison_bytes(md, der.get(), unsigned(len), mdbuf, &cmp, &cmplen)) return -1;
        }
        if (record_equals(t, cmp, cmplen)) {
            dane->mdpth = 0;
            dane->mtlsa = const_cast<DANE_TLSA_RECORD *>(t);
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int vnr_x509_dane_enabled(const X509_STORE_CTX *ctx) {
    return ctx->dane != nullptr && VELNOR_sk_count(ctx->dane->trecs) > 0 ? 1 : 0;
}

extern "C" int vnr_x509_dane_match_cert(X509_STORE_CTX *ctx, X509 *cert, int depth) {
    SSL_DANE *dane = ctx->dane;
    unsigned mask = depth == 0 ? DANETLS_EE_MASK : DANETLS_TA_MASK;
    // A certificate from the trust store can only meet PKIX usages; once a
    // record matched, only DANE usages can improve on it.
    if (depth >= ctx->num_untrusted) mask &= DANETLS_PKIX_MASK;
    if (dane->mdpth >= 0) mask &= ~DANETLS_PKIX_MASK;
    if ((dane->umask & mask) == 0) return 0;

    unsigned usage = kNone, selector = kNone, mtype = kNone, ordinal = 0;
    der_owner der;
    unsigned derlen = 0;
    unsigned char mdbuf[EVP_MAX_MD_SIZE];
    const unsigned char *cmp = nullptr;
    unsigned cmplen = 0;
    int matched = 0;
    for (int i = 0; i < VELNOR_sk_count(dane->trecs); i++) {
        const DANE_TLSA_RECORD *t = record_at(dane, i);
        // A usage beyond DANE-EE has no bit (and must not be shifted by).
        if (t->usage > DANETLS_USAGE_LAST || (mask & (1u << t->usage)) == 0) continue;
        const EVP_MD *md;
        unsigned ord;
        if (!digest_of(dane, t->mtype, &md, &ord)) continue;
        if (usage != t->usage) {
            usage = t->usage;
            mtype = kNone;
            ordinal = ord;
        }
        if (selector != t->selector) {
            der.reset(dane_i2d(cert, t->selector, &derlen));
            if (!der) return -1;
            selector = t->selector;
            mtype = kNone;
            ordinal = ord;
        } else if (t->mtype != DANETLS_MATCHING_FULL && ord < ordinal) {
            // Only the most preferred digest of a usage and selector is used.
            continue;
        }
        if (mtype != t->mtype) {
            mtype = t->mtype;
            if (!comparison_bytes(md, der.get(), derlen, mdbuf, &cmp, &cmplen)) return -1;
        }
        if (record_equals(t, cmp, cmplen)) {
            if ((DANETLS_DANE_MASK & (1u << usage)) != 0) matched = 1;
            if (matched != 0 || dane->mdpth < 0) {
                if (X509_up_ref(cert) == 0) return -1;
                X509_free(dane->mcert);
                dane->mcert = cert;
                dane->mdpth = depth;
                dane->mtlsa = const_cast<DANE_TLSA_RECORD *>(t);
            }
            break;
        }
    }
    return matched;
}

extern "C" int vnr_x509_dane_check_issuer(X509_STORE_CTX *ctx, int depth) {
    if (vnr_x509_dane_enabled(ctx) == 0 || depth < 1 || (ctx->dane->umask & DANETLS_TA_MASK) == 0)
        return X509_TRUST_UNTRUSTED;
    const int matched = vnr_x509_dane_match_cert(ctx, static_cast<X509 *>(VELNOR_sk_get(ctx->chain, depth)), depth);
    if (matched < 0) return -1;
    if (matched > 0) {
        // The matched certificate is the trust anchor: the certificates
        // below it, and only those, are untrusted.
        ctx->num_untrusted = depth;
        return X509_TRUST_TRUSTED;
    }
    return X509_TRUST_UNTRUSTED;
}

extern "C" int vnr_x509_check_dane_pkeys(X509_STORE_CTX *ctx) {
    SSL_DANE *dane = ctx->dane;
    const int num = ctx->num_untrusted;
    auto *cert = static_cast<X509 *>(VELNOR_sk_get(ctx->chain, num - 1));
    for (int i = 0; i < VELNOR_sk_count(dane->trecs); i++) {
        const DANE_TLSA_RECORD *t = record_at(dane, i);
        if (t->usage != DANETLS_USAGE_DANE_TA || t->selector != DANETLS_SELECTOR_SPKI ||
            t->mtype != DANETLS_MATCHING_FULL || t->spki == nullptr || X509_verify(cert, t->spki) <= 0)
            continue;
        // The top untrusted certificate is signed by a bare trust-anchor key.
        X509_free(dane->mcert);
        dane->mcert = nullptr;
        ctx->bare_ta_signed = 1;
        dane->mdpth = num - 1;
        dane->mtlsa = const_cast<DANE_TLSA_RECORD *>(t);
        while (VELNOR_sk_count(ctx->chain) > num) X509_free(static_cast<X509 *>(VELNOR_sk_take_last(ctx->chain)));
        return X509_TRUST_TRUSTED;
    }
    return X509_TRUST_UNTRUSTED;
}

extern "C" int vnr_x509_dane_verify(X509_STORE_CTX *ctx) {
    X509 *cert = ctx->cert;
    SSL_DANE *dane = ctx->dane;
    dane_reset(dane);
    const int matched = vnr_x509_dane_match_cert(ctx, cert, 0);
    const bool decided = matched != 0 || ((dane->umask & DANETLS_TA_MASK) == 0 && dane->mdpth < 0);
    if (decided && X509_get_pubkey_parameters(nullptr, ctx->chain) == 0) return -1;

    if (matched > 0) {
        // DANE-EE: the key is the peer's; no chain and no validity period.
        int ok = check_leaf_suiteb(ctx, cert);
        if (ok <= 0) return ok;
        if ((dane->flags & DANE_FLAG_NO_DANE_EE_NAMECHECKS) == 0 && (ok = vnr_x509_check_id(ctx)) <= 0) return ok;
        ctx->error_depth = 0;
        ctx->current_cert = cert;
        return ctx->verify_cb(1, ctx);
    }
    if (matched < 0) {
        ctx->error_depth = 0;
        ctx->current_cert = cert;
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    if (decided) {
        const int ok = check_leaf_suiteb(ctx, cert);
        if (ok <= 0) return ok;
        return vnr_x509_verify_cb_cert(ctx, cert, 0, X509_V_ERR_DANE_NO_MATCH);
    }
    return vnr_x509_verify_chain(ctx);
}

extern "C" int vnr_x509_verify_rpk(X509_STORE_CTX *ctx) {
    const int level = ctx->param->auth_level;
    if (level > 0 && vnr_x509_key_meets_level(ctx->rpk, level) == 0 &&
        vnr_x509_verify_cb_cert(ctx, nullptr, 0, X509_V_ERR_EE_KEY_TOO_SMALL) == 0)
        return 0;

    // Without a matching DANE-EE record a raw key is untrusted; only the
    // verification callback can still accept it.
    ctx->error = X509_V_ERR_RPK_UNTRUSTED;
    if (vnr_x509_dane_enabled(ctx)) {
        dane_reset(ctx->dane);
        const int matched = dane_match_rpk(ctx, ctx->rpk);
        ctx->error_depth = 0;
        if (matched < 0) {
            ctx->error = X509_V_ERR_UNSPECIFIED;
            return -1;
        }
        ctx->error = matched > 0 ? X509_V_OK : X509_V_ERR_DANE_NO_MATCH;
    }

    int ret;
    if (ctx->verify)
        ret = ctx->verify(ctx);
    else
        ret = ctx->verify_cb(ctx->error == X509_V_OK ? 1 : 0, ctx) != 0 ? 1 : 0;
    if (ret <= 0 && ctx->error == X509_V_OK) ctx->error = X509_V_ERR_UNSPECIFIED;
    return ret;
}
