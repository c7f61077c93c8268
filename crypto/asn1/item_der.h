// The DER encoding that signing, verifying and hashing work on: a buffer of
// its own, wiped with its full size when the holder goes (the encoding of a
// to-be-signed value may carry secrets of the caller's).
#pragma once

#include "dravik/asn1t.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "internal/mem.h"

#include <cstddef>

namespace vnr {

class item_der {
  public:
    // The value's encoding by its item descriptor; len() is the encoder's
    // result (below 1 on failure), buf() may be null.
    item_der(const void *value, const ASN1_ITEM_DESC *it)
        : len_(ASN1_item_encode(static_cast<const ASN1_VALUE *>(value), &buf_, it)) {}
    // The encoding by a caller's function, called exactly twice: once to
    // measure, once to write into a buffer of that size.  usable() is false
    // when the measure is below 1 (no buffer is made then) or the writing
    // call reported another length than it measured (the bytes are not
    // trusted); buf() is also null when the allocation fails.
    item_der(i2d_of_void *i2d, const void *value) : len_(i2d(value, nullptr)) {
        if (len_ < 1) return;
        buf_ = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(len_)));
        if (!buf_) return;
        unsigned char *p = buf_;
        if (i2d(value, &p) != len_ || p != buf_ + len_) {
            drop();
            miswritten_ = true;
        }
    }
    item_der(const item_der &) = delete;
    item_der &operator=(const item_der &) = delete;
    ~item_der() { drop(); }

    unsigned char *buf() const { return buf_; }
    int len() const { return len_; }
    bool usable() const { return len_ >= 1 && !miswritten_; }

  private:
    void drop() {
        if (buf_) VNR_clear_free(buf_, static_cast<size_t>(len_ > 0 ? len_ : 0));
        buf_ = nullptr;
    }
    unsigned char *buf_ = nullptr;  // before len_: the item encoder's call fills it
    int len_;
    bool miswritten_ = false;
};

// Frees a digest context of the item operations' own (evp_md_ctx_new_ex)
// and then the key context bound to it from outside.
inline void item_md_ctx_free(EVP_MD_CTX *ctx) {
    EVP_PKEY_CTX *pctx = EVP_MD_CTX_get_pkey_ctx(ctx);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_CTX_free(pctx);
}

}  // namespace vnr
