// The MPI form: a four-byte big-endian length, then the big-endian
// magnitude whose first byte's top bit carries the sign.
//
// Not constant time: the encoding's length follows the value.

#include "bn_local.h"
#include "internal/endian.h"

extern "C" {

int BN_bn2mpi(const BIGNUM *a, unsigned char *d) {
    int bits = BN_num_bits(a);
    int num = (bits + 7) / 8;
    // A magnitude whose top bit would collide with the sign gets a zero byte.
    int ext = (bits > 0 && (bits & 0x07) == 0) ? 1 : 0;
    int l = num + ext;
    if (!d) return l + 4;
    vnr::store_be32(d, static_cast<uint32_t>(l));
    if (ext) d[4] = 0;
    num = BN_bn2bin(a, &d[4 + ext]);
    if (a->neg) d[4] |= 0x80;
    return num + 4 + ext;
}

BIGNUM *BN_mpi2bn(const unsigned char *d, int n, BIGNUM *ain) {
    if (n < 4 || (d[0] & 0x80) != 0) {
        BN_RAISE(BN_R_INVALID_LENGTH);
        return nullptr;
    }
    // The top bit is clear: the length fits a long on every build.
    long len = static_cast<long>(vnr::load_be32(d));
    // Compared with n - 4 (n is at least 4 here): len + 4 would overflow a
    // 32-bit long for lengths from 2^31 - 4 up.
    if (len != static_cast<long>(n) - 4) {
        BN_RAISE(BN_R_ENCODING_ERROR);
        return nullptr;
    }
    BIGNUM *a = ain ? ain : BN_new();
    if (!a) return nullptr;
    if (len == 0) {
        a->neg = 0;
        a->top = 0;
        return a;
    }
    d += 4;
    int neg = (*d & 0x80) != 0;
    if (!BN_bin2bn(d, static_cast<int>(len), a)) {
        if (!ain) BN_free(a);
        return nullptr;
    }
    a->neg = neg;
    if (neg) BN_clear_bit(a, BN_num_bits(a) - 1);
    return a;
}

}  // extern "C"
