// The memory transport's record and its common paths: a read, and a write
// that appends within the allocation.  They are inline so that BIO_read and
// BIO_write run them in place for a transport of the memory methods.
#pragma once

#include "internal/bio_local.h"

#include <cstddef>
#include <cstring>

struct BIO_BUF_MEM {
    BUF_MEM *buf;     // the written data (read-only: the caller's bytes)
    BUF_MEM readp;    // the unread part (read-only: the first description)
    // Writable transports: where the buffer's contents begin.  A write drops
    // the bytes read so far from the buffer; they are moved out only once
    // they are at least as many as the unread ones, and until then this
    // skips them.
    size_t base;
};

// Copies n bytes (k <= n <= 2k) as two runs of k bytes, the first from the
// start and the second up to the end, both loaded before either is stored.
template <size_t k>
[[gnu::always_inline]] inline void vnr_copy_two_runs(char *to, const char *from, size_t n) {
    unsigned char a[k], z[k];
    std::memcpy(a, from, k);
    std::memcpy(z, from + n - k, k);
    std::memcpy(to, a, k);
    std::memcpy(to + n - k, z, k);
}

// Copies n bytes that do not overlap.  The short pieces transports are
// usually read and written in are copied inline, in runs of a fixed length,
// rather than through a call.
[[gnu::always_inline]] inline void vnr_copy_bytes(char *to, const char *from, size_t n) {
    if (n > 64)
        std::memcpy(to, from, n);
    else if (n >= 32)
        vnr_copy_two_runs<32>(to, from, n);
    else if (n >= 16)
        vnr_copy_two_runs<16>(to, from, n);
    else if (n >= 8)
        vnr_copy_two_runs<8>(to, from, n);
    else
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

inline int vnr_bio_mem_read_in(BIO *b, char *out, int outl) {
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    BUF_MEM *cur = (b->flags & BIO_FLAGS_MEM_RDONLY) ? bb->buf : &bb->readp;
    vnr_bio_clear_retry(b);
    int ret = (outl >= 0 && static_cast<size_t>(outl) > cur->length) ? static_cast<int>(cur->length) : outl;
    if (out && ret > 0) {
        vnr_copy_bytes(out, cur->data, static_cast<size_t>(ret));
        cur->length -= static_cast<uint32_t>(ret);
        cur->capacity -= static_cast<uint32_t>(ret);
        cur->data += ret;
    } else if (cur->length == 0) {
        ret = b->num;
        if (ret != 0) vnr_bio_set_retry_read(b);
    }
    return ret;
}

// Every other write (and every refusal).
int vnr_bio_mem_write_other(BIO *b, const char *in, int inl);

inline int vnr_bio_mem_write_in(BIO *b, const char *in, int inl) {
    auto *bb = static_cast<BIO_BUF_MEM *>(b->ptr);
    BUF_MEM *buf = bb->buf;
    if (!(b->flags & BIO_FLAGS_MEM_RDONLY) && inl > 0 && in && buf->data && b->init) {
        // The bytes go on at the end of the allocation, and the bytes read
        // so far are dropped without being moved (see compact()).
        size_t unread = bb->readp.length;
        size_t base = static_cast<size_t>(bb->readp.data - buf->data);
        size_t end = base + unread;
        size_t n = static_cast<size_t>(inl);
        if (end == buf->length && (base < unread || base == 0) && end + n <= buf->capacity) {
            vnr_bio_clear_retry(b);
            vnr_copy_bytes(buf->data + end, in, n);
            bb->base = base;
            buf->length = static_cast<uint32_t>(end + n);
            bb->readp.length = static_cast<uint32_t>(unread + n);
            bb->readp.capacity = buf->capacity - static_cast<uint32_t>(base);
            bb->readp.flags = buf->flags;
            return inl;
        }
    }
    return vnr_bio_mem_write_other(b, in, inl);
}
