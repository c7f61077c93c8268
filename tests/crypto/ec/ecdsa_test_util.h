// Shared pieces of the ECDSA tests: keys from numbers, digests by name and
// signatures as Botan writes them (r and s side by side, each padded to the
// order's length).
#pragma once

#include "ec_test_util.h"

#include "dravik/crypto.h"
#include "dravik/evp.h"
#include "internal/ec.h"

#include <map>

namespace ecdsatest {

using namespace ectest;
using bytes = std::vector<uint8_t>;

struct SigFree {
    void operator()(ECDSA_SIG *s) const { ECDSA_SIG_free(s); }
};
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;

// A number written in decimal, or in hexadecimal after "0x".
inline Bn bn_text(const std::string &t) {
    if (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0) return bn_hex(t.substr(2));
    BIGNUM *b = nullptr;
    BN_dec2bn(&b, t.c_str());
    return Bn(b);
}

// A key on the curve with the private scalar x (and its public point), in
// the library context given (the default when null).
inline Key private_key(int nid, const BIGNUM *x, VNR_LIB_CTX *libctx = nullptr) {
    Key key(EC_KEY_new_by_curve_name_ex(libctx, nullptr, nid));
    if (!key || !EC_KEY_set_private_key(key.get(), x)) return nullptr;
    const EC_GROUP *g = EC_KEY_get0_group(key.get());
    Point pub(EC_POINT_new(g));
    if (!EC_POINT_mul(g, pub.get(), x, nullptr, nullptr, nullptr) || !EC_KEY_set_public_key(key.get(), pub.get()))
        return nullptr;
    return key;
}

inline Key public_key(int nid, const BIGNUM *x, const BIGNUM *y) {
    Key key(EC_KEY_new_by_curve_name(nid));
    if (!key || !EC_KEY_set_public_key_affine_coordinates(key.get(), const_cast<BIGNUM *>(x), const_cast<BIGNUM *>(y)))
        return nullptr;
    return key;
}

// The digest name of Botan's and Wycheproof's spelling ("SHA-256"), or null.
inline const char *md_name(const std::string &name) {
    static const std::map<std::string, const char *> kNames = {
        {"SHA-1", "SHA1"},     {"SHA-224", "SHA224"}, {"SHA-256", "SHA256"},
        {"SHA-384", "SHA384"}, {"SHA-512", "SHA512"},
    };
    auto it = kNames.find(name);
    return it == kNames.end() ? nullptr : it->second;
}

inline bytes digest(const char *name, const bytes &msg) {
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    EXPECT_NE(nullptr, md) << name;
    bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EXPECT_EQ(1, EVP_Digest(msg.data(), msg.size(), out.data(), &len, md, nullptr));
    EVP_MD_free(md);
    out.resize(len);
    return out;
}

// r || s, each padded to the order's length, from a DER signature.
inline bytes raw_of_der(const bytes &der, const EC_GROUP *g) {
    const unsigned char *p = der.data();
    Sig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
    if (!sig) return {};
    const int n = BN_num_bytes(EC_GROUP_get0_order(g));
    bytes out(static_cast<size_t>(2 * n));
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out.data(), n);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out.data() + n, n);
    return out;
}

// The DER form of r || s (halves of equal length).
inline bytes der_of_raw(const bytes &rs) {
    const size_t n = rs.size() / 2;
    Sig sig(ECDSA_SIG_new());
    ECDSA_SIG_set0(sig.get(), BN_bin2bn(rs.data(), static_cast<int>(n), nullptr),
                   BN_bin2bn(rs.data() + n, static_cast<int>(n), nullptr));
    unsigned char *der = nullptr;
    const int len = i2d_ECDSA_SIG(sig.get(), &der);
    if (len <= 0) return {};
    bytes out(der, der + len);
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    return out;
}

inline int verify_der(const bytes &dgst, const bytes &der, EC_KEY *key) {
    return ECDSA_verify(0, dgst.data(), static_cast<int>(dgst.size()), der.data(), static_cast<int>(der.size()), key);
}

// Botan's curve names beyond those of the EC tests' table.
inline int nid_of_name(const std::string &name) {
    static const std::pair<const char *, int> kMore[] = {
        {"secp160k1", 708}, {"x962_p239v1", 412}, {"x962_p239v2", 413}, {"x962_p239v3", 414}};
    for (const auto &n : kMore)
        if (name == n.first) return n.second;
    return nid_of_botan_name(name);
}

}  // namespace ecdsatest
