// The whole-block steps of OCB and CCM with AES-NI (x86-64, built with
// -maes -mssse3).  OCB's blocks are independent, so eight go through the
// rounds together (the rest four, two and one), their offsets taken from
// the L table by the number of trailing zeros of the (public) block index,
// the checksum kept in a register; the additional data's HASH likewise.  CCM's CBC-MAC is serial, but each of its blocks runs beside
// the counter block of the same (encrypting) or the next (decrypting)
// message block: two independent AES streams per block.  The key is an
// AES-NI schedule; nothing here branches on or indexes by a secret.
//
// Constant time: in the key and data.

#include "aesni_x86.h"
#include "internal/aes.h"
#include "internal/mem.h"

namespace {

using namespace vnr::aesni;

inline __m128i xor128(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }

// ---- OCB (RFC 7253 4.2, 4.3) ---------------------------------------------------

// What a run of OCB blocks does: encrypt or decrypt message blocks, or
// hash additional data (RFC 7253 4.1 HASH: the sum of E(A_i ^ Offset_i),
// nothing written).
enum class OcbStep { encrypt, decrypt, hash };

// The step's frame: the running offset and sum, and the offsets of a group
// of blocks while they wait out the rounds.  Eight offsets beside eight
// states, the sum and a round key are more than the sixteen registers: the
// compiler would spill some to slots of the frame that nothing clears (and
// where it keeps the running values in memory, as the sanitized builds
// do, their last values would stay there too).  Kept here, they are
// cleared before the step returns.  The running offset is kept with round
// key 0 added (Offset_i ^ K_0 follows the same recurrence), so that a
// block's first addition takes its offset and the key at once; the offset
// a block's output takes rides on the last round key, as K_last ^ K_0 ^
// (Offset_i ^ K_0).
struct OcbFrame {
    __m128i off, sum;
    __m128i o[kWide];
};

// N blocks from index i: Offset_i = Offset_{i-1} ^ L[ntz(i)], C_i =
// Offset_i ^ E(P_i ^ Offset_i) (decrypting with D), the checksum summing
// the plaintext; hashing, sum takes E(A_i ^ Offset_i) and nothing is
// written.  f.off is Offset ^ K_0, klk0 is K_last ^ K_0.  A group of eight
// reads its offsets back from f.o after the rounds (the barrier keeps the
// compiler from holding them in registers instead); a smaller group's fit
// in registers beside its states, where the compiler may keep them.
template <OcbStep Step, int N>
inline void ocb_group(const unsigned char *in, unsigned char *out, size_t i, const unsigned char *k, int nr,
                      __m128i klk0, const unsigned char L[][16], OcbFrame &f) {
    constexpr bool Dec = Step == OcbStep::decrypt;
    __m128i s[N];
    for (int j = 0; j < N; ++j) {
        f.off = xor128(f.off, load(L[__builtin_ctzll(i + static_cast<size_t>(j))]));
        if (Step != OcbStep::hash) f.o[j] = f.off;
        s[j] = xor128(load(in + 16 * j), f.off);
    }
    if (Step != OcbStep::hash && N == kWide) __asm__ __volatile__("" : : "r"(&f) : "memory");
    middle_n<Dec>(s, k, nr);
    // Encrypting, the checksum reads the plaintext again after the rounds
    // and before the stores (in place it is still there): summed ahead of
    // them it would be held, or spilled, across the rounds.
    if (Step == OcbStep::encrypt)
        for (int j = 0; j < N; ++j) f.sum = xor128(f.sum, load(in + 16 * j));
    if (Step == OcbStep::hash) {
        const __m128i kl = rk(k, nr);
        for (int j = 0; j < N; ++j) f.sum = xor128(f.sum, _mm_aesenclast_si128(s[j], kl));
        return;
    }
    for (int j = 0; j < N; ++j) {
        const __m128i key = xor128(klk0, f.o[j]);
        s[j] = Dec ? _mm_aesdeclast_si128(s[j], key) : _mm_aesenclast_si128(s[j], key);
        if (Dec) f.sum = xor128(f.sum, s[j]);
        store(out + 16 * j, s[j]);
    }
}

// Blocks start, start + 1, ... of the message or the additional data, eight
// at a time, then four, two and one.  key is the schedule of the direction.
template <OcbStep Step>
void ocb_blocks(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, size_t start,
                unsigned char offset_i[16], const unsigned char L[][16], unsigned char checksum[16]) {
    const unsigned char *k = round_keys(key);
    const int nr = rounds(key);
    const __m128i k0 = rk(k, 0);
    const __m128i klk0 = xor128(rk(k, nr), k0);
    OcbFrame f;
    f.off = xor128(load(offset_i), k0);
    f.sum = load(checksum);
    size_t i = start;
    // Hashing writes nothing: out stays null and is not advanced.
    const size_t out_step = Step == OcbStep::hash ? 0 : 16;
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += out_step * kWide, i += kWide)
        ocb_group<Step, kWide>(in, out, i, k, nr, klk0, L, f);
    if (blocks & 4) {
        ocb_group<Step, 4>(in, out, i, k, nr, klk0, L, f);
        in += 64, out += out_step * 4, i += 4;
    }
    if (blocks & 2) {
        ocb_group<Step, 2>(in, out, i, k, nr, klk0, L, f);
        in += 32, out += out_step * 2, i += 2;
    }
    if (blocks & 1) ocb_group<Step, 1>(in, out, i, k, nr, klk0, L, f);
    store(offset_i, xor128(f.off, k0));
    store(checksum, f.sum);
    // Cleared in place.
    f.off = f.sum = _mm_setzero_si128();
    __asm__ __volatile__("" : : "r"(&f) : "memory");
    if (Step == OcbStep::hash) return;  // its groups keep no offsets
    vnr_clear_vectors(f.o);
}

// ---- CCM (SP 800-38C 6.1, 6.2) ----------------------------------------------------

// The counter block reversed: its last eight bytes (the big-endian counter
// CCM's blocks count in) are the low 64-bit lane.
inline __m128i next_counter(__m128i c) { return _mm_add_epi64(c, _mm_set_epi64x(0, 1)); }

// Whole blocks: the keystream of counter blocks ivec, ivec + 1, ... and the
// CBC-MAC in cmac over the plaintext; ivec is left as it was.  The MAC is
// one chain of rounds: AESENCLAST adds its round key last, so the next
// block's plaintext and round key 0 go into the key of the block before's
// last round (made off the chain), and the chain is the rounds alone, with
// no XOR between blocks.  Decrypting, the key stream runs two blocks ahead
// of the MAC, so that the next plaintext block is ready before that round.
template <bool Dec>
void ccm_blocks(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                const unsigned char ivec[16], unsigned char cmac[16]) {
    if (blocks == 0) return;
    const unsigned char *k = round_keys(key);
    const int nr = rounds(key);
    const __m128i k0 = rk(k, 0), kl = rk(k, nr), kx = xor128(kl, k0);
    // Rounds 1 to nr - 1 of the MAC's state x and the counter state t.
    const auto middle = [k, nr](__m128i &x, __m128i &t) {
        // At least once (see aesni_x86.h).
        int r = 1;
        do {
            const __m128i kr = rk(k, r);
            x = _mm_aesenc_si128(x, kr);
            t = _mm_aesenc_si128(t, kr);
        } while (++r < nr);
    };
    __m128i c = reverse(load(ivec));
    if (!Dec) {
        __m128i x = xor128(xor128(load(cmac), load(in)), k0);
        for (;;) {
            __m128i t = xor128(reverse(c), k0);
            middle(x, t);
            store(out, xor128(load(in), _mm_aesenclast_si128(t, kl)));
            if (--blocks == 0) break;
            in += 16, out += 16;
            c = next_counter(c);
            x = _mm_aesenclast_si128(x, xor128(kx, load(in)));
        }
        store(cmac, _mm_aesenclast_si128(x, kl));
        return;
    }
    __m128i s[2] = {reverse(c), reverse(next_counter(c))};
    crypt_n<false>(s, k, nr);
    c = next_counter(next_counter(c));
    __m128i p = xor128(load(in), s[0]), ks = s[1];
    store(out, p);
    __m128i x = xor128(xor128(load(cmac), p), k0);
    for (;;) {
        // Beside the MAC of block i, the key stream of block i + 2.
        __m128i t = xor128(reverse(c), k0);
        middle(x, t);
        if (--blocks == 0) break;
        in += 16, out += 16;
        p = xor128(load(in), ks);
        store(out, p);
        x = _mm_aesenclast_si128(x, xor128(kx, p));
        ks = _mm_aesenclast_si128(t, kl);
        c = next_counter(c);
    }
    store(cmac, _mm_aesenclast_si128(x, kl));
}

}  // namespace

void vnr_aesni_ocb_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                           size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                           unsigned char checksum[16]) {
    ocb_blocks<OcbStep::encrypt>(in, out, blocks, key, start, offset_i, L, checksum);
}
void vnr_aesni_ocb_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                           size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                           unsigned char checksum[16]) {
    ocb_blocks<OcbStep::decrypt>(in, out, blocks, key, start, offset_i, L, checksum);
}
void vnr_aesni_ocb_hash(const unsigned char *aad, size_t blocks, const void *key, size_t start,
                        unsigned char offset_i[16], const unsigned char L[][16], unsigned char sum[16]) {
    ocb_blocks<OcbStep::hash>(aad, nullptr, blocks, key, start, offset_i, L, sum);
}
void vnr_aesni_ccm64_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             const unsigned char ivec[16], unsigned char cmac[16]) {
    ccm_blocks<false>(in, out, blocks, key, ivec, cmac);
}
void vnr_aesni_ccm64_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                             const unsigned char ivec[16], unsigned char cmac[16]) {
    ccm_blocks<true>(in, out, blocks, key, ivec, cmac);
}
