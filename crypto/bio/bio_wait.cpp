// Waiting for a transport until a deadline, connecting with retries until a
// timeout, and telling a transient network failure from a fatal one.

#include "internal/bio_net.h"
#include "internal/time.h"

namespace {

// Waits until a transport is ready or a deadline passes, using select when there is a descriptor
// and a short sleep otherwise. The connect loop runs the transport's state machine repeatedly,
// resetting it after a failed connect and pausing between attempts. Deadlines are absolute times
// in seconds, and 0 means none.
constexpr unsigned int kRetryNapMs = 100;

}  // namespace

int bio_wait_deadline(BIO *bio, time_t max_time, unsigned int nap_milliseconds) {
    if (max_time == 0) return 1;
    int fd = -1;
    if (BIO_ctrl(bio, BIO_C_GET_FD, 0, &fd) > 0) {
        int r = BIO_socket_wait(fd, BIO_test_flags(bio, BIO_FLAGS_READ) != 0, max_time);
        // A failed wait, such as one on a descriptor too large for select, falls through to the
        // sleep below.
        if (r != -1) return r;
    }
    time_t now = vnr_time(nullptr);
    if (max_time < now) return 0;
    uint64_t sleep_ms;
    if (max_time == now) {
        // Times are whole seconds, so part of the current one may remain; the sleep is capped at
        // 1000 ms.
        sleep_ms = nap_milliseconds < 1000 ? nap_milliseconds : 1000;
    } else {
        // With 2 seconds left, a nap of 5000 is cut to 2000, while one of 100 stays 100.
        uint64_t left = static_cast<uint64_t>(max_time - now) * 1000u;
        sleep_ms = left < nap_milliseconds ? left : nap_milliseconds;
    }
    VNR_sleep_ms(sleep_ms);
    return 1;
}

extern "C" {

int BIO_wait(BIO *bio, time_t max_time, unsigned int nap_milliseconds) {
    int rv = bio_wait_deadline(bio, max_time, nap_milliseconds);
    if (rv <= 0) VNR_RAISE(ERR_LIB_BIO, rv == 0 ? BIO_R_TRANSFER_TIMEOUT : BIO_R_TRANSFER_ERROR);
    return rv;
}

int BIO_do_connect_retry(BIO *bio, int timeout, int nap_milliseconds) {
    if (!bio) VNR_RAISE_RETURN(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER, -1);
    time_t max_time = timeout > 0 ? vnr_time(nullptr) + timeout : 0;
    if (nap_milliseconds < 0) nap_milliseconds = static_cast<int>(kRetryNapMs);
    // Non-blocking mode is used only with a timeout, since a blocking connect could not be
    // interrupted at the deadline.
    BIO_ctrl(bio, BIO_C_SET_NBIO, timeout > 0, nullptr);

    for (;;) {
        // The mark sets this attempt's errors apart: a retry discards them, while a final failure
        // leaves them for the caller.
        ERR_place_mark();
        int rv = static_cast<int>(BIO_ctrl(bio, BIO_C_DO_STATE_MACHINE, 0, nullptr));
        if (rv > 0) {
            ERR_drop_mark();
            return rv;
        }
        uint32_t err = ERR_peek_newest_code();
        bool retry = BIO_test_flags(bio, BIO_FLAGS_SHOULD_RETRY) != 0;
        int reason = vnr_err_code_reason(err);
        if (!(err & 0x80000000u) && vnr_err_code_lib(err) == ERR_LIB_BIO &&
            (reason == BIO_R_CONNECT_ERROR || reason == BIO_R_NBIO_CONNECT_ERROR || reason == ERR_R_SYS_LIB)) {
            // Without the reset the next round would resume the failed connection instead of
            // starting a new one.
            BIO_ctrl(bio, BIO_CTRL_RESET, 0, nullptr);
            retry = true;
        }
        // A negative timeout allows a single attempt; 0 retries without a time limit.
        if (timeout >= 0 && retry) {
            ERR_unwind_to_mark();
            // Without a deadline the wait returns at once; nap between
            // attempts all the same, so that a refused connect is not
            // retried in a tight loop.
            int w = 1;
            if (max_time == 0)
                VNR_sleep_ms(nap_milliseconds > 0 ? static_cast<unsigned int>(nap_milliseconds) : kRetryNapMs);
            else
                w = bio_wait_deadline(bio, max_time, static_cast<unsigned int>(nap_milliseconds));
            if (w > 0) continue;
            VNR_RAISE_RETURN(ERR_LIB_BIO, w == 0 ? BIO_R_CONNECT_TIMEOUT : BIO_R_CONNECT_ERROR, w);
        }
        ERR_drop_mark();
        if (err == 0) VNR_RAISE(ERR_LIB_BIO, BIO_R_CONNECT_ERROR);
        return -1;
    }
}

int BIO_error_is_non_fatal(uint32_t errcode) {
    // The top bit marks a system error and the low 31 bits hold its number, so 0x80000004 is
    // tested as 4.
    if (errcode & 0x80000000u) return BIO_sock_non_fatal_error(static_cast<int>(errcode & 0x7FFFFFFFu));
    return vnr_err_code_lib(errcode) == ERR_LIB_BIO && vnr_err_code_reason(errcode) == BIO_R_NON_FATAL;
}

}  // extern "C"
