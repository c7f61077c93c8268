// The text print-out of a certificate and the pieces every print-out
// shares: the signature algorithm and value, the serial number, the
// auxiliary trust data, the OCSP hashes (RFC 6960 4.1.1: SHA-1 of the
// subject name and of the key's bits), a brief summary, and the
// verification callback that reports a failure on the error queue.
//
// The byte layout is the interface: every write is tested and a failed one
// ends the print-out with its failure result.

#include "dravik/x509_print.h"

#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/sha.h"
#include "dravik/x509.h"
#include "dravik/x509_name.h"
#include "dravik/x509_time.h"
#include "dravik/x509v3.h"

#include "internal/asn1_local.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "internal/x509_ext.h"
#include "internal/x509_print.h"

#include <cinttypes>
#include <cstdint>

namespace {

// The name flags of the brief form: RFC 2253 escaping with quotes and
// UTF-8, unknown values and DER dumped, ", " and " + " separators, short
// field names.
constexpr unsigned long kBriefNameFlags = STRPRINT_ESC_2253 | STRPRINT_ESC_CTRL | STRPRINT_ESC_MSB |
                                          STRPRINT_ESC_QUOTE | STRPRINT_UTF8_CONVERT | STRPRINT_DUMP_UNKNOWN |
                                          STRPRINT_DUMP_DER | NAMEPRINT_SEP_CPLUS_SPC;
// Pins the combined value, so a change to any of these flags in the headers stops the build
// instead of silently altering the brief form.
static_assert(kBriefNameFlags == 0x2031FUL);

// Every content flag: with all set, X509_print_ex prints nothing.
constexpr unsigned long kAllContent = ~0UL;

// The text-string types whose values print as their bytes.
bool is_text_string(int type) {
    return type == V_ASN1_PRINTABLESTRING || type == V_ASN1_T61STRING || type == V_ASN1_NUMERICSTRING ||
           type == V_ASN1_UTF8STRING || type == V_ASN1_IA5STRING;
}

// Deleter for lists that own a reference to each certificate. It must not be used on a borrowed
// list such as the context's untrusted certificates.
void free_certs(VELNOR_SK *sk) { X509_stack_pop_free(sk); }
void free_bytes(unsigned char *p) { VNR_free(p); }

// Each certificate of a list in brief, with its key identifiers; stops at
// the first failure.
bool print_cert_list(BIO *bio, const VELNOR_SK *certs) {
    // An empty list gets a line of its own, so the report shows that there were no candidates
    // instead of a bare heading.
    if (VELNOR_sk_count(certs) <= 0) return BIO_puts(bio, "    (no certificates)\n") > 0;
    for (int i = 0; i < VELNOR_sk_count(certs); i++) {
        auto *c = static_cast<X509 *>(VELNOR_sk_get(certs, i));
        // A null entry is passed over without any text and does not end the list.
        if (c == nullptr) continue;
        // With 0 as the last argument the brief form adds no further content; the key identifiers
        // come from the separate call below.
        if (!vnr_x509_print_ex_brief(bio, c, 0)) return false;
        if (!X509V3_extensions_print(bio, nullptr, X509_get0_extensions(c), X509_FLAG_EXTENSIONS_ONLY_KID, 8))
            return false;
    }
    return true;
}

// The verification errors after which the report lists the certificates
// the chain could have been built from.
bool lists_candidates(int err) {
    switch (err) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_STORE_LOOKUP:
        return true;
    default:
        return false;
    }
}

// The expected identity the failed check compared, from the context's own
// parameters (a context need not have a store, and the store's parameters
// are not the ones the check used).
void print_expected(BIO *bio, X509_VERIFY_PARAM *vpm, int err) {
    // Writes nothing without parameters or for errors other than the three identity mismatches.
    // Write results are not tested here: a lost line does not change the verification result.
    if (vpm == nullptr) return;
    switch (err) {
    case X509_V_ERR_HOSTNAME_MISMATCH: {
        BIO_puts(bio, "Expected hostname(s) = ");
        const char *host;
        // Hosts are fetched by index until a null ends them, and the separator comes before each
        // but the first. Two hosts print as "a.example, b.example".
        for (int i = 0; (host = X509_VERIFY_PARAM_get0_host(vpm, i)) != nullptr; i++)
            BIO_printf(bio, "%s%s", i == 0 ? "" : ", ", host);
        BIO_puts(bio, "\n");
        break;
    }
    case X509_V_ERR_EMAIL_MISMATCH: {
        const char *email = X509_VERIFY_PARAM_get0_email(vpm);
        if (email != nullptr) BIO_printf(bio, "Expected email address = %s\n", email);
        break;
    }
    case X509_V_ERR_IP_ADDRESS_MISMATCH: {
        // Errors raised while the address is turned into text are dropped, so the queue is not
        // filled with entries from the report itself. A null result just leaves the line out.
        ERR_place_mark();
        char *ip = int_X509_VERIFY_PARAM_get0_ip(vpm);
        ERR_unwind_to_mark();
        if (ip != nullptr) BIO_printf(bio, "Expected IP address = %s\n", ip);
        VNR_free(ip);
        break;
    }
    default:
        break;
    }
}

}  // namespace

// Reads a version for display and never fails. Null gives 0, since an absent version means the
// default first version. A number beyond 64 bits gives -1, which lies below every lower bound the
// print-outs use and so shows as unknown. The mark keeps the failed read off the error queue.
int64_t vnr_x509_print_version_value(const ASN1_INTEGER *version) {
    if (version == nullptr) return 0;
    int64_t v;
    ERR_place_mark();
    const int ok = ASN1_INTEGER_read_int64(&v, version);
    ERR_unwind_to_mark();
    return ok ? v : -1;
}

// Takes the encoded number and the inclusive range the caller knows. A certificate passes 0 to 2,
// so an encoded 2 prints as "Version: 3 (0x2)" and 3 prints as "Version: Unknown (3)". An unknown
// version is not a failure; false means only that a write failed.
bool vnr_x509_print_version(BIO *bp, int64_t v, int64_t lo, int64_t hi) {
    if (v >= lo && v <= hi)
        return BIO_printf(bp, "%8sVersion: %ld (0x%lx)\n", "", static_cast<long>(v + 1),
                          static_cast<unsigned long>(v)) > 0;
    return BIO_printf(bp, "%8sVersion: Unknown (%" PRId64 ")\n", "", v) > 0;
}

// Shared by requests (acert false) and attribute certificates (acert true). Returns 1 on success,
// 0 on a failed write and -1 for an attribute without values, so a caller must test the sign and
// not just for zero. Attributes before a bad one have already been written by then.
int vnr_x509_print_attributes(BIO *bp, const VELNOR_SK *attrs, bool acert, bool (*skip)(int nid)) {
    if (BIO_printf(bp, "%8sAttributes:\n", "") <= 0) return 0;
    const int n = VELNOR_sk_count(attrs);
    if (n <= 0) return BIO_printf(bp, "%12s(none)\n", "") > 0 ? 1 : 0;
    for (int i = 0; i < n; i++) {
        auto *a = static_cast<X509_ATTRIBUTE *>(VELNOR_sk_get(attrs, i));
        ASN1_OBJECT *obj = X509_ATTRIBUTE_get0_object(a);
        // The filter is asked before anything is written for the attribute, so a skipped one
        // leaves no trace. If all are skipped, the heading stands alone: "(none)" depends on the
        // unfiltered count.
        if (skip != nullptr && skip(OBJ_object2nid(obj))) continue;
        if (BIO_printf(bp, "%12s", "") <= 0) return 0;
        // The result is kept as the width of the printed name, which the padding before the colon
        // needs.
        const int w = i2a_ASN1_OBJECT(bp, obj);
        if (w <= 0) {
            if (acert) return 0;
            // The object cannot be printed: one line says so after the
            // padding.
            if (BIO_printf(bp, "%25s", "") <= 0 || BIO_puts(bp, "unable to print attribute\n") <= 0) return 0;
            continue;
        }
        const int count = X509_ATTRIBUTE_count(a);
        // An attribute must carry at least one value. The name has been written already, so the
        // text ends in the middle of a line here.
        if (count <= 0) return -1;
        for (int j = 0; j < count; j++) {
            // A request pads and writes ":" before each value, an attribute
            // certificate once before all of them.
            if (!acert || j == 0) {
                // Pads the name to 25 columns so the colons line up. A name of 17 characters gets
                // 8 spaces; one of 25 or more gets none, which also keeps the width from going
                // negative.
                if (w < 25 && BIO_printf(bp, "%*s", 25 - w, "") <= 0) return 0;
                if (BIO_puts(bp, ":") <= 0) return 0;
            }
            const ASN1_TYPE *at = X509_ATTRIBUTE_get0_type(a, j);
            const int type = at->type;
            if (is_text_string(type)) {
                const ASN1_STRING *s = at->value.asn1_string;
                // A short write counts as a failure. An empty value skips the write and leaves
                // only its newline.
                if (s->length > 0 && BIO_write(bp, s->data, s->length) != s->length) return 0;
                if (BIO_puts(bp, "\n") <= 0) return 0;
            } else if (!acert) {
                if (BIO_puts(bp, "unable to print attribute\n") <= 0) return 0;
            } else if (type == V_ASN1_SEQUENCE) {
                const ASN1_STRING *s = at->value.asn1_string;
                // The label's line is ended first so that the structure's tree starts on a fresh
                // line.
                if (BIO_puts(bp, "\n") <= 0) return 0;
                if (ASN1_dump_structure(bp, s->data, s->length, j, 1) <= 0) return 0;
            } else if (BIO_printf(bp, "unable to print attribute of type 0x%X\n", static_cast<unsigned>(type)) <=
                       0) {
                return 0;
            }
        }
    }
    return 1;
}

// Prints each extension as a line with its name and critical mark, then its value. obj_indent
// places the name and raw_indent the fallback form of the value. An empty list prints nothing and
// succeeds, so callers test the count before writing a heading.
bool vnr_x509_print_ext_list(BIO *bp, const VELNOR_SK *exts, unsigned long cflag, int obj_indent, int raw_indent) {
    for (int i = 0; i < VELNOR_sk_count(exts); i++) {
        auto *ex = static_cast<X509_EXTENSION *>(VELNOR_sk_get(exts, i));
        if (BIO_printf(bp, "%*s", obj_indent, "") <= 0) return false;
        if (i2a_ASN1_OBJECT(bp, X509_EXTENSION_get_object(ex)) <= 0) return false;
        // The colon and space are written for every extension; one that is not critical just has
        // nothing after them.
        if (BIO_printf(bp, ": %s\n", X509_EXTENSION_get_critical(ex) ? "critical" : "") <= 0) return false;
        // An extension that cannot be printed in decoded form falls back to its raw bytes as text,
        // so it does not end the print-out. The decoded form is indented by 20 for every caller,
        // whatever raw_indent is.
        if (!X509V3_EXT_print(bp, ex, cflag, 20)) {
            if (BIO_printf(bp, "%*s", raw_indent, "") <= 0) return false;
            if (ASN1_STRING_print_ascii(bp, X509_EXTENSION_get_data(ex)) <= 0) return false;
        }
        if (BIO_puts(bp, "\n") <= 0) return false;
    }
    return true;
}

extern "C" {

// Writes the certificate section by section in a fixed order. Each X509_FLAG_NO_ bit in cflag
// leaves one section out, which vnr_x509_print_ex_brief uses to print chosen fields alone through
// separate calls. Returns 1, or 0 at the first failure with the earlier text left in bp, and
// raises no error entry itself.
int X509_print_ex(BIO *bp, X509 *x, unsigned long nmflags, unsigned long cflag) {
    const bool multiline = (nmflags & NAMEPRINT_SEP_MASK) == NAMEPRINT_SEP_MULTILINE;
    const char mlch = multiline ? '\n' : ' ';
    // Matches mlch: a name that starts on its own line is indented by 12, one that follows its
    // label is not.
    const int nmindent = multiline ? 12 : 0;
    const X509_CINF *ci = &x->cert_info;

    if (!(cflag & X509_FLAG_NO_HEADER)) {
        if (BIO_puts(bp, "Certificate:\n") <= 0 || BIO_puts(bp, "    Data:\n") <= 0) return 0;
    }
    if (!(cflag & X509_FLAG_NO_VERSION)) {
        if (!vnr_x509_print_version(bp, vnr_x509_print_version_value(ci->version), 0, 2)) return 0;
    }
    if (!(cflag & X509_FLAG_NO_SERIAL)) {
        // No space follows the colon, because vnr_serial_number_print begins its text with a space
        // or a newline as the number's size requires.
        if (BIO_puts(bp, "        Serial Number:") <= 0) return 0;
        // This printer returns 0 for success and -1 for failure, the reverse of its neighbours, so
        // the test must stay "!= 0".
        if (vnr_serial_number_print(bp, &ci->serialNumber, 12) != 0) return 0;
        if (BIO_puts(bp, "\n") <= 0) return 0;
    }
    if (!(cflag & X509_FLAG_NO_SIGNAME)) {
        if (BIO_puts(bp, "    ") <= 0) return 0;
        // The null signature prints the algorithm only. This is the one named inside the signed
        // part; the outer one follows with the signature value at the end.
        if (X509_signature_print(bp, &ci->signature, nullptr) <= 0) return 0;
    }
    if (!(cflag & X509_FLAG_NO_ISSUER)) {
        if (BIO_printf(bp, "        Issuer:%c", mlch) <= 0) return 0;
        if (!vnr_x509_name_printed(X509_NAME_print_with_flags(bp, ci->issuer, nmindent, nmflags), nmflags))
            return 0;
        if (BIO_puts(bp, "\n") <= 0) return 0;
    }
    if (!(cflag & X509_FLAG_NO_VALIDITY)) {
        if (BIO_puts(bp, "        Validity\n") <= 0 || BIO_puts(bp, "            Not Before: ") <= 0) return 0;
        if (vnr_asn1_time_print_formatted(bp, X509_get0_notBefore(x), 0) <= 0) return 0;
        if (BIO_puts(bp, "\n            Not After : ") <= 0) return 0;
        if (vnr_asn1_time_print_formatted(bp, X509_get0_notAfter(x), 0) <= 0) return 0;
        if (BIO_puts(bp, "\n") <= 0) return 0;
    }
    if (!(cflag & X509_FLAG_NO_SUBJECT)) {
        if (BIO_printf(bp, "        Subject:%c", mlch) <= 0) return 0;
        if (!vnr_x509_name_printed(X509_NAME_print_with_flags(bp, ci->subject, nmindent, nmflags), nmflags))
            return 0;
        if (BIO_puts(bp, "\n") <= 0) return 0;
    }
    if (!(cflag & X509_FLAG_NO_PUBKEY)) {
        X509_PUBKEY *xpk = X509_get_X509_PUBKEY(x);
        ASN1_OBJECT *alg = nullptr;
        X509_PUBKEY_get0_param(&alg, nullptr, nullptr, nullptr, xpk);
        if (BIO_puts(bp, "        Subject Public Key Info:\n") <= 0) return 0;
        if (BIO_printf(bp, "%12sPublic Key Algorithm: ", "") <= 0) return 0;
        if (i2a_ASN1_OBJECT(bp, alg) <= 0) return 0;
        if (BIO_puts(bp, "\n") <= 0) return 0;
        const EVP_PKEY *pkey = X509_PUBKEY_get0(xpk);
        // A key that fails to load is reported in the text with the queued errors, and the
        // print-out goes on. The algorithm was printed first because it can be named without
        // loading the key.
        if (pkey == nullptr) {
            if (BIO_printf(bp, "%12sUnable to load Public Key\n", "") <= 0) return 0;
            ERR_print_queue(bp);
        } else {
            EVP_PKEY_print_public(bp, pkey, 16, nullptr);  // its result is not the print-out's
        }
    }
    if (!(cflag & X509_FLAG_NO_IDS)) {
        // Both unique identifiers are optional, and an absent one writes no label.
        if (ci->issuerUID != nullptr) {
            if (BIO_printf(bp, "%8sIssuer Unique ID: ", "") <= 0) return 0;
            if (!X509_signature_dump(bp, ci->issuerUID, 12)) return 0;
        }
        if (ci->subjectUID != nullptr) {
            if (BIO_printf(bp, "%8sSubject Unique ID: ", "") <= 0) return 0;
            if (!X509_signature_dump(bp, ci->subjectUID, 12)) return 0;
        }
    }
    if (!(cflag & X509_FLAG_NO_EXTENSIONS)) {
        if (!X509V3_extensions_print(bp, "X509v3 extensions", ci->extensions, cflag, 8)) return 0;
    }
    if (!(cflag & X509_FLAG_NO_SIGDUMP)) {
        if (X509_signature_print(bp, &x->sig_alg, &x->signature) <= 0) return 0;
    }
    if (!(cflag & X509_FLAG_NO_AUX)) {
        // A certificate without auxiliary data returns 1 here, so the missing part is not taken
        // for a failure.
        if (!X509_aux_print(bp, x, 0)) return 0;
    }
    return 1;
}

int X509_print(BIO *bp, X509 *x) { return X509_print_ex(bp, x, 0, X509_FLAG_COMPAT); }

// Prints the algorithm and, when sig is not null, the value. A null sig serves callers that want
// the algorithm line alone. The result can come straight from a key method's printer, so callers
// compare it with 0 instead of expecting exactly 1.
int X509_signature_print(BIO *bp, const X509_ALGOR *sigalg, const ASN1_STRING *sig) {
    if (BIO_printf(bp, "%*sSignature Algorithm: ", 4, "") <= 0) return 0;
    if (i2a_ASN1_OBJECT(bp, sigalg->algorithm) <= 0) return 0;
    // Written before the printer is chosen, so both the key method's own printer and the plain
    // dump below continue from this label.
    if (sig != nullptr && BIO_printf(bp, "\n%*sSignature Value:", 4, "") <= 0) return 0;
    // A key family with a signature printer prints its own parameters (the
    // RSASSA-PSS ones of RFC 4055 section 3.1, for example).
    const int32_t sig_nid = OBJ_object2nid(sigalg->algorithm);
    int32_t md_nid = 0, pkey_nid = 0;
    // Splits the signature algorithm into its digest and key type, for example SHA-256 with RSA
    // into SHA-256 and RSA. Only the key type is used, to look up the method. An unknown algorithm
    // takes the plain dump below.
    if (sig_nid != NID_undef && OBJ_sigid_to_algs(sig_nid, &md_nid, &pkey_nid)) {
        const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup(nullptr, pkey_nid);
        // The method's printer takes over the rest, including the newline and the dump of the
        // value, so nothing may be written after it. It is also called when sig is null.
        if (ameth != nullptr && ameth->sig_print) return ameth->sig_print(bp, sigalg, sig, 8, nullptr);
    }
    if (BIO_puts(bp, "\n") <= 0) return 0;
    if (sig != nullptr) return X509_signature_dump(bp, sig, 8);
    return 1;
}

int X509_signature_dump(BIO *bp, const ASN1_STRING *sig, int indent) {
    return vnr_asn1_signature_dump(bp, sig, indent) ? 1 : 0;
}

// Prints a serial in one of three forms: " (Empty)", decimal with hex when it fits 64 bits, or
// colon-separated bytes on a new line. No newline ends the text; the caller adds it. Returns 0 on
// success and -1 on a failed write.
int vnr_serial_number_print(BIO *out, const ASN1_INTEGER *bs, int indent) {
    if (bs->length == 0) return BIO_puts(out, " (Empty)") > 0 ? 0 : -1;
    const bool neg = bs->type == V_ASN1_NEG_INTEGER;
    int64_t v;
    ERR_place_mark();
    // Tells whether the number fits 64 bits. Longer serials are common, so a failed read is no
    // error: its queue entries are dropped and the byte form is used.
    const int fits = ASN1_INTEGER_read_int64(&v, bs);
    ERR_unwind_to_mark();
    if (fits) {
        // The magnitude, also of the most negative value.
        const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        const char *sign = neg ? "-" : "";
        return BIO_printf(out, " %s%ju (%s0x%jx)", sign, static_cast<uintmax_t>(mag), sign,
                          static_cast<uintmax_t>(mag)) > 0
                   ? 0
                   : -1;
    }
    // The long form starts a new line at the given indent. The bytes hold the magnitude alone, so
    // the sign, which the string's type carries, is spelled out.
    if (BIO_printf(out, "\n%*s%s", indent, "", neg ? " (Negative)" : "") <= 0) return -1;
    for (int i = 0; i < bs->length; i++) {
        // The last byte is written without a colon, so three bytes print as "01:ab:ff".
        const int r = i + 1 == bs->length ? BIO_printf(out, "%02x", bs->data[i])
                                          : BIO_printf(out, "%02x%c", bs->data[i], ':');
        if (r <= 0) return -1;
    }
    return 0;
}

// Returns 0 on a failed write as well, so that the certificate's print-out
// can report it.
int X509_aux_print(BIO *out, X509 *x, int indent) {
    const X509_CERT_AUX *aux = x->aux;
    // Auxiliary data is optional; having none is a success that prints nothing.
    if (aux == nullptr) return 1;
    // Drives both lists through the same loop. A null list prints its "No ..." line, while a list
    // that is present but empty prints its heading followed by a line with no uses.
    const struct {
        const VELNOR_SK *objs;
        const char *some;
        const char *none;
    } uses[] = {{aux->trust, "Trusted Uses", "No Trusted Uses."}, {aux->reject, "Rejected Uses", "No Rejected Uses."}};
    for (const auto &u : uses) {
        if (u.objs == nullptr) {
            if (BIO_printf(out, "%*s%s\n", indent, "", u.none) <= 0) return 0;
            continue;
        }
        // Ends the heading and indents the next line by two more, where all the uses follow
        // separated by commas.
        if (BIO_printf(out, "%*s%s:\n%*s", indent, "", u.some, indent + 2, "") <= 0) return 0;
        for (int i = 0; i < VELNOR_sk_count(u.objs); i++) {
            // Holds at most 79 characters and the terminator, so a longer object text cannot be
            // shown whole.
            char oid[80];
            OBJ_obj2text(oid, sizeof oid, static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(u.objs, i)), 0);
            if (BIO_printf(out, "%s%s", i == 0 ? "" : ", ", oid) <= 0) return 0;
        }
        if (BIO_puts(out, "\n") <= 0) return 0;
    }
    // The explicit length bounds the print, as the alias is a counted string and need not rely on
    // a terminator.
    if (aux->alias != nullptr &&
        BIO_printf(out, "%*sAlias: %.*s\n", indent, "", aux->alias->length,
                   reinterpret_cast<const char *>(aux->alias->data)) <= 0)
        return 0;
    if (aux->keyid != nullptr) {
        if (BIO_printf(out, "%*sKey Id: ", indent, "") <= 0) return 0;
        // Upper-case hex with a colon before each byte but the first, such as "AB:CD".
        for (int i = 0; i < aux->keyid->length; i++)
            if (BIO_printf(out, "%s%02X", i == 0 ? "" : ":", aux->keyid->data[i]) <= 0) return 0;
        if (BIO_puts(out, "\n") <= 0) return 0;
    }
    return 1;
}

// Prints the two SHA-1 hashes with which an OCSP request identifies an issuer, here taken from
// this certificate's own name and key. Everything needed is gathered before the first write, so a
// missing digest, name or key leaves bp untouched.
int X509_ocspid_print(BIO *bp, X509 *x) {
    if (bp == nullptr || x == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    // The digest is fetched from the certificate's own library context and property query, so it
    // follows the same provider choice as the certificate.
    vnr::handle<EVP_MD, EVP_MD_free> sha1(EVP_MD_fetch(x->libctx, "SHA1", x->propq));
    if (!sha1) return 0;
    unsigned char *der = nullptr;
    const int derlen = i2d_X509_NAME(X509_get_subject_name(x), &der);
    // Takes ownership before the length is tested, so the encoding that i2d_X509_NAME allocated is
    // freed on every return.
    vnr::handle<unsigned char, free_bytes> der_owner(der);
    if (derlen <= 0) return 0;
    // The hash covers the content of the key's bit string, without the algorithm identifier around
    // it.
    const ASN1_BIT_STRING *key = X509_get0_pubkey_bitstr(x);
    if (key == nullptr) return 0;
    // The second title begins with a newline that ends the first hash's line; the write after the
    // loop ends the second.
    const struct {
        const char *title;
        const unsigned char *data;
        size_t len;
    } hashes[] = {{"        Subject OCSP hash: ", der, static_cast<size_t>(derlen)},
                  {"\n        Public key OCSP hash: ", key->data, static_cast<size_t>(key->length)}};
    for (const auto &h : hashes) {
        unsigned char md[SHA_DIGEST_LENGTH];
        if (BIO_puts(bp, h.title) <= 0) return 0;
        if (!EVP_Digest(h.data, h.len, md, nullptr, sha1.get(), nullptr)) return 0;
        // Twenty digest bytes become 40 upper-case hex digits with no separators.
        for (unsigned char b : md)
            if (BIO_printf(bp, "%02X", b) <= 0) return 0;
    }
    return BIO_puts(bp, "\n") > 0;
}

// Prints a summary by calling X509_print_ex several times, each with all content flags set but the
// ones wanted. neg_cflags works the other way round from cflag: a flag given here selects its
// section. X509_FLAG_NO_EXTENSIONS, for example, adds the extensions, and 0 adds nothing.
int vnr_x509_print_ex_brief(BIO *bio, X509 *cert, unsigned long neg_cflags) {
    if (cert == nullptr) return BIO_puts(bio, "    (no certificate)\n") > 0;
    if (BIO_puts(bio, "    certificate\n") <= 0) return 0;
    if (!X509_print_ex(bio, cert, kBriefNameFlags, kAllContent & ~X509_FLAG_NO_SUBJECT)) return 0;
    // When the certificate's issuer is itself, repeating the name would say nothing new, so one
    // line replaces it.
    if (X509_check_issued(cert, cert) == X509_V_OK) {
        if (BIO_puts(bio, "        self-issued\n") <= 0) return 0;
    } else {
        // The extra space makes up for "Issuer" being one letter shorter than "Subject", so the
        // two colons line up.
        if (BIO_puts(bio, " ") <= 0) return 0;
        if (!X509_print_ex(bio, cert, kBriefNameFlags, kAllContent & ~X509_FLAG_NO_ISSUER)) return 0;
    }
    if (!X509_print_ex(bio, cert, kBriefNameFlags, kAllContent & ~(X509_FLAG_NO_SERIAL | X509_FLAG_NO_VALIDITY)))
        return 0;
    // A positive result means the start lies in the future, and below a negative one means the end
    // has passed. A result of 0 writes neither remark.
    if (X509_cmp_current_time(X509_get0_notBefore(cert)) > 0 && BIO_puts(bio, "        not yet valid\n") <= 0)
        return 0;
    if (X509_cmp_current_time(X509_get0_notAfter(cert)) < 0 && BIO_puts(bio, "        no more valid\n") <= 0)
        return 0;
    // The inversion turns the selected flags off and the rest on. X509_FLAG_EXTENSIONS_ONLY_KID is
    // not a section switch but narrows the extensions, so it is cleared again; otherwise inverting
    // would set it and selected extensions would be cut down to key identifiers.
    return X509_print_ex(bio, cert, kBriefNameFlags, ~neg_cflags & ~X509_FLAG_EXTENSIONS_ONLY_KID);
}

// Reports a failed verification step without changing the verdict: a nonzero ok is returned as it
// came and a failure always stays 0. The text is built in a memory BIO and then attached to a
// single error entry, so the caller finds the whole report on the queue.
int X509_STORE_CTX_print_verify_cb(int ok, X509_STORE_CTX *ctx) {
    if (ok != 0) return ok;
    if (ctx == nullptr) return 0;
    vnr::handle<BIO, BIO_free_void> bio(BIO_new(BIO_mem_method()));
    if (!bio) return 0;
    const int err = X509_STORE_CTX_get_error(ctx);
    BIO_printf(bio.get(), "%s at depth = %d error = %d (%s)\n",
               X509_STORE_CTX_get0_parent_ctx(ctx) != nullptr ? "CRL path validation" : "Certificate verification",
               X509_STORE_CTX_get_error_depth(ctx), err, X509_verify_cert_error_string(err));
    print_expected(bio.get(), X509_STORE_CTX_get0_param(ctx), err);
    BIO_puts(bio.get(), "Failure for:\n");
    // Adds the extensions to the brief form through the inverted flag. If the context has no
    // current certificate, the printer writes "(no certificate)" instead.
    vnr_x509_print_ex_brief(bio.get(), X509_STORE_CTX_get_current_cert(ctx), X509_FLAG_NO_EXTENSIONS);
    if (lists_candidates(err)) {
        BIO_puts(bio.get(), "Non-trusted certs:\n");
        // This list is borrowed from the context and must not be freed here, unlike the store's
        // list below.
        print_cert_list(bio.get(), X509_STORE_CTX_get0_untrusted(ctx));
        BIO_puts(bio.get(), "Certs in trust store:\n");
        X509_STORE *store = X509_STORE_CTX_get0_store(ctx);
        if (store == nullptr) {
            BIO_puts(bio.get(), "    (no trusted store)\n");
        } else {
            // The store hands out a list with its own references, which the handle releases
            // together with the list.
            vnr::handle<VELNOR_SK, free_certs> certs(X509_STORE_get1_all_certs(store));
            print_cert_list(bio.get(), certs.get());
        }
    }
    // The entry must be raised before the text is attached, since the text belongs to this entry.
    VNR_RAISE(ERR_LIB_X509, X509_R_CERTIFICATE_VERIFICATION_FAILED);
    ERR_attach_memory_text("\n", bio.get());
    return 0;
}

// Releases one reference per certificate and then the list itself. A caller must own those
// references: a list of borrowed certificates would lose references held elsewhere.
void X509_stack_pop_free(VELNOR_SK *certs) {
    VELNOR_sk_destroy_all(certs, reinterpret_cast<VELNOR_sk_free_fn>(X509_free));
}

}  // extern "C"
