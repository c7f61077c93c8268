// The AES code paths a test runs over: the portable (bitsliced) path everywhere, the
// AltiVec path on a PowerPC build whose processor has the vector unit, the
// x86-64 paths whose instructions the processor has.
#pragma once

#include "host_caps.h"
#include "impl_rows.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/init.h"

#include "internal/aes.h"
#include "internal/area.h"
#include "internal/cpu_caps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace vnrtest::aes {

using bytes = std::vector<uint8_t>;

inline bytes hex(const std::string &h) { return vnrtest::vectors::from_hex(h); }

// The vector path runs only where the processor has AltiVec (the build's
// flags say nothing of it: only the vector paths' own files get -maltivec)
// and the environment's setting leaves it on.
inline bool host_has_altivec() {
#if VNR_AES_VPAES
    return vnrtest::host_ppc_altivec() && !(vnrtest::caps_off_setting() & VNR_CAP_PPC_ALTIVEC);
#else
    return false;
#endif
}

// Runs body with the AltiVec bit of the opener's capability word cleared
// (the portable path), then, where the processor has the vector unit, with
// it set; key set-ups in body choose their path by that word.
inline void on_integer_and_vector_paths(const std::function<void()> &body) {
    uint32_t &caps = vnr_g().init.cpu_caps;
    const uint32_t saved = caps;
    const bool vector = vnr_aes_impl_vector() && host_has_altivec();
    caps &= ~static_cast<uint32_t>(VELNOR_PPC_ALTIVEC);
    {
        SCOPED_TRACE("portable path");
        body();
    }
    if (vector) {
        caps |= VELNOR_PPC_ALTIVEC;
        SCOPED_TRACE("vector path");
        body();
    }
    caps = saved;
}

// The portable path first, then every other path this processor runs (and
// the environment's setting leaves on); the others are named in the
// output.
inline std::vector<const vnr_aes_impl *> paths() {
    std::vector<const vnr_aes_impl *> v{vnr_aes_impl_integer()};
    std::vector<vnrtest::row_miss> missed;
    if (vnr_aes_impl_vector()) {
        if (host_has_altivec())
            v.push_back(vnr_aes_impl_vector());
        else
            missed.push_back(vnrtest::missed_row(vnr_aes_impl_vector()->name, VNR_CAP_PPC_ALTIVEC,
                                                 vnrtest::host_ppc_altivec() ? VNR_CAP_PPC_ALTIVEC : 0));
    }
    const vnr_aes_candidate *c = nullptr;
    const size_t n = vnr_aes_impl_candidates(&c);
    const uint64_t x86 = vnrtest::host_x86_caps();
    for (size_t i = 0; i < n; ++i) {
        if (!(c[i].needs & VNR_CAP_X86_MASK)) continue;
        if ((c[i].needs & x86 & ~vnrtest::caps_off_setting()) == c[i].needs)
            v.push_back(c[i].impl);
        else
            missed.push_back(vnrtest::missed_row(c[i].impl->name, c[i].needs, x86));
    }
    std::vector<std::string> reached;
    for (const vnr_aes_impl *impl : v) reached.push_back(impl->name);
    vnrtest::report_rows("aes", reached, missed);
    return v;
}

// A test in an opener whose base step has read the capability words, so
// that keys and contexts set up in it select their paths by them (and the
// vector runner's masks reach each path).
struct CapsTest : vnrtest::UnitTest {
    void SetUp() override {
        UnitTest::SetUp();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};

inline bytes random_bytes(std::mt19937 &rng, size_t n) {
    bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Both schedules of one portable-path key.
struct Keys {
    explicit Keys(const bytes &k) {
        EXPECT_EQ(0, AES_set_encrypt_key(k.data(), static_cast<int>(k.size() * 8), &e));
        EXPECT_EQ(0, AES_set_decrypt_key(k.data(), static_cast<int>(k.size() * 8), &d));
    }
    AES_KEY e, d;
};

// CS1 keeps the shortened next-to-last block in front of the last one
// (CS3 exchanges them); with whole blocks it is plain CBC.
inline bytes cs1_from_cs3(const bytes &cs3) {
    const size_t r = cs3.size() % 16;
    if (r == 0) {
        bytes cbc = cs3;
        std::swap_ranges(cbc.end() - 32, cbc.end() - 16, cbc.end() - 16);
        return cbc;
    }
    bytes out(cs3.begin(), cs3.end() - 16 - r);
    out.insert(out.end(), cs3.end() - r, cs3.end());
    out.insert(out.end(), cs3.end() - 16 - r, cs3.end() - r);
    return out;
}

// The groups of botan/modes/cbc.vec; a test runs some of them and skips
// the others by name.
inline const std::vector<std::string> kCbcVecGroups = {
    "DES/CBC/NoPadding",     "CAST-128/CBC/PKCS7",    "DES/CBC/PKCS7",         "TripleDES/CBC/NoPadding",
    "TripleDES/CBC/PKCS7",   "Blowfish/CBC/NoPadding", "Noekeon/CBC/PKCS7",    "DES/CBC/OneAndZeros",
    "DES/CBC/CTS",           "AES-128/CBC/PKCS7",     "AES-128/CBC/NoPadding", "AES-192/CBC/NoPadding",
    "AES-256/CBC/NoPadding", "AES-128/CBC/CTS",       "ARIA-256/CBC/NoPadding"};

inline std::vector<std::string> all_but(const std::vector<std::string> &all, const std::vector<std::string> &run) {
    std::vector<std::string> rest;
    for (const auto &g : all)
        if (std::find(run.begin(), run.end(), g) == run.end()) rest.push_back(g);
    return rest;
}

}  // namespace vnrtest::aes
