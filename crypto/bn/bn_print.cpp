// Printing a number to a transport in hexadecimal, and the options text
// naming the word sizes of the arithmetic.
//
// Not constant time: prints a value's digits.

#include "bn_local.h"

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "internal/area.h"
#include "internal/str.h"

extern "C" {

int BN_print(BIO *bp, const BIGNUM *a) {
    if (a->neg && BIO_write(bp, "-", 1) != 1) return 0;
    if (BN_is_zero(a) && BIO_write(bp, "0", 1) != 1) return 0;
    bool started = false;
    for (int i = a->top - 1; i >= 0; i--) {
        for (int j = BN_BITS2 - 4; j >= 0; j -= 4) {
            int v = static_cast<int>((a->d[i] >> j) & 0x0f);
            if (started || v != 0) {
                if (BIO_write(bp, &vnr_hex_upper[v], 1) != 1) return 0;
                started = true;
            }
        }
    }
    return 1;
}

const char *BN_options(void) {
    char *buf = vnr_g().bn.options;
    if (!buf[0])
        BIO_snprintf(buf, sizeof(vnr_g().bn.options), "bn(%zu,%zu)", sizeof(BN_ULLONG) * 8, sizeof(BN_ULONG) * 8);
    return buf;
}

}  // extern "C"
