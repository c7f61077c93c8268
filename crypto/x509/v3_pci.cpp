// Proxy certificate information (RFC 3820 3.8): the proxyCertInfo items,
// the printer and the free-form configuration reader of the extension.
//
// The reader takes name:value entries ("language", "pathlen", "policy") or
// "@section" names whose entries are read in turn; a policy value starts
// with "hex:", "file:" or "text:", and the entries' bytes are joined in
// order.

#include "dravik/x509_proxy.h"

#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/crypto_str.h"
#include "dravik/objects.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3err.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509v3_types.h"

#include <climits>
#include <cstring>

extern "C" {

// Declares the DER templates for the proxyCertInfo extension, then the two callbacks that print it
// and build it from configuration text. r2i_pci splits the text into entries and hands them, or
// the entries of a named section, to process_pci_value. That function fills three slots held in
// pci_parts, and a null slot means the item has not been given yet. Policy bytes from successive
// entries gather in one string through append_policy. Once the whole input is read and the
// language rules hold, ownership of the slots moves into the new extension object; until then
// pci_parts frees them on any failure.
VNR_ASN1_SEQUENCE(PROXY_POLICY) = {
    VNR_ASN1_FIELD(PROXY_POLICY, policyLanguage, ASN1_OBJECT),
    VNR_ASN1_FIELD_OPT(PROXY_POLICY, policy, ASN1_OCTET_STRING),
};
VNR_ASN1_SEQUENCE_END(PROXY_POLICY)

VNR_ASN1_ITEM_FUNCS(PROXY_POLICY, PROXY_POLICY)

VNR_ASN1_SEQUENCE(PROXY_CERT_INFO_EXTENSION) = {
    VNR_ASN1_FIELD_OPT(PROXY_CERT_INFO_EXTENSION, pcPathLengthConstraint, ASN1_INTEGER),
    VNR_ASN1_FIELD(PROXY_CERT_INFO_EXTENSION, proxyPolicy, PROXY_POLICY),
};
// Neither field has a context tag. A missing path length is recognised because the next element is
// then a SEQUENCE instead of an INTEGER.
VNR_ASN1_SEQUENCE_END(PROXY_CERT_INFO_EXTENSION)

VNR_ASN1_ITEM_FUNCS(PROXY_CERT_INFO_EXTENSION, PROXY_CERT_INFO_EXTENSION)

}  // extern "C"

namespace {

// Policy languages (RFC 3820 3.8.1) that carry no policy.
constexpr int kNidPplInheritAll = 665;
constexpr int kNidPplIndependent = 667;
// Bounds one read and the stack buffer, not the size of the policy.
constexpr int kFileChunk = 2048;

void free_bytes(unsigned char *p) { VNR_free(p); }

// Keeps null pointers away from the %s conversions in the error texts, where they would be
// undefined behaviour.
const char *or_null(const char *s) { return s != nullptr ? s : "<NULL>"; }

// Appends n bytes to the policy, keeping one zero byte after the data that
// its length does not count.  When growing fails the data are dropped.
bool append_policy(ASN1_OCTET_STRING *policy, const unsigned char *bytes, size_t n) {
    const size_t old = size_t(policy->length);
    // The size test runs first, so the cast to int cannot overflow. The largest total accepted is
    // INT_MAX - 1, which leaves room for the extra zero byte: with 10 bytes held, n may be at most
    // INT_MAX - 11. The null source asks for a resize only, and the append relies on the earlier
    // bytes staying in place.
    if (n > size_t(INT_MAX) - 1 - old || !ASN1_STRING_set(policy, nullptr, int(old + n))) {
        VNR_free(policy->data);
        // The string object still belongs to the caller, who frees it later, so it must not keep a
        // pointer to the released buffer.
        policy->data = nullptr;
        policy->length = 0;
        return false;
    }
    if (n > 0) std::memcpy(policy->data + old, bytes, n);
    policy->data[old + n] = '\0';
    return true;
}

// The policy bytes of one "policy" value; false on any failure, with its
// reason raised (the caller's function names it).
bool read_policy_file(ASN1_OCTET_STRING *policy, const char *name, const char *func) {
    vnr::handle<BIO, BIO_free_all> b(BIO_new_file(name, "r"));
    if (!b) {
        VNR_RAISE_IN(func, ERR_LIB_X509V3, ERR_R_BIO_LIB);
        return false;
    }
    unsigned char buf[kFileChunk];
    bool any = false;
    int n;
    // A zero return is the end of the file only when the retry flag is clear; otherwise the read
    // is tried again. A negative return ends the loop and is reported below. With full reads, a
    // 5000-byte file arrives as 2048, 2048 and 904 bytes.
    while ((n = BIO_read(b.get(), buf, kFileChunk)) > 0 || (n == 0 && BIO_test_flags(b.get(), BIO_FLAGS_SHOULD_RETRY))) {
        if (n == 0) continue;
        if (!append_policy(policy, buf, size_t(n))) return false;
        any = true;
    }
    if (n < 0) {
        VNR_RAISE_IN(func, ERR_LIB_X509V3, ERR_R_BIO_LIB);
        return false;
    }
    // A file that gave no bytes sets no policy.
    if (!any) VNR_RAISE_IN(func, ERR_LIB_X509V3, X509V3_R_INVALID_PROXY_POLICY_SETTING);
    return any;
}

}  // namespace

extern "C" {

// One name:value entry of the proxyCertInfo text: 1, or 0 with the reason
// raised.
static int process_pci_value(const CONF_VALUE *val, ASN1_OBJECT **language, ASN1_INTEGER **pathlen,
                             ASN1_OCTET_STRING **policy) {
    if (std::strcmp(val->name, "language") == 0) {
        // The slots outlive a single entry, so a repeat is caught even when one language stands in
        // the main list and the other in a section. Overwriting the slot would also leak the first
        // object.
        if (*language != nullptr) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_POLICY_LANGUAGE_ALREADY_DEFINED, "section:%s,name:%s,value:%s",
                           or_null(val->section), val->name, or_null(val->value));
            return 0;
        }
        if ((*language = OBJ_txt2obj(val->value, 0)) == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "section:%s,name:%s,value:%s",
                           or_null(val->section), val->name, or_null(val->value));
            return 0;
        }
        return 1;
    }
    if (std::strcmp(val->name, "pathlen") == 0) {
        if (*pathlen != nullptr) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_POLICY_PATH_LENGTH_ALREADY_DEFINED,
                           "section:%s,name:%s,value:%s", or_null(val->section), val->name, or_null(val->value));
            return 0;
        }
        if (!X509V3_get_value_int(val, pathlen)) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_POLICY_PATH_LENGTH, "section:%s,name:%s,value:%s",
                           or_null(val->section), val->name, or_null(val->value));
            return 0;
        }
        return 1;
    }
    if (std::strcmp(val->name, "policy") != 0) return 1;  // other names are ignored

    // Separates a string created here from one that earlier entries began. The latter stays in the
    // caller's slot on failure and is freed with the other parts.
    bool made = false;
    if (*policy == nullptr) {
        if ((*policy = ASN1_OCTET_STRING_new()) == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, 0);
        made = true;
    }
    // A policy this entry created goes again when the entry fails.
    auto fail = [&] {
        if (made) {
            ASN1_OCTET_STRING_free(*policy);
            *policy = nullptr;
        }
        return 0;
    };
    const char *v = val->value;
    // Each branch appends, so "hex:0102" followed by "text:AB" gives the four bytes 01 02 41 42.
    if (std::strncmp(v, "hex:", 4) == 0) {
        long len = 0;
        vnr::handle<unsigned char, free_bytes> bytes(VELNOR_hex_to_buffer(v + 4, &len));
        if (!bytes || !append_policy(*policy, bytes.get(), size_t(len))) return fail();
    } else if (std::strncmp(v, "file:", 5) == 0) {
        // __func__ is passed so that errors raised in the helper carry this function's name.
        if (!read_policy_file(*policy, v + 5, __func__)) return fail();
    } else if (std::strncmp(v, "text:", 5) == 0) {
        const char *text = v + 5;
        // An empty "text:" succeeds and leaves a policy of length zero that is present, unlike an
        // empty file, which is an error.
        if (!append_policy(*policy, reinterpret_cast<const unsigned char *>(text), std::strlen(text))) return fail();
    } else {
        VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INCORRECT_POLICY_SYNTAX_TAG, "section:%s,name:%s,value:%s",
                       or_null(val->section), val->name, or_null(v));
        return fail();
    }
    return 1;
}

}  // extern "C"

namespace {

// What the reader builds, freed together unless handed over.
struct pci_parts {
    ASN1_OBJECT *language = nullptr;
    ASN1_INTEGER *pathlen = nullptr;
    ASN1_OCTET_STRING *policy = nullptr;
    // Runs on every return from r2i_pci, so a member that has been handed over must be null by
    // then or it would be freed twice.
    ~pci_parts() {
        ASN1_OBJECT_free(language);
        ASN1_INTEGER_free(pathlen);
        ASN1_OCTET_STRING_free(policy);
    }
};

int i2r_PROXY_CERT_INFO_EXTENSION(const X509V3_EXT_METHOD *, const PROXY_CERT_INFO_EXTENSION *pci, BIO *out,
                                  int indent) {
    BIO_printf(out, "%*sPath Length Constraint: ", indent, "");
    if (pci->pcPathLengthConstraint != nullptr)
        i2a_ASN1_INTEGER(out, pci->pcPathLengthConstraint);
    else
        BIO_printf(out, "infinite");
    BIO_puts(out, "\n");
    BIO_printf(out, "%*sPolicy Language: ", indent, "");
    i2a_ASN1_OBJECT(out, pci->proxyPolicy->policyLanguage);
    const ASN1_OCTET_STRING *policy = pci->proxyPolicy->policy;
    // The newline comes before the policy text, so without a policy the output ends right after
    // the language.
    if (policy != nullptr && policy->data != nullptr)
        BIO_printf(out, "\n%*sPolicy Text: %.*s", indent, "", int(policy->length), policy->data);
    return 1;
}

// Returns a new extension object owned by the caller, or null on failure.
void *r2i_pci(const X509V3_EXT_METHOD *, X509V3_CTX *ctx, const char *value) {
    vnr::handle<VELNOR_SK, X509V3_conf_list_free> vals(X509V3_parse_list(value));
    if (!vals) return nullptr;
    pci_parts parts;
    for (int i = 0; i < VELNOR_sk_count(vals.get()); i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(VELNOR_sk_get(vals.get(), i));
        // Only "@section" entries may lack a value. The name is tested for null before its first
        // character is read.
        if (cnf->name == nullptr || (cnf->name[0] != '@' && cnf->value == nullptr)) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_PROXY_POLICY_SETTING, "section:%s,name:%s,value:%s",
                           or_null(cnf->section), or_null(cnf->name), or_null(cnf->value));
            return nullptr;
        }
        if (cnf->name[0] != '@') {
            if (!process_pci_value(cnf, &parts.language, &parts.pathlen, &parts.policy)) return nullptr;
            continue;
        }
        // Expansion goes one level deep: an "@name" entry inside a section reaches
        // process_pci_value, which ignores it as an unknown name.
        VELNOR_SK *sect = X509V3_get_section(ctx, cnf->name + 1);
        if (sect == nullptr) {
            VNR_RAISE_DATA(ERR_LIB_X509V3, X509V3_R_INVALID_SECTION, "section:%s,name:%s,value:%s",
                           or_null(cnf->section), cnf->name, or_null(cnf->value));
            return nullptr;
        }
        // A failure is noted instead of returned at once, so that the section is released first.
        bool ok = true;
        for (int j = 0; ok && j < VELNOR_sk_count(sect); j++)
            ok = process_pci_value(static_cast<const CONF_VALUE *>(VELNOR_sk_get(sect, j)), &parts.language,
                                   &parts.pathlen, &parts.policy) != 0;
        X509V3_section_free(ctx, sect);
        if (!ok) return nullptr;
    }
    if (parts.language == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_NO_PROXY_CERT_POLICY_LANGUAGE_DEFINED, nullptr);
    const int nid = OBJ_object2nid(parts.language);
    // The test is for presence, not length, so even an empty "text:" policy is refused with these
    // languages.
    if ((nid == kNidPplInheritAll || nid == kNidPplIndependent) && parts.policy != nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_POLICY_WHEN_PROXY_LANGUAGE_REQUIRES_NO_POLICY, nullptr);

    vnr::handle<PROXY_CERT_INFO_EXTENSION, PROXY_CERT_INFO_EXTENSION_free> pci(PROXY_CERT_INFO_EXTENSION_new());
    if (!pci) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    // The new object may already hold a default language, which would leak if it were simply
    // overwritten.
    ASN1_OBJECT_free(pci->proxyPolicy->policyLanguage);
    pci->proxyPolicy->policyLanguage = parts.language;
    parts.language = nullptr;
    pci->proxyPolicy->policy = parts.policy;
    parts.policy = nullptr;
    // Null here means no limit was given, which the printer shows as "infinite". No step after the
    // allocation can fail, so the handover is never left half done.
    pci->pcPathLengthConstraint = parts.pathlen;
    parts.pathlen = nullptr;
    return pci.release();
}

}  // namespace

// proxyCertInfo (RFC 3820 3.8).
const X509V3_EXT_METHOD vnr_v3_pci =
    vnr::v3_row(663, 0, PROXY_CERT_INFO_EXTENSION_item,
                {.i2r = vnr::v3_i2r<i2r_PROXY_CERT_INFO_EXTENSION>, .r2i = r2i_pci});
