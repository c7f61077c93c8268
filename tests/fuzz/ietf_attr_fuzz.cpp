// Fuzzes the IETF attribute syntax (RFC 5755 section 4.4) from outside
// bytes: a value that decodes has values of one type, re-encodes to DER
// that decodes to the same encoding, and prints.

#include <vector>

#include "der_bytes.h"
#include "fuzz_support.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509_acert.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes der_of(const VNR_IETF_ATTR_SYNTAX *a) { return vnrtest::der(a, i2d_VNR_IETF_ATTR_SYNTAX); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    const unsigned char *p = data;
    VNR_IETF_ATTR_SYNTAX *syn = d2i_VNR_IETF_ATTR_SYNTAX(nullptr, &p, long(size));
    if (!syn) {
        ERR_clear_queue();
        return 0;
    }
    int first = -1;
    for (int i = 0, n = VNR_IETF_ATTR_SYNTAX_get_value_num(syn); i < n; ++i) {
        int type = -1;
        vnrfuzz::check(VNR_IETF_ATTR_SYNTAX_get0_value(syn, i, &type) != nullptr, "every value is reachable");
        if (first < 0) first = type;
        vnrfuzz::check(type == first, "all values share one type");
    }
    const bytes der = der_of(syn);
    vnrfuzz::check(!der.empty(), "a decoded syntax encodes");
    const unsigned char *q = der.data();
    VNR_IETF_ATTR_SYNTAX *again = d2i_VNR_IETF_ATTR_SYNTAX(nullptr, &q, long(der.size()));
    vnrfuzz::check(again != nullptr && der_of(again) == der, "its DER reads back to the same DER");
    VNR_IETF_ATTR_SYNTAX_free(again);
    BIO *sink = BIO_new(BIO_null_method());
    VNR_IETF_ATTR_SYNTAX_print(sink, syn, 4);
    BIO_free(sink);
    VNR_IETF_ATTR_SYNTAX_free(syn);
    ERR_clear_queue();
    return 0;
}
