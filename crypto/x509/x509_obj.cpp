// The text forms of distinguished names: the one-line form
// ("/C=DE/O=Example/CN=a+OU=b", '/' and '+' inside values escaped, other
// bytes outside 0x20-0x7E as \xHH), its ", "-separated reformatting, and
// the flagged name printer (separators, field-name forms, order,
// indentation and alignment over the string printer of dravik/asn1.h).
//
// Variable time: names are public data.

#include "internal/x509_name.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/x509err.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/str.h"

#include <cstring>

namespace {

// The one-line form gives up on a value, or a text, longer than 1 MiB.
constexpr int kOnelineMax = 1024 * 1024;

// Which bytes of a value are shown: every byte, except in a GeneralString
// whose length is a multiple of four and whose bytes 0, 1 and 2 of every
// group of four are zero (a UCS-4 text of Latin characters), where only the
// last byte of each group is.
void shown_bytes(const ASN1_STRING *v, bool show[4]) {
    show[0] = show[1] = show[2] = show[3] = true;
    if (v->type != V_ASN1_GENERALSTRING || v->length % 4 != 0) return;
    bool nonzero[4] = {false, false, false, false};
    for (int j = 0; j < v->length; ++j)
        if (v->data[j] != 0) nonzero[j & 3] = true;
    if (nonzero[0] || nonzero[1] || nonzero[2]) return;
    show[0] = show[1] = show[2] = false;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Writes all n bytes, or (with no transport) only counts them.
bool put(BIO *out, const char *s, int n) { return out == nullptr || n == 0 || BIO_write(out, s, n) == n; }

bool pad(BIO *out, int n) {
    for (int i = 0; i < n; ++i)
        if (!put(out, " ", 1)) return false;
    return true;
}

void free_text(char *s) { VNR_free(s); }

}  // namespace

extern "C" {

char *X509_NAME_oneline(const X509_NAME *a, char *buf, int len) {
    vnr::handle<BUF_MEM, BUF_MEM_destroy> b;
    if (buf == nullptr) {
        b.reset(BUF_MEM_create());
        if (!b || !BUF_MEM_grow(b.get(), 200)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BUF_LIB, nullptr);
        b->data[0] = '\0';
        len = 200;
    } else if (len <= 0) {
        return nullptr;
    }
    // Hands the growable buffer's bytes to the caller.
    auto result = [&]() -> char * {
        if (!b) return buf;
        char *s = b->data;
        b->data = nullptr;
        return s;
    };
    if (a == nullptr) {
        char *out = b ? b->data : buf;
        std::strncpy(out, "NO X509_NAME", static_cast<size_t>(len));
        out[len - 1] = '\0';
        return result();
    }
    if (!b) buf[0] = '\0';
    len--;  // room for the NUL
    int l = 0;
    int32_t prev_set = -1;
    const int n = VELNOR_sk_count(a->entries);
    for (int i = 0; i < n; ++i) {
        const auto *ne = static_cast<const X509_NAME_ENTRY *>(VELNOR_sk_get(a->entries, i));
        char tmp[80];
        const int nid = OBJ_object2nid(ne->object);
        const char *s = nid != 0 ? OBJ_nid2shortname(nid) : nullptr;
        if (s == nullptr) {
            if (ASN1_OBJECT_to_text(tmp, sizeof tmp, ne->object) < 0) tmp[0] = '\0';
            s = tmp;
        }
        const int l1 = static_cast<int>(std::strlen(s));
        const ASN1_STRING *v = ne->value;
        if (v->length > kOnelineMax) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_NAME_TOO_LONG, nullptr);
        bool show[4];
        shown_bytes(v, show);
        int l2 = 0;
        for (int j = 0; j < v->length; ++j) {
            if (!show[j & 3]) continue;
            const unsigned char c = v->data[j];
            l2 += (c < ' ' || c > '~') ? 4 : (c == '/' || c == '+') ? 2 : 1;
        }
        const int lold = l;
        // Each term is at most 1 MiB plus a short type name: no overflow.
        l += 1 + l1 + 1 + l2;
        if (l > kOnelineMax) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_NAME_TOO_LONG, nullptr);
        char *p;
        if (b) {
            if (!BUF_MEM_grow(b.get(), static_cast<size_t>(l) + 1))
                VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BUF_LIB, nullptr);
            p = b->data + lold;
        } else if (l > len) {
            break;
        } else {
            p = buf + lold;
        }
        *p++ = prev_set == ne->set ? '+' : '/';
        prev_set = ne->set;
        std::memcpy(p, s, static_cast<size_t>(l1));
        p += l1;
        *p++ = '=';
        for (int j = 0; j < v->length; ++j) {
            if (!show[j & 3]) continue;
            const unsigned char c = v->data[j];
            if (c < ' ' || c > '~') {
                *p++ = '\\';
                *p++ = 'x';
                *p++ = vnr_hex_upper[c >> 4];
                *p++ = vnr_hex_upper[c & 15];
            } else {
                if (c == '/' || c == '+') *p++ = '\\';
                *p++ = static_cast<char>(c);
            }
        }
        *p = '\0';
    }
    return result();
}

int X509_NAME_print(BIO *bp, const X509_NAME *name, int) {
    vnr::handle<char, free_text> text(X509_NAME_oneline(name, nullptr, 0));
    if (!text) return 0;
    if (text.get()[0] == '\0') return 1;
    // Items end at the end of the text or at a '/' that starts "X=" or "XY=".
    const char *c = text.get() + 1;
    for (const char *s = c;; ++s) {
        const bool end = *s == '\0';
        const bool boundary = *s == '/' && is_upper(s[1]) && (s[2] == '=' || (is_upper(s[2]) && s[3] == '='));
        if (end || boundary) {
            const int i = static_cast<int>(s - c);
            if (BIO_write(bp, c, i) != i) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BUF_LIB, 0);
            c = s + 1;
            if (!end && BIO_write(bp, ", ", 2) != 2) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_BUF_LIB, 0);
        }
        if (end) break;
    }
    return 1;
}

int X509_NAME_print_with_flags(BIO *out, const X509_NAME *nm, int indent, unsigned long flags) {
    if (flags == 0) return X509_NAME_print(out, nm, indent);
    if (indent < 0) indent = 0;
    const char *sep_dn;
    const char *sep_mv;
    int cont_indent = 0;
    switch (flags & NAMEPRINT_SEP_MASK) {
    case NAMEPRINT_SEP_MULTILINE:
        sep_dn = "\n";
        sep_mv = " + ";
        cont_indent = indent;
        break;
    case NAMEPRINT_SEP_COMMA_PLUS:
        sep_dn = ",";
        sep_mv = "+";
        break;
    case NAMEPRINT_SEP_CPLUS_SPC:
        sep_dn = ", ";
        sep_mv = " + ";
        break;
    case NAMEPRINT_SEP_SPLUS_SPC:
        sep_dn = "; ";
        sep_mv = " + ";
        break;
    default:
        return -1;
    }
    if (!pad(out, indent)) return -1;
    long outlen = indent;
    const int dn_len = static_cast<int>(std::strlen(sep_dn));
    const int mv_len = static_cast<int>(std::strlen(sep_mv));
    const char *eq = (flags & NAMEPRINT_SPC_EQ) ? " = " : "=";
    const int eq_len = static_cast<int>(std::strlen(eq));
    const unsigned long fn_opt = flags & NAMEPRINT_FN_MASK;
    const int cnt = X509_NAME_entry_count(nm);
    int32_t prev = -1;
    for (int i = 0; i < cnt; ++i) {
        const X509_NAME_ENTRY *ent = X509_NAME_get_entry(nm, (flags & NAMEPRINT_DN_REV) ? cnt - i - 1 : i);
        if (prev != -1) {
            if (prev == ent->set) {
                if (!put(out, sep_mv, mv_len)) return -1;
                outlen += mv_len;
            } else {
                if (!put(out, sep_dn, dn_len) || !pad(out, cont_indent)) return -1;
                outlen += dn_len + cont_indent;
            }
        }
        prev = ent->set;
        const int nid = OBJ_object2nid(ent->object);
        if (fn_opt != NAMEPRINT_FN_NONE) {
            char objtmp[80];
            const char *objbuf;
            int fld_len = 0;
            if (fn_opt == NAMEPRINT_FN_OID || nid == 0) {
                if (OBJ_obj2text(objtmp, sizeof objtmp, ent->object, 1) < 0) objtmp[0] = '\0';
                objbuf = objtmp;
            } else if (fn_opt == NAMEPRINT_FN_SN) {
                fld_len = 10;
                objbuf = OBJ_nid2shortname(nid);
            } else {
                fld_len = 25;
                objbuf = OBJ_nid2longname(nid);
            }
            if (objbuf == nullptr) objbuf = "";
            const int objlen = static_cast<int>(std::strlen(objbuf));
            if (!put(out, objbuf, objlen)) return -1;
            if (objlen < fld_len && (flags & NAMEPRINT_FN_ALIGN)) {
                if (!pad(out, fld_len - objlen)) return -1;
                outlen += fld_len - objlen;
            }
            if (!put(out, eq, eq_len)) return -1;
            outlen += objlen + eq_len;
        }
        const unsigned long orflags =
            (nid == 0 && (flags & NAMEPRINT_DUMP_UNKNOWN_FIELDS)) ? STRPRINT_DUMP_ALL : 0;
        const int len = ASN1_STRING_print_with_flags(out, ent->value, flags | orflags);
        if (len < 0) return -1;
        outlen += len;
        if (outlen > INT32_MAX) return -1;
    }
    return static_cast<int>(outlen);
}

}  // extern "C"
