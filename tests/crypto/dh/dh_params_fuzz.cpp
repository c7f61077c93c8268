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

using decode_fn = DH *(*)(DH **, const unsigned char **, long);
using encode_fn = int (*)(const DH *, unsigned char **);

void exercise(const DH *dh) {
    int flags = 0;
    (void)DH_check_params(dh, &flags);
    BIO *b = BIO_new(BIO_mem_method());
    (void)DHparams_print(b, dh);
    BIO_free(b);
}

void round_trip(const unsigned char *data, size_t size, decode_fn dec, encode_fn enc) {
    vnrfuzz::der_round_trip<DH>(data, size, dec, enc, DH_free, exercise);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const unsigned char *body = data + 1;
    const size_t len = size - 1;
    switch (data[0] % 3) {
    case 0:
        round_trip(body, len, d2i_DHparams, i2d_DHparams);
        break;
    case 1:
        round_trip(body, len, d2i_DHxparams, i2d_DHxparams);
        break;
    default:
        pkcs8(body, len);
        break;
    }
    ERR_clear_queue();
    return 0;
}
