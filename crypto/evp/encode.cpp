// Base64 (RFC 4648, section 4): the block step in both directions, and the
// incremental encoder and decoder over EVP_ENCODE_CTX.  The encoder writes
// lines of ctx->length input bytes (48: 64 characters) straight from the
// caller's input; only the head and tail of a call pass through the context.
// The decoder gathers data characters into blocks of 64 and decodes each in
// one step; 64 data characters that start a block in the input (a whole PEM
// line) are decoded from the input directly.

#include "internal/evp_encode.h"

#include "dravik/ui.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kSrpAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";

// Decode classes beside the values 0 to 63.
constexpr uint8_t kWs = 0xE0;     // tab, space
constexpr uint8_t kEoln = 0xF0;   // line feed
constexpr uint8_t kCr = 0xF1;     // carriage return
constexpr uint8_t kEof = 0xF2;    // '-': end of data
constexpr uint8_t kError = 0xFF;

struct decode_table {
    uint8_t v[128];
};

constexpr decode_table make_table(const char *alphabet) {
    decode_table t{};
    for (auto &c : t.v) c = kError;
    for (int i = 0; i < 64; ++i) t.v[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
    t.v[static_cast<unsigned char>('=')] = 0;  // a data character to the tables; padding is seen by the character itself
    t.v[static_cast<unsigned char>('\t')] = kWs;
    t.v[static_cast<unsigned char>(' ')] = kWs;
    t.v[static_cast<unsigned char>('\n')] = kEoln;
    t.v[static_cast<unsigned char>('\r')] = kCr;
    t.v[static_cast<unsigned char>('-')] = kEof;
    return t;
}

constexpr decode_table kStdTable = make_table(kStdAlphabet);
constexpr decode_table kSrpTable = make_table(kSrpAlphabet);

inline bool srp(const EVP_ENCODE_CTX *ctx) {
    return ctx != nullptr && (ctx->flags & EVP_ENCODE_CTX_USE_SRP_ALPHABET) != 0;
}

inline uint8_t conv(const decode_table &t, unsigned char c) { return c < 128 ? t.v[c] : kError; }
inline bool is_data(uint8_t v) { return v < 64; }
inline bool is_non_data(uint8_t v) { return v >= kWs && v != kError; }

// Encodes n bytes (n >= 0) and writes a zero byte after the characters;
// returns the number of characters.
int encode_block(const EVP_ENCODE_CTX *ctx, unsigned char *t, const unsigned char *f, int n) {
    const char *a = srp(ctx) ? kSrpAlphabet : kStdAlphabet;
    int ret = 0;
    for (; n >= 3; n -= 3, f += 3, t += 4, ret += 4) {
        uint32_t l = (uint32_t{f[0]} << 16) | (uint32_t{f[1]} << 8) | f[2];
        t[0] = a[(l >> 18) & 63];
        t[1] = a[(l >> 12) & 63];
        t[2] = a[(l >> 6) & 63];
        t[3] = a[l & 63];
    }
    if (n > 0) {
        uint32_t l = uint32_t{f[0]} << 16;
        if (n == 2) l |= uint32_t{f[1]} << 8;
        t[0] = a[(l >> 18) & 63];
        t[1] = a[(l >> 12) & 63];
        t[2] = n == 2 ? a[(l >> 6) & 63] : '=';
        t[3] = '=';
        t += 4;
        ret += 4;
    }
    *t = 0;
    return ret;
}

// The decode table with the padding character and every byte of 128 or
// more in the error class: a character has a value below 64 in it only when
// it is a data character other than padding.
struct strict_table {
    uint8_t v[256];
};

constexpr strict_table make_strict(const decode_table &t) {
    strict_table s{};
    for (int i = 0; i < 256; ++i) s.v[i] = i < 128 ? t.v[i] : kError;
    s.v[static_cast<unsigned char>('=')] = kError;
    return s;
}

constexpr strict_table kStdStrict = make_strict(kStdTable);
constexpr strict_table kSrpStrict = make_strict(kSrpTable);

// Decodes the 64 characters at f into 48 bytes at out when all of them are
// data characters other than padding; false (out untouched) otherwise.
bool decode_whole_block(const strict_table &t, unsigned char *out, const unsigned char *f) {
    unsigned char tmp[48];
    // The block may be part of a key's DER.
    vnr_wipe_guard wipe(tmp, sizeof tmp);
    unsigned bad = 0;
    for (int i = 0, o = 0; i < 64; i += 4, o += 3) {
        const uint8_t a = t.v[f[i]], b = t.v[f[i + 1]], c = t.v[f[i + 2]], d = t.v[f[i + 3]];
        bad |= a | b | c | d;
        const uint32_t l = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
        tmp[o] = static_cast<unsigned char>(l >> 16);
        tmp[o + 1] = static_cast<unsigned char>(l >> 8);
        tmp[o + 2] = static_cast<unsigned char>(l);
    }
    if (bad & 0xC0) return false;
    std::memcpy(out, tmp, sizeof tmp);
    return true;
}

}  // namespace

extern "C" {

EVP_ENCODE_CTX *EVP_ENCODE_CTX_new(void) {
    return static_cast<EVP_ENCODE_CTX *>(VNR_zalloc(sizeof(EVP_ENCODE_CTX)));
}

// The buffer may hold part of a key's text: wiped with the context.
void EVP_ENCODE_CTX_free(EVP_ENCODE_CTX *ctx) { VNR_clear_free(ctx, sizeof(*ctx)); }

int EVP_ENCODE_CTX_copy(EVP_ENCODE_CTX *dctx, const EVP_ENCODE_CTX *sctx) {
    std::memcpy(dctx, sctx, sizeof(*dctx));
    return 1;
}

int EVP_ENCODE_CTX_num(EVP_ENCODE_CTX *ctx) { return ctx->num; }

void evp_encode_ctx_set_flags(EVP_ENCODE_CTX *ctx, unsigned int flags) { ctx->flags = flags; }

void EVP_EncodeInit(EVP_ENCODE_CTX *ctx) {
    ctx->length = 48;
    ctx->num = 0;
    ctx->line_num = 0;
    ctx->flags = 0;
}

int EVP_EncodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    *outl = 0;
    if (inl <= 0) return 0;
    // A context not prepared by EVP_EncodeInit (a line length of 0 would
    // never advance; one above the buffer would overrun it).
    if (ctx->length < 1 || ctx->length > static_cast<int>(sizeof(ctx->enc_data)) || ctx->num < 0 ||
        ctx->num >= ctx->length)
        VELNOR_internal_failure("EVP_EncodeUpdate: context not prepared for encoding", __FILE__, __LINE__);
    const bool newline = (ctx->flags & EVP_ENCODE_CTX_NO_NEWLINES) == 0;
    if (ctx->length - ctx->num > inl) {
        std::memcpy(&ctx->enc_data[ctx->num], in, static_cast<size_t>(inl));
        ctx->num += inl;
        return 1;
    }
    int64_t total = 0;
    if (ctx->num != 0) {
        int i = ctx->length - ctx->num;
        std::memcpy(&ctx->enc_data[ctx->num], in, static_cast<size_t>(i));
        in += i;
        inl -= i;
        int j = encode_block(ctx, out, ctx->enc_data, ctx->length);
        ctx->num = 0;
        out += j;
        total = j;
        if (newline) {
            *out++ = '\n';
            ++total;
        }
        *out = 0;
    }
    while (inl >= ctx->length) {
        // Four characters per three bytes and a newline per line.
        int64_t line = 4 * ((ctx->length + 2) / 3) + (newline ? 1 : 0);
        if (total + line > INT_MAX) {
            *outl = 0;
            return 0;
        }
        int j = encode_block(ctx, out, in, ctx->length);
        in += ctx->length;
        inl -= ctx->length;
        out += j;
        total += j;
        if (newline) {
            *out++ = '\n';
            ++total;
        }
        *out = 0;
    }
    if (inl != 0) std::memcpy(ctx->enc_data, in, static_cast<size_t>(inl));
    ctx->num = inl;
    *outl = static_cast<int>(total);
    return 1;
}

void EVP_EncodeFinal(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl) {
    int ret = 0;
    if (ctx->num > 0 && ctx->num <= static_cast<int>(sizeof(ctx->enc_data))) {
        ret = encode_block(ctx, out, ctx->enc_data, ctx->num);
        if ((ctx->flags & EVP_ENCODE_CTX_NO_NEWLINES) == 0) out[ret++] = '\n';
        out[ret] = 0;
    }
    ctx->num = 0;
    *outl = ret;
}

int EVP_EncodeBlock(unsigned char *t, const unsigned char *f, int n) {
    if (n <= 0) {
        *t = 0;
        return 0;
    }
    return encode_block(nullptr, t, f, n);
}

void EVP_DecodeInit(EVP_ENCODE_CTX *ctx) {
    ctx->num = 0;
    ctx->length = 0;
    ctx->line_num = 0;
    ctx->flags = 0;
}

int evp_decodeblock_int(EVP_ENCODE_CTX *ctx, unsigned char *t, const unsigned char *f, int n, int eof) {
    if (eof < -1 || eof > 2 || n < 0) return -1;
    const decode_table &table = srp(ctx) ? kSrpTable : kStdTable;
    while (n > 0 && conv(table, *f) == kWs) {
        ++f;
        --n;
    }
    while (n > 3 && is_non_data(conv(table, f[n - 1]))) --n;
    if (n % 4 != 0) return -1;
    if (n == 0) return 0;
    int ret = 0;
    for (int i = 0; i < n; i += 4) {
        uint8_t a = conv(table, f[i]), b = conv(table, f[i + 1]), c = conv(table, f[i + 2]), d = conv(table, f[i + 3]);
        if ((a | b | c | d) & 0xC0) return -1;
        uint32_t l = (uint32_t{a} << 18) | (uint32_t{b} << 12) | (uint32_t{c} << 6) | d;
        unsigned char tmp[3] = {static_cast<unsigned char>(l >> 16), static_cast<unsigned char>(l >> 8),
                                static_cast<unsigned char>(l)};
        int take = 3;
        if (i + 4 == n) {
            int pad = eof;
            if (pad == -1) pad = (f[i + 2] == '=') + (f[i + 3] == '=');
            take = 3 - pad;
        }
        std::memcpy(t, tmp, static_cast<size_t>(take));
        t += take;
        ret += take;
    }
    return ret;
}

int EVP_DecodeBlock(unsigned char *t, const unsigned char *f, int n) { return evp_decodeblock_int(nullptr, t, f, n, 0); }

int EVP_DecodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    int n = ctx->num;
    unsigned char *d = ctx->enc_data;
    *outl = 0;
    // The buffer holds at most 64 characters (a context not prepared by
    // EVP_DecodeInit fails rather than overrunning it).
    if (n < 0 || n > 64) return -1;
    int eof = 0;
    if (n > 0 && d[n - 1] == '=') {
        ++eof;
        if (n > 1 && d[n - 2] == '=') ++eof;
    }
    if (inl <= 0) return 0;  // an empty piece: the end of the input
    const decode_table &table = srp(ctx) ? kSrpTable : kStdTable;
    const strict_table &strict = srp(ctx) ? kSrpStrict : kStdStrict;
    int ret = 0;
    bool seen_eof = false;
    // The bytes written so far and the characters kept, on every exit.
    vnr::scope_exit keep_state([&] {
        *outl = ret;
        ctx->num = n;
    });
    for (int i = 0; i < inl; ++i) {
        // An empty buffer before 64 data characters with no padding among
        // them (a whole PEM line): decoded straight from the input, as the
        // buffer would be once they were gathered.
        if (n == 0 && eof == 0 && inl - i >= 64 && decode_whole_block(strict, out, in + i)) {
            out += 48;
            ret += 48;
            i += 63;
            continue;
        }
        unsigned char c = in[i];
        uint8_t v = conv(table, c);
        if (v == kError) return -1;
        if (c == '=') {
            ++eof;
        } else if (eof > 0 && is_data(v)) {
            return -1;  // data after padding
        }
        if (eof > 2) return -1;
        if (v == kEof) {
            seen_eof = true;
            break;
        }
        if (is_data(v)) d[n++] = c;
        if (n == 64) {
            int len = evp_decodeblock_int(ctx, out, d, n, eof);
            n = 0;
            if (len < 0) return -1;
            ret += len;
            out += len;
        }
    }
    if (n > 0 && n % 4 == 0) {
        int len = evp_decodeblock_int(ctx, out, d, n, eof);
        n = 0;
        if (len < 0) return -1;
        ret += len;
    } else if (n % 4 != 0 && seen_eof) {
        return -1;  // an incomplete group at the end of the data
    }
    return (seen_eof || (n == 0 && eof > 0)) ? 0 : 1;
}

int EVP_DecodeFinal(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl) {
    *outl = 0;
    if (ctx->num == 0) return 1;
    if (ctx->num < 0 || ctx->num > 64) return -1;
    int i = evp_decodeblock_int(ctx, out, ctx->enc_data, ctx->num, -1);
    if (i < 0) return -1;
    ctx->num = 0;
    *outl = i;
    return 1;
}

}  // extern "C"
