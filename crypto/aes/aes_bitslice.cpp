// AES (FIPS 197), the portable path: the bitsliced cipher of
// aes_bitslice.h on the machine's word (64-bit words four blocks a pass,
// 32-bit words two), its key schedules, block functions and the bulk
// forms of ECB, CBC, CTR, XTS, OCB and CCM; the public AES_set_*_key,
// AES_encrypt and AES_decrypt run on it.  A schedule it fills serves only
// its own functions (the round keys compressed, aes_bitslice.h).
//
// Constant time: in the key and data.

#include "aes_bitslice.h"
#include "internal/aes.h"

#include <cstdint>
#include <type_traits>

namespace {

using Word = std::conditional_t<(sizeof(void *) >= 8), uint64_t, uint32_t>;
namespace bs = vnr::aes::bs;

// The circuits against the S-box and its inverse computed from GF(2^8)
// (FIPS 197 5.1.1): all 256 inputs, 64 a word, and through SubWord.
constexpr bool sboxes_ok() {
    for (int base = 0; base < 256; base += 64) {
        uint64_t f[8] = {}, v[8] = {};
        for (int x = 0; x < 64; ++x)
            for (int i = 0; i < 8; ++i) f[i] |= static_cast<uint64_t>(((base + x) >> i) & 1) << x;
        for (int i = 0; i < 8; ++i) v[i] = f[i];
        bs::sbox(f);
        bs::inv_sbox(v);
        for (int x = 0; x < 64; ++x) {
            int s = 0, si = 0;
            for (int i = 0; i < 8; ++i) {
                s |= static_cast<int>((f[i] >> x) & 1) << i;
                si |= static_cast<int>((v[i] >> x) & 1) << i;
            }
            const auto in = static_cast<uint8_t>(base + x);
            const uint8_t want = vnr::aes::affine(vnr::aes::gf_inv(in)) ^ 0x63;
            if (s != want) return false;
            if (vnr::aes::affine(vnr::aes::gf_inv(static_cast<uint8_t>(si))) != (in ^ 0x63)) return false;
        }
    }
    // SubWord of the key schedule: four bytes a word.
    for (int x = 0; x < 256; x += 4) {
        uint32_t w = 0, want = 0;
        for (int k = 0; k < 4; ++k) {
            w |= static_cast<uint32_t>(x + k) << (8 * k);
            want |= static_cast<uint32_t>(vnr::aes::affine(vnr::aes::gf_inv(static_cast<uint8_t>(x + k))) ^ 0x63) << (8 * k);
        }
        if (bs::sub_word(w) != want) return false;
    }
    return true;
}
static_assert(sboxes_ok());

}  // namespace

extern "C" {

const char *AES_options(void) { return "aes(partial)"; }

// The expansion's words and round keys are wiped; an unoptimised build
// also keeps copies in the frames of the helpers, which the burn clears.
int AES_set_encrypt_key(const unsigned char *userKey, const int bits, AES_KEY *key) {
    const int r = bs::set_key<Word>(userKey, bits, key);
    vnr_burn_stack_if_unoptimised();
    return r;
}

// The inverse cipher runs the encryption round keys backwards (FIPS 197
// 5.3): both schedules are the same.
int AES_set_decrypt_key(const unsigned char *userKey, const int bits, AES_KEY *key) {
    return AES_set_encrypt_key(userKey, bits, key);
}

void AES_encrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key) {
    bs::block<Word>(in, out, key, false);
}

void AES_decrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key) {
    bs::block<Word>(in, out, key, true);
}

}  // extern "C"

void vnr_aes_encrypt_block(const unsigned char *in, unsigned char *out, const void *key) {
    bs::block<Word>(in, out, key, false);
}

void vnr_aes_decrypt_block(const unsigned char *in, unsigned char *out, const void *key) {
    bs::block<Word>(in, out, key, true);
}

void vnr_aes_cbc_blocks(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                        unsigned char ivec[16], int enc) {
    bs::cbc<Word>(in, out, len, key, ivec, enc);
}

void vnr_aes_bs_ecb(const unsigned char *in, unsigned char *out, size_t len, const void *key, int enc) {
    bs::ecb<Word>(in, out, len, key, enc);
}

void vnr_aes_bs_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                      const unsigned char ivec[16]) {
    bs::ctr32<Word>(in, out, blocks, key, ivec);
}

namespace {

// Out of line: an optimised build keeps copies of the tweak in spill slots
// of this frame and of the pass routines' (some 1.9 KiB in all), which the
// data unit's one burn below covers.
[[gnu::noinline]] void xts_run(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                               const AES_KEY *key2, const unsigned char iv[16], bool dec) {
    bs::xts<Word>(in, out, len, key1, key2, iv, dec);
}

}  // namespace

void vnr_aes_bs_xts_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                            const AES_KEY *key2, const unsigned char iv[16]) {
    xts_run(in, out, len, key1, key2, iv, false);
    vnr_burn_stack(vnr_burn_depth(3072));
}

void vnr_aes_bs_xts_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                            const AES_KEY *key2, const unsigned char iv[16]) {
    xts_run(in, out, len, key1, key2, iv, true);
    vnr_burn_stack(vnr_burn_depth(3072));
}

void vnr_aes_bs_ocb_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                            size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                            unsigned char checksum[16]) {
    bs::ocb<Word>(in, out, blocks, key, start, offset_i, L, checksum, false);
}

void vnr_aes_bs_ocb_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                            size_t start, unsigned char offset_i[16], const unsigned char L[][16],
                            unsigned char checksum[16]) {
    bs::ocb<Word>(in, out, blocks, key, start, offset_i, L, checksum, true);
}

void vnr_aes_bs_ccm64_encrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                              const unsigned char ivec[16], unsigned char cmac[16]) {
    bs::ccm64<Word>(in, out, blocks, key, ivec, cmac, false);
}

void vnr_aes_bs_ccm64_decrypt(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                              const unsigned char ivec[16], unsigned char cmac[16]) {
    bs::ccm64<Word>(in, out, blocks, key, ivec, cmac, true);
}
