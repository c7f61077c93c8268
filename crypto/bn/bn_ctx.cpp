// The scratch context: a pool of temporaries in blocks of 16, handed out in
// nested frames and handed back when a frame closes.  Temporaries keep their
// words from one use to the next, so an operation allocates nothing once
// the pool has grown to its needs.
//
// No secret inputs: the pool hands out records, not values.

#include "bn_local.h"

#include "dravik/bio_transport.h"
#include "dravik/init.h"
#include "internal/area.h"

namespace {

BN_CTX *ctx_new(VNR_LIB_CTX *libctx, int flags) {
    // The base initialisation step reads the capability word, which the
    // scratch contexts and Montgomery contexts pick their word routines
    // from: a program that uses the numbers alone reaches it here (once; a
    // stopped library keeps the portable routines).  The products, squares
    // and divisions run with a context use the row it picks here.
    (void)VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr);
    auto *ret = static_cast<BN_CTX *>(VNR_zalloc(sizeof(BN_CTX)));
    if (!ret) return nullptr;
    ret->libctx = libctx;
    ret->flags = flags;
    ret->words = vnr_current_area ? &bn_words() : &bn_words_generic();
    return ret;
}

// Pushes the current in-use count on the frame stack.
bool frame_push(BN_CTX *ctx) {
    if (ctx->frame_depth == ctx->frame_capacity) {
        unsigned int newsize = ctx->frame_capacity ? ctx->frame_capacity * 3 / 2 : 32;
        auto *newitems = static_cast<unsigned int *>(VNR_alloc(sizeof(unsigned int) * newsize));
        if (!newitems) return false;
        if (ctx->frame_depth) memcpy(newitems, ctx->frames, sizeof(unsigned int) * ctx->frame_depth);
        VNR_free(ctx->frames);
        ctx->frames = newitems;
        ctx->frame_capacity = newsize;
    }
    ctx->frames[ctx->frame_depth++] = ctx->in_use;
    return true;
}

BIGNUM *pool_get(BN_CTX *ctx) {
    if (ctx->pool_used == ctx->pool_size) {
        auto *item = static_cast<bn_pool_item_st *>(VNR_alloc(sizeof(bn_pool_item_st)));
        if (!item) return nullptr;
        for (BIGNUM &bn : item->vals) {
            bn_init(&bn);
            if (ctx->flags & BN_FLG_SECURE) bn.flags = BN_FLG_SECURE;
        }
        item->prev = ctx->pool_tail;
        item->next = nullptr;
        if (!ctx->pool_head) {
            ctx->pool_head = ctx->pool_current = ctx->pool_tail = item;
        } else {
            ctx->pool_tail->next = item;
            ctx->pool_tail = item;
            ctx->pool_current = item;
        }
        ctx->pool_size += BN_CTX_POOL_SIZE;
        ctx->pool_used++;
        return item->vals;
    }
    if (!ctx->pool_used)
        ctx->pool_current = ctx->pool_head;
    else if ((ctx->pool_used % BN_CTX_POOL_SIZE) == 0)
        ctx->pool_current = ctx->pool_current->next;
    return ctx->pool_current->vals + ctx->pool_used++ % BN_CTX_POOL_SIZE;
}

void pool_release(BN_CTX *ctx, unsigned int num) {
    unsigned int offset = (ctx->pool_used - 1) % BN_CTX_POOL_SIZE;
    ctx->pool_used -= num;
    while (num--) {
        if (!offset) {
            offset = BN_CTX_POOL_SIZE - 1;
            ctx->pool_current = ctx->pool_current->prev;
        } else {
            offset--;
        }
    }
}

}  // namespace

extern "C" {

BN_CTX *BN_CTX_new_ex(VNR_LIB_CTX *ctx) { return ctx_new(ctx, 0); }
BN_CTX *BN_CTX_new(void) { return ctx_new(nullptr, 0); }
BN_CTX *BN_CTX_secure_new_ex(VNR_LIB_CTX *ctx) { return ctx_new(ctx, BN_FLG_SECURE); }
BN_CTX *BN_CTX_secure_new(void) { return ctx_new(nullptr, BN_FLG_SECURE); }

void BN_CTX_free(BN_CTX *ctx) {
    if (!ctx) return;
    VNR_free(ctx->frames);
    while (ctx->pool_head) {
        bn_pool_item_st *item = ctx->pool_head;
        for (BIGNUM &bn : item->vals)
            if (bn.d) BN_clear_free(&bn);
        ctx->pool_head = item->next;
        VNR_free(item);
    }
    VNR_free(ctx);
}

void BN_CTX_start(BN_CTX *ctx) {
    if (ctx->error_depth || ctx->too_many) {
        ctx->error_depth++;
    } else if (!frame_push(ctx)) {
        BN_RAISE(BN_R_TOO_MANY_TEMPORARY_VARIABLES);
        ctx->error_depth++;
    }
}

void BN_CTX_end(BN_CTX *ctx) {
    if (!ctx) return;
    if (ctx->error_depth) {
        ctx->error_depth--;
        return;
    }
    unsigned int fp = ctx->frame_depth ? ctx->frames[--ctx->frame_depth] : 0;
    if (fp < ctx->in_use) pool_release(ctx, ctx->in_use - fp);
    ctx->in_use = fp;
    ctx->too_many = 0;
}

BIGNUM *BN_CTX_get(BN_CTX *ctx) {
    if (ctx->error_depth || ctx->too_many) return nullptr;
    BIGNUM *ret = pool_get(ctx);
    if (!ret) {
        ctx->too_many = 1;
        BN_RAISE(BN_R_TOO_MANY_TEMPORARY_VARIABLES);
        return nullptr;
    }
    BN_zero(ret);
    ret->flags &= ~BN_FLG_CONSTTIME;
    ctx->in_use++;
    return ret;
}

}  // extern "C"

VNR_LIB_CTX *vnr_bn_get_libctx(BN_CTX *ctx) { return ctx ? ctx->libctx : nullptr; }

void vnr_bn_ctx_dump(BN_CTX *ctx, BIO *out, const char *text) {
    BIO_printf(out, "%s\n", text);
    BIO_printf(out, "  (%16p): ", static_cast<void *>(ctx));
    bn_pool_item_st *item = ctx->pool_head;
    unsigned int bnidx = 0, fpidx = 0;
    while (bnidx < ctx->in_use) {
        BIO_printf(out, "%03x ", static_cast<unsigned int>(item->vals[bnidx++ % BN_CTX_POOL_SIZE].dmax));
        if (!(bnidx % BN_CTX_POOL_SIZE)) item = item->next;
    }
    BIO_printf(out, "\n");
    bnidx = 0;
    BIO_printf(out, "   %16s : ", "");
    while (fpidx < ctx->frame_depth) {
        while (bnidx++ < ctx->frames[fpidx]) BIO_printf(out, "    ");
        BIO_printf(out, "^^^ ");
        bnidx++;
        fpidx++;
    }
    BIO_printf(out, "\n");
}
