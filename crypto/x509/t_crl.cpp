// The text print-out of a revocation list (RFC 5280 section 5): the list's
// fields, its extensions and every revoked entry with its own extensions.
// A failed write ends the print-out with 0, as a certificate's does, so a
// caller learns that the text is incomplete.

#include "dravik/x509_print.h"

#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"

#include "internal/asn1_local.h"
#include "internal/x509_crl.h"
#include "internal/x509_print.h"

#include <cinttypes>
#include <cstdint>

extern "C" {

// Writes straight to out and stops at the first failure, leaving the earlier text there. Unlike
// the request and attribute certificate printers, it raises no error entry of its own.
int X509_CRL_print_ex(BIO *out, X509_CRL *x, unsigned long nmflags) {
    const X509_CRL_INFO *ci = &x->crl;
    if (BIO_puts(out, "Certificate Revocation List (CRL):\n") <= 0) return 0;
    // An absent version reads as 0, the first version, and one that does not fit 64 bits reads as
    // -1.
    const int64_t v = vnr_x509_print_version_value(ci->version);
    // The text shows the encoded value plus one, with the encoded value in hex: 1 gives "Version 2
    // (0x1)" and -1 gives "Version unknown (-1)". The wording has no colon after "Version", so
    // vnr_x509_print_version would not produce the same bytes.
    const int r = v == 0 || v == 1 ? BIO_printf(out, "%8sVersion %ld (0x%lx)\n", "", static_cast<long>(v + 1),
                                                static_cast<unsigned long>(v))
                                   : BIO_printf(out, "%8sVersion unknown (%" PRId64 ")\n", "", v);
    if (r <= 0) return 0;
    // The null signature limits this to the algorithm. Four spaces here and four from
    // X509_signature_print put the label at column 8, in line with the other fields.
    if (BIO_puts(out, "    ") <= 0 || X509_signature_print(out, &ci->sig_alg, nullptr) <= 0) return 0;
    if (BIO_printf(out, "%8sIssuer: ", "") <= 0) return 0;
    if (!vnr_x509_name_printed(X509_NAME_print_with_flags(out, ci->issuer, 0, nmflags), nmflags)) return 0;
    if (BIO_puts(out, "\n") <= 0) return 0;
    if (BIO_printf(out, "%8sLast Update: ", "") <= 0) return 0;
    if (vnr_asn1_time_print_formatted(out, ci->lastUpdate, 0) <= 0) return 0;
    if (BIO_printf(out, "\n%8sNext Update: ", "") <= 0) return 0;
    // The next update is optional; "NONE" stands in for it so the label is never left bare.
    if (ci->nextUpdate != nullptr ? vnr_asn1_time_print_formatted(out, ci->nextUpdate, 0) <= 0
                                  : BIO_puts(out, "NONE") <= 0)
        return 0;
    if (BIO_puts(out, "\n") <= 0) return 0;
    if (!X509V3_extensions_print(out, "CRL extensions", ci->extensions, 0, 8)) return 0;

    // The count chooses the heading and bounds the loop, so an absent or empty list yields one
    // line and no entries.
    const int n = VELNOR_sk_count(ci->revoked);
    if (BIO_puts(out, n > 0 ? "Revoked Certificates:\n" : "No Revoked Certificates.\n") <= 0) return 0;
    for (int i = 0; i < n; i++) {
        const auto *rev = static_cast<const X509_REVOKED *>(VELNOR_sk_get(ci->revoked, i));
        if (BIO_puts(out, "    Serial Number: ") <= 0 || i2a_ASN1_INTEGER(out, &rev->serialNumber) <= 0) return 0;
        if (BIO_puts(out, "\n        Revocation Date: ") <= 0) return 0;
        if (vnr_asn1_time_print_formatted(out, rev->revocationDate, 0) <= 0) return 0;
        if (BIO_puts(out, "\n") <= 0) return 0;
        if (!X509V3_extensions_print(out, "CRL entry extensions", rev->extensions, 0, 8)) return 0;
    }
    // This uses the algorithm beside the signature, whereas the earlier line shows the one inside
    // the list's own fields. The comparison folds the signature printer's result into 1 or 0.
    return X509_signature_print(out, &x->sig_alg, &x->signature) > 0 ? 1 : 0;
}

int X509_CRL_print(BIO *bp, X509_CRL *x) { return X509_CRL_print_ex(bp, x, 0); }

}  // extern "C"
