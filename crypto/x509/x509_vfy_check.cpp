// The chain checks of path validation (RFC 5280 6.1), run in their fixed
// order once a chain from the target (index 0) to a trust anchor (the top)
// is built: extensions, CA and proxy rules, the strict checks, purposes and
// path lengths; key and signature strength; the expected identity;
// signatures and validity periods; name constraints; the policy step.  Every
// failure goes through vnr_x509_verify_cb_cert, which records it and asks
// the verification callback whether to go on.  Variable time: certificates
// are public.

#include "internal/x509_vfy_check.h"

#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "dravik/x509_check.h"
#include "dravik/x509_name.h"
#include "dravik/x509_ncons.h"
#include "dravik/x509_purpose.h"
#include "dravik/x509_time.h"
#include "dravik/x509_trust.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509err.h"
#include "dravik/x509v3_cache.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_names.h"
#include "internal/pcy_tree.h"
#include "internal/time.h"
#include "internal/x509.h"
#include "internal/x509_vfy.h"
#include "internal/x509_vpm.h"

namespace {

constexpr int kNidCommonName = 13;

// The EC key parameter saying the key came with explicit curve parameters
// (RFC 5480 2.1.1: only named curves are allowed in certificates).
constexpr const char *kDecodedFromExplicit = vnr::param_names::kList[vnr::param_id("decoded-from-explicit")];


int chain_count(const X509_STORE_CTX *ctx) { return VELNOR_sk_count(ctx->chain); }

X509 *chain_at(const X509_STORE_CTX *ctx, int i) { return static_cast<X509 *>(VELNOR_sk_get(ctx->chain, i)); }

// The extension flags with the cache filled.
uint32_t flags_of(X509 *x) { return X509_get_extension_flags(x); }

// 1 when the key is a named-curve EC key or not EC at all, 0 for explicit
// curve parameters, -1 when there is no key or the parameter cannot be read.
int check_curve(X509 *x) {
    EVP_PKEY *pkey = X509_get0_pubkey(x);
    if (pkey == nullptr) return -1;
    if (EVP_PKEY_get_id(pkey) != EVP_PKEY_EC) return 1;
    int val = 0;
    if (EVP_PKEY_get_int_param(pkey, kDecodedFromExplicit, &val) != 1) return -1;
    return val ? 0 : 1;
}

// Auxiliary trust of a trusted certificate may overrule the purpose; else
// the purpose check of the extension cache decides.
int check_purpose(X509_STORE_CTX *ctx, X509 *x, int purpose, int depth, int must_be_ca) {
    int tr_ok = X509_TRUST_UNTRUSTED;
    if (depth >= ctx->num_untrusted && purpose == ctx->param->purpose)
        tr_ok = X509_check_trust(x, ctx->param->trust, X509_TRUST_NO_SS_COMPAT);
    if (tr_ok == X509_TRUST_TRUSTED) return 1;
    if (tr_ok != X509_TRUST_REJECTED) {
        const int r = X509_check_purpose(x, purpose, must_be_ca > 0);
        if (r == 1) return 1;
        if (r != 0 && (ctx->param->flags & X509_V_FLAG_X509_STRICT) == 0) return 1;
    }
    return vnr_x509_verify_cb_cert(ctx, x, depth, X509_V_ERR_INVALID_PURPOSE);
}

// The RFC 5280 checks of one certificate that X509_V_FLAG_X509_STRICT asks
// for (chains of more than one certificate): the first failing one's code,
// reported in order; 1 to go on, 0 when a report was refused.
int check_strict(X509_STORE_CTX *ctx, X509 *x, int i, int num) {
    const uint32_t fl = flags_of(x);
    const bool ca = (fl & EXFLAG_CA) != 0;
    const uint32_t ku = x->key_usage;
    const int subject_entries = X509_NAME_entry_count(X509_get_subject_name(x));
    struct rule {
        bool fails;
        int err;
    };
    const rule rules[] = {
        // Basic constraints (4.2.1.9): a path length only on a CA that may
        // sign certificates; a CA's basic constraints are critical.
        {x->path_length != -1 && !ca, X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA},
        {x->path_length != -1 && (ku & KU_KEY_CERT_SIGN) == 0, X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN},
        {ca && (fl & EXFLAG_BCONS) != 0 && (fl & EXFLAG_BCONS_CRITICAL) == 0, X509_V_ERR_CA_BCONS_NOT_CRITICAL},
        // Key usage (4.2.1.3).
        {ca && (fl & EXFLAG_KUSAGE) == 0, X509_V_ERR_CA_CERT_MISSING_KEY_USAGE},
        {!ca && (ku & KU_KEY_CERT_SIGN) != 0, X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA},
        // Issuer and subject names (4.1.2.4, 4.1.2.6) and alternative names
        // (4.2.1.6).
        {X509_NAME_entry_count(X509_get_issuer_name(x)) == 0, X509_V_ERR_ISSUER_NAME_EMPTY},
        {(ca || (ku & KU_CRL_SIGN) != 0 || x->alt_names == nullptr) && subject_entries == 0,
         X509_V_ERR_SUBJECT_NAME_EMPTY},
        {subject_entries == 0 && x->alt_names != nullptr && (fl & EXFLAG_SAN_CRITICAL) == 0,
         X509_V_ERR_EMPTY_SUBJECT_SAN_NOT_CRITICAL},
        {x->alt_names != nullptr && VELNOR_sk_count(x->alt_names) <= 0, X509_V_ERR_EMPTY_SUBJECT_ALT_NAME},
        // The signature algorithm inside and outside the signed part
        // (4.1.1.2).
        {X509_ALGOR_compare(&x->sig_alg, &x->cert_info.signature) != 0, X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY},
        // Key identifiers are never critical (4.2.1.1, 4.2.1.2).
        {x->authority_key_id != nullptr && (fl & EXFLAG_AKID_CRITICAL) != 0,
         X509_V_ERR_AUTHORITY_KEY_IDENTIFIER_CRITICAL},
        {x->subject_key_id != nullptr && (fl & EXFLAG_SKID_CRITICAL) != 0, X509_V_ERR_SUBJECT_KEY_IDENTIFIER_CRITICAL},
    };
    for (const rule &r : rules)
        if (r.fails && !vnr_x509_verify_cb_cert(ctx, x, i, r.err)) return 0;
    if (X509_get_version(x) >= 2) {
        // Key identifiers are present in version 3 (4.2.1.1, 4.2.1.2).
        if (i + 1 < num && (x->authority_key_id == nullptr || x->authority_key_id->keyid == nullptr) &&
            !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER))
            return 0;
        if (ca && x->subject_key_id == nullptr &&
            !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER))
            return 0;
    } else if (X509_get_ext_count(x) > 0 &&
               !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3)) {
        return 0;
    }
    return 1;
}

// RFC 3820 3.4: a proxy's subject is its issuer's name with one more
// commonName RDN of a single entry.  0 when it holds, 72 when it does not,
// -1 when the copy fails (raised).
int proxy_subject_violation(X509 *x) {
    const X509_NAME *subject = X509_get_subject_name(x);
    const X509_NAME *issuer = X509_get_issuer_name(x);
    const int last = X509_NAME_entry_count(subject) - 1;
    if (last < 1) return X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION;
    if (X509_NAME_entry_count(subject) != X509_NAME_entry_count(issuer) + 1)
        return X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION;
    if (X509_NAME_ENTRY_set(X509_NAME_get_entry(subject, last)) ==
        X509_NAME_ENTRY_set(X509_NAME_get_entry(subject, last - 1)))
        return X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION;
    vnr::handle<X509_NAME, X509_NAME_free> copy(X509_NAME_dup(subject));
    if (!copy) return -1;
    vnr::handle<X509_NAME_ENTRY, X509_NAME_ENTRY_free> entry(X509_NAME_delete_entry(copy.get(), last));
    if (!entry || OBJ_object2nid(X509_NAME_ENTRY_get_object(entry.get())) != kNidCommonName ||
        X509_NAME_cmp(copy.get(), issuer) != 0)
        return X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION;
    return X509_V_OK;
}

// A time against the parameters' check time (flag 0x2), or now: 1 with the
// comparison in *out, or 0 when flag 0x200000 turns time checks off.
int cmp_time_param(const X509_VERIFY_PARAM *vpm, const ASN1_TIME *t, int *out) {
    if (vpm->flags & X509_V_FLAG_USE_CHECK_TIME) {
        *out = vnr_x509_cmp_time64(t, vpm->check_time);
        return 1;
    }
    if (vpm->flags & X509_V_FLAG_NO_CHECK_TIME) return 0;
    *out = X509_cmp_current_time(t);
    return 1;
}

bool has_san_dns(const X509 *x) {
    for (int i = 0; i < VELNOR_sk_count(x->alt_names); i++)
        if (static_cast<const GENERAL_NAME *>(VELNOR_sk_get(x->alt_names, i))->type == GEN_DNS) return true;
    return false;
}

}  // namespace

extern "C" {

int vnr_x509_verify_cb_cert(X509_STORE_CTX *ctx, X509 *x, int depth, int err) {
    if (depth >= 0) ctx->error_depth = depth;
    ctx->current_cert = x != nullptr ? x : chain_at(ctx, ctx->error_depth);
    if (err != X509_V_OK) ctx->error = err;
    return ctx->verify_cb(0, ctx);
}

int vnr_x509_check_extensions(X509_STORE_CTX *ctx) {
    const int num = chain_count(ctx);
    const uint32_t vflags = ctx->param->flags;
    const bool strict = (vflags & X509_V_FLAG_X509_STRICT) != 0;
    bool allow_proxy;
    int purpose;
    if (ctx->parent != nullptr) {
        // A revocation-list issuer's path: CRL signing, no proxies.
        allow_proxy = false;
        purpose = X509_PURPOSE_CRL_SIGN;
    } else {
        allow_proxy = (vflags & X509_V_FLAG_ALLOW_PROXY_CERTS) != 0;
        purpose = ctx->param->purpose;
    }
    int must_be_ca = -1;
    int plen = 0;
    int proxy_path_length = 0;
    for (int i = 0; i < num; i++) {
        X509 *x = chain_at(ctx, i);
        const uint32_t fl = flags_of(x);
        if ((vflags & X509_V_FLAG_IGNORE_CRITICAL) == 0 && (fl & EXFLAG_CRITICAL) != 0 &&
            !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION))
            return 0;
        if (!allow_proxy && (fl & EXFLAG_PROXY) != 0 &&
            !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED))
            return 0;
        const int ca = X509_check_ca(x);
        int ca_err = X509_V_OK;
        if (must_be_ca == -1) {
            if (strict && ca != 1 && ca != 0) ca_err = X509_V_ERR_INVALID_CA;
        } else if (must_be_ca == 0) {
            if (ca != 0) ca_err = X509_V_ERR_INVALID_NON_CA;
        } else if (ca == 0 || ((i + 1 < num || strict) && ca != 1)) {
            // Older CA forms (a version 1 root, key usage alone, Netscape
            // types) only at the top, and not at all under strict checks.
            ca_err = X509_V_ERR_INVALID_CA;
        }
        if (ca_err != X509_V_OK && !vnr_x509_verify_cb_cert(ctx, x, i, ca_err)) return 0;
        if (num > 1) {
            const int curve = check_curve(x);
            if (curve < 0 && !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_UNSPECIFIED)) return 0;
            if (curve == 0 && !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_EC_KEY_EXPLICIT_PARAMS)) return 0;
        }
        if (strict && num > 1 && !check_strict(ctx, x, i, num)) return 0;
        if (purpose > 0 && !check_purpose(ctx, x, purpose, i, must_be_ca)) return 0;
        // Path length (4.2.1.9): the non-self-issued intermediates below.
        if (i > 1 && x->path_length != -1 && plen > x->path_length + proxy_path_length &&
            !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_PATH_LENGTH_EXCEEDED))
            return 0;
        if (i > 0 && (fl & EXFLAG_SI) == 0) plen++;
        // RFC 3820 4.1.3 (b)(1), 4.1.4 (a): a proxy's path length bounds the
        // proxies below it; below a proxy come only proxies or the target.
        if ((fl & EXFLAG_PROXY) != 0) {
            if (x->proxy_path_length != -1) {
                if (proxy_path_length > x->proxy_path_length &&
                    !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED))
                    return 0;
                proxy_path_length = x->proxy_path_length;
            }
            proxy_path_length++;
            must_be_ca = 0;
        } else {
            must_be_ca = 1;
        }
    }
    return 1;
}

int vnr_x509_check_auth_level(X509_STORE_CTX *ctx) {
    const int level = ctx->param->auth_level;
    if (level <= 0) return 1;
    const int num = chain_count(ctx);
    for (int i = 0; i < num; i++) {
        X509 *x = chain_at(ctx, i);
        // The target's key was checked before the chain was built (66).
        if (i > 0 && !vnr_x509_key_meets_level(X509_get0_pubkey(x), level) &&
            !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_CA_KEY_TOO_SMALL))
            return 0;
        // The signature of every certificate but the anchor.
        if (i < num - 1) {
            int secbits = -1;
            if ((!X509_get_signature_info(x, nullptr, nullptr, &secbits, nullptr) ||
                 secbits < vnr_x509_level_bits(level)) &&
                !vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_CA_MD_TOO_WEAK))
                return 0;
        }
    }
    return 1;
}

int vnr_x509_check_id(X509_STORE_CTX *ctx) {
    X509_VERIFY_PARAM *vpm = ctx->param;
    X509 *x = ctx->cert;
    if (vpm->hosts != nullptr) {
        VNR_free(vpm->peername);
        vpm->peername = nullptr;
        const int n = VELNOR_sk_count(vpm->hosts);
        bool matched = false;
        for (int i = 0; i < n && !matched; i++) {
            const auto *host = static_cast<const char *>(VELNOR_sk_get(vpm->hosts, i));
            matched = X509_check_host(x, host, 0, vpm->hostflags, &vpm->peername) > 0;
        }
        if (!matched && n > 0 && !vnr_x509_verify_cb_cert(ctx, x, 0, X509_V_ERR_HOSTNAME_MISMATCH)) return 0;
    }
    if (vpm->email != nullptr && X509_check_email(x, vpm->email, vpm->emaillen, 0) <= 0 &&
        !vnr_x509_verify_cb_cert(ctx, x, 0, X509_V_ERR_EMAIL_MISMATCH))
        return 0;
    if (vpm->ip != nullptr && X509_check_ip(x, vpm->ip, vpm->iplen, 0) <= 0 &&
        !vnr_x509_verify_cb_cert(ctx, x, 0, X509_V_ERR_IP_ADDRESS_MISMATCH))
        return 0;
    return 1;
}

int vnr_x509_check_cert_time(X509_STORE_CTX *ctx, X509 *x, int depth) {
    int i;
    if (!cmp_time_param(ctx->param, X509_get0_notBefore(x), &i)) return 1;
    if (i != -1) {
        if (depth < 0) return 0;
        if (!vnr_x509_verify_cb_cert(ctx, x, depth,
                                     i == 0 ? X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD
                                            : X509_V_ERR_CERT_NOT_YET_VALID))
            return 0;
    }
    cmp_time_param(ctx->param, X509_get0_notAfter(x), &i);
    // A certificate whose notAfter is the reference time has expired: the
    // comparison is "at or before".
    if (i != 1) {
        if (depth < 0) return 0;
        if (!vnr_x509_verify_cb_cert(ctx, x, depth,
                                     i == 0 ? X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD : X509_V_ERR_CERT_HAS_EXPIRED))
            return 0;
    }
    return 1;
}

int vnr_x509_internal_verify(X509_STORE_CTX *ctx) {
    if (ctx->rpk != nullptr) return ctx->verify_cb(ctx->error == X509_V_OK ? 1 : 0, ctx) != 0 ? 1 : 0;
    const uint32_t vflags = ctx->param->flags;
    int n = chain_count(ctx) - 1;
    X509 *xi = chain_at(ctx, n);
    X509 *xs = xi;
    ctx->error_depth = n;
    if (ctx->bare_ta_signed) {
        // The top was verified with a bare DANE trust-anchor key: only its
        // validity period is checked here.
        xi = nullptr;
    } else if (vnr_x509_likely_issued(xi, xi) != X509_V_OK && (vflags & X509_V_FLAG_PARTIAL_CHAIN) == 0) {
        // A top that is not self-issued cannot have its signature checked.
        if (n > 0) {
            n--;
            ctx->error_depth = n;
            xs = chain_at(ctx, n);
        } else if (!vnr_x509_verify_cb_cert(ctx, xi, 0, X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE)) {
            return 0;
        }
    }
    while (n >= 0) {
        // The issuer checks below read the extension caches.
        flags_of(xs);
        if (xi != nullptr) flags_of(xi);
        // A self-signed anchor's own signature is checked only on request.
        if (xi != nullptr &&
            (xs != xi || ((vflags & X509_V_FLAG_CHECK_SS_SIGNATURE) != 0 && (flags_of(xi) & EXFLAG_SS) != 0))) {
            const int issuer_depth = n + (xi == xs ? 0 : 1);
            const int ret = xi == xs && (flags_of(xi) & EXFLAG_CA) == 0 ? X509_V_OK : vnr_x509_signing_allowed(xi, xs);
            if (ret != X509_V_OK && !vnr_x509_verify_cb_cert(ctx, xi, issuer_depth, ret)) return 0;
            EVP_PKEY *pkey = X509_get0_pubkey(xi);
            if (pkey == nullptr) {
                if (!vnr_x509_verify_cb_cert(ctx, xi, issuer_depth, X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY))
                    return 0;
            } else if (X509_verify(xs, pkey) <= 0 &&
                       !vnr_x509_verify_cb_cert(ctx, xs, n, X509_V_ERR_CERT_SIGNATURE_FAILURE)) {
                return 0;
            }
        }
        if (!vnr_x509_check_cert_time(ctx, xs, n)) return 0;
        ctx->current_issuer = xi;
        ctx->current_cert = xs;
        ctx->error_depth = n;
        if (!ctx->verify_cb(1, ctx)) return 0;
        if (--n >= 0) {
            xi = xs;
            xs = chain_at(ctx, n);
        }
    }
    return 1;
}

int vnr_x509_check_name_constraints(X509_STORE_CTX *ctx) {
    const int num = chain_count(ctx);
    const unsigned int hostflags = ctx->param->hostflags;
    for (int i = num - 1; i >= 0; i--) {
        X509 *x = chain_at(ctx, i);
        const uint32_t fl = flags_of(x);
        // Self-issued certificates other than the target are not subject to
        // the constraints above them (RFC 5280 4.2.1.10).
        if (i != 0 && (fl & EXFLAG_SI) != 0) continue;
        if ((fl & EXFLAG_PROXY) != 0) {
            const int err = proxy_subject_violation(x);
            if (err < 0) {
                VNR_RAISE(ERR_LIB_X509, ERR_R_ASN1_LIB);
                ctx->error = X509_V_ERR_OUT_OF_MEM;
                return -1;
            }
            if (err != X509_V_OK && !vnr_x509_verify_cb_cert(ctx, x, i, err)) return 0;
        }
        for (int j = num - 1; j > i; j--) {
            X509 *ca = chain_at(ctx, j);
            flags_of(ca);
            NAME_CONSTRAINTS *nc = ca->name_constraints;
            if (nc == nullptr) continue;
            int rv = NAME_CONSTRAINTS_check(x, nc);
            // The target's subject common names count as host names unless
            // the host flags forbid subject checks, when they ask for them or
            // the target has no DNS alternative name.
            if (rv == X509_V_OK && i == 0 && (hostflags & X509_CHECK_FLAG_NEVER_CHECK_SUBJECT) == 0 &&
                ((hostflags & X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT) != 0 || !has_san_dns(x)))
                rv = NAME_CONSTRAINTS_check_CN(x, nc);
            if (rv == X509_V_ERR_OUT_OF_MEM) return -1;
            if (rv != X509_V_OK && !vnr_x509_verify_cb_cert(ctx, x, i, rv)) return 0;
        }
    }
    return 1;
}

int vnr_x509_check_policy(X509_STORE_CTX *ctx) {
    if (ctx->parent != nullptr) return 1;
    // A bare trust-anchor key stands above the chain as a null entry.
    if (ctx->bare_ta_signed && !VELNOR_sk_append(ctx->chain, nullptr)) {
        VNR_RAISE(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    const int ret = X509_policy_check(&ctx->tree, &ctx->explicit_policy, ctx->chain, ctx->param->policies,
                                      ctx->param->flags);
    if (ctx->bare_ta_signed) VELNOR_sk_take_last(ctx->chain);

    if (ret == 0) {
        VNR_RAISE(ERR_LIB_X509, ERR_R_X509_LIB);
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    if (ret == -1) {
        // Invalid policy extensions: report each certificate marked.
        bool marked = false;
        for (int i = 0; i < chain_count(ctx); i++) {
            X509 *x = chain_at(ctx, i);
            if ((flags_of(x) & EXFLAG_INVALID_POLICY) == 0) continue;
            marked = true;
            if (!vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_INVALID_POLICY_EXTENSION)) return 0;
        }
        if (!marked) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_INTERNAL_ERROR, 0);
        return 1;
    }
    if (ret == -2) {
        ctx->current_cert = nullptr;
        ctx->error = X509_V_ERR_NO_EXPLICIT_POLICY;
        return ctx->verify_cb(0, ctx);
    }
    if (ret != 1) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_INTERNAL_ERROR, 0);
    if (ctx->param->flags & X509_V_FLAG_NOTIFY_POLICY) {
        // The callback sees the valid tree; the error is not cleared.
        ctx->current_cert = nullptr;
        if (!ctx->verify_cb(2, ctx)) return 0;
    }
    return 1;
}

}  // extern "C"
