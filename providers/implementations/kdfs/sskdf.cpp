// The one-step key derivation of NIST SP 800-56C (SSKDF: H(counter || Z ||
// FixedInfo), or a MAC keyed with the salt over the same), and the ANSI
// X9.63 key derivation (X963KDF: H(Z || counter || SharedInfo)).

#include "kdf_common.h"

#include "internal/scope_exit.h"

#include "internal/endian.h"
#include "tables/kdfs.h"

namespace {

using namespace vnr_kdf;

// Derives keys by running a digest or a MAC over a counter, a shared secret and optional fixed
// info, and serves two dispatch tables, one for SSKDF and one for X9.63. Both use the same
// context, setter and size query and differ only in the derive entry. The SSKDF derive takes the
// MAC route when a MAC context has been loaded and the digest route otherwise; the X9.63 derive
// takes only the digest route. Inputs and output are limited to this length on either route.
constexpr size_t kMaxInLen = size_t{1} << 30;
// The default salt is 164 zero bytes for KMAC128 and 132 for KMAC256.
constexpr size_t kKmac128DefaultSaltLen = 168 - 4;
constexpr size_t kKmac256DefaultSaltLen = 136 - 4;
constexpr unsigned char kKmacCustom[] = {'K', 'D', 'F'};

struct PROV_SSKDF_CTX {
    void *provctx;
    EVP_MAC_CTX *macctx;
    PROV_DIGEST digest;
    bytes secret;
    bytes info;
    bytes salt;
    // MAC output size for KMAC; 0 means not set, and the derived key length is used instead.
    size_t out_len;
    int is_kmac;
};

void *sskdf_new(void *provctx) { return new_ctx<PROV_SSKDF_CTX>(provctx); }

void sskdf_reset(void *vctx) {
    auto *ctx = static_cast<PROV_SSKDF_CTX *>(vctx);
    // Saved across the memset, because the library context for later parameter calls is found
    // through it.
    void *provctx = ctx->provctx;
    EVP_MAC_CTX_free(ctx->macctx);
    vnr_prov_digest_reset(&ctx->digest);
    clear(ctx->secret);
    clear(ctx->info);
    clear(ctx->salt);
    std::memset(ctx, 0, sizeof *ctx);
    ctx->provctx = provctx;
}

void sskdf_free(void *vctx) {
    auto *ctx = static_cast<PROV_SSKDF_CTX *>(vctx);
    if (!ctx) return;
    sskdf_reset(ctx);
    free_ctx(ctx);
}

void *sskdf_dup(void *vsrc) {
    auto *src = static_cast<PROV_SSKDF_CTX *>(vsrc);
    auto *dst = new_ctx<PROV_SSKDF_CTX>(src->provctx);
    if (!dst) return nullptr;
    // A failure at any step frees the partly filled copy through sskdf_free, so each field must by
    // then hold either null or something dst owns.
    if ((src->macctx && !(dst->macctx = EVP_MAC_CTX_dup(src->macctx))) || !dup(dst->info, src->info) ||
        !dup(dst->salt, src->salt) || !dup(dst->secret, src->secret) ||
        !vnr_prov_digest_copy(&dst->digest, &src->digest)) {
        sskdf_free(dst);
        return nullptr;
    }
    dst->out_len = src->out_len;
    dst->is_kmac = src->is_kmac;
    return dst;
}

// H(counter || Z || info) per block, or H(Z || counter || info) for X9.63.
int sskdf_hash_derive(const EVP_MD *kdf_md, const bytes &z, const bytes &info, int append_ctr,
                      unsigned char *derived_key, size_t derived_key_len) {
    if (z.len > kMaxInLen || info.len > kMaxInLen || derived_key_len > kMaxInLen || derived_key_len == 0) return 0;
    return digest_blocks(kdf_md, derived_key, derived_key_len, [&](EVP_MD_CTX *ctx, uint32_t counter) {
        unsigned char c[4];
        vnr::store_be32(c, counter);
        // append_ctr decides on which side of the secret the counter is hashed: before it for
        // SSKDF (0), after it for X9.63 (1). Exactly one of the two counter updates runs per
        // block.
        return (append_ctr || EVP_DigestUpdate(ctx, c, 4)) && EVP_DigestUpdate(ctx, z.p, z.len) &&
               (!append_ctr || EVP_DigestUpdate(ctx, c, 4)) && EVP_DigestUpdate(ctx, info.p, info.len);
    });
}

// MAC(salt; counter || Z || info) per block.
int sskdf_mac_derive(EVP_MAC_CTX *ctx_init, const unsigned char *kmac_custom, size_t kmac_custom_len,
                     size_t kmac_out_len, const bytes &salt, const bytes &z, const bytes &info,
                     unsigned char *derived_key, size_t derived_key_len) {
    if (z.len > kMaxInLen || info.len > kMaxInLen || derived_key_len > kMaxInLen || derived_key_len == 0) return 0;
    unsigned char mac_buf[EVP_MAX_MD_SIZE];
    unsigned char *kmac_buffer = nullptr;
    size_t kmac_buffer_len = 0;
    unsigned char *mac = mac_buf;
    // The block buffer is wiped, the larger KMAC one wiped and freed, on
    // every exit.
    vnr::scope_exit wipe_mac([&] {
        if (kmac_buffer)
            VNR_clear_free(kmac_buffer, kmac_buffer_len);
        else
            VELNOR_wipe(mac_buf, sizeof mac_buf);
    });
    size_t len = derived_key_len, out_len;
    unsigned char *out = derived_key;
    unsigned char c[4];
    if (kmac_custom) {
        VNR_PARAM cp[2] = {VNR_PARAM_make_octet_string("custom", const_cast<unsigned char *>(kmac_custom),
                                                       kmac_custom_len),
                           VNR_PARAM_make_end()};
        // The customisation string and output size are set before the MAC is initialised with the
        // salt. Only KMAC gets here, since other MACs pass no custom string.
        if (!EVP_MAC_CTX_set_params(ctx_init, cp)) return 0;
        // With no size set, KMAC is asked for the whole key at once, so a single block is enough.
        size_t k = kmac_out_len ? kmac_out_len : derived_key_len;
        // An explicit size must equal the key length or be one of these digest sizes. For a 100
        // byte key, 32 and 100 pass while 40 fails.
        if (k != derived_key_len && k != 20 && k != 28 && k != 32 && k != 48 && k != 64) return 0;
        VNR_PARAM sp[2] = {VNR_PARAM_make_size_t("size", &k), VNR_PARAM_make_end()};
        if (EVP_MAC_CTX_set_params(ctx_init, sp) <= 0) return 0;
        // Output that does not fit the stack buffer gets a heap one; setting kmac_buffer also
        // tells the exit guard which of the two to clear.
        if (k > EVP_MAX_MD_SIZE) {
            kmac_buffer = static_cast<unsigned char *>(VNR_zalloc(k));
            if (!kmac_buffer) return 0;
            kmac_buffer_len = k;
            mac = kmac_buffer;
        }
    }
    // The salt is the MAC key. Keying happens once, and each block starts from a copy of this
    // state.
    if (!EVP_MAC_init(ctx_init, salt.p, salt.len, nullptr)) return 0;
    out_len = EVP_MAC_CTX_get_mac_size(ctx_init);
    // A zero block size would keep the loop from advancing, and one larger than the stack buffer
    // would overrun it on the final partial block.
    if (out_len == 0 || (!kmac_buffer && out_len > EVP_MAX_MD_SIZE)) return 0;
    // The counter starts at 1, as the standard requires. With HMAC-SHA256 and an 80 byte key,
    // counters 1 and 2 write 32 bytes each straight to the output, and counter 3 supplies the last
    // 16 through mac.
    for (uint32_t counter = 1;; ++counter) {
        vnr::store_be32(c, counter);
        EVP_MAC_CTX *ctx = EVP_MAC_CTX_dup(ctx_init);
        bool ok = ctx && EVP_MAC_update(ctx, c, 4) && EVP_MAC_update(ctx, z.p, z.len) &&
                  EVP_MAC_update(ctx, info.p, info.len);
        bool last = false;
        if (ok) {
            // A full block is written in place, and len tells the MAC how much room is left. When
            // the key length is a multiple of the block size, the loop ends here without an extra
            // block.
            if (len >= out_len) {
                ok = EVP_MAC_final(ctx, out, nullptr, len);
                out += out_len;
                len -= out_len;
                last = len == 0;
            } else {
                // The MAC needs room for its full output, so a short tail goes through the side
                // buffer and only len bytes are copied.
                ok = EVP_MAC_final(ctx, mac, nullptr, out_len);
                if (ok) std::memcpy(out, mac, len);
                last = true;
            }
        }
        // Freed before the result is tested, so the copy is released on failure too.
        EVP_MAC_CTX_free(ctx);
        if (!ok) return 0;
        if (last) break;
    }
    return 1;
}

// The MAC, the digest and their properties are read by the MAC set-up and
// the digest holder's loader; "secret" and "key" are two names of the
// secret (the first of them given counts).
enum class ss_p { secret, key, info, properties, digest, mac, salt, maclen };
constexpr vnr::param_desc<ss_p> kSskdfDesc[] = {
    vnr::pd(ss_p::secret, "secret", VNR_PARAM_OCTET_STRING),
    vnr::pd(ss_p::key, "key", VNR_PARAM_OCTET_STRING),
    vnr::pd(ss_p::info, "info", VNR_PARAM_OCTET_STRING),
    vnr::pd(ss_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(ss_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(ss_p::mac, "mac", VNR_PARAM_UTF8_STRING),
    vnr::pd(ss_p::salt, "salt", VNR_PARAM_OCTET_STRING),
    vnr::sized(vnr::pd(ss_p::maclen, "maclen", VNR_PARAM_UNSIGNED_INTEGER), sizeof(size_t)),
};
static_assert(vnr::param_table_ok(kSskdfDesc));

// Shared by both key derivations. The MAC is loaded first, and anything stored before a refused
// record stays in the context.
int sskdf_common_set_ctx_params(PROV_SSKDF_CTX *ctx, const VNR_PARAM params[]) {
    VNR_LIB_CTX *libctx = libctx_of(ctx->provctx);
    if (!vnr_prov_macctx_load_from_params(&ctx->macctx, params, nullptr, nullptr, nullptr, libctx)) return 0;
    if (ctx->macctx) {
        EVP_MAC *mac = EVP_MAC_CTX_get0_mac(ctx->macctx);
        // Remembered because KMAC changes both the derive path and the size that is reported.
        if (EVP_MAC_is_a(mac, "KMAC128") || EVP_MAC_is_a(mac, "KMAC256")) ctx->is_kmac = 1;
    }
    const auto f = vnr::pick(params, kSskdfDesc);
    if (f[ss_p::digest]) {
        if (!vnr_prov_digest_load_from_params(&ctx->digest, params, libctx)) return 0;
        if (xof_refused(ctx->digest)) return 0;
    }
    // When both names are present, the "secret" record is the one used, wherever it stands in the
    // array.
    const ss_p zkey = f[ss_p::secret] ? ss_p::secret : ss_p::key;
    if (!get1_octets(ctx->secret, params, kSskdfDesc, zkey) || !get1_octets(ctx->salt, params, kSskdfDesc, ss_p::salt))
        return 0;
    // Without an info record the stored info is kept.
    if (f[ss_p::info] && !concat_octets(ctx->info, params, kSskdfDesc, ss_p::info)) return 0;
    if (const VNR_PARAM *p = f[ss_p::maclen]) {
        size_t sz = 0;
        // Zero is refused because out_len uses it for "not set".
        if (!VNR_PARAM_get_size_t(p, &sz) || sz == 0) return 0;
        ctx->out_len = sz;
    }
    return 1;
}

int sskdf_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    if (empty_params(params)) return 1;
    return sskdf_common_set_ctx_params(static_cast<PROV_SSKDF_CTX *>(vctx), params);
}

int sskdf_derive(PROV_SSKDF_CTX *ctx, unsigned char *key, size_t keylen) {
    if (!ctx->secret.p) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_SECRET, 0);
    const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
    if (ctx->macctx) {
        EVP_MAC *mac = EVP_MAC_CTX_get0_mac(ctx->macctx);
        const unsigned char *custom = nullptr;
        size_t custom_len = 0, default_salt_len;
        if (EVP_MAC_is_a(mac, "HMAC")) {
            // HMAC needs the digest here only for its size, which sets the length of the default
            // salt: 32 zero bytes for SHA-256.
            if (!md) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
            int s = EVP_MD_get_size(md);
            if (s <= 0) return 0;
            default_salt_len = static_cast<size_t>(s);
        } else if (ctx->is_kmac) {
            custom = kKmacCustom;
            custom_len = sizeof kKmacCustom;
            default_salt_len = EVP_MAC_is_a(mac, "KMAC128") ? kKmac128DefaultSaltLen : kKmac256DefaultSaltLen;
        } else {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNSUPPORTED_MAC_TYPE, 0);
        }
        // No salt: zeros of the default length, kept for later derives.
        if (!ctx->salt.p || ctx->salt.len == 0) {
            // A salt of length 0 may still own a buffer, so it is released before the pointer is
            // replaced.
            clear(ctx->salt);
            ctx->salt.p = static_cast<unsigned char *>(VNR_zalloc(default_salt_len));
            if (!ctx->salt.p) return 0;
            ctx->salt.len = default_salt_len;
        }
        return sskdf_mac_derive(ctx->macctx, custom, custom_len, ctx->out_len, ctx->salt, ctx->secret, ctx->info,
                                key, keylen);
    }
    if (!md) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    return sskdf_hash_derive(md, ctx->secret, ctx->info, 0, key, keylen);
}

int x963kdf_derive(PROV_SSKDF_CTX *ctx, unsigned char *key, size_t keylen) {
    if (!ctx->secret.p) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_SECRET, 0);
    // X9.63 is defined over a plain hash, so a loaded MAC is an error instead of being ignored.
    if (ctx->macctx) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_SUPPORTED, 0);
    const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
    if (!md) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    return sskdf_hash_derive(md, ctx->secret, ctx->info, 1, key, keylen);
}

int sskdf_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_SSKDF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    VNR_PARAM *p = vnr::pick(params, kSizeDesc)[size_p::size];
    if (!p) return 1;
    size_t sz = kMaxSize;
    // KMAC output has no fixed size, so the general maximum is reported. Otherwise the answer is
    // the size of one digest, although derive can produce more than that.
    if (!ctx->is_kmac) {
        const EVP_MD *md = vnr_prov_digest_md(&ctx->digest);
        if (!md) {
            VNR_RAISE(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
            // With no digest the error is raised, and 0 is still written to the caller's record.
            sz = 0;
        } else {
            int s = EVP_MD_get_size(md);
            sz = s > 0 ? static_cast<size_t>(s) : 0;
        }
    }
    return VNR_PARAM_set_size_t(p, sz);
}

constexpr auto sskdf_settable = vnr::param_list<kSskdfDesc>();
constexpr const auto &sskdf_gettable = kSizeGettable;

}  // namespace

const VNR_DISPATCH vnr_kdf_sskdf_functions[] = VNR_KDF_TABLE(sskdf);

// Written out by hand because the functions carry the sskdf prefix while the derive entry is
// x963kdf_derive.
const VNR_DISPATCH vnr_kdf_x963_kdf_functions[] = {
    VNR_FN(KDF_NEWCTX, sskdf_new),
    VNR_FN(KDF_DUPCTX, sskdf_dup),
    VNR_FN(KDF_FREECTX, sskdf_free),
    VNR_FN(KDF_RESET, sskdf_reset),
    VNR_FN(KDF_DERIVE, vnr_kdf::derive_with<sskdf_set_ctx_params, x963kdf_derive>),
    VNR_FN(KDF_SETTABLE_CTX_PARAMS, vnr_prov::params_list<sskdf_settable>),
    VNR_FN(KDF_SET_CTX_PARAMS, sskdf_set_ctx_params),
    VNR_FN(KDF_GETTABLE_CTX_PARAMS, vnr_prov::params_list<sskdf_gettable>),
    VNR_FN(KDF_GET_CTX_PARAMS, sskdf_get_ctx_params),
    {0, nullptr},
};
