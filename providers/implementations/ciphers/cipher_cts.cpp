// CBC with ciphertext stealing for the provider CBC-CTS ciphers, in the
// three variants CS1, CS2 and CS3 of the addendum to NIST SP 800-38A, over
// the hardware table's CBC step.  A message is processed in one update
// call; the final call produces nothing.

#include "ciphercommon.h"

#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "internal/err.h"
#include "prov/proverr.h"

#include <cstring>

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

namespace {

constexpr unsigned int kCs1 = 0, kCs2 = 1, kCs3 = 2;

struct CtsName {
    unsigned int id;
    const char *name;
};
constexpr CtsName kCtsNames[] = {{kCs1, "CS1"}, {kCs2, "CS2"}, {kCs3, "CS3"}};

constexpr size_t kBlock = 16;

inline bool cbc(PROV_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    return ctx->hw->cipher(ctx, out, in, len) != 0;
}

// CS1: the residue r bytes, zero-padded, encrypted over the tail of the
// previous ciphertext block, of which the first r bytes remain.
size_t cts128_cs1_encrypt(PROV_CIPHER_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    const size_t residue = len % kBlock;
    if (!cbc(ctx, out, in, len - residue)) return 0;
    if (residue == 0) return len;
    unsigned char tmp[kBlock] = {};
    std::memcpy(tmp, in + len - residue, residue);
    if (!cbc(ctx, out + len - kBlock, tmp, kBlock)) return 0;
    return len;
}

// CS3: the last two ciphertext blocks in swapped order, the stolen one cut
// to its residue s.
size_t cts128_cs3_encrypt(PROV_CIPHER_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    if (len == kBlock) return cbc(ctx, out, in, len) ? len : 0;
    size_t residue = len % kBlock;
    if (residue == 0) residue = kBlock;
    const size_t m = len - residue;
    if (!cbc(ctx, out, in, m)) return 0;
    unsigned char tmp[kBlock] = {};
    std::memcpy(tmp, in + m, residue);
    std::memcpy(out + m, out + m - kBlock, residue);
    if (!cbc(ctx, out + m - kBlock, tmp, kBlock)) return 0;
    return len;
}

// Decrypts the last full block Cn and the stolen piece Cp (s bytes): Cn
// under a zero IV gives P, Cp completed from P's tail rebuilds the previous
// block D; the last s plaintext bytes are D XOR P, D decrypts under the IV
// that was current into the first 16 bytes, and the IV becomes Cn.
bool cts128_decrypt_tail(PROV_CIPHER_CTX *ctx, const unsigned char *cn, const unsigned char *cp, size_t s,
                         unsigned char *out) {
    unsigned char saved_iv[kBlock], c[kBlock], p[kBlock], d[kBlock];
    std::memcpy(saved_iv, ctx->iv, kBlock);
    std::memcpy(c, cn, kBlock);
    std::memcpy(d, cp, s);
    std::memset(ctx->iv, 0, kBlock);
    if (!cbc(ctx, p, c, kBlock)) return false;
    std::memcpy(d + s, p + s, kBlock - s);
    for (size_t i = 0; i < s; ++i) out[kBlock + i] = d[i] ^ p[i];
    std::memcpy(ctx->iv, saved_iv, kBlock);
    if (!cbc(ctx, out, d, kBlock)) return false;
    std::memcpy(ctx->iv, c, kBlock);
    VELNOR_wipe(p, sizeof p);
    return true;
}

size_t cts128_cs1_decrypt(PROV_CIPHER_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    const size_t residue = len % kBlock;
    if (residue == 0) return cbc(ctx, out, in, len) ? len : 0;
    const size_t head = len - residue - kBlock;
    if (head && !cbc(ctx, out, in, head)) return 0;
    // What remains: the partial block Cp, then the last full block Cn.
    return cts128_decrypt_tail(ctx, in + head + residue, in + head, residue, out + head) ? len : 0;
}

size_t cts128_cs3_decrypt(PROV_CIPHER_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    if (len == kBlock) return cbc(ctx, out, in, len) ? len : 0;
    size_t residue = len % kBlock;
    if (residue == 0) residue = kBlock;
    const size_t head = len - residue - kBlock;
    if (head && !cbc(ctx, out, in, head)) return 0;
    // What remains: the last full block Cn, then the stolen piece Cp.
    return cts128_decrypt_tail(ctx, in + head, in + head + kBlock, residue, out + head) ? len : 0;
}

}  // namespace

const char *vnr_cipher_cbc_cts_mode_id2name(unsigned int id) {
    for (const CtsName &n : kCtsNames)
        if (n.id == id) return n.name;
    return nullptr;
}

int vnr_cipher_cbc_cts_mode_name2id(const char *name) {
    for (const CtsName &n : kCtsNames)
        if (VELNOR_compare_nocase(name, n.name) == 0) return static_cast<int>(n.id);
    return -1;
}

int vnr_cipher_cbc_cts_block_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                                    const unsigned char *in, size_t inl) {
    PROV_CIPHER_CTX *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    // Without a key the hardware table's steps are not set up yet.
    if (!ctx->key_set) {
        PROV_RAISE(PROV_R_NO_KEY_SET);
        return 0;
    }
    if (inl < kBlock || outsize < inl) return 0;
    if (out == nullptr) {
        *outl = inl;
        return 1;
    }
    // One update per message.
    if (ctx->updated) return 0;
    size_t sz;
    const bool cs2_as_cbc = ctx->cts_mode == kCs2 && inl % kBlock == 0;
    if (ctx->enc) {
        switch (ctx->cts_mode) {
            case kCs1: sz = cts128_cs1_encrypt(ctx, in, out, inl); break;
            case kCs2: sz = cs2_as_cbc ? cts128_cs1_encrypt(ctx, in, out, inl) : cts128_cs3_encrypt(ctx, in, out, inl); break;
            case kCs3: sz = cts128_cs3_encrypt(ctx, in, out, inl); break;
            default: return 0;
        }
    } else {
        switch (ctx->cts_mode) {
            case kCs1: sz = cts128_cs1_decrypt(ctx, in, out, inl); break;
            case kCs2: sz = cs2_as_cbc ? cts128_cs1_decrypt(ctx, in, out, inl) : cts128_cs3_decrypt(ctx, in, out, inl); break;
            case kCs3: sz = cts128_cs3_decrypt(ctx, in, out, inl); break;
            default: return 0;
        }
    }
    if (sz == 0) return 0;
    ctx->updated = 1;
    *outl = sz;
    return 1;
}

int vnr_cipher_cbc_cts_block_final(void *, unsigned char *, size_t *outl, size_t) {
    *outl = 0;
    return 1;
}
