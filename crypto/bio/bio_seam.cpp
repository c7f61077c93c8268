// Stand-ins for runtime services the transport layer uses before the
// runtime provides them.  Each is a weak definition: the runtime's own
// definition replaces it at link time.

#include "internal/bio_seam.h"
#include "internal/frame.h"
#include "internal/mem.h"

#include <cstdio>
#include <cstring>

#define VNR_WEAK __attribute__((weak))

extern "C" {

VNR_WEAK BUF_MEM *BUF_MEM_create_with_flags(unsigned long flags) {
    auto *b = static_cast<BUF_MEM *>(VNR_zalloc(sizeof(BUF_MEM)));
    if (b) b->flags = flags;
    return b;
}

VNR_WEAK void BUF_MEM_destroy(BUF_MEM *buf) {
    if (!buf) return;
    if (buf->data) VNR_clear_free(buf->data, buf->max);
    VNR_free(buf);
}

VNR_WEAK size_t BUF_MEM_grow_clean(BUF_MEM *buf, size_t n) {
    if (n <= buf->length) {
        if (buf->data) std::memset(buf->data + n, 0, buf->length - n);
        buf->length = n;
        return n;
    }
    if (n <= buf->max) {
        std::memset(buf->data + buf->length, 0, n - buf->length);
        buf->length = n;
        return n;
    }
    if (n > 0x5FFFFFFC) return 0;
    size_t c = (n + 3) / 3 * 4;
    char *p = static_cast<char *>(VNR_clear_realloc(buf->data, buf->max, c));
    if (!p) return 0;
    buf->data = p;
    buf->max = c;
    std::memset(buf->data + buf->length, 0, n - buf->length);
    buf->length = n;
    return n;
}

VNR_WEAK char *CRYPTO_dup_string(const char *text, const char *file, int line) {
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char *p = static_cast<char *>(CRYPTO_alloc(n, file, line));
    if (p) std::memcpy(p, text, n);
    return p;
}

VNR_WEAK int CRYPTO_once_run(int *control, void (*routine)(void)) {
    vnr_frame_block &f = vnr_g().frame;
    f.exec->MutexObtain(f.exec, f.once_mutex);
    if (*control == 0) {
        vnr_call(routine);
        *control = 1;
    }
    f.exec->MutexRelease(f.exec, f.once_mutex);
    return 1;
}

VNR_WEAK int BIO_vsnprintf(char *buf, size_t size, const char *format, va_list args) {
    int n = std::vsnprintf(buf, size, format, args);
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    return n;
}

VNR_WEAK int BIO_snprintf(char *buf, size_t size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = BIO_vsnprintf(buf, size, format, ap);
    va_end(ap);
    return n;
}

// No random generator yet: every request fails, so nothing relies on
// bytes that are not random.
VNR_WEAK int RAND_priv_bytes(unsigned char *, int) { return 0; }

}  // extern "C"

VNR_WEAK int bio_format(char **fixed, char **heap, size_t *len, size_t *size, size_t *out_len,
                        int *truncated, const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(*fixed, *size, format, args);
    *truncated = 0;
    if (n < 0) {
        va_end(copy);
        return 0;
    }
    if (static_cast<size_t>(n) >= *size) {
        if (!heap) {
            *truncated = 1;
            *out_len = *size ? *size - 1 : 0;
            va_end(copy);
            return 1;
        }
        char *p = static_cast<char *>(VNR_alloc(static_cast<size_t>(n) + 1));
        if (!p) {
            va_end(copy);
            return 0;
        }
        std::vsnprintf(p, static_cast<size_t>(n) + 1, format, copy);
        *heap = p;
        *size = static_cast<size_t>(n) + 1;
    }
    va_end(copy);
    *len = static_cast<size_t>(n) + 1;
    *out_len = static_cast<size_t>(n);
    return 1;
}
