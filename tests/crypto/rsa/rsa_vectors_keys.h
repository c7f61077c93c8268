// RSA keys for the vector and peer tests: built from their parts as bytes,
// or from p, q and e with the private exponent and the CRT values derived
// here; and the sign, verify, encrypt and decrypt steps of each encoding
// over the raw operations.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dravik/bn.h"
#include "dravik/evp.h"
#include "dravik/rsa.h"

namespace rsatest {

using bytes = std::vector<unsigned char>;

struct RsaFree {
    void operator()(RSA *r) const { RSA_free(r); }
};
using Key = std::unique_ptr<RSA, RsaFree>;

inline BIGNUM *bn(const bytes &b) { return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr); }

inline bytes to_bytes(const BIGNUM *a, size_t len = 0) {
    bytes out(len ? len : static_cast<size_t>(BN_num_bytes(a)));
    BN_bn2binpad(a, out.data(), static_cast<int>(out.size()));
    return out;
}

// A public key (d empty) or a private key with the CRT values.
inline Key make_key(const bytes &n, const bytes &e, const bytes &d = {}, const bytes &p = {}, const bytes &q = {},
                    const bytes &dp = {}, const bytes &dq = {}, const bytes &qi = {}) {
    Key k(RSA_new());
    if (!k) return k;
    if (!RSA_set0_key(k.get(), bn(n), bn(e), d.empty() ? nullptr : bn(d))) return nullptr;
    if (!p.empty() &&
        (!RSA_set0_factors(k.get(), bn(p), bn(q)) || !RSA_set0_crt_params(k.get(), bn(dp), bn(dq), bn(qi))))
        return nullptr;
    return k;
}

// d = e^-1 mod lcm(p-1, q-1) would do as well; (p-1)(q-1) is what the
// vectors' keys were made with.
inline Key make_key_pqe(const BIGNUM *p, const BIGNUM *q, const BIGNUM *e) {
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *n = BN_new(), *p1 = BN_dup(p), *q1 = BN_dup(q), *phi = BN_new(), *d = BN_new(), *dp = BN_new(),
           *dq = BN_new(), *qi = BN_new();
    BN_sub_word(p1, 1);
    BN_sub_word(q1, 1);
    BN_mul(n, p, q, ctx);
    BN_mul(phi, p1, q1, ctx);
    BN_mod_inverse(d, e, phi, ctx);
    BN_nnmod(dp, d, p1, ctx);
    BN_nnmod(dq, d, q1, ctx);
    BN_mod_inverse(qi, q, p, ctx);
    Key k = make_key(to_bytes(n), to_bytes(e), to_bytes(d), to_bytes(p), to_bytes(q), to_bytes(dp), to_bytes(dq),
                     to_bytes(qi));
    for (BIGNUM *x : {n, p1, q1, phi, d, dp, dq, qi}) BN_free(x);
    BN_CTX_free(ctx);
    return k;
}

// b with zero bytes in front up to n bytes.
inline bytes pad_left(const bytes &b, size_t n) {
    bytes out(n > b.size() ? n - b.size() : 0, 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

inline size_t size_of(RSA *k) { return static_cast<size_t>(RSA_size(k)); }

// EMSA-PSS with the raw private operation, and its verification.
inline bytes pss_sign(RSA *k, const bytes &digest, const EVP_MD *md, const EVP_MD *mgf1, int slen) {
    bytes em(size_of(k)), sig(size_of(k));
    if (!RSA_padding_add_PKCS1_PSS_mgf1(k, em.data(), digest.data(), md, mgf1, slen)) return {};
    if (RSA_private_encrypt(static_cast<int>(em.size()), em.data(), sig.data(), k, RSA_NO_PADDING) <= 0) return {};
    return sig;
}
inline bool pss_verify(RSA *k, const bytes &digest, const EVP_MD *md, const EVP_MD *mgf1, int slen, const bytes &sig) {
    bytes em(size_of(k));
    if (sig.size() != em.size()) return false;
    if (RSA_public_decrypt(static_cast<int>(sig.size()), sig.data(), em.data(), k, RSA_NO_PADDING) <= 0) return false;
    return RSA_verify_PKCS1_PSS_mgf1(k, digest.data(), md, mgf1, em.data(), slen) == 1;
}

// EME-OAEP with the raw operations.
inline bytes oaep_encrypt(RSA *k, const bytes &m, const bytes &label, const EVP_MD *md, const EVP_MD *mgf1) {
    bytes em(size_of(k)), c(size_of(k));
    if (!RSA_padding_add_PKCS1_OAEP_mgf1(em.data(), static_cast<int>(em.size()), m.data(), static_cast<int>(m.size()),
                                         label.data(), static_cast<int>(label.size()), md, mgf1))
        return {};
    if (RSA_public_encrypt(static_cast<int>(em.size()), em.data(), c.data(), k, RSA_NO_PADDING) <= 0) return {};
    return c;
}
// The message, or nullopt-like false in ok.
inline bytes oaep_decrypt(RSA *k, const bytes &c, const bytes &label, const EVP_MD *md, const EVP_MD *mgf1, bool *ok) {
    bytes em(size_of(k)), m(size_of(k));
    *ok = false;
    if (c.size() > em.size()) return {};
    const int n = RSA_private_decrypt(static_cast<int>(c.size()), c.data(), em.data(), k, RSA_NO_PADDING);
    if (n <= 0) return {};
    const int r = RSA_padding_check_PKCS1_OAEP_mgf1(m.data(), static_cast<int>(m.size()), em.data(), n,
                                                    static_cast<int>(em.size()), label.data(),
                                                    static_cast<int>(label.size()), md, mgf1);
    if (r < 0) return {};
    *ok = true;
    m.resize(static_cast<size_t>(r));
    return m;
}

inline bytes digest(const EVP_MD *md, const bytes &m) {
    bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    EXPECT_EQ(1, EVP_Digest(m.data(), m.size(), out.data(), nullptr, md, nullptr));
    return out;
}

}  // namespace rsatest
