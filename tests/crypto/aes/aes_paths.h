// The AES code paths a test runs over: the integer path everywhere, and the
// AltiVec path on a PowerPC build whose processor has the vector unit.
#pragma once

#include "internal/aes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vnrtest::aes {

using bytes = std::vector<uint8_t>;

inline bytes hex(const std::string &h) {
    bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

// The vector path runs only where the processor has AltiVec: a PowerPC
// build under an emulator without it leaves it out.
inline bool host_has_altivec() {
#if VNR_AES_VPAES && defined(__ALTIVEC__)
    return true;
#else
    return false;
#endif
}

inline std::vector<const vnr_aes_impl *> paths() {
    std::vector<const vnr_aes_impl *> v{vnr_aes_impl_integer()};
    if (vnr_aes_impl_vector() && host_has_altivec()) v.push_back(vnr_aes_impl_vector());
    return v;
}

inline bytes random_bytes(std::mt19937 &rng, size_t n) {
    bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

}  // namespace vnrtest::aes
