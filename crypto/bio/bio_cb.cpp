// Trace callbacks: installed on a transport, they describe every operation
// in one line written to the transport held in the callback argument.

#include "internal/bio_net.h"

#include <cstring>

extern "C" {

// Builds one line in a local buffer, a "BIO[...]" header followed by text chosen by oper, and
// writes it to the transport kept as the callback argument. Codes with BIO_CB_RETURN report a
// finished operation, the others one about to start. ret is passed back unchanged so that tracing
// does not alter the outcome, except after the two message calls, where the count in len is
// returned. BIO_trace_callback adapts the older argument form to this one.
long BIO_trace_callback_ext(BIO *bio, int oper, const char *argp, size_t len, int argi, long, int ret,
                            size_t *processed) {
    char buf[256];
    size_t used = 0;
    int n = BIO_snprintf(buf, sizeof buf, "BIO[%p]: ", static_cast<void *>(bio));
    // A negative result means no usable header, so the text then starts at the front of the
    // buffer.
    if (n < 0) n = 0;
    // Clamped to 255 at most, which leaves room at 1 or more and p inside the buffer.
    used = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
    char *p = buf + used;
    size_t room = sizeof buf - used;
    const char *name = bio->method->name;
    bool descriptor = (bio->method->type & BIO_TYPE_DESCRIPTOR) != 0;
    // processed may be null; the return lines then show 0.
    size_t done = processed ? *processed : 0;
    long result = ret;

    switch (oper) {
    case BIO_CB_FREE: BIO_snprintf(p, room, "Free - %s\n", name); break;
    case BIO_CB_READ:
        if (descriptor) BIO_snprintf(p, room, "read(%d,%zu) - %s fd=%d\n", bio->num, len, name, bio->num);
        else BIO_snprintf(p, room, "read(%d,%zu) - %s\n", bio->num, len, name);
        break;
    case BIO_CB_WRITE:
        if (descriptor) BIO_snprintf(p, room, "write(%d,%zu) - %s fd=%d\n", bio->num, len, name, bio->num);
        else BIO_snprintf(p, room, "write(%d,%zu) - %s\n", bio->num, len, name);
        break;
    case BIO_CB_PUTS: BIO_snprintf(p, room, "puts() - %s\n", name); break;
    case BIO_CB_GETS: BIO_snprintf(p, room, "gets(%zu) - %s\n", len, name); break;
    case BIO_CB_CTRL: BIO_snprintf(p, room, "ctrl(%d) - %s\n", argi, name); break;
    case BIO_CB_RECVMMSG: {
        // The argument pointer is the message-call record.
        const auto *args = reinterpret_cast<const BIO_MMSG_CB_ARGS *>(argp);
        BIO_snprintf(p, room, "recvmmsg(%zu) - %s", args ? args->num_msg : 0, name);
        break;
    }
    case BIO_CB_SENDMMSG: {
        const auto *args = reinterpret_cast<const BIO_MMSG_CB_ARGS *>(argp);
        BIO_snprintf(p, room, "sendmmsg(%zu) - %s", args ? args->num_msg : 0, name);
        break;
    }
    case BIO_CB_RETURN | BIO_CB_READ: BIO_snprintf(p, room, "read return %d processed: %zu\n", ret, done); break;
    case BIO_CB_RETURN | BIO_CB_WRITE: BIO_snprintf(p, room, "write return %d processed: %zu\n", ret, done); break;
    case BIO_CB_RETURN | BIO_CB_PUTS: BIO_snprintf(p, room, "puts return %d processed: %zu\n", ret, done); break;
    case BIO_CB_RETURN | BIO_CB_GETS: BIO_snprintf(p, room, "gets return %d processed: %zu\n", ret, done); break;
    case BIO_CB_RETURN | BIO_CB_CTRL: BIO_snprintf(p, room, "ctrl return %d\n", ret); break;
    case BIO_CB_RETURN | BIO_CB_RECVMMSG:
        BIO_snprintf(p, room, "recvmmsg processed: %zu\n", len);
        // For the message calls the number of messages handled travels in len, not in ret.
        result = static_cast<long>(len);
        break;
    case BIO_CB_RETURN | BIO_CB_SENDMMSG:
        BIO_snprintf(p, room, "sendmmsg processed: %zu\n", len);
        result = static_cast<long>(len);
        break;
    default: BIO_snprintf(p, room, "bio callback - unknown type (%d)\n", oper); break;
    }

    BIO *out = reinterpret_cast<BIO *>(BIO_get_callback_argument(bio));
    // Without a callback argument nothing is written, but the result is still returned.
    if (out) BIO_write(out, buf, static_cast<int>(std::strlen(buf)));
    return result;
}

// The older form puts the byte count into ret, the newer one keeps status and count apart. A ret
// of 512 becomes status 1 with 512 processed, and -1 stays -1 with 0 processed. The caller gets
// its own ret back, not the value shortened for the trace.
long BIO_trace_callback(BIO *bio, int cmd, const char *argp, int argi, long argl, long ret) {
    size_t processed = ret > 0 ? static_cast<size_t>(ret) : 0;
    int r = ret > 1 ? 1 : static_cast<int>(ret);
    BIO_trace_callback_ext(bio, cmd, argp, static_cast<size_t>(argi), argi, argl, r, &processed);
    return ret;
}

}  // extern "C"
