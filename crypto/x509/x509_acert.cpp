// Attribute certificates (RFC 5755): the accessors and setters of the
// certificate, its issuer-and-serial and object digest info, the attribute
// and extension lists, signing and verification (section 4.1: the
// signature covers the DER AttributeCertificateInfo, and the algorithm
// inside it must equal the outer one), DER over transports, PEM under
// "ATTRIBUTE CERTIFICATE", attributes filled from a configuration section,
// and the values and print-out of the IETF attribute syntax (section 4.4).
//
// Only the v2 form of the issuer is ever written (section 4.2.3: v1Form
// MUST NOT be used), and the validity takes GeneralizedTime only (section
// 4.2.6).
//
// Variable time: attribute certificates are public data.

#include "internal/x509_acert.h"

#include "dravik/asn1_sign.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/objects.h"
#include "dravik/x509err.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3err.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/pem.h"

#include <cstring>

namespace {

using name_handle = vnr::handle<X509_NAME, X509_NAME_free>;
using names_handle = vnr::handle<GENERAL_NAMES, GENERAL_NAMES_free>;
using gen_handle = vnr::handle<GENERAL_NAME, GENERAL_NAME_free>;
using type_handle = vnr::handle<ASN1_TYPE, ASN1_TYPE_free>;
using v2form_handle = vnr::handle<X509_ACERT_ISSUER_V2FORM, X509_ACERT_ISSUER_V2FORM_free>;
using value_handle = vnr::handle<VNR_IETF_ATTR_SYNTAX_VALUE, VNR_IETF_ATTR_SYNTAX_VALUE_free>;

// The directory name of a GeneralNames that holds exactly one general name,
// of the directory type; null otherwise.
const X509_NAME *single_dirname(const GENERAL_NAMES *names) {
    // Two general names give null even when one of them is a directory name, so a caller never
    // gets a name picked out of several.
    if (VELNOR_sk_count(names) != 1) return nullptr;
    const auto *gen = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(names, 0));
    // The name returned still belongs to the list; it goes stale as soon as the list is freed or
    // replaced.
    return gen->type == GEN_DIRNAME ? gen->d.directoryName : nullptr;
}

// Makes the one-element GeneralNames holding a copy of the name and puts it
// in the slot in place of the names held before; the slot is unchanged on
// failure, raised on behalf of the caller func.
bool replace_dirname(GENERAL_NAMES **slot, const X509_NAME *name, const char *func) {
    // The copy is made before the old list is touched, so the name passed in may itself come from
    // the list in the slot.
    name_handle copy(X509_NAME_dup(name));
    names_handle names(GENERAL_NAMES_new());
    gen_handle gen(GENERAL_NAME_new());
    // The handles free whichever of the three were made, so this return needs no clean-up.
    if (!copy || !names || !gen) {
        VNR_RAISE_IN(func, ERR_LIB_X509, ERR_R_ASN1_LIB);
        return false;
    }
    // The still empty general name goes into the list first because this is the last step that can
    // fail. If it does, the handle still owns the element and frees it once.
    if (!VELNOR_sk_append(names.get(), gen.get())) {
        VNR_RAISE_IN(func, ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        return false;
    }
    // The list owns the element now, so release() only gives up the handle's claim and yields the
    // pointer to fill. The name copy passes to the element in the same call.
    GENERAL_NAME_set0_value(gen.release(), GEN_DIRNAME, copy.release());
    // The old names go only now, with the new list complete; every earlier return leaves the slot
    // alone.
    GENERAL_NAMES_free(*slot);
    *slot = names.release();
    return true;
}

// Constness is dropped here: a const certificate still yields a mutable info, which lets getters
// and setters share this helper. A getter must keep from writing through it by itself.
X509_ACERT_INFO *info(const X509_ACERT *x) { return x->acinfo; }

}  // namespace

extern "C" {

// ---- accessors ------------------------------------------------------------------

long X509_ACERT_get_version(const X509_ACERT *x) { return ASN1_INTEGER_to_long(&x->acinfo->version); }

// Either out pointer may be null if the caller does not want that part. What is handed out points
// into the certificate and must not be freed.
void X509_ACERT_get0_signature(const X509_ACERT *x, const ASN1_BIT_STRING **psig, const X509_ALGOR **palg) {
    if (psig) *psig = &x->signature;
    if (palg) *palg = &x->sig_alg;
}

// Reads the outer algorithm, the one beside the signature. The copy inside the signed info comes
// from X509_ACERT_get0_info_sigalg, and X509_ACERT_verify refuses a certificate where the two
// differ.
int X509_ACERT_get_signature_nid(const X509_ACERT *x) { return OBJ_object2nid(x->sig_alg.algorithm); }

const GENERAL_NAMES *X509_ACERT_get0_holder_entityName(const X509_ACERT *x) {
    return info(x)->holder.entityName;
}

const VNR_ISSUER_SERIAL *X509_ACERT_get0_holder_baseCertId(const X509_ACERT *x) {
    return info(x)->holder.baseCertificateID;
}

const VNR_OBJECT_DIGEST_INFO *X509_ACERT_get0_holder_digest(const X509_ACERT *x) {
    return info(x)->holder.objectDigestInfo;
}

// Gives null for a v1 issuer, for a v2 issuer without its form, and for an issuer list that is not
// exactly one directory name. Null therefore does not mean that the certificate has no issuer at
// all.
const X509_NAME *X509_ACERT_get0_issuerName(const X509_ACERT *x) {
    const X509_ACERT_ISSUER &iss = info(x)->issuer;
    // The type must be tested before the union is read, since u.v2Form has meaning only under the
    // v2 tag.
    if (iss.type != X509_ACERT_ISSUER_V2 || !iss.u.v2Form) return nullptr;
    return single_dirname(iss.u.v2Form->issuerName);
}

const ASN1_BIT_STRING *X509_ACERT_get0_issuerUID(const X509_ACERT *x) { return info(x)->issuerUID; }

// This is the algorithm inside the signed info, as opposed to the outer one given by
// X509_ACERT_get0_signature.
const X509_ALGOR *X509_ACERT_get0_info_sigalg(const X509_ACERT *x) { return &info(x)->signature; }

const ASN1_INTEGER *X509_ACERT_get0_serialNumber(const X509_ACERT *x) { return &info(x)->serialNumber; }

const ASN1_GENERALIZEDTIME *X509_ACERT_get0_notBefore(const X509_ACERT *x) {
    return info(x)->validityPeriod.notBefore;
}

const ASN1_GENERALIZEDTIME *X509_ACERT_get0_notAfter(const X509_ACERT *x) {
    return info(x)->validityPeriod.notAfter;
}

const VELNOR_SK *X509_ACERT_get0_extensions(const X509_ACERT *x) { return info(x)->extensions; }

void *X509_ACERT_get_ext_d2i(const X509_ACERT *x, int nid, int *crit, int *idx) {
    return X509V3_get_d2i(info(x)->extensions, nid, crit, idx);
}

// The address of the list is passed, not the list, so that the call can put a new list in the
// slot. The extensions are part of the signed info, so additions belong before signing.
int X509_ACERT_add1_ext_i2d(X509_ACERT *x, int nid, void *value, int crit, unsigned long flags) {
    return X509V3_add1_i2d(&info(x)->extensions, nid, value, crit, flags);
}

// ---- attributes -----------------------------------------------------------------

int X509_ACERT_get_attr_count(const X509_ACERT *x) { return X509at_get_attr_count(info(x)->attributes); }

int X509_ACERT_get_attr_by_NID(const X509_ACERT *x, int nid, int lastpos) {
    return X509at_get_attr_by_NID(info(x)->attributes, nid, lastpos);
}

int X509_ACERT_get_attr_by_OBJ(const X509_ACERT *x, const ASN1_OBJECT *obj, int lastpos) {
    return X509at_get_attr_by_OBJ(info(x)->attributes, obj, lastpos);
}

X509_ATTRIBUTE *X509_ACERT_get_attr(const X509_ACERT *x, int loc) { return X509at_get_attr(info(x)->attributes, loc); }

X509_ATTRIBUTE *X509_ACERT_delete_attr(X509_ACERT *x, int loc) {
    return X509at_delete_attr(info(x)->attributes, loc);
}

// The list function answers with a pointer; the comparison turns it into the 1 or 0 that callers
// of this interface expect. The three variants below do the same.
int X509_ACERT_add1_attr(X509_ACERT *x, X509_ATTRIBUTE *attr) {
    return X509at_add1_attr(&info(x)->attributes, attr) != nullptr;
}

int X509_ACERT_add1_attr_by_OBJ(X509_ACERT *x, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                                int len) {
    return X509at_add1_attr_by_OBJ(&info(x)->attributes, obj, type, bytes, len) != nullptr;
}

int X509_ACERT_add1_attr_by_NID(X509_ACERT *x, int nid, int type, const unsigned char *bytes, int len) {
    return X509at_add1_attr_by_NID(&info(x)->attributes, nid, type, bytes, len) != nullptr;
}

int X509_ACERT_add1_attr_by_txt(X509_ACERT *x, const char *attrname, int type, const unsigned char *bytes,
                                int len) {
    return X509at_add1_attr_by_txt(&info(x)->attributes, attrname, type, bytes, len) != nullptr;
}

// Each entry of the section becomes one attribute named by the entry's
// name: "ASN1:<generation string>" gives the generated value's DER typed
// SEQUENCE, any other value its bytes as an OCTET STRING.  A failed entry
// stops the walk; the entries before it stay added.
int X509_ACERT_add_attr_nconf(CONF *conf, const char *section, X509_ACERT *acert) {
    if (!conf || !section || !acert) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    const VELNOR_SK *entries = NCONF_get_section(conf, section);
    // A missing section returns 0 with no error raised at this level, while a section with no
    // entries skips the loop and returns 1.
    if (!entries) return 0;
    constexpr char kAsn1Prefix[] = "ASN1:";
    constexpr size_t kAsn1PrefixLen = sizeof kAsn1Prefix - 1;
    for (int i = 0, n = VELNOR_sk_count(entries); i < n; ++i) {
        const auto *v = static_cast<const CONF_VALUE *>(VELNOR_sk_get(entries, i));
        // Both branches below read the value as a C string, so an entry without one has to stop
        // here. The error data names the entry and its section.
        if (!v->value) {
            VNR_RAISE_DATA(ERR_LIB_X509, X509_R_INVALID_ATTRIBUTES, "name=%s,section=%s", v->name, section);
            return 0;
        }
        // The match is case-sensitive and covers the first five characters only: "asn1:NULL" does
        // not match and is stored as a nine-byte OCTET STRING.
        if (strncmp(v->value, kAsn1Prefix, kAsn1PrefixLen) == 0) {
            // Blanks after the prefix are skipped, so "ASN1:  UTF8String:abc" hands
            // "UTF8String:abc" to the generator.
            const char *p = v->value + kAsn1PrefixLen;
            while (vnr_ctype_check(static_cast<unsigned char>(*p), VNR_CTYPE_SPACE)) ++p;
            type_handle typ(ASN1_generate_from_conf(p, conf));
            if (!typ) return 0;
            // Starting from null makes the encoder allocate the buffer, which this function then
            // has to free.
            unsigned char *der = nullptr;
            const int len = i2d_ASN1_TYPE(typ.get(), &der);
            if (len <= 0) return 0;
            // The outcome is kept in a flag so that the buffer is freed on success and on failure
            // alike before the function can return.
            const bool added = X509at_add1_attr_by_txt(&info(acert)->attributes, v->name, V_ASN1_SEQUENCE, der,
                                                       len) != nullptr;
            VNR_free(der);
            if (!added) return 0;
        } else {
            // The bytes run up to the terminating NUL without including it: the value "abc" gives
            // an OCTET STRING of three bytes.
            const auto *bytes = reinterpret_cast<const unsigned char *>(v->value);
            if (!X509at_add1_attr_by_txt(&info(acert)->attributes, v->name, V_ASN1_OCTET_STRING, bytes,
                                         static_cast<int>(strlen(v->value))))
                return 0;
        }
    }
    return 1;
}

// ---- setters --------------------------------------------------------------------

int X509_ACERT_set_version(X509_ACERT *x, long version) {
    return ASN1_INTEGER_assign_long(&info(x)->version, version);
}

// The certificate takes over the names without copying them, and the caller must not free them
// afterwards. The old list is freed before the new one is stored, so the argument must not be the
// list already held. Null leaves the field empty.
void X509_ACERT_set0_holder_entityName(X509_ACERT *x, GENERAL_NAMES *name) {
    GENERAL_NAMES_free(info(x)->holder.entityName);
    info(x)->holder.entityName = name;
}

// Ownership moves to the certificate as in X509_ACERT_set0_holder_entityName, and the same ban on
// passing the object already held applies. The three holder fields are independent: setting one
// does not clear the others.
void X509_ACERT_set0_holder_baseCertId(X509_ACERT *x, VNR_ISSUER_SERIAL *isss) {
    VNR_ISSUER_SERIAL_free(info(x)->holder.baseCertificateID);
    info(x)->holder.baseCertificateID = isss;
}

void X509_ACERT_set0_holder_digest(X509_ACERT *x, VNR_OBJECT_DIGEST_INFO *dinfo) {
    VNR_OBJECT_DIGEST_INFO_free(info(x)->holder.objectDigestInfo);
    info(x)->holder.objectDigestInfo = dinfo;
}

// The issuer becomes the v2 form naming one directory name.  A v1 form
// held before is replaced only once the new form is complete, so that a
// failure leaves the issuer as it was.
int X509_ACERT_set1_issuerName(X509_ACERT *x, const X509_NAME *name) {
    if (!name) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    X509_ACERT_ISSUER &iss = info(x)->issuer;
    v2form_handle fresh;
    // A v2 tag with a null form counts as having no form, so a new one is built for it as for a v1
    // issuer.
    X509_ACERT_ISSUER_V2FORM *form = iss.type == X509_ACERT_ISSUER_V2 ? iss.u.v2Form : nullptr;
    if (!form) {
        fresh.reset(X509_ACERT_ISSUER_V2FORM_new());
        if (!fresh) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
        form = fresh.get();
    }
    // With an existing v2 form this replaces the names in place and leaves the rest of the form
    // alone. With a new form it fills an object that the certificate cannot see yet.
    if (!replace_dirname(&form->issuerName, name, __func__)) return 0;
    // The handle is set only when a form was built above; an existing form is already in its place
    // and needs no further step.
    if (fresh) {
        // The v1 names must be freed while the tag still says v1 and before u.v2Form is written,
        // because both pointers share the union's storage and the old one would be lost.
        if (iss.type == X509_ACERT_ISSUER_V1) GENERAL_NAMES_free(iss.u.v1Form);
        iss.type = X509_ACERT_ISSUER_V2;
        iss.u.v2Form = fresh.release();
    }
    return 1;
}

// The serial number is embedded in the info and not held by pointer, so the value is copied into
// it and the caller keeps its own object.
int X509_ACERT_set1_serialNumber(X509_ACERT *x, const ASN1_INTEGER *serial) {
    if (!serial) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    return ASN1_STRING_copy_into(&info(x)->serialNumber, serial);
}

}  // extern "C"

namespace {

// A time that is not GeneralizedTime is refused without an error; the time
// already in the slot is kept as it is.
int replace_gentime(ASN1_TIME **slot, const ASN1_GENERALIZEDTIME *t, const char *func) {
    // A null time is refused the same way. Callers see 0 with an empty error queue from here, for
    // example when they pass a UTCTime.
    if (!t || t->type != V_ASN1_GENERALIZEDTIME) return 0;
    // Passing back the pointer got from a getter succeeds without a copy, and that pointer stays
    // valid. After any other successful call the time held before has been freed.
    if (*slot == t) return 1;
    ASN1_TIME *copy = ASN1_STRING_dup(t);
    if (!copy) {
        VNR_RAISE_IN(func, ERR_LIB_X509, ERR_R_ASN1_LIB);
        return 0;
    }
    // The old time is freed only after the copy exists, so a failed copy leaves the validity
    // unchanged.
    ASN1_STRING_free(*slot);
    *slot = copy;
    return 1;
}

}  // namespace

extern "C" {

int X509_ACERT_set1_notBefore(X509_ACERT *x, const ASN1_GENERALIZEDTIME *time) {
    return replace_gentime(&info(x)->validityPeriod.notBefore, time, __func__);
}

int X509_ACERT_set1_notAfter(X509_ACERT *x, const ASN1_GENERALIZEDTIME *time) {
    return replace_gentime(&info(x)->validityPeriod.notAfter, time, __func__);
}

// ---- issuer and serial ----------------------------------------------------------

const X509_NAME *VNR_ISSUER_SERIAL_get0_issuer(const VNR_ISSUER_SERIAL *isss) {
    // Null here also covers an issuer made of several general names or of one that is not a
    // directory name.
    return single_dirname(isss->issuer);
}

const ASN1_INTEGER *VNR_ISSUER_SERIAL_get0_serial(const VNR_ISSUER_SERIAL *isss) { return &isss->serial; }

const ASN1_BIT_STRING *VNR_ISSUER_SERIAL_get0_issuerUID(const VNR_ISSUER_SERIAL *isss) { return isss->issuerUID; }

// The issuer is copied, and after a failure the names held before are still there.
int VNR_ISSUER_SERIAL_set1_issuer(VNR_ISSUER_SERIAL *isss, const X509_NAME *issuer) {
    if (!issuer) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    return replace_dirname(&isss->issuer, issuer, __func__) ? 1 : 0;
}

int VNR_ISSUER_SERIAL_set1_serial(VNR_ISSUER_SERIAL *isss, const ASN1_INTEGER *serial) {
    if (!serial) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    return ASN1_STRING_copy_into(&isss->serial, serial);
}

int VNR_ISSUER_SERIAL_set1_issuerUID(VNR_ISSUER_SERIAL *isss, const ASN1_BIT_STRING *uid) {
    if (!uid) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Copying before freeing keeps the old identifier on failure, and also allows the argument to
    // be the identifier already held.
    ASN1_BIT_STRING *copy = ASN1_STRING_dup(uid);
    if (!copy) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
    ASN1_STRING_free(isss->issuerUID);
    isss->issuerUID = copy;
    return 1;
}

// ---- object digest info ---------------------------------------------------------

void VNR_OBJECT_DIGEST_INFO_get0_digest(const VNR_OBJECT_DIGEST_INFO *o, int *digestedObjectType,
                                        const X509_ALGOR **digestAlgorithm, const ASN1_BIT_STRING **digest) {
    // Each out pointer may be null. The object type is returned by value, while the algorithm and
    // the digest point into the object and remain its property.
    if (digestedObjectType) *digestedObjectType = static_cast<int>(ASN1_ENUMERATED_to_long(&o->digestedObjectType));
    if (digestAlgorithm) *digestAlgorithm = &o->digestAlgorithm;
    if (digest) *digest = &o->objectDigest;
}

// All three parts are copied, so the caller keeps its arguments. They are written in order and the
// first failure stops the chain: if the algorithm copy fails, the object type has already changed
// and the digest has not.
int VNR_OBJECT_DIGEST_INFO_set1_digest(VNR_OBJECT_DIGEST_INFO *o, int digestedObjectType,
                                       const X509_ALGOR *digestAlgorithm, const ASN1_BIT_STRING *digest) {
    if (!digestAlgorithm || !digest) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    return ASN1_ENUMERATED_assign_long(&o->digestedObjectType, digestedObjectType) &&
           X509_ALGOR_copy_into(&o->digestAlgorithm, digestAlgorithm) &&
           ASN1_STRING_copy_into(&o->objectDigest, digest);
}

// ---- signing, verification, transports, PEM -------------------------------------

int X509_ACERT_verify(X509_ACERT *a, EVP_PKEY *r) {
    if (!a || !r) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    // The outer algorithm lies outside the signed bytes, so the signature alone would not reveal a
    // change to it; comparing it with the signed copy ties it down. A mismatch returns 0 with no
    // error raised here.
    if (X509_ALGOR_compare(&a->sig_alg, &a->acinfo->signature) != 0) return 0;
    // The signature is checked over the info structure alone, and the result is passed on as it
    // comes.
    return ASN1_item_verify_with_key(X509_ACERT_INFO_item(), &a->sig_alg, &a->signature, a->acinfo, nullptr, r,
                                     nullptr, nullptr);
}

// Both algorithm fields are handed over so that signing fills them alike, which the comparison in
// X509_ACERT_verify depends on. Version, names, validity, attributes and extensions must be set
// first, because the signature covers them and a later change invalidates it.
int X509_ACERT_sign(X509_ACERT *x, EVP_PKEY *pkey, const EVP_MD *md) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    return ASN1_item_sign_ex(X509_ACERT_INFO_item(), &x->sig_alg, &x->acinfo->signature, &x->signature, x->acinfo,
                             nullptr, pkey, md, nullptr, nullptr);
}

// Differs from X509_ACERT_sign in that key and digest come from a context the caller has prepared.
int X509_ACERT_sign_ctx(X509_ACERT *x, EVP_MD_CTX *ctx) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    return ASN1_item_sign_ctx(X509_ACERT_INFO_item(), &x->sig_alg, &x->acinfo->signature, &x->signature, x->acinfo,
                              ctx);
}

X509_ACERT *d2i_X509_ACERT_bio(BIO *bp, X509_ACERT **acert) {
    return reinterpret_cast<X509_ACERT *>(
        ASN1_item_decode_bio(X509_ACERT_item(), bp, reinterpret_cast<ASN1_VALUE **>(acert)));
}

int i2d_X509_ACERT_bio(BIO *bp, const X509_ACERT *acert) { return ASN1_item_i2d_bio(X509_ACERT_item(), bp, acert); }

// The template arguments tie the PEM label to the DER decoder of this type; the writer below uses
// the same label, so its output can be read back here.
X509_ACERT *PEM_read_bio_X509_ACERT(BIO *bp, X509_ACERT **x, pem_password_cb cb, void *u) {
    return vnr_pem::read_typed<X509_ACERT, d2i_X509_ACERT>(PEM_STRING_ACERT, bp, x, cb, u);
}

int PEM_write_bio_X509_ACERT(BIO *bp, const X509_ACERT *x) {
    return vnr_pem::write_typed<X509_ACERT, i2d_X509_ACERT>(PEM_STRING_ACERT, bp, x);
}

// ---- the IETF attribute syntax --------------------------------------------------

const GENERAL_NAMES *VNR_IETF_ATTR_SYNTAX_get0_policyAuthority(const VNR_IETF_ATTR_SYNTAX *a) {
    return a->policyAuthority;
}

// Takes ownership of the names and frees the old ones first, so the list already held must not be
// passed in again.
void VNR_IETF_ATTR_SYNTAX_set0_policyAuthority(VNR_IETF_ATTR_SYNTAX *a, GENERAL_NAMES *names) {
    GENERAL_NAMES_free(a->policyAuthority);
    a->policyAuthority = names;
}

// A syntax whose value list was never created counts as having zero values.
int VNR_IETF_ATTR_SYNTAX_get_value_num(const VNR_IETF_ATTR_SYNTAX *a) {
    return a->values ? VELNOR_sk_count(a->values) : 0;
}

// The pointer returned is an octet string, an object identifier or a UTF-8 string depending on the
// type, so a caller has to look at *type before casting it. The object stays with the syntax.
void *VNR_IETF_ATTR_SYNTAX_get0_value(VNR_IETF_ATTR_SYNTAX *a, int ind, int *type) {
    // With three values the valid indexes are 0 to 2. Any other index returns null and leaves
    // *type unwritten.
    if (!a->values || ind < 0 || ind >= VELNOR_sk_count(a->values)) return nullptr;
    auto *v = static_cast<VNR_IETF_ATTR_SYNTAX_VALUE *>(VELNOR_sk_get(a->values, ind));
    if (type) *type = v->type;
    switch (v->type) {
    case VNR_IETFAS_OCTETS:
        return v->u.octets;
    case VNR_IETFAS_OID:
        return v->u.oid;
    case VNR_IETFAS_STRING:
        return v->u.string;
    default:
        return nullptr;
    }
}

// The syntax takes the object without copying it.  The first value sets the
// type every later value must have (a decoded syntax without values takes
// it from the first one added too).
int VNR_IETF_ATTR_SYNTAX_add1_value(VNR_IETF_ATTR_SYNTAX *a, int type, void *data) {
    if (!a || !data) return 0;
    if (!a->values) {
        a->values = VELNOR_sk_create_empty();
        if (!a->values) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
        a->type = type;
    } else if (VELNOR_sk_count(a->values) == 0) {
        a->type = type;
    }
    // A list begun with an OID refuses a string from then on. For the first value this test always
    // passes, because the type was assigned just above.
    if (type != a->type) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    value_handle val(VNR_IETF_ATTR_SYNTAX_VALUE_new());
    if (!val) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
    switch (type) {
    case VNR_IETFAS_OCTETS:
        val->u.octets = static_cast<ASN1_OCTET_STRING *>(data);
        break;
    case VNR_IETFAS_OID:
        val->u.oid = static_cast<ASN1_OBJECT *>(data);
        break;
    case VNR_IETFAS_STRING:
        val->u.string = static_cast<ASN1_UTF8STRING *>(data);
        break;
    default:
        // An unknown type can already be recorded in a->type at this point, but the list is then
        // still empty, so the next call sets the type afresh.
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    }
    // The tag must match the union member filled above, since VNR_IETF_ATTR_SYNTAX_get0_value and
    // the printer choose the member by it.
    val->type = type;
    // A failed push frees the record with the object it now holds.
    if (!VELNOR_sk_append(a->values, val.get())) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
    // The list owns the record now; without the release the handle would free it on return and
    // leave a dangling entry in the list.
    val.release();
    return 1;
}

// The policy authority's names one a line, then the values after the
// indent, then a newline.
int VNR_IETF_ATTR_SYNTAX_print(BIO *bp, VNR_IETF_ATTR_SYNTAX *a, int indent) {
    if (!bp || !a) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER, 0);
    for (int i = 0, n = VELNOR_sk_count(a->policyAuthority); i < n; ++i) {
        const auto *gen = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(a->policyAuthority, i));
        // The indent is tested with < 0 because an indent of 0 prints no characters and so gives
        // 0, which is no failure. The name and the newline must each produce output.
        if (BIO_printf(bp, "%*s", indent, "") < 0 || GENERAL_NAME_print(bp, gen) <= 0 || BIO_puts(bp, "\n") <= 0)
            return 0;
    }
    // No separator is written between values except the indent itself: with an indent of 4, the
    // values A and B come out on one line as "    A    B". Output written before a failure stays
    // in the BIO.
    for (int i = 0, n = VNR_IETF_ATTR_SYNTAX_get_value_num(a); i < n; ++i) {
        const auto *v = static_cast<const VNR_IETF_ATTR_SYNTAX_VALUE *>(VELNOR_sk_get(a->values, i));
        if (!v || BIO_printf(bp, "%*s", indent, "") < 0) return 0;
        switch (v->type) {
        case VNR_IETFAS_OID: {
            char buf[80];
            // The text is cut to fit the buffer, 79 characters and the terminator, so a very long
            // identifier is printed shortened and not refused.
            if (!v->u.oid || OBJ_obj2text(buf, sizeof buf, v->u.oid, 0) < 0) return 0;
            if (BIO_printf(bp, "%.*s", 80, buf) < 0) return 0;
            break;
        }
        // Octets and strings share one branch because both pointers occupy the same union storage
        // and both types are ASN1_STRING underneath.
        case VNR_IETFAS_OCTETS:
        case VNR_IETFAS_STRING:
            if (!v->u.string || ASN1_STRING_print_ascii(bp, v->u.string) <= 0) return 0;
            break;
        default:
            return 0;
        }
    }
    // This newline ends the line of values and is written even when there are none, so a syntax
    // with only a policy authority ends in an empty line.
    return BIO_puts(bp, "\n") > 0;
}

}  // extern "C"
