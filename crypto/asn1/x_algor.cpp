// Algorithm identifiers (RFC 5280 4.1.1.2) and the small composite items
// built on them: DigestInfo (RFC 8017 9.2), validity, the signed public key
// and challenge, the certificate sequence and PKCS#8 private-key
// information (RFC 5958), with their field operations; and OCTET STRINGs
// inside ANY values.  The identifiers of digests are x_algor_md.cpp's, the
// signed public key and challenge x_spki.cpp's.

#include "dravik/x509_algor.h"

#include "dravik/crypto.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_local.h"
#include "internal/x509_algor.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "dravik/x509.h"

#include <cstring>

namespace {

// Maps algorithm identifiers, DigestInfo, validity, certificate sequences and PKCS#8 keys to DER,
// and sets, reads, compares and copies their fields. Field tables describe each SEQUENCE, macros
// build the items and functions on them, and two of the types add a callback that steps in at
// creation, decoding or release. X509_ALGOR_assign is the shared core: the PKCS#8 setter and the
// constructor from a NID both go through it, and it takes over the pointers it stores, while the
// getters lend pointers into the struct. The last part packs an octet string, alone or paired with
// an integer, into an ANY value and reads it back.
constexpr int32_t kNidNsCertSequence = 79;

}  // namespace

extern "C" {

// A null parameter means the field is absent. That differs from an ASN1_TYPE of type V_ASN1_NULL,
// which is written as the two bytes 05 00.
VNR_ASN1_SEQUENCE(X509_ALGOR) = {
    VNR_ASN1_FIELD(X509_ALGOR, algorithm, ASN1_OBJECT),
    VNR_ASN1_FIELD_OPT(X509_ALGOR, parameter, ASN1_ANY),
};
VNR_ASN1_SEQUENCE_END(X509_ALGOR)

constexpr ASN1_FIELD_TEMPLATE X509_ALGORS_wrapped =
    VNR_ASN1_WRAPPER_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, "algorithms", X509_ALGOR);
// This item has no struct of its own: its single template makes the value the SEQUENCE OF list
// itself.
VNR_ASN1_ITEM_DEFINE(X509_ALGORS, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &X509_ALGORS_wrapped, 0, nullptr, 0,
                     "X509_ALGORS")

VNR_ASN1_SEQUENCE(X509_SIG) = {
    VNR_ASN1_FIELD(X509_SIG, algor, X509_ALGOR),
    VNR_ASN1_FIELD(X509_SIG, digest, ASN1_OCTET_STRING),
};
VNR_ASN1_SEQUENCE_END(X509_SIG)

VNR_ASN1_SEQUENCE(X509_VAL) = {
    VNR_ASN1_FIELD(X509_VAL, notBefore, ASN1_TIME),
    VNR_ASN1_FIELD(X509_VAL, notAfter, ASN1_TIME),
};
VNR_ASN1_SEQUENCE_END(X509_VAL)

// A new certificate sequence names its type at once.
static int cert_sequence_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    if (event == ASN1_EVENT_CREATE_AFTER) {
        auto *seq = reinterpret_cast<NETSCAPE_CERT_SEQUENCE *>(*slot);
        // The object comes from the shared table, so this needs no copy.
        seq->type = OBJ_nid2obj(kNidNsCertSequence);
    }
    return 1;
}
constexpr ASN1_ITEM_CALLBACKS cert_sequence_callbacks = {nullptr, 0, 0, 0, cert_sequence_cb, 0, nullptr};

// certs sits inside an explicit [0] tag and is optional, so a sequence that carries its type alone
// still decodes.
VNR_ASN1_SEQUENCE(NETSCAPE_CERT_SEQUENCE) = {
    VNR_ASN1_FIELD(NETSCAPE_CERT_SEQUENCE, type, ASN1_OBJECT),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      NETSCAPE_CERT_SEQUENCE, certs, X509),
};
VNR_ASN1_SEQUENCE_END_CB(NETSCAPE_CERT_SEQUENCE, cert_sequence_callbacks)

// The private key never survives in freed memory; only versions 0 and 1
// decode, and only version 1 may carry the public key.
static int pkcs8_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    auto *p8 = reinterpret_cast<PKCS8_PRIV_KEY_INFO *>(*slot);
    // The wipe has to run before the release, while pkey and its buffer still exist. The null
    // tests cover a struct that was only partly filled.
    if (event == ASN1_EVENT_RELEASE_BEFORE) {
        if (p8->pkey != nullptr && p8->pkey->data != nullptr)
            VELNOR_wipe(p8->pkey->data, static_cast<size_t>(p8->pkey->length));
    } else if (event == ASN1_EVENT_DECODE_AFTER) {
        const long version = ASN1_INTEGER_to_long(p8->version);
        // The unsigned cast lets one comparison refuse both ends: 2 is above 1, and -1 turns into
        // the largest unsigned long.
        if (static_cast<unsigned long>(version) > 1) return 0;
        if (version == 0 && p8->kpub != nullptr) return 0;
    }
    // Returning 1 lets the operation go on; a version 1 key without kpub also ends here, since the
    // public key is optional.
    return 1;
}
constexpr ASN1_ITEM_CALLBACKS pkcs8_callbacks = {nullptr, 0, 0, 0, pkcs8_cb, 0, nullptr};

// attributes and kpub are null when the encoding lacks them, which is what pkcs8_cb tests for
// kpub.
VNR_ASN1_SEQUENCE(PKCS8_PRIV_KEY_INFO) = {
    VNR_ASN1_FIELD(PKCS8_PRIV_KEY_INFO, version, ASN1_INTEGER),
    VNR_ASN1_FIELD(PKCS8_PRIV_KEY_INFO, pkeyalg, X509_ALGOR),
    VNR_ASN1_FIELD(PKCS8_PRIV_KEY_INFO, pkey, ASN1_OCTET_STRING),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SET_OF | ASN1_FIELD_OPTIONAL, 0,
                      PKCS8_PRIV_KEY_INFO, attributes, X509_ATTRIBUTE),
    VNR_ASN1_IMP_OPT(PKCS8_PRIV_KEY_INFO, kpub, ASN1_BIT_STRING, 1),
};
VNR_ASN1_SEQUENCE_END_CB(PKCS8_PRIV_KEY_INFO, pkcs8_callbacks)

VNR_ASN1_ITEM_FUNCS(X509_ALGOR, X509_ALGOR)
VNR_ASN1_CODEC_FUNCS(X509_ALGORS, X509_ALGORS)
VNR_ASN1_ITEM_FUNCS(X509_SIG, X509_SIG)
VNR_ASN1_ITEM_FUNCS(X509_VAL, X509_VAL)
VNR_ASN1_ITEM_FUNCS(NETSCAPE_CERT_SEQUENCE, NETSCAPE_CERT_SEQUENCE)
VNR_ASN1_ITEM_FUNCS(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO)

X509_ALGOR *X509_ALGOR_dup(const X509_ALGOR *a) {
    return static_cast<X509_ALGOR *>(ASN1_item_dup(X509_ALGOR_item(), a));
}

// ---- algorithm identifiers --------------------------------------------------

int X509_ALGOR_assign(X509_ALGOR *alg, ASN1_OBJECT *aobj, int ptype, void *pval) {
    if (alg == nullptr) return 0;
    // The parameter is allocated before anything is replaced, so a failure leaves alg as it was,
    // with aobj and pval still the caller's.
    if (ptype != V_ASN1_UNDEF && alg->parameter == nullptr) {
        alg->parameter = ASN1_TYPE_new();
        if (alg->parameter == nullptr) return 0;
    }
    ASN1_OBJECT_free(alg->algorithm);
    // alg takes over aobj without copying it; the caller must not free it after success.
    alg->algorithm = aobj;
    // V_ASN1_EOC changes the algorithm alone and leaves an existing parameter as it is.
    if (ptype == V_ASN1_EOC) return 1;
    // V_ASN1_UNDEF removes the parameter, so the field is left out of the encoding; pval is not
    // looked at.
    if (ptype == V_ASN1_UNDEF) {
        ASN1_TYPE_free(alg->parameter);
        alg->parameter = nullptr;
    } else {
        // The parameter takes over pval, as alg did aobj.
        ASN1_TYPE_assign(alg->parameter, ptype, pval);
    }
    return 1;
}

// The results are borrowed from algor and must not be freed. ppval is written only when pptype is
// given and a parameter is present, so a caller should look at the type, where V_ASN1_UNDEF means
// absent, before using the value.
void X509_ALGOR_get_fields(const ASN1_OBJECT **paobj, int *pptype, const void **ppval, const X509_ALGOR *algor) {
    if (paobj != nullptr) *paobj = algor->algorithm;
    if (pptype == nullptr) return;
    if (algor->parameter == nullptr) {
        *pptype = V_ASN1_UNDEF;
        return;
    }
    *pptype = algor->parameter->type;
    if (ppval != nullptr) *ppval = algor->parameter->value.ptr;
}

// Orders by algorithm first and looks at the parameters only when the algorithms are equal. Two
// absent parameters count as equal; when just one is absent, ASN1_TYPE_compare gets the null and
// decides.
int X509_ALGOR_compare(const X509_ALGOR *a, const X509_ALGOR *b) {
    const int rv = OBJ_compare(a->algorithm, b->algorithm);
    if (rv != 0) return rv;
    if (a->parameter == nullptr && b->parameter == nullptr) return 0;
    return ASN1_TYPE_compare(a->parameter, b->parameter);
}

// Makes a deep copy into an existing identifier. src must be another object than dest, because
// dest's fields are released before src is read. After a failure dest may hold the algorithm
// without the full parameter, but it can still be freed.
int X509_ALGOR_copy_into(X509_ALGOR *dest, const X509_ALGOR *src) {
    if (src == nullptr || dest == nullptr) return 0;
    ASN1_OBJECT_free(dest->algorithm);
    // Clearing each field right after its release keeps dest from pointing to freed memory if a
    // later step fails.
    dest->algorithm = nullptr;
    ASN1_TYPE_free(dest->parameter);
    dest->parameter = nullptr;
    if (src->algorithm != nullptr && (dest->algorithm = OBJ_dup(src->algorithm)) == nullptr) return 0;
    if (src->parameter != nullptr) {
        dest->parameter = ASN1_TYPE_new();
        if (dest->parameter == nullptr) return 0;
        if (ASN1_TYPE_assign_copy(dest->parameter, src->parameter->type, src->parameter->value.ptr) == 0)
            return 0;
    }
    return 1;
}

// ---- DigestInfo -------------------------------------------------------------

void X509_SIG_get_fields(const X509_SIG *sig, const X509_ALGOR **palg, const ASN1_OCTET_STRING **pdigest) {
    if (palg != nullptr) *palg = sig->algor;
    if (pdigest != nullptr) *pdigest = sig->digest;
}

// Same as the const form, but the caller may change what the pointers lead to; sig still owns
// both.
void X509_SIG_get_fields_mutable(X509_SIG *sig, X509_ALGOR **palg, ASN1_OCTET_STRING **pdigest) {
    if (palg != nullptr) *palg = sig->algor;
    if (pdigest != nullptr) *pdigest = sig->digest;
}

// ---- PKCS#8 private-key information ----------------------------------------

int PKCS8_pkey_assign(PKCS8_PRIV_KEY_INFO *priv, ASN1_OBJECT *aobj, int version, int ptype, void *pval,
                      unsigned char *penc, int penclen) {
    // A negative version keeps the stored one. Above that the limit is the one pkcs8_cb applies on
    // decoding, so a key that could not be read back is refused here.
    if (version >= 0) {
        if (version > 1) return 0;
        if (!ASN1_INTEGER_assign_long(priv->version, version)) return 0;
    }
    if (!X509_ALGOR_assign(priv->pkeyalg, aobj, ptype, pval)) return 0;
    // The key bytes are handed over last, after every step that can fail, so on a 0 return penc is
    // still the caller's. A null penc keeps the present key.
    if (penc != nullptr) ASN1_STRING_adopt(priv->pkey, penc, penclen);
    return 1;
}

// Lends pointers into p8. Each output may be null, except that ppklen must be given whenever pk
// is.
int PKCS8_pkey_get_fields(const ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen,
                          const X509_ALGOR **pa, const PKCS8_PRIV_KEY_INFO *p8) {
    if (ppkalg != nullptr) *ppkalg = p8->pkeyalg->algorithm;
    if (pk != nullptr) {
        *pk = ASN1_STRING_get_data(p8->pkey);
        *ppklen = ASN1_STRING_get_length(p8->pkey);
    }
    if (pa != nullptr) *pa = p8->pkeyalg;
    return 1;
}

const VELNOR_SK *PKCS8_pkey_get_attributes(const PKCS8_PRIV_KEY_INFO *p8) { return p8->attributes; }

int PKCS8_pkey_append_attr_by_NID(PKCS8_PRIV_KEY_INFO *p8, int nid, int type, const unsigned char *bytes,
                                  int len) {
    // Passing the address of the field lets the call store a list there when attributes is still
    // null.
    return X509at_add1_attr_by_NID(&p8->attributes, nid, type, bytes, len) != nullptr;
}

int PKCS8_pkey_append_attr_by_OBJ(PKCS8_PRIV_KEY_INFO *p8, const ASN1_OBJECT *obj, int type,
                                  const unsigned char *bytes, int len) {
    return X509at_add1_attr_by_OBJ(&p8->attributes, obj, type, bytes, len) != nullptr;
}

int PKCS8_pkey_append_attr(PKCS8_PRIV_KEY_INFO *p8, X509_ATTRIBUTE *attr) {
    return X509at_add1_attr(&p8->attributes, attr) != nullptr;
}

}  // extern "C"

// ---- identifiers for digests and MGF1 (SHA-1 is the implied default) --------

X509_ALGOR *vnr_x509_algor_create_from_nid(int nid, int ptype, void *pval) {
    ASN1_OBJECT *algo = OBJ_nid2obj(nid);
    if (algo == nullptr) return nullptr;
    X509_ALGOR *alg = X509_ALGOR_new();
    if (alg == nullptr) return nullptr;
    // On success alg owns pval. On failure the caller keeps it, which vnr_x509_algor_build_mgf1
    // relies on when it frees its packed string.
    if (X509_ALGOR_assign(alg, algo, ptype, pval)) return alg;
    alg->algorithm = nullptr;  // a table object is never freed
    X509_ALGOR_free(alg);
    return nullptr;
}

// ---- OCTET STRINGs inside ANY values ----------------------------------------

namespace {

// In-memory form of a SEQUENCE of an OCTET STRING and an INTEGER. put_pair and get_pair reach the
// fields by name, so one template serves this struct and its mirror below.
struct asn1_oct_int {
    ASN1_OCTET_STRING *oct;
    int32_t *num;
};
// The same two fields with the INTEGER first; the order matters only in the item's table, which
// fixes the order on the wire.
struct asn1_int_oct {
    int32_t *num;
    ASN1_OCTET_STRING *oct;
};

VNR_ASN1_SEQUENCE(asn1_oct_int) = {
    VNR_ASN1_FIELD(asn1_oct_int, oct, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD(asn1_oct_int, num, INT32),
};
VNR_ASN1_SEQUENCE_END(asn1_oct_int)

VNR_ASN1_SEQUENCE(asn1_int_oct) = {
    VNR_ASN1_FIELD(asn1_int_oct, num, INT32),
    VNR_ASN1_FIELD(asn1_int_oct, oct, ASN1_OCTET_STRING),
};
VNR_ASN1_SEQUENCE_END(asn1_int_oct)

template <typename T>
int put_pair(ASN1_TYPE *a, long num, const unsigned char *data, int len, const ASN1_ITEM_DESC *item) {
    // The string object lives on the stack and points at the caller's bytes, so nothing is copied
    // before encoding and nothing here needs freeing.
    ASN1_STRING oct{};
    oct.type = V_ASN1_OCTET_STRING;
    oct.length = len;
    oct.data = const_cast<unsigned char *>(data);
    // The INTEGER field is an INT32 cell, so num has to fit in 32 bits.
    int32_t n = static_cast<int32_t>(num);
    T pair{};
    pair.oct = &oct;
    pair.num = &n;
    return ASN1_TYPE_pack_seq(item, &pair, &a) != nullptr;
}

// Copies at most max_len bytes but returns the full length of the string: 16 stored bytes with
// max_len 8 copy 8 and return 16, which tells the caller that the result was cut. A null data asks
// for the length alone, and -1 reports a value that is no such pair or a negative max_len.
template <typename T>
int get_pair(const ASN1_TYPE *a, long *num, unsigned char *data, int max_len, const ASN1_ITEM_DESC *item) {
    T *pair = nullptr;
    if (a != nullptr && a->type == V_ASN1_SEQUENCE && a->value.asn1_string != nullptr && max_len >= 0)
        pair = static_cast<T *>(ASN1_TYPE_unpack_seq(item, a));
    if (pair == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_DATA_IS_WRONG, -1);
    if (num != nullptr) *num = pair->num ? *pair->num : 0;
    const int ret = ASN1_STRING_get_length(pair->oct);
    const int n = ret < max_len ? ret : max_len;
    if (data != nullptr && n > 0) std::memcpy(data, ASN1_STRING_get_data(pair->oct), static_cast<size_t>(n));
    // Frees the decoded pair with its string, so it must follow the copy.
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(pair), item);
    return ret;
}

}  // namespace

int vnr_asn1_type_put_octetstring_int(ASN1_TYPE *a, long num, const unsigned char *data, int len) {
    return put_pair<asn1_oct_int>(a, num, data, len, asn1_oct_int_item());
}

int vnr_asn1_type_get_octetstring_int(const ASN1_TYPE *a, long *num, unsigned char *data, int max_len) {
    return get_pair<asn1_oct_int>(a, num, data, max_len, asn1_oct_int_item());
}

extern "C" {

// Writes the INTEGER before the OCTET STRING, so its output is not readable by
// vnr_asn1_type_get_octetstring_int, which expects the other order.
int ASN1_TYPE_put_int_octetstring(ASN1_TYPE *a, long num, const unsigned char *data, int len) {
    return put_pair<asn1_int_oct>(a, num, data, len, asn1_int_oct_item());
}

int ASN1_TYPE_get_int_octetstring(const ASN1_TYPE *a, long *num, unsigned char *data, int max_len) {
    return get_pair<asn1_int_oct>(a, num, data, max_len, asn1_int_oct_item());
}

int ASN1_TYPE_put_octetstring(ASN1_TYPE *a, const unsigned char *data, int len) {
    ASN1_STRING *os = ASN1_OCTET_STRING_new();
    if (os == nullptr) return 0;
    if (!ASN1_OCTET_STRING_assign(os, data, len)) {
        ASN1_STRING_free(os);
        return 0;
    }
    // From here a owns os, so it is freed only on the paths above.
    ASN1_TYPE_assign(a, V_ASN1_OCTET_STRING, os);
    return 1;
}

// Returns the full length even when fewer bytes are copied, as get_pair does. Unlike there, a
// negative max_len is no error: it copies nothing and the length is still returned.
int ASN1_TYPE_get_octetstring(const ASN1_TYPE *a, unsigned char *data, int max_len) {
    if (a == nullptr || a->type != V_ASN1_OCTET_STRING || a->value.octet_string == nullptr) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_DATA_IS_WRONG, -1);
    }
    const int ret = ASN1_STRING_get_length(a->value.octet_string);
    const int num = ret < max_len ? ret : max_len;
    if (num > 0 && data != nullptr)
        std::memcpy(data, ASN1_STRING_get_data(a->value.octet_string), static_cast<size_t>(num));
    return ret;
}

}  // extern "C"
