// Extensions holding one string: the Netscape IA5String extensions and the
// subject signing tool's UTF8String; no character checks are made.

#include "dravik/x509v3_types.h"

#include "dravik/x509v3.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509v3_types.h"

#include <cstring>

namespace {

// Converts between C strings and the ASN.1 string inside such an extension, with one pair of
// converters per string type. The two printing converters check their argument and then share this
// helper, which takes the length from the string object because the bytes need not end in a NUL.
// The reading converters build a new object inside a handle and give it up only on success. The
// tables at the end bind each pair to its NIDs and to the ASN.1 item that does the decoding and
// encoding.
char *string_text(const ASN1_STRING *s) {
    return VNR_strndup(reinterpret_cast<const char *>(ASN1_STRING_get_data(s)),
                       static_cast<size_t>(ASN1_STRING_get_length(s)));
}

}  // namespace

extern "C" {

char *vnr_i2s_ASN1_IA5STRING(const X509V3_EXT_METHOD *, const ASN1_IA5STRING *ia5) {
    // A null or empty string gives null with no error raised here, whereas i2s_ASN1_UTF8STRING
    // raises one for the same input.
    if (ia5 == nullptr || ASN1_STRING_get_length(ia5) <= 0) return nullptr;
    return string_text(ia5);
}

ASN1_IA5STRING *vnr_s2i_ASN1_IA5STRING(const X509V3_EXT_METHOD *, X509V3_CTX *, const char *str) {
    if (str == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT, nullptr);
    vnr::handle<ASN1_IA5STRING, ASN1_STRING_free> ia5(ASN1_IA5STRING_new());
    if (!ia5) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    if (!ASN1_STRING_set(ia5.get(), str, static_cast<int>(std::strlen(str)))) return nullptr;
    // Until this release the handle owns the string, so the early returns above free it; from here
    // the caller does.
    return ia5.release();
}

char *i2s_ASN1_UTF8STRING(const X509V3_EXT_METHOD *, const ASN1_UTF8STRING *utf8) {
    if (utf8 == nullptr || ASN1_STRING_get_length(utf8) == 0)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return string_text(utf8);
}

ASN1_UTF8STRING *s2i_ASN1_UTF8STRING(const X509V3_EXT_METHOD *, X509V3_CTX *, const char *str) {
    if (str == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT, nullptr);
    vnr::handle<ASN1_UTF8STRING, ASN1_STRING_free> utf8(ASN1_UTF8STRING_new());
    if (!utf8) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    if (!ASN1_STRING_set(utf8.get(), str, static_cast<int>(std::strlen(str))))
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    return utf8.release();
}

}  // extern "C"

namespace {

constexpr X509V3_EXT_METHOD ia5_row(int nid) {
    return vnr::v3_row(nid, 0, ASN1_IA5STRING_item,
                       {.i2s = vnr::v3_i2s<vnr_i2s_ASN1_IA5STRING>, .s2i = vnr::v3_s2i<vnr_s2i_ASN1_IA5STRING>});
}

}  // namespace

// The Netscape string rows (NIDs 72 to 78).
const X509V3_EXT_METHOD vnr_v3_ns_ia5_list[] = {ia5_row(72), ia5_row(73), ia5_row(74), ia5_row(75),
                                                ia5_row(76), ia5_row(77), ia5_row(78)};
// subjectSignTool: the name of the subject's signing tool, a UTF8String.
const X509V3_EXT_METHOD vnr_v3_utf8_list[] = {
    vnr::v3_row(1007, 0, ASN1_UTF8STRING_item,
                {.i2s = vnr::v3_i2s<i2s_ASN1_UTF8STRING>, .s2i = vnr::v3_s2i<s2i_ASN1_UTF8STRING>}),
};
