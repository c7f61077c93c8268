// The trust and purpose tables' block of the opener's global area: the
// built-in trust entries and purposes (writable, so that an addition with a
// built-in id or short name changes them for this opener only), the
// entries and purposes added at run time, and the default trust routine.
#pragma once

#include "internal/x509_trust.h"

struct velnor_stack_st;

namespace vnr::trust_init {
constexpr char *text(const char *s) { return const_cast<char *>(s); }
}  // namespace vnr::trust_init

struct vnr_x509_trust_block {
    // Ids 1 to 8 at indexes 0 to 7.
    X509_TRUST trust_table[8] = {
        {X509_TRUST_COMPAT, 0, vnr_x509_trust_compat, vnr::trust_init::text("compatible"), 0, nullptr},
        {X509_TRUST_SSL_CLIENT, 0, vnr_x509_trust_1oidany, vnr::trust_init::text("SSL Client"), 130, nullptr},
        {X509_TRUST_SSL_SERVER, 0, vnr_x509_trust_1oidany, vnr::trust_init::text("SSL Server"), 129, nullptr},
        {X509_TRUST_EMAIL, 0, vnr_x509_trust_1oidany, vnr::trust_init::text("S/MIME email"), 132, nullptr},
        {X509_TRUST_OBJECT_SIGN, 0, vnr_x509_trust_1oidany, vnr::trust_init::text("Object Signer"), 131, nullptr},
        {X509_TRUST_OCSP_SIGN, 0, vnr_x509_trust_1oid, vnr::trust_init::text("OCSP responder"), 180, nullptr},
        {X509_TRUST_OCSP_REQUEST, 0, vnr_x509_trust_1oid, vnr::trust_init::text("OCSP request"), 178, nullptr},
        {X509_TRUST_TSA, 0, vnr_x509_trust_1oidany, vnr::trust_init::text("TSA server"), 133, nullptr},
    };
    // Of X509_TRUST, ordered by id; indexes 8 and up.  Null until the first
    // addition and again after X509_TRUST_cleanup.
    velnor_stack_st *trust_added = nullptr;
    X509_TRUST_default_fn default_trust = vnr_x509_obj_trust;

    // Ids 1 to 10 at positions 0 to 9.
    X509_PURPOSE purposes[10] = {
        {X509_PURPOSE_SSL_CLIENT, X509_TRUST_SSL_CLIENT, 0, vnr_purpose_ssl_client,
         vnr::trust_init::text("SSL client"), vnr::trust_init::text("sslclient"), nullptr},
        {X509_PURPOSE_SSL_SERVER, X509_TRUST_SSL_SERVER, 0, vnr_purpose_ssl_server,
         vnr::trust_init::text("SSL server"), vnr::trust_init::text("sslserver"), nullptr},
        {X509_PURPOSE_NS_SSL_SERVER, X509_TRUST_SSL_SERVER, 0, vnr_purpose_ns_ssl_server,
         vnr::trust_init::text("Netscape SSL server"), vnr::trust_init::text("nssslserver"), nullptr},
        {X509_PURPOSE_SMIME_SIGN, X509_TRUST_EMAIL, 0, vnr_purpose_smime_sign,
         vnr::trust_init::text("S/MIME signing"), vnr::trust_init::text("smimesign"), nullptr},
        {X509_PURPOSE_SMIME_ENCRYPT, X509_TRUST_EMAIL, 0, vnr_purpose_smime_encrypt,
         vnr::trust_init::text("S/MIME encryption"), vnr::trust_init::text("smimeencrypt"), nullptr},
        {X509_PURPOSE_CRL_SIGN, X509_TRUST_COMPAT, 0, vnr_purpose_crl_sign, vnr::trust_init::text("CRL signing"),
         vnr::trust_init::text("crlsign"), nullptr},
        {X509_PURPOSE_ANY, X509_TRUST_DEFAULT, 0, vnr_purpose_any, vnr::trust_init::text("Any Purpose"),
         vnr::trust_init::text("any"), nullptr},
        {X509_PURPOSE_OCSP_HELPER, X509_TRUST_COMPAT, 0, vnr_purpose_ocsp_helper,
         vnr::trust_init::text("OCSP helper"), vnr::trust_init::text("ocsphelper"), nullptr},
        {X509_PURPOSE_TIMESTAMP_SIGN, X509_TRUST_TSA, 0, vnr_purpose_timestamp_sign,
         vnr::trust_init::text("Time Stamp signing"), vnr::trust_init::text("timestampsign"), nullptr},
        {X509_PURPOSE_CODE_SIGN, X509_TRUST_OBJECT_SIGN, 0, vnr_purpose_code_sign,
         vnr::trust_init::text("Code signing"), vnr::trust_init::text("codesign"), nullptr},
    };
    // Of X509_PURPOSE, in the order added (its compare orders by id);
    // positions 10 and up.  Null until the first addition and again after
    // X509_PURPOSE_cleanup.
    velnor_stack_st *purpose_added = nullptr;
};
