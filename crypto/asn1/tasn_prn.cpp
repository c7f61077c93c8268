// Printing any value as an indented tree by walking its item descriptor:
// one heading per field, named by the templates' field names, primitive
// values as text.  A print context selects what is shown.  Beside it, the
// scan context object (a callback and caller data).

#include "internal/asn1_item.h"
#include "internal/asn1_local.h"
#include "dravik/x509v3.h"

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/objects.h"
#include "dravik/stack.h"

#include "internal/mem.h"

#include <cstring>

// Renders a value as indented text through two walkers that call each other. The item walker
// switches on the descriptor's kind; the template walker resolves embedding and stacks, then hands
// each element back to the item walker. Leaves end in the primitive printer, which chooses a text
// form by universal type. Values travel as slots, meaning the address of the pointer to the value,
// and the same print context is passed down at every level. The walkers return 1 on success and 0
// on failure, and a 0 from a nested call ends the whole print.
struct ASN1_PCTX_st {
    uint32_t flags;
    uint32_t nm_flags;
    uint32_t cert_flags;
    uint32_t oid_flags;
    uint32_t str_flags;
};

struct ASN1_SCAN_CONTEXT_st {
    void *first;
    void *second;
    void *third;
    void *unused[6];
    ASN1_scan_callback *callback;
    void *app_data;
};

namespace {

// Stands in when the caller passes a null context. It shows absent fields, unlike a context fresh
// from ASN1_PRINT_CONTEXT_new, whose flags are all zero and which therefore skips them.
constexpr ASN1_PRINT_CONTEXT kDefaultContext = {ASN1_PRINT_SHOW_ABSENT, 0, 0, 0, 0};

// A result of zero counts as failure just like a negative one, so callers pass non-empty text.
// Text that may be empty goes through other calls.
bool puts_ok(BIO *out, const char *s) { return BIO_puts(out, s) > 0; }

// Declared ahead because asn1_item_print_node and this function recurse into each other.
int template_node(BIO *out, const ASN1_VALUE **fld, int indent, const ASN1_FIELD_TEMPLATE *tt,
                  const ASN1_PRINT_CONTEXT *pctx);

// BIT STRING and OCTET STRING: the unused bits, then a hex dump.
bool print_obstring(BIO *out, const ASN1_STRING *str, int indent) {
    if (str->type == V_ASN1_BIT_STRING) {
        // The low three bits of flags hold the count, so it is 0 to 7: flags of 0x0B print as 3
        // unused bits.
        if (BIO_printf(out, " (%ld unused bits)\n", static_cast<long>(str->flags & 0x7)) <= 0) return false;
    } else if (!puts_ok(out, "\n")) {
        return false;
    }
    // An empty string succeeds with no dump at all. Otherwise the dump sits two columns deeper
    // than the heading.
    return str->length <= 0 || BIO_hex_dump_indent(out, str->data, str->length, indent + 2) > 0;
}

bool print_integer(BIO *out, const ASN1_INTEGER *v) {
    // The decimal text is a heap string owned here; it is freed whether or not the write succeeds.
    char *s = i2s_ASN1_INTEGER(nullptr, v);
    if (s == nullptr) return false;
    const bool ok = puts_ok(out, s);
    VNR_free(s);
    return ok;
}

bool print_oid(BIO *out, const ASN1_OBJECT *oid) {
    const int nid = OBJ_object2nid(oid);
    const char *ln = nid != 0 ? OBJ_nid2longname(nid) : nullptr;
    char dotted[80];
    OBJ_obj2text(dotted, sizeof(dotted), oid, 1);
    return BIO_printf(out, "%s (%s)", ln != nullptr ? ln : "", dotted) > 0;
}

bool print_fsname(BIO *out, int indent, const char *fname, const char *sname, const ASN1_PRINT_CONTEXT *pctx) {
    return asn1_print_field_header(out, indent, fname, sname, pctx) != 0;
}

// A primitive value (or a multi-string or ANY).
int primitive_print(BIO *out, const ASN1_VALUE **fld, const ASN1_ITEM_DESC *it, int indent, const char *fname,
                    const char *sname, const ASN1_PRINT_CONTEXT *pctx) {
    if (!print_fsname(out, indent, fname, sname, pctx)) return 0;
    if (it->kind == ASN1_KIND_PRIMITIVE && it->handlers != nullptr) {
        const auto *pf = static_cast<const ASN1_PRIMITIVE_HANDLERS *>(it->handlers);
        // An item with its own print handler takes over everything after the heading, including
        // the line end, and its result is returned as it is.
        if (pf->print != nullptr) return pf->print(out, fld, it, indent, pctx);
    }
    long utype;
    bool show_type;
    if (it->kind == ASN1_KIND_MULTI_STRING) {
        // The sign marker is masked off the type so that a negative INTEGER or ENUMERATED still
        // matches its case below. The sign itself stays in the string's own type.
        utype = reinterpret_cast<const ASN1_STRING *>(*fld)->type & ~V_ASN1_NEG;
        show_type = (pctx->flags & ASN1_PRINT_SHOW_TYPE) != 0;
    } else if (it->utype == V_ASN1_ANY) {
        const auto *atype = reinterpret_cast<const ASN1_TYPE *>(*fld);
        utype = atype->type;
        // From here on the slot is the value member inside the ANY record, so the code below
        // treats it like the slot of an ordinary field. The type comes from the record, since the
        // item says no more than ANY.
        fld = const_cast<const ASN1_VALUE **>(&atype->value.asn1_value);
        show_type = !(pctx->flags & ASN1_PRINT_HIDE_ANY_TYPE);
    } else {
        utype = it->utype;
        show_type = (pctx->flags & ASN1_PRINT_SHOW_TYPE) != 0;
    }
    // NULL has no content to read, so it is finished before the type prefix and before the slot is
    // dereferenced.
    if (utype == V_ASN1_NULL) return puts_ok(out, "NULL\n") ? 1 : 0;
    if (show_type && (!puts_ok(out, ASN1_tag_name(static_cast<int>(utype))) || !puts_ok(out, ":"))) return 0;
    const auto *str = reinterpret_cast<const ASN1_STRING *>(*fld);
    bool ok;
    bool newline = true;
    switch (utype) {
    case V_ASN1_BOOLEAN: {
        // A BOOLEAN lives in the slot itself rather than behind a pointer, hence the read from fld
        // and not from *fld.
        int boolval = *reinterpret_cast<const int32_t *>(fld);
        // A value of -1 means not set, and the item's size supplies the default. With size 1 an
        // unset value prints TRUE, with size 0 FALSE, and with size -1 it stays unset and prints
        // BOOL ABSENT.
        if (boolval == -1) boolval = it->size;
        ok = puts_ok(out, boolval == -1 ? "BOOL ABSENT" : boolval == 0 ? "FALSE" : "TRUE");
        break;
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
        ok = print_integer(out, str);
        break;
    case V_ASN1_UTCTIME:
        ok = ASN1_UTCTIME_print_bio(out, str) != 0;
        break;
    case V_ASN1_GENERALIZEDTIME:
        ok = ASN1_GENERALIZEDTIME_print_bio(out, str) != 0;
        break;
    case V_ASN1_OBJECT:
        ok = print_oid(out, reinterpret_cast<const ASN1_OBJECT *>(*fld));
        break;
    case V_ASN1_OCTET_STRING:
    case V_ASN1_BIT_STRING:
        ok = print_obstring(out, str, indent);
        // The hex dump ends its own lines, so the shared line end below is skipped.
        newline = false;
        break;
    case V_ASN1_SEQUENCE:
    case V_ASN1_SET:
    case V_ASN1_OTHER:
        // These types keep their encoding in the string, which is parsed and dumped as a nested
        // structure on the lines below the heading.
        ok = puts_ok(out, "\n") && ASN1_dump_structure(out, str->data, str->length, indent, 0) > 0;
        newline = false;
        break;
    default:
        // Zero is accepted here because an empty string is a valid value that prints no
        // characters.
        ok = ASN1_STRING_print_with_flags(out, str, pctx->str_flags) >= 0;
        break;
    }
    if (!ok) return 0;
    if (newline && !puts_ok(out, "\n")) return 0;
    return 1;
}

}  // namespace

extern "C" {

// Writes the indentation and then "field (item): ", or one of the names alone if the other is null
// or hidden by a flag. With no name left it writes just the indentation and still succeeds, which
// is how unnamed stack elements get their indent.
int asn1_print_field_header(BIO *out, int indent, const char *fname, const char *sname,
                            const ASN1_PRINT_CONTEXT *pctx) {
    static constexpr char spaces[] = "                    ";  // 20
    constexpr int nspaces = 20;
    // Indents wider than the buffer go out in blocks of 20. An indent of 45 writes 20, 20 and then
    // 5; an indent of 40 writes 20 here and the last 20 below.
    while (indent > nspaces) {
        if (BIO_write(out, spaces, nspaces) != nspaces) return 0;
        indent -= nspaces;
    }
    if (indent > 0 && BIO_write(out, spaces, indent) != indent) return 0;
    if (pctx->flags & ASN1_PRINT_HIDE_ITEM_NAME) sname = nullptr;
    if (pctx->flags & ASN1_PRINT_HIDE_FIELD_NAME) fname = nullptr;
    if (sname == nullptr && fname == nullptr) return 1;
    if (fname != nullptr && !puts_ok(out, fname)) return 0;
    if (sname != nullptr) {
        if (fname != nullptr ? BIO_printf(out, " (%s)", sname) <= 0 : !puts_ok(out, sname)) return 0;
    }
    return BIO_write(out, ": ", 2) == 2 ? 1 : 0;
}

// Prints one value according to its item. A nonzero nohdr suppresses the heading for absent,
// extern and sequence values; primitives still call the heading code, which writes just the indent
// when both names are null.
int asn1_item_print_node(BIO *out, const ASN1_VALUE **fld, int indent, const ASN1_ITEM_DESC *it, const char *fname,
                         const char *sname, int nohdr, const ASN1_PRINT_CONTEXT *pctx) {
    ASN1_item_callback_fn *cb = vnr_asn1_item_output_callback(it);
    ASN1_PRINT_CALLBACK_ARG parg{out, indent, pctx};
    // A BOOLEAN is exempt from the null test because its slot holds the number itself, and FALSE
    // would look like a null pointer.
    if ((it->kind != ASN1_KIND_PRIMITIVE || it->utype != V_ASN1_BOOLEAN) && *fld == nullptr) {
        if (pctx->flags & ASN1_PRINT_SHOW_ABSENT) {
            if (!nohdr && !print_fsname(out, indent, fname, sname, pctx)) return 0;
            if (!puts_ok(out, "<ABSENT>\n")) return 0;
        }
        return 1;
    }
    switch (it->kind) {
    case ASN1_KIND_PRIMITIVE:
        // A primitive item with a template is a wrapper, such as SEQUENCE OF ANY. The template
        // walker takes it, with the template's field name replacing the names passed in.
        if (it->templates != nullptr) return template_node(out, fld, indent, it->templates, pctx);
        return primitive_print(out, fld, it, indent, fname, sname, pctx);
    case ASN1_KIND_MULTI_STRING:
        return primitive_print(out, fld, it, indent, fname, sname, pctx);
    case ASN1_KIND_EXTERN: {
        if (!nohdr && !print_fsname(out, indent, fname, sname, pctx)) return 0;
        const auto *ef = static_cast<const ASN1_EXTERN_HANDLERS *>(it->handlers);
        if (ef != nullptr && ef->print != nullptr) {
            // The handler returns 0 for failure, 2 to ask for a line end to be added, and any
            // other value when its output is complete.
            const int i = ef->print(out, fld, indent, "", pctx);
            if (i == 0) return 0;
            if (i == 2 && !puts_ok(out, "\n")) return 0;
            return 1;
        }
        if (sname != nullptr && BIO_printf(out, ":EXTERNAL TYPE %s\n", sname) <= 0) return 0;
        return 1;
    }
    case ASN1_KIND_CHOICE: {
        const int i = vnr_asn1_choice_get_const(fld, it);
        // A selector outside the template array, for instance -1, is reported in the output but
        // does not fail the print, so the rest of the tree still appears. The check must come
        // before the array is indexed.
        if (i < 0 || i >= it->tcount) {
            if (BIO_printf(out, "ERROR: selector [%d] invalid\n", i) <= 0) return 0;
            return 1;
        }
        const ASN1_FIELD_TEMPLATE *tt = it->templates + i;
        // A CHOICE adds no level of its own: the chosen field is printed at the same indent and
        // under its own name.
        return template_node(out, vnr_asn1_field_ptr_const(fld, tt), indent, tt, pctx);
    }
    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        if (!nohdr && !print_fsname(out, indent, fname, sname, pctx)) return 0;
        // The line end belongs to the heading. Stack elements arrive without names and go straight
        // to their fields.
        if (fname != nullptr || sname != nullptr) {
            if (!puts_ok(out, (pctx->flags & ASN1_PRINT_SHOW_BRACES) ? " {\n" : "\n")) return 0;
        }
        auto **slot = const_cast<ASN1_VALUE **>(fld);
        if (cb != nullptr) {
            // The callback may return 0 to fail or 2 to say it has printed the value itself. In
            // the latter case the fields, the closing brace and the PRINT_AFTER event are all
            // skipped.
            const int i = vnr_asn1_call_cb(cb, ASN1_EVENT_PRINT_BEFORE, slot, it, &parg);
            if (i == 0) return 0;
            if (i == 2) return 1;
        }
        for (int i = 0; i < it->tcount; i++) {
            // The template in force may depend on another field of the same record, so it is
            // resolved for this value before the field address is taken. No match fails the print.
            const ASN1_FIELD_TEMPLATE *seqtt = vnr_asn1_do_adb(reinterpret_cast<const ASN1_VALUE *>(*fld),
                                                               it->templates + i, 1);
            if (seqtt == nullptr) return 0;
            if (!template_node(out, vnr_asn1_field_ptr_const(fld, seqtt), indent + 2, seqtt, pctx)) return 0;
        }
        if ((pctx->flags & ASN1_PRINT_SHOW_BRACES) && BIO_printf(out, "%*s}\n", indent, "") < 0) return 0;
        if (cb != nullptr && vnr_asn1_call_cb(cb, ASN1_EVENT_PRINT_AFTER, slot, it, &parg) == 0) return 0;
        return 1;
    }
    default:
        BIO_printf(out, "Unprocessed type %d\n", it->kind);
        return 0;
    }
}

int asn1_template_print_node(BIO *out, const ASN1_VALUE **fld, int indent, const ASN1_FIELD_TEMPLATE *tt,
                             const ASN1_PRINT_CONTEXT *pctx) {
    return template_node(out, fld, indent, tt, pctx);
}

int ASN1_item_print_tree(BIO *out, const ASN1_VALUE *ifld, int indent, const ASN1_ITEM_DESC *it,
                         const ASN1_PRINT_CONTEXT *pctx) {
    if (pctx == nullptr) pctx = &kDefaultContext;
    const char *sname = (pctx->flags & ASN1_PRINT_HIDE_ITEM_NAME) ? nullptr : it->name;
    // The walker expects a slot, so the address of the local parameter serves as one for the root
    // value.
    return asn1_item_print_node(out, &ifld, indent, it, nullptr, sname, 0, pctx);
}

ASN1_PRINT_CONTEXT *ASN1_PRINT_CONTEXT_new(void) {
    return static_cast<ASN1_PRINT_CONTEXT *>(VNR_zalloc(sizeof(ASN1_PRINT_CONTEXT)));
}

void ASN1_PRINT_CONTEXT_free(ASN1_PRINT_CONTEXT *p) { VNR_free(p); }

unsigned long ASN1_PRINT_CONTEXT_get_flags(const ASN1_PRINT_CONTEXT *p) { return p->flags; }
// The context stores 32 bits, so on platforms with a wider unsigned long the upper bits are
// dropped: 0x100000001 is kept as 1.
void ASN1_PRINT_CONTEXT_set_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags) { p->flags = static_cast<uint32_t>(flags); }
unsigned long ASN1_PRINT_CONTEXT_get_name_flags(const ASN1_PRINT_CONTEXT *p) { return p->nm_flags; }
void ASN1_PRINT_CONTEXT_set_name_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags) {
    p->nm_flags = static_cast<uint32_t>(flags);
}
unsigned long ASN1_PRINT_CONTEXT_get_third_flags(const ASN1_PRINT_CONTEXT *p) { return p->cert_flags; }
void ASN1_PRINT_CONTEXT_set_third_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags) {
    p->cert_flags = static_cast<uint32_t>(flags);
}
unsigned long ASN1_PRINT_CONTEXT_get_fourth_flags(const ASN1_PRINT_CONTEXT *p) { return p->oid_flags; }
void ASN1_PRINT_CONTEXT_set_fourth_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags) {
    p->oid_flags = static_cast<uint32_t>(flags);
}
unsigned long ASN1_PRINT_CONTEXT_get_str_flags(const ASN1_PRINT_CONTEXT *p) { return p->str_flags; }
void ASN1_PRINT_CONTEXT_set_str_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags) {
    p->str_flags = static_cast<uint32_t>(flags);
}

ASN1_SCAN_CONTEXT *ASN1_SCAN_CONTEXT_new(ASN1_scan_callback *cb) {
    auto *p = static_cast<ASN1_SCAN_CONTEXT *>(VNR_zalloc(sizeof(ASN1_SCAN_CONTEXT)));
    if (p != nullptr) p->callback = cb;
    return p;
}

// Releases the context alone. The caller's data set through ASN1_SCAN_CONTEXT_set_app_data stays
// with the caller.
void ASN1_SCAN_CONTEXT_free(ASN1_SCAN_CONTEXT *p) { VNR_free(p); }
void *ASN1_SCAN_CONTEXT_get_first(const ASN1_SCAN_CONTEXT *p) { return p->first; }
void *ASN1_SCAN_CONTEXT_get_second(const ASN1_SCAN_CONTEXT *p) { return p->second; }
void *ASN1_SCAN_CONTEXT_get_third(const ASN1_SCAN_CONTEXT *p) { return p->third; }
void ASN1_SCAN_CONTEXT_set_app_data(ASN1_SCAN_CONTEXT *p, void *data) { p->app_data = data; }
void *ASN1_SCAN_CONTEXT_get_app_data(const ASN1_SCAN_CONTEXT *p) { return p->app_data; }

}  // extern "C"

namespace {

int template_node(BIO *out, const ASN1_VALUE **fld, int indent, const ASN1_FIELD_TEMPLATE *tt,
                  const ASN1_PRINT_CONTEXT *pctx) {
    const ASN1_ITEM_DESC *item = vnr_asn1_template_item(tt);
    const char *sname = (pctx->flags & ASN1_PRINT_SHOW_FIELD_ITEM) ? item->name : nullptr;
    const char *fname = (pctx->flags & ASN1_PRINT_HIDE_FIELD_NAME) ? nullptr : tt->field_name;
    const ASN1_VALUE *tmp;
    // Both the stack code and the item walker read through *fld, so the record's address is
    // wrapped in one more pointer. tmp is declared at function level because fld still points to
    // it in the final call.
    if (tt->flags & ASN1_FIELD_EMBEDDED) {
        // An embedded field is the record itself, reached through a slot.
        tmp = reinterpret_cast<const ASN1_VALUE *>(fld);
        fld = &tmp;
    }
    if (tt->flags & ASN1_FIELD_SK_MASK) {
        const auto *stack = reinterpret_cast<const VELNOR_SK *>(*fld);
        if (fname != nullptr) {
            if (pctx->flags & ASN1_PRINT_SHOW_SET_OF) {
                const char *tname = (tt->flags & ASN1_FIELD_SET_OF) ? "SET" : "SEQUENCE";
                if (BIO_printf(out, "%*s%s OF %s {\n", indent, "", tname, tt->field_name) <= 0) return 0;
            } else if (BIO_printf(out, "%*s%s:\n", indent, "", fname) <= 0) {
                return 0;
            }
        }
        const int n = stack != nullptr ? VELNOR_sk_count(stack) : 0;
        for (int i = 0; i < n; i++) {
            if (i > 0 && !puts_ok(out, "\n")) return 0;
            const auto *skitem = static_cast<const ASN1_VALUE *>(VELNOR_sk_get(stack, i));
            // Elements have no names of their own, so both are null and nohdr is set; the field's
            // heading above covers them all.
            if (!asn1_item_print_node(out, &skitem, indent + 2, item, nullptr, nullptr, 1, pctx)) return 0;
        }
        // A null stack and a stack with no elements are told apart in the output as ABSENT and
        // EMPTY.
        if (n == 0 && BIO_printf(out, "%*s<%s>\n", indent + 2, "", stack == nullptr ? "ABSENT" : "EMPTY") <= 0)
            return 0;
        if ((pctx->flags & ASN1_PRINT_SHOW_BRACES) && BIO_printf(out, "%*s}\n", indent, "") <= 0) return 0;
        return 1;
    }
    return asn1_item_print_node(out, fld, indent, item, fname, sname, 0, pctx);
}

}  // namespace
