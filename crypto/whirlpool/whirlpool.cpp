// Whirlpool (ISO/IEC 10118-3; the 2003 version with its published tables):
// a 512-bit Miyaguchi-Preneel hash over the dedicated block cipher W, with a
// state that accepts input of any bit length.
//
// The table of pre-rotated rows is built at compile time from the cipher's
// definition: the S-box from its three 4-bit mini-boxes, the rows from the
// circulant matrix cir(1, 1, 4, 1, 8, 5, 2, 9) over GF(2^8) modulo
// x^8 + x^4 + x^3 + x^2 + 1.

#include "dravik/whirlpool.h"

#include "dravik/crypto.h"
#include "internal/area.h"
#include "internal/endian.h"
#include "internal/hash_oneshot.h"
#include "internal/whirlpool.h"

#include <cstring>

namespace {

constexpr int kRounds = 10;

struct Tables {
    uint64_t C[256][8];      // C[x][j]: S[x] times row j of the matrix, byte 0 first
    uint64_t rc[kRounds];    // round constants: row 0 of each round key's constant
};

constexpr unsigned gf_mul(unsigned a, unsigned b) {
    unsigned r = 0;
    while (b != 0) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x100) a ^= 0x11d;
        b >>= 1;
    }
    return r;
}

constexpr Tables make_tables() {
    constexpr unsigned char E[16] = {0x1, 0xb, 0x9, 0xc, 0xd, 0x6, 0xf, 0x3, 0xe, 0x8, 0x7, 0x4, 0xa, 0x2, 0x5, 0x0};
    constexpr unsigned char R[16] = {0x7, 0xc, 0xb, 0xd, 0xe, 0x4, 0x9, 0xf, 0x6, 0x3, 0x8, 0xa, 0x2, 0x5, 0x1, 0x0};
    constexpr unsigned char c[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    unsigned char Einv[16] = {};
    for (unsigned i = 0; i < 16; ++i) Einv[E[i]] = static_cast<unsigned char>(i);
    unsigned char S[256] = {};
    for (unsigned u = 0; u < 256; ++u) {
        const unsigned a = E[u >> 4], b = Einv[u & 15], r = R[a ^ b];
        S[u] = static_cast<unsigned char>((E[a ^ r] << 4) | Einv[b ^ r]);
    }
    Tables t{};
    for (unsigned x = 0; x < 256; ++x) {
        uint64_t row0 = 0;
        for (unsigned k = 0; k < 8; ++k) row0 = (row0 << 8) | gf_mul(S[x], c[k]);
        for (unsigned j = 0; j < 8; ++j) t.C[x][j] = j == 0 ? row0 : (row0 >> (8 * j)) | (row0 << (64 - 8 * j));
    }
    for (int r = 0; r < kRounds; ++r) {
        uint64_t w = 0;
        for (int j = 0; j < 8; ++j) w = (w << 8) | S[8 * r + j];
        t.rc[r] = w;
    }
    return t;
}

constexpr Tables kT = make_tables();
static_assert(kT.rc[0] == 0x1823c6e887b8014full);

inline unsigned byte_of(uint64_t row, int j) { return static_cast<unsigned>(row >> (56 - 8 * j)) & 0xff; }

// One round's linear layer over the non-linear layer: row i of the result
// draws byte j from row (i - j) mod 8 (the cyclic column shift).
inline void rho(uint64_t out[8], const uint64_t in[8]) {
    for (int i = 0; i < 8; ++i) {
        uint64_t v = 0;
        for (int j = 0; j < 8; ++j) v ^= kT.C[byte_of(in[(i - j) & 7], j)][j];
        out[i] = v;
    }
}

}  // namespace

// The Miyaguchi-Preneel compression over consecutive 64-byte blocks.
void whirlpool_block(WHIRLPOOL_CTX *ctx, const void *in, size_t blocks) {
    const unsigned char *p = static_cast<const unsigned char *>(in);
    uint64_t H[8];
    for (int i = 0; i < 8; ++i) H[i] = vnr::load_be64(ctx->h.c + 8 * i);
    while (blocks--) {
        uint64_t M[8], K[8], S[8], T[8];
        for (int i = 0; i < 8; ++i) {
            M[i] = vnr::load_be64(p + 8 * i);
            K[i] = H[i];
            S[i] = H[i] ^ M[i];
        }
        for (int r = 0; r < kRounds; ++r) {
            rho(T, K);
            T[0] ^= kT.rc[r];
            std::memcpy(K, T, sizeof K);
            rho(T, S);
            for (int i = 0; i < 8; ++i) S[i] = T[i] ^ K[i];
        }
        for (int i = 0; i < 8; ++i) H[i] ^= S[i] ^ M[i];
        p += 64;
    }
    for (int i = 0; i < 8; ++i) vnr::store_be64(ctx->h.c + 8 * i, H[i]);
}

extern "C" {

int WHIRLPOOL_Init(WHIRLPOOL_CTX *c) {
    std::memset(c, 0, sizeof *c);
    return 1;
}

void WHIRLPOOL_BitUpdate(WHIRLPOOL_CTX *c, const void *data, size_t bits) {
    const unsigned char *inp = static_cast<const unsigned char *>(data);
    // The 256-bit length, low word first.
    uint64_t carry = bits;
    for (int n = 0; carry != 0 && n < 8; ++n) {
        const uint64_t s = static_cast<uint64_t>(c->bitlen[n]) + carry;
        c->bitlen[n] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    if (bits == 0) return;

    // gap: the high bits of the first input byte that are not part of the
    // string; rem: the bits already held in the buffer's partial byte.
    unsigned gap = static_cast<unsigned>((8 - bits % 8) % 8);
    size_t bitoff = c->bitoff;

    if (gap != 0 && bitoff % 8 == gap) {
        // The first byte exactly completes the partial byte; input and
        // buffer are byte-aligned afterwards.
        const unsigned take = 8 - gap;
        c->data[bitoff / 8] |= static_cast<unsigned char>(*inp & ((1u << take) - 1));
        ++inp;
        bits -= take;
        bitoff += take;
        if (bitoff == WHIRLPOOL_BBLOCK) {
            whirlpool_block(c, c->data, 1);
            bitoff = 0;
        }
        gap = 0;
    }

    if (gap == 0 && bitoff % 8 == 0) {
        while (bits != 0) {
            if (bitoff == 0 && bits >= WHIRLPOOL_BBLOCK) {
                // Whole blocks straight from the input.
                const size_t n = bits / WHIRLPOOL_BBLOCK;
                whirlpool_block(c, inp, n);
                inp += n * 64;
                bits -= n * WHIRLPOOL_BBLOCK;
            } else if (bits >= WHIRLPOOL_BBLOCK - bitoff) {
                const size_t take = (WHIRLPOOL_BBLOCK - bitoff) / 8;
                std::memcpy(c->data + bitoff / 8, inp, take);
                inp += take;
                bits -= take * 8;
                whirlpool_block(c, c->data, 1);
                bitoff = 0;
            } else {
                std::memcpy(c->data + bitoff / 8, inp, bits / 8);
                bitoff += bits;
                bits = 0;
            }
        }
        c->bitoff = static_cast<uint32_t>(bitoff);
        return;
    }

    // Bit path: eight message bits at a time (the current byte shifted left
    // by gap, joined by the top gap bits of the next), then the last one to
    // eight, each placed at bitoff with any low bits carried into the next
    // byte of the buffer (or, past the block's end, the new block's first).
    while (bits != 0) {
        unsigned n, b;
        if (bits > 8) {
            n = 8;
            b = ((inp[0] << gap) | (gap != 0 ? inp[1] >> (8 - gap) : 0)) & 0xff;
        } else {
            n = static_cast<unsigned>(bits);
            b = (inp[0] << gap) & 0xff;
        }
        const unsigned rem = static_cast<unsigned>(bitoff % 8);
        const size_t byteoff = bitoff / 8;
        if (rem == 0)
            c->data[byteoff] = static_cast<unsigned char>(b);
        else
            c->data[byteoff] |= static_cast<unsigned char>(b >> rem);
        bitoff += n;
        if (bitoff >= WHIRLPOOL_BBLOCK) {
            whirlpool_block(c, c->data, 1);
            bitoff -= WHIRLPOOL_BBLOCK;
            if (bitoff != 0) c->data[0] = static_cast<unsigned char>(b << (8 - rem));
        } else if (rem != 0 && rem + n > 8) {
            c->data[byteoff + 1] = static_cast<unsigned char>(b << (8 - rem));
        }
        ++inp;
        bits -= n;
    }
    c->bitoff = static_cast<uint32_t>(bitoff);
}

int WHIRLPOOL_Update(WHIRLPOOL_CTX *c, const void *data, size_t bytes) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    // Every bit count passed stays within 32 bits.
    constexpr size_t kChunk = size_t{1} << 28;
    while (bytes >= kChunk) {
        WHIRLPOOL_BitUpdate(c, p, kChunk * 8);
        p += kChunk;
        bytes -= kChunk;
    }
    if (bytes != 0) WHIRLPOOL_BitUpdate(c, p, bytes * 8);
    return 1;
}

// Appends the 1 bit, pads to 256 bits short of a block and appends the
// 256-bit length big-endian.  With an output the digest is copied and the
// whole state wiped; without one the state is finished and 0 returned.
int WHIRLPOOL_Final(unsigned char *md, WHIRLPOOL_CTX *c) {
    const size_t bitoff = c->bitoff;
    size_t byteoff = bitoff / 8;
    if (bitoff % 8 == 0)
        c->data[byteoff] = 0x80;
    else
        c->data[byteoff] |= static_cast<unsigned char>(0x80 >> (bitoff % 8));
    ++byteoff;
    if (byteoff > 64 - WHIRLPOOL_COUNTER) {
        if (byteoff < 64) std::memset(c->data + byteoff, 0, 64 - byteoff);
        whirlpool_block(c, c->data, 1);
        byteoff = 0;
    }
    std::memset(c->data + byteoff, 0, 64 - WHIRLPOOL_COUNTER - byteoff);
    for (int i = 0; i < 8; ++i) vnr::store_be32(c->data + 60 - 4 * i, c->bitlen[i]);
    whirlpool_block(c, c->data, 1);
    if (md == nullptr) return 0;
    std::memcpy(md, c->h.c, WHIRLPOOL_DIGEST_LENGTH);
    VELNOR_wipe(c, sizeof *c);
    return 1;
}

unsigned char *WHIRLPOOL(const void *data, size_t bytes, unsigned char *md) {
    return vnr_hash_oneshot<WHIRLPOOL_CTX, void, WHIRLPOOL_Init, WHIRLPOOL_Update, WHIRLPOOL_Final>(
        data, bytes, md, vnr_g().hash.whirlpool_md);
}

}  // extern "C"
