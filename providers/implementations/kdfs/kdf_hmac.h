// A keyed HMAC (RFC 2104) a key-derivation context keeps between calls.
// Over the library's own SHA-1 and SHA-2 cores the inner-pad and outer-pad
// states are the cores' records, keyed once, and every MAC runs on a copy
// of them with the block row picked at keying; any other digest runs
// through one HMAC context made at the first keying and kept.  Neither
// path fetches or allocates per MAC once keyed.
#pragma once

#include "kdf_common.h"

#include "dravik/hmac.h"
#include "internal/endian.h"
#include "internal/evp.h"
#include "internal/sha.h"
#include "tables/digests.h"

#include <type_traits>

namespace vnr_kdf {

// The state record of the largest core the fixed rows use.
union hmac_core_state {
    SHA_CTX s1;
    SHA256_CTX s256;
    SHA512_CTX s512;
};

// A fixed row: the provider digest it stands for (matched by its update
// function, so a digest of another provider never takes it), the core's
// functions and sizes.
struct hmac_row {
    const VNR_DISPATCH *table;
    size_t block;
    size_t size;
    int (*init)(hmac_core_state *);
    const void *(*pick)();
    void (*update)(hmac_core_state *, const void *path, const void *data, size_t len);
    void (*final)(unsigned char *md, hmac_core_state *, const void *path);
    // PBKDF2's chain (RFC 8018 section 5.2): u is U_1 on entry; count - 1
    // further U_j = HMAC(U_{j-1}) are XORed into the first cplen bytes of
    // acc, each a single call of the block row on the inner and the outer
    // pad state (the message is shorter than a block).
    void (*chain)(const hmac_core_state *inner, const hmac_core_state *outer, const void *path, size_t size,
                  const unsigned char *u, unsigned char *acc, size_t cplen, uint64_t count);
};

// The chain of a core whose chaining words W (eight of them) head its
// state record and whose blocks are B bytes.  Out of line: an optimised
// build keeps words of the pad states in spill slots of this frame, which
// hmac_core::chain burns with the block row's.
template <class W, class P, size_t B>
[[gnu::noinline]] void hmac_chain(const W *ih, const W *oh, const P *path, size_t size, const unsigned char *u, unsigned char *acc,
                size_t cplen, uint64_t count) {
    // One padded block: U, the 0x80 byte, zeros, and the bit length of
    // the pad block plus U in the last bytes (FIPS 180-4 section 5.1).
    unsigned char blk[B] = {};
    W h[8];
    vnr_wipe_guard wipe_blk(blk, sizeof blk), wipe_h(h, sizeof h);
    std::memcpy(blk, u, size);
    blk[size] = 0x80;
    vnr::store_be64(blk + B - 8, static_cast<uint64_t>(B + size) * 8);
    const size_t words = size / sizeof(W), rest = size % sizeof(W);
    auto out = [&] {
        for (size_t i = 0; i < words; ++i) {
            if constexpr (sizeof(W) == 4)
                vnr::store_be32(blk + 4 * i, h[i]);
            else
                vnr::store_be64(blk + 8 * i, h[i]);
        }
        for (size_t i = 0; i < rest; ++i)
            blk[words * sizeof(W) + i] = static_cast<unsigned char>(h[words] >> (8 * (sizeof(W) - 1 - i)));
    };
    for (uint64_t j = 1; j < count; ++j) {
        std::memcpy(h, ih, sizeof h);
        path->block(h, blk, 1);
        out();
        std::memcpy(h, oh, sizeof h);
        path->block(h, blk, 1);
        out();
        for (size_t k = 0; k < cplen; ++k) acc[k] ^= blk[k];
    }
}

template <class S, S hmac_core_state::*M, class P, const P &(*Pick)(), int (*Init)(S *),
          int (*Update)(S *, const P *, const void *, size_t), int (*Final)(unsigned char *, S *, const P *)>
struct hmac_core {
    static int init(hmac_core_state *s) { return Init(&(s->*M)); }
    static const void *pick() { return &Pick(); }
    static void update(hmac_core_state *s, const void *p, const void *d, size_t n) {
        Update(&(s->*M), static_cast<const P *>(p), d, n);
    }
    static void final(unsigned char *md, hmac_core_state *s, const void *p) {
        Final(md, &(s->*M), static_cast<const P *>(p));
    }
    static void chain(const hmac_core_state *i, const hmac_core_state *o, const void *p, size_t size,
                      const unsigned char *u, unsigned char *acc, size_t cplen, uint64_t count) {
        using W = std::remove_cvref_t<decltype((i->*M).h[0])>;
        const P *path = static_cast<const P *>(p);
        hmac_chain<W, P, sizeof((i->*M).data)>((i->*M).h, (o->*M).h, path, size, u, acc, cplen, count);
        // The block row is called straight, past the burn of the cores'
        // update and final: its frame keeps words of the pad states (the
        // working variables it starts from), burnt once per chain with
        // the chain's own frame.  A row that leaves nothing of its own (the
        // SHA extensions', optimised) burns no depth: the chain's frame is
        // then burnt alone, a quarter of the default depth.
        if (path->burn < kVnrBurnDefault / 4)
            vnr_sha_burn_registers();
        else
            vnr_sha_burn(path);
    }
    static constexpr hmac_row row(const VNR_DISPATCH *table, size_t block, size_t size) {
        return {table, block, size, init, pick, update, final, chain};
    }
};

template <int (*Init)(SHA_CTX *)>
using hmac_sha1 = hmac_core<SHA_CTX, &hmac_core_state::s1, vnr_sha32_path, vnr_sha1_path, Init, vnr_sha1_update,
                            vnr_sha1_final>;
template <int (*Init)(SHA256_CTX *)>
using hmac_sha256 = hmac_core<SHA256_CTX, &hmac_core_state::s256, vnr_sha32_path, vnr_sha256_path, Init,
                              vnr_sha256_update, vnr_sha256_final>;
template <int (*Init)(SHA512_CTX *)>
using hmac_sha512 = hmac_core<SHA512_CTX, &hmac_core_state::s512, vnr_sha64_path, vnr_sha512_path, Init,
                              vnr_sha512_update, vnr_sha512_final>;

inline constexpr hmac_row kHmacRows[] = {
    hmac_sha256<SHA256_Init>::row(vnr_sha256_functions, 64, 32),
    hmac_sha1<SHA1_Init>::row(vnr_sha1_functions, 64, 20),
    hmac_sha512<SHA384_Init>::row(vnr_sha384_functions, 128, 48),
    hmac_sha512<SHA512_Init>::row(vnr_sha512_functions, 128, 64),
    hmac_sha256<SHA224_Init>::row(vnr_sha224_functions, 64, 28),
    hmac_sha512<vnr_sha512_224_init>::row(vnr_sha512_224_functions, 128, 28),
    hmac_sha512<vnr_sha512_256_init>::row(vnr_sha512_256_functions, 128, 32),
};

// The fixed row of a fetched digest, or null.
inline const hmac_row *hmac_row_of(const EVP_MD *md) {
    if (!md || !md->prov || !md->dupdate) return nullptr;
    const auto fn = reinterpret_cast<void (*)(void)>(md->dupdate.get());
    for (const hmac_row &r : kHmacRows) {
        for (const VNR_DISPATCH *d = r.table; d->function_id != 0; ++d)
            if (d->function_id == VNR_FUNC_DIGEST_UPDATE && d->function == fn &&
                static_cast<size_t>(md->md_size) == r.size && static_cast<size_t>(md->block_size) == r.block)
                return &r;
    }
    return nullptr;
}

// out = Hash(""): on the fixed row without a digest context, otherwise
// through one made for the call.  Raises nothing (the caller names the
// failure).
inline bool hash_of_empty(const EVP_MD *md, unsigned char *out) {
    if (const hmac_row *r = hmac_row_of(md)) {
        hmac_core_state s;
        if (!r->init(&s)) return false;
        r->final(out, &s, r->pick());
        return true;
    }
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    const bool hashed = mctx && EVP_DigestInit_ex(mctx, md, nullptr) > 0 && EVP_DigestFinal_ex(mctx, out, nullptr) > 0;
    EVP_MD_CTX_free(mctx);
    return hashed;
}

struct hmac_key {
    const EVP_MD *md;  // the digest keyed with (held by the context), null while unkeyed
    const hmac_row *row;
    const void *path;
    size_t size;
    hmac_core_state inner, outer;
    HMAC_CTX *hmac;  // the other digests' HMAC context, made once
};

// Drops the key: the pad states wiped, the HMAC context kept for reuse.
inline void hmac_forget(hmac_key &k) {
    VELNOR_wipe(&k.inner, sizeof k.inner);
    VELNOR_wipe(&k.outer, sizeof k.outer);
    k.md = nullptr;
    k.row = nullptr;
}

// Drops the key and the HMAC context's keyed states too (their digest
// contexts are released; the HMAC context itself is kept).
inline void hmac_wipe(hmac_key &k) {
    hmac_forget(k);
    if (k.hmac) HMAC_CTX_reset(k.hmac);
}

inline void release(hmac_key &k) {
    hmac_forget(k);
    HMAC_CTX_free(k.hmac);
    k.hmac = nullptr;
}

inline bool copy(hmac_key &dst, const hmac_key &src) {
    dst = src;
    dst.hmac = nullptr;
    if (!src.hmac) return true;
    if (!(dst.hmac = HMAC_CTX_new()) || !HMAC_CTX_copy(dst.hmac, src.hmac)) {
        HMAC_CTX_free(dst.hmac);
        dst.hmac = nullptr;
        hmac_forget(dst);
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, false);
    }
    return true;
}

// Keys k with key (which may be empty, never null) for md.  A failure
// leaves k unkeyed and its reason on the queue.
inline bool hmac_set_key(hmac_key &k, const EVP_MD *md, const unsigned char *key, size_t len) {
    hmac_forget(k);
    const int sz = EVP_MD_get_size(md);
    if (sz <= 0 || sz > EVP_MAX_MD_SIZE) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE, false);
    // An empty key given as null reads from a literal (no static of this
    // inline function, which the PowerPC build would place in writable
    // small data).
    if (!key) key = reinterpret_cast<const unsigned char *>("");
    if (const hmac_row *r = hmac_row_of(md)) {
        const void *path = r->pick();
        unsigned char block[HMAC_MAX_MD_CBLOCK] = {};
        vnr_wipe_guard wipe_block(block, sizeof block);
        // A key longer than a block is replaced by its digest (RFC 2104).
        if (len > r->block) {
            if (!r->init(&k.inner)) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, false);
            r->update(&k.inner, path, key, len);
            r->final(block, &k.inner, path);
        } else if (len > 0) {
            std::memcpy(block, key, len);
        }
        for (size_t i = 0; i < r->block; ++i) block[i] ^= 0x36;
        if (!r->init(&k.inner) || !r->init(&k.outer)) {
            hmac_forget(k);
            VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, false);
        }
        r->update(&k.inner, path, block, r->block);
        for (size_t i = 0; i < r->block; ++i) block[i] ^= 0x36 ^ 0x5c;
        r->update(&k.outer, path, block, r->block);
        k.row = r;
        k.path = path;
    } else {
        if (len > 0x7fffffff) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, false);
        if (!k.hmac && !(k.hmac = HMAC_CTX_new())) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, false);
        if (!HMAC_Init_ex(k.hmac, key, static_cast<int>(len), md, nullptr))
            VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, false);
    }
    k.md = md;
    k.size = static_cast<size_t>(sz);
    return true;
}

// One piece of a MAC's message.
struct hmac_part {
    const unsigned char *p;
    size_t len;
};

// out (k.size bytes) = HMAC(key, the parts in turn).
template <size_t N>
bool hmac_parts(hmac_key &k, unsigned char *out, const hmac_part (&parts)[N]) {
    if (!k.md) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_KEY, false);
    if (const hmac_row *r = k.row) {
        hmac_core_state w = k.inner;
        unsigned char ih[EVP_MAX_MD_SIZE];
        for (const hmac_part &x : parts)
            if (x.len) r->update(&w, k.path, x.p, x.len);
        r->final(ih, &w, k.path);
        w = k.outer;
        r->update(&w, k.path, ih, k.size);
        r->final(out, &w, k.path);
        VELNOR_wipe(&w, sizeof w);
        VELNOR_wipe(ih, sizeof ih);
        return true;
    }
    if (!HMAC_Init_ex(k.hmac, nullptr, 0, nullptr, nullptr)) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, false);
    for (const hmac_part &x : parts)
        if (x.len && !HMAC_Update(k.hmac, x.p, x.len)) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, false);
    if (!HMAC_Final(k.hmac, out, nullptr)) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_EVP_LIB, false);
    return true;
}

// PBKDF2's chain of count MACs from U_1 in u, XORed into acc: the fixed
// row's block call, or the HMAC context for the other digests.
inline bool hmac_chain(hmac_key &k, unsigned char *u, unsigned char *acc, size_t cplen, uint64_t count) {
    if (const hmac_row *r = k.row) {
        r->chain(&k.inner, &k.outer, k.path, k.size, u, acc, cplen, count);
        return true;
    }
    for (uint64_t j = 1; j < count; ++j) {
        if (!hmac_parts(k, u, {{u, k.size}})) return false;
        for (size_t i = 0; i < cplen; ++i) acc[i] ^= u[i];
    }
    return true;
}

}  // namespace vnr_kdf
