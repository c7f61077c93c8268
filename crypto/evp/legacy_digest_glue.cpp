// The functions of the static digest records (crypto/evp/legacy_digests.cpp):
// thin calls into the digest cores over the core state that the context's
// md_data holds.  The front end runs them only on its legacy path, and
// only with a state (a method-built copy that declares its core's state
// size); see legacy_state_missing in digest.cpp.

#include "digest_glue.h"

#include "dravik/md2.h"
#include "dravik/md4.h"
#include "dravik/md5.h"
#include "dravik/mdc2.h"
#include "dravik/ripemd.h"
#include "dravik/sha.h"
#include "dravik/whirlpool.h"
#include "internal/blake2.h"
#include "internal/evp_legacy.h"
#include "internal/md5.h"
#include "internal/sha.h"
#include "internal/sha3.h"
#include "internal/sm3.h"

namespace {

template <class State>
State *state(EVP_MD_CTX *ctx) {
    return static_cast<State *>(ctx->md_data);
}

// A block hash's init, update and final over its core's three functions.
template <class State, int (*Init)(State *)>
int block_init(EVP_MD_CTX *ctx) {
    return Init(state<State>(ctx));
}
template <class State, class Data, int (*Update)(State *, const Data *, size_t)>
int block_update(EVP_MD_CTX *ctx, const void *data, size_t count) {
    return Update(state<State>(ctx), static_cast<const Data *>(data), count);
}
template <class State, int (*Final)(unsigned char *, State *)>
int block_final(EVP_MD_CTX *ctx, unsigned char *md) {
    return Final(md, state<State>(ctx));
}

// BLAKE2: the default parameter block (the variant's largest output,
// fan-out and depth 1, no key, salt or personalisation).
template <class T>
int blake2_init(EVP_MD_CTX *ctx) {
    typename T::param P;
    T::param_init(&P);
    return T::init(state<typename T::ctx>(ctx), &P);
}

// The Keccak records take their output length from the record bound to
// the context, so that a method-built copy with another size hashes to it.
int keccak_start(EVP_MD_CTX *ctx, unsigned char pad) {
    const int size = EVP_MD_get_size(ctx->digest);
    if (size <= 0) return 0;
    return vnr_sha3_init(state<KECCAK1600_CTX>(ctx), pad, 8 * static_cast<size_t>(size));
}

}  // namespace

#define VNR_BLOCK_GLUE(prefix, State, Data, Init, Update, Final)                                           \
    int vnr_md_##prefix##_init(EVP_MD_CTX *ctx) { return block_init<State, Init>(ctx); }                 \
    int vnr_md_##prefix##_update(EVP_MD_CTX *ctx, const void *data, size_t count) {                       \
        return block_update<State, Data, Update>(ctx, data, count);                                       \
    }                                                                                                       \
    int vnr_md_##prefix##_final(EVP_MD_CTX *ctx, unsigned char *md) { return block_final<State, Final>(ctx, md); }

VNR_BLOCK_GLUE(md2, MD2_CTX, unsigned char, MD2_Init, MD2_Update, MD2_Final)
VNR_BLOCK_GLUE(md4, MD4_CTX, void, MD4_Init, MD4_Update, MD4_Final)
VNR_BLOCK_GLUE(mdc2, MDC2_CTX, unsigned char, MDC2_Init, MDC2_Update, MDC2_Final)
VNR_BLOCK_GLUE(md5, MD5_CTX, void, MD5_Init, MD5_Update, MD5_Final)
VNR_BLOCK_GLUE(md5_sha1, MD5_SHA1_CTX, void, vnr_md5_sha1_init, vnr_md5_sha1_update, vnr_md5_sha1_final)
VNR_BLOCK_GLUE(ripemd160, RIPEMD160_CTX, void, RIPEMD160_Init, RIPEMD160_Update, RIPEMD160_Final)
VNR_BLOCK_GLUE(sha1, SHA_CTX, void, SHA1_Init, SHA1_Update, SHA1_Final)
VNR_BLOCK_GLUE(sha224, SHA256_CTX, void, SHA224_Init, SHA224_Update, SHA224_Final)
VNR_BLOCK_GLUE(sha256, SHA256_CTX, void, SHA256_Init, SHA256_Update, SHA256_Final)
VNR_BLOCK_GLUE(sha384, SHA512_CTX, void, SHA384_Init, SHA384_Update, SHA384_Final)
VNR_BLOCK_GLUE(sha512, SHA512_CTX, void, SHA512_Init, SHA512_Update, SHA512_Final)
VNR_BLOCK_GLUE(whirlpool, WHIRLPOOL_CTX, void, WHIRLPOOL_Init, WHIRLPOOL_Update, WHIRLPOOL_Final)
VNR_BLOCK_GLUE(sm3, SM3_CTX, void, vnr_sm3_init, vnr_sm3_update, vnr_sm3_final)
#undef VNR_BLOCK_GLUE

int vnr_md_sha512_224_init(EVP_MD_CTX *ctx) { return block_init<SHA512_CTX, vnr_sha512_224_init>(ctx); }
int vnr_md_sha512_256_init(EVP_MD_CTX *ctx) { return block_init<SHA512_CTX, vnr_sha512_256_init>(ctx); }

// SHA-1 passes its controls (the SSL 3.0 master secret) to the core, with
// no state when there is no context.
int vnr_md_sha1_ctrl(EVP_MD_CTX *ctx, int cmd, int p1, void *p2) {
    return vnr_sha1_ctrl(ctx ? state<SHA_CTX>(ctx) : nullptr, cmd, p1, p2);
}
int vnr_md_md5_sha1_ctrl(EVP_MD_CTX *ctx, int cmd, int p1, void *p2) {
    if (!ctx) return 0;
    return vnr_md5_sha1_ctrl(state<MD5_SHA1_CTX>(ctx), cmd, p1, p2);
}

int vnr_md_blake2b512_init(EVP_MD_CTX *ctx) { return blake2_init<vnr::blake2::b>(ctx); }
int vnr_md_blake2b_update(EVP_MD_CTX *ctx, const void *data, size_t count) {
    return vnr_blake2b_update(state<BLAKE2B_CTX>(ctx), data, count);
}
int vnr_md_blake2b_final(EVP_MD_CTX *ctx, unsigned char *md) { return vnr_blake2b_final(md, state<BLAKE2B_CTX>(ctx)); }
int vnr_md_blake2s256_init(EVP_MD_CTX *ctx) { return blake2_init<vnr::blake2::s>(ctx); }
int vnr_md_blake2s_update(EVP_MD_CTX *ctx, const void *data, size_t count) {
    return vnr_blake2s_update(state<BLAKE2S_CTX>(ctx), data, count);
}
int vnr_md_blake2s_final(EVP_MD_CTX *ctx, unsigned char *md) { return vnr_blake2s_final(md, state<BLAKE2S_CTX>(ctx)); }

// SHA-3 pads with 0x06 and SHAKE with 0x1F (FIPS 202, 6.1 and 6.2); for
// SHAKE the record's size (16 or 32 bytes) gives both the capacity and
// the default output length.
int vnr_md_sha3_init(EVP_MD_CTX *ctx) { return keccak_start(ctx, 0x06); }
int vnr_md_shake_init(EVP_MD_CTX *ctx) { return keccak_start(ctx, 0x1f); }
int vnr_md_sha3_update(EVP_MD_CTX *ctx, const void *data, size_t count) {
    return vnr_sha3_update(state<KECCAK1600_CTX>(ctx), data, count);
}
int vnr_md_sha3_final(EVP_MD_CTX *ctx, unsigned char *md) {
    KECCAK1600_CTX *c = state<KECCAK1600_CTX>(ctx);
    return vnr_sha3_final(c, md, c->md_size);
}

size_t vnr_md_legacy_output_size(const EVP_MD_CTX *ctx, size_t record_size) {
    if (ctx->md_data && ctx->digest && ctx->digest->final == vnr_md_sha3_final)
        return static_cast<const KECCAK1600_CTX *>(ctx->md_data)->md_size;
    return record_size;
}

// Control 3 sets the output length of the extendable-output function.
int vnr_md_shake_ctrl(EVP_MD_CTX *ctx, int cmd, int p1, void *) {
    if (!ctx || !ctx->md_data || cmd != EVP_MD_CTRL_XOF_LEN || p1 < 0) return 0;
    state<KECCAK1600_CTX>(ctx)->md_size = static_cast<size_t>(p1);
    return 1;
}
