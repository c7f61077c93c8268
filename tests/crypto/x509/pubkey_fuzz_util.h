// What the two public-key fuzz targets share: a value's DER as bytes, and
// the oracle that a key's SubjectPublicKeyInfo reads back (through the
// reader given) to an equal key that writes the same bytes.
#pragma once

#include <vector>

#include "fuzz_support.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "internal/mem.h"

namespace vnrfuzz {

using bytes = std::vector<unsigned char>;

// The DER a writer makes of v; empty when it fails.
template <class T>
bytes der_of(const T *v, int (*writer)(const T *, unsigned char **)) {
    unsigned char *out = nullptr;
    const int n = writer(v, &out);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_free(out);
    return b;
}

using pubkey_reader = EVP_PKEY *(*)(EVP_PKEY **, const unsigned char **, long);

// der is pk's SubjectPublicKeyInfo: it reads back whole to an equal key,
// which writes the same bytes.
inline void spki_reads_back(const EVP_PKEY *pk, const bytes &der, pubkey_reader read) {
    const unsigned char *p = der.data();
    EVP_PKEY *again = read(nullptr, &p, long(der.size()));
    check(again && EVP_PKEY_eq(pk, again) == 1, "its SubjectPublicKeyInfo reads back to an equal key");
    check(p == der.data() + der.size(), "whole");
    check(der_of(again, i2d_PUBKEY) == der, "which writes the same bytes");
    EVP_PKEY_free(again);
}

}  // namespace vnrfuzz
