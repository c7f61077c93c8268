// Shared pieces of the SM2 tests: keys on a curve given by its parameters
// or on the built-in SM2 curve, digests by their Botan names, and the
// Botan SM2 files' records with the values they carry over from the
// records before them.
#pragma once

#include "ec_test_util.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "internal/ec.h"
#include "internal/sm2.h"

#include <map>

namespace sm2test {

using namespace ectest;
namespace vectors = vnrtest::vectors;
using bytes = std::vector<uint8_t>;

struct SigFree {
    void operator()(ECDSA_SIG *s) const { ECDSA_SIG_free(s); }
};
struct MdFree {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;
using Md = std::unique_ptr<EVP_MD, MdFree>;

constexpr int kNidSm2 = 1172;

// A digest by its Botan name ("SM3", "SHA-256").
inline Md md(const std::string &botan_name) {
    const char *name = botan_name == "SHA-256" ? "SHA256" : botan_name.c_str();
    return Md(EVP_MD_fetch(nullptr, name, nullptr));
}

// The key pair (x, xG) on a group.
inline Key key_on(const EC_GROUP *g, const BIGNUM *x) {
    Key k(EC_KEY_new());
    Point pub(EC_POINT_new(g));
    if (!k || !pub || !EC_KEY_set_group(k.get(), g) || !EC_KEY_set_private_key(k.get(), x) ||
        !EC_POINT_mul(g, pub.get(), x, nullptr, nullptr, nullptr) || !EC_KEY_set_public_key(k.get(), pub.get()))
        k.reset();
    return k;
}

// A fresh key on the built-in SM2 curve.
inline Key sm2_key() {
    Group g(EC_GROUP_new_by_curve_name(kNidSm2));
    Key k(EC_KEY_new());
    if (!g || !k || !EC_KEY_set_group(k.get(), g.get()) || !EC_KEY_generate_key(k.get())) k.reset();
    return k;
}

// The ciphertext of msg in a buffer of the size bound; empty on failure.
inline bytes encrypt(const EC_KEY *k, const EVP_MD *m, const bytes &msg) {
    size_t len = 0;
    if (!vnr_sm2_ciphertext_size(k, m, msg.size(), &len)) return {};
    bytes ct(len);
    if (vnr_sm2_encrypt(k, m, msg.data(), msg.size(), ct.data(), &len) != 1) return {};
    ct.resize(len);
    return ct;
}

// The prime curve of a record's P, A, B, xG, yG and Order (cofactor 1).
inline Group group_of(const std::map<std::string, std::string> &v) {
    Group g(EC_GROUP_new_curve_GFp(bn_hex(v.at("P")).get(), bn_hex(v.at("A")).get(), bn_hex(v.at("B")).get(),
                                   nullptr));
    if (!g) return g;
    Point gen(EC_POINT_new(g.get()));
    Bn one(BN_new());
    BN_set_word(one.get(), 1);
    if (!EC_POINT_set_affine_coordinates(g.get(), gen.get(), bn_hex(v.at("xG")).get(), bn_hex(v.at("yG")).get(),
                                         nullptr) ||
        !EC_GROUP_set_generator(g.get(), gen.get(), bn_hex(v.at("Order")).get(), one.get()))
        g.reset();
    return g;
}

// Reads an SM2 file of Botan's: each record's values over the ones the
// records before it gave (the files give the curve and key once, then
// only what changes).  body sees the merged values of every record that
// has the key trigger.
inline void run_carried(const std::string &file, const std::vector<std::string> &keys, const std::string &trigger,
                        const std::function<void(const std::map<std::string, std::string> &)> &body) {
    vectors::botan_use use;
    for (const std::string &k : keys) use.keys.push_back({k, vectors::kind::text, true});
    std::map<std::string, std::string> carried;
    int run = 0;
    for (const vectors::botan_record &r : vectors::read_botan(file, use)) {
        for (const std::string &k : keys)
            if (r.has(k)) carried[k] = r.text(k);
        if (!r.has(trigger)) continue;
        SCOPED_TRACE(r.where());
        body(carried);
        run++;
    }
    EXPECT_GT(run, 0) << file;
}

inline bytes hex(const std::string &s) { return vectors::from_hex(s); }

inline bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// The DER form of a signature given as r || s.
inline bytes der_of_rs(const bytes &rs) {
    Sig sig(ECDSA_SIG_new());
    const int half = static_cast<int>(rs.size() / 2);
    ECDSA_SIG_set0(sig.get(), BN_bin2bn(rs.data(), half, nullptr), BN_bin2bn(rs.data() + half, half, nullptr));
    unsigned char *der = nullptr;
    const int len = i2d_ECDSA_SIG(sig.get(), &der);
    bytes out(der, der + (len > 0 ? len : 0));
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    return out;
}

}  // namespace sm2test
