// BLAKE2b and BLAKE2s (RFC 7693), sequential mode, with the full parameter
// block and keyed hashing.  Nothing here checks lengths: the digest length
// must lie in 1 to the maximum, the key length of a keyed init in 1 to the
// maximum key length, salt and personalisation within their fields.
#pragma once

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

struct BLAKE2B_CTX {
    uint64_t h[8];
    uint64_t t[2];  // byte counter, low word first
    uint64_t f[2];  // f[0] all ones for the last block
    uint8_t buf[VNR_BLAKE2B_BLOCKBYTES];
    uint32_t buflen;
    uint32_t outlen;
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
