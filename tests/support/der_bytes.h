// The DER of a value as bytes, through its i2d writer (measured, then
// written into the vector); and a PKCS#8 record made of given fields, for
// the readers' refusals.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/objects.h"
#include "dravik/x509_algor.h"
#include "internal/mem.h"

namespace vnrtest {

template <class T>
std::vector<unsigned char> der(const T *value, int (*i2d)(const T *, unsigned char **)) {
    std::vector<unsigned char> out;
    int len = i2d(value, nullptr);
    if (len <= 0) return out;
    out.resize(static_cast<std::size_t>(len));
    unsigned char *p = out.data();
    if (i2d(value, &p) != len) out.clear();
    return out;
}

// A PKCS#8 record of the algorithm nid (version 0) holding key as its
// private-key bytes, with param as the algorithm's SEQUENCE parameter when
// ptype is V_ASN1_SEQUENCE and no parameter value otherwise; null when it
// cannot be made.
inline PKCS8_PRIV_KEY_INFO *pkcs8_record(int nid, int ptype, const std::vector<unsigned char> &param,
                                         const std::vector<unsigned char> &key) {
    PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
    ASN1_STRING *pstr = nullptr;
    if (ptype == V_ASN1_SEQUENCE) {
        pstr = ASN1_STRING_new();
        if (pstr && ASN1_STRING_set(pstr, param.data(), int(param.size())) != 1) {
            ASN1_STRING_free(pstr);
            pstr = nullptr;
        }
    }
    auto *enc = static_cast<unsigned char *>(VNR_alloc(key.size()));
    if (enc) std::memcpy(enc, key.data(), key.size());
    if (!p8 || !enc || (ptype == V_ASN1_SEQUENCE && !pstr) ||
        PKCS8_pkey_assign(p8, OBJ_nid2obj(nid), 0, ptype, pstr, enc, int(key.size())) != 1) {
        VNR_free(enc);
        ASN1_STRING_free(pstr);
        PKCS8_PRIV_KEY_INFO_free(p8);
        return nullptr;
    }
    return p8;
}

}  // namespace vnrtest
