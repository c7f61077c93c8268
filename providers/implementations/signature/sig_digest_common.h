// What the ECDSA, DSA and RSA signatures of the default provider share: the
// operation context, the digest set-up with the AlgorithmIdentifier built
// when the digest is chosen, the direct, message and digest modes, the
// preset algorithms that fix their digest, the parameters, duplication, and
// the dispatch tables.  A family supplies its key record, its sign and
// verify calls on a ready digest (DER Ecdsa-Sig-Value, X9.62 / SEC 1 C.5;
// Dss-Sig-Value, RFC 3279 2.2.2), its identifier writer and its parameter
// lists through a traits type.
//
// A family whose signature is a padding of its own (RSA: PKCS#1 v1.5,
// EMSA-PSS, X9.31, raw) supplies more through the same traits: the state
// its padding keeps in the context (extra_type), the set-up of each
// operation from the key (begin_op), its own direct sign and verify, its
// digest set-up, parameter walkers and lists, and the call order of the
// message mode (kCallOrder: a one-shot call after an update, or an update
// or final after a final, is refused until the next init).
//
// Signing runs in the cores (crypto/ec, crypto/dsa, crypto/rsa), including
// the deterministic nonces of RFC 6979; nothing here touches the private
// key.
#pragma once

#include "dravik/core.h"
#include "dravik/crypto_str.h"
#include "dravik/evp.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/der_algid.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"
#include "sig_fixed_digest.h"
#include "prov/securitycheck.h"

#include <climits>
#include <cstring>

namespace vnr_dsasig {

// The operations a context is initialised for.
constexpr int kOpSign = 0x10;
constexpr int kOpVerify = 0x20;
constexpr int kOpSignMessage = 0x4000;    // also digest-sign
constexpr int kOpVerifyMessage = 0x8000;  // also digest-verify

constexpr size_t kMdNameSize = 50;
constexpr size_t kPropsSize = 256;
constexpr size_t kAlgIdSize = 256;

// The state of a family's padding that the context keeps (none for ECDSA and
// DSA).
struct no_extra {};

template <class Key, class Extra = no_extra>
struct sig_ctx {
    VNR_LIB_CTX *libctx;
    char *propq;
    Key *key;
    int operation;
    // sigalg: a preset algorithm, whose digest is fixed; allow_md: the digest
    // may be replaced (no digest-mode operation is running); allow_update,
    // allow_final, allow_oneshot: the call order of a family that keeps it
    // (kCallOrder).
    unsigned int flag_sigalg : 1;
    unsigned int flag_allow_md : 1;
    unsigned int flag_allow_update : 1;
    unsigned int flag_allow_final : 1;
    unsigned int flag_allow_oneshot : 1;
    unsigned int nonce_type;
    unsigned char aid[kAlgIdSize];
    size_t aid_len;
    char mdname[kMdNameSize];
    EVP_MD *md;
    EVP_MD_CTX *mdctx;
    size_t mdsize;
    unsigned char *sig;
    size_t siglen;
    [[no_unique_address]] Extra x;
};

// The key record of a family: its reference count and the largest DER
// signature it makes (0 when unknown).
template <class Key, int (*UpRef)(Key *), void (*Free)(Key *), int (*Size)(const Key *)>
struct key_ops {
    using key_type = Key;
    static int up_ref(Key *k) { return UpRef(k); }
    static void free(Key *k) { Free(k); }
    static int size(const Key *k) { return Size(k); }
};

// The parameters of the DSA-family signatures (ECDSA and DSA), one table
// per list, each in its list's order: lists bit kAnyFamily, every family's;
// kSizedFamily, only a family with "digest-size"; kWhileLocked, what stays
// settable while a digest-mode operation runs in a family that keeps only
// the nonce type then; kVerifyMessage, what a preset algorithm takes only
// while it verifies a message.
constexpr unsigned int kAnyFamily = 1;
constexpr unsigned int kSizedFamily = 2;
constexpr unsigned int kWhileLocked = 4;
constexpr unsigned int kVerifyMessage = 4;

enum class get_p { algorithm_id, digest_size, digest, nonce_type };
constexpr vnr::param_desc<get_p> kGetParams[] = {
    vnr::pd(get_p::algorithm_id, "algorithm-id", VNR_PARAM_OCTET_STRING, kAnyFamily),
    vnr::sized(vnr::pd(get_p::digest_size, "digest-size", VNR_PARAM_UNSIGNED_INTEGER, kSizedFamily), sizeof(size_t)),
    vnr::pd(get_p::digest, "digest", VNR_PARAM_UTF8_STRING, kAnyFamily),
    vnr::sized(vnr::pd(get_p::nonce_type, "nonce-type", VNR_PARAM_UNSIGNED_INTEGER, kAnyFamily), sizeof(unsigned int)),
};
static_assert(vnr::param_table_ok(kGetParams));

// "kat" is taken from callers that set it (ECDSA): checked to be a number,
// it changes nothing.
enum class set_p { digest, digest_size, properties, kat, nonce_type };
constexpr vnr::param_desc<set_p> kSetParams[] = {
    vnr::pd(set_p::digest, "digest", VNR_PARAM_UTF8_STRING, kAnyFamily),
    vnr::sized(vnr::pd(set_p::digest_size, "digest-size", VNR_PARAM_UNSIGNED_INTEGER, kSizedFamily), sizeof(size_t)),
    vnr::pd(set_p::properties, "properties", VNR_PARAM_UTF8_STRING, kAnyFamily),
    vnr::sized(vnr::pd(set_p::kat, "kat", VNR_PARAM_UNSIGNED_INTEGER, kSizedFamily), sizeof(unsigned int)),
    vnr::sized(vnr::pd(set_p::nonce_type, "nonce-type", VNR_PARAM_UNSIGNED_INTEGER, kAnyFamily | kWhileLocked),
        sizeof(unsigned int)),
};
static_assert(vnr::param_table_ok(kSetParams));

enum class sigalg_p { signature, kat, nonce_type };
constexpr vnr::param_desc<sigalg_p> kSigalgParams[] = {
    vnr::pd(sigalg_p::signature, "signature", VNR_PARAM_OCTET_STRING, kVerifyMessage),
    vnr::sized(vnr::pd(sigalg_p::kat, "kat", VNR_PARAM_UNSIGNED_INTEGER, kSizedFamily), sizeof(unsigned int)),
    vnr::sized(vnr::pd(sigalg_p::nonce_type, "nonce-type", VNR_PARAM_UNSIGNED_INTEGER, kAnyFamily),
        sizeof(unsigned int)),
};
static_assert(vnr::param_table_ok(kSigalgParams));

template <class T>
struct ctx_of {
    using type = sig_ctx<typename T::key_type>;
};
template <class T>
    requires requires { typename T::extra_type; }
struct ctx_of<T> {
    using type = sig_ctx<typename T::key_type, typename T::extra_type>;
};

// Traits T (deriving from key_ops):
//   sign(ctx, tbs, tbslen, sig, &len):  1 or 0 (nonce type from ctx)
//   verify(tbs, tbslen, sig, siglen, key): 1, 0 or -1
//   write_algid(pkt, key, md_nid)
//   kApprovedOnly:             only SHA-1, SHA-2 and SHA-3 digests
//   kHasDigestSize:            the "digest-size" parameter (and "kat")
//   kLockedSettable:           while a digest-mode operation runs, the
//                              settable list is the whole one (else the
//                              nonce type alone)
//   key_types
// and, for a family with a padding of its own, in place of the DSA family's
// (each optional, the DSA family's part used where it is absent):
//   extra_type                 the padding's state in the context (ctx->x)
//   init_ctx(ctx), free_extra(ctx), dup_extra(dst, src)
//   on_key_change(ctx)         before the key is replaced
//   begin_op(ctx, op)          the operation's set-up from the key (with the
//                              call order's flags): 1 or 0
//   sigalg_check(ctx)          a preset algorithm's check of the key: 1 or 0
//   sign_direct, verify_direct, store_signature, setup_md
//   get_params, set_params, sigalg_set_params and gettable(ctx) (ctx may
//   be null),
//   settable(locked), sigalg_settable()
//   kCallOrder                 the message mode's call order is kept
//   kSigalgDigestParams        a preset algorithm's init passes its
//                              parameters to the digest
template <class T>
struct ops {
    using key_type = typename T::key_type;
    using ctx_t = typename ctx_of<T>::type;

    static constexpr bool kCallOrder = requires { requires T::kCallOrder; };
    static constexpr unsigned int kLists = kAnyFamily | (requires { requires T::kHasDigestSize; } ? kSizedFamily : 0);
    static constexpr auto kGettable = vnr::param_list<kGetParams, kLists>();
    static constexpr auto kSettable = vnr::param_list<kSetParams, kLists>();
    static constexpr auto kLockedSettableList = vnr::param_list<kSetParams, kWhileLocked>();
    static constexpr auto kSigalgSettable = vnr::param_list<kSigalgParams, kLists | kVerifyMessage>();
    static constexpr auto kSigalgOtherSettable = vnr::param_list<kSigalgParams, kLists>();

    static ctx_t *as_ctx(void *v) { return static_cast<ctx_t *>(v); }

    static void *newctx(void *provctx, const char *propq) {
        if (!vnr_prov_is_running(provctx)) return nullptr;
        auto *ctx = static_cast<ctx_t *>(VNR_zalloc(sizeof(ctx_t)));
        if (!ctx) return nullptr;
        ctx->flag_allow_md = 1;
        ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
        if (propq && !(ctx->propq = VNR_strdup(propq))) {
            VNR_free(ctx);
            return nullptr;
        }
        if constexpr (requires { T::init_ctx(ctx); }) T::init_ctx(ctx);
        return ctx;
    }

    static void freectx(void *vctx) {
        ctx_t *ctx = as_ctx(vctx);
        if (!ctx) return;
        EVP_MD_CTX_free(ctx->mdctx);
        EVP_MD_free(ctx->md);
        VNR_free(ctx->propq);
        VNR_free(ctx->sig);
        if constexpr (requires { T::free_extra(ctx); }) T::free_extra(ctx);
        T::free(ctx->key);
        VNR_clear_free(ctx, sizeof *ctx);
    }

    static void *dupctx(void *vsrc) {
        const ctx_t *src = as_ctx(vsrc);
        if (!vnr_prov_is_running(nullptr) || !src) return nullptr;
        auto *dst = static_cast<ctx_t *>(VNR_alloc(sizeof(ctx_t)));
        if (!dst) return nullptr;
        *dst = *src;
        dst->key = nullptr;
        dst->md = nullptr;
        dst->mdctx = nullptr;
        dst->propq = nullptr;
        dst->sig = nullptr;
        dst->siglen = 0;
        // Clears the copy's own pointers before taking anything.
        if constexpr (requires { T::dup_extra(dst, src); })
            if (!T::dup_extra(dst, src)) return fail_dup(dst);
        if (src->key) {
            if (!T::up_ref(src->key)) return fail_dup(dst);
            dst->key = src->key;
        }
        if (src->md) {
            if (!EVP_MD_up_ref(src->md)) return fail_dup(dst);
            dst->md = src->md;
        }
        if (src->mdctx) {
            dst->mdctx = EVP_MD_CTX_new();
            if (!dst->mdctx || !EVP_MD_CTX_copy_ex(dst->mdctx, src->mdctx)) return fail_dup(dst);
        }
        if (src->propq && !(dst->propq = VNR_strdup(src->propq))) return fail_dup(dst);
        if (src->sig) {
            dst->sig = static_cast<unsigned char *>(VNR_alloc(src->siglen > 0 ? src->siglen : 1));
            if (!dst->sig) return fail_dup(dst);
            if (src->siglen) std::memcpy(dst->sig, src->sig, src->siglen);
            dst->siglen = src->siglen;
        }
        return dst;
    }

    static void *fail_dup(ctx_t *dst) {
        freectx(dst);
        return nullptr;
    }

    // Chooses the digest.  While a digest-mode operation runs (allow_md
    // clear) only the digest already held is accepted; otherwise the digest,
    // its size and name are replaced and the AlgorithmIdentifier rebuilt.
    static int setup_md(ctx_t *ctx, const char *mdname, const char *mdprops) {
        if constexpr (requires { T::setup_md(ctx, mdname, mdprops); })
            return T::setup_md(ctx, mdname, mdprops);
        else
            return dss_setup_md(ctx, mdname, mdprops);
    }
    static int dss_setup_md(ctx_t *ctx, const char *mdname, const char *mdprops) {
        if (!mdname) return 1;
        const size_t namelen = std::strlen(mdname);
        if (!T::kApprovedOnly && namelen >= kMdNameSize) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", mdname);
            return 0;
        }
        if (!mdprops) mdprops = ctx->propq;
        EVP_MD *md = EVP_MD_fetch(ctx->libctx, mdname, mdprops);
        if (!md) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched", mdname);
            return 0;
        }
        const int mdsize = EVP_MD_get_size(md);
        if (!T::kApprovedOnly && mdsize < 1) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s has invalid md size %d", mdname, mdsize);
            EVP_MD_free(md);
            return 0;
        }
        const int md_nid = vnr_digest_get_approved_nid(md);
        if (T::kApprovedOnly) {
            if (md_nid == 0) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest=%s", mdname);
                EVP_MD_free(md);
                return 0;
            }
            if (namelen >= kMdNameSize) {
                VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", mdname);
                EVP_MD_free(md);
                return 0;
            }
        } else if (EVP_MD_xof(md)) {
            VNR_RAISE(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
            EVP_MD_free(md);
            return 0;
        }
        if (!ctx->flag_allow_md) return vnr_sig_keep_fixed_digest(md, mdname, ctx->mdname);
        EVP_MD_CTX_free(ctx->mdctx);
        ctx->mdctx = nullptr;
        EVP_MD_free(ctx->md);
        ctx->aid_len = 0;
        if (md_nid != 0) {
            // A failed write leaves no identifier; the digest is still usable.
            vnr_der_algid_to_buf(ctx->aid, sizeof ctx->aid, &ctx->aid_len,
                                 [&](PACKET_WRITER *w) { return T::write_algid(w, ctx->key, md_nid); });
        }
        ctx->md = md;
        ctx->mdsize = static_cast<size_t>(mdsize);
        std::memcpy(ctx->mdname, mdname, namelen + 1);
        return 1;
    }

    // Key, operation and parameters, common to every init.
    static int signverify_init(ctx_t *ctx, void *vkey, int (*setter)(void *, const VNR_PARAM[]),
                               const VNR_PARAM params[], int operation) {
        if (!vnr_prov_is_running(nullptr) || !ctx) return 0;
        if (vkey) {
            auto *key = static_cast<key_type *>(vkey);
            if (!T::up_ref(key)) return 0;
            if constexpr (requires { T::on_key_change(ctx); }) T::on_key_change(ctx);
            T::free(ctx->key);
            ctx->key = key;
        } else if (!ctx->key) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
        }
        if constexpr (requires { T::begin_op(ctx, operation); })
            if (!T::begin_op(ctx, operation)) return 0;
        ctx->operation = operation;
        return setter(ctx, params);
    }

    static int sign_init(void *vctx, void *key, const VNR_PARAM params[]) {
        return signverify_init(as_ctx(vctx), key, set_ctx_params, params, kOpSign);
    }
    static int verify_init(void *vctx, void *key, const VNR_PARAM params[]) {
        return signverify_init(as_ctx(vctx), key, set_ctx_params, params, kOpVerify);
    }

    // Signing of a ready digest (or, without a digest chosen, of the input
    // as given).
    static int sign_direct(ctx_t *ctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                           const unsigned char *tbs, size_t tbslen) {
        if constexpr (requires { T::sign_direct(ctx, sig, siglen, sigsize, tbs, tbslen); })
            return T::sign_direct(ctx, sig, siglen, sigsize, tbs, tbslen);
        else
            return dss_sign_direct(ctx, sig, siglen, sigsize, tbs, tbslen);
    }
    static int dss_sign_direct(ctx_t *ctx, unsigned char *sig, size_t *siglen, size_t sigsize,
                               const unsigned char *tbs, size_t tbslen) {
        if (!ctx->key) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
        const int size = T::size(ctx->key);
        if (size <= 0) return 0;
        if (!sig) {
            *siglen = static_cast<size_t>(size);
            return 1;
        }
        if (sigsize < static_cast<size_t>(size)) return 0;
        if (ctx->mdsize != 0 && tbslen != ctx->mdsize) return 0;
        // The cores take an int length.
        if (tbslen > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, 0);
        unsigned int len = 0;
        if (T::sign(ctx, tbs, static_cast<int>(tbslen), sig, &len) <= 0) return 0;
        *siglen = len;
        return 1;
    }

    // Whether a signature of siglen bytes can be one of the key's: none is
    // longer than the DER SEQUENCE of two INTEGERs of the order's (ECDSA) or
    // q's (DSA) length plus a sign byte, which the key's size gives.  Checked
    // before anything copies or reads the signature, so that an absurd length
    // costs nothing; a key of unknown size takes no signature.
    static bool signature_fits(const ctx_t *ctx, size_t siglen) {
        const int size = ctx->key ? T::size(ctx->key) : 0;
        return size > 0 && siglen <= static_cast<size_t>(size);
    }

    static int verify_direct(ctx_t *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                             size_t tbslen) {
        if constexpr (requires { T::verify_direct(ctx, sig, siglen, tbs, tbslen); })
            return T::verify_direct(ctx, sig, siglen, tbs, tbslen);
        else
            return dss_verify_direct(ctx, sig, siglen, tbs, tbslen);
    }
    static int dss_verify_direct(ctx_t *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                                 size_t tbslen) {
        if (!ctx->key) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
        if (ctx->mdsize != 0 && tbslen != ctx->mdsize) return 0;
        // An error (-1), as the core answers bytes that are not a DER
        // signature.
        if (!signature_fits(ctx, siglen)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SIGNATURE_SIZE, -1);
        if (tbslen > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_LENGTH, 0);
        return T::verify(tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen), ctx->key);
    }

    // A message step needs the digest the init started: a digest set since
    // a final ended the message frees it until the next init.
    static bool digest_running(const ctx_t *ctx) {
        if (ctx->mdctx == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, false);
        return true;
    }

    static int signverify_message_update(void *vctx, const unsigned char *data, size_t datalen) {
        ctx_t *ctx = as_ctx(vctx);
        if (!ctx || !digest_running(ctx)) return 0;
        if constexpr (kCallOrder) {
            if (!ctx->flag_allow_update) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER, 0);
            ctx->flag_allow_oneshot = 0;
        }
        return EVP_DigestUpdate(ctx->mdctx, data, datalen);
    }

    // After a final, no update, final or one-shot call until the next init
    // (kCallOrder).
    static bool final_allowed(const ctx_t *ctx) {
        if constexpr (kCallOrder)
            if (!ctx->flag_allow_final) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FINAL_CALL_OUT_OF_ORDER, false);
        return true;
    }
    static void end_of_message(ctx_t *ctx) {
        if constexpr (kCallOrder) {
            ctx->flag_allow_update = 0;
            ctx->flag_allow_final = 0;
            ctx->flag_allow_oneshot = 0;
        }
    }
    static bool oneshot_allowed(const ctx_t *ctx) {
        if constexpr (kCallOrder)
            if (!ctx->flag_allow_oneshot) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ONESHOT_CALL_OUT_OF_ORDER, false);
        return true;
    }

    static int sign_message_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
        ctx_t *ctx = as_ctx(vctx);
        if (!vnr_prov_is_running(nullptr) || !ctx || !digest_running(ctx) || !final_allowed(ctx)) return 0;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int dlen = 0;
        // The size query leaves the digest running.
        if (sig) {
            if (!EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen)) return 0;
            end_of_message(ctx);
        }
        return sign_direct(ctx, sig, siglen, sigsize, digest, dlen);
    }

    static int verify_message_final(void *vctx) {
        ctx_t *ctx = as_ctx(vctx);
        if (!vnr_prov_is_running(nullptr) || !ctx || !digest_running(ctx) || !final_allowed(ctx)) return 0;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int dlen = 0;
        if (!EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen)) return 0;
        end_of_message(ctx);
        return verify_direct(ctx, ctx->sig, ctx->siglen, digest, dlen);
    }

    static int sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs,
                    size_t tbslen) {
        ctx_t *ctx = as_ctx(vctx);
        if (!vnr_prov_is_running(nullptr) || !ctx || !oneshot_allowed(ctx)) return 0;
        if (ctx->operation == kOpSignMessage) {
            if (sig && !signverify_message_update(ctx, tbs, tbslen)) return 0;
            return sign_message_final(ctx, sig, siglen, sigsize);
        }
        return sign_direct(ctx, sig, siglen, sigsize, tbs, tbslen);
    }

    // The signature of a final, kept as the "signature" parameter: 1, 0 when
    // it cannot be kept, -1 (and nothing copied) when no signature of the
    // key is that long.
    static int store_signature(ctx_t *ctx, const unsigned char *sig, size_t siglen) {
        if constexpr (requires { T::store_signature(ctx, sig, siglen); })
            return T::store_signature(ctx, sig, siglen);
        else
            return dss_store_signature(ctx, sig, siglen);
    }
    static int dss_store_signature(ctx_t *ctx, const unsigned char *sig, size_t siglen) {
        if (!signature_fits(ctx, siglen)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SIGNATURE_SIZE, -1);
        VNR_PARAM params[] = {
            VNR_PARAM_make_octet_string("signature", const_cast<unsigned char *>(sig), siglen),
            VNR_PARAM_make_end(),
        };
        return sigalg_set_ctx_params(ctx, params);
    }

    static int verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                      size_t tbslen) {
        ctx_t *ctx = as_ctx(vctx);
        if (!vnr_prov_is_running(nullptr) || !ctx || !oneshot_allowed(ctx)) return 0;
        if (ctx->operation == kOpVerifyMessage) {
            if (const int stored = store_signature(ctx, sig, siglen); stored <= 0) return stored;
            if (!signverify_message_update(ctx, tbs, tbslen)) return 0;
            return verify_message_final(ctx);
        }
        return verify_direct(ctx, sig, siglen, tbs, tbslen);
    }

    // Creates the digest context if needed and starts it; a failure frees it.
    static int start_digest(ctx_t *ctx, const VNR_PARAM params[]) {
        if (!ctx->mdctx && !(ctx->mdctx = EVP_MD_CTX_new())) return 0;
        if (EVP_DigestInit_ex2(ctx->mdctx, ctx->md, params)) return 1;
        EVP_MD_CTX_free(ctx->mdctx);
        ctx->mdctx = nullptr;
        return 0;
    }

    // EVP_DigestSignInit / EVP_DigestVerifyInit of the composable algorithm.
    static int digest_signverify_init(void *vctx, const char *mdname, void *key, const VNR_PARAM params[],
                                      int operation) {
        ctx_t *ctx = as_ctx(vctx);
        if (!signverify_init(ctx, key, set_ctx_params, params, operation)) return 0;
        if (mdname && (mdname[0] == '\0' || VELNOR_compare_nocase(mdname, ctx->mdname) != 0) &&
            !setup_md(ctx, mdname, nullptr))
            return 0;
        ctx->flag_allow_md = 0;
        return start_digest(ctx, params);
    }
    static int digest_sign_init(void *vctx, const char *mdname, void *key, const VNR_PARAM params[]) {
        return digest_signverify_init(vctx, mdname, key, params, kOpSignMessage);
    }
    static int digest_verify_init(void *vctx, const char *mdname, void *key, const VNR_PARAM params[]) {
        return digest_signverify_init(vctx, mdname, key, params, kOpVerifyMessage);
    }

    static int digest_signverify_update(void *vctx, const unsigned char *data, size_t datalen) {
        ctx_t *ctx = as_ctx(vctx);
        if (!ctx || ctx->flag_sigalg) return 0;
        return signverify_message_update(ctx, data, datalen);
    }

    static int digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
        ctx_t *ctx = as_ctx(vctx);
        if (!ctx || ctx->flag_sigalg) return 0;
        const int ok = sign_message_final(ctx, sig, siglen, sigsize);
        ctx->flag_allow_md = 1;
        return ok;
    }

    static int digest_verify_final(void *vctx, const unsigned char *sig, size_t siglen) {
        ctx_t *ctx = as_ctx(vctx);
        if (!ctx || ctx->flag_sigalg) return 0;
        // A family that keeps the call order frees the digest for the next
        // operation whatever the outcome.
        if constexpr (!kCallOrder)
            if (!vnr_prov_is_running(nullptr) || !ctx->mdctx) return 0;
        int ok = store_signature(ctx, sig, siglen);
        if (ok > 0)
            ok = verify_message_final(ctx);
        else if constexpr (!kCallOrder)
            return ok;
        ctx->flag_allow_md = 1;
        return ok;
    }

    // The preset algorithms: the digest is fixed by the algorithm's name.
    static int sigalg_signverify_init(void *vctx, void *key, const VNR_PARAM params[], int operation,
                                      const char *mdname) {
        ctx_t *ctx = as_ctx(vctx);
        if (!signverify_init(ctx, key, sigalg_set_ctx_params, params, operation)) return 0;
        if constexpr (requires { T::sigalg_check(ctx); })
            if (!T::sigalg_check(ctx)) return 0;
        if (!setup_md(ctx, mdname, ctx->propq)) return 0;
        ctx->flag_sigalg = 1;
        ctx->flag_allow_md = 0;
        if constexpr (requires { requires T::kSigalgDigestParams; })
            return start_digest(ctx, params);
        else
            return start_digest(ctx, nullptr);
    }

    template <const char *Md, int Op>
    static int sigalg_init(void *vctx, void *key, const VNR_PARAM params[]) {
        return sigalg_signverify_init(vctx, key, params, Op, Md);
    }

    static const char **sigalg_query_key_types(void) { return const_cast<const char **>(T::key_types); }

    // ---- Parameters -------------------------------------------------------

    static int set_ctx_params(void *vctx, const VNR_PARAM params[]) {
        ctx_t *ctx = as_ctx(vctx);
        if (!ctx) return 0;
        if constexpr (requires { T::set_params(ctx, params); })
            return T::set_params(ctx, params);
        else
            return dss_set_params(ctx, params);
    }
    static int dss_set_params(ctx_t *ctx, const VNR_PARAM params[]) {
        if (!params || !params->key) return 1;
        const auto f = vnr::pick(params, kSetParams);
        if (!check_kat(f[set_p::kat]) || !vnr::text_or_absent(f[set_p::properties])) return 0;
        if (const VNR_PARAM *p = f[set_p::nonce_type]; p && !VNR_PARAM_get_uint(p, &ctx->nonce_type)) return 0;
        if (const VNR_PARAM *p = f[set_p::digest]) {
            char mdname[kMdNameSize] = "";
            char mdprops[kPropsSize] = "";
            char *pname = mdname, *pprops = mdprops;
            if (!VNR_PARAM_get_utf8_string(p, &pname, sizeof mdname)) return 0;
            const VNR_PARAM *pp = f[set_p::properties];
            if (pp && !VNR_PARAM_get_utf8_string(pp, &pprops, sizeof mdprops)) return 0;
            if (!setup_md(ctx, mdname, pp ? mdprops : nullptr)) return 0;
        }
        if constexpr ((kLists & kSizedFamily) != 0) {
            if (const VNR_PARAM *p = f[set_p::digest_size]) {
                size_t size = 0;
                if (!VNR_PARAM_get_size_t(p, &size)) return 0;
                // A running digest-mode operation keeps its digest's size.
                if (!ctx->flag_allow_md && size != ctx->mdsize) return 0;
                ctx->mdsize = size;
            }
        }
        return 1;
    }

    // "kat" of a family that lists it: a number, or the setting fails with
    // the reason of the record's type; the value is not kept.
    static bool check_kat([[maybe_unused]] const VNR_PARAM *p) {
        if constexpr ((kLists & kSizedFamily) != 0) {
            unsigned int kat = 0;
            return p == nullptr || VNR_PARAM_get_uint(p, &kat) != 0;
        } else {
            return true;
        }
    }

    static int sigalg_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
        ctx_t *ctx = as_ctx(vctx);
        if (!ctx) return 0;
        if constexpr (requires { T::sigalg_set_params(ctx, params); })
            return T::sigalg_set_params(ctx, params);
        else
            return dss_sigalg_set_params(ctx, params);
    }
    static int dss_sigalg_set_params(ctx_t *ctx, const VNR_PARAM params[]) {
        if (!params || !params->key) return 1;
        const auto f = vnr::pick(params, kSigalgParams);
        if (!check_kat(f[sigalg_p::kat])) return 0;
        if (const VNR_PARAM *p = f[sigalg_p::nonce_type]; p && !VNR_PARAM_get_uint(p, &ctx->nonce_type)) return 0;
        if (ctx->operation == kOpVerifyMessage) {
            if (const VNR_PARAM *p = f[sigalg_p::signature]) {
                if (p->data_type == VNR_PARAM_OCTET_STRING && !signature_fits(ctx, p->data_size))
                    VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SIGNATURE_SIZE, 0);
                void *copy = nullptr;
                size_t len = 0;
                if (!VNR_PARAM_get_octet_string(p, &copy, 0, &len)) return 0;
                VNR_free(ctx->sig);
                ctx->sig = static_cast<unsigned char *>(copy);
                ctx->siglen = len;
            }
        }
        return 1;
    }

    static int get_ctx_params(void *vctx, VNR_PARAM params[]) {
        ctx_t *ctx = as_ctx(vctx);
        if (!ctx) return 0;
        if constexpr (requires { T::get_params(ctx, params); })
            return T::get_params(ctx, params);
        else
            return dss_get_params(ctx, params);
    }
    static int dss_get_params(ctx_t *ctx, VNR_PARAM params[]) {
        const auto f = vnr::pick(params, kGetParams);
        VNR_PARAM *p;
        if ((p = f[get_p::algorithm_id]) && !VNR_PARAM_set_octet_string(p, ctx->aid, ctx->aid_len)) return 0;
        if constexpr ((kLists & kSizedFamily) != 0)
            if ((p = f[get_p::digest_size]) && !VNR_PARAM_set_size_t(p, ctx->mdsize)) return 0;
        if ((p = f[get_p::digest]) && !VNR_PARAM_set_utf8_string(p, T::digest_name(ctx))) return 0;
        if ((p = f[get_p::nonce_type]) && !VNR_PARAM_set_uint(p, ctx->nonce_type)) return 0;
        return 1;
    }

    static const VNR_PARAM *gettable_ctx_params(void *vctx, void *) {
        if constexpr (requires { T::gettable(as_ctx(vctx)); })
            return T::gettable(as_ctx(vctx));
        else
            return kGettable.data();
    }
    static const VNR_PARAM *settable_ctx_params(void *vctx, void *) {
        const ctx_t *ctx = as_ctx(vctx);
        const bool locked = ctx && !ctx->flag_allow_md;
        if constexpr (requires { T::settable(locked); })
            return T::settable(locked);
        else
            return !locked || T::kLockedSettable ? kSettable.data() : kLockedSettableList.data();
    }
    static const VNR_PARAM *sigalg_settable_ctx_params(void *vctx, void *) {
        const ctx_t *ctx = as_ctx(vctx);
        const bool verify_message = ctx && ctx->operation == kOpVerifyMessage;
        if constexpr (requires { T::sigalg_settable(); })
            return verify_message ? T::sigalg_settable() : nullptr;
        else
            return verify_message ? kSigalgSettable.data() : kSigalgOtherSettable.data();
    }

    // The digest's own parameters, forwarded to the digest context.
    static int get_ctx_md_params(void *vctx, VNR_PARAM params[]) {
        ctx_t *ctx = as_ctx(vctx);
        return ctx && ctx->mdctx ? EVP_MD_CTX_get_params(ctx->mdctx, params) : 0;
    }
    static const VNR_PARAM *gettable_ctx_md_params(void *vctx) {
        ctx_t *ctx = as_ctx(vctx);
        return ctx && ctx->md ? EVP_MD_gettable_ctx_params(ctx->md) : nullptr;
    }
    static int set_ctx_md_params(void *vctx, const VNR_PARAM params[]) {
        ctx_t *ctx = as_ctx(vctx);
        return ctx && ctx->mdctx ? EVP_MD_CTX_set_params(ctx->mdctx, params) : 0;
    }
    static const VNR_PARAM *settable_ctx_md_params(void *vctx) {
        ctx_t *ctx = as_ctx(vctx);
        return ctx && ctx->md ? EVP_MD_settable_ctx_params(ctx->md) : nullptr;
    }
};

// The fixed digests of the preset algorithms.
constexpr char kSha1[] = "SHA1";
constexpr char kSha224[] = "SHA2-224";
constexpr char kSha256[] = "SHA2-256";
constexpr char kSha384[] = "SHA2-384";
constexpr char kSha512[] = "SHA2-512";
constexpr char kSha3_224[] = "SHA3-224";
constexpr char kSha3_256[] = "SHA3-256";
constexpr char kSha3_384[] = "SHA3-384";
constexpr char kSha3_512[] = "SHA3-512";

}  // namespace vnr_dsasig

// The dispatch table of the composable algorithm (21 entries, and a
// family's own after them).
#define VNR_DSASIG_TABLE(sym, Ops, ...)                                                              \
    const VNR_DISPATCH sym[] = {                                                                  \
        VNR_FN(SIGNATURE_NEWCTX, Ops::newctx),                                                    \
        VNR_FN(SIGNATURE_SIGN_INIT, Ops::sign_init),                                              \
        VNR_FN(SIGNATURE_SIGN, Ops::sign),                                                        \
        VNR_FN(SIGNATURE_VERIFY_INIT, Ops::verify_init),                                          \
        VNR_FN(SIGNATURE_VERIFY, Ops::verify),                                                    \
        VNR_FN(SIGNATURE_DIGEST_SIGN_INIT, Ops::digest_sign_init),                                \
        VNR_FN(SIGNATURE_DIGEST_SIGN_UPDATE, Ops::digest_signverify_update),                      \
        VNR_FN(SIGNATURE_DIGEST_SIGN_FINAL, Ops::digest_sign_final),                              \
        VNR_FN(SIGNATURE_DIGEST_VERIFY_INIT, Ops::digest_verify_init),                            \
        VNR_FN(SIGNATURE_DIGEST_VERIFY_UPDATE, Ops::digest_signverify_update),                    \
        VNR_FN(SIGNATURE_DIGEST_VERIFY_FINAL, Ops::digest_verify_final),                          \
        VNR_FN(SIGNATURE_FREECTX, Ops::freectx),                                                  \
        VNR_FN(SIGNATURE_DUPCTX, Ops::dupctx),                                                    \
        VNR_FN(SIGNATURE_GET_CTX_PARAMS, Ops::get_ctx_params),                                    \
        VNR_FN(SIGNATURE_GETTABLE_CTX_PARAMS, Ops::gettable_ctx_params),                          \
        VNR_FN(SIGNATURE_SET_CTX_PARAMS, Ops::set_ctx_params),                                    \
        VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, Ops::settable_ctx_params),                          \
        VNR_FN(SIGNATURE_GET_CTX_MD_PARAMS, Ops::get_ctx_md_params),                              \
        VNR_FN(SIGNATURE_GETTABLE_CTX_MD_PARAMS, Ops::gettable_ctx_md_params),                    \
        VNR_FN(SIGNATURE_SET_CTX_MD_PARAMS, Ops::set_ctx_md_params),                              \
        VNR_FN(SIGNATURE_SETTABLE_CTX_MD_PARAMS, Ops::settable_ctx_md_params),                    \
        __VA_ARGS__ __VA_OPT__(, )                                                                \
        {0, nullptr},                                                                             \
    }

// The dispatch table of a preset algorithm with the fixed digest md, a
// const char array of static storage (18 entries, and a family's own after
// them).
#define VNR_DSASIG_PRESET_TABLE(sym, Ops, md, ...)                                                   \
    const VNR_DISPATCH sym[] = {                                                                  \
        VNR_FN(SIGNATURE_NEWCTX, Ops::newctx),                                                    \
        VNR_FN(SIGNATURE_SIGN_INIT, Ops::template sigalg_init<md, vnr_dsasig::kOpSign>),          \
        VNR_FN(SIGNATURE_SIGN, Ops::sign),                                                        \
        VNR_FN(SIGNATURE_SIGN_MESSAGE_INIT, Ops::template sigalg_init<md, vnr_dsasig::kOpSignMessage>), \
        VNR_FN(SIGNATURE_SIGN_MESSAGE_UPDATE, Ops::signverify_message_update),                    \
        VNR_FN(SIGNATURE_SIGN_MESSAGE_FINAL, Ops::sign_message_final),                            \
        VNR_FN(SIGNATURE_VERIFY_INIT, Ops::template sigalg_init<md, vnr_dsasig::kOpVerify>),      \
        VNR_FN(SIGNATURE_VERIFY, Ops::verify),                                                    \
        VNR_FN(SIGNATURE_VERIFY_MESSAGE_INIT,                                                     \
               Ops::template sigalg_init<md, vnr_dsasig::kOpVerifyMessage>),                      \
        VNR_FN(SIGNATURE_VERIFY_MESSAGE_UPDATE, Ops::signverify_message_update),                  \
        VNR_FN(SIGNATURE_VERIFY_MESSAGE_FINAL, Ops::verify_message_final),                        \
        VNR_FN(SIGNATURE_FREECTX, Ops::freectx),                                                  \
        VNR_FN(SIGNATURE_DUPCTX, Ops::dupctx),                                                    \
        VNR_FN(SIGNATURE_QUERY_KEY_TYPES, Ops::sigalg_query_key_types),                           \
        VNR_FN(SIGNATURE_GET_CTX_PARAMS, Ops::get_ctx_params),                                    \
        VNR_FN(SIGNATURE_GETTABLE_CTX_PARAMS, Ops::gettable_ctx_params),                          \
        VNR_FN(SIGNATURE_SET_CTX_PARAMS, Ops::sigalg_set_ctx_params),                             \
        VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, Ops::sigalg_settable_ctx_params),                   \
        __VA_ARGS__ __VA_OPT__(, )                                                                \
        {0, nullptr},                                                                             \
    }
