// The reliable filter: the writer cuts the stream into blocks, each with its
// length and a digest of its data, after an opening signature that shows
// both ends set the same digest up; the reader checks the signature and
// every block and delivers only data whose digest matched.
//
// Stream: S || T once, S being D random bytes (D the digest size) loaded as
// the digest's state (32-bit words, big-endian) right after its start, T
// the digest of kCheckText from that state; then blocks of a 4-byte
// big-endian length L (at most 4096), L data bytes and their D-byte digest.
// Each block's digest continues the digest context as the previous
// finalisation left it.  The digest must keep its state in the context
// (a digest record with its own per-context state); fetched digests keep
// theirs in the provider, so with them the signature step fails and no data
// moves.

#include "dravik/evp.h"
#include "dravik/evp_filters.h"
#include "dravik/rand.h"
#include "internal/bio_local.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/err.h"
#include "internal/evp.h"
#include "internal/mem.h"

#include <cstring>

namespace {

constexpr unsigned kHeader = 4;
constexpr unsigned kBlockData = 4096;
constexpr unsigned kMaxDigest = 64;
constexpr unsigned kBufSize = kHeader + kBlockData + 3 * kMaxDigest;  // 4292

// Known to both ends: the signature's T is its digest from the state S.
constexpr char kCheckText[] = "Dravik reliable stream: both ends digest alike. v1.0";
static_assert(sizeof kCheckText - 1 == 52, "the check text is 52 bytes");

struct BIO_OK_CTX {
    uint32_t buf_len;
    uint32_t buf_off;
    uint32_t buf_len_save;
    uint32_t buf_off_save;
    int cont;
    int finished;
    EVP_MD_CTX *md;
    int blockout;
    int sigio;
    unsigned char buf[kBufSize];
};

BIO_OK_CTX *state_of(BIO *b) { return static_cast<BIO_OK_CTX *>(BIO_get_data(b)); }

// The digest size, or 0 when the context has no digest of a usable size.
unsigned digest_size(const BIO_OK_CTX *ctx) {
    int d = EVP_MD_CTX_get_size_ex(ctx->md);
    return d > 0 && static_cast<unsigned>(d) <= kMaxDigest ? static_cast<unsigned>(d) : 0;
}

// Loads S (d bytes) into the digest's own state as big-endian 32-bit words.
bool load_state(EVP_MD_CTX *md, const unsigned char *s, unsigned d) {
    const EVP_MD *type = EVP_MD_CTX_get0_md(md);
    auto *state = static_cast<unsigned char *>(EVP_MD_CTX_get0_md_data(md));
    if (!type || !state || type->ctx_size < static_cast<int>(d)) return false;
    unsigned i = 0;
    for (; i + 4 <= d; i += 4) {
        uint32_t w = vnr::load_be32(s + i);
        std::memcpy(state + i, &w, 4);
    }
    std::memcpy(state + i, s + i, d - i);
    return true;
}

int ok_new(BIO *b) {
    auto *ctx = static_cast<BIO_OK_CTX *>(VNR_zalloc(sizeof(BIO_OK_CTX)));
    if (!ctx) return 0;
    ctx->md = EVP_MD_CTX_new();
    if (!ctx->md) {
        VNR_free(ctx);
        return 0;
    }
    ctx->cont = 1;
    ctx->sigio = 1;
    BIO_set_init(b, 0);
    BIO_set_data(b, ctx);
    return 1;
}

int ok_free(BIO *b) {
    if (!b) return 0;
    BIO_OK_CTX *ctx = state_of(b);
    if (ctx) {
        EVP_MD_CTX_free(ctx->md);
        VNR_clear_free(ctx, sizeof *ctx);
    }
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

// T of the signature: the digest of the check text from the state S.
bool signature_digest(EVP_MD_CTX *md, const unsigned char *s, unsigned d, unsigned char *t) {
    return EVP_DigestInit_ex(md, EVP_MD_CTX_get0_md(md), nullptr) && load_state(md, s, d) &&
           EVP_DigestUpdate(md, kCheckText, sizeof kCheckText - 1) && EVP_DigestFinal_ex(md, t, nullptr);
}

// A signature or block step failed: no retry is asked of the caller.
bool failed(BIO *b) {
    vnr_bio_clear_retry(b);
    return false;
}

// Puts the signature S || T after what the buffer holds.
bool sig_out(BIO *b) {
    BIO_OK_CTX *ctx = state_of(b);
    unsigned d = digest_size(ctx);
    if (d == 0) return failed(b);
    if (ctx->buf_len + 2 * d > kBlockData) return true;
    unsigned char *s = ctx->buf + ctx->buf_len;
    if (RAND_bytes_ex(nullptr, s, d, 0) <= 0 || !signature_digest(ctx->md, s, d, s + d)) return failed(b);
    ctx->buf_len += 2 * d;
    ctx->blockout = 1;
    ctx->sigio = 0;
    return true;
}

// Checks the signature once it has arrived.
bool sig_in(BIO *b) {
    BIO_OK_CTX *ctx = state_of(b);
    unsigned char t[kMaxDigest];
    unsigned d = digest_size(ctx);
    if (d == 0) return failed(b);
    if (ctx->buf_len - ctx->buf_off < 2 * d) return true;
    if (!signature_digest(ctx->md, ctx->buf + ctx->buf_off, d, t)) return failed(b);
    if (vnr::ct::mask_equal_bytes(t, ctx->buf + ctx->buf_off + d, d)) {
        ctx->sigio = 0;
        uint32_t used = ctx->buf_off + 2 * d;
        std::memmove(ctx->buf, ctx->buf + used, ctx->buf_len - used);
        ctx->buf_len -= used;
        ctx->buf_off = 0;
    } else {
        ctx->cont = 0;
    }
    return true;
}

// Closes the block being filled: its length in front, its digest after.
// A buffer holding more than a block (what a reader received, flushed)
// is refused: its digest would land past the buffer.
bool block_out(BIO *b) {
    BIO_OK_CTX *ctx = state_of(b);
    unsigned d = digest_size(ctx);
    if (d == 0) return failed(b);
    if (ctx->buf_len < kHeader || ctx->buf_len - kHeader > kBlockData) {
        VNR_RAISE(ERR_LIB_BIO, BIO_R_LENGTH_TOO_LONG);
        return failed(b);
    }
    uint32_t tl = ctx->buf_len - kHeader;
    vnr::store_be32(ctx->buf, tl);
    if (!EVP_DigestUpdate(ctx->md, ctx->buf + kHeader, tl)) return failed(b);
    if (!EVP_DigestFinal_ex(ctx->md, ctx->buf + ctx->buf_len, nullptr)) return failed(b);
    ctx->buf_len += d;
    ctx->blockout = 1;
    return true;
}

// Checks the block at the front of the buffer once it has arrived whole;
// on a match its data becomes deliverable.
bool block_in(BIO *b) {
    BIO_OK_CTX *ctx = state_of(b);
    unsigned char md[kMaxDigest];
    unsigned d = digest_size(ctx);
    if (d == 0) return failed(b);
    if (ctx->buf_len < kHeader) return true;
    uint32_t tl = vnr::load_be32(ctx->buf);
    if (tl > kBlockData) {
        // No writer makes such a block: the stream is corrupt.
        ctx->cont = 0;
        return true;
    }
    if (ctx->buf_len < tl + kHeader + d) return true;
    if (!EVP_DigestUpdate(ctx->md, ctx->buf + kHeader, tl)) return failed(b);
    if (!EVP_DigestFinal_ex(ctx->md, md, nullptr)) return failed(b);
    if (vnr::ct::mask_equal_bytes(md, ctx->buf + kHeader + tl, d)) {
        ctx->buf_off_save = tl + kHeader + d;
        ctx->buf_len_save = ctx->buf_len;
        ctx->buf_off = kHeader;
        ctx->buf_len = tl + kHeader;
        ctx->blockout = 1;
    } else {
        ctx->cont = 0;
    }
    return true;
}

// Passes a waiting block (or the signature) on.  1 when it is out, else the
// next transport's result (0 or less), with its retry state copied.
int pass_block(BIO *b, BIO_OK_CTX *ctx, BIO *next) {
    while (ctx->blockout && ctx->buf_len > ctx->buf_off) {
        int i = BIO_write(next, ctx->buf + ctx->buf_off, static_cast<int>(ctx->buf_len - ctx->buf_off));
        if (i <= 0) {
            BIO_copy_retry_from_next(b);
            if (!BIO_test_flags(b, BIO_FLAGS_SHOULD_RETRY)) ctx->cont = 0;
            return i;
        }
        ctx->buf_off += static_cast<uint32_t>(i);
    }
    ctx->blockout = 0;
    if (ctx->buf_len == ctx->buf_off) {
        ctx->buf_len = kHeader;
        ctx->buf_off = 0;
    }
    return 1;
}

int ok_write(BIO *b, const char *in, int inl) {
    if (inl <= 0) return inl;
    BIO_OK_CTX *ctx = state_of(b);
    BIO *next = BIO_next(b);
    if (!ctx || !next || !BIO_get_init(b) || !in) return 0;
    if (ctx->sigio && !sig_out(b)) return 0;

    const int total = inl;
    do {
        vnr_bio_clear_retry(b);
        int r = pass_block(b, ctx, next);
        if (r <= 0) return r;
        uint32_t room = kHeader + kBlockData - ctx->buf_len;
        uint32_t n = static_cast<uint32_t>(inl) > room ? room : static_cast<uint32_t>(inl);
        std::memcpy(ctx->buf + ctx->buf_len, in, n);
        ctx->buf_len += n;
        inl -= static_cast<int>(n);
        in += n;
        if (ctx->buf_len >= kHeader + kBlockData && !block_out(b)) return 0;
    } while (inl > 0);

    vnr_bio_clear_retry(b);
    BIO_copy_retry_from_next(b);
    return total;
}

int ok_read(BIO *b, char *out, int outl) {
    BIO_OK_CTX *ctx = state_of(b);
    BIO *next = BIO_next(b);
    if (!out || !ctx || !next || !BIO_get_init(b)) return 0;

    int ret = 0;
    while (outl > 0) {
        if (ctx->blockout) {
            uint32_t i = ctx->buf_len - ctx->buf_off;
            if (i > static_cast<uint32_t>(outl)) i = static_cast<uint32_t>(outl);
            std::memcpy(out, ctx->buf + ctx->buf_off, i);
            ret += static_cast<int>(i);
            out += i;
            outl -= static_cast<int>(i);
            ctx->buf_off += i;
            if (ctx->buf_len == ctx->buf_off) {
                // Bring what followed the block to the front.
                ctx->buf_off = 0;
                if (ctx->buf_len_save > ctx->buf_off_save) {
                    ctx->buf_len = ctx->buf_len_save - ctx->buf_off_save;
                    std::memmove(ctx->buf, ctx->buf + ctx->buf_off_save, ctx->buf_len);
                } else {
                    ctx->buf_len = 0;
                }
                ctx->buf_len_save = ctx->buf_off_save = 0;
                ctx->blockout = 0;
                // It may hold the next block whole already: check it before
                // reading, or the end of the next transport's data would
                // leave it undelivered.
                if (!ctx->sigio && ctx->cont > 0) {
                    if (!block_in(b)) return 0;
                    if (ctx->blockout) continue;
                }
            }
        }
        if (outl == 0 || ctx->cont <= 0) break;

        int i = BIO_read(next, ctx->buf + ctx->buf_len, static_cast<int>(kBufSize - ctx->buf_len));
        if (i <= 0) break;
        ctx->buf_len += static_cast<uint32_t>(i);

        if (ctx->sigio && !sig_in(b)) return 0;
        if (!ctx->sigio && ctx->cont > 0 && !block_in(b)) return 0;
        if (ctx->cont <= 0) break;
    }

    vnr_bio_clear_retry(b);
    BIO_copy_retry_from_next(b);
    return ret;
}

long ok_ctrl(BIO *b, int cmd, long num, void *ptr) {
    BIO_OK_CTX *ctx = state_of(b);
    if (!ctx) return 0;
    BIO *next = BIO_next(b);
    auto pass = [&]() -> long { return next ? BIO_ctrl(next, cmd, num, ptr) : 0; };
    long ret;
    switch (cmd) {
    case BIO_CTRL_RESET:
        ctx->buf_len = ctx->buf_off = 0;
        ctx->buf_len_save = ctx->buf_off_save = 0;
        ctx->cont = 1;
        ctx->finished = 0;
        ctx->blockout = 0;
        ctx->sigio = 1;
        return pass();
    case BIO_CTRL_EOF:
        if (ctx->cont <= 0) return 1;
        return pass();
    case BIO_CTRL_INFO:
        return ctx->cont;
    case BIO_CTRL_PENDING:
    case BIO_CTRL_WPENDING:
        if (ctx->blockout && ctx->buf_len > ctx->buf_off) return static_cast<long>(ctx->buf_len - ctx->buf_off);
        return pass();
    case BIO_CTRL_FLUSH: {
        if (!next) return 0;
        if (!ctx->blockout && ctx->buf_len > kHeader && !block_out(b)) return 0;
        int r = pass_block(b, ctx, next);
        if (r <= 0) {
            // The block stays for the next flush or write.
            return r;
        }
        ctx->finished = 1;
        ctx->buf_len = ctx->buf_off = 0;
        ctx->cont = 1;
        ret = pass();
        BIO_copy_retry_from_next(b);
        return ret;
    }
    case BIO_C_DO_STATE_MACHINE:
        return bio_pass_ctrl(b, cmd, num, ptr);
    case BIO_C_SET_MD:
        if (!EVP_DigestInit_ex(ctx->md, static_cast<const EVP_MD *>(ptr), nullptr)) return 0;
        BIO_set_init(b, 1);
        return 1;
    case BIO_C_GET_MD:
        if (!BIO_get_init(b)) return 0;
        *static_cast<const EVP_MD **>(ptr) = EVP_MD_CTX_get0_md(ctx->md);
        return 1;
    default:
        return pass();
    }
}

constexpr BIO_METHOD ok_method = {
    BIO_TYPE_RELIABLE, const_cast<char *>("reliable"), bio_write_via_int, ok_write, bio_read_via_int,
    ok_read, nullptr, nullptr, ok_ctrl, ok_new, ok_free, bio_pass_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_f_reliable(void) { return &ok_method; }
