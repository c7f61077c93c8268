// The buffered sponge operations over the Keccak permutation: init, update,
// final and the extendable-output squeeze with its state machine (FIPS 202,
// and the Keccak padding of SP 800-185's KMAC).
//
// Constant time: in the data.

#include "internal/sha3.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>
#include <cstring>

namespace {

const vnr_keccak_path &path_of(const KECCAK1600_CTX *ctx) {
    return ctx->path != nullptr ? *ctx->path : kKeccakPaths[std::size(kKeccakPaths) - 1].fns;
}

// Pads the buffered bytes (the domain byte, then 0x80 in the rate's last
// byte; both land on one byte when one byte of room is left) and absorbs
// the last block.  The two padding bytes go into the lanes and the block
// in buf is zero past the message: a lane load spanning a fresh byte store
// in buf could not be forwarded and would wait for the store to retire.
void pad_and_absorb(KECCAK1600_CTX *ctx) {
    const size_t bsz = ctx->block_size;
    const size_t num = ctx->bufsz;
    std::memset(ctx->buf + num, 0, bsz - num);
    if (num == bsz - 1) {
        vnr_keccak_xor_byte(ctx->A, num, static_cast<unsigned char>(ctx->pad | 0x80));
    } else {
        vnr_keccak_xor_byte(ctx->A, num, ctx->pad);
        vnr_keccak_xor_byte(ctx->A, bsz - 1, 0x80);
    }
    (void)path_of(ctx).absorb(ctx->A, ctx->buf, bsz, bsz);
}

}  // namespace

void vnr_sha3_reset(KECCAK1600_CTX *ctx) {
    // Lane by lane, in straight-line stores: a memset of the 200 bytes was
    // built as a string store, whose start-up cost is some 4 % of a short
    // digest.
    [ctx]<size_t... I>(std::index_sequence<I...>) {
        ((ctx->A[I] = 0), ...);
    }(std::make_index_sequence<std::extent_v<decltype(KECCAK1600_CTX::A)>>{});
    ctx->bufsz = 0;
    ctx->xof_state = VNR_XOF_STATE_INIT;
}

int vnr_keccak_init(KECCAK1600_CTX *ctx, unsigned char pad, size_t bitlen, size_t mdbitlen) {
    // Bit lengths under 128, or so large that the subtraction wraps, give a
    // rate over 168 bytes.
    const size_t bsz = (VNR_KECCAK1600_WIDTH - bitlen * 2) / 8;
    if (bsz == 0 || bsz > VNR_KECCAK_MAX_RATE || bsz % 8 != 0) return 0;
    vnr_sha3_reset(ctx);
    ctx->block_size = static_cast<uint32_t>(bsz);
    ctx->md_size = mdbitlen / 8;
    ctx->pad = pad;
    ctx->path = &vnr::impl_select(kKeccakPaths)->fns;
    return 1;
}

int vnr_sha3_init(KECCAK1600_CTX *ctx, unsigned char pad, size_t bitlen) {
    return vnr_keccak_init(ctx, pad, bitlen, bitlen);
}

size_t vnr_keccak_absorb(KECCAK1600_CTX *ctx, const unsigned char *in, size_t len) {
    return path_of(ctx).absorb(ctx->A, in, len, ctx->block_size);
}

int vnr_sha3_update(KECCAK1600_CTX *ctx, const void *data, size_t len) {
    if (len == 0) return 1;
    if (ctx->xof_state == VNR_XOF_STATE_FINAL || ctx->xof_state == VNR_XOF_STATE_SQUEEZE) return 0;
    const unsigned char *in = static_cast<const unsigned char *>(data);
    const size_t bsz = ctx->block_size;
    size_t num = ctx->bufsz;
    if (num != 0) {
        const size_t rem = bsz - num;
        if (len < rem) {
            std::memcpy(ctx->buf + num, in, len);
            ctx->bufsz = static_cast<uint32_t>(num + len);
            return 1;
        }
        std::memcpy(ctx->buf + num, in, rem);
        (void)path_of(ctx).absorb(ctx->A, ctx->buf, bsz, bsz);
        in += rem;
        len -= rem;
        ctx->bufsz = 0;
    }
    const size_t left = len >= bsz ? path_of(ctx).absorb(ctx->A, in, len, bsz) : len;
    if (left != 0) std::memcpy(ctx->buf, in + len - left, left);
    ctx->bufsz = static_cast<uint32_t>(left);
    return 1;
}

int vnr_sha3_final(KECCAK1600_CTX *ctx, unsigned char *out, size_t len) {
    if (len == 0) return 1;
    if (ctx->xof_state == VNR_XOF_STATE_FINAL || ctx->xof_state == VNR_XOF_STATE_SQUEEZE) return 0;
    pad_and_absorb(ctx);
    ctx->xof_state = VNR_XOF_STATE_FINAL;
    path_of(ctx).squeeze(ctx->A, out, len, ctx->block_size, 0);
    return 1;
}

// Any sequence of squeezes yields one continuous output stream: whole rate
// blocks go straight to the caller, the rest of a block waits at the end of
// buf for the next call.
int vnr_sha3_squeeze(KECCAK1600_CTX *ctx, unsigned char *out, size_t len) {
    if (len == 0) return 1;
    if (ctx->xof_state == VNR_XOF_STATE_FINAL) return 0;
    const size_t bsz = ctx->block_size;
    int next = 1;
    if (ctx->xof_state != VNR_XOF_STATE_SQUEEZE) {
        pad_and_absorb(ctx);
        ctx->xof_state = VNR_XOF_STATE_SQUEEZE;
        ctx->bufsz = 0;
        next = 0;
    } else if (ctx->bufsz != 0) {
        const size_t n = std::min<size_t>(len, ctx->bufsz);
        std::memcpy(out, ctx->buf + bsz - ctx->bufsz, n);
        ctx->bufsz -= static_cast<uint32_t>(n);
        out += n;
        len -= n;
        if (len == 0) return 1;
    }
    if (len >= bsz) {
        const size_t whole = len - len % bsz;
        path_of(ctx).squeeze(ctx->A, out, whole, bsz, next);
        next = 1;
        out += whole;
        len -= whole;
    }
    if (len != 0) {
        path_of(ctx).squeeze(ctx->A, ctx->buf, bsz, bsz, next);
        std::memcpy(out, ctx->buf, len);
        ctx->bufsz = static_cast<uint32_t>(bsz - len);
    }
    return 1;
}
