// Fuzzes the typed PEM readers: the first byte picks the reader (a key
// object as a private key, a public key or parameters; one of the typed
// record readers; the DER PKCS#8 reader), the rest is the stream.  Pass
// phrases come from the user data, so nothing prompts.  A key that reads
// writes its SubjectPublicKeyInfo block, which reads back to an equal key;
// a record that reads writes a block its reader reads back to the same DER;
// parameters that read write a block that reads back to equal parameters.
// An input whose password-based encryption would iterate more than the
// 2048 times this library writes is skipped: its cost is the caller's to
// bound, and a slow input is no finding.

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "pbe_cost.h"
#include "dravik/bio_transport.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/pem.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509.h"
#include "internal/mem.h"

namespace {

using bytes = std::vector<unsigned char>;

char kPass[] = "fuzz pass phrase";

template <class T>
bytes der_of(const T *v, int (*i2d)(const T *, unsigned char **)) {
    unsigned char *out = nullptr;
    const int n = i2d(v, &out);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_clear_free(out, size_t(n));
    return b;
}

BIO *mem_bio() {
    BIO *b = BIO_new(BIO_mem_method());
    vnrfuzz::check(b != nullptr, "a memory transport is made");
    return b;
}

// A public key that reads writes a "PUBLIC KEY" block reading back equal.
void check_public_round_trip(EVP_PKEY *pk) {
    BIO *out = mem_bio();
    if (PEM_write_bio_PUBKEY(out, pk) == 1) {
        EVP_PKEY *again = PEM_read_bio_PUBKEY(out, nullptr, nullptr, kPass);
        vnrfuzz::check(again != nullptr && EVP_PKEY_eq(pk, again) == 1, "the written public key reads back equal");
        EVP_PKEY_free(again);
    }
    BIO_free(out);
}

void check_params_round_trip(EVP_PKEY *pk) {
    BIO *out = mem_bio();
    if (PEM_write_bio_Parameters(out, pk) == 1) {
        EVP_PKEY *again = PEM_read_bio_Parameters(out, nullptr);
        vnrfuzz::check(again != nullptr && EVP_PKEY_parameters_eq(pk, again) == 1,
                       "the written parameters read back equal");
        EVP_PKEY_free(again);
    }
    BIO_free(out);
}

// A typed record read, written and read again to the same DER.
template <class T>
void record(BIO *in, T *(*read)(BIO *, T **, pem_password_cb, void *), int (*write)(BIO *, const T *),
            int (*i2d)(const T *, unsigned char **), void (*free_fn)(T *)) {
    T *x = read(in, nullptr, nullptr, kPass);
    if (x == nullptr) return;
    const bytes der = der_of(x, i2d);
    BIO *out = mem_bio();
    if (!der.empty() && write(out, x) == 1) {
        T *again = read(out, nullptr, nullptr, kPass);
        vnrfuzz::check(again != nullptr, "a written record reads back");
        vnrfuzz::check(der_of(again, i2d) == der, "to the same DER");
        free_fn(again);
    }
    BIO_free(out);
    free_fn(x);
}

// The private-key record readers have writers that take encryption
// arguments; written in the clear.
int write_rsa(BIO *b, const RSA *x) { return PEM_write_bio_RSAPrivateKey(b, x, nullptr, nullptr, 0, nullptr, nullptr); }
int write_dsa(BIO *b, const DSA *x) { return PEM_write_bio_DSAPrivateKey(b, x, nullptr, nullptr, 0, nullptr, nullptr); }
int write_ec(BIO *b, const EC_KEY *x) { return PEM_write_bio_ECPrivateKey(b, x, nullptr, nullptr, 0, nullptr, nullptr); }

void typed(BIO *in, unsigned int which) {
    switch (which % 12) {
    case 0: return record<RSA>(in, PEM_read_bio_RSAPrivateKey, write_rsa, i2d_RSAPrivateKey, RSA_free);
    case 1: return record<DSA>(in, PEM_read_bio_DSAPrivateKey, write_dsa, i2d_DSAPrivateKey, DSA_free);
    case 2: return record<EC_KEY>(in, PEM_read_bio_ECPrivateKey, write_ec, i2d_ECPrivateKey, EC_KEY_free);
    case 3: return record<DH>(in, PEM_read_bio_DHparams, PEM_write_bio_DHparams, i2d_DHparams, DH_free);
    case 4: return record<DSA>(in, PEM_read_bio_DSAparams, PEM_write_bio_DSAparams, i2d_DSAparams, DSA_free);
    case 5:
        return record<EC_GROUP>(in, PEM_read_bio_ECPKParameters, PEM_write_bio_ECPKParameters, i2d_ECPKParameters,
                                EC_GROUP_free);
    case 6:
        return record<RSA>(in, PEM_read_bio_RSAPublicKey, PEM_write_bio_RSAPublicKey, i2d_RSAPublicKey, RSA_free);
    case 7: return record<RSA>(in, PEM_read_bio_RSA_PUBKEY, PEM_write_bio_RSA_PUBKEY, i2d_RSA_PUBKEY, RSA_free);
    case 8:
        return record<X509_PUBKEY>(in, PEM_read_bio_X509_PUBKEY, PEM_write_bio_X509_PUBKEY, i2d_X509_PUBKEY,
                                   X509_PUBKEY_free);
    case 9: return record<X509_SIG>(in, PEM_read_bio_PKCS8, PEM_write_bio_PKCS8, i2d_X509_SIG, X509_SIG_free);
    case 10:
        return record<PKCS8_PRIV_KEY_INFO>(in, PEM_read_bio_PKCS8_PRIV_KEY_INFO, PEM_write_bio_PKCS8_PRIV_KEY_INFO,
                                           i2d_PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);
    default:
        return record<EC_KEY>(in, PEM_read_bio_EC_PUBKEY, PEM_write_bio_EC_PUBKEY, i2d_EC_PUBKEY, EC_KEY_free);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || !vnrfuzz::cheap_stream(data + 1, size - 1, 2048)) return 0;
    ERR_clear_queue();
    BIO *in = BIO_new_mem_buf(data + 1, int(size - 1));
    vnrfuzz::check(in != nullptr, "a memory transport is made");
    const unsigned int pick = data[0];
    EVP_PKEY *pk = nullptr;
    switch (pick % 5) {
    case 0:
        pk = PEM_read_bio_PrivateKey(in, nullptr, nullptr, kPass);
        if (pk) check_public_round_trip(pk);
        break;
    case 1:
        pk = PEM_read_bio_PUBKEY(in, nullptr, nullptr, kPass);
        if (pk) check_public_round_trip(pk);
        break;
    case 2:
        pk = PEM_read_bio_Parameters(in, nullptr);
        if (pk) check_params_round_trip(pk);
        break;
    case 3: typed(in, pick / 5); break;
    default: pk = d2i_PKCS8PrivateKey_bio(in, nullptr, nullptr, kPass); break;
    }
    EVP_PKEY_free(pk);
    BIO_free(in);
    ERR_clear_queue();
    return 0;
}
