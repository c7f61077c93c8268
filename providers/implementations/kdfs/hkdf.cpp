// HKDF (RFC 5869) with HMAC over a held digest, and the two derivations of
// the TLS 1.3 key schedule (RFC 8446 section 7.1): HKDF-Expand-Label and
// the extract step whose salt is derived from the previous secret.

#include "kdf_hmac.h"

#include "dravik/hmac.h"
#include "tables/kdfs.h"

namespace {

using namespace vnr_kdf;

constexpr int kModeExtractAndExpand = 0;
constexpr int kModeExtractOnly = 1;
constexpr int kModeExpandOnly = 2;
constexpr size_t kMaxInfoLen = 32768;

// The name the held digest was fetched by, with no property query and no
// engine (empty when it was fetched otherwise, or by a longer name).
struct digest_name {
    char s[32];
};

struct PROV_HKDF_CTX {
    void *provctx;
    int mode;
    PROV_DIGEST digest;
    digest_name digest_by;
    // The inputs, replaced in place: a context handed the same sizes on
    // every derive allocates nothing.
    held_bytes salt;
    held_bytes key;
    held_bytes prefix;
    held_bytes label;
    held_bytes data;
    held_bytes info;
    // The MAC keyed with the salt, kept while the salt and digest stay
    // (HKDF's extract); the one keyed with the key, kept while the key and
    // digest stay (the expand-only modes); and the one keyed per derive
    // (the pseudorandom key of expand, the TLS 1.3 derived salt).  All are
    // wiped on reset and free, the first two when their key changes, the
    // third on every exit of a derive, failures included.
    hmac_key extract;
    hmac_key expand;
    hmac_key work;
};

using hkdf_ctx = kdf_ctx<PROV_HKDF_CTX,
                         fields<&PROV_HKDF_CTX::mode, &PROV_HKDF_CTX::digest, &PROV_HKDF_CTX::digest_by,
                                &PROV_HKDF_CTX::salt, &PROV_HKDF_CTX::key, &PROV_HKDF_CTX::prefix,
                                &PROV_HKDF_CTX::label, &PROV_HKDF_CTX::data, &PROV_HKDF_CTX::info,
                                &PROV_HKDF_CTX::extract, &PROV_HKDF_CTX::expand, &PROV_HKDF_CTX::work>>;
constexpr auto kdf_hkdf_new = hkdf_ctx::new_;
constexpr auto kdf_hkdf_free = hkdf_ctx::free_;
constexpr auto kdf_hkdf_reset = hkdf_ctx::reset;
constexpr auto kdf_hkdf_dup = hkdf_ctx::dup_;

// The work MAC is wiped on every exit of a derive.
struct forget_on_exit {
    hmac_key &k;
    ~forget_on_exit() { hmac_wipe(k); }
};

// HKDF-Extract (RFC 5869 section 2.2): PRK = HMAC(salt, IKM), of exactly
// the digest size, with mac keyed by the salt.
int HKDF_Extract(hmac_key &mac, const unsigned char *ikm, size_t ikm_len, unsigned char *prk, size_t prk_len) {
    if (prk_len != mac.size) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE, 0);
    return hmac_parts(mac, prk, {{ikm, ikm_len}});
}

// Keys mac with HKDF-Expand's PRK for md, unless it is keyed for md
// already (kept is then true: the caller keyed it with the same PRK).
int HKDF_Expand_key(hmac_key &mac, const EVP_MD *md, const unsigned char *prk, size_t prk_len, bool kept) {
    if (kept && mac.md == md) return 1;
    if (prk_len > 0x7fffffff) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    return hmac_set_key(mac, md, prk, prk_len);
}

// HKDF-Expand (RFC 5869 section 2.3): T(i) = HMAC(PRK, T(i-1) || info || i),
// with mac keyed by the PRK.
int HKDF_Expand(hmac_key &mac, const unsigned char *info, size_t info_len, unsigned char *okm, size_t okm_len) {
    const size_t dig_len = mac.size;
    const size_t n = okm_len / dig_len + (okm_len % dig_len ? 1 : 0);
    // At most 255 blocks (RFC 5869 section 2.3: L <= 255 * HashLen).
    if (n > 255) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE, 0);
    if (!okm) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    unsigned char prev[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe_prev(prev, sizeof prev);
    size_t done_len = 0;
    for (size_t i = 1; i <= n; ++i) {
        const unsigned char ctr = static_cast<unsigned char>(i);
        if (!hmac_parts(mac, prev, {{prev, i > 1 ? dig_len : 0}, {info, info_len}, {&ctr, 1}})) return 0;
        const size_t copy_len = done_len + dig_len > okm_len ? okm_len - done_len : dig_len;
        std::memcpy(okm + done_len, prev, copy_len);
        done_len += copy_len;
    }
    return 1;
}

// HKDF's settable parameters (list 1) and those of the TLS 1.3 derivation
// (list 2), which share the first six (a mode given as a text or as a
// number); the digest and its properties are read by the digest holder's
// loader.
constexpr unsigned int kHkdf = 1, kTls13 = 2;
enum class hk_p { mode, mode_n, properties, digest, key, salt, info, prefix, label, data, engine };
constexpr vnr::param_desc<hk_p> kHkdfDesc[] = {
    vnr::pd(hk_p::mode, "mode", VNR_PARAM_UTF8_STRING, kHkdf | kTls13),
    vnr::sized(vnr::also_as(hk_p::mode_n, "mode", VNR_PARAM_INTEGER, kHkdf | kTls13), sizeof(int)),
    vnr::pd(hk_p::properties, "properties", VNR_PARAM_UTF8_STRING, kHkdf | kTls13),
    vnr::pd(hk_p::digest, "digest", VNR_PARAM_UTF8_STRING, kHkdf | kTls13),
    vnr::pd(hk_p::key, "key", VNR_PARAM_OCTET_STRING, kHkdf | kTls13),
    vnr::pd(hk_p::salt, "salt", VNR_PARAM_OCTET_STRING, kHkdf | kTls13),
    vnr::pd(hk_p::info, "info", VNR_PARAM_OCTET_STRING, kHkdf),
    vnr::pd(hk_p::prefix, "prefix", VNR_PARAM_OCTET_STRING, kTls13),
    vnr::pd(hk_p::label, "label", VNR_PARAM_OCTET_STRING, kTls13),
    vnr::pd(hk_p::data, "data", VNR_PARAM_OCTET_STRING, kTls13),
    // Read by the digest holder's loader; picked here in the same walk
    // only to tell whether a derive names the held digest (in no list).
    vnr::pd(hk_p::engine, "engine", VNR_PARAM_UTF8_STRING, 0),
};
static_assert(vnr::param_table_ok(kHkdfDesc));
using hk_picked = decltype(vnr::pick(static_cast<const VNR_PARAM *>(nullptr), kHkdfDesc));

// The readable ones.
enum class hk_get_p { size, info };
constexpr vnr::param_desc<hk_get_p> kHkdfGetDesc[] = {
    vnr::sized(vnr::pd(hk_get_p::size, "size", VNR_PARAM_UNSIGNED_INTEGER), sizeof(size_t)),
    vnr::pd(hk_get_p::info, "info", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kHkdfGetDesc));
constexpr auto kHkdfGettable = vnr::param_list<kHkdfGetDesc>();

// Whether the record d names the held digest by the name it was fetched
// by, with no property query and no engine: it is then kept, not fetched
// again (a key schedule names its digest on every derive).
bool names_held_digest(const PROV_HKDF_CTX *ctx, const hk_picked &f, const VNR_PARAM *d) {
    const size_t n = d->data_size;
    return ctx->digest.md && !ctx->digest.engine && ctx->digest_by.s[0] && !f[hk_p::properties] &&
           !f[hk_p::engine] && d->data_type == VNR_PARAM_UTF8_STRING && d->data && n < sizeof ctx->digest_by.s &&
           std::memcmp(d->data, ctx->digest_by.s, n) == 0 && ctx->digest_by.s[n] == '\0';
}

int hkdf_common_set_ctx_params(PROV_HKDF_CTX *ctx, const VNR_PARAM params[], const hk_picked &f) {
    const VNR_PARAM *p;
    if (!vnr::text_or_absent(f[hk_p::properties])) return 0;
    if ((p = f[hk_p::digest]) && !names_held_digest(ctx, f, p)) {
        hmac_forget(ctx->extract);
        hmac_forget(ctx->expand);
        ctx->digest_by.s[0] = '\0';
        if (!vnr_prov_digest_load_from_params(&ctx->digest, params, libctx_of(ctx->provctx))) return 0;
        if (xof_refused(ctx->digest)) return 0;
        const size_t n = p->data_size;
        if (!f[hk_p::properties] && !f[hk_p::engine] && !ctx->digest.engine && p->data_type == VNR_PARAM_UTF8_STRING && p->data &&
            n < sizeof ctx->digest_by.s && std::memchr(p->data, '\0', n) == nullptr) {
            std::memcpy(ctx->digest_by.s, p->data, n);
            ctx->digest_by.s[n] = '\0';
        }
    }
    if ((p = f[hk_p::mode])) {
        if (p->data_type == VNR_PARAM_UTF8_STRING) {
            const auto *v = static_cast<const char *>(p->data);
            if (v == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, 0);
            if (equal_nocase(v, "EXTRACT_AND_EXPAND"))
                ctx->mode = kModeExtractAndExpand;
            else if (equal_nocase(v, "EXTRACT_ONLY"))
                ctx->mode = kModeExtractOnly;
            else if (equal_nocase(v, "EXPAND_ONLY"))
                ctx->mode = kModeExpandOnly;
            else {
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, 0);
            }
        } else {
            int n;
            if (!VNR_PARAM_get_int(p, &n) || n < kModeExtractAndExpand || n > kModeExpandOnly) {
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, 0);
            }
            ctx->mode = n;
        }
    }
    // A key or salt given again with the same value keeps the MAC keyed
    // with it.
    bool changed = false;
    if ((p = f[hk_p::key])) {
        if (!take_octets_if_new(ctx->key, p, &changed)) return 0;
        if (changed) hmac_forget(ctx->expand);
    }
    if ((p = f[hk_p::salt]) && p->data_size != 0 && p->data) {
        if (!take_octets_if_new(ctx->salt, p, &changed)) return 0;
        if (changed) hmac_forget(ctx->extract);
    }
    return 1;
}

int kdf_hkdf_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_HKDF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    const auto f = vnr::pick(params, kHkdfDesc);
    if (!hkdf_common_set_ctx_params(ctx, params, f)) return 0;
    if (f[hk_p::info]) {
        // Every "info" record, joined in order (RFC 5869 section 2.3's info).
        const char *key = kHkdfDesc[static_cast<size_t>(hk_p::info)].name;
        if (!join_octets(ctx->info, VNR_PARAM_find_const(params, key), key, kMaxInfoLen)) return 0;
    }
    return 1;
}

size_t kdf_hkdf_size(PROV_HKDF_CTX *ctx) {
    if (ctx->mode != kModeExtractOnly) return kMaxSize;
    const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
    if (!md) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    int sz = EVP_MD_get_size(md);
    return sz < 1 ? 0 : static_cast<size_t>(sz);
}

int hkdf_common_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_HKDF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    const auto f = vnr::pick(params, kHkdfGetDesc);
    VNR_PARAM *p;
    if ((p = f[hk_get_p::size])) {
        size_t sz = kdf_hkdf_size(ctx);
        if (sz == 0) return 0;
        if (!VNR_PARAM_set_size_t(p, sz)) return 0;
    }
    if ((p = f[hk_get_p::info])) {
        if (ctx->info.p && ctx->info.len > 0) {
            if (!VNR_PARAM_set_octet_string(p, ctx->info.p, ctx->info.len)) return 0;
        } else {
            p->return_size = 0;
        }
    }
    return 1;
}

int kdf_hkdf_derive(PROV_HKDF_CTX *ctx, unsigned char *key, size_t keylen) {
    const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
    if (!md) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    if (!ctx->key.p) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, 0);
    if (keylen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    forget_on_exit forget{ctx->work};
    if (ctx->mode == kModeExpandOnly)
        return HKDF_Expand_key(ctx->expand, md, ctx->key.p, ctx->key.len, true) &&
               HKDF_Expand(ctx->expand, ctx->info.p, ctx->info.len, key, keylen);
    // The salt-keyed MAC is made at the first extract after the salt or
    // the digest changed (an absent salt is the empty key: HashLen zeros).
    if (ctx->extract.md != md && !hmac_set_key(ctx->extract, md, ctx->salt.p, ctx->salt.len)) return 0;
    if (ctx->mode == kModeExtractOnly) return HKDF_Extract(ctx->extract, ctx->key.p, ctx->key.len, key, keylen);
    unsigned char prk[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe_prk(prk, sizeof prk);
    return HKDF_Extract(ctx->extract, ctx->key.p, ctx->key.len, prk, ctx->extract.size) &&
           HKDF_Expand_key(ctx->work, md, prk, ctx->extract.size, false) &&
           HKDF_Expand(ctx->work, ctx->info.p, ctx->info.len, key, keylen);
}

constexpr auto kdf_hkdf_settable = vnr::param_list<kHkdfDesc, kHkdf>();
constexpr const auto &kdf_hkdf_gettable = kHkdfGettable;
int kdf_hkdf_get_ctx_params(void *vctx, VNR_PARAM params[]) { return hkdf_common_get_ctx_params(vctx, params); }

// ---- TLS 1.3 ----

// HKDF-Expand-Label: HkdfLabel = length (2 bytes) || <prefix || label>
// (1-byte length) || <data> (1-byte length), with mac keyed by the secret.
int prov_tls13_hkdf_expand(hmac_key &mac, const unsigned char *prefix, size_t prefixlen, const unsigned char *label,
                           size_t labellen, const unsigned char *data, size_t datalen, unsigned char *out,
                           size_t outlen) {
    // RFC 8446, 7.1: a 2-byte length, and prefix plus label, and the
    // context, of at most 255 bytes each, written straight into the label.
    const size_t dl = data ? datalen : 0;
    if (outlen > 0xffff || prefixlen > 255 || labellen > 255 - prefixlen || dl > 255)
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE, 0);
    unsigned char hkdflabel[2 + 1 + 255 + 1 + 255];
    const size_t ll = prefixlen + labellen;
    hkdflabel[0] = static_cast<unsigned char>(outlen >> 8);
    hkdflabel[1] = static_cast<unsigned char>(outlen);
    hkdflabel[2] = static_cast<unsigned char>(ll);
    if (prefixlen) std::memcpy(hkdflabel + 3, prefix, prefixlen);
    if (labellen) std::memcpy(hkdflabel + 3 + prefixlen, label, labellen);
    hkdflabel[3 + ll] = static_cast<unsigned char>(dl);
    if (dl) std::memcpy(hkdflabel + 4 + ll, data, dl);
    const size_t hkdflabellen = 4 + ll + dl;
    return HKDF_Expand(mac, hkdflabel, hkdflabellen, out, outlen);
}

// Keys mac for the extract step of the TLS 1.3 key schedule (RFC 8446
// section 7.1): with the salt Derive-Secret(previous secret, label, "") =
// HKDF-Expand-Label(previous secret, label, Hash(""), HashLen), or with
// HashLen zeros when there is no previous secret.  work is keyed with the
// previous secret on the way.
int prov_tls13_extract_key(hmac_key &mac, hmac_key &work, const EVP_MD *md, const unsigned char *prevsecret,
                           size_t prevsecretlen, const unsigned char *prefix, size_t prefixlen,
                           const unsigned char *label, size_t labellen) {
    int mdleni = EVP_MD_get_size(md);
    if (mdleni <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE, 0);
    const size_t mdlen = static_cast<size_t>(mdleni);
    static constexpr unsigned char kDefaultZeros[EVP_MAX_MD_SIZE] = {0};
    if (!prevsecret) return hmac_set_key(mac, md, kDefaultZeros, mdlen);
    // The derived salt is wiped on every exit, a failed expansion's
    // partial output too.
    unsigned char preextractsec[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe_salt(preextractsec, sizeof preextractsec);
    unsigned char hash[EVP_MAX_MD_SIZE];
    if (!hash_of_empty(md, hash)) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, 0);
    return HKDF_Expand_key(work, md, prevsecret, prevsecretlen, false) &&
           prov_tls13_hkdf_expand(work, prefix, prefixlen, label, labellen, hash, mdlen, preextractsec, mdlen) &&
           hmac_set_key(mac, md, preextractsec, mdlen);
}

int kdf_tls1_3_derive(PROV_HKDF_CTX *ctx, unsigned char *key, size_t keylen) {
    const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
    if (!md) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    forget_on_exit forget{ctx->work};
    switch (ctx->mode) {
    case kModeExpandOnly:
        return HKDF_Expand_key(ctx->expand, md, ctx->key.p, ctx->key.len, true) &&
               prov_tls13_hkdf_expand(ctx->expand, ctx->prefix.p, ctx->prefix.len, ctx->label.p, ctx->label.len,
                                      ctx->data.p, ctx->data.len, key, keylen);
    case kModeExtractOnly: {
        // The MAC keyed with the derived salt is made at the first extract
        // after the previous secret, the prefix, the label or the digest
        // changed.  Without a key, the input is HashLen zeros.
        if (ctx->extract.md != md &&
            !prov_tls13_extract_key(ctx->extract, ctx->work, md, ctx->salt.p, ctx->salt.len, ctx->prefix.p,
                                    ctx->prefix.len, ctx->label.p, ctx->label.len))
            return 0;
        static constexpr unsigned char kZeros[EVP_MAX_MD_SIZE] = {0};
        if (!ctx->key.p) return HKDF_Extract(ctx->extract, kZeros, ctx->extract.size, key, keylen);
        return HKDF_Extract(ctx->extract, ctx->key.p, ctx->key.len, key, keylen);
    }
    default:
        // Mode 0 is left only by a set call that failed on the mode.
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, 0);
    }
}

int kdf_tls1_3_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_HKDF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    const auto f = vnr::pick(params, kHkdfDesc);
    if (!hkdf_common_set_ctx_params(ctx, params, f)) return 0;
    if (ctx->mode == kModeExtractAndExpand) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, 0);
    // The prefix and label make the extract step's salt: a change drops
    // the MAC keyed with it.
    const VNR_PARAM *p;
    bool changed = false;
    if ((p = f[hk_p::prefix])) {
        if (!take_octets_if_new(ctx->prefix, p, &changed)) return 0;
        if (changed) hmac_forget(ctx->extract);
    }
    if ((p = f[hk_p::label])) {
        if (!take_octets_if_new(ctx->label, p, &changed)) return 0;
        if (changed) hmac_forget(ctx->extract);
    }
    unset(ctx->data);
    if ((p = f[hk_p::data]) && !take_octets(ctx->data, p)) return 0;
    return 1;
}

constexpr auto kTls13Settable = vnr::param_list<kHkdfDesc, kTls13>();
const VNR_PARAM *kdf_tls1_3_settable_ctx_params(void *, void *) { return kTls13Settable.data(); }
const VNR_PARAM *kdf_tls1_3_gettable_ctx_params(void *, void *) { return kHkdfGettable.data(); }
int kdf_tls1_3_get_ctx_params(void *vctx, VNR_PARAM params[]) { return hkdf_common_get_ctx_params(vctx, params); }

}  // namespace

const VNR_DISPATCH vnr_kdf_hkdf_functions[] = VNR_KDF_TABLE(kdf_hkdf);

const VNR_DISPATCH vnr_kdf_tls1_3_kdf_functions[] = {
    VNR_FN(KDF_NEWCTX, kdf_hkdf_new),
    VNR_FN(KDF_DUPCTX, kdf_hkdf_dup),
    VNR_FN(KDF_FREECTX, kdf_hkdf_free),
    VNR_FN(KDF_RESET, kdf_hkdf_reset),
    VNR_FN(KDF_DERIVE, vnr_kdf::derive_with<kdf_tls1_3_set_ctx_params, kdf_tls1_3_derive>),
    VNR_FN(KDF_SETTABLE_CTX_PARAMS, kdf_tls1_3_settable_ctx_params),
    VNR_FN(KDF_SET_CTX_PARAMS, kdf_tls1_3_set_ctx_params),
    VNR_FN(KDF_GETTABLE_CTX_PARAMS, kdf_tls1_3_gettable_ctx_params),
    VNR_FN(KDF_GET_CTX_PARAMS, kdf_tls1_3_get_ctx_params),
    {0, nullptr},
};
