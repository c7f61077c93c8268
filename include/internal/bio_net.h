// Shared helpers of the socket-based transports.
#pragma once

#include "dravik/err.h"

#include "dravik/bio_socket.h"
#include "internal/bio_local.h"
#include "internal/sockets.h"

#ifndef ERR_R_UNABLE_TO_GET_WRITE_LOCK
#define ERR_R_UNABLE_TO_GET_WRITE_LOCK (0x110 | ERR_R_FATAL)
#endif

// Raises the platform's failure: a system-library entry whose reason is the
// task's error number, with a data text naming the call.
#define VNR_RAISE_SYSCALL(text) VNR_RAISE_DATA(ERR_LIB_SYS, frame_get_errno(), "%s", (text))

// Releases the lookup lock (the transport layer's clean-up).
void vnr_bio_addr_cleanup(void);
// Does nothing: the socket layer needs no clean-up (the transport layer's
// clean-up calls it).
void bio_sock_cleanup(void);
// Destroy function of the socket and datagram transports: closes the socket
// when the transport owns it (shutdown flag) and frees the method's data.
int vnr_bio_sock_destroy(BIO *b);
// Shared waiting step of BIO_wait and BIO_do_connect_retry.
int bio_wait_deadline(BIO *bio, time_t max_time, unsigned int nap_milliseconds);
