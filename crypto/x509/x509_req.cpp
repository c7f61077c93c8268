// Certificate requests (RFC 2986): the fields of the request, its
// attributes (one attribute of a type at most), the extensions it asks for,
// kept DER-encoded in an attribute of one of the opener's extension-request
// types (extensionRequest, RFC 2985 section 5.4.2, and Microsoft's older
// type), signing, verification and digests.
//
// Variable time: requests are public data.

#include "internal/x509_req.h"

#include "dravik/asn1_sign.h"
#include "dravik/err.h"
#include "dravik/x509_cmp.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <climits>

namespace {

// Edits, reads, signs and verifies a request held in place in req_info. Setters and attribute
// functions change the fields and raise enc.modified, so the next encoding is built from the
// fields and not taken from cached bytes. Requested extensions are decoded out of their attribute,
// merged with the new ones, encoded again and stored as one replacement attribute. The signature
// covers req_info, so signing comes after the last change. The recognised extension-request types
// live in library-wide state, shared by all requests.
constexpr int kNidExtReq = 172;
constexpr int kVAsn1Sequence = 16;

// Frees the elements along with the list, so a list released from an exts_handle passes both to
// the caller.
void free_extensions(X509_EXTENSIONS *list) {
    VELNOR_sk_destroy_all(list, [](void *e) { X509_EXTENSION_free(static_cast<X509_EXTENSION *>(e)); });
}
void free_bytes(unsigned char *p) { VNR_free(p); }

using exts_handle = vnr::handle<X509_EXTENSIONS, free_extensions>;

// Without this flag a changed field could be followed by an encoding, or a signature, over the old
// bytes.
void mark_modified(X509_REQ *r) { r->req_info.enc.modified = 1; }

// A reference to the global pointer, so that the setter below can assign through it. The list ends
// at a 0 entry and may be null.
const int *&ext_nids() { return vnr_g().x509v3.req_ext_nids; }

// The extensions in the first attribute of the type: a new empty list when
// there is none, null when its first value is not a SEQUENCE or does not
// decode as Extensions.
X509_EXTENSIONS *extensions_of(const X509_REQ *req, int nid) {
    VELNOR_SK *attrs = req->req_info.attributes;
    const int loc = X509at_get_attr_by_NID(attrs, nid, -1);
    // An absent attribute gives an empty list, which leaves null to mean failure alone.
    if (loc < 0) return VELNOR_sk_create_empty();
    ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(X509at_get_attr(attrs, loc), 0);
    // The type is tested before asn1_string is touched, because value is a union and other types
    // may hold something other than a string pointer there.
    if (!value || value->type != kVAsn1Sequence) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_WRONG_TYPE, nullptr);
    // The decoder advances the pointer it is given, so it gets a local copy and the string's own
    // data pointer stays put.
    const unsigned char *p = value->value.asn1_string->data;
    return d2i_X509_EXTENSIONS(nullptr, &p, value->value.asn1_string->length);
}

}  // namespace

extern "C" {

// ---- fields ----------------------------------------------------------------

int X509_REQ_set_version(X509_REQ *x, long version) {
    // RFC 2986 section 4.1 defines version 0 only.
    if (!x || version != 0) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    mark_modified(x);
    return ASN1_INTEGER_assign_long(x->req_info.version, version);
}

int X509_REQ_set_subject_name(X509_REQ *req, const X509_NAME *name) {
    if (!req) return 0;
    // Raised before the name is set, so the flag stands even when setting fails.
    mark_modified(req);
    return X509_NAME_set(&req->req_info.subject, name);
}

int X509_REQ_set_pubkey(X509_REQ *x, EVP_PKEY *pkey) {
    if (!x) return 0;
    mark_modified(x);
    return X509_PUBKEY_set(&x->req_info.pubkey, pkey);
}

long X509_REQ_get_version(const X509_REQ *req) {
    // A value that does not fit a long (32 bits on the PowerPC leg) reads
    // as -1, quietly.
    int64_t v = 0;
    // The mark lets errors raised by a failed read be dropped, so the caller sees only the -1.
    ERR_place_mark();
    const int ok = ASN1_INTEGER_read_int64(&v, req->req_info.version);
    ERR_unwind_to_mark();
    // With a 32-bit long, 2147483648 is one above LONG_MAX and gives -1, where a bare cast could
    // give a negative number.
    if (!ok || v < LONG_MIN || v > LONG_MAX) return -1;
    return static_cast<long>(v);
}

// The request's own name, not a copy: the caller must not free it, and editing it directly does
// not raise the modified flag.
X509_NAME *X509_REQ_get_subject_name(const X509_REQ *req) { return req->req_info.subject; }

X509_PUBKEY *X509_REQ_get_X509_PUBKEY(X509_REQ *req) { return req->req_info.pubkey; }

EVP_PKEY *X509_REQ_get0_pubkey(const X509_REQ *req) {
    if (!req) return nullptr;
    return X509_PUBKEY_get0(req->req_info.pubkey);
}

// Unlike the get0 form, which lends the key, this hands out a reference that the caller must free.
EVP_PKEY *X509_REQ_get_pubkey(X509_REQ *req) {
    if (!req) return nullptr;
    return X509_PUBKEY_get(req->req_info.pubkey);
}

int X509_REQ_check_private_key(const X509_REQ *req, EVP_PKEY *pkey) {
    return vnr_x509_check_private_key(X509_REQ_get0_pubkey(req), pkey);
}

void X509_REQ_get0_signature(const X509_REQ *req, const ASN1_BIT_STRING **psig, const X509_ALGOR **palg) {
    if (psig) *psig = req->signature;
    if (palg) *palg = &req->sig_alg;
}

// Takes ownership of psig. The signature lies outside req_info, so the cached encoding of the
// signed part stays valid.
void X509_REQ_set0_signature(X509_REQ *req, ASN1_BIT_STRING *psig) {
    if (req->signature) ASN1_BIT_STRING_free(req->signature);
    req->signature = psig;
}

int X509_REQ_set1_signature_algo(X509_REQ *req, X509_ALGOR *palg) {
    return X509_ALGOR_copy_into(&req->sig_alg, palg);
}

int X509_REQ_get_signature_nid(const X509_REQ *req) { return OBJ_object2nid(req->sig_alg.algorithm); }

int i2d_re_X509_REQ_tbs(X509_REQ *req, unsigned char **pp) {
    if (!req) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Forces a fresh encoding, which also picks up edits made through borrowed pointers.
    mark_modified(req);
    return i2d_X509_REQ_INFO(&req->req_info, pp);
}

// ---- attributes ---------------------------------------------------------------

int X509_REQ_get_attr_count(const X509_REQ *req) { return X509at_get_attr_count(req->req_info.attributes); }

// Pass -1 to search from the start, or the previous result to find the next match.
int X509_REQ_get_attr_by_NID(const X509_REQ *req, int nid, int lastpos) {
    return X509at_get_attr_by_NID(req->req_info.attributes, nid, lastpos);
}

int X509_REQ_get_attr_by_OBJ(const X509_REQ *req, const ASN1_OBJECT *obj, int lastpos) {
    return X509at_get_attr_by_OBJ(req->req_info.attributes, obj, lastpos);
}

X509_ATTRIBUTE *X509_REQ_get_attr(const X509_REQ *req, int loc) {
    return X509at_get_attr(req->req_info.attributes, loc);
}

X509_ATTRIBUTE *X509_REQ_delete_attr(X509_REQ *req, int loc) {
    if (!req) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    X509_ATTRIBUTE *attr = X509at_delete_attr(req->req_info.attributes, loc);
    // The removed attribute now belongs to the caller. When nothing was removed the cached
    // encoding still holds.
    if (attr) mark_modified(req);
    return attr;
}

int X509_REQ_add1_attr(X509_REQ *req, X509_ATTRIBUTE *attr) {
    if (!req) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    // The address of the list pointer is passed so that a list can be created for a request that
    // has none.
    if (!X509at_add1_attr(&req->req_info.attributes, attr)) return 0;
    mark_modified(req);
    return 1;
}

int X509_REQ_add1_attr_by_OBJ(X509_REQ *req, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                              int len) {
    if (!req) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!X509at_add1_attr_by_OBJ(&req->req_info.attributes, obj, type, bytes, len)) return 0;
    mark_modified(req);
    return 1;
}

int X509_REQ_add1_attr_by_NID(X509_REQ *req, int nid, int type, const unsigned char *bytes, int len) {
    if (!req) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!X509at_add1_attr_by_NID(&req->req_info.attributes, nid, type, bytes, len)) return 0;
    mark_modified(req);
    return 1;
}

int X509_REQ_add1_attr_by_txt(X509_REQ *req, const char *attrname, int type, const unsigned char *bytes,
                              int len) {
    if (!req) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!X509at_add1_attr_by_txt(&req->req_info.attributes, attrname, type, bytes, len)) return 0;
    mark_modified(req);
    return 1;
}

// ---- requested extensions --------------------------------------------------------

int X509_REQ_extension_nid(int nid) {
    // A null list matches nothing, and neither does nid 0, since 0 is the terminator.
    for (const int *p = ext_nids(); p && *p != 0; ++p)
        if (*p == nid) return 1;
    return 0;
}

const int *X509_REQ_get_extension_nids(void) { return ext_nids(); }

// Stores the pointer, not the contents: the array must end in 0 and stay alive while it is
// installed.
void X509_REQ_set_extension_nids(const int *nids) { ext_nids() = nids; }

// Null means no request, no configured types or a failure to decode; a request without extensions
// gives an empty list. The caller owns the returned list and its elements.
X509_EXTENSIONS *X509_REQ_get_extensions(X509_REQ *req) {
    if (!req || !ext_nids()) return nullptr;
    // The first type that holds extensions wins; an attribute holding none
    // lets the next type speak.
    for (const int *p = ext_nids(); *p != 0; ++p) {
        exts_handle exts(extensions_of(req, *p));
        // A malformed attribute ends the search instead of falling through to the next type.
        if (!exts) return nullptr;
        if (VELNOR_sk_count(exts.get()) > 0) return exts.release();
    }
    return VELNOR_sk_create_empty();
}

int X509_REQ_add_extensions_nid(X509_REQ *req, const X509_EXTENSIONS *exts, int nid) {
    // Adding nothing succeeds before req is looked at, so a null request passes here.
    if (!exts || VELNOR_sk_count(exts) <= 0) return 1;
    if (!req) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    VELNOR_SK *&attrs = req->req_info.attributes;
    const int loc = X509at_get_attr_by_NID(attrs, nid, -1);
    exts_handle merged;
    if (loc >= 0) {
        // Existing extensions are decoded and extended, because a second attribute of the same
        // type is not allowed.
        merged.reset(extensions_of(req, nid));
        if (!merged) return 0;
        // The handle lets go during the call, as the callee may change the pointer. It takes the
        // list back before the result is tested, so a failed merge still frees it.
        VELNOR_SK *target = merged.release();
        const bool added = X509v3_add_extensions(&target, exts) != nullptr;
        merged.reset(target);
        if (!added) return 0;
    }
    unsigned char *der = nullptr;
    const int len = i2d_X509_EXTENSIONS(merged ? merged.get() : exts, &der);
    vnr::handle<unsigned char, free_bytes> der_owner(der);
    if (len <= 0) return 0;
    // The old attribute goes only once the new encoding exists, so a failure to decode, merge or
    // encode leaves the request as it was.
    if (loc >= 0) {
        X509_ATTRIBUTE *old = X509at_delete_attr(attrs, loc);
        if (!old) return 0;
        X509_ATTRIBUTE_free(old);
    }
    if (!X509at_add1_attr_by_NID(&attrs, nid, kVAsn1Sequence, der, len)) return 0;
    mark_modified(req);
    return 1;
}

int X509_REQ_add_extensions(X509_REQ *req, const X509_EXTENSIONS *exts) {
    // Uses this fixed type whatever list of types is configured.
    return X509_REQ_add_extensions_nid(req, exts, kNidExtReq);
}

// ---- signing, verification, digests ----------------------------------------------

int X509_REQ_verify_ex(X509_REQ *a, EVP_PKEY *r, VNR_LIB_CTX *libctx, const char *propq) {
    // Returns -1, not 0, so callers must test for a result above 0. A version too large to read
    // also comes back as -1 and is refused.
    if (X509_REQ_get_version(a) != 0) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNSUPPORTED_VERSION, -1);
    return ASN1_item_verify_with_key(X509_REQ_INFO_item(), &a->sig_alg, a->signature, &a->req_info,
                                     a->distinguishing_id, r, libctx, propq);
}

// Null context and properties select the defaults, not the request's own libctx and propq.
int X509_REQ_verify(X509_REQ *a, EVP_PKEY *r) { return X509_REQ_verify_ex(a, r, nullptr, nullptr); }

int X509_REQ_sign(X509_REQ *x, EVP_PKEY *pkey, const EVP_MD *md) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    mark_modified(x);
    // The null stands where a certificate passes its second algorithm field; a request has only
    // the outer one.
    return ASN1_item_sign_ex(X509_REQ_INFO_item(), &x->sig_alg, nullptr, x->signature, &x->req_info, nullptr, pkey,
                             md, x->libctx, x->propq);
}

int X509_REQ_sign_ctx(X509_REQ *x, EVP_MD_CTX *ctx) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    mark_modified(x);
    // Key and digest come from ctx, which must already be set up for signing.
    return ASN1_item_sign_ctx(X509_REQ_INFO_item(), &x->sig_alg, nullptr, x->signature, &x->req_info, ctx);
}

int X509_REQ_digest(const X509_REQ *data, const EVP_MD *type, unsigned char *md, unsigned int *len) {
    // Hashes the whole request, signature included, so signing again can change the digest.
    return ASN1_item_hash_ex(X509_REQ_item(), type, data, md, len, data->libctx, data->propq);
}

}  // extern "C"
