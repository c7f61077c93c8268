// Stand-in for the X.509v3 utility functions: the boolean reader of
// configuration values ("TRUE", "true", "Y", "y", "YES", "yes" give 0xff;
// "FALSE", "false", "N", "n", "NO", "no" give 0; anything else, or no
// value, fails with "invalid boolean string" naming the entry).
//
// Owner: crypto/x509/v3_utl.cpp

#include "internal/standin/x509v3.h"

#include "internal/err.h"

#include <cstring>

namespace {
constexpr const char *kTrue[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
constexpr const char *kFalse[] = {"FALSE", "false", "N", "n", "NO", "no"};

bool one_of(const char *s, const char *const (&set)[6]) {
    for (const char *t : set)
        if (std::strcmp(s, t) == 0) return true;
    return false;
}
}  // namespace

extern "C" int X509V3_get_value_bool(const CONF_VALUE *value, int *asn1_bool) {
    const char *v = value ? value->value : nullptr;
    if (v && one_of(v, kTrue)) {
        *asn1_bool = 0xff;
        return 1;
    }
    if (v && one_of(v, kFalse)) {
        *asn1_bool = 0;
        return 1;
    }
    if (value)
        VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING, "name=%s, value=%s",
                       value->name ? value->name : "", v ? v : "");
    else
        VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING);
    return 0;
}
