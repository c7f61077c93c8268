// The prefix filter: puts a prefix and an indent in front of every line
// written through it.

#include "internal/bio_local.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// Copies written text to next_bio and inserts the prefix, then indent spaces, before the first
// byte of each line. The context is made by prefix_create, hangs off b->ptr and is released by
// prefix_destroy. prefix_ctrl changes the settings; prefix_write uses them and carries linestart
// from call to call, so a line may arrive in pieces. Reads and gets go straight to next_bio, while
// puts re-enters through BIO_write and so gets its prefix too.
struct PREFIX_CTX {
    char *prefix;
    unsigned int indent;
    // 1 when the next byte written begins a line; it starts as 1 so that the very first line is
    // prefixed.
    int linestart;
};

PREFIX_CTX *ctx_of(BIO *b) { return static_cast<PREFIX_CTX *>(b->ptr); }

int prefix_create(BIO *b) {
    auto *ctx = static_cast<PREFIX_CTX *>(VNR_zalloc(sizeof(PREFIX_CTX)));
    if (!ctx) return 0;
    ctx->prefix = nullptr;
    ctx->indent = 0;
    ctx->linestart = 1;
    b->ptr = ctx;
    b->init = 1;
    return 1;
}

int prefix_destroy(BIO *b) {
    PREFIX_CTX *ctx = ctx_of(b);
    if (ctx) {
        VNR_free(ctx->prefix);
        VNR_free(ctx);
    }
    b->ptr = nullptr;
    return 1;
}

int prefix_read(BIO *b, char *in, size_t size, size_t *numread) {
    return BIO_read_ex(b->next_bio, in, size, numread);
}

int prefix_write(BIO *b, const char *out, size_t outl, size_t *numwritten) {
    PREFIX_CTX *ctx = ctx_of(b);
    if (!ctx) return 0;
    if ((!ctx->prefix || !*ctx->prefix) && ctx->indent == 0) {
        // Transparent, but still following where lines start.
        if (outl > 0) ctx->linestart = out[outl - 1] == '\n';
        return BIO_write_ex(b->next_bio, out, outl, numwritten);
    }
    *numwritten = 0;
    while (outl > 0) {
        if (ctx->linestart) {
            size_t dontcare;
            if (ctx->prefix &&
                !BIO_write_ex(b->next_bio, ctx->prefix, std::strlen(ctx->prefix), &dontcare))
                return 0;
            BIO_printf(b->next_bio, "%*s", static_cast<int>(ctx->indent), "");
            // Cleared before the text goes out, so a call that resumes this line after a failed
            // write does not prefix it twice.
            ctx->linestart = 0;
        }
        // Cuts the input after each newline: "ab\ncd" gives a span of 3, then one of 2. The second
        // has no newline, so linestart stays 0 and the next call continues that line.
        const void *nl = std::memchr(out, '\n', outl);
        size_t span = nl ? static_cast<size_t>(static_cast<const char *>(nl) - out) + 1 : outl;
        bool ends_line = nl != nullptr;
        while (span > 0) {
            size_t n;
            // A write that succeeds with zero bytes ends the call too, as the loop would otherwise
            // make no progress. *numwritten counts only the caller's bytes, not prefix or indent.
            if (!BIO_write_ex(b->next_bio, out, span, &n) || n == 0) return 0;
            out += n;
            outl -= n;
            span -= n;
            *numwritten += n;
        }
        if (ends_line) ctx->linestart = 1;
    }
    return 1;
}

long prefix_ctrl(BIO *b, int cmd, long num, void *ptr) {
    PREFIX_CTX *ctx = b ? ctx_of(b) : nullptr;
    if (!ctx) return -1;
    switch (cmd) {
    case BIO_CTRL_SET_PREFIX:
        VNR_free(ctx->prefix);
        if (!ptr) {
            ctx->prefix = nullptr;
            return 1;
        }
        // The filter owns this copy. If copying fails, the old prefix is already gone and lines go
        // out without one.
        ctx->prefix = CRYPTO_dup_string(static_cast<const char *>(ptr), __FILE__, __LINE__);
        return ctx->prefix != nullptr;
    case BIO_CTRL_SET_INDENT:
        if (num < 0) return 0;
        ctx->indent = static_cast<unsigned int>(num);
        return 1;
    case BIO_CTRL_GET_INDENT:
        return static_cast<long>(ctx->indent);
    case BIO_CTRL_RESET:
    case BIO_C_FILE_SEEK:
        // The position below is about to change, so the next write is taken as the start of a
        // line.
        ctx->linestart = 1;
        return b->next_bio ? BIO_ctrl(b->next_bio, cmd, num, ptr) : 0;
    default:
        return b->next_bio ? BIO_ctrl(b->next_bio, cmd, num, ptr) : 0;
    }
}

long prefix_callback_ctrl(BIO *b, int cmd, BIO_info_cb fp) {
    return BIO_callback_ctrl(b->next_bio, cmd, fp);
}

int prefix_gets(BIO *b, char *buf, int size) { return BIO_gets(b->next_bio, buf, size); }

int prefix_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    return BIO_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

constexpr BIO_METHOD prefix_method = {
    BIO_TYPE_BUFFER, const_cast<char *>("prefix"), prefix_write, nullptr, prefix_read, nullptr,
    prefix_puts, prefix_gets, prefix_ctrl, prefix_create, prefix_destroy, prefix_callback_ctrl,
    nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_prefix_method(void) { return &prefix_method; }
