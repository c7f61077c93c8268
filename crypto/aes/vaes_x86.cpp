// AES-CTR with VAES on 512-bit registers (x86-64, built with -mvaes
// -mavx512f -mavx512bw -mavx512vl): sixteen blocks in flight.  A run's last
// blocks (fewer than sixteen) go through the AES-NI counter function.

#include "vaes_x86.h"

#include "internal/aes.h"
#include "internal/endian.h"

#include <cstring>

using namespace vnr::vaes;

void vnr_vaes_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                    const unsigned char ivec[16]) {
    const auto *ks = static_cast<const AES_KEY *>(key);
    const size_t wide = blocks / kWide * kWide;
    __m512i c = first_counters(ivec);
    for (size_t done = 0; done < wide; done += kWide, in += 16 * kWide, out += 16 * kWide) {
        __m512i s[kRegs];
        start(s, c, ks);
        finish(s, ks, 1, in, out);
    }
    if (blocks == wide) return;
    unsigned char iv[16];
    std::memcpy(iv, ivec, 16);
    vnr::store_be32(iv + 12, vnr::load_be32(iv + 12) + static_cast<uint32_t>(wide));
    vnr_aesni_ctr32(in, out, blocks - wide, key, iv);
}
