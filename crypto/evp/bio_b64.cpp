// The Base64 filter: text written through it leaves Base64-encoded for the
// next transport; reading decodes the next transport's Base64 text.  The
// reader skips leading lines that do not decode (a PEM header line) and
// starts at the first one that does; the no-newline flag makes both
// directions one unbroken line.

#include "dravik/evp_encode.h"
#include "dravik/evp_filters.h"
#include "internal/bio_local.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "dravik/ui.h"

#include <climits>
#include <cstring>

namespace {

constexpr int kBufSize = 1502;    // encoded lines waiting, or decoded bytes
constexpr int kCarrySize = 1024;  // text not yet decoded; one piece of input

enum Direction { kNone = 0, kEncode = 1, kDecode = 2 };

struct BIO_B64_CTX {
    int buf_len;
    int buf_off;
    int tmp_len;
    int tmp_nl;
    int encode;
    int start;
    int cont;
    EVP_ENCODE_CTX *base64;
    unsigned char buf[kBufSize];
    unsigned char tmp[kCarrySize];
};

BIO_B64_CTX *state_of(BIO *b) { return static_cast<BIO_B64_CTX *>(BIO_get_data(b)); }

bool should_retry(BIO *b) { return BIO_test_flags(b, BIO_FLAGS_SHOULD_RETRY) != 0; }

// The buffer bounds the code below relies on; anything else means the state
// was overwritten, which the library does not survive.
void check_bounds(const BIO_B64_CTX *ctx, bool no_nl_encoding) {
    if (ctx->buf_off < 0 || ctx->buf_off > ctx->buf_len || ctx->buf_len > kBufSize)
        VELNOR_internal_failure("Base64 filter: output buffer bounds", __FILE__, __LINE__);
    if (no_nl_encoding && (ctx->tmp_len < 0 || ctx->tmp_len > 3))
        VELNOR_internal_failure("Base64 filter: carry bounds", __FILE__, __LINE__);
}

int b64_new(BIO *b) {
    auto *ctx = static_cast<BIO_B64_CTX *>(VNR_zalloc(sizeof(BIO_B64_CTX)));
    if (!ctx) return 0;
    ctx->cont = 1;
    ctx->start = 1;
    ctx->base64 = EVP_ENCODE_CTX_new();
    if (!ctx->base64) {
        VNR_free(ctx);
        return 0;
    }
    BIO_set_data(b, ctx);
    BIO_set_init(b, 1);
    return 1;
}

int b64_free(BIO *b) {
    if (!b) return 0;
    BIO_B64_CTX *ctx = state_of(b);
    if (!ctx) return 0;
    EVP_ENCODE_CTX_free(ctx->base64);
    // The buffers may hold the text of a key.
    VNR_clear_free(ctx, sizeof *ctx);
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

// Writes the waiting encoded text to the next transport.  Returns 1 when it
// is all out, else the next transport's result (0 or less) with its retry
// state copied.
int flush_buffer(BIO *b, BIO_B64_CTX *ctx, BIO *next) {
    while (ctx->buf_len - ctx->buf_off > 0) {
        int n = BIO_write(next, ctx->buf + ctx->buf_off, ctx->buf_len - ctx->buf_off);
        if (n <= 0) {
            BIO_copy_retry_from_next(b);
            return n;
        }
        ctx->buf_off += n;
        check_bounds(ctx, false);
    }
    ctx->buf_off = 0;
    ctx->buf_len = 0;
    return 1;
}

int b64_write(BIO *b, const char *in, int inl) {
    BIO_B64_CTX *ctx = state_of(b);
    BIO *next = BIO_next(b);
    if (!ctx || !next) return 0;
    vnr_bio_clear_retry(b);
    const bool no_nl = BIO_test_flags(b, BIO_FLAGS_BASE64_NO_NL) != 0;

    if (ctx->encode != kEncode) {
        ctx->encode = kEncode;
        ctx->buf_len = 0;
        ctx->buf_off = 0;
        ctx->tmp_len = 0;
        EVP_EncodeInit(ctx->base64);
    }
    check_bounds(ctx, no_nl);

    int r = flush_buffer(b, ctx, next);
    if (r <= 0) return r;

    if (!in || inl <= 0) return 0;

    const auto *p = reinterpret_cast<const unsigned char *>(in);
    int ret = 0;
    while (inl > 0) {
        int n = inl > kCarrySize ? kCarrySize : inl;
        if (!no_nl) {
            if (!EVP_EncodeUpdate(ctx->base64, ctx->buf, &ctx->buf_len, p, n)) return ret == 0 ? -1 : ret;
        } else if (ctx->tmp_len > 0) {
            n = 3 - ctx->tmp_len;
            if (n > inl) n = inl;
            std::memcpy(ctx->tmp + ctx->tmp_len, p, static_cast<size_t>(n));
            ctx->tmp_len += n;
            ret += n;
            if (ctx->tmp_len < 3) return ret;
            ctx->buf_len = EVP_EncodeBlock(ctx->buf, ctx->tmp, ctx->tmp_len);
            ctx->tmp_len = 0;
            // The piece's bytes are already counted.
            p += n;
            inl -= n;
            n = 0;
        } else if (n < 3) {
            std::memcpy(ctx->tmp, p, static_cast<size_t>(n));
            ctx->tmp_len = n;
            return ret + n;
        } else {
            n -= n % 3;
            ctx->buf_len = EVP_EncodeBlock(ctx->buf, p, n);
        }
        check_bounds(ctx, no_nl);
        ret += n;
        p += n;
        inl -= n;
        ctx->buf_off = 0;
        int w = flush_buffer(b, ctx, next);
        if (w <= 0) return ret == 0 ? w : ret;
    }
    return ret;
}

int b64_puts(BIO *b, const char *str) {
    size_t n = std::strlen(str);
    return b64_write(b, str, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

// Finds where decoding starts in the carry (the first line that decodes),
// dropping the lines before it.  Returns true when decoding can start; the
// carry then begins with that line.
bool find_start(BIO_B64_CTX *ctx) {
    unsigned char *line = ctx->tmp;
    unsigned char *end = ctx->tmp + ctx->tmp_len;
    for (unsigned char *q = ctx->tmp; q < end; ++q) {
        if (*q != '\n') continue;
        unsigned char *next_line = q + 1;
        if (ctx->tmp_nl) {
            // The rest of a line too long for the carry.
            line = next_line;
            ctx->tmp_nl = 0;
            continue;
        }
        int num = 0;
        int k = EVP_DecodeUpdate(ctx->base64, ctx->buf, &num, line, static_cast<int>(next_line - line));
        EVP_DecodeInit(ctx->base64);
        if (k <= 0 && num == 0) {
            line = next_line;
            continue;
        }
        ctx->start = 0;
        if (line != ctx->tmp) {
            ctx->tmp_len = static_cast<int>(end - line);
            std::memmove(ctx->tmp, line, static_cast<size_t>(ctx->tmp_len));
        }
        return true;
    }
    if (line == ctx->tmp) {
        // One unfinished line from the front: keep it, unless it already
        // fills the carry, in which case it is dropped up to its end.
        if (ctx->tmp_len == kCarrySize) {
            ctx->tmp_nl = 1;
            ctx->tmp_len = 0;
        }
    } else if (line == end) {
        ctx->tmp_len = 0;
    } else {
        ctx->tmp_len = static_cast<int>(end - line);
        std::memmove(ctx->tmp, line, static_cast<size_t>(ctx->tmp_len));
    }
    return false;
}

// Copies decoded bytes waiting in the buffer to the caller.
int deliver(BIO_B64_CTX *ctx, char *&out, int &outl) {
    int n = ctx->buf_len - ctx->buf_off;
    if (n > outl) n = outl;
    if (n <= 0) return 0;
    std::memcpy(out, ctx->buf + ctx->buf_off, static_cast<size_t>(n));
    ctx->buf_off += n;
    out += n;
    outl -= n;
    if (ctx->buf_off == ctx->buf_len) {
        ctx->buf_len = 0;
        ctx->buf_off = 0;
    }
    return n;
}

int b64_read(BIO *b, char *out, int outl) {
    BIO_B64_CTX *ctx = state_of(b);
    BIO *next = BIO_next(b);
    if (!out || !ctx || !next) return 0;
    vnr_bio_clear_retry(b);
    const bool no_nl = BIO_test_flags(b, BIO_FLAGS_BASE64_NO_NL) != 0;

    if (ctx->encode != kDecode) {
        ctx->encode = kDecode;
        ctx->buf_len = 0;
        ctx->buf_off = 0;
        ctx->tmp_len = 0;
        EVP_DecodeInit(ctx->base64);
    }
    check_bounds(ctx, false);
    if (ctx->tmp_len < 0 || ctx->tmp_len > kCarrySize)
        VELNOR_internal_failure("Base64 filter: carry bounds", __FILE__, __LINE__);

    int ret = deliver(ctx, out, outl);
    int ret_code = ctx->cont < 0 ? ctx->cont : 0;
    // Whether this call read from the next transport: only then is its
    // retry state this call's.  After the end of the text or a decode error
    // nothing is read, and a retry state left from an earlier read would
    // have the caller retry for ever.
    bool read_next = false;

    while (outl > 0 && ctx->cont > 0) {
        int again = ctx->cont;
        int i = BIO_read(next, ctx->tmp + ctx->tmp_len, kCarrySize - ctx->tmp_len);
        read_next = true;
        if (i <= 0) {
            ret_code = i;
            if (!should_retry(next)) {
                ctx->cont = i;
                if (ctx->tmp_len == 0) {
                    // The end of the text: an incomplete last group fails.
                    unsigned char rest[64];
                    int num = 0;
                    if (EVP_DecodeFinal(ctx->base64, rest, &num) < 0) {
                        ret_code = -1;
                        ctx->cont = -1;
                    }
                    VELNOR_wipe(rest, sizeof rest);
                    EVP_DecodeInit(ctx->base64);
                }
            }
            if (ctx->tmp_len == 0) break;
            i = 0;
            again = 0;
        }
        ctx->tmp_len += i;

        if (ctx->start && !no_nl) {
            if (!find_start(ctx)) {
                if (again > 0) continue;
                break;
            }
        } else if (!ctx->start && ctx->tmp_len < kCarrySize && again > 0) {
            continue;
        }

        int z = EVP_DecodeUpdate(ctx->base64, ctx->buf, &ctx->buf_len, ctx->tmp, ctx->tmp_len);
        ctx->tmp_len = 0;
        ctx->buf_off = 0;
        ctx->cont = z;
        if (z < 0) {
            ctx->buf_len = 0;
            ret_code = ctx->start ? 0 : -1;
            break;
        }
        check_bounds(ctx, false);
        ret += deliver(ctx, out, outl);
    }
    if (read_next) BIO_copy_retry_from_next(b);
    return ret == 0 ? ret_code : ret;
}

long b64_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_B64_CTX *ctx = state_of(b);
    BIO *next = BIO_next(b);
    if (!ctx || !next) return 0;
    const bool no_nl = BIO_test_flags(b, BIO_FLAGS_BASE64_NO_NL) != 0;
    long ret;
    switch (cmd) {
    case BIO_CTRL_RESET:
        ctx->cont = 1;
        ctx->start = 1;
        ctx->encode = kNone;
        return BIO_ctrl(next, cmd, num, ptr);
    case BIO_CTRL_EOF:
        if (ctx->cont <= 0) return 1;
        return BIO_ctrl(next, cmd, num, ptr);
    case BIO_CTRL_PENDING:
        check_bounds(ctx, false);
        ret = ctx->buf_len - ctx->buf_off;
        if (ret > 0) return ret;
        return BIO_ctrl(next, cmd, num, ptr);
    case BIO_CTRL_WPENDING:
        check_bounds(ctx, false);
        ret = ctx->buf_len - ctx->buf_off;
        if (ret > 0) return ret;
        if (ctx->encode != kNone && EVP_ENCODE_CTX_num(ctx->base64) != 0) return 1;
        return BIO_ctrl(next, cmd, num, ptr);
    case BIO_CTRL_FLUSH:
        // Only an encoding has anything to push out or finish: while
        // decoding, the buffers hold text read and bytes not yet delivered.
        for (; ctx->encode == kEncode;) {
            while (ctx->buf_len != ctx->buf_off) {
                int r = b64_write(b, nullptr, 0);
                if (r < 0) return r;
                // A next transport that takes nothing (and asks for no
                // retry) would keep this loop going for ever.
                if (ctx->buf_len != ctx->buf_off) return r;
            }
            if (no_nl) {
                if (ctx->tmp_len != 0) {
                    check_bounds(ctx, true);
                    ctx->buf_len = EVP_EncodeBlock(ctx->buf, ctx->tmp, ctx->tmp_len);
                    ctx->buf_off = 0;
                    ctx->tmp_len = 0;
                    continue;
                }
            } else if (EVP_ENCODE_CTX_num(ctx->base64) != 0) {
                ctx->buf_off = 0;
                EVP_EncodeFinal(ctx->base64, ctx->buf, &ctx->buf_len);
                continue;
            }
            break;
        }
        ret = BIO_ctrl(next, cmd, num, ptr);
        BIO_copy_retry_from_next(b);
        return ret;
    case BIO_CTRL_DUP:
        return 1;
    case BIO_C_DO_STATE_MACHINE:
        return bio_pass_ctrl(b, cmd, num, ptr);
    default:
        return BIO_ctrl(next, cmd, num, ptr);
    }
}

constexpr BIO_METHOD b64_method = {
    BIO_TYPE_BASE64, const_cast<char *>("base64 encoding"), bio_write_via_int, b64_write,
    bio_read_via_int, b64_read, b64_puts, nullptr, b64_ctrl, b64_new, b64_free, bio_pass_callback_ctrl,
    nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_f_base64(void) { return &b64_method; }
