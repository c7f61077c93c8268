// The parts of GF(2^255 - 19) arithmetic that do not depend on the
// representation, written once over a representation's operations (Ops:
// the element type F and its mul, square, add, sub, mul_121666, cswap,
// one, zero, from_bytes, to_bytes): the fixed addition chains of inversion
// and of the square-root exponent, and the X25519 Montgomery ladder of
// RFC 7748 section 5.
//
// Constant time: in every element, the scalar and the peer value (fixed
// chains, masked exchanges).
#pragma once

#include "internal/curve25519.h"
#include "internal/mem.h"

#include <cstdint>

namespace c25519 {

// Squares f n times (n at least 1), by the representation's own loop
// where it has one (square_n).
template <class Ops>
void square_times(typename Ops::F *h, const typename Ops::F *f, int n) {
    if constexpr (requires { Ops::square_n(h, f, n); }) {
        Ops::square_n(h, f, n);
    } else {
        Ops::square(h, f);
        for (int i = 1; i < n; ++i) Ops::square(h, h);
    }
}

// z^11 and z^(2^250 - 1): the common start of both exponents.
template <class Ops>
void pow_chain(typename Ops::F *z11, typename Ops::F *z2_250_1, const typename Ops::F *z) {
    typename Ops::F t0, t1, t2, t3;
    Ops::square(&t0, z);                    // z^2
    square_times<Ops>(&t1, &t0, 2);         // z^8
    Ops::mul(&t1, z, &t1);                  // z^9
    Ops::mul(z11, &t0, &t1);                // z^11
    Ops::square(&t2, z11);                  // z^22
    Ops::mul(&t1, &t1, &t2);                // z^(2^5 - 1)
    square_times<Ops>(&t2, &t1, 5);         //
    Ops::mul(&t1, &t2, &t1);                // z^(2^10 - 1)
    square_times<Ops>(&t2, &t1, 10);        //
    Ops::mul(&t2, &t2, &t1);                // z^(2^20 - 1)
    square_times<Ops>(&t3, &t2, 20);        //
    Ops::mul(&t2, &t3, &t2);                // z^(2^40 - 1)
    square_times<Ops>(&t2, &t2, 10);        //
    Ops::mul(&t1, &t2, &t1);                // z^(2^50 - 1)
    square_times<Ops>(&t2, &t1, 50);        //
    Ops::mul(&t2, &t2, &t1);                // z^(2^100 - 1)
    square_times<Ops>(&t3, &t2, 100);       //
    Ops::mul(&t2, &t3, &t2);                // z^(2^200 - 1)
    square_times<Ops>(&t2, &t2, 50);        //
    Ops::mul(z2_250_1, &t2, &t1);           // z^(2^250 - 1)
}

// z^(p-2) = z^(2^255 - 21): the inverse, and 0 for 0.
template <class Ops>
void invert(typename Ops::F *h, const typename Ops::F *z) {
    typename Ops::F z11, t;
    pow_chain<Ops>(&z11, &t, z);
    square_times<Ops>(&t, &t, 5);  // z^(2^255 - 32)
    Ops::mul(h, &t, &z11);         // z^(2^255 - 21)
}

#if defined(__SIZEOF_INT128__)
// The inverse by divsteps (c25519_invert_bytes) through the encoding
// (reduced on the way out and back in).
template <class Ops>
void invert_divsteps(typename Ops::F *h, const typename Ops::F *z) {
    uint8_t b[32];
    vnr_wipe_guard wipe_b(b, sizeof b);
    Ops::to_bytes(b, z);
    c25519_invert_bytes(b, b);
    Ops::from_bytes(h, b);
}
#endif

// z^((p-5)/8) = z^(2^252 - 3).
template <class Ops>
void pow_root_exp(typename Ops::F *h, const typename Ops::F *z) {
    typename Ops::F z11, t;
    pow_chain<Ops>(&z11, &t, z);
    square_times<Ops>(&t, &t, 2);  // z^(2^252 - 4)
    Ops::mul(h, &t, z);            // z^(2^252 - 3)
}

// The u-coordinate of e times the point of u-coordinate u, for a clamped
// scalar e (bit 255 clear, bit 0 clear): 255 ladder steps from bit 254.
template <class Ops>
void ladder(uint8_t out[32], const uint8_t e[32], const uint8_t u[32]) {
    // The ladder's values are key-derived (the last x2 is the shared
    // value): wiped on return.
    struct {
        typename Ops::F x1, x2, z2, x3, z3, tmp0, tmp1;
    } w;
    vnr_wipe_guard wipe_w(&w, sizeof w);
    auto &[x1, x2, z2, x3, z3, tmp0, tmp1] = w;
    Ops::from_bytes(&x1, u);
    Ops::one(&x2);
    Ops::zero(&z2);
    x3 = x1;
    Ops::one(&z3);

    unsigned swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        const unsigned bit = (e[pos / 8] >> (pos & 7)) & 1;
        swap ^= bit;
        Ops::cswap(&x2, &x3, swap);
        Ops::cswap(&z2, &z3, swap);
        swap = bit;
        // One step of RFC 7748 section 5; z2 = E (BB + 121666 E) equals the
        // RFC's E (AA + a24 E).
        Ops::sub(&tmp0, &x3, &z3);
        Ops::sub(&tmp1, &x2, &z2);
        Ops::add(&x2, &x2, &z2);
        Ops::add(&z2, &x3, &z3);
        Ops::mul(&z3, &tmp0, &x2);
        Ops::mul(&z2, &z2, &tmp1);
        Ops::square(&tmp0, &tmp1);
        Ops::square(&tmp1, &x2);
        Ops::add(&x3, &z3, &z2);
        Ops::sub(&z2, &z3, &z2);
        Ops::mul(&x2, &tmp1, &tmp0);
        Ops::sub(&tmp1, &tmp1, &tmp0);
        Ops::square(&z2, &z2);
        Ops::mul_121666(&z3, &tmp1);
        Ops::square(&x3, &x3);
        Ops::add(&tmp0, &tmp0, &z3);
        Ops::mul(&z3, &x1, &z2);
        Ops::mul(&z2, &tmp1, &tmp0);
    }
    // Bit 0 is clear, so swap is 0 here: no final exchange.
    invert<Ops>(&z2, &z2);
    Ops::mul(&x2, &x2, &z2);
    Ops::to_bytes(out, &x2);
}

}  // namespace c25519
