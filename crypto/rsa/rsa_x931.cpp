// ANSI X9.31 signature blocks: 0x6A M 0xCC, or 0x6B 0xBB.. 0xBA M 0xCC,
// and the hash identifiers that end M.  No secret inputs: signature blocks
// are public.

#include <cstring>

#include "dravik/rsa_padding.h"
#include "internal/err.h"
#include "rsa_pad_local.h"

namespace {

// Digest NIDs of the object database.
constexpr int kNidSha1 = 64, kNidSha256 = 672, kNidSha384 = 673, kNidSha512 = 674;

}  // namespace

extern "C" int RSA_padding_add_X931(unsigned char *to, int tlen, const unsigned char *from, int flen) {
    const int j = tlen - flen - 2;
    if (flen < 0 || j < 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, -1);
    unsigned char *p = to;
    if (j == 0) {
        *p++ = 0x6A;
    } else {
        *p++ = 0x6B;
        if (j > 1) {
            std::memset(p, 0xBB, static_cast<size_t>(j - 1));
            p += j - 1;
        }
        *p++ = 0xBA;
    }
    if (flen > 0) std::memcpy(p, from, static_cast<size_t>(flen));
    p += flen;
    *p = 0xCC;
    return 1;
}

extern "C" int RSA_padding_check_X931(unsigned char *to, int tlen, const unsigned char *from, int flen, int num) {
    if (num != flen || flen < 2 || (from[0] != 0x6A && from[0] != 0x6B))
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_HEADER, -1);
    const unsigned char *p = from + 1;
    int j = flen - 2;
    if (from[0] == 0x6B) {
        int i = 0;
        for (; i < flen - 3; i++, p++) {
            if (*p == 0xBA) break;
            if (*p != 0xBB) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PADDING, -1);
        }
        if (i == 0 || i == flen - 3) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PADDING, -1);
        p++;  // the 0xBA
        j = flen - 3 - i;
    }
    if (p[j] != 0xCC) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_TRAILER, -1);
    // The output holds tlen bytes: a longer message is refused, as the
    // type 1 check does.
    if (j > tlen) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE, -1);
    if (j > 0) std::memcpy(to, p, static_cast<size_t>(j));
    return j;
}

extern "C" int RSA_X931_hash_id(int nid) {
    switch (nid) {
        case kNidSha1:
            return 0x33;
        case kNidSha256:
            return 0x34;
        case kNidSha384:
            return 0x36;
        case kNidSha512:
            return 0x35;
        default:
            return -1;
    }
}
