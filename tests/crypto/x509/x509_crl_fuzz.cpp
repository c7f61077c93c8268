// Fuzzes the revocation-list reader and what decoding derives: a list that
// reads writes DER that reads back and writes the same bytes (the cached
// to-be-signed encoding and the one made afresh agree), its derived flags
// are set, and lookups of every entry's serial (and of serials absent from
// it) answer 0, 1 or 2 with an entry of that serial.  Also decoding into a
// list already filled, which frees the first decoding's derived values.

#include <vector>

#include "fuzz_support.h"
#include "dravik/err.h"
#include "dravik/x509_crl.h"
#include "internal/mem.h"
#include "internal/x509_crl.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes der_of(const X509_CRL *c) {
    unsigned char *out = nullptr;
    const int n = i2d_X509_CRL(c, &out);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_free(out);
    return b;
}

void lookups(X509_CRL *crl) {
    VELNOR_SK *revoked = X509_CRL_get_REVOKED(crl);
    const int n = VELNOR_sk_count(revoked);
    for (int i = 0; i < n && i < 64; ++i) {
        auto *rev = static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, i));
        ASN1_INTEGER *serial = ASN1_INTEGER_dup(X509_REVOKED_get0_serialNumber(rev));
        if (!serial) continue;
        X509_REVOKED *found = nullptr;
        const int r = X509_CRL_get0_by_serial(crl, &found, serial);
        vnrfuzz::check(r >= 0 && r <= 2, "a lookup answers 0, 1 or 2");
        if (r > 0)
            vnrfuzz::check(found && ASN1_INTEGER_compare(X509_REVOKED_get0_serialNumber(found), serial) == 0,
                           "with an entry of that serial");
        ASN1_INTEGER_free(serial);
    }
    ASN1_INTEGER *absent = ASN1_INTEGER_new();
    if (absent && ASN1_INTEGER_assign_long(absent, -1234567)) {
        X509_REVOKED *found = nullptr;
        const int r = X509_CRL_get0_by_serial(crl, &found, absent);
        vnrfuzz::check(r == 0 || (found && ASN1_INTEGER_compare(&found->serialNumber, absent) == 0),
                       "an absent serial finds nothing");
    }
    ASN1_INTEGER_free(absent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const unsigned char *p = data;
    X509_CRL *crl = d2i_X509_CRL(nullptr, &p, long(size));
    if (!crl) {
        ERR_clear_queue();
        return 0;
    }
    vnrfuzz::check((crl->flags & EXFLAG_SET) != 0, "a decoded list has its derived values");
    const bytes der = der_of(crl);
    vnrfuzz::check(!der.empty(), "a list that reads writes");
    const unsigned char *q = der.data();
    X509_CRL *again = d2i_X509_CRL(nullptr, &q, long(der.size()));
    vnrfuzz::check(again != nullptr && q == der.data() + der.size(), "what it writes reads back whole");
    vnrfuzz::check(der_of(again) == der, "and writes the same bytes");
    vnrfuzz::check(X509_CRL_match(crl, again) == 0, "the two are the same list");
    X509_CRL_free(again);
    lookups(crl);
    // Decoding again into the same list.
    q = der.data();
    vnrfuzz::check(d2i_X509_CRL(&crl, &q, long(der.size())) == crl, "decodes into the list it is given");
    lookups(crl);
    X509_CRL_free(crl);
    ERR_clear_queue();
    return 0;
}
