// The oracle the key fuzz targets share: a value read from DER is written
// again, that writing reads back whole, and what was read back writes the
// same bytes; a failed read leaves the input pointer where it was.  And
// their dispatch: the first byte of an input chooses a DER codec or the
// PKCS#8 reader.
#pragma once

#include <cstring>

#include "dravik/err.h"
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

// A DER reader of T and its writer.
template <class T>
struct der_codec {
    T *(*dec)(T **, const unsigned char **, long);
    int (*enc)(const T *, unsigned char **);
};

// One input of a key target: the first byte modulo N + 1 chooses
// codecs[0] to codecs[N - 1] (the round trip above) or, for N, the PKCS#8
// reader; the rest of the input is read.  The error queue is emptied after.
template <class T, size_t N>
int der_dispatch(const uint8_t *data, size_t size, const der_codec<T> (&codecs)[N], void (*release)(T *),
                 void (*exercise)(const T *), void (*pkcs8)(const unsigned char *, size_t)) {
    opener();
    if (size < 1) return 0;
    const unsigned char *body = data + 1;
    const size_t len = size - 1;
    const size_t choice = data[0] % (N + 1);
    if (choice < N)
        der_round_trip(body, len, codecs[choice].dec, codecs[choice].enc, release, exercise);
    else
        pkcs8(body, len);
    ERR_clear_queue();
    return 0;
}

}  // namespace vnrfuzz
