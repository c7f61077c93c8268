// Fuzzes the integer text reader and writer.  The input up to its first NUL
// is read as an integer; one that reads is written as text that reads back
// to the same value, and so is the value of the input's bytes taken as
// INTEGER content octets.

#include "fuzz_support.h"

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/x509v3.h"
#include "internal/asn1_string.h"
#include "internal/mem.h"

#include <cstring>
#include <string>

namespace {

void round_trip(const ASN1_INTEGER *a) {
    char *text = i2s_ASN1_INTEGER(nullptr, a);
    vnrfuzz::check(text != nullptr, "a value writes as text");
    ASN1_INTEGER *back = s2i_ASN1_INTEGER(nullptr, text);
    vnrfuzz::check(back != nullptr && ASN1_INTEGER_compare(a, back) == 0, "its text reads back to the value");
    ASN1_INTEGER_free(back);
    VNR_free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    if (ASN1_INTEGER *a = s2i_ASN1_INTEGER(nullptr, text.c_str())) {
        round_trip(a);
        ASN1_INTEGER_free(a);
    }
    ERR_clear_queue();
    const unsigned char *p = data;
    if (ASN1_INTEGER *c = vnr_c2i_ASN1_INTEGER(nullptr, &p, long(size))) {
        round_trip(c);
        ASN1_INTEGER_free(c);
    }
    ERR_clear_queue();
    return 0;
}
