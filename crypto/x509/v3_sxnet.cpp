// Strong Extranet IDs: the SXNetID extension's value (per zone, a user
// identifier), its text forms and the adders and lookups by zone.

#include "dravik/x509v3_info.h"

#include "dravik/x509v3.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509v3_types.h"

#include <cstring>

extern "C" {

// Both fields are mandatory, so SXNETID_new already allocates zone and user. SXNET_add_id_INTEGER
// relies on this: it fills user in place and frees the ready-made zone before putting its own
// there.
VNR_ASN1_SEQUENCE(SXNETID) = {
    VNR_ASN1_FIELD(SXNETID, zone, ASN1_INTEGER),
    VNR_ASN1_FIELD(SXNETID, user, ASN1_OCTET_STRING),
};
VNR_ASN1_SEQUENCE_END(SXNETID)

VNR_ASN1_SEQUENCE(SXNET) = {
    VNR_ASN1_FIELD(SXNET, version, ASN1_INTEGER),
    VNR_ASN1_SEQUENCE_OF(SXNET, ids, SXNETID),
};
VNR_ASN1_SEQUENCE_END(SXNET)

VNR_ASN1_ITEM_FUNCS(SXNETID, SXNETID)
VNR_ASN1_ITEM_FUNCS(SXNET, SXNET)

}  // extern "C"

namespace {

// Strong Extranet user identifiers are at most 64 bytes.
constexpr int kMaxUserLen = 64;

// The zone's INTEGER from the unsigned number, the same on both word sizes
// (a zone of 2^31 or more is a positive INTEGER on a 32-bit leg too).
ASN1_INTEGER *zone_from_ulong(unsigned long lzone) {
    // The handle frees the INTEGER if the assignment fails. On success release() passes it to the
    // caller, who must free it or give it to a list.
    vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> zone(ASN1_INTEGER_new());
    if (!zone || !ASN1_INTEGER_assign_uint64(zone.get(), static_cast<uint64_t>(lzone))) return nullptr;
    return zone.release();
}

}  // namespace

extern "C" {

// On success the list takes over zone; on failure the caller still owns it, which is why the text
// and number adders free theirs only after a 0. *psx is written only on success, so a failed first
// add leaves it null.
int SXNET_add_id_INTEGER(SXNET **psx, ASN1_INTEGER *zone, const char *user, int userlen) {
    if (psx == nullptr || zone == nullptr || user == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT, 0);
    // A negative userlen means user is NUL-terminated. The limit is inclusive, 64 bytes pass and
    // 65 are refused, and the test comes before len is narrowed to int.
    const size_t len = userlen < 0 ? std::strlen(user) : static_cast<size_t>(userlen);
    if (len > static_cast<size_t>(kMaxUserLen)) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_USER_TOO_LONG, 0);
    // A value made here goes again on any failure; one the caller gave stays.
    vnr::handle<SXNET, SXNET_free> made;
    SXNET *sx = *psx;
    if (sx == nullptr) {
        made.reset(SXNET_new());
        if (!made || !ASN1_INTEGER_assign_long(made->version, 0)) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, 0);
        sx = made.get();
    }
    // Tested before anything is allocated for the entry, so a refused duplicate leaves an existing
    // list untouched.
    if (SXNET_get_id_INTEGER(sx, zone) != nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_DUPLICATE_ZONE_ID, 0);
    vnr::handle<SXNETID, SXNETID_free> id(SXNETID_new());
    if (!id || !ASN1_STRING_set(id->user, user, static_cast<int>(len)))
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, 0);
    if (!VELNOR_sk_append(sx->ids, id.get())) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
    // Nothing can fail from here on, so ownership of zone moves only now. Had it been stored in id
    // earlier, a failed append would free it with id, and the caller would free it again.
    SXNETID *const added = id.release();
    ASN1_INTEGER_free(added->zone);
    added->zone = zone;
    made.release();
    *psx = sx;
    return 1;
}

int SXNET_add_id_asc(SXNET **psx, const char *zone, const char *user, int userlen) {
    // The zone text may be decimal or 0x hexadecimal. Zones are compared as integers, so "16" and
    // "0x10" name the same zone and the second add is a duplicate.
    ASN1_INTEGER *izone = s2i_ASN1_INTEGER(nullptr, zone);
    if (izone == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_ERROR_CONVERTING_ZONE, 0);
    if (!SXNET_add_id_INTEGER(psx, izone, user, userlen)) {
        ASN1_INTEGER_free(izone);
        return 0;
    }
    return 1;
}

int SXNET_add_id_ulong(SXNET **psx, unsigned long lzone, const char *user, int userlen) {
    ASN1_INTEGER *izone = zone_from_ulong(lzone);
    if (izone == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, 0);
    if (!SXNET_add_id_INTEGER(psx, izone, user, userlen)) {
        ASN1_INTEGER_free(izone);
        return 0;
    }
    return 1;
}

// The result points into sx and must not be freed by the caller. The first match wins. Null stands
// for an absent zone as well as for a null argument.
ASN1_OCTET_STRING *SXNET_get_id_INTEGER(SXNET *sx, ASN1_INTEGER *zone) {
    if (sx == nullptr || zone == nullptr) return nullptr;
    const int n = VELNOR_sk_count(sx->ids);
    for (int i = 0; i < n; i++) {
        const auto *id = static_cast<const SXNETID *>(VELNOR_sk_get(sx->ids, i));
        if (ASN1_INTEGER_compare(id->zone, zone) == 0) return id->user;
    }
    return nullptr;
}

ASN1_OCTET_STRING *SXNET_get_id_asc(SXNET *sx, const char *zone) {
    vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> izone(s2i_ASN1_INTEGER(nullptr, zone));
    // A zone text that does not parse raises an error, while a zone that is not in the list gives
    // null with none raised.
    if (!izone) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_ERROR_CONVERTING_ZONE, nullptr);
    return SXNET_get_id_INTEGER(sx, izone.get());
}

ASN1_OCTET_STRING *SXNET_get_id_ulong(SXNET *sx, unsigned long lzone) {
    vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> izone(zone_from_ulong(lzone));
    if (!izone) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    return SXNET_get_id_INTEGER(sx, izone.get());
}

int vnr_i2r_SXNET(const X509V3_EXT_METHOD *method, const SXNET *sx, BIO *out, int indent) {
    // The version goes through a 32-bit signed long on every leg; its
    // largest value is refused, so version + 1 cannot overflow.
    int64_t v = 0;
    if (!ASN1_INTEGER_read_int64(&v, sx->version) || v < INT32_MIN || v > INT32_MAX - 1) {
        BIO_printf(out, "%*sVersion: <unsupported>", indent, "");
    } else {
        const auto v32 = static_cast<int32_t>(v);
        // The number shown is the stored version plus one, the hexadecimal is the stored value: 0
        // prints as "1 (0x0)". The cast through uint32_t keeps -1 at 0xFFFFFFFF where long has 64
        // bits.
        BIO_printf(out, "%*sVersion: %ld (0x%lX)", indent, "", static_cast<long>(v32 + 1),
                   static_cast<unsigned long>(static_cast<uint32_t>(v32)));
    }
    const int n = VELNOR_sk_count(sx->ids);
    for (int i = 0; i < n; i++) {
        const auto *id = static_cast<const SXNETID *>(VELNOR_sk_get(sx->ids, i));
        vnr::handle<char, vnr_v3_free_text> zone(i2s_ASN1_INTEGER(method, id->zone));
        if (!zone) return 0;
        // The newline comes before each entry, so the output ends without one.
        BIO_printf(out, "\n%*sZone: %s, User: ", indent, "", zone.get());
        ASN1_STRING_print_ascii(out, id->user);
    }
    return 1;
}

// Each configuration line gives a zone as its name and a user as its value. The first add creates
// the SXNET, later ones extend it, and a failing line discards the entries gathered so far.
SXNET *vnr_v2i_SXNET(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *values) {
    SXNET *sx = nullptr;
    const int n = VELNOR_sk_count(values);
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        if (!SXNET_add_id_asc(&sx, cnf->name, cnf->value, -1)) {
            SXNET_free(sx);
            return nullptr;
        }
    }
    return sx;
}

}  // extern "C"

// SXNetID (NID 143).
const X509V3_EXT_METHOD vnr_v3_sxnet =
    vnr::v3_row(143, 0, SXNET_item,
                {.v2i = vnr::v3_v2i<vnr_v2i_SXNET>, .i2r = vnr::v3_i2r<vnr_i2r_SXNET>});
