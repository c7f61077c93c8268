// Fuzzes what the RSA key ASN.1 methods read from outside: every input is
// read as the AlgorithmIdentifier of an RSA or RSA-PSS key (its RSASSA-PSS
// parameters applied to a record) and as a PKCS#8 private-key information.
// Whatever is accepted goes on through the key backend: the restrictions
// to parameters and back must give the same record, a key to parameters
// and back the same numbers, and a duplicate the same DER again; the key
// methods print the key, and export it to an import function whose
// parameters import again into a key object.

#include "fuzz_support.h"

#include "dravik/err.h"
#include "dravik/params.h"
#include "dravik/rsa_keys.h"
#include "dravik/rsa_padding.h"
#include "dravik/x509_algor.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "dravik/bio_transport.h"
#include "internal/rsa_backend.h"

#include <cstring>

namespace {

VNR_PARAM *build(int (*fill)(const void *, VNR_PARAM_BLD *), const void *from) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    VNR_PARAM *params = bld && fill(from, bld) ? VNR_PARAM_BLD_to_param(bld) : nullptr;
    VNR_PARAM_BLD_destroy(bld);
    return params;
}

bool same_der(const RSA *a, const RSA *b) {
    unsigned char *x = nullptr, *y = nullptr;
    const int n = i2d_RSAPrivateKey(a, &x), m = i2d_RSAPrivateKey(b, &y);
    const bool same = n > 0 && n == m && memcmp(x, y, size_t(n)) == 0;
    VNR_free(x);
    VNR_free(y);
    return same;
}

// The same numbers (the version field aside: a record read with further
// primes under version 0 comes back as the multi-prime key it holds).
bool same_numbers(const RSA *a, const RSA *b) {
    const BIGNUM *x[8], *y[8];
    RSA_get0_key(a, &x[0], &x[1], &x[2]);
    RSA_get0_factors(a, &x[3], &x[4]);
    RSA_get0_crt_params(a, &x[5], &x[6], &x[7]);
    RSA_get0_key(b, &y[0], &y[1], &y[2]);
    RSA_get0_factors(b, &y[3], &y[4]);
    RSA_get0_crt_params(b, &y[5], &y[6], &y[7]);
    for (int i = 0; i < 8; i++)
        if ((x[i] == nullptr) != (y[i] == nullptr) || (x[i] && BN_cmp(x[i], y[i]) != 0)) return false;
    const int extra = RSA_get_multi_prime_extra_count(a);
    if (extra != RSA_get_multi_prime_extra_count(b)) return false;
    if (extra == 0) return true;
    const BIGNUM *ra[8], *rb[8], *da[8], *db[8], *ta[8], *tb[8];
    RSA_get0_multi_prime_factors(a, ra);
    RSA_get0_multi_prime_factors(b, rb);
    RSA_get0_multi_prime_crt_params(a, da, ta);
    RSA_get0_multi_prime_crt_params(b, db, tb);
    for (int i = 0; i < extra; i++)
        if (BN_cmp(ra[i], rb[i]) || BN_cmp(da[i], db[i]) || BN_cmp(ta[i], tb[i])) return false;
    return true;
}

// The key methods over a decoded record in a key object of its type.
int reimport(void *keydata, int, const VNR_PARAM params[]) {
    EVP_PKEY target{};
    EVP_PKEY_CTX ctx{};
    ctx.pkey = &target;
    const auto *ameth = static_cast<const EVP_PKEY_ASN1_METHOD *>(keydata);
    const int ok = ameth->import_from(params, &ctx);
    if (target.pkey) RSA_free(static_cast<RSA *>(target.pkey));
    return ok;
}

void methods(RSA *rsa) {
    const bool pss = RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK) == RSA_FLAG_TYPE_RSASSAPSS;
    EVP_PKEY pk{};
    pk.ameth = pss ? &vnr_rsa_pss_asn1_meth : &vnr_rsa_asn1_meth;
    pk.type = pk.ameth->pkey_id;
    pk.pkey = rsa;
    BIO *out = BIO_new(BIO_mem_method());
    (void)pk.ameth->priv_print(out, &pk, 2, nullptr);
    (void)pk.ameth->pub_print(out, &pk, 2, nullptr);
    BIO_free(out);
    int nid = 0;
    (void)pk.ameth->pkey_ctrl(&pk, ASN1_PKEY_CTRL_DEFAULT_MD_NID, 0, &nid);
    (void)pk.ameth->export_to(&pk, const_cast<EVP_PKEY_ASN1_METHOD *>(pk.ameth), reinterpret_cast<void *>(reimport),
                              nullptr, nullptr);
}

void algorithm(const uint8_t *data, size_t size) {
    const unsigned char *in = data;
    X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &in, long(size));
    if (!alg) return;
    RSA *rsa = RSA_new();
    if (vnr_rsa_param_decode(rsa, alg)) {
        const RSA_PSS_SETTINGS *s = vnr_rsa_get0_pss_settings(rsa);
        VNR_PARAM *params = build(
            [](const void *p, VNR_PARAM_BLD *bld) {
                return vnr_rsa_pss_settings_todata(static_cast<const RSA_PSS_SETTINGS *>(p), bld, nullptr);
            },
            s);
        // A restriction record of digests the parameters can name reads back
        // as it was written (the trailer field travels in no parameter).
        if (params) {
            RSA_PSS_SETTINGS back{};
            int defaults_set = 0;
            if (vnr_rsa_pss_settings_fromdata(&back, &defaults_set, params, nullptr) && defaults_set)
                vnrfuzz::check(back.hash_algorithm_nid == s->hash_algorithm_nid &&
                                   back.mask_gen_hash_algorithm_nid == s->mask_gen_hash_algorithm_nid &&
                                   back.salt_len == s->salt_len,
                               "PSS restrictions read back as written");
            VNR_PARAM_release(params);
        }
        const EVP_MD *md = nullptr, *mgf1 = nullptr;
        int saltlen = 0;
        if (const RSA_PSS_PARAMS *pss = RSA_get0_pss_params(rsa)) (void)vnr_rsa_pss_get_param(pss, &md, &mgf1, &saltlen);
    }
    RSA_free(rsa);
    X509_ALGOR_free(alg);
}

void pkcs8(const uint8_t *data, size_t size) {
    const unsigned char *in = data;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, long(size));
    if (!p8) return;
    RSA *rsa = vnr_rsa_key_from_pkcs8(p8, nullptr, nullptr);
    if (rsa && RSA_get0_n(rsa) && RSA_get0_e(rsa)) {
        VNR_PARAM *params = build(
            [](const void *r, VNR_PARAM_BLD *bld) {
                return vnr_rsa_todata(static_cast<RSA *>(const_cast<void *>(r)), bld, nullptr, 1);
            },
            rsa);
        RSA *back = RSA_new();
        // Up to ten primes travel (the names stop there).
        if (params && vnr_rsa_fromdata(back, params, 1) && RSA_get0_d(rsa) && RSA_get_multi_prime_extra_count(rsa) <= 8)
            vnrfuzz::check(same_numbers(rsa, back), "a key reads back from its parameters");
        RSA_free(back);
        VNR_PARAM_release(params);
        methods(rsa);
        if (RSA *copy = vnr_rsa_dup(rsa, VNR_KEYMGMT_SELECT_ALL)) {
            if (RSA_get0_d(rsa)) vnrfuzz::check(same_der(rsa, copy), "a duplicate is the same key");
            RSA_free(copy);
        }
    }
    RSA_free(rsa);
    PKCS8_PRIV_KEY_INFO_free(p8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    algorithm(data, size);
    pkcs8(data, size);
    ERR_clear_queue();
    return 0;
}
