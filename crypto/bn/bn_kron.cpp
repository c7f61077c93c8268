// The Kronecker symbol (a | b), after Cohen's algorithm 1.4.10.
//
// Not constant time: the steps follow the values.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// (2 | n) by the lowest three bits of an odd n.
constexpr int kTab[8] = {0, 1, 0, -1, 0, -1, 0, 1};

inline BN_ULONG lsw(const BIGNUM *n) { return n->top == 0 ? 0 : n->d[0]; }

}  // namespace

extern "C" int BN_kronecker(const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *A = frame.get();
    BIGNUM *B = frame.get();
    if (!B || !BN_copy(A, a) || !BN_copy(B, b)) return -2;

    if (BN_is_zero(B)) return BN_abs_is_word(A, 1);
    if (!BN_is_odd(A) && !BN_is_odd(B)) return 0;

    // B = 2^i B' with B' odd: (A | 2)^i.
    int i = 0;
    while (!BN_is_bit_set(B, i)) i++;
    if (!BN_rshift(B, B, i)) return -2;
    int ret = (i & 1) ? kTab[lsw(A) & 7] : 1;
    if (B->neg) {
        B->neg = 0;
        if (A->neg) ret = -ret;
    }
    for (;;) {
        if (BN_is_zero(A)) return BN_is_one(B) ? ret : 0;
        i = 0;
        while (!BN_is_bit_set(A, i)) i++;
        if (!BN_rshift(A, A, i)) return -2;
        if (i & 1) ret = ret * kTab[lsw(B) & 7];
        // Quadratic reciprocity: a sign change when both are 3 mod 4.
        if ((A->neg ? ~lsw(A) : lsw(A)) & lsw(B) & 2) ret = -ret;
        // (A, B) = (B mod |A|, |A|)
        if (!BN_nnmod(B, B, A, ctx)) return -2;
        BIGNUM *tmp = A;
        A = B;
        B = tmp;
        tmp->neg = 0;
    }
}
