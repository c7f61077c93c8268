// The line-buffering filter: reads pass through, written text is held until
// a line is complete.

#include "internal/bio_local.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// Holds written text in one buffer until a newline arrives or the buffer would overflow, then
// sends it to next_bio, while reads go straight through. A write first completes any held text,
// then sends whole lines directly and keeps the unfinished tail. A flush sends that tail; freeing
// the filter drops it, so flush first. This constant is the starting size and also the floor,
// since a resize to this size or below is ignored.
constexpr int kDefaultSize = 10240;

// Held bytes always begin at obuf[0], so no offset is kept, and obuf_len never exceeds obuf_size.
struct BIO_LINEBUFFER_CTX {
    char *obuf;
    int obuf_size;
    int obuf_len;
};

BIO_LINEBUFFER_CTX *ctx_of(BIO *b) { return static_cast<BIO_LINEBUFFER_CTX *>(b->ptr); }

// Retry flags are copied up in either case, so a caller given a short count can still see that a
// retry is wanted.
int after_failure(BIO *b, int r, int done) {
    BIO_copy_retry_from_next(b);
    if (r < 0) return done > 0 ? done : r;
    return done;
}

int linebuffer_new(BIO *b) {
    auto *ctx = static_cast<BIO_LINEBUFFER_CTX *>(VNR_zalloc(sizeof(BIO_LINEBUFFER_CTX)));
    if (!ctx) return 0;
    ctx->obuf = static_cast<char *>(VNR_alloc(kDefaultSize));
    if (!ctx->obuf) {
        VNR_free(ctx);
        return 0;
    }
    ctx->obuf_size = kDefaultSize;
    ctx->obuf_len = 0;
    b->init = 1;
    b->ptr = ctx;
    b->flags = 0;
    return 1;
}

int linebuffer_free(BIO *b) {
    if (!b) return 0;
    BIO_LINEBUFFER_CTX *ctx = ctx_of(b);
    if (ctx) {
        VNR_free(ctx->obuf);
        VNR_free(ctx);
    }
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

// The flags are cleared after the read and then taken from the next transport, so they describe
// this read alone. Held output is not sent first.
int linebuffer_read(BIO *b, char *out, int outl) {
    if (!out || !b->next_bio) return 0;
    int ret = BIO_read(b->next_bio, out, outl);
    vnr_bio_clear_retry(b);
    BIO_copy_retry_from_next(b);
    return ret;
}

// Writes the held bytes to the next transport once; a partial write keeps
// the rest at the front.  Returns the next transport's result.
int write_held(BIO *b, BIO_LINEBUFFER_CTX *ctx) {
    int i = BIO_write(b->next_bio, ctx->obuf, ctx->obuf_len);
    if (i <= 0) return i;
    // If 4 of 10 held bytes were taken, the last 6 move to the front; the two ranges can overlap,
    // hence memmove.
    if (i < ctx->obuf_len)
        std::memmove(ctx->obuf, ctx->obuf + i, static_cast<size_t>(ctx->obuf_len - i));
    ctx->obuf_len -= i;
    return i;
}

// Handles one line per pass. With "ab" held, writing "c\nde" sends "abc\n" in the first pass,
// finds no newline in the second and holds "de", for a result of 4.
int linebuffer_write(BIO *b, const char *in, int inl) {
    BIO_LINEBUFFER_CTX *ctx = ctx_of(b);
    if (!in || inl <= 0 || !ctx || !b->next_bio) return 0;
    vnr_bio_clear_retry(b);
    int num = 0;
    bool newline;
    do {
        const void *nl = std::memchr(in, '\n', static_cast<size_t>(inl));
        newline = nl != nullptr;
        // The span includes the newline itself, or covers all remaining input when there is none.
        int span = newline ? static_cast<int>(static_cast<const char *>(nl) - in) + 1 : inl;

        // Complete the held text with the span, then pass it on.  Bytes
        // appended here stay held until they are written, so the count
        // accepted always matches what the filter took.
        while (ctx->obuf_len > 0 && (newline || span > ctx->obuf_size - ctx->obuf_len)) {
            // Without a newline this runs only when the span does not fit. With 10000 of 10240
            // bytes held and a span of 500, 240 are appended and the block is sent; if it is all
            // taken, the other 260 are held below.
            int room = ctx->obuf_size - ctx->obuf_len;
            int take = span < room ? span : room;
            if (take > 0) {
                std::memcpy(ctx->obuf + ctx->obuf_len, in, static_cast<size_t>(take));
                ctx->obuf_len += take;
                in += take;
                inl -= take;
                span -= take;
                num += take;
            }
            int i = write_held(b, ctx);
            if (i <= 0) return after_failure(b, i, num);
        }

        // A complete line, or more than the buffer holds: write it directly,
        // all of it, so that what is left always fits the buffer.
        if (newline || span > ctx->obuf_size) {
            // Nothing is held by now, because the loop above runs until obuf is empty in both of
            // these cases, so writing directly keeps the order. The span may already be 0 if the
            // whole line went through obuf.
            while (span > 0) {
                int i = BIO_write(b->next_bio, in, span);
                if (i <= 0) return after_failure(b, i, num);
                num += i;
                in += i;
                inl -= i;
                span -= i;
            }
        }
    } while (newline && inl > 0);

    // Whatever is left fits, so the whole tail is held and num reaches the full input length.
    int room = ctx->obuf_size - ctx->obuf_len;
    int take = inl < room ? inl : room;
    if (take > 0) {
        std::memcpy(ctx->obuf + ctx->obuf_len, in, static_cast<size_t>(take));
        ctx->obuf_len += take;
        num += take;
    }
    return num;
}

int linebuffer_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    return linebuffer_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

long pass_on(BIO *b, int cmd, long num, void *ptr) {
    return b->next_bio ? BIO_ctrl(b->next_bio, cmd, num, ptr) : 0;
}

long linebuffer_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_LINEBUFFER_CTX *ctx = ctx_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        // Held text is discarded, not sent.
        ctx->obuf_len = 0;
        return pass_on(b, cmd, num, ptr);
    case BIO_CTRL_INFO:
        return ctx->obuf_len;
    case BIO_CTRL_WPENDING:
        if (ctx->obuf_len > 0) return ctx->obuf_len;
        return pass_on(b, cmd, num, ptr);
    // Repeats write_held until nothing is held, then passes the flush down. After a failure the
    // unsent text is still at the front, so a later flush continues from there.
    case BIO_CTRL_FLUSH: {
        if (!b->next_bio) return 0;
        while (ctx->obuf_len > 0) {
            vnr_bio_clear_retry(b);
            int r = write_held(b, ctx);
            BIO_copy_retry_from_next(b);
            if (r <= 0) return r;
        }
        long ret = BIO_ctrl(b->next_bio, cmd, num, ptr);
        BIO_copy_retry_from_next(b);
        return ret;
    }
    // Gives the new BIO in ptr the same buffer size; held text stays with this one.
    case BIO_CTRL_DUP:
        return BIO_ctrl_int_arg(static_cast<BIO *>(ptr), BIO_C_SET_BUFF_SIZE, ctx->obuf_size, 1) > 0
                   ? 1
                   : 0;
    case BIO_C_DO_STATE_MACHINE: {
        if (!b->next_bio) return 0;
        vnr_bio_clear_retry(b);
        long ret = BIO_ctrl(b->next_bio, cmd, num, ptr);
        BIO_copy_retry_from_next(b);
        return ret;
    }
    // Sizes at or below the default, above INT_MAX or equal to the current one change nothing but
    // still return 1. Unlike in the two-way buffer filter, held text moves to the new block, and a
    // failed allocation leaves the old block in use.
    case BIO_C_SET_BUFF_SIZE: {
        if (num > kDefaultSize && num <= INT_MAX && num != ctx->obuf_size) {
            int size = static_cast<int>(num);
            char *p = static_cast<char *>(VNR_alloc(static_cast<size_t>(size)));
            if (!p) return 0;
            int keep = ctx->obuf_len < size ? ctx->obuf_len : size;
            if (keep > 0) std::memcpy(p, ctx->obuf, static_cast<size_t>(keep));
            VNR_free(ctx->obuf);
            ctx->obuf = p;
            ctx->obuf_size = size;
            ctx->obuf_len = keep;
        }
        return 1;
    }
    default:
        return pass_on(b, cmd, num, ptr);
    }
}

// Line reads go to a shared pass-through function, as this filter keeps no input to search for a
// newline.
constexpr BIO_METHOD linebuffer_method = {
    BIO_TYPE_LINEBUFFER, const_cast<char *>("linebuffer"), bio_write_via_int, linebuffer_write,
    bio_read_via_int, linebuffer_read, linebuffer_puts, bio_pass_gets, linebuffer_ctrl,
    linebuffer_new, linebuffer_free, bio_pass_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_line_buffer_method(void) { return &linebuffer_method; }
