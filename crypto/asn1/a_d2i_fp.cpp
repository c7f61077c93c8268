// Reading one DER (or BER indefinite-length) object from a transport, and
// decoding it.
//
// Headers are read exactly as far as the header goes (the first two bytes
// at once, the rest as the first ones announce them), so that
// nothing behind the object is taken from the transport: the next read on
// the same transport starts at the next object.  A length field is never
// trusted for one allocation: the contents of each object grow in chunks
// that double from 16 KiB, each filled by reads before the next is
// allocated.  The chunk limit starts again at 16 KiB for every object: were
// it carried over, a run of small objects inside an indefinite-length one
// would double it up to 1 GiB, and the next false length claim would grow
// the buffer by that much on a few bytes of input.

#include "internal/asn1_local.h"

#include "dravik/buffer.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <climits>
#include <cstring>

namespace {

constexpr size_t kHeaderMax = 2 + 6 + 1 + 126;  // identifier, tag octets, length octets
constexpr size_t kFirstChunk = 16384;
constexpr size_t kChunkCap = 1073741823;        // 2^30 - 1

// Grows the buffer to n bytes; raises "BUF lib" on failure.
bool grow(BUF_MEM *b, size_t n) {
    if (BUF_MEM_grow_clean(b, n) == 0 && n != 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_BUF_LIB, false);
    return true;
}

// Reads exactly n bytes to the end of the buffer.  Returns 1 when they came,
// 0 at the end of the stream before the first byte (nothing read), -1 on a
// read error or a stream ending after the first byte.
int read_exact(BIO *in, BUF_MEM *b, size_t *len, size_t n) {
    if (!grow(b, *len + n)) return -1;
    size_t got = 0;
    while (got < n) {
        const size_t ask = n - got > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : n - got;
        const int r = BIO_read(in, b->data + *len + got, static_cast<int>(ask));
        if (r <= 0) return got == 0 && r == 0 ? 0 : -1;
        got += static_cast<size_t>(r);
    }
    *len += n;
    return 1;
}

// Reads one header's bytes; 1 read, 0 end of stream before it, -1 failure.
// Every header has at least two bytes (an identifier and a length octet),
// so the first two come in one read: a read through a provider's core
// transport passes several layers, and nothing behind the object is taken.
int read_header(BIO *in, BUF_MEM *b, size_t *len) {
    const size_t start = *len;
    int r = read_exact(in, b, len, 2);
    if (r <= 0) {
        // A read error, or a stream ending after one byte, is "not enough
        // data"; a clean end before a header has no reason of its own.
        if (r < 0) VNR_RAISE(ERR_LIB_ASN1, ASN1_R_NOT_ENOUGH_DATA);
        return r;
    }
    auto byte_at = [&](size_t i) { return static_cast<unsigned char>(b->data[i]); };
    // The rest of the header: false when the stream ends inside it.
    auto read_rest = [&] {
        if ((byte_at(start) & 0x1F) == 0x1F) {
            // High tag number form: the second byte was the first
            // continuation octet; more follow while bit 8 is set, then the
            // first length octet.
            while (byte_at(*len - 1) & 0x80)
                if (*len - start >= 7 || read_exact(in, b, len, 1) != 1) return false;
            if (read_exact(in, b, len, 1) != 1) return false;
        }
        const unsigned char l0 = byte_at(*len - 1);
        if (l0 > 0x80) {
            const size_t n = l0 & 0x7F;
            if (*len - start + n > kHeaderMax || read_exact(in, b, len, n) != 1) return false;
        }
        return true;
    };
    if (!read_rest()) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_NOT_ENOUGH_DATA, -1);
    return 1;
}

}  // namespace

extern "C" {

int asn1_d2i_read_bio(BIO *in, BUF_MEM **pb) {
    vnr::handle<BUF_MEM, BUF_MEM_destroy> owner(BUF_MEM_create());
    BUF_MEM *b = owner.get();
    if (b == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_BUF_LIB, -1);
    // Room for the longest header from the start (emptied again): the
    // header's bytes and a short object's contents then need no move to a
    // larger buffer.
    if (!grow(b, kHeaderMax + 1) || !grow(b, 0)) return -1;
    ERR_place_mark();
    vnr::scope_exit drop_mark([] { ERR_drop_mark(); });
    size_t len = 0;  // bytes held
    size_t off = 0;  // bytes parsed (headers and contents)
    uint32_t eos = 0;
    for (;;) {
        const int hr = read_header(in, b, &len);
        if (hr == 0 && off > 0) VNR_RAISE(ERR_LIB_ASN1, ASN1_R_NOT_ENOUGH_DATA);  // inside an object
        if (hr <= 0) return -1;
        // The header parser wants one byte beyond a long-form length;
        // a zeroed slack byte stands there (it is not part of the data).
        if (!grow(b, len + 1)) return -1;
        b->length = static_cast<uint32_t>(len);
        const unsigned char *q = reinterpret_cast<const unsigned char *>(b->data) + off;
        const unsigned char *p = q;
        long slen;
        int tag, xclass;
        // The header's bytes are all held (read_header read exactly them),
        // and its parser reads no further: it is given the whole range, so
        // that contents not read yet raise no "too long" to be unwound for
        // every object.  Only a length near the range's end still does.
        const int inf = ASN1_get_object(&p, &slen, &tag, &xclass, LONG_MAX);
        if (inf & ASN1_HDR_ERROR) {
            // The contents are not read yet, so "too long" is expected.
            const uint32_t e = ERR_peek_newest_code();
            if (vnr_err_code_lib(e) != ERR_LIB_ASN1 || vnr_err_code_reason(e) != ASN1_R_TOO_LONG) return -1;
            ERR_unwind_to_mark();
            ERR_place_mark();
        }
        off += static_cast<size_t>(p - q);
        if (inf & ASN1_HDR_INDEFINITE) {
            if (eos == UINT32_MAX) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG, -1);
            eos++;
            continue;
        }
        if (eos > 0 && slen == 0 && tag == V_ASN1_EOC && xclass == V_ASN1_UNIVERSAL) {
            if (--eos == 0) break;
            continue;
        }
        // Definite length: the contents follow, in growing chunks.
        if (slen < 0 || static_cast<unsigned long>(slen) > static_cast<unsigned long>(INT_MAX) ||
            off + static_cast<size_t>(slen) > static_cast<size_t>(INT_MAX)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LONG, -1);
        }
        size_t want = static_cast<size_t>(slen);
        size_t chunk_max = kFirstChunk;
        while (want > 0) {
            const size_t chunk = want < chunk_max ? want : chunk_max;
            if (read_exact(in, b, &len, chunk) != 1) {
                VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_NOT_ENOUGH_DATA, -1);
            }
            want -= chunk;
            if (chunk_max < kChunkCap) chunk_max = chunk_max * 2 > kChunkCap ? kChunkCap : chunk_max * 2;
        }
        off += static_cast<size_t>(slen);
        if (eos == 0) break;
    }
    if (off > static_cast<size_t>(INT_MAX)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_TOO_LONG, -1);
    *pb = owner.release();
    return static_cast<int>(off);
}

ASN1_VALUE *ASN1_item_decode_bio_ex(const ASN1_ITEM_DESC *it, BIO *in, ASN1_VALUE **x, VNR_LIB_CTX *libctx,
                                    const char *propq) {
    if (in == nullptr) return nullptr;
    BUF_MEM *b = nullptr;
    const int len = asn1_d2i_read_bio(in, &b);
    if (len < 0) return nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(b->data);
    ASN1_VALUE *ret = ASN1_item_decode_ex(x, &p, len, it, libctx, propq);
    BUF_MEM_destroy(b);
    return ret;
}

ASN1_VALUE *ASN1_item_decode_bio(const ASN1_ITEM_DESC *it, BIO *in, ASN1_VALUE **x) {
    return ASN1_item_decode_bio_ex(it, in, x, nullptr, nullptr);
}

void *ASN1_decode_bio_legacy(void *xnew, d2i_of_void *d2i, BIO *in, void **x) {
    (void)xnew;
    BUF_MEM *b = nullptr;
    const int len = asn1_d2i_read_bio(in, &b);
    if (len < 0) return nullptr;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(b->data);
    void *ret = d2i(x, &p, len);
    BUF_MEM_destroy(b);
    return ret;
}

// Writes all of buf; 1 when everything went out.
static int write_all(BIO *out, const unsigned char *buf, int n) {
    int j = 0;
    for (;;) {
        const int i = BIO_write(out, buf + j, n);
        if (i == n) return 1;
        if (i <= 0) return 0;
        j += i;
        n -= i;
    }
}

int ASN1_item_i2d_bio(const ASN1_ITEM_DESC *it, BIO *out, const void *x) {
    unsigned char *b = nullptr;
    const int n = ASN1_item_encode(static_cast<const ASN1_VALUE *>(x), &b, it);
    if (b == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    const int ret = write_all(out, b, n);
    VNR_free(b);
    return ret;
}

BIO *ASN1_item_i2d_mem_bio(const ASN1_ITEM_DESC *it, const ASN1_VALUE *val) {
    if (it == nullptr || val == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    BIO *res = BIO_new(BIO_mem_method());
    if (res == nullptr) return nullptr;
    if (ASN1_item_i2d_bio(it, res, val) <= 0) {
        BIO_free(res);
        return nullptr;
    }
    return res;
}

int ASN1_encode_bio_legacy(i2d_of_void *i2d, BIO *out, const void *x) {
    const int n = i2d(x, nullptr);
    if (n <= 0) return 0;
    auto *b = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(n)));
    if (b == nullptr) return 0;
    unsigned char *p = b;
    i2d(x, &p);
    const int ret = write_all(out, b, n);
    VNR_free(b);
    return ret;
}

}  // extern "C"
