// Fuzzes the extension values as certificates and lists carry them.  The
// first byte picks one of the value methods (general names, basic
// constraints, key usages, key identifiers, distribution points, the
// strings and integers); the rest is the DER value.  A value that decodes
// encodes to bytes that decode and encode to the same bytes again, prints
// through the method's text form, and its copy encodes alike; general names
// equal their copies; relative point names complete under an issuer name.

#include "fuzz_support.h"

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_types.h"
#include "internal/mem.h"

#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

constexpr int kNids[] = {71,  72,  78,  82,  83,  84,  85,  86,  87,  88,   90,   103,
                         126, 140, 141, 287, 368, 748, 770, 771, 857, 1007, 1303, 1307};

bytes encode(const ASN1_VALUE *v, const ASN1_ITEM_DESC *item) {
    unsigned char *out = nullptr;
    const int n = ASN1_item_encode(v, &out, item);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_free(out);
    return b;
}

void print(const X509V3_EXT_METHOD *m, void *v, BIO *out) {
    if (m->i2s != nullptr) {
        char *s = m->i2s(m, v);
        if (s != nullptr) BIO_puts(out, s);
        VNR_free(s);
    } else if (m->i2v != nullptr) {
        VELNOR_SK *list = m->i2v(m, v, nullptr);
        X509V3_conf_list_free(list);
    } else if (m->i2r != nullptr) {
        m->i2r(m, v, out, 4);
    }
}

void general_names_equal_copies(const GENERAL_NAMES *gens, BIO *out) {
    for (int i = 0; i < VELNOR_sk_count(gens); i++) {
        const auto *gen = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(gens, i));
        GENERAL_NAME *copy = GENERAL_NAME_dup(gen);
        if (copy == nullptr) continue;
        vnrfuzz::check(GENERAL_NAME_cmp(gen, copy) == 0, "a general name equals its copy");
        GENERAL_NAME_print(out, gen);
        GENERAL_NAME_free(copy);
    }
}

void complete_point_names(const CRL_DIST_POINTS *crld, const X509_NAME *issuer) {
    for (int i = 0; i < VELNOR_sk_count(crld); i++) {
        auto *dp = static_cast<DIST_POINT *>(VELNOR_sk_get(crld, i));
        if (dp->distpoint == nullptr) continue;
        if (DIST_POINT_set_dpname(dp->distpoint, issuer) && dp->distpoint->type == 1)
            vnrfuzz::check(dp->distpoint->dpname != nullptr, "a completed relative name is set");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    const int nid = kNids[data[0] % (sizeof kNids / sizeof kNids[0])];
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
    vnrfuzz::check(m != nullptr && m->it != nullptr, "every picked method has an item");
    const ASN1_ITEM_DESC *item = m->it();
    const unsigned char *p = data + 1;
    ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, long(size - 1), item);
    if (v == nullptr) {
        ERR_clear_queue();
        return 0;
    }
    const bytes der = encode(v, item);
    vnrfuzz::check(!der.empty(), "a value that decodes encodes");
    const unsigned char *q = der.data();
    ASN1_VALUE *again = ASN1_item_decode(nullptr, &q, long(der.size()), item);
    vnrfuzz::check(again != nullptr && q == der.data() + der.size(), "its encoding decodes whole");
    vnrfuzz::check(encode(again, item) == der, "and encodes to the same bytes");
    ASN1_item_release(again, item);

    BIO *out = BIO_new(BIO_mem_method());
    print(m, v, out);
    void *copy = ASN1_item_dup(item, v);
    if (copy != nullptr) {
        vnrfuzz::check(encode(static_cast<ASN1_VALUE *>(copy), item) == der, "a copy encodes alike");
        ASN1_item_release(static_cast<ASN1_VALUE *>(copy), item);
    }
    if (nid == 85 || nid == 86 || nid == 771) general_names_equal_copies(reinterpret_cast<GENERAL_NAMES *>(v), out);
    if (nid == 103 || nid == 857) {
        X509_NAME *issuer = X509_NAME_new();
        X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("CA"), -1, -1,
                                   0);
        complete_point_names(reinterpret_cast<CRL_DIST_POINTS *>(v), issuer);
        X509_NAME_free(issuer);
    }
    BIO_free(out);
    ASN1_item_release(v, item);
    ERR_clear_queue();
    return 0;
}
