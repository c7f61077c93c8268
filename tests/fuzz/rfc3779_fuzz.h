// The check both RFC 3779 fuzz targets make of a value they got: it
// encodes, and its encoding decodes and encodes to the same bytes.
#pragma once

#include "fuzz_support.h"

#include "dravik/asn1t.h"
#include "internal/mem.h"

#include <cstring>

namespace vnrfuzz {

inline void same_bytes(const void *v, const ASN1_ITEM_DESC *it) {
    unsigned char *der = nullptr;
    const int n = ASN1_item_encode(static_cast<const ASN1_VALUE *>(v), &der, it);
    check(n > 0, "the value encodes");
    const unsigned char *p = der;
    ASN1_VALUE *back = ASN1_item_decode(nullptr, &p, n, it);
    check(back != nullptr, "its encoding decodes");
    unsigned char *again = nullptr;
    check(ASN1_item_encode(back, &again, it) == n && std::memcmp(der, again, size_t(n)) == 0,
          "and encodes to the same bytes");
    VNR_free(again);
    ASN1_item_release(back, it);
    VNR_free(der);
}

}  // namespace vnrfuzz
