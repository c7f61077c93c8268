// Compression contexts over caller-supplied methods, and the algorithm
// getters, none of which has an algorithm to give on this platform.

#include "internal/comp.h"

#include "internal/frame.h"
#include "internal/init_hook_table.h"
#include "internal/mem.h"

extern "C" {

// The context keeps the pointer to meth without owning it, so the method must outlive the context.
COMP_CTX *COMP_CTX_new(COMP_METHOD *meth) {
    if (!meth) return nullptr;
    auto *ctx = static_cast<COMP_CTX *>(VNR_zalloc(sizeof(COMP_CTX)));
    if (!ctx) return nullptr;
    ctx->meth = meth;
    // An init hook that returns 0 vetoes the creation; the context is then freed without its
    // finish hook being run.
    if (meth->init && vnr_call(meth->init, ctx) == 0) {
        VNR_free(ctx);
        return nullptr;
    }
    return ctx;
}

void COMP_CTX_free(COMP_CTX *ctx) {
    if (!ctx) return;
    // The hook runs while the context is still allocated, so that it can release what init
    // attached to it.
    if (ctx->meth->finish) vnr_call(ctx->meth->finish, ctx);
    VNR_free(ctx);
}

const COMP_METHOD *COMP_CTX_get_method(const COMP_CTX *ctx) { return ctx->meth; }

int COMP_CTX_get_type(const COMP_CTX *ctx) { return ctx->meth ? ctx->meth->type : 0; }

int COMP_get_type(const COMP_METHOD *meth) { return meth ? meth->type : 0; }

const char *COMP_get_name(const COMP_METHOD *meth) { return meth ? meth->name : nullptr; }

// Returns the method's own result, or -1 if the method has no compress hook. ctx must not be null.
int COMP_compress_block(COMP_CTX *ctx, unsigned char *out, size_t olen, unsigned char *in, size_t ilen) {
    if (!ctx->meth->compress) return -1;
    int ret = vnr_call(ctx->meth->compress, ctx, out, olen, in, ilen);
    // Zero and negative results leave the totals alone, so they count only blocks that gave
    // output.
    if (ret > 0) {
        ctx->compress_in += static_cast<uint32_t>(ilen);
        ctx->compress_out += static_cast<uint32_t>(ret);
    }
    return ret;
}

// Mirrors COMP_compress_block with a separate pair of totals, so one context can count both
// directions.
int COMP_expand_block(COMP_CTX *ctx, unsigned char *out, size_t olen, unsigned char *in, size_t ilen) {
    if (!ctx->meth->expand) return -1;
    int ret = vnr_call(ctx->meth->expand, ctx, out, olen, in, ilen);
    if (ret > 0) {
        ctx->expand_in += static_cast<uint32_t>(ilen);
        ctx->expand_out += static_cast<uint32_t>(ret);
    }
    return ret;
}

// No zlib, brotli or zstd here.
COMP_METHOD *COMP_get_zlib(void) { return nullptr; }
COMP_METHOD *COMP_get_zlib_b(void) { return nullptr; }
COMP_METHOD *COMP_get_zlib_c(void) { return nullptr; }
COMP_METHOD *COMP_get_brotli_a(void) { return nullptr; }
COMP_METHOD *COMP_get_brotli_b(void) { return nullptr; }
COMP_METHOD *COMP_get_brotli_c(void) { return nullptr; }
COMP_METHOD *COMP_get_zstd_a(void) { return nullptr; }
COMP_METHOD *COMP_get_zstd_b(void) { return nullptr; }
COMP_METHOD *COMP_get_zstd_c(void) { return nullptr; }

}  // extern "C"

// The getters above hand out no method, so there is no state to release and these stay empty.
void vnr_comp_zlib_cleanup(void) {}
void vnr_comp_brotli_cleanup(void) {}
void vnr_comp_zstd_cleanup(void) {}
