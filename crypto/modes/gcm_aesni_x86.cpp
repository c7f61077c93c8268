// GCM's whole blocks with AES-NI and PCLMULQDQ (x86-64, built with -maes
// -mpclmul -mssse3): eight counter blocks through the AES rounds while the
// GHASH products of eight ciphertext blocks go between them, one reduction
// per eight blocks.  Encryption hashes the previous eight blocks it wrote,
// decryption the eight it is about to decrypt.  The key is an AES-NI
// schedule (round keys as bytes); the table is of the PCLMULQDQ form.
//
// Constant time: in the key and data.

#include "ghash_x86.h"

#include "../aes/aesni_x86.h"
#include "internal/aes.h"
#include "internal/endian.h"
#include "internal/gcm.h"

using namespace vnr::ghash_x86;

namespace {

using vnr::aesni::below_wide;
using vnr::aesni::kWide;
using vnr::aesni::rk;
using vnr::aesni::round_keys;

// N blocks (fewer than a pass) from the byte-reversed counter c: the
// counter blocks through the rounds side by side, the text, and the GHASH
// of the ciphertext folded into x with one reduction (decryption hashes its
// input before the output may overwrite it).
template <bool Enc, int N>
inline __m128i tail_n(const unsigned char *in, unsigned char *out, __m128i c, const unsigned char *k, int nr,
                      __m128i x, const GCM128_U128 Htable[16]) {
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    __m128i s[N];
    for (int i = 0; i < N; ++i) {
        s[i] = reverse(c);
        c = _mm_add_epi32(c, one);
    }
    vnr::aesni::crypt_n<false>(s, k, nr);
    const unsigned char *ct = Enc ? out : in;
    if (!Enc) x = fold_tail(x, Htable, N, [&](size_t i) { return reverse(load(ct + 16 * i)); });
    for (int i = 0; i < N; ++i) store(out + 16 * i, _mm_xor_si128(s[i], load(in + 16 * i)));
    if (Enc) x = fold_tail(x, Htable, N, [&](size_t i) { return reverse(load(ct + 16 * i)); });
    return x;
}

// Eight counter blocks from the byte-reversed counter c (advanced), their
// keystream, and GHASH of the eight blocks at g folded into x between the
// rounds (g null: no hashing).  Every round count (10, 12, 14) has the
// eight rounds that carry the products.
inline void keystream8(__m128i (&s)[kWide], __m128i &c, const unsigned char *k, int nr, const unsigned char *g,
                       __m128i &x, const GCM128_U128 Htable[16]) {
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    const __m128i k0 = rk(k, 0);
    for (int i = 0; i < kWide; ++i) {
        s[i] = _mm_xor_si128(reverse(c), k0);
        c = _mm_add_epi32(c, one);
    }
    Acc a;
    for (int r = 1; r <= kWide; ++r) {
        const __m128i kr = rk(k, r);
        for (int i = 0; i < kWide; ++i) s[i] = _mm_aesenc_si128(s[i], kr);
        if (g) {
            const int j = r - 1;
            __m128i b = reverse(load(g + 16 * j));
            if (j == 0) b = _mm_xor_si128(b, x);
            mul_add_k(a, b, power(Htable, kWide - 1 - j));
            // Each block's products summed before the next block's are
            // made: left to itself the compiler makes them all first and
            // puts them in spill slots (a product of a known block by a
            // power of H gives that power away).
            keep_sums(a);
        }
    }
    if (g) x = reduce_k(a);
    // At least once (see aesni_x86.h).
    int r = kWide + 1;
    do {
        const __m128i kr = rk(k, r);
        for (int i = 0; i < kWide; ++i) s[i] = _mm_aesenc_si128(s[i], kr);
    } while (++r < nr);
    const __m128i kl = rk(k, nr);
    for (int i = 0; i < kWide; ++i) s[i] = _mm_aesenclast_si128(s[i], kl);
}

template <bool Enc>
void gcm_blocks(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                const unsigned char Yi[16], unsigned char Xi[16], const GCM128_U128 Htable[16]) {
    const unsigned char *k = round_keys(key);
    const int nr = static_cast<const AES_KEY *>(key)->rounds;
    __m128i x = reverse(load(Xi));
    __m128i c = reverse(load(Yi));
    const unsigned char *pending = nullptr;  // ciphertext written, not yet hashed
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
        __m128i s[kWide];
        keystream8(s, c, k, nr, Enc ? pending : in, x, Htable);
        for (int i = 0; i < kWide; ++i) store(out + 16 * i, _mm_xor_si128(s[i], load(in + 16 * i)));
        if (Enc) pending = out;
    }
    if (pending) x = hash_blocks(x, Htable, pending, kWide);
    // Fewer than eight blocks left: their counter blocks through the rounds
    // side by side, then their GHASH with one reduction.
    below_wide(blocks, [&]<int N>() { x = tail_n<Enc, N>(in, out, c, k, nr, x, Htable); });
    store(Xi, reverse(x));
}

// The GHASH of a record's W whole blocks of ciphertext ct folded into the
// context's accumulator with one reduction: with the additional data's
// partial block waiting in Xi (ares), Xi is multiplied by H^(W+1) as a
// block of its own; otherwise the first block is added to it.
template <int W, int N>
inline void record_hash(GCM128_CONTEXT *ctx, const __m128i (&ct)[N]) {
    static_assert(W <= N);
    const GCM128_U128 *Htable = ctx->Htable;
    __m128i x = reverse(load(ctx->Xi));
    Acc a;
    if (ctx->ares) {
        mul_add(a, x, power(Htable, W));
        x = _mm_setzero_si128();
    }
    for (int i = 0; i < W; ++i) {
        __m128i b = reverse(ct[i]);
        if (i == 0) b = _mm_xor_si128(b, x);
        mul_add(a, b, power(Htable, W - 1 - i));
        keep_sums(a);
    }
    store(ctx->Xi, reverse(reduce(a)));
}

// A record of N + 1 blocks (the last possibly partial, len 16 N + 1 to
// 16 N + 16): the first block's keystream from EKi, N counter blocks
// after Yi through the rounds side by side, every block's text in
// registers (decryption reads a block before it writes it, so in place
// is safe), the whole blocks' GHASH with one reduction, and a partial
// last block's bytes and keystream left in Xn and EKi for the general
// steps (or the finish).
// The rounds unrolled for each round count (NR), and a frame of its own
// for each count of blocks, so that the states stay in registers and the
// round keys are loaded where they are used.
template <bool Enc, int N, int NR>
[[gnu::noinline]] void record_n(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    const unsigned char *k = round_keys(ctx->key);
    constexpr int nr = NR;
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    // EKi holds the keystream of Yi: the other blocks count on from it.
    __m128i c = _mm_add_epi32(reverse(load(ctx->Yi)), one);
    const __m128i k0 = rk(k, 0);
    __m128i s[N + 1];
    s[0] = load(ctx->EKi);
    for (int i = 1; i <= N; ++i) {
        s[i] = _mm_xor_si128(reverse(c), k0);
        c = _mm_add_epi32(c, one);
    }
#pragma GCC unroll 14
    for (int r = 1; r < nr; ++r) {
        const __m128i kr = rk(k, r);
        for (int i = 1; i <= N; ++i) s[i] = _mm_aesenc_si128(s[i], kr);
    }
    const __m128i kl = rk(k, nr);
    for (int i = 1; i <= N; ++i) s[i] = _mm_aesenclast_si128(s[i], kl);
    store(ctx->Yi, reverse(c));

    const size_t rest = len % 16;
    __m128i ct[N + 1];
    auto crypt = [&](int i) {
        const __m128i p = load(in + 16 * i);
        const __m128i o = _mm_xor_si128(p, s[i]);
        ct[i] = Enc ? o : p;
        store(out + 16 * i, o);
    };
    for (int i = 0; i < N; ++i) crypt(i);
    ct[N] = _mm_setzero_si128();
    if (rest == 0) crypt(N);
    if (rest) {
        record_hash<N>(ctx, ct);
        store(ctx->EKi, s[N]);
        const unsigned char *ip = in + 16 * N;
        unsigned char *op = out + 16 * N;
        for (size_t i = 0; i < rest; ++i) {
            const unsigned char ci = ip[i];
            const unsigned char o = ci ^ ctx->EKi[i];
            op[i] = o;
            ctx->Xn[i] = Enc ? o : ci;
        }
    } else {
        record_hash<N + 1>(ctx, ct);
    }
    ctx->mres = static_cast<unsigned>(rest);
    ctx->ares = 0;
    ctx->ek_ready = 0;
}

template <bool Enc, int NR>
void record_nr(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    switch ((len + 15) / 16) {
        case 2: return record_n<Enc, 1, NR>(ctx, in, out, len);
        case 3: return record_n<Enc, 2, NR>(ctx, in, out, len);
        case 4: return record_n<Enc, 3, NR>(ctx, in, out, len);
        case 5: return record_n<Enc, 4, NR>(ctx, in, out, len);
        case 6: return record_n<Enc, 5, NR>(ctx, in, out, len);
        case 7: return record_n<Enc, 6, NR>(ctx, in, out, len);
        default: return record_n<Enc, 7, NR>(ctx, in, out, len);
    }
}

template <bool Enc>
void record(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    switch (static_cast<const AES_KEY *>(ctx->key)->rounds) {
        case 10: return record_nr<Enc, 10>(ctx, in, out, len);
        case 12: return record_nr<Enc, 12>(ctx, in, out, len);
        default: return record_nr<Enc, 14>(ctx, in, out, len);
    }
}

// A 12-byte IV into the context (SP 800-38D 7.1: Y0 = IV || 0^31 || 1):
// the tag mask E(Y0) into EK0 and the first block's keystream E(Y1) into
// EKi, side by side with the rounds unrolled, Yi left at Y1.  No block
// further ahead: a record of one block (the usual short one) would not
// use it, and a longer one makes its others beside each other anyway.
template <int NR>
void start_nr(GCM128_CONTEXT *ctx, const unsigned char iv[12]) {
    const unsigned char *k = round_keys(ctx->key);
    const long long lo = static_cast<long long>(vnr::load_le64(iv));
    const long long tail = static_cast<long long>(vnr::load_le32(iv + 8));
    constexpr int kBlocks = 2;
    const __m128i k0 = rk(k, 0);
    __m128i y[kBlocks];
    for (int i = 0; i < kBlocks; ++i) {
        y[i] = _mm_set_epi64x(tail | (static_cast<long long>(i + 1) << 56), lo);
        if (i == 1) store(ctx->Yi, y[1]);
        y[i] = _mm_xor_si128(y[i], k0);
    }
#pragma GCC unroll 14
    for (int r = 1; r < NR; ++r) {
        const __m128i kr = rk(k, r);
        for (int i = 0; i < kBlocks; ++i) y[i] = _mm_aesenc_si128(y[i], kr);
    }
    const __m128i kl = rk(k, NR);
    store(ctx->EK0, _mm_aesenclast_si128(y[0], kl));
    store(ctx->EKi, _mm_aesenclast_si128(y[1], kl));
}

void start(GCM128_CONTEXT *ctx, const unsigned char iv[12]) {
    ctx->len[0] = ctx->len[1] = 0;
    ctx->ares = ctx->mres = 0;
    store(ctx->Xi, _mm_setzero_si128());
    switch (static_cast<const AES_KEY *>(ctx->key)->rounds) {
        case 10: start_nr<10>(ctx, iv); break;
        case 12: start_nr<12>(ctx, iv); break;
        default: start_nr<14>(ctx, iv); break;
    }
    ctx->ek_ready = 1;
}

}  // namespace

void vnr_gcm_start_aesni(GCM128_CONTEXT *ctx, const unsigned char iv[12]) { start(ctx, iv); }

void vnr_gcm_record_encrypt_aesni(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    record<true>(ctx, in, out, len);
}
void vnr_gcm_record_decrypt_aesni(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    record<false>(ctx, in, out, len);
}

extern const vnr_gcm_bulk vnr_gcm_bulk_aesni = {gcm_blocks<true>, gcm_blocks<false>, vnr_gcm_record_encrypt_aesni,
                                                vnr_gcm_record_decrypt_aesni, vnr_gcm_start_aesni};
