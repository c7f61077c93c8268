// Poly1305's portable part (buffering, the last block's padding, wiping),
// the choice of routine set and the integer routines in 32-bit limbs.
//
// Constant time: in the key and data.

#include "internal/poly1305.h"

#include "dravik/crypto.h"
#include "internal/endian.h"
#include "internal/mem.h"

#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// ---- the integer routine set --------------------------------------------

int poly1305_init_int(vnr_poly1305_opaque *opaque, const unsigned char key[32]) {
    auto &st = opaque->i;
    std::memset(st.h, 0, sizeof st.h);
    st.r[0] = vnr::load_le32(key) & 0x0fffffffu;
    st.r[1] = vnr::load_le32(key + 4) & 0x0ffffffcu;
    st.r[2] = vnr::load_le32(key + 8) & 0x0ffffffcu;
    st.r[3] = vnr::load_le32(key + 12) & 0x0ffffffcu;
    return 0;
}

// Per block: h += m + padbit * 2^128, then h *= r, where the products that
// wrap past 2^130 use 5 * r_i / 4 (exact: the clamp clears r_i's two low
// bits), then the bits of the top limb above its two lowest fold back into
// h0 times 5.
void poly1305_blocks(void *opaque, const unsigned char *in, size_t len, unsigned int padbit) {
    auto &st = static_cast<vnr_poly1305_opaque *>(opaque)->i;
    const uint32_t r0 = st.r[0], r1 = st.r[1], r2 = st.r[2], r3 = st.r[3];
    const uint32_t s1 = r1 + (r1 >> 2), s2 = r2 + (r2 >> 2), s3 = r3 + (r3 >> 2);
    uint32_t h0 = st.h[0], h1 = st.h[1], h2 = st.h[2], h3 = st.h[3], h4 = st.h[4];
    for (; len >= VNR_POLY1305_BLOCK_SIZE; len -= VNR_POLY1305_BLOCK_SIZE, in += VNR_POLY1305_BLOCK_SIZE) {
        uint64_t d0 = static_cast<uint64_t>(h0) + vnr::load_le32(in);
        uint64_t d1 = static_cast<uint64_t>(h1) + (d0 >> 32) + vnr::load_le32(in + 4);
        uint64_t d2 = static_cast<uint64_t>(h2) + (d1 >> 32) + vnr::load_le32(in + 8);
        uint64_t d3 = static_cast<uint64_t>(h3) + (d2 >> 32) + vnr::load_le32(in + 12);
        h0 = static_cast<uint32_t>(d0);
        h1 = static_cast<uint32_t>(d1);
        h2 = static_cast<uint32_t>(d2);
        h3 = static_cast<uint32_t>(d3);
        h4 += static_cast<uint32_t>(d3 >> 32) + padbit;

        d0 = static_cast<uint64_t>(h0) * r0 + static_cast<uint64_t>(h1) * s3 + static_cast<uint64_t>(h2) * s2 +
             static_cast<uint64_t>(h3) * s1;
        d1 = static_cast<uint64_t>(h0) * r1 + static_cast<uint64_t>(h1) * r0 + static_cast<uint64_t>(h2) * s3 +
             static_cast<uint64_t>(h3) * s2 + static_cast<uint64_t>(h4) * s1;
        d2 = static_cast<uint64_t>(h0) * r2 + static_cast<uint64_t>(h1) * r1 + static_cast<uint64_t>(h2) * r0 +
             static_cast<uint64_t>(h3) * s3 + static_cast<uint64_t>(h4) * s2;
        d3 = static_cast<uint64_t>(h0) * r3 + static_cast<uint64_t>(h1) * r2 + static_cast<uint64_t>(h2) * r1 +
             static_cast<uint64_t>(h3) * r0 + static_cast<uint64_t>(h4) * s3;
        h4 *= r0;

        h0 = static_cast<uint32_t>(d0);
        d1 += d0 >> 32;
        h1 = static_cast<uint32_t>(d1);
        d2 += d1 >> 32;
        h2 = static_cast<uint32_t>(d2);
        d3 += d2 >> 32;
        h3 = static_cast<uint32_t>(d3);
        h4 += static_cast<uint32_t>(d3 >> 32);

        // 2^130 = 5 modulo p: (h4 / 4) * 5 goes back into h0.
        const uint32_t c = (h4 >> 2) + (h4 & ~3u);
        h4 &= 3;
        uint64_t t = static_cast<uint64_t>(h0) + c;
        h0 = static_cast<uint32_t>(t);
        t = static_cast<uint64_t>(h1) + (t >> 32);
        h1 = static_cast<uint32_t>(t);
        t = static_cast<uint64_t>(h2) + (t >> 32);
        h2 = static_cast<uint32_t>(t);
        t = static_cast<uint64_t>(h3) + (t >> 32);
        h3 = static_cast<uint32_t>(t);
        h4 += static_cast<uint32_t>(t >> 32);
    }
    st.h[0] = h0;
    st.h[1] = h1;
    st.h[2] = h2;
    st.h[3] = h3;
    st.h[4] = h4;
}

void vnr_poly1305_emit_limbs(const uint32_t h[5], unsigned char mac[16], const uint32_t nonce[4]) {
    // g = h + 5; h >= p exactly when g reaches 2^130.  Chosen by mask.
    uint64_t t = static_cast<uint64_t>(h[0]) + 5;
    const uint32_t g0 = static_cast<uint32_t>(t);
    t = static_cast<uint64_t>(h[1]) + (t >> 32);
    const uint32_t g1 = static_cast<uint32_t>(t);
    t = static_cast<uint64_t>(h[2]) + (t >> 32);
    const uint32_t g2 = static_cast<uint32_t>(t);
    t = static_cast<uint64_t>(h[3]) + (t >> 32);
    const uint32_t g3 = static_cast<uint32_t>(t);
    const uint32_t g4 = h[4] + static_cast<uint32_t>(t >> 32);
    const uint32_t mask = 0u - ((g4 >> 2) & 1);
    const uint32_t f0 = (h[0] & ~mask) | (g0 & mask);
    const uint32_t f1 = (h[1] & ~mask) | (g1 & mask);
    const uint32_t f2 = (h[2] & ~mask) | (g2 & mask);
    const uint32_t f3 = (h[3] & ~mask) | (g3 & mask);

    uint32_t w[4];
    t = static_cast<uint64_t>(f0) + nonce[0];
    w[0] = static_cast<uint32_t>(t);
    t = static_cast<uint64_t>(f1) + nonce[1] + (t >> 32);
    w[1] = static_cast<uint32_t>(t);
    t = static_cast<uint64_t>(f2) + nonce[2] + (t >> 32);
    w[2] = static_cast<uint32_t>(t);
    t = static_cast<uint64_t>(f3) + nonce[3] + (t >> 32);
    w[3] = static_cast<uint32_t>(t);
#if defined(__x86_64__)
    // The tag as one 16-byte store: its readers (the copy out, the
    // comparison of an open) load it whole or in 8-byte halves, and a load
    // across several fresh narrower stores waits until they have retired.
    const uint64_t lo = w[0] | static_cast<uint64_t>(w[1]) << 32, hi = w[2] | static_cast<uint64_t>(w[3]) << 32;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(mac),
                     _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
#else
    for (int i = 0; i < 4; ++i) vnr::store_le32(mac + 4 * i, w[i]);
#endif
}

void poly1305_emit(void *opaque, unsigned char mac[16], const uint32_t nonce[4]) {
    vnr_poly1305_emit_limbs(static_cast<vnr_poly1305_opaque *>(opaque)->i.h, mac, nonce);
}

// ---- the choice of routine set ------------------------------------------

// The floating-point set on processors whose capability word reports a
// floating-point unit, the integer set on the others; once per key.
int poly1305_ppc_init(vnr_poly1305_opaque *opaque, const unsigned char key[32], poly1305_blocks_f *blocks,
                      poly1305_emit_f *emit) {
    const vnr_poly1305_set &set = *vnr_poly1305_choose();
    set.init(opaque, key);
    *blocks = set.blocks;
    *emit = set.emit;
    return 1;
}

const vnr_poly1305_set *vnr_poly1305_choose(void) { return &vnr::impl_select(kPoly1305Sets)->fns; }

// ---- the portable part ---------------------------------------------------

size_t Poly1305_ctx_size(void) { return sizeof(POLY1305_CTX); }

void Poly1305_Init(POLY1305_CTX *ctx, const unsigned char key[32]) {
    Poly1305_Init_with(ctx, key, vnr_poly1305_choose());
}

void Poly1305_Init_with(POLY1305_CTX *ctx, const unsigned char key[32], const vnr_poly1305_set *set) {
    for (int i = 0; i < 4; ++i) ctx->nonce[i] = vnr::load_le32(key + 16 + 4 * i);
    set->init(&ctx->opaque, key);
    ctx->func.blocks = set->blocks;
    ctx->func.emit = set->emit;
    ctx->num = 0;
}

void Poly1305_Update(POLY1305_CTX *ctx, const unsigned char *in, size_t len) {
    const poly1305_blocks_f blocks = ctx->func.blocks;
    if (ctx->num != 0) {
        const size_t num = ctx->num, rem = VNR_POLY1305_BLOCK_SIZE - num;
        if (len < rem) {
            std::memcpy(ctx->data + num, in, len);
            ctx->num = static_cast<uint32_t>(num + len);
            return;
        }
        std::memcpy(ctx->data + num, in, rem);
        blocks(&ctx->opaque, ctx->data, VNR_POLY1305_BLOCK_SIZE, 1);
        in += rem;
        len -= rem;
    }
    const size_t tail = len % VNR_POLY1305_BLOCK_SIZE;
    if (len >= VNR_POLY1305_BLOCK_SIZE) {
        blocks(&ctx->opaque, in, len - tail, 1);
        in += len - tail;
    }
    if (tail != 0) std::memcpy(ctx->data, in, tail);
    ctx->num = static_cast<uint32_t>(tail);
}

void Poly1305_Final(POLY1305_CTX *ctx, unsigned char mac[16]) {
    const size_t num = ctx->num;
    if (num != 0) {
        ctx->data[num] = 1;
        std::memset(ctx->data + num + 1, 0, VNR_POLY1305_BLOCK_SIZE - num - 1);
        ctx->func.blocks(&ctx->opaque, ctx->data, VNR_POLY1305_BLOCK_SIZE, 0);
    }
    ctx->func.emit(&ctx->opaque, mac, ctx->nonce);
#if defined(__x86_64__)
    // A vector set's long runs (which leave its powers in place) go deeper.
    const bool wide = ctx->func.emit == poly1305_emit_wide && ctx->opaque.v.have_pow != 0;
#else
    constexpr bool wide = false;
#endif
    VELNOR_wipe(ctx, sizeof *ctx);
    // The block routines keep r, its powers and s in registers they spill;
    // their stack is burnt once per message, here (not in the update, which
    // is the hot path).  The vector runs' frame (r, its powers and s
    // broadcast to every lane, and spills) takes some 1.1 KiB in an
    // optimised build; short messages keep the default depth.
    vnr_burn_stack(wide ? vnr_burn_depth(2048) : kVnrBurnDefault);
}
