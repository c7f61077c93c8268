// Comparison and hashing of distinguished names.  Names compare by their
// canonical encodings (shorter first, then the bytes), so names that
// differ only in case, white space or string type compare equal; the
// 32-bit hash that names hashed certificate directories is SHA-1 of the
// canonical encoding, the old one MD5 of the DER, each the first four
// digest bytes read as a little-endian number on every processor.
//
// Variable time: names are public data.

#include "internal/x509_name.h"

#include "dravik/evp.h"
#include "internal/area.h"
#include "internal/endian.h"
#include "internal/evp.h"

#include <cstring>

namespace {

// The first four bytes of the digest md of the bytes, little-endian, the
// digest released; 0 when there is none.
unsigned long hash32(const void *data, size_t len, EVP_MD *md, int *ok) {
    if (ok != nullptr) *ok = 0;
    if (md == nullptr) return 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    const int r = EVP_Digest(data, len, digest, nullptr, md, nullptr);
    EVP_MD_free(md);
    if (!r) return 0;
    if (ok != nullptr) *ok = 1;
    return vnr::load_le32(digest);
}

// Brings the cached encodings of a name up to date; false on failure.
bool refresh(const X509_NAME *a) {
    if (!a->modified && (a->canon_enc != nullptr || a->canon_enclen == 0)) return true;
    return i2d_X509_NAME(a, nullptr) > 0;
}

}  // namespace

extern "C" {

int X509_NAME_cmp(const X509_NAME *a, const X509_NAME *b) {
    if (b == nullptr) return a != nullptr;
    if (a == nullptr) return -1;
    if (!refresh(a) || !refresh(b)) return -2;
    const int32_t diff = a->canon_enclen - b->canon_enclen;
    if (diff != 0) return diff < 0 ? -1 : 1;
    if (a->canon_enclen == 0) return 0;
    if (a->canon_enc == nullptr || b->canon_enc == nullptr) return -2;
    const int r = std::memcmp(a->canon_enc, b->canon_enc, static_cast<size_t>(a->canon_enclen));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

unsigned long X509_NAME_hash_ex(const X509_NAME *x, VNR_LIB_CTX *libctx, const char *propq, int *ok) {
    if (ok != nullptr) *ok = 0;
    if (x == nullptr || !refresh(x)) return 0;
    // With the default context and no query, the opener's remembered SHA-1
    // spares the fetch its look-ups; the digest is the one the fetch gives.
    EVP_MD *md = libctx == nullptr && propq == nullptr ? evp_md_fetch_memo(&vnr_g().x509_name.sha1, "SHA1")
                                                       : EVP_MD_fetch(libctx, "SHA1", propq);
    return hash32(x->canon_enc, static_cast<size_t>(x->canon_enclen), md, ok);
}

unsigned long X509_NAME_hash_old(const X509_NAME *x) {
    if (x == nullptr || !refresh(x)) return 0;
    return hash32(x->bytes->data, x->bytes->length, EVP_MD_fetch(nullptr, "MD5", "-fips"), nullptr);
}

}  // extern "C"
