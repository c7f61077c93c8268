// Allocation shorthands for library code: every call carries the caller's
// source file (below the tree's top, without its extension, as errors name
// it) and line.
#pragma once

#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "internal/err.h"

#include <cstddef>

#define VNR_alloc(n) CRYPTO_alloc((n), VNR_ERR_FILE, __LINE__)
#define VNR_zalloc(n) CRYPTO_alloc_zeroed((n), VNR_ERR_FILE, __LINE__)
#define VNR_realloc(p, n) CRYPTO_resize((p), (n), VNR_ERR_FILE, __LINE__)
#define VNR_clear_realloc(p, old, n) CRYPTO_resize_wiped((p), (old), (n), VNR_ERR_FILE, __LINE__)
#define VNR_free(p) CRYPTO_dealloc((p), VNR_ERR_FILE, __LINE__)
#define VNR_clear_free(p, n) CRYPTO_dealloc_wiped((p), (n), VNR_ERR_FILE, __LINE__)
// A copy of a text (NULL for NULL), and of at most n bytes of one, always
// terminated; NULL when the allocation fails.
#define VNR_strdup(s) CRYPTO_dup_string((s), VNR_ERR_FILE, __LINE__)
#define VNR_strndup(s, n) CRYPTO_dup_string_n((s), (n), VNR_ERR_FILE, __LINE__)

// Wipes a secret when it goes out of scope.
class vnr_wipe_guard {
public:
    vnr_wipe_guard(void *p, size_t n) : p_(p), n_(n) {}
    ~vnr_wipe_guard() {
        if (p_) VELNOR_wipe(p_, n_);
    }
    vnr_wipe_guard(const vnr_wipe_guard &) = delete;
    vnr_wipe_guard &operator=(const vnr_wipe_guard &) = delete;

private:
    void *p_;
    size_t n_;
};
