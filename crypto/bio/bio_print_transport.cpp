// Printing to a transport: the formatter's output goes out in one write.

#include "internal/bio_local.h"
#include "internal/mem.h"

#include <climits>

extern "C" {

// Formats into a 2048-byte stack frame, or a heap buffer when the formatter supplies one, then
// passes the text to BIO_write and returns its result. A formatting failure gives -1 with nothing
// written.
int BIO_vprintf(BIO *b, const char *format, va_list args) {
    char frame[2048];
    char *fixed = frame;
    char *heap = nullptr;
    size_t len = 0, size = sizeof frame, out_len = 0;
    int truncated = 0;
    if (!bio_format(&fixed, &heap, &len, &size, &out_len, &truncated, format, args)) {
        VNR_free(heap);
        return -1;
    }
    // BIO_write takes an int length, so a larger count is capped instead of turning negative.
    int n = out_len > INT_MAX ? INT_MAX : static_cast<int>(out_len);
    int ret = BIO_write(b, heap ? heap : frame, n);
    VNR_free(heap);
    return ret;
}

int BIO_printf(BIO *b, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int ret = BIO_vprintf(b, format, ap);
    va_end(ap);
    return ret;
}

}  // extern "C"
