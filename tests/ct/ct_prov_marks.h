// The marking of the private parts of default-provider keys for the
// constant-time tests of the provider's signing and decapsulation: each
// marker marks (on) or unmarks the secret fields of the record the key
// manager holds (EVP_PKEY keydata), in place; and the capability settings
// that reach each row of the implementation tables a case runs on.
#pragma once

#include "ct_util.h"
#include "rsa_ct_marks.h"

#include "implementations/keymgmt/mlx_kmgmt.h"
#include "internal/ec_records.h"
#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "internal/ml_dsa.h"
#include "internal/ml_kem.h"
#include "internal/sha3.h"

#include <cstdint>
#include <vector>

namespace ctprov {

namespace ct = vnr::ct;

// Marks (on) or unmarks the private parts of a key of the provider.
using Marker = void (*)(EVP_PKEY *pk, bool on);

inline void mark(const void *p, size_t n, bool on) {
    if (on) {
        ct::secret(p, n);
    } else {
        ct::declassify(p, n);
    }
}

inline void mark_rsa(EVP_PKEY *pk, bool on) {
    auto *rsa = static_cast<RSA *>(pk->keydata);
    if (on) {
        rsatest::mark_secret(rsa);
    } else {
        rsatest::mark_public(rsa);
    }
}

inline void mark_ec(EVP_PKEY *pk, bool on) {
    const BIGNUM *d = static_cast<EC_KEY *>(pk->keydata)->priv_key;
    mark(d->d, sizeof(BN_ULONG) * static_cast<size_t>(d->dmax), on);
}

inline void mark_ecx(EVP_PKEY *pk, bool on) {
    const auto *k = static_cast<ECX_KEY *>(pk->keydata);
    mark(k->privkey, k->keylen, on);
}

inline void mark_ml_dsa(EVP_PKEY *pk, bool on) {
    const auto *k = static_cast<ML_DSA_KEY *>(pk->keydata);
    mark(k->K, sizeof(k->K), on);
    mark(k->s1.poly, sizeof(ML_DSA_POLY) * static_cast<size_t>(k->params->l + 2 * k->params->k), on);  // s1, s2, t0
}

inline void mark_ml_kem(EVP_PKEY *pk, bool on) {
    const auto *k = static_cast<ML_KEM_KEY *>(pk->keydata);
    mark(k->s, static_cast<size_t>(k->vinfo->k) * ML_KEM_POLY_BYTES, on);
    mark(k->z, 32, on);
}

// A hybrid key: its ML-KEM decapsulation secrets and its X25519 private key.
inline void mark_mlx_x25519(EVP_PKEY *pk, bool on) {
    const auto *k = static_cast<MLX_KEM_KEY *>(pk->keydata);
    mark_ml_kem(k->mkey, on);
    mark_ecx(k->xkey, on);
}

// The implementation tables a case's arithmetic runs on: the big-number
// word routines (RSA, the NIST curves) or Keccak (ML-KEM, ML-DSA); none
// for the rest, which run once under the default setting.
enum class Rows { kDefault, kBnWords, kKeccak };

inline std::vector<uint64_t> settings_for(Rows rows) {
    switch (rows) {
    case Rows::kBnWords:
        return vnrtest::reached_masks("bn words", kBnWordPaths);
    case Rows::kKeccak:
        return vnrtest::reached_masks("keccak", kKeccakPaths);
    default:
        return {vnrtest::caps_off_setting()};
    }
}

// Runs body on each case under every setting its rows need, then restores
// the default setting.
template <typename Case, size_t N, typename Body>
void each_case(const Case (&cases)[N], Body body) {
    for (const Case &c : cases) {
        for (uint64_t off : settings_for(c.rows)) {
            SCOPED_TRACE(testing::Message() << c.label << ", off: " << vnrtest::caps_text(off));
            vnr_cpu_caps_switch_off(off);
            body(c);
        }
    }
    vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
}

}  // namespace ctprov
