// Fuzzes X509_verify_cert over peer chains: the input is a flags byte and
// then DER certificates one after another (the first the target, the rest
// the untrusted list), verified at a fixed time against a fixed store (a
// root and an intermediate made at start-up from constant Ed25519 keys, so
// that seeds can hold chains that verify).  Oracles: the result is -1, 0 or
// 1; a failure leaves an error code and a success none (the default
// callback refuses every report); a success gives a chain that starts with
// the target, whose first trusted certificate is a store certificate and
// in which every certificate is signed by the next one's key; a second
// verification on the context is refused with error 69.

#include <cstring>
#include <vector>

#include "chain_fixture.h"
#include "fuzz_support.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_store.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"

namespace {

constexpr int64_t kCheckTime = 1893456000;  // 2030-01-01

EVP_PKEY *fixed_key(unsigned char fill) {
    unsigned char priv[32];
    std::memset(priv, fill, sizeof priv);
    return EVP_PKEY_new_raw_private_key_ex(nullptr, "ED25519", nullptr, priv, sizeof priv);
}

struct Fixed {
    EVP_PKEY *root_key, *inter_key;
    X509 *root, *inter;
    X509_STORE *store;
};

Fixed &fixed() {
    static Fixed f = [] {
        Fixed r{};
        r.root_key = fixed_key(1);
        r.inter_key = fixed_key(2);
        r.root = vnrtest::chain::make({.subject = "Fuzz Root", .ca = 1}, r.root_key).release();
        r.inter = vnrtest::chain::make({.subject = "Fuzz Inter", .issuer = "Fuzz Root", .ca = 1, .serial = 2},
                                       r.inter_key, r.root_key)
                      .release();
        r.store = X509_STORE_new();
        vnrfuzz::check(r.root && r.inter && r.store && X509_STORE_add_cert(r.store, r.root) == 1 &&
                           X509_STORE_add_cert(r.store, r.inter) == 1,
                       "the fixed store is made");
        return r;
    }();
    return f;
}

// The flags byte: partial chains, trusted-first off, no alternate chains,
// strict checks, a depth of 1.
void apply(X509_STORE_CTX *ctx, unsigned char mode) {
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
    X509_STORE_CTX_set_time(ctx, 0, kCheckTime);
    if (mode & 0x1) X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_PARTIAL_CHAIN);
    if (mode & 0x2) X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_TRUSTED_FIRST);
    if (mode & 0x4) X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_NO_ALT_CHAINS);
    if (mode & 0x8) X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_X509_STRICT);
    if (mode & 0x10) X509_STORE_CTX_set_depth(ctx, 1);
}

bool in_store(const Fixed &f, X509 *x) { return X509_cmp(x, f.root) == 0 || X509_cmp(x, f.inter) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    Fixed &f = fixed();
    if (size < 1) return 0;
    const unsigned char mode = data[0];
    const unsigned char *p = data + 1;
    const unsigned char *end = data + size;
    std::vector<X509 *> certs;
    while (p < end && certs.size() < 8) {
        X509 *x = d2i_X509(nullptr, &p, long(end - p));
        if (x == nullptr) break;
        certs.push_back(x);
    }
    ERR_clear_queue();
    if (certs.empty()) return 0;

    VELNOR_SK *untrusted = VELNOR_sk_create_empty();
    for (size_t i = 1; i < certs.size(); i++) VELNOR_sk_append(untrusted, certs[i]);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    vnrfuzz::check(X509_STORE_CTX_init(ctx, f.store, certs[0], untrusted) == 1, "init");
    apply(ctx, mode);
    const int ret = X509_verify_cert(ctx);
    const int err = X509_STORE_CTX_get_error(ctx);
    vnrfuzz::check(ret == -1 || ret == 0 || ret == 1, "the result is -1, 0 or 1");
    if (ret <= 0) vnrfuzz::check(err != X509_V_OK, "a failure leaves an error code");
    if (ret == 1) {
        vnrfuzz::check(err == X509_V_OK, "the default callback accepts nothing");
        VELNOR_SK *chain = X509_STORE_CTX_get0_chain(ctx);
        const int n = VELNOR_sk_count(chain);
        vnrfuzz::check(n >= 1 && X509_cmp(static_cast<X509 *>(VELNOR_sk_get(chain, 0)), certs[0]) == 0,
                       "the chain starts with the target");
        const int nu = X509_STORE_CTX_get_num_untrusted(ctx);
        vnrfuzz::check(nu < n && in_store(f, static_cast<X509 *>(VELNOR_sk_get(chain, nu))),
                       "the first trusted certificate is a store certificate");
        for (int i = 0; i + 1 < n; i++) {
            auto *x = static_cast<X509 *>(VELNOR_sk_get(chain, i));
            auto *issuer = static_cast<X509 *>(VELNOR_sk_get(chain, i + 1));
            vnrfuzz::check(X509_verify(x, X509_get0_pubkey(issuer)) == 1, "each certificate is signed by the next");
        }
    }
    ERR_clear_queue();
    if (ret >= 0) {
        vnrfuzz::check(X509_verify_cert(ctx) == -1 && X509_STORE_CTX_get_error(ctx) == X509_V_ERR_INVALID_CALL,
                       "a second verification is refused");
    }
    ERR_clear_queue();
    X509_STORE_CTX_free(ctx);
    VELNOR_sk_destroy(untrusted);
    for (X509 *x : certs) X509_free(x);
    return 0;
}
