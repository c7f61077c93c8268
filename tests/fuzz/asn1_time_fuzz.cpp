// Fuzzes the parsing of time text.  The first input byte picks the form
// (UTCTime or GeneralizedTime) and the strict certificate flag; the rest is
// the text.  Whatever parses must convert, normalise, compare with itself
// and print.

#include "fuzz_support.h"

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"

#include "internal/asn1_local.h"

#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1 || size > 256) return 0;
    ASN1_STRING *s = ASN1_STRING_new_of_type((data[0] & 1) ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME);
    if (s == nullptr) return 0;
    if (data[0] & 2) s->flags |= ASN1_STR_X509_TIME;
    ASN1_STRING_set(s, data + 1, static_cast<int>(size - 1));
    struct tm tm {};
    const int ok = vnr_asn1_time_to_tm(&tm, s);
    // Checking alone applies no offset, so it can only accept more: an
    // offset that moves the time out of years 1900-9999 fails the parse
    // with an output only.
    if (ok && ASN1_TIME_validate(s) != 1) std::abort();
    BIO *out = BIO_new(BIO_mem_method());
    ASN1_TIME_print_flags(out, s, ASN1_DTFLGS_RFC822);
    ASN1_TIME_print_flags(out, s, ASN1_DTFLGS_ISO8601);
    if (ok) {
        if (ASN1_TIME_compare(s, s) != 0) std::abort();
        ASN1_STRING *g = ASN1_TIME_to_generalized(s, nullptr);
        ASN1_STRING_free(g);
        ASN1_TIME *n = ASN1_TIME_dup(s);
        if (n != nullptr) {
            n->flags &= ~static_cast<unsigned long>(ASN1_STR_X509_TIME);
            // A parsed time whose offset keeps it in range must normalise to
            // a valid time again.
            if (ASN1_TIME_normalise(n) == 1 && ASN1_TIME_validate(n) != 1) std::abort();
            ASN1_TIME_free(n);
        }
        int day = 0, sec = 0;
        ASN1_TIME_difference(&day, &sec, s, s);
        if (day != 0 || sec != 0) std::abort();
    }
    char text[300] = {};
    for (size_t i = 1; i < size && i < sizeof(text); i++) text[i - 1] = data[i] ? static_cast<char>(data[i]) : 'x';
    ASN1_TIME_assign_text(nullptr, text);
    ASN1_TIME_assign_text_X509(nullptr, text);
    BIO_free(out);
    ASN1_STRING_free(s);
    ERR_clear_queue();
    return 0;
}
