// Fuzzes the nameConstraints value and the matching of names against it:
// the input is a DER NameConstraints value followed by a DER certificate.
// A value that decodes re-encodes to a value that decodes to the same
// encoding, prints, and matched against the certificate's subject,
// emailAddress attributes, alternative names and host-like common names
// gives one of the verification numbers the matching may give, the same
// each time.

#include "fuzz_support.h"
#include "dravik/bio.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_ncons.h"
#include "dravik/x509_verr.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_cache.h"
#include "internal/mem.h"

#include <cstring>

namespace {

bool known_result(int r) {
    switch (r) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_OUT_OF_MEM:
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
        return true;
    default:
        return false;
    }
}

void round_trip(const NAME_CONSTRAINTS *nc) {
    unsigned char *der = nullptr;
    const int len = i2d_NAME_CONSTRAINTS(nc, &der);
    if (len <= 0) return;
    const unsigned char *p = der;
    NAME_CONSTRAINTS *back = d2i_NAME_CONSTRAINTS(nullptr, &p, len);
    vnrfuzz::check(back != nullptr, "an encoded value decodes");
    unsigned char *der2 = nullptr;
    const int len2 = i2d_NAME_CONSTRAINTS(back, &der2);
    vnrfuzz::check(len2 == len && std::memcmp(der, der2, size_t(len)) == 0, "the encoding is stable");
    VNR_free(der2);
    VNR_free(der);
    NAME_CONSTRAINTS_free(back);
}

void print(NAME_CONSTRAINTS *nc) {
    const X509V3_EXT_METHOD *method = X509V3_EXT_get_nid(666);
    BIO *out = BIO_new(BIO_mem_method());
    if (method != nullptr && out != nullptr) vnrfuzz::check(method->i2r(method, nc, out, 4) == 1, "printing");
    BIO_free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const unsigned char *p = data;
    NAME_CONSTRAINTS *nc = d2i_NAME_CONSTRAINTS(nullptr, &p, long(size));
    ERR_clear_queue();
    if (nc == nullptr) return 0;
    round_trip(nc);
    print(nc);
    ERR_clear_queue();
    X509 *x = d2i_X509(nullptr, &p, long(size - size_t(p - data)));
    ERR_clear_queue();
    if (x != nullptr) {
        X509_get_extension_flags(x);
        const int r = NAME_CONSTRAINTS_check(x, nc);
        vnrfuzz::check(known_result(r), "the check's results");
        vnrfuzz::check(NAME_CONSTRAINTS_check(x, nc) == r, "the check is repeatable");
        const int cn = NAME_CONSTRAINTS_check_CN(x, nc);
        vnrfuzz::check(known_result(cn), "the common-name check's results");
        X509_free(x);
    }
    NAME_CONSTRAINTS_free(nc);
    ERR_clear_queue();
    return 0;
}
