// Fuzzes the readers of DH parameters and keys: the first byte chooses
// PKCS#3 DHparams, the X9.42 DomainParameters or a PKCS#8 record, the rest
// is read.  Whatever is read is written again, that writing must read back
// to the same bytes, and the record prints and passes the quick checks
// without fault.

#include "der_round_trip.h"

#include <cstring>

#include "dravik/bio_transport.h"
#include "dravik/dh.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"
#include "internal/dh.h"
#include "internal/mem.h"

namespace {

void exercise(const DH *dh) {
    int flags = 0;
    (void)DH_check_params(dh, &flags);
    BIO *b = BIO_new(BIO_mem_method());
    (void)DHparams_print(b, dh);
    BIO_free(b);
}

void pkcs8(const unsigned char *data, size_t size) {
    const unsigned char *in = data;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, static_cast<long>(size));
    if (!p8) return;
    if (DH *dh = vnr_dh_key_from_pkcs8(p8, nullptr, nullptr)) {
        vnrfuzz::check(DH_get0_priv_key(dh) && DH_get0_pub_key(dh), "a PKCS#8 key holds x and y");
        exercise(dh);
        DH_free(dh);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// The first byte modulo 3: 0 PKCS#3 DHparams, 1 X9.42 DomainParameters,
// 2 PKCS#8.
constexpr vnrfuzz::der_codec<DH> kCodecs[] = {
    {d2i_DHparams, i2d_DHparams},
    {d2i_DHxparams, i2d_DHxparams},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return vnrfuzz::der_dispatch(data, size, kCodecs, DH_free, exercise, pkcs8);
}
