// The SHA-1 and SHA-2 cores' internal operations: the truncated variants'
// initialisers, the block functions, the SSL 3.0 master-secret control and
// the one-shot SHA-1 that needs no fetch.
#pragma once

#include "dravik/sha.h"

#include <cstddef>

// The SSL 3.0 master-secret control of SHA-1 and MD5+SHA-1.
#define VNR_CTRL_SSL3_MASTER_SECRET 29

int vnr_sha256_192_init(SHA256_CTX *c);
int vnr_sha512_224_init(SHA512_CTX *c);
int vnr_sha512_256_init(SHA512_CTX *c);

// Compress `blocks` consecutive blocks (64 bytes; 128 for SHA-512) at any
// alignment into the chaining words at the start of the state.
void sha1_block_data_order(SHA_CTX *c, const void *in, size_t blocks);
void sha256_block_data_order(SHA256_CTX *c, const void *in, size_t blocks);
void sha512_block_data_order(SHA512_CTX *c, const void *in, size_t blocks);

// One-shot SHA-1 with the low-level functions; a null output selects the
// opener's static 20-byte buffer.  Returns the output.
unsigned char *vnr_sha1(const unsigned char *data, size_t len, unsigned char *md);

// Control 29 feeds the 48-byte SSL 3.0 master secret into a running
// handshake hash; returns 1, 0 for a bad argument, -2 for another command.
int vnr_sha1_ctrl(SHA_CTX *c, int cmd, int len, void *secret);
