// ChaCha20 (RFC 8439 section 2.3): the integer code path, the choice of
// code path (once per key for the ciphers, on every call for the public
// keystream function), and the running stream of the ChaCha20 ciphers.
//
// Constant time: in the key and data.

#include "chacha_local.h"
#include "dravik/crypto.h"
#include "internal/chacha.h"
#include "internal/cpu_caps.h"
#include "internal/endian.h"

#include <cstring>

using vnr::load_le32;
using vnr::store_le32;

extern "C" {

void ChaCha20_ctr32_int(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                        const uint32_t counter[4]) {
    if (len == 0) return;
    uint32_t input[16];
    vnr::chacha::load_state(input, key, counter);
    uint32_t x[16];
    for (;;) {
        vnr::chacha::block(x, input);
        if (len >= 64) {
            for (int i = 0; i < 16; ++i) store_le32(out + 4 * i, load_le32(in + 4 * i) ^ x[i]);
            len -= 64;
            if (len == 0) break;
            in += 64;
            out += 64;
            ++input[12];
        } else {
            // The tail takes the first bytes of one more block; the rest of
            // that block is dropped.
            unsigned char ks[64];
            for (int i = 0; i < 16; ++i) store_le32(ks + 4 * i, x[i]);
            for (size_t i = 0; i < len; ++i) out[i] = in[i] ^ ks[i];
            VELNOR_wipe(ks, sizeof ks);
            break;
        }
    }
    VELNOR_wipe(x, sizeof x);
    VELNOR_wipe(input, sizeof input);
}

}  // extern "C"

vnr_chacha20_ctr32_fn vnr_chacha20_path(void) { return vnr::impl_select(kChaCha20Paths)->fns.ctr32; }

extern "C" {

// The public form has no key record to keep a choice in: every call
// selects by the capabilities.
void ChaCha20_ctr32(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                    const uint32_t counter[4]) {
    vnr_chacha20_path()(out, in, len, key, counter);
}

}  // extern "C"

void vnr_chacha20_stream_key(vnr_chacha20_stream *s, const unsigned char key[32]) {
    for (int i = 0; i < 8; ++i) s->key[i] = load_le32(key + 4 * i);
}

void vnr_chacha20_stream_counter(vnr_chacha20_stream *s, const unsigned char iv[16]) {
    for (int i = 0; i < 4; ++i) s->counter[i] = load_le32(iv + 4 * i);
}

void vnr_chacha20_stream_xor(vnr_chacha20_stream *s, unsigned char *out, const unsigned char *in, size_t len) {
    vnr_chacha20_stream_xor(s, vnr_chacha20_path(), out, in, len);
}

void vnr_chacha20_stream_xor(vnr_chacha20_stream *s, vnr_chacha20_ctr32_fn ctr32, unsigned char *out,
                             const unsigned char *in, size_t len) {
    unsigned n = s->partial;
    if (n) {
        for (; len && n < 64; --len) *out++ = *in++ ^ s->buf[n++];
        s->partial = n;
        if (len == 0) return;
        // The open block is used up: on to the next one.
        s->partial = 0;
        if (++s->counter[0] == 0) ++s->counter[1];
    }
    const size_t rem = len % 64;
    len -= rem;
    while (len) {
        // One call may not pass the wrap of the 32-bit block counter.
        uint64_t blocks = len / 64;
        const uint64_t c = s->counter[0];
        uint64_t next = c + blocks;
        if (next >= (uint64_t{1} << 32)) {
            blocks = (uint64_t{1} << 32) - c;
            next = 0;
        }
        const size_t bytes = static_cast<size_t>(blocks * 64);
        ctr32(out, in, bytes, s->key, s->counter);
        s->counter[0] = static_cast<uint32_t>(next);
        if (next == 0) ++s->counter[1];
        in += bytes;
        out += bytes;
        len -= bytes;
    }
    if (rem) {
        std::memset(s->buf, 0, sizeof s->buf);
        ctr32(s->buf, s->buf, sizeof s->buf, s->key, s->counter);
        for (size_t i = 0; i < rem; ++i) out[i] = in[i] ^ s->buf[i];
        s->partial = static_cast<unsigned>(rem);
    }
}
