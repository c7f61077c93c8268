// Helpers shared by key generation, the key checks and the DER structures
// (rsa_gen.cpp, rsa_sp800_56b_gen.cpp, rsa_x931g.cpp, rsa_chk.cpp,
// rsa_sp800_56b_check.cpp, rsa_asn1.cpp).
#pragma once

#include "dravik/bn.h"
#include "dravik/stack.h"
#include "internal/rsa_keys.h"
#include "rsa_local.h"

// Limits of generation (the values the key record's header does not give).
#ifndef RSA_MIN_MODULUS_BITS
#define RSA_MIN_MODULUS_BITS 512
#endif
#ifndef RSA_DEFAULT_PRIME_NUM
#define RSA_DEFAULT_PRIME_NUM 2
#endif
#ifndef RSA_FIPS1864_MIN_KEYGEN_KEYSIZE
#define RSA_FIPS1864_MIN_KEYGEN_KEYSIZE 2048
#endif
#ifndef RSA_ASN1_VERSION_DEFAULT
#define RSA_ASN1_VERSION_DEFAULT 0
#endif
#ifndef RSA_ASN1_VERSION_MULTI
#define RSA_ASN1_VERSION_MULTI 1
#endif

namespace vnr_rsa {

// A scratch frame whose temporaries are constant-time and wiped when the
// frame closes: every value of a key computation (products of primes,
// exponents, CRT values) is secret.
class SecretFrame {
public:
    explicit SecretFrame(BN_CTX *ctx) : ctx_(ctx) { BN_CTX_start(ctx_); }
    ~SecretFrame() {
        for (int i = 0; i < used_; i++) BN_clear(vals_[i]);
        BN_CTX_end(ctx_);
    }
    SecretFrame(const SecretFrame &) = delete;
    SecretFrame &operator=(const SecretFrame &) = delete;
    // A temporary, or null when the context has none left (the caller tests
    // the last one it takes).
    BIGNUM *get() {
        BIGNUM *b = BN_CTX_get(ctx_);
        if (!b || used_ == kMax) return nullptr;
        BN_set_flags(b, BN_FLG_CONSTTIME);
        vals_[used_++] = b;
        return b;
    }

private:
    static constexpr int kMax = 12;
    BN_CTX *ctx_;
    BIGNUM *vals_[kMax] = {};
    int used_ = 0;
};

// A secret big number: secure memory, constant-time paths.
inline BIGNUM *secret_new() {
    BIGNUM *b = BN_secure_new();
    if (b) BN_set_flags(b, BN_FLG_CONSTTIME);
    return b;
}

// Makes *slot a secret number when it is null; false when that fails.
inline bool ensure_secret(BIGNUM **slot) {
    if (!*slot) *slot = secret_new();
    return *slot != nullptr;
}

inline bool ensure_plain(BIGNUM **slot) {
    if (!*slot) *slot = BN_new();
    return *slot != nullptr;
}

// A stack of big numbers, each wiped when the stack is destroyed.
inline void bn_stack_free(VELNOR_SK *sk) {
    VELNOR_sk_destroy_all(sk, [](void *b) { BN_clear_free(static_cast<BIGNUM *>(b)); });
}

inline BIGNUM *bn_at(const VELNOR_SK *sk, int i) { return static_cast<BIGNUM *>(VELNOR_sk_get(sk, i)); }

inline RSA_PRIME_INFO *prime_info_at(const RSA *rsa, int i) {
    return static_cast<RSA_PRIME_INFO *>(VELNOR_sk_get(rsa->prime_infos, i));
}

// Makes the record a two-prime key again: a further-prime list left from an
// earlier key would otherwise stay beside the new p and q (a version-1
// record whose n is not the product of its primes).
inline void drop_prime_list(RSA *rsa) {
    VELNOR_sk_destroy_all(rsa->prime_infos, [](void *x) { vnr_rsa_multip_info_free(static_cast<RSA_PRIME_INFO *>(x)); });
    rsa->prime_infos = nullptr;
    rsa->version = RSA_ASN1_VERSION_DEFAULT;
}

inline int further_primes(const RSA *rsa) { return rsa->prime_infos ? VELNOR_sk_count(rsa->prime_infos) : 0; }

}  // namespace vnr_rsa
