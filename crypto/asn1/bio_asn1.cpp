// The "asn1" filter transport: every block written through it goes out as
// one primitive TLV (OCTET STRING by default), with caller callbacks that
// supply bytes to write before the first block and after the last (at
// flush).  The streaming encoder builds indefinite-length output on it.

#include "internal/asn1_local.h"

#include "internal/bio_local.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// Writing goes from kStart, through kPrefixCopy if there are prefix bytes, to kHeader, kHeaderCopy
// and kDataCopy, then back to kHeader for each further block. A flush leaves kHeader for
// kSuffixCopy or kDone. The state outlives the call, so a stalled write resumes where it stopped.
enum State { kStart, kPrefixCopy, kHeader, kHeaderCopy, kDataCopy, kSuffixCopy, kDone };

constexpr int kHeaderBufSize = 20;

struct BIO_ASN1_BUF_CTX {
    int state;
    unsigned char *buf;
    int bufsize;
    // Offset of the next header byte to send; nonzero only while a header is partly written.
    int bufpos;
    int buflen;
    // Content bytes still owed to the block whose header has been built.
    int copylen;
    int asn1_class;
    int asn1_tag;
    asn1_ps_func *prefix;
    asn1_ps_func *prefix_free;
    asn1_ps_func *suffix;
    asn1_ps_func *suffix_free;
    // The bytes supplied by the prefix or suffix callback; both use these fields, one after the
    // other.
    unsigned char *ex_buf;
    int ex_len;
    int ex_pos;
    void *ex_arg;
};

// Carries two function pointers through the single pointer argument of BIO_ctrl.
struct CallbackPair {
    asn1_ps_func *func;
    asn1_ps_func *free_func;
};

BIO_ASN1_BUF_CTX *ctx_of(BIO *b) { return static_cast<BIO_ASN1_BUF_CTX *>(BIO_get_data(b)); }

// The zeroed context starts with no callbacks and all positions at 0; the transport is marked
// initialised only once both allocations have succeeded.
int asn1_bio_create(BIO *b) {
    auto *ctx = static_cast<BIO_ASN1_BUF_CTX *>(VNR_zalloc(sizeof(BIO_ASN1_BUF_CTX)));
    if (ctx == nullptr) return 0;
    ctx->buf = static_cast<unsigned char *>(VNR_alloc(kHeaderBufSize));
    if (ctx->buf == nullptr) {
        VNR_free(ctx);
        return 0;
    }
    ctx->bufsize = kHeaderBufSize;
    ctx->asn1_class = V_ASN1_UNIVERSAL;
    ctx->asn1_tag = V_ASN1_OCTET_STRING;
    ctx->state = kStart;
    BIO_set_data(b, ctx);
    BIO_set_init(b, 1);
    return 1;
}

int asn1_bio_destroy(BIO *b) {
    if (b == nullptr) return 0;
    BIO_ASN1_BUF_CTX *ctx = ctx_of(b);
    if (ctx == nullptr) return 0;
    // The free callbacks run here even if flush_extra has already called them, so they must accept
    // a second call.
    if (ctx->prefix_free != nullptr) ctx->prefix_free(b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg);
    if (ctx->suffix_free != nullptr) ctx->suffix_free(b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg);
    VNR_free(ctx->buf);
    VNR_free(ctx);
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

// Writes the extra bytes; 1 when all went out, else the failing result.
int flush_extra(BIO *b, BIO *next, BIO_ASN1_BUF_CTX *ctx, asn1_ps_func *cleanup, State next_state) {
    // A short write keeps the rest for the next round: of 10 bytes with 4 taken, ex_len is 6 and
    // ex_pos 4. The cleanup and the state change come only after the last byte.
    while (ctx->ex_len > 0) {
        const int ret = BIO_write(next, ctx->ex_buf + ctx->ex_pos, ctx->ex_len);
        if (ret <= 0) return ret;
        ctx->ex_len -= ret;
        if (ctx->ex_len > 0)
            ctx->ex_pos += ret;
        else {
            if (cleanup != nullptr) cleanup(b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg);
            ctx->state = next_state;
            ctx->ex_pos = 0;
        }
    }
    return 1;
}

int asn1_bio_write(BIO *b, const char *in, int inl) {
    BIO_ASN1_BUF_CTX *ctx = b ? ctx_of(b) : nullptr;
    BIO *next = BIO_next(b);
    if (in == nullptr || inl < 0 || ctx == nullptr || next == nullptr) return 0;
    int wrlen = 0;
    int ret = -1;
    // The bytes of the caller's data written, else the last write's result.
    auto done = [&] {
        // The retry flags are taken over from the next transport, so that the caller can tell a
        // stall from a failure.
        BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
        BIO_copy_retry_from_next(b);
        return wrlen > 0 ? wrlen : ret;
    };
    for (;;) {
        switch (ctx->state) {
        case kStart:
            // Asked for once, before the first block. On failure the state stays kStart, so the
            // next write asks again.
            if (ctx->prefix != nullptr && !ctx->prefix(b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg)) {
                BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
                return -1;
            }
            ctx->state = ctx->ex_len > 0 ? kPrefixCopy : kHeader;
            break;
        case kPrefixCopy:
            ret = flush_extra(b, next, ctx, ctx->prefix_free, kHeader);
            if (ret <= 0) return done();
            break;
        case kHeader: {
            // The size of the whole TLV less its content is the header size: 200 content bytes in
            // an OCTET STRING encode to 203, which leaves 3.
            ctx->buflen = ASN1_encoded_size(0, inl, ctx->asn1_tag) - inl;
            if (ctx->buflen <= 0 || ctx->buflen > ctx->bufsize) return -1;
            unsigned char *p = ctx->buf;
            ASN1_write_header(&p, 0, inl, ctx->asn1_tag, ctx->asn1_class);
            ctx->copylen = inl;
            ctx->state = kHeaderCopy;
            break;
        }
        case kHeaderCopy:
            ret = BIO_write(next, ctx->buf + ctx->bufpos, ctx->buflen);
            if (ret <= 0) return done();
            ctx->buflen -= ret;
            if (ctx->buflen)
                ctx->bufpos += ret;
            else {
                ctx->bufpos = 0;
                ctx->state = kDataCopy;
            }
            break;
        case kDataCopy: {
            // The header has fixed the block's length, so no more than copylen may follow it. If
            // 60 of 100 bytes went out before a stall, 40 are owed; a next call with 70 finishes
            // the block with 40 and gives the other 30 a header of their own.
            const int wrmax = inl > ctx->copylen ? ctx->copylen : inl;
            ret = BIO_write(next, in, wrmax);
            if (ret <= 0) return done();
            wrlen += ret;
            ctx->copylen -= ret;
            in += ret;
            inl -= ret;
            // Set before the return below, because a flush can add the suffix only from kHeader,
            // between two blocks.
            if (ctx->copylen == 0) ctx->state = kHeader;
            if (inl == 0) return done();
            break;
        }
        // Once the suffix has begun no further block may follow, so writes are refused with 0.
        case kSuffixCopy:
        case kDone:
            BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
            return 0;
        }
    }
}

// Reading is passed through unchanged; no TLV is taken apart in this direction.
int asn1_bio_read(BIO *b, char *in, int inl) {
    BIO *next = BIO_next(b);
    return next ? BIO_read(next, in, inl) : 0;
}

int asn1_bio_puts(BIO *b, const char *str) {
    const size_t n = std::strlen(str);
    return asn1_bio_write(b, str, n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n));
}

int asn1_bio_gets(BIO *b, char *str, int size) {
    BIO *next = BIO_next(b);
    return next ? BIO_gets(next, str, size) : 0;
}

long asn1_bio_callback_ctrl(BIO *b, int cmd, BIO_info_cb fp) {
    BIO *next = BIO_next(b);
    return next ? BIO_callback_ctrl(next, cmd, fp) : 0;
}

long asn1_bio_ctrl(BIO *b, int cmd, long arg1, void *arg2) {
    BIO_ASN1_BUF_CTX *ctx = ctx_of(b);
    if (ctx == nullptr) return 0;
    BIO *next = BIO_next(b);
    // Valid only for the four prefix and suffix commands; the others use arg2 in their own way or
    // pass it on.
    auto *pair = static_cast<CallbackPair *>(arg2);
    switch (cmd) {
    case BIO_C_SET_PREFIX:
        ctx->prefix = pair->func;
        ctx->prefix_free = pair->free_func;
        return 1;
    case BIO_C_GET_PREFIX:
        pair->func = ctx->prefix;
        pair->free_func = ctx->prefix_free;
        return 1;
    case BIO_C_SET_SUFFIX:
        ctx->suffix = pair->func;
        ctx->suffix_free = pair->free_func;
        return 1;
    case BIO_C_GET_SUFFIX:
        pair->func = ctx->suffix;
        pair->free_func = ctx->suffix_free;
        return 1;
    case BIO_C_SET_EX_ARG:
        ctx->ex_arg = arg2;
        return 1;
    case BIO_C_GET_EX_ARG:
        *static_cast<void **>(arg2) = ctx->ex_arg;
        return 1;
    case BIO_CTRL_FLUSH: {
        if (next == nullptr) return 0;
        // The suffix is requested only between blocks. The three tests run in sequence, so one
        // flush can pass from here to kDone, and a partly sent suffix is continued by the next
        // flush.
        if (ctx->state == kHeader) {
            if (ctx->suffix != nullptr && !ctx->suffix(b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg)) {
                BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
                return 0;
            }
            ctx->state = ctx->ex_len > 0 ? kSuffixCopy : kDone;
        }
        if (ctx->state == kSuffixCopy) {
            const int ret = flush_extra(b, next, ctx, ctx->suffix_free, kDone);
            if (ret <= 0) return ret;
        }
        // The next transport is flushed only after the suffix is out. Before the first write, or
        // inside a block, the flush returns 0 and goes no further.
        if (ctx->state == kDone) return BIO_ctrl(next, cmd, arg1, arg2);
        BIO_clear_flags(b, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
        return 0;
    }
    default:
        return next ? BIO_ctrl(next, cmd, arg1, arg2) : 0;
    }
}

constexpr BIO_METHOD asn1_filter_method = {
    BIO_TYPE_ASN1, const_cast<char *>("asn1"), bio_write_via_int, asn1_bio_write, bio_read_via_int,
    asn1_bio_read, asn1_bio_puts, asn1_bio_gets, asn1_bio_ctrl, asn1_bio_create, asn1_bio_destroy,
    asn1_bio_callback_ctrl, nullptr, nullptr,
};

// The pair may live on the stack because the control copies both pointers before it returns.
int set_pair(BIO *b, int cmd, asn1_ps_func *func, asn1_ps_func *free_func) {
    CallbackPair pair{func, free_func};
    return static_cast<int>(BIO_ctrl(b, cmd, 0, &pair));
}

int get_pair(BIO *b, int cmd, asn1_ps_func **func, asn1_ps_func **free_func) {
    CallbackPair pair{nullptr, nullptr};
    const int ret = static_cast<int>(BIO_ctrl(b, cmd, 0, &pair));
    // On failure the caller's two pointers are left untouched.
    if (ret > 0) {
        *func = pair.func;
        *free_func = pair.free_func;
    }
    return ret;
}

}  // namespace

extern "C" {

const BIO_METHOD *BIO_f_asn1(void) { return &asn1_filter_method; }

// Has to be set before the first write, since the prefix is requested only in kStart.
int BIO_asn1_filter_set_prefix(BIO *b, asn1_ps_func *prefix, asn1_ps_func *prefix_free) {
    return set_pair(b, BIO_C_SET_PREFIX, prefix, prefix_free);
}

int BIO_asn1_filter_get_prefix(BIO *b, asn1_ps_func **pprefix, asn1_ps_func **pprefix_free) {
    return get_pair(b, BIO_C_GET_PREFIX, pprefix, pprefix_free);
}

int BIO_asn1_filter_set_suffix(BIO *b, asn1_ps_func *suffix, asn1_ps_func *suffix_free) {
    return set_pair(b, BIO_C_SET_SUFFIX, suffix, suffix_free);
}

int BIO_asn1_filter_get_suffix(BIO *b, asn1_ps_func **psuffix, asn1_ps_func **psuffix_free) {
    return get_pair(b, BIO_C_GET_SUFFIX, psuffix, psuffix_free);
}

}  // extern "C"
