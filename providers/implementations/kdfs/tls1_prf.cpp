// The TLS 1.0 to 1.2 pseudo-random function: P_hash of RFC 5246 section 5
// over HMAC, and for "MD5-SHA1" the TLS 1.0/1.1 construction of RFC 2246
// section 5 (P_MD5 over the first half of the secret XOR P_SHA-1 over the
// second half).

#include "kdf_common.h"

#include "internal/scope_exit.h"

#include "tables/kdfs.h"

namespace {

using namespace vnr_kdf;

// Computes the TLS 1.0 to 1.2 pseudo-random function from a secret and a seed that includes the
// label. The setter builds one keyless HMAC context, or two for "MD5-SHA1", and collects the
// secret and seed; derive then runs tls1_prf_P_hash once, or twice with the results XORed. Whether
// P_sha1 is set is the only sign of which construction applies, so the setter keeps it in step
// with the digest. Digest, secret and seed must all be set before a derive.
struct PROV_TLS1_PRF_CTX {
    void *provctx;
    EVP_MAC_CTX *P_hash;
    EVP_MAC_CTX *P_sha1;
    bytes sec;
    bytes seed;
};

void *kdf_tls1_prf_new(void *provctx) { return new_ctx<PROV_TLS1_PRF_CTX>(provctx); }

void kdf_tls1_prf_reset(void *vctx) {
    auto *ctx = static_cast<PROV_TLS1_PRF_CTX *>(vctx);
    void *provctx = ctx->provctx;
    EVP_MAC_CTX_free(ctx->P_hash);
    EVP_MAC_CTX_free(ctx->P_sha1);
    clear(ctx->sec);
    clear(ctx->seed);
    std::memset(ctx, 0, sizeof *ctx);
    // The memset leaves the context as if newly made, but later parameter calls still need the
    // provider context.
    ctx->provctx = provctx;
}

void kdf_tls1_prf_free(void *vctx) {
    auto *ctx = static_cast<PROV_TLS1_PRF_CTX *>(vctx);
    if (!ctx) return;
    kdf_tls1_prf_reset(ctx);
    free_ctx(ctx);
}

void *kdf_tls1_prf_dup(void *vsrc) {
    auto *src = static_cast<PROV_TLS1_PRF_CTX *>(vsrc);
    auto *dst = new_ctx<PROV_TLS1_PRF_CTX>(src->provctx);
    if (!dst) return nullptr;
    if ((src->P_hash && !(dst->P_hash = EVP_MAC_CTX_dup(src->P_hash))) ||
        (src->P_sha1 && !(dst->P_sha1 = EVP_MAC_CTX_dup(src->P_sha1))) || !dup(dst->sec, src->sec) ||
        !dup(dst->seed, src->seed)) {
        kdf_tls1_prf_free(dst);
        return nullptr;
    }
    return dst;
}

// P_hash(secret, seed) = HMAC(secret, A(1) || seed) || HMAC(secret, A(2) || seed) || ...
// with A(0) = seed and A(i) = HMAC(secret, A(i-1)).
int tls1_prf_P_hash(EVP_MAC_CTX *ctx_init, const unsigned char *sec, size_t sec_len, const unsigned char *seed,
                    size_t seed_len, unsigned char *out, size_t olen) {
    if (!EVP_MAC_init(ctx_init, sec, sec_len, nullptr)) return 0;
    size_t chunk = EVP_MAC_CTX_get_mac_size(ctx_init);
    // Ai receives whole MAC outputs, so a larger one cannot be handled, and a size of 0 would
    // never finish the output.
    if (chunk == 0 || chunk > EVP_MAX_MD_SIZE) return 0;
    unsigned char Ai[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe_Ai(Ai, sizeof Ai);
    size_t Ai_len;
    EVP_MAC_CTX *ctx_Ai = EVP_MAC_CTX_dup(ctx_init);
    EVP_MAC_CTX *ctx = nullptr;
    // Captured by reference, so it frees whatever the two pointers hold at the time of the return.
    // This is why they are set to null after each free below; otherwise a later failure would free
    // them twice.
    vnr::scope_exit free_contexts([&] {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_CTX_free(ctx_Ai);
    });
    // A(1) = HMAC(secret, seed). The contexts in this routine are copies of ctx_init, so the
    // secret is keyed in only once.
    if (!ctx_Ai || (seed && !EVP_MAC_update(ctx_Ai, seed, seed_len)) ||
        !EVP_MAC_final(ctx_Ai, Ai, &Ai_len, sizeof Ai))
        return 0;
    EVP_MAC_CTX_free(ctx_Ai);
    ctx_Ai = nullptr;
    for (;;) {
        // With HMAC-SHA256 and 48 bytes wanted, the first round writes 32 bytes and moves on to
        // A(2); the second finds 16 left, which is not above 32, and finishes.
        ctx = EVP_MAC_CTX_dup(ctx_init);
        if (!ctx || !EVP_MAC_update(ctx, Ai, Ai_len)) return 0;
        // A(i+1) = HMAC(A(i)): a copy of the state that has just taken A(i).
        if (olen > chunk && !(ctx_Ai = EVP_MAC_CTX_dup(ctx))) return 0;
        if (!EVP_MAC_update(ctx, seed, seed_len)) return 0;
        if (olen > chunk) {
            size_t mac_len;
            if (!EVP_MAC_final(ctx, out, &mac_len, olen)) return 0;
            out += mac_len;
            olen -= mac_len;
            // Ai may be overwritten now, because ctx has already absorbed the old value.
            if (!EVP_MAC_final(ctx_Ai, Ai, &Ai_len, sizeof Ai)) return 0;
            EVP_MAC_CTX_free(ctx_Ai);
            ctx_Ai = nullptr;
            EVP_MAC_CTX_free(ctx);
            ctx = nullptr;
        } else {
            // The last block goes through Ai, since out may have less room than a full MAC. An
            // exact fit also ends here, so no further A(i) is computed.
            if (!EVP_MAC_final(ctx, Ai, &Ai_len, sizeof Ai)) return 0;
            std::memcpy(out, Ai, olen);
            return 1;
        }
    }
}

int kdf_tls1_prf_derive(PROV_TLS1_PRF_CTX *ctx, unsigned char *key, size_t keylen) {
    if (!ctx->P_hash) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST, 0);
    if (!ctx->sec.p) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_SECRET, 0);
    // An empty seed is refused as missing, whereas the secret only needs a buffer and may have
    // length 0.
    if (ctx->seed.len == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_SEED, 0);
    if (keylen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    if (!ctx->P_sha1)
        return tls1_prf_P_hash(ctx->P_hash, ctx->sec.p, ctx->sec.len, ctx->seed.p, ctx->seed.len, key, keylen);
    // TLS 1.0/1.1: the halves share the middle byte of an odd secret.
    const size_t L_S1 = (ctx->sec.len + 1) / 2;
    // For a 5 byte secret L_S1 is 3: MD5 gets bytes 0 to 2 and SHA-1 gets bytes 2 to 4. For 48
    // bytes the halves are 24 each and do not overlap.
    if (!tls1_prf_P_hash(ctx->P_hash, ctx->sec.p, L_S1, ctx->seed.p, ctx->seed.len, key, keylen)) return 0;
    auto *tmp = static_cast<unsigned char *>(VNR_alloc(keylen));
    if (!tmp) return 0;
    int ok = tls1_prf_P_hash(ctx->P_sha1, ctx->sec.p + ctx->sec.len - L_S1, L_S1, ctx->seed.p, ctx->seed.len, tmp,
                             keylen);
    if (ok)
        for (size_t i = 0; i < keylen; ++i) key[i] ^= tmp[i];
    // tmp is half of the key stream and would reveal the other half next to the result, so it is
    // wiped as well as freed.
    VNR_clear_free(tmp, keylen);
    return ok;
}

// The digest and its properties are read by the MAC set-up and the digest
// holder's loader; every "seed" record adds to the seed.
enum class prf_p { properties, digest, secret, seed };
constexpr vnr::param_desc<prf_p> kPrfDesc[] = {
    vnr::pd(prf_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(prf_p::digest, "digest", VNR_PARAM_UTF8_STRING),
    vnr::pd(prf_p::secret, "secret", VNR_PARAM_OCTET_STRING),
    vnr::pd(prf_p::seed, "seed", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kPrfDesc));

int kdf_tls1_prf_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_TLS1_PRF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    VNR_LIB_CTX *libctx = libctx_of(ctx->provctx);
    const auto f = vnr::pick(params, kPrfDesc);
    const VNR_PARAM *p;
    // Checked even when no digest record is present, so a badly typed properties record fails the
    // call.
    if (!vnr::text_or_absent(f[prf_p::properties])) return 0;
    if ((p = f[prf_p::digest])) {
        // A text record without text names no digest (and is not read).
        if (p->data_type != VNR_PARAM_UTF8_STRING || p->data == nullptr)
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        if (equal_nocase(static_cast<const char *>(p->data), "MD5-SHA1")) {
            if (!vnr_prov_macctx_load_from_params(&ctx->P_hash, params, "HMAC", nullptr, "MD5", libctx) ||
                !vnr_prov_macctx_load_from_params(&ctx->P_sha1, params, "HMAC", nullptr, "SHA1", libctx))
                return 0;
        } else {
            // Dropping a SHA-1 context left from an earlier "MD5-SHA1" keeps derive from taking
            // the two-hash path with the new digest.
            EVP_MAC_CTX_free(ctx->P_sha1);
            ctx->P_sha1 = nullptr;
            if (!vnr_prov_macctx_load_from_params(&ctx->P_hash, params, "HMAC", nullptr, nullptr, libctx)) return 0;
        }
        // Loaded into a temporary only to turn away unknown and extendable-output digests; the MAC
        // contexts do the real work. The holder is reset before the result is tested, so it does
        // not leak.
        PROV_DIGEST digest{};
        int ok = vnr_prov_digest_load_from_params(&digest, params, libctx) && !xof_refused(digest);
        vnr_prov_digest_reset(&digest);
        if (!ok) return 0;
    }
    if ((p = f[prf_p::secret]) && !take_octets(ctx->sec, p)) return 0;
    // Walks on from the first seed record to the end of the array. Records "a", "b" give the seed
    // "ab", and seeds from later calls are appended too until a reset.
    for (p = f[prf_p::seed]; p != nullptr && p->key != nullptr; ++p) {
        if (vnr::find_tag(kPrfDesc, p->key) != static_cast<int>(prf_p::seed)) continue;
        // Bytes only: another type is refused, not read as bytes.
        if (p->data_type != VNR_PARAM_OCTET_STRING) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER, 0);
        if (p->data_size == 0 || !p->data) continue;
        // Subtracting from the limit keeps the sum below from wrapping.
        if (p->data_size > kMaxSize - ctx->seed.len) return 0;
        const size_t newlen = ctx->seed.len + p->data_size;
        auto *grown = static_cast<unsigned char *>(VNR_clear_realloc(ctx->seed.p, ctx->seed.len, newlen));
        // ctx->seed is updated only after the allocation succeeds, so its pointer and length
        // always change together.
        if (!grown) return 0;
        std::memcpy(grown + ctx->seed.len, p->data, p->data_size);
        ctx->seed.p = grown;
        ctx->seed.len = newlen;
    }
    return 1;
}

constexpr auto kdf_tls1_prf_settable = vnr::param_list<kPrfDesc>();
constexpr const auto &kdf_tls1_prf_gettable = kSizeGettable;
int kdf_tls1_prf_get_ctx_params(void *, VNR_PARAM params[]) { return get_size(params, kMaxSize); }

}  // namespace

const VNR_DISPATCH vnr_kdf_tls1_prf_functions[] = VNR_KDF_TABLE(kdf_tls1_prf);
