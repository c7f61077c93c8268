// OCB's final step with AES-NI (x86-64, built with -maes -mssse3), for
// every x86-64 row whose key is an AES-NI schedule: the additional data's
// partial last block and T's input go through the rounds side by side,
// built and used in registers (a block made up in memory from a partial
// copy and read back whole would wait for the copy's stores).
//
// Constant time: in the key and data (the length of the partial block is
// public).

#include "internal/ocb_rows.h"

#include "../aes/aesni_x86.h"

namespace {

using namespace vnr::aesni;

}  // namespace

void vnr_aesni_ocb_tail_tag(OCB128_CONTEXT *ctx, const unsigned char aad[16], size_t aad_len, unsigned char t[16]) {
    // Loaded 16 - aad_len bytes in: all ones in the data's bytes, and 0x80
    // in the byte after them (aad_len 1 to 15, public).
    alignas(16) static constexpr unsigned char kMask[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    alignas(16) static constexpr unsigned char kPad[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    // Offset_* = Offset_m ^ L_*; the block (A_* || 1 || 0*) ^ Offset_*.
    const __m128i off = _mm_xor_si128(load(ctx->sess.offset_aad.c), load(ctx->l_star.c));
    const __m128i a = _mm_or_si128(_mm_and_si128(load(aad), load(kMask + 16 - aad_len)), load(kPad + 16 - aad_len));
    // T's input: Checksum ^ Offset ^ L_$.
    __m128i s[2] = {_mm_xor_si128(a, off), _mm_xor_si128(_mm_xor_si128(load(ctx->sess.checksum.c),
                                                                       load(ctx->sess.offset.c)),
                                                         load(ctx->l_dollar.c))};
    crypt_n<false>(s, round_keys(ctx->keyenc), rounds(ctx->keyenc));
    store(ctx->sess.offset_aad.c, off);
    store(ctx->sess.sum.c, _mm_xor_si128(load(ctx->sess.sum.c), s[0]));
    store(t, s[1]);
}
