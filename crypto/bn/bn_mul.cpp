// Products of numbers: the 8-word comba product, schoolbook products for
// small or unbalanced operands, and Karatsuba recursion for large operands
// of nearly equal length (including lengths that are not a power of two).
//
// Not constant time: Karatsuba's middle term branches on a comparison of the
// halves; the comba and schoolbook products follow the word counts only.

#include "bn_local.h"

#include <utility>

namespace {

// Below this many words (either operand) a partial Karatsuba product
// multiplies its upper parts by the schoolbook product; the full products'
// bound is the word routines' own (mul_recursive_from).
constexpr int kRecursiveSize = 16;
// The low-half routines recurse from this half size up.
constexpr int kLowRecursiveSize = 32;

void zero_words(BN_ULONG *p, int n) {
    if (n > 0) memset(p, 0, sizeof(BN_ULONG) * static_cast<size_t>(n));
}

// Adds the carry c into the words from p upwards.
void ripple(BN_ULONG *p, BN_ULONG c) {
    // The loop has no bound of its own. It ends inside r because the finished product fits there.
    // The first carry can be 2, so the wrap test compares with c: an all-ones word plus 2 becomes
    // 1, which is below 2. After that word the carry is 1.
    if (!c) return;
    BN_ULONG ln = *p + c;
    *p = ln;
    if (ln < c) {
        do {
            p++;
            ln = *p + 1;
            *p = ln;
        } while (ln == 0);
    }
}

// Combines the three Karatsuba products: r holds low (n2 words) and high
// (n2 words), t[n2..2 n2) the middle product of the half differences; the
// middle term (low + high -/+ middle) goes into r + n.
void karatsuba_combine(BN_ULONG *r, BN_ULONG *t, int n, int n2, bool neg) {
    // With middle = (a_lo - a_hi) * (b_hi - b_lo), the cross sum a_lo * b_hi + a_hi * b_lo equals
    // low + high + middle. c1 gathers the carries and the borrow. It is not negative once the
    // middle is applied, since the cross sum is not, so the cast for ripple is sound.
    int c1 = static_cast<int>(bn_add_words(t, r, &r[n2], n2));
    if (neg)
        c1 -= static_cast<int>(bn_sub_words(&t[n2], t, &t[n2], n2));
    else
        c1 += static_cast<int>(bn_add_words(&t[n2], &t[n2], t, n2));
    c1 += static_cast<int>(bn_add_words(&r[n], &r[n], &t[n2], n2));
    ripple(&r[n + n2], static_cast<BN_ULONG>(c1));
}

}  // namespace

// r = a - b for operands that share cl words, where dl is a's length minus b's; writes cl + |dl|
// words and returns the borrow. With cl = 5 and dl = -3, b has three more words, each subtracted
// from zero.
BN_ULONG bn_sub_part_words(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int cl, int dl) {
    BN_ULONG c = bn_sub_words(r, a, b, cl);
    if (dl == 0) return c;
    r += cl;
    a += cl;
    b += cl;
    if (dl < 0) {
        for (int i = 0; i < -dl; i++) {
            BN_ULONG t = b[i];
            // Once a nonzero word of b has been passed the borrow stays set, so later zero words
            // of b give all-ones words.
            r[i] = 0 - t - c;
            if (t != 0) c = 1;
        }
    } else {
        int i = 0;
        for (; i < dl && c; i++) {
            BN_ULONG t = a[i];
            r[i] = t - c;
            // Only a zero word passes the borrow on. The first nonzero word absorbs it, and the
            // rest of a is then copied.
            if (t != 0) c = 0;
        }
        for (; i < dl; i++) r[i] = a[i];
    }
    return c;
}

// Schoolbook product into na + nb words, with the longer operand as the row so that there are
// fewer rows. Each row's carry is stored, not added, because the word at r[na + row] has not been
// written yet. r must not overlap a or b, which are read until the last row.
void bn_mul_normal(BN_ULONG *r, BN_ULONG *a, int na, BN_ULONG *b, int nb) {
    if (na < nb) {
        std::swap(na, nb);
        std::swap(a, b);
    }
    BN_ULONG *rr = &r[na];
    if (nb <= 0) {
        (void)bn_mul_words(r, a, na, 0);
        return;
    }
    rr[0] = bn_mul_words(r, a, na, b[0]);
    for (;;) {
        if (--nb <= 0) return;
        rr[1] = bn_mul_add_words(&r[1], a, na, b[1]);
        if (--nb <= 0) return;
        rr[2] = bn_mul_add_words(&r[2], a, na, b[2]);
        if (--nb <= 0) return;
        rr[3] = bn_mul_add_words(&r[3], a, na, b[3]);
        if (--nb <= 0) return;
        rr[4] = bn_mul_add_words(&r[4], a, na, b[4]);
        rr += 4;
        r += 4;
        b += 4;
    }
}

namespace {

// Karatsuba products over the word routines f.
void mul_recursive(const bn_word_fns &f, BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n2, int dna, int dnb,
                   BN_ULONG *t) {
    // dna and dnb are zero or negative: how far a and b fall short of n2 words. For n2 = 32 and
    // dna = -1, the low half has n = 16 words and the upper tna = 15. r receives 2 * n2 words, and
    // 4 * n2 words of t are enough for all levels.
    int n = n2 / 2, tna = n + dna, tnb = n + dnb;
    if (n2 == 8 && dna == 0 && dnb == 0) {
        f.mul_comba8(r, a, b);
        return;
    }
    if (n2 < f.mul_recursive_from) {
        f.mul_normal(r, a, n2 + dna, b, n2 + dnb);
        // Short operands give a product of fewer than 2 * n2 words. The rest must be cleared
        // because the caller's combine step adds full-width halves.
        if (dna + dnb < 0) zero_words(&r[2 * n2 + dna + dnb], -(dna + dnb));
        return;
    }
    // |a_lo - a_hi| and |b_hi - b_lo| with the sign of their product.
    int c1 = bn_cmp_part_words(a, &a[n], tna, n - tna);
    int c2 = bn_cmp_part_words(&b[n], b, tnb, tnb - n);
    bool zero = false, neg = false;
    // Each comparison is -1, 0 or 1, so c1 * 3 + c2 is distinct for every pair. For c1 = -1 and c2
    // = 1 it is -2: a's difference is taken reversed and the product is negative. The values left
    // to the default have a zero factor, hence a zero middle product.
    switch (c1 * 3 + c2) {
    case -4:
        bn_sub_part_words(t, &a[n], a, tna, tna - n);
        bn_sub_part_words(&t[n], b, &b[n], tnb, n - tnb);
        break;
    case -2:
        bn_sub_part_words(t, &a[n], a, tna, tna - n);
        bn_sub_part_words(&t[n], &b[n], b, tnb, tnb - n);
        neg = true;
        break;
    case 2:
        bn_sub_part_words(t, a, &a[n], tna, n - tna);
        bn_sub_part_words(&t[n], b, &b[n], tnb, n - tnb);
        neg = true;
        break;
    case 4:
        bn_sub_part_words(t, a, &a[n], tna, n - tna);
        bn_sub_part_words(&t[n], &b[n], b, tnb, tnb - n);
        break;
    default:
        zero = true;
        break;
    }
    if (n == 8 && dna == 0 && dnb == 0) {
        if (!zero)
            f.mul_comba8(&t[n2], t, &t[n]);
        else
            zero_words(&t[n2], 16);
        f.mul_comba8(r, a, b);
        f.mul_comba8(&r[n2], &a[n], &b[n]);
    } else {
        // This level keeps t[0..2 * n2) for the differences and the middle product, so deeper
        // levels start beyond it. The three calls can share p as they run one after another.
        BN_ULONG *p = &t[n2 * 2];
        if (!zero)
            mul_recursive(f, &t[n2], t, &t[n], n, 0, 0, p);
        else
            zero_words(&t[n2], n2);
        mul_recursive(f, r, a, b, n, 0, 0, p);
        mul_recursive(f, &r[n2], &a[n], &b[n], n, dna, dnb, p);
    }
    karatsuba_combine(r, t, n, n2, neg);
}

// Product of n + tna by n + tnb words, tna and tnb being the lengths of the upper parts, below n.
// r needs 4 * n words and t 8 * n. For n below 8 only the words of the product itself are written,
// so a caller that needs the full width clears the rest.
void mul_part_recursive(const bn_word_fns &f, BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n, int tna, int tnb,
                        BN_ULONG *t) {
    int n2 = n * 2;
    if (n < 8) {
        f.mul_normal(r, a, n + tna, b, n + tnb);
        return;
    }
    int c1 = bn_cmp_part_words(a, &a[n], tna, n - tna);
    int c2 = bn_cmp_part_words(&b[n], b, tnb, tnb - n);
    bool neg = false;
    // Zero differences need no branch of their own here. For c1 = 0 and c2 = 1 the default case
    // lets b's difference wrap, but a's difference is all zero, so the middle product is still
    // zero.
    switch (c1 * 3 + c2) {
    case -4:
        bn_sub_part_words(t, &a[n], a, tna, tna - n);
        bn_sub_part_words(&t[n], b, &b[n], tnb, n - tnb);
        break;
    case -3:
    case -2:
        bn_sub_part_words(t, &a[n], a, tna, tna - n);
        bn_sub_part_words(&t[n], &b[n], b, tnb, tnb - n);
        neg = true;
        break;
    case 3:
    case 4:
        bn_sub_part_words(t, a, &a[n], tna, n - tna);
        bn_sub_part_words(&t[n], &b[n], b, tnb, tnb - n);
        break;
    default:
        bn_sub_part_words(t, a, &a[n], tna, n - tna);
        bn_sub_part_words(&t[n], b, &b[n], tnb, n - tnb);
        neg = true;
        break;
    }
    if (n == 8) {
        f.mul_comba8(&t[n2], t, &t[n]);
        f.mul_comba8(r, a, b);
        f.mul_normal(&r[n2], &a[n], tna, &b[n], tnb);
        zero_words(&r[n2 + tna + tnb], n2 - tna - tnb);
    } else {
        BN_ULONG *p = &t[n2 * 2];
        mul_recursive(f, &t[n2], t, &t[n], n, 0, 0, p);
        mul_recursive(f, r, a, b, n, 0, 0, p);
        int i = n / 2;
        // j tells how the longer upper part compares with half of n: equal goes to the full
        // recursion, longer to another partial one, shorter to the search below.
        int j = (tna > tnb ? tna : tnb) - i;
        if (j == 0) {
            mul_recursive(f, &r[n2], &a[n], &b[n], i, tna - i, tnb - i, p);
            zero_words(&r[n2 + i * 2], n2 - i * 2);
        } else if (j > 0) {
            mul_part_recursive(f, &r[n2], &a[n], &b[n], i, tna - i, tnb - i, p);
            zero_words(&r[n2 + tna + tnb], n2 - tna - tnb);
        } else {
            // Cleared first, because the product chosen below may cover only part of these n2
            // words.
            zero_words(&r[n2], n2);
            if (tna < kRecursiveSize && tnb < kRecursiveSize) {
                f.mul_normal(&r[n2], &a[n], tna, &b[n], tnb);
            } else {
                // Halves i until it no longer exceeds the longer upper part, which has at least
                // kRecursiveSize words. With n = 64 and tna = tnb = 20, i goes from 32 to 16 and
                // the partial product gets 4 extra words a side.
                for (;;) {
                    i /= 2;
                    if (i < tna || i < tnb) {
                        mul_part_recursive(f, &r[n2], &a[n], &b[n], i, tna - i, tnb - i, p);
                        break;
                    }
                    if (i == tna || i == tnb) {
                        mul_recursive(f, &r[n2], &a[n], &b[n], i, tna - i, tnb - i, p);
                        break;
                    }
                }
            }
        }
    }
    karatsuba_combine(r, t, n, n2, neg);
}

}  // namespace

void bn_mul_recursive(BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n2, int dna, int dnb, BN_ULONG *t) {
    mul_recursive(bn_words_generic(), r, a, b, n2, dna, dnb, t);
}

void bn_mul_part_recursive(BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n, int tna, int tnb, BN_ULONG *t) {
    mul_part_recursive(bn_words_generic(), r, a, b, n, tna, tnb, t);
}

// Low n words of the product, n at least 1. Row i is cut to n - i words and its carry is dropped,
// as both would land at word n or above.
void bn_mul_low_normal(BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n) {
    bn_mul_words(r, a, n, b[0]);
    for (;;) {
        if (--n <= 0) return;
        bn_mul_add_words(&r[1], a, n, b[1]);
        if (--n <= 0) return;
        bn_mul_add_words(&r[2], a, n, b[2]);
        if (--n <= 0) return;
        bn_mul_add_words(&r[3], a, n, b[3]);
        if (--n <= 0) return;
        bn_mul_add_words(&r[4], a, n, b[4]);
        r += 4;
        b += 4;
    }
}

// Low n2 words of the product. a_lo * b_lo is needed in full, but the two cross products only in
// their low n words, added at r + n with the carry dropped. a_hi * b_hi starts at word n2 and is
// left out.
void bn_mul_low_recursive(BN_ULONG *r, BN_ULONG *a, BN_ULONG *b, int n2, BN_ULONG *t) {
    int n = n2 / 2;
    bn_mul_recursive(r, a, b, n, 0, 0, &t[0]);
    if (n >= kLowRecursiveSize) {
        bn_mul_low_recursive(&t[0], &a[0], &b[n], n, &t[n2]);
        bn_add_words(&r[n], &r[n], &t[0], n);
        bn_mul_low_recursive(&t[0], &a[n], &b[0], n, &t[n2]);
        bn_add_words(&r[n], &r[n], &t[0], n);
    } else {
        bn_mul_low_normal(&t[0], &a[0], &b[n], n);
        bn_mul_low_normal(&t[n], &a[n], &b[0], n);
        bn_add_words(&r[n], &r[n], &t[0], n);
        bn_add_words(&r[n], &r[n], &t[n], n);
    }
}

int bn_mul_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    int al = a->top, bl = b->top;
    if (al == 0 || bl == 0) {
        BN_zero(r);
        return 1;
    }
    int top = al + bl;
    vnr_bn::Frame frame(ctx);
    BIGNUM *rr = r;
    // The product routines write r while still reading the operands, so an aliased result is built
    // in a temporary and copied at the end.
    if (r == a || r == b) {
        rr = frame.get();
        if (!rr) return 0;
    }
    const bn_word_fns &f = vnr_bn::ctx_words(ctx);
    int i = al - bl;
    if (i == 0 && al == 8) {
        if (!bn_wexpand(rr, 16)) return 0;
        rr->top = 16;
        f.mul_comba8(rr->d, a->d, b->d);
    } else if (al >= f.mul_recursive_from && bl >= f.mul_recursive_from && i >= -1 && i <= 1) {
        // j is the largest power of two not above the longer length. Lengths 33 and 32 give j = 32
        // and a partial product with 1 and 0 extra words; 32 and 31 give j = 32 and a full one
        // with dnb = -1. The buffers exceed top because the recursion writes whole blocks, zeros
        // included.
        int j = 1 << (BN_num_bits_word(static_cast<BN_ULONG>(i >= 0 ? al : bl)) - 1);
        int k = j + j;
        BIGNUM *t = frame.get();
        if (!t) return 0;
        if (al > j || bl > j) {
            if (!bn_wexpand(t, k * 4) || !bn_wexpand(rr, k * 4)) return 0;
            mul_part_recursive(f, rr->d, a->d, b->d, j, al - j, bl - j, t->d);
        } else {
            if (!bn_wexpand(t, k * 2) || !bn_wexpand(rr, k * 2)) return 0;
            mul_recursive(f, rr->d, a->d, b->d, j, al - j, bl - j, t->d);
        }
        rr->top = top;
    } else {
        if (!bn_wexpand(rr, top)) return 0;
        rr->top = top;
        f.mul_normal(rr->d, a->d, al, b->d, bl);
    }
    rr->neg = a->neg ^ b->neg;
    if (r != rr && !BN_copy(r, rr)) return 0;
    return 1;
}

extern "C" int BN_mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    int ret = bn_mul_fixed_top(r, a, b, ctx);
    // The length was set to al + bl whatever the values, so the top word may be zero: 1 * 1 comes
    // back with two words and is trimmed to one here.
    bn_correct_top(r);
    return ret;
}
