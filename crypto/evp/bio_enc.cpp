// The cipher filter: everything written through it is encrypted (or
// decrypted) for the next transport, everything read through it comes from
// the next transport decrypted (or encrypted).  Writing finishes the cipher
// (padding, tag) at flush, reading when the next transport reports the end
// of its data.

#include "dravik/evp.h"
#include "dravik/evp_filters.h"
#include "internal/bio_local.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Data passes through a cipher context on its way to or from the next transport, with one buffer
// holding both waiting output and unread input. Reads hand out leftover output first, then refill
// the input window and update the cipher until the caller's buffer is full or the input ends.
// Writes first push out what an earlier call left, then encrypt or decrypt in pieces. Flush and
// end of input each finish the cipher, and reset makes the filter ready for another message. A
// cipher must be set before data is moved.
constexpr int kChunk = 256;              // one update into the output area
constexpr int kOutArea = kChunk + 32;    // plus two blocks of the largest size
constexpr int kWindow = 4096;            // input read from the next transport
// 288 + 4096 = 4384 bytes, so a write's update of 4096 bytes fits with the extra block it may
// produce.
constexpr int kBufSize = kOutArea + kWindow;

// Bytes from buf_off up to buf_len wait for delivery. cont stays positive while input may follow
// and then keeps the next transport's last result; finished marks that flush has ended the cipher;
// ok holds the cipher status. The two read pointers point into this object's own buf, so the
// struct must not be copied bytewise.
struct BIO_ENC_CTX {
    int buf_len;
    int buf_off;
    int cont;
    int finished;
    int ok;
    EVP_CIPHER_CTX *cipher;
    unsigned char *read_start;
    unsigned char *read_end;
    // The output area at the front; the input window from kOutArea.  A
    // write's update of a whole window's worth uses the whole buffer.
    unsigned char buf[kBufSize];
};

BIO_ENC_CTX *state_of(BIO *b) { return static_cast<BIO_ENC_CTX *>(BIO_get_data(b)); }

void reset_window(BIO_ENC_CTX *ctx) { ctx->read_start = ctx->read_end = ctx->buf + kOutArea; }

int enc_new(BIO *b) {
    // Zeroed memory gives empty output and finished = 0; only the window pointers, ok and cont
    // need other starting values.
    auto *ctx = static_cast<BIO_ENC_CTX *>(VNR_zalloc(sizeof(BIO_ENC_CTX)));
    if (!ctx) return 0;
    ctx->cipher = EVP_CIPHER_CTX_new();
    if (!ctx->cipher) {
        VNR_free(ctx);
        return 0;
    }
    reset_window(ctx);
    ctx->ok = 1;
    ctx->cont = 1;
    BIO_set_data(b, ctx);
    BIO_set_init(b, 1);
    return 1;
}

int enc_free(BIO *b) {
    if (!b) return 0;
    BIO_ENC_CTX *ctx = state_of(b);
    if (!ctx) return 0;
    EVP_CIPHER_CTX_free(ctx->cipher);
    // The buffer may hold plaintext, so it is wiped before release. The cipher context goes first,
    // as its pointer is stored here.
    VNR_clear_free(ctx, sizeof *ctx);
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

int enc_read(BIO *b, char *out, int outl) {
    BIO_ENC_CTX *ctx = state_of(b);
    BIO *next = BIO_next(b);
    if (!out || !ctx || !next) return 0;

    int ret = 0;
    // Output left by an earlier call must go first: it precedes anything newly read, and the
    // updates below overwrite the buffer.
    if (ctx->buf_len > 0) {
        int i = ctx->buf_len - ctx->buf_off;
        if (i > outl) i = outl;
        std::memcpy(out, ctx->buf + ctx->buf_off, static_cast<size_t>(i));
        ret = i;
        out += i;
        outl -= i;
        ctx->buf_off += i;
        if (ctx->buf_len == ctx->buf_off) ctx->buf_len = ctx->buf_off = 0;
    }

    int blocksize = EVP_CIPHER_CTX_get_block_size(ctx->cipher);
    if (blocksize <= 0) return 0;
    if (blocksize == 1) blocksize = 0;  // a stream cipher needs no spare room

    while (outl > 0 && ctx->cont > 0) {
        int i;
        // The next transport is read only once the window is used up, so unread input survives
        // between calls.
        if (ctx->read_start == ctx->read_end) {
            reset_window(ctx);
            i = BIO_read(next, ctx->read_start, kWindow);
            if (i > 0) ctx->read_end += i;
        } else {
            i = static_cast<int>(ctx->read_end - ctx->read_start);
        }

        if (i <= 0) {
            // A retry leaves cont positive, so a later call continues here; bytes already
            // delivered take precedence over the retry result.
            if (BIO_test_flags(next, BIO_FLAGS_SHOULD_RETRY)) {
                if (ret == 0) ret = i;
                break;
            }
            // Storing the end result ends the loop after this pass and keeps later calls from
            // finishing the cipher twice. Final output that does not fit the caller's buffer stays
            // in buf for the next read.
            ctx->cont = i;
            ctx->buf_off = 0;
            ctx->ok = EVP_CipherFinal_ex(ctx->cipher, ctx->buf, &ctx->buf_len);
            // A failed finish delivers nothing; its outcome stays in ok, which
            // BIO_C_GET_CIPHER_STATUS reports.
            if (ctx->ok <= 0) ctx->buf_len = 0;
        } else {
            if (outl > kChunk) {
                // Straight into the caller's buffer, leaving room for the
                // block the update may add to what it was given.
                int j = outl - blocksize;
                if (j > i) j = i;
                int n = 0;
                if (!EVP_CipherUpdate(ctx->cipher, reinterpret_cast<unsigned char *>(out), &n, ctx->read_start,
                                      j)) {
                    vnr_bio_clear_retry(b);
                    return 0;
                }
                ret += n;
                out += n;
                outl -= n;
                ctx->read_start += j;
                i -= j;
                if (i == 0) continue;
            }
            // At most 256 bytes in means at most 288 out, which keeps the output clear of the
            // window at kOutArea, where this same update's input lies.
            if (i > kChunk) i = kChunk;
            if (!EVP_CipherUpdate(ctx->cipher, ctx->buf, &ctx->buf_len, ctx->read_start, i)) {
                vnr_bio_clear_retry(b);
                ctx->ok = 0;
                return 0;
            }
            ctx->buf_off = 0;
            ctx->read_start += i;
            ctx->cont = 1;
            // The cipher may hold back an incomplete block and produce nothing yet; more input is
            // needed, and this is not the end.
            if (ctx->buf_len == 0) continue;
        }

        int i2 = ctx->buf_len <= outl ? ctx->buf_len : outl;
        // Either the finish produced nothing, or the direct update already filled the caller's
        // buffer. In the second case the new bytes stay in buf with buf_off at 0 for the next
        // call.
        if (i2 <= 0) break;
        std::memcpy(out, ctx->buf, static_cast<size_t>(i2));
        ret += i2;
        ctx->buf_off = i2;
        outl -= i2;
        out += i2;
        if (ctx->buf_off == ctx->buf_len) ctx->buf_len = ctx->buf_off = 0;
    }

    vnr_bio_clear_retry(b);
    BIO_copy_retry_from_next(b);
    return ret == 0 ? ctx->cont : ret;
}

int enc_write(BIO *b, const char *in, int inl) {
    BIO_ENC_CTX *ctx = state_of(b);
    BIO *next = BIO_next(b);
    if (!ctx || !next) return 0;
    vnr_bio_clear_retry(b);

    // The buffer is reused below, so older output has to leave first, which also keeps the order.
    // Until it is gone no new input is taken.
    while (ctx->buf_len - ctx->buf_off > 0) {
        int i = BIO_write(next, ctx->buf + ctx->buf_off, ctx->buf_len - ctx->buf_off);
        if (i <= 0) {
            BIO_copy_retry_from_next(b);
            return i;
        }
        ctx->buf_off += i;
    }
    ctx->buf_len = ctx->buf_off = 0;
    // Flush calls with a null input just to drain the buffer, so 0 here can also mean that
    // everything went out.
    if (!in || inl <= 0) return 0;

    const int total = inl;
    const auto *p = reinterpret_cast<const unsigned char *>(in);
    while (inl > 0) {
        // Output of a piece this size runs past the output area into the read window, so unread
        // input would not survive a write.
        int n = inl > kWindow ? kWindow : inl;
        if (!EVP_CipherUpdate(ctx->cipher, ctx->buf, &ctx->buf_len, p, n)) {
            vnr_bio_clear_retry(b);
            ctx->ok = 0;
            ctx->buf_len = 0;
            return 0;
        }
        // The piece is counted before its output is sent, because the cipher has already absorbed
        // it and must not get it twice. If the second piece of 10000 bytes is blocked, 8192 is
        // returned and the caller continues with the last 1808.
        inl -= n;
        p += n;
        ctx->buf_off = 0;
        while (ctx->buf_len - ctx->buf_off > 0) {
            int i = BIO_write(next, ctx->buf + ctx->buf_off, ctx->buf_len - ctx->buf_off);
            if (i <= 0) {
                // What is left stays in the output area for the next write
                // or flush; the piece counts as taken.
                BIO_copy_retry_from_next(b);
                return total == inl ? i : total - inl;
            }
            ctx->buf_off += i;
        }
        ctx->buf_len = ctx->buf_off = 0;
    }
    BIO_copy_retry_from_next(b);
    return total;
}

long enc_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_ENC_CTX *ctx = state_of(b);
    if (!ctx) return 0;
    BIO *next = BIO_next(b);
    auto pass = [&]() -> long { return next ? BIO_ctrl(next, cmd, num, ptr) : 0; };
    long ret;
    switch (cmd) {
    case BIO_CTRL_RESET:
        ctx->ok = 1;
        ctx->finished = 0;
        // Nothing of the previous message is kept: its undelivered output
        // and unread input would otherwise join the next one.
        ctx->cont = 1;
        ctx->buf_len = ctx->buf_off = 0;
        reset_window(ctx);
        // Null cipher, key and IV arguments keep the ones already set; the current direction is
        // passed on so that a reset does not change it.
        if (EVP_CipherInit_ex(ctx->cipher, nullptr, nullptr, nullptr, nullptr,
                              EVP_CIPHER_CTX_is_encrypting(ctx->cipher)) <= 0)
            return 0;
        return pass();
    case BIO_CTRL_EOF:
        if (ctx->cont <= 0) return 1;
        return pass();
    case BIO_CTRL_PENDING:
    case BIO_CTRL_WPENDING:
        ret = ctx->buf_len - ctx->buf_off;
        if (ret > 0) return ret;
        return pass();
    case BIO_CTRL_FLUSH:
        // The first pass drains waiting output and finishes the cipher, the second drains the
        // final block and leaves. After a blocked write, a repeated flush resumes with the rest.
        for (;;) {
            while (ctx->buf_len != ctx->buf_off) {
                const int pending = ctx->buf_len - ctx->buf_off;
                // The result is 0 after a full drain as well, so progress is judged by the number
                // of waiting bytes.
                int i = enc_write(b, nullptr, 0);
                // A failure, or a next transport that took nothing.
                if (i < 0 || ctx->buf_len - ctx->buf_off == pending) return i;
            }
            if (ctx->finished) break;
            // Set before the finish, so that even after a failure another flush does not finish
            // the cipher again; reset clears it.
            ctx->finished = 1;
            ctx->buf_off = 0;
            ctx->ok = EVP_CipherFinal_ex(ctx->cipher, ctx->buf, &ctx->buf_len);
            if (ctx->ok <= 0) {
                ctx->buf_len = 0;
                return ctx->ok;
            }
        }
        ret = pass();
        BIO_copy_retry_from_next(b);
        return ret;
    case BIO_C_GET_CIPHER_STATUS:
        return ctx->ok;
    case BIO_C_DO_STATE_MACHINE:
        return bio_pass_ctrl(b, cmd, num, ptr);
    // The caller gets the filter's own context, not a copy; enc_free still releases it.
    case BIO_C_GET_CIPHER_CTX:
        *static_cast<EVP_CIPHER_CTX **>(ptr) = ctx->cipher;
        BIO_set_init(b, 1);
        return 1;
    case BIO_CTRL_DUP: {
        BIO *dbio = static_cast<BIO *>(ptr);
        BIO_ENC_CTX *dctx = dbio ? state_of(dbio) : nullptr;
        if (!dctx) return 0;
        // The new context is allocated before the old one is freed, so a failed allocation leaves
        // the duplicate as it was. Only cipher state is carried over, not buffered bytes.
        EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
        if (!copy) return 0;
        int r = EVP_CIPHER_CTX_copy(copy, ctx->cipher);
        EVP_CIPHER_CTX_free(dctx->cipher);
        dctx->cipher = copy;
        if (r) BIO_set_init(dbio, 1);
        return r;
    }
    default:
        return pass();
    }
}

constexpr BIO_METHOD enc_method = {
    BIO_TYPE_CIPHER, const_cast<char *>("cipher"), bio_write_via_int, enc_write, bio_read_via_int,
    enc_read, nullptr, nullptr, enc_ctrl, enc_new, enc_free, bio_pass_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_f_cipher(void) { return &enc_method; }

// A callback is asked before the change and can refuse it with 0 or less, leaving the cipher
// untouched. After a successful change it is called again, and that result becomes the function's
// own. The extended callback is used in preference to the older one.
int BIO_set_cipher(BIO *b, const EVP_CIPHER *c, const unsigned char *k, const unsigned char *i, int enc) {
    BIO_ENC_CTX *ctx = b ? state_of(b) : nullptr;
    if (!ctx) return 0;
    const char *argp = reinterpret_cast<const char *>(c);
    if (b->callback_ex) {
        if (b->callback_ex(b, BIO_CB_CTRL, argp, 0, BIO_CTRL_SET, enc, 1, nullptr) <= 0) return 0;
    } else if (b->callback) {
        if (b->callback(b, BIO_CB_CTRL, argp, BIO_CTRL_SET, enc, 0L) <= 0) return 0;
    }
    BIO_set_init(b, 1);
    if (!EVP_CipherInit_ex(ctx->cipher, c, nullptr, k, i, enc)) return 0;
    if (b->callback_ex)
        return static_cast<int>(
            b->callback_ex(b, BIO_CB_CTRL | BIO_CB_RETURN, argp, 0, BIO_CTRL_SET, enc, 1, nullptr));
    if (b->callback) return static_cast<int>(b->callback(b, BIO_CB_CTRL, argp, BIO_CTRL_SET, enc, 1L));
    return 1;
}

}  // extern "C"
