// AES (FIPS 197), the integer path: the key schedules and the block
// functions.  The only tables are the S-box and its inverse (256 bytes
// each); MixColumns and its inverse are computed on whole 32-bit columns,
// doubling four bytes at once.
//
// A column is the 32-bit value whose most significant byte is the column's
// first byte (row 0), so word 4r + c of a schedule is column c of round
// key r, the FIPS 197 word w[4r + c].
//
// Not constant time: S-box look-ups indexed by key and data (256-byte tables;
// chosen only where no vector path is, see aes_path.cpp).

#include "aes_local.h"
#include "internal/aes.h"

#include <bit>
#include <cstdint>

namespace {

using namespace vnr::aes;

// ---- the constant tables, computed at compile time ----------------------

struct SBoxes {
    uint8_t fwd[256];
    uint8_t inv[256];
};

// FIPS 197 section 5.1.1: the inverse followed by the affine transform.
constexpr SBoxes make_sboxes() {
    SBoxes t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = affine(gf_inv(static_cast<uint8_t>(x))) ^ 0x63;
        t.fwd[x] = s;
        t.inv[s] = static_cast<uint8_t>(x);
    }
    return t;
}

constexpr SBoxes kBoxes = make_sboxes();
constexpr const uint8_t *kSbox = kBoxes.fwd;
constexpr const uint8_t *kInvSbox = kBoxes.inv;
static_assert(kBoxes.fwd[0x00] == 0x63 && kBoxes.fwd[0x53] == 0xed && kBoxes.inv[0x63] == 0x00);

// SubBytes and ShiftRows for one output column: row r comes from column
// c + r (encryption) or c - r (decryption).
inline uint32_t sub_shift(const uint8_t *box, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (static_cast<uint32_t>(box[a >> 24]) << 24) | (static_cast<uint32_t>(box[(b >> 16) & 0xff]) << 16) |
           (static_cast<uint32_t>(box[(c >> 8) & 0xff]) << 8) | static_cast<uint32_t>(box[d & 0xff]);
}

inline uint32_t sub_word(uint32_t w) { return sub_shift(kSbox, w, w, w, w); }

}  // namespace

extern "C" {

const char *AES_options(void) { return "aes(partial)"; }

int AES_set_encrypt_key(const unsigned char *userKey, const int bits, AES_KEY *key) {
    if (!userKey || !key) return -1;
    if (bits != 128 && bits != 192 && bits != 256) return -2;
    const int nk = bits / 32;
    key->rounds = nk + 6;
    expand_key(userKey, nk, 4 * (key->rounds + 1), key->rd_key, sub_word);
    return 0;
}

int AES_set_decrypt_key(const unsigned char *userKey, const int bits, AES_KEY *key) {
    int status = AES_set_encrypt_key(userKey, bits, key);
    if (status < 0) return status;
    uint32_t *w = key->rd_key;
    const int nr = key->rounds;
    // Round keys in reverse order...
    for (int i = 0, j = 4 * nr; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) {
            uint32_t t = w[i + k];
            w[i + k] = w[j + k];
            w[j + k] = t;
        }
    }
    // ...and InvMixColumns on all but the first and the last: the
    // equivalent inverse cipher (FIPS 197 section 5.3.5).
    for (int i = 4; i < 4 * nr; ++i) w[i] = inv_mix_column(w[i]);
    return 0;
}

void AES_encrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key) {
    vnr_aes_encrypt_block(in, out, key);
}

void AES_decrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key) {
    vnr_aes_decrypt_block(in, out, key);
}

}  // extern "C"

namespace {

// One block through the cipher (FIPS 197 5.1) or the equivalent inverse
// cipher (5.3.5) with a decryption schedule: the same loop over the other
// S-box, InvShiftRows and InvMixColumns.
template <bool Decrypt>
inline void crypt_block(const unsigned char *in, unsigned char *out, const AES_KEY *key) {
    const uint8_t *box = Decrypt ? kInvSbox : kSbox;
    const uint32_t *rk = key->rd_key;
    uint32_t s0 = vnr::load_be32(in) ^ rk[0];
    uint32_t s1 = vnr::load_be32(in + 4) ^ rk[1];
    uint32_t s2 = vnr::load_be32(in + 8) ^ rk[2];
    uint32_t s3 = vnr::load_be32(in + 12) ^ rk[3];
    for (int r = key->rounds;;) {
        uint32_t t0, t1, t2, t3;
        if constexpr (Decrypt) {
            t0 = sub_shift(box, s0, s3, s2, s1);
            t1 = sub_shift(box, s1, s0, s3, s2);
            t2 = sub_shift(box, s2, s1, s0, s3);
            t3 = sub_shift(box, s3, s2, s1, s0);
        } else {
            t0 = sub_shift(box, s0, s1, s2, s3);
            t1 = sub_shift(box, s1, s2, s3, s0);
            t2 = sub_shift(box, s2, s3, s0, s1);
            t3 = sub_shift(box, s3, s0, s1, s2);
        }
        rk += 4;
        if (--r == 0) {
            s0 = t0 ^ rk[0];
            s1 = t1 ^ rk[1];
            s2 = t2 ^ rk[2];
            s3 = t3 ^ rk[3];
            break;
        }
        if constexpr (Decrypt) {
            s0 = inv_mix_column(t0) ^ rk[0];
            s1 = inv_mix_column(t1) ^ rk[1];
            s2 = inv_mix_column(t2) ^ rk[2];
            s3 = inv_mix_column(t3) ^ rk[3];
        } else {
            s0 = mix_column(t0) ^ rk[0];
            s1 = mix_column(t1) ^ rk[1];
            s2 = mix_column(t2) ^ rk[2];
            s3 = mix_column(t3) ^ rk[3];
        }
    }
    vnr::store_be32(out, s0);
    vnr::store_be32(out + 4, s1);
    vnr::store_be32(out + 8, s2);
    vnr::store_be32(out + 12, s3);
}

}  // namespace

void vnr_aes_encrypt_block(const unsigned char *in, unsigned char *out, const void *key) {
    crypt_block<false>(in, out, static_cast<const AES_KEY *>(key));
}

void vnr_aes_decrypt_block(const unsigned char *in, unsigned char *out, const void *key) {
    crypt_block<true>(in, out, static_cast<const AES_KEY *>(key));
}
