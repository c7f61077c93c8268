// Shared pieces of the constant-time tests: the marking of byte vectors,
// the rows known to be variable time, and the capability settings a test
// runs under (each naming the AES and GHASH rows it selects).
#pragma once

#include "impl_rows.h"
#include "test_helpers.h"

#include "dravik/aes.h"
#include "dravik/crypto.h"
#include "dravik/evp_pkey.h"
#include "dravik/init.h"
#include "dravik/modes.h"
#include "internal/aes.h"
#include "internal/cpu_caps.h"
#include "internal/ct.h"
#include "internal/gcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace cttest {

namespace ct = vnr::ct;
using bytes = std::vector<unsigned char>;

// The rows known to run in variable time, skipped (and named in the
// output) until their constant-time replacements land.  None today: every
// AES candidate (internal/aes.h, the bitsliced portable row included) and
// every GHASH and POLYVAL candidate (internal/gcm.h) is constant time; a
// new row is walked and checked like every other unless it is listed here.
inline constexpr std::array<std::string_view, 0> kVariableTime{};

inline bool variable_time(const std::string &row) {
    return std::any_of(kVariableTime.begin(), kVariableTime.end(), [&](std::string_view n) { return row == n; });
}

inline void secret(const bytes &b) { ct::secret(b.data(), b.size()); }
inline void reveal(const bytes &b) { ct::declassify(b.data(), b.size()); }

inline bytes random_bytes(std::mt19937 &rng, size_t n) { return vnrtest::random_bytes(rng, n); }

// The GHASH row a GCM context set up now takes: the candidate whose
// functions it holds (a context holds no other).
inline std::string ghash_row() {
    static const unsigned char kZero[16] = {};
    AES_KEY k;
    EXPECT_EQ(0, AES_set_encrypt_key(kZero, 128, &k));
    GCM128_CONTEXT g;
    CRYPTO_gcm128_init(&g, &k, vnr_aes_encrypt_block);
    const vnr_ghash_candidate *c = nullptr;
    const size_t n = vnr_ghash_impl_candidates(&c);
    std::string name = "unlisted";
    for (size_t i = 0; i < n; ++i)
        if (c[i].impl->ghash == g.ghash && c[i].impl->gmult == g.gmult) {
            name = c[i].impl->name;
            break;
        }
    VELNOR_wipe(&g, sizeof g);
    EXPECT_NE("unlisted", name) << "a GCM context took a GHASH path that is no candidate";
    return name;
}

struct Setting {
    uint64_t off;       // the bits switched off
    std::string label;  // what it selects
    std::string aes, ghash;
};

// The capability settings the tests run under (see the top comment).
inline std::vector<Setting> settings() {
    const uint64_t base = vnrtest::caps_off_setting(), have = vnrtest::reachable_caps();
    std::vector<uint64_t> offs = {base, base | VNR_CAP_X86_AVX512F, base | VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX2,
                                  base | VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX2 | VNR_CAP_X86_BMI2};
    const vnr_aes_candidate *c = nullptr;
    const size_t n = vnr_aes_impl_candidates(&c);
    for (size_t i = 0; i < n; ++i)
        if ((c[i].needs & have) == c[i].needs) offs.push_back(base | (have & ~c[i].needs));
    offs.push_back(base | VNR_CAP_X86_MASK | VNR_CAP_PPC_MASK);
    std::vector<Setting> out;
    const uint64_t before = vnr_cpu_caps_switch_off(0);
    for (uint64_t off : offs) {
        if (std::any_of(out.begin(), out.end(), [&](const Setting &s) { return s.off == off; })) continue;
        vnr_cpu_caps_switch_off(off);
        Setting s{off, "", vnr_aes_impl_choose()->name, ghash_row()};
        s.label = "off: " + (off ? vnrtest::caps_text(off) : std::string("none")) + " (aes " + s.aes + ", ghash " +
                  s.ghash + ")";
        out.push_back(s);
    }
    vnr_cpu_caps_switch_off(before);
    return out;
}

class CtTest : public vnrtest::BuiltinProvidersTest {
protected:
    void SetUp() override {
        BuiltinProvidersTest::SetUp();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
        saved_ = vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
    }
    void TearDown() override {
        vnr_cpu_caps_switch_off(saved_);
        BuiltinProvidersTest::TearDown();
    }
    // Runs body under every setting, naming the skipped variable-time rows.
    template <typename Body>
    void each_setting(const char *what, bool aes, bool ghash, Body body) {
        for (const Setting &s : settings()) {
            SCOPED_TRACE(s.label);
            if ((aes && variable_time(s.aes)) || (ghash && variable_time(s.ghash))) {
                std::printf("%s: %s skipped, variable-time row\n", what, s.label.c_str());
                continue;
            }
            vnr_cpu_caps_switch_off(s.off);
            body();
        }
        vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
    }
    std::mt19937 rng{0xC7A5};
    uint64_t saved_ = 0;
};

// A key of the default provider's key manager for name, made by
// EVP_PKEY_fromdata from params (selection in) and passed through
// EVP_PKEY_pairwise_check; null (with a failure recorded) when a step fails.
inline EVP_PKEY *import_and_pair_check(const char *name, int selection, VNR_PARAM *params) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, name, "provider=default");
    EVP_PKEY *pk = nullptr;
    EXPECT_NE(nullptr, ctx);
    EXPECT_EQ(1, ctx ? EVP_PKEY_fromdata_init(ctx) : 0);
    EXPECT_EQ(1, ctx ? EVP_PKEY_fromdata(ctx, &pk, selection, params) : 0);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_CTX *check = pk ? EVP_PKEY_CTX_new_from_pkey(nullptr, pk, "provider=default") : nullptr;
    EXPECT_EQ(1, check ? EVP_PKEY_pairwise_check(check) : 0);
    EVP_PKEY_CTX_free(check);
    return pk;
}

}  // namespace cttest
