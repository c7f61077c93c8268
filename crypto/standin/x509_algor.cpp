// Stand-in for the algorithm identifiers and small composite ASN.1 values:
// the OCTET STRING parameter of an ANY value, the identifier's item with
// its creation, release, codec and assignment (what the password-based
// encryption parameters use), and a refusal for the GCM nonce-and-tag
// parameter.
//
// Owner: crypto/asn1/x_algor.cpp

#include "internal/standin/x509_algor.h"

#include "internal/asn1_item.h"
#include "internal/err.h"

#include <cstring>

namespace {
// ASN.1 reason "data is wrong".
constexpr int kAsn1DataIsWrong = 109;
}  // namespace

extern "C" {

int ASN1_TYPE_put_octetstring(ASN1_TYPE *a, const unsigned char *data, int len) {
    ASN1_STRING *os = ASN1_STRING_new_of_type(V_ASN1_OCTET_STRING);
    if (!os) return 0;
    if (!ASN1_STRING_set(os, data, len)) {
        ASN1_STRING_free(os);
        return 0;
    }
    ASN1_TYPE_assign(a, V_ASN1_OCTET_STRING, os);
    return 1;
}

int ASN1_TYPE_get_octetstring(const ASN1_TYPE *a, unsigned char *data, int max_len) {
    if (!a || a->type != V_ASN1_OCTET_STRING || !a->value.octet_string) {
        VNR_RAISE(ERR_LIB_ASN1, kAsn1DataIsWrong);
        return -1;
    }
    const int ret = ASN1_STRING_get_length(a->value.octet_string);
    const int num = ret < max_len ? ret : max_len;
    if (num > 0 && data) std::memcpy(data, ASN1_STRING_get_data(a->value.octet_string), static_cast<size_t>(num));
    return ret;
}


}  // extern "C"

int vnr_asn1_type_put_octetstring_int(ASN1_TYPE *, long, const unsigned char *, int) { return 0; }

int vnr_asn1_type_get_octetstring_int(const ASN1_TYPE *, long *, unsigned char *, int) {
    VNR_RAISE(ERR_LIB_ASN1, kAsn1DataIsWrong);
    return -1;
}

// ---- the identifier's item and the few operations the PBE parameters use ----

VNR_ASN1_SEQUENCE(X509_ALGOR) = {
    VNR_ASN1_FIELD(X509_ALGOR, algorithm, ASN1_OBJECT),
    VNR_ASN1_FIELD_OPT(X509_ALGOR, parameter, ASN1_ANY),
};
VNR_ASN1_SEQUENCE_END(X509_ALGOR)

extern "C" {

X509_ALGOR *d2i_X509_ALGOR(X509_ALGOR **a, const unsigned char **in, long len) {
    return reinterpret_cast<X509_ALGOR *>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(a), in, len,
                                                           X509_ALGOR_item()));
}

X509_ALGOR *X509_ALGOR_new(void) { return reinterpret_cast<X509_ALGOR *>(ASN1_item_create(X509_ALGOR_item())); }

void X509_ALGOR_free(X509_ALGOR *a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), X509_ALGOR_item()); }

int i2d_X509_ALGOR(const X509_ALGOR *a, unsigned char **out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_ALGOR_item());
}

int X509_ALGOR_assign(X509_ALGOR *alg, ASN1_OBJECT *aobj, int ptype, void *pval) {
    if (!alg) return 0;
    if (ptype != V_ASN1_UNDEF && !alg->parameter && !(alg->parameter = ASN1_TYPE_new())) return 0;
    ASN1_OBJECT_free(alg->algorithm);
    alg->algorithm = aobj;
    if (ptype == V_ASN1_EOC) return 1;
    if (ptype == V_ASN1_UNDEF) {
        ASN1_TYPE_free(alg->parameter);
        alg->parameter = nullptr;
    } else {
        ASN1_TYPE_assign(alg->parameter, ptype, pval);
    }
    return 1;
}

}  // extern "C"

X509_ALGOR *vnr_x509_algor_create_from_nid(int nid, int ptype, void *pval) {
    ASN1_OBJECT *algo = OBJ_nid2obj(nid);
    if (!algo) return nullptr;
    X509_ALGOR *alg = X509_ALGOR_new();
    if (!alg) return nullptr;
    if (!X509_ALGOR_assign(alg, algo, ptype, pval)) {
        alg->algorithm = nullptr;
        X509_ALGOR_free(alg);
        return nullptr;
    }
    return alg;
}
