// The update and final framework shared by the hashes with 32-bit words and
// 64-byte blocks (SHA-1, SHA-224/256, MD4, MD5, RIPEMD-160, SM3).
//
// A state record of such a hash starts with its chaining words `h`, then
// `bits_lo`, `bits_hi` (the message length in bits modulo 2^64), `data` (the
// block buffer, sixteen 32-bit words) and `num` (bytes held in `data`).  The
// block function compresses a number of consecutive 64-byte blocks at any
// alignment into the chaining words and touches nothing else.  Each
// operation takes it either as a template argument (a hash with one code
// path) or as a callable (the code path a caller picked once and keeps
// beside the state).
//
// Constant time: in the data.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dravik/crypto.h"
#include "internal/endian.h"
#include "internal/mem.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vnr::md32 {

constexpr size_t kBlock = 64;

#if defined(__SSE2__)
// The padding masks of a last block: bytes below `keep` stay, the byte at
// `mark` becomes 0x80 (none when mark is 64 or more), the rest is zero;
// with `tail`, bytes 56 to 63 are `count` (the bit count's 8 bytes as
// stored).
struct pad_masks {
    __m128i keep, mark;
    uint64_t count;
    bool tail;
    pad_masks(size_t k, size_t m, bool t, uint64_t n)
        : keep(_mm_set1_epi8(static_cast<char>(k))),
          mark(_mm_set1_epi8(static_cast<char>(m < kBlock ? m : 0xff))),
          count(n),
          tail(t) {}
    // Piece k (bytes 16k to 16k + 15) of the padded block from the same
    // bytes v of the buffer.
    [[gnu::always_inline]] __m128i piece(__m128i v, size_t k) const {
        const __m128i idx = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                         _mm_set1_epi8(static_cast<char>(16 * k)));
        // Indexes are below 128: the signed byte compare orders them.
        v = _mm_and_si128(v, _mm_cmplt_epi8(idx, keep));
        v = _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi8(idx, mark), _mm_set1_epi8(static_cast<char>(0x80))));
        if (tail && k == kBlock / 16 - 1) v = _mm_unpacklo_epi64(v, _mm_cvtsi64_si128(static_cast<long long>(count)));
        return v;
    }
};

// Pads the last block in the buffer buf in 16-byte pieces (pad_masks).
// Each piece is one load, a few mask operations and one store, so that
// each of the block function's 16-byte loads finds one store to forward
// from: composed from overlapping stores of other widths, each such load
// waits for the stores to reach the cache.
inline void pad_pieces(unsigned char *buf, const pad_masks &m) {
    for (size_t k = 0; k < kBlock / 16; ++k) {
        __m128i *q = reinterpret_cast<__m128i *>(buf + 16 * k);
        _mm_storeu_si128(q, m.piece(_mm_loadu_si128(q), k));
    }
}
inline void pad_pieces(unsigned char *buf, size_t keep, size_t mark, bool tail, uint64_t count) {
    pad_pieces(buf, pad_masks(keep, mark, tail, count));
}
#endif

// Copies n bytes (n below the block size: 64 here, 128 in SHA-512's
// buffer) into a block buffer with as few moves as possible: whole
// 16-byte moves from the start and one more ending at n
// (overlapping the one before), or two overlapping moves of 8 or 4 bytes,
// or the first, middle and last of one to three bytes; a machine without
// 16-byte moves copies more than 16 bytes with memcpy.  A library memcpy
// of a run-time length is a call; the compiler's own expansion moves 8
// bytes a step, and a pad that then loads 16 bytes finds no single store
// to forward from.
inline void copy_short(unsigned char *dst, const unsigned char *src, size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        size_t i = 0;
        for (; i + 16 <= n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
        if (i != n)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + n - 16)));
        return;
    }
#else
    if (n > 16) {
        std::memcpy(dst, src, n);
        return;
    }
#endif
    if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else if (n != 0) {
        // One to three bytes: the first, the middle and the last.
        const unsigned char a = src[0], b = src[n / 2], c = src[n - 1];
        dst[0] = a;
        dst[n / 2] = b;
        dst[n - 1] = c;
    }
}

// Zeroes the whole state and loads the initial chaining words.
template <class Ctx, size_t N>
inline int init(Ctx *c, const uint32_t (&iv)[N]) {
    static_assert(sizeof c->h == sizeof iv);
    std::memset(c, 0, sizeof *c);
    std::memcpy(c->h, iv, sizeof iv);
    return 1;
}

// Adds len bytes to the bit count, modulo 2^64.
template <class Ctx>
inline void count(Ctx *c, size_t len) {
    const uint32_t lo = c->bits_lo + (static_cast<uint32_t>(len) << 3);
    if (lo < c->bits_lo) c->bits_hi++;
    c->bits_hi += static_cast<uint32_t>(static_cast<uint64_t>(len) >> 29);
    c->bits_lo = lo;
}

// Whether len bytes leave the buffered block open (append takes them).
template <class Ctx>
inline bool fits(const Ctx *c, size_t len) {
    return len < kBlock - c->num;
}

// Adds bytes that leave the block open: counted and buffered, no block.
template <class Ctx>
inline int append(Ctx *c, const void *in, size_t len) {
    count(c, len);
    copy_short(reinterpret_cast<unsigned char *>(c->data) + c->num, static_cast<const unsigned char *>(in), len);
    c->num += static_cast<uint32_t>(len);
    return 1;
}

// Adds the bytes: whole blocks go to the block function straight from the
// caller's memory in one call; only partial blocks pass through `data`.
template <class Ctx, class BlockFn>
inline int update(Ctx *c, const void *in, size_t len, BlockFn &&Block) {
    if (fits(c, len)) return append(c, in, len);
    const unsigned char *p = static_cast<const unsigned char *>(in);
    // The bit count, modulo 2^64, before any data moves.
    count(c, len);

    unsigned char *buf = reinterpret_cast<unsigned char *>(c->data);
    size_t n = c->num;
    if (n != 0) {
        const size_t take = kBlock - n;
        copy_short(buf + n, p, take);
        Block(c, buf, 1);
        c->num = 0;
        std::memset(buf, 0, kBlock);
        p += take;
        len -= take;
    }
    const size_t blocks = len / kBlock;
    if (blocks != 0) {
        Block(c, p, blocks);
        p += blocks * kBlock;
        len -= blocks * kBlock;
    }
    if (len != 0) {
        copy_short(buf, p, len);
        c->num = static_cast<uint32_t>(len);
    }
    return 1;
}

// Pads the message (0x80, zeros, the bit count in the hash's byte order)
// and compresses the last block or two; leaves the result in `h`, `num` at
// 0 and the buffer wiped.  The caller writes the chaining words out.
//
// With SSE2 the caller may give the last block's function, Last(c, buf,
// keep, mark, count): it compresses the buffer padded as
// pad_masks(keep, mark, true, count) pads it, which the default does in
// the buffer; a block function that takes its words in registers pads them
// there, without the stores and their reloads.
template <bool BigEndian, class Ctx, class BlockFn, class LastFn>
inline void finish(Ctx *c, BlockFn &&Block, LastFn &&Last) {
    unsigned char *buf = reinterpret_cast<unsigned char *>(c->data);
    size_t n = c->num;
#if defined(__SSE2__)
    // The bit count as its 8 bytes are stored, one little-endian word.
    const uint64_t count = BigEndian ? __builtin_bswap64((uint64_t{c->bits_hi} << 32) | c->bits_lo)
                                     : (uint64_t{c->bits_hi} << 32) | c->bits_lo;
    if (n >= kBlock - 8) [[unlikely]] {
        // Rare (a last piece of 56 to 63 bytes): the 0x80 and zeros end this
        // block, the next holds zeros and the count alone.
        pad_pieces(buf, n, n, false, 0);
        Block(c, buf, 1);
        Last(c, buf, size_t{0}, kBlock, count);
    } else {
        Last(c, buf, n, n, count);
    }
#else
    (void)Last;
    buf[n++] = 0x80;
    if (n > kBlock - 8) {
        std::memset(buf + n, 0, kBlock - n);
        Block(c, buf, 1);
        n = 0;
    }
    // The zeroing before the bit count is a fixed number of stores: seven
    // of 8 bytes, the k-th at the larger of n and 8k, cover bytes n to 55
    // and stay within the block (n is at most 56); what they write past 55
    // the count overwrites.  A memset of a run-time length is a call, on
    // every message.
    static constexpr unsigned char kZero[8] = {};
    for (size_t k = 0; k < 7; ++k) std::memcpy(buf + (n > 8 * k ? n : 8 * k), kZero, 8);
    if (BigEndian) {
        store_be32(buf + 56, c->bits_hi);
        store_be32(buf + 60, c->bits_lo);
    } else {
        store_le32(buf + 56, c->bits_lo);
        store_le32(buf + 60, c->bits_hi);
    }
    Block(c, buf, 1);
#endif
    c->num = 0;
    // The wipe of a fixed 64 bytes, inline (a few vector stores); the
    // barrier claims to read the buffer, so the stores stay.
    std::memset(buf, 0, kBlock);
    __asm__ __volatile__("" : : "r"(buf) : "memory");
}

// finish with the last block padded in the buffer.
template <bool BigEndian, class Ctx, class BlockFn>
inline void finish(Ctx *c, BlockFn &&Block) {
#if defined(__SSE2__)
    finish<BigEndian>(c, Block, [&Block](Ctx *x, unsigned char *buf, size_t keep, size_t mark, uint64_t count) {
        pad_pieces(buf, keep, mark, true, count);
        Block(x, buf, 1);
    });
#else
    finish<BigEndian>(c, Block, 0);
#endif
}

// The depth of put_words's frame an unoptimised build burns after it: it
// keeps the last words written (the digest) in its frame.
constexpr size_t kPutWordsBurn = 256;

// Writes the first `words` chaining words in the hash's byte order; big
// endian on a little-endian host, two words a step (one 64-bit load, byte
// swap, rotation and store: the swap also exchanges the two words, which
// the rotation by 32 puts back).
template <bool BigEndian>
inline void put_words(unsigned char *out, const uint32_t *h, size_t words) {
    size_t i = 0;
    if constexpr (BigEndian && std::endian::native == std::endian::little) {
        for (; i + 2 <= words; i += 2) {
            uint64_t v;
            std::memcpy(&v, h + i, 8);
            v = __builtin_bswap64(v);
            v = (v << 32) | (v >> 32);
            std::memcpy(out + 4 * i, &v, 8);
        }
    }
    for (; i < words; ++i) {
        if (BigEndian)
            store_be32(out + 4 * i, h[i]);
        else
            store_le32(out + 4 * i, h[i]);
    }
}

// finish, then all chaining words out.
template <bool BigEndian, class Ctx, class BlockFn>
inline int final(unsigned char *out, Ctx *c, BlockFn &&Block) {
    finish<BigEndian>(c, Block);
    put_words<BigEndian>(out, c->h, sizeof c->h / sizeof c->h[0]);
    vnr_burn_stack_if_unoptimised(kPutWordsBurn);
    return 1;
}

// The same with a block function fixed at compile time.
template <class Ctx, void (*Block)(Ctx *, const void *, size_t)>
inline int update(Ctx *c, const void *in, size_t len) {
    return update(c, in, len, Block);
}
template <class Ctx, void (*Block)(Ctx *, const void *, size_t), bool BigEndian>
inline void finish(Ctx *c) {
    finish<BigEndian>(c, Block);
}
template <class Ctx, void (*Block)(Ctx *, const void *, size_t), bool BigEndian>
inline int final(unsigned char *out, Ctx *c) {
    return final<BigEndian>(out, c, Block);
}

}  // namespace vnr::md32
