// Fuzzes the readers of DSA keys: the first byte chooses DSAPrivateKey,
// DSAPublicKey, DSAparams or a PKCS#8 record, the rest is read.  Whatever
// is read is written again, that writing must read back to the same
// bytes, the pre-check and the partial public-value check answer without
// fault, and the key prints.

#include "der_round_trip.h"

#include <cstring>

#include "dravik/bio_transport.h"
#include "dravik/dsa.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"
#include "internal/dsa.h"
#include "internal/mem.h"

namespace {

void exercise(const DSA *dsa) {
    int bits = 0;
    if (dsa_precheck_params(dsa, &bits) && DSA_get0_pub_key(dsa))
        (void)vnr_dsa_check_pub_key_partial(dsa, DSA_get0_pub_key(dsa), &bits);
    BIO *b = BIO_new(BIO_mem_method());
    (void)DSA_print(b, dsa, 2);
    BIO_free(b);
}

void pkcs8(const unsigned char *data, size_t size) {
    const unsigned char *in = data;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, static_cast<long>(size));
    if (!p8) return;
    if (DSA *dsa = vnr_dsa_key_from_pkcs8(p8, nullptr, nullptr)) {
        vnrfuzz::check(DSA_get0_priv_key(dsa) && DSA_get0_pub_key(dsa), "a PKCS#8 key holds x and y");
        EVP_PKEY *pk = EVP_PKEY_new();
        if (pk && EVP_PKEY_set1_DSA(pk, dsa) == 1) {
            PKCS8_PRIV_KEY_INFO *out = EVP_PKEY2PKCS8(pk);
            vnrfuzz::check(out != nullptr, "a PKCS#8 key writes as PKCS#8");
            if (out) {
                DSA *back = vnr_dsa_key_from_pkcs8(out, nullptr, nullptr);
                vnrfuzz::check(back && BN_cmp(DSA_get0_priv_key(back), DSA_get0_priv_key(dsa)) == 0,
                               "the written PKCS#8 reads back to the same x");
                DSA_free(back);
            }
            PKCS8_PRIV_KEY_INFO_free(out);
        }
        EVP_PKEY_free(pk);
        exercise(dsa);
        DSA_free(dsa);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// The first byte modulo 4: 0 DSAPrivateKey, 1 DSAPublicKey, 2 DSAparams,
// 3 PKCS#8.
constexpr vnrfuzz::der_codec<DSA> kCodecs[] = {
    {d2i_DSAPrivateKey, i2d_DSAPrivateKey},
    {d2i_DSAPublicKey, i2d_DSAPublicKey},
    {d2i_DSAparams, i2d_DSAparams},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return vnrfuzz::der_dispatch(data, size, kCodecs, DSA_free, exercise, pkcs8);
}
