// Shared pieces of the ML-KEM and hybrid key-manager tests: the first PROV
// error of the queue, octet-string parameters, key managers and their key
// data fetched directly, and the LAMPS example ML-KEM keys read from their
// PEM files.
#pragma once

#include "vectors.h"

#include "dravik/err.h"
#include "dravik/evp_encode.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/evp_pkey.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace mlkemkmtest {

namespace vectors = vnrtest::vectors;
using bytes = std::vector<uint8_t>;

// The first PROV entry of the queue (its reason and data text); the queue
// is emptied.
struct Err {
    // Stays 0 when the queue held no PROV entry, so a test expecting a real reason fails on an
    // empty queue.
    int reason = 0;
    std::string data;
    bool operator==(const Err &) const = default;
};
inline std::ostream &operator<<(std::ostream &os, const Err &e) { return os << e.reason << " \"" << e.data << '"'; }

// Keeps taking entries after the first match until the code is 0, so nothing left over reaches the
// next check.
inline Err take_prov_error() {
    Err e;
    bool found = false;
    for (;;) {
        const char *file = nullptr, *func = nullptr, *data = nullptr;
        int line = 0, flags = 0;
        uint32_t code = ERR_take_oldest_code_all(&file, &line, &func, &data, &flags);
        if (code == 0) break;
        // The library number sits above bit 23 and the reason in the low 23 bits, which is why the
        // shift and the mask 0x7fffff split one code.
        if (!found && (code >> 23) == ERR_LIB_PROV) {
            found = true;
            e.reason = static_cast<int>(code & 0x7fffff);
            // The text counts only when the flags mark it as a string; otherwise it is recorded as
            // empty. It is copied here into a string the result owns.
            e.data = data && (flags & ERR_DATA_STRING) ? data : "";
        }
    }
    return e;
}

// The record points into b and copies nothing, so b must outlive each use of the record. The
// const_cast is there because the maker takes a non-const pointer.
inline VNR_PARAM octets(const char *key, const bytes &b) {
    return VNR_PARAM_make_octet_string(key, const_cast<uint8_t *>(b.data()), b.size());
}

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A key from named octet strings (an empty value is left out).
inline Pkey fromdata(VNR_LIB_CTX *libctx, const char *name, int selection,
              const std::vector<std::pair<const char *, bytes>> &parts) {
    std::vector<VNR_PARAM> params;
    // Binding by reference matters: the records keep pointers to these vectors, and a
    // per-iteration copy would be gone before the import.
    for (const auto &[k, v] : parts)
        if (!v.empty()) params.push_back(octets(k, v));
    params.push_back(VNR_PARAM_make_end());
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, name, nullptr);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_NE(nullptr, ctx);
    EVP_PKEY *pk = nullptr;
    // On failure pk goes back to null, so the caller receives an empty Pkey to compare with
    // nullptr.
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &pk, selection, params.data()) != 1)
        pk = nullptr;
    EVP_PKEY_CTX_free(ctx);
    return Pkey(pk);
}

inline Pkey generate(VNR_LIB_CTX *libctx, const char *name, const bytes &seed = {}) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, name, nullptr);
    EXPECT_NE(nullptr, ctx);
    EVP_PKEY *pk = nullptr;
    bool ok = ctx && EVP_PKEY_keygen_init(ctx) == 1;
    // The seed is set after keygen_init and before generate; an empty seed sets no parameter and
    // leaves generation at its default.
    if (ok && !seed.empty()) {
        VNR_PARAM params[] = {octets("seed", seed), VNR_PARAM_make_end()};
        ok = EVP_PKEY_CTX_set_params(ctx, params) == 1;
    }
    if (ok && EVP_PKEY_generate(ctx, &pk) != 1) pk = nullptr;
    EVP_PKEY_CTX_free(ctx);
    return Pkey(pk);
}

// The exported parts in their order.
using Parts = std::vector<std::pair<std::string, bytes>>;
// A failed export gives an empty list, which lets tests compare a refusal with Parts{}.
inline Parts todata(const EVP_PKEY *pk, int selection) {
    Parts out;
    VNR_PARAM *params = nullptr;
    if (EVP_PKEY_todata(pk, selection, &params) != 1) return out;
    for (const VNR_PARAM *p = params; p->key; ++p) {
        const auto *d = static_cast<const uint8_t *>(p->data);
        // The octets are copied because the exported array is released before returning.
        out.emplace_back(p->key, bytes(d, d + p->data_size));
    }
    VNR_PARAM_release(params);
    return out;
}

inline std::vector<std::string> names(const Parts &parts) {
    std::vector<std::string> n;
    for (const auto &p : parts) n.push_back(p.first);
    return n;
}

// Asks twice: first without a buffer to learn the length, then with one of that size. A failure of
// either call gives an empty vector.
inline bytes octet_param(const EVP_PKEY *pk, const char *name) {
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(pk, name, nullptr, 0, &len) != 1) return {};
    bytes out(len);
    if (EVP_PKEY_get_octet_string_param(pk, name, out.data(), out.size(), &len) != 1) return {};
    out.resize(len);
    return out;
}

inline bytes concat(const bytes &a, const bytes &b) {
    bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// One refused import: the parts given under a selection and the PROV
// entry expected.
struct ImportCase {
    const char *what;
    int selection;
    std::vector<std::pair<const char *, bytes>> parts;
    Err err;
};

struct Keymgmt {
    // Null when the fetch fails, so tests assert it before use.
    EVP_KEYMGMT *km;
    explicit Keymgmt(const char *name) : km(EVP_KEYMGMT_fetch(nullptr, name, nullptr)) {}
    ~Keymgmt() { EVP_KEYMGMT_free(km); }
};

// Takes ownership of kd and frees it through km, so declare it after its Keymgmt: destruction in
// reverse order then frees the data while the manager still exists.
struct Keydata {
    const EVP_KEYMGMT *km;
    void *kd;
    Keydata(const EVP_KEYMGMT *k, void *d) : km(k), kd(d) {}
    ~Keydata() { evp_keymgmt_freedata(km, kd); }
};

// Unlike fromdata, an empty value is passed on as a zero-length record, and no parts at all give
// an array holding just the end marker.
inline int import(const EVP_KEYMGMT *km, void *kd, int selection, const std::vector<std::pair<const char *, bytes>> &parts) {
    std::vector<VNR_PARAM> params;
    for (const auto &[k, v] : parts) params.push_back(octets(k, v));
    params.push_back(VNR_PARAM_make_end());
    return evp_keymgmt_import(km, kd, selection, params.data());
}

// ---------------------------------------------------------------------------
// The LAMPS example keys: PEM, then PKCS#8, then the ML-KEM private key
// CHOICE { seed [0] OCTET STRING, expandedKey OCTET STRING,
// both SEQUENCE { seed, expandedKey } }.
// ---------------------------------------------------------------------------

inline bytes pem_body(const std::string &file) {
    std::ifstream in(vectors::path("lamps/ml-kem/" + file));
    EXPECT_TRUE(in.good()) << file;
    std::string line, b64;
    while (std::getline(in, line))
        if (line.rfind("-----", 0) != 0) b64 += line;
    bytes out(b64.size());
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(b64.data()), int(b64.size()));
    EXPECT_GT(n, 0) << file;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so each trailing '=' takes one off:
    // "AQ==" decodes to 3 bytes, less 2, leaving 1.
    size_t pad = 0;
    for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// One DER element at *pos: its tag, its contents; *pos moves past it.
inline std::pair<int, bytes> der_next(const bytes &der, size_t *pos) {
    size_t p = *pos;
    // at() throws when the tag or length octets run past the end of the input.
    const int tag = der.at(p++);
    size_t len = der.at(p++);
    // Long form: the low seven bits give the number of length octets, read big-endian. For 82 09
    // 60, n is 2 and len becomes 0x0960, or 2400.
    if (len & 0x80) {
        const size_t n = len & 0x7f;
        len = 0;
        for (size_t i = 0; i < n; ++i) len = (len << 8) | der.at(p++);
    }
    bytes contents(der.begin() + static_cast<long>(p), der.begin() + static_cast<long>(p + len));
    *pos = p + len;
    return {tag, contents};
}

struct LampsKey {
    bytes seed, expanded;
};

inline LampsKey lamps_private(const std::string &file) {
    const bytes der = pem_body(file);
    size_t pos = 0;
    bytes info = der_next(der, &pos).second;  // PrivateKeyInfo
    // Offsets are relative to the buffer being read, so pos restarts at 0 on entering each nested
    // element.
    pos = 0;
    der_next(info, &pos);                     // version
    der_next(info, &pos);                     // algorithm
    bytes key = der_next(info, &pos).second;  // privateKey
    pos = 0;
    // The octet string's contents are themselves DER, and the tag of that inner element tells
    // which form the file holds.
    auto [tag, value] = der_next(key, &pos);
    LampsKey out;
    // 0x80 is the context tag [0] in primitive form, so value is the bare seed and expanded stays
    // empty.
    if (tag == 0x80) {
        out.seed = value;
    } else if (tag == 0x04) {
        out.expanded = value;
    } else {
        EXPECT_EQ(0x30, tag) << file;
        size_t q = 0;
        // Both inner elements are read in order through the shared offset q; swapping the two
        // lines would swap seed and expanded key.
        out.seed = der_next(value, &q).second;
        out.expanded = der_next(value, &q).second;
    }
    return out;
}

// The subjectPublicKey of a SubjectPublicKeyInfo, without the unused-bits
// octet.
inline bytes lamps_public(const std::string &file) {
    const bytes der = pem_body(file);
    size_t pos = 0;
    bytes spki = der_next(der, &pos).second;
    pos = 0;
    // Steps over the AlgorithmIdentifier to reach the BIT STRING.
    der_next(spki, &pos);
    bytes bits = der_next(spki, &pos).second;
    return bytes(bits.begin() + 1, bits.end());
}

}  // namespace mlkemkmtest
