// The SM4 block cipher of GB/T 32907-2016.
//
// The 24 middle rounds use four word tables Tk[x] = L(S(x) << (24 - 8k)),
// so that a round costs four lookups; the first and last four rounds,
// which see the key most directly, go through the 256-byte S-box alone.
//
// Not constant time: S-box and table look-ups indexed by key and data.

#include "internal/sm4.h"
#include "internal/endian.h"
#include "internal/mem.h"

namespace {

constexpr uint8_t kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

constexpr uint32_t kFK[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

constexpr uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t linear(uint32_t b) { return b ^ rol(b, 2) ^ rol(b, 10) ^ rol(b, 18) ^ rol(b, 24); }
constexpr uint32_t linear_key(uint32_t b) { return b ^ rol(b, 13) ^ rol(b, 23); }

constexpr uint32_t tau(uint32_t x) {
    return (uint32_t{kSbox[x >> 24]} << 24) | (uint32_t{kSbox[(x >> 16) & 0xff]} << 16) |
           (uint32_t{kSbox[(x >> 8) & 0xff]} << 8) | kSbox[x & 0xff];
}

// CK(i): bytes 28i + 7j modulo 256, j = 0 to 3, most significant first.
constexpr uint32_t ck(int i) {
    uint32_t v = 0;
    for (int j = 0; j < 4; ++j) v = (v << 8) | static_cast<uint8_t>(28 * i + 7 * j);
    return v;
}

struct Tables {
    uint32_t t[4][256];
};

constexpr Tables make_tables() {
    Tables t{};
    for (int k = 0; k < 4; ++k)
        for (int x = 0; x < 256; ++x) t.t[k][x] = linear(uint32_t{kSbox[x]} << (24 - 8 * k));
    return t;
}

constexpr Tables kT = make_tables();

inline uint32_t t_sbox(uint32_t x) { return linear(tau(x)); }
inline uint32_t t_table(uint32_t x) {
    return kT.t[0][x >> 24] ^ kT.t[1][(x >> 16) & 0xff] ^ kT.t[2][(x >> 8) & 0xff] ^ kT.t[3][x & 0xff];
}

// Four rounds in place on the state words, with round keys k[0..3] taken
// at steps of dir (1 forwards, -1 backwards).
template <uint32_t (*T)(uint32_t)>
inline void rounds4(uint32_t &b0, uint32_t &b1, uint32_t &b2, uint32_t &b3, const uint32_t *k, int dir) {
    b0 ^= T(b1 ^ b2 ^ b3 ^ k[0]);
    b1 ^= T(b0 ^ b2 ^ b3 ^ k[dir]);
    b2 ^= T(b0 ^ b1 ^ b3 ^ k[2 * dir]);
    b3 ^= T(b0 ^ b1 ^ b2 ^ k[3 * dir]);
}

// The 32 rounds with round keys rk[first], rk[first + dir], ...
inline void crypt(const uint8_t *in, uint8_t *out, const uint32_t *rk, int first, int dir) {
    uint32_t b0 = vnr::load_be32(in), b1 = vnr::load_be32(in + 4), b2 = vnr::load_be32(in + 8),
             b3 = vnr::load_be32(in + 12);
    const uint32_t *k = rk + first;
    rounds4<t_sbox>(b0, b1, b2, b3, k, dir);
    for (int r = 4; r < 28; r += 4) rounds4<t_table>(b0, b1, b2, b3, k + r * dir, dir);
    rounds4<t_sbox>(b0, b1, b2, b3, k + 28 * dir, dir);
    vnr::store_be32(out, b3);
    vnr::store_be32(out + 4, b2);
    vnr::store_be32(out + 8, b1);
    vnr::store_be32(out + 12, b0);
}

}  // namespace

namespace {

// Out of line: the compiler keeps temporaries of the schedule in spill
// slots of this frame, which its caller burns.
[[gnu::noinline]] void expand_key(const uint8_t *key, SM4_KEY *ks) {
    // The running words K(i)..K(i+3) (GB/T 32907 section 7.3) in memory
    // that is wiped, so that no spill of them outlives the call.
    uint32_t k[4];
    vnr_wipe_guard wipe(k, sizeof k);
    for (int j = 0; j < 4; ++j) k[j] = vnr::load_be32(key + 4 * j) ^ kFK[j];
    for (int i = 0; i < SM4_KEY_SCHEDULE; i += 4) {
        k[0] ^= linear_key(tau(k[1] ^ k[2] ^ k[3] ^ ck(i)));
        k[1] ^= linear_key(tau(k[2] ^ k[3] ^ k[0] ^ ck(i + 1)));
        k[2] ^= linear_key(tau(k[3] ^ k[0] ^ k[1] ^ ck(i + 2)));
        k[3] ^= linear_key(tau(k[0] ^ k[1] ^ k[2] ^ ck(i + 3)));
        for (int j = 0; j < 4; ++j) ks->rk[i + j] = k[j];
    }
}

}  // namespace

int vnr_sm4_set_key(const uint8_t *key, SM4_KEY *ks) {
    expand_key(key, ks);
    vnr_burn_stack();
    return 1;
}

void vnr_sm4_encrypt(const uint8_t *in, uint8_t *out, const void *ks) {
    crypt(in, out, static_cast<const SM4_KEY *>(ks)->rk, 0, 1);
}

void vnr_sm4_decrypt(const uint8_t *in, uint8_t *out, const void *ks) {
    crypt(in, out, static_cast<const SM4_KEY *>(ks)->rk, 31, -1);
}
