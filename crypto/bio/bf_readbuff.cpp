// The read-buffer filter: keeps everything read through it, so that a
// reader can seek back.

#include "internal/bio_buffer.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// Serves reads out of a growing buffer that is filled from next_bio and never discards what was
// consumed. In the context, bytes 0 up to ibuf_off have been handed out and the next ibuf_len
// bytes are read but still unread by the caller. readbuffer_read and readbuffer_gets move bytes
// from the second group to the first, and readbuffer_ctrl seeks by shifting the border between
// them. Writing is refused with 0.
constexpr int kBlock = 4096;

BIO_F_BUFFER_CTX *ctx_of(BIO *b) { return static_cast<BIO_F_BUFFER_CTX *>(b->ptr); }

int readbuffer_new(BIO *b) {
    auto *ctx = static_cast<BIO_F_BUFFER_CTX *>(VNR_zalloc(sizeof(BIO_F_BUFFER_CTX)));
    if (!ctx) return 0;
    ctx->ibuf_size = kBlock;
    ctx->ibuf = static_cast<char *>(VNR_zalloc(kBlock));
    if (!ctx->ibuf) {
        VNR_free(ctx);
        return 0;
    }
    b->init = 1;
    b->ptr = ctx;
    b->flags = 0;
    return 1;
}

// Makes room for sz more bytes behind the offset, in whole blocks.
bool readbuffer_resize(BIO_F_BUFFER_CTX *ctx, int sz) {
    // Worked out in 64 bits so that the sum cannot overflow int. With ibuf_off 4000 and sz 200,
    // need is 4200, which rounds up to two blocks, 8192.
    long long need = static_cast<long long>(ctx->ibuf_off) + sz;
    if (need <= ctx->ibuf_size) return true;
    long long size = (need + kBlock - 1) / kBlock * kBlock;
    if (size > INT_MAX) return false;
    // Growing may move the buffer, so code keeps offsets into it and not pointers across this
    // call.
    char *p = static_cast<char *>(VNR_realloc(ctx->ibuf, static_cast<size_t>(size)));
    if (!p) return false;
    ctx->ibuf = p;
    ctx->ibuf_size = static_cast<int>(size);
    return true;
}

int after_failure(BIO *b, int r, int done) {
    BIO_copy_retry_from_next(b);
    // Bytes already delivered win over the error: the caller gets the short count now and meets
    // the failure on its next read.
    if (r < 0) return done > 0 ? done : r;
    return done;
}

int readbuffer_read(BIO *b, char *out, int outl) {
    BIO_F_BUFFER_CTX *ctx = ctx_of(b);
    if (!out || outl <= 0 || !ctx || !b->next_bio) return 0;
    vnr_bio_clear_retry(b);
    int num = 0;
    for (;;) {
        // The first pass drains what is buffered, for instance after a seek back; later passes
        // hand out what BIO_read has just fetched. The loop goes on until outl is met or next_bio
        // gives nothing.
        int i = ctx->ibuf_len;
        if (i != 0) {
            if (i > outl) i = outl;
            std::memcpy(out, ctx->ibuf + ctx->ibuf_off, static_cast<size_t>(i));
            ctx->ibuf_off += i;
            ctx->ibuf_len -= i;
            num += i;
            if (outl == i) return num;
            outl -= i;
            out += i;
        }
        if (!readbuffer_resize(ctx, outl)) return 0;
        // Reached only with ibuf_len at 0, so new bytes land directly behind the consumed ones and
        // the history stays unbroken.
        i = BIO_read(b->next_bio, ctx->ibuf + ctx->ibuf_off, outl);
        if (i <= 0) return after_failure(b, i, num);
        ctx->ibuf_len = i;
    }
}

int readbuffer_write(BIO *, const char *, int) { return 0; }
int readbuffer_puts(BIO *, const char *) { return 0; }

int readbuffer_gets(BIO *b, char *buf, int size) {
    BIO_F_BUFFER_CTX *ctx = ctx_of(b);
    if (!buf || size <= 0) return 0;
    // One byte is kept back for the terminator; a size of 1 therefore yields an empty string and
    // 0.
    int room = size - 1;
    if (!ctx || !b->next_bio) return 0;
    vnr_bio_clear_retry(b);
    int num = 0;
    char *p = buf;
    bool newline = false;
    while (ctx->ibuf_len > 0 && room > 0 && !newline) {
        char c = ctx->ibuf[ctx->ibuf_off++];
        --ctx->ibuf_len;
        *p++ = c;
        ++num;
        --room;
        newline = c == '\n';
    }
    if (newline || room == 0) {
        *p = '\0';
        return num;
    }
    // Reserved once for the whole loop below, which adds at most room bytes.
    if (!readbuffer_resize(ctx, 1 + room)) {
        *p = '\0';
        return 0;
    }
    while (!newline && room > 0) {
        // Fetching single bytes stops exactly at the newline and takes nothing beyond it from
        // next_bio. Each byte is consumed at once, so ibuf_len stays 0.
        int i = BIO_read(b->next_bio, ctx->ibuf + ctx->ibuf_off, 1);
        if (i <= 0) {
            BIO_copy_retry_from_next(b);
            *p = '\0';
            return num > 0 ? num : i;
        }
        char c = ctx->ibuf[ctx->ibuf_off++];
        *p++ = c;
        ++num;
        --room;
        newline = c == '\n';
    }
    *p = '\0';
    return num;
}

long readbuffer_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_F_BUFFER_CTX *ctx = ctx_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
    case BIO_C_FILE_SEEK: {
        long pos = cmd == BIO_CTRL_RESET ? 0 : num;
        // Seeking works only within what has been read so far. With ibuf_off 10 and ibuf_len 5,
        // position 3 is accepted and leaves ibuf_off 3 and ibuf_len 12; position 16 is refused.
        // The sum of the two never changes here.
        if (pos < 0 || pos > static_cast<long>(ctx->ibuf_off) + ctx->ibuf_len) return 0;
        ctx->ibuf_len = static_cast<int>(ctx->ibuf_off + ctx->ibuf_len - pos);
        ctx->ibuf_off = static_cast<int>(pos);
        return 1;
    }
    case BIO_CTRL_EOF:
        // Unread buffered bytes mean no end of file, whatever next_bio would report.
        if (ctx->ibuf_len > 0) return 0;
        if (!b->next_bio) return 1;
        return BIO_ctrl(b->next_bio, cmd, num, ptr);
    case BIO_CTRL_INFO:
    case BIO_C_FILE_TELL:
        return ctx->ibuf_off;
    case BIO_CTRL_PENDING:
        if (ctx->ibuf_len > 0) return ctx->ibuf_len;
        return b->next_bio ? BIO_ctrl(b->next_bio, cmd, num, ptr) : 0;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_METHOD readbuffer_method = {
    BIO_TYPE_BUFFER, const_cast<char *>("readbuffer"), bio_write_via_int, readbuffer_write,
    bio_read_via_int, readbuffer_read, readbuffer_puts, readbuffer_gets, readbuffer_ctrl,
    readbuffer_new, vnr_bio_buffer_free, bio_pass_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_read_buffer_method(void) { return &readbuffer_method; }
