// Greatest common divisor (constant-time binary gcd in the divstep form of
// Bernstein and Yang), modular inverse (binary for odd moduli up to 2,048
// bits, extended Euclid otherwise, and a branch-free Euclid for flagged
// operands) and the coprimality test.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// The result of the inverse from the final A and Y: Y (reduced) when A = 1.
BIGNUM *finish_inverse(BIGNUM *R, BIGNUM *A, BIGNUM *Y, const BIGNUM *n, int sign, BN_CTX *ctx, int *pnoinv) {
    if (sign < 0) {
        if (!BN_sub(Y, n, Y)) return nullptr;
    }
    if (!BN_is_one(A)) {
        if (pnoinv) *pnoinv = 1;
        return nullptr;
    }
    if (!Y->neg && BN_ucmp(Y, n) < 0) {
        if (!BN_copy(R, Y)) return nullptr;
    } else {
        if (!BN_nnmod(R, Y, n, ctx)) return nullptr;
    }
    return R;
}

// The temporaries of an inverse and their start: X = 1, Y = 0, A = |n|,
// B = a reduced to [0, |n|) (through a flagged alias for the branch-free
// form).
struct Start {
    BIGNUM *A, *B, *X, *D, *M, *Y, *T;
    bool take(Frame &frame, const BIGNUM *a, const BIGNUM *n, bool flagged, BN_CTX *ctx) {
        A = frame.get();
        B = frame.get();
        X = frame.get();
        D = frame.get();
        M = frame.get();
        Y = frame.get();
        T = frame.get();
        if (!T || !BN_set_word(X, 1)) return false;
        BN_zero(Y);
        if (!BN_copy(B, a) || !BN_copy(A, n)) return false;
        A->neg = 0;
        if (B->neg || BN_ucmp(B, A) >= 0) {
            BIGNUM local_B;
            bn_init(&local_B);
            BN_with_flags(&local_B, B, flagged ? BN_FLG_CONSTTIME : 0);
            if (!BN_nnmod(B, &local_B, A, ctx)) return false;
        }
        return true;
    }
};

// The Euclidean loop on flagged copies: every division takes the uniform
// path, and no quotient shortcut is taken.
BIGNUM *mod_inverse_no_branch(BIGNUM *R, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx, int *pnoinv) {
    Frame frame(ctx);
    Start st;
    if (!st.take(frame, a, n, true, ctx)) return nullptr;
    BIGNUM *A = st.A, *B = st.B, *X = st.X, *D = st.D, *M = st.M, *Y = st.Y;
    int sign = -1;
    while (!BN_is_zero(B)) {
        BIGNUM local_A;
        bn_init(&local_A);
        BN_with_flags(&local_A, A, BN_FLG_CONSTTIME);
        if (!BN_div(D, M, &local_A, B, ctx)) return nullptr;
        // (A, B) = (B, A mod B); the old A's record becomes scratch.
        BIGNUM *tmp = A;
        A = B;
        B = M;
        // X' = D * X + Y; (X, Y) = (X', X).
        if (!BN_mul(tmp, D, X, ctx) || !BN_add(tmp, tmp, Y)) return nullptr;
        M = Y;
        Y = X;
        X = tmp;
        sign = -sign;
    }
    return finish_inverse(R, A, Y, n, sign, ctx, pnoinv);
}

BIGNUM *mod_inverse_plain(BIGNUM *R, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx, int *pnoinv) {
    Frame frame(ctx);
    Start st;
    if (!st.take(frame, a, n, false, ctx)) return nullptr;
    BIGNUM *A = st.A, *B = st.B, *X = st.X, *D = st.D, *M = st.M, *Y = st.Y, *T = st.T;
    int sign = -1;
    // Invariants: -sign * X * a = B and sign * Y * a = A (mod |n|).
    if (BN_is_odd(n) && BN_num_bits(n) <= 2048) {
        // Binary inversion: halvings and subtractions, no division.
        while (!BN_is_zero(B)) {
            int shift = 0;
            while (!BN_is_bit_set(B, shift)) {
                shift++;
                if (BN_is_odd(X) && !BN_uadd(X, X, n)) return nullptr;
                if (!BN_rshift1(X, X)) return nullptr;
            }
            if (shift > 0 && !BN_rshift(B, B, shift)) return nullptr;
            shift = 0;
            while (!BN_is_bit_set(A, shift)) {
                shift++;
                if (BN_is_odd(Y) && !BN_uadd(Y, Y, n)) return nullptr;
                if (!BN_rshift1(Y, Y)) return nullptr;
            }
            if (shift > 0 && !BN_rshift(A, A, shift)) return nullptr;
            if (BN_ucmp(B, A) >= 0) {
                if (!BN_uadd(X, X, Y) || !BN_usub(B, B, A)) return nullptr;
            } else {
                if (!BN_uadd(Y, Y, X) || !BN_usub(A, A, B)) return nullptr;
            }
        }
    } else {
        while (!BN_is_zero(B)) {
            // D, M = A / B, A mod B, without a division for quotients 1 to 3.
            int abits = BN_num_bits(A), bbits = BN_num_bits(B);
            if (abits == bbits) {
                BN_set_word(D, 1);
                if (!BN_sub(M, A, B)) return nullptr;
            } else if (abits == bbits + 1) {
                if (!BN_lshift1(T, B)) return nullptr;
                if (BN_ucmp(A, T) < 0) {
                    BN_set_word(D, 1);
                    if (!BN_sub(M, A, B)) return nullptr;
                } else {
                    if (!BN_sub(M, A, T) || !BN_add(D, T, B)) return nullptr;
                    if (BN_ucmp(A, D) < 0) {
                        if (!BN_set_word(D, 2)) return nullptr;
                    } else {
                        if (!BN_set_word(D, 3) || !BN_sub(M, M, B)) return nullptr;
                    }
                }
            } else {
                if (!BN_div(D, M, A, B, ctx)) return nullptr;
            }
            BIGNUM *tmp = A;
            A = B;
            B = M;
            // X' = D * X + Y into the old A's record.
            if (BN_is_one(D)) {
                if (!BN_add(tmp, X, Y)) return nullptr;
            } else {
                if (BN_is_word(D, 2)) {
                    if (!BN_lshift1(tmp, X)) return nullptr;
                } else if (BN_is_word(D, 4)) {
                    if (!BN_lshift(tmp, X, 2)) return nullptr;
                } else if (D->top == 1) {
                    if (!BN_copy(tmp, X) || !BN_mul_word(tmp, D->d[0])) return nullptr;
                } else {
                    if (!BN_mul(tmp, D, X, ctx)) return nullptr;
                }
                if (!BN_add(tmp, tmp, Y)) return nullptr;
            }
            M = Y;
            Y = X;
            X = tmp;
            sign = -sign;
        }
    }
    return finish_inverse(R, A, Y, n, sign, ctx, pnoinv);
}

}  // namespace

BIGNUM *int_bn_mod_inverse(BIGNUM *in, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx, int *pnoinv) {
    if (pnoinv) *pnoinv = 0;
    if (BN_abs_is_word(n, 1) || BN_is_zero(n)) {
        if (pnoinv) *pnoinv = 1;
        return nullptr;
    }
    Owned made(in ? nullptr : BN_new());
    BIGNUM *R = in ? in : made.get();
    if (!R) return nullptr;
    BIGNUM *ret;
    if (BN_get_flags(a, BN_FLG_CONSTTIME) || BN_get_flags(n, BN_FLG_CONSTTIME))
        ret = mod_inverse_no_branch(R, a, n, ctx, pnoinv);
    else
        ret = mod_inverse_plain(R, a, n, ctx, pnoinv);
    if (ret && !in) made.release();
    return ret;
}

extern "C" {

BIGNUM *BN_mod_inverse(BIGNUM *in, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx) {
    OwnCtx own(ctx);
    if (!own.get()) {
        BN_RAISE(ERR_R_BN_LIB);
        return nullptr;
    }
    int noinv = 0;
    BIGNUM *rv = int_bn_mod_inverse(in, a, n, own.get(), &noinv);
    if (noinv) BN_RAISE(BN_R_NO_INVERSE);
    return rv;
}

int BN_are_coprime(BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *tmp = frame.get();
    if (!tmp) return 0;
    ERR_place_mark();
    BN_set_flags(a, BN_FLG_CONSTTIME);
    int ret = BN_mod_inverse(tmp, a, b, ctx) != nullptr;
    ERR_unwind_to_mark();
    return ret;
}

int BN_gcd(BIGNUM *r, const BIGNUM *in_a, const BIGNUM *in_b, BN_CTX *ctx) {
    if (BN_is_zero(in_b)) {
        int ret = BN_copy(r, in_a) != nullptr;
        r->neg = 0;
        return ret;
    }
    if (BN_is_zero(in_a)) {
        int ret = BN_copy(r, in_b) != nullptr;
        r->neg = 0;
        return ret;
    }
    Frame frame(ctx);
    BIGNUM *temp = frame.get();
    BIGNUM *g = frame.get();
    if (!g) return 0;
    // Both doubled, so both are non-zero and even.
    if (!BN_lshift1(g, in_b) || !BN_lshift1(r, in_a)) return 0;

    // The trailing zero bits common to r and g, counted over every word.
    int shifts = 0;
    BN_ULONG bit = 1;
    for (int i = 0; i < r->dmax && i < g->dmax; i++) {
        BN_ULONG mask = ~(r->d[i] | g->d[i]);
        for (int j = 0; j < BN_BITS2; j++) {
            bit &= mask;
            shifts += static_cast<int>(bit);
            mask >>= 1;
        }
    }
    if (!BN_rshift(r, r, shifts) || !BN_rshift(g, g, shifts)) return 0;

    int top = 1 + ((r->top >= g->top) ? r->top : g->top);
    if (!bn_wexpand(r, top) || !bn_wexpand(g, top) || !bn_wexpand(temp, top)) return 0;
    // r is made odd.
    BN_consttime_swap((~r->d[0]) & 1, r, g, top);

    int rlen = BN_num_bits(r), glen = BN_num_bits(g);
    int m = 4 + 3 * ((rlen >= glen) ? rlen : glen);
    int delta = 1;
    for (int i = 0; i < m; i++) {
        // g non-zero (top > 0), odd, and delta > 0.
        BN_ULONG g_nonzero = ~(static_cast<BN_ULONG>(static_cast<unsigned int>(g->top - 1)) >>
                               (sizeof(g->top) * 8 - 1)) & 1;
        BN_ULONG cond = (static_cast<BN_ULONG>(static_cast<unsigned int>(-delta)) >> (8 * sizeof(delta) - 1)) &
                        g->d[0] & 1 & g_nonzero;
        unsigned int c = static_cast<unsigned int>(cond);
        delta = static_cast<int>((-c & static_cast<unsigned int>(-delta)) | ((c - 1) & static_cast<unsigned int>(delta)));
        r->neg ^= static_cast<int>(c);
        BN_consttime_swap(cond, r, g, top);
        delta++;
        if (!BN_add(temp, g, r)) return 0;
        g_nonzero = ~(static_cast<BN_ULONG>(static_cast<unsigned int>(g->top - 1)) >> (sizeof(g->top) * 8 - 1)) & 1;
        BN_consttime_swap(g->d[0] & 1 & g_nonzero, g, temp, top);
        if (!BN_rshift1(g, g)) return 0;
    }
    r->neg = 0;
    if (!BN_lshift(r, r, shifts) || !BN_rshift1(r, r)) return 0;
    return 1;
}

}  // extern "C"
