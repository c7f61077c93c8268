// The trust routines of the trust table and the purpose checks of the
// purpose table (crypto/x509/x509_trust.cpp, v3_purpose.cpp).
#pragma once

#include "dravik/x509_purpose.h"
#include "dravik/x509_trust.h"

extern "C" {

// The certificate's auxiliary trust data against one use (an object
// number): a reject list entry naming it (or anyExtendedKeyUsage under
// X509_TRUST_OK_ANY_EKU) rejects, a trust list entry naming it trusts, a
// trust list naming none of it rejects; without a trust list, untrusted
// unless X509_TRUST_DO_SS_COMPAT asks for vnr_x509_trust_compat.
int vnr_x509_obj_trust(int trust_nid, X509 *x, int flags);
// Trusted when the extension cache fills, X509_TRUST_NO_SS_COMPAT is clear
// and the certificate is self-signed.
int vnr_x509_trust_compat(X509_TRUST *trust, X509 *x, int flags);
// The entry's use with self-signed compatibility and any-EKU matching.
int vnr_x509_trust_1oidany(X509_TRUST *trust, X509 *x, int flags);
// Only explicit trust in the entry's very use.
int vnr_x509_trust_1oid(X509_TRUST *trust, X509 *x, int flags);

// The built-in purpose checks (RFC 5280 4.2.1.3, 4.2.1.12; RFC 3161 2.3).
int vnr_purpose_ssl_client(const X509_PURPOSE *xp, const X509 *x, int require_ca);
int vnr_purpose_ssl_server(const X509_PURPOSE *xp, const X509 *x, int require_ca);
int vnr_purpose_ns_ssl_server(const X509_PURPOSE *xp, const X509 *x, int require_ca);
int vnr_purpose_smime_sign(const X509_PURPOSE *xp, const X509 *x, int require_ca);
int vnr_purpose_smime_encrypt(const X509_PURPOSE *xp, const X509 *x, int require_ca);
int vnr_purpose_crl_sign(const X509_PURPOSE *xp, const X509 *x, int require_ca);
int vnr_purpose_any(const X509_PURPOSE *xp, const X509 *x, int require_ca);
int vnr_purpose_ocsp_helper(const X509_PURPOSE *xp, const X509 *x, int require_ca);
int vnr_purpose_timestamp_sign(const X509_PURPOSE *xp, const X509 *x, int require_ca);
int vnr_purpose_code_sign(const X509_PURPOSE *xp, const X509 *x, int require_ca);

}  // extern "C"

// Fills the opener's built-in trust entries, purposes and lookup method
// records when the opener comes (the component's frame hook, and the
// purpose half of it).
int vnr_x509_trust_open(void);
void vnr_x509_purpose_open(void);
// Frees the opener's added trust entries and purposes and the names copied
// into built-in ones, and puts the built-in ones back (the component's stop
// hook, and the purpose half of it).
void vnr_x509_trust_stop(void);
void vnr_x509_purpose_stop(void);
