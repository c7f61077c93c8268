// Certificate requests (RFC 2986 section 4): the items of the request and
// its CertificationRequestInfo with their callbacks, the library context a
// request carries, duplicates with their own key, and requests over
// transports in DER and PEM.
//
// The info keeps its encoding, so a decoded request re-encodes byte for
// byte (an absent attributes field, which some old encoders wrote, stays
// absent) until a setter or signing marks it modified.

#include "internal/x509_req.h"

#include "dravik/err.h"
#include "internal/asn1_funcs.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/pem.h"
#include "internal/x509.h"

namespace {

// A new info is version 0, the one version RFC 2986 defines (a new INTEGER
// has no content, which reads as no version at all), and gets an empty
// attribute list: RFC 2986 makes the field mandatory, so built requests
// always encode it (an empty SET).  Decoding replaces both, and releases
// the list when the field is absent.
int req_info_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    if (event != ASN1_EVENT_CREATE_AFTER) return 1;
    auto *info = reinterpret_cast<X509_REQ_INFO *>(*slot);
    if (!ASN1_INTEGER_assign_long(info->version, 0)) return 0;
    info->attributes = VELNOR_sk_create_empty();
    return info->attributes ? 1 : 0;
}

X509_REQ *req_of(ASN1_VALUE **slot) { return reinterpret_cast<X509_REQ *>(*slot); }

// The copy gets a key object of its own, equal to the source's decoded key.
int dup_key(X509_REQ *to, const X509_REQ *from) {
    if (!from->req_info.pubkey) return 1;
    ERR_place_mark();
    EVP_PKEY *src = X509_PUBKEY_get0(from->req_info.pubkey);
    ERR_unwind_to_mark();
    if (!src) return 1;
    vnr::handle<EVP_PKEY, EVP_PKEY_free> copy(EVP_PKEY_dup(src));
    if (!copy) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_EVP_LIB, 0);
    if (!X509_PUBKEY_set(&to->req_info.pubkey, copy.get())) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_INTERNAL_ERROR, 0);
    return 1;
}

int req_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *extra) {
    X509_REQ *r = req_of(slot);
    switch (event) {
    case ASN1_EVENT_CREATE_AFTER:
        r->distinguishing_id = nullptr;
        return 1;
    case ASN1_EVENT_DECODE_BEFORE:
        ASN1_OCTET_STRING_free(r->distinguishing_id);
        r->distinguishing_id = nullptr;
        return 1;
    case ASN1_EVENT_RELEASE_AFTER:
        ASN1_OCTET_STRING_free(r->distinguishing_id);
        VNR_free(r->propq);
        return 1;
    case ASN1_EVENT_DUP_AFTER: {
        const X509_REQ *from = static_cast<const X509_REQ *>(extra);
        if (!vnr_x509_req_set0_libctx(r, from->libctx, from->propq)) return 0;
        return dup_key(r, from);
    }
    case ASN1_EVENT_GET_LIBCTX:
        *static_cast<VNR_LIB_CTX **>(extra) = r->libctx;
        return 1;
    case ASN1_EVENT_GET_PROPQ:
        *static_cast<const char **>(extra) = r->propq;
        return 1;
    default:
        return 1;
    }
}

}  // namespace

extern "C" {

constexpr ASN1_ITEM_CALLBACKS X509_REQ_INFO_callbacks = {
    nullptr, ASN1_CB_KEEP_ENCODING, 0, 0, req_info_cb, static_cast<int32_t>(offsetof(X509_REQ_INFO, enc)),
    nullptr};

VNR_ASN1_SEQUENCE(X509_REQ_INFO) = {
    VNR_ASN1_FIELD(X509_REQ_INFO, version, ASN1_INTEGER),
    VNR_ASN1_FIELD(X509_REQ_INFO, subject, X509_NAME),
    VNR_ASN1_FIELD(X509_REQ_INFO, pubkey, X509_PUBKEY),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SET_OF | ASN1_FIELD_OPTIONAL, 0,
                      X509_REQ_INFO, attributes, X509_ATTRIBUTE),
};
VNR_ASN1_SEQUENCE_END_CB(X509_REQ_INFO, X509_REQ_INFO_callbacks)

constexpr ASN1_ITEM_CALLBACKS X509_REQ_callbacks = {nullptr,
                                                    ASN1_CB_REFCOUNTED,
                                                    static_cast<int32_t>(offsetof(X509_REQ, references)),
                                                    static_cast<int32_t>(offsetof(X509_REQ, lock)),
                                                    req_cb,
                                                    0,
                                                    nullptr};

VNR_ASN1_SEQUENCE(X509_REQ) = {
    VNR_ASN1_EMBED(X509_REQ, req_info, X509_REQ_INFO),
    VNR_ASN1_EMBED(X509_REQ, sig_alg, X509_ALGOR),
    VNR_ASN1_FIELD(X509_REQ, signature, ASN1_BIT_STRING),
};
VNR_ASN1_SEQUENCE_END_CB(X509_REQ, X509_REQ_callbacks)

const ASN1_ITEM_DESC *X509_REQ_INFO_it(void) { return X509_REQ_INFO_item(); }
const ASN1_ITEM_DESC *X509_REQ_it(void) { return X509_REQ_item(); }

VNR_ASN1_ITEM_FUNCS(X509_REQ_INFO, X509_REQ_INFO)
VNR_ASN1_ITEM_FUNCS(X509_REQ, X509_REQ)

X509_REQ *X509_REQ_dup(const X509_REQ *a) { return static_cast<X509_REQ *>(ASN1_item_dup(X509_REQ_item(), a)); }

// ---- life cycle and context ------------------------------------------------

int vnr_x509_req_set0_libctx(X509_REQ *x, VNR_LIB_CTX *libctx, const char *propq) {
    return vnr_x509_record_set0_libctx(x, libctx, propq);
}

X509_REQ *X509_REQ_new_ex(VNR_LIB_CTX *libctx, const char *propq) {
    vnr::handle<X509_REQ, X509_REQ_free> r(
        reinterpret_cast<X509_REQ *>(ASN1_item_create_ex(X509_REQ_item(), libctx, propq)));
    if (!r || !vnr_x509_req_set0_libctx(r.get(), libctx, propq)) return nullptr;
    return r.release();
}

void X509_REQ_set0_distinguishing_id(X509_REQ *x, ASN1_OCTET_STRING *d_id) {
    ASN1_OCTET_STRING_free(x->distinguishing_id);
    x->distinguishing_id = d_id;
}

ASN1_OCTET_STRING *X509_REQ_get0_distinguishing_id(X509_REQ *x) { return x->distinguishing_id; }

// ---- over transports ----------------------------------------------------------

// Decodes with the context and query of the request already in the slot.
X509_REQ *d2i_X509_REQ_bio(BIO *bp, X509_REQ **req) {
    VNR_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
    if (req && *req) {
        libctx = (*req)->libctx;
        propq = (*req)->propq;
    }
    return reinterpret_cast<X509_REQ *>(
        ASN1_item_decode_bio_ex(X509_REQ_item(), bp, reinterpret_cast<ASN1_VALUE **>(req), libctx, propq));
}

int i2d_X509_REQ_bio(BIO *bp, const X509_REQ *req) { return ASN1_item_i2d_bio(X509_REQ_item(), bp, req); }

// The reader's label matching takes a "NEW CERTIFICATE REQUEST" block too.
X509_REQ *PEM_read_bio_X509_REQ(BIO *bp, X509_REQ **x, pem_password_cb cb, void *u) {
    return vnr_pem::read_typed<X509_REQ, d2i_X509_REQ>(PEM_STRING_X509_REQ, bp, x, cb, u);
}

int PEM_write_bio_X509_REQ(BIO *bp, const X509_REQ *x) {
    return vnr_pem::write_typed<X509_REQ, i2d_X509_REQ>(PEM_STRING_X509_REQ, bp, x);
}

int PEM_write_bio_X509_REQ_NEW(BIO *bp, const X509_REQ *x) {
    return vnr_pem::write_typed<X509_REQ, i2d_X509_REQ>(PEM_STRING_X509_REQ_OLD, bp, x);
}

}  // extern "C"
