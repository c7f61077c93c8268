// Revocation checking of path validation (RFC 5280 sections 5 and 6.3): the
// choice and scoring of revocation lists for a certificate, delta lists,
// reason partitions and indirect lists, the path of a list issuer outside
// the chain (validated in a child context), the checks of a list and the
// look-up of a certificate in it; and the construction of a delta list from
// two complete lists (RFC 5280 section 5.2.4).
//
// Not constant time: certificates and revocation lists are public data.

#include "internal/x509_vfy_crl.h"

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/stack.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509err.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_cache.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/time.h"
#include "internal/x509.h"
#include "internal/x509_crl.h"
#include "internal/x509_vfy.h"
#include "internal/x509_vfy_check.h"
#include "internal/x509_vpm.h"

#include <stdint.h>

namespace {

constexpr int kNidAuthorityKeyId = 90;
constexpr int kNidDeltaCrl = 140;
constexpr int kNidIssuingDistPoint = 770;
constexpr int kReasonRemoveFromCrl = 8;
constexpr unsigned int kAllReasons = CRLDP_ALL_REASONS;

using crl_owner = vnr::handle<X509_CRL, X509_CRL_free>;

void free_crl(void *crl) { X509_CRL_free(static_cast<X509_CRL *>(crl)); }

unsigned long flags_of(const X509_STORE_CTX *ctx) { return ctx->param->flags; }

X509 *chain_at(const X509_STORE_CTX *ctx, int i) { return static_cast<X509 *>(VELNOR_sk_get(ctx->chain, i)); }

// The extension with this number, when the list has it exactly once:
// *ext is null when it is absent; false when it is there twice or more.
bool single_ext(const X509_CRL *crl, int nid, X509_EXTENSION **ext) {
    *ext = nullptr;
    const int i = X509_CRL_get_ext_by_NID(crl, nid, -1);
    if (i < 0) return true;
    if (X509_CRL_get_ext_by_NID(crl, nid, i) >= 0) return false;
    *ext = X509_CRL_get_ext(crl, i);
    return true;
}

// Both lists lack the extension, or both have it once with the same
// contents.
bool ext_matches(const X509_CRL *a, const X509_CRL *b, int nid) {
    X509_EXTENSION *ea = nullptr, *eb = nullptr;
    if (!single_ext(a, nid, &ea) || !single_ext(b, nid, &eb)) return false;
    if (!ea && !eb) return true;
    if (!ea || !eb) return false;
    return ASN1_OCTET_STRING_compare(X509_EXTENSION_get_data(ea), X509_EXTENSION_get_data(eb)) == 0;
}

// Whether delta is a delta list of base (RFC 5280 section 5.2.4): the same
// issuer and scope, a base number not above base's own number and a number
// above it.
bool is_delta_of(const X509_CRL *delta, const X509_CRL *base) {
    if (!delta->delta_base_number || !base->crl_number) return false;
    if (X509_NAME_cmp(X509_CRL_get_issuer(delta), X509_CRL_get_issuer(base)) != 0) return false;
    if (!ext_matches(delta, base, kNidAuthorityKeyId) || !ext_matches(delta, base, kNidIssuingDistPoint)) return false;
    if (ASN1_INTEGER_compare(delta->delta_base_number, base->crl_number) > 0) return false;
    return ASN1_INTEGER_compare(delta->crl_number, base->crl_number) > 0;
}

// Two distribution-point names match (RFC 5280 section 6.3.3 (b)(2)(i)):
// a relative name stands for its complete directory name; a missing name
// matches anything.
bool dp_names_match(const DIST_POINT_NAME *a, const DIST_POINT_NAME *b) {
    if (!a || !b) return true;
    const X509_NAME *dir = nullptr;
    const GENERAL_NAMES *full = nullptr;
    if (a->type == 1) {
        if (!a->dpname) return false;
        if (b->type == 1) return b->dpname && X509_NAME_cmp(a->dpname, b->dpname) == 0;
        dir = a->dpname;
        full = b->name.fullname;
    } else if (b->type == 1) {
        if (!b->dpname) return false;
        dir = b->dpname;
        full = a->name.fullname;
    }
    if (dir) {
        for (int i = 0, n = VELNOR_sk_count(full); i < n; ++i) {
            const auto *gen = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(full, i));
            if (gen->type == GEN_DIRNAME && X509_NAME_cmp(dir, gen->d.directoryName) == 0) return true;
        }
        return false;
    }
    const GENERAL_NAMES *fa = a->name.fullname, *fb = b->name.fullname;
    for (int i = 0, n = VELNOR_sk_count(fa); i < n; ++i) {
        const auto *ga = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(fa, i));
        for (int j = 0, m = VELNOR_sk_count(fb); j < m; ++j)
            if (GENERAL_NAME_cmp(ga, static_cast<const GENERAL_NAME *>(VELNOR_sk_get(fb, j))) == 0) return true;
    }
    return false;
}

// A distribution point of the certificate names this list's issuer: one of
// its CRL issuers is the list's issuer as a directory name, or it names
// none and the list's issuer is the certificate's issuer.
bool dp_names_list_issuer(const DIST_POINT *dp, const X509_CRL *crl, int score) {
    if (!dp->CRLissuer) return (score & VNR_CRL_SCORE_ISSUER_NAME) != 0;
    for (int i = 0, n = VELNOR_sk_count(dp->CRLissuer); i < n; ++i) {
        const auto *gen = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(dp->CRLissuer, i));
        if (gen->type == GEN_DIRNAME && X509_NAME_cmp(gen->d.directoryName, X509_CRL_get_issuer(crl)) == 0)
            return true;
    }
    return false;
}

// Whether the certificate lies in the list's scope (RFC 5280 section
// 6.3.3 (b)): the kinds of certificate the list covers and a distribution
// point of the certificate matching the list's.  *preasons gets the
// reasons the list covers for this certificate.
bool in_scope(X509 *x, const X509_CRL *crl, int score, unsigned int *preasons) {
    if (crl->idp_flags & IDP_ONLYATTR) return false;
    if (X509_get_extension_flags(x) & EXFLAG_CA) {
        if (crl->idp_flags & IDP_ONLYUSER) return false;
    } else if (crl->idp_flags & IDP_ONLYCA) {
        return false;
    }
    *preasons = crl->idp_reasons;
    const DIST_POINT_NAME *list_dp = crl->issuing_dist_point ? crl->issuing_dist_point->distpoint : nullptr;
    for (int i = 0, n = VELNOR_sk_count(x->crl_dist_points); i < n; ++i) {
        const auto *dp = static_cast<const DIST_POINT *>(VELNOR_sk_get(x->crl_dist_points, i));
        if (!dp_names_list_issuer(dp, crl, score)) continue;
        if (!crl->issuing_dist_point || dp_names_match(dp->distpoint, list_dp)) {
            *preasons &= unsigned(dp->dp_reasons);
            return true;
        }
    }
    return !list_dp && (score & VNR_CRL_SCORE_ISSUER_NAME);
}

// Looks for the list's issuer by its authority key identifier: the
// certificate's issuer on the chain, another certificate further up, and
// with extended support one of the untrusted certificates.
void find_list_issuer(const X509_STORE_CTX *ctx, const X509_CRL *crl, X509 **pissuer, int *pscore) {
    const X509_NAME *cnm = X509_CRL_get_issuer(crl);
    const int n = VELNOR_sk_count(ctx->chain);
    int i = ctx->error_depth;
    if (i != n - 1) ++i;
    X509 *candidate = chain_at(ctx, i);
    if (X509_check_akid(candidate, crl->authority_key_id) == X509_V_OK && (*pscore & VNR_CRL_SCORE_ISSUER_NAME)) {
        *pscore |= VNR_CRL_SCORE_AKID | VNR_CRL_SCORE_ISSUER_CERT;
        *pissuer = candidate;
        return;
    }
    for (++i; i < n; ++i) {
        candidate = chain_at(ctx, i);
        if (X509_NAME_cmp(X509_get_subject_name(candidate), cnm) != 0) continue;
        if (X509_check_akid(candidate, crl->authority_key_id) == X509_V_OK) {
            *pscore |= VNR_CRL_SCORE_AKID | VNR_CRL_SCORE_SAME_PATH;
            *pissuer = candidate;
            return;
        }
    }
    if (!(flags_of(ctx) & X509_V_FLAG_EXTENDED_CRL_SUPPORT)) return;
    for (int j = 0, m = VELNOR_sk_count(ctx->untrusted); j < m; ++j) {
        candidate = static_cast<X509 *>(VELNOR_sk_get(ctx->untrusted, j));
        if (X509_NAME_cmp(X509_get_subject_name(candidate), cnm) != 0) continue;
        if (X509_check_akid(candidate, crl->authority_key_id) == X509_V_OK) {
            *pscore |= VNR_CRL_SCORE_AKID;
            *pissuer = candidate;
            return;
        }
    }
}

// The score of a list for the certificate, 0 when it cannot serve; the
// working reasons are extended by what it covers.
int crl_score(X509_STORE_CTX *ctx, X509 **pissuer, unsigned int *preasons, X509_CRL *crl, X509 *x) {
    const unsigned long flags = flags_of(ctx);
    // A list whose extensions did not decode, or whose issuing distribution
    // point is inconsistent, tells nothing reliable about its scope.
    if ((crl->idp_flags & IDP_INVALID) || (crl->flags & EXFLAG_INVALID)) return 0;
    // A delta list holds only the changes since its base (RFC 5280 section
    // 5.2.4): it never stands in for a complete list.
    if (crl->delta_base_number) return 0;
    if (!(flags & X509_V_FLAG_EXTENDED_CRL_SUPPORT)) {
        if (crl->idp_flags & (IDP_INDIRECT | IDP_REASONS)) return 0;
    } else if ((crl->idp_flags & IDP_REASONS) && !(crl->idp_reasons & ~*preasons)) {
        return 0;
    }
    int score = 0;
    if (X509_NAME_cmp(X509_get_issuer_name(x), X509_CRL_get_issuer(crl)) != 0) {
        if (!(crl->idp_flags & IDP_INDIRECT)) return 0;
    } else {
        score |= VNR_CRL_SCORE_ISSUER_NAME;
    }
    if (!(crl->flags & EXFLAG_CRITICAL)) score |= VNR_CRL_SCORE_NOCRITICAL;
    if (vnr_x509_check_crl_time(ctx, crl, 0)) score |= VNR_CRL_SCORE_TIME;
    find_list_issuer(ctx, crl, pissuer, &score);
    if (!(score & VNR_CRL_SCORE_AKID)) return 0;
    unsigned int crl_reasons = 0;
    if (in_scope(x, crl, score, &crl_reasons)) {
        if (!(crl_reasons & ~*preasons)) return 0;
        *preasons |= crl_reasons;
        score |= VNR_CRL_SCORE_SCOPE;
    }
    return score;
}

// The first candidate that is a valid delta of base, when deltas are asked
// for and the certificate or the list points to one.
void find_delta(X509_STORE_CTX *ctx, X509_CRL **pdcrl, int *pscore, X509_CRL *base, VELNOR_SK *crls) {
    if (!(flags_of(ctx) & X509_V_FLAG_USE_DELTAS)) return;
    if (!((X509_get_extension_flags(ctx->current_cert) | base->flags) & EXFLAG_FRESHEST)) return;
    for (int i = 0, n = VELNOR_sk_count(crls); i < n; ++i) {
        auto *delta = static_cast<X509_CRL *>(VELNOR_sk_get(crls, i));
        if (!is_delta_of(delta, base)) continue;
        if (!X509_CRL_up_ref(delta)) {
            *pdcrl = nullptr;
            return;
        }
        *pdcrl = delta;
        if (vnr_x509_check_crl_time(ctx, delta, 0)) *pscore |= VNR_CRL_SCORE_TIME_DELTA;
        return;
    }
}

// Validates the path of a list issuer that is not on the certificate's
// path in a child context (RFC 5280 section 6.3.3 (f)): 1 when it ends at
// the same trust anchor as the chain, 0 when it does not (or this is a
// child context already), -1 when the child context cannot be set up.
int check_crl_path(X509_STORE_CTX *ctx, X509 *x) {
    if (ctx->parent || !x) return 0;
    X509_STORE_CTX child{};
    if (!X509_STORE_CTX_init(&child, ctx->store, x, ctx->untrusted)) {
        X509_STORE_CTX_cleanup(&child);
        return -1;
    }
    child.crls = ctx->crls;
    X509_STORE_CTX_set0_param(&child, ctx->param);
    child.parent = ctx;
    child.verify_cb = ctx->verify_cb;
    int ret = X509_verify_cert(&child);
    if (ret > 0) {
        const X509 *top = chain_at(&child, VELNOR_sk_count(child.chain) - 1);
        const X509 *anchor = chain_at(ctx, VELNOR_sk_count(ctx->chain) - 1);
        ret = top && anchor && X509_cmp(top, anchor) == 0;
    }
    X509_STORE_CTX_cleanup(&child);
    return ret;
}

// Checks the certificate at error_depth against revocation lists until
// every reason is covered.
int check_cert(X509_STORE_CTX *ctx) {
    const int cnum = ctx->error_depth;
    X509 *x = chain_at(ctx, cnum);
    ctx->current_cert = x;
    ctx->current_issuer = nullptr;
    ctx->current_crl_score = 0;
    ctx->current_reasons = 0;
    if (X509_get_extension_flags(x) & EXFLAG_PROXY) return 1;
    int ok = 1;
    while (ctx->current_reasons != kAllReasons) {
        const unsigned int last_reasons = ctx->current_reasons;
        X509_CRL *crl_raw = nullptr, *dcrl_raw = nullptr;
        if (ctx->get_crl)
            ok = ctx->get_crl(ctx, &crl_raw, x);
        else
            ok = vnr_x509_get_crl_delta(ctx, &crl_raw, &dcrl_raw, x);
        crl_owner crl(crl_raw), dcrl(dcrl_raw);
        if (!ok || !crl) {
            ok = vnr_x509_verify_cb_crl(ctx, X509_V_ERR_UNABLE_TO_GET_CRL);
            break;
        }
        ctx->current_crl = crl.get();
        ok = ctx->check_crl(ctx, crl.get());
        if (!ok) break;
        if (dcrl) {
            ok = ctx->check_crl(ctx, dcrl.get());
            if (!ok) break;
            ok = ctx->cert_crl(ctx, dcrl.get(), x);
            if (!ok) break;
        } else {
            ok = 1;
        }
        // An entry removeFromCRL in the delta list overrides the complete
        // list (RFC 5280 section 5.3.1).
        if (ok != 2) {
            ok = ctx->cert_crl(ctx, crl.get(), x);
            if (!ok) break;
        }
        if (last_reasons == ctx->current_reasons) {
            ok = vnr_x509_verify_cb_crl(ctx, X509_V_ERR_UNABLE_TO_GET_CRL);
            break;
        }
        ok = 1;
    }
    ctx->current_crl = nullptr;
    return ok;
}

}  // namespace

extern "C" {

int vnr_x509_verify_cb_crl(X509_STORE_CTX *ctx, int err) {
    ctx->error = err;
    return ctx->verify_cb(0, ctx);
}

int vnr_x509_check_crl_time(X509_STORE_CTX *ctx, X509_CRL *crl, int notify) {
    const unsigned long flags = flags_of(ctx);
    int64_t ref = 0;
    if (flags & X509_V_FLAG_USE_CHECK_TIME)
        ref = ctx->param->check_time;
    else if (flags & X509_V_FLAG_NO_CHECK_TIME)
        return 1;
    else
        ref = static_cast<int64_t>(vnr_time_now() / 1000000000u);
    if (notify) ctx->current_crl = crl;
    int i = vnr_x509_cmp_time64(X509_CRL_get0_lastUpdate(crl), ref);
    if (i == 0) {
        if (!notify || !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD)) return 0;
    } else if (i > 0) {
        if (!notify || !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_CRL_NOT_YET_VALID)) return 0;
    }
    if (const ASN1_TIME *next = X509_CRL_get0_nextUpdate(crl)) {
        i = vnr_x509_cmp_time64(next, ref);
        if (i == 0) {
            if (!notify || !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD)) return 0;
        } else if (i < 0) {
            // An expired complete list is forgiven when the list under
            // check has a valid delta.  Only a reported check reads the
            // context's score: it is then this list's; during scoring it
            // still belongs to an earlier list.
            if (!notify) return 0;
            if (!(ctx->current_crl_score & VNR_CRL_SCORE_TIME_DELTA) &&
                !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_CRL_HAS_EXPIRED))
                return 0;
        }
    }
    if (notify) ctx->current_crl = nullptr;
    return 1;
}

int vnr_x509_get_crl_sk(X509_STORE_CTX *ctx, X509_CRL **pcrl, X509_CRL **pdcrl, X509 **pissuer, int *pscore,
                        unsigned int *preasons, VELNOR_SK *crls) {
    X509 *x = ctx->current_cert;
    X509_CRL *best = nullptr;
    const X509_CRL *incumbent = *pcrl;
    X509 *best_issuer = nullptr;
    int best_score = *pscore;
    unsigned int best_reasons = 0;
    for (int i = 0, n = VELNOR_sk_count(crls); i < n; ++i) {
        auto *crl = static_cast<X509_CRL *>(VELNOR_sk_get(crls, i));
        unsigned int reasons = *preasons;
        X509 *issuer = nullptr;
        const int score = crl_score(ctx, &issuer, &reasons, crl, x);
        if (score == 0 || score < best_score) continue;
        // Of two equal candidates the one issued later wins.
        const X509_CRL *rival = best ? best : incumbent;
        if (score == best_score && rival) {
            int day = 0, sec = 0;
            if (!ASN1_TIME_difference(&day, &sec, X509_CRL_get0_lastUpdate(rival), X509_CRL_get0_lastUpdate(crl)))
                continue;
            if (day <= 0 && sec <= 0) continue;
        }
        best = crl;
        best_issuer = issuer;
        best_score = score;
        best_reasons = reasons;
    }
    if (best) {
        if (!X509_CRL_up_ref(best)) return 0;
        X509_CRL_free(*pcrl);
        *pcrl = best;
        *pissuer = best_issuer;
        *pscore = best_score;
        *preasons = best_reasons;
        X509_CRL_free(*pdcrl);
        *pdcrl = nullptr;
        find_delta(ctx, pdcrl, pscore, best, crls);
    }
    return *pscore >= VNR_CRL_SCORE_VALID;
}

int vnr_x509_get_crl_delta(X509_STORE_CTX *ctx, X509_CRL **pcrl, X509_CRL **pdcrl, X509 *x) {
    X509 *issuer = nullptr;
    int score = 0;
    unsigned int reasons = ctx->current_reasons;
    X509_CRL *crl = nullptr, *dcrl = nullptr;
    if (!vnr_x509_get_crl_sk(ctx, &crl, &dcrl, &issuer, &score, &reasons, ctx->crls) && ctx->lookup_crls) {
        if (VELNOR_SK *found = ctx->lookup_crls(ctx, X509_get_issuer_name(x))) {
            vnr_x509_get_crl_sk(ctx, &crl, &dcrl, &issuer, &score, &reasons, found);
            VELNOR_sk_destroy_all(found, free_crl);
        }
    }
    if (!crl) return 0;
    ctx->current_issuer = issuer;
    ctx->current_crl_score = score;
    ctx->current_reasons = reasons;
    *pcrl = crl;
    *pdcrl = dcrl;
    return 1;
}

int vnr_x509_check_crl(X509_STORE_CTX *ctx, X509_CRL *crl) {
    const int cnum = ctx->error_depth;
    const int chnum = VELNOR_sk_count(ctx->chain) - 1;
    X509 *issuer = ctx->current_issuer;
    if (!issuer) {
        if (cnum < chnum) {
            issuer = chain_at(ctx, cnum + 1);
        } else {
            // The top of the chain must have issued its own list.
            issuer = chain_at(ctx, chnum);
            if (!ctx->check_issued(ctx, issuer, issuer)) {
                issuer = nullptr;
                if (!vnr_x509_verify_cb_crl(ctx, X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER)) return 0;
            }
        }
    }
    if (!issuer) return 1;
    const int score = ctx->current_crl_score;
    if (!crl->delta_base_number) {
        if ((X509_get_extension_flags(issuer) & EXFLAG_KUSAGE) && !(X509_get_key_usage(issuer) & KU_CRL_SIGN) &&
            !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_KEYUSAGE_NO_CRL_SIGN))
            return 0;
        if (!(score & VNR_CRL_SCORE_SCOPE) && !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_DIFFERENT_CRL_SCOPE))
            return 0;
        if (!(score & VNR_CRL_SCORE_SAME_PATH) && check_crl_path(ctx, ctx->current_issuer) <= 0 &&
            !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_CRL_PATH_VALIDATION_ERROR))
            return 0;
        if ((crl->idp_flags & IDP_INVALID) && !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_INVALID_EXTENSION)) return 0;
    }
    if (!(score & VNR_CRL_SCORE_TIME) && !vnr_x509_check_crl_time(ctx, crl, 1)) return 0;
    EVP_PKEY *ikey = X509_get0_pubkey(issuer);
    if (!ikey) return vnr_x509_verify_cb_crl(ctx, X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY) ? 1 : 0;
    const int rv = X509_CRL_check_suiteb(crl, ikey, flags_of(ctx));
    if (rv != X509_V_OK && !vnr_x509_verify_cb_crl(ctx, rv)) return 0;
    if (X509_CRL_verify(crl, ikey) <= 0 && !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_CRL_SIGNATURE_FAILURE)) return 0;
    return 1;
}

int vnr_x509_cert_crl(X509_STORE_CTX *ctx, X509_CRL *crl, X509 *x) {
    // An unhandled critical extension may change the list's meaning (RFC
    // 5280 section 5.2): the list is refused unless asked otherwise.
    if (!(flags_of(ctx) & X509_V_FLAG_IGNORE_CRITICAL) && (crl->flags & EXFLAG_CRITICAL) &&
        !vnr_x509_verify_cb_crl(ctx, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION))
        return 0;
    X509_REVOKED *rev = nullptr;
    const int found = X509_CRL_get0_by_cert(crl, &rev, x);
    if (found) {
        if (found == 2 || (rev && rev->reason == kReasonRemoveFromCrl)) return 2;
        if (!vnr_x509_verify_cb_crl(ctx, X509_V_ERR_CERT_REVOKED)) return 0;
    }
    return 1;
}

int vnr_x509_check_revocation(X509_STORE_CTX *ctx) {
    const unsigned long flags = flags_of(ctx);
    if (!(flags & X509_V_FLAG_CRL_CHECK)) return 1;
    int last = 0;
    if (flags & X509_V_FLAG_CRL_CHECK_ALL) {
        last = VELNOR_sk_count(ctx->chain) - 1;
    } else {
        // A child context, validating a list issuer's path, checks
        // revocation only when every certificate is asked for.
        if (ctx->parent) return 1;
    }
    for (int i = 0; i <= last && i < VELNOR_sk_count(ctx->chain); ++i) {
        ctx->error_depth = i;
        const int ok = check_cert(ctx);
        if (!ok) return ok;
    }
    return 1;
}

X509_CRL *X509_CRL_diff(X509_CRL *base, X509_CRL *newer, EVP_PKEY *skey, const EVP_MD *md) {
    if (!base || !newer) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (base->delta_base_number || newer->delta_base_number)
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_CRL_ALREADY_DELTA, nullptr);
    if (!base->crl_number || !newer->crl_number) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_NO_CRL_NUMBER, nullptr);
    if (X509_NAME_cmp(X509_CRL_get_issuer(base), X509_CRL_get_issuer(newer)) != 0)
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_ISSUER_MISMATCH, nullptr);
    if (!ext_matches(base, newer, kNidAuthorityKeyId)) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_AKID_MISMATCH, nullptr);
    if (!ext_matches(base, newer, kNidIssuingDistPoint)) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_IDP_MISMATCH, nullptr);
    if (ASN1_INTEGER_compare(newer->crl_number, base->crl_number) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_NEWER_CRL_NOT_NEWER, nullptr);
    if (skey && (X509_CRL_verify(base, skey) <= 0 || X509_CRL_verify(newer, skey) <= 0))
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_CRL_VERIFY_FAILURE, nullptr);

    crl_owner delta(X509_CRL_new_ex(base->libctx, base->propq));
    if (!delta || !X509_CRL_set_version(delta.get(), 1) ||
        !X509_CRL_set_issuer_name(delta.get(), X509_CRL_get_issuer(newer)) ||
        !X509_CRL_set1_lastUpdate(delta.get(), X509_CRL_get0_lastUpdate(newer)) ||
        (X509_CRL_get0_nextUpdate(newer) && !X509_CRL_set1_nextUpdate(delta.get(), X509_CRL_get0_nextUpdate(newer))) ||
        !X509_CRL_add1_ext_i2d(delta.get(), kNidDeltaCrl, base->crl_number, 1, 0))
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, nullptr);
    for (int i = 0, n = X509_CRL_get_ext_count(newer); i < n; ++i) {
        if (!X509_CRL_add_ext(delta.get(), X509_CRL_get_ext(newer, i), -1))
            VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, nullptr);
    }
    VELNOR_SK *revoked = X509_CRL_get_REVOKED(newer);
    for (int i = 0, n = VELNOR_sk_count(revoked); i < n; ++i) {
        auto *rev = static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, i));
        if (X509_CRL_get0_by_serial(base, nullptr, &rev->serialNumber) > 0) continue;
        X509_REVOKED *copy = X509_REVOKED_dup(rev);
        if (!copy) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, nullptr);
        if (!X509_CRL_add0_revoked(delta.get(), copy)) {
            X509_REVOKED_free(copy);
            VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, nullptr);
        }
    }
    if (skey && md && !X509_CRL_sign(delta.get(), skey, md)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, nullptr);
    return delta.release();
}

}  // extern "C"
