// Digest-and-sign and digest-and-verify: a signature operation bound to a
// digest context, so that a message of any length is signed or verified
// with init, updates and final, or in one call.  The operation runs inside
// a provider (whose digest-sign functions hash the message themselves) or
// here: the digest context hashes the message and the legacy key method
// signs or verifies the digest.
//
// Finals normally work on copies (of the key context on the provider path,
// of the digest context on the legacy path), so that a caller can take an
// intermediate signature and keep hashing; with EVP_MD_CTX_FLAG_FINALISE
// they consume the bound contexts and mark the digest context finalised.

#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"
#include "op_start.h"

#include "dravik/asn1.h"
#include "dravik/crypto.h"
#include "dravik/objects.h"
#include "internal/err.h"
#include "internal/evp.h"

#include <cstring>

namespace {

constexpr size_t kDefaultDigestName = 80;

bool has_flag(const EVP_MD_CTX *ctx, unsigned long flag) { return (ctx->flags & flag) != 0; }

// A digest name with "UNDEF" read as no name.
const char *digest_name_or_null(const char *name) {
    return name && strcmp(name, "UNDEF") != 0 ? name : nullptr;
}

const char *md_name(const EVP_MD *md) { return md ? digest_name_or_null(EVP_MD_get0_name(md)) : nullptr; }

// The update function of a legacy method that signs or verifies only whole
// messages: nothing may be hashed piecewise.
int update_oneshot_only(EVP_MD_CTX *, const void *, size_t) {
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_ONLY_ONESHOT_SUPPORTED, 0);
}

// The key context runs a provider digest-sign (op 0x80) or digest-verify
// (op 0x100) operation.
bool provider_op(const EVP_PKEY_CTX *pctx, int op) {
    return pctx->operation == op && pctx->algctx != nullptr && pctx->op.signature != nullptr;
}

// The init on a key context without a provider operation: the digest
// context hashes and the legacy key method signs or verifies the digest.
int legacy_init(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx_out, const EVP_MD *type, const char *mdname, ENGINE *e,
                int ver) {
    EVP_PKEY_CTX *pctx = ctx->pctx;
    ERR_unwind_to_mark();
    if (!type && mdname) {
        // A named digest that is not known fails the init: signing with
        // the key's default digest in its place would sign something the
        // caller did not ask for.
        type = EVP_get_digestbyname_ex(pctx->libctx, mdname);
        if (!type) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    }
    const EVP_PKEY_METHOD *pm = pctx->pmeth;
    if (!pm) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, 0);
    const bool custom = (pm->flags & EVP_PKEY_FLAG_SIGCTX_CUSTOM) != 0;
    if (!custom && !type) {
        int nid = 0;
        if (pctx->pkey && EVP_PKEY_get_default_digest_nid(pctx->pkey, &nid) > 0 && nid > 0)
            type = EVP_get_digestbyname(OBJ_nid2shortname(nid));
        if (!type) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_DEFAULT_DIGEST, 0);
    }

    bool oneshot = false;
    if (ver) {
        if (pm->verifyctx_init) {
            if (pm->verifyctx_init(pctx, ctx) <= 0) return 0;
            pctx->operation = EVP_PKEY_OP_VERIFYCTX;
        } else if (pm->digestverify) {
            pctx->operation = EVP_PKEY_OP_VERIFY;
            oneshot = true;
        } else if (EVP_PKEY_verify_init(pctx) <= 0) {
            return 0;
        }
    } else {
        if (pm->signctx_init) {
            if (pm->signctx_init(pctx, ctx) <= 0) return 0;
            pctx->operation = EVP_PKEY_OP_SIGNCTX;
        } else if (pm->digestsign) {
            pctx->operation = EVP_PKEY_OP_SIGN;
            oneshot = true;
        } else if (EVP_PKEY_sign_init(pctx) <= 0) {
            return 0;
        }
    }
    if (oneshot) ctx->update = update_oneshot_only;
    if (EVP_PKEY_CTX_set_signature_md(pctx, type) <= 0) return 0;
    if (pctx_out) *pctx_out = pctx;
    if (custom) return 1;
    if (!EVP_DigestInit_ex(ctx, type, e)) return 0;
    // The digest init may have installed the digest's own update function.
    if (oneshot) ctx->update = update_oneshot_only;
    pctx->flag_call_digest_custom = pm->digest_custom ? 1 : 0;
    return evp_pkey_ctx_use_cached_data(pctx) > 0 ? 1 : 0;
}

int do_sigver_init(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx_out, const EVP_MD *type, const char *mdname,
                   VNR_LIB_CTX *libctx, const char *props, ENGINE *e, EVP_PKEY *pkey, int ver,
                   const VNR_PARAM params[]) {
    if (!evp_md_ctx_free_algctx(ctx)) return 0;

    bool fresh_ctx = false;
    if (!ctx->pctx) {
        ctx->pctx = e ? EVP_PKEY_CTX_new(pkey, e) : EVP_PKEY_CTX_new_from_pkey(libctx, pkey, props);
        if (!ctx->pctx) return 0;
        fresh_ctx = true;
    }
    EVP_PKEY_CTX *pctx = ctx->pctx;
    ctx->flags &= ~static_cast<unsigned long>(EVP_MD_CTX_FLAG_FINALISED);

    ERR_place_mark();
    if (!pctx->keymgmt) return legacy_init(ctx, pctx_out, type, mdname, e, ver);

    const int op = ver ? EVP_PKEY_OP_VERIFYCTX : EVP_PKEY_OP_SIGNCTX;
    const bool reinit = !fresh_ctx && !pkey && pctx->operation == op && pctx->op.signature && pctx->algctx;
    const bool caller_props = props != nullptr;
    if (!props) props = pctx->propquery;

    if (!pctx->pkey) {
        ERR_drop_mark();
        VNR_RAISE(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
        return evp_pkey_op_reset(pctx, nullptr, 0);
    }

    EVP_KEYMGMT *tmp_keymgmt = nullptr;
    void *provkey = nullptr;
    bool keep_digest = false;
    if (!reinit) {
        evp_pkey_ctx_free_old_ops(pctx);
        void *method = nullptr;
        bool refused = false;
        // The choice places a mark of its own and leaves the queue as it
        // was on every answer but a failure, which raised one error.
        int choice = evp_pkey_op_choose(pctx, evp_signature_family, &method, &tmp_keymgmt, &provkey, &refused);
        if (choice == EVP_OP_CHOICE_FAILED) {
            ERR_drop_mark();
            return evp_pkey_op_reset(pctx, nullptr, 0);
        }
        if (choice == EVP_OP_CHOICE_LEGACY) {
            if (!refused) return legacy_init(ctx, pctx_out, type, mdname, e, ver);
            // A method was found but neither provider could take the key:
            // a provider key does not fall back to a legacy method.
            ERR_drop_mark();
            VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return evp_pkey_op_reset(pctx, nullptr, 0);
        }
        ERR_unwind_to_mark();
        pctx->op.signature = static_cast<EVP_SIGNATURE *>(method);
        pctx->operation = op;
        const EVP_SIGNATURE *sig = pctx->op.signature;
        pctx->algctx = sig->newctx ? sig->newctx(evp_provctx(sig->prov), props) : nullptr;
        if (!pctx->algctx) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return evp_pkey_op_reset(pctx, tmp_keymgmt, 0);
        }
    } else {
        ERR_unwind_to_mark();
        // A re-start that names no digest and no properties keeps the
        // digest it ran with, fetched or legacy, instead of fetching it
        // again by name (a fetch that fails where the key's provider has
        // no digest of that name, a legacy look-up after it).
        if (!type && !mdname) {
            mdname = md_name(ctx->reqdigest);
            keep_digest = mdname && !caller_props && ctx->digest == ctx->reqdigest;
        }
    }
    const EVP_SIGNATURE *sig = pctx->op.signature;

    if (pctx_out) *pctx_out = pctx;

    char default_name[kDefaultDigestName];
    if (type) {
        ctx->reqdigest = type;
        if (!mdname) mdname = md_name(type);
    } else if (!mdname && !reinit) {
        EVP_KEYMGMT *km = tmp_keymgmt ? tmp_keymgmt : pctx->keymgmt;
        if (evp_keymgmt_util_get_deflt_digest_name(km, provkey, default_name, sizeof default_name) > 0)
            mdname = digest_name_or_null(default_name);
    }
    // The name may be the dropped digest's own (a re-initialisation): a
    // reference keeps it readable until the provider has been given it.
    EVP_MD *hold = nullptr;
    if (mdname && !type && !keep_digest) {
        hold = ctx->fetched_digest;
        if (hold) EVP_MD_up_ref(hold);
        evp_md_ctx_drop_digest(ctx, 1, 0);
        ERR_place_mark();
        EVP_MD *fetched = EVP_MD_fetch(pctx->libctx, mdname, props);
        if (fetched) {
            ctx->fetched_digest = fetched;
            ctx->reqdigest = ctx->digest = fetched;
        } else {
            const EVP_MD *legacy = EVP_get_digestbyname(mdname);
            if (!legacy) {
                EVP_MD_free(hold);
                ERR_drop_mark();
                VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
                return evp_pkey_op_reset(pctx, tmp_keymgmt, 0);
            }
            ctx->reqdigest = ctx->digest = legacy;
        }
        ERR_unwind_to_mark();
    }

    const bool has_init = ver ? static_cast<bool>(sig->digest_verify_init) : static_cast<bool>(sig->digest_sign_init);
    int ret = 0;
    if (has_init && ver)
        ret = sig->digest_verify_init(pctx->algctx, mdname, provkey, params);
    else if (has_init)
        ret = sig->digest_sign_init(pctx->algctx, mdname, provkey, params);
    EVP_MD_free(hold);  // mdname is only tested from here on
    if (!has_init) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return evp_pkey_op_reset(pctx, tmp_keymgmt, 0);
    }
    if (ret > 0) {
        EVP_KEYMGMT_free(tmp_keymgmt);
        return evp_pkey_ctx_use_cached_data(pctx) > 0 ? 1 : 0;
    }
    // With a digest name the provider's own errors stand and the operation
    // stays as it is.
    if (mdname) {
        EVP_KEYMGMT_free(tmp_keymgmt);
        return 0;
    }
    if (!type) VNR_RAISE(ERR_LIB_EVP, EVP_R_NO_DEFAULT_DIGEST);
    return evp_pkey_op_reset(pctx, tmp_keymgmt, 0);
}

// Runs the legacy digest-custom step once, before the first hashing.
int consume_digest_custom(EVP_MD_CTX *ctx) {
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (!pctx->flag_call_digest_custom) return 1;
    if (!pctx->pmeth->digest_custom(pctx, ctx)) return 0;
    pctx->flag_call_digest_custom = 0;
    return 1;
}

int update(EVP_MD_CTX *ctx, const void *data, size_t dsize, int op) {
    if (has_flag(ctx, EVP_MD_CTX_FLAG_FINALISED)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UPDATE_ERROR, 0);
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (pctx && provider_op(pctx, op)) {
        const EVP_SIGNATURE *sig = pctx->op.signature;
        const auto *in = static_cast<const unsigned char *>(data);
        if (op == EVP_PKEY_OP_SIGNCTX && sig->digest_sign_update)
            return sig->digest_sign_update(pctx->algctx, in, dsize);
        if (op == EVP_PKEY_OP_VERIFYCTX && sig->digest_verify_update)
            return sig->digest_verify_update(pctx->algctx, in, dsize);
        VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    }
    if (pctx && !consume_digest_custom(ctx)) return 0;
    // A method that takes only whole messages hashes nothing, whatever
    // digest the context holds.
    if (ctx->update == update_oneshot_only) return update_oneshot_only(ctx, data, dsize);
    return EVP_DigestUpdate(ctx, data, dsize);
}

// A copy of the digest context for a final that leaves the context usable.
// The bound key context goes with the copy only when the legacy method
// signs or verifies the copy itself (signctx, verifyctx): finishing the
// digest has no use for it, and duplicating it would cost every final.  The
// copy lives on the stack (only the digest's own state is allocated), and is
// reset, its state wiped, when it goes out of scope.
class final_copy {
public:
    final_copy(EVP_MD_CTX *ctx, bool with_pctx) {
        EVP_PKEY_CTX *bound = ctx->pctx;
        if (!with_pctx) ctx->pctx = nullptr;
        ok_ = EVP_MD_CTX_copy_ex(&copy_, ctx) == 1;
        ctx->pctx = bound;
    }
    ~final_copy() { EVP_MD_CTX_reset(&copy_); }
    final_copy(const final_copy &) = delete;
    final_copy &operator=(const final_copy &) = delete;
    bool ok() const { return ok_; }
    EVP_MD_CTX *get() { return &copy_; }

private:
    EVP_MD_CTX copy_{};
    bool ok_ = false;
};

// The legacy sign final (see EVP_DigestSignFinal).
int legacy_sign_final(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen) {
    EVP_PKEY_CTX *pctx = ctx->pctx;
    const EVP_PKEY_METHOD *pm = pctx->pmeth;
    if (!pm) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    if (!consume_digest_custom(ctx)) return 0;

    if (pm->flags & EVP_PKEY_FLAG_SIGCTX_CUSTOM) {
        if (!sigret) return pm->signctx(pctx, sigret, siglen, ctx);
        if (has_flag(ctx, EVP_MD_CTX_FLAG_FINALISE)) {
            int r = pm->signctx(pctx, sigret, siglen, ctx);
            ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
            return r;
        }
        EVP_PKEY_CTX *dctx = EVP_PKEY_CTX_dup(pctx);
        if (!dctx) return 0;
        int r = dctx->pmeth->signctx(dctx, sigret, siglen, ctx);
        EVP_PKEY_CTX_free(dctx);
        return r;
    }

    if (!sigret) {
        if (pm->signctx) return pm->signctx(pctx, sigret, siglen, ctx) > 0 ? 1 : 0;
        int s = EVP_MD_get_size(ctx->digest);
        if (s <= 0) return 0;
        return EVP_PKEY_sign(pctx, nullptr, siglen, nullptr, static_cast<size_t>(s)) > 0 ? 1 : 0;
    }

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    int sctx = 0, r = 0;
    if (has_flag(ctx, EVP_MD_CTX_FLAG_FINALISE)) {
        if (pm->signctx) return pm->signctx(pctx, sigret, siglen, ctx);
        r = EVP_DigestFinal_ex(ctx, md, &mdlen);
    } else {
        final_copy copy(ctx, static_cast<bool>(pm->signctx));
        if (!copy.ok()) return 0;
        EVP_MD_CTX *tmp = copy.get();
        if (pm->signctx) {
            sctx = 1;
            r = tmp->pctx->pmeth->signctx(tmp->pctx, sigret, siglen, tmp);
        } else {
            r = EVP_DigestFinal_ex(tmp, md, &mdlen);
        }
    }
    if (sctx) return r;
    if (!r) {
        VELNOR_wipe(md, sizeof md);
        return 0;
    }
    r = EVP_PKEY_sign(pctx, sigret, siglen, md, mdlen) > 0 ? 1 : 0;
    VELNOR_wipe(md, sizeof md);
    return r;
}

int legacy_verify_final(EVP_MD_CTX *ctx, const unsigned char *sig, size_t siglen) {
    EVP_PKEY_CTX *pctx = ctx->pctx;
    const EVP_PKEY_METHOD *pm = pctx->pmeth;
    if (!pm) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    if (!consume_digest_custom(ctx)) return 0;

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    int r;
    if (has_flag(ctx, EVP_MD_CTX_FLAG_FINALISE)) {
        if (pm->verifyctx) {
            r = pm->verifyctx(pctx, sig, static_cast<int>(siglen), ctx);
            ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
            return r;
        }
        r = EVP_DigestFinal_ex(ctx, md, &mdlen);
    } else {
        final_copy copy(ctx, static_cast<bool>(pm->verifyctx));
        if (!copy.ok()) return -1;
        EVP_MD_CTX *tmp = copy.get();
        if (pm->verifyctx) return tmp->pctx->pmeth->verifyctx(tmp->pctx, sig, static_cast<int>(siglen), tmp);
        r = EVP_DigestFinal_ex(tmp, md, &mdlen);
    }
    if (!r) return 0;
    return EVP_PKEY_verify(pctx, sig, siglen, md, mdlen);
}

}  // namespace

extern "C" {

int EVP_DigestSignInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey) {
    return do_sigver_init(ctx, pctx, type, nullptr, nullptr, nullptr, e, pkey, 0, nullptr);
}

int EVP_DigestSignInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const char *mdname, VNR_LIB_CTX *libctx,
                          const char *props, EVP_PKEY *pkey, const VNR_PARAM params[]) {
    return do_sigver_init(ctx, pctx, nullptr, mdname, libctx, props, nullptr, pkey, 0, params);
}

int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey) {
    return do_sigver_init(ctx, pctx, type, nullptr, nullptr, nullptr, e, pkey, 1, nullptr);
}

int EVP_DigestVerifyInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const char *mdname, VNR_LIB_CTX *libctx,
                            const char *props, EVP_PKEY *pkey, const VNR_PARAM params[]) {
    return do_sigver_init(ctx, pctx, nullptr, mdname, libctx, props, nullptr, pkey, 1, params);
}

int EVP_DigestSignUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize) {
    return update(ctx, data, dsize, EVP_PKEY_OP_SIGNCTX);
}

int EVP_DigestVerifyUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize) {
    return update(ctx, data, dsize, EVP_PKEY_OP_VERIFYCTX);
}

int EVP_DigestSignFinal(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen) {
    if (has_flag(ctx, EVP_MD_CTX_FLAG_FINALISED)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (!pctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    if (!provider_op(pctx, EVP_PKEY_OP_SIGNCTX)) return legacy_sign_final(ctx, sigret, siglen);

    // Without the consuming flag the final runs on a duplicate, so that the
    // bound operation can go on hashing; a context that cannot be
    // duplicated is used itself.
    EVP_PKEY_CTX *dctx = nullptr;
    if (sigret && !has_flag(ctx, EVP_MD_CTX_FLAG_FINALISE)) dctx = EVP_PKEY_CTX_dup(pctx);
    EVP_PKEY_CTX *use = dctx ? dctx : pctx;
    const EVP_SIGNATURE *sig = use->op.signature;
    int r = 0;
    if (sig->digest_sign_final)
        r = sig->digest_sign_final(use->algctx, sigret, siglen, sigret ? *siglen : 0);
    else
        VNR_RAISE(ERR_LIB_EVP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    if (dctx)
        EVP_PKEY_CTX_free(dctx);
    else if (sigret)
        ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
    return r;
}

int EVP_DigestVerifyFinal(EVP_MD_CTX *ctx, const unsigned char *sig, size_t siglen) {
    if (has_flag(ctx, EVP_MD_CTX_FLAG_FINALISED)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (!pctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    if (!provider_op(pctx, EVP_PKEY_OP_VERIFYCTX)) return legacy_verify_final(ctx, sig, siglen);

    EVP_PKEY_CTX *dctx = nullptr;
    if (!has_flag(ctx, EVP_MD_CTX_FLAG_FINALISE)) dctx = EVP_PKEY_CTX_dup(pctx);
    EVP_PKEY_CTX *use = dctx ? dctx : pctx;
    const EVP_SIGNATURE *s = use->op.signature;
    int r = 0;
    if (s->digest_verify_final)
        r = s->digest_verify_final(use->algctx, sig, siglen);
    else
        VNR_RAISE(ERR_LIB_EVP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    if (dctx)
        EVP_PKEY_CTX_free(dctx);
    else
        ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
    return r;
}

int EVP_DigestSign(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen, const unsigned char *tbs,
                   size_t tbslen) {
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (!pctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    if (has_flag(ctx, EVP_MD_CTX_FLAG_FINALISED)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
    if (provider_op(pctx, EVP_PKEY_OP_SIGNCTX)) {
        const EVP_SIGNATURE *sig = pctx->op.signature;
        if (sig->digest_sign) {
            if (sigret) ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
            return sig->digest_sign(pctx->algctx, sigret, siglen, sigret ? *siglen : 0, tbs, tbslen);
        }
    } else if (pctx->pmeth && pctx->pmeth->digestsign) {
        return pctx->pmeth->digestsign(ctx, sigret, siglen, tbs, tbslen);
    }
    if (sigret && EVP_DigestSignUpdate(ctx, tbs, tbslen) <= 0) return 0;
    return EVP_DigestSignFinal(ctx, sigret, siglen);
}

int EVP_DigestVerify(EVP_MD_CTX *ctx, const unsigned char *sigret, size_t siglen, const unsigned char *tbs,
                     size_t tbslen) {
    EVP_PKEY_CTX *pctx = ctx->pctx;
    if (!pctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, -1);
    if (has_flag(ctx, EVP_MD_CTX_FLAG_FINALISED)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
    if (provider_op(pctx, EVP_PKEY_OP_VERIFYCTX)) {
        const EVP_SIGNATURE *sig = pctx->op.signature;
        if (sig->digest_verify) {
            ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
            return sig->digest_verify(pctx->algctx, sigret, siglen, tbs, tbslen);
        }
    } else if (pctx->pmeth && pctx->pmeth->digestverify) {
        return pctx->pmeth->digestverify(ctx, sigret, siglen, tbs, tbslen);
    }
    if (EVP_DigestVerifyUpdate(ctx, tbs, tbslen) <= 0) return -1;
    return EVP_DigestVerifyFinal(ctx, sigret, siglen);
}

}  // extern "C"

// A digest context bound to a new key context of the key for the item
// signatures and verifications, with the key context's distinguishing id
// when one is given.
EVP_MD_CTX *evp_md_ctx_new_ex(EVP_PKEY *pkey, const ASN1_OCTET_STRING *id, VNR_LIB_CTX *libctx,
                              const char *propq) {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = ctx ? EVP_PKEY_CTX_new_from_pkey(libctx, pkey, propq) : nullptr;
    if (!ctx || !pctx) {
        VNR_RAISE(ERR_LIB_ASN1, ERR_R_EVP_LIB);
        EVP_PKEY_CTX_free(pctx);
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    if (id && EVP_PKEY_CTX_set1_id(pctx, ASN1_STRING_get_data(id), ASN1_STRING_get_length(id)) <= 0) {
        EVP_PKEY_CTX_free(pctx);
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    EVP_MD_CTX_set_pkey_ctx(ctx, pctx);
    return ctx;
}
