// OCB's whole-block step with VAES on 256-bit registers, AVX2 alone (x86-64,
// built with -mvaes -mavx2 -maes -mssse3): the step of ocb_vaes_bulk_x86.h,
// for processors with VAES but without AVX-512VL.  And the final step of
// both 256-bit rows: it takes the additional data's partial last block and
// T's input through the rounds together, in one register, built and used
// in registers (a block made up in memory from a partial copy and read
// back whole would wait for the copy's stores).
//
// Constant time: in the key and data (the L entries are indexed by the
// block index only).

#include "internal/ocb_rows.h"
#include "ocb_vaes_bulk_x86.h"

#include <immintrin.h>

namespace {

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
    // At least once (see aesni_x86.h).
    int r = 1;
    do x = _mm256_aesenc_epi128(x, round_key(key, r));
    while (++r < nr);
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
