// BLAKE2b and BLAKE2s (RFC 7693), sequential mode, with the full parameter
// block and keyed hashing.  Nothing here checks lengths: the digest length
// must lie in 1 to the maximum, the key length of a keyed init in 1 to the
// maximum key length, salt and personalisation within their fields.
#pragma once

#include "internal/cpu_caps.h"

#include <cstddef>
#include <cstdint>

#define VNR_BLAKE2B_BLOCKBYTES 128
#define VNR_BLAKE2B_OUTBYTES 64
#define VNR_BLAKE2B_KEYBYTES 64
#define VNR_BLAKE2B_SALTBYTES 16
#define VNR_BLAKE2B_PERSONALBYTES 16
#define VNR_BLAKE2S_BLOCKBYTES 64
#define VNR_BLAKE2S_OUTBYTES 32
#define VNR_BLAKE2S_KEYBYTES 32
#define VNR_BLAKE2S_SALTBYTES 8
#define VNR_BLAKE2S_PERSONALBYTES 8

// The parameter blocks, byte for byte as RFC 7693 lays them out
// (multi-byte fields little-endian).
struct BLAKE2B_PARAM {
    uint8_t digest_length;
    uint8_t key_length;
    uint8_t fanout;
    uint8_t depth;
    uint8_t leaf_length[4];
    uint8_t node_offset[8];
    uint8_t node_depth;
    uint8_t inner_length;
    uint8_t reserved[14];
    uint8_t salt[VNR_BLAKE2B_SALTBYTES];
    uint8_t personal[VNR_BLAKE2B_PERSONALBYTES];
};
struct BLAKE2S_PARAM {
    uint8_t digest_length;
    uint8_t key_length;
    uint8_t fanout;
    uint8_t depth;
    uint8_t leaf_length[4];
    uint8_t node_offset[6];
    uint8_t node_depth;
    uint8_t inner_length;
    uint8_t salt[VNR_BLAKE2S_SALTBYTES];
    uint8_t personal[VNR_BLAKE2S_PERSONALBYTES];
};
static_assert(sizeof(BLAKE2B_PARAM) == 64 && sizeof(BLAKE2S_PARAM) == 32);

struct BLAKE2B_CTX;

// The code paths of the BLAKE2b compression function: `len` bytes of whole
// blocks from update, or 0 to one block from final (the last block counts
// only its real bytes; len 0 still compresses one block).  A context picks
// its row once, at init, by the opener's capabilities.
struct vnr_blake2b_path {
    void (*compress)(BLAKE2B_CTX *c, const uint8_t *blocks, size_t len);
};

struct BLAKE2B_CTX {
    uint64_t h[8];
    uint64_t t[2];  // byte counter, low word first
    uint64_t f[2];  // f[0] all ones for the last block
    uint8_t buf[VNR_BLAKE2B_BLOCKBYTES];
    uint32_t buflen;
    uint32_t outlen;
    const vnr_blake2b_path *path;  // set by init
};
struct BLAKE2S_CTX {
    uint32_t h[8];
    uint32_t t[2];
    uint32_t f[2];
    uint8_t buf[VNR_BLAKE2S_BLOCKBYTES];
    uint32_t buflen;
    uint32_t outlen;
};

void vnr_blake2b_param_init(BLAKE2B_PARAM *P);
void vnr_blake2b_param_set_digest_length(BLAKE2B_PARAM *P, uint8_t outlen);
void vnr_blake2b_param_set_key_length(BLAKE2B_PARAM *P, uint8_t keylen);
void vnr_blake2b_param_set_personal(BLAKE2B_PARAM *P, const uint8_t *personal, size_t length);
void vnr_blake2b_param_set_salt(BLAKE2B_PARAM *P, const uint8_t *salt, size_t length);
int vnr_blake2b_init(BLAKE2B_CTX *c, const BLAKE2B_PARAM *P);
int vnr_blake2b_init_key(BLAKE2B_CTX *c, const BLAKE2B_PARAM *P, const void *key);
int vnr_blake2b_update(BLAKE2B_CTX *c, const void *data, size_t datalen);
// Writes the parameter block's digest length and wipes the state.
int vnr_blake2b_final(unsigned char *md, BLAKE2B_CTX *c);

void vnr_blake2s_param_init(BLAKE2S_PARAM *P);
void vnr_blake2s_param_set_digest_length(BLAKE2S_PARAM *P, uint8_t outlen);
void vnr_blake2s_param_set_key_length(BLAKE2S_PARAM *P, uint8_t keylen);
void vnr_blake2s_param_set_personal(BLAKE2S_PARAM *P, const uint8_t *personal, size_t length);
void vnr_blake2s_param_set_salt(BLAKE2S_PARAM *P, const uint8_t *salt, size_t length);
int vnr_blake2s_init(BLAKE2S_CTX *c, const BLAKE2S_PARAM *P);
int vnr_blake2s_init_key(BLAKE2S_CTX *c, const BLAKE2S_PARAM *P, const void *key);
int vnr_blake2s_update(BLAKE2S_CTX *c, const void *data, size_t datalen);
int vnr_blake2s_final(unsigned char *md, BLAKE2S_CTX *c);

void vnr_blake2b_compress_generic(BLAKE2B_CTX *c, const uint8_t *blocks, size_t len);
#if defined(__x86_64__)
// The four G functions of a column or diagonal step at once on 256-bit rows.
void vnr_blake2b_compress_avx2(BLAKE2B_CTX *c, const uint8_t *blocks, size_t len);
#endif

inline constexpr vnr::impl<vnr_blake2b_path> kBlake2bPaths[] = {
#if defined(__x86_64__)
    // On a six-ALU core the portable row's four G functions a step run side
    // by side and outrun the AVX2 row, which waits on one chain of each
    // step's adds, XORs and rotations (some 1.25 against 0.64 GB/s on Zen 5).
    {VNR_CAP_X86_WIDE_ALU, {vnr_blake2b_compress_generic}, "scalar-wide"},
    {VNR_CAP_X86_AVX2, {vnr_blake2b_compress_avx2}, "avx2"},
#endif
    {0, {vnr_blake2b_compress_generic}, "generic"},
};
static_assert(vnr::impl_table_ok(kBlake2bPaths));

// The message schedule (RFC 7693 section 2.7, rounds 10 and 11 repeating 0
// and 1) and BLAKE2b's initial values (section 2.6), for every row.
namespace vnr::blake2 {
inline constexpr unsigned char kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},  //
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},  //
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},  //
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},  //
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},  //
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},  //
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},  //
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},  //
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},  //
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},  //
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},  //
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};
alignas(32) inline constexpr uint64_t kIVb[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                                 0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                                 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
}  // namespace vnr::blake2

// The two variants' sizes and operations under one set of names, for code
// written once over both.
namespace vnr::blake2 {
struct b {
    using ctx = BLAKE2B_CTX;
    using param = BLAKE2B_PARAM;
    static constexpr size_t kBlock = VNR_BLAKE2B_BLOCKBYTES, kOut = VNR_BLAKE2B_OUTBYTES,
                            kKey = VNR_BLAKE2B_KEYBYTES, kSalt = VNR_BLAKE2B_SALTBYTES,
                            kPersonal = VNR_BLAKE2B_PERSONALBYTES;
    static constexpr auto param_init = vnr_blake2b_param_init;
    static constexpr auto set_digest_length = vnr_blake2b_param_set_digest_length;
    static constexpr auto set_key_length = vnr_blake2b_param_set_key_length;
    static constexpr auto set_personal = vnr_blake2b_param_set_personal;
    static constexpr auto set_salt = vnr_blake2b_param_set_salt;
    static constexpr auto init = vnr_blake2b_init;
    static constexpr auto init_key = vnr_blake2b_init_key;
    static constexpr auto update = vnr_blake2b_update;
    static constexpr auto final = vnr_blake2b_final;
};
struct s {
    using ctx = BLAKE2S_CTX;
    using param = BLAKE2S_PARAM;
    static constexpr size_t kBlock = VNR_BLAKE2S_BLOCKBYTES, kOut = VNR_BLAKE2S_OUTBYTES,
                            kKey = VNR_BLAKE2S_KEYBYTES, kSalt = VNR_BLAKE2S_SALTBYTES,
                            kPersonal = VNR_BLAKE2S_PERSONALBYTES;
    static constexpr auto param_init = vnr_blake2s_param_init;
    static constexpr auto set_digest_length = vnr_blake2s_param_set_digest_length;
    static constexpr auto set_key_length = vnr_blake2s_param_set_key_length;
    static constexpr auto set_personal = vnr_blake2s_param_set_personal;
    static constexpr auto set_salt = vnr_blake2s_param_set_salt;
    static constexpr auto init = vnr_blake2s_init;
    static constexpr auto init_key = vnr_blake2s_init_key;
    static constexpr auto update = vnr_blake2s_update;
    static constexpr auto final = vnr_blake2s_final;
};
}  // namespace vnr::blake2
