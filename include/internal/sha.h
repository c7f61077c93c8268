// The SHA-1 and SHA-2 cores' internal operations: the truncated variants'
// initialisers, the block functions, the SSL 3.0 master-secret control and
// the one-shot SHA-1 that needs no fetch.
#pragma once

#include "dravik/sha.h"
#include "internal/cpu_caps.h"
#include "internal/mem.h"

#include <cstddef>
#include <cstdint>

// The SSL 3.0 master-secret control of SHA-1 and MD5+SHA-1.
#define VNR_CTRL_SSL3_MASTER_SECRET 29

int vnr_sha256_192_init(SHA256_CTX *c);
int vnr_sha512_224_init(SHA512_CTX *c);
int vnr_sha512_256_init(SHA512_CTX *c);

// Compress `blocks` consecutive blocks (64 bytes; 128 for SHA-512) at any
// alignment into the chaining words at the start of the state.
void sha1_block_data_order(SHA_CTX *c, const void *in, size_t blocks);
void sha256_block_data_order(SHA256_CTX *c, const void *in, size_t blocks);
void sha512_block_data_order(SHA512_CTX *c, const void *in, size_t blocks);

// The code paths of the block functions: the chaining words, the blocks and
// their count.  The portable ones are the defaults; the x86-64 ones exist on
// that leg only.  A state record's layout is public and has no room for a
// choice: the public functions (SHA256_Update and the rest, and the block
// functions above) pick their row by the opener's capabilities at most once
// per call, when they first compress a block, and the provider digests pick
// it once when a context is made and keep it beside the record (the
// vnr_sha*_update and vnr_sha*_final forms below take it).
// Each row names the stack depth its block function's frame may leave
// message words or working state in: the depth the burn after a
// key-derived block wipes (vnr_sha_burn).
struct vnr_sha32_path {
    void (*block)(uint32_t *h, const unsigned char *p, size_t blocks);
    size_t burn;
};
struct vnr_sha64_path {
    void (*block)(uint64_t *h, const unsigned char *p, size_t blocks);
    size_t burn;
};
// The SHA-extension rows keep state and schedule in vector registers.  An
// optimised build compiles them as leaves with no frame (no stack at all:
// nothing to burn).  Unoptimised, or with the address sanitizer's
// instrumentation, a compiler may spill them: a quarter of the default
// depth covers that.  Unoptimised, the final reaches the row through its
// helpers' frames, which lie deeper: there the default depth.
inline constexpr size_t kVnrShaBurnRegisters =
    kVnrUnoptimised ? kVnrBurnDefault : kVnrLocalsInMemory ? kVnrBurnDefault / 4 : 0;
// The SHA-512 AVX2 and AVX-512 rows store their schedule (640 bytes) in
// their own frame and wipe it; the rounds keep the working state in
// general registers, and what an optimised build's block frames take
// besides is the caller's saved registers and the schedule's addresses
// (objdump of one_block and blocks_vec with GCC 12 at -O2 and -O3): no
// message word or state word, nothing to burn.  The address sanitizer's
// instrumentation (red zones, some 2.1 KiB), the thread sanitizer's calls
// between the rounds and an unoptimised build spill the state: there the
// burn covers the default depth and a quarter.
#if defined(__SANITIZE_THREAD__)
#define VNR_SHA512_ROWS_SPILL 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VNR_SHA512_ROWS_SPILL 1
#endif
#endif
#if defined(VNR_SHA512_ROWS_SPILL)
inline constexpr bool kVnrSha512RowsSpill = true;
#else
inline constexpr bool kVnrSha512RowsSpill = kVnrLocalsInMemory;
#endif
inline constexpr size_t kVnrSha512VecBurn = kVnrSha512RowsSpill ? kVnrBurnDefault + kVnrBurnDefault / 4 : 0;
// The burn of the SHA-extension rows' depth with a fixed run of 16-byte
// stores, without vnr_burn_stack's variable area and library memset (half
// the instructions of a short message's final outside the block function
// otherwise).
void vnr_sha_burn_registers(void);
// Burns the stack depth row p names, once per message (after the block a
// keyed construction's key completes, and in the final); nothing for a
// row that leaves nothing.
template <class Path>
inline void vnr_sha_burn(const Path *p) {
    if (p->burn == 0) return;
#if !defined(VNR_BURN_WORDWISE)
    if (!kVnrUnoptimised && p->burn == kVnrShaBurnRegisters) return vnr_sha_burn_registers();
#endif
    vnr_burn_stack(p->burn);
}
void sha1_block_generic(uint32_t h[5], const unsigned char *p, size_t blocks);
void sha256_block_generic(uint32_t h[8], const unsigned char *p, size_t blocks);
void sha512_block_generic(uint64_t h[8], const unsigned char *p, size_t blocks);
#if defined(__x86_64__)
// The SHA extensions (with SSE4.1, which every processor with them has).
void sha1_block_shani(uint32_t h[5], const unsigned char *p, size_t blocks);
void sha256_block_shani(uint32_t h[8], const unsigned char *p, size_t blocks);
// Several SHA-256 states (h[i] over `blocks` blocks from p[i]), two at a
// time through one instruction stream: the rounds of one state fill the
// instruction latency of the other's.
void sha256_lanes_shani(uint32_t *const h[], const unsigned char *const p[], size_t lanes, size_t blocks);
// A block's own schedule beside its rounds (BMI2), made with AVX2 or with
// AVX-512VL.
void sha512_block_avx2(uint64_t h[8], const unsigned char *p, size_t blocks);
void sha512_block_avx512(uint64_t h[8], const unsigned char *p, size_t blocks);
#endif

inline constexpr vnr::impl<vnr_sha32_path> kSha1Paths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_SHA | VNR_CAP_X86_SSSE3, {sha1_block_shani, kVnrShaBurnRegisters}, "sha-ni"},
#endif
    {0, {sha1_block_generic, kVnrBurnDefault}, "generic"},
};
static_assert(vnr::impl_table_ok(kSha1Paths));

inline constexpr vnr::impl<vnr_sha32_path> kSha256Paths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_SHA | VNR_CAP_X86_SSSE3, {sha256_block_shani, kVnrShaBurnRegisters}, "sha-ni"},
#endif
    {0, {sha256_block_generic, kVnrBurnDefault}, "generic"},
};
static_assert(vnr::impl_table_ok(kSha256Paths));

inline constexpr vnr::impl<vnr_sha64_path> kSha512Paths[] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX512VL | VNR_CAP_X86_AVX2 | VNR_CAP_X86_BMI2,
     {sha512_block_avx512, kVnrSha512VecBurn},
     "avx512"},
    {VNR_CAP_X86_AVX2 | VNR_CAP_X86_BMI2, {sha512_block_avx2, kVnrSha512VecBurn}, "avx2"},
#endif
    {0, {sha512_block_generic, kVnrBurnDefault}, "generic"},
};
static_assert(vnr::impl_table_ok(kSha512Paths));

// The row for the calling opener's capabilities (the portable row outside
// any opener).
const vnr_sha32_path &vnr_sha1_path(void);
const vnr_sha32_path &vnr_sha256_path(void);
const vnr_sha64_path &vnr_sha512_path(void);

// Update and final with the row p picked before, or with null to pick one
// at the first block; SHA1_Update(c, ...) is vnr_sha1_update(c, nullptr,
// ...) and so on.  The final forms serve every output length of their
// family (md_len), as SHA256_Final and SHA512_Final do.
int vnr_sha1_update(SHA_CTX *c, const vnr_sha32_path *p, const void *data, size_t len);
int vnr_sha1_final(unsigned char *md, SHA_CTX *c, const vnr_sha32_path *p);
int vnr_sha256_update(SHA256_CTX *c, const vnr_sha32_path *p, const void *data, size_t len);
int vnr_sha256_final(unsigned char *md, SHA256_CTX *c, const vnr_sha32_path *p);
int vnr_sha512_update(SHA512_CTX *c, const vnr_sha64_path *p, const void *data, size_t len);
int vnr_sha512_final(unsigned char *md, SHA512_CTX *c, const vnr_sha64_path *p);

// One-shot SHA-1 with the low-level functions; a null output selects the
// opener's static 20-byte buffer.  Returns the output.
unsigned char *vnr_sha1(const unsigned char *data, size_t len, unsigned char *md);

// Control 29 feeds the 48-byte SSL 3.0 master secret into a running
// handshake hash; returns 1, 0 for a bad argument, -2 for another command.
int vnr_sha1_ctrl(SHA_CTX *c, int cmd, int len, void *secret);
