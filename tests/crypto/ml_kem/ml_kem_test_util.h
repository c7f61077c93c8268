// Shared pieces of the ML-KEM tests: an owning key handle, the three
// parameter sets by NID, and byte-vector wrappers of the key operations.
#pragma once

#include "internal/ml_kem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mlkemtest {

using bytes = std::vector<uint8_t>;

struct KeyFree {
    void operator()(ML_KEM_KEY *k) const { vnr_ml_kem_key_free(k); }
};
using Key = std::unique_ptr<ML_KEM_KEY, KeyFree>;

inline constexpr int kNids[3] = {ML_KEM_NID_512, ML_KEM_NID_768, ML_KEM_NID_1024};

inline Key new_key(int nid) {
    Key k(vnr_ml_kem_key_new(nullptr, nullptr, nid));
    EXPECT_NE(nullptr, k) << "no key for NID " << nid;
    return k;
}

inline const ML_KEM_VINFO &vinfo(int nid) { return *vnr_ml_kem_get_vinfo(nid); }

// A private key generated from the 64-byte seed d || z (null on failure).
inline Key key_from_seed(int nid, const bytes &seed) {
    Key k = new_key(nid);
    if (!k || vnr_ml_kem_set_seed(seed.data(), seed.size(), k.get()) == nullptr ||
        vnr_ml_kem_generate_key(nullptr, 0, k.get()) != 1)
        return nullptr;
    return k;
}

inline bytes public_encoding(const ML_KEM_KEY *k) {
    bytes out(k->vinfo->pubkey_bytes);
    EXPECT_EQ(1, vnr_ml_kem_encode_public_key(out.data(), out.size(), k));
    return out;
}

inline bytes private_encoding(const ML_KEM_KEY *k) {
    bytes out(k->vinfo->prvkey_bytes);
    EXPECT_EQ(1, vnr_ml_kem_encode_private_key(out.data(), out.size(), k));
    return out;
}

// (ciphertext, secret) of a derandomised encapsulation.
inline std::pair<bytes, bytes> encapsulate(const ML_KEM_KEY *k, const bytes &m) {
    bytes c(k->vinfo->ctext_bytes), s(32);
    EXPECT_EQ(1, vnr_ml_kem_encapsulate_with_entropy(c.data(), c.size(), s.data(), s.size(), m.data(), m.size(), k));
    return {c, s};
}

inline bytes decapsulate(const ML_KEM_KEY *k, const bytes &c) {
    bytes s(32);
    EXPECT_EQ(1, vnr_ml_kem_decapsulate(s.data(), s.size(), c.data(), c.size(), k));
    return s;
}

}  // namespace mlkemtest
