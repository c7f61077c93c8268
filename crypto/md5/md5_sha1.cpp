// The combined MD5+SHA-1 digest and its SSL 3.0 master-secret control.
//
// Constant time: in the data and the master secret.

#include "internal/md5.h"
#include "internal/mem.h"
#include "internal/sha.h"

#include <cstring>

int vnr_md5_sha1_init(MD5_SHA1_CTX *c) {
    if (!MD5_Init(&c->md5)) return 0;
    return SHA1_Init(&c->sha1);
}

int vnr_md5_sha1_update(MD5_SHA1_CTX *c, const void *data, size_t len) {
    if (!MD5_Update(&c->md5, data, len)) return 0;
    return SHA1_Update(&c->sha1, data, len);
}

int vnr_md5_sha1_final(unsigned char *md, MD5_SHA1_CTX *c) {
    if (!MD5_Final(md, &c->md5)) return 0;
    return SHA1_Final(md + MD5_DIGEST_LENGTH, &c->sha1);
}

// SSL 3.0's handshake hashes: MD5 with 48 pad bytes, SHA-1 with 40, each
// left ready for the final block so that the caller's next final yields
// H(secret || pad2 || H(messages || secret || pad1)).
int vnr_md5_sha1_ctrl(MD5_SHA1_CTX *c, int cmd, int len, void *secret) {
    if (cmd != VNR_CTRL_SSL3_MASTER_SECRET) return -2;
    if (c == nullptr || len != 48) return 0;
    unsigned char pad[48];
    unsigned char md5_inner[MD5_DIGEST_LENGTH];
    unsigned char sha1_inner[SHA_DIGEST_LENGTH];
    vnr_wipe_guard wipe_md5(md5_inner, sizeof md5_inner);
    vnr_wipe_guard wipe_sha1(sha1_inner, sizeof sha1_inner);

    if (!MD5_Update(&c->md5, secret, 48) || !SHA1_Update(&c->sha1, secret, 48)) return 0;
    std::memset(pad, 0x36, sizeof pad);
    if (!MD5_Update(&c->md5, pad, 48) || !MD5_Final(md5_inner, &c->md5)) return 0;
    if (!SHA1_Update(&c->sha1, pad, 40) || !SHA1_Final(sha1_inner, &c->sha1)) return 0;

    if (!MD5_Init(&c->md5) || !SHA1_Init(&c->sha1)) return 0;
    if (!MD5_Update(&c->md5, secret, 48) || !SHA1_Update(&c->sha1, secret, 48)) return 0;
    std::memset(pad, 0x5c, sizeof pad);
    if (!MD5_Update(&c->md5, pad, 48) || !MD5_Update(&c->md5, md5_inner, sizeof md5_inner)) return 0;
    if (!SHA1_Update(&c->sha1, pad, 40) || !SHA1_Update(&c->sha1, sha1_inner, sizeof sha1_inner)) return 0;
    return 1;
}
