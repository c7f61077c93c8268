// Fuzzes the trusted form (a certificate followed by its auxiliary trust
// data): what reads writes the certificate and its auxiliary data back to
// back, which read again give the same bytes; the auxiliary accessors run
// over what was read.

#include <vector>

#include "pubkey_fuzz_util.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "internal/mem.h"
#include "internal/x509.h"

namespace {

using vnrfuzz::bytes;
using vnrfuzz::der_of;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const unsigned char *in = data;
    X509 *x = d2i_X509_AUX(nullptr, &in, long(size));
    if (!x) {
        vnrfuzz::check(in == data, "a refused input leaves the position where it was");
        ERR_clear_queue();
        return 0;
    }
    const bytes der = der_of(x, i2d_X509_AUX);
    vnrfuzz::check(!der.empty(), "a trusted certificate that reads writes");
    const bytes cert = der_of(x, i2d_X509);
    vnrfuzz::check(der.size() >= cert.size() && bytes(der.begin(), der.begin() + long(cert.size())) == cert,
                   "the certificate comes first");
    const unsigned char *p = der.data();
    X509 *again = d2i_X509_AUX(nullptr, &p, long(der.size()));
    vnrfuzz::check(again != nullptr && p == der.data() + der.size(), "its trusted form reads back whole");
    vnrfuzz::check(der_of(again, i2d_X509_AUX) == der, "and writes the same bytes");
    // A buffer of the caller's: the same bytes, the position advanced.
    bytes buf(der.size());
    unsigned char *q = buf.data();
    vnrfuzz::check(i2d_X509_AUX(again, &q) == int(der.size()) && q == buf.data() + buf.size() && buf == der,
                   "into a caller's buffer");
    int len = 0;
    (void)X509_alias_get0(x, &len);
    (void)X509_keyid_get0(x, &len);
    (void)X509_trusted(x);
    (void)X509_get0_trust_objects(x);
    (void)X509_get0_reject_objects(x);
    X509_trust_clear(x);
    X509_reject_clear(x);
    X509_free(again);
    X509_free(x);
    ERR_clear_queue();
    return 0;
}
