// The DER of a value as bytes, through its i2d writer (measured, then
// written into the vector, or into the writer's own allocation); a DER
// element, a PKCS#8 record and a SubjectPublicKeyInfo made of given fields
// (as bytes or in hexadecimal), and a reader's refusal, for the readers'
// refusals.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/mem.h"
#include "vectors.h"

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

// The DER that an i2d writer allocates itself, empty unless its measuring
// form gave the same length.
template <class T>
std::vector<unsigned char> der_allocated(const T *value, int (*i2d)(const T *, unsigned char **)) {
    const int measured = i2d(value, nullptr);
    unsigned char *out = nullptr;
    const int n = i2d(value, &out);
    std::vector<unsigned char> b;
    if (n > 0 && n == measured) b.assign(out, out + n);
    VNR_free(out);
    return b;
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

// The DER of a tag and its contents (definite length, short or long form).
inline std::vector<unsigned char> der_tlv(unsigned char tag, const std::vector<unsigned char> &contents) {
    std::vector<unsigned char> out{tag};
    const std::size_t n = contents.size();
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else {
        unsigned char len[sizeof n];
        int k = 0;
        for (std::size_t v = n; v; v >>= 8) len[k++] = static_cast<unsigned char>(v);
        out.push_back(static_cast<unsigned char>(0x80 | k));
        while (k) out.push_back(len[--k]);
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// A SubjectPublicKeyInfo (RFC 5280 section 4.1.2.7) of the algorithm
// identifier's contents (the OID's DER and the parameter's, if any) and
// the key bits (no unused bits).
inline std::vector<unsigned char> spki_der(const std::vector<unsigned char> &algorithm,
                                           const std::vector<unsigned char> &key) {
    std::vector<unsigned char> bits{0};
    bits.insert(bits.end(), key.begin(), key.end());
    std::vector<unsigned char> body = der_tlv(0x30, algorithm);
    const std::vector<unsigned char> bs = der_tlv(0x03, bits);
    body.insert(body.end(), bs.begin(), bs.end());
    return der_tlv(0x30, body);
}

// The record of a SubjectPublicKeyInfo's DER, or null.  Its key is not
// made: the record's reader makes one only through an engine's key method
// or the provider decoders.
inline X509_PUBKEY *spki_record(const std::vector<unsigned char> &spki) {
    const unsigned char *p = spki.data();
    return d2i_X509_PUBKEY(nullptr, &p, long(spki.size()));
}

// Whether a d2i reader refuses the DER, leaving the input where it was.
template <class T>
bool refuses(T *(*reader)(T **, const unsigned char **, long), const std::vector<unsigned char> &der) {
    const unsigned char *p = der.data();
    return reader(nullptr, &p, long(der.size())) == nullptr && p == der.data();
}

// The same in hexadecimal: a DER element of a tag and its content, and a
// SubjectPublicKeyInfo of the AlgorithmIdentifier's content and the key
// bytes.
inline std::string der_tlv(const char *tag_hex, const std::string &content_hex) {
    return vectors::to_hex(der_tlv(vectors::from_hex(tag_hex).at(0), vectors::from_hex(content_hex)));
}
inline std::string spki_hex(const std::string &alg_hex, const std::string &key_hex) {
    return vectors::to_hex(spki_der(vectors::from_hex(alg_hex), vectors::from_hex(key_hex)));
}

}  // namespace vnrtest
