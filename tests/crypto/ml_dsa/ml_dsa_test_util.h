// Helpers of the ML-DSA tests: keys from seeds and encodings, and signing
// and verification over byte vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "dravik/init.h"
#include "impl_rows.h"
#include "internal/ml_dsa.h"

namespace mldsatest {

using bytes = std::vector<uint8_t>;

struct key_free {
    void operator()(ML_DSA_KEY *k) const { vnr_ml_dsa_key_free(k); }
};
using key_ptr = std::unique_ptr<ML_DSA_KEY, key_free>;

constexpr int kTypes[] = {kMlDsa44Type, kMlDsa65Type, kMlDsa87Type};

inline key_ptr new_key(int type) { return key_ptr(vnr_ml_dsa_key_new(nullptr, nullptr, type)); }

// A full key pair from a 32-byte seed (null when generation fails).
inline key_ptr key_from_seed(int type, const bytes &seed) {
    key_ptr k = new_key(type);
    if (!k || !vnr_ml_dsa_set_prekey(k.get(), 0, 0, seed.data(), seed.size(), nullptr, 0) ||
        !vnr_ml_dsa_generate_key(k.get()))
        return nullptr;
    return k;
}

inline key_ptr key_from_pub(int type, const bytes &pk) {
    key_ptr k = new_key(type);
    if (!k || !vnr_ml_dsa_pk_decode(k.get(), pk.data(), pk.size())) return nullptr;
    return k;
}

inline bytes pub_of(const ML_DSA_KEY *k) {
    const uint8_t *p = vnr_ml_dsa_key_get_pub(k);
    return p ? bytes(p, p + vnr_ml_dsa_key_get_pub_len(k)) : bytes();
}
inline bytes priv_of(const ML_DSA_KEY *k) {
    const uint8_t *p = vnr_ml_dsa_key_get_priv(k);
    return p ? bytes(p, p + vnr_ml_dsa_key_get_priv_len(k)) : bytes();
}

// Runs body once under each arithmetic row this processor reaches (the
// keys made inside it pick that row, and with the built-in SHAKE the row's
// samplers), the capability setting restored after.
template <class Body>
void for_each_row(Body body) {
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("ml-dsa", vnr_ml_dsa_rows())) {
        SCOPED_TRACE(row.name);
        const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
        key_ptr probe = new_key(kMlDsa44Type);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->fns, &vnr_ml_dsa_rows()[row.index].fns);
        EXPECT_EQ(probe->shake_x4, probe->fns->shake_x4);  // the built-in SHAKE: the row's samplers
        body();
        vnr_cpu_caps_switch_off(before);
    }
}

enum class mode { pure, raw, mu };

inline const uint8_t *data_or_null(const bytes &b) { return b.empty() ? nullptr : b.data(); }

// The signature, or an empty vector when signing fails.
inline bytes sign(const ML_DSA_KEY *k, mode m, const bytes &msg, const bytes &ctx, const bytes &rnd) {
    bytes sig(vnr_ml_dsa_key_get_sig_len(k));
    size_t len = 0;
    static const uint8_t kEmpty[1] = {0};
    const uint8_t *msg_p = msg.empty() ? kEmpty : msg.data();
    if (!vnr_ml_dsa_sign(k, m == mode::mu, msg_p, msg.size(), data_or_null(ctx), ctx.size(), rnd.data(), rnd.size(),
                         m == mode::pure, sig.data(), &len, sig.size()))
        return {};
    EXPECT_EQ(len, sig.size());
    return sig;
}

inline bool verify(const ML_DSA_KEY *k, mode m, const bytes &msg, const bytes &ctx, const bytes &sig) {
    static const uint8_t kEmpty[1] = {0};
    const uint8_t *msg_p = msg.empty() ? kEmpty : msg.data();
    return vnr_ml_dsa_verify(k, m == mode::mu, msg_p, msg.size(), data_or_null(ctx), ctx.size(), m == mode::pure,
                             sig.empty() ? kEmpty : sig.data(), sig.size()) == 1;
}

}  // namespace mldsatest
