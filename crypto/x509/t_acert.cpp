// The text print-out of an attribute certificate (RFC 5755 section 4.1):
// the holder's names and base certificate, the issuer, the validity, the
// attributes (text values as their bytes, structures as their DER tree),
// the extensions and the signature.

#include "dravik/x509_print.h"

#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_acert.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"

#include "internal/err.h"
#include "internal/x509_acert.h"
#include "internal/x509_print.h"

namespace {

// How print_acert ended. X509_ACERT_print_ex maps each value to its result: none gives 1, write
// and attributes each raise their own error entry and give 0, and signature gives 0 with no entry
// added here.
enum class failure { none, write, attributes, signature };

// Writes the holder's entity names first, then the base certificate's issuer, serial and optional
// issuer UID. Both parts are optional, so a holder with neither leaves just the "Holder:" heading
// and still counts as success.
failure print_holder(BIO *bp, const X509_ACERT *x, char mlch, unsigned long nmflags) {
    if (BIO_printf(bp, "%8sHolder:\n", "") <= 0) return failure::write;
    const GENERAL_NAMES *names = X509_ACERT_get0_holder_entityName(x);
    for (int i = 0; i < VELNOR_sk_count(names); i++) {
        if (BIO_printf(bp, "%12sName:%c", "", mlch) <= 0) return failure::write;
        if (GENERAL_NAME_print(bp, static_cast<const GENERAL_NAME *>(VELNOR_sk_get(names, i))) <= 0)
            return failure::write;
        if (BIO_puts(bp, "\n") <= 0) return failure::write;
    }
    const VNR_ISSUER_SERIAL *base = X509_ACERT_get0_holder_baseCertId(x);
    const X509_NAME *base_issuer = base != nullptr ? VNR_ISSUER_SERIAL_get0_issuer(base) : nullptr;
    // Without a base issuer the serial and UID are left out too. This is a normal end, not a
    // failure: each name above has already closed its own line, so the next section starts
    // cleanly.
    if (base_issuer == nullptr) return failure::none;
    if (BIO_printf(bp, "%12sIssuer:%c", "", mlch) <= 0) return failure::write;
    if (X509_NAME_print_with_flags(bp, base_issuer, 0, nmflags) <= 0) return failure::write;
    if (BIO_puts(bp, "\n") <= 0) return failure::write;
    if (BIO_printf(bp, "%12sSerial: ", "") <= 0) return failure::write;
    if (i2a_ASN1_INTEGER(bp, VNR_ISSUER_SERIAL_get0_serial(base)) <= 0) return failure::write;
    const ASN1_BIT_STRING *uid = VNR_ISSUER_SERIAL_get0_issuerUID(base);
    if (uid != nullptr) {
        if (BIO_printf(bp, "%12sIssuer UID: ", "") <= 0) return failure::write;
        if (!X509_signature_dump(bp, uid, 24)) return failure::write;
    }
    return BIO_puts(bp, "\n") > 0 ? failure::none : failure::write;
}

failure print_acert(BIO *bp, X509_ACERT *x, unsigned long nmflags, unsigned long cflag) {
    // The character after each name label. In the multiline form the name begins on a line of its
    // own; otherwise it follows the label after one space.
    const char mlch = (nmflags & NAMEPRINT_SEP_MASK) == NAMEPRINT_SEP_MULTILINE ? '\n' : ' ';
    const X509_ACERT_INFO *ai = x->acinfo;
    if (!(cflag & X509_FLAG_NO_HEADER)) {
        if (BIO_puts(bp, "Attribute Certificate:\n") <= 0 || BIO_printf(bp, "%4sData:\n", "") <= 0)
            return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_VERSION)) {
        // The bounds 1 and 1 accept a single encoded value: 1 prints as "Version: 2 (0x1)", while
        // 0 prints as "Version: Unknown (0)". An unknown version is still printed and does not end
        // the print-out.
        if (!vnr_x509_print_version(bp, vnr_x509_print_version_value(&ai->version), 1, 1)) return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_SERIAL)) {
        if (BIO_printf(bp, "%8sSerial Number: ", "") <= 0) return failure::write;
        if (i2a_ASN1_INTEGER(bp, &ai->serialNumber) <= 0 || BIO_puts(bp, "\n") <= 0) return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_SUBJECT)) {
        const failure f = print_holder(bp, x, mlch, nmflags);
        if (f != failure::none) return f;
    }
    if (!(cflag & X509_FLAG_NO_ISSUER)) {
        if (BIO_printf(bp, "%8sIssuer:%c", "", mlch) <= 0) return failure::write;
        // A null issuer name means the issuer is held in a form this printer does not show. A
        // fixed text takes its place, so the remaining sections are still printed.
        const X509_NAME *issuer = X509_ACERT_get0_issuerName(x);
        if (issuer != nullptr) {
            // Only a negative result fails here; a result of 0 goes on to the newline.
            if (X509_NAME_print_with_flags(bp, issuer, 0, nmflags) < 0) return failure::write;
        } else if (BIO_puts(bp, "Unsupported Issuer Type") <= 0) {
            return failure::write;
        }
        if (BIO_puts(bp, "\n") <= 0) return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_VALIDITY)) {
        if (BIO_printf(bp, "%8sValidity\n", "") <= 0 || BIO_printf(bp, "%12sNot Before: ", "") <= 0)
            return failure::write;
        if (ASN1_GENERALIZEDTIME_print_bio(bp, X509_ACERT_get0_notBefore(x)) <= 0) return failure::write;
        if (BIO_printf(bp, "\n%12sNot After : ", "") <= 0) return failure::write;
        if (ASN1_GENERALIZEDTIME_print_bio(bp, X509_ACERT_get0_notAfter(x)) <= 0) return failure::write;
        if (BIO_puts(bp, "\n") <= 0) return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_ATTRIBUTES)) {
        // The true selects the attribute certificate layout, and the null filter means no
        // attribute is held back. The result has three outcomes: negative for an attribute without
        // values, 0 for a failed write, 1 for success. The negative one must be told apart because
        // it raises a different error.
        const int r = vnr_x509_print_attributes(bp, ai->attributes, true, nullptr);
        if (r < 0) return failure::attributes;
        if (r == 0) return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_EXTENSIONS)) {
        const VELNOR_SK *exts = X509_ACERT_get0_extensions(x);
        // The heading is written only when at least one extension follows, so an empty list leaves
        // no trace in the text.
        if (VELNOR_sk_count(exts) > 0) {
            if (BIO_printf(bp, "%8sExtensions:\n", "") <= 0) return failure::write;
            if (!vnr_x509_print_ext_list(bp, exts, cflag, 12, 16)) return failure::write;
        }
    }
    if (!(cflag & X509_FLAG_NO_SIGDUMP)) {
        // Kept apart from a failed write so that the caller adds no buffer error on top of
        // whatever the signature printer reported.
        if (X509_signature_print(bp, &x->sig_alg, &x->signature) <= 0) return failure::signature;
    }
    return failure::none;
}

}  // namespace

extern "C" {

// Returns 1 when every selected section was written and 0 otherwise. Text written before a failure
// stays in bp, so a caller that needs all or nothing should print to a memory BIO first.
int X509_ACERT_print_ex(BIO *bp, X509_ACERT *x, unsigned long nmflags, unsigned long cflag) {
    switch (print_acert(bp, x, nmflags, cflag)) {
    case failure::none:
        return 1;
    case failure::signature:
        return 0;  // the signature printer's failure, without a further entry
    case failure::attributes:
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_INVALID_ATTRIBUTES, 0);
    case failure::write:
        break;
    }
    // Reached from the write case alone, since the other cases return inside the switch.
    VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BUF_LIB, 0);
}

int X509_ACERT_print(BIO *bp, X509_ACERT *x) { return X509_ACERT_print_ex(bp, x, 0, X509_FLAG_COMPAT); }

}  // extern "C"
