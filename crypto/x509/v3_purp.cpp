// The per-certificate extension cache and the issuer checks (RFC 5280
// sections 4.2.1.1-4.2.1.3, 4.2.1.9, 4.2.1.12, 4.2.1.13).
//
// Not constant time: certificates are public data.

#include "dravik/x509v3_cache.h"

#include "dravik/x509err.h"
#include "internal/err.h"

extern "C" int vnr_x509v3_cache_extensions(X509 *) { return 0; }

extern "C" int X509_check_purpose(X509 *x, int id, int) {
    if (vnr_x509v3_cache_extensions(x) == 0)
        return -1;
    if (id == -1)
        return 1;
    VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID, -1);
}

extern "C" uint32_t X509_get_extension_flags(X509 *) { return 0; }
extern "C" uint32_t X509_get_key_usage(X509 *) { return 0; }
extern "C" uint32_t X509_get_extended_key_usage(X509 *) { return 0; }
extern "C" const ASN1_OCTET_STRING *X509_get0_subject_key_id(X509 *) { return nullptr; }
extern "C" const ASN1_OCTET_STRING *X509_get0_authority_key_id(X509 *) { return nullptr; }
extern "C" const ASN1_INTEGER *X509_get0_authority_serial(X509 *) { return nullptr; }
extern "C" long X509_get_pathlen(X509 *) { return -1; }
extern "C" long X509_get_proxy_pathlen(X509 *) { return -1; }
extern "C" void X509_set_proxy_flag(X509 *) {}
extern "C" void X509_set_proxy_pathlen(X509 *, long) {}
extern "C" int X509_check_ca(X509 *) { return 0; }
extern "C" int vnr_x509_likely_issued(X509 *, X509 *) { return X509_V_ERR_UNSPECIFIED; }
extern "C" int vnr_x509_signing_allowed(const X509 *, const X509 *) { return 0; }
extern "C" int X509_check_issued(X509 *, X509 *) { return X509_V_ERR_UNSPECIFIED; }
extern "C" int X509_self_signed(X509 *, int) { return -1; }
