// Modular arithmetic over division: non-negative remainders, modular
// addition, subtraction, products, squares and shifts, with constant-time
// fixed-top forms of addition and subtraction for reduced inputs.
//
// Constant time in the values for the fixed-top addition and subtraction; the
// other forms use the variable-time division.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// All ones when i < n (both non-negative).
inline BN_ULONG below(int i, int n) {
    // Cutting the helper's result to its lowest bit and negating it spreads it over a full
    // BN_ULONG: 1 becomes all ones, 0 stays 0.
    return static_cast<BN_ULONG>(0) -
           static_cast<BN_ULONG>(ct::mask_lt(static_cast<unsigned int>(i), static_cast<unsigned int>(n)) & 1u);
}
// 1 while i < n, else 0: a read index that stops at the allocation's end.
inline int step(int i, int n) { return static_cast<int>(ct::mask_lt(static_cast<unsigned int>(i), static_cast<unsigned int>(n)) & 1u); }

// Scratch for the modular sum: on the stack up to 32 words.
class Scratch {
public:
    // When the heap allocation fails, get() returns null, so callers must test it before use.
    explicit Scratch(int n) : p_(storage_) {
        if (n > kLocal) p_ = static_cast<BN_ULONG *>(VNR_alloc(sizeof(BN_ULONG) * static_cast<size_t>(n)));
    }
    ~Scratch() {
        if (p_ && p_ != storage_) VNR_free(p_);
    }
    // A copy would point into the other object's storage_ or free the same heap block twice.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    BN_ULONG *get() const { return p_; }

private:
    static constexpr int kLocal = 32;
    BN_ULONG storage_[kLocal];
    BN_ULONG *p_;
};

}  // namespace

// Expects a and b in [0, m); their signs are not looked at. The result keeps m's word count,
// leading zero words included, so its length tells nothing of the value.
int bn_mod_add_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m) {
    int mtop = m->top;
    if (!bn_wexpand(r, mtop)) return 0;
    Scratch scratch(mtop);
    BN_ULONG *tp = scratch.get();
    if (!tp) return 0;
    // Taken after bn_wexpand, which may move r's words when r is also a or b. A number without
    // storage reads from the scratch words instead, and the mask drops what is read while its top
    // is 0.
    const BN_ULONG *ap = a->d ? a->d : tp;
    const BN_ULONG *bp = b->d ? b->d : tp;
    BN_ULONG carry = 0;
    for (int i = 0, ai = 0, bi = 0; i < mtop;) {
        BN_ULLONG t = static_cast<BN_ULLONG>(ap[ai] & below(i, a->top)) + (bp[bi] & below(i, b->top)) + carry;
        tp[i] = lw(t);
        carry = hw(t);
        i++;
        // The index stays on the last allocated word once i reaches dmax; words at or above top
        // are masked to zero.
        ai += step(i, a->dmax);
        bi += step(i, b->dmax);
    }
    BN_ULONG *rp = r->d;
    // The sum's carry minus the subtraction's borrow gives the mask. With m = 7, 3 + 2 = 5
    // borrows, so the mask is all ones and 5 is kept; 5 + 4 = 9 does not, so 2 is kept. A carry
    // out of the top word cancels the borrow and also selects the difference.
    carry -= bn_sub_words(rp, tp, m->d, mtop);
    for (int i = 0; i < mtop; i++) {
        rp[i] = ct::select(carry, tp[i], rp[i]);
        // The volatile write keeps the compiler from dropping the wipe of the unreduced sum.
        reinterpret_cast<volatile BN_ULONG *>(tp)[i] = 0;
    }
    r->top = mtop;
    r->neg = 0;
    return 1;
}

int bn_mod_sub_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m) {
    int mtop = m->top;
    if (!bn_wexpand(r, mtop)) return 0;
    BN_ULONG *rp = r->d;
    const BN_ULONG *ap = a->d ? a->d : rp;
    const BN_ULONG *bp = b->d ? b->d : rp;
    BN_ULONG borrow = 0;
    for (int i = 0, ai = 0, bi = 0; i < mtop;) {
        BN_ULONG ta = ap[ai] & below(i, a->top);
        BN_ULONG tb = bp[bi] & below(i, b->top);
        BN_ULLONG t = static_cast<BN_ULLONG>(ta) - tb - borrow;
        rp[i] = lw(t);
        // A negative difference wraps the double word, so its high half is all ones and the low
        // bit is the borrow.
        borrow = hw(t) & 1;
        i++;
        ai += step(i, a->dmax);
        bi += step(i, b->dmax);
    }
    // Add m back when negative, and once more when still negative.
    BN_ULONG carry = add_masked(rp, m->d, mtop, static_cast<BN_ULONG>(0) - borrow);
    // A carry out of the first addition cancels the borrow, and the second pass then adds zero.
    // With m = 7, 3 - 5 carries and ends at 5; 1 - 10 is still -2 after one addition and needs the
    // second.
    borrow -= carry;
    (void)add_masked(rp, m->d, mtop, static_cast<BN_ULONG>(0) - borrow);
    r->top = mtop;
    r->neg = 0;
    return 1;
}

extern "C" {

int BN_nnmod(BIGNUM *r, const BIGNUM *m, const BIGNUM *d, BN_CTX *ctx) {
    if (r == d) {
        BN_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (!BN_div(nullptr, r, m, d, ctx)) return 0;
    if (!r->neg) return 1;
    // The remainder takes the dividend's sign, so |d| is added: -7 by 5 leaves -2, then 3; for d =
    // -5, subtracting d gives the same 3.
    return (d->neg ? BN_sub : BN_add)(r, r, d);
}

int BN_mod_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx) {
    if (!BN_add(r, a, b)) return 0;
    return BN_nnmod(r, r, m, ctx);
}

int BN_mod_add_quick(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m) {
    int ret = bn_mod_add_fixed_top(r, a, b, m);
    if (ret) bn_correct_top(r);
    return ret;
}

int BN_mod_sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx) {
    if (!BN_sub(r, a, b)) return 0;
    return BN_nnmod(r, r, m, ctx);
}

int BN_mod_sub_quick(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m) {
    // The difference overwrites r before m is needed for the correction, so the two must be
    // distinct.
    if (r == m) {
        BN_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (!BN_sub(r, a, b)) return 0;
    // One addition is enough only for reduced inputs, where a - b lies above -m.
    if (r->neg) return BN_add(r, r, m);
    return 1;
}

int BN_mod_mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx) {
    Frame frame(ctx);
    // The product goes to a scratch number, leaving a and b intact until the division even when r
    // is one of them.
    BIGNUM *t = frame.get();
    if (!t) return 0;
    if (a == b) {
        if (!BN_sqr(t, a, ctx)) return 0;
    } else {
        if (!BN_mul(t, a, b, ctx)) return 0;
    }
    return BN_nnmod(r, t, m, ctx);
}

int BN_mod_sqr(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx) {
    if (!BN_sqr(r, a, ctx)) return 0;
    // The square is non-negative, so the remainder is too.
    return BN_div(nullptr, r, r, m, ctx);
}

int BN_mod_lshift1(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx) {
    if (!BN_lshift1(r, a)) return 0;
    return BN_nnmod(r, r, m, ctx);
}

int BN_mod_lshift1_quick(BIGNUM *r, const BIGNUM *a, const BIGNUM *m) {
    if (!BN_lshift1(r, a)) return 0;
    // For a in [0, m) the double is below 2m, so a single subtraction reduces it.
    if (BN_cmp(r, m) >= 0) return BN_sub(r, r, m);
    return 1;
}

int BN_mod_lshift(BIGNUM *r, const BIGNUM *a, int n, const BIGNUM *m, BN_CTX *ctx) {
    if (!BN_nnmod(r, a, m, ctx)) return 0;
    // The quick form compares against a positive modulus, so a negative one is replaced by an
    // owned copy with its sign cleared.
    Owned abs_m(m->neg ? BN_dup(m) : nullptr);
    if (m->neg) {
        if (!abs_m.get()) return 0;
        abs_m.get()->neg = 0;
    }
    return BN_mod_lshift_quick(r, r, n, abs_m.get() ? abs_m.get() : m);
}

// Needs a in [0, m). With n of zero or less, a is only copied, not reduced.
int BN_mod_lshift_quick(BIGNUM *r, const BIGNUM *a, int n, const BIGNUM *m) {
    if (r != a && !BN_copy(r, a)) return 0;
    while (n > 0) {
        // Shifting r up to m's bit length at most keeps it below 2m, so one subtraction per round
        // restores r < m. For 3 shifted by 3 modulo 13: shift by 2 to 12, then double to 24 and
        // subtract to 11.
        int max_shift = BN_num_bits(m) - BN_num_bits(r);
        if (max_shift < 0) {
            BN_RAISE(BN_R_INPUT_NOT_REDUCED);
            return 0;
        }
        if (max_shift > n) max_shift = n;
        if (max_shift) {
            if (!BN_lshift(r, r, max_shift)) return 0;
            n -= max_shift;
        } else {
            if (!BN_lshift1(r, r)) return 0;
            --n;
        }
        if (BN_cmp(r, m) >= 0 && !BN_sub(r, r, m)) return 0;
    }
    return 1;
}

}  // extern "C"
