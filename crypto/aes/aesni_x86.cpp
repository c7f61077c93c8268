// AES with the AES-NI instructions (x86-64, built with -maes -mssse3): the
// key schedules, the block functions and the bulk forms of ECB, CBC, CTR
// and XTS, which keep eight blocks in flight so that the rounds of one
// block overlap those of the others.
//
// A schedule made here holds each round key as its sixteen bytes in FIPS
// 197 order (the layout the instructions take), so it serves only the
// functions of this file; the portable path's schedule holds its round
// keys bitsliced.  The instructions take the same time for every key and block: no
// table, no branch on a secret.
//
// Constant time: in the key and data.

#include "aesni_x86.h"
#include "dravik/crypto.h"
#include "internal/aes.h"
#include "internal/mem.h"

#include <cstdint>
#include <cstring>

namespace {

using namespace vnr::aesni;

// The blocks the long runs of ECB, CBC decryption, CTR and XTS keep in
// flight: twelve.  A core that starts two AES rounds a cycle, each taking
// some four cycles, needs eight rounds under way at every cycle, so eight
// blocks leave it no slack for the loads, stores and XORs around the
// rounds (on Zen 5 twelve ran CBC decryption 7% and CTR 3 to 7% faster);
// twelve states and a round key fit the sixteen registers.  The shorter
// runs (and GCM's, whose hash takes eight blocks at a time) stay at kWide.
constexpr int kBulk = 12;

// The groups of kBulk blocks a long run of blocks takes: all it holds, but
// one given back to the blocks after them where fewer than kWide would be
// left.  The blocks after the groups go in one or two steps side by side
// (after_groups), and a step of fewer than kWide blocks is bound by the
// rounds' latency, not their throughput: 64 blocks as five groups and a
// step of four took longer than as four groups and two steps of eight.
inline size_t bulk_groups(size_t blocks) {
    const size_t groups = blocks / kBulk, rest = blocks % kBulk;
    return groups - (groups != 0 && rest != 0 && rest < kWide);
}

// step.template operator()<N>() for the blocks left after bulk_groups's
// groups (n fewer than kBulk, or more where a group was given back): one
// step of n, or two of half of them each (each step advances the caller's
// positions past its blocks).
template <class Step>
[[gnu::always_inline]] inline void after_groups(size_t n, Step &&step) {
    static_assert(kBulk == 12 && kWide == 8);
    for (size_t m = n > kBulk ? (n + 1) / 2 : n; n != 0; n -= m, m = n) {
        switch (m) {
            case 11: step.template operator()<11>(); break;
            case 10: step.template operator()<10>(); break;
            case 9: step.template operator()<9>(); break;
            case 8: step.template operator()<8>(); break;
            default: below_wide(m, step); break;
        }
    }
}

// ---- key schedules --------------------------------------------------------------

// SubWord and RotWord(SubWord) of a word in the little-endian order of the
// key bytes (FIPS 197 5.2): AESKEYGENASSIST on the word in every lane,
// with a round constant of 0 (the caller adds its own).
inline uint32_t sub_word(uint32_t w) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(_mm_set1_epi32(static_cast<int>(w)), 0)));
}
inline uint32_t rot_sub_word(uint32_t w) {
    const __m128i r = _mm_aeskeygenassist_si128(_mm_set1_epi32(static_cast<int>(w)), 0);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(r, 4)));
}

// For 128- and 256-bit keys whole round keys at a time: the previous round
// key's words each summed with all words before them (three shifts), plus
// the assist's SubWord value in every lane.
inline __m128i prefix_xor(__m128i k) {
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return _mm_xor_si128(k, _mm_slli_si128(k, 4));
}

template <int Rcon>
inline __m128i next128(__m128i k) {
    return _mm_xor_si128(prefix_xor(k), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, Rcon), 0xff));
}

void expand128(const unsigned char *user_key, unsigned char *out) {
    __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(user_key));
    store(out, k);
    store(out + 16, k = next128<0x01>(k));
    store(out + 32, k = next128<0x02>(k));
    store(out + 48, k = next128<0x04>(k));
    store(out + 64, k = next128<0x08>(k));
    store(out + 80, k = next128<0x10>(k));
    store(out + 96, k = next128<0x20>(k));
    store(out + 112, k = next128<0x40>(k));
    store(out + 128, k = next128<0x80>(k));
    store(out + 144, k = next128<0x1b>(k));
    store(out + 160, next128<0x36>(k));
}

// Two round keys of a 256-bit schedule from the two before them: the first
// with RotWord(SubWord) and the round constant, the second with SubWord.
template <int Rcon>
inline void next256(__m128i &a, __m128i &b, unsigned char *out, bool both = true) {
    a = _mm_xor_si128(prefix_xor(a), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, Rcon), 0xff));
    store(out, a);
    if (!both) return;
    b = _mm_xor_si128(prefix_xor(b), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xaa));
    store(out + 16, b);
}

// Out of line: where the compiler keeps locals in memory (an unoptimised
// or address-sanitised build) the round keys of this chain go to its frame,
// which its caller then burns; optimised, the chain stays in registers (the
// stack-residue scan of that build checks it) and the burn, a kilobyte's
// store for each 256-bit key, is left out.
[[gnu::noinline]] void expand256(const unsigned char *user_key, unsigned char *out) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(user_key));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(user_key + 16));
    store(out, a);
    store(out + 16, b);
    next256<0x01>(a, b, out + 32);
    next256<0x02>(a, b, out + 64);
    next256<0x04>(a, b, out + 96);
    next256<0x08>(a, b, out + 128);
    next256<0x10>(a, b, out + 160);
    next256<0x20>(a, b, out + 192);
    next256<0x40>(a, b, out + 224, false);
}

int set_encrypt_key(const unsigned char *user_key, int bits, AES_KEY *key) {
    if (!user_key || !key) return -1;
    if (bits != 128 && bits != 192 && bits != 256) return -2;
    const int nk = bits / 32;
    if (bits != 192) {
        unsigned char *out = reinterpret_cast<unsigned char *>(key->rd_key);
        if (bits == 128) {
            expand128(user_key, out);
        } else {
            expand256(user_key, out);
            if constexpr (kVnrLocalsInMemory) vnr_burn_stack();
        }
        key->rounds = nk + 6;
        return 0;
    }
    // 192 bits: word by word.
    const int total = 4 * (nk + 7);
    uint32_t w[4 * (AES_MAXNR + 1)];
    std::memcpy(w, user_key, 4 * static_cast<size_t>(nk));
    // The round constants 01, 02, 04, ... as the first byte of the word.
    uint32_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = rot_sub_word(t) ^ rcon;
            rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11b);
        } else if (nk == 8 && i % nk == 4) {
            t = sub_word(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    std::memcpy(key->rd_key, w, 4 * static_cast<size_t>(total));
    key->rounds = nk + 6;
    VELNOR_wipe(w, sizeof w);
    return 0;
}

// The equivalent inverse cipher's schedule (FIPS 197 5.3.5): the round keys
// in reverse order, InvMixColumns on all but the first and the last.
int set_decrypt_key(const unsigned char *user_key, int bits, AES_KEY *key) {
    const int status = set_encrypt_key(user_key, bits, key);
    if (status < 0) return status;
    unsigned char *k = reinterpret_cast<unsigned char *>(key->rd_key);
    const int nr = key->rounds;
    for (int i = 0, j = nr; i < j; ++i, --j) {
        const __m128i a = rk(k, i), b = rk(k, j);
        store(k + 16 * i, b);
        store(k + 16 * j, a);
    }
    for (int i = 1; i < nr; ++i) store(k + 16 * i, _mm_aesimc_si128(rk(k, i)));
    return 0;
}

// ---- rounds -----------------------------------------------------------------------

// Rounds 1 to nr - 1 of N states side by side, unrolled for the round counts
// a schedule has (10, 12 and 14), so that a message of a block or a few pays
// no loop steps between its rounds.
template <bool Dec, int N, int NR>
[[gnu::always_inline]] inline void middle_fixed(__m128i (&s)[N], const unsigned char *k) {
#pragma GCC unroll 16
    for (int r = 1; r < NR; ++r) {
        const __m128i kr = rk(k, r);
        for (int i = 0; i < N; ++i) s[i] = Dec ? _mm_aesdec_si128(s[i], kr) : _mm_aesenc_si128(s[i], kr);
    }
}

// A middle round with round key r of a schedule on a 16-byte boundary as
// the instruction's memory operand (an SSE operand must be aligned): one
// instruction where an unaligned read and the round make two.  Written out,
// as the compiler reads every round key of a short step into a register of
// its own first.
template <bool Dec>
[[gnu::always_inline]] inline __m128i round_aligned(__m128i s, const unsigned char *k, int r) {
    const auto &key = *reinterpret_cast<const __m128i *>(k + 16 * r);
    if constexpr (Dec)
        asm("aesdec %1, %0" : "+x"(s) : "m"(key));
    else
        asm("aesenc %1, %0" : "+x"(s) : "m"(key));
    return s;
}

// middle_fixed for one to four states held as separate values, not an
// array (kept in registers in every build, the sanitizers' too): the short
// steps of CBC decryption, CTR and XTS.
template <bool Dec, int N, int NR>
[[gnu::always_inline]] inline void middle_named(__m128i &a, __m128i &b, __m128i &c, __m128i &d,
                                                const unsigned char *k) {
    static_assert(N >= 1 && N <= 4);
#pragma GCC unroll 16
    for (int r = 1; r < NR; ++r) {
        const __m128i kr = rk(k, r);
        a = Dec ? _mm_aesdec_si128(a, kr) : _mm_aesenc_si128(a, kr);
        if constexpr (N > 1) b = Dec ? _mm_aesdec_si128(b, kr) : _mm_aesenc_si128(b, kr);
        if constexpr (N > 2) c = Dec ? _mm_aesdec_si128(c, kr) : _mm_aesenc_si128(c, kr);
        if constexpr (N > 3) d = Dec ? _mm_aesdec_si128(d, kr) : _mm_aesenc_si128(d, kr);
    }
}

template <bool Dec, int N>
[[gnu::always_inline]] inline void middle(__m128i (&s)[N], const unsigned char *k, int nr) {
    switch (nr) {
        case 10: return middle_fixed<Dec, N, 10>(s, k);
        case 12: return middle_fixed<Dec, N, 12>(s, k);
        case 14: return middle_fixed<Dec, N, 14>(s, k);
        default: return middle_n<Dec>(s, k, nr);
    }
}

// crypt_n and crypt1 of aesni_x86.h with the middle rounds unrolled.
template <bool Dec, int N>
[[gnu::always_inline]] inline void crypt_u(__m128i (&s)[N], const unsigned char *k, int nr) {
    const __m128i k0 = rk(k, 0);
    for (int i = 0; i < N; ++i) s[i] = _mm_xor_si128(s[i], k0);
    middle<Dec>(s, k, nr);
    const __m128i kl = rk(k, nr);
    for (int i = 0; i < N; ++i) s[i] = Dec ? _mm_aesdeclast_si128(s[i], kl) : _mm_aesenclast_si128(s[i], kl);
}

// One block with the middle rounds unrolled, its state a single value
// rather than an array (a build that keeps arrays in memory, as the
// sanitizers' do, keeps this one in a register like crypt1's).  Aligned:
// the schedule is on a 16-byte boundary.
template <bool Dec, int NR, bool Aligned = false>
[[gnu::always_inline]] inline __m128i crypt1_fixed(__m128i s, const unsigned char *k) {
    s = _mm_xor_si128(s, rk(k, 0));
#pragma GCC unroll 16
    for (int r = 1; r < NR; ++r) {
        if constexpr (Aligned)
            s = round_aligned<Dec>(s, k, r);
        else
            s = Dec ? _mm_aesdec_si128(s, rk(k, r)) : _mm_aesenc_si128(s, rk(k, r));
    }
    return Dec ? _mm_aesdeclast_si128(s, rk(k, NR)) : _mm_aesenclast_si128(s, rk(k, NR));
}

template <bool Dec>
[[gnu::always_inline]] inline __m128i crypt1_r(__m128i s, const unsigned char *k, int nr) {
    switch (nr) {
        case 10: return crypt1_fixed<Dec, 10>(s, k);
        case 12: return crypt1_fixed<Dec, 12>(s, k);
        case 14: return crypt1_fixed<Dec, 14>(s, k);
        default: return crypt1<Dec>(s, k, nr);
    }
}

// ---- blocks -----------------------------------------------------------------------


void encrypt_block(const unsigned char *in, unsigned char *out, const void *key) {
    store(out, crypt1_r<false>(load(in), round_keys(key), static_cast<const AES_KEY *>(key)->rounds));
}

void decrypt_block(const unsigned char *in, unsigned char *out, const void *key) {
    store(out, crypt1_r<true>(load(in), round_keys(key), static_cast<const AES_KEY *>(key)->rounds));
}

// ---- ECB ----------------------------------------------------------------------------

// N blocks side by side.
template <bool Dec, int N>
[[gnu::always_inline]] inline void ecb_n(const unsigned char *in, unsigned char *out, const unsigned char *k, int nr) {
    __m128i s[N];
    for (int i = 0; i < N; ++i) s[i] = load(in + 16 * i);
    crypt_u<Dec>(s, k, nr);
    for (int i = 0; i < N; ++i) store(out + 16 * i, s[i]);
}

// Twelve blocks at a time, then the rest side by side (each round key read
// once for all of them).
template <bool Dec>
void ecb_blocks(const unsigned char *in, unsigned char *out, size_t blocks, const unsigned char *k, int nr) {
    for (size_t g = bulk_groups(blocks); g != 0; --g, blocks -= kBulk, in += 16 * kBulk, out += 16 * kBulk)
        ecb_n<Dec, kBulk>(in, out, k, nr);
    after_groups(blocks, [&]<int N>() {
        if constexpr (N == 1)
            store(out, crypt1_r<Dec>(load(in), k, nr));
        else
            ecb_n<Dec, N>(in, out, k, nr);
        in += 16 * N;
        out += 16 * N;
    });
}

// The whole blocks of len bytes, enc non-zero encrypting.  One block (a
// header mask, a key wrap step) is the first case, without the group
// dispatch.
void ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    const int nr = static_cast<const AES_KEY *>(key)->rounds;
    if (len == 16) {
        if (enc)
            store(out, crypt1_r<false>(load(in), round_keys(key), nr));
        else
            store(out, crypt1_r<true>(load(in), round_keys(key), nr));
        return;
    }
    if (enc)
        ecb_blocks<false>(in, out, len / 16, round_keys(key), nr);
    else
        ecb_blocks<true>(in, out, len / 16, round_keys(key), nr);
}

// ---- CBC --------------------------------------------------------------------------------

// N whole blocks of CBC decryption side by side, every input block read
// before any output is written (in place is safe); returns the last
// ciphertext block, the next IV.
template <int N>
inline __m128i cbc_decrypt_n(const unsigned char *in, unsigned char *out, const unsigned char *k, int nr, __m128i iv) {
    __m128i c[N], s[N];
    for (int i = 0; i < N; ++i) s[i] = c[i] = load(in + 16 * i);
    crypt_u<true>(s, k, nr);
    store(out, _mm_xor_si128(s[0], iv));
    for (int i = 1; i < N; ++i) store(out + 16 * i, _mm_xor_si128(s[i], c[i - 1]));
    return c[N - 1];
}

// N (more than kWide) whole blocks of CBC decryption after the ciphertext
// block iv; returns the last ciphertext block, the next IV.  The ciphertext
// blocks are read again for the XOR after the rounds rather than kept
// beside the states (there are not registers for both), and the outputs
// are written last block first, so that in place each ciphertext block is
// read before its place is written.
template <int N>
[[gnu::always_inline]] inline __m128i cbc_decrypt_reread(const unsigned char *in, unsigned char *out,
                                                         const unsigned char *k, int nr, __m128i iv) {
    __m128i s[N];
    for (int i = 0; i < N; ++i) s[i] = load(in + 16 * i);
    crypt_u<true>(s, k, nr);
    // The blocks are read again from memory, not from registers kept
    // through the rounds.
    __asm__ __volatile__("" : : : "memory");
    const __m128i next = load(in + 16 * (N - 1));
    for (int i = N - 1; i > 0; --i) store(out + 16 * i, _mm_xor_si128(s[i], load(in + 16 * (i - 1))));
    store(out, _mm_xor_si128(s[0], iv));
    return next;
}

// Whole groups of kBulk blocks of CBC decryption (at least one).
[[gnu::noinline]] __m128i cbc_decrypt_groups(const unsigned char *in, unsigned char *out, size_t groups,
                                             const unsigned char *k, int nr, __m128i iv) {
    do {
        iv = cbc_decrypt_reread<kBulk>(in, out, k, nr, iv);
        in += 16 * kBulk;
        out += 16 * kBulk;
    } while (--groups != 0);
    return iv;
}

// Two to four whole blocks of CBC decryption with NR rounds, each state and
// ciphertext block its own value (the array form of cbc_decrypt_n leaves
// them on the stack for a short message), every input block read before
// any output is written (in place is safe); returns the next IV.
template <int N, int NR>
[[gnu::always_inline]] inline __m128i cbc_decrypt_short(const unsigned char *in, unsigned char *out,
                                                        const unsigned char *k, __m128i iv) {
    static_assert(N >= 2 && N <= 4);
    const __m128i c0 = load(in), c1 = load(in + 16);
    const __m128i c2 = N > 2 ? load(in + 32) : c1, c3 = N > 3 ? load(in + 48) : c2;
    const __m128i k0 = rk(k, 0);
    __m128i s0 = _mm_xor_si128(c0, k0), s1 = _mm_xor_si128(c1, k0);
    __m128i s2 = _mm_xor_si128(c2, k0), s3 = _mm_xor_si128(c3, k0);
    middle_named<true, N, NR>(s0, s1, s2, s3, k);
    const __m128i kl = rk(k, NR);
    store(out, _mm_xor_si128(_mm_aesdeclast_si128(s0, kl), iv));
    store(out + 16, _mm_xor_si128(_mm_aesdeclast_si128(s1, kl), c0));
    if constexpr (N > 2) store(out + 32, _mm_xor_si128(_mm_aesdeclast_si128(s2, kl), c1));
    if constexpr (N > 3) store(out + 48, _mm_xor_si128(_mm_aesdeclast_si128(s3, kl), c2));
    return N == 2 ? c1 : N == 3 ? c2 : c3;
}

template <int N>
[[gnu::always_inline]] inline bool cbc_decrypt_short_r(const unsigned char *in, unsigned char *out,
                                                       const unsigned char *k, int nr, unsigned char ivec[16]) {
    switch (nr) {
        case 10: store(ivec, cbc_decrypt_short<N, 10>(in, out, k, load(ivec))); return true;
        case 12: store(ivec, cbc_decrypt_short<N, 12>(in, out, k, load(ivec))); return true;
        case 14: store(ivec, cbc_decrypt_short<N, 14>(in, out, k, load(ivec))); return true;
        default: return false;
    }
}

// One block of CBC in either direction with NR rounds, the schedule read
// as crypt1_fixed's Aligned says.  The input is read before the output is
// written (in place is safe).
template <int NR, bool Aligned>
[[gnu::always_inline]] inline void cbc_block(const unsigned char *in, unsigned char *out, const unsigned char *k,
                                             unsigned char ivec[16], int enc) {
    const __m128i iv = load(ivec), c = load(in);
    if (enc) {
        const __m128i s = crypt1_fixed<false, NR, Aligned>(_mm_xor_si128(c, iv), k);
        store(out, s);
        store(ivec, s);
    } else {
        store(out, _mm_xor_si128(crypt1_fixed<true, NR, Aligned>(c, k), iv));
        store(ivec, c);
    }
}

template <bool Aligned>
[[gnu::always_inline]] inline bool cbc_block_r(const unsigned char *in, unsigned char *out, const unsigned char *k,
                                               int nr, unsigned char ivec[16], int enc) {
    switch (nr) {
        case 10: cbc_block<10, Aligned>(in, out, k, ivec, enc); return true;
        case 12: cbc_block<12, Aligned>(in, out, k, ivec, enc); return true;
        case 14: cbc_block<14, Aligned>(in, out, k, ivec, enc); return true;
        default: return false;
    }
}

// CBC encryption of one or more whole blocks with NR rounds from the IV iv;
// returns the last ciphertext block, the next IV.  Serial by nature: the
// chain from one block to the next is the rounds alone.  The last round's
// key addition takes the next plaintext block and round key 0 with it
// (AESENCLAST ends with the XOR of its key), which gives the next block's
// state after round 0; the ciphertext block is that state less the two,
// made beside the chain.  Round keys 0 to 9 and the last are read once into
// registers (eleven of the sixteen, with the state, the next plaintext and
// the last round's key beside them); a longer schedule's rounds 10 to 13
// are read where they are used, off the chain.  Each input block is read
// before the output block before it is written (in place is safe).
template <int NR>
[[gnu::always_inline]] inline __m128i cbc_encrypt_run(const unsigned char *in, unsigned char *out, size_t blocks,
                                                      const unsigned char *k, __m128i iv) {
    const __m128i k0 = rk(k, 0), k1 = rk(k, 1), k2 = rk(k, 2), k3 = rk(k, 3), k4 = rk(k, 4), k5 = rk(k, 5);
    const __m128i k6 = rk(k, 6), k7 = rk(k, 7), k8 = rk(k, 8), k9 = rk(k, 9), kl = rk(k, NR);
    __m128i s = _mm_xor_si128(_mm_xor_si128(load(in), iv), k0);
    for (;; in += 16, out += 16) {
        s = _mm_aesenc_si128(s, k1);
        s = _mm_aesenc_si128(s, k2);
        s = _mm_aesenc_si128(s, k3);
        s = _mm_aesenc_si128(s, k4);
        s = _mm_aesenc_si128(s, k5);
        s = _mm_aesenc_si128(s, k6);
        s = _mm_aesenc_si128(s, k7);
        s = _mm_aesenc_si128(s, k8);
        s = _mm_aesenc_si128(s, k9);
#pragma GCC unroll 4
        for (int r = 10; r < NR; ++r) s = _mm_aesenc_si128(s, rk(k, r));
        if (--blocks == 0) break;
        const __m128i p = _mm_xor_si128(load(in + 16), k0);
        s = _mm_aesenclast_si128(s, _mm_xor_si128(kl, p));
        store(out, _mm_xor_si128(s, p));
    }
    s = _mm_aesenclast_si128(s, kl);
    store(out, s);
    return s;
}

// As the generic CBC functions with this path's block functions: whole
// blocks here (decryption eight at a time, every input block read before
// its output is written, so in place is safe), a partial last block
// through the generic code, which handles it the same way for every path.
// Out of line, so that a short message's entry saves no registers.
[[gnu::noinline]] void cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], int enc) {
    const unsigned char *k = round_keys(key);
    const int nr = static_cast<const AES_KEY *>(key)->rounds;
    size_t blocks = len / 16;
    __m128i iv = load(ivec);
    if (enc) {
        if (blocks) {
            switch (nr) {
                case 10: iv = cbc_encrypt_run<10>(in, out, blocks, k, iv); break;
                case 12: iv = cbc_encrypt_run<12>(in, out, blocks, k, iv); break;
                case 14: iv = cbc_encrypt_run<14>(in, out, blocks, k, iv); break;
                default: {
                    for (size_t i = 0; i < blocks; ++i) {
                        iv = crypt1<false>(_mm_xor_si128(load(in + 16 * i), iv), k, nr);
                        store(out + 16 * i, iv);
                    }
                }
            }
            in += 16 * blocks, out += 16 * blocks;
            store(ivec, iv);
        }
        if (len % 16) CRYPTO_cbc128_encrypt(in, out, len % 16, key, ivec, encrypt_block);
        return;
    }
    if (const size_t groups = bulk_groups(blocks)) {
        iv = cbc_decrypt_groups(in, out, groups, k, nr, iv);
        in += 16 * kBulk * groups;
        out += 16 * kBulk * groups;
        blocks -= kBulk * groups;
    }
    // The blocks after the groups through the rounds side by side (a short
    // message is these alone).  From kWide blocks on, the ciphertext is read
    // again after the rounds: eight states, eight ciphertext blocks and a
    // round key are one register more than there are, and GCC 12 at -O2
    // then spills states (key-derived) rather than ciphertext.
    after_groups(blocks, [&]<int N>() {
        if constexpr (N >= kWide)
            iv = cbc_decrypt_reread<N>(in, out, k, nr, iv);
        else
            iv = cbc_decrypt_n<N>(in, out, k, nr, iv);
        in += 16 * N;
        out += 16 * N;
    });
    if (len >= 16) store(ivec, iv);
    if (len % 16) CRYPTO_cbc128_decrypt(in, out, len % 16, key, ivec, decrypt_block);
}

// ---- CTR ---------------------------------------------------------------------------------

// The counter block at ivec as three loads, its first eight bytes and each
// of its last two words.  The callers advance the counter by storing its 32
// bits alone (CRYPTO_ctr128_encrypt_ctr32, the provider's CTR step); a
// 16-byte load over that narrower store cannot take its bytes from the
// store buffer and waits until the store has reached the cache, behind the
// previous call's rounds, so that one short message could not start before
// the last had finished.  A load within the stored word is forwarded.
inline __m128i load_counter(const unsigned char ivec[16]) {
    int32_t w2, w3;
    std::memcpy(&w2, ivec + 8, 4);
    std::memcpy(&w3, ivec + 12, 4);
    const __m128i hi = _mm_unpacklo_epi32(_mm_cvtsi32_si128(w2), _mm_cvtsi32_si128(w3));
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(ivec)), hi);
}

// Two counter blocks side by side from the byte-reversed counter c
// (advanced past them), their
// states two values rather than an array, as crypt1_fixed's: GCM's set-up
// makes its tag mask and first keystream block so, and the mask must not
// be left in a spilled array.
template <int NR>
[[gnu::always_inline]] inline void ctr32_2(const unsigned char *in, unsigned char *out, const unsigned char *k,
                                           __m128i &c) {
    __m128i a = _mm_xor_si128(reverse(c), rk(k, 0));
    __m128i b = _mm_xor_si128(reverse(_mm_add_epi32(c, _mm_set_epi32(0, 0, 0, 1))), rk(k, 0));
    c = _mm_add_epi32(c, _mm_set_epi32(0, 0, 0, 2));
#pragma GCC unroll 16
    for (int r = 1; r < NR; ++r) {
        a = _mm_aesenc_si128(a, rk(k, r));
        b = _mm_aesenc_si128(b, rk(k, r));
    }
    store(out, _mm_xor_si128(_mm_aesenclast_si128(a, rk(k, NR)), load(in)));
    store(out + 16, _mm_xor_si128(_mm_aesenclast_si128(b, rk(k, NR)), load(in + 16)));
}

// Two to four counter blocks from the counter block x with NR rounds, each
// state its own value, as ctr32_2's (the array form leaves them on the
// stack for a short message).  The first block is x itself; the others
// count from its byte-reversed form.
template <int N, int NR>
[[gnu::always_inline]] inline void ctr32_short(const unsigned char *in, unsigned char *out, const unsigned char *k,
                                               __m128i x) {
    static_assert(N >= 2 && N <= 4);
    const __m128i k0 = rk(k, 0), c = reverse(x);
    __m128i s0 = _mm_xor_si128(x, k0);
    __m128i s1 = _mm_xor_si128(reverse(_mm_add_epi32(c, _mm_set_epi32(0, 0, 0, 1))), k0);
    __m128i s2 = _mm_xor_si128(reverse(_mm_add_epi32(c, _mm_set_epi32(0, 0, 0, 2))), k0);
    __m128i s3 = _mm_xor_si128(reverse(_mm_add_epi32(c, _mm_set_epi32(0, 0, 0, 3))), k0);
    middle_named<false, N, NR>(s0, s1, s2, s3, k);
    const __m128i kl = rk(k, NR);
    store(out, _mm_xor_si128(_mm_aesenclast_si128(s0, kl), load(in)));
    store(out + 16, _mm_xor_si128(_mm_aesenclast_si128(s1, kl), load(in + 16)));
    if constexpr (N > 2) store(out + 32, _mm_xor_si128(_mm_aesenclast_si128(s2, kl), load(in + 32)));
    if constexpr (N > 3) store(out + 48, _mm_xor_si128(_mm_aesenclast_si128(s3, kl), load(in + 48)));
}

// The round counts tested from the most used: a 128-bit key, then 256 bits.
template <int N>
[[gnu::always_inline]] inline bool ctr32_short_r(const unsigned char *in, unsigned char *out, const unsigned char *k,
                                                 int nr, __m128i x) {
    if (nr == 10)
        ctr32_short<N, 10>(in, out, k, x);
    else if (nr == 14)
        ctr32_short<N, 14>(in, out, k, x);
    else if (nr == 12)
        ctr32_short<N, 12>(in, out, k, x);
    else
        return false;
    return true;
}

// N counter blocks from the byte-reversed counter c (advanced past them)
// side by side.
template <int N>
[[gnu::always_inline]] inline void ctr32_n(const unsigned char *in, unsigned char *out, const unsigned char *k, int nr, __m128i &c) {
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    __m128i s[N];
    for (int i = 0; i < N; ++i) {
        s[i] = reverse(c);
        c = _mm_add_epi32(c, one);
    }
    crypt_u<false>(s, k, nr);
    for (int i = 0; i < N; ++i) store(out + 16 * i, _mm_xor_si128(s[i], load(in + 16 * i)));
}

// N counter blocks from the byte-reversed counter c (advanced past them)
// whose last byte does not wrap within them: each block is the counter
// block plus i in its last byte, one add from the same block (no byte swap
// per block, no chain of adds).
template <int N>
[[gnu::always_inline]] inline void ctr32_n_nowrap(const unsigned char *in, unsigned char *out, const unsigned char *k,
                                                  int nr, __m128i &c) {
    const __m128i x = reverse(c);
    __m128i s[N];
    for (int i = 0; i < N; ++i) s[i] = _mm_add_epi32(x, _mm_set_epi32(i << 24, 0, 0, 0));
    c = _mm_add_epi32(c, _mm_set_epi32(0, 0, 0, N));
    crypt_u<false>(s, k, nr);
    for (int i = 0; i < N; ++i) store(out + 16 * i, _mm_xor_si128(s[i], load(in + 16 * i)));
}

void ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
           const unsigned char ivec[16]) {
    const unsigned char *k = round_keys(key);
    const int nr = static_cast<const AES_KEY *>(key)->rounds;
    __m128i c = reverse(load_counter(ivec));
    for (size_t g = bulk_groups(blocks); g != 0; --g, blocks -= kBulk, in += 16 * kBulk, out += 16 * kBulk) {
        // The counter is public: which form a group takes depends on it
        // alone.
        if ((_mm_cvtsi128_si32(c) & 0xff) <= 256 - kBulk)
            ctr32_n_nowrap<kBulk>(in, out, k, nr, c);
        else
            ctr32_n<kBulk>(in, out, k, nr, c);
    }
    // The rest side by side.
    after_groups(blocks, [&]<int N>() {
        if constexpr (N == 2) {
            if (nr == 10)
                ctr32_2<10>(in, out, k, c);
            else if (nr == 12)
                ctr32_2<12>(in, out, k, c);
            else if (nr == 14)
                ctr32_2<14>(in, out, k, c);
            else
                ctr32_n<2>(in, out, k, nr, c);
        } else {
            ctr32_n<N>(in, out, k, nr, c);
        }
        in += 16 * N;
        out += 16 * N;
    });
}

// ---- XTS ----------------------------------------------------------------------------------

// The tweak times x (IEEE Std 1619: a little-endian 128-bit number modulo
// x^128 + x^7 + x^2 + x + 1): each 32-bit lane shifted left by one, the bit
// falling out of each lane carried into the next, the top bit folded back
// as 0x87.
inline __m128i mul_x(__m128i t) {
    __m128i carry = _mm_shuffle_epi32(_mm_srai_epi32(t, 31), 0x93);
    carry = _mm_and_si128(carry, _mm_set_epi32(1, 1, 1, 0x87));
    return _mm_xor_si128(_mm_slli_epi32(t, 1), carry);
}

// The tweak times x^k, 0 <= k < 8, straight from it (the tweaks of blocks
// side by side without a chain of doublings): both halves shifted up by k
// bits, the low half's top k bits carried into the high half, the high
// half's folded back times x^128 = x^7 + x^2 + x + 1 (shifts of a value of
// at most 8 bits: no further reduction).
inline __m128i mul_xk(__m128i t, int k) {
    if (k == 0) return t;
    const __m128i out = _mm_srli_epi64(t, 64 - k), top = _mm_srli_si128(out, 8);
    const __m128i fold = _mm_xor_si128(_mm_xor_si128(top, _mm_slli_epi64(top, 1)),
                                       _mm_xor_si128(_mm_slli_epi64(top, 2), _mm_slli_epi64(top, 7)));
    return _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(t, k), _mm_slli_si128(out, 8)), fold);
}

// N (1 to 7) whole blocks side by side from the tweak t of the first
// (advanced past them): each tweak straight from the first, so that the
// last block's rounds wait for no chain (their latency is the bound).  The
// tweaks are made twice, before the rounds and after them, one value at a
// time rather than kept in an array: a build that keeps arrays in memory
// (the sanitizers') would leave them on the stack.
template <bool Dec, int N>
[[gnu::always_inline]] inline void xts_n(const unsigned char *in, unsigned char *out, const unsigned char *k, int nr,
                                         __m128i &t) {
    static_assert(N >= 1 && N < kWide);
    __m128i s[N];
    for (int i = 0; i < N; ++i) s[i] = _mm_xor_si128(load(in + 16 * i), mul_xk(t, i));
    crypt_u<Dec>(s, k, nr);
    for (int i = 0; i < N; ++i) store(out + 16 * i, _mm_xor_si128(s[i], mul_xk(t, i)));
    t = mul_xk(t, N);
}

// N blocks side by side with their tweaks tw[0] to tw[N - 1]; the tweak's
// first addition rides on round key 0 and its last inside the last round.
// The tweaks are read again for the last round, through a pointer the
// compiler cannot follow: twelve states, a round key and twelve tweaks are
// more than the sixteen registers, and it would keep the tweaks read for
// the first addition in spill slots below the stack pointer, where nothing
// clears them.
template <bool Dec, int N>
[[gnu::always_inline]] inline void xts_tw(const unsigned char *in, unsigned char *out, const unsigned char *k, int nr,
                                          const __m128i *tw) {
    const __m128i k0 = rk(k, 0);
    __m128i s[N];
    for (int i = 0; i < N; ++i) s[i] = _mm_xor_si128(_mm_xor_si128(load(in + 16 * i), k0), tw[i]);
    middle<Dec>(s, k, nr);
    __asm__("" : "+r"(tw));
    const __m128i kl = rk(k, nr);
    for (int i = 0; i < N; ++i) {
        const __m128i key = _mm_xor_si128(kl, tw[i]);
        store(out + 16 * i, Dec ? _mm_aesdeclast_si128(s[i], key) : _mm_aesenclast_si128(s[i], key));
    }
}

// Whole blocks, at least G of them, from the tweak t of the first; returns
// the tweak of the block after them.  They go in groups of G (kBulk or
// kWide), then the rest (fewer than G) with the next group's tweaks.
//
// The tweaks are made on the integer side, as two 64-bit halves, a group
// ahead of the rounds, and wait in tw for their group.  Made by vector
// operations (five a doubling) they took the slots the rounds need on the
// vector units, and the run went at half of CTR's speed with a chain of
// eight doublings from group to group, four fifths without it; the
// integer units are otherwise idle beside the rounds, and there the run
// goes at CTR's.  Each group's step starts after the next group's tweaks
// are made (with them made between its first additions and its rounds the
// run went 7% slower).  The blocks past the groups take the tweaks made
// ahead too, in place of making theirs again by vector operations (+13% at
// eleven blocks past).
template <bool Dec, int G>
[[gnu::noinline]] __m128i xts_groups(const unsigned char *in, unsigned char *out, size_t blocks,
                                     const unsigned char *k, int nr, __m128i t) {
    // Two groups' tweaks, each stored as its low and high halves.
    __m128i tw[2 * G];
    uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(t));
    uint64_t hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(t, t)));
    // The next group's tweaks: each the one before times x (see mul_x).
    auto make = [&](unsigned group) {
        for (int i = 0; i < G; ++i) {
            unsigned char *w = reinterpret_cast<unsigned char *>(&tw[G * group + i]);
            std::memcpy(w, &lo, 8);
            std::memcpy(w + 8, &hi, 8);
            const uint64_t fold = static_cast<uint64_t>(static_cast<int64_t>(hi) >> 63) & 0x87;
            hi = (hi << 1) | (lo >> 63);
            lo = (lo << 1) ^ fold;
        }
    };
    make(0);
    unsigned cur = 0;
    do {
        make(cur ^ 1);
        xts_tw<Dec, G>(in, out, k, nr, tw + G * cur);
        cur ^= 1;
        in += 16 * G;
        out += 16 * G;
        blocks -= G;
    } while (blocks >= G);
    // Fewer than G blocks left: four first where more than seven are (only
    // after groups of twelve), then the rest side by side.
    const __m128i *w = tw + G * cur;
    if (G > kWide && blocks >= kWide) {
        xts_tw<Dec, 4>(in, out, k, nr, w);
        in += 64;
        out += 64;
        w += 4;
        blocks -= 4;
    }
    below_wide(blocks, [&]<int N>() { xts_tw<Dec, N>(in, out, k, nr, w); });
    // The tweak of the block after these, read before tw is cleared (in
    // place, with no call: the tweak returned stays in a register).
    const __m128i next = w[blocks];
    vnr_clear_vectors(tw);
    return next;
}

// The IEEE form of CRYPTO_xts128_encrypt (len at least 16) with this
// path's schedules: key1 the data key in the direction of Dec, key2 the
// tweak key.  Whole blocks twelve at a time, the rest of them side by side,
// then ciphertext stealing.
//
// xts_from starts from the tweak t of the first block (the VAES form hands
// over its last blocks this way).
template <bool Dec>
void xts_from(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1, __m128i t) {
    const unsigned char *k = round_keys(key1);
    const int nr = key1->rounds;
    const size_t r = len % 16;
    if (Dec && r) len -= 16;  // the last whole block is stolen from
    size_t blocks = len / 16;
    if (blocks >= kBulk) {
        // Groups of eight up to 2 KiB: a 1 KiB unit took some 6% less time
        // so on Zen 5 (a group of twelve and its tail start slower), a
        // 16 KiB one 4% more.
        if (blocks < 128)
            t = xts_groups<Dec, kWide>(in, out, blocks, k, nr, t);
        else
            t = xts_groups<Dec, kBulk>(in, out, blocks, k, nr, t);
    } else {
        // Fewer than twelve blocks: four first where more than seven are,
        // then the rest side by side.
        if (blocks >= kWide) {
            xts_n<Dec, 4>(in, out, k, nr, t);
            in += 64;
            out += 64;
            blocks -= 4;
        }
        below_wide(blocks, [&]<int N>() { xts_n<Dec, N>(in, out, k, nr, t); });
    }
    in += 16 * blocks;
    out += 16 * blocks;
    if (r == 0) return;
    // t is the tweak of the block after the last whole one.
    unsigned char scratch[16];
    if (!Dec) {
        // The last whole ciphertext block CC gives the final partial block
        // its first r bytes; the partial plaintext with CC's tail takes
        // CC's place.
        std::memcpy(scratch, out - 16, 16);
        for (size_t i = 0; i < r; ++i) {
            const unsigned char c = in[i];  // in may be out
            out[i] = scratch[i];
            scratch[i] = c;
        }
        store(out - 16, _mm_xor_si128(crypt1_r<false>(_mm_xor_si128(load(scratch), t), k, nr), t));
    } else {
        const __m128i t1 = mul_x(t);
        store(scratch, _mm_xor_si128(crypt1_r<true>(_mm_xor_si128(load(in), t1), k, nr), t1));
        for (size_t i = 0; i < r; ++i) {
            const unsigned char c = in[16 + i];
            out[16 + i] = scratch[i];
            scratch[i] = c;
        }
        store(out, _mm_xor_si128(crypt1_r<true>(_mm_xor_si128(load(scratch), t), k, nr), t));
    }
    VELNOR_wipe(scratch, sizeof scratch);
}

// N (1 to 4) whole blocks side by side from the tweak t of the first, the
// rounds unrolled for NR: the lean step of a short data unit, inlined into
// its caller without xts_from's frame.  The states and tweaks are single
// values, not arrays (kept in registers in an optimised build; one that
// keeps locals in memory burns them, see the entry points), the tweaks a
// chain of doublings (five operations each against mul_xk's dozen: a short
// unit's calls overlap as far as the processor's window holds them, so
// that its instruction count bounds it more than the few cycles the chain
// adds); the tweak's first addition rides on round key 0 and its last
// inside the last round, so neither lengthens a block's chain.  With Next,
// the tweak of the block after the last is returned (in a register, so
// that a caller that goes on keeps no key-derived tweak in its frame across
// the call).
template <bool Dec, int NR, int N, bool Next = false>
[[gnu::noinline]] __m128i xts_lean(const unsigned char *in, unsigned char *out, const unsigned char *k,
                                   __m128i t) {
    const __m128i k0 = rk(k, 0);
    const __m128i t1 = N > 1 ? mul_x(t) : t, t2 = N > 2 ? mul_x(t1) : t, t3 = N > 3 ? mul_x(t2) : t;
    __m128i a = _mm_xor_si128(load(in), _mm_xor_si128(t, k0)), b = a, c = a, d = a;
    if constexpr (N > 1) b = _mm_xor_si128(load(in + 16), _mm_xor_si128(t1, k0));
    if constexpr (N > 2) c = _mm_xor_si128(load(in + 32), _mm_xor_si128(t2, k0));
    if constexpr (N > 3) d = _mm_xor_si128(load(in + 48), _mm_xor_si128(t3, k0));
    middle_named<Dec, N, NR>(a, b, c, d, k);
    const __m128i kl = rk(k, NR);
    auto last = [&](__m128i s, __m128i tw) {
        const __m128i key = _mm_xor_si128(kl, tw);
        return Dec ? _mm_aesdeclast_si128(s, key) : _mm_aesenclast_si128(s, key);
    };
    store(out, last(a, t));
    if constexpr (N > 1) store(out + 16, last(b, t1));
    if constexpr (N > 2) store(out + 32, last(c, t2));
    if constexpr (N > 3) store(out + 48, last(d, t3));
    if constexpr (Next) return mul_x(N > 3 ? t3 : N > 2 ? t2 : N > 1 ? t1 : t);
    return _mm_setzero_si128();
}

// A data unit of 2 to 7 whole blocks: a lean step of four, which returns
// the next tweak where more follow, then one of the rest (independent of
// the first but for its tweak, so the two overlap).
template <bool Dec, int NR>
[[gnu::always_inline]] inline void xts_short(const unsigned char *in, unsigned char *out, size_t blocks,
                                             const unsigned char *k, __m128i t) {
    if (blocks == 4) {
        xts_lean<Dec, NR, 4>(in, out, k, t);
        return;
    }
    if (blocks > 4) {
        t = xts_lean<Dec, NR, 4, true>(in, out, k, t);
        in += 64;
        out += 64;
        blocks -= 4;
    }
    switch (blocks) {
        case 3: xts_lean<Dec, NR, 3>(in, out, k, t); break;
        case 2: xts_lean<Dec, NR, 2>(in, out, k, t); break;
        default: xts_lean<Dec, NR, 1>(in, out, k, t); break;
    }
}

// The data unit from the tweak t of its first block.  The tweak and a lone
// block take the single-value rounds: the array forms leave their state on
// the stack in builds that spill them (the tweak is key-derived, and no
// burn follows this call).
template <bool Dec>
void xts_t(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1, __m128i t) {
    if (len == 16) {
        // A data unit of one block (what xts_from does for it, without its
        // loops): no stealing, no later tweak.
        const __m128i s = crypt1_r<Dec>(_mm_xor_si128(load(in), t), round_keys(key1), key1->rounds);
        store(out, _mm_xor_si128(s, t));
        return;
    }
    if (len % 16 == 0 && len < 16 * kWide) {
        // Two to seven whole blocks (no stealing): the lean steps.
        const unsigned char *k = round_keys(key1);
        switch (key1->rounds) {
            case 10: return xts_short<Dec, 10>(in, out, len / 16, k, t);
            case 14: return xts_short<Dec, 14>(in, out, len / 16, k, t);
            default: break;
        }
    }
    xts_from<Dec>(in, out, len, key1, t);
}

template <bool Dec>
void xts(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1, const AES_KEY *key2,
         const unsigned char iv[16]) {
    xts_t<Dec>(in, out, len, key1, crypt1_r<false>(load(iv), round_keys(key2), key2->rounds));
}

}  // namespace

int vnr_aesni_set_encrypt_key(const unsigned char *userKey, int bits, AES_KEY *key) {
    return set_encrypt_key(userKey, bits, key);
}
int vnr_aesni_set_decrypt_key(const unsigned char *userKey, int bits, AES_KEY *key) {
    return set_decrypt_key(userKey, bits, key);
}
void vnr_aesni_encrypt(const unsigned char *in, unsigned char *out, const void *key) { encrypt_block(in, out, key); }
void vnr_aesni_decrypt(const unsigned char *in, unsigned char *out, const void *key) { decrypt_block(in, out, key); }
void vnr_aesni_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    ecb(in, out, len, key, enc);
}
void vnr_aesni_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
                   int enc) {
    const unsigned char *k = round_keys(key);
    const int nr = static_cast<const AES_KEY *>(key)->rounds;
    // A provider's schedule is on a 16-byte boundary (PROV_AES_CTX); one a
    // caller placed may not be.
    const bool aligned = (reinterpret_cast<uintptr_t>(k) & 15) == 0;
    if (len == 16) {
        // A message of one block (a short record's usual case): the block
        // alone, without the frame and the set-up of the eight-wide runs.
        if (aligned && cbc_block_r<true>(in, out, k, nr, ivec, enc)) [[likely]]
            return;
        if (cbc_block_r<false>(in, out, k, nr, ivec, enc)) return;
    }
    if (!enc && len <= 64 && len % 16 == 0) {
        // Two to four blocks (a short record): side by side in registers.
        // The round keys are read into registers: each serves every block.
        if (len == 32 && cbc_decrypt_short_r<2>(in, out, k, nr, ivec)) return;
        if (len == 48 && cbc_decrypt_short_r<3>(in, out, k, nr, ivec)) return;
        if (len == 64 && cbc_decrypt_short_r<4>(in, out, k, nr, ivec)) return;
    }
    cbc(in, out, len, key, ivec, enc);
}
void vnr_aesni_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                     const unsigned char ivec[16]) {
    if (blocks == 1) {
        // One block (a short record): its counter block is the IV itself,
        // encrypted and added, without ctr32's frame and set-up.
        const __m128i s =
            crypt1_r<false>(load_counter(ivec), round_keys(key), static_cast<const AES_KEY *>(key)->rounds);
        store(out, _mm_xor_si128(load(in), s));
        return;
    }
    if (blocks == 3 || blocks == 4) {
        // Three or four blocks (a short record): side by side in registers.
        const unsigned char *k = round_keys(key);
        const int nr = static_cast<const AES_KEY *>(key)->rounds;
        const __m128i x = load_counter(ivec);
        if (blocks == 3 ? ctr32_short_r<3>(in, out, k, nr, x) : ctr32_short_r<4>(in, out, k, nr, x)) return;
    }
    ctr32(in, out, blocks, key, ivec);
}
// A build that keeps locals in memory holds the lean steps' states there
// (middle_named takes them by reference): their frames are burnt.
void vnr_aesni_xts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                           const AES_KEY *key2, const unsigned char iv[16]) {
    xts<false>(in, out, len, key1, key2, iv);
    if constexpr (kVnrLocalsInMemory) vnr_burn_stack();
}
void vnr_aesni_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                           const AES_KEY *key2, const unsigned char iv[16]) {
    xts<true>(in, out, len, key1, key2, iv);
    if constexpr (kVnrLocalsInMemory) vnr_burn_stack();
}
void vnr_aesni_xts_from(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                        const unsigned char tweak[16], int dec) {
    if (dec)
        xts_t<true>(in, out, len, key1, load(tweak));
    else
        xts_t<false>(in, out, len, key1, load(tweak));
    if constexpr (kVnrLocalsInMemory) vnr_burn_stack();
}
void vnr_aesni_xts_tweak(const AES_KEY *key2, const unsigned char iv[16], unsigned char tweak[16]) {
    store(tweak, crypt1_r<false>(load(iv), round_keys(key2), key2->rounds));
}
