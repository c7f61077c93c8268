// SM2 signatures (GB/T 32918.2) over the EC_KEY record of the SM2 key
// manager.  A digest-sign or digest-verify operation hashes Z, the digest
// of the signer's distinguishing identifier and public key (GB/T 32918.2,
// 5.5), in front of the message: Z is computed lazily, when the first data
// arrives or at the final, so that "distid" may still be set between the
// digest init and the first update.  The only digest is SM3.

#include "dravik/crypto.h"
#include "dravik/ec.h"
#include "dravik/evp.h"
#include "dravik/params.h"
#include "internal/dispatch.h"
#include "internal/ec.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/sm2.h"
#include "prov/der_algid.h"
#include "prov/params_table.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"
#include "tables/signature.h"

#include <cstring>

namespace {

// The terminator counts, so the longest digest name that fits has 49 characters.
constexpr size_t kMdNameSize = 50;
constexpr size_t kAlgIdSize = 256;
constexpr size_t kSm3Size = 32;

// State of one signature operation, either over a finished digest or over a message hashed here.
// The context owns propq, md, mdctx and id, and holds a counted reference on ec. It borrows
// libctx, which sm2sig_freectx leaves alone. A new owning field has to be handled in both
// sm2sig_freectx and sm2sig_dupctx.
struct SM2_SIGNATURE_CTX {
    VNR_LIB_CTX *libctx;
    char *propq;
    EC_KEY *ec;
    // Set by a digest init and cleared when Z is fed. While it is set, Z is still due and "distid"
    // may change.
    unsigned int flag_compute_z_digest : 1;
    char mdname[kMdNameSize];
    unsigned char aid_buf[kAlgIdSize];
    // Zero until a digest init has built the identifier, and "algorithm-id" is then reported as an
    // empty string.
    size_t aid_len;
    EVP_MD *md;
    EVP_MD_CTX *mdctx;
    // 32 from sm2sig_newctx on; setting "digest-size" can only confirm this value. Sign and verify
    // use it as the exact length of their input.
    size_t mdsize;
    // Signer's distinguishing identifier, hashed into Z. It is null with id_len 0 until a
    // non-empty "distid" is set.
    unsigned char *id;
    size_t id_len;
};

// Fetches the digest on first need (by the stored name, "SM3" unless set)
// and checks that a given name denotes it.
int sm2sig_set_mdname(SM2_SIGNATURE_CTX *ctx, const char *mdname) {
    // The digest is fetched once and kept for the life of the context. A later name is only
    // compared with it, so it can be another name of the same digest but can't switch to a
    // different one.
    if (!ctx->md) {
        ctx->md = EVP_MD_fetch(ctx->libctx, ctx->mdname, ctx->propq);
        if (!ctx->md) return 0;
    }
    if (EVP_MD_xof(ctx->md)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED, 0);
    if (!mdname) return 1;
    if (std::strlen(mdname) >= sizeof ctx->mdname || !EVP_MD_is_a(ctx->md, mdname)) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "digest=%s", mdname);
        return 0;
    }
    // Keeps the caller's spelling of the name. memmove also copes with mdname pointing into
    // ctx->mdname itself.
    std::memmove(ctx->mdname, mdname, std::strlen(mdname) + 1);
    return 1;
}

void *sm2sig_newctx(void *provctx, const char *propq) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(VNR_zalloc(sizeof(SM2_SIGNATURE_CTX)));
    if (!ctx) return nullptr;
    ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    if (propq && !(ctx->propq = VNR_strdup(propq))) {
        // A plain free is enough here, as the context owns nothing else yet.
        VNR_free(ctx);
        return nullptr;
    }
    ctx->mdsize = kSm3Size;
    std::memcpy(ctx->mdname, "SM3", 4);
    return ctx;
}

int sm2sig_set_ctx_params(void *vctx, const VNR_PARAM params[]);

// Serves sign and verify alike, and is also the first step of a digest init. A null ec starts
// again with the key from an earlier init; without such a key the call fails.
int sm2sig_signature_init(void *vctx, void *ec, const VNR_PARAM params[]) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !ctx) return 0;
    if (!ec && !ctx->ec) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    if (ec) {
        // The new reference is taken before the old one is dropped. A failure then leaves the old
        // key in place, and passing the key already held can't free it in between.
        if (!EC_KEY_up_ref(static_cast<EC_KEY *>(ec))) return 0;
        EC_KEY_free(ctx->ec);
        ctx->ec = static_cast<EC_KEY *>(ec);
    }
    return sm2sig_set_ctx_params(ctx, params);
}

// Signs a finished digest of exactly mdsize bytes as it stands. Z is not added here; only the
// digest functions mix it in.
int sm2sig_sign(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize, const unsigned char *tbs,
                size_t tbslen) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    // This is the upper bound of the DER encoding. For a 256-bit group order it is 2 + 2 * (2 +
    // 33) = 72 bytes. The buffer must hold the full bound even if the signature turns out shorter,
    // and *siglen then receives the real length.
    const int ecsize = ECDSA_size(ctx->ec);
    if (ecsize <= 0) return 0;
    // A size query returns before tbs and tbslen are looked at, which sm2sig_digest_sign_final
    // relies on.
    if (!sig) {
        *siglen = static_cast<size_t>(ecsize);
        return 1;
    }
    if (sigsize < static_cast<size_t>(ecsize)) return 0;
    if (ctx->mdsize != 0 && tbslen != ctx->mdsize) return 0;
    unsigned int sltmp = 0;
    if (vnr_sm2_internal_sign(tbs, static_cast<int>(tbslen), sig, &sltmp, ctx->ec) <= 0) return 0;
    *siglen = sltmp;
    return 1;
}

int sm2sig_verify(void *vctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs, size_t tbslen) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    if (ctx->mdsize != 0 && tbslen != ctx->mdsize) return 0;
    // The core takes int lengths, and anything above 2147483647 would not survive the casts below.
    if (siglen > 0x7fffffff || tbslen > 0x7fffffff) return 0;
    return vnr_sm2_internal_verify(tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen), ctx->ec);
}

// Starts a hashed message for signing or verifying. The key and the digest must both be settled
// first, because the algorithm identifier is built from ctx->ec and the type of ctx->md. A
// "digest" in params goes through the same name check as mdname.
int sm2sig_digest_signverify_init(void *vctx, const char *mdname, void *ec, const VNR_PARAM params[]) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    if (!sm2sig_signature_init(vctx, ec, params) || !sm2sig_set_mdname(ctx, mdname)) return 0;
    // The digest context is kept between messages, and the init below resets it for the new one.
    if (!ctx->mdctx && !(ctx->mdctx = EVP_MD_CTX_new())) return 0;
    // The identifier exists for SM3 only (GM/T 0006: SM2-with-SM3); another
    // digest leaves it empty, which is no error.
    const int md_nid = EVP_MD_get_type(ctx->md);
    vnr_der_algid_to_buf(ctx->aid_buf, sizeof ctx->aid_buf, &ctx->aid_len, [&](PACKET_WRITER *w) {
        return vnr_DER_w_sigalg_SM2(w, -1, ctx->ec, md_nid);
    });
    if (!EVP_DigestInit_ex2(ctx->mdctx, ctx->md, params)) return 0;
    // Raised again at each digest init, so a reused context hashes Z in front of every new
    // message.
    ctx->flag_compute_z_digest = 1;
    return 1;
}

// Feeds Z to the digest once, before the first data (GB/T 32918.2, 6.1 A1).
int sm2sig_compute_z_digest(SM2_SIGNATURE_CTX *ctx) {
    // Updates and finals all call this, so from the second call on it must do nothing.
    if (!ctx->flag_compute_z_digest) return 1;
    // Clearing the flag also closes the time for "distid": from here on sm2sig_set_ctx_params
    // refuses it.
    ctx->flag_compute_z_digest = 0;
    // Z is itself an output of ctx->md, so mdsize bytes (32 for SM3) hold it. Asking for at least
    // one byte keeps a null result meaning that the allocation failed.
    auto *z = static_cast<unsigned char *>(VNR_zalloc(ctx->mdsize ? ctx->mdsize : 1));
    const int ok = z && vnr_sm2_compute_z_digest(z, ctx->md, ctx->id, ctx->id_len, ctx->ec) &&
                   EVP_DigestUpdate(ctx->mdctx, z, ctx->mdsize);
    VNR_free(z);
    return ok ? 1 : 0;
}

// A digest step needs the digest the init started: a digest set since a
// final ended the message frees it until the next init.
bool sm2sig_digest_running(const SM2_SIGNATURE_CTX *ctx) {
    if (ctx->mdctx == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, false);
    return true;
}

int sm2sig_digest_signverify_update(void *vctx, const unsigned char *data, size_t datalen) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    if (!ctx || !sm2sig_digest_running(ctx)) return 0;
    return sm2sig_compute_z_digest(ctx) && EVP_DigestUpdate(ctx->mdctx, data, datalen);
}

int sm2sig_digest_sign_final(void *vctx, unsigned char *sig, size_t *siglen, size_t sigsize) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    if (!ctx || !sm2sig_digest_running(ctx)) return 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    // Without a buffer only the size is asked: the digest stays open.
    if (sig) {
        // If no data ever arrived, Z is fed here, so an empty message is signed as the digest of Z
        // alone.
        if (!sm2sig_compute_z_digest(ctx) || !EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen)) return 0;
    }
    // In a size query digest is still unset and dlen is 0; sm2sig_sign returns the size without
    // reading either. Otherwise dlen is 32 and passes its length check.
    return sm2sig_sign(vctx, sig, siglen, sigsize, digest, dlen);
}

int sm2sig_digest_verify_final(void *vctx, const unsigned char *sig, size_t siglen) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    if (!ctx || !sm2sig_digest_running(ctx) || ctx->mdsize == 0 || ctx->mdsize > EVP_MAX_MD_SIZE) return 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    if (!sm2sig_compute_z_digest(ctx) || !EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen)) return 0;
    return sm2sig_verify(vctx, sig, siglen, digest, dlen);
}

// Also cleans up a half-built copy from sm2sig_dupctx, so any of the owned fields may be null
// here.
void sm2sig_freectx(void *vctx) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    if (!ctx) return;
    EVP_MD_CTX_free(ctx->mdctx);
    EVP_MD_free(ctx->md);
    EC_KEY_free(ctx->ec);
    VNR_free(ctx->propq);
    VNR_free(ctx->id);
    VNR_free(ctx);
}

// Copies the context in mid-operation. The plain fields, including the pending-Z flag and the
// algorithm identifier, come over with the struct assignment; what the context owns is then
// duplicated or referenced one by one.
void *sm2sig_dupctx(void *vctx) {
    const auto *src = static_cast<const SM2_SIGNATURE_CTX *>(vctx);
    auto *dst = static_cast<SM2_SIGNATURE_CTX *>(VNR_alloc(sizeof(SM2_SIGNATURE_CTX)));
    if (!dst) return nullptr;
    *dst = *src;
    // The owned pointers are cleared before anything can fail. Otherwise sm2sig_freectx(dst) would
    // release objects that still belong to src.
    dst->ec = nullptr;
    dst->propq = nullptr;
    dst->md = nullptr;
    dst->mdctx = nullptr;
    dst->id = nullptr;
    bool ok = true;
    // The pointer is stored only once the reference is taken, so a failed copy never drops a
    // reference it doesn't hold. The digest below follows the same pattern.
    if (src->ec) ok = EC_KEY_up_ref(src->ec) && (dst->ec = src->ec);
    if (ok && src->propq) ok = (dst->propq = VNR_strdup(src->propq)) != nullptr;
    if (ok && src->md) ok = EVP_MD_up_ref(src->md) && (dst->md = src->md);
    // Copies the running hash, so both contexts can take different data from this point on.
    if (ok && src->mdctx)
        ok = (dst->mdctx = EVP_MD_CTX_new()) != nullptr && EVP_MD_CTX_copy_ex(dst->mdctx, src->mdctx);
    if (ok && src->id) {
        // A copy of its own is needed because setting "distid" frees the old identifier.
        ok = (dst->id = static_cast<unsigned char *>(VNR_alloc(src->id_len))) != nullptr;
        if (ok) std::memcpy(dst->id, src->id, src->id_len);
    }
    if (!ok) {
        sm2sig_freectx(dst);
        return nullptr;
    }
    return dst;
}

// The gettable list (1) and the settable list (2).
constexpr unsigned int kGet = 1, kSet = 2;
enum class sm2_p { algorithm_id, digest_size, digest, distid, n_ };
// "digest-size" and "digest" can be set, but only to what the context already uses. "distid" is
// write-only and "algorithm-id" read-only.
constexpr vnr::param_desc<sm2_p> kParams[] = {
    vnr::pd(sm2_p::algorithm_id, "algorithm-id", VNR_PARAM_OCTET_STRING, kGet),
    vnr::sized(vnr::pd(sm2_p::digest_size, "digest-size", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet), sizeof(size_t)),
    vnr::pd(sm2_p::digest, "digest", VNR_PARAM_UTF8_STRING, kGet | kSet),
    vnr::pd(sm2_p::distid, "distid", VNR_PARAM_OCTET_STRING, kSet),
};
static_assert(vnr::param_table_ok(kParams));
constexpr auto kGettable = vnr::param_list<kParams, kGet>();
constexpr auto kSettable = vnr::param_list<kParams, kSet>();

int sm2sig_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    if (!ctx) return 0;
    const auto f = vnr::pick(params, kParams);
    VNR_PARAM *p;
    if ((p = f[sm2_p::algorithm_id]) && !VNR_PARAM_set_octet_string(p, ctx->aid_buf, ctx->aid_len)) return 0;
    if ((p = f[sm2_p::digest_size]) && !VNR_PARAM_set_size_t(p, ctx->mdsize)) return 0;
    // Before the first fetch there is no digest object to ask, so the stored name, "SM3" by
    // default, is reported.
    if ((p = f[sm2_p::digest]) && !VNR_PARAM_set_utf8_string(p, ctx->md ? EVP_MD_get0_name(ctx->md) : ctx->mdname))
        return 0;
    return 1;
}

int sm2sig_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    if (!ctx) return 0;
    // The inits pass their params straight on, so a null or empty list has to count as success.
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kParams);
    const VNR_PARAM *p;
    if ((p = f[sm2_p::distid])) {
        // Z is made from the identifier: it can change only until Z is fed.
        if (!ctx->flag_compute_z_digest) return 0;
        // ENTL, the identifier's length in bits, is 16 bits wide (GB/T
        // 32918.2, 5.5): a longer identifier can never make a Z.
        if (p->data_size > kSm2MaxIdLength) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_ID_TOO_LARGE, 0);
        // These values stand for an empty "distid", which skips the read and so clears the
        // identifier. Otherwise the read supplies a buffer that the context takes over as ctx->id.
        void *tmp_id = nullptr;
        size_t tmp_idlen = 0;
        if (p->data_size != 0 && !VNR_PARAM_get_octet_string(p, &tmp_id, 0, &tmp_idlen)) return 0;
        // The old identifier is released only after the new one has been read, so a failed read
        // leaves it in place.
        VNR_free(ctx->id);
        ctx->id = static_cast<unsigned char *>(tmp_id);
        ctx->id_len = tmp_idlen;
    }
    if ((p = f[sm2_p::digest_size])) {
        size_t mdsize = 0;
        if (!VNR_PARAM_get_size_t(p, &mdsize)) return 0;
        // The size is the digest's: any other is refused, with its reason.
        if (mdsize != ctx->mdsize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE, 0);
    }
    if ((p = f[sm2_p::digest])) {
        char *mdname = nullptr;
        if (!VNR_PARAM_get_utf8_string(p, &mdname, 0)) return 0;
        const int ok = sm2sig_set_mdname(ctx, mdname);
        // sm2sig_set_mdname copies the name into the context, so the temporary is freed whether or
        // not it was accepted.
        VNR_free(mdname);
        if (!ok) return 0;
    }
    return 1;
}

// The digest's own parameters, through the digest context.
int sm2sig_get_ctx_md_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    return ctx && ctx->mdctx ? EVP_MD_CTX_get_params(ctx->mdctx, params) : 0;
}

const VNR_PARAM *sm2sig_gettable_ctx_md_params(void *vctx) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    // The list depends on the digest alone, so it is available once the digest is fetched, for
    // instance by setting "digest". Reading or setting values needs the digest context, which the
    // first digest init creates.
    return ctx && ctx->md ? EVP_MD_gettable_ctx_params(ctx->md) : nullptr;
}

int sm2sig_set_ctx_md_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    return ctx && ctx->mdctx ? EVP_MD_CTX_set_params(ctx->mdctx, params) : 0;
}

const VNR_PARAM *sm2sig_settable_ctx_md_params(void *vctx) {
    auto *ctx = static_cast<SM2_SIGNATURE_CTX *>(vctx);
    return ctx && ctx->md ? EVP_MD_settable_ctx_params(ctx->md) : nullptr;
}

}  // namespace

// Signing and verifying share their init and update entries and differ only in the one-shot and
// final steps. A change to a shared function therefore affects both directions.
const VNR_DISPATCH vnr_sm2_signature_functions[] = {
    VNR_FN(SIGNATURE_NEWCTX, sm2sig_newctx),
    VNR_FN(SIGNATURE_SIGN_INIT, sm2sig_signature_init),
    VNR_FN(SIGNATURE_SIGN, sm2sig_sign),
    VNR_FN(SIGNATURE_VERIFY_INIT, sm2sig_signature_init),
    VNR_FN(SIGNATURE_VERIFY, sm2sig_verify),
    VNR_FN(SIGNATURE_DIGEST_SIGN_INIT, sm2sig_digest_signverify_init),
    VNR_FN(SIGNATURE_DIGEST_SIGN_UPDATE, sm2sig_digest_signverify_update),
    VNR_FN(SIGNATURE_DIGEST_SIGN_FINAL, sm2sig_digest_sign_final),
    VNR_FN(SIGNATURE_DIGEST_VERIFY_INIT, sm2sig_digest_signverify_init),
    VNR_FN(SIGNATURE_DIGEST_VERIFY_UPDATE, sm2sig_digest_signverify_update),
    VNR_FN(SIGNATURE_DIGEST_VERIFY_FINAL, sm2sig_digest_verify_final),
    VNR_FN(SIGNATURE_FREECTX, sm2sig_freectx),
    VNR_FN(SIGNATURE_DUPCTX, sm2sig_dupctx),
    VNR_FN(SIGNATURE_GET_CTX_PARAMS, sm2sig_get_ctx_params),
    VNR_FN(SIGNATURE_GETTABLE_CTX_PARAMS, vnr_prov::params_list<kGettable>),
    VNR_FN(SIGNATURE_SET_CTX_PARAMS, sm2sig_set_ctx_params),
    VNR_FN(SIGNATURE_SETTABLE_CTX_PARAMS, vnr_prov::params_list<kSettable>),
    VNR_FN(SIGNATURE_GET_CTX_MD_PARAMS, sm2sig_get_ctx_md_params),
    VNR_FN(SIGNATURE_GETTABLE_CTX_MD_PARAMS, sm2sig_gettable_ctx_md_params),
    VNR_FN(SIGNATURE_SET_CTX_MD_PARAMS, sm2sig_set_ctx_md_params),
    VNR_FN(SIGNATURE_SETTABLE_CTX_MD_PARAMS, sm2sig_settable_ctx_md_params),
    {0, nullptr},
};
