// Square roots modulo a prime: a single power for p = 3 mod 4, Atkin's
// method for p = 5 mod 8 and Tonelli-Shanks otherwise, every root checked
// by squaring it back.
//
// Not constant time: the steps follow the values.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// The root for p = 2, 0 or 1 (a new number unless one is given).
BIGNUM *small_root(BIGNUM *in, BN_ULONG value) {
    Owned made(in ? nullptr : BN_new());
    BIGNUM *ret = in ? in : made.get();
    if (!ret || !BN_set_word(ret, value)) return nullptr;
    made.release();
    return ret;
}

}  // namespace

extern "C" BIGNUM *BN_mod_sqrt(BIGNUM *in, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx) {
    if (!BN_is_odd(p) || BN_abs_is_word(p, 1)) {
        if (BN_abs_is_word(p, 2)) return small_root(in, static_cast<BN_ULONG>(BN_is_bit_set(a, 0)));
        BN_RAISE(BN_R_P_IS_NOT_PRIME);
        return nullptr;
    }
    if (BN_is_zero(a) || BN_is_one(a)) return small_root(in, static_cast<BN_ULONG>(BN_is_one(a)));

    Frame frame(ctx);
    BIGNUM *A = frame.get();
    BIGNUM *b = frame.get();
    BIGNUM *q = frame.get();
    BIGNUM *t = frame.get();
    BIGNUM *x = frame.get();
    BIGNUM *y = frame.get();
    if (!y) return nullptr;
    // A number made here is wiped and freed unless it is handed out.
    Owned made(in ? nullptr : BN_new(), true);
    BIGNUM *ret = in ? in : made.get();
    if (!ret) return nullptr;

    if (!BN_nnmod(A, a, p, ctx)) return nullptr;
    // |p| - 1 = 2^e * q with q odd.
    int e = 1;
    while (!BN_is_bit_set(p, e)) e++;

    if (e == 1) {
        // p = 3 mod 4: A^((|p| + 1) / 4).
        if (!BN_rshift(q, p, 2)) return nullptr;
        q->neg = 0;
        if (!BN_add_word(q, 1) || !BN_mod_exp(ret, A, q, p, ctx)) return nullptr;
    } else if (e == 2) {
        // p = 5 mod 8 (Atkin): t = 2A, b = t^((|p| - 5) / 8), y = b^2,
        // root = A b (t y - 1).
        if (!BN_mod_lshift1(t, A, p, ctx)) return nullptr;
        if (!BN_rshift(q, p, 3)) return nullptr;
        q->neg = 0;
        if (!BN_mod_exp(b, t, q, p, ctx)) return nullptr;
        if (!BN_mod_sqr(y, b, p, ctx)) return nullptr;
        if (!BN_mod_mul(t, t, y, p, ctx) || !BN_sub_word(t, 1)) return nullptr;
        if (!BN_mod_mul(x, A, b, p, ctx) || !BN_mod_mul(x, x, t, p, ctx)) return nullptr;
        if (!BN_copy(ret, x)) return nullptr;
    } else {
        // Tonelli-Shanks: first a non-square y modulo |p|, small numbers
        // first, then private random ones.
        if (!BN_copy(q, p)) return nullptr;
        q->neg = 0;
        int i = 2, r;
        do {
            if (i < 22) {
                if (!BN_set_word(y, static_cast<BN_ULONG>(i))) return nullptr;
            } else {
                if (!BN_priv_rand_ex(y, BN_num_bits(p), 0, 0, 0, ctx)) return nullptr;
                if (BN_ucmp(y, p) >= 0 && !(p->neg ? BN_add : BN_sub)(y, y, p)) return nullptr;
                if (BN_is_zero(y) && !BN_set_word(y, static_cast<BN_ULONG>(i))) return nullptr;
            }
            r = BN_kronecker(y, q, ctx);
            if (r < -1) return nullptr;
            if (r == 0) {
                BN_RAISE(BN_R_P_IS_NOT_PRIME);
                return nullptr;
            }
        } while (r == 1 && ++i < 82);
        if (r != -1) {
            BN_RAISE(BN_R_TOO_MANY_ITERATIONS);
            return nullptr;
        }
        // y = y^q generates the 2-Sylow subgroup.
        if (!BN_rshift(q, q, e)) return nullptr;
        if (!BN_mod_exp(y, y, q, p, ctx)) return nullptr;
        if (BN_is_one(y)) {
            BN_RAISE(BN_R_P_IS_NOT_PRIME);
            return nullptr;
        }
        // x = A^((q - 1) / 2); b = A x^2; x = A x.
        if (!BN_rshift1(t, q)) return nullptr;
        if (BN_is_zero(t)) {
            if (!BN_nnmod(t, A, p, ctx)) return nullptr;
            if (BN_is_zero(t)) {
                BN_zero(ret);
                made.release();
                return ret;
            }
            if (!BN_set_word(x, 1)) return nullptr;
        } else {
            if (!BN_mod_exp(x, A, t, p, ctx)) return nullptr;
            if (BN_is_zero(x)) {
                BN_zero(ret);
                made.release();
                return ret;
            }
        }
        if (!BN_mod_sqr(b, x, p, ctx) || !BN_mod_mul(b, b, A, p, ctx)) return nullptr;
        if (!BN_mod_mul(x, x, A, p, ctx)) return nullptr;
        for (;;) {
            if (BN_is_one(b)) {
                if (!BN_copy(ret, x)) return nullptr;
                break;
            }
            // The least i with 0 < i < e and b^(2^i) = 1; none when the
            // modulus is not prime or A is not a square.
            if (!BN_copy(t, b)) return nullptr;
            for (i = 1;; i++) {
                if (i >= e) {
                    BN_RAISE(BN_R_NOT_A_SQUARE);
                    return nullptr;
                }
                if (!BN_mod_sqr(t, t, p, ctx)) return nullptr;
                if (BN_is_one(t)) break;
            }
            if (!BN_copy(t, y)) return nullptr;
            for (int j = e - i - 1; j > 0; j--)
                if (!BN_mod_sqr(t, t, p, ctx)) return nullptr;
            if (!BN_mod_mul(y, t, t, p, ctx) || !BN_mod_mul(x, x, t, p, ctx) || !BN_mod_mul(b, b, y, p, ctx))
                return nullptr;
            e = i;
        }
    }
    // Every root is checked by squaring it back.
    if (!BN_mod_sqr(x, ret, p, ctx)) return nullptr;
    if (BN_cmp(x, A) != 0) {
        BN_RAISE(BN_R_NOT_A_SQUARE);
        return nullptr;
    }
    made.release();
    return ret;
}
