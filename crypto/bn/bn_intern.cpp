// The width-w non-adjacent form of a scalar for the curve code: odd signed
// digits below 2^w in magnitude, at least w zero digits between any two
// non-zero ones, the top digit kept positive.
//
// Not constant time: the digits' positions and signs follow the scalar.

#include "bn_local.h"

signed char *bn_compute_wNAF(const BIGNUM *scalar, int w, size_t *ret_len) {
    if (BN_is_zero(scalar)) {
        auto *r = static_cast<signed char *>(VNR_alloc(1));
        if (!r) return nullptr;
        r[0] = 0;
        *ret_len = 1;
        return r;
    }
    if (w <= 0 || w > 7) {
        BN_RAISE(ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    int bit = 1 << w;
    int next_bit = bit << 1;
    int mask = next_bit - 1;
    int sign = BN_is_negative(scalar) ? -1 : 1;
    size_t len = static_cast<size_t>(BN_num_bits(scalar));
    auto *r = static_cast<signed char *>(VNR_alloc(len + 1));
    if (!r) return nullptr;
    auto fail = [&]() -> signed char * {
        BN_RAISE(ERR_R_INTERNAL_ERROR);
        VNR_free(r);
        return nullptr;
    };
    int window_val = static_cast<int>(scalar->d[0] & static_cast<BN_ULONG>(mask));
    size_t j = 0;
    while (window_val != 0 || j + static_cast<size_t>(w) + 1 < len) {
        int digit = 0;
        if (window_val & 1) {
            if (window_val & bit) {
                digit = window_val - next_bit;
                // The top digit stays positive.
                if (j + static_cast<size_t>(w) + 1 >= len) digit = window_val & (mask >> 1);
            } else {
                digit = window_val;
            }
            if (digit <= -bit || digit >= bit || !(digit & 1)) return fail();
            window_val -= digit;
            if (window_val != 0 && window_val != next_bit && window_val != bit) return fail();
        }
        r[j++] = static_cast<signed char>(sign * digit);
        window_val >>= 1;
        window_val += bit * BN_is_bit_set(scalar, static_cast<int>(j) + w);
        if (window_val > next_bit) return fail();
    }
    if (j > len + 1) return fail();
    *ret_len = j;
    return r;
}
