// Fuzzes the admission, time-specification, attribute-certificate and
// small extension values from outside bytes: the first byte chooses the
// extension, the rest is its DER value.  A value that decodes prints
// through its method row to a null transport (and to name/value pairs
// where the row has that form) and encodes; an encoding that reads back
// gives the same encoding again.

#include <vector>

#include "fuzz_support.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/x509v3.h"
#include "internal/mem.h"

namespace {

using bytes = std::vector<unsigned char>;

// Admission, time specification, targeting, role identifiers, attribute
// descriptor, mappings, allowed assignments, then the other rows.
constexpr int kNids[] = {1093, 1299, 402, 1296, 1300, 1312, 1311, 1295, 769, 1319, 1301, 1297, 1308, 1008, 1020};

bytes der_of(const ASN1_VALUE *v, const ASN1_ITEM_DESC *it) {
    unsigned char *out = nullptr;
    const int n = ASN1_item_encode(v, &out, it);
    bytes b(out, out + (n > 0 ? n : 0));
    VNR_free(out);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const int nid = kNids[data[0] % (sizeof(kNids) / sizeof(kNids[0]))];
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
    vnrfuzz::check(m != nullptr && m->it != nullptr, "every extension has its row");
    const ASN1_ITEM_DESC *it = m->it();
    const unsigned char *p = data + 1;
    ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, long(size - 1), it);
    if (v == nullptr) {
        ERR_clear_queue();
        return 0;
    }
    BIO *sink = BIO_new(BIO_null_method());
    if (m->i2r != nullptr) {
        m->i2r(m, v, sink, 0);
        m->i2r(m, v, sink, 6);
    }
    if (m->i2v != nullptr) {
        VELNOR_SK *pairs = m->i2v(m, v, nullptr);
        X509V3_EXT_val_prn(sink, pairs, 2, 1);
        X509V3_conf_list_free(pairs);
    }
    BIO_free(sink);
    const bytes der = der_of(v, it);
    vnrfuzz::check(!der.empty(), "a decoded value encodes");
    const unsigned char *q = der.data();
    ASN1_VALUE *again = ASN1_item_decode(nullptr, &q, long(der.size()), it);
    // Parts kept as their raw encoding (an x400Address, ANY values) are
    // written back as they came, and BER such as a long-form length 81 00
    // at the very end is refused when read alone: such an encoding may not
    // read back, but one that does gives the same encoding again.
    if (again != nullptr) {
        vnrfuzz::check(der_of(again, it) == der, "its DER reads back to the same DER");
        ASN1_item_release(again, it);
    }
    ASN1_item_release(v, it);
    ERR_clear_queue();
    return 0;
}
