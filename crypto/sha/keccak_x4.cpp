// Four SHAKE instances at once (sha3_x4.h): the context's operations, the
// padding shared by every row, and the portable row, which runs the
// build's one-state block loops on each state in turn.
//
// Constant time: in the data.

#include "internal/sha3.h"
#include "internal/sha3_x4.h"
#include "dravik/crypto.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Instance j's state is S[25j..25j+24], in the build's lane form.
size_t portable_absorb(uint64_t S[100], const unsigned char *const in[4], size_t len, size_t rate) {
    size_t left = len;
    for (int j = 0; j < 4; ++j) left = SHA3_absorb(S + 25 * j, in[j], len, rate);
    return left;
}

void portable_squeeze(uint64_t S[100], unsigned char *const out[4], size_t nblocks, size_t rate, int next) {
    for (int j = 0; j < 4; ++j) SHA3_squeeze(S + 25 * j, out[j], nblocks * rate, rate, next);
}

constexpr unsigned char kShakePad = 0x1f;

}  // namespace

extern constexpr vnr::impl<vnr_keccak_x4_path> kKeccakX4Paths[kKeccakX4Rows] = {
#if defined(__x86_64__)
    {VNR_CAP_X86_AVX2, {vnr::keccak::avx2::absorb_x4, vnr::keccak::avx2::squeeze_x4}, "avx2"},
#endif
    {0, {portable_absorb, portable_squeeze}, "generic"},
};
static_assert(vnr::impl_table_ok(kKeccakX4Paths));

int vnr_shake_x4_init(VNR_SHAKE_X4 *ctx, size_t bits) {
    if (bits != 128 && bits != 256) return 0;
    std::memset(ctx->S, 0, sizeof ctx->S);
    ctx->rate = static_cast<uint32_t>((VNR_KECCAK1600_WIDTH - 2 * bits) / 8);
    ctx->next = 0;
    ctx->path = &vnr::impl_select(kKeccakX4Paths)->fns;
    return 1;
}

// The whole blocks straight from the inputs, then one padded block of each
// (the domain byte after the message, 0x80 in the rate's last byte).
void vnr_shake_x4_absorb(VNR_SHAKE_X4 *ctx, const unsigned char *const in[4], size_t len) {
    const size_t rate = ctx->rate;
    const size_t left = ctx->path->absorb(ctx->S, in, len, rate);
    unsigned char last[4][VNR_KECCAK_MAX_RATE];
    vnr_wipe_guard wipe(last, sizeof last);
    const unsigned char *blocks[4];
    for (int j = 0; j < 4; ++j) {
        std::memset(last[j], 0, rate);
        if (left != 0) std::memcpy(last[j], in[j] + len - left, left);
        last[j][left] = kShakePad;
        last[j][rate - 1] |= 0x80;
        blocks[j] = last[j];
    }
    (void)ctx->path->absorb(ctx->S, blocks, rate, rate);
    ctx->next = 0;
}

void vnr_shake_x4_squeezeblocks(VNR_SHAKE_X4 *ctx, unsigned char *const out[4], size_t nblocks) {
    if (nblocks == 0) return;
    ctx->path->squeeze(ctx->S, out, nblocks, ctx->rate, ctx->next);
    ctx->next = 1;
}

// The permutations keep lanes in spill slots (the AVX2 one about 1.5 KB of
// them): the stack they used goes too.
void vnr_shake_x4_cleanse(VNR_SHAKE_X4 *ctx) {
    VELNOR_wipe(ctx->S, sizeof ctx->S);
    vnr_burn_stack(2 * kVnrBurnDefault);
}
