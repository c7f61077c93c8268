// The template codec: creation and release, the decoder's refusals with
// their error data, the encoder's DER rules (sorted SET OF, defaults,
// streaming form, cached encodings), the integer items and the item list,
// and DER made by GnuTLS's certtool decoding and re-encoding unchanged.

#include "unit_fixture.h"

#include "dravik/asn1t.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"
#include "dravik/bn.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vnrtest;

// ---- test types -------------------------------------------------------------

struct Inner {
    // Required, so creation fills it with an empty integer. A decode of "30 00" fails and names it
    // as "Field=num, Type=Inner".
    ASN1_INTEGER *num;
    // Optional: stays null after creation and after decoding a value that lacks it, so check it
    // before use.
    ASN1_OCTET_STRING *oct;
};
const ASN1_ITEM_DESC *Inner_item(void);
// Template order is wire order, and the field and type names given here reappear in the error
// data. Renaming a member or the type therefore also changes the "Field=..., Type=..." texts the
// decode table expects.
VNR_ASN1_SEQUENCE(Inner) = {
    VNR_ASN1_FIELD(Inner, num, ASN1_INTEGER),
    VNR_ASN1_FIELD_OPT(Inner, oct, ASN1_OCTET_STRING),
};
VNR_ASN1_SEQUENCE_END(Inner)

struct Outer {
    ASN1_OBJECT *oid;
    // Held in the record as a plain number with DEFAULT TRUE. Creation sets 1, the encoder leaves
    // out a true value, and 0 is written as 01 01 00.
    int32_t flag;
    Inner *inner;
    // A null stack means the field is absent. Because the field is optional, creation does not
    // make an empty stack here, unlike the required set in SetSeq.
    VELNOR_SK *set;
};
const ASN1_ITEM_DESC *Outer_item(void);
// With oid 1.2.3, flag true and num 1 this encodes as 30 0B, 06 02 2A 03, A1 05 30 03 02 01 01.
// The A1 header is the explicit tag [1] wrapped around the whole inner SEQUENCE.
VNR_ASN1_SEQUENCE(Outer) = {
    VNR_ASN1_FIELD(Outer, oid, ASN1_OBJECT),
    VNR_ASN1_FIELD_OPT(Outer, flag, ASN1_TBOOLEAN),
    VNR_ASN1_EXP(Outer, inner, Inner, 1),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SET_OF | ASN1_FIELD_OPTIONAL, 0, Outer, set, ASN1_OCTET_STRING),
};
VNR_ASN1_SEQUENCE_END(Outer)

struct BoolSeq {
    // A BOOLEAN without a default keeps the content byte as it was read: FF decodes to 255, not 1,
    // and a 1 set by hand is written as 01.
    int32_t b;
};
const ASN1_ITEM_DESC *BoolSeq_item(void);
VNR_ASN1_SEQUENCE(BoolSeq) = {VNR_ASN1_FIELD(BoolSeq, b, ASN1_BOOLEAN)};
VNR_ASN1_SEQUENCE_END(BoolSeq)

struct ExpSeq {
    ASN1_INTEGER *n;
};
const ASN1_ITEM_DESC *ExpSeq_item(void);
VNR_ASN1_SEQUENCE(ExpSeq) = {VNR_ASN1_EXP(ExpSeq, n, ASN1_INTEGER, 0)};
VNR_ASN1_SEQUENCE_END(ExpSeq)

struct Nest {
    // The type refers to itself. Being optional, the child stays null on creation, which is what
    // ends the recursion. It lets nest_seq build input of any depth to reach the decoder's nesting
    // limit.
    Nest *child;
};
const ASN1_ITEM_DESC *Nest_item(void);
VNR_ASN1_SEQUENCE(Nest) = {VNR_ASN1_FIELD_OPT(Nest, child, Nest)};
VNR_ASN1_SEQUENCE_END(Nest)

struct Gen {
    // Selector of the union: -1 after creation, when no alternative is chosen and the encoder
    // gives 0 bytes. Read a member of d only after looking at this.
    int32_t type;
    union {
        ASN1_INTEGER *num;
        ASN1_OCTET_STRING *oct;
    } d;
};
const ASN1_ITEM_DESC *Gen_item(void);
VNR_ASN1_CHOICE(Gen) = {
    VNR_ASN1_IMP(Gen, d.num, ASN1_INTEGER, 0),
    VNR_ASN1_IMP(Gen, d.oct, ASN1_OCTET_STRING, 1),
};
VNR_ASN1_CHOICE_END(Gen, type)

struct SetSeq {
    // Not optional, so creation supplies an empty stack and the tests can append to it at once.
    VELNOR_SK *set;
};
const ASN1_ITEM_DESC *SetSeq_item(void);
VNR_ASN1_SEQUENCE(SetSeq) = {VNR_ASN1_SET_OF(SetSeq, set, ASN1_OCTET_STRING)};
VNR_ASN1_SEQUENCE_END(SetSeq)
const ASN1_ITEM_DESC *SetOrd_item(void);
// Written out by hand because it describes the SetSeq record a second time, with SET_ORDER in
// place of SET_OF. The count passed to the item definition below has to match the number of
// templates in this array.
constexpr ASN1_FIELD_TEMPLATE SetOrd_fields[] = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SET_ORDER, 0, SetSeq, set, ASN1_OCTET_STRING)};
VNR_ASN1_ITEM_DEFINE(SetOrd, ASN1_KIND_SEQUENCE, 16, SetOrd_fields, 1, nullptr, sizeof(SetSeq), "SetOrd")

// A record that keeps its received encoding and carries a reference count.
struct Cached {
    ASN1_OCTET_STRING *s;
    ASN1_INTEGER *n;
    // Holds the bytes the record was decoded from. While modified is 0 the encoder returns them as
    // they are; creation starts with modified at 1, and code that changes a field must set it to 1
    // or the old bytes are written.
    ASN1_ENCODING_CACHE enc;
    // Starts at 1. vnr_asn1_do_lock with +1 raises it, and each release lowers it until the last
    // one frees the record.
    int32_t refs;
    VNR_LOCK *lock;
};
// The codec finds the count, the lock and the kept encoding through these byte offsets, so one
// constant table serves every Cached record. The flags and the offsets belong together: a flag
// without its offset would make the codec work on the wrong bytes.
constexpr ASN1_ITEM_CALLBACKS kCachedCb = {nullptr,
                                           ASN1_CB_KEEP_ENCODING | ASN1_CB_REFCOUNTED,
                                           static_cast<int32_t>(offsetof(Cached, refs)),
                                           static_cast<int32_t>(offsetof(Cached, lock)),
                                           nullptr,
                                           static_cast<int32_t>(offsetof(Cached, enc)),
                                           nullptr};
const ASN1_ITEM_DESC *Cached_item(void);
// Only s and n have templates. The kept encoding, count and lock are bookkeeping and never appear
// as fields in the output.
VNR_ASN1_SEQUENCE(Cached) = {
    VNR_ASN1_FIELD(Cached, s, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD_OPT(Cached, n, ASN1_INTEGER),
};
VNR_ASN1_SEQUENCE_END_CB(Cached, kCachedCb)

// Streaming form: SEQUENCE { OID, [0] EXPLICIT OCTET STRING (streamable) OPTIONAL }.
struct Stream {
    ASN1_OBJECT *type;
    // With ASN1_STR_STREAMED set on this string, the streaming encoder writes only its opening and
    // closing bytes and points data at the gap between them.
    ASN1_OCTET_STRING *content;
};
const ASN1_ITEM_DESC *Stream_item(void);
VNR_ASN1_SEQUENCE(Stream) = {
    VNR_ASN1_FIELD(Stream, type, ASN1_OBJECT),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_INDEFINITE, 0,
                      Stream, content, ASN1_OCTET_STRING_NDEF),
};
VNR_ASN1_NDEF_SEQUENCE_END(Stream)

// An embedded string and an embedded integer cell.
struct Embed {
    // The string is part of the record, not a pointer to one. Creation sets its type and marks it
    // ASN1_STR_EMBEDDED, so that releasing it frees its bytes but not the structure.
    ASN1_STRING str;
    // A ZINT32 stored directly in the record. Zero doubles as "absent" and is left out of the
    // encoding, so a written zero cannot be told from a missing one.
    int32_t cell;
};
const ASN1_ITEM_DESC *Embed_item(void);
VNR_ASN1_SEQUENCE(Embed) = {
    VNR_ASN1_EMBED(Embed, str, ASN1_UTF8STRING),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EMBEDDED | ASN1_FIELD_OPTIONAL, 0, Embed, cell, ZINT32),
};
VNR_ASN1_SEQUENCE_END(Embed)


// Values that may be empty, each under an EXPLICIT and an IMPLICIT tag.
struct Tagged {
    // Each member has its own tag number, 0 to 10 in the order of declaration, so a case in
    // kEmptyCases picks a member by one byte: A0 is exp_any, 81 imp_null, A2 exp_null, up to AA
    // for imp_set. Primitive implicit forms start with 8, explicit and constructed ones with A.
    ASN1_TYPE *exp_any;
    ASN1_NULL *imp_null;
    ASN1_NULL *exp_null;
    ASN1_OCTET_STRING *imp_oct;
    ASN1_OCTET_STRING *exp_oct;
    ASN1_BIT_STRING *imp_bits;
    ASN1_BIT_STRING *exp_bits;
    // Absent and false must stay distinct here: "30 00" has to encode again without this field,
    // while "30 03 87 01 00" has to keep its explicit false.
    int32_t imp_bool;
    int32_t exp_bool;
    VELNOR_SK *exp_seq;
    VELNOR_SK *imp_set;
};
const ASN1_ITEM_DESC *Tagged_item(void);
VNR_ASN1_SEQUENCE(Tagged) = {
    VNR_ASN1_EXP_OPT(Tagged, exp_any, ASN1_ANY, 0),
    VNR_ASN1_IMP_OPT(Tagged, imp_null, ASN1_NULL, 1),
    VNR_ASN1_EXP_OPT(Tagged, exp_null, ASN1_NULL, 2),
    VNR_ASN1_IMP_OPT(Tagged, imp_oct, ASN1_OCTET_STRING, 3),
    VNR_ASN1_EXP_OPT(Tagged, exp_oct, ASN1_OCTET_STRING, 4),
    VNR_ASN1_IMP_OPT(Tagged, imp_bits, ASN1_BIT_STRING, 5),
    VNR_ASN1_EXP_OPT(Tagged, exp_bits, ASN1_BIT_STRING, 6),
    VNR_ASN1_IMP_OPT(Tagged, imp_bool, ASN1_BOOLEAN, 7),
    VNR_ASN1_EXP_OPT(Tagged, exp_bool, ASN1_BOOLEAN, 8),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 9,
                      Tagged, exp_seq, ASN1_ANY),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SET_OF | ASN1_FIELD_OPTIONAL, 10,
                      Tagged, imp_set, ASN1_ANY),
};
VNR_ASN1_SEQUENCE_END(Tagged)


// ANY DEFINED BY: the value's type follows the object identifier before it.
struct Attr {
    ASN1_OBJECT *type;
    // The real type depends on the identifier in type: an ASN1_STRING for commonName, an ASN1_TYPE
    // for anything that falls to the default. Look at type before casting.
    ASN1_VALUE *value;
};
constexpr ASN1_SELECTOR_ENTRY kAttrEntries[] = {
    {13 /* commonName */, VNR_ASN1_FIELD(Attr, value, ASN1_UTF8STRING)},
};
// Used when no entry matches the identifier. The value is then kept as an ANY, which carries its
// own type.
constexpr ASN1_FIELD_TEMPLATE kAttrDefault = VNR_ASN1_FIELD(Attr, value, ASN1_ANY);
// The offset tells the codec where in the record the selecting identifier lies. It has to be
// decoded already when value is reached, so type must stay ahead of value in the template list.
constexpr ASN1_SELECTOR_TABLE kAttrTable = {0, static_cast<int32_t>(offsetof(Attr, type)), nullptr, kAttrEntries, 1,
                                            &kAttrDefault, nullptr};
// Same entries without a default: an identifier that is not listed makes decoding fail instead of
// giving an ANY.
constexpr ASN1_SELECTOR_TABLE kStrictTable = {0, static_cast<int32_t>(offsetof(Attr, type)), nullptr, kAttrEntries, 1,
                                              nullptr, nullptr};
const ASN1_SELECTOR_TABLE *Attr_table(void) { return &kAttrTable; }
const ASN1_SELECTOR_TABLE *Strict_table(void) { return &kStrictTable; }
const ASN1_ITEM_DESC *Attr_item(void);
VNR_ASN1_SEQUENCE(Attr) = {
    VNR_ASN1_FIELD(Attr, type, ASN1_OBJECT),
    VNR_ASN1_SELECTED(Attr, value, Attr),
};
VNR_ASN1_SEQUENCE_END(Attr)
constexpr ASN1_FIELD_TEMPLATE Strict_fields[] = {
    VNR_ASN1_FIELD(Attr, type, ASN1_OBJECT),
    VNR_ASN1_SELECTED(Attr, value, Strict),
};
// Describes the Attr record under another name, so the name in the error data, "Type=Strict",
// shows which of the two tables was in force.
VNR_ASN1_ITEM_DEFINE(Strict, ASN1_KIND_SEQUENCE, 16, Strict_fields, 2, nullptr, sizeof(Attr), "Strict")

namespace {

// Spaces are dropped before the digits are paired, so "04 01 41" gives three bytes. A last single
// digit is ignored, std::stoi throws on text that is not hex, and an empty string gives an empty
// vector.
std::vector<unsigned char> hex(const std::string &h) {
    std::vector<unsigned char> out;
    std::string digits;
    for (char c : h)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The format is part of the tests: upper case, one space between bytes, none at the end. Encodings
// are compared as text with literals written the same way, and hex() reads the result back.
std::string tohex(const unsigned char *p, int n) {
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

struct Entry {
    uint32_t code;
    // An own copy of the text, which stays valid after the queue has moved on. Empty when the
    // entry carried no string data.
    std::string data;
};

// Entries come out oldest first: front() is the first failure recorded, normally the innermost
// cause, and back() the last one added by the outer levels. The queue is empty afterwards, so a
// caller can drain only once per operation.
std::vector<Entry> drain() {
    std::vector<Entry> v;
    for (;;) {
        const char *file, *func, *data = nullptr;
        int line, flags = 0;
        uint32_t c = ERR_take_oldest_code_all(&file, &line, &func, &data, &flags);
        // Code 0 means the queue is empty, which is the only way out of the loop.
        if (!c) break;
        v.push_back({c, (data && (flags & ERR_DATA_STRING)) ? data : ""});
    }
    return v;
}

uint32_t asn1_code(int reason) {
    return vnr_err_pack(ERR_LIB_ASN1, reason);
}

// Results of 0 or less come back as text such as "<0>" or "<-1>", so one string comparison covers
// bytes, nothing to encode and failure. Angle brackets never occur in tohex output, so the two
// cannot be confused.
std::string encode(const void *v, const ASN1_ITEM_DESC *it) {
    // A null pointer here asks the encoder to allocate the buffer, which is why it is released
    // after the conversion to text.
    unsigned char *buf = nullptr;
    int n = ASN1_item_encode(static_cast<const ASN1_VALUE *>(v), &buf, it);
    if (n <= 0) return "<" + std::to_string(n) + ">";
    std::string s = tohex(buf, n);
    VNR_free(buf);
    return s;
}

// ---- the decoder's cases ----------------------------------------------------

std::string nested_string(int levels) {
    // An indefinite constructed OCTET STRING with `levels` constructed
    // segments nested below it around one primitive segment.
    std::string s = "04 01 41";
    // Each round wraps the string in one more indefinite constructed header and its
    // end-of-contents, four bytes in all. One level gives 24 80 24 80 04 01 41 00 00 00 00. The
    // table sets the limit between five levels and six.
    for (int i = 0; i < levels; ++i) s = "24 80 " + s + " 00 00";
    return "24 80 " + s + " 00 00";
}

// Counts every SEQUENCE, the innermost empty one included: 1 gives 30 00 and 2 gives 30 02 30 00.
// Each level adds two bytes, so 30 levels make the 60 bytes the table expects. The single length
// byte is good for up to 64 levels, where it reads 126.
std::string nest_seq(int levels) {
    std::vector<unsigned char> v = {0x30, 0x00};
    for (int i = 1; i < levels; ++i) {
        std::vector<unsigned char> w = {0x30, static_cast<unsigned char>(v.size())};
        w.insert(w.end(), v.begin(), v.end());
        v = w;
    }
    return tohex(v.data(), static_cast<int>(v.size()));
}

struct DecodeCase {
    const char *name;
    ASN1_ITEM_GETTER item;
    std::string input;
    // A third value, -2, means decoding must succeed but the number of bytes taken is not
    // compared; the generated string of five levels uses it.
    long consumed;   // bytes taken on success; -1 when decoding must fail
    // Searched for in the whole queue, because outer levels may add entries after the one that
    // names the cause.
    int reason;      // a reason the queue must hold on failure (0: none checked)
    const char *data;  // exact data text of the newest entry, or nullptr
};

// Built at run time because some inputs come from nested_string and nest_seq. Where data is given
// it describes the outermost level: for the NULL in place of Inner's integer, the newest entry
// says "Field=inner, Type=Outer".
std::vector<DecodeCase> decode_cases() {
    return {
        {"bytes after the value are left", ASN1_OCTET_STRING_item, "04 01 41 FF", 3, 0, nullptr},
        {"constructed string collected", ASN1_OCTET_STRING_item, "24 80 04 02 41 42 04 01 43 00 00", 11, 0, nullptr},
        {"string segments five deep", ASN1_OCTET_STRING_item, nested_string(5), -2, 0, nullptr},
        {"string segments six deep", ASN1_OCTET_STRING_item, nested_string(6), -1, ASN1_R_NESTED_ASN1_STRING,
         nullptr},
        {"segments of other tags accepted", ASN1_OCTET_STRING_item, "24 06 0C 01 41 13 01 42", 8, 0, nullptr},
        {"indefinite sequence", Inner_item, "30 80 02 01 05 00 00", 7, 0, nullptr},
        {"indefinite sequence without eoc", Inner_item, "30 80 02 01 05", -1, ASN1_R_MISSING_EOC, "Type=Inner"},
        {"eoc in a definite sequence", Inner_item, "30 05 02 01 05 00 00", -1, ASN1_R_UNEXPECTED_EOC, "Type=Inner"},
        {"bytes after the last field", Inner_item, "30 08 02 01 05 04 01 41 05 00", -1,
         ASN1_R_SEQUENCE_LENGTH_MISMATCH, "Type=Inner"},
        {"foreign data after a last optional", Inner_item, "30 05 02 01 05 05 00", -1, ASN1_R_WRONG_TAG,
         "Field=oct, Type=Inner"},
        {"required field missing", Inner_item, "30 00", -1, ASN1_R_FIELD_MISSING, "Field=num, Type=Inner"},
        {"inner field failure names both levels", Outer_item, "30 0B 06 03 2A 03 04 A1 04 30 02 05 00", -1,
         ASN1_R_WRONG_TAG, "Field=inner, Type=Outer"},
        {"length beyond the input", Inner_item, "30 05 02 01 05", -1, ASN1_R_TOO_LONG, "Type=Inner"},
        {"nothing to read", Inner_item, "", -1, ASN1_R_TOO_SMALL, "Type=Inner"},
        {"sequence in primitive form", Inner_item, "10 00", -1, ASN1_R_SEQUENCE_NOT_CONSTRUCTED, "Type=Inner"},
        {"boolean of two bytes", BoolSeq_item, "30 04 01 02 FF FF", -1, ASN1_R_BOOLEAN_IS_WRONG_LENGTH,
         "Field=b, Type=BoolSeq"},
        {"null with content", ASN1_NULL_item, "05 01 00", -1, ASN1_R_NULL_IS_WRONG_LENGTH, nullptr},
        {"bit string with eight unused bits", ASN1_BIT_STRING_item, "03 02 08 00", -1,
         ASN1_R_INVALID_BIT_STRING_BITS_LEFT, nullptr},
        {"utctime of 12 bytes", ASN1_UTCTIME_item, "17 0C 32 36 31 32 32 31 31 32 30 30 30 30", -1,
         ASN1_R_UTCTIME_IS_TOO_SHORT, nullptr},
        {"utctime of 13 bytes", ASN1_UTCTIME_item, "17 0D 32 36 31 32 32 31 31 32 30 30 30 30 5A", 15, 0, nullptr},
        {"generalizedtime of 14 bytes", ASN1_GENERALIZEDTIME_item, "18 0E 32 30 32 36 31 32 32 31 31 32 30 30 30 30",
         -1, ASN1_R_GENERALIZEDTIME_IS_TOO_SHORT, nullptr},
        {"bmpstring of odd length", ASN1_BMPSTRING_item, "1E 03 00 41 00", -1, ASN1_R_BMPSTRING_IS_WRONG_LENGTH,
         nullptr},
        {"universalstring not of 4s", ASN1_UNIVERSALSTRING_item, "1C 02 00 41", -1,
         ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH, nullptr},
        {"constructed integer", ASN1_INTEGER_item, "22 03 02 01 05", -1, ASN1_R_TYPE_NOT_PRIMITIVE, nullptr},
        // Universal tag 0 is end-of-contents, never constructed: an ANY that
        // took one would be written as 00 00.
        {"constructed end-of-contents as any", ASN1_ANY_item, "20 00", -1, ASN1_R_TYPE_NOT_PRIMITIVE, nullptr},
        {"constructed end-of-contents in a sequence of any", ASN1_SEQUENCE_ANY_item, "30 02 20 00", -1,
         ASN1_R_TYPE_NOT_PRIMITIVE, nullptr},
        // Nor empty with a long-form length (00 81 00, not 00 00 itself):
        // written again, it would be 00 00.
        {"end-of-contents with a long-form length as any", ASN1_ANY_item, "00 81 00 05 00", -1,
         ASN1_R_UNEXPECTED_EOC, nullptr},
        {"end-of-contents with a long-form length in a sequence of any", ASN1_SEQUENCE_ANY_item,
         "30 06 00 82 00 00 05 00", -1, ASN1_R_UNEXPECTED_EOC, nullptr},
        {"explicit content too long", ExpSeq_item, "30 06 A0 04 02 01 05 00", -1, ASN1_R_EXPLICIT_LENGTH_MISMATCH,
         "Field=n, Type=ExpSeq"},
        {"explicit tag primitive", ExpSeq_item, "30 05 80 03 02 01 05", -1, ASN1_R_EXPLICIT_TAG_NOT_CONSTRUCTED,
         "Field=n, Type=ExpSeq"},
        {"explicit indefinite without eoc", ExpSeq_item, "30 80 A0 80 02 01 05 00 00", -1, ASN1_R_MISSING_EOC,
         nullptr},
        {"choice without a match", Gen_item, "04 01 41", -1, ASN1_R_NO_MATCHING_CHOICE_TYPE, "Type=Gen"},
        {"choice second alternative", Gen_item, "81 01 41", 3, 0, nullptr},
        {"mstring of a foreign tag", DIRECTORYSTRING_item, "16 01 41", -1, ASN1_R_MSTRING_WRONG_TAG,
         "Type=DIRECTORYSTRING"},
        {"mstring not universal", DIRECTORYSTRING_item, "80 01 41", -1, ASN1_R_MSTRING_NOT_UNIVERSAL,
         "Type=DIRECTORYSTRING"},
        {"thirty levels", Nest_item, nest_seq(30), 60, 0, nullptr},
        {"thirty-one levels", Nest_item, nest_seq(31), -1, ASN1_R_NESTED_TOO_DEEP, nullptr},
        {"indefinite any inside sequence any", ASN1_SEQUENCE_ANY_item, "30 80 30 80 02 01 01 00 00 00 00", 11, 0,
         nullptr},
        {"any without its end", ASN1_SEQUENCE_ANY_item, "30 80 30 80 02 01 01 00 00", -1, ASN1_R_MISSING_EOC,
         nullptr},
    };
}

class DecodeTable : public UnitTest, public ::testing::WithParamInterface<DecodeCase> {};

// Runs each case twice and checks the whole failure contract: null result, null slot, unmoved
// cursor and at least one queued error.
TEST_P(DecodeTable, RefusesOrDecodes) {
    const DecodeCase &c = GetParam();
    std::vector<unsigned char> in = hex(c.input);
    // An empty vector may return a null data(). Reserving one byte gives the "nothing to read"
    // case a real pointer with length 0, so the refusal is about the length and not about a null
    // input.
    in.reserve(in.size() + 1);
    const unsigned char *p = in.data();
    // A fresh slot, and one holding a value of the same item: a failure must
    // release both and leave the cursor where it was.
    for (int with_value = 0; with_value < 2; ++with_value) {
        // Without this, errors left by the first pass could satisfy the checks of the second.
        ERR_clear_queue();
        const ASN1_ITEM_DESC *it = c.item();
        ASN1_VALUE *slot = with_value ? ASN1_item_create(it) : nullptr;
        p = in.data();
        ASN1_VALUE *v = ASN1_item_decode(&slot, &p, static_cast<long>(in.size()), it);
        // Drained before any assertion, so the success branch can also show the newest error text
        // when a decode that should work does not.
        std::vector<Entry> q = drain();
        if (c.consumed != -1) {
            ASSERT_NE(v, nullptr) << c.name << (q.empty() ? "" : " data: " + q.back().data);
            if (c.consumed >= 0) {
                EXPECT_EQ(p - in.data(), c.consumed) << c.name;
            }
            // The result and the slot are the same value, so one release covers both.
            ASN1_item_release(v, it);
            continue;
        }
        EXPECT_EQ(v, nullptr) << c.name;
        EXPECT_EQ(slot, nullptr) << c.name;
        EXPECT_EQ(p, in.data()) << c.name;
        ASSERT_FALSE(q.empty()) << c.name;
        if (c.reason) {
            bool found = false;
            for (const Entry &e : q) found |= e.code == asn1_code(c.reason);
            EXPECT_TRUE(found) << c.name << ": reason " << c.reason << " not queued";
        }
        if (c.data) {
            // Only the newest entry is compared, the one that the outermost level completed with
            // its field and type names.
            EXPECT_EQ(q.back().data, c.data) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, DecodeTable, ::testing::ValuesIn(decode_cases()));

// ---- creation, release and decoded values ----------------------------------

class Codec : public UnitTest {};

TEST_F(Codec, CreationGivesInitialValuesAndReleaseResetsDefaults) {
    // Creation follows the templates: required fields are made recursively, optional ones stay
    // null, and defaults are filled in.
    auto *o = reinterpret_cast<Outer *>(ASN1_item_create(Outer_item()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(OBJ_object2nid(o->oid), 0);  // the undefined object
    EXPECT_EQ(o->flag, 1);                 // an absent DEFAULT TRUE reads as true
    ASSERT_NE(o->inner, nullptr);
    ASSERT_NE(o->inner->num, nullptr);
    EXPECT_EQ(ASN1_STRING_get_length(o->inner->num), 0);
    EXPECT_EQ(o->inner->oct, nullptr);
    EXPECT_EQ(o->set, nullptr);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(o), Outer_item());
    // Releasing null must do nothing; there is no result to compare, so a crash is what would show
    // a failure.
    ASN1_item_release(nullptr, Outer_item());

    auto *g = reinterpret_cast<Gen *>(ASN1_item_create(Gen_item()));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, -1);
    EXPECT_EQ(encode(g, Gen_item()), "<0>");  // nothing selected: nothing to encode
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(g), Gen_item());
}

TEST_F(Codec, DecodedValuesAndTheirReencoding) {
    std::vector<unsigned char> in = hex("30 14 06 03 2A 03 04 01 01 00 A1 05 30 03 02 01 07 31 03 04 01 41");
    const unsigned char *p = in.data();
    auto *o = reinterpret_cast<Outer *>(ASN1_item_decode(nullptr, &p, static_cast<long>(in.size()), Outer_item()));
    ASSERT_NE(o, nullptr);
    // FALSE was present in the input and replaces the default of 1.
    EXPECT_EQ(o->flag, 0);
    EXPECT_EQ(ASN1_INTEGER_to_long(o->inner->num), 7);
    ASSERT_EQ(VELNOR_sk_count(o->set), 1);
    // The input is already DER, so it must come back byte for byte. FALSE is kept because only the
    // default value is left out.
    EXPECT_EQ(encode(o, Outer_item()), tohex(in.data(), static_cast<int>(in.size())));
    // Decoding into the same value replaces its fields.
    std::vector<unsigned char> in2 = hex("30 0A 06 03 2A 03 05 A1 03 30 01 02");
    p = in2.data();
    // This input fails late: the identifier is good, but the inner SEQUENCE holds the lone byte
    // 02, a tag without a length. By then the old record is already being overwritten, and o must
    // not be used after the call.
    ASN1_VALUE *slot = reinterpret_cast<ASN1_VALUE *>(o);
    EXPECT_EQ(ASN1_item_decode(&slot, &p, static_cast<long>(in2.size()), Outer_item()), nullptr);
    EXPECT_EQ(slot, nullptr);  // the failed decoding released the value
    ERR_clear_queue();

    // BOOLEAN contents are taken as they are.
    std::vector<unsigned char> b = hex("30 03 01 01 FF");
    p = b.data();
    auto *bs = reinterpret_cast<BoolSeq *>(ASN1_item_decode(nullptr, &p, 5, BoolSeq_item()));
    ASSERT_NE(bs, nullptr);
    // TRUE arrives as 255, so code that compares a decoded BOOLEAN with 1 would miss it. Test for
    // non-zero instead.
    EXPECT_EQ(bs->b, 255);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(bs), BoolSeq_item());
}

TEST_F(Codec, EmbeddedFieldsLiveInTheRecord) {
    auto *e = reinterpret_cast<Embed *>(ASN1_item_create(Embed_item()));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->str.type, V_ASN1_UTF8STRING);
    EXPECT_TRUE(e->str.flags & ASN1_STR_EMBEDDED);
    ASSERT_TRUE(ASN1_STRING_set(&e->str, "hi", 2));
    EXPECT_EQ(encode(e, Embed_item()), "30 04 0C 02 68 69");  // a ZINT32 of 0 is left out
    e->cell = -2;
    // Minus two fits one content byte, FE, so the field adds three bytes and the outer length
    // grows from 4 to 7.
    EXPECT_EQ(encode(e, Embed_item()), "30 07 0C 02 68 69 02 01 FE");
    std::vector<unsigned char> in = hex("30 07 0C 02 68 6F 02 01 05");
    const unsigned char *p = in.data();
    ASN1_VALUE *slot = reinterpret_cast<ASN1_VALUE *>(e);
    // Decoding into the existing record changes its members in place, so e still points to the
    // live record in the checks that follow.
    ASSERT_NE(ASN1_item_decode(&slot, &p, 9, Embed_item()), nullptr);
    EXPECT_EQ(e->cell, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e->str.data), 2), "ho");
    ASN1_item_release(slot, Embed_item());
}

TEST_F(Codec, ReferenceCountedRecordIsFreedByTheLastRelease) {
    ASN1_VALUE *v = ASN1_item_create(Cached_item());
    ASSERT_NE(v, nullptr);
    auto *c = reinterpret_cast<Cached *>(v);
    EXPECT_EQ(c->refs, 1);
    EXPECT_EQ(c->enc.modified, 1);
    // Adding a reference returns the new count, here 2.
    EXPECT_EQ(vnr_asn1_do_lock(&v, 1, Cached_item()), 2);
    // The release sets the pointer it is given to null. A second variable is passed so that v
    // survives as the other reference.
    ASN1_VALUE *first = v;
    ASN1_item_ex_release(&first, Cached_item());
    EXPECT_EQ(first, nullptr);
    // Reading through c is valid only because v still holds a reference; after the next release it
    // is not.
    EXPECT_EQ(c->refs, 1);
    ASN1_item_ex_release(&v, Cached_item());  // frees it (the sanitizer sees a leak otherwise)
    EXPECT_EQ(v, nullptr);
    ASN1_VALUE *plain = ASN1_item_create(Inner_item());
    // Inner has no reference count, so the call answers 0 and one release is enough to free the
    // record.
    EXPECT_EQ(vnr_asn1_do_lock(&plain, 1, Inner_item()), 0);
    ASN1_item_release(plain, Inner_item());
}

TEST_F(Codec, FieldTypeChosenByAnEarlierField) {
    // Listed identifier: the entry's type; unlisted: the default ANY.
    for (const char *h : {"30 0A 06 03 55 04 03 0C 03 61 62 63", "30 07 06 02 2A 03 02 01 05"}) {
        std::vector<unsigned char> in = hex(h);
        const unsigned char *p = in.data();
        auto *a = reinterpret_cast<Attr *>(ASN1_item_decode(nullptr, &p, static_cast<long>(in.size()), Attr_item()));
        ASSERT_NE(a, nullptr) << h;
        // Identifier 55 04 03 is commonName, number 13 in the entry table, and gives a UTF8String.
        // The second input's 1.2.3 is not listed, so its integer arrives inside an ASN1_TYPE. The
        // cast has to follow the same choice the decoder made.
        if (OBJ_object2nid(a->type) == 13)
            EXPECT_EQ(ASN1_STRING_get_type(reinterpret_cast<ASN1_STRING *>(a->value)), V_ASN1_UTF8STRING);
        else
            EXPECT_EQ(reinterpret_cast<ASN1_TYPE *>(a->value)->type, V_ASN1_INTEGER);
        EXPECT_EQ(encode(a, Attr_item()), h);
        ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), Attr_item());
    }
    // Without a default an unlisted identifier is refused; release skips the field.
    std::vector<unsigned char> in = hex("30 07 06 02 2A 03 02 01 05");
    const unsigned char *p = in.data();
    ERR_clear_queue();
    EXPECT_EQ(ASN1_item_decode(nullptr, &p, static_cast<long>(in.size()), Strict_item()), nullptr);
    std::vector<Entry> q = drain();
    ASSERT_FALSE(q.empty());
    // The first entry is checked, since the unsupported identifier is the cause and later entries
    // only report the levels above it.
    EXPECT_EQ(q.front().code, asn1_code(ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE));
    EXPECT_EQ(q.front().data, "Type=Strict");
}

// ---- the encoder ------------------------------------------------------------

TEST_F(Codec, SetOfIsWrittenSortedAndReorderedOnlyWhenAsked) {
    for (int reorder = 0; reorder < 2; ++reorder) {
        // Both items describe the same record, so any difference in the result comes from the
        // template flag alone.
        const ASN1_ITEM_DESC *it = reorder ? SetOrd_item() : SetSeq_item();
        auto *s = reinterpret_cast<SetSeq *>(ASN1_item_create(it));
        ASSERT_NE(s, nullptr);
        // Added out of order on purpose. DER sorts a SET OF by the encoded elements, so "ab" comes
        // last: its length byte 02 outranks the 01 of "a" and "b", although it would stand between
        // them in a dictionary.
        const char *vals[] = {"b", "a", "ab"};
        for (const char *t : vals) {
            ASN1_OCTET_STRING *o = ASN1_OCTET_STRING_new();
            ASSERT_TRUE(ASN1_STRING_set(o, t, -1));
            // The stack owns the string from here on, and the release of the record frees it with
            // the other elements.
            ASSERT_TRUE(VELNOR_sk_append(s->set, o));
        }
        EXPECT_EQ(encode(s, it), "30 0C 31 0A 04 01 61 04 01 62 04 02 61 62");
        const char *first = reinterpret_cast<const char *>(
            ASN1_STRING_get_data(static_cast<ASN1_STRING *>(VELNOR_sk_get(s->set, 0))));
        // SET_OF sorts only the output and leaves "b" first in memory. SET_ORDER also rewrites the
        // stack, so encoding such an item changes the value, and positions held from before no
        // longer apply.
        EXPECT_STREQ(first, reorder ? "a" : "b");
        ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(s), it);
    }
}

TEST_F(Codec, CachedBerEncodingIsReusedUntilModified) {
    // Indefinite lengths and a segmented string: BER, not DER.
    std::vector<unsigned char> in = hex("30 80 24 80 04 01 41 04 01 42 00 00 02 81 01 05 00 00");
    const unsigned char *p = in.data();
    ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, static_cast<long>(in.size()), Cached_item());
    ASSERT_NE(v, nullptr);
    // The kept bytes come back unchanged, with the indefinite lengths, the two string segments and
    // the long-form length 81 01 that a fresh encoding would not produce.
    EXPECT_EQ(encode(v, Cached_item()), tohex(in.data(), static_cast<int>(in.size())));
    reinterpret_cast<Cached *>(v)->enc.modified = 1;
    // Built from the fields this time: the segments are joined to "AB", the integer gets a
    // one-byte length, and all lengths are definite.
    EXPECT_EQ(encode(v, Cached_item()), "30 07 04 02 41 42 02 01 05");
    ASN1_item_release(v, Cached_item());
}

TEST_F(Codec, DefaultsAbsentFieldsAndStreamingForm) {
    auto *o = reinterpret_cast<Outer *>(ASN1_item_create(Outer_item()));
    ASSERT_NE(o, nullptr);
    // Creation left the undefined object in this slot. It is given back before the pointer is
    // overwritten.
    ASN1_OBJECT_free(o->oid);
    o->oid = OBJ_txt2obj("1.2.3", 1);
    ASN1_INTEGER_assign_long(o->inner->num, 1);
    EXPECT_EQ(encode(o, Outer_item()), "30 0B 06 02 2A 03 A1 05 30 03 02 01 01");  // TRUE left out
    o->flag = 0;
    EXPECT_EQ(encode(o, Outer_item()), "30 0E 06 02 2A 03 01 01 00 A1 05 30 03 02 01 01");
    // A required field whose slot is empty.
    ASN1_INTEGER_free(o->inner->num);
    // Freeing does not clear the pointer. Left as it was, the encoder would read freed memory and
    // the release of the record would free it again.
    o->inner->num = nullptr;
    ERR_clear_queue();
    EXPECT_EQ(encode(o, Outer_item()), "<-1>");
    std::vector<Entry> q = drain();
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back().code, asn1_code(ASN1_R_ILLEGAL_ZERO_CONTENT));
    // The release also has to cope with the missing number in inner.
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(o), Outer_item());

    auto *b = reinterpret_cast<BoolSeq *>(ASN1_item_create(BoolSeq_item()));
    b->b = 1;
    // The byte is written as it is held, so 1 gives 01. The encoder does not turn it into DER's
    // FF.
    EXPECT_EQ(encode(b, BoolSeq_item()), "30 03 01 01 01");
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(b), BoolSeq_item());

    auto *s = reinterpret_cast<Stream *>(ASN1_item_create(Stream_item()));
    ASN1_OBJECT_free(s->type);
    s->type = OBJ_txt2obj("1.2.3", 1);
    s->content = ASN1_OCTET_STRING_new();
    // Marks the content as supplied later, so the encoder leaves a place for it instead of writing
    // the string's bytes.
    s->content->flags |= ASN1_STR_STREAMED;
    unsigned char *out = nullptr;
    int n = ASN1_item_encode_ndef(reinterpret_cast<ASN1_VALUE *>(s), &out, Stream_item());
    ASSERT_GT(n, 0);
    // After the identifier, A0 80 opens the explicit tag and 24 80 the string. Three pairs of
    // zeros close the string, the tag and the SEQUENCE in that order.
    EXPECT_EQ(tohex(out, n), "30 80 06 02 2A 03 A0 80 24 80 00 00 00 00 00 00");
    EXPECT_EQ(s->content->data, out + 10);  // where the streamed content goes
    // The pointer leads into out, which the string does not own. It is cleared before the release,
    // which would otherwise try to free an address in the middle of another allocation.
    s->content->data = nullptr;
    VNR_free(out);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(s), Stream_item());
}

// ---- values that may be empty ----------------------------------------------

struct EmptyCase {
    ASN1_ITEM_GETTER item;
    // Serves as input and as expected output, so it has to be written exactly as tohex would print
    // it.
    const char *der;
};

// Every universal type whose content may be empty, alone and inside the
// generic items and the tags; each must decode and re-encode unchanged.
const EmptyCase kEmptyCases[] = {
    {ASN1_SEQUENCE_ANY_item, "30 02 05 00"},
    {ASN1_SEQUENCE_ANY_item, "30 02 04 00"},
    {ASN1_SEQUENCE_ANY_item, "30 03 03 01 00"},
    {ASN1_SEQUENCE_ANY_item, "30 02 30 00"},
    {ASN1_SEQUENCE_ANY_item, "30 02 31 00"},
    {ASN1_SEQUENCE_ANY_item, "30 03 01 01 00"},
    {ASN1_SEQUENCE_ANY_item, "30 03 01 01 FF"},
    {ASN1_SEQUENCE_ANY_item, "30 02 0C 00"},
    {ASN1_SEQUENCE_ANY_item, "30 02 80 00"},
    {ASN1_SEQUENCE_ANY_item, "30 02 A0 00"},
    {ASN1_SEQUENCE_ANY_item, "30 00"},
    {ASN1_SEQUENCE_ANY_item, "30 04 05 00 05 00"},
    {ASN1_SEQUENCE_ANY_item, "30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00"},  // sha256WithRSAEncryption, NULL
    {ASN1_SEQUENCE_ANY_item, "30 0E A0 03 02 01 21 01 01 FF 81 00 04 00 05 00"},
    {ASN1_SET_ANY_item, "31 02 05 00"},
    {ASN1_SET_ANY_item, "31 00"},
    {ASN1_SET_ANY_item, "31 0C 01 01 00 03 01 00 04 00 05 00 30 00"},
    {ASN1_ANY_item, "05 00"},
    {ASN1_ANY_item, "04 00"},
    {ASN1_ANY_item, "03 01 00"},
    {ASN1_ANY_item, "30 00"},
    {ASN1_ANY_item, "31 00"},
    {ASN1_ANY_item, "01 01 00"},
    {ASN1_ANY_item, "80 00"},
    {ASN1_NULL_item, "05 00"},
    {ASN1_OCTET_STRING_item, "04 00"},
    {ASN1_BIT_STRING_item, "03 01 00"},
    {Tagged_item, "30 04 A0 02 05 00"},
    {Tagged_item, "30 04 A0 02 04 00"},
    {Tagged_item, "30 05 A0 03 01 01 00"},
    {Tagged_item, "30 04 A0 02 30 00"},
    {Tagged_item, "30 02 81 00"},
    {Tagged_item, "30 04 A2 02 05 00"},
    {Tagged_item, "30 02 83 00"},
    {Tagged_item, "30 04 A4 02 04 00"},
    {Tagged_item, "30 03 85 01 00"},
    {Tagged_item, "30 05 A6 03 03 01 00"},
    {Tagged_item, "30 03 87 01 00"},
    {Tagged_item, "30 05 A8 03 01 01 00"},
    {Tagged_item, "30 04 A9 02 30 00"},
    {Tagged_item, "30 06 A9 04 30 02 05 00"},
    {Tagged_item, "30 02 AA 00"},
    {Tagged_item, "30 04 AA 02 05 00"},
    {Tagged_item, "30 00"},
};

TEST_F(Codec, EmptyValuesDecodeAndReencodeUnchanged) {
    for (const EmptyCase &c : kEmptyCases) {
        SCOPED_TRACE(c.der);
        ERR_clear_queue();
        std::vector<unsigned char> in = hex(c.der);
        const unsigned char *p = in.data();
        ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, static_cast<long>(in.size()), c.item());
        ASSERT_NE(v, nullptr);
        // The whole input must be taken: a decoder that stopped early at an empty value could
        // still return something that looks right.
        EXPECT_EQ(p - in.data(), static_cast<long>(in.size()));
        // With a null output the encoder only measures. The length is checked apart from the
        // bytes, since a caller sizes its buffer from this pass.
        EXPECT_EQ(ASN1_item_encode(v, nullptr, c.item()), static_cast<int>(in.size()));
        EXPECT_EQ(encode(v, c.item()), c.der);
        ASN1_item_release(v, c.item());
        // Success must leave the queue empty, also where optional fields were tried and skipped on
        // the way.
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    }
}

// The element count from the headers alone gives what decoding the whole
// SEQUENCE OF ANY counts, and -1 where that decoding fails: definite and
// indefinite lengths at both levels, bytes after the SEQUENCE, and headers
// that are no SEQUENCE or run past the input.
TEST_F(Codec, SequenceCountFromTheHeadersMatchesTheDecodedCount) {
    struct Case {
        const char *der;
        long count;
    };
    // In the third case the 16 content bytes are an INTEGER (3), an OCTET STRING (3), an
    // indefinite [0] (7) and a BIT STRING (3). The [0] counts as one element whatever it holds,
    // which gives 4.
    constexpr Case kCases[] = {
        {"30 00", 0},
        {"30 08 02 01 01 04 01 AA 05 00 FF", 3},  // one byte after the SEQUENCE
        {"30 10 02 01 01 04 01 AA A0 80 06 01 2A 00 00 03 01 00", 4},
        {"30 80 02 01 00 30 80 02 01 05 00 00 24 80 04 01 41 00 00 00 00", 3},
        {"30 80 00 00", 0},
        {"31 03 02 01 01", -1},            // a SET
        {"10 03 02 01 01", 1},             // primitive, as a SEQUENCE OF takes it
        {"30 05 02 01 01 04 05 AA", -1},   // an element longer than the SEQUENCE
        {"30 06 02 01 01 04 01", -1},      // the SEQUENCE longer than the input
        {"30 80 02 01 01", -1},            // no end-of-contents
        {"30 80 02 01 01 A0 80 02 01 01 00 00", -1},  // only the inner one ends
        {"", -1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.der);
        const std::vector<unsigned char> in = hex(c.der);
        EXPECT_EQ(vnr_asn1_sequence_count(in.data(), static_cast<long>(in.size())), c.count);
        const unsigned char *p = in.data();
        ASN1_SEQUENCE_ANY *seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(in.size()));
        // A failed decode is mapped to -1 so that it compares directly with the header count.
        EXPECT_EQ(seq ? VELNOR_sk_count(seq) : -1, c.count);
        ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(seq), ASN1_SEQUENCE_ANY_item());
        ERR_clear_queue();
    }
    // The first elements' universal tags, -1 for another class; no more
    // than asked for are stored.
    const std::vector<unsigned char> in = hex("30 10 02 01 01 04 01 AA A0 80 06 01 2A 00 00 03 01 00");
    // The 99 is a marker: with room for three tags asked for, it must still be there after the
    // call.
    int tags[4] = {0, 0, 0, 99};
    // The limit of 3 applies to the stored tags only; the returned count still covers all four
    // elements.
    EXPECT_EQ(vnr_asn1_sequence_count(in.data(), static_cast<long>(in.size()), tags, 3), 4);
    EXPECT_EQ(tags[0], V_ASN1_INTEGER);
    EXPECT_EQ(tags[1], V_ASN1_OCTET_STRING);
    EXPECT_EQ(tags[2], -1);
    EXPECT_EQ(tags[3], 99);
}

TEST_F(Codec, AssignedNullAndBooleanAnyValuesEncode) {
    ASN1_TYPE *t = ASN1_TYPE_new();
    ASSERT_NE(t, nullptr);
    ASN1_TYPE_assign(t, V_ASN1_NULL, nullptr);
    EXPECT_EQ(encode(t, ASN1_ANY_item()), "05 00");
    ASN1_TYPE *f = ASN1_TYPE_new();
    // For a BOOLEAN the pointer itself is the value: null means false and any other pointer true.
    // Nothing is read through it.
    ASN1_TYPE_assign(f, V_ASN1_BOOLEAN, nullptr);
    EXPECT_EQ(encode(f, ASN1_ANY_item()), "01 01 00");
    VELNOR_SK *sk = VELNOR_sk_create_empty();
    ASSERT_TRUE(VELNOR_sk_append(sk, t));
    ASSERT_TRUE(VELNOR_sk_append(sk, f));
    EXPECT_EQ(encode(sk, ASN1_SEQUENCE_ANY_item()), "30 05 05 00 01 01 00");
    // The same stack written as a SET is sorted by encoding, so the BOOLEAN (01) now comes before
    // the NULL (05).
    EXPECT_EQ(encode(sk, ASN1_SET_ANY_item()), "31 05 01 01 00 05 00");
    // The stack owns t and f since they were appended, so both are freed here and not one by one.
    VELNOR_sk_destroy_all(sk, [](void *e) { ASN1_TYPE_free(static_cast<ASN1_TYPE *>(e)); });
    // A value whose slot is empty stays absent: an OCTET STRING without its string.
    ASN1_TYPE *o = ASN1_TYPE_new();
    ASN1_TYPE_assign(o, V_ASN1_OCTET_STRING, nullptr);
    // The result is 0, nothing to write, and not an error. NULL and BOOLEAN need no pointer, but
    // an OCTET STRING without one counts as absent.
    EXPECT_EQ(ASN1_item_encode(reinterpret_cast<ASN1_VALUE *>(o), nullptr, ASN1_ANY_item()), 0);
    ASN1_TYPE_free(o);
}

// ---- integer items ----------------------------------------------------------

struct IntCase {
    ASN1_ITEM_GETTER item;
    const char *input;
    bool ok;
    // Signed, so the largest UINT64 is listed as -1: its eight bytes are read back into an int64_t
    // with the same bits.
    int64_t value;  // the value on success, else the reason
};

TEST_F(Codec, IntegerItemsRangesAndRefusals) {
    // The two plain long items each give up one number to mean "absent": 7FFFFFFF for LONG and 0
    // for ZLONG. Receiving just that number is refused, as it could not be told from a missing
    // value. LONG also refuses 00 7F, where the leading zero is not needed.
    const IntCase cases[] = {
        {UINT32_item, "02 05 00 FF FF FF FF", true, 4294967295LL},
        {UINT32_item, "02 01 FF", false, ASN1_R_ILLEGAL_NEGATIVE_VALUE},
        {UINT32_item, "02 05 01 00 00 00 00", false, ASN1_R_TOO_LARGE},
        {INT32_item, "02 04 80 00 00 00", true, INT32_MIN},
        {INT32_item, "02 05 FF 7F FF FF FF", false, ASN1_R_TOO_SMALL},
        {INT32_item, "02 05 00 80 00 00 00", false, ASN1_R_TOO_LARGE},
        {INT32_item, "02 00", true, 0},
        {INT64_item, "02 08 80 00 00 00 00 00 00 00", true, INT64_MIN},
        {INT64_item, "02 09 FF 7F FF FF FF FF FF FF FF", false, ASN1_R_TOO_SMALL},
        {INT64_item, "02 09 00 80 00 00 00 00 00 00 00", false, ASN1_R_TOO_LARGE},
        {UINT64_item, "02 09 00 FF FF FF FF FF FF FF FF", true, -1},
        {UINT64_item, "02 0A 01 00 00 00 00 00 00 00 00 00", false, ASN1_R_TOO_LARGE},
        {LONG_item, "02 02 00 7F", false, ASN1_R_ILLEGAL_PADDING},
        {LONG_item, "02 02 00 80", true, 128},
        {LONG_item, "02 02 FF 7F", true, -129},
        {LONG_item, "02 04 7F FF FF FF", false, ASN1_R_INTEGER_TOO_LARGE_FOR_LONG},
        {LONG_item, "02 05 01 00 00 00 00", false, ASN1_R_INTEGER_TOO_LARGE_FOR_LONG},
        {ZLONG_item, "02 01 00", false, ASN1_R_INTEGER_TOO_LARGE_FOR_LONG},
    };
    for (const IntCase &c : cases) {
        const ASN1_ITEM_DESC *it = c.item();
        std::vector<unsigned char> in = hex(c.input);
        const unsigned char *p = in.data();
        ERR_clear_queue();
        ASN1_VALUE *slot = nullptr;
        // The long items keep the number in the slot itself, so the slot is given its initial
        // value first. For the fixed-width items a null slot lets the decoder allocate the cell.
        if (it == LONG_item() || it == ZLONG_item()) ASN1_item_ex_create(&slot, it);
        int r = ASN1_item_ex_decode(&slot, &p, static_cast<long>(in.size()), it, -1, 0, 0, nullptr);
        std::vector<Entry> q = drain();
        SCOPED_TRACE(std::string(it->name) + " " + c.input);
        if (!c.ok) {
            EXPECT_EQ(r, 0);
            ASSERT_FALSE(q.empty());
            EXPECT_EQ(q.front().code, asn1_code(static_cast<int>(c.value)));
            continue;
        }
        ASSERT_EQ(r, 1);
        int64_t got;
        if (it == LONG_item() || it == ZLONG_item()) {
            long lv;
            static_assert(sizeof lv == sizeof slot, "the long items keep the value in the slot");
            // Copies the bits of the pointer variable, not what it points to. Following this slot
            // as a pointer would use the number as an address.
            memcpy(&lv, &slot, sizeof lv);
            got = lv;
        } else if (it == UINT32_item() || it == INT32_item()) {
            int32_t v;
            memcpy(&v, slot, 4);
            // Going through uint32_t keeps FF FF FF FF at 4294967295; widened straight from
            // int32_t it would become -1.
            got = it == UINT32_item() ? static_cast<int64_t>(static_cast<uint32_t>(v)) : v;
        } else {
            memcpy(&got, slot, 8);
        }
        EXPECT_EQ(got, c.value);
        // What decodes re-encodes to the same DER.
        unsigned char buf[16];
        unsigned char *o = buf;
        const ASN1_VALUE *cs = slot;
        int n = ASN1_item_ex_i2d(&cs, &o, it, -1, 0);
        // Leaves out the input 02 00: the empty content is read as 0, but zero is written as 02 01
        // 00, so it does not come back the same.
        if (in.size() > 2) {
            EXPECT_EQ(tohex(buf, n), c.input);
        }
        ASN1_item_ex_release(&slot, it);
    }
}

TEST_F(Codec, IntegerItemsAbsentValuesAndBigNumbers) {
    ASN1_VALUE *z = ASN1_item_create(ZINT32_item());
    ASN1_VALUE *i = ASN1_item_create(INT32_item());
    // For the Z form a zero means absent and gives no bytes, while INT32 writes the same zero as
    // 02 01 00.
    EXPECT_EQ(ASN1_item_encode(z, nullptr, ZINT32_item()), 0);
    EXPECT_EQ(encode(i, INT32_item()), "02 01 00");
    ASN1_item_release(z, ZINT32_item());
    ASN1_item_release(i, INT32_item());
    ASN1_VALUE *l = nullptr;
    ASN1_item_ex_create(&l, LONG_item());
    long lv;
    memcpy(&lv, &l, sizeof lv);
    // A new LONG holds its "absent" number. That is why it encodes to nothing just below, and why
    // the decoder refuses this number as input.
    EXPECT_EQ(lv, 0x7FFFFFFFL);
    const ASN1_VALUE *cl = l;
    EXPECT_EQ(ASN1_item_ex_i2d(&cl, nullptr, LONG_item(), -1, 0), 0);

    BIGNUM *bn = BN_new();
    EXPECT_EQ(encode(bn, BIGNUM_item()), "02 01 00");
    unsigned char b128 = 128;
    BN_bin2bn(&b128, 1, bn);
    // The content is two's complement, so 128 needs a leading 00 to stay positive.
    EXPECT_EQ(encode(bn, BIGNUM_item()), "02 02 00 80");
    BN_free(bn);
    std::vector<unsigned char> in = hex("02 01 FF");
    const unsigned char *p = in.data();
    ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, 3, CBIGNUM_item());
    ASSERT_NE(v, nullptr);
    unsigned char out[4];
    // As a DER INTEGER this content would be -1, whose magnitude is 01. The item reads the bytes
    // as an unsigned number, so FF comes back as 255.
    EXPECT_EQ(BN_bn2bin(reinterpret_cast<BIGNUM *>(v), out), 1);
    EXPECT_EQ(out[0], 0xFF);
    // Decoding through CBIGNUM sets the constant-time flag without help from the caller.
    EXPECT_TRUE(BN_get_flags(reinterpret_cast<BIGNUM *>(v), BN_FLG_CONSTTIME));
    ASN1_item_release(v, CBIGNUM_item());
}

// The INTEGER content of a big number at every length across several words
// (both word sizes), with the top byte below and at the sign bit, against
// the number's own big-endian bytes: a leading 00 exactly where the top bit
// is set, the length header from the content's size, and the same bytes for
// the constant-time flagged item and for a number whose allocation is wider
// than its value; and the same magnitude written to a fixed width.
TEST_F(Codec, BigNumberContentAtEveryLength) {
    // The values on both sides of the sign bit, 7F and 80, decide whether a leading 00 is needed;
    // 01 and FF are the ends of the range.
    constexpr unsigned char kTops[] = {0x01, 0x7F, 0x80, 0xFF};
    for (int n = 1; n <= 70; ++n) {
        for (unsigned char top : kTops) {
            std::vector<unsigned char> mag(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) mag[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 37 + n * 11 + 1);
            // Never zero, so the number really takes n bytes and the expected length holds.
            mag[0] = top;
            BIGNUM *bn = BN_bin2bn(mag.data(), n, nullptr);
            ASSERT_NE(bn, nullptr);
            std::vector<unsigned char> content;
            // For n = 1 the top byte 7F gives 02 01 7F, and 80 gives 02 02 00 80.
            if (top & 0x80) content.push_back(0);
            content.insert(content.end(), mag.begin(), mag.end());
            std::vector<unsigned char> der = {0x02};
            if (content.size() >= 128) der.push_back(0x81);
            der.push_back(static_cast<unsigned char>(content.size()));
            der.insert(der.end(), content.begin(), content.end());
            const std::string want = tohex(der.data(), static_cast<int>(der.size()));
            SCOPED_TRACE(want);
            EXPECT_EQ(encode(bn, BIGNUM_item()), want);
            BN_set_flags(bn, BN_FLG_CONSTTIME);
            EXPECT_EQ(encode(bn, CBIGNUM_item()), want);
            // Widened to many more words than the value needs.
            ASSERT_TRUE(BN_lshift(bn, bn, 64 * 9));
            ASSERT_TRUE(BN_rshift(bn, bn, 64 * 9));
            EXPECT_EQ(encode(bn, CBIGNUM_item()), want);
            // The fixed-width writer: zeros on the left up to the width
            // (across a word or more), and no width short of the magnitude.
            for (int pad : {0, 1, 9}) {
                // The buffer is filled with AA beforehand, so padding that the writer failed to
                // set to zero shows up in the comparison.
                std::vector<unsigned char> out(static_cast<size_t>(n + pad), 0xAA), padded(static_cast<size_t>(pad), 0);
                padded.insert(padded.end(), mag.begin(), mag.end());
                EXPECT_EQ(vnr_bn_write_be(bn, out.data(), n + pad), n + pad);
                EXPECT_EQ(out, padded);
            }
            unsigned char shorter[80];
            // One byte too few must be refused with -1 and not cut off the top of the number.
            EXPECT_EQ(vnr_bn_write_be(bn, shorter, n - 1), -1);
            BN_free(bn);
        }
    }
}

// ---- ANY, copies, packing and the item list ---------------------------------

TEST_F(Codec, AnyValuesCopiesAndPacking) {
    ASN1_TYPE *t = ASN1_TYPE_new();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, -1);
    // Passes t merely as a handy non-null pointer, which stands for true and is stored as FF.
    ASN1_TYPE_assign(t, V_ASN1_BOOLEAN, t);
    EXPECT_EQ(t->value.boolean, 0xFF);
    ASN1_TYPE *f = ASN1_TYPE_new();
    ASN1_TYPE_assign(f, V_ASN1_BOOLEAN, nullptr);
    // Two BOOLEANs compare by their difference, 255 - 0, so the result says more than equal or not
    // equal.
    EXPECT_EQ(ASN1_TYPE_compare(t, f), 255);
    EXPECT_EQ(encode(t, ASN1_ANY_item()), "01 01 FF");
    ASN1_TYPE_free(f);
    ASN1_TYPE_assign(t, V_ASN1_OBJECT, OBJ_txt2obj("1.2.3.4", 1));
    EXPECT_EQ(ASN1_TYPE_get_kind(t), V_ASN1_OBJECT);
    ASN1_TYPE_free(t);  // frees the object too

    // A NULL has no content to store, so "present" is shown by the fixed address 1. It can be
    // compared with null and passed to the free function, but never followed.
    EXPECT_EQ(ASN1_NULL_new(), reinterpret_cast<ASN1_NULL *>(1));
    ASN1_NULL_free(ASN1_NULL_new());
    std::vector<unsigned char> n = hex("05 00");
    const unsigned char *p = n.data();
    EXPECT_EQ(d2i_ASN1_NULL(nullptr, &p, 2), reinterpret_cast<ASN1_NULL *>(1));

    // A foreign-class ANY keeps its whole encoding.
    std::vector<unsigned char> fo = hex("A3 03 02 01 05");
    p = fo.data();
    ASN1_TYPE *a = d2i_ASN1_TYPE(nullptr, &p, 5);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, V_ASN1_OTHER);
    // All five bytes are kept, header included, because V_ASN1_OTHER does not record the tag
    // anywhere else.
    EXPECT_EQ(ASN1_STRING_get_length(a->value.asn1_string), 5);
    unsigned char *buf = nullptr;
    EXPECT_EQ(i2d_ASN1_TYPE(a, &buf), 5);
    EXPECT_EQ(tohex(buf, 5), "A3 03 02 01 05");
    VNR_free(buf);
    ASN1_TYPE_free(a);

    auto *in = reinterpret_cast<Inner *>(ASN1_item_create(Inner_item()));
    ASN1_INTEGER_assign_long(in->num, 9);
    auto *copy = static_cast<Inner *>(ASN1_item_dup(Inner_item(), in));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ASN1_INTEGER_to_long(copy->num), 9);
    ASN1_OCTET_STRING *packed = ASN1_OCTET_STRING_new();
    // Handing over a slot that is already filled makes the packing reuse that string, which the
    // next line checks by comparing pointers. For ASN1_TYPE_pack_seq below, null asks for a new
    // object.
    ASN1_OCTET_STRING *slot = packed;
    EXPECT_EQ(ASN1_item_pack(in, Inner_item(), &slot), packed);
    EXPECT_EQ(tohex(ASN1_STRING_get_data(packed), ASN1_STRING_get_length(packed)), "30 03 02 01 09");
    auto *back = static_cast<Inner *>(ASN1_item_unpack(packed, Inner_item()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ASN1_INTEGER_to_long(back->num), 9);
    ASN1_TYPE *seq = ASN1_TYPE_pack_seq(Inner_item(), in, nullptr);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->type, V_ASN1_SEQUENCE);
    auto *back2 = static_cast<Inner *>(ASN1_TYPE_unpack_seq(Inner_item(), seq));
    ASSERT_NE(back2, nullptr);
    ASN1_TYPE_free(seq);
    // The original, the copy and the two unpacked records are separate values, so each gets its
    // own release.
    for (Inner *x : {in, copy, back, back2}) ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(x), Inner_item());
    ASN1_OCTET_STRING_free(packed);
}

TEST_F(Codec, ItemsByIndexAndName) {
    EXPECT_EQ(ASN1_item_by_index(146), ZUINT64_item());
    // The list ends at 146. Both the next index and the largest possible one must give null and
    // not read past the table.
    EXPECT_EQ(ASN1_item_by_index(147), nullptr);
    EXPECT_EQ(ASN1_item_by_index(SIZE_MAX), nullptr);
    EXPECT_EQ(ASN1_item_by_index(4), ASN1_ANY_item());
    EXPECT_EQ(ASN1_item_by_index(58), LONG_item());
    EXPECT_EQ(ASN1_item_find_by_name("ZUINT64"), ZUINT64_item());
    EXPECT_EQ(ASN1_item_find_by_name("ASN1_SET_ANY"), ASN1_SET_ANY_item());
    // Names are matched with regard to case.
    EXPECT_EQ(ASN1_item_find_by_name("zuint64"), nullptr);
    EXPECT_EQ(ASN1_item_find_by_name("NO_SUCH_ITEM"), nullptr);
    // Tags outside the range of the mask give 0, a mask that matches no type.
    EXPECT_EQ(ASN1_tag_mask_bit(31), 0u);
    EXPECT_EQ(ASN1_tag_mask_bit(-1), 0u);
    // The mask bit is not 1 shifted by the tag: BMPString has tag 30 but the bit 0x800.
    EXPECT_EQ(ASN1_tag_mask_bit(V_ASN1_BMPSTRING), 0x800u);
}

// ---- DER from an independent implementation ---------------------------------

std::vector<unsigned char> read_file(const std::string &name) {
    // A file that cannot be opened gives an empty vector and no error here; the caller's check on
    // the size catches it.
    std::ifstream f(std::string(VNR_ASN1_TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Decodes as a generic SEQUENCE OF ANY, re-encodes, and walks into every
// SEQUENCE or SET element the same way; returns the number of such values.
int generic_roundtrip(const unsigned char *der, long len, int depth) {
    const unsigned char *p = der;
    // Tried as a SEQUENCE first whatever the tag is. For a SET this gives null, and the second
    // attempt below starts again from the first byte.
    ASN1_SEQUENCE_ANY *sk = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, len);
    if (der[0] == 0x31) {
        p = der;
        sk = d2i_ASN1_SET_ANY(nullptr, &p, len);
    }
    EXPECT_NE(sk, nullptr);
    // EXPECT_NE lets the function run on, and the ASSERT forms cannot be used where a value is
    // returned, so the null case has to leave by itself.
    if (!sk) return 0;
    EXPECT_EQ(p - der, len);
    unsigned char *out = nullptr;
    int n = der[0] == 0x31 ? i2d_ASN1_SET_ANY(sk, &out) : i2d_ASN1_SEQUENCE_ANY(sk, &out);
    EXPECT_EQ(n, len);
    // Comparing n bytes is valid only when both buffers have that length; a different length has
    // already been reported above.
    if (n == len) {
        EXPECT_EQ(memcmp(out, der, static_cast<size_t>(n)), 0);
    }
    VNR_free(out);
    int count = 1;
    for (int i = 0; i < VELNOR_sk_count(sk); ++i) {
        auto *t = static_cast<ASN1_TYPE *>(VELNOR_sk_get(sk, i));
        // A SEQUENCE or SET held in an ANY keeps its full encoding with the header, so its bytes
        // can go straight back into this function. The depth limit bounds the recursion.
        if ((t->type == V_ASN1_SEQUENCE || t->type == V_ASN1_SET) && depth < 20)
            count += generic_roundtrip(ASN1_STRING_get_data(t->value.asn1_string),
                                       ASN1_STRING_get_length(t->value.asn1_string), depth + 1);
    }
    VELNOR_sk_destroy_all(sk, [](void *e) { ASN1_TYPE_free(static_cast<ASN1_TYPE *>(e)); });
    return count;
}

TEST_F(Codec, CerttoolFilesDecodeAndReencodeIdentically) {
    for (const char *name : {"cert.der", "crl.der", "key.der"}) {
        SCOPED_TRACE(name);
        std::vector<unsigned char> der = read_file(name);
        // Stops before der.data() is read when the file is missing or cut short, as
        // generic_roundtrip looks at the first byte unchecked.
        ASSERT_GT(der.size(), 32u);
        EXPECT_GE(generic_roundtrip(der.data(), static_cast<long>(der.size()), 0), 1);
    }
}

}  // namespace
