// The null transport: a sink that accepts and drops everything.

#include "internal/bio_local.h"

#include <climits>
#include <cstring>

namespace {

// Reports each write as taken in full without looking at the data, and each read as 0 bytes. No
// state is kept, so the BIO argument goes unused.
int null_read(BIO *, char *, int) { return 0; }
int null_write(BIO *, const char *, int inl) { return inl; }

// The text is measured only to report its length, capped at INT_MAX to fit the return type.
int null_puts(BIO *, const char *text) {
    if (!text) return 0;
    size_t n = std::strlen(text);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

int null_gets(BIO *, char *, int) { return 0; }

long null_ctrl(BIO *, int cmd, long, void *) {
    switch (cmd) {
    case BIO_CTRL_RESET:
    // Answering 1 here agrees with the reads, which have nothing to give.
    case BIO_CTRL_EOF:
    case BIO_CTRL_SET:
    case BIO_CTRL_SET_CLOSE:
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_METHOD null_method = {
    BIO_TYPE_NULL, const_cast<char *>("NULL"), bio_write_via_int, null_write, bio_read_via_int,
    null_read, null_puts, null_gets, null_ctrl, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_null_method(void) { return &null_method; }
