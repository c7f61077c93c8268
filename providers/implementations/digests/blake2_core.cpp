// The BLAKE2b and BLAKE2s cores (RFC 7693): one implementation over the two
// variants' word size, block size, rounds, rotations and initial values.

#include "internal/blake2.h"

#include "dravik/crypto.h"
#include "internal/endian.h"

#include <cstring>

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
        W m[16], v[16];
        for (int i = 0; i < 16; ++i) m[i] = T::load(blocks + i * sizeof(W));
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
#define VNR_BLAKE2_G(r, i, a, b, c_, d)                        \
    do {                                                       \
        a = a + b + m[kSigma[r][2 * (i)]];                     \
        d = vnr::rotr<W>(d ^ a, T::R1);                        \
        c_ = c_ + d;                                           \
        b = vnr::rotr<W>(b ^ c_, T::R2);                       \
        a = a + b + m[kSigma[r][2 * (i) + 1]];                 \
        d = vnr::rotr<W>(d ^ a, T::R3);                        \
        c_ = c_ + d;                                           \
        b = vnr::rotr<W>(b ^ c_, T::R4);                       \
    } while (0)
#pragma GCC unroll 12
        for (int r = 0; r < T::kRounds; ++r) {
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

// The last block of the message, complete or not, always stays in the
// buffer: update never compresses a block that might be the last.
template <class T>
int update(typename T::ctx *c, const void *data, size_t n) {
    const uint8_t *in = static_cast<const uint8_t *>(data);
    const size_t fill = T::kBlock - c->buflen;
    if (n > fill) {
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
    }
    if (n != 0) std::memcpy(c->buf + c->buflen, in, n);
    c->buflen += static_cast<uint32_t>(n);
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

template <class T>
int final(unsigned char *md, typename T::ctx *c) {
    using W = typename T::word;
    c->f[0] = ~W{0};
    // Out of line: inlined, a memset of a run-time length is a string
    // store, slow to start.
    VELNOR_wipe(c->buf + c->buflen, T::kBlock - c->buflen);
    compress_row(c, c->buf, c->buflen);
    const size_t outlen = c->outlen;
    if (outlen % sizeof(W) == 0) {
        for (size_t i = 0; i < outlen / sizeof(W); ++i) T::store(md + i * sizeof(W), c->h[i]);
    } else {
        uint8_t out[T::kOut] = {};
        for (size_t i = 0; i < (outlen + sizeof(W) - 1) / sizeof(W); ++i) T::store(out + i * sizeof(W), c->h[i]);
        std::memcpy(md, out, outlen);
        VELNOR_wipe(out, sizeof out);
    }
    VELNOR_wipe(c, sizeof *c);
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
