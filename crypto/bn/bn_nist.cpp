// Fast reduction modulo the NIST primes P-192 to P-521 (FIPS 186-4 D.2):
// 2^(32 t) is congruent to a short signed sum of lower powers of 2^32, so a
// number below p^2 reduces with word additions and subtractions, then one
// correction with a precomputed multiple of p.  The arithmetic runs over
// 32-bit limbs on every host, so the results agree everywhere.
//
// Not constant time: the reductions' carries and corrections branch on the
// values.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

constexpr int kMaxLimbs = 17;

// A prime's 32-bit limbs, least significant first.
struct Limbs {
    int t;
    uint32_t w[kMaxLimbs];
};

constexpr Limbs kP192 = {6, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
constexpr Limbs kP224 = {7, {0x00000001, 0x00000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
constexpr Limbs kP256 = {
    8, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF}};
constexpr Limbs kP384 = {12,
                         {0xFFFFFFFF, 0x00000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF,
                          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
constexpr Limbs kP521 = {17,
                         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                          0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                          0xFFFFFFFF, 0xFFFFFFFF, 0x000001FF}};

// The limbs as words of a static number.
constexpr int kWordsOf(int t) { return (t * 32 + BN_BITS2 - 1) / BN_BITS2; }

struct Words {
    BN_ULONG w[(2 * kMaxLimbs * 32 + BN_BITS2 - 1) / BN_BITS2];
};

constexpr Words to_words(const uint32_t *limbs, int t) {
    Words out{};
    for (int i = 0; i < t; i++)
        out.w[i * 32 / BN_BITS2] |= static_cast<BN_ULONG>(limbs[i]) << ((i * 32) % BN_BITS2);
    return out;
}

// p^2 as limbs (2t of them).
struct Square {
    uint32_t w[2 * kMaxLimbs];
};
constexpr Square square_of(const Limbs &p) {
    Square s{};
    for (int i = 0; i < p.t; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < p.t; j++) {
            uint64_t v = static_cast<uint64_t>(p.w[i]) * p.w[j] + s.w[i + j] + carry;
            s.w[i + j] = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
        s.w[i + p.t] = static_cast<uint32_t>(carry);
    }
    return s;
}

// k * p mod 2^(32 t) for k = 1 .. 5.
struct Multiples {
    uint32_t w[6][kMaxLimbs];
};
constexpr Multiples multiples_of(const Limbs &p) {
    Multiples m{};
    for (int k = 1; k <= 5; k++) {
        uint64_t carry = 0;
        for (int i = 0; i < p.t; i++) {
            uint64_t v = static_cast<uint64_t>(p.w[i]) * static_cast<uint64_t>(k) + carry;
            m.w[k][i] = static_cast<uint32_t>(v);
            carry = v >> 32;
        }
    }
    return m;
}

struct Prime {
    const Limbs &limbs;
    int kmax;  // multiples kept for the correction
    Words words;
    Words square_words;
    Multiples mult;
};

constexpr Prime make_prime(const Limbs &p, int kmax) {
    return Prime{p, kmax, to_words(p.w, p.t), to_words(square_of(p).w, 2 * p.t), multiples_of(p)};
}

constexpr Prime k192 = make_prime(kP192, 3);
constexpr Prime k224 = make_prime(kP224, 2);
constexpr Prime k256 = make_prime(kP256, 5);
constexpr Prime k384 = make_prime(kP384, 5);
constexpr Prime k521 = make_prime(kP521, 1);

// The number's top is its real width: p^2 of P-521 has 1,042 bits, 33
// words of 32 bits, although 34 limbs were set aside for it; a zero top word
// would make every 33-word number compare below it.
constexpr int real_top(const Words &w, int t) {
    int top = kWordsOf(t);
    while (top > 0 && w.w[top - 1] == 0) top--;
    return top;
}
constexpr BIGNUM static_number(const Words &w, int t) {
    return BIGNUM{const_cast<BN_ULONG *>(w.w), real_top(w, t), kWordsOf(t), 0, BN_FLG_STATIC_DATA};
}

const BIGNUM kBn192 = static_number(k192.words, 6);
const BIGNUM kBn224 = static_number(k224.words, 7);
const BIGNUM kBn256 = static_number(k256.words, 8);
const BIGNUM kBn384 = static_number(k384.words, 12);
const BIGNUM kBn521 = static_number(k521.words, 17);
const BIGNUM kSq192 = static_number(k192.square_words, 12);
const BIGNUM kSq224 = static_number(k224.square_words, 14);
const BIGNUM kSq256 = static_number(k256.square_words, 16);
const BIGNUM kSq384 = static_number(k384.square_words, 24);
const BIGNUM kSq521 = static_number(k521.square_words, 34);

// One term of a formula: a sign and multiplier, and per result limb (from
// the highest down, as the formulas are written) the source limb or -1.
struct Term {
    int factor;
    int8_t src[12];
};

constexpr Term kFormula224[] = {
    {1, {6, 5, 4, 3, 2, 1, 0}},
    {1, {10, 9, 8, 7, -1, -1, -1}},
    {1, {-1, 13, 12, 11, -1, -1, -1}},
    {-1, {13, 12, 11, 10, 9, 8, 7}},
    {-1, {-1, -1, -1, -1, 13, 12, 11}},
};
constexpr Term kFormula256[] = {
    {1, {7, 6, 5, 4, 3, 2, 1, 0}},
    {2, {15, 14, 13, 12, 11, -1, -1, -1}},
    {2, {-1, 15, 14, 13, 12, -1, -1, -1}},
    {1, {15, 14, -1, -1, -1, 10, 9, 8}},
    {1, {8, 13, 15, 14, 13, 11, 10, 9}},
    {-1, {10, 8, -1, -1, -1, 13, 12, 11}},
    {-1, {11, 9, -1, -1, 15, 14, 13, 12}},
    {-1, {12, -1, 10, 9, 8, 15, 14, 13}},
    {-1, {13, -1, 11, 10, 9, -1, 15, 14}},
};
constexpr Term kFormula384[] = {
    {1, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    {2, {-1, -1, -1, -1, -1, 23, 22, 21, -1, -1, -1, -1}},
    {1, {23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12}},
    {1, {20, 19, 18, 17, 16, 15, 14, 13, 12, 23, 22, 21}},
    {1, {19, 18, 17, 16, 15, 14, 13, 12, 20, -1, 23, -1}},
    {1, {-1, -1, -1, -1, 23, 22, 21, 20, -1, -1, -1, -1}},
    {1, {-1, -1, -1, -1, -1, -1, 23, 22, 21, -1, -1, 20}},
    {-1, {22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 23}},
    {-1, {-1, -1, -1, -1, -1, -1, -1, 23, 22, 21, 20, -1}},
    {-1, {-1, -1, -1, -1, -1, -1, -1, 23, 23, -1, -1, -1}},
};
// P-192 in 64-bit halves c_i (limbs 2i and 2i+1), written as limbs.
constexpr Term kFormula192[] = {
    {1, {5, 4, 3, 2, 1, 0}},
    {1, {-1, -1, 7, 6, 7, 6}},
    {1, {9, 8, 9, 8, -1, -1}},
    {1, {11, 10, 11, 10, 11, 10}},
};

// The limbs of |a| (at most n of them, zero-filled).
void limbs_of(const BIGNUM *a, uint32_t *out, int n) {
    for (int i = 0; i < n; i++) out[i] = 0;
    for (int i = 0; i < a->top && i * (BN_BITS2 / 32) < n; i++)
        for (int h = 0; h < BN_BITS2 / 32 && i * (BN_BITS2 / 32) + h < n; h++)
            out[i * (BN_BITS2 / 32) + h] = static_cast<uint32_t>(a->d[i] >> (32 * h));
}

int store(BIGNUM *r, const uint32_t *limbs, int t) {
    int words = kWordsOf(t);
    if (!bn_wexpand(r, words)) return 0;
    for (int i = 0; i < words; i++) r->d[i] = 0;
    for (int i = 0; i < t; i++) r->d[i * 32 / BN_BITS2] |= static_cast<BN_ULONG>(limbs[i]) << ((i * 32) % BN_BITS2);
    r->top = words;
    r->neg = 0;
    bn_correct_top(r);
    return 1;
}

// rp = ap - bp (or + bp) over t limbs; the borrow (carry).
uint32_t sub_limbs(uint32_t *rp, const uint32_t *ap, const uint32_t *bp, int t) {
    uint64_t borrow = 0;
    for (int i = 0; i < t; i++) {
        uint64_t v = static_cast<uint64_t>(ap[i]) - bp[i] - borrow;
        rp[i] = static_cast<uint32_t>(v);
        borrow = (v >> 32) & 1;
    }
    return static_cast<uint32_t>(borrow);
}
uint32_t add_limbs(uint32_t *rp, const uint32_t *ap, const uint32_t *bp, int t) {
    uint64_t carry = 0;
    for (int i = 0; i < t; i++) {
        uint64_t v = static_cast<uint64_t>(ap[i]) + bp[i] + carry;
        rp[i] = static_cast<uint32_t>(v);
        carry = v >> 32;
    }
    return static_cast<uint32_t>(carry);
}

// The common frame: a outside [p, p^2) goes elsewhere; else the formula,
// the correction by the carry's multiple of p and one final step.
template <size_t N>
int nist_mod(BIGNUM *r, const BIGNUM *a, const Prime &pr, const BIGNUM *P, const BIGNUM *Psq,
             const Term (&formula)[N], BN_CTX *ctx) {
    const int t = pr.limbs.t;
    if (a->neg || BN_ucmp(a, Psq) >= 0) return BN_nnmod(r, a, P, ctx);
    int i = BN_ucmp(P, a);
    if (i == 0) {
        BN_zero(r);
        return 1;
    }
    if (i > 0) return (r == a) ? 1 : (BN_copy(r, a) != nullptr);

    uint32_t in[2 * kMaxLimbs], res[kMaxLimbs];
    limbs_of(a, in, 2 * t);
    int64_t carry = 0;
    for (int w = 0; w < t; w++) {
        int64_t acc = carry;
        for (const Term &term : formula) {
            int s = term.src[t - 1 - w];
            if (s >= 0) acc += static_cast<int64_t>(term.factor) * in[s];
        }
        res[w] = static_cast<uint32_t>(acc);
        carry = acc >> 32;
    }
    int c = static_cast<int>(carry);
    if (c > pr.kmax || -c > pr.kmax) return BN_nnmod(r, a, P, ctx);  // not for inputs below p^2

    uint32_t f;
    bool adding = false;
    if (c > 0) {
        f = sub_limbs(res, res, pr.mult.w[c], t);
    } else if (c < 0) {
        f = add_limbs(res, res, pr.mult.w[-c], t);
        adding = f == 0;
    } else {
        f = 1;
    }
    uint32_t s[kMaxLimbs];
    if (adding) {
        add_limbs(s, res, pr.limbs.w, t);
        return store(r, s, t);
    }
    uint32_t borrow = sub_limbs(s, res, pr.limbs.w, t);
    // Keep res when it was already below p (and nothing was carried out).
    return store(r, (borrow && f) ? res : s, t);
}

}  // namespace

extern "C" {

const BIGNUM *BN_get0_nist_prime_192(void) { return &kBn192; }
const BIGNUM *BN_get0_nist_prime_224(void) { return &kBn224; }
const BIGNUM *BN_get0_nist_prime_256(void) { return &kBn256; }
const BIGNUM *BN_get0_nist_prime_384(void) { return &kBn384; }
const BIGNUM *BN_get0_nist_prime_521(void) { return &kBn521; }

int BN_nist_mod_192(BIGNUM *r, const BIGNUM *a, const BIGNUM *, BN_CTX *ctx) {
    return nist_mod(r, a, k192, &kBn192, &kSq192, kFormula192, ctx);
}
int BN_nist_mod_224(BIGNUM *r, const BIGNUM *a, const BIGNUM *, BN_CTX *ctx) {
    return nist_mod(r, a, k224, &kBn224, &kSq224, kFormula224, ctx);
}
int BN_nist_mod_256(BIGNUM *r, const BIGNUM *a, const BIGNUM *, BN_CTX *ctx) {
    return nist_mod(r, a, k256, &kBn256, &kSq256, kFormula256, ctx);
}
int BN_nist_mod_384(BIGNUM *r, const BIGNUM *a, const BIGNUM *, BN_CTX *ctx) {
    return nist_mod(r, a, k384, &kBn384, &kSq384, kFormula384, ctx);
}

int BN_nist_mod_521(BIGNUM *r, const BIGNUM *a, const BIGNUM *, BN_CTX *ctx) {
    if (a->neg || BN_ucmp(a, &kSq521) >= 0) return BN_nnmod(r, a, &kBn521, ctx);
    int i = BN_ucmp(&kBn521, a);
    if (i == 0) {
        BN_zero(r);
        return 1;
    }
    if (i > 0) return (r == a) ? 1 : (BN_copy(r, a) != nullptr);
    // r = low 521 bits + the part above bit 521, minus p unless that borrows.
    uint32_t in[34], lo[17], hi[17], s[17];
    limbs_of(a, in, 34);
    for (int k = 0; k < 17; k++) {
        lo[k] = in[k];
        hi[k] = (in[16 + k] >> 9) | (k + 17 < 34 ? in[17 + k] << 23 : 0);
    }
    lo[16] &= 0x1FF;
    add_limbs(lo, lo, hi, 17);
    uint32_t borrow = sub_limbs(s, lo, kP521.w, 17);
    return store(r, borrow ? lo : s, 17);
}

BN_nist_mod_fn BN_nist_mod_func(const BIGNUM *p) {
    if (BN_ucmp(&kBn192, p) == 0) return BN_nist_mod_192;
    if (BN_ucmp(&kBn224, p) == 0) return BN_nist_mod_224;
    if (BN_ucmp(&kBn256, p) == 0) return BN_nist_mod_256;
    if (BN_ucmp(&kBn384, p) == 0) return BN_nist_mod_384;
    if (BN_ucmp(&kBn521, p) == 0) return BN_nist_mod_521;
    return nullptr;
}

}  // extern "C"
