// CTR over any cipher with a 16-byte block (NIST SP 800-38A 6.5), with a
// 128-bit big-endian counter: through a block function, or through a
// function that runs many blocks with a 32-bit counter, the run split where
// that counter wraps.
//
// Constant time: in the key and data.

#include "dravik/modes.h"
#include "internal/counter_block.h"
#include "internal/endian.h"
#include "modes_local.h"

#include <cstring>

using namespace vnr::modes;
using vnr::load_be32;
using vnr::store_be32;

namespace {

// Uses up the keystream bytes left in the block from position *n on.
inline void use_leftover(const unsigned char *&in, unsigned char *&out, size_t &len, const unsigned char *ecount,
                         unsigned int &n) {
    for (; n && len; --len) {
        *out++ = *in++ ^ ecount[n];
        n = (n + 1) & 15;
    }
}

}  // namespace

extern "C" {

void CRYPTO_ctr128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], unsigned char ecount_buf[16], unsigned int *num,
                           block128_f block) {
    unsigned int n = *num & 15;
    use_leftover(in, out, len, ecount_buf, n);
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        block(ivec, ecount_buf, key);
        increment_be(ivec, 16);
        xor16(out, in, ecount_buf);
    }
    if (len) {
        block(ivec, ecount_buf, key);
        increment_be(ivec, 16);
        for (; len; --len, ++n) out[n] = in[n] ^ ecount_buf[n];
    }
    *num = n;
}

void CRYPTO_ctr128_encrypt_ctr32(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                 unsigned char ivec[16], unsigned char ecount_buf[16], unsigned int *num,
                                 ctr128_f ctr) {
    unsigned int n = *num & 15;
    use_leftover(in, out, len, ecount_buf, n);
    uint32_t ctr32 = load_be32(ivec + 12);
    while (len >= 16) {
        size_t blocks = len / 16;
        // Bounds a run so that the wrap test below holds where size_t is
        // wider than the counter.
        if (sizeof(size_t) > sizeof(uint32_t) && blocks > (size_t{1} << 28)) blocks = size_t{1} << 28;
        ctr32 += static_cast<uint32_t>(blocks);
        if (ctr32 < blocks) {
            // The low 32 bits wrap inside this run: stop at the wrap.
            blocks -= ctr32;
            ctr32 = 0;
        }
        ctr(in, out, blocks, key, ivec);
        vnr::store_counter32(ivec, ctr32);
        if (ctr32 == 0) increment_be(ivec, 12);
        blocks *= 16;
        len -= blocks;
        in += blocks;
        out += blocks;
    }
    if (len) {
        std::memset(ecount_buf, 0, 16);
        ctr(ecount_buf, ecount_buf, 1, key, ivec);
        ++ctr32;
        vnr::store_counter32(ivec, ctr32);
        if (ctr32 == 0) increment_be(ivec, 12);
        for (; len; --len, ++n) out[n] = in[n] ^ ecount_buf[n];
    }
    *num = n;
}

}  // extern "C"
