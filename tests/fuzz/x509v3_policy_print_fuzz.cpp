// Fuzzes the decoders and printers of the policy, information-access and
// Strong Extranet ID values.  The first byte picks the type
// (certificatePolicies, policyMappings, policyConstraints,
// authorityInfoAccess, SXNetID); the rest is its encoding.  A value that
// decodes prints through its method to a null transport and encodes; an
// input that was already its own encoding (DER) decodes again from it and
// encodes to the same bytes.  (A BER input need not: an unknown qualifier
// is kept as the bytes that came, indefinite lengths included.)

#include "fuzz_support.h"

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509v3.h"
#include "internal/mem.h"

#include <cstring>

namespace {

constexpr int kNids[] = {89, 747, 401, 177, 143};

int encode(const void *v, unsigned char **out, const ASN1_ITEM_DESC *it) {
    return ASN1_item_encode(static_cast<const ASN1_VALUE *>(v), out, it);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(kNids[data[0] % (sizeof kNids / sizeof kNids[0])]);
    vnrfuzz::check(m != nullptr && m->it != nullptr, "the value's method is built in");
    const ASN1_ITEM_DESC *it = m->it();
    const unsigned char *p = data + 1;
    ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, long(size - 1), it);
    if (v == nullptr) {
        ERR_clear_queue();
        return 0;
    }
    BIO *null = BIO_new(BIO_null_method());
    if (null != nullptr) {
        if (m->i2r != nullptr) {
            m->i2r(m, v, null, 4);
        } else {
            VELNOR_SK *list = m->i2v(m, v, nullptr);
            X509V3_EXT_val_prn(null, list, 4, m->ext_flags & X509V3_EXT_MULTILINE);
            X509V3_conf_list_free(list);
        }
    }
    BIO_free(null);
    unsigned char *der = nullptr;
    const int n = encode(v, &der, it);
    const bool was_der = n == long(p - (data + 1)) && std::memcmp(der, data + 1, size_t(n)) == 0;
    if (n > 0 && was_der) {
        const unsigned char *q = der;
        ASN1_VALUE *again = ASN1_item_decode(nullptr, &q, n, it);
        vnrfuzz::check(again != nullptr && q == der + n, "the encoding decodes whole");
        unsigned char *der2 = nullptr;
        const int n2 = encode(again, &der2, it);
        vnrfuzz::check(n2 == n && std::memcmp(der, der2, size_t(n)) == 0, "and encodes to the same bytes");
        VNR_free(der2);
        ASN1_item_release(again, it);
    }
    VNR_free(der);
    ASN1_item_release(v, it);
    ERR_clear_queue();
    return 0;
}
