// The trace interface's byte-string printer, which writes into a transport
// and so stands with the transports.

#include "dravik/trace.h"

#include "dravik/bio_transport.h"
#include "internal/ctype.h"

#include <cstddef>

namespace {

constexpr int kShownLimit = 80;

}  // namespace

extern "C" {

int VNR_trace_string(BIO *out, int text, int full, const unsigned char *data, size_t size) {
    int ret = 0;
    size_t shown = size;
    if (!full && size > static_cast<size_t>(kShownLimit)) {
        ret = BIO_printf(out, "[len %zu limited to %d]: ", size, kShownLimit);
        shown = kShownLimit;
    }
    if (text) return BIO_printf(out, "%.*s", static_cast<int>(shown), reinterpret_cast<const char *>(data));

    // Masked: the local buffer holds 80 characters and a newline, so at most
    // 80 bytes are shown even with full set.
    char buf[kShownLimit + 1];
    if (shown > static_cast<size_t>(kShownLimit)) shown = kShownLimit;
    size_t len = 0;
    for (; len < shown; ++len) {
        unsigned char c = data[len];
        buf[len] = (c != '\n' && vnr_ctype_check(c, VNR_CTYPE_CNTRL)) ? ' ' : static_cast<char>(c);
    }
    if (len == 0 || buf[len - 1] != '\n') buf[len++] = '\n';
    ret = BIO_printf(out, "%.*s", static_cast<int>(len), buf);
    return ret;
}

}  // extern "C"
