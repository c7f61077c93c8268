// The one-shot digests SHA1, SHA224, SHA256, SHA384 and SHA512: each runs
// through the digest front end (the default library context, no property
// query) into the caller's buffer or, given none, the opener's static one.
//
// Constant time: in the data.

#include "dravik/evp.h"
#include "dravik/sha.h"
#include "internal/area.h"
#include "internal/hash_block.h"

namespace {

unsigned char *oneshot(const char *name, const unsigned char *data, size_t len, unsigned char *md,
                       unsigned char *static_md) {
    unsigned char *out = md ? md : static_md;
    return EVP_Q_digest(nullptr, name, nullptr, data, len, out, nullptr) ? out : nullptr;
}

}  // namespace

extern "C" {

unsigned char *SHA1(const unsigned char *data, size_t len, unsigned char *md) {
    return oneshot("SHA1", data, len, md, vnr_g().hash.sha1_md);
}
unsigned char *SHA224(const unsigned char *data, size_t len, unsigned char *md) {
    return oneshot("SHA224", data, len, md, vnr_g().hash.sha224_md);
}
unsigned char *SHA256(const unsigned char *data, size_t len, unsigned char *md) {
    return oneshot("SHA256", data, len, md, vnr_g().hash.sha256_md);
}
unsigned char *SHA384(const unsigned char *data, size_t len, unsigned char *md) {
    return oneshot("SHA384", data, len, md, vnr_g().hash.sha384_md);
}
unsigned char *SHA512(const unsigned char *data, size_t len, unsigned char *md) {
    return oneshot("SHA512", data, len, md, vnr_g().hash.sha512_md);
}

}  // extern "C"
