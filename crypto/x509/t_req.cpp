// The text print-out of a certificate request (RFC 2986 section 4): the
// subject, the key, the attributes (text values as their bytes) with the
// requested extensions shown apart, and the signature.

#include "dravik/x509_print.h"

#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_name.h"
#include "dravik/x509_req.h"
#include "dravik/x509v3.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/x509_ext.h"
#include "internal/x509_print.h"
#include "internal/x509_req.h"

namespace {

// The extension-request attribute types are printed as extensions.
bool is_extension_request(int nid) { return X509_REQ_extension_nid(nid) != 0; }

// Frees the list together with its extensions. It is the deleter of the handle in print_req, which
// owns the list it gets.
void free_extensions(VELNOR_SK *exts) {
    VELNOR_sk_destroy_all(exts, reinterpret_cast<VELNOR_sk_free_fn>(X509_EXTENSION_free));
}

// How print_req ended. There is no separate value for the signature here: a failed signature print
// counts as write and so raises the buffer error.
enum class failure { none, write, attributes };

failure print_req(BIO *bp, X509_REQ *x, unsigned long nmflags, unsigned long cflag) {
    // Multiline changes two things together: the character after "Subject:" becomes a newline and
    // the name is indented by 12 instead of 0.
    const bool multiline = (nmflags & NAMEPRINT_SEP_MASK) == NAMEPRINT_SEP_MULTILINE;
    const X509_REQ_INFO *ri = &x->req_info;
    if (!(cflag & X509_FLAG_NO_HEADER)) {
        if (BIO_puts(bp, "Certificate Request:\n") <= 0 || BIO_puts(bp, "    Data:\n") <= 0) return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_VERSION)) {
        // Only the encoded value 0 is known here: it prints as "Version: 1 (0x0)", and 1 prints as
        // "Version: Unknown (1)".
        if (!vnr_x509_print_version(bp, vnr_x509_print_version_value(ri->version), 0, 0)) return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_SUBJECT)) {
        if (BIO_printf(bp, "        Subject:%c", multiline ? '\n' : ' ') <= 0) return failure::write;
        if (!vnr_x509_name_printed(X509_NAME_print_with_flags(bp, ri->subject, multiline ? 12 : 0, nmflags),
                                   nmflags))
            return failure::write;
        if (BIO_puts(bp, "\n") <= 0) return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_PUBKEY)) {
        ASN1_OBJECT *alg = nullptr;
        // Only the algorithm is wanted, so the other outputs are null. It is read apart from the
        // key itself, which lets the algorithm be named even when the key cannot be loaded.
        X509_PUBKEY_get0_param(&alg, nullptr, nullptr, nullptr, ri->pubkey);
        if (BIO_puts(bp, "        Subject Public Key Info:\n") <= 0) return failure::write;
        if (BIO_printf(bp, "%12sPublic Key Algorithm: ", "") <= 0) return failure::write;
        if (i2a_ASN1_OBJECT(bp, alg) <= 0 || BIO_puts(bp, "\n") <= 0) return failure::write;
        const EVP_PKEY *pkey = X509_PUBKEY_get0(ri->pubkey);
        // A key that cannot be loaded does not fail the print-out. A notice and the error queue's
        // entries go into the text instead, and the next section follows.
        if (pkey == nullptr) {
            if (BIO_printf(bp, "%12sUnable to load Public Key\n", "") <= 0) return failure::write;
            ERR_print_queue(bp);
        } else if (EVP_PKEY_print_public(bp, pkey, 16, nullptr) <= 0) {
            return failure::write;
        }
    }
    if (!(cflag & X509_FLAG_NO_ATTRIBUTES)) {
        // The filter leaves extension requests out because they are decoded under "Requested
        // Extensions" below. With X509_FLAG_NO_EXTENSIONS set they therefore appear in neither
        // place.
        const int r = vnr_x509_print_attributes(bp, ri->attributes, false, is_extension_request);
        if (r < 0) return failure::attributes;
        if (r == 0) return failure::write;
    }
    if (!(cflag & X509_FLAG_NO_EXTENSIONS)) {
        // The mark and unwind drop errors raised while the extensions are fetched. Extensions that
        // cannot be read thus lead to a missing section, not to a failed print-out or stale queue
        // entries.
        ERR_place_mark();
        // The handle frees the list on every way out of this block, including the early returns
        // after a failed write.
        vnr::handle<VELNOR_SK, free_extensions> exts(X509_REQ_get_extensions(x));
        ERR_unwind_to_mark();
        if (VELNOR_sk_count(exts.get()) > 0) {
            if (BIO_printf(bp, "%12sRequested Extensions:\n", "") <= 0) return failure::write;
            if (!vnr_x509_print_ext_list(bp, exts.get(), cflag, 16, 20)) return failure::write;
        }
    }
    if (!(cflag & X509_FLAG_NO_SIGDUMP)) {
        if (X509_signature_print(bp, &x->sig_alg, x->signature) <= 0) return failure::write;
    }
    return failure::none;
}

}  // namespace

extern "C" {

// Returns 1 on success. Either failure raises one entry and gives 0: invalid attributes for an
// attribute without values, the buffer error for the rest.
int X509_REQ_print_ex(BIO *bp, X509_REQ *x, unsigned long nmflags, unsigned long cflag) {
    switch (print_req(bp, x, nmflags, cflag)) {
    case failure::none:
        return 1;
    case failure::attributes:
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_INVALID_ATTRIBUTES, 0);
    case failure::write:
        break;
    }
    VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BUF_LIB, 0);
}

int X509_REQ_print(BIO *bp, X509_REQ *x) { return X509_REQ_print_ex(bp, x, 0, X509_FLAG_COMPAT); }

}  // extern "C"
