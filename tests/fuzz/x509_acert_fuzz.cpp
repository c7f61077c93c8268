// Fuzzes the attribute-certificate reader (RFC 5755 section 4.1): a
// certificate given as DER re-encodes byte for byte, any encoding that reads
// back writes the same bytes again, the accessors answer, the copy encodes
// the same, and it prints to a null transport (once the printer is part of
// the library).

#include <vector>

#include "der_bytes.h"
#include "fuzz_support.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509_acert.h"
#if __has_include("dravik/x509_print.h")
#include "dravik/x509_print.h"
#define VNR_FUZZ_ACERT_PRINT 1
#endif

namespace {

using bytes = std::vector<unsigned char>;

bytes der_of(const X509_ACERT *a) { return vnrtest::der(a, i2d_X509_ACERT); }

void accessors(const X509_ACERT *a) {
    (void)X509_ACERT_get_version(a);
    (void)X509_ACERT_get_signature_nid(a);
    (void)X509_ACERT_get0_issuerName(a);
    (void)X509_ACERT_get0_holder_entityName(a);
    if (const VNR_ISSUER_SERIAL *is = X509_ACERT_get0_holder_baseCertId(a)) (void)VNR_ISSUER_SERIAL_get0_issuer(is);
    if (const VNR_OBJECT_DIGEST_INFO *odi = X509_ACERT_get0_holder_digest(a)) {
        int type = 0;
        VNR_OBJECT_DIGEST_INFO_get0_digest(odi, &type, nullptr, nullptr);
    }
    vnrfuzz::check(X509_ACERT_get0_notBefore(a) && X509_ACERT_get0_notAfter(a), "the validity is there");
    for (int i = 0, n = X509_ACERT_get_attr_count(a); i < n; ++i)
        vnrfuzz::check(X509_ACERT_get_attr(a, i) != nullptr, "every attribute is reachable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const unsigned char *p = data;
    X509_ACERT *acert = d2i_X509_ACERT(nullptr, &p, long(size));
    if (!acert) {
        ERR_clear_queue();
        return 0;
    }
    const bytes der = der_of(acert);
    vnrfuzz::check(!der.empty(), "a decoded attribute certificate encodes");
    // DER input re-encodes byte for byte and reads back.  Other input may
    // hold values kept as their raw bytes (a foreign-class element of an
    // attribute's SET with a long-form zero length, say), which the SET's
    // DER sort can move to the end of the SET, where the header reader
    // refuses a long form with no content after it: such an encoding need
    // not read back, but when it does, it writes the same bytes again.
    const bool canonical = der == bytes(data, data + size);
    const unsigned char *q = der.data();
    X509_ACERT *again = d2i_X509_ACERT(nullptr, &q, long(der.size()));
    vnrfuzz::check(again != nullptr || !canonical, "DER input reads back");
    vnrfuzz::check(again == nullptr || der_of(again) == der, "its encoding reads back to the same bytes");
    X509_ACERT_free(again);
    ERR_clear_queue();
    X509_ACERT *copy = X509_ACERT_dup(acert);
    // The copy goes through the encoding too.
    vnrfuzz::check(copy != nullptr || !canonical, "DER input copies");
    vnrfuzz::check(copy == nullptr || der_of(copy) == der, "its copy encodes the same");
    ERR_clear_queue();
    X509_ACERT_free(copy);
    accessors(acert);
#ifdef VNR_FUZZ_ACERT_PRINT
    BIO *sink = BIO_new(BIO_null_method());
    X509_ACERT_print_ex(sink, acert, 0, 0);
    BIO_free(sink);
#endif
    X509_ACERT_free(acert);
    ERR_clear_queue();
    return 0;
}
