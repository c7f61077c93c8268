// The buffer filter: collects small writes into blocks and reads ahead in
// blocks.

#include "internal/bio_buffer.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

// Puts two heap buffers between the caller and next_bio: ibuf for read-ahead and obuf for writes
// not yet sent. In each, the live bytes start at the offset and run for the length. Reads and line
// reads drain ibuf before refilling it, so they can be mixed freely. Writes gather in obuf until a
// block is full, and a flush control sends what remains. Freeing releases both buffers without
// sending anything, so held output must be flushed first.
int vnr_bio_buffer_free(BIO *b) {
    if (!b) return 0;
    auto *ctx = static_cast<BIO_F_BUFFER_CTX *>(b->ptr);
    if (ctx) {
        VNR_free(ctx->ibuf);
        VNR_free(ctx->obuf);
        VNR_free(ctx);
    }
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

namespace {

constexpr int kDefaultSize = 4096;

BIO_F_BUFFER_CTX *ctx_of(BIO *b) { return static_cast<BIO_F_BUFFER_CTX *>(b->ptr); }

// After a result of 0 or less from the next transport: a negative result
// is returned when nothing moved yet, else the count moved so far.
int after_failure(BIO *b, int r, int done) {
    BIO_copy_retry_from_next(b);
    if (r < 0) return done > 0 ? done : r;
    return done;
}

int buffer_new(BIO *b) {
    auto *ctx = static_cast<BIO_F_BUFFER_CTX *>(VNR_zalloc(sizeof(BIO_F_BUFFER_CTX)));
    if (!ctx) return 0;
    ctx->ibuf_size = kDefaultSize;
    ctx->obuf_size = kDefaultSize;
    ctx->ibuf = static_cast<char *>(VNR_alloc(kDefaultSize));
    ctx->obuf = static_cast<char *>(VNR_alloc(kDefaultSize));
    if (!ctx->ibuf || !ctx->obuf) {
        VNR_free(ctx->ibuf);
        VNR_free(ctx->obuf);
        VNR_free(ctx);
        return 0;
    }
    b->init = 1;
    b->ptr = ctx;
    b->flags = 0;
    return 1;
}

// Loops until the request is met or the next transport gives 0 or less. With 10 bytes held, a
// request for 300 copies 10, refills ibuf and copies 290 more if that many arrived. A request for
// 5000 copies 10 and reads the other 4990 directly, as they exceed the 4096-byte buffer.
int buffer_read(BIO *b, char *out, int outl) {
    BIO_F_BUFFER_CTX *ctx = ctx_of(b);
    if (!out || !ctx || !b->next_bio) return 0;
    vnr_bio_clear_retry(b);
    int num = 0;
    for (;;) {
        int i = ctx->ibuf_len;
        if (i != 0) {
            if (i > outl) i = outl;
            std::memcpy(out, ctx->ibuf + ctx->ibuf_off, static_cast<size_t>(i));
            ctx->ibuf_off += i;
            ctx->ibuf_len -= i;
            num += i;
            // A zero-length request ends here too, but only once ibuf holds something, so on an
            // empty buffer it causes a refill. The peek control relies on this.
            if (outl == i) return num;
            outl -= i;
            out += i;
        }
        // ibuf is empty at this point, so reading past it cannot put bytes out of order.
        if (outl > ctx->ibuf_size) {
            // Large requests go straight to the caller's buffer.
            for (;;) {
                i = BIO_read(b->next_bio, out, outl);
                if (i <= 0) return after_failure(b, i, num);
                num += i;
                if (outl == i) return num;
                out += i;
                outl -= i;
            }
        }
        i = BIO_read(b->next_bio, ctx->ibuf, ctx->ibuf_size);
        if (i <= 0) return after_failure(b, i, num);
        ctx->ibuf_off = 0;
        ctx->ibuf_len = i;
    }
}

// Tops up obuf, sends it, writes large remainders directly and holds the tail. With 4000 of 4096
// bytes held, a write of 5000 adds 96, sends the full block and offers 4904 directly; if 4096 are
// taken, the last 808 are held and the result is 5000.
int buffer_write(BIO *b, const char *in, int inl) {
    BIO_F_BUFFER_CTX *ctx = ctx_of(b);
    if (!in || inl <= 0 || !ctx || !b->next_bio) return 0;
    vnr_bio_clear_retry(b);
    int total = 0;
    for (;;) {
        // Space in front of the offset, freed by a partial send, does not count as room until obuf
        // is empty and the offset returns to 0.
        int room = ctx->obuf_size - (ctx->obuf_len + ctx->obuf_off);
        if (room >= inl) {
            std::memcpy(ctx->obuf + ctx->obuf_off + ctx->obuf_len, in, static_cast<size_t>(inl));
            ctx->obuf_len += inl;
            return total + inl;
        }
        if (ctx->obuf_len != 0) {
            if (room > 0) {
                std::memcpy(ctx->obuf + ctx->obuf_off + ctx->obuf_len, in, static_cast<size_t>(room));
                in += room;
                inl -= room;
                // Bytes copied into obuf count as accepted even if the send below fails, since the
                // filter will send them later and the caller must not repeat them.
                total += room;
                ctx->obuf_len += room;
            }
            while (ctx->obuf_len > 0) {
                int i = BIO_write(b->next_bio, ctx->obuf + ctx->obuf_off, ctx->obuf_len);
                if (i <= 0) return after_failure(b, i, total);
                // Moving the offset with each partial send lets a later write or flush resume at
                // the first unsent byte.
                ctx->obuf_off += i;
                ctx->obuf_len -= i;
            }
        }
        // obuf is empty here, so the direct writes below cannot overtake held bytes. That loop
        // ends with less than a block left, which the next pass is sure to fit.
        ctx->obuf_off = 0;
        while (inl >= ctx->obuf_size) {
            int i = BIO_write(b->next_bio, in, inl);
            if (i <= 0) return after_failure(b, i, total);
            total += i;
            in += i;
            inl -= i;
            if (inl == 0) return total;
        }
    }
}

int buffer_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    // The count is an int, so longer text is cut to INT_MAX and shows up as a short write.
    return buffer_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

// Copies up to and including a newline, or size - 1 characters, and always terminates the text.
// With size 4 and "abcdef\n" buffered, successive calls give "abc", "def" and "\n".
int buffer_gets(BIO *b, char *buf, int size) {
    BIO_F_BUFFER_CTX *ctx = ctx_of(b);
    if (size <= 0 || !buf || !ctx || !b->next_bio) return 0;
    int room = size - 1;
    int num = 0;
    char *p = buf;
    vnr_bio_clear_retry(b);
    for (;;) {
        if (ctx->ibuf_len > 0) {
            const char *q = ctx->ibuf + ctx->ibuf_off;
            int j = 0;
            bool newline = false;
            while (j < ctx->ibuf_len && room > 0) {
                char c = q[j++];
                *p++ = c;
                ++num;
                --room;
                if (c == '\n') {
                    newline = true;
                    break;
                }
            }
            ctx->ibuf_len -= j;
            ctx->ibuf_off += j;
            if (newline || room == 0) {
                *p = '\0';
                return num;
            }
        } else {
            int i = BIO_read(b->next_bio, ctx->ibuf, ctx->ibuf_size);
            // A line cut short by end of data or an error is still terminated, and its length is
            // returned if anything was copied.
            if (i <= 0) {
                *p = '\0';
                return after_failure(b, i, num);
            }
            ctx->ibuf_len = i;
            ctx->ibuf_off = 0;
        }
    }
}

long pass_on(BIO *b, int cmd, long num, void *ptr) {
    return b->next_bio ? BIO_ctrl(b->next_bio, cmd, num, ptr) : 0;
}

long buffer_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_F_BUFFER_CTX *ctx = ctx_of(b);
    switch (cmd) {
    // Drops held bytes in both directions, unsent output included, before the next transport is
    // reset.
    case BIO_CTRL_RESET:
        ctx->ibuf_off = ctx->ibuf_len = 0;
        ctx->obuf_off = ctx->obuf_len = 0;
        return pass_on(b, cmd, num, ptr);
    case BIO_CTRL_EOF:
        // Read-ahead still waiting means the caller has not reached the end, even if the next
        // transport has.
        if (ctx->ibuf_len > 0) return 0;
        return BIO_ctrl(b->next_bio, cmd, num, ptr);
    case BIO_CTRL_INFO:
        return ctx->obuf_len;
    case BIO_CTRL_PENDING:
        if (ctx->ibuf_len > 0) return ctx->ibuf_len;
        return pass_on(b, cmd, num, ptr);
    case BIO_CTRL_WPENDING:
        if (ctx->obuf_len > 0) return ctx->obuf_len;
        return pass_on(b, cmd, num, ptr);
    // Sends all of obuf before passing the flush down. On a result of 0 or less the offset and
    // length still describe the unsent bytes, so the flush can simply be repeated.
    case BIO_CTRL_FLUSH: {
        if (!b->next_bio) return 0;
        while (ctx->obuf_len > 0) {
            vnr_bio_clear_retry(b);
            int r = BIO_write(b->next_bio, ctx->obuf + ctx->obuf_off, ctx->obuf_len);
            BIO_copy_retry_from_next(b);
            if (r <= 0) return r;
            ctx->obuf_off += r;
            ctx->obuf_len -= r;
        }
        ctx->obuf_len = ctx->obuf_off = 0;
        long ret = BIO_ctrl(b->next_bio, cmd, num, ptr);
        BIO_copy_retry_from_next(b);
        return ret;
    }
    // ptr is the new BIO. Only the two buffer sizes are carried over, not the held bytes; the last
    // argument selects the read buffer with 0 and the write buffer with 1.
    case BIO_CTRL_DUP: {
        BIO *copy = static_cast<BIO *>(ptr);
        if (BIO_ctrl_int_arg(copy, BIO_C_SET_BUFF_SIZE, ctx->ibuf_size, 0) <= 0) return 0;
        if (BIO_ctrl_int_arg(copy, BIO_C_SET_BUFF_SIZE, ctx->obuf_size, 1) <= 0) return 0;
        return 1;
    }
    case BIO_CTRL_PEEK: {
        if (ctx->ibuf_len == 0) {
            char dummy;
            // A zero-length read fills an empty ibuf without consuming from it. Its result is
            // ignored, because ibuf_len staying 0 already leads to a peek of 0 bytes.
            buffer_read(b, &dummy, 0);
        }
        long n = num < ctx->ibuf_len ? num : ctx->ibuf_len;
        if (n < 0) n = 0;
        if (n > 0) std::memcpy(ptr, ctx->ibuf + ctx->ibuf_off, static_cast<size_t>(n));
        return n;
    }
    case BIO_C_DO_STATE_MACHINE: {
        if (!b->next_bio) return 0;
        vnr_bio_clear_retry(b);
        long ret = BIO_ctrl(b->next_bio, cmd, num, ptr);
        BIO_copy_retry_from_next(b);
        return ret;
    }
    // Counts newlines in the unread part of ibuf, so an unfinished last line is not included.
    case BIO_C_GET_BUFF_NUM_LINES: {
        long lines = 0;
        const char *p = ctx->ibuf + ctx->ibuf_off;
        for (int i = 0; i < ctx->ibuf_len; ++i)
            if (p[i] == '\n') ++lines;
        return lines;
    }
    case BIO_C_SET_BUFF_SIZE: {
        if (num > INT_MAX) return 0;
        int ibs = ctx->ibuf_size, obs = ctx->obuf_size;
        // A pointer to 0 selects the read buffer, a pointer to another value the write buffer, and
        // null both.
        if (ptr) {
            if (*static_cast<int *>(ptr) == 0)
                ibs = static_cast<int>(num);
            else
                obs = static_cast<int>(num);
        } else {
            ibs = obs = static_cast<int>(num);
        }
        char *p1 = ctx->ibuf, *p2 = ctx->obuf;
        // Only sizes above the default lead to a new block; a smaller one leaves the buffer and
        // its size alone, yet the control still returns 1.
        if (ibs > kDefaultSize && ibs != ctx->ibuf_size) {
            p1 = static_cast<char *>(VNR_alloc(static_cast<size_t>(ibs)));
            if (!p1) return 0;
        }
        if (obs > kDefaultSize && obs != ctx->obuf_size) {
            p2 = static_cast<char *>(VNR_alloc(static_cast<size_t>(obs)));
            if (!p2) {
                // p1 may still be the buffer in use, so it is freed only if it was newly
                // allocated. Both allocations come before any change, so a failure leaves the
                // filter as it was.
                if (p1 != ctx->ibuf) VNR_free(p1);
                return 0;
            }
        }
        // Replacing a block discards what it held, so read the input and flush the output before
        // resizing.
        if (ctx->ibuf != p1) {
            VNR_free(ctx->ibuf);
            ctx->ibuf = p1;
            ctx->ibuf_off = ctx->ibuf_len = 0;
            ctx->ibuf_size = ibs;
        }
        if (ctx->obuf != p2) {
            VNR_free(ctx->obuf);
            ctx->obuf = p2;
            ctx->obuf_off = ctx->obuf_len = 0;
            ctx->obuf_size = obs;
        }
        return 1;
    }
    // Replaces the read-ahead with the caller's bytes, which later reads return before anything
    // from the next transport.
    case BIO_C_SET_BUFF_READ_DATA: {
        if (num < 0 || num > INT_MAX) return 0;
        if (num > ctx->ibuf_size) {
            // The larger block holds the data; the read size stays as it was.
            char *p = static_cast<char *>(VNR_alloc(static_cast<size_t>(num)));
            if (!p) return 0;
            VNR_free(ctx->ibuf);
            ctx->ibuf = p;
        }
        if (num > 0) std::memcpy(ctx->ibuf, ptr, static_cast<size_t>(num));
        ctx->ibuf_off = 0;
        ctx->ibuf_len = static_cast<int>(num);
        return 1;
    }
    default:
        return pass_on(b, cmd, num, ptr);
    }
}

// The entries are positional and must keep the order of the BIO_METHOD fields.
constexpr BIO_METHOD buffer_method = {
    BIO_TYPE_BUFFER, const_cast<char *>("buffer"), bio_write_via_int, buffer_write,
    bio_read_via_int, buffer_read, buffer_puts, buffer_gets, buffer_ctrl, buffer_new,
    vnr_bio_buffer_free, bio_pass_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_buffer_method(void) { return &buffer_method; }
