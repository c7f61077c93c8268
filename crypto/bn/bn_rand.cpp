// Random numbers from the random generators, through the draws they register
// at start-up: numbers of a given length with top and bottom constraints,
// numbers uniformly below a bound by rejection, and the fixed-word-count
// private draw below a bound for secret values.
//
// Constant time in the draw for the private forms (a fixed word count,
// BN_FLG_CONSTTIME set); the other forms' rejection loops follow the values.

#include "bn_local.h"

#include "internal/area.h"
#include "internal/init_hooks.h"

namespace {

enum Kind { kNormal, kPrivate, kTesting };

constexpr int kTopAny = -1;
constexpr int kBottomAny = 0;

// The random generators' draws, as their start-up hook registered them; the
// base step runs the start-up hooks when nothing has asked for it yet.
const vnr_bn_block *rand_source() {
    const vnr_bn_block &b = vnr_g().bn;
    return vnr_registered(b.rand_bytes) && b.priv_rand_bytes ? &b : nullptr;
}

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
    const vnr_bn_block *source = rand_source();
    if (!source) {
        BN_RAISE(ERR_R_RAND_LIB);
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
    int b = (flag == kNormal ? source->rand_bytes : source->priv_rand_bytes)(libctx, buf, n, strength);
    if (b <= 0) return 0;
    if (flag == kTesting) {
        // Runs of repeated, all-zero and all-one bytes.
        for (int i = 0; i < bytes; i++) {
            unsigned char c;
            if (source->rand_bytes(libctx, &c, 1, strength) <= 0) return 0;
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

void vnr_bn_set_rand_source(vnr_bn_rand_bytes_fn bytes, vnr_bn_rand_bytes_fn priv_bytes) {
    vnr_bn_block &b = vnr_g().bn;
    b.rand_bytes = bytes;
    b.priv_rand_bytes = priv_bytes;
}
