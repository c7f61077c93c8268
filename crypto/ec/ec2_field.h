// Fixed-width arithmetic in GF(2^m) for the binary-field ladder
// (ec2_smpl.cpp): elements of n words (n = the field polynomial's word
// count, floor(m / word bits) + 1), multiplied, squared, reduced and
// inverted in one sequence of operations fixed by the field alone.
//
// The carry-less products come from an implementation row that a group
// picks when its curve is set (vnr_ec2_rows(): PCLMULQDQ on x86-64, integer
// multiplies with holes elsewhere); the reduction by the trinomial or
// pentanomial, the squaring and the inversion are shared.  A polynomial
// whose second exponent lies within one word of its degree (no built-in
// curve's) would fold bits back into the word being folded; such a group
// takes no row and keeps the big-number layer's variable-time arithmetic.
#pragma once

#include "dravik/bn.h"
#include "internal/cpu_caps.h"

// One implementation of the carry-less products: r (2n words) = a b and
// r = a^2, a and b of n words, all lowest word first.
struct vnr_ec2_fns {
    void (*mul)(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n);
    void (*sqr)(BN_ULONG *r, const BN_ULONG *a, int n);
};

#if defined(__x86_64__)
constexpr size_t kVnrEc2RowCount = 2;
void vnr_ec2_mul_pclmul(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n);
void vnr_ec2_sqr_pclmul(BN_ULONG *r, const BN_ULONG *a, int n);
#else
constexpr size_t kVnrEc2RowCount = 1;
#endif
using vnr_ec2_table = vnr::impl<vnr_ec2_fns>[kVnrEc2RowCount];
const vnr_ec2_table &vnr_ec2_rows(void);

namespace vnr_ec2 {

// The largest degree a binary-field group takes, and the words of its
// elements.
constexpr int kMaxDegree = 661;
constexpr int kMaxWords = kMaxDegree / BN_BITS2 + 1;

using elem = BN_ULONG[kMaxWords];

// The row a group with the exponent list poly (degree first, ending 0, -1)
// uses, or null when the fixed-width reduction does not apply to it.
const vnr_ec2_fns *row_for(const int poly[6]);

// The field of a group: its exponent list, the elements' word count and
// the group's row.  All public; every element below has n words.
struct field {
    const int *poly;
    int n;
    const vnr_ec2_fns *fns;

    void mul(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b) const;
    void sqr(BN_ULONG *r, const BN_ULONG *a) const;
    // r = a^(2^m - 2), the inverse of a non-zero a (0 for 0).
    void inv(BN_ULONG *r, const BN_ULONG *a) const;
    void add(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b) const {
        for (int i = 0; i < n; i++) r[i] = a[i] ^ b[i];
    }
    // All ones when a is zero.
    BN_ULONG zero_mask(const BN_ULONG *a) const;
};

}  // namespace vnr_ec2
