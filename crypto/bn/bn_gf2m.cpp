// Arithmetic in GF(2^m): polynomials over GF(2) held in numbers (bit i the
// coefficient of x^i), reduced modulo an irreducible polynomial given as a
// number or as the list of its exponents (decreasing, ending 0, -1).
//
// Not constant time: the loops and shifts follow the polynomials' degrees.

#include "bn_local.h"

#include <utility>

using namespace vnr_bn;

namespace {

// The largest degree BN_GF2m_poly2arr accepts, so a modulus given as a number fails above it. An
// exponent list passed straight to BN_GF2m_mod_arr is not checked against it.
constexpr int kMaxFieldBits = 661;
// Bounds the random draws of the even-degree search in BN_GF2m_mod_solve_quad_arr. With an
// irreducible p about half of the draws succeed, so this many failures in a row are not expected.
constexpr int kMaxIterations = 50;

// Carry-less product of two words into (hi, lo): a table of the products of
// a (without its top two bits) with 0..7 is read three bits of b at a time;
// the top two bits of a are added under masks.
void mul_1x1(BN_ULONG *r1, BN_ULONG *r0, BN_ULONG a, BN_ULONG b) {
    // With the top two bits cleared, a1 can be shifted left by two without losing a bit, so each
    // table entry fits one word. For a = b = 3 the entry is 3 ^ 6 = 5, that is (x + 1)^2 = x^2 +
    // 1.
    BN_ULONG a1 = a & (BN_MASK2 >> 2), a2 = a1 << 1, a4 = a2 << 1;
    const BN_ULONG tab[8] = {0, a1, a2, a1 ^ a2, a4, a1 ^ a4, a2 ^ a4, a1 ^ a2 ^ a4};
    BN_ULONG l = tab[b & 7], h = 0;
    // The first three bits are taken before the loop because i = 0 would shift by BN_BITS2 below,
    // which is undefined.
    for (int i = 3; i < BN_BITS2; i += 3) {
        BN_ULONG s = tab[(b >> i) & 7];
        l ^= s << i;
        h ^= s >> (BN_BITS2 - i);
    }
    // Each mask is all ones when its bit of a is set and zero otherwise, so the two corrections
    // need no branch.
    BN_ULONG m2 = static_cast<BN_ULONG>(0) - ((a >> (BN_BITS2 - 2)) & 1);
    BN_ULONG m1 = static_cast<BN_ULONG>(0) - ((a >> (BN_BITS2 - 1)) & 1);
    l ^= (b << (BN_BITS2 - 2)) & m2;
    h ^= (b >> 2) & m2;
    l ^= (b << (BN_BITS2 - 1)) & m1;
    h ^= (b >> 1) & m1;
    *r1 = h;
    *r0 = l;
}

// (a1, a0) x (b1, b0) with three word products (Karatsuba); r lowest first.
void mul_2x2(BN_ULONG *r, BN_ULONG a1, BN_ULONG a0, BN_ULONG b1, BN_ULONG b0) {
    BN_ULONG h1, h0, l1, l0, m1, m0;
    mul_1x1(&h1, &h0, a1, b1);
    mul_1x1(&l1, &l0, a0, b0);
    // Addition is XOR here, so the middle term a1 b0 + a0 b1 is this product XORed with the high
    // and the low one. No carry or sign has to be tracked.
    mul_1x1(&m1, &m0, a0 ^ a1, b0 ^ b1);
    r[0] = l0;
    r[1] = l1 ^ h0 ^ l0 ^ m0;
    r[2] = h0 ^ m1 ^ l1 ^ h1;
    r[3] = h1;
}

// The bits of a half word spread to every second bit of a word.
BN_ULONG spread(BN_ULONG x) {
    // Squaring over GF(2) has no cross terms, so it only moves bit i to bit 2i. For example 1011
    // (11) becomes 1000101 (69): x^3 + x + 1 squared is x^6 + x^2 + 1.
    x &= BN_MASK2l;
#if BN_BITS2 == 64
    // Each step splits every group of bits in two and moves the upper half up, halving the group
    // size until single bits stand apart. The mask removes the copies left behind by the OR.
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFUL;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFUL;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0FUL;
    x = (x | (x << 2)) & 0x3333333333333333UL;
    x = (x | (x << 1)) & 0x5555555555555555UL;
#else
    x = (x | (x << 8)) & 0x00FF00FFUL;
    x = (x | (x << 4)) & 0x0F0F0F0FUL;
    x = (x | (x << 2)) & 0x33333333UL;
    x = (x | (x << 1)) & 0x55555555UL;
#endif
    return x;
}

// The exponent list of a bit-form polynomial, allocated for the call.
class ExpList {
public:
    explicit ExpList(const BIGNUM *p) {
        // A polynomial of n bits has at most n terms, and the list needs one more entry for the
        // closing -1.
        max_ = BN_num_bits(p) + 1;
        arr_ = static_cast<int *>(VNR_alloc(sizeof(int) * static_cast<size_t>(max_)));
        if (!arr_) return;
        // A constant term of 0 or too large a degree gives 0 here. The list is then dropped, so
        // callers only have to test get() for null, which also covers a failed allocation.
        int ret = BN_GF2m_poly2arr(p, arr_, max_);
        if (!ret || ret > max_) {
            BN_RAISE(BN_R_INVALID_LENGTH);
            VNR_free(arr_);
            arr_ = nullptr;
        }
    }
    ~ExpList() { VNR_free(arr_); }
    // The destructor frees arr_, so a copy would free the same list twice.
    ExpList(const ExpList &) = delete;
    ExpList &operator=(const ExpList &) = delete;
    const int *get() const { return arr_; }

private:
    int max_;
    int *arr_;
};

// The inverse of a modulo p by a modified almost-inverse algorithm; not
// constant time (the caller blinds the input).
int mod_inv_vartime(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx) {
    // Throughout the loop b a = u and c a = v modulo p. Multiples are cancelled until u is 1, at
    // which point b is the inverse. The input is copied into u first, so r may be the same number
    // as a.
    Frame frame(ctx);
    BIGNUM *b = frame.get();
    BIGNUM *c = frame.get();
    BIGNUM *u = frame.get();
    BIGNUM *v = frame.get();
    if (!v) return 0;
    if (!BN_GF2m_mod(u, a, p)) return 0;
    // Zero has no inverse, and the halving loop relies on u being non-zero.
    if (BN_is_zero(u)) return 0;
    if (!BN_copy(v, p)) return 0;
    int ubits = BN_num_bits(u), vbits = BN_num_bits(v), top = p->top;
    if (!bn_wexpand(u, top) || !bn_wexpand(b, top) || !bn_wexpand(c, top)) return 0;
    BN_ULONG *udp = u->d, *bdp = b->d, *cdp = c->d, *vdp = v->d;
    // All four arrays are worked on over p's full width, so the words above u's own top must be
    // real zeros, not leftovers.
    for (int i = u->top; i < top; i++) udp[i] = 0;
    u->top = top;
    // The starting values b = 1, u = a and c = 0, v = p satisfy the relation kept by the loop.
    bdp[0] = 1;
    for (int i = 1; i < top; i++) bdp[i] = 0;
    b->top = top;
    for (int i = 0; i < top; i++) cdp[i] = 0;
    c->top = top;
    for (;;) {
        // u = u / x, b = b / x mod p while u is even.
        while (ubits && !(udp[0] & 1)) {
            BN_ULONG u0 = udp[0], b0 = bdp[0];
            // If b is odd, p is added first. p has constant term 1, so the sum is divisible by x
            // and is still the same residue.
            BN_ULONG mask = static_cast<BN_ULONG>(0) - (b0 & 1);
            b0 ^= p->d[0] & mask;
            int i = 0;
            for (; i < top - 1; i++) {
                BN_ULONG u1 = udp[i + 1];
                udp[i] = (u0 >> 1) | (u1 << (BN_BITS2 - 1));
                u0 = u1;
                BN_ULONG b1 = bdp[i + 1] ^ (p->d[i + 1] & mask);
                bdp[i] = (b0 >> 1) | (b1 << (BN_BITS2 - 1));
                b0 = b1;
            }
            udp[i] = u0 >> 1;
            bdp[i] = b0 >> 1;
            ubits--;
        }
        // With at most one word's worth of bits left, the higher words are zero and testing word 0
        // alone is enough.
        if (ubits <= BN_BITS2) {
            if (udp[0] == 0) return 0;  // p was reducible
            if (udp[0] == 1) break;
        }
        if (ubits < vbits) {
            // Only the pointers and lengths are exchanged, not the words. u and b must change
            // places with v and c together, or the relation to a is lost.
            std::swap(ubits, vbits);
            std::swap(udp, vdp);
            std::swap(bdp, cdp);
        }
        for (int i = 0; i < top; i++) {
            udp[i] ^= vdp[i];
            bdp[i] ^= cdp[i];
        }
        // With unequal lengths the top bit of u survives the addition and ubits stays right. With
        // equal lengths the top bits cancel, so the new length has to be searched for from the old
        // top word down.
        if (ubits == vbits) {
            int utop = (ubits - 1) / BN_BITS2;
            BN_ULONG ul;
            while ((ul = udp[utop]) == 0 && utop) utop--;
            ubits = utop * BN_BITS2 + BN_num_bits_word(ul);
        }
    }
    // The result is the array bdp points at, which may be c's.
    BIGNUM *res = (bdp == b->d) ? b : c;
    // The top was held at p's width during the loop and may cover leading zero words.
    bn_correct_top(res);
    return BN_copy(r, res) != nullptr;
}

}  // namespace

extern "C" {

// Addition and subtraction are both XOR, and the result needs no reduction if the inputs are
// reduced. r may be a or b, since each word is read before it is written.
int BN_GF2m_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) {
    const BIGNUM *at = a, *bt = b;
    if (a->top < b->top) {
        at = b;
        bt = a;
    }
    if (!bn_wexpand(r, at->top)) return 0;
    int i = 0;
    for (; i < bt->top; i++) r->d[i] = at->d[i] ^ bt->d[i];
    for (; i < at->top; i++) r->d[i] = at->d[i];
    r->top = at->top;
    r->neg = 0;
    bn_correct_top(r);
    return 1;
}

int BN_GF2m_mod_arr(BIGNUM *r, const BIGNUM *a, const int p[]) {
    // Reduction modulo 1.
    if (p[0] == 0) {
        BN_zero(r);
        return 1;
    }
    // When a is r, the reduction runs in place on its words.
    if (a != r) {
        if (!bn_wexpand(r, a->top)) return 0;
        for (int j = 0; j < a->top; j++) r->d[j] = a->d[j];
        r->top = a->top;
        r->neg = 0;
    }
    BN_ULONG *z = r->d;
    int dN = p[0] / BN_BITS2;
    int j = r->top - 1;
    // The words above the degree's, from the top down, folded in through
    // x^d = x^p[1] + ... + 1.
    for (; j > dN;) {
        BN_ULONG zz = z[j];
        // j moves down only once the word is zero. If the gap between the two highest exponents is
        // below a word, folding puts bits back into this same word, and it must be taken again.
        if (z[j] == 0) {
            j--;
            continue;
        }
        z[j] = 0;
        for (int k = 1; p[k] != 0; k++) {
            // Bits at x^p[0] move down by p[0] - p[k] places. With 64-bit words, degree 163 and a
            // term 7, that is 156 places: two words and 28 bits, so the pieces go to words j - 2
            // and j - 3.
            int n = p[0] - p[k];
            int d0 = n % BN_BITS2, d1 = BN_BITS2 - d0;
            n /= BN_BITS2;
            z[j - n] ^= (zz >> d0);
            if (d0) z[j - n - 1] ^= (zz << d1);
        }
        // The constant term ends the loop above, so it is folded separately, with a shift of the
        // whole degree.
        int n = dN;
        int d0 = p[0] % BN_BITS2, d1 = BN_BITS2 - d0;
        z[j - n] ^= (zz >> d0);
        if (d0) z[j - n - 1] ^= (zz << d1);
    }
    // The bits at or above the degree in its own word.
    while (j == dN) {
        int d0 = p[0] % BN_BITS2;
        BN_ULONG zz = z[dN] >> d0;
        if (zz == 0) break;
        int d1 = BN_BITS2 - d0;
        if (d0)
            z[dN] = (z[dN] << d1) >> d1;
        else
            z[dN] = 0;
        z[0] ^= zz;
        for (int k = 1; p[k] != 0; k++) {
            int n = p[k] / BN_BITS2;
            d0 = p[k] % BN_BITS2;
            d1 = BN_BITS2 - d0;
            z[n] ^= (zz << d0);
            // A term on a word boundary (d0 = 0) reaches no higher word (a
            // shift by the word's width would be undefined), and a word
            // above the term's is touched only where bits reach it.
            BN_ULONG tmp_ulong = d0 ? zz >> d1 : 0;
            if (tmp_ulong) z[n + 1] ^= tmp_ulong;
        }
    }
    bn_correct_top(r);
    return 1;
}

int BN_GF2m_mod(BIGNUM *r, const BIGNUM *a, const BIGNUM *p) {
    // Room for five exponents and the closing -1. A modulus with more terms is refused here, while
    // the functions that build an ExpList allocate for any number of terms.
    int arr[6];
    int ret = BN_GF2m_poly2arr(p, arr, static_cast<int>(sizeof(arr) / sizeof(arr[0])));
    if (!ret || ret > static_cast<int>(sizeof(arr) / sizeof(arr[0]))) {
        BN_RAISE(BN_R_INVALID_LENGTH);
        return 0;
    }
    return BN_GF2m_mod_arr(r, a, arr);
}

int BN_GF2m_mod_mul_arr(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const int p[], BN_CTX *ctx) {
    // Only the same object is recognised, not equal values. Squaring spreads bits in linear time
    // instead of multiplying word by word.
    if (a == b) return BN_GF2m_mod_sqr_arr(r, a, p, ctx);
    Frame frame(ctx);
    BIGNUM *s = frame.get();
    if (!s) return 0;
    // A block may start at the last word of each operand and still writes four words, so the
    // buffer extends past the product's own length. It must start zeroed because the blocks are
    // XORed in.
    int zlen = a->top + b->top + 4;
    if (!bn_wexpand(s, zlen)) return 0;
    s->top = zlen;
    s->neg = 0;
    for (int i = 0; i < zlen; i++) s->d[i] = 0;
    BN_ULONG x22[4];
    for (int j = 0; j < b->top; j += 2) {
        BN_ULONG y0 = b->d[j];
        // An odd word count is padded with a zero word instead of reading past the top.
        BN_ULONG y1 = ((j + 1) == b->top) ? 0 : b->d[j + 1];
        for (int i = 0; i < a->top; i += 2) {
            BN_ULONG x0 = a->d[i];
            BN_ULONG x1 = ((i + 1) == a->top) ? 0 : a->d[i + 1];
            mul_2x2(x22, x1, x0, y1, y0);
            for (int k = 0; k < 4; k++) s->d[i + j + k] ^= x22[k];
        }
    }
    bn_correct_top(s);
    return BN_GF2m_mod_arr(r, s, p);
}

int BN_GF2m_mod_mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *p, BN_CTX *ctx) {
    ExpList arr(p);
    return arr.get() ? BN_GF2m_mod_mul_arr(r, a, b, arr.get(), ctx) : 0;
}

// The square is built in a separate number and then reduced into r, so r may be a.
int BN_GF2m_mod_sqr_arr(BIGNUM *r, const BIGNUM *a, const int p[], BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *s = frame.get();
    if (!s || !bn_wexpand(s, 2 * a->top)) return 0;
    for (int i = a->top - 1; i >= 0; i--) {
        s->d[2 * i + 1] = spread(a->d[i] >> BN_BITS4);
        s->d[2 * i] = spread(a->d[i]);
    }
    s->top = 2 * a->top;
    s->neg = 0;
    bn_correct_top(s);
    return BN_GF2m_mod_arr(r, s, p);
}

int BN_GF2m_mod_sqr(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx) {
    ExpList arr(p);
    return arr.get() ? BN_GF2m_mod_sqr_arr(r, a, arr.get(), ctx) : 0;
}

int BN_GF2m_mod_inv(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx) {
    // Moduli 0 and 1 leave no field to invert in.
    if (BN_num_bits(p) <= 1) return 0;
    // Blinded: a random non-zero b, the inverse of a b, times b.
    Frame frame(ctx);
    BIGNUM *b = frame.get();
    if (!b) return 0;
    do {
        // One bit fewer than p has, so b is already below the degree and is a reduced element.
        if (!BN_priv_rand_ex(b, BN_num_bits(p) - 1, -1, 0, 0, ctx)) return 0;
    } while (BN_is_zero(b));
    // A zero a makes the product zero, which mod_inv_vartime reports as failure.
    if (!BN_GF2m_mod_mul(r, a, b, p, ctx)) return 0;
    if (!mod_inv_vartime(r, r, p, ctx)) return 0;
    // The inverse of a b times b is the inverse of a, so the blinding factor drops out.
    return BN_GF2m_mod_mul(r, r, b, p, ctx);
}

int BN_GF2m_mod_inv_arr(BIGNUM *r, const BIGNUM *xx, const int p[], BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *field = frame.get();
    if (!field || !BN_GF2m_arr2poly(p, field)) return 0;
    return BN_GF2m_mod_inv(r, xx, field, ctx);
}

int BN_GF2m_mod_div(BIGNUM *r, const BIGNUM *y, const BIGNUM *x, const BIGNUM *p, BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *xinv = frame.get();
    if (!xinv) return 0;
    if (!BN_GF2m_mod_inv(xinv, x, p, ctx)) return 0;
    return BN_GF2m_mod_mul(r, y, xinv, p, ctx);
}

int BN_GF2m_mod_div_arr(BIGNUM *r, const BIGNUM *yy, const BIGNUM *xx, const int p[], BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *field = frame.get();
    if (!field || !BN_GF2m_arr2poly(p, field)) return 0;
    return BN_GF2m_mod_div(r, yy, xx, field, ctx);
}

// Square and multiply from the bit below the top one, with u starting as a. For b = 13 (1101) u
// goes a, a^3, a^6, a^13. r is written only at the end, so it may be the same number as a.
int BN_GF2m_mod_exp_arr(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const int p[], BN_CTX *ctx) {
    if (BN_is_zero(b)) return BN_set_word(r, 1);
    if (BN_abs_is_word(b, 1)) return BN_copy(r, a) != nullptr;
    Frame frame(ctx);
    BIGNUM *u = frame.get();
    if (!u) return 0;
    if (!BN_GF2m_mod_arr(u, a, p)) return 0;
    int n = BN_num_bits(b) - 1;
    for (int i = n - 1; i >= 0; i--) {
        if (!BN_GF2m_mod_sqr_arr(u, u, p, ctx)) return 0;
        if (BN_is_bit_set(b, i) && !BN_GF2m_mod_mul_arr(u, u, a, p, ctx)) return 0;
    }
    return BN_copy(r, u) != nullptr;
}

int BN_GF2m_mod_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *p, BN_CTX *ctx) {
    ExpList arr(p);
    return arr.get() ? BN_GF2m_mod_exp_arr(r, a, b, arr.get(), ctx) : 0;
}

int BN_GF2m_mod_sqrt_arr(BIGNUM *r, const BIGNUM *a, const int p[], BN_CTX *ctx) {
    if (p[0] == 0) {
        BN_zero(r);
        return 1;
    }
    // sqrt(a) = a^(2^(m-1)).
    Frame frame(ctx);
    BIGNUM *u = frame.get();
    // In a field of 2^m elements a^(2^m) = a, so the exponent 2^(m-1) gives the square root. Only
    // its top bit is set, so the exponentiation does m - 1 squarings and no multiplication.
    if (!u || !BN_set_bit(u, p[0] - 1)) return 0;
    return BN_GF2m_mod_exp_arr(r, a, u, p, ctx);
}

int BN_GF2m_mod_sqrt(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx) {
    ExpList arr(p);
    return arr.get() ? BN_GF2m_mod_sqrt_arr(r, a, arr.get(), ctx) : 0;
}

// z with z^2 + z = a (IEEE P1363 A.4.7 and A.4.6): the half-trace for odd
// m, a randomised search for even m.
int BN_GF2m_mod_solve_quad_arr(BIGNUM *r, const BIGNUM *a_, const int p[], BN_CTX *ctx) {
    if (p[0] == 0) {
        BN_zero(r);
        return 1;
    }
    Frame frame(ctx);
    BIGNUM *a = frame.get();
    BIGNUM *z = frame.get();
    BIGNUM *w = frame.get();
    if (!w) return 0;
    if (!BN_GF2m_mod_arr(a, a_, p)) return 0;
    if (BN_is_zero(a)) {
        BN_zero(r);
        return 1;
    }
    if (p[0] & 0x1) {
        if (!BN_copy(z, a)) return 0;
        // Each round sets z = z^4 + a, giving the sum of a^(4^i) for i up to (m - 1) / 2. For odd
        // m this satisfies z^2 + z = a whenever the trace of a is 0.
        for (int j = 1; j <= (p[0] - 1) / 2; j++) {
            if (!BN_GF2m_mod_sqr_arr(z, z, p, ctx) || !BN_GF2m_mod_sqr_arr(z, z, p, ctx) || !BN_GF2m_add(z, z, a))
                return 0;
        }
    } else {
        BIGNUM *rho = frame.get();
        BIGNUM *w2 = frame.get();
        BIGNUM *tmp = frame.get();
        if (!tmp) return 0;
        int count = 0;
        do {
            if (!BN_priv_rand_ex(rho, p[0], 0, 0, 0, ctx)) return 0;
            if (!BN_GF2m_mod_arr(rho, rho, p)) return 0;
            BN_zero(z);
            if (!BN_copy(w, rho)) return 0;
            // After m - 1 rounds w is the trace of rho. Only a rho of trace 1 makes z a solution,
            // so a zero w means another draw.
            for (int j = 1; j <= p[0] - 1; j++) {
                if (!BN_GF2m_mod_sqr_arr(z, z, p, ctx) || !BN_GF2m_mod_sqr_arr(w2, w, p, ctx) ||
                    !BN_GF2m_mod_mul_arr(tmp, w2, a, p, ctx) || !BN_GF2m_add(z, z, tmp) || !BN_GF2m_add(w, w2, rho))
                    return 0;
            }
            count++;
        } while (BN_is_zero(w) && count < kMaxIterations);
        if (BN_is_zero(w)) {
            BN_RAISE(BN_R_TOO_MANY_ITERATIONS);
            return 0;
        }
    }
    // Whether a solution exists is not tested beforehand. The candidate is put back into z^2 + z,
    // and an a of trace 1 shows up here as a mismatch. If z is a solution, z + 1 is the other one.
    if (!BN_GF2m_mod_sqr_arr(w, z, p, ctx) || !BN_GF2m_add(w, z, w)) return 0;
    if (BN_ucmp(w, a) != 0) {
        BN_RAISE(BN_R_NO_SOLUTION);
        return 0;
    }
    return BN_copy(r, z) != nullptr;
}

int BN_GF2m_mod_solve_quad(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx) {
    ExpList arr(p);
    return arr.get() ? BN_GF2m_mod_solve_quad_arr(r, a, arr.get(), ctx) : 0;
}

// Returns the number of entries needed with the closing -1, even if that exceeds max, so callers
// must compare the result with max before using p. For 19 (x^4 + x + 1) the list is 4, 1, 0, -1
// and the result is 4. Zero, an even value or too large a degree gives 0.
int BN_GF2m_poly2arr(const BIGNUM *a, int p[], int max) {
    if (!BN_is_odd(a)) return 0;
    int k = 0;
    for (int i = a->top - 1; i >= 0; i--) {
        if (!a->d[i]) continue;
        BN_ULONG mask = BN_TBIT;
        for (int j = BN_BITS2 - 1; j >= 0; j--) {
            if (a->d[i] & mask) {
                if (k < max) p[k] = BN_BITS2 * i + j;
                k++;
            }
            mask >>= 1;
        }
    }
    if (k > 0 && p[0] > kMaxFieldBits) return 0;
    if (k < max) p[k] = -1;
    return k + 1;
}

// The list must end in -1, which is the only stop condition. Setting bits instead of adding terms
// means that a repeated exponent counts once.
int BN_GF2m_arr2poly(const int p[], BIGNUM *a) {
    BN_zero(a);
    for (int i = 0; p[i] != -1; i++)
        if (!BN_set_bit(a, p[i])) return 0;
    return 1;
}

}  // extern "C"
