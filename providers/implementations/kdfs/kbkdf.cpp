// The key-based key derivation of NIST SP 800-108 in counter and feedback
// mode over HMAC or CMAC, and the KMAC-based variant (SP 800-108r1
// section 4.4): each block is computed on a duplicate of one keyed MAC.

#include "kdf_common.h"

#include "internal/scope_exit.h"

#include "internal/endian.h"
#include "tables/kdfs.h"

namespace {

using namespace vnr_kdf;

// Derives key material from a keyed MAC held in a context. Parameter setting loads the MAC, stores
// the inputs and keys the MAC once both it and a key are present; derivation then checks lengths
// and either runs the block loop, which duplicates the keyed MAC per block, or hands the whole
// output to KMAC in one call. The dispatch table's derive entry applies the call's parameters
// first, so a key and MAC given with the derive call itself are already in place when output is
// computed.
constexpr int kCounter = 0;
constexpr int kFeedback = 1;

struct PROV_KBKDF_CTX {
    void *provctx;
    int mode;
    EVP_MAC_CTX *ctx_init;
    int r;
    bytes ki;
    bytes label;
    bytes context;
    bytes iv;
    int use_l;
    int is_kmac;
    int use_separator;
};

// Defaults shared by a new and a reset context: counter mode, a 32-bit counter, and both the zero
// separator and the length field included.
void kbkdf_init(PROV_KBKDF_CTX *ctx) {
    ctx->r = 32;
    ctx->use_l = 1;
    ctx->use_separator = 1;
    ctx->is_kmac = 0;
    ctx->mode = kCounter;
}

void *kbkdf_new(void *provctx) {
    auto *ctx = new_ctx<PROV_KBKDF_CTX>(provctx);
    if (ctx) kbkdf_init(ctx);
    return ctx;
}

void kbkdf_reset(void *vctx) {
    auto *ctx = static_cast<PROV_KBKDF_CTX *>(vctx);
    // The record is zeroed below, so the provider context is saved first. Zeroing also clears the
    // freed MAC pointer, which a later parameter call would otherwise take for a loaded MAC.
    void *provctx = ctx->provctx;
    EVP_MAC_CTX_free(ctx->ctx_init);
    clear(ctx->context);
    clear(ctx->label);
    clear(ctx->ki);
    clear(ctx->iv);
    std::memset(ctx, 0, sizeof *ctx);
    ctx->provctx = provctx;
    kbkdf_init(ctx);
}

void kbkdf_free(void *vctx) {
    auto *ctx = static_cast<PROV_KBKDF_CTX *>(vctx);
    if (!ctx) return;
    kbkdf_reset(ctx);
    free_ctx(ctx);
}

void *kbkdf_dup(void *vsrc) {
    auto *src = static_cast<PROV_KBKDF_CTX *>(vsrc);
    auto *dst = static_cast<PROV_KBKDF_CTX *>(kbkdf_new(src->provctx));
    if (!dst) return nullptr;
    // A source with no MAC loaded cannot be duplicated. On a partial copy kbkdf_free can release
    // dst, because its members start out zeroed and the ones not reached are still null.
    if (!src->ctx_init || !(dst->ctx_init = EVP_MAC_CTX_dup(src->ctx_init)) || !dup(dst->ki, src->ki) ||
        !dup(dst->label, src->label) || !dup(dst->context, src->context) || !dup(dst->iv, src->iv)) {
        kbkdf_free(dst);
        return nullptr;
    }
    dst->mode = src->mode;
    dst->r = src->r;
    dst->use_l = src->use_l;
    dst->is_kmac = src->is_kmac;
    dst->use_separator = src->use_separator;
    return dst;
}

// Block i is MAC(previous block in feedback mode, counter, label, optional zero byte, context,
// optional length). An l of 0 means the length field is left out. With h 32 and ko_len 40 there
// are two rounds, copying 32 and then 8 bytes, and an l of 320 is fed as 00 00 01 40.
int derive(EVP_MAC_CTX *ctx_init, int mode, const bytes &iv, const bytes &label, const bytes &context,
           uint32_t l, int has_separator, unsigned char *k_i, size_t h, int r, unsigned char *ko, size_t ko_len) {
    static constexpr unsigned char kZero = 0;
    unsigned char l_be[4], i_be[4];
    vnr::store_be32(l_be, l);
    // The first feedback block absorbs the seed, or nothing when none is set; from the second on
    // the previous block's full h bytes are used.
    size_t k_i_len = iv.len;
    for (uint32_t counter = 1, written = 0; written < ko_len; ++counter) {
        vnr::store_be32(i_be, counter);
        EVP_MAC_CTX *ctx = EVP_MAC_CTX_dup(ctx_init);
        int ok = ctx != nullptr;
        // The counter's last r/8 bytes, big-endian.
        if (ok && mode == kFeedback) ok = EVP_MAC_update(ctx, k_i, k_i_len);
        // With r 16 the offset is 2, so counter 258 (00 00 01 02) is fed as 01 02. The final call
        // overwrites k_i, which is sound only because feedback mode has already absorbed the old
        // value above.
        ok = ok && EVP_MAC_update(ctx, 4 - r / 8 + i_be, static_cast<size_t>(r / 8)) &&
             EVP_MAC_update(ctx, label.p, label.len) &&
             (!has_separator || EVP_MAC_update(ctx, &kZero, 1)) && EVP_MAC_update(ctx, context.p, context.len) &&
             (!l || EVP_MAC_update(ctx, l_be, 4)) && EVP_MAC_final(ctx, k_i, nullptr, h);
        EVP_MAC_CTX_free(ctx);
        if (!ok) return 0;
        const size_t to_write = ko_len - written < h ? ko_len - written : h;
        std::memcpy(ko + written, k_i, to_write);
        written += static_cast<uint32_t>(to_write);
        k_i_len = h;
    }
    return 1;
}

int kmac_derive(EVP_MAC_CTX *kmac, unsigned char *out, size_t outlen, const bytes &context) {
    // KMAC encodes the requested length into what it authenticates, so a shorter output is not a
    // prefix of a longer one. The size must therefore be set before the final call.
    VNR_PARAM params[2] = {VNR_PARAM_make_size_t("size", &outlen), VNR_PARAM_make_end()};
    return EVP_MAC_CTX_set_params(kmac, params) && EVP_MAC_update(kmac, context.p, context.len) &&
           EVP_MAC_final(kmac, out, nullptr, outlen);
}

int kbkdf_derive(PROV_KBKDF_CTX *ctx, unsigned char *key, size_t keylen) {
    if (!ctx->ctx_init) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, ctx->ki.len == 0 ? PROV_R_NO_KEY_SET : PROV_R_MISSING_MAC, 0);
    }
    if (keylen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    // A failed derivation leaves no partial key.
    vnr::scope_exit wipe_key([key, keylen] { VELNOR_wipe(key, keylen); });
    // KMAC produces any length in one call, so mode, seed, counter width, separator and length
    // field play no part here; the label went in as the customisation string at keying.
    if (ctx->is_kmac) {
        if (!kmac_derive(ctx->ctx_init, key, keylen, ctx->context)) return 0;
        wipe_key.release();
        return 1;
    }
    const size_t h = EVP_MAC_CTX_get_mac_size(ctx->ctx_init);
    if (h == 0) return 0;
    if (ctx->iv.len != 0 && ctx->iv.len != h) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_SEED_LENGTH, 0);
    // Keeps the counter from repeating within its r bits: with r 8 and h 32, a keylen of 8192
    // gives 256 and is refused.
    if (ctx->mode == kCounter && keylen / h >= (uint64_t{1} << ctx->r)) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    }
    auto *k_i = static_cast<unsigned char *>(VNR_zalloc(h));
    if (!k_i) return 0;
    vnr::scope_exit free_k_i([k_i, h] { VNR_clear_free(k_i, h); });
    // The seed fits k_i exactly, since its length was checked to be h.
    if (ctx->iv.len) std::memcpy(k_i, ctx->iv.p, ctx->iv.len);
    if (!derive(ctx->ctx_init, ctx->mode, ctx->iv, ctx->label, ctx->context,
                ctx->use_l ? static_cast<uint32_t>(keylen * 8) : 0, ctx->use_separator, k_i, h, ctx->r, key, keylen))
        return 0;
    wipe_key.release();
    return 1;
}

// The MAC, the digest or cipher and their properties are read by the MAC
// set-up.
enum class kb_p { info, salt, key, seed, digest, cipher, mac, mode, properties, use_l, use_separator, r };
// get1_octets and concat_octets index this table by the tag's value, so the rows must stay in the
// order of the enumerators.
constexpr vnr::param_desc<kb_p> kKbkdfDesc[] = {
    vnr::pd(kb_p::info, "info", VNR_PARAM_OCTET_STRING),
    vnr::pd(kb_p::salt, "salt", VNR_PARAM_OCTET_STRING),
    vnr::pd(kb_p::key, "key", VNR_PARAM_OCTET_STRING),
    vnr::pd(kb_p::seed, "seed", VNR_PARAM_OCTET_STRING),
    vnr::pd(kb_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(kb_p::cipher, "cipher", VNR_PARAM_UTF8_STRING),
    vnr::pd(kb_p::mac, "mac", VNR_PARAM_UTF8_STRING),
    vnr::pd(kb_p::mode, "mode", VNR_PARAM_UTF8_STRING),
    vnr::pd(kb_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::sized(vnr::pd(kb_p::use_l, "use-l", VNR_PARAM_INTEGER), sizeof(int)),
    vnr::sized(vnr::pd(kb_p::use_separator, "use-separator", VNR_PARAM_INTEGER), sizeof(int)),
    vnr::sized(vnr::pd(kb_p::r, "r", VNR_PARAM_INTEGER), sizeof(int)),
};
static_assert(vnr::param_table_ok(kKbkdfDesc));

int kbkdf_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_KBKDF_CTX *>(vctx);
    // Returning here leaves the MAC keyed as it was, so a derive call without parameters does no
    // rekeying.
    if (empty_params(params)) return 1;
    VNR_LIB_CTX *libctx = libctx_of(ctx->provctx);
    if (!vnr_prov_macctx_load_from_params(&ctx->ctx_init, params, nullptr, nullptr, nullptr, libctx)) return 0;
    if (ctx->ctx_init) {
        EVP_MAC *mac = EVP_MAC_CTX_get0_mac(ctx->ctx_init);
        if (EVP_MAC_is_a(mac, "KMAC128") || EVP_MAC_is_a(mac, "KMAC256")) {
            ctx->is_kmac = 1;
        } else if (!EVP_MAC_is_a(mac, "HMAC") && !EVP_MAC_is_a(mac, "CMAC")) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MAC, 0);
        }
    }
    const auto f = vnr::pick(params, kKbkdfDesc);
    const VNR_PARAM *p;
    if ((p = f[kb_p::mode])) {
        const auto *v = static_cast<const char *>(p->data);
        // The text is compared within data_size and needs no terminator; case is ignored, but a
        // prefix such as "count" does not match.
        if (p->data_type == VNR_PARAM_UTF8_STRING && v && equal_nocase_n(v, p->data_size, "counter"))
            ctx->mode = kCounter;
        else if (p->data_type == VNR_PARAM_UTF8_STRING && v && equal_nocase_n(v, p->data_size, "feedback"))
            ctx->mode = kFeedback;
        else {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_MODE, 0);
        }
    }
    if (!get1_octets(ctx->ki, params, kKbkdfDesc, kb_p::key) ||
        !get1_octets(ctx->label, params, kKbkdfDesc, kb_p::salt) ||
        !get1_octets(ctx->iv, params, kKbkdfDesc, kb_p::seed))
        return 0;
    // Repeated info records are joined into one context; a call without any leaves the stored
    // context alone.
    if (f[kb_p::info] && !concat_octets(ctx->context, params, kKbkdfDesc, kb_p::info)) return 0;
    if ((p = f[kb_p::use_l]) && !VNR_PARAM_get_int(p, &ctx->use_l)) return 0;
    if ((p = f[kb_p::use_separator]) && !VNR_PARAM_get_int(p, &ctx->use_separator)) return 0;
    if ((p = f[kb_p::r])) {
        int r = 0;
        // Whole bytes only, as the block loop feeds r / 8 of them. The value is read into a local
        // so that a refused one leaves the stored width unchanged.
        if (!VNR_PARAM_get_int(p, &r) || (r != 8 && r != 16 && r != 24 && r != 32)) return 0;
        ctx->r = r;
    }
    // The MAC and the key may arrive in separate calls and in either order; keying waits until
    // both are held. For KMAC the label has to be set as "custom" before the init, which absorbs
    // it together with the key.
    if (ctx->ctx_init && ctx->ki.len != 0) {
        if (ctx->is_kmac && ctx->label.p && ctx->label.len != 0) {
            VNR_PARAM cp[2] = {VNR_PARAM_make_octet_string("custom", ctx->label.p, ctx->label.len),
                               VNR_PARAM_make_end()};
            if (!EVP_MAC_CTX_set_params(ctx->ctx_init, cp)) return 0;
        }
        return EVP_MAC_init(ctx->ctx_init, ctx->ki.p, ctx->ki.len, nullptr);
    }
    return 1;
}

constexpr auto kbkdf_settable = vnr::param_list<kKbkdfDesc>();
constexpr const auto &kbkdf_gettable = kSizeGettable;
// Reports the largest size_t, as the output has no fixed size.
int kbkdf_get_ctx_params(void *, VNR_PARAM params[]) { return get_size(params, kMaxSize); }

}  // namespace

const VNR_DISPATCH vnr_kdf_kbkdf_functions[] = VNR_KDF_TABLE(kbkdf);
