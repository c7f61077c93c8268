// Fixed-base exponentiation by a comb (Lim and Lee, "More flexible
// exponentiation with precomputation", CRYPTO '94): for a base g and modulus
// m known in advance (a DSA or Diffie-Hellman generator), a table of the 2^h
// products of g^(2^(j d)), j < h, turns g^k for a k of up to h d bits into d
// Montgomery products and d - 1 squarings, against the bits + bits/w + 2^w
// of a windowed exponentiation.  The table is built once, from public
// values, and kept by the key.
//
// Constant time in the exponent: every column of the comb reads the whole
// table through masks, at a fixed number of columns (from the public bit
// count), with the same Montgomery products whatever the bits.
#pragma once

#include "dravik/bn.h"

struct vnr_bn_comb;

// The table of g modulo the odd m > 1, for exponents of up to bits bits;
// null (with the reason on the error queue) on failure.
vnr_bn_comb *vnr_bn_comb_new(const BIGNUM *g, const BIGNUM *m, int bits, BN_CTX *ctx);
void vnr_bn_comb_free(vnr_bn_comb *comb);

// 1 when the table is of g and m and takes exponents of bits bits.
int vnr_bn_comb_matches(const vnr_bn_comb *comb, const BIGNUM *g, const BIGNUM *m, int bits);

// rr = g^p mod m over the low bits bits of p (bits at most the table's, p's
// words read whole up to the word of bit bits - 1), rr fixed-top at m's
// word count; p's bits above bits are ignored.
int vnr_bn_comb_exp(BIGNUM *rr, const vnr_bn_comb *comb, const BIGNUM *p, int bits, BN_CTX *ctx);
