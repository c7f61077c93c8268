// MD5's and MD4's block functions, and the combined MD5+SHA-1 digest of the
// TLS 1.0/1.1 and SSL 3.0 handshakes.
#pragma once

#include "dravik/md4.h"
#include "dravik/md5.h"
#include "dravik/sha.h"

#include <cstddef>

#define VNR_MD5_SHA1_DIGEST_LENGTH (MD5_DIGEST_LENGTH + SHA_DIGEST_LENGTH)

void md5_block_data_order(MD5_CTX *c, const void *in, size_t blocks);
void md4_block_data_order(MD4_CTX *c, const void *in, size_t blocks);

struct MD5_SHA1_CTX {
    MD5_CTX md5;
    SHA_CTX sha1;
};

int vnr_md5_sha1_init(MD5_SHA1_CTX *c);
int vnr_md5_sha1_update(MD5_SHA1_CTX *c, const void *data, size_t len);
// Writes the MD5 digest, then the SHA-1 digest: 36 bytes.
int vnr_md5_sha1_final(unsigned char *md, MD5_SHA1_CTX *c);
// The SSL 3.0 master-secret control (29) with a 48-byte secret; 1, 0 for a
// bad argument or a failed step, -2 for another command.
int vnr_md5_sha1_ctrl(MD5_SHA1_CTX *c, int cmd, int len, void *secret);
