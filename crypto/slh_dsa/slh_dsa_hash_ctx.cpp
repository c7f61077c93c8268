// SLH-DSA hash and address functions: the hashing state of one operation,
// the SHAKE (FIPS 205 section 11.1) and SHA-2 (section 11.2) families of
// H_msg, PRF, PRF_msg, F, H and T, and the full 32-byte address ADRS with
// its 22-byte compressed form ADRSc (section 11.2).
// Constant time: every input is hashed whole; lengths, addresses and the
// parameter set are public.

#include <cstring>

#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/rsa_padding.h"
#include "internal/endian.h"
#include "internal/mem.h"
#include "internal/shake_md.h"
#include "internal/slh_dsa.h"

namespace {

// Full address (SHAKE sets): layer 0..3, tree 4..15 (only 8..15 written),
// type 16..19, key pair 20..23, chain/height 24..27, hash/index 28..31.
void adrs_set_layer(uint8_t *a, uint32_t layer) { vnr::store_be32(a, layer); }
void adrs_set_tree(uint8_t *a, uint64_t tree) { vnr::store_be64(a + 8, tree); }
// The three words after the type are cleared because their meaning depends on it. The type
// therefore has to be set before the key pair, chain or hash words, since setting it afterwards
// would wipe them.
void adrs_set_type(uint8_t *a, uint32_t type) {
    vnr::store_be32(a + 16, type);
    std::memset(a + 20, 0, 12);
}
void adrs_set_keypair(uint8_t *a, uint32_t v) { vnr::store_be32(a + 20, v); }
// Carries the key pair word from one address to another. It has to follow adrs_set_type on dst,
// which resets that word to zero.
void adrs_copy_keypair(uint8_t *dst, const uint8_t *src) { std::memcpy(dst + 20, src + 20, 4); }
void adrs_set_chain_or_height(uint8_t *a, uint32_t v) { vnr::store_be32(a + 24, v); }
void adrs_set_hash_or_index(uint8_t *a, uint32_t v) { vnr::store_be32(a + 28, v); }
void adrs_zero(uint8_t *a) { std::memset(a, 0, SLH_ADRS_SIZE); }
void adrs_copy(uint8_t *dst, const uint8_t *src) { std::memcpy(dst, src, SLH_ADRS_SIZE); }

// Compressed address (SHA-2 sets): layer 0 (one byte), tree 1..8, type 9
// (one byte), key pair 10..13, chain/height 14..17, hash/index 18..21.
void adrsc_set_layer(uint8_t *a, uint32_t layer) { a[0] = static_cast<uint8_t>(layer); }
// The eight-byte store starts at offset 1, so it ends at byte 8, just before the type byte. A
// compressed address has no gap, unlike bytes 4..7 of the full form, which keep whatever adrs_zero
// or adrs_copy put there.
void adrsc_set_tree(uint8_t *a, uint64_t tree) { vnr::store_be64(a + 1, tree); }
// Same ordering rule as adrs_set_type: bytes 10..21 are reset here, so the key pair, chain and
// hash fields have to be written afterwards.
void adrsc_set_type(uint8_t *a, uint32_t type) {
    a[9] = static_cast<uint8_t>(type);
    std::memset(a + 10, 0, 12);
}
void adrsc_set_keypair(uint8_t *a, uint32_t v) { vnr::store_be32(a + 10, v); }
void adrsc_copy_keypair(uint8_t *dst, const uint8_t *src) { std::memcpy(dst + 10, src + 10, 4); }
void adrsc_set_chain_or_height(uint8_t *a, uint32_t v) { vnr::store_be32(a + 14, v); }
void adrsc_set_hash_or_index(uint8_t *a, uint32_t v) { vnr::store_be32(a + 18, v); }
void adrsc_zero(uint8_t *a) { std::memset(a, 0, SLH_ADRSC_SIZE); }
void adrsc_copy(uint8_t *dst, const uint8_t *src) { std::memcpy(dst, src, SLH_ADRSC_SIZE); }

// The initialiser is positional. Two setters appear twice because chain and height share one word,
// as do hash and index; the address type decides which meaning applies.
constexpr SLH_ADRS_FUNC kAdrsFull = {adrs_set_layer,
                                     adrs_set_tree,
                                     adrs_set_type,
                                     adrs_set_keypair,
                                     adrs_copy_keypair,
                                     adrs_set_chain_or_height,
                                     adrs_set_chain_or_height,
                                     adrs_set_hash_or_index,
                                     adrs_set_hash_or_index,
                                     adrs_zero,
                                     adrs_copy};
// Slot for slot the counterpart of kAdrsFull, so code that builds an address through the table
// works for both forms. The compressed functions touch just the first 22 bytes of the buffer.
constexpr SLH_ADRS_FUNC kAdrsCompressed = {adrsc_set_layer,
                                           adrsc_set_tree,
                                           adrsc_set_type,
                                           adrsc_set_keypair,
                                           adrsc_copy_keypair,
                                           adrsc_set_chain_or_height,
                                           adrsc_set_chain_or_height,
                                           adrsc_set_hash_or_index,
                                           adrsc_set_hash_or_index,
                                           adrsc_zero,
                                           adrsc_copy};

// One borrowed piece of hash input. Nothing is copied, so the memory behind p has to stay valid
// until absorb returns.
struct chunk {
    const uint8_t *p;
    size_t len;
};

// Restart a context with the digest it holds and feed the chunks in order.
template <size_t N>
bool absorb(EVP_MD_CTX *c, const chunk (&parts)[N]) {
    // Null digest arguments reuse the digest installed by vnr_slh_dsa_hash_ctx_new or copied by
    // the dup function. The restart drops any input left from an earlier call, including one that
    // failed halfway, so each hash starts clean.
    if (EVP_DigestInit_ex2(c, nullptr, nullptr) != 1) return false;
    for (const chunk &part : parts)
        if (EVP_DigestUpdate(c, part.p, part.len) != 1) return false;
    return true;
}

// Hashes the chunks and squeezes out_len bytes. SHAKE has no fixed output length, so the same
// helper gives m bytes for H_msg and n for the rest. If absorbing fails, the final step is skipped
// and the result is 0.
template <size_t N>
int shake(SLH_DSA_HASH_CTX *ctx, const chunk (&parts)[N], uint8_t *out, size_t out_len) {
    return absorb(ctx->md_ctx, parts) && EVP_DigestFinalXOF(ctx->md_ctx, out, out_len) == 1;
}

// Produces m bytes, not n, so out needs room for 30 bytes in the 128s sets and 49 in the 256f
// sets. The unnamed last argument is ignored, here and in the other functions that take it, so the
// caller has to size out correctly.
int hmsg_shake(SLH_DSA_HASH_CTX *ctx, const uint8_t *r, const uint8_t *pk_seed, const uint8_t *pk_root,
               const uint8_t *msg, size_t msg_len, uint8_t *out, size_t) {
    const size_t n = ctx->key->params->n;
    const chunk parts[] = {{r, n}, {pk_seed, n}, {pk_root, n}, {msg, msg_len}};
    return shake(ctx, parts, out, ctx->key->params->m);
}

// The argument order differs from the hashing order: sk_seed is passed before adrs but absorbed
// after it.
int prf_shake(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *sk_seed, const uint8_t *adrs,
              uint8_t *out, size_t) {
    const size_t n = ctx->key->params->n;
    const chunk parts[] = {{pk_seed, n}, {adrs, SLH_ADRS_SIZE}, {sk_seed, n}};
    return shake(ctx, parts, out, n);
}

// Takes no address, and appends its n bytes to the packet instead of filling a caller's buffer.
// Nothing is appended when hashing fails.
int prf_msg_shake(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_prf, const uint8_t *opt_rand, const uint8_t *msg,
                  size_t msg_len, PACKET_WRITER *pkt) {
    const size_t n = ctx->key->params->n;
    uint8_t out[SLH_DSA_MAX_N];
    const chunk parts[] = {{sk_prf, n}, {opt_rand, n}, {msg, msg_len}};
    return shake(ctx, parts, out, n) && PACKET_WRITER_put_bytes(pkt, out, n);
}

int f_shake(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *m1, size_t m1_len,
            uint8_t *out, size_t) {
    const size_t n = ctx->key->params->n;
    const chunk parts[] = {{pk_seed, n}, {adrs, SLH_ADRS_SIZE}, {m1, m1_len}};
    return shake(ctx, parts, out, n);
}

// Both inputs are exactly n bytes, so no lengths are passed. The result equals t_shake over m1 and
// m2 joined together.
int h_shake(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *m1, const uint8_t *m2,
            uint8_t *out, size_t) {
    const size_t n = ctx->key->params->n;
    const chunk parts[] = {{pk_seed, n}, {adrs, SLH_ADRS_SIZE}, {m1, n}, {m2, n}};
    return shake(ctx, parts, out, n);
}

int t_shake(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *ml, size_t ml_len,
            uint8_t *out, size_t) {
    const size_t n = ctx->key->params->n;
    const chunk parts[] = {{pk_seed, n}, {adrs, SLH_ADRS_SIZE}, {ml, ml_len}};
    return shake(ctx, parts, out, n);
}

// The zero fill after PK.seed up to one input block (64 or 128 bytes).
constexpr uint8_t kZeros[128] = {};

// Finish a SHA-2 hash into a 64-byte buffer and keep its first n bytes.
template <size_t N>
int sha2(EVP_MD_CTX *c, const chunk (&parts)[N], uint8_t *out, size_t n) {
    // EVP_DigestFinal_ex writes the whole digest, 32 or 64 bytes, while out may have room for just
    // n, such as 16. The digest therefore lands here first, and out stays untouched on failure.
    uint8_t digest[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe(digest, sizeof digest);  // PRF outputs are WOTS+ and FORS secrets
    if (!absorb(c, parts) || EVP_DigestFinal_ex(c, digest, nullptr) != 1) return 0;
    std::memcpy(out, digest, n);
    return 1;
}

// Two stages: the large digest condenses the message, then MGF1 stretches the seed to m bytes.
// With n = 16 the seed is 16 + 16 + 32 = 64 bytes; with n = 32 it is 32 + 32 + 64 = 128.
int hmsg_sha2(SLH_DSA_HASH_CTX *ctx, const uint8_t *r, const uint8_t *pk_seed, const uint8_t *pk_root,
              const uint8_t *msg, size_t msg_len, uint8_t *out, size_t) {
    const SLH_DSA_PARAMS *p = ctx->key->params;
    const size_t n = p->n;
    // seed = R | PK.seed | X(R | PK.seed | PK.root | M), the MGF1 seed.
    uint8_t seed[2 * SLH_DSA_MAX_N + EVP_MAX_MD_SIZE];
    std::memcpy(seed, r, n);
    std::memcpy(seed + n, pk_seed, n);
    const chunk parts[] = {{r, n}, {pk_seed, n}, {pk_root, n}, {msg, msg_len}};
    // The inner digest is written straight behind R and PK.seed, which completes the seed without
    // another copy.
    if (!absorb(ctx->md_big_ctx, parts) || EVP_DigestFinal_ex(ctx->md_big_ctx, seed + 2 * n, nullptr) != 1) return 0;
    const int md_len = EVP_MD_get_size(ctx->key->md_big);
    // Checked before the cast to size_t below, where a negative size would turn into a huge seed
    // length.
    if (md_len <= 0) return 0;
    // PKCS1_MGF1 reports success as 0, so the comparison turns it into the 1 this table's callers
    // expect.
    return PKCS1_MGF1(out, static_cast<long>(p->m), seed, static_cast<long>(2 * n + static_cast<size_t>(md_len)),
                      ctx->key->md_big) == 0;
}

// Uses md_ctx, hence SHA-256, in every SHA-2 set, even those whose H and T use SHA-512. The zeros
// complete the first 64-byte block: for n = 24 there are 40 of them.
int prf_sha2(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *sk_seed, const uint8_t *adrs,
             uint8_t *out, size_t) {
    const size_t n = ctx->key->params->n;
    const chunk parts[] = {{pk_seed, n}, {kZeros, 64 - n}, {adrs, SLH_ADRSC_SIZE}, {sk_seed, n}};
    return sha2(ctx->md_ctx, parts, out, n);
}

// HMAC keyed with SK.prf over opt_rand and the message, cut to n bytes. The MAC context lives
// across calls, so the digest is configured on the first one and later calls just set the key
// again.
int prf_msg_sha2(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_prf, const uint8_t *opt_rand, const uint8_t *msg,
                 size_t msg_len, PACKET_WRITER *pkt) {
    const SLH_DSA_KEY *key = ctx->key;
    const size_t n = key->params->n;
    VNR_PARAM params[3];
    const VNR_PARAM *p = nullptr;
    // Room for three entries: the digest, an optional property query and the end marker. Once the
    // digest is set, p stays null and the context keeps its configuration.
    if (!ctx->hmac_digest_used) {
        size_t i = 0;
        params[i++] = VNR_PARAM_make_utf8_string("digest", const_cast<char *>(EVP_MD_get0_name(key->md_big)), 0);
        if (key->propq != nullptr) params[i++] = VNR_PARAM_make_utf8_string("properties", key->propq, 0);
        params[i] = VNR_PARAM_make_end();
        p = params;
    }
    uint8_t mac[64];
    size_t mac_len = 0;
    if (EVP_MAC_init(ctx->hmac_ctx, sk_prf, n, p) != 1) return 0;
    // Set after a successful init, so a failed first attempt passes the digest parameters again
    // next time.
    ctx->hmac_digest_used = 1;
    // The length check keeps the truncation below from reading bytes of mac that were not written.
    if (EVP_MAC_update(ctx->hmac_ctx, opt_rand, n) != 1 || EVP_MAC_update(ctx->hmac_ctx, msg, msg_len) != 1 ||
        EVP_MAC_final(ctx->hmac_ctx, mac, &mac_len, sizeof mac) != 1 || mac_len < n)
        return 0;
    return PACKET_WRITER_put_bytes(pkt, mac, n);
}

int f_sha2(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *m1, size_t m1_len,
           uint8_t *out, size_t) {
    const size_t n = ctx->key->params->n;
    const chunk parts[] = {{pk_seed, n}, {kZeros, 64 - n}, {adrs, SLH_ADRSC_SIZE}, {m1, m1_len}};
    return sha2(ctx->md_ctx, parts, out, n);
}

// The fill follows the block size of the large digest: 64 - 16 = 48 zeros in category 1, 128 - 24
// = 104 in category 3 and 128 - 32 = 96 in category 5, all within kZeros.
int h_sha2(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *m1, const uint8_t *m2,
           uint8_t *out, size_t) {
    const SLH_DSA_PARAMS *p = ctx->key->params;
    const size_t n = p->n;
    const chunk parts[] = {
        {pk_seed, n}, {kZeros, p->sha2_h_and_t_bound - n}, {adrs, SLH_ADRSC_SIZE}, {m1, n}, {m2, n}};
    return sha2(ctx->md_big_ctx, parts, out, n);
}

int t_sha2(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs, const uint8_t *ml, size_t ml_len,
           uint8_t *out, size_t) {
    const SLH_DSA_PARAMS *p = ctx->key->params;
    const size_t n = p->n;
    const chunk parts[] = {{pk_seed, n}, {kZeros, p->sha2_h_and_t_bound - n}, {adrs, SLH_ADRSC_SIZE}, {ml, ml_len}};
    return sha2(ctx->md_big_ctx, parts, out, n);
}

// Positional like the address tables: H_msg, PRF, PRF_msg, F, H, T. Both rows need the same order,
// because callers pick a row once and then call by slot.
constexpr SLH_HASH_FUNC kHashShake = {hmsg_shake, prf_shake, prf_msg_shake, f_shake, h_shake, t_shake};
constexpr SLH_HASH_FUNC kHashSha2 = {hmsg_sha2, prf_sha2, prf_msg_sha2, f_sha2, h_sha2, t_sha2};

}  // namespace

extern "C" const SLH_HASH_FUNC *vnr_slh_get_hash_fn(int is_shake) { return is_shake ? &kHashShake : &kHashSha2; }

// The flag has the opposite sense to the one of vnr_slh_get_hash_fn: nonzero means SHA-2 here and
// SHAKE there. Mixing them up would pair a hash family with the wrong address layout.
extern "C" const SLH_ADRS_FUNC *vnr_slh_get_adrs_fn(int is_sha2) { return is_sha2 ? &kAdrsCompressed : &kAdrsFull; }

// Builds the state for one operation. The key is borrowed, not referenced, so it has to outlive
// the context. The zeroed allocation lets the free function clean up after a failure at any later
// step.
extern "C" SLH_DSA_HASH_CTX *vnr_slh_dsa_hash_ctx_new(const SLH_DSA_KEY *key) {
    auto *ret = static_cast<SLH_DSA_HASH_CTX *>(VNR_zalloc(sizeof(SLH_DSA_HASH_CTX)));
    if (ret == nullptr) return nullptr;
    ret->key = key;
    // The multi-buffer rows hash with the library's own SHA-256 or SHAKE256:
    // only for the built-in digest, another provider's keeps its front end.
    if (key->params->is_shake)
        ret->multi = vnr_md_builtin_shake(key->md) == 256 ? &vnr::impl_select(kSlhShakeMultiRows)->fns
                                                          : &kSlhShakeMultiRows[kSlhShakeRows - 1].fns;
    else
        ret->multi = vnr_md_builtin_sha256(key->md) ? &vnr::impl_select(kSlhSha2MultiRows)->fns
                                                    : &kSlhSha2MultiRows[kSlhSha2Rows - 1].fns;
    // The SHA-2 rows compute SHA-256, so H can use them just where the bound is 64, in category 1.
    // The last row of either table holds null functions, so a caller has to check the row before
    // calling through it.
    ret->h_fits_multi = key->params->is_shake || key->params->sha2_h_and_t_bound == 64;
    ret->md_ctx = EVP_MD_CTX_new();
    bool ok = ret->md_ctx != nullptr && EVP_DigestInit_ex2(ret->md_ctx, key->md, nullptr) == 1;
    if (ok && key->md_big != nullptr) {
        // Category 1 uses one digest for both roles and so shares one context. This works because
        // each hash function here restarts the context and finishes it within a single call.
        if (key->md_big == key->md) {
            ret->md_big_ctx = ret->md_ctx;
        } else {
            ret->md_big_ctx = EVP_MD_CTX_new();
            ok = ret->md_big_ctx != nullptr && EVP_DigestInit_ex2(ret->md_big_ctx, key->md_big, nullptr) == 1;
        }
    }
    // Keys of the SHAKE sets have no MAC, so hmac_ctx stays null for them. The secret and digest
    // are supplied later, by prf_msg_sha2.
    if (ok && key->hmac != nullptr) ok = (ret->hmac_ctx = EVP_MAC_CTX_new(key->hmac)) != nullptr;
    if (!ok) {
        vnr_slh_dsa_hash_ctx_free(ret);
        return nullptr;
    }
    return ret;
}

// Gives an independent copy of the running state over the same borrowed key. Any failure frees the
// partial copy and returns null.
extern "C" SLH_DSA_HASH_CTX *vnr_slh_dsa_hash_ctx_dup(const SLH_DSA_HASH_CTX *src) {
    auto *ret = static_cast<SLH_DSA_HASH_CTX *>(VNR_zalloc(sizeof(SLH_DSA_HASH_CTX)));
    if (ret == nullptr) return nullptr;
    ret->key = src->key;
    // Has to travel with the MAC context duplicated below, which already carries the digest if the
    // source's does.
    ret->hmac_digest_used = src->hmac_digest_used;
    ret->multi = src->multi;
    ret->h_fits_multi = src->h_fits_multi;
    // The chaining words, the PK.seed they belong to and the valid flag are copied together, so
    // the duplicate can go on using the cached block.
    std::memcpy(ret->seeded, src->seeded, sizeof ret->seeded);
    std::memcpy(ret->seeded_for, src->seeded_for, sizeof ret->seeded_for);
    ret->seeded_ok = src->seeded_ok;
    ret->sha256_block = src->sha256_block;
    auto dup_md = [](const EVP_MD_CTX *in) -> EVP_MD_CTX * {
        EVP_MD_CTX *out = EVP_MD_CTX_new();
        if (out != nullptr && EVP_MD_CTX_copy_ex(out, in) != 1) {
            EVP_MD_CTX_free(out);
            out = nullptr;
        }
        return out;
    };
    bool ok = src->md_ctx == nullptr || (ret->md_ctx = dup_md(src->md_ctx)) != nullptr;
    if (ok && src->md_big_ctx != nullptr) {
        // Sharing is reproduced, not split into two copies, so both roles still use one context as
        // in the source.
        if (src->md_big_ctx == src->md_ctx)
            ret->md_big_ctx = ret->md_ctx;
        else
            ok = (ret->md_big_ctx = dup_md(src->md_big_ctx)) != nullptr;
    }
    if (ok && src->hmac_ctx != nullptr) ok = (ret->hmac_ctx = EVP_MAC_CTX_dup(src->hmac_ctx)) != nullptr;
    if (!ok) {
        vnr_slh_dsa_hash_ctx_free(ret);
        return nullptr;
    }
    return ret;
}

extern "C" void vnr_slh_dsa_hash_ctx_free(SLH_DSA_HASH_CTX *ctx) {
    if (ctx == nullptr) return;
    // A shared context would be freed twice without this test, which has to run while both
    // pointers are intact. The key is left alone because the context does not own it.
    if (ctx->md_big_ctx != ctx->md_ctx) EVP_MD_CTX_free(ctx->md_big_ctx);
    EVP_MD_CTX_free(ctx->md_ctx);
    EVP_MAC_CTX_free(ctx->hmac_ctx);
    VNR_free(ctx);
}
