// Stand-in for the record layer's constant-time CBC padding removal and MAC
// extraction (see internal/tls_pad.h), until the record layer
// exists.  Every test of a secret value (the padding length, its bytes, the
// MAC's position) is a mask; only public lengths are compared in the open.
//
// Owner: ssl/record/methods/tls_pad.cpp
// Layer: protocols

#include "internal/tls_pad.h"
#include "internal/rand.h"

#include "internal/ct.h"
#include "internal/mem.h"

#include <cstdint>
#include <cstring>

namespace ct = vnr::ct;

namespace {

constexpr size_t kMaxMac = 64;
constexpr size_t kMaxPadScan = 256;

}  // namespace

int vnr_cbc_copy_mac_const_time(size_t *reclen, size_t origreclen, unsigned char *recdata, unsigned char **mac, int *alloced,
                      size_t block_size, size_t mac_size, size_t good, VNR_LIB_CTX *libctx) {
    if (origreclen < mac_size || mac_size > kMaxMac) return 0;
    if (mac_size == 0) return static_cast<int>(good & 1);
    *reclen -= mac_size;
    if (block_size == 1) {
        // A stream cipher has no padding: the MAC is where it is.
        if (mac != nullptr) *mac = recdata + *reclen;
        if (alloced != nullptr) *alloced = 0;
        return 1;
    }
    unsigned char randmac[kMaxMac];
    if (RAND_bytes_ex(libctx, randmac, mac_size, 0) <= 0) return 0;
    if (mac == nullptr || alloced == nullptr) return 0;
    auto *out = static_cast<unsigned char *>(VNR_alloc(mac_size));
    if (out == nullptr) return 0;
    *mac = out;
    *alloced = 1;

    // Gather the MAC (which starts at *reclen, a secret) into a buffer,
    // rotated by a secret offset: only the last
    // mac_size + 256 bytes of the record can hold it.
    unsigned char rotated[kMaxMac];
    std::memset(rotated, 0, sizeof rotated);
    const size_t mac_start = *reclen, mac_end = *reclen + mac_size;
    const size_t scan_start = origreclen > mac_size + kMaxPadScan ? origreclen - (mac_size + kMaxPadScan) : 0;
    size_t in_mac = 0, rotate_offset = 0;
    for (size_t i = scan_start, j = 0; i < origreclen; ++i) {
        const size_t started = ct::mask_eq(i, mac_start);
        const size_t not_ended = ct::mask_lt(i, mac_end);
        in_mac = (in_mac | started) & not_ended;
        rotate_offset |= j & started;
        rotated[j++] |= static_cast<unsigned char>(recdata[i] & in_mac);
        j &= ct::mask_lt(j, mac_size);
    }
    // Rotate it into place, reading every byte of the buffer for every byte
    // of the MAC (no index depends on the secret offset; the barrier keeps
    // the compiler from turning the selection into an indexed load); the
    // output is the MAC when the padding was good, random bytes otherwise.
    for (size_t i = 0; i < mac_size; ++i) {
        unsigned char b = 0;
        for (size_t j = 0; j < mac_size; ++j)
            b |= rotated[j] & static_cast<unsigned char>(ct::mask_eq(ct::value_barrier(j), rotate_offset));
        out[i] = ct::select(static_cast<unsigned char>(good), b, randmac[i]);
        ++rotate_offset;
        rotate_offset &= ct::mask_lt(rotate_offset, mac_size);
    }
    VELNOR_wipe(rotated, sizeof rotated);
    return 1;
}

int vnr_tls1_cbc_strip_padding_and_mac(size_t *reclen, size_t origreclen, unsigned char *recdata, unsigned char **mac,
                                    int *alloced, size_t block_size, size_t mac_size, int aead, VNR_LIB_CTX *libctx) {
    size_t good = ~size_t{0};
    const size_t overhead = (block_size == 1 ? 0 : 1) + mac_size;
    if (overhead > *reclen) return 0;
    if (block_size != 1) {
        const size_t padding_length = recdata[*reclen - 1];
        if (aead) {
            // The stitched ciphers checked the padding themselves.
            if (padding_length + 1 + mac_size > *reclen) return 0;
            *reclen -= padding_length + 1 + mac_size;
            return 1;
        }
        good = ct::mask_ge(*reclen, overhead + padding_length);
        // Every one of the last min(256, length) bytes that lies within the
        // padding (its length byte included) must equal the length.
        const size_t to_check = *reclen < kMaxPadScan ? *reclen : kMaxPadScan;
        for (size_t i = 0; i < to_check; ++i) {
            // The barrier keeps the compiler from sharing padding_length - i
            // between the mask and the (public) address of the byte.
            const size_t in_padding = ct::mask_ge(padding_length, ct::value_barrier(i));
            const size_t b = recdata[*reclen - 1 - i];
            good &= ~(in_padding & (padding_length ^ b));
        }
        good = ct::mask_eq(good & 0xff, size_t{0xff});
        *reclen -= good & (padding_length + 1);
    }
    return vnr_cbc_copy_mac_const_time(reclen, origreclen, recdata, mac, alloced, block_size, mac_size, good, libctx);
}

int vnr_ssl3_cbc_strip_padding_and_mac(size_t *reclen, size_t origreclen, unsigned char *recdata, unsigned char **mac,
                                    int *alloced, size_t block_size, size_t mac_size, VNR_LIB_CTX *libctx) {
    const size_t overhead = 1 + mac_size;
    if (overhead > *reclen) return 0;
    // SSL 3.0 padding is shorter than a block; its bytes are not checked.
    const size_t padding_length = recdata[*reclen - 1];
    size_t good = ct::mask_ge(*reclen, padding_length + overhead);
    good &= ct::mask_ge(block_size, padding_length + 1);
    *reclen -= good & (padding_length + 1);
    return vnr_cbc_copy_mac_const_time(reclen, origreclen, recdata, mac, alloced, block_size, mac_size, good, libctx);
}
