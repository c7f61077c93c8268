// Certificate path validation (RFC 5280 section 6): X509_verify_cert, the
// chain builder with trusted-first, alternate and partial chains, the
// trust decision of the chain's top, the issuer searches, and the fixed
// order in which the chain checks run once a chain is built.
//
// Not constant time: certificates and verification settings are public data.

#include "dravik/x509_vfy.h"

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_name.h"
#include "dravik/x509_time.h"
#include "dravik/x509_trust.h"
#include "dravik/x509v3_addr.h"
#include "dravik/x509v3_cache.h"
#include "dravik/x509err.h"
#include "internal/dane.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509_store.h"
#include "internal/x509_vfy.h"
#include "internal/x509_vfy_check.h"
#include "internal/x509_vpm.h"

namespace {

// Search bits of build_chain.
constexpr unsigned kSearchUntrusted = 0x1;
constexpr unsigned kSearchTrusted = 0x2;
// Only refines the trusted search: it is set once the untrusted search has ended, and makes the
// store lookup start from a certificate below the top of the chain.
constexpr unsigned kSearchAlternate = 0x4;

// 2^30 - 1: a depth above it is lowered so that depth + 2 cannot overflow.
constexpr int kMaxDepth = 1073741823;

void free_cert_stack(VELNOR_SK *sk) { VELNOR_sk_destroy_all(sk, reinterpret_cast<VELNOR_sk_free_fn>(X509_free)); }
void free_stack(VELNOR_SK *sk) { VELNOR_sk_destroy(sk); }
using cert_stack = vnr::handle<VELNOR_SK, free_cert_stack>;  // holds references
using plain_stack = vnr::handle<VELNOR_SK, free_stack>;      // borrows
using object_owner = vnr::handle<X509_OBJECT, X509_OBJECT_free>;
using ctx_owner = vnr::handle<X509_STORE_CTX, X509_STORE_CTX_free>;

// Index 0 is the target and each later index holds the issuer of the one before it.
X509 *chain_at(const X509_STORE_CTX *ctx, int i) { return static_cast<X509 *>(VELNOR_sk_get(ctx->chain, i)); }
int chain_len(const X509_STORE_CTX *ctx) { return VELNOR_sk_count(ctx->chain); }

// An inconsistent state: the raise names the caller.
int internal_error(X509_STORE_CTX *ctx, const char *func) {
    VNR_RAISE_IN(func, ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
    ctx->error = X509_V_ERR_UNSPECIFIED;
    return -1;
}

// The chain starts with the target, holding a reference.
bool start_chain(X509_STORE_CTX *ctx) {
    ctx->chain = VELNOR_sk_create_empty();
    if (ctx->chain == nullptr || X509_add_cert(ctx->chain, ctx->cert, X509_ADD_FLAG_UP_REF) == 0) {
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return false;
    }
    // num_untrusted counts the certificates at the bottom of the chain that did not come from the
    // trust store. build_chain relies on it being exactly 1 at entry.
    ctx->num_untrusted = 1;
    return true;
}

// The trust-store issuer search, with the chain hidden so that the default
// search does not pass over certificates already in it.
int get1_trusted_issuer(X509 **issuer, X509_STORE_CTX *ctx, X509 *cert) {
    // The context's chain pointer is null during the callback and must be put back whatever the
    // result, since the context owns the list and the caller goes on extending it.
    VELNOR_SK *saved = ctx->chain;
    ctx->chain = nullptr;
    const int ok = ctx->get_issuer(issuer, ctx, cert);
    ctx->chain = saved;
    return ok;
}

// The store's certificate identical to x, with a reference, or null.
int lookup_cert_match(X509 **out, X509_STORE_CTX *ctx, X509 *x) {
    *out = nullptr;
    if (ctx->lookup_certs == nullptr) return 0;
    // Errors raised during the lookup are dropped from the queue; the outcome is told by the
    // return value alone: 1 found, 0 no match, -1 failure.
    ERR_place_mark();
    cert_stack certs(ctx->lookup_certs(ctx, X509_get_subject_name(x)));
    ERR_unwind_to_mark();
    if (!certs) return -1;
    for (int i = 0; i < VELNOR_sk_count(certs.get()); i++) {
        auto *xtmp = static_cast<X509 *>(VELNOR_sk_get(certs.get(), i));
        if (X509_cmp(xtmp, x) == 0) {
            // The list releases its references when it goes out of scope, so the match needs one
            // of its own to outlive this function.
            if (X509_up_ref(xtmp) == 0) return -1;
            *out = xtmp;
            return 1;
        }
    }
    return 0;
}

}  // namespace

// The strength a security level demands of keys and signatures (RFC 5280
// does not set one; levels 1 to 5 map to 80, 112, 128, 192 and 256 bits,
// above 5 counts as 5, 0 and below demand nothing).
extern "C" int vnr_x509_level_bits(int level) {
    static constexpr int kBits[] = {80, 112, 128, 192, 256};
    if (level <= 0) return 0;
    // Level 2 reads index 1, which is 112 bits; level 9 is first lowered to 5 and reads index 4,
    // 256 bits.
    return kBits[(level > 5 ? 5 : level) - 1];
}

// A missing key passes when nothing is demanded and fails from level 1 up. A 2048-bit RSA key,
// rated at 112 bits, meets level 2 but not level 3, which asks for 128.
extern "C" int vnr_x509_key_meets_level(const EVP_PKEY *pkey, int level) {
    if (level <= 0) return 1;
    if (pkey == nullptr) return 0;
    return EVP_PKEY_get_security_bits(pkey) >= vnr_x509_level_bits(level) ? 1 : 0;
}

// Returns the first candidate that issued x and is within its validity period, so list order
// decides between several current ones. The result is borrowed from sk, and a caller that keeps it
// must take a reference. Null means no candidate issued x.
extern "C" X509 *vnr_x509_get0_best_issuer_sk(X509_STORE_CTX *ctx, int skip_dups, VELNOR_SK *sk, X509 *x) {
    X509 *best = nullptr;
    const int nchain = ctx->chain != nullptr ? chain_len(ctx) : 0;
    for (int i = 0; i < VELNOR_sk_count(sk); i++) {
        auto *cand = static_cast<X509 *>(VELNOR_sk_get(sk, i));
        // Candidates already in the chain are passed over to avoid loops. The exception is a
        // self-issued x that is alone in the chain: its issuer may be that same certificate, which
        // would otherwise be skipped as a duplicate.
        if (skip_dups && !((X509_get_extension_flags(x) & EXFLAG_SI) != 0 && nchain == 1)) {
            bool dup = false;
            for (int j = 0; j < nchain && !dup; j++) dup = X509_cmp(chain_at(ctx, j), cand) == 0;
            if (dup) continue;
        }
        if (ctx->check_issued(ctx, x, cand) == 0) continue;
        if (vnr_x509_check_cert_time(ctx, cand, -1) == 1) return cand;
        // Among expired or not yet valid candidates the one expiring last.
        if (best == nullptr || ASN1_TIME_compare(X509_get0_notAfter(cand), X509_get0_notAfter(best)) > 0) best = cand;
    }
    return best;
}

// Returns 1 with a referenced issuer, 0 when there is none, and -1 on failure. The first subject
// match is tried alone; only when it did not issue x or is out of date is the full list of
// certificates with that name gathered and compared.
extern "C" int X509_STORE_CTX_get1_issuer(X509 **issuer, X509_STORE_CTX *ctx, X509 *x) {
    *issuer = nullptr;
    object_owner obj(X509_OBJECT_new());
    if (!obj) return -1;
    const int ok = vnr_x509_store_ctx_get_by_subject(ctx, X509_LU_X509, X509_get_issuer_name(x), obj.get());
    if (ok != 1) return ok;

    // Quick path: the cached certificate found first issued x and is valid now.
    X509 *found = X509_OBJECT_get0_X509(obj.get());
    if (ctx->check_issued(ctx, x, found) != 0 && vnr_x509_check_cert_time(ctx, found, -1) == 1) {
        if (X509_up_ref(found) == 0) return -1;
        *issuer = found;
        return 1;
    }
    // The object's hold on the first match is given up before the wider search, which may come
    // back to the same certificate through its own list.
    obj.reset();

    cert_stack certs(X509_STORE_CTX_get1_certs(ctx, X509_get_issuer_name(x)));
    if (!certs) return -1;
    X509 *best = vnr_x509_get0_best_issuer_sk(ctx, 0, certs.get(), x);
    if (best == nullptr) return 0;
    if (X509_up_ref(best) == 0) return -1;
    *issuer = best;
    return 1;
}

// Issuer search over the context's own list, other_ctx, instead of a store. It skips certificates
// already in the chain, but sees no chain at all when called through get1_trusted_issuer, which
// hides it.
extern "C" int vnr_x509_get1_best_issuer_other_sk(X509 **issuer, X509_STORE_CTX *ctx, X509 *x) {
    *issuer = vnr_x509_get0_best_issuer_sk(ctx, 1, ctx->other_ctx, x);
    if (*issuer == nullptr) return 0;
    if (X509_up_ref(*issuer) == 0) {
        *issuer = nullptr;
        return -1;
    }
    return 1;
}

// An empty list means that no name matched, while null means failure, and lookup_cert_match
// depends on that difference. Each entry carries its own reference, so the caller frees the list
// together with its certificates.
extern "C" VELNOR_SK *vnr_x509_lookup_certs_sk(X509_STORE_CTX *ctx, const X509_NAME *nm) {
    cert_stack sk(VELNOR_sk_create_empty());
    if (!sk) {
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return nullptr;
    }
    for (int i = 0; i < VELNOR_sk_count(ctx->other_ctx); i++) {
        auto *x = static_cast<X509 *>(VELNOR_sk_get(ctx->other_ctx, i));
        if (X509_NAME_cmp(nm, X509_get_subject_name(x)) != 0) continue;
        if (X509_add_cert(sk.get(), x, X509_ADD_FLAG_UP_REF) == 0) {
            ctx->error = X509_V_ERR_OUT_OF_MEM;
            return nullptr;
        }
    }
    return sk.release();
}

// Trust of the chain from index i up (the certificates from i on came from
// the trust store).
extern "C" int vnr_x509_check_trust(X509_STORE_CTX *ctx, int num_untrusted) {
    const int num = chain_len(ctx);
    SSL_DANE *dane = ctx->dane;
    const bool dane_on = vnr_x509_dane_enabled(ctx) != 0;
    const unsigned long flags = ctx->param->flags;

    // A DANE match is looked for on the first store certificate, and only where the chain passes
    // from untrusted to store certificates. A decision either way ends the check here.
    if (dane_on && num_untrusted > 0 && num_untrusted < num) {
        const int trust = vnr_x509_dane_check_issuer(ctx, num_untrusted);
        if (trust != X509_TRUST_UNTRUSTED) return trust;
    }

    bool trusted = false;
    for (int i = num_untrusted; i < num && !trusted; i++) {
        X509 *x = chain_at(ctx, i);
        const int trust = X509_check_trust(x, ctx->param->trust, 0);
        if (trust == X509_TRUST_TRUSTED) {
            trusted = true;
        } else if (trust == X509_TRUST_REJECTED) {
            // A rejection is reported through the callback. If the callback returns 0 the chain is
            // rejected for good; if it overrides the error, the chain still does not become
            // trusted, and the result is untrusted, so build_chain may go on searching.
            return vnr_x509_verify_cb_cert(ctx, x, i, X509_V_ERR_CERT_REJECTED) == 0 ? X509_TRUST_REJECTED
                                                                                     : X509_TRUST_UNTRUSTED;
        }
    }

    if (!trusted) {
        if (num_untrusted < num) {
            // With partial chains allowed, a certificate from the store is enough to anchor the
            // chain even if it is not self-signed and has no trust setting of its own, so control
            // falls through to the trusted case.
            if ((flags & X509_V_FLAG_PARTIAL_CHAIN) == 0) return X509_TRUST_UNTRUSTED;
        } else if (num_untrusted == num && (flags & X509_V_FLAG_PARTIAL_CHAIN) != 0) {
            // A partial chain: the target itself may be in the trust store.
            X509 *x = chain_at(ctx, 0);
            X509 *mx = nullptr;
            const int found = lookup_cert_match(&mx, ctx, x);
            if (found < 0) return -1;
            if (found == 0) return X509_TRUST_UNTRUSTED;
            const int trust = X509_check_trust(mx, ctx->param->trust, 0);
            if (trust == X509_TRUST_REJECTED) {
                X509_free(mx);
                return vnr_x509_verify_cb_cert(ctx, x, 0, X509_V_ERR_CERT_REJECTED) == 0 ? X509_TRUST_REJECTED
                                                                                         : X509_TRUST_UNTRUSTED;
            }
            (void)VELNOR_sk_set(ctx->chain, 0, mx);
            // The store's copy has taken slot 0 together with the reference from the lookup, so
            // the reference the chain held on the old target is released. No untrusted certificate
            // remains, hence the count of 0.
            X509_free(x);
            ctx->num_untrusted = 0;
        } else {
            return X509_TRUST_UNTRUSTED;
        }
    }

    // Trusted: with DANE the chain is trusted only once a record matched.
    if (!dane_on) return X509_TRUST_TRUSTED;
    // pdpth keeps the first depth at which the store vouched for the chain, and mdpth is not
    // negative once a DANE record matched. Ordinary trust without a match is therefore remembered
    // but reported as untrusted, and build_chain later turns it into the no-match error.
    if (dane->pdpth < 0) dane->pdpth = num_untrusted;
    return dane->mdpth >= 0 ? X509_TRUST_TRUSTED : X509_TRUST_UNTRUSTED;
}

namespace {

// Extends the chain from the target upwards, one issuer per round, until trust is decided or no
// search is left. Returns 1 for a trusted chain, a negative value for a failure, and otherwise 0
// or what the verify callback answered to the reported error.
int build_chain(X509_STORE_CTX *ctx) {
    SSL_DANE *dane = ctx->dane;
    const bool dane_on = vnr_x509_dane_enabled(ctx) != 0;
    X509_VERIFY_PARAM *param = ctx->param;
    int num = ctx->chain != nullptr ? chain_len(ctx) : 0;

    if (num != 1 || ctx->num_untrusted != 1) return internal_error(ctx, __func__);

    unsigned search = ctx->untrusted != nullptr ? kSearchUntrusted : 0;
    bool may_trusted = false;
    bool may_alternate = false;
    // DANE with only DANE-TA and DANE-EE records never consults the store.
    if (!dane_on || (dane->umask & DANETLS_PKIX_MASK) != 0) {
        // With no untrusted list, or with trusted-first, the store is asked from the first round.
        // Otherwise the untrusted certificates are used up first, and shorter chains may be tried
        // afterwards unless the flags forbid it.
        if (search == 0 || (param->flags & X509_V_FLAG_TRUSTED_FIRST) != 0)
            search |= kSearchTrusted;
        else if ((param->flags & X509_V_FLAG_NO_ALT_CHAINS) == 0)
            may_alternate = true;
        may_trusted = true;
    }

    // The working copy of the untrusted certificates: issuers found in it
    // are taken out so that none is used twice.
    plain_stack sk_untrusted;
    VELNOR_SK *dane_certs = dane_on ? dane->certs : nullptr;
    if (VELNOR_sk_count(dane_certs) > 0 || ctx->untrusted != nullptr) {
        sk_untrusted.reset(VELNOR_sk_create_empty());
        if (!sk_untrusted) {
            VNR_RAISE(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
            ctx->error = X509_V_ERR_OUT_OF_MEM;
            return -1;
        }
        if ((dane_certs != nullptr && X509_add_certs(sk_untrusted.get(), dane_certs, X509_ADD_FLAG_DEFAULT) == 0) ||
            (ctx->untrusted != nullptr &&
             X509_add_certs(sk_untrusted.get(), ctx->untrusted, X509_ADD_FLAG_DEFAULT) == 0)) {
            VNR_RAISE(ERR_LIB_X509, ERR_R_X509_LIB);
            ctx->error = X509_V_ERR_OUT_OF_MEM;
            return -1;
        }
    }

    if (param->depth > kMaxDepth) param->depth = kMaxDepth;
    // An issuer is searched only while the chain holds at most this many.
    const int max_depth = param->depth + 1;

    int trust = X509_TRUST_UNTRUSTED;
    int alt_untrusted = 0;
    while (search != 0) {
        num = chain_len(ctx);
        ctx->error_depth = num - 1;

        if ((search & kSearchTrusted) != 0) {
            // Normally the top certificate's issuer is wanted. In the alternate search it is that
            // of a lower certificate, while the ones above it stay in place until a store issuer
            // is really found.
            int i = (search & kSearchAlternate) != 0 ? alt_untrusted : num;
            X509 *curr = chain_at(ctx, i - 1);
            X509 *issuer = nullptr;
            int ok = num > max_depth ? 0 : get1_trusted_issuer(&issuer, ctx, curr);
            if (ok < 0) {
                trust = -1;
                ctx->error = X509_V_ERR_STORE_LOOKUP;
                break;
            }
            if (ok > 0) {
                int self_signed = X509_self_signed(curr, 0);
                if (self_signed < 0) {
                    X509_free(issuer);
                    return internal_error(ctx, __func__);
                }
                if ((search & kSearchAlternate) != 0) {
                    // The alternate search found a trusted issuer for the
                    // certificate at i - 1: drop the untrusted ones above.
                    if (!(i > 0 && i < num && self_signed == 0)) {
                        X509_free(issuer);
                        return internal_error(ctx, __func__);
                    }
                    search &= ~kSearchAlternate;
                    // For a chain of target, A and B where the store knows an issuer of A, i is 2:
                    // B is popped and released, num becomes 2, and the store's issuer is appended
                    // in B's place below.
                    for (; num > i; --num) X509_free(static_cast<X509 *>(VELNOR_sk_take_last(ctx->chain)));
                    ctx->num_untrusted = num;
                    // A DANE match recorded at a depth that was just cut off no longer belongs to
                    // this chain, so it and its certificate reference are forgotten.
                    if (dane_on && dane->mdpth >= ctx->num_untrusted) {
                        dane->mdpth = -1;
                        X509_free(dane->mcert);
                        dane->mcert = nullptr;
                    }
                    if (dane_on && dane->pdpth >= ctx->num_untrusted) dane->pdpth = -1;
                }

                if (self_signed == 0) {
                    if (VELNOR_sk_append(ctx->chain, issuer) == 0) {
                        X509_free(issuer);
                        VNR_RAISE(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
                        ctx->error = X509_V_ERR_OUT_OF_MEM;
                        return -1;
                    }
                    self_signed = X509_self_signed(issuer, 0);
                    // The issuer is not freed on this failure: the append above handed its
                    // reference to the chain.
                    if (self_signed < 0) return internal_error(ctx, __func__);
                } else if (X509_cmp(curr, issuer) != 0) {
                    // A self-signed certificate whose look-alike is in the
                    // store: not the same anchor.
                    X509_free(issuer);
                    ok = 0;
                } else {
                    // The target or top is itself trusted: use the store's copy.
                    X509_free(curr);
                    // Lowering the count first makes num the index of the replaced slot. A lone
                    // self-signed target gives num 0, so the trust check below starts at the
                    // store's copy itself.
                    ctx->num_untrusted = --num;
                    (void)VELNOR_sk_set(ctx->chain, num, issuer);
                }

                if (ok > 0) {
                    search &= ~kSearchUntrusted;
                    // Here num is the index of the certificate just taken from the store, so each
                    // round judges only the new one; those below were judged before. The untrusted
                    // search is over by now, as an untrusted certificate must not sit above a
                    // store one.
                    trust = vnr_x509_check_trust(ctx, num);
                    if (trust != X509_TRUST_UNTRUSTED) break;
                    if (self_signed == 0) continue;
                }
            }

            if ((search & kSearchUntrusted) == 0) {
                // With three untrusted certificates the alternate search starts at 2, then tries
                // 1, and stops at 0 because the target can't be dropped.
                if ((search & kSearchAlternate) != 0 && --alt_untrusted > 0) continue;
                if (!may_alternate || (search & kSearchAlternate) != 0 || ctx->num_untrusted < 2) break;
                // Retry with one untrusted certificate fewer each time.
                search |= kSearchAlternate;
                alt_untrusted = ctx->num_untrusted - 1;
            }
        }

        if ((search & kSearchUntrusted) != 0) {
            num = chain_len(ctx);
            if (num != ctx->num_untrusted) return internal_error(ctx, __func__);
            X509 *curr = chain_at(ctx, num - 1);
            const int self_signed = X509_self_signed(curr, 0);
            if (self_signed < 0) return internal_error(ctx, __func__);
            X509 *issuer = (self_signed != 0 || num > max_depth)
                               ? nullptr
                               : vnr_x509_get0_best_issuer_sk(ctx, 0, sk_untrusted.get(), curr);
            if (issuer == nullptr) {
                // A self-signed top, a full chain or no issuer in the list ends the untrusted
                // search. If the store may not be used, no search bit is left and the loop ends.
                search &= ~kSearchUntrusted;
                if (may_trusted) search |= kSearchTrusted;
                continue;
            }
            (void)VELNOR_sk_remove_item(sk_untrusted.get(), issuer);
            if (X509_add_cert(ctx->chain, issuer, X509_ADD_FLAG_UP_REF) == 0) return internal_error(ctx, __func__);
            ++ctx->num_untrusted;
            // num is still the length before the append, which makes it the index of the new
            // certificate.
            trust = vnr_x509_dane_check_issuer(ctx, num);
            if (trust != X509_TRUST_UNTRUSTED) break;
        }
    }
    sk_untrusted.reset();
    if (trust < 0) return trust;

    num = chain_len(ctx);
    // Last chance for a chain within the limit: bare DANE-TA keys first, then, if no store
    // certificate was found, the check that can accept the target itself as a partial chain. With
    // depth 0 the limit is 1, so a lone target still qualifies.
    if (num <= max_depth) {
        if (trust == X509_TRUST_UNTRUSTED && dane_on && (dane->umask & DANETLS_DANE_TA_MASK) != 0)
            trust = vnr_x509_check_dane_pkeys(ctx);
        if (trust == X509_TRUST_UNTRUSTED && num == ctx->num_untrusted) trust = vnr_x509_check_trust(ctx, num);
        if (trust < 0) return trust;
    }

    switch (trust) {
    case X509_TRUST_TRUSTED:
        return 1;
    case X509_TRUST_REJECTED:
        return 0;  // the callback was called
    default:
        break;
    }
    num = chain_len(ctx);
    switch (ctx->error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return 0;  // already reported
    case X509_V_OK:
        break;
    default:
        // An error left in the context by an earlier step is more exact than the general ones
        // below, so it is the one reported.
        return vnr_x509_verify_cb_cert(ctx, nullptr, num - 1, ctx->error);
    }
    if (num > max_depth) return vnr_x509_verify_cb_cert(ctx, nullptr, num - 1, X509_V_ERR_CERT_CHAIN_TOO_LONG);
    // Reached when the store could never have helped, or when it did vouch for the chain but no
    // DANE record matched.
    if (dane_on && ((dane->umask & DANETLS_PKIX_MASK) == 0 || dane->pdpth >= 0))
        return vnr_x509_verify_cb_cert(ctx, nullptr, num - 1, X509_V_ERR_DANE_NO_MATCH);
    if (X509_self_signed(chain_at(ctx, num - 1), 0) == 1)
        return vnr_x509_verify_cb_cert(ctx, nullptr, num - 1,
                                       num == 1 ? X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
                                                : X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN);
    return vnr_x509_verify_cb_cert(ctx, nullptr, num - 1,
                                   ctx->num_untrusted < num ? X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
                                                            : X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

}  // namespace

// Each step returns at once on 0 or less, so later checks can rely on the earlier ones: a positive
// result includes errors the callback chose to override. The policy check runs last and only on
// request.
extern "C" int vnr_x509_verify_chain(X509_STORE_CTX *ctx) {
    int ok = build_chain(ctx);
    if (ok <= 0) return ok;
    if ((ok = vnr_x509_check_extensions(ctx)) <= 0) return ok;
    if ((ok = vnr_x509_check_auth_level(ctx)) <= 0) return ok;
    if ((ok = vnr_x509_check_id(ctx)) <= 0) return ok;
    // Fills in key parameters that a certificate inherits from its issuer, before the later steps
    // use the keys.
    if (X509_get_pubkey_parameters(nullptr, ctx->chain) == 0) return -1;
    if ((ok = ctx->check_revocation(ctx)) <= 0) return ok;

    const int err = X509_chain_check_suiteb(&ctx->error_depth, nullptr, ctx->chain, ctx->param->flags);
    if (err != X509_V_OK && (ok = vnr_x509_verify_cb_cert(ctx, nullptr, ctx->error_depth, err)) <= 0) return ok;

    ok = ctx->verify ? ctx->verify(ctx) : vnr_x509_internal_verify(ctx);
    if (ok <= 0) return ok;
    if ((ok = vnr_x509_check_name_constraints(ctx)) <= 0) return ok;
    if ((ok = X509v3_asid_validate_path(ctx)) <= 0) return ok;
    if ((ok = X509v3_addr_validate_path(ctx)) <= 0) return ok;
    if ((ctx->param->flags & X509_V_FLAG_POLICY_CHECK) != 0) ok = ctx->check_policy(ctx);
    return ok;
}

namespace {

int verify_x509(X509_STORE_CTX *ctx) {
    if (ctx->cert == nullptr) {
        VNR_RAISE(ERR_LIB_X509, X509_R_NO_CERT_SET_FOR_US_TO_VERIFY);
        ctx->error = X509_V_ERR_INVALID_CALL;
        return -1;
    }
    if (ctx->chain != nullptr) {
        // The context was used before and not initialised again.
        VNR_RAISE(ERR_LIB_X509, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        ctx->error = X509_V_ERR_INVALID_CALL;
        return -1;
    }
    if (!start_chain(ctx)) return -1;

    const int level = ctx->param->auth_level;
    // The target's key is tested before any chain is built, so a weak key the callback won't
    // accept costs no issuer search.
    if (level > 0 && vnr_x509_key_meets_level(X509_get0_pubkey(ctx->cert), level) == 0 &&
        vnr_x509_verify_cb_cert(ctx, ctx->cert, 0, X509_V_ERR_EE_KEY_TOO_SMALL) == 0)
        return 0;

    const int ret = vnr_x509_dane_enabled(ctx) ? vnr_x509_dane_verify(ctx) : vnr_x509_verify_chain(ctx);
    // A failed validation never looks successful.
    if (ret <= 0 && ctx->error == X509_V_OK) ctx->error = X509_V_ERR_UNSPECIFIED;
    return ret;
}

}  // namespace

extern "C" int X509_verify_cert(X509_STORE_CTX *ctx) {
    if (ctx == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (ctx->rpk != nullptr) return vnr_x509_verify_rpk(ctx);
    return verify_x509(ctx);
}

// Differs from X509_verify_cert only in taking the first untrusted certificate as the target when
// none is set. That pointer is borrowed from the list, which must stay alive as long as the
// context uses it.
extern "C" int X509_STORE_CTX_verify(X509_STORE_CTX *ctx) {
    if (ctx == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (ctx->rpk != nullptr) return vnr_x509_verify_rpk(ctx);
    if (ctx->cert == nullptr && VELNOR_sk_count(ctx->untrusted) > 0)
        ctx->cert = static_cast<X509 *>(VELNOR_sk_get(ctx->untrusted, 0));
    return verify_x509(ctx);
}

extern "C" VELNOR_SK *X509_build_chain(X509 *target, VELNOR_SK *certs, X509_STORE *store, int with_self_signed,
                                       VNR_LIB_CTX *libctx, const char *propq) {
    if (target == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    ctx_owner ctx(X509_STORE_CTX_new_ex(libctx, propq));
    if (!ctx) return nullptr;
    // With a store, certs are only untrusted helpers for building; without one, the same list
    // becomes the set of trusted certificates.
    if (X509_STORE_CTX_init(ctx.get(), store, target, store != nullptr ? certs : nullptr) == 0) return nullptr;
    if (store == nullptr) X509_STORE_CTX_set0_trusted_stack(ctx.get(), certs);
    if (!start_chain(ctx.get())) return nullptr;

    const int ok = build_chain(ctx.get());
    // An untrusted result is an error only when a store was given. Without one, the chain is
    // returned as far as it could be built.
    if (ok == 0 && store != nullptr) return nullptr;
    VELNOR_SK *result = nullptr;
    // The new list needs its own references because the context releases its chain on return.
    // Self-signed certificates are left out only from a chain longer than one, so a self-signed
    // target on its own is still returned.
    const int flags = X509_ADD_FLAG_UP_REF |
                      (chain_len(ctx.get()) > 1 && with_self_signed == 0 ? X509_ADD_FLAG_NO_SS : 0);
    if (vnr_x509_add_certs_to_new(&result, ctx->chain, flags) == 0) return nullptr;
    return result;
}
