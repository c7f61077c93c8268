// Greatest common divisor and, for operands with the constant-time flag,
// modular inverse by the divsteps of Bernstein and Yang ("Fast constant-time
// gcd computation and modular inversion", 2019), in batches of W - 2 steps
// taken on the lowest words and applied to the whole numbers as a 2 x 2
// matrix; the plain inverse by binary inversion for odd moduli up to 2,048
// bits and extended Euclid otherwise; the coprimality test.
//
// Constant time in the operands for BN_FLG_CONSTTIME numbers (the divsteps
// inverse); variable time otherwise.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// ---- divsteps over fixed-width words ---------------------------------------
//
// The numbers are two's complement over n words, n one more than the
// operands' longest word count, so every value the steps reach fits with its
// sign.  The number of steps, the widths and the memory touched follow from
// the word counts alone; no branch and no index depends on the words.

using SWord = std::make_signed_t<BN_ULONG>;
constexpr int kBatch = BN_BITS2 - 2;  // steps a matrix holds (entries below 2^kBatch)

inline BN_ULONG msb_mask(BN_ULONG x) { return ct::mask_msb(x); }

// x = -x when mask, over n words.
void cneg(BN_ULONG *x, int n, BN_ULONG mask) {
    BN_ULONG carry = mask & 1;
    for (int i = 0; i < n; i++) {
        BN_ULONG v = (x[i] ^ mask) + carry;
        carry = static_cast<BN_ULONG>(v < carry);
        x[i] = v;
    }
}

// x = x - y when mask, over n words.
void csub(BN_ULONG *x, const BN_ULONG *y, int n, BN_ULONG mask) {
    BN_ULONG borrow = 0;
    for (int i = 0; i < n; i++) {
        BN_ULLONG t = static_cast<BN_ULLONG>(x[i]) - (y[i] & mask) - borrow;
        x[i] = lw(t);
        borrow = hw(t) & 1;
    }
}

// out (n + 1 words) = x * w for a two's complement x of n words and a
// signed word w with |w| <= 2^kBatch.
void mul_signed(BN_ULONG *out, const BN_ULONG *x, int n, BN_ULONG w) {
    BN_ULONG neg = msb_mask(w);
    BN_ULONG mag = (w ^ neg) - neg;
    BN_ULONG carry = bn_mul_words(out, x, n, mag);
    // The sign extension of x contributes -mag to the top word.
    out[n] = carry - (mag & msb_mask(x[n - 1]));
    cneg(out, n + 1, neg);
}

// x (n words) = t (n + 1 words) >> kBatch, arithmetically; the low kBatch
// bits of t are zero and the result fits in n words.
void shift_batch(BN_ULONG *x, const BN_ULONG *t, int n) {
    for (int i = 0; i < n; i++) x[i] = (t[i] >> kBatch) | (t[i + 1] << (BN_BITS2 - kBatch));
}

// r = a b mod 2^(W n), every word of both read.
void mul_low(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n) {
    memset(r, 0, sizeof(BN_ULONG) * static_cast<size_t>(n));
    for (int i = 0; i < n; i++) bn_mul_add_words(r + i, a, n - i, b[i]);
}

// x = x + w mod 2^(W n), w a word sign-extended (BN_MASK2 adds -1).
void add_word(BN_ULONG *x, int n, BN_ULONG w) {
    BN_ULONG ext = msb_mask(w);
    BN_ULONG carry = 0;
    for (int i = 0; i < n; i++) {
        BN_ULLONG t = static_cast<BN_ULLONG>(x[i]) + (i == 0 ? w : ext) + carry;
        x[i] = lw(t);
        carry = hw(t);
    }
}

// -1/x mod 2^W for an odd x (Newton's iteration doubles the correct bits
// from 3; garbage for an even x, which the callers then reject).
BN_ULONG neg_word_inverse(BN_ULONG x) {
    BN_ULONG y = x;
    for (int i = 0; i < 5; i++) y *= 2 - x * y;
    return 0 - y;
}

// The transition matrix of kBatch divsteps on the lowest words of f (odd)
// and g: 2^kBatch (f', g') = (u f + v g, q f + r g).  delta carries over.
struct Matrix {
    BN_ULONG u, v, q, r;
};
Matrix divsteps(BN_ULONG &delta, BN_ULONG f, BN_ULONG g) {
    BN_ULONG u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < kBatch; i++) {
        BN_ULONG odd = 0 - (g & 1);
        // delta > 0 and g odd: (delta, f, g) = (-delta, g, -f), rows likewise.
        BN_ULONG c = msb_mask(0 - delta) & odd;
        BN_ULONG x = (f ^ g) & c;
        f ^= x;
        g ^= x;
        g = (g ^ c) - c;
        x = (u ^ q) & c;
        u ^= x;
        q ^= x;
        q = (q ^ c) - c;
        x = (v ^ r) & c;
        v ^= x;
        r ^= x;
        r = (r ^ c) - c;
        delta = ((delta ^ c) - c) + 1;
        // g odd (it is after a swap): g += f; then g / 2, the first row doubled.
        g += f & odd;
        q += u & odd;
        r += v & odd;
        g = static_cast<BN_ULONG>(static_cast<SWord>(g) >> 1);
        u <<= 1;
        v <<= 1;
    }
    return {u, v, q, r};
}

// Steps enough for f and g below 2^bits (f odd) to reach g = 0: Bernstein
// and Yang's bound (theorem 11.2), rounded up to whole batches.
int batches_for(int bits) {
    int64_t d = bits;  // 49 d overflows 32 bits from 2^26 bits on
    int64_t m = d < 46 ? (49 * d + 80) / 17 : (49 * d + 57) / 17;
    return static_cast<int>((m + 1 + kBatch - 1) / kBatch);
}

// The work of a divstep run: f, g and, when an inverse is wanted, d and e
// with f = d X and g = e X modulo the odd p, kept in [-p, p).
struct Divstep {
    int n;
    BN_ULONG *f, *g, *d, *e, *t1, *t2, *p;
    BN_ULONG pinv;  // -1/p mod 2^W

    // new (x, y) = (a x + b y) / 2^kBatch and the same of the second row.
    void apply_fg(const Matrix &m) {
        BN_ULONG *s = t2 + (n + 1);
        mul_signed(t1, f, n, m.u);
        mul_signed(t2, g, n, m.v);
        bn_add_words(t1, t1, t2, n + 1);
        mul_signed(t2, f, n, m.q);
        mul_signed(s, g, n, m.r);
        bn_add_words(t2, t2, s, n + 1);
        shift_batch(f, t1, n);
        shift_batch(g, t2, n);
    }
    // One row of the coefficients: out = (a x + b y) / 2^kBatch mod p, made
    // exact by adding the multiple of p that clears the low kBatch bits.
    void row_de(BN_ULONG *out, BN_ULONG *t, BN_ULONG *s, BN_ULONG a, BN_ULONG b) {
        mul_signed(t, d, n, a);
        mul_signed(s, e, n, b);
        bn_add_words(t, t, s, n + 1);
        BN_ULONG k = (t[0] * pinv) & ((kOne << kBatch) - 1);
        t[n] += bn_mul_add_words(t, p, n, k);
        shift_batch(out, t, n);
        // |out| < 2p: into [-p, p).
        csub(out, p, n, ~msb_mask(out[n - 1]) & ~sub_borrows(out, p));
        add_masked(out, p, n, msb_mask(out[n - 1]) & add_stays_negative(out, p));
    }
    // Whether x - p borrows, i.e. x < p for a non-negative x (mask).
    BN_ULONG sub_borrows(const BN_ULONG *x, const BN_ULONG *y) {
        BN_ULONG borrow = 0;
        for (int i = 0; i < n; i++) {
            BN_ULLONG t = static_cast<BN_ULLONG>(x[i]) - y[i] - borrow;
            borrow = hw(t) & 1;
        }
        return 0 - borrow;
    }
    // Whether x + p is still negative, i.e. x < -p (mask).
    BN_ULONG add_stays_negative(const BN_ULONG *x, const BN_ULONG *y) {
        BN_ULONG carry = 0, top = 0;
        for (int i = 0; i < n; i++) {
            BN_ULLONG t = static_cast<BN_ULLONG>(x[i]) + y[i] + carry;
            top = lw(t);
            carry = hw(t);
        }
        return msb_mask(top);
    }
    void apply_de(const Matrix &m) {
        BN_ULONG *t3 = t2 + (n + 1), *dn = t3 + (n + 1);
        row_de(dn, t1, t2, m.u, m.v);
        row_de(e, t1, t2, m.q, m.r);
        memcpy(d, dn, sizeof(BN_ULONG) * static_cast<size_t>(n));
    }
    void run(int batches, bool coefficients) {
        BN_ULONG delta = 1;
        for (int b = 0; b < batches; b++) {
            Matrix m = divsteps(delta, f[0], g[0]);
            if (coefficients) apply_de(m);
            apply_fg(m);
        }
    }
};

// Words for a run of width n: f, g, d, e, p of n words, t1, t2, t3 and a
// spare row of n + 1.
constexpr int work_words(int n) { return 5 * n + 4 * (n + 1); }

bool take_work(Divstep &ds, BIGNUM *work, int n) {
    if (!bn_wexpand(work, work_words(n))) return false;
    BN_ULONG *w = work->d;
    memset(w, 0, sizeof(BN_ULONG) * static_cast<size_t>(work_words(n)));
    ds.n = n;
    ds.f = w;
    ds.g = w + n;
    ds.d = w + 2 * n;
    ds.e = w + 3 * n;
    ds.p = w + 4 * n;
    ds.t1 = w + 5 * n;
    ds.t2 = ds.t1 + (n + 1);
    return true;
}

void load(BN_ULONG *x, const BIGNUM *a) {
    if (a->top > 0) memcpy(x, a->d, sizeof(BN_ULONG) * static_cast<size_t>(a->top));
}

// Mask: x equals the word w (over n words).
BN_ULONG equals_word(const BN_ULONG *x, int n, BN_ULONG w) {
    BN_ULONG acc = x[0] ^ w;
    for (int i = 1; i < n; i++) acc |= x[i];
    return ct::mask_zero(acc);
}

// x = x >> s (left = false) or x << s over n words for a secret s below
// n W, one conditional shift per bit of s; tmp has n words.
void shift_secret(BN_ULONG *x, BN_ULONG *tmp, int n, unsigned s, bool left) {
    for (int k = 0; (1L << k) < static_cast<long>(n) * BN_BITS2; k++) {
        int amount = 1 << k, words = amount / BN_BITS2, bits = amount % BN_BITS2;
        for (int i = 0; i < n; i++) {
            int j = left ? i - words : i + words;
            BN_ULONG lo = (j >= 0 && j < n) ? x[j] : 0;
            BN_ULONG v = lo;
            if (bits) {
                int j2 = left ? j - 1 : j + 1;
                BN_ULONG next = (j2 >= 0 && j2 < n) ? x[j2] : 0;
                v = left ? (lo << bits) | (next >> (BN_BITS2 - bits)) : (lo >> bits) | (next << (BN_BITS2 - bits));
            }
            tmp[i] = v;
        }
        BN_ULONG take = 0 - static_cast<BN_ULONG>((s >> k) & 1u);
        for (int i = 0; i < n; i++) x[i] = ct::select(take, tmp[i], x[i]);
    }
}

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
// B = a reduced to [0, |n|).
struct Start {
    BIGNUM *A, *B, *X, *D, *M, *Y, *T;
    bool take(Frame &frame, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx) {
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
        if ((B->neg || BN_ucmp(B, A) >= 0) && !BN_nnmod(B, B, A, ctx)) return false;
        return true;
    }
};

// x^-1 mod 2^(W n) for an odd x (Newton's iteration from the word inverse,
// the correct words doubling each time); t and u have n words.
void inverse_mod_power(BN_ULONG *y, const BN_ULONG *x, BN_ULONG *t, BN_ULONG *u, int n) {
    memset(y, 0, sizeof(BN_ULONG) * static_cast<size_t>(n));
    y[0] = 0 - neg_word_inverse(x[0]);
    for (int correct = 1; correct < n; correct *= 2) {
        mul_low(t, x, y, n);
        cneg(t, n, BN_MASK2);
        add_word(t, n, 2);  // 2 - x y
        mul_low(u, y, t, n);
        memcpy(y, u, sizeof(BN_ULONG) * static_cast<size_t>(n));
    }
}

// The inverse of a flagged operand: a fixed number of divsteps at the
// width of the longer of a and the modulus.  For an odd modulus m the steps run on (m, a) and
// carry a's coefficient modulo m.  For an even m only an odd a has an
// inverse; the steps run on (a, m), giving y = m^-1 mod a, and the inverse
// is -k mod m for the exact quotient k = (m y - 1) / a, found 2-adically as
// (m y - 1) a^-1 mod 2^(W n).  Only the modulus's parity, the word counts,
// the sign of a and whether an inverse exists are revealed.
BIGNUM *mod_inverse_consttime(BIGNUM *R, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx, int *pnoinv) {
    Frame frame(ctx);
    BIGNUM *work = frame.get();
    if (!work) return nullptr;
    BIGNUM mod = *n;  // |n|, sharing the words
    mod.neg = 0;
    mod.flags = BN_FLG_STATIC_DATA;
    // The steps take |a| of any length (the width covers the longer of a
    // and n); for a negative a the inverse of |a| is negated at the end.
    const int w = 1 + (a->top > mod.top ? a->top : mod.top);
    Divstep ds;
    if (!take_work(ds, work, w)) return nullptr;
    struct Wipe {
        BIGNUM *b;
        ~Wipe() { BN_clear(b); }
    } wipe{work};
    const bool odd_modulus = ct::declassify(static_cast<unsigned>(mod.d[0] & 1)) != 0;
    // (f, g, p) = (m, a, m) or (a, m, a); g = 1 g and f = 0 g modulo p.
    const BIGNUM *f = odd_modulus ? &mod : a, *g = odd_modulus ? a : &mod;
    load(ds.f, f);
    load(ds.g, g);
    load(ds.p, f);
    ds.e[0] = 1;
    ds.pinv = neg_word_inverse(ds.p[0]);
    BN_ULONG valid = 0 - (ds.p[0] & 1);
    ds.run(batches_for(BN_BITS2 * (w - 1)), true);
    // f = +-1 when the gcd is 1; then the coefficient times f is the inverse.
    BN_ULONG fneg = msb_mask(ds.f[w - 1]);
    cneg(ds.f, w, fneg);
    cneg(ds.d, w, fneg);
    valid &= equals_word(ds.f, w, 1);
    add_masked(ds.d, ds.p, w, msb_mask(ds.d[w - 1]));  // into [0, p]
    csub(ds.d, ds.p, w, ~ds.sub_borrows(ds.d, ds.p));
    BN_ULONG *result = ds.d;
    if (!odd_modulus) {
        // k = (m y - 1) a^-1 mod 2^(W w); the inverse m - k, less m once when
        // k was -1 (a = 1).
        BN_ULONG *ainv = ds.e, *t = ds.t1, *u = ds.t2, *k = ds.f;
        inverse_mod_power(ainv, ds.p, t, u, w);
        BN_ULONG *my = ds.g;
        load(ds.g, &mod);  // m y mod 2^(W w) is all the exact quotient needs
        memset(my + mod.top, 0, sizeof(BN_ULONG) * static_cast<size_t>(w - mod.top));
        mul_low(t, my, ds.d, w);
        add_word(t, w, BN_MASK2);  // - 1
        mul_low(k, t, ainv, w);
        // r = m - k mod 2^(W w)
        load(u, &mod);
        memset(u + mod.top, 0, sizeof(BN_ULONG) * static_cast<size_t>(w - mod.top));
        bn_sub_words(t, u, k, w);
        csub(t, u, w, ~ds.sub_borrows(t, u));
        result = t;
    }
    if (!ct::declassify(static_cast<unsigned>(valid & 1))) {
        if (pnoinv) *pnoinv = 1;
        return nullptr;
    }
    if (a->neg) {
        // m - r, r being non-zero (m > 1).
        BN_ULONG *u = ds.t2 + (w + 1);
        load(u, &mod);
        memset(u + mod.top, 0, sizeof(BN_ULONG) * static_cast<size_t>(w - mod.top));
        bn_sub_words(result, u, result, w);
    }
    if (!bn_wexpand(R, w)) return nullptr;
    memcpy(R->d, result, sizeof(BN_ULONG) * static_cast<size_t>(w));
    R->top = w;
    R->neg = 0;
    bn_correct_top_consttime(R);
    return R;
}

BIGNUM *mod_inverse_plain(BIGNUM *R, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx, int *pnoinv) {
    Frame frame(ctx);
    Start st;
    if (!st.take(frame, a, n, ctx)) return nullptr;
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
        ret = mod_inverse_consttime(R, a, n, ctx, pnoinv);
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
    BIGNUM *work = frame.get();
    if (!work) return 0;
    const int w = 1 + (in_a->top >= in_b->top ? in_a->top : in_b->top);
    Divstep ds;
    if (!take_work(ds, work, w)) return 0;
    struct Wipe {
        BIGNUM *b;
        ~Wipe() { BN_clear(b); }
    } wipe{work};
    load(ds.f, in_a);
    load(ds.g, in_b);
    // The trailing zero bits common to a and b (both non-zero), counted
    // over every word; both are shifted right by them, so one is odd, and
    // that one becomes f.
    unsigned shifts = 0;
    BN_ULONG bit = 1;
    for (int i = 0; i < w; i++) {
        BN_ULONG mask = ~(ds.f[i] | ds.g[i]);
        for (int j = 0; j < BN_BITS2; j++) {
            bit &= mask;
            shifts += static_cast<unsigned>(bit);
            mask >>= 1;
        }
    }
    shift_secret(ds.f, ds.t1, w, shifts, false);
    shift_secret(ds.g, ds.t1, w, shifts, false);
    BN_ULONG even = (ds.f[0] & 1) - 1;
    for (int i = 0; i < w; i++) {
        BN_ULONG x = (ds.f[i] ^ ds.g[i]) & even;
        ds.f[i] ^= x;
        ds.g[i] ^= x;
    }
    ds.run(batches_for(BN_BITS2 * (w - 1)), false);
    // f = +-gcd / 2^shifts.
    cneg(ds.f, w, msb_mask(ds.f[w - 1]));
    shift_secret(ds.f, ds.t1, w, shifts, true);
    if (!bn_wexpand(r, w)) return 0;
    memcpy(r->d, ds.f, sizeof(BN_ULONG) * static_cast<size_t>(w));
    r->top = w;
    r->neg = 0;
    bn_correct_top_consttime(r);
    return 1;
}

}  // extern "C"
