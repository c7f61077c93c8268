// MGF1, the mask generation function of OAEP and PSS (RFC 8017 B.2.1).
// Constant time: the digest's own contract; the lengths are public.

#include <cstring>

#include "dravik/evp.h"
#include "dravik/rsa_padding.h"
#include "internal/endian.h"
#include "internal/handle.h"
#include "internal/mem.h"

// Stretches a seed into len mask bytes by hashing the seed followed by a four-byte big-endian
// counter, once per digest-sized piece. It returns 0 on success and -1 on failure, when part of
// the mask may already be written. A zero len succeeds without hashing.
extern "C" int PKCS1_MGF1(unsigned char *mask, long len, const unsigned char *seed, long seedlen, const EVP_MD *md) {
    vnr::handle<EVP_MD_CTX, EVP_MD_CTX_free> c(EVP_MD_CTX_new());
    if (!c || md == nullptr || len < 0 || seedlen < 0) return -1;
    const int mdlen = EVP_MD_get_size(md);
    if (mdlen <= 0) return -1;
    unsigned char block[EVP_MAX_MD_SIZE];
    vnr_wipe_guard wipe(block, sizeof block);
    long outlen = 0;
    for (uint32_t i = 0; outlen < len; i++) {
        unsigned char counter[4];
        vnr::store_be32(counter, i);
        if (!EVP_DigestInit_ex(c.get(), md, nullptr) ||
            !EVP_DigestUpdate(c.get(), seed, static_cast<size_t>(seedlen)) || !EVP_DigestUpdate(c.get(), counter, 4))
            return -1;
        // With a 20-byte digest and len 50, two digests land directly at offsets 0 and 20, and the
        // third goes through block so that only its first 10 bytes reach the mask.
        if (outlen + mdlen <= len) {
            if (!EVP_DigestFinal_ex(c.get(), mask + outlen, nullptr)) return -1;
            outlen += mdlen;
        } else {
            if (!EVP_DigestFinal_ex(c.get(), block, nullptr)) return -1;
            std::memcpy(mask + outlen, block, static_cast<size_t>(len - outlen));
            outlen = len;
        }
    }
    return 0;
}
