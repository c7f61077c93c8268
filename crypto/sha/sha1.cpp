// SHA-1 (FIPS 180-4 section 6.1) over the 32-bit block-hash framework, the
// one-shot that needs no fetch, and the SSL 3.0 master-secret control.
//
// Constant time: in the data.

#include "internal/area.h"
#include "internal/endian.h"
#include "internal/hash_oneshot.h"
#include "internal/md32.h"
#include "internal/mem.h"
#include "internal/sha.h"
#include "sha_path.h"

#include <cstring>

namespace {

using vnr::rotl;

constexpr uint32_t kSha1Init[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u};

inline uint32_t f_ch(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t f_par(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t f_maj(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

}  // namespace

// The 80 rounds, with the message schedule kept in a ring of 16 words.
void sha1_block_generic(uint32_t h[5], const unsigned char *p, size_t blocks) {
    uint32_t W[16];
    while (blocks--) {
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
#define VNR_SHA1_X(i) (W[(i) & 15] = rotl(W[((i) + 13) & 15] ^ W[((i) + 8) & 15] ^ W[((i) + 2) & 15] ^ W[(i) & 15], 1))
#define VNR_SHA1_R(a, b, c, d, e, f, k, w)           \
    do {                                             \
        e += rotl(a, 5) + f(b, c, d) + (k) + (w);    \
        b = rotl(b, 30);                             \
    } while (0)
#define VNR_SHA1_R5(i, f, k, W_)                     \
    VNR_SHA1_R(a, b, c, d, e, f, k, W_((i) + 0));    \
    VNR_SHA1_R(e, a, b, c, d, f, k, W_((i) + 1));    \
    VNR_SHA1_R(d, e, a, b, c, f, k, W_((i) + 2));    \
    VNR_SHA1_R(c, d, e, a, b, f, k, W_((i) + 3));    \
    VNR_SHA1_R(b, c, d, e, a, f, k, W_((i) + 4))
#define VNR_SHA1_LOAD(i) (W[i] = vnr::load_be32(p + 4 * (i)))
        VNR_SHA1_R5(0, f_ch, 0x5a827999u, VNR_SHA1_LOAD);
        VNR_SHA1_R5(5, f_ch, 0x5a827999u, VNR_SHA1_LOAD);
        VNR_SHA1_R5(10, f_ch, 0x5a827999u, VNR_SHA1_LOAD);
        VNR_SHA1_R(a, b, c, d, e, f_ch, 0x5a827999u, VNR_SHA1_LOAD(15));
        VNR_SHA1_R(e, a, b, c, d, f_ch, 0x5a827999u, VNR_SHA1_X(16));
        VNR_SHA1_R(d, e, a, b, c, f_ch, 0x5a827999u, VNR_SHA1_X(17));
        VNR_SHA1_R(c, d, e, a, b, f_ch, 0x5a827999u, VNR_SHA1_X(18));
        VNR_SHA1_R(b, c, d, e, a, f_ch, 0x5a827999u, VNR_SHA1_X(19));
        VNR_SHA1_R5(20, f_par, 0x6ed9eba1u, VNR_SHA1_X);
        VNR_SHA1_R5(25, f_par, 0x6ed9eba1u, VNR_SHA1_X);
        VNR_SHA1_R5(30, f_par, 0x6ed9eba1u, VNR_SHA1_X);
        VNR_SHA1_R5(35, f_par, 0x6ed9eba1u, VNR_SHA1_X);
        VNR_SHA1_R5(40, f_maj, 0x8f1bbcdcu, VNR_SHA1_X);
        VNR_SHA1_R5(45, f_maj, 0x8f1bbcdcu, VNR_SHA1_X);
        VNR_SHA1_R5(50, f_maj, 0x8f1bbcdcu, VNR_SHA1_X);
        VNR_SHA1_R5(55, f_maj, 0x8f1bbcdcu, VNR_SHA1_X);
        VNR_SHA1_R5(60, f_par, 0xca62c1d6u, VNR_SHA1_X);
        VNR_SHA1_R5(65, f_par, 0xca62c1d6u, VNR_SHA1_X);
        VNR_SHA1_R5(70, f_par, 0xca62c1d6u, VNR_SHA1_X);
        VNR_SHA1_R5(75, f_par, 0xca62c1d6u, VNR_SHA1_X);
#undef VNR_SHA1_LOAD
#undef VNR_SHA1_R5
#undef VNR_SHA1_R
#undef VNR_SHA1_X
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        p += 64;
    }
}

const vnr_sha32_path &vnr_sha1_path(void) { return vnr::sha::path(kSha1Paths); }

void sha1_block_data_order(SHA_CTX *ctx, const void *in, size_t blocks) {
    vnr_sha1_path().block(ctx->h, static_cast<const unsigned char *>(in), blocks);
}

int vnr_sha1_update(SHA_CTX *c, const vnr_sha32_path *p, const void *data, size_t len) {
    return vnr::md32::update(c, data, len, vnr::sha::block_of<SHA_CTX>(p, kSha1Paths));
}

int vnr_sha1_final(unsigned char *md, SHA_CTX *c, const vnr_sha32_path *p) {
    const int ok = vnr::md32::final<true>(md, c, vnr::sha::block_of<SHA_CTX>(p, kSha1Paths));
    // The compression functions leave message words and working state in
    // their frames; a message may be key-derived (HMAC's pad blocks), so
    // the stack they used is burnt once per message, here (the depth the
    // row names).
    vnr_sha_burn(p);
    return ok;
}

extern "C" {

int SHA1_Init(SHA_CTX *c) { return vnr::md32::init(c, kSha1Init); }

int SHA1_Update(SHA_CTX *c, const void *data, size_t len) { return vnr_sha1_update(c, nullptr, data, len); }

void SHA1_Transform(SHA_CTX *c, const unsigned char *block) { sha1_block_data_order(c, block, 1); }

int SHA1_Final(unsigned char *md, SHA_CTX *c) { return vnr_sha1_final(md, c, nullptr); }

}  // extern "C"

unsigned char *vnr_sha1(const unsigned char *data, size_t len, unsigned char *md) {
    return vnr_hash_oneshot<SHA_CTX, void, SHA1_Init, SHA1_Update, SHA1_Final>(data, len, md,
                                                                             vnr_g().hash.vnr_sha1_md);
}

// SSL 3.0's handshake hash ends SHA-1(secret || pad2 || SHA-1(messages ||
// secret || pad1)) with 40 pad bytes; this feeds everything but the final
// block so that the caller's next SHA1_Final yields it.
int vnr_sha1_ctrl(SHA_CTX *c, int cmd, int len, void *secret) {
    if (cmd != VNR_CTRL_SSL3_MASTER_SECRET) return -2;
    if (c == nullptr || len != 48) return 0;
    unsigned char pad[40];
    unsigned char inner[SHA_DIGEST_LENGTH];
    vnr_wipe_guard wipe(inner, sizeof inner);
    std::memset(pad, 0x36, sizeof pad);
    if (!SHA1_Update(c, secret, 48) || !SHA1_Update(c, pad, sizeof pad) || !SHA1_Final(inner, c)) return 0;
    if (!SHA1_Init(c)) return 0;
    std::memset(pad, 0x5c, sizeof pad);
    if (!SHA1_Update(c, secret, 48) || !SHA1_Update(c, pad, sizeof pad) || !SHA1_Update(c, inner, sizeof inner))
        return 0;
    return 1;
}
