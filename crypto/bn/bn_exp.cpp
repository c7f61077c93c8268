// Powers and modular powers: the plain power, the front that chooses a
// variant, and the sliding-window walks over Montgomery products,
// reciprocal division and plain modular products, with the single-word
// base variant.
//
// Constant time in the exponent and modulus for BN_FLG_CONSTTIME numbers (they
// go to bn_exp_ct.cpp); variable time otherwise (the sliding windows follow the
// exponent's bits).

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// Moduli up to this many words take the constant-time path for flagged
// operands.
constexpr int kConsttimeSizeLimit = 0x1FFFFF;
constexpr int kTableSize = 32;

int window_bits(int b) { return b > 671 ? 6 : b > 239 ? 5 : b > 79 ? 4 : b > 23 ? 3 : 1; }

bool flagged(const BIGNUM *x) { return BN_get_flags(x, BN_FLG_CONSTTIME) != 0; }

// r = 0 for |m| = 1, else 1: the value of x^0 mod m.
int exp_zero(BIGNUM *r, const BIGNUM *m) {
    if (BN_abs_is_word(m, 1)) {
        BN_zero(r);
        return 1;
    }
    return BN_set_word(r, 1);
}

// The sliding-window walk over the exponent's bits, from the top: squares
// and products with the table of odd powers val[(v - 1) / 2] through mul,
// which computes dst = x * y in the variant's representation.
template <class Mul>
int sliding_window(BIGNUM *r, BIGNUM *const *val, const BIGNUM *p, int bits, int window, Mul &&mul) {
    bool started = false;
    int wstart = bits - 1;
    for (;;) {
        if (!BN_is_bit_set(p, wstart)) {
            if (started && !mul(r, r, r)) return 0;
            if (wstart == 0) break;
            wstart--;
            continue;
        }
        // The window from wstart down to its lowest set bit.
        int wvalue = 1, wend = 0;
        for (int i = 1; i < window; i++) {
            if (wstart - i < 0) break;
            if (BN_is_bit_set(p, wstart - i)) {
                wvalue <<= (i - wend);
                wvalue |= 1;
                wend = i;
            }
        }
        int j = wend + 1;
        if (started) {
            for (int i = 0; i < j; i++)
                if (!mul(r, r, r)) return 0;
            if (!mul(r, r, val[wvalue >> 1])) return 0;
        } else {
            // The first window: one times the power is the power itself
            // (every entry of the table is reduced).
            if (!BN_copy(r, val[wvalue >> 1])) return 0;
        }
        wstart -= wend + 1;
        started = true;
        if (wstart < 0) break;
    }
    return 1;
}

// The table of odd powers val[i] = val[0]^(2i + 1), taken from the frame.
template <class Mul>
bool build_table(BIGNUM **val, BIGNUM *d, int window, Frame &frame, Mul &&mul) {
    if (window <= 1) return true;
    if (!mul(d, val[0], val[0])) return false;
    int j = 1 << (window - 1);
    for (int i = 1; i < j; i++) {
        val[i] = frame.get();
        if (!val[i] || !mul(val[i], val[i - 1], d)) return false;
    }
    return true;
}

// R mod m in Montgomery form: 2^(W t) - m, word-wise, when m's top bit is
// set; else the conversion of one.
int mont_one(BIGNUM *r, const BIGNUM *m, BN_MONT_CTX *mont, BN_CTX *ctx) {
    int top = m->top;
    if (m->d[top - 1] & BN_TBIT) {
        if (!bn_wexpand(r, top)) return 0;
        r->d[0] = 0 - m->d[0];
        for (int i = 1; i < top; i++) r->d[i] = ~m->d[i];
        r->top = top;
        r->neg = 0;
        return 1;
    }
    return bn_to_mont_fixed_top(r, BN_value_one(), mont, ctx);
}

// The caller's Montgomery context, or one made for m and freed with this.
class MontFor {
public:
    MontFor(BN_MONT_CTX *given, const BIGNUM *m, BN_CTX *ctx) : mont_(given) {
        if (!mont_) {
            mont_ = made_ = BN_MONT_CTX_new();
            if (mont_ && !BN_MONT_CTX_set(mont_, m, ctx)) mont_ = nullptr;
        }
    }
    ~MontFor() { BN_MONT_CTX_free(made_); }
    MontFor(const MontFor &) = delete;
    MontFor &operator=(const MontFor &) = delete;
    BN_MONT_CTX *get() const { return mont_; }

private:
    BN_MONT_CTX *mont_;
    BN_MONT_CTX *made_ = nullptr;
};

// The walk over plain residues (the simple and reciprocal variants): p
// copied first when r is p, the base reduced (a zero base gives 0), its
// table of odd powers (d a scratch number), then the walk from 1.
template <class Mul>
int plain_residue_power(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx, Frame &frame,
                        BIGNUM *d, int bits, Mul &&mul) {
    BIGNUM *pcopy = (r == p) ? frame.get() : nullptr;
    BIGNUM *val[kTableSize];
    val[0] = frame.get();
    if (!val[0]) return 0;
    if (pcopy) {
        if (!BN_copy(pcopy, p)) return 0;
        p = pcopy;
    }
    if (!BN_nnmod(val[0], a, m, ctx)) return 0;
    if (BN_is_zero(val[0])) {
        BN_zero(r);
        return 1;
    }
    int window = window_bits(bits);
    if (!build_table(val, d, window, frame, mul)) return 0;
    if (!BN_set_word(r, 1)) return 0;
    return sliding_window(r, val, p, bits, window, mul);
}

}  // namespace

extern "C" {

int BN_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx) {
    if (flagged(p) || flagged(a)) {
        BN_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    Frame frame(ctx);
    BIGNUM *rr = (r == a || r == p) ? frame.get() : r;
    BIGNUM *v = frame.get();
    if (!rr || !v) return 0;
    if (!BN_copy(v, a)) return 0;
    int bits = BN_num_bits(p);
    if (BN_is_odd(p)) {
        if (!BN_copy(rr, a)) return 0;
    } else {
        if (!BN_set_word(rr, 1)) return 0;
    }
    for (int i = 1; i < bits; i++) {
        if (!BN_sqr(v, v, ctx)) return 0;
        if (BN_is_bit_set(p, i) && !BN_mul(rr, rr, v, ctx)) return 0;
    }
    if (r != rr && !BN_copy(r, rr)) return 0;
    return 1;
}

int BN_mod_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx) {
    if (BN_is_odd(m)) {
        if (a->top == 1 && !a->neg && !flagged(p) && !flagged(a) && !flagged(m))
            return BN_mod_exp_mont_word(r, a->d[0], p, m, ctx, nullptr);
        return BN_mod_exp_mont(r, a, p, m, ctx, nullptr);
    }
    return BN_mod_exp_recp(r, a, p, m, ctx);
}

int BN_mod_exp_recp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx) {
    if (flagged(a) || flagged(p) || flagged(m)) {
        BN_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    int bits = BN_num_bits(p);
    if (bits == 0) return exp_zero(r, m);
    Frame frame(ctx);
    BIGNUM *aa = frame.get();
    if (!aa) return 0;
    struct RecpHolder {
        BN_RECP_CTX recp;
        RecpHolder() { BN_RECP_CTX_init(&recp); }
        ~RecpHolder() { BN_RECP_CTX_free(&recp); }
    } holder;
    BN_RECP_CTX *recp = &holder.recp;
    // The reciprocal of |m|.
    if (m->neg) {
        if (!BN_copy(aa, m)) return 0;
        aa->neg = 0;
        if (BN_RECP_CTX_set(recp, aa, ctx) <= 0) return 0;
    } else {
        if (BN_RECP_CTX_set(recp, m, ctx) <= 0) return 0;
    }
    return plain_residue_power(r, a, p, m, ctx, frame, aa, bits, [&](BIGNUM *dst, const BIGNUM *x, const BIGNUM *y) {
        return BN_mod_mul_reciprocal(dst, x, y, recp, ctx) != 0;
    });
}

int BN_mod_exp_simple(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx) {
    if (flagged(a) || flagged(p) || flagged(m)) {
        BN_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (r == m) {
        BN_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    int bits = BN_num_bits(p);
    if (bits == 0) return exp_zero(r, m);
    Frame frame(ctx);
    BIGNUM *d = frame.get();
    if (!d) return 0;
    return plain_residue_power(r, a, p, m, ctx, frame, d, bits, [&](BIGNUM *dst, const BIGNUM *x, const BIGNUM *y) {
        return BN_mod_mul(dst, x, y, m, ctx) != 0;
    });
}

int BN_mod_exp_mont(BIGNUM *rr, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                    BN_MONT_CTX *in_mont) {
    if (!BN_is_odd(m)) {
        BN_RAISE(BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    if (m->top <= kConsttimeSizeLimit && (flagged(p) || flagged(a) || flagged(m))) {
        int ret = bn_mod_exp_mont_fixed_top(rr, a, p, m, ctx, in_mont);
        bn_correct_top_consttime(rr);
        return ret;
    }
    int bits = BN_num_bits(p);
    if (bits == 0) return exp_zero(rr, m);

    Frame frame(ctx);
    BIGNUM *d = frame.get();
    BIGNUM *r = frame.get();
    BIGNUM *val[kTableSize];
    val[0] = frame.get();
    if (!val[0]) return 0;
    MontFor mont(in_mont, m, ctx);
    if (!mont.get()) return 0;

    const BIGNUM *aa = a;
    if (a->neg || BN_ucmp(a, m) >= 0) {
        if (!BN_nnmod(val[0], a, m, ctx)) return 0;
        aa = val[0];
    }
    if (!bn_to_mont_fixed_top(val[0], aa, mont.get(), ctx)) return 0;
    auto mul = [&](BIGNUM *dst, const BIGNUM *x, const BIGNUM *y) {
        return bn_mul_mont_fixed_top(dst, x, y, mont.get(), ctx) != 0;
    };
    int window = window_bits(bits);
    if (!build_table(val, d, window, frame, mul)) return 0;
    if (!mont_one(r, m, mont.get(), ctx)) return 0;
    if (!sliding_window(r, val, p, bits, window, mul)) return 0;
    return BN_from_montgomery(rr, r, mont.get(), ctx);
}

int BN_mod_exp_mont_word(BIGNUM *rr, BN_ULONG a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                         BN_MONT_CTX *in_mont) {
    if (flagged(p) || flagged(m)) {
        BN_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (!BN_is_odd(m)) {
        BN_RAISE(BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    if (m->top == 1) a %= m->d[0];
    int bits = BN_num_bits(p);
    if (bits == 0) return exp_zero(rr, m);
    if (a == 0) {
        BN_zero(rr);
        return 1;
    }
    Frame frame(ctx);
    BIGNUM *r = frame.get();
    BIGNUM *t = frame.get();
    if (!t) return 0;
    MontFor mont(in_mont, m, ctx);
    if (!mont.get()) return 0;

    // The power is r x w: w a single-word accumulator, folded into r when
    // a product would overflow the word.
    bool r_is_one = true;
    auto fold = [&](BN_ULONG w) -> bool {
        if (r_is_one) {
            r_is_one = false;
            return BN_set_word(r, w) && BN_to_montgomery(r, r, mont.get(), ctx);
        }
        if (!BN_mul_word(r, w) || !BN_div(nullptr, t, r, m, ctx)) return false;
        BIGNUM *swap = r;
        r = t;
        t = swap;
        return true;
    };
    BN_ULONG w = a;
    for (int b = bits - 2; b >= 0; b--) {
        BN_ULONG next_w = w * w;
        if ((next_w / w) != w) {
            if (!fold(w)) return 0;
            next_w = 1;
        }
        w = next_w;
        if (!r_is_one && !BN_mod_mul_montgomery(r, r, r, mont.get(), ctx)) return 0;
        if (BN_is_bit_set(p, b)) {
            next_w = w * a;
            if ((next_w / a) != w) {
                if (!fold(w)) return 0;
                next_w = a;
            }
            w = next_w;
        }
    }
    if (w != 1 && !fold(w)) return 0;
    if (r_is_one) return BN_set_word(rr, 1);
    return BN_from_montgomery(rr, r, mont.get(), ctx);
}

int BN_mod_exp2_mont(BIGNUM *rr, const BIGNUM *a1, const BIGNUM *p1, const BIGNUM *a2, const BIGNUM *p2,
                     const BIGNUM *m, BN_CTX *ctx, BN_MONT_CTX *in_mont) {
    if (!BN_is_odd(m)) {
        BN_RAISE(BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    int bits1 = BN_num_bits(p1), bits2 = BN_num_bits(p2);
    if (bits1 == 0 && bits2 == 0) return BN_set_word(rr, 1);
    int bits = bits1 > bits2 ? bits1 : bits2;

    Frame frame(ctx);
    BIGNUM *d = frame.get();
    BIGNUM *r = frame.get();
    BIGNUM *val1[kTableSize], *val2[kTableSize];
    val1[0] = frame.get();
    val2[0] = frame.get();
    if (!val2[0]) return 0;
    MontFor mont(in_mont, m, ctx);
    if (!mont.get()) return 0;
    auto mul = [&](BIGNUM *dst, const BIGNUM *x, const BIGNUM *y) {
        return BN_mod_mul_montgomery(dst, x, y, mont.get(), ctx) != 0;
    };

    // Each base reduced to [0, m) and converted, with its table of odd
    // powers.  (A negative base is reduced to its non-negative residue, so
    // that the result lies in [0, m) as for the other variants.)
    int window1 = window_bits(bits1), window2 = window_bits(bits2);
    struct Base {
        const BIGNUM *a;
        BIGNUM **val;
        int window;
    } bases[2] = {{a1, val1, window1}, {a2, val2, window2}};
    for (Base &b : bases) {
        const BIGNUM *a_mod_m = b.a;
        if (b.a->neg || BN_ucmp(b.a, m) >= 0) {
            if (!BN_nnmod(b.val[0], b.a, m, ctx)) return 0;
            a_mod_m = b.val[0];
        }
        if (BN_is_zero(a_mod_m)) {
            BN_zero(rr);
            return 1;
        }
        if (!BN_to_montgomery(b.val[0], a_mod_m, mont.get(), ctx)) return 0;
        if (!build_table(b.val, d, b.window, frame, mul)) return 0;
    }

    bool r_is_one = true;
    int wvalue1 = 0, wvalue2 = 0, wpos1 = 0, wpos2 = 0;
    if (!BN_to_montgomery(r, BN_value_one(), mont.get(), ctx)) return 0;
    // Opens a window at bit b: its lowest set bit and its value.
    auto open = [](const BIGNUM *p, int b, int window, int &wpos) {
        int i = b - window + 1;
        while (!BN_is_bit_set(p, i)) i++;
        wpos = i;
        int wvalue = 1;
        for (i = b - 1; i >= wpos; i--) {
            wvalue <<= 1;
            if (BN_is_bit_set(p, i)) wvalue++;
        }
        return wvalue;
    };
    for (int b = bits - 1; b >= 0; b--) {
        if (!r_is_one && !mul(r, r, r)) return 0;
        if (!wvalue1 && BN_is_bit_set(p1, b)) wvalue1 = open(p1, b, window1, wpos1);
        if (!wvalue2 && BN_is_bit_set(p2, b)) wvalue2 = open(p2, b, window2, wpos2);
        if (wvalue1 && b == wpos1) {
            if (!mul(r, r, val1[wvalue1 >> 1])) return 0;
            wvalue1 = 0;
            r_is_one = false;
        }
        if (wvalue2 && b == wpos2) {
            if (!mul(r, r, val2[wvalue2 >> 1])) return 0;
            wvalue2 = 0;
            r_is_one = false;
        }
    }
    return BN_from_montgomery(rr, r, mont.get(), ctx);
}

}  // extern "C"
