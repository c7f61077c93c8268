// The text form of extensions: one extension's value printed through its
// method's text form (i2s, i2v or i2r), an extension no method prints shown
// as the caller's flags ask (nothing, a marker, parsed DER or a hexadecimal
// dump), name/value lists laid out on one line or one entry a line, and a
// list of extensions under a title with their critical flags (RFC 5280
// 4.2), as the certificate, request, revocation-list and attribute-
// certificate print-outs show them.

#include "dravik/x509v3.h"

#include "dravik/asn1.h"
#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/objects.h"
#include "dravik/stack.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_print.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

namespace {

constexpr int kNidSubjectKeyId = 82;
constexpr int kNidAuthorityKeyId = 90;

void free_text(char *p) { VNR_free(p); }

// What the caller's flags ask for an extension no method printed; marker
// is "<Not Supported>" or "<Parse Error>".
int print_unknown(BIO *out, unsigned long flag, const unsigned char *data, int len, int indent,
                  const char *marker) {
    switch (flag & X509V3_EXT_UNKNOWN_MASK) {
    case X509V3_EXT_DEFAULT:
        return 0;
    case X509V3_EXT_ERROR_UNKNOWN:
        BIO_printf(out, "%*s%s", indent, "", marker);
        return 1;
    // The dump gives the bytes it wrote, or a negative value on a failed
    // write: reported as 1 or 0, as every other path reports.
    case X509V3_EXT_PARSE_UNKNOWN:
        return ASN1_dump_structure(out, data, len, indent, -1) > 0 ? 1 : 0;
    case X509V3_EXT_DUMP_UNKNOWN:
        return BIO_hex_dump_indent(out, data, len, indent) > 0 ? 1 : 0;
    default:
        return 1;
    }
}

// Frees a decoded value the way its method says.
void free_value(const X509V3_EXT_METHOD *method, void *value) {
    if (method->it != nullptr)
        ASN1_item_release(static_cast<ASN1_VALUE *>(value), method->it());
    else if (method->ext_free != nullptr)
        method->ext_free(value);
}

// Prints a decoded value by the first text form its method has; false when
// that form fails or there is none.
bool print_value(BIO *out, const X509V3_EXT_METHOD *method, void *value, int indent) {
    if (method->i2s != nullptr) {
        vnr::handle<char, free_text> text(method->i2s(method, value));
        if (!text) return false;
        BIO_printf(out, "%*s%s", indent, "", text.get());
        return true;
    }
    if (method->i2v != nullptr) {
        vnr::handle<VELNOR_SK, X509V3_conf_list_free> list(method->i2v(method, value, nullptr));
        if (!list) return false;
        X509V3_EXT_val_prn(out, list.get(), indent, method->ext_flags & X509V3_EXT_MULTILINE);
        return true;
    }
    if (method->i2r != nullptr) return method->i2r(method, value, out, indent) != 0;
    return false;
}

}  // namespace

extern "C" {

void X509V3_EXT_val_prn(BIO *out, const VELNOR_SK *val, int indent, int ml) {
    if (val == nullptr) return;
    const int n = VELNOR_sk_count(val);
    if (!ml || n == 0) {
        BIO_printf(out, "%*s", indent, "");
        if (n == 0) {
            BIO_puts(out, "<EMPTY>\n");
            return;
        }
    }
    for (int i = 0; i < n; i++) {
        if (ml) {
            if (i > 0) BIO_puts(out, "\n");
            BIO_printf(out, "%*s", indent, "");
        } else if (i > 0) {
            BIO_puts(out, ", ");
        }
        const auto *nval = static_cast<const CONF_VALUE *>(VELNOR_sk_get(val, i));
        if (nval->name == nullptr)
            BIO_puts(out, nval->value != nullptr ? nval->value : "");
        else if (nval->value == nullptr)
            BIO_puts(out, nval->name);
        else
            BIO_printf(out, "%s:%s", nval->name, nval->value);
    }
}

int X509V3_EXT_print(BIO *out, X509_EXTENSION *ext, unsigned long flag, int indent) {
    const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(ext);
    const unsigned char *bytes = data != nullptr ? ASN1_STRING_get_data(data) : nullptr;
    const int len = data != nullptr ? ASN1_STRING_get_length(data) : 0;
    const X509V3_EXT_METHOD *method = X509V3_EXT_get(ext);
    if (method == nullptr) return print_unknown(out, flag, bytes, len, indent, "<Not Supported>");
    const unsigned char *p = bytes;
    void *value = nullptr;
    if (method->it != nullptr)
        value = ASN1_item_decode(nullptr, &p, len, method->it());
    else if (method->d2i != nullptr)
        value = method->d2i(nullptr, &p, len);
    if (value == nullptr) return print_unknown(out, flag, bytes, len, indent, "<Parse Error>");
    vnr::scope_exit release([&] { free_value(method, value); });
    return print_value(out, method, value, indent) ? 1 : 0;
}

int X509V3_extensions_print(BIO *out, const char *title, const VELNOR_SK *exts, unsigned long flag, int indent) {
    if (VELNOR_sk_count(exts) <= 0) return 1;
    if (title != nullptr) {
        BIO_printf(out, "%*s%s:\n", indent, "", title);
        indent += 4;
    }
    for (int i = 0; i < VELNOR_sk_count(exts); i++) {
        auto *ext = static_cast<X509_EXTENSION *>(VELNOR_sk_get(exts, i));
        const ASN1_OBJECT *obj = X509_EXTENSION_get_object(ext);
        if (flag & X509_FLAG_EXTENSIONS_ONLY_KID) {
            const int nid = OBJ_object2nid(obj);
            if (nid != kNidSubjectKeyId && nid != kNidAuthorityKeyId) continue;
        }
        if (indent != 0 && BIO_printf(out, "%*s", indent, "") <= 0) return 0;
        i2a_ASN1_OBJECT(out, obj);
        if (BIO_printf(out, ": %s\n", X509_EXTENSION_get_critical(ext) ? "critical" : "") <= 0) return 0;
        if (!X509V3_EXT_print(out, ext, flag, indent + 4)) {
            BIO_printf(out, "%*s", indent + 4, "");
            ASN1_STRING_print_ascii(out, X509_EXTENSION_get_data(ext));
        }
        if (BIO_write(out, "\n", 1) <= 0) return 0;
    }
    return 1;
}

}  // extern "C"
