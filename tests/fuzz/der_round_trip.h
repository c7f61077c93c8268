// The oracle the key fuzz targets share: a value read from DER is written
// again, that writing reads back whole, and what was read back writes the
// same bytes; a failed read leaves the input pointer where it was.
#pragma once

#include <cstring>

#include "fuzz_support.h"
#include "internal/mem.h"

namespace vnrfuzz {

template <class T>
void der_round_trip(const unsigned char *data, size_t size, T *(*dec)(T **, const unsigned char **, long),
                    int (*enc)(const T *, unsigned char **), void (*release)(T *), void (*exercise)(const T *)) {
    const unsigned char *in = data;
    T *value = dec(nullptr, &in, static_cast<long>(size));
    if (!value) {
        check(in == data, "a failed read leaves the input pointer");
        return;
    }
    unsigned char *der = nullptr;
    const int n = enc(value, &der);
    check(n > 0, "a value read encodes");
    const unsigned char *again = der;
    T *second = n > 0 ? dec(nullptr, &again, n) : nullptr;
    check(second && again == der + n, "the encoding reads back whole");
    unsigned char *der2 = nullptr;
    check(second && enc(second, &der2) == n && std::memcmp(der, der2, size_t(n)) == 0,
          "the encoding of what was read back is the same bytes");
    exercise(value);
    VNR_free(der2);
    VNR_free(der);
    release(second);
    release(value);
}

}  // namespace vnrfuzz
