// The ChaCha20 keystream (RFC 8439 section 2.4) and the running stream over
// it that the ChaCha20 ciphers share.
#pragma once

#include "internal/cpu_caps.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// out = in XOR the keystream of the blocks with counters c, c + 1, ...
// (c = counter[0], counting modulo 2^32 in that word only; counter[1..3]
// are the nonce words).  key holds state words 4 to 11, counter words 12
// to 15, both as numbers (the callers read the bytes little-endian).  In
// and out may coincide; neither needs any alignment.  The counter array is
// not written.  Chooses its code path on every call by the capability
// word (vnr_chacha20_path below picks one for a key to keep).
void ChaCha20_ctr32(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                    const uint32_t counter[4]);
// The integer code path.
void ChaCha20_ctr32_int(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                        const uint32_t counter[4]);
#if defined(__powerpc__) || defined(__PPC__)
#define VNR_CHACHA_VMX 1
// The AltiVec code path: four blocks per step, one in the integer unit
// beside three in vector registers.  Only where the processor has AltiVec.
void ChaCha20_ctr32_vmx(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                        const uint32_t counter[4]);
#else
#define VNR_CHACHA_VMX 0
#endif
#if defined(__x86_64__)
#define VNR_CHACHA_X86 1
// Eight blocks per step with AVX2, sixteen with AVX-512 (F and VL, and
// AVX2 for its last fifteen blocks or fewer).  Only where the processor
// has them.
void ChaCha20_ctr32_avx2(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                         const uint32_t counter[4]);
void ChaCha20_ctr32_avx512(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                           const uint32_t counter[4]);
#else
#define VNR_CHACHA_X86 0
#endif

}  // extern "C"

// A code path of the keystream, called as ChaCha20_ctr32.
using vnr_chacha20_ctr32_fn = void (*)(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                       const uint32_t counter[4]);
// The code paths, best first: on x86-64 sixteen blocks a step (AVX-512)
// and eight (AVX2); on PowerPC the AltiVec path; the integer path
// everywhere.  Every row is constant time.
struct vnr_chacha20_fns {
    vnr_chacha20_ctr32_fn ctr32;
};
inline constexpr vnr::impl<vnr_chacha20_fns> kChaCha20Paths[] = {
#if VNR_CHACHA_X86
    {VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX512VL | VNR_CAP_X86_AVX2, {ChaCha20_ctr32_avx512}, "avx-512"},
    {VNR_CAP_X86_AVX2, {ChaCha20_ctr32_avx2}, "avx2"},
#endif
#if VNR_CHACHA_VMX
    {VNR_CAP_PPC_ALTIVEC, {ChaCha20_ctr32_vmx}, "altivec"},
#endif
    {0, {ChaCha20_ctr32_int}, "integer"},
};
static_assert(vnr::impl_table_ok(kChaCha20Paths));

// The code path for the calling opener's capabilities: picked once, where a
// key is set up, and kept beside it.
vnr_chacha20_ctr32_fn vnr_chacha20_path(void);

// A ChaCha20 stream that runs on across calls: the key and counter words,
// and the keystream block of a partly used block.
struct vnr_chacha20_stream {
    uint32_t key[8];
    uint32_t counter[4];     // word 0 the block counter, 1 to 3 the nonce
    unsigned char buf[64];   // keystream of the current block
    unsigned int partial;    // bytes of buf used; 0 when no block is open
};

// The key words from 32 key bytes (little-endian).
void vnr_chacha20_stream_key(vnr_chacha20_stream *s, const unsigned char key[32]);
// The counter words from a 16-byte counter block (little-endian: the first
// four bytes are the block counter).
void vnr_chacha20_stream_counter(vnr_chacha20_stream *s, const unsigned char iv[16]);
// out = in XOR the next len bytes of the stream, by the code path ctr32.  A
// block counter that wraps carries into counter word 1 (the upper half of a
// 64-bit counter in the 8-byte-nonce layout).
void vnr_chacha20_stream_xor(vnr_chacha20_stream *s, vnr_chacha20_ctr32_fn ctr32, unsigned char *out,
                             const unsigned char *in, size_t len);
// The same by the path the capabilities select now, for a stream whose
// record has no room for a path (the legacy ChaCha20 record's state).
void vnr_chacha20_stream_xor(vnr_chacha20_stream *s, unsigned char *out, const unsigned char *in, size_t len);
