// The memory transport: written bytes stay in a growable buffer and are
// read back in order; the read-only form reads a caller's bytes in place.

#include "internal/bio_mem.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// Up to this length a growing transport's allocation grows geometrically:
// fourfold below kFourfoldLimit, twofold above.
constexpr size_t kDoublingLimit = 0x20000000;
constexpr size_t kFourfoldLimit = 0x800000;
// The largest allocation the doubling may reach (the buffer's own limit).
constexpr size_t kLargestAllocation = 0x5FFFFFFC;

bool read_only(const BIO *b) { return (b->flags & BIO_FLAGS_MEM_RDONLY) != 0; }

BUF_MEM *current(BIO *b) {
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    return read_only(b) ? bb->buf : &bb->readp;
}

// The record the current one is measured against: the first description
// of a read-only transport, the buffer's contents of a writable one.
BUF_MEM other(BIO *b) {
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    if (read_only(b)) return bb->readp;
    BUF_MEM v = *bb->buf;
    if (v.data) {
        v.data += bb->base;
        v.length -= static_cast<uint32_t>(bb->base);
        v.capacity -= static_cast<uint32_t>(bb->base);
    }
    return v;
}

// Drops the bytes read so far from a writable transport's buffer; with
// `move` (or once they are at least as many as the unread bytes, so that
// each byte moved was paid for by a byte read) the unread bytes are moved
// to the start of the buffer.
void compact(BIO *b, bool move) {
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    if (!b->init || !bb->buf->data) return;
    bb->base = static_cast<size_t>(bb->readp.data - bb->buf->data);
    if (bb->base == 0 || (!move && bb->base < bb->readp.length)) return;
    std::memmove(bb->buf->data, bb->readp.data, bb->readp.length);
    bb->buf->length = bb->readp.length;
    bb->readp.data = bb->buf->data;
    bb->readp.capacity = bb->buf->capacity;
    bb->base = 0;
}

int mem_init_with_flags(BIO *b, uint32_t flags) {
    auto *bb = static_cast<BIO_BUF_MEM *>(VNR_zalloc(sizeof(BIO_BUF_MEM)));
    if (!bb) return 0;
    bb->buf = BUF_MEM_create_with_flags(flags);
    if (!bb->buf) {
        VNR_free(bb);
        return 0;
    }
    bb->readp = *bb->buf;
    b->shutdown = 1;
    b->init = 1;
    b->num = -1;
    b->ptr = bb;
    return 1;
}

int mem_new(BIO *b) { return mem_init_with_flags(b, 0); }
int secure_mem_new(BIO *b) { return mem_init_with_flags(b, BUF_MEM_SECURE); }

void mem_buf_release(BIO *b) {
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    if (b->shutdown && b->init && bb && bb->buf) {
        if (read_only(b)) bb->buf->data = nullptr;
        BUF_MEM_destroy(bb->buf);
    }
    if (bb) bb->buf = nullptr;
}

int mem_free(BIO *b) {
    if (!b) return 0;
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    mem_buf_release(b);
    if (bb) {
        VNR_free(bb);
    }
    b->ptr = nullptr;
    return 1;
}

int mem_read(BIO *b, char *out, int outl) { return vnr_bio_mem_read_in(b, out, outl); }

}  // namespace

// Every write that does not simply append within the allocation, and
// every refusal (raised on behalf of the method's write, mem_write).
int vnr_bio_mem_write_other(BIO *b, const char *in, int inl) {
    if (read_only(b)) {
        VNR_BIO_RAISE_FOR("mem_write", BIO_R_WRITE_TO_READ_ONLY_BIO);
        return -1;
    }
    vnr_bio_clear_retry(b);
    if (inl == 0) return 0;
    if (!in) {
        VNR_BIO_RAISE_FOR("mem_write", ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    BUF_MEM *buf = bb->buf;
    size_t unread = bb->readp.length;
    // A reader that lags behind does not make every write move everything
    // it has not read yet: see compact().
    compact(b, false);
    size_t off = bb->base;
    size_t start = off + unread;
    size_t need = start + static_cast<size_t>(inl);
    size_t kept = unread + static_cast<size_t>(inl);
    if (start == buf->length && need <= buf->capacity) {
        // Appending within the allocation: the new bytes are copied in
        // below, so they need no zeroing first.
        buf->length = static_cast<uint32_t>(need);
    } else if (start == buf->length && buf->data && !(buf->flags & BUF_MEM_SECURE) && kept <= kDoublingLimit) {
        // Appending past it.  (A secure buffer keeps the buffer's own
        // growth: the secure heap is small.)  A new allocation takes only
        // the unread bytes; the old one is wiped and freed.  The allocation
        // grows fourfold while small and at least doubles after that, so a
        // transport written in small pieces copies (and wipes) each byte a
        // bounded number of times as it grows; the fourfold steps also keep
        // the blocks given up on the way small enough beside the last one
        // that the C library reuses their memory for the next transport
        // rather than returning it to the system and faulting it in again.
        size_t cap = buf->capacity;
        size_t ncap = cap < kFourfoldLimit ? 4 * cap : 2 * cap;
        if (ncap < kept) ncap = kept + kept / 3;
        if (ncap > kLargestAllocation) ncap = kept;
        auto *p = static_cast<char *>(VNR_alloc(ncap));
        if (!p) return -1;
        std::memcpy(p, bb->readp.data, unread);
        VNR_clear_free(buf->data, cap);
        buf->data = p;
        buf->capacity = static_cast<uint32_t>(ncap);
        buf->length = static_cast<uint32_t>(kept);
        off = 0;
        bb->base = 0;
        start = unread;
    } else if (BUF_MEM_grow_clean(buf, need) == 0) {
        return -1;
    }
    std::memcpy(bb->buf->data + start, in, static_cast<size_t>(inl));
    bb->readp.data = bb->buf->data + off;
    bb->readp.length = static_cast<uint32_t>(kept);
    bb->readp.capacity = bb->buf->capacity - static_cast<uint32_t>(off);
    bb->readp.flags = bb->buf->flags;
    return inl;
}

namespace {

int mem_write(BIO *b, const char *in, int inl) { return vnr_bio_mem_write_in(b, in, inl); }

// The size_t forms, calling the int ones directly.
int mem_write_ex(BIO *b, const char *data, size_t dlen, size_t *written) {
    int ret = mem_write(b, data, dlen > INT_MAX ? INT_MAX : static_cast<int>(dlen));
    *written = ret > 0 ? static_cast<size_t>(ret) : 0;
    return ret > 0 ? 1 : ret;
}

int mem_read_ex(BIO *b, char *data, size_t dlen, size_t *readbytes) {
    int ret = mem_read(b, data, dlen > INT_MAX ? INT_MAX : static_cast<int>(dlen));
    *readbytes = ret > 0 ? static_cast<size_t>(ret) : 0;
    return ret > 0 ? 1 : ret;
}

int mem_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    return mem_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

int mem_gets(BIO *b, char *buf, int size) {
    BUF_MEM *cur = current(b);
    vnr_bio_clear_retry(b);
    long limit = static_cast<long>(size) - 1;
    if (static_cast<size_t>(limit > 0 ? limit : 0) > cur->length) limit = static_cast<long>(cur->length);
    if (limit <= 0) {
        if (size > 0 && buf) *buf = '\0';
        return 0;
    }
    int count = static_cast<int>(limit);
    const void *nl = std::memchr(cur->data, '\n', static_cast<size_t>(limit));
    if (nl) count = static_cast<int>(static_cast<const char *>(nl) - cur->data) + 1;
    int ret = mem_read(b, buf, count);
    if (ret > 0) buf[ret] = '\0';
    return ret;
}

long mem_ctrl(BIO *b, int cmd, long num, void *ptr) {
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    BUF_MEM *cur = current(b);
    BUF_MEM oth = other(b);
    long off = cur->data == oth.data ? 0 : static_cast<long>(cur->data - oth.data);
    long remain = static_cast<long>(cur->length);
    switch (cmd) {
    case BIO_CTRL_RESET:
        if (bb->buf->data) {
            if (!read_only(b)) {
                if (!(b->flags & BIO_FLAGS_NONCLEAR_RST)) {
                    std::memset(bb->buf->data, 0, bb->buf->capacity);
                    bb->buf->length = 0;
                    bb->base = 0;
                }
                bb->readp = other(b);
            } else {
                *bb->buf = bb->readp;
            }
        }
        return 1;
    case BIO_CTRL_EOF:
        return remain == 0 ? 1 : 0;
    case BIO_CTRL_INFO:
        if (ptr) *static_cast<char **>(ptr) = cur->data;
        return remain;
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_CTRL_PENDING:
        return remain;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    case BIO_C_SET_BUF_MEM:
        if (!ptr) return 0;
        mem_buf_release(b);
        b->shutdown = static_cast<int>(num);
        bb->buf = static_cast<BUF_MEM *>(ptr);
        bb->base = 0;
        bb->readp = *bb->buf;
        return 1;
    case BIO_C_GET_BUF_MEM_PTR:
        if (ptr) {
            if (!read_only(b)) compact(b, true);
            *static_cast<BUF_MEM **>(ptr) = bb->buf;
        }
        return 1;
    case BIO_C_FILE_SEEK:
        if (num < 0 || num > off + remain) return -1;
        cur->data = oth.data + num;
        cur->length = oth.length - static_cast<uint32_t>(num);
        cur->capacity = oth.capacity - static_cast<uint32_t>(num);
        return num;
    case BIO_C_SET_BUF_MEM_EOF_RETURN:
        b->num = static_cast<int>(num);
        return 1;
    case BIO_C_FILE_TELL:
        return off;
    default:
        return 0;
    }
}

}  // namespace

constexpr BIO_METHOD vnr_bio_mem_method = {
    BIO_TYPE_MEM, const_cast<char *>("memory buffer"), mem_write_ex, mem_write,
    mem_read_ex, mem_read, mem_puts, mem_gets, mem_ctrl, mem_new, mem_free,
    nullptr, nullptr, nullptr,
};

constexpr BIO_METHOD vnr_bio_secure_mem_method = {
    BIO_TYPE_MEM, const_cast<char *>("secure memory buffer"), mem_write_ex, mem_write,
    mem_read_ex, mem_read, mem_puts, mem_gets, mem_ctrl, secure_mem_new, mem_free,
    nullptr, nullptr, nullptr,
};

extern "C" {

const BIO_METHOD *BIO_mem_method(void) { return &vnr_bio_mem_method; }
const BIO_METHOD *BIO_secure_mem_method(void) { return &vnr_bio_secure_mem_method; }

// There is no system-log transport on this platform.
const BIO_METHOD *BIO_log_method(void) { return nullptr; }

BIO *BIO_new_mem_buf(const void *data, int len) {
    if (!data) {
        VNR_BIO_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    size_t n = len < 0 ? std::strlen(static_cast<const char *>(data)) : static_cast<size_t>(len);
    if (n > INT_MAX) {
        VNR_BIO_RAISE(BIO_R_LENGTH_TOO_LONG);
        return nullptr;
    }
    BIO *b = BIO_new(&vnr_bio_mem_method);
    if (!b) return nullptr;
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    bb->buf->data = static_cast<char *>(const_cast<void *>(data));
    bb->buf->length = static_cast<uint32_t>(n);
    bb->buf->capacity = static_cast<uint32_t>(n);
    bb->readp = *bb->buf;
    b->flags |= BIO_FLAGS_MEM_RDONLY;
    b->num = 0;
    return b;
}

}  // extern "C"
