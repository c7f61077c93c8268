// Block buffering and padding for the provider ciphers: filling the
// partial-block buffer, keeping trailing input, PKCS#7 padding and its
// removal, and the removal of TLS CBC padding and MAC from a decrypted
// record (in constant time, by the record layer's routines).

#include "ciphercommon.h"
#include "internal/tls_pad.h"

#include "internal/err.h"
#include "prov/proverr.h"

#include <cstring>

size_t vnr_cipher_fillblock(unsigned char *buf, size_t *buflen, size_t blocksize, const unsigned char **in,
                            size_t *inlen) {
    const size_t missing = blocksize - *buflen;
    const size_t n = *inlen < missing ? *inlen : missing;
    if (n != 0) std::memcpy(buf + *buflen, *in, n);
    *buflen += n;
    *inlen -= n;
    *in += n;
    return *inlen & ~(blocksize - 1);
}

int vnr_cipher_trailingdata(unsigned char *buf, size_t *buflen, size_t blocksize, const unsigned char **in,
                            size_t *inlen) {
    if (*inlen == 0) return 1;
    if (*buflen + *inlen > blocksize) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
    std::memcpy(buf + *buflen, *in, *inlen);
    *buflen += *inlen;
    *inlen = 0;
    return 1;
}

void vnr_cipher_padblock(unsigned char *buf, size_t *buflen, size_t blocksize) {
    const unsigned char pad = static_cast<unsigned char>(blocksize - *buflen);
    for (size_t i = *buflen; i < blocksize; ++i) buf[i] = pad;
}

// Not in constant time: a padded message checked here is expected to be
// authenticated otherwise.
int vnr_cipher_unpadblock(unsigned char *buf, size_t *buflen, size_t blocksize) {
    if (*buflen != blocksize) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
    const size_t pad = buf[blocksize - 1];
    if (pad == 0 || pad > blocksize) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_DECRYPT, 0);
    for (size_t i = 0; i < pad; ++i) {
        if (buf[blocksize - 1 - i] != pad) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BAD_DECRYPT, 0);
    }
    *buflen = blocksize - pad;
    return 1;
}

int vnr_cipher_tlsunpadblock(VNR_LIB_CTX *libctx, unsigned int tlsversion, unsigned char *buf, size_t *buflen,
                             size_t blocksize, unsigned char **mac, int *alloced, size_t macsize, int aead) {
    switch (tlsversion) {
        case 0x0300:  // SSL 3.0
            return vnr_ssl3_cbc_strip_padding_and_mac(buflen, *buflen, buf, mac, alloced, blocksize, macsize, libctx);
        case 0x0302:  // TLS 1.1
        case 0x0303:  // TLS 1.2
        case 0xFEFF:  // DTLS 1.0
        case 0xFEFD:  // DTLS 1.2
        case 0x0100:  // the pre-standard DTLS version
            // The first block is the explicit IV.
            if (*buflen < blocksize) return 0;
            buf += blocksize;
            *buflen -= blocksize;
            [[fallthrough]];
        case 0x0301:  // TLS 1.0
            return vnr_tls1_cbc_strip_padding_and_mac(buflen, *buflen, buf, mac, alloced, blocksize, macsize, aead,
                                                   libctx);
        default:
            return 0;
    }
}
