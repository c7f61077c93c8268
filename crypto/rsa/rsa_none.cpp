// No padding: the message fills the block exactly.  No secret inputs: it
// copies bytes whose length is public.

#include <cstring>

#include "dravik/rsa_padding.h"
#include "internal/err.h"
#include "rsa_pad_local.h"

// Encoding copies a message whose length must equal the block's, while the check accepts a shorter
// block and restores its leading zeros.
extern "C" int RSA_padding_add_none(unsigned char *to, int tlen, const unsigned char *from, int flen) {
    if (flen > tlen) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, 0);
    if (flen < tlen) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE, 0);
    if (flen > 0) std::memcpy(to, from, static_cast<size_t>(flen));
    return 1;
}

extern "C" int RSA_padding_check_none(unsigned char *to, int tlen, const unsigned char *from, int flen, int num) {
    (void)num;
    if (flen > tlen) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE, -1);
    // Together with the test above this gives 0 <= flen <= tlen, so neither size below can turn
    // negative.
    if (flen < 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_LENGTH, -1);
    // For tlen 256 and flen 254, two zero bytes come first, the data starts at offset 2 and 256 is
    // returned.
    std::memset(to, 0, static_cast<size_t>(tlen - flen));
    if (flen > 0) std::memcpy(to + tlen - flen, from, static_cast<size_t>(flen));
    return tlen;
}
