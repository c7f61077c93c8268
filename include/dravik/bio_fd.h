/* The file-descriptor transport.  The platform has no descriptor I/O: every
 * read, write, seek and close on a descriptor fails with error number 22,
 * so every transfer through this transport fails. */
#ifndef DRAVIK_BIO_FD_H
#define DRAVIK_BIO_FD_H

#include "dravik/bio_transport.h"

#ifdef __cplusplus
extern "C" {
#endif

const BIO_METHOD *BIO_fd_method(void);
BIO *BIO_new_fd(int fd, int close_flag);
int BIO_fd_non_fatal_error(int error);
int BIO_fd_should_retry(int result);

#ifdef __cplusplus
}
#endif

#endif
