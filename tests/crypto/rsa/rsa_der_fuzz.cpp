// Fuzzes the readers of the RSA DER structures: every input is read as an
// RSAPrivateKey, an RSAPublicKey, RSASSA-PSS parameters and RSAES-OAEP
// parameters.  Whatever decodes is written again, and that writing must
// read back and write to the same bytes; a small private key that decodes
// also goes through the key checks.

#include "fuzz_support.h"

#include "dravik/err.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/mem.h"
#include "internal/rsa_keys.h"

#include <cstring>

namespace {

template <class T>
void roundtrip(const uint8_t *data, size_t size, T *(*d2i)(T **, const unsigned char **, long),
               int (*i2d)(const T *, unsigned char **), void (*release)(T *), bool check_key) {
    const unsigned char *in = data;
    T *value = d2i(nullptr, &in, static_cast<long>(size));
    if (!value) {
        vnrfuzz::check(in == data, "a failed read leaves the input pointer");
        return;
    }
    vnrfuzz::check(in > data && in <= data + size, "a read advances within the input");
    unsigned char *first = nullptr;
    const int n = i2d(value, &first);
    vnrfuzz::check(n > 0 && i2d(value, nullptr) == n, "a decoded value encodes, and measures the same");
    const unsigned char *again = first;
    T *second = d2i(nullptr, &again, n);
    vnrfuzz::check(second != nullptr && again == first + n, "the encoding reads back whole");
    unsigned char *twice = nullptr;
    vnrfuzz::check(i2d(second, &twice) == n && memcmp(first, twice, static_cast<size_t>(n)) == 0,
                   "the encoding is stable");
    if constexpr (std::is_same_v<T, RSA>) {
        if (check_key && RSA_bits(value) <= 512) {
            (void)RSA_check_key(value);
            (void)vnr_rsa_sp800_56b_check_public(value);
            (void)vnr_rsa_sp800_56b_check_private(value);
        }
    }
    VNR_free(twice);
    VNR_free(first);
    release(second);
    release(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    roundtrip<RSA>(data, size, d2i_RSAPrivateKey, i2d_RSAPrivateKey, RSA_free, true);
    roundtrip<RSA>(data, size, d2i_RSAPublicKey, i2d_RSAPublicKey, RSA_free, false);
    roundtrip<RSA_PSS_PARAMS>(data, size, d2i_RSA_PSS_PARAMS, i2d_RSA_PSS_PARAMS, RSA_PSS_PARAMS_free, false);
    roundtrip<RSA_OAEP_PARAMS>(data, size, d2i_RSA_OAEP_PARAMS, i2d_RSA_OAEP_PARAMS, RSA_OAEP_PARAMS_free, false);
    ERR_clear_queue();
    return 0;
}
