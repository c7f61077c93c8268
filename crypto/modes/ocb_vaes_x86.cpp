// OCB's whole-block step with VAES on 256-bit registers (x86-64, built with
// -mvaes -mavx2 -maes -mssse3): sixteen blocks through the rounds together,
// two to a register.  The offsets follow the public block index: Offset_i =
// Offset_{i-1} ^ L[ntz(i)], computed ahead on 128-bit registers and paired;
// the checksum sums the plaintext in a 256-bit register, folded at the end.
// Fewer than sixteen blocks left go through the AES-NI step.  The final
// step takes the additional data's partial last block and T's input through
// the rounds together, in one register, built and used in registers (a
// block made up in memory from a partial copy and read back whole would
// wait for the copy's stores).
//
// Constant time: in the key and data (the L entries are indexed by the
// block index only).

#include "internal/ocb_rows.h"

#include <immintrin.h>

namespace {

constexpr int kRegs = 8;
constexpr size_t kWide = 2 * kRegs;

inline __m256i round_key(const AES_KEY *key, int r) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(
        reinterpret_cast<const __m128i *>(reinterpret_cast<const unsigned char *>(key->rd_key) + 16 * r)));
}

// Sixteen blocks, offset(q) giving the offsets of register q's pair (the
// last round adds each into the round key: AESENCLAST(x, k) ^ o =
// AESENCLAST(x, k ^ o)), the rounds unrolled for the schedule's round
// count.
// The sum goes in and out by value: through a reference the compiler would
// keep it in memory (the output's stores may alias it).  Encrypting, the
// checksum reads the plaintext again among the last rounds (before any of
// the run's stores, so in place it is still there): summed at the start,
// its XORs would sit in front of the first round's and delay it; among the
// rounds they fill the slots the rounds' latency leaves (the run about 6%
// faster).
template <bool Dec, int Nr, class Offset>
inline __m256i blocks16(const unsigned char *in, unsigned char *out, const AES_KEY *key, Offset offset,
                        __m256i sum) {
    __m256i s[kRegs];
    const __m256i k0 = round_key(key, 0);
    for (int q = 0; q < kRegs; ++q) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32 * q));
        s[q] = _mm256_xor_si256(_mm256_xor_si256(p, offset(q)), k0);
    }
#pragma GCC unroll 14
    for (int r = 1; r < Nr; ++r) {
        const __m256i kr = round_key(key, r);
        for (int q = 0; q < kRegs; ++q) s[q] = Dec ? _mm256_aesdec_epi128(s[q], kr) : _mm256_aesenc_epi128(s[q], kr);
        if (!Dec && r == Nr - 2)
            for (int q = 0; q < kRegs; ++q)
                sum = _mm256_xor_si256(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32 * q)));
    }
    const __m256i kl = round_key(key, Nr);
    for (int q = 0; q < kRegs; ++q) {
        const __m256i k = _mm256_xor_si256(kl, offset(q));
        s[q] = Dec ? _mm256_aesdeclast_epi128(s[q], k) : _mm256_aesenclast_epi128(s[q], k);
        if (Dec) sum = _mm256_xor_si256(sum, s[q]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32 * q), s[q]);
    }
    return sum;
}

// Clears a stack table of offsets in place with whole 256-bit stores and no
// call; the barrier after each store keeps it (nothing reads the table
// again) and keeps the compiler from turning the loop into a string store,
// whose start-up costs more than the eight stores.
template <size_t N>
inline void clear_table(unsigned char (&t)[N]) {
    static_assert(N % 32 == 0);
    for (size_t j = 0; j < N; j += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i *>(t + j), _mm256_setzero_si256());
        __asm__ __volatile__("" : : "r"(t) : "memory");
    }
}

// Where a message stands: its next block, index and offset, the blocks
// left, the checksum's sum so far (in two lanes).  Passed and returned by
// value, so that the loops keep it in registers (the output's stores could
// alias it in memory).
struct Run {
    const unsigned char *in;
    unsigned char *out;
    size_t blocks, i;
    __m128i off;
    __m256i sum;
};

// Runs of sixteen blocks while there are.
template <bool Dec, int Nr>
Run ocb_rounds(Run run, const AES_KEY *key, const unsigned char L[][16]) {
    const unsigned char *in = run.in;
    unsigned char *out = run.out;
    size_t blocks = run.blocks, i = run.i;
    __m128i off = run.off;
    __m256i sum = run.sum;
    auto done = [&] { return Run{in, out, blocks, i, off, sum}; };
    if (blocks < kWide) return done();
    auto load = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
    auto pair = [](__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); };
    if ((i - 1) % kWide == 0) {
        // Runs starting at block 16m + 1: blocks 16m + 1 + j for j < 15 have
        // ntz(j + 1) whatever m is, so their offsets are Offset_16m ^ P_j
        // with P_j = L[ntz(1)] ^ ... ^ L[ntz(j + 1)], once per call; block
        // 16m + 16 adds L[ntz(16m + 16)].  The offsets of a run then come
        // from the one before independently of each other, in registers.
        // The pairs are stored whole, so that their 256-bit loads forward
        // from one store each.
        alignas(32) unsigned char prefix[16 * kWide];
        __m128i p = _mm_setzero_si128();
        for (size_t j = 0; j < kWide; j += 2) {
            const __m128i a = p = _mm_xor_si128(p, load(L[__builtin_ctzll(j + 1)]));
            if (j + 2 < kWide) p = _mm_xor_si128(p, load(L[__builtin_ctzll(j + 2)]));
            _mm256_store_si256(reinterpret_cast<__m256i *>(prefix + 16 * j), pair(a, p));
        }
        auto prefix_q = [&](int q) { return _mm256_load_si256(reinterpret_cast<const __m256i *>(prefix + 32 * q)); };
        for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide, i += kWide) {
            const __m256i base = _mm256_broadcastsi128_si256(off);
            // L[ntz(16m + 16)] in the last block's lane.
            const __m256i top = pair(_mm_setzero_si128(), load(L[__builtin_ctzll(i + kWide - 1)]));
            auto offset = [&](int q) {
                const __m256i o = _mm256_xor_si256(base, prefix_q(q));
                return q == kRegs - 1 ? _mm256_xor_si256(o, top) : o;
            };
            off = _mm256_extracti128_si256(offset(kRegs - 1), 1);
            sum = blocks16<Dec, Nr>(in, out, key, offset, sum);
        }
        clear_table(prefix);
    }
    if (blocks < kWide) return done();
    alignas(32) unsigned char offs[16 * kWide];
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide, i += kWide) {
        // Stored a pair to a 256-bit store: the loads of blocks16 then
        // forward from one store each.
        for (size_t j = 0; j < kWide; j += 2) {
            const __m128i a = off = _mm_xor_si128(off, load(L[__builtin_ctzll(i + j)]));
            off = _mm_xor_si128(off, load(L[__builtin_ctzll(i + j + 1)]));
            _mm256_store_si256(reinterpret_cast<__m256i *>(offs + 16 * j), pair(a, off));
        }
        sum = blocks16<Dec, Nr>(
            in, out, key, [&](int q) { return _mm256_load_si256(reinterpret_cast<const __m256i *>(offs + 32 * q)); },
            sum);
    }
    clear_table(offs);
    return done();
}

template <bool Dec>
void ocb(const unsigned char *in, unsigned char *out, size_t blocks, const void *vkey, size_t start,
         unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16]) {
    if (blocks < kWide) {
        // Fewer than a run: the AES-NI step alone, without the 256-bit set-up.
        if (Dec)
            vnr_aesni_ocb_decrypt(in, out, blocks, vkey, start, offset_i, L, checksum);
        else
            vnr_aesni_ocb_encrypt(in, out, blocks, vkey, start, offset_i, L, checksum);
        return;
    }
    const auto *key = static_cast<const AES_KEY *>(vkey);
    auto load = [](const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); };
    __m128i off = load(offset_i);
    const Run from{in, out, blocks, start, off, _mm256_setzero_si256()};
    const Run run = key->rounds == 10   ? ocb_rounds<Dec, 10>(from, key, L)
                    : key->rounds == 12 ? ocb_rounds<Dec, 12>(from, key, L)
                                        : ocb_rounds<Dec, 14>(from, key, L);
    const __m256i sum = run.sum;
    in = run.in;
    out = run.out;
    blocks = run.blocks;
    off = run.off;
    const size_t i = run.i;
    const __m128i c = _mm_xor_si128(load(checksum), _mm_xor_si128(_mm256_castsi256_si128(sum),
                                                                   _mm256_extracti128_si256(sum, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(checksum), c);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(offset_i), off);
    if (blocks == 0) return;
    if (Dec)
        vnr_aesni_ocb_decrypt(in, out, blocks, vkey, i, offset_i, L, checksum);
    else
        vnr_aesni_ocb_encrypt(in, out, blocks, vkey, i, offset_i, L, checksum);
}

inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }

}  // namespace

void vnr_ocb_vaes256_tail_tag(OCB128_CONTEXT *ctx, const unsigned char aad[16], size_t aad_len, unsigned char t[16]) {
    // Loaded 16 - aad_len bytes in: all ones in the data's bytes, and 0x80
    // in the byte after them (aad_len 1 to 15, public).
    alignas(16) static constexpr unsigned char kMask[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    alignas(16) static constexpr unsigned char kPad[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    const auto *key = static_cast<const AES_KEY *>(ctx->keyenc);
    // Offset_* = Offset_m ^ L_*; the block (A_* || 1 || 0*) ^ Offset_*.
    const __m128i off = _mm_xor_si128(load16(ctx->sess.offset_aad.c), load16(ctx->l_star.c));
    const __m128i a =
        _mm_or_si128(_mm_and_si128(load16(aad), load16(kMask + 16 - aad_len)), load16(kPad + 16 - aad_len));
    // T's input: Checksum ^ Offset ^ L_$.
    const __m128i tin = _mm_xor_si128(_mm_xor_si128(load16(ctx->sess.checksum.c), load16(ctx->sess.offset.c)),
                                      load16(ctx->l_dollar.c));
    __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_xor_si128(a, off)), tin, 1);
    const int nr = key->rounds;
    x = _mm256_xor_si256(x, round_key(key, 0));
    for (int r = 1; r < nr; ++r) x = _mm256_aesenc_epi128(x, round_key(key, r));
    x = _mm256_aesenclast_epi128(x, round_key(key, nr));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->sess.offset_aad.c), off);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->sess.sum.c),
                     _mm_xor_si128(load16(ctx->sess.sum.c), _mm256_castsi256_si128(x)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(t), _mm256_extracti128_si256(x, 1));
}

void vnr_ocb_vaes256_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                             unsigned char checksum[16]) {
    ocb<false>(in, out, blocks, key, start, offset_i, L, checksum);
}

void vnr_ocb_vaes256_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                             unsigned char checksum[16]) {
    ocb<true>(in, out, blocks, key, start, offset_i, L, checksum);
}
