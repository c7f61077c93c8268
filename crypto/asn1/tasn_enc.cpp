// The DER encoder: walks the item descriptor and measures (no output) or
// writes (output cursor) the encoding of a value.  SET OF elements are
// written in DER order, cached encodings of received SEQUENCEs are reused,
// and the streaming form writes indefinite lengths where the descriptors
// allow them.

#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The callback interface takes a mutable slot while the encoder works on const values; this cast
// joins the two, so a callback that gets the result can change the value being encoded.
ASN1_VALUE **unconst(const ASN1_VALUE **slot) {
    return const_cast<ASN1_VALUE **>(slot);
}

// Compares the common prefix as unsigned bytes and falls back on length, so that a prefix sorts
// first: 01 02 against 01 02 03 compares two equal bytes and yields 2 - 3 = -1.
int der_order(const void *a, const void *b) {
    const auto *d1 = static_cast<const ASN1_SORT_ENTRY *>(a);
    const auto *d2 = static_cast<const ASN1_SORT_ENTRY *>(b);
    int cmplen = d1->length < d2->length ? d1->length : d2->length;
    int i = cmplen > 0 ? memcmp(d1->data, d2->data, static_cast<size_t>(cmplen)) : 0;
    if (i) return i;
    return d1->length - d2->length;
}

// Writes the elements of a SET OF or SEQUENCE OF; sorted into DER order when
// do_sort is set, and the stack reordered to match when it is 2.
bool set_seq_out(VELNOR_SK *sk, unsigned char **out, int skcontlen, const ASN1_ITEM_DESC *item, int do_sort,
                 int iclass) {
    const int n = VELNOR_sk_count(sk);
    // With fewer than two elements there is nothing to order, so they go straight to the output
    // without scratch memory, as SEQUENCE OF elements do.
    if (!do_sort || n < 2) {
        for (int i = 0; i < n; ++i) {
            const auto *skitem = static_cast<const ASN1_VALUE *>(VELNOR_sk_get(sk, i));
            ASN1_item_ex_i2d(&skitem, out, item, -1, iclass);
        }
        return true;
    }
    auto *derlst = static_cast<ASN1_SORT_ENTRY *>(VNR_alloc(static_cast<size_t>(n) * sizeof(ASN1_SORT_ENTRY)));
    // Empty content still asks for one byte, because a null result is read as a failed allocation
    // below.
    auto *tmpdat = static_cast<unsigned char *>(VNR_alloc(skcontlen > 0 ? static_cast<size_t>(skcontlen) : 1));
    if (!derlst || !tmpdat) {
        VNR_free(derlst);
        VNR_free(tmpdat);
        return false;
    }
    // The encoder advances p, so the elements lie back to back in the scratch buffer and each
    // entry records where its own encoding starts.
    unsigned char *p = tmpdat;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        const auto *skitem = static_cast<const ASN1_VALUE *>(VELNOR_sk_get(sk, i));
        // The scratch buffer holds exactly the measured content: an element
        // that would no longer fit is refused rather than written past it.
        int l = ASN1_item_ex_i2d(&skitem, nullptr, item, -1, iclass);
        // With 7 bytes measured and 3 already used, an element of 5 is refused because only 4
        // remain.
        if (l < 0 || l > skcontlen - static_cast<int>(p - tmpdat)) {
            ok = false;
            break;
        }
        derlst[i].data = p;
        derlst[i].length = ASN1_item_ex_i2d(&skitem, &p, item, -1, iclass);
        derlst[i].field = const_cast<ASN1_VALUE *>(skitem);
    }
    if (ok) {
        // Only the entries move; their data pointers stay valid because the scratch buffer keeps
        // its place until the copy below is done.
        qsort(derlst, static_cast<size_t>(n), sizeof(ASN1_SORT_ENTRY), der_order);
        unsigned char *o = *out;
        for (int i = 0; i < n; ++i) {
            if (derlst[i].length > 0) memcpy(o, derlst[i].data, static_cast<size_t>(derlst[i].length));
            o += derlst[i].length;
        }
        *out = o;
        // Happens only after a successful sort, so a failure leaves the stack in its old order.
        // The entries hold the element pointers themselves, so nothing is duplicated or released
        // here.
        if (do_sort == 2)
            for (int i = 0; i < n; ++i) VELNOR_sk_set(sk, i, derlst[i].field);
    }
    VNR_free(derlst);
    VNR_free(tmpdat);
    return ok;
}

// Returns the full size with header, 0 for an absent value and -1 for an error. The content is
// measured first because the header has to state its length; the same content function is then
// called again to write.
int primitive_encode(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM_DESC *item, int tag, int aclass) {
    int utype = item->utype;
    // utype goes in as the declared type and may come back as the actual one, which is how a
    // multi-string or ANY value gets the tag of what it holds.
    int len = asn1_primitive_content(pval, nullptr, &utype, item);
    // SEQUENCE, SET and foreign values hold their whole encoding.
    const bool usetag = !(utype == V_ASN1_SEQUENCE || utype == V_ASN1_SET || utype == ASN1_TAG_OTHER);
    if (len == -1) return 0;
    int ndef = 0;
    // -2 marks a streamed string: it has no length yet, so it is written as a constructed,
    // indefinite-length value with no content.
    if (len == -2) {
        ndef = 2;
        len = 0;
    }
    if (len < 0) return -1;
    // Without an implicit tag from the caller, the universal number of the type itself is used.
    if (tag == -1) tag = utype;
    if (usetag && tag < 0) {
        // A value whose type was never set has no tag to be written with.
        VNR_RAISE(ERR_LIB_ASN1, ASN1_R_WRONG_TAG);
        vnr_asn1_error_type_data(item);
        return -1;
    }
    // An INTEGER with one content octet measures 3 here: tag, length and content.
    int total = usetag ? ASN1_encoded_size(ndef, len, tag) : len;
    if (total < 0) return -1;
    if (out) {
        if (usetag) ASN1_write_header(out, ndef, len, tag, aclass);
        // The header has moved *out to the start of the content. The content function gets the
        // cursor by value, so it has to be advanced here: by len, or by the end-of-contents marker
        // for a streamed string.
        asn1_primitive_content(pval, *out, &utype, item);
        if (ndef)
            ASN1_write_end_of_contents(out);
        else
            *out += len;
    }
    return total;
}

}  // namespace

// Produces the content octets without a header. Returns their count, -1 when the value is absent
// or equals its default, and -2 for a streamed string. A null cout only measures, and both calls
// must see the same value because the caller sizes its output from the first.
int asn1_primitive_content(const ASN1_VALUE **pval, unsigned char *cout, int *putype, const ASN1_ITEM_DESC *item) {
    if (item->kind == ASN1_KIND_PRIMITIVE && item->handlers) {
        const auto *pf = static_cast<const ASN1_PRIMITIVE_HANDLERS *>(item->handlers);
        if (pf->to_content) return pf->to_content(pval, cout, putype, item);
    }
    // A BOOLEAN lives in the slot itself, so a zero there means FALSE and must not be taken for a
    // missing pointer.
    if ((item->kind != ASN1_KIND_PRIMITIVE || item->utype != V_ASN1_BOOLEAN) && !*pval) return -1;
    int utype;
    // A multi-string item allows several string types, so the type is read from the string and
    // reported back for the tag.
    if (item->kind == ASN1_KIND_MULTI_STRING) {
        utype = reinterpret_cast<const ASN1_STRING *>(*pval)->type;
        *putype = utype;
    } else if (item->utype == V_ASN1_ANY) {
        const auto *typ = reinterpret_cast<const ASN1_TYPE *>(*pval);
        utype = typ->type;
        *putype = utype;
        // From here on pval points at the value inside the ASN1_TYPE, so the switch below handles
        // ANY and plain values alike.
        pval = const_cast<const ASN1_VALUE **>(&typ->value.asn1_value);
        // NULL has no value and BOOLEAN keeps its value in the slot itself;
        // every other type without a value is absent.
        if (utype != V_ASN1_NULL && utype != V_ASN1_BOOLEAN && !*pval) return -1;
    } else {
        utype = *putype;
    }
    const unsigned char *cont;
    // Declared outside the switch because cont may point at it until the copy at the end.
    unsigned char c;
    int len;
    switch (utype) {
    case V_ASN1_OBJECT: {
        const auto *otmp = reinterpret_cast<const ASN1_OBJECT *>(*pval);
        cont = otmp->data;
        len = otmp->length;
        // An object identifier without octets has no valid encoding, so it counts as absent.
        if (!cont || len <= 0) return -1;
        break;
    }
    case V_ASN1_NULL:
        cont = nullptr;
        len = 0;
        break;
    case V_ASN1_BOOLEAN: {
        int32_t tbool = *reinterpret_cast<const int32_t *>(pval);
        // -1 is the unset state of a BOOLEAN, apart from 0 for FALSE and nonzero for TRUE.
        if (tbool == -1) return -1;
        // item->size holds the default: a positive size drops TRUE, 0 drops FALSE, and a negative
        // size keeps both. ANY has no default, so its BOOLEAN is written whatever its value.
        if (item->utype != V_ASN1_ANY) {
            // DEFAULT TRUE and DEFAULT FALSE values are left out.
            if (tbool && item->size > 0) return -1;
            if (!tbool && !item->size) return -1;
        }
        c = static_cast<unsigned char>(tbool);
        cont = &c;
        len = 1;
        break;
    }
    case V_ASN1_BIT_STRING: {
        // The callee takes the address of a cursor, so it is lent a local one; primitive_encode
        // moves the real cursor by the returned length.
        unsigned char *o = cout;
        return vnr_i2c_ASN1_BIT_STRING(reinterpret_cast<const ASN1_BIT_STRING *>(*pval), cout ? &o : nullptr);
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED: {
        unsigned char *o = cout;
        return vnr_i2c_ASN1_INTEGER(reinterpret_cast<const ASN1_INTEGER *>(*pval), cout ? &o : nullptr);
    }
    // Besides ordinary strings, this takes the SEQUENCE, SET and foreign types, whose string data
    // is already a whole encoding and is copied as it stands.
    default: {
        auto *strtmp = reinterpret_cast<ASN1_STRING *>(const_cast<ASN1_VALUE *>(*pval));
        if (item->size == ASN1_TFLG_NDEF && (strtmp->flags & ASN1_STR_STREAMED)) {
            if (cout) {
                // The string is pointed at the place in the output where its content belongs, so
                // whoever supplies the streamed data can find it. The string does not own this
                // memory.
                strtmp->data = cout;
                strtmp->length = 0;
            }
            return -2;
        }
        cont = strtmp->data;
        len = strtmp->length;
        break;
    }
    }
    if (cout && len > 0) memcpy(cout, cont, static_cast<size_t>(len));
    return len;
}

// Encodes one field: resolves its tag, then handles it as a collection, an explicitly tagged item
// or a plain item. Returns the size, 0 when nothing is written and -1 on error; out may be null to
// measure.
int asn1_template_ex_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_FIELD_TEMPLATE *tt, int tag,
                         int iclass) {
    const uint32_t flags = tt->flags;
    const ASN1_VALUE *tval;
    // For an embedded field pval is the address of the record itself, not of a pointer to it. The
    // local pointer supplies the missing level, so the code below can dereference both kinds
    // alike.
    if (flags & ASN1_FIELD_EMBEDDED) {
        tval = reinterpret_cast<const ASN1_VALUE *>(pval);
        pval = &tval;
    }
    int ttag, tclass;
    if (flags & ASN1_FIELD_TAG_MASK) {
        // A field with its own tag cannot also take one from the caller, since only one of them
        // could be written.
        if (tag != -1) return -1;
        ttag = tt->tag;
        tclass = static_cast<int>(flags & ASN1_FIELD_CLASS_MASK);
    } else if (tag != -1) {
        ttag = tag;
        tclass = iclass & ASN1_FIELD_CLASS_MASK;
    } else {
        ttag = -1;
        tclass = 0;
    }
    // The class belongs to this field's tag alone. Removing it leaves only the option flags, such
    // as the streaming one, to pass down to the items.
    iclass &= ~ASN1_FIELD_CLASS_MASK;
    // Indefinite length needs both the field's permission and the caller's request; otherwise the
    // constructed form has a definite length.
    const int ndef = ((flags & ASN1_FIELD_INDEFINITE) && (iclass & ASN1_TFLG_NDEF)) ? 2 : 1;
    const ASN1_ITEM_DESC *item = vnr_asn1_template_item(tt);

    if (flags & ASN1_FIELD_SK_MASK) {
        auto *sk = reinterpret_cast<VELNOR_SK *>(const_cast<ASN1_VALUE *>(*pval));
        if (!sk) return 0;
        int isset = 0;
        // 0 keeps the stack order, 1 sorts only the output, and 2 also reorders the stack.
        if (flags & ASN1_FIELD_SET_OF) isset = (flags & ASN1_FIELD_SEQUENCE_OF) ? 2 : 1;
        int sktag, skaclass;
        // An implicit tag replaces the SET or SEQUENCE tag. With explicit tagging the universal
        // tag stays and the field's tag goes on a wrapper around it.
        if (ttag != -1 && !(flags & ASN1_FIELD_EXPLICIT)) {
            sktag = ttag;
            skaclass = tclass;
        } else {
            skaclass = V_ASN1_UNIVERSAL;
            sktag = (flags & ASN1_FIELD_SET_OF) ? V_ASN1_SET : V_ASN1_SEQUENCE;
        }
        int skcontlen = 0;
        for (int i = 0; i < VELNOR_sk_count(sk); ++i) {
            const auto *skitem = static_cast<const ASN1_VALUE *>(VELNOR_sk_get(sk, i));
            int len = ASN1_item_ex_i2d(&skitem, nullptr, item, -1, iclass);
            // The room left is compared before adding, so the sum cannot overflow: if skcontlen is
            // INT_MAX - 10, an element of 11 is refused.
            if (len == -1 || len > INT_MAX - skcontlen) return -1;
            if (len == 0 && !(flags & ASN1_FIELD_OPTIONAL)) {
                VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT, -1);
            }
            skcontlen += len;
        }
        int sklen = ASN1_encoded_size(ndef, skcontlen, sktag);
        if (sklen == -1) return -1;
        // With low tag numbers and definite lengths, 3 content octets give sklen 5 and, with an
        // explicit wrapper, 7.
        int ret = (flags & ASN1_FIELD_EXPLICIT) ? ASN1_encoded_size(ndef, sklen, ttag) : sklen;
        if (!out || ret == -1) return ret;
        // Headers go from the outside in: the wrapper's length is sklen, which counts the inner
        // header, while the inner one states the bare content.
        if (flags & ASN1_FIELD_EXPLICIT) ASN1_write_header(out, ndef, sklen, ttag, tclass);
        ASN1_write_header(out, ndef, skcontlen, sktag, skaclass);
        if (!set_seq_out(sk, out, skcontlen, item, isset, iclass)) return -1;
        // Each indefinite header needs its own end marker, so an explicit wrapper takes a second
        // one.
        if (ndef == 2) {
            ASN1_write_end_of_contents(out);
            if (flags & ASN1_FIELD_EXPLICIT) ASN1_write_end_of_contents(out);
        }
        return ret;
    }

    if (flags & ASN1_FIELD_EXPLICIT) {
        // The item is measured first because the wrapper's header states its length. An absent
        // item must not leave an empty wrapper behind, hence the test for 0 before anything is
        // written.
        int i = ASN1_item_ex_i2d(pval, nullptr, item, -1, iclass);
        if (i == 0) {
            if (!(flags & ASN1_FIELD_OPTIONAL)) {
                VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT, -1);
            }
            return 0;
        }
        if (i < 0) return -1;
        int ret = ASN1_encoded_size(ndef, i, ttag);
        if (out && ret != -1) {
            ASN1_write_header(out, ndef, i, ttag, tclass);
            ASN1_item_ex_i2d(pval, out, item, -1, iclass);
            if (ndef == 2) ASN1_write_end_of_contents(out);
        }
        return ret;
    }

    // Here ttag is an implicit tag or -1, and the class bits travel in the same integer as the
    // option flags.
    int i = ASN1_item_ex_i2d(pval, out, item, ttag, tclass | iclass);
    if (i == 0 && !(flags & ASN1_FIELD_OPTIONAL)) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_ZERO_CONTENT, -1);
    }
    return i;
}

extern "C" {

// Encodes one value by its kind and recurses through the field templates. A null out measures;
// otherwise *out is written to and advanced, and the buffer must already be large enough. tag is
// -1 or an implicit tag, and aclass combines its class with the option flags.
int ASN1_item_ex_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM_DESC *item, int tag,
                     int aclass) {
    // Primitives are exempt because a BOOLEAN is stored in the slot, where zero is a value.
    if (item->kind != ASN1_KIND_PRIMITIVE && !*pval) return 0;
    ASN1_item_callback_fn *cb = vnr_asn1_item_output_callback(item);
    switch (item->kind) {
    case ASN1_KIND_PRIMITIVE:
        if (item->templates) return asn1_template_ex_i2d(pval, out, item->templates, tag, aclass);
        return primitive_encode(pval, out, item, tag, aclass);

    case ASN1_KIND_MULTI_STRING:
        // The tag tells which string type is present, so an implicit tag would destroy that
        // information.
        if (tag != -1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE, -1);
        return primitive_encode(pval, out, item, -1, aclass);

    case ASN1_KIND_CHOICE: {
        // As with a multi-string, the tag identifies the chosen alternative, so a CHOICE cannot be
        // tagged implicitly.
        if (tag != -1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_BAD_TEMPLATE, -1);
        if (cb && !vnr_asn1_call_cb(cb, ASN1_EVENT_ENCODE_BEFORE, unconst(pval), item, nullptr)) return 0;
        int i = vnr_asn1_choice_get_const(pval, item);
        // A selector outside the table, such as the -1 set at creation, means no alternative is
        // chosen; the value then encodes to nothing.
        if (i >= 0 && i < item->tcount) {
            const ASN1_FIELD_TEMPLATE *chtt = &item->templates[i];
            return asn1_template_ex_i2d(vnr_asn1_field_ptr_const(pval, chtt), out, chtt, -1, aclass);
        }
        if (cb) vnr_asn1_call_cb(cb, ASN1_EVENT_ENCODE_AFTER, unconst(pval), item, nullptr);
        return 0;
    }

    case ASN1_KIND_EXTERN: {
        const auto *ef = static_cast<const ASN1_EXTERN_HANDLERS *>(item->handlers);
        return ef->encode(pval, out, item, tag, aclass);
    }

    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        int seqcontlen = 0;
        // A cached encoding replaces the whole walk, callbacks included, and seqcontlen then
        // already holds the complete size.
        if (vnr_asn1_encoding_restore(&seqcontlen, out, pval, item)) return seqcontlen;
        seqcontlen = 0;
        if (tag == -1) {
            tag = V_ASN1_SEQUENCE;
            aclass = (aclass & ~ASN1_FIELD_CLASS_MASK) | V_ASN1_UNIVERSAL;
        }
        // Runs in the measuring call and again in the writing call, so a callback that changes the
        // value must leave it in the same state both times. The event after encoding is sent only
        // when output was written.
        if (cb && !vnr_asn1_call_cb(cb, ASN1_EVENT_ENCODE_BEFORE, unconst(pval), item, nullptr)) return 0;
        for (int32_t i = 0; i < item->tcount; ++i) {
            // A field whose type depends on another field is resolved against the current value;
            // other fields use their template as it is.
            const ASN1_FIELD_TEMPLATE *seqtt = vnr_asn1_do_adb(*pval, &item->templates[i], 1);
            if (!seqtt) return 0;
            int tmplen = asn1_template_ex_i2d(vnr_asn1_field_ptr_const(pval, seqtt), nullptr, seqtt, -1, aclass);
            if (tmplen == -1 || tmplen > INT_MAX - seqcontlen) return -1;
            seqcontlen += tmplen;
        }
        const int ndef = (item->kind == ASN1_KIND_NDEF_SEQUENCE && (aclass & ASN1_TFLG_NDEF)) ? 2 : 1;
        int seqlen = ASN1_encoded_size(ndef, seqcontlen, tag);
        if (!out || seqlen == -1) return seqlen;
        ASN1_write_header(out, ndef, seqcontlen, tag, aclass);
        // This walk must meet the same fields in the same order as the measuring one, since the
        // header written above already states their total.
        for (int32_t i = 0; i < item->tcount; ++i) {
            const ASN1_FIELD_TEMPLATE *seqtt = vnr_asn1_do_adb(*pval, &item->templates[i], 1);
            if (!seqtt) return 0;
            asn1_template_ex_i2d(vnr_asn1_field_ptr_const(pval, seqtt), out, seqtt, -1, aclass);
        }
        if (ndef == 2) ASN1_write_end_of_contents(out);
        if (cb && !vnr_asn1_call_cb(cb, ASN1_EVENT_ENCODE_AFTER, unconst(pval), item, nullptr)) return 0;
        return seqlen;
    }

    default:
        return 0;
    }
}

}  // extern "C"

namespace {

// A null out measures, a set *out is written to and advanced, and a null *out gets a new buffer
// that the caller has to free.
int item_i2d(const ASN1_VALUE *val, unsigned char **out, const ASN1_ITEM_DESC *item, int flags) {
    if (out && !*out) {
        int len = ASN1_item_ex_i2d(&val, nullptr, item, -1, flags);
        // Nothing is allocated for an empty or failed encoding, so *out stays null.
        if (len <= 0) return len;
        auto *buf = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(len)));
        if (!buf) return -1;
        // The encoder moves p, so buf keeps the start that is handed to the caller.
        unsigned char *p = buf;
        ASN1_item_ex_i2d(&val, &p, item, -1, flags);
        *out = buf;
        return len;
    }
    return ASN1_item_ex_i2d(&val, out, item, -1, flags);
}

}  // namespace

extern "C" {

int ASN1_item_encode(const ASN1_VALUE *value, unsigned char **out, const ASN1_ITEM_DESC *item) {
    return item_i2d(value, out, item, 0);
}

// Only permits indefinite lengths: fields and records whose descriptors do not allow them are
// still written with definite ones.
int ASN1_item_encode_ndef(const ASN1_VALUE *value, unsigned char **out, const ASN1_ITEM_DESC *item) {
    return item_i2d(value, out, item, ASN1_TFLG_NDEF);
}

}  // extern "C"
