// Shared pieces of the EC tests: owning handles, numbers and points from
// hexadecimal text, and the built-in curves with their Botan names.
#pragma once

#include "dravik/bn.h"
#include "dravik/context.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "internal/ec_records.h"
#include "internal/err.h"
#include "unit_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ectest {

// Each library context builds its built-in groups once, under the processor
// paths of that moment: a test that switches paths off makes the groups of
// each setting in a library context of its own.  The contexts live until
// free_masked_contexts (the fixture's TearDown), after every group and key
// made in them.
inline std::vector<VNR_LIB_CTX *> &masked_contexts() {
    static std::vector<VNR_LIB_CTX *> ctxs;
    return ctxs;
}
inline VNR_LIB_CTX *new_masked_context() {
    VNR_LIB_CTX *c = VNR_LIB_CTX_new();
    if (c != nullptr) masked_contexts().push_back(c);
    return c;
}
inline void free_masked_contexts() {
    for (VNR_LIB_CTX *c : masked_contexts()) VNR_LIB_CTX_free(c);
    masked_contexts().clear();
}

struct GroupFree {
    void operator()(EC_GROUP *g) const { EC_GROUP_free(g); }
};
struct PointFree {
    void operator()(EC_POINT *p) const { EC_POINT_free(p); }
};
struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;
struct KeyFree {
    void operator()(EC_KEY *k) const { EC_KEY_free(k); }
};
using Key = std::unique_ptr<EC_KEY, KeyFree>;

inline Bn bn_hex(const std::string &hex) {
    BIGNUM *b = nullptr;
    std::string h = hex.rfind("0x", 0) == 0 ? hex.substr(2) : hex;
    if (h.empty()) h = "0";
    BN_hex2bn(&b, h.c_str());
    return Bn(b);
}

inline Bn bn_bytes(const std::vector<uint8_t> &v) {
    return Bn(BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr));
}

inline std::vector<uint8_t> encode(const EC_GROUP *g, const EC_POINT *p, point_conversion_form_t form) {
    std::vector<uint8_t> out(EC_POINT_point2oct(g, p, form, nullptr, 0, nullptr));
    if (EC_POINT_point2oct(g, p, form, out.data(), out.size(), nullptr) != out.size()) out.clear();
    return out;
}

inline Point decode(const EC_GROUP *g, const std::vector<uint8_t> &v) {
    Point p(EC_POINT_new(g));
    if (!EC_POINT_oct2point(g, p.get(), v.data(), v.size(), nullptr)) p.reset();
    return p;
}

// The newest error entry's library and reason, and the number of entries.
struct ErrorSeen {
    int lib = 0, reason = 0, count = 0;
};

inline ErrorSeen take_errors() {
    ErrorSeen e;
    const uint32_t newest = ERR_peek_newest_code();
    e.lib = vnr_err_code_lib(newest);
    e.reason = vnr_err_code_reason(newest);
    while (ERR_take_oldest_code() != 0) e.count++;
    return e;
}

struct Curve {
    int nid;
    const char *name;
    bool binary;  // over GF(2^m)
};

// Every built-in curve, prime and binary (a binary row's comment says so).
inline std::vector<Curve> builtin_curves() {
    std::vector<EC_builtin_curve> all(EC_get_builtin_curves(nullptr, 0));
    EC_get_builtin_curves(all.data(), all.size());
    std::vector<Curve> out;
    for (const EC_builtin_curve &c : all)
        out.push_back({c.nid, VNR_EC_curve_nid2name(c.nid), strstr(c.comment, "binary field") != nullptr});
    return out;
}

// The NID of a curve by its name in Botan's vector files, 0 for a curve
// the table lacks.
inline int nid_of_botan_name(const std::string &name) {
    static const std::pair<const char *, int> kNames[] = {
        {"secp160r1", 709},      {"secp160r2", 710},      {"secp192r1", 409},      {"secp224r1", 713},
        {"secp256r1", 415},      {"secp384r1", 715},      {"secp521r1", 716},      {"secp224k1", 712},
        {"secp256k1", 714},      {"brainpool160r1", 921}, {"brainpool192r1", 923}, {"brainpool224r1", 925},
        {"brainpool256r1", 927}, {"brainpool320r1", 929}, {"brainpool384r1", 931}, {"brainpool512r1", 933},
        {"sm2p256v1", 1172},
    };
    for (const auto &n : kNames)
        if (name == n.first) return n.second;
    return 0;
}

// A prime curve as the differential tests' peers name it: Botan's name and
// libgcrypt's.
struct PeerCurve {
    int nid;
    const char *botan, *gcrypt;
};

inline constexpr PeerCurve kPeerCurves[] = {
    {713, "secp224r1", "NIST P-224"},           {415, "secp256r1", "NIST P-256"},
    {715, "secp384r1", "NIST P-384"},           {716, "secp521r1", "NIST P-521"},
    {714, "secp256k1", "secp256k1"},            {921, "brainpool160r1", "brainpoolP160r1"},
    {923, "brainpool192r1", "brainpoolP192r1"}, {925, "brainpool224r1", "brainpoolP224r1"},
    {927, "brainpool256r1", "brainpoolP256r1"}, {929, "brainpool320r1", "brainpoolP320r1"},
    {931, "brainpool384r1", "brainpoolP384r1"}, {933, "brainpool512r1", "brainpoolP512r1"},
};

// The row of kPeerCurves for nid; the test fails on a curve it lacks.
inline const PeerCurve &peer_curve(int nid) {
    for (const PeerCurve &c : kPeerCurves)
        if (c.nid == nid) return c;
    ADD_FAILURE() << "no peer names for curve " << nid;
    return kPeerCurves[0];
}

// The curve y^2 = x^3 + x + 4 over GF(23), of prime order 29 with the
// generator (0, 2), on the Montgomery method (2^32 and 2^64 are not 1 mod
// 23, so its internal form differs from the plain residues).  Its order is
// too short against the field for the Hasse bound to give the cofactor, so
// a group given none (cofactor null) keeps 0, the mark of a missing one.
inline Group gf23_curve(const BIGNUM *cofactor = nullptr) {
    Bn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new()), n(BN_new());
    BN_set_word(p.get(), 23);
    BN_set_word(a.get(), 1);
    BN_set_word(b.get(), 4);
    BN_set_word(x.get(), 0);
    BN_set_word(y.get(), 2);
    BN_set_word(n.get(), 29);
    Group g(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), nullptr));
    if (!g) return nullptr;
    Point gen(EC_POINT_new(g.get()));
    if (!gen || !EC_POINT_set_affine_coordinates(g.get(), gen.get(), x.get(), y.get(), nullptr) ||
        !EC_GROUP_set_generator(g.get(), gen.get(), n.get(), cofactor))
        return nullptr;
    return g;
}

// A random scalar below 2^bits.
inline Bn random_scalar(std::mt19937 &rng, int bits) {
    std::vector<uint8_t> v(static_cast<size_t>((bits + 7) / 8));
    for (uint8_t &b : v) b = static_cast<uint8_t>(rng());
    Bn k = bn_bytes(v);
    BN_mask_bits(k.get(), bits);
    return k;
}

// The edge scalars around 0 and the order n: 0, 1, 2, n-2, n-1, n, n+1.
inline std::vector<Bn> edges_near(const BIGNUM *n) {
    std::vector<Bn> v;
    for (BN_ULONG w : {0, 1, 2}) {
        v.emplace_back(BN_new());
        BN_set_word(v.back().get(), w);
    }
    for (int d : {-2, -1, 0, 1}) {
        v.emplace_back(BN_dup(n));
        if (d < 0) BN_sub_word(v.back().get(), static_cast<BN_ULONG>(-d));
        if (d > 0) BN_add_word(v.back().get(), static_cast<BN_ULONG>(d));
    }
    return v;
}

}  // namespace ectest
