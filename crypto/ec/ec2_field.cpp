// Fixed-width GF(2^m) arithmetic for the binary-field ladder: carry-less
// products by integer multiplies with holes (internal/clmul_ct.h) or, on
// x86-64, by PCLMULQDQ (ec2_field_x86.cpp); reduction by the field's
// trinomial or pentanomial with shifts fixed by its exponents (the word
// folding of "Guide to Elliptic Curve Cryptography", section 2.3.5, every
// word folded whether it is zero or not); inversion by Fermat's little
// theorem, a^-1 = a^(2^m - 2), along the Itoh-Tsujii chain of m - 1.
//
// Constant time in the field elements (where the processor's integer
// multiply takes a time independent of its operands); the loops, shifts
// and word indexes follow the field's degree and exponents only.

#include "ec2_field.h"

#include "internal/clmul_ct.h"
#include "internal/ct.h"
#include "internal/mem.h"

using vnr::holes::clmul;
using vnr::holes::parts;

namespace {

constexpr int W = BN_BITS2;

#if BN_BITS2 == 64
using vnr::holes::rev64;

// hi:lo = a b for 64-bit words: the low half directly, the high half from
// the reversed words (ra = rev64(a), rb the parts of rev64(b)).
inline void mul1(BN_ULONG &hi, BN_ULONG &lo, BN_ULONG a, BN_ULONG ra, const parts<uint64_t> &b,
                 const parts<uint64_t> &rb) {
    lo = clmul<uint64_t>(static_cast<uint64_t>(a), b);
    hi = rev64(clmul<uint64_t>(static_cast<uint64_t>(ra), rb)) >> 1;
}

void mul_holes(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n) {
    struct {
        parts<uint64_t> b[vnr_ec2::kMaxWords], rb[vnr_ec2::kMaxWords];
        BN_ULONG ra[vnr_ec2::kMaxWords];
    } t;
    vnr_wipe_guard wipe(&t, sizeof t);
    for (int i = 0; i < n; i++) {
        t.b[i] = parts<uint64_t>(b[i]);
        t.rb[i] = parts<uint64_t>(rev64(b[i]));
        t.ra[i] = rev64(a[i]);
    }
    // Column by column (the products of words i and j with i + j = k).
    BN_ULONG carry = 0;
    for (int k = 0; k < 2 * n - 1; k++) {
        const int first = k < n ? 0 : k - n + 1, last = k < n ? k : n - 1;
        BN_ULONG lo = 0, hi = 0;
        for (int i = first; i <= last; i++) {
            BN_ULONG h, l;
            mul1(h, l, a[i], t.ra[i], t.b[k - i], t.rb[k - i]);
            lo ^= l;
            hi ^= h;
        }
        r[k] = carry ^ lo;
        carry = hi;
    }
    r[2 * n - 1] = carry;
}

// (sum a_i x^(64 i))^2 = sum a_i^2 x^(128 i): the cross terms cancel.
void sqr_holes(BN_ULONG *r, const BN_ULONG *a, int n) {
    for (int i = 0; i < n; i++) {
        const BN_ULONG ra = rev64(a[i]);
        parts<uint64_t> pa(a[i]), pra(ra);
        vnr_wipe_guard wipe_a(&pa, sizeof pa), wipe_ra(&pra, sizeof pra);
        mul1(r[2 * i + 1], r[2 * i], a[i], ra, pa, pra);
    }
}
#else
// 32-bit words: each product is whole in 64 bits.
void mul_holes(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n) {
    parts<uint32_t> pb[vnr_ec2::kMaxWords];
    vnr_wipe_guard wipe(pb, sizeof pb);
    for (int j = 0; j < n; j++) pb[j] = parts<uint32_t>(static_cast<uint32_t>(b[j]));
    uint64_t acc = 0;
    for (int k = 0; k < 2 * n - 1; k++) {
        const int first = k < n ? 0 : k - n + 1, last = k < n ? k : n - 1;
        for (int i = first; i <= last; i++) acc ^= clmul<uint64_t>(static_cast<uint32_t>(a[i]), pb[k - i]);
        r[k] = static_cast<BN_ULONG>(acc);
        acc >>= 32;
    }
    r[2 * n - 1] = static_cast<BN_ULONG>(acc);
}

void sqr_holes(BN_ULONG *r, const BN_ULONG *a, int n) {
    for (int i = 0; i < n; i++) {
        parts<uint32_t> pa(static_cast<uint32_t>(a[i]));
        vnr_wipe_guard wipe(&pa, sizeof pa);
        const uint64_t p = clmul<uint64_t>(static_cast<uint32_t>(a[i]), pa);
        r[2 * i] = static_cast<BN_ULONG>(p);
        r[2 * i + 1] = static_cast<BN_ULONG>(p >> 32);
    }
}
#endif

// The products' rows, best first; a group picks one when its curve is set.
constexpr vnr_ec2_table kRows = {
#if defined(__x86_64__)
    {VNR_CAP_X86_PCLMULQDQ, {vnr_ec2_mul_pclmul, vnr_ec2_sqr_pclmul}, "pclmulqdq"},
#endif
    {0, {mul_holes, sqr_holes}, "integer multiplies"},
};
static_assert(vnr::impl_table_ok(kRows));

// r = z mod p for a product z of 2n words (destroyed), p the exponent
// list with T terms below the degree (the constant one included): the
// words above the degree's, from the top down, fold in through x^m =
// x^p[1] + ... + 1 (every word, zero or not); then the bits at or above the
// degree in its own word.  row_for admits only lists with p[1] <= m - W, so
// a folded word lands wholly below itself and one pass over the degree's
// word leaves nothing at or above x^m.
template <int T>
void reduce_terms(BN_ULONG *r, BN_ULONG *z, const int *p, int n) {
    const int m = p[0], dN = m / W, d0 = m % W;
    // Term k + 1 as a shift down from the degree (words q, bits b) and as a
    // shift up from x^0 (words qu, bits bu).
    int q[T], b[T], qu[T], bu[T];
    for (int k = 0; k < T; k++) {
        q[k] = (m - p[k + 1]) / W;
        b[k] = (m - p[k + 1]) % W;
        qu[k] = p[k + 1] / W;
        bu[k] = p[k + 1] % W;
    }
    for (int j = 2 * n - 1; j > dN; j--) {
        const BN_ULONG zz = z[j];
        z[j] = 0;
        for (int k = 0; k < T; k++) {
            z[j - q[k]] ^= zz >> b[k];
            if (b[k] != 0) z[j - q[k] - 1] ^= zz << (W - b[k]);
        }
    }
    const BN_ULONG zz = z[dN] >> d0;
    z[dN] ^= zz << d0;
    for (int k = 0; k < T; k++) {
        z[qu[k]] ^= zz << bu[k];
        if (bu[k] != 0) z[qu[k] + 1] ^= zz >> (W - bu[k]);
    }
    for (int i = 0; i < n; i++) r[i] = z[i];
}

// A trinomial's list has four entries with its terminator, a pentanomial's
// six (vnr_ec_GF2m_simple_group_set_curve takes no other).
void reduce(BN_ULONG *r, BN_ULONG *z, const int *p, int n) {
    if (p[3] == -1)
        reduce_terms<2>(r, z, p, n);
    else
        reduce_terms<4>(r, z, p, n);
}

}  // namespace

const vnr_ec2_table &vnr_ec2_rows(void) { return kRows; }

namespace vnr_ec2 {

// Null (the ladder then runs on the big-number layer's arithmetic, not in
// constant time) for a degree below one word or a second exponent within
// one word of the degree, which the reduction's single passes do not cover.
const vnr_ec2_fns *row_for(const int poly[6]) {
    const int m = poly[0];
    if (m < W || m > kMaxDegree || poly[1] > m - W) return nullptr;
    return &vnr::impl_select(kRows)->fns;
}

void field::mul(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b) const {
    BN_ULONG z[2 * kMaxWords];
    vnr_wipe_guard wipe(z, sizeof z);
    fns->mul(z, a, b, n);
    reduce(r, z, poly, n);
}

void field::sqr(BN_ULONG *r, const BN_ULONG *a) const {
    BN_ULONG z[2 * kMaxWords];
    vnr_wipe_guard wipe(z, sizeof z);
    fns->sqr(z, a, n);
    reduce(r, z, poly, n);
}

// With b_k = a^(2^k - 1): b_2k = b_k^(2^k) b_k and b_(k+1) = b_k^2 a, along
// the bits of m - 1 from the top; then a^-1 = b_(m-1)^2.
void field::inv(BN_ULONG *r, const BN_ULONG *a) const {
    elem b, t;
    vnr_wipe_guard wipe_b(b, sizeof b), wipe_t(t, sizeof t);
    const int e = poly[0] - 1;
    int top = 0;
    while ((e >> (top + 1)) != 0) top++;
    for (int i = 0; i < n; i++) b[i] = a[i];
    int k = 1;
    for (int bit = top - 1; bit >= 0; bit--) {
        sqr(t, b);
        for (int i = 1; i < k; i++) sqr(t, t);
        mul(b, t, b);
        k *= 2;
        if ((e >> bit) & 1) {
            sqr(b, b);
            mul(b, b, a);
            k++;
        }
    }
    sqr(r, b);
}

BN_ULONG field::zero_mask(const BN_ULONG *a) const {
    BN_ULONG acc = 0;
    for (int i = 0; i < n; i++) acc |= a[i];
    return vnr::ct::mask_zero(acc);
}

}  // namespace vnr_ec2
