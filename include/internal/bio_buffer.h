// The record of the buffer and read-buffer filters.
#ifndef VNR_INTERNAL_BIO_BUFFER_H
#define VNR_INTERNAL_BIO_BUFFER_H

#include "internal/bio_local.h"

struct BIO_F_BUFFER_CTX {
    int ibuf_size;
    int obuf_size;
    char *ibuf;
    int ibuf_len;
    int ibuf_off;
    char *obuf;
    int obuf_len;
    int obuf_off;
};

// Frees the filter's record and both buffers and marks the filter unset.
int vnr_bio_buffer_free(BIO *b);

#endif
