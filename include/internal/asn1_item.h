// Item descriptors of the ASN.1 template codec and the walkers' internals.
//
// Every ASN.1 type is one constant ASN1_ITEM_DESC and (for SEQUENCE and
// CHOICE kinds and wrappers) an array of constant ASN1_FIELD_TEMPLATE.  One
// descriptor refers to another only through its getter, which the walkers
// call whenever they need it.  Descriptors and their callbacks are the
// library's own constant records (their layout is internal), so every
// function in them is called directly.
//
// Describing a type.  The macros below build the constant tables; a record
// type and its descriptor are written side by side, for example:
//
//     struct X509_ALGOR { ASN1_OBJECT *algorithm; ASN1_TYPE *parameter; };
//
//     VNR_ASN1_SEQUENCE(X509_ALGOR) = {
//         VNR_ASN1_FIELD(X509_ALGOR, algorithm, ASN1_OBJECT),
//         VNR_ASN1_FIELD_OPT(X509_ALGOR, parameter, ASN1_ANY),
//     };
//     VNR_ASN1_SEQUENCE_END(X509_ALGOR)
//
// which defines the getter X509_ALGOR_item() (declare it in a header first,
// with C linkage, when other files refer to it).  Tagged and repeated fields
// take VNR_ASN1_IMP / VNR_ASN1_EXP (context-specific tag) and
// VNR_ASN1_SET_OF / VNR_ASN1_SEQUENCE_OF; any other combination is written
// with VNR_ASN1_TEMPLATE (flags, tag, record, field, item).  CHOICE records
// start with their int32_t selector:
//
//     struct GEN { int32_t type; union { ASN1_IA5STRING *dns; ASN1_OCTET_STRING *ip; } d; };
//     VNR_ASN1_CHOICE(GEN) = {
//         VNR_ASN1_IMP(GEN, d.dns, ASN1_IA5STRING, 2),
//         VNR_ASN1_IMP(GEN, d.ip, ASN1_OCTET_STRING, 7),
//     };
//     VNR_ASN1_CHOICE_END(GEN, type)
//
// Items with callbacks pass an ASN1_ITEM_CALLBACKS record to the _END_CB
// forms; primitive items are made with VNR_ASN1_PRIMITIVE_ITEM.
#pragma once

#include "dravik/err.h"

#include "dravik/asn1t.h"
#include "dravik/crypto_threads.h"
#include "internal/asn1_object.h"
#include "internal/asn1_string.h"

#include <stddef.h>
#include <stdint.h>

// ---- reasons ----------------------------------------------------------------


#define ASN1_R_AUX_ERROR 100
#define ASN1_R_BOOLEAN_IS_WRONG_LENGTH 106
#define ASN1_R_DECODE_ERROR 110
#define ASN1_R_ENCODE_ERROR 112
#define ASN1_R_EXPLICIT_LENGTH_MISMATCH 119
#define ASN1_R_EXPLICIT_TAG_NOT_CONSTRUCTED 120
#define ASN1_R_FIELD_MISSING 121
#define ASN1_R_ILLEGAL_NULL 125
#define ASN1_R_ILLEGAL_OPTIONAL_ANY 126
#define ASN1_R_ILLEGAL_TAGGED_ANY 127
#define ASN1_R_INTEGER_TOO_LARGE_FOR_LONG 128
#define ASN1_R_MISSING_EOC 137
#define ASN1_R_MSTRING_NOT_UNIVERSAL 139
#define ASN1_R_MSTRING_WRONG_TAG 140
#define ASN1_R_NO_MATCHING_CHOICE_TYPE 143
#define ASN1_R_NULL_IS_WRONG_LENGTH 144
#define ASN1_R_SEQUENCE_LENGTH_MISMATCH 148
#define ASN1_R_SEQUENCE_NOT_CONSTRUCTED 149
#define ASN1_R_TYPE_NOT_CONSTRUCTED 156
#define ASN1_R_UNEXPECTED_EOC 159
#define ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE 164
#define ASN1_R_WRONG_TAG 168
#define ASN1_R_ILLEGAL_OPTIONS_ON_ITEM_TEMPLATE 170
#define ASN1_R_DEPTH_EXCEEDED 174
#define ASN1_R_TYPE_NOT_PRIMITIVE 195
#define ASN1_R_NESTED_ASN1_STRING 197
#define ASN1_R_NESTED_TOO_DEEP 201
#define ASN1_R_BMPSTRING_IS_WRONG_LENGTH 214
#define ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH 215
#define ASN1_R_BAD_TEMPLATE 230
#define ASN1_R_GENERALIZEDTIME_IS_TOO_SHORT 232
#define ASN1_R_UTCTIME_IS_TOO_SHORT 233

// ---- item kinds, pseudo-tags, flags -----------------------------------------

#define ASN1_KIND_PRIMITIVE 0
#define ASN1_KIND_SEQUENCE 1
#define ASN1_KIND_CHOICE 2
#define ASN1_KIND_EXTERN 4
#define ASN1_KIND_MULTI_STRING 5
#define ASN1_KIND_NDEF_SEQUENCE 6

#define ASN1_TAG_NONE (-1)
#define ASN1_TAG_OTHER (-3)
#define ASN1_TAG_ANY (-4)

#define ASN1_FIELD_OPTIONAL 0x1
#define ASN1_FIELD_SET_OF 0x2
#define ASN1_FIELD_SEQUENCE_OF 0x4
#define ASN1_FIELD_SET_ORDER 0x6
#define ASN1_FIELD_SK_MASK 0x6
#define ASN1_FIELD_IMPLICIT 0x8
#define ASN1_FIELD_EXPLICIT 0x10
#define ASN1_FIELD_TAG_MASK 0x18
#define ASN1_FIELD_CLASS_MASK 0xC0
#define ASN1_FIELD_UNIVERSAL 0x00
#define ASN1_FIELD_APPLICATION 0x40
#define ASN1_FIELD_CONTEXT 0x80
#define ASN1_FIELD_PRIVATE 0xC0
#define ASN1_FIELD_SELECT_BY_OID 0x100
#define ASN1_FIELD_SELECT_BY_INT 0x200
#define ASN1_FIELD_SELECT_MASK 0x300
#define ASN1_FIELD_INDEFINITE 0x800
#define ASN1_FIELD_EMBEDDED 0x1000

#define ASN1_CB_REFCOUNTED 0x1
#define ASN1_CB_KEEP_ENCODING 0x2
#define ASN1_CB_LENIENT_LENGTH 0x4
#define ASN1_CB_SECOND_CALLBACK 0x8

#define ASN1_EVENT_CREATE_BEFORE 0
#define ASN1_EVENT_CREATE_AFTER 1
#define ASN1_EVENT_RELEASE_BEFORE 2
#define ASN1_EVENT_RELEASE_AFTER 3
#define ASN1_EVENT_DECODE_BEFORE 4
#define ASN1_EVENT_DECODE_AFTER 5
#define ASN1_EVENT_ENCODE_BEFORE 6
#define ASN1_EVENT_ENCODE_AFTER 7
#define ASN1_EVENT_PRINT_BEFORE 8
#define ASN1_EVENT_PRINT_AFTER 9
#define ASN1_EVENT_STREAM_BEFORE 10
#define ASN1_EVENT_STREAM_AFTER 11
#define ASN1_EVENT_DETACHED_BEFORE 12
#define ASN1_EVENT_DETACHED_AFTER 13
#define ASN1_EVENT_DUP_BEFORE 14
#define ASN1_EVENT_DUP_AFTER 15
#define ASN1_EVENT_GET_LIBCTX 16
#define ASN1_EVENT_GET_PROPQ 17

// Nesting limits of the decoder.
#define ASN1_MAX_DECODE_DEPTH 30
#define ASN1_MAX_STRING_NEST 5

// ---- descriptor records -----------------------------------------------------

struct ASN1_FIELD_TEMPLATE;
struct ASN1_SELECTOR_TABLE;
typedef struct ASN1_PCTX_st ASN1_PCTX;
typedef const ASN1_SELECTOR_TABLE *(*ASN1_SELECTOR_GETTER)(void);

struct ASN1_ITEM_DESC {
    uint8_t kind;                          // ASN1_KIND_*
    int32_t utype;                         // tag, mask, selector offset or 16
    const ASN1_FIELD_TEMPLATE *templates;  // fields, or a wrapper's one template
    int32_t tcount;                        // number of fields; 0 for a wrapper
    const void *handlers;                  // kind-dependent handler record
    int32_t size;                          // record size or the item's own value
    const char *name;                      // type name for errors and lookup
};

struct ASN1_FIELD_TEMPLATE {
    uint32_t flags;
    int32_t tag;
    uint32_t offset;
    const char *field_name;
    union {
        ASN1_ITEM_GETTER item;          // the field's item
        ASN1_SELECTOR_GETTER selector;  // with ASN1_FIELD_SELECT_MASK
    } ref;
};

typedef int ASN1_item_callback_fn(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, void *extra);

struct ASN1_ITEM_CALLBACKS {
    void *unused;
    int32_t flags;
    int32_t refcount_offset;
    int32_t lock_offset;
    ASN1_item_callback_fn *callback;
    int32_t encoding_offset;
    ASN1_item_callback_fn *second_callback;
};

namespace vnr {
template <class>
struct field_record;
template <class Record, class Field>
struct field_record<Field Record::*> {
    using type = Record;
};
}  // namespace vnr

// An item callback that releases one field of a record with a function of
// its own before the codec releases the others: a field to be wiped (a
// private key's octets, with ASN1_STRING_wipe_free), or one that must go
// before the fields it was decoded from.  Used as
// vnr_asn1_release_field_first<&Record::field, free_function>.
template <auto Field, auto Free>
int vnr_asn1_release_field_first(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    if (event == ASN1_EVENT_RELEASE_BEFORE) {
        auto *rec = reinterpret_cast<typename vnr::field_record<decltype(Field)>::type *>(*slot);
        Free(rec->*Field);
        rec->*Field = nullptr;
    }
    return 1;
}

struct ASN1_PRIMITIVE_HANDLERS {
    void *unused1;
    void *unused2;
    int (*create)(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
    void (*release)(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
    void (*clear)(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
    int (*from_content)(ASN1_VALUE **slot, const unsigned char *cont, int len, int utype, char *free_cont,
                        const ASN1_ITEM_DESC *item);
    int (*to_content)(const ASN1_VALUE **slot, unsigned char *cont, int *putype, const ASN1_ITEM_DESC *item);
    int (*print)(BIO *out, const ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int indent, const ASN1_PCTX *pctx);
};

struct ASN1_HEADER_CACHE {
    uint8_t valid;
    int32_t ret;
    int32_t plen;
    int32_t ptag;
    int32_t pclass;
    int32_t hdrlen;
};

struct ASN1_EXTERN_HANDLERS {
    void *unused;
    int (*create)(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
    void (*release)(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
    void (*clear)(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
    int (*decode)(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item, int tag,
                  int aclass, char opt, ASN1_HEADER_CACHE *cache);
    int (*encode)(const ASN1_VALUE **slot, unsigned char **out, const ASN1_ITEM_DESC *item, int tag, int aclass);
    int (*print)(BIO *out, const ASN1_VALUE **slot, int indent, const char *prefix, const ASN1_PCTX *pctx);
    int (*create_ex)(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, VNR_LIB_CTX *libctx, const char *propq);
    int (*decode_ex)(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item, int tag,
                     int aclass, char opt, ASN1_HEADER_CACHE *cache, VNR_LIB_CTX *libctx, const char *propq);
};

struct ASN1_SELECTOR_ENTRY {
    int32_t value;
    ASN1_FIELD_TEMPLATE tt;
};

struct ASN1_SELECTOR_TABLE {
    int32_t flags;
    int32_t offset;
    int (*check)(long *value);
    const ASN1_SELECTOR_ENTRY *entries;
    int32_t count;
    const ASN1_FIELD_TEMPLATE *default_tt;
    const ASN1_FIELD_TEMPLATE *absent_tt;
};

struct ASN1_ENCODING_CACHE {
    unsigned char *enc;
    int32_t len;
    int32_t modified;
};

// Sort entry of a SET OF being put into DER order.
struct ASN1_SORT_ENTRY {
    unsigned char *data;
    int32_t length;
    ASN1_VALUE *field;
};

// ---- descriptor macros ------------------------------------------------------

#define VNR_ASN1_COUNT(a) static_cast<int32_t>(sizeof(a) / sizeof((a)[0]))

// One field.  VNR_ASN1_TEMPLATE is the general form.
#define VNR_ASN1_TEMPLATE(flags, tag, stname, field, itname) \
    ASN1_FIELD_TEMPLATE { (flags), (tag), static_cast<uint32_t>(offsetof(stname, field)), #field, { .item = itname##_item } }
#define VNR_ASN1_FIELD(st, f, it) VNR_ASN1_TEMPLATE(0, 0, st, f, it)
#define VNR_ASN1_FIELD_OPT(st, f, it) VNR_ASN1_TEMPLATE(ASN1_FIELD_OPTIONAL, 0, st, f, it)
#define VNR_ASN1_EMBED(st, f, it) VNR_ASN1_TEMPLATE(ASN1_FIELD_EMBEDDED, 0, st, f, it)
#define VNR_ASN1_IMP(st, f, it, tag) VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT, tag, st, f, it)
#define VNR_ASN1_IMP_OPT(st, f, it, tag) \
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, tag, st, f, it)
#define VNR_ASN1_EXP(st, f, it, tag) VNR_ASN1_TEMPLATE(ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT, tag, st, f, it)
#define VNR_ASN1_EXP_OPT(st, f, it, tag) \
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, tag, st, f, it)
#define VNR_ASN1_SET_OF(st, f, it) VNR_ASN1_TEMPLATE(ASN1_FIELD_SET_OF, 0, st, f, it)
#define VNR_ASN1_SEQUENCE_OF(st, f, it) VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF, 0, st, f, it)
// A field whose type is chosen by another field's value (ANY DEFINED BY).
#define VNR_ASN1_SELECTED(st, f, tblname)                                                                    \
    ASN1_FIELD_TEMPLATE {                                                                                  \
        ASN1_FIELD_SELECT_BY_OID, -1, static_cast<uint32_t>(offsetof(st, f)), #f, { .selector = tblname##_table } \
    }
// The template of a wrapper item (offset 0).
#define VNR_ASN1_WRAPPER_TEMPLATE(flags, tag, fname, itname) \
    ASN1_FIELD_TEMPLATE { (flags), (tag), 0, fname, { .item = itname##_item } }

// Items.  Each defines the descriptor constant and its getter tname_item().
#define VNR_ASN1_ITEM_DEFINE(tname, kind, utype, tt, tcount, handlers, size, name)         \
    constexpr ASN1_ITEM_DESC tname##_desc = {(kind), (utype), (tt), (tcount), (handlers), \
                                             static_cast<int32_t>(size), (name)};          \
    const ASN1_ITEM_DESC *tname##_item(void) { return &tname##_desc; }

#define VNR_ASN1_SEQUENCE(tname) constexpr ASN1_FIELD_TEMPLATE tname##_fields[]
#define VNR_ASN1_SEQUENCE_END(tname)                                                                      \
    VNR_ASN1_ITEM_DEFINE(tname, ASN1_KIND_SEQUENCE, 16, tname##_fields, VNR_ASN1_COUNT(tname##_fields), \
                         nullptr, sizeof(tname), #tname)
#define VNR_ASN1_SEQUENCE_END_CB(tname, cbrec)                                                            \
    VNR_ASN1_ITEM_DEFINE(tname, ASN1_KIND_SEQUENCE, 16, tname##_fields, VNR_ASN1_COUNT(tname##_fields), \
                         &(cbrec), sizeof(tname), #tname)
#define VNR_ASN1_NDEF_SEQUENCE_END(tname)                                                                      \
    VNR_ASN1_ITEM_DEFINE(tname, ASN1_KIND_NDEF_SEQUENCE, 16, tname##_fields, VNR_ASN1_COUNT(tname##_fields), \
                         nullptr, sizeof(tname), #tname)
#define VNR_ASN1_CHOICE(tname) constexpr ASN1_FIELD_TEMPLATE tname##_fields[]
#define VNR_ASN1_CHOICE_END(tname, selector)                                                              \
    VNR_ASN1_ITEM_DEFINE(tname, ASN1_KIND_CHOICE, static_cast<int32_t>(offsetof(tname, selector)),       \
                         tname##_fields, VNR_ASN1_COUNT(tname##_fields), nullptr, sizeof(tname), #tname)
#define VNR_ASN1_CHOICE_END_CB(tname, selector, cbrec)                                                    \
    VNR_ASN1_ITEM_DEFINE(tname, ASN1_KIND_CHOICE, static_cast<int32_t>(offsetof(tname, selector)),       \
                         tname##_fields, VNR_ASN1_COUNT(tname##_fields), &(cbrec), sizeof(tname), #tname)
// A primitive item of a universal tag (or pseudo-tag), optional handlers.
#define VNR_ASN1_PRIMITIVE_ITEM(tname, tag, handlers, size) \
    VNR_ASN1_ITEM_DEFINE(tname, ASN1_KIND_PRIMITIVE, tag, nullptr, 0, handlers, size, #tname)
#define VNR_ASN1_MULTI_STRING_ITEM(tname, mask) \
    VNR_ASN1_ITEM_DEFINE(tname, ASN1_KIND_MULTI_STRING, mask, nullptr, 0, nullptr, 0, #tname)
// A wrapper item: a SET OF, SEQUENCE OF or tagged type given by one template.
#define VNR_ASN1_WRAPPER_ITEM(tname, flags, tag, itname)                                             \
    constexpr ASN1_FIELD_TEMPLATE tname##_wrapped = VNR_ASN1_WRAPPER_TEMPLATE(flags, tag, #tname, itname); \
    VNR_ASN1_ITEM_DEFINE(tname, ASN1_KIND_PRIMITIVE, ASN1_TAG_NONE, &tname##_wrapped, 0, nullptr, 0, #tname)

// ---- shared utilities (tasn_utl) --------------------------------------------

int vnr_asn1_choice_get(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
int vnr_asn1_choice_get_const(const ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
int vnr_asn1_choice_set(ASN1_VALUE **slot, int selector, const ASN1_ITEM_DESC *item);
// The address of a field in the record at *slot.  These and the item of a
// template, the field selection and the item callback below are inline:
// every walker asks for them once or twice per field.
inline ASN1_VALUE **vnr_asn1_field_ptr(ASN1_VALUE **slot, const ASN1_FIELD_TEMPLATE *tt) {
    return reinterpret_cast<ASN1_VALUE **>(reinterpret_cast<unsigned char *>(*slot) + tt->offset);
}
inline const ASN1_VALUE **vnr_asn1_field_ptr_const(const ASN1_VALUE **slot, const ASN1_FIELD_TEMPLATE *tt) {
    return reinterpret_cast<const ASN1_VALUE **>(
        const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(*slot)) + tt->offset);
}
// The template a field selected by another field's value stands for (the
// template itself for every other field); null, raised when report is set,
// when the value selects none.
const ASN1_FIELD_TEMPLATE *vnr_asn1_do_adb_selected(const ASN1_VALUE *record, const ASN1_FIELD_TEMPLATE *tt,
                                                    int report);
inline const ASN1_FIELD_TEMPLATE *vnr_asn1_do_adb(const ASN1_VALUE *record, const ASN1_FIELD_TEMPLATE *tt,
                                                  int report) {
    if (!(tt->flags & ASN1_FIELD_SELECT_MASK)) return tt;
    return vnr_asn1_do_adb_selected(record, tt, report);
}
int vnr_asn1_do_lock(ASN1_VALUE **slot, int op, const ASN1_ITEM_DESC *item);
void vnr_asn1_encoding_init(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
void vnr_asn1_encoding_release(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
int vnr_asn1_encoding_save(ASN1_VALUE **slot, const unsigned char *bytes, int len, const ASN1_ITEM_DESC *item);
int vnr_asn1_encoding_restore(int *len, unsigned char **out, const ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);

// The item of a template (its getter called).
inline const ASN1_ITEM_DESC *vnr_asn1_template_item(const ASN1_FIELD_TEMPLATE *tt) { return tt->ref.item(); }
// The callback record of a SEQUENCE or CHOICE item (null for the other
// kinds, or none); the item callback in force for an item, and the one for
// the encoder and printer.
inline const ASN1_ITEM_CALLBACKS *vnr_asn1_item_callbacks(const ASN1_ITEM_DESC *item) {
    if (item->kind != ASN1_KIND_SEQUENCE && item->kind != ASN1_KIND_NDEF_SEQUENCE && item->kind != ASN1_KIND_CHOICE)
        return nullptr;
    return static_cast<const ASN1_ITEM_CALLBACKS *>(item->handlers);
}
inline ASN1_item_callback_fn *vnr_asn1_item_callback(const ASN1_ITEM_DESC *item) {
    const ASN1_ITEM_CALLBACKS *cb = vnr_asn1_item_callbacks(item);
    return cb ? cb->callback : nullptr;
}
inline ASN1_item_callback_fn *vnr_asn1_item_output_callback(const ASN1_ITEM_DESC *item) {
    const ASN1_ITEM_CALLBACKS *cb = vnr_asn1_item_callbacks(item);
    if (!cb) return nullptr;
    return (cb->flags & ASN1_CB_SECOND_CALLBACK) ? cb->second_callback : cb->callback;
}
// Calls an item callback.
int vnr_asn1_call_cb(ASN1_item_callback_fn *cb, int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *item,
                     void *extra);
// Attaches the "Type=" or "Field=..., Type=..." data to the newest error.
void vnr_asn1_error_type_data(const ASN1_ITEM_DESC *item);
void vnr_asn1_error_field_data(const ASN1_FIELD_TEMPLATE *tt, const ASN1_ITEM_DESC *item);

// ---- creation and release (tasn_new, tasn_fre) ------------------------------

int vnr_asn1_item_ex_create_ctx(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, VNR_LIB_CTX *libctx,
                                const char *propq);
int asn1_item_embed_new(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded, VNR_LIB_CTX *libctx,
                        const char *propq);
int asn1_template_new(ASN1_VALUE **slot, const ASN1_FIELD_TEMPLATE *tt, VNR_LIB_CTX *libctx, const char *propq);
int asn1_primitive_create(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded);
void asn1_item_clear_field(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
void vnr_asn1_item_embed_release(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded);
void vnr_asn1_template_release(ASN1_VALUE **slot, const ASN1_FIELD_TEMPLATE *tt);
void vnr_asn1_primitive_release(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded);

// ---- decoder (tasn_dec) -----------------------------------------------------

int asn1_item_ex_d2i_intern(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item,
                            int tag, int aclass, char opt, ASN1_HEADER_CACHE *cache, VNR_LIB_CTX *libctx,
                            const char *propq);
// The number of elements of the SEQUENCE at in, found from the headers
// alone: the contents are skipped, never decoded into values, so a count
// of a private key's fields leaves no copy of them in memory.  -1 (with
// the reason on the error queue) when the headers do not make a SEQUENCE
// within len bytes.  Where the headers are sound this is the count of a
// SEQUENCE OF ANY decoded, except that an element whose content that
// decoding refuses (a constructed INTEGER, say) is counted.  The universal
// tags of the first ntags elements are stored in tags (-1 for an element
// of another class).
long vnr_asn1_sequence_count(const unsigned char *in, long len, int *tags = nullptr, int ntags = 0);

// ---- encoder (tasn_enc) -----------------------------------------------------

int asn1_template_ex_i2d(const ASN1_VALUE **slot, unsigned char **out, const ASN1_FIELD_TEMPLATE *tt, int tag,
                         int iclass);
int asn1_primitive_content(const ASN1_VALUE **slot, unsigned char *cout, int *putype, const ASN1_ITEM_DESC *item);
