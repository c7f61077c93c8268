// Random numbers from the random generators: numbers of a given length with
// top and bottom constraints, numbers uniformly below a bound by rejection,
// and the fixed-word-count private draw below a bound for secret values.
//
// Constant time in the draw for the private forms (a fixed word count,
// BN_FLG_CONSTTIME set); the other forms' rejection loops follow the values.

#include "bn_local.h"

#include "dravik/evp.h"
#include "internal/rand.h"

namespace {

enum Kind { kNormal, kPrivate, kTesting };

constexpr int kTopAny = -1;
constexpr int kBottomAny = 0;

int bnrand(Kind flag, BIGNUM *rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX *ctx) {
    if (bits == 0) {
        if (top != kTopAny || bottom != kBottomAny) {
            BN_RAISE(BN_R_BITS_TOO_SMALL);
            return 0;
        }
        BN_zero(rnd);
        return 1;
    }
    if (bits < 0 || (bits == 1 && top > 0)) {
        BN_RAISE(BN_R_BITS_TOO_SMALL);
        return 0;
    }
    int bytes = (bits + 7) / 8;
    int bit = (bits - 1) % 8;
    unsigned int mask = 0xffu << (bit + 1);
    auto *buf = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(bytes)));
    if (!buf) return 0;
    struct Wipe {
        unsigned char *b;
        int n;
        ~Wipe() { VNR_clear_free(b, static_cast<size_t>(n)); }
    } wipe{buf, bytes};

    VNR_LIB_CTX *libctx = vnr_bn_get_libctx(ctx);
    size_t n = static_cast<size_t>(bytes);
    int b = flag == kNormal ? RAND_bytes_ex(libctx, buf, n, strength) : RAND_priv_bytes_ex(libctx, buf, n, strength);
    if (b <= 0) return 0;
    if (flag == kTesting) {
        // Runs of repeated, all-zero and all-one bytes.
        for (int i = 0; i < bytes; i++) {
            unsigned char c;
            if (RAND_bytes_ex(libctx, &c, 1, strength) <= 0) return 0;
            if (c >= 128 && i > 0)
                buf[i] = buf[i - 1];
            else if (c < 42)
                buf[i] = 0;
            else if (c < 84)
                buf[i] = 255;
        }
    }
    if (top >= 0) {
        if (top) {
            if (bit == 0) {
                buf[0] = 1;
                buf[1] |= 0x80;
            } else {
                buf[0] |= static_cast<unsigned char>(3 << (bit - 1));
            }
        } else {
            buf[0] |= static_cast<unsigned char>(1 << bit);
        }
    }
    buf[0] &= static_cast<unsigned char>(~mask);
    if (bottom) buf[bytes - 1] |= 1;
    return BN_bin2bn(buf, bytes, rnd) ? 1 : 0;
}

// The checks of a draw below range, in the drawing function itself (the
// error entry names it): r missing, range not positive; a range of 1 gives
// 0 at once.  n receives the bit length of range.
#define RANGE_START(r, range, n)                  \
    do {                                          \
        if (!(r)) {                               \
            BN_RAISE(ERR_R_PASSED_NULL_PARAMETER); \
            return 0;                             \
        }                                         \
        if ((range)->neg || BN_is_zero(range)) {  \
            BN_RAISE(BN_R_INVALID_RANGE);         \
            return 0;                             \
        }                                         \
        (n) = BN_num_bits(range);                 \
        if ((n) == 1) {                           \
            BN_zero(r);                           \
            return 1;                             \
        }                                         \
    } while (0)

int bnrand_range(Kind flag, BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx) {
    int n;
    RANGE_START(r, range, n);
    int count = 100;
    if (!BN_is_bit_set(range, n - 2) && !BN_is_bit_set(range, n - 3)) {
        // range = 100...: 3 * range is only one bit longer, so a draw of
        // n + 1 bits reduced twice is below range often enough.
        do {
            if (!bnrand(flag, r, n + 1, kTopAny, kBottomAny, strength, ctx)) return 0;
            if (BN_cmp(r, range) >= 0) {
                if (!BN_sub(r, r, range)) return 0;
                if (BN_cmp(r, range) >= 0 && !BN_sub(r, r, range)) return 0;
            }
            if (!--count) {
                BN_RAISE(BN_R_TOO_MANY_ITERATIONS);
                return 0;
            }
        } while (BN_cmp(r, range) >= 0);
    } else {
        do {
            if (!bnrand(flag, r, n, kTopAny, kBottomAny, strength, ctx)) return 0;
            if (!--count) {
                BN_RAISE(BN_R_TOO_MANY_ITERATIONS);
                return 0;
            }
        } while (BN_cmp(r, range) >= 0);
    }
    return 1;
}

}  // namespace

extern "C" {

int BN_rand_ex(BIGNUM *rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX *ctx) {
    return bnrand(kNormal, rnd, bits, top, bottom, strength, ctx);
}
int BN_rand(BIGNUM *rnd, int bits, int top, int bottom) { return bnrand(kNormal, rnd, bits, top, bottom, 0, nullptr); }
int BN_pseudo_rand(BIGNUM *rnd, int bits, int top, int bottom) { return BN_rand(rnd, bits, top, bottom); }
int BN_priv_rand_ex(BIGNUM *rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX *ctx) {
    return bnrand(kPrivate, rnd, bits, top, bottom, strength, ctx);
}
int BN_priv_rand(BIGNUM *rnd, int bits, int top, int bottom) {
    return bnrand(kPrivate, rnd, bits, top, bottom, 0, nullptr);
}
int BN_testing_rand(BIGNUM *rnd, int bits, int top, int bottom) {
    return bnrand(kTesting, rnd, bits, top, bottom, 0, nullptr);
}
int BN_rand_range_ex(BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx) {
    return bnrand_range(kNormal, r, range, strength, ctx);
}
int BN_rand_range(BIGNUM *r, const BIGNUM *range) { return bnrand_range(kNormal, r, range, 0, nullptr); }
int BN_pseudo_rand_range(BIGNUM *r, const BIGNUM *range) { return BN_rand_range(r, range); }
int BN_priv_rand_range_ex(BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx) {
    return bnrand_range(kPrivate, r, range, strength, ctx);
}
int BN_priv_rand_range(BIGNUM *r, const BIGNUM *range) { return bnrand_range(kPrivate, r, range, 0, nullptr); }

}  // extern "C"

int vnr_bn_priv_rand_range_fixed_top(BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx) {
    int n;
    RANGE_START(r, range, n);
    BN_set_flags(r, BN_FLG_CONSTTIME);
    int count = 100;
    do {
        // Bit n is forced, so every draw has the same word count; masking
        // keeps it.
        if (!bnrand(kPrivate, r, n + 1, 0, kBottomAny, strength, ctx)) return 0;
        if (!--count) {
            BN_RAISE(BN_R_TOO_MANY_ITERATIONS);
            return 0;
        }
        vnr_bn_mask_bits_fixed_top(r, n);
    } while (BN_ucmp(r, range) >= 0);
    return 1;
}

// The nonce of DSA-style signatures (k below range), derived from the
// private key, the message and fresh private random bytes, so that a weak
// generator alone does not reveal the key.  The key is always digested as
// 96 bytes, hiding its length; the word count of the result is fixed.
int vnr_bn_gen_dsa_nonce_fixed_top(BIGNUM *out, const BIGNUM *range, const BIGNUM *priv,
                                   const unsigned char *message, size_t message_len, BN_CTX *ctx) {
    constexpr size_t kDigestLen = 64;
    unsigned char random_bytes[64], digest[kDigestLen], private_bytes[96];
    VNR_LIB_CTX *libctx = vnr_bn_get_libctx(ctx);
    EVP_MD_CTX *mdctx = EVP_MD_CTX_new();
    const size_t num_k_bytes = static_cast<size_t>(BN_num_bytes(range)) + 1;
    auto *k_bytes = static_cast<unsigned char *>(VNR_alloc(num_k_bytes));
    EVP_MD *md = nullptr;
    struct Cleanup {
        EVP_MD_CTX *&mdctx;
        EVP_MD *&md;
        unsigned char *k_bytes;
        size_t k_len;
        unsigned char *bufs[3];
        size_t lens[3];
        ~Cleanup() {
            EVP_MD_CTX_free(mdctx);
            EVP_MD_free(md);
            if (k_bytes) VNR_clear_free(k_bytes, k_len);
            for (int i = 0; i < 3; i++) VELNOR_wipe(bufs[i], lens[i]);
        }
    } cleanup{mdctx, md, k_bytes, num_k_bytes, {digest, random_bytes, private_bytes},
               {sizeof(digest), sizeof(random_bytes), sizeof(private_bytes)}};
    if (!mdctx || !k_bytes) return 0;
    // The top byte is set so that reading the number takes the same time.
    k_bytes[0] = 0xff;
    if (BN_bn2binpad(priv, private_bytes, sizeof(private_bytes)) < 0) {
        BN_RAISE(BN_R_PRIVATE_KEY_TOO_LARGE);
        return 0;
    }
    md = EVP_MD_fetch(libctx, "SHA512", nullptr);
    if (!md) {
        BN_RAISE(BN_R_NO_SUITABLE_DIGEST);
        return 0;
    }
    for (int n = 0; n < 64; n++) {
        unsigned char i = 0;
        for (size_t done = 1; done < num_k_bytes;) {
            if (RAND_priv_bytes_ex(libctx, random_bytes, sizeof(random_bytes), 0) <= 0) return 0;
            if (!EVP_DigestInit_ex(mdctx, md, nullptr) || !EVP_DigestUpdate(mdctx, &i, sizeof(i)) ||
                !EVP_DigestUpdate(mdctx, private_bytes, sizeof(private_bytes)) ||
                !EVP_DigestUpdate(mdctx, message, message_len) ||
                !EVP_DigestUpdate(mdctx, random_bytes, sizeof(random_bytes)) ||
                !EVP_DigestFinal_ex(mdctx, digest, nullptr))
                return 0;
            size_t todo = num_k_bytes - done;
            if (todo > kDigestLen) todo = kDigestLen;
            memcpy(k_bytes + done, digest, todo);
            done += todo;
            ++i;
        }
        if (!BN_bin2bn(k_bytes, static_cast<int>(num_k_bytes), out)) return 0;
        // The top bits cleared, then rejection into the range: the
        // comparison runs in constant time (equal word counts, the
        // constant-time flag), and its verdict is public, since a rejected
        // draw is only ever replaced.
        BN_set_flags(out, BN_FLG_CONSTTIME);
        vnr_bn_mask_bits_fixed_top(out, BN_num_bits(range));
        const int below = BN_ucmp(out, range) < 0;
        if (vnr::ct::declassify(below)) return 1;
    }
    BN_RAISE(ERR_R_INTERNAL_ERROR);
    return 0;
}

extern "C" int BN_generate_dsa_nonce(BIGNUM *out, const BIGNUM *range, const BIGNUM *priv,
                                     const unsigned char *message, size_t message_len, BN_CTX *ctx) {
    int ret = vnr_bn_gen_dsa_nonce_fixed_top(out, range, priv, message, message_len, ctx);
    bn_correct_top(out);
    return ret;
}
