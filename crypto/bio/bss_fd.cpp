// The file-descriptor transport.  It keeps its descriptor in the common
// number field and follows the socket transport's retry and end-of-input
// conventions.  The platform's descriptor calls refuse every request, so
// every transfer ends in -1 with the task's error number 22.

#include "dravik/bio_fd.h"

#include "internal/bio_local.h"
#include "internal/frame.h"

#include <climits>
#include <cstring>

namespace {

// Supplies a method table whose reads, writes, seeks and closes go through four stubs that set the
// task's error number and return -1. fd_new leaves the object unattached; BIO_C_SET_FD in fd_ctrl
// stores a descriptor and sets init, which fd_close_current clears again. After a failed transfer
// BIO_fd_should_retry classes the error number, and since 22 is not in its list, no retry flag
// gets set.
constexpr int kInvalidArgument = 22;

// The runtime's descriptor calls: present, but there is no descriptor I/O.
long fd_sys_read(int, void *, size_t) {
    frame_set_errno(kInvalidArgument);
    return -1;
}
long fd_sys_write(int, const void *, size_t) {
    frame_set_errno(kInvalidArgument);
    return -1;
}
long fd_sys_seek(int, long, int) {
    frame_set_errno(kInvalidArgument);
    return -1;
}
int fd_sys_close(int) {
    frame_set_errno(kInvalidArgument);
    return -1;
}

constexpr int kSeekSet = 0;
constexpr int kSeekCur = 1;

int fd_new(BIO *b) {
    b->init = 0;
    b->num = -1;
    b->ptr = nullptr;
    b->flags = 0;
    return 1;
}

// Clearing flags also drops an end-of-input mark, so it cannot carry over to the next descriptor.
// num keeps its old value, but with init at 0 BIO_C_GET_FD answers -1.
void fd_close_current(BIO *b) {
    if (b->init) fd_sys_close(b->num);
    b->init = 0;
    b->flags = 0;
}

int fd_free(BIO *b) {
    if (!b) return 0;
    // With shutdown at 0 the descriptor stays the caller's and is not closed here.
    if (b->shutdown) fd_close_current(b);
    return 1;
}

int fd_write(BIO *b, const char *data, int n) {
    // Zeroed first, so that a retryable number left by an earlier call is not taken for this one's
    // outcome.
    frame_set_errno(0);
    long ret = fd_sys_write(b->num, data, n > 0 ? static_cast<size_t>(n) : 0);
    vnr_bio_clear_retry(b);
    if ((ret == 0 || ret == -1) && BIO_fd_should_retry(static_cast<int>(ret))) vnr_bio_set_retry_write(b);
    return static_cast<int>(ret);
}

int fd_read(BIO *b, char *out, int n) {
    if (!out) return 0;
    frame_set_errno(0);
    long ret = fd_sys_read(b->num, out, n > 0 ? static_cast<size_t>(n) : 0);
    vnr_bio_clear_retry(b);
    if (ret > 0) return static_cast<int>(ret);
    // Retry is tested before end of input: a 0 result marks the end only when the error number is
    // not a retryable one.
    if (BIO_fd_should_retry(static_cast<int>(ret)))
        vnr_bio_set_retry_read(b);
    else if (ret == 0)
        b->flags |= BIO_FLAGS_IN_EOF;
    return static_cast<int>(ret);
}

int fd_puts(BIO *b, const char *text) {
    size_t n = std::strlen(text);
    return fd_write(b, text, n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

int fd_gets(BIO *b, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    char *p = buf;
    // Keeps one byte for the terminator. With size 1 the loop never runs; a failed first read
    // likewise leaves an empty string and returns 0, not -1.
    char *end = buf + size - 1;
    while (p < end && fd_read(b, p, 1) > 0) {
        if (*p++ == '\n') break;
    }
    *p = '\0';
    return buf[0] != '\0' ? static_cast<int>(p - buf) : 0;
}

long fd_ctrl(BIO *b, int cmd, long num, void *ptr) {
    switch (cmd) {
    case BIO_CTRL_RESET:
        num = 0;
        [[fallthrough]];
    case BIO_C_FILE_SEEK:
        return fd_sys_seek(b->num, num, kSeekSet);
    case BIO_C_FILE_TELL:
    case BIO_CTRL_INFO:
        return fd_sys_seek(b->num, 0, kSeekCur);
    case BIO_CTRL_EOF:
        return (b->flags & BIO_FLAGS_IN_EOF) ? 1 : 0;
    case BIO_C_SET_FD:
        // The old descriptor is released under the old close flag, so this must come before num
        // and shutdown are overwritten. Here the num argument is the new close flag and ptr points
        // to the descriptor.
        if (b->shutdown) fd_close_current(b);
        b->num = ptr ? *static_cast<int *>(ptr) : -1;
        b->shutdown = static_cast<int>(num);
        b->init = 1;
        return 1;
    case BIO_C_GET_FD:
        if (!b->init) return -1;
        if (ptr) *static_cast<int *>(ptr) = b->num;
        return b->num;
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_METHOD fd_method = {
    BIO_TYPE_FD, const_cast<char *>("file descriptor"), bio_write_via_int, fd_write, bio_read_via_int,
    fd_read, fd_puts, fd_gets, fd_ctrl, fd_new, fd_free, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_fd_method(void) { return &fd_method; }

BIO *BIO_new_fd(int fd, int close_flag) {
    BIO *b = BIO_new(&fd_method);
    if (!b) return nullptr;
    // Passing the parameter's address is enough, because fd_ctrl copies the int out during the
    // call.
    BIO_ctrl(b, BIO_C_SET_FD, close_flag, &fd);
    return b;
}

int BIO_fd_non_fatal_error(int error) {
    switch (error) {
    case 4:   // interrupted
    case 35:  // would block
    case 36:  // in progress
    case 37:  // already in progress
    case 57:  // not connected
        return 1;
    default:
        return 0;
    }
}

int BIO_fd_should_retry(int result) {
    if (result == 0 || result == -1) return BIO_fd_non_fatal_error(frame_get_errno());
    return 0;
}

}  // extern "C"
