// The calling task's error queue printed into a transport, a line a
// written entry (ERR_print_queue_cb's lines): it writes through the
// transport and so stands with the transports.

#include "dravik/errtext.h"

#include "dravik/bio_transport.h"

namespace {

// Hands one printed line to the transport; the write's result decides
// whether printing goes on.
int write_line(const char *line, size_t length, void *transport) {
    return BIO_write(static_cast<BIO *>(transport), line, static_cast<int>(length));
}

}  // namespace

extern "C" {

void ERR_print_queue(BIO *transport) {
    // Without a transport no entry is taken: it would be lost unprinted.
    if (transport) ERR_print_queue_cb(write_line, transport);
}

}  // extern "C"
