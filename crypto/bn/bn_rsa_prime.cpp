// Primes for RSA keys built from auxiliary primes, so that p - 1 has the
// large factor p1 and p + 1 the large factor p2: the ANSI X9.31 style and
// the FIPS 186-4 style (appendix C.9 with the probable primes of B.3.6).
//
// Not constant time: the search steps follow the candidates.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// 2^256 / sqrt(2), rounded up: the lower bound of X (times 2^(bits - 256)).
constexpr char kInvSqrt2Hex[] = "B504F333F9DE6484597D89B3754ABE9F1D6F60BA893BA84CED17AC8583339916";

constexpr int hexval(char c) { return c >= '0' && c <= '9' ? c - '0' : c - 'A' + 10; }

struct InvSqrt2Words {
    BN_ULONG w[256 / BN_BITS2];
};
constexpr InvSqrt2Words inv_sqrt2_words() {
    InvSqrt2Words r{};
    for (int i = 0; i < 64; i++) {
        int bitpos = (63 - i) * 4;
        r.w[bitpos / BN_BITS2] |= static_cast<BN_ULONG>(hexval(kInvSqrt2Hex[i])) << (bitpos % BN_BITS2);
    }
    return r;
}
constexpr InvSqrt2Words kInvSqrt2Words = inv_sqrt2_words();
const BIGNUM kInvSqrt2 = {const_cast<BN_ULONG *>(kInvSqrt2Words.w), 256 / BN_BITS2, 256 / BN_BITS2, 0,
                          BN_FLG_STATIC_DATA};

// The sizes of FIPS 186-4 table B.1 and the rounds of table C.3 by modulus
// length; none below 2,048 bits.
struct Sizes {
    int aux_bits, aux_rounds, max_sum, prime_rounds;
};
Sizes sizes_for(int nlen) {
    if (nlen >= 4096) return {201, 44, 2030, 4};
    if (nlen >= 3072) return {171, 41, 1518, 4};
    if (nlen >= 2048) return {141, 38, 1007, 5};
    return {0, 0, 0, 0};
}

// X9.31 auxiliary prime: the first prime from Xpi (made odd) upwards.
int x931_derive_pi(BIGNUM *pi, const BIGNUM *Xpi, BN_CTX *ctx, BN_GENCB *cb) {
    if (!BN_copy(pi, Xpi)) return 0;
    if (!BN_is_odd(pi) && !BN_add_word(pi, 1)) return 0;
    int i = 0;
    for (;;) {
        i++;
        BN_GENCB_call(cb, 0, i);
        int is_prime = BN_check_prime(pi, ctx, cb);
        if (is_prime < 0) return 0;
        if (is_prime) break;
        if (!BN_add_word(pi, 2)) return 0;
    }
    BN_GENCB_call(cb, 2, i);
    return 1;
}

// FIPS 186-4 auxiliary probable prime: the first one among the odd numbers
// from Xp1.  An even start would never reach one, so it is refused, and the
// search is bounded.
int find_aux_prob_prime(const BIGNUM *Xp1, BIGNUM *p1, BN_CTX *ctx, int rounds, BN_GENCB *cb) {
    if (!BN_is_odd(Xp1)) {
        BN_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (!BN_copy(p1, Xp1)) return 0;
    BN_set_flags(p1, BN_FLG_CONSTTIME);
    const int imax = 20 * BN_num_bits(Xp1);
    int i = 0;
    for (;;) {
        i++;
        BN_GENCB_call(cb, 0, i);
        int tmp = vnr_bn_check_generated_prime(p1, rounds, ctx, cb);
        if (tmp > 0) break;
        if (tmp < 0) return 0;
        if (i >= imax) {
            BN_RAISE(BN_R_NO_PRIME_CANDIDATE);
            return 0;
        }
        if (!BN_add_word(p1, 2)) return 0;
    }
    BN_GENCB_call(cb, 2, i);
    return 1;
}

}  // namespace

extern "C" {

int BN_X931_derive_prime_ex(BIGNUM *p, BIGNUM *p1, BIGNUM *p2, const BIGNUM *Xp, const BIGNUM *Xp1,
                            const BIGNUM *Xp2, const BIGNUM *e, BN_CTX *ctx, BN_GENCB *cb) {
    if (!BN_is_odd(e)) return 0;
    Frame frame(ctx);
    if (!p1) p1 = frame.get();
    if (!p2) p2 = frame.get();
    BIGNUM *t = frame.get();
    BIGNUM *p1p2 = frame.get();
    BIGNUM *pm1 = frame.get();
    if (!pm1) return 0;
    if (!x931_derive_pi(p1, Xp1, ctx, cb) || !x931_derive_pi(p2, Xp2, ctx, cb)) return 0;
    if (!BN_mul(p1p2, p1, p2, ctx)) return 0;
    // Rp = (p2^-1 mod p1) p2 - (p1^-1 mod p2) p1, made positive.
    if (!BN_mod_inverse(p, p2, p1, ctx) || !BN_mul(p, p, p2, ctx)) return 0;
    if (!BN_mod_inverse(t, p1, p2, ctx) || !BN_mul(t, t, p1, ctx)) return 0;
    if (!BN_sub(p, p, t)) return 0;
    if (p->neg && !BN_add(p, p, p1p2)) return 0;
    // Yp0 = Xp + ((Rp - Xp) mod p1 p2), then up in steps of p1 p2.
    if (!BN_mod_sub(p, p, Xp, p1p2, ctx) || !BN_add(p, p, Xp)) return 0;
    for (;;) {
        BN_GENCB_call(cb, 0, 1);
        if (!BN_copy(pm1, p) || !BN_sub_word(pm1, 1)) return 0;
        if (!BN_gcd(t, pm1, e, ctx)) return 0;
        if (BN_is_one(t)) {
            int r = BN_check_prime(p, ctx, cb);
            if (r < 0) return 0;
            if (r) break;
        }
        if (!BN_add(p, p, p1p2)) return 0;
    }
    BN_GENCB_call(cb, 3, 0);
    return 1;
}

int BN_X931_generate_Xpq(BIGNUM *Xp, BIGNUM *Xq, int nbits, BN_CTX *ctx) {
    if (nbits < 1024 || (nbits & 0xff)) return 0;
    nbits >>= 1;
    // Xp and Xq at least 1.5 * 2^(nbits - 1) and apart by more than 2^(nbits - 100).
    if (!BN_priv_rand_ex(Xp, nbits, 1, 0, 0, ctx)) return 0;
    Frame frame(ctx);
    BIGNUM *t = frame.get();
    if (!t) return 0;
    for (int i = 0; i < 1000; i++) {
        if (!BN_priv_rand_ex(Xq, nbits, 1, 0, 0, ctx)) return 0;
        if (!BN_sub(t, Xp, Xq)) return 0;
        if (BN_num_bits(t) > (nbits - 100)) return 1;
    }
    return 0;
}

int BN_X931_generate_prime_ex(BIGNUM *p, BIGNUM *p1, BIGNUM *p2, BIGNUM *Xp1, BIGNUM *Xp2, const BIGNUM *Xp,
                              const BIGNUM *e, BN_CTX *ctx, BN_GENCB *cb) {
    Frame frame(ctx);
    if (!Xp1) Xp1 = frame.get();
    if (!Xp2) Xp2 = frame.get();
    if (!Xp1 || !Xp2) return 0;
    if (!BN_priv_rand_ex(Xp1, 101, 0, 0, 0, ctx) || !BN_priv_rand_ex(Xp2, 101, 0, 0, 0, ctx)) return 0;
    return BN_X931_derive_prime_ex(p, p1, p2, Xp, Xp1, Xp2, e, ctx, cb);
}

}  // extern "C"

int vnr_bn_rsa_fips186_4_derive_prime(BIGNUM *Y, BIGNUM *X, const BIGNUM *Xin, const BIGNUM *r1,
                                      const BIGNUM *r2, int nlen, const BIGNUM *e, BN_CTX *ctx, BN_GENCB *cb) {
    return vnr_bn_rsa_fips186_4_derive_prime_bits(Y, X, Xin, r1, r2, nlen, nlen >> 1, e, ctx, cb);
}

int vnr_bn_rsa_fips186_4_derive_prime_bits(BIGNUM *Y, BIGNUM *X, const BIGNUM *Xin, const BIGNUM *r1,
                                           const BIGNUM *r2, int nlen, int bits, const BIGNUM *e, BN_CTX *ctx,
                                           BN_GENCB *cb) {
    Frame frame(ctx);
    BIGNUM *base = frame.get();
    BIGNUM *range = frame.get();
    BIGNUM *R = frame.get();
    BIGNUM *tmp = frame.get();
    BIGNUM *r1r2x2 = frame.get();
    BIGNUM *y1 = frame.get();
    BIGNUM *r1x2 = frame.get();
    if (!r1x2) return 0;
    struct Clear {
        BIGNUM *b;
        ~Clear() { BN_clear(b); }
    } clear_y1{y1};

    if (Xin && !BN_copy(X, Xin)) return 0;
    if (!Xin) {
        // X is drawn from [sqrt(2) 2^(bits - 1), 2^bits).
        if (bits < BN_num_bits(&kInvSqrt2)) return 0;
        if (!BN_lshift(base, &kInvSqrt2, bits - BN_num_bits(&kInvSqrt2))) return 0;
        if (!BN_lshift(range, BN_value_one(), bits) || !BN_sub(range, range, base)) return 0;
    }
    // R = ((r2^-1 mod 2 r1) r2) - ((2 r1)^-1 mod r2) 2 r1, positive: so
    // R = 1 mod 2 r1 and R = -1 mod r2.
    if (!BN_lshift1(r1x2, r1) || !BN_mod_inverse(tmp, r1x2, r2, ctx) || !BN_mod_inverse(R, r2, r1x2, ctx) ||
        !BN_mul(R, R, r2, ctx) || !BN_mul(tmp, tmp, r1x2, ctx) || !BN_sub(R, R, tmp) ||
        !BN_mul(r1r2x2, r1x2, r2, ctx))
        return 0;
    if (BN_is_negative(R) && !BN_add(R, R, r1r2x2)) return 0;

    const int imax = 20 * bits;
    const int rounds = sizes_for(nlen).prime_rounds;
    for (;;) {
        if (!Xin) {
            if (!BN_priv_rand_range_ex(X, range, 0, ctx) || !BN_add(X, X, base)) return 0;
        }
        // Y = X + ((R - X) mod 2 r1 r2)
        if (!BN_mod_sub(Y, R, X, r1r2x2, ctx) || !BN_add(Y, Y, X)) return 0;
        for (int i = 0;;) {
            if (BN_num_bits(Y) > bits) {
                // A fixed X would fail the same way every time.
                if (Xin) return 0;
                break;
            }
            BN_GENCB_call(cb, 0, 2);
            if (!BN_copy(y1, Y) || !BN_sub_word(y1, 1)) return 0;
            if (BN_are_coprime(y1, e, ctx)) {
                int rv = vnr_bn_check_generated_prime(Y, rounds, ctx, cb);
                if (rv > 0) {
                    BN_GENCB_call(cb, 3, 0);
                    return 1;
                }
                if (rv < 0) return 0;
            }
            if (++i >= imax) {
                BN_RAISE(BN_R_NO_PRIME_CANDIDATE);
                return 0;
            }
            if (!BN_add(Y, Y, r1r2x2)) return 0;
        }
    }
}

int vnr_bn_rsa_fips186_4_gen_prob_primes(BIGNUM *p, BIGNUM *Xpout, BIGNUM *p1, BIGNUM *p2, const BIGNUM *Xp,
                                         const BIGNUM *Xp1, const BIGNUM *Xp2, int nlen, const BIGNUM *e,
                                         BN_CTX *ctx, BN_GENCB *cb) {
    return vnr_bn_rsa_fips186_4_gen_prob_primes_bits(p, Xpout, p1, p2, Xp, Xp1, Xp2, nlen, nlen >> 1, e, ctx, cb);
}

int vnr_bn_rsa_fips186_4_gen_prob_primes_bits(BIGNUM *p, BIGNUM *Xpout, BIGNUM *p1, BIGNUM *p2, const BIGNUM *Xp,
                                              const BIGNUM *Xp1, const BIGNUM *Xp2, int nlen, int bits,
                                              const BIGNUM *e, BN_CTX *ctx, BN_GENCB *cb) {
    if (!p || !Xpout) return 0;
    Sizes sz = sizes_for(nlen);
    if (sz.aux_bits == 0) return 0;
    Frame frame(ctx);
    BIGNUM *p1i = p1 ? p1 : frame.get();
    BIGNUM *p2i = p2 ? p2 : frame.get();
    BIGNUM *Xp1i = Xp1 ? const_cast<BIGNUM *>(Xp1) : frame.get();
    BIGNUM *Xp2i = Xp2 ? const_cast<BIGNUM *>(Xp2) : frame.get();
    if (!p1i || !p2i || !Xp1i || !Xp2i) return 0;
    // Values made here and not handed back are wiped.
    struct Clear {
        BIGNUM *v[4];
        ~Clear() {
            for (BIGNUM *b : v)
                if (b) BN_clear(b);
        }
    } clear{{p1 ? nullptr : p1i, p2 ? nullptr : p2i, Xp1 ? nullptr : Xp1i, Xp2 ? nullptr : Xp2i}};

    if (!Xp1 && !BN_priv_rand_ex(Xp1i, sz.aux_bits, 0, 1, 0, ctx)) return 0;
    if (!Xp2 && !BN_priv_rand_ex(Xp2i, sz.aux_bits, 0, 1, 0, ctx)) return 0;
    if (!find_aux_prob_prime(Xp1i, p1i, ctx, sz.aux_rounds, cb) ||
        !find_aux_prob_prime(Xp2i, p2i, ctx, sz.aux_rounds, cb))
        return 0;
    if (BN_num_bits(p1i) + BN_num_bits(p2i) >= sz.max_sum) return 0;
    return vnr_bn_rsa_fips186_4_derive_prime_bits(p, Xpout, Xp, p1i, p2i, nlen, bits, e, ctx, cb);
}
