// A heap buffer for key-derived bytes: zeroed when allocated and wiped over
// its whole length when freed (VNR_clear_free). It owns at least one byte,
// so an empty request still gives a buffer that tests true.
#pragma once

#include "internal/mem.h"

#include <cstddef>

namespace vnr {

class secret_buffer {
public:
    explicit secret_buffer(size_t n) : len_(n > 0 ? n : 1), p_(static_cast<unsigned char *>(VNR_zalloc(len_))) {}
    ~secret_buffer() {
        if (p_) VNR_clear_free(p_, len_);
    }
    secret_buffer(const secret_buffer &) = delete;
    secret_buffer &operator=(const secret_buffer &) = delete;

    unsigned char *get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    size_t len_;
    unsigned char *p_;
};

}  // namespace vnr
