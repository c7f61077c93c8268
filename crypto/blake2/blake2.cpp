// The BLAKE2b and BLAKE2s cores (RFC 7693): one implementation over the two
// variants' word size, block size, rounds, rotations and initial values.

#include "internal/blake2.h"

#include "dravik/crypto.h"
#include "internal/endian.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using vnr::blake2::kSigma;

struct B {
    using word = uint64_t;
    using ctx = BLAKE2B_CTX;
    using param = BLAKE2B_PARAM;
    static constexpr size_t kBlock = VNR_BLAKE2B_BLOCKBYTES;
    static constexpr size_t kOut = VNR_BLAKE2B_OUTBYTES;
    static constexpr int kRounds = 12;
    static constexpr int R1 = 32, R2 = 24, R3 = 16, R4 = 63;
    static constexpr const word *IV = vnr::blake2::kIVb;
    static word load(const void *p) { return vnr::load_le64(p); }
    static void store(void *p, word w) { vnr::store_le64(p, w); }
};

struct S {
    using word = uint32_t;
    using ctx = BLAKE2S_CTX;
    using param = BLAKE2S_PARAM;
    static constexpr size_t kBlock = VNR_BLAKE2S_BLOCKBYTES;
    static constexpr size_t kOut = VNR_BLAKE2S_OUTBYTES;
    static constexpr int kRounds = 10;
    static constexpr int R1 = 16, R2 = 12, R3 = 8, R4 = 7;
    static constexpr word IV[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                   0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    static word load(const void *p) { return vnr::load_le32(p); }
    static void store(void *p, word w) { vnr::store_le32(p, w); }
};

// Copies a salt or personalisation and zero-fills the rest of its field.
template <size_t N>
void set_field(uint8_t (&field)[N], const uint8_t *src, size_t len) {
    if (len != 0) std::memcpy(field, src, len);
    std::memset(field + len, 0, N - len);
}

template <class T>
void param_init(typename T::param *P) {
    std::memset(P, 0, sizeof *P);
    P->digest_length = static_cast<uint8_t>(T::kOut);
    P->fanout = 1;
    P->depth = 1;
}

// Compresses `len` bytes: whole blocks from update, 0 to one block from
// final (the last block counts only its real bytes).  len 0 still
// compresses one block.
template <class T>
void compress(typename T::ctx *c, const uint8_t *blocks, size_t len) {
    using W = typename T::word;
    const W inc = len < T::kBlock ? static_cast<W>(len) : static_cast<W>(T::kBlock);
    do {
        W v[16];
// Message word i of the block (bp: see the rounds).
#define VNR_BLAKE2_M(i) T::load(bp + (i) * sizeof(W))
        c->t[0] += inc;
        if (c->t[0] < inc) c->t[1]++;
        for (int i = 0; i < 8; ++i) {
            v[i] = c->h[i];
            v[i + 8] = T::IV[i];
        }
        v[12] ^= c->t[0];
        v[13] ^= c->t[1];
        v[14] ^= c->f[0];
        v[15] ^= c->f[1];
#define VNR_BLAKE2_G(r, i, a, b, c_, d)                    \
    do {                                                   \
        a = a + b + VNR_BLAKE2_M(kSigma[r][2 * (i)]);      \
        d = vnr::rotr<W>(d ^ a, T::R1);                    \
        c_ = c_ + d;                                       \
        b = vnr::rotr<W>(b ^ c_, T::R2);                   \
        a = a + b + VNR_BLAKE2_M(kSigma[r][2 * (i) + 1]);  \
        d = vnr::rotr<W>(d ^ a, T::R3);                    \
        c_ = c_ + d;                                       \
        b = vnr::rotr<W>(b ^ c_, T::R4);                   \
    } while (0)
#pragma GCC unroll 12
        for (int r = 0; r < T::kRounds; ++r) {
            // The block is read through a pointer the compiler cannot
            // follow from one round to the next: each message word is then
            // loaded where it is added (an operand of the add) rather than
            // copied to the stack once and read back from a spill slot.
            const uint8_t *bp = blocks;
            __asm__ __volatile__("" : "+r"(bp));
            VNR_BLAKE2_G(r, 0, v[0], v[4], v[8], v[12]);
            VNR_BLAKE2_G(r, 1, v[1], v[5], v[9], v[13]);
            VNR_BLAKE2_G(r, 2, v[2], v[6], v[10], v[14]);
            VNR_BLAKE2_G(r, 3, v[3], v[7], v[11], v[15]);
            VNR_BLAKE2_G(r, 4, v[0], v[5], v[10], v[15]);
            VNR_BLAKE2_G(r, 5, v[1], v[6], v[11], v[12]);
            VNR_BLAKE2_G(r, 6, v[2], v[7], v[8], v[13]);
            VNR_BLAKE2_G(r, 7, v[3], v[4], v[9], v[14]);
        }
#undef VNR_BLAKE2_G
#undef VNR_BLAKE2_M
        // The chaining words are read again from the record rather than
        // kept through the rounds, where they would take spill slots.
        __asm__("" ::: "memory");
        for (int i = 0; i < 8; ++i) c->h[i] ^= v[i] ^ v[i + 8];
        blocks += inc;
        len -= inc;
    } while (len != 0);
}

// The context's row: BLAKE2b's was picked at init (a record that final
// wiped takes the portable row), BLAKE2s has one.
inline void compress_row(BLAKE2B_CTX *c, const uint8_t *blocks, size_t len) {
    if (c->path != nullptr)
        c->path->compress(c, blocks, len);
    else
        compress<B>(c, blocks, len);
}
inline void compress_row(BLAKE2S_CTX *c, const uint8_t *blocks, size_t len) { compress<S>(c, blocks, len); }

inline void pick_row(BLAKE2B_CTX *c) { c->path = &vnr::impl_select(kBlake2bPaths)->fns; }
inline void pick_row(BLAKE2S_CTX *) {}

// Sets every field but the buffer, which holds nothing until update
// writes it: no byte of it past buflen is read before final zeroes it.
// (A run-time length memset of the whole record is a string store here,
// slow to start, for every message.)
template <class T>
int init(typename T::ctx *c, const typename T::param *P) {
    c->t[0] = c->t[1] = 0;
    c->f[0] = c->f[1] = 0;
    c->buflen = 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(P);
    for (int i = 0; i < 8; ++i) c->h[i] = T::IV[i] ^ T::load(p + i * sizeof(typename T::word));
    c->outlen = P->digest_length;
    pick_row(c);
    return 1;
}

// Copies n bytes, at most 128, in a few fixed-size moves (overlapping at
// the ends) instead of a library call: 16 bytes a move from 16 bytes up,
// so that the last block is stored at the width its padding reads it.
inline void copy_short(uint8_t *dst, const uint8_t *src, size_t n) {
    if (n >= 16) {
        for (size_t i = 0; i + 16 <= n; i += 16) std::memcpy(dst + i, src + i, 16);
        if (n % 16 != 0) std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n != 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

// What update does once the buffer overflows: the block it completes and
// the whole blocks after it, up to the last (out of line, so that the
// update that only buffers saves no registers).
template <class T>
[[gnu::noinline]] int update_blocks(typename T::ctx *c, const uint8_t *in, size_t n) {
    const size_t fill = T::kBlock - c->buflen;
    if (c->buflen != 0) {
        std::memcpy(c->buf + c->buflen, in, fill);
        compress_row(c, c->buf, T::kBlock);
        c->buflen = 0;
        in += fill;
        n -= fill;
    }
    if (n > T::kBlock) {
        size_t stash = n % T::kBlock;
        if (stash == 0) stash = T::kBlock;
        compress_row(c, in, n - stash);
        in += n - stash;
        n = stash;
    }
    copy_short(c->buf, in, n);
    c->buflen = static_cast<uint32_t>(n);
    return 1;
}

// The last block of the message, complete or not, always stays in the
// buffer: update never compresses a block that might be the last.
template <class T>
int update(typename T::ctx *c, const void *data, size_t n) {
    const uint8_t *in = static_cast<const uint8_t *>(data);
    const size_t at = c->buflen;
    if (n > T::kBlock - at) return update_blocks<T>(c, in, n);
    copy_short(c->buf + at, in, n);
    c->buflen = static_cast<uint32_t>(at + n);
    return 1;
}

template <class T>
int init_key(typename T::ctx *c, const typename T::param *P, const void *key) {
    init<T>(c, P);
    uint8_t block[T::kBlock] = {};
    if (P->key_length != 0) std::memcpy(block, key, P->key_length);
    update<T>(c, block, T::kBlock);
    VELNOR_wipe(block, sizeof block);
    return 1;
}

// Zeroes the buffer past its buflen bytes of message (RFC 7693 section
// 3.3: the last block is padded with zeros) with a few fixed-size stores at
// the width the compression reads (a wide load over narrower fresh stores
// would wait for them to retire), not a memset of a run-time length, a
// call and a string store on every message.  Bytes past buflen may be
// stale (an init after an update that was not finished): they are cleared
// all the same.  The stores taken depend on the message length only.
#if defined(__SSE2__)
// 16 bytes a store: the AVX2 row's loads, and they contain the portable
// row's.  The piece that holds the last message bytes is masked: 16 - k
// bytes into the table below give k bytes of ones.
alignas(32) constexpr uint8_t kKeepMask[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                               0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

template <class T>
void pad_last(typename T::ctx *c) {
    static_assert(T::kBlock == 64 || T::kBlock == 128);
    constexpr size_t kPieces = T::kBlock / 16;
    const size_t n = c->buflen;
    uint8_t *buf = c->buf;
    size_t next = n / 16;  // the first piece not wholly message
    if (const size_t k = n % 16; k != 0) {
        auto *p = reinterpret_cast<__m128i *>(buf + 16 * next);
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kKeepMask + 16 - k));
        _mm_storeu_si128(p, _mm_and_si128(_mm_loadu_si128(p), keep));
        ++next;
    }
    const __m128i zero = _mm_setzero_si128();
    const auto clear = [buf, zero](size_t i) {
        if (i < kPieces) _mm_storeu_si128(reinterpret_cast<__m128i *>(buf + 16 * i), zero);
    };
    // The pieces from `next` on, one store each (a jump into the run).
    switch (next) {
    case 0: clear(0); [[fallthrough]];
    case 1: clear(1); [[fallthrough]];
    case 2: clear(2); [[fallthrough]];
    case 3: clear(3); [[fallthrough]];
    case 4: clear(4); [[fallthrough]];
    case 5: clear(5); [[fallthrough]];
    case 6: clear(6); [[fallthrough]];
    case 7: clear(7); [[fallthrough]];
    default: break;
    }
}
#else
// A word a store, each read, masked to its message bytes and stored back.
template <class T>
void pad_last(typename T::ctx *c) {
    using W = typename T::word;
    constexpr size_t kW = sizeof(W);
    const size_t n = c->buflen;
    for (size_t i = 0; i < T::kBlock / kW; ++i) {
        const size_t at = i * kW;
        const size_t keep = n <= at ? 0 : (n - at < kW ? n - at : kW);
        const W mask = keep == kW ? ~W{0} : (W{1} << (8 * keep)) - 1;
        uint8_t *p = c->buf + at;
        T::store(p, T::load(p) & mask);
    }
}
#endif

// Zeroes the whole record, padding and all, in straight-line 8-byte stores
// (which the compiler may pair): a memset of it is built as a string
// store, slow to start, on every message.  The barrier claims to read the
// record, so the stores stay.
template <class T>
void wipe_state(typename T::ctx *c) {
    static_assert(sizeof *c % 8 == 0);
    static constexpr unsigned char kZero[8] = {};
    unsigned char *p = reinterpret_cast<unsigned char *>(c);
    [p]<size_t... I>(std::index_sequence<I...>) {
        (std::memcpy(p + 8 * I, kZero, 8), ...);
    }(std::make_index_sequence<sizeof *c / 8>{});
    __asm__ __volatile__("" : : "r"(c) : "memory");
}

// An output that is not the whole chaining value (out of line, so that the
// full output keeps a small frame).
template <class T>
[[gnu::noinline]] void put_partial(unsigned char *md, const typename T::ctx *c) {
    using W = typename T::word;
    const size_t outlen = c->outlen;
    uint8_t out[T::kOut] = {};
    for (size_t i = 0; i < (outlen + sizeof(W) - 1) / sizeof(W); ++i) T::store(out + i * sizeof(W), c->h[i]);
    std::memcpy(md, out, outlen);
    VELNOR_wipe(out, sizeof out);
}

template <class T>
int final(unsigned char *md, typename T::ctx *c) {
    using W = typename T::word;
    c->f[0] = ~W{0};
    pad_last<T>(c);
    compress_row(c, c->buf, c->buflen);
    const size_t outlen = c->outlen;
    if (outlen == T::kOut) {
        // The chaining words were just stored one by one: each is read
        // alone (the barrier keeps the compiler from pairing the reads into
        // wider loads) and stored in little-endian order.
        for (size_t i = 0; i < T::kOut / sizeof(W); ++i) {
            W w = c->h[i];
            __asm__("" : "+r"(w));
            T::store(md + i * sizeof(W), w);
        }
    } else {
        put_partial<T>(md, c);
    }
    wipe_state<T>(c);
    return 1;
}

}  // namespace

void vnr_blake2b_compress_generic(BLAKE2B_CTX *c, const uint8_t *blocks, size_t len) { compress<B>(c, blocks, len); }

void vnr_blake2b_param_init(BLAKE2B_PARAM *P) { param_init<B>(P); }
void vnr_blake2b_param_set_digest_length(BLAKE2B_PARAM *P, uint8_t outlen) { P->digest_length = outlen; }
void vnr_blake2b_param_set_key_length(BLAKE2B_PARAM *P, uint8_t keylen) { P->key_length = keylen; }
void vnr_blake2b_param_set_personal(BLAKE2B_PARAM *P, const uint8_t *personal, size_t len) {
    set_field(P->personal, personal, len);
}
void vnr_blake2b_param_set_salt(BLAKE2B_PARAM *P, const uint8_t *salt, size_t len) { set_field(P->salt, salt, len); }
int vnr_blake2b_init(BLAKE2B_CTX *c, const BLAKE2B_PARAM *P) { return init<B>(c, P); }
int vnr_blake2b_init_key(BLAKE2B_CTX *c, const BLAKE2B_PARAM *P, const void *key) { return init_key<B>(c, P, key); }
int vnr_blake2b_update(BLAKE2B_CTX *c, const void *data, size_t len) { return update<B>(c, data, len); }
int vnr_blake2b_final(unsigned char *md, BLAKE2B_CTX *c) { return final<B>(md, c); }

void vnr_blake2s_param_init(BLAKE2S_PARAM *P) { param_init<S>(P); }
void vnr_blake2s_param_set_digest_length(BLAKE2S_PARAM *P, uint8_t outlen) { P->digest_length = outlen; }
void vnr_blake2s_param_set_key_length(BLAKE2S_PARAM *P, uint8_t keylen) { P->key_length = keylen; }
void vnr_blake2s_param_set_personal(BLAKE2S_PARAM *P, const uint8_t *personal, size_t len) {
    set_field(P->personal, personal, len);
}
void vnr_blake2s_param_set_salt(BLAKE2S_PARAM *P, const uint8_t *salt, size_t len) { set_field(P->salt, salt, len); }
int vnr_blake2s_init(BLAKE2S_CTX *c, const BLAKE2S_PARAM *P) { return init<S>(c, P); }
int vnr_blake2s_init_key(BLAKE2S_CTX *c, const BLAKE2S_PARAM *P, const void *key) { return init_key<S>(c, P, key); }
int vnr_blake2s_update(BLAKE2S_CTX *c, const void *data, size_t len) { return update<S>(c, data, len); }
int vnr_blake2s_final(unsigned char *md, BLAKE2S_CTX *c) { return final<S>(md, c); }
