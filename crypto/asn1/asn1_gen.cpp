// Generation of ASN.1 values from text ('IMPLICIT:0,OCTWRAP,UTF8:text'),
// with SEQUENCE and SET members from configuration sections, and the type
// mask from a "|"-separated list of type keywords.

#include "internal/asn1_local.h"

#include "dravik/conf.h"
#include "dravik/crypto_str.h"

#include "internal/err.h"
#include "internal/mem.h"
#include "dravik/x509v3.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a comma-separated description into an ASN1_TYPE. CONF_parse_list feeds each element to
// asn1_cb, which gathers modifiers in a GenState until a type keyword ends the list; the rest of
// the text is that type's value. generate_v3 then builds the value with asn1_str2type, or with
// asn1_multi, which calls generate_v3 again for each line of a configuration section. If tags or
// wrappers were asked for, the value is encoded, given its new headers and decoded again. The "|"
// lists of type names share the keyword table but only collect mask bits.
constexpr int kFlagImplicit = 0x10001;
constexpr int kFlagExplicit = 0x10002;
constexpr int kFlagBitwrap = 0x10004;
constexpr int kFlagOctwrap = 0x10005;
constexpr int kFlagSeqwrap = 0x10006;
constexpr int kFlagSetwrap = 0x10007;
constexpr int kFlagFormat = 0x10008;

constexpr int kFormatAscii = 1;
constexpr int kFormatUtf8 = 2;
constexpr int kFormatHex = 3;
constexpr int kFormatBitlist = 4;

// Bounds GenState::exp_list, so one description can ask for at most 20 wrappers; append_exp
// refuses the next.
constexpr int kMaxWrappers = 20;
// Bounds the nesting of SEQUENCE and SET sections. A section that names itself would otherwise
// recurse without end.
constexpr int kMaxDepth = 50;

// A keyword and what it stands for: a universal type number, or a kFlag value for a modifier. The
// flags have bit 0x10000 set, which no type number in the table has.
struct Keyword {
    const char *name;
    int len;
    int tag;
};

// The length leaves out the terminating NUL: sizeof("BOOL") is 5, so len is 4.
#define KW(s, t) Keyword{s, static_cast<int>(sizeof(s) - 1), t}
constexpr Keyword kKeywords[] = {
    KW("BOOL", V_ASN1_BOOLEAN),
    KW("BOOLEAN", V_ASN1_BOOLEAN),
    KW("NULL", V_ASN1_NULL),
    KW("INT", V_ASN1_INTEGER),
    KW("INTEGER", V_ASN1_INTEGER),
    KW("ENUM", V_ASN1_ENUMERATED),
    KW("ENUMERATED", V_ASN1_ENUMERATED),
    KW("OID", V_ASN1_OBJECT),
    KW("OBJECT", V_ASN1_OBJECT),
    KW("UTCTIME", V_ASN1_UTCTIME),
    KW("UTC", V_ASN1_UTCTIME),
    KW("GENERALIZEDTIME", V_ASN1_GENERALIZEDTIME),
    KW("GENTIME", V_ASN1_GENERALIZEDTIME),
    KW("OCT", V_ASN1_OCTET_STRING),
    KW("OCTETSTRING", V_ASN1_OCTET_STRING),
    KW("BITSTR", V_ASN1_BIT_STRING),
    KW("BITSTRING", V_ASN1_BIT_STRING),
    KW("UNIVERSALSTRING", V_ASN1_UNIVERSALSTRING),
    KW("UNIV", V_ASN1_UNIVERSALSTRING),
    KW("IA5", V_ASN1_IA5STRING),
    KW("IA5STRING", V_ASN1_IA5STRING),
    KW("UTF8", V_ASN1_UTF8STRING),
    KW("UTF8String", V_ASN1_UTF8STRING),
    KW("BMP", V_ASN1_BMPSTRING),
    KW("BMPSTRING", V_ASN1_BMPSTRING),
    KW("VISIBLESTRING", V_ASN1_VISIBLESTRING),
    KW("VISIBLE", V_ASN1_VISIBLESTRING),
    KW("PRINTABLESTRING", V_ASN1_PRINTABLESTRING),
    KW("PRINTABLE", V_ASN1_PRINTABLESTRING),
    KW("T61", V_ASN1_T61STRING),
    KW("T61STRING", V_ASN1_T61STRING),
    KW("TELETEXSTRING", V_ASN1_T61STRING),
    KW("GeneralString", V_ASN1_GENERALSTRING),
    KW("GENSTR", V_ASN1_GENERALSTRING),
    KW("NUMERIC", V_ASN1_NUMERICSTRING),
    KW("NUMERICSTRING", V_ASN1_NUMERICSTRING),
    KW("SEQUENCE", V_ASN1_SEQUENCE),
    KW("SEQ", V_ASN1_SEQUENCE),
    KW("SET", V_ASN1_SET),
    KW("EXP", kFlagExplicit),
    KW("EXPLICIT", kFlagExplicit),
    KW("IMP", kFlagImplicit),
    KW("IMPLICIT", kFlagImplicit),
    KW("OCTWRAP", kFlagOctwrap),
    KW("SEQWRAP", kFlagSeqwrap),
    KW("SETWRAP", kFlagSetwrap),
    KW("BITWRAP", kFlagBitwrap),
    KW("FORM", kFlagFormat),
    KW("FORMAT", kFlagFormat),
};
#undef KW
// Adding or removing a keyword means changing this count as well.
static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 49);

// Folds ASCII letters only, whatever the locale. Both sides of a comparison go through it, since
// the table itself has mixed-case names such as UTF8String.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Needs the whole name to match, in any letter case: "int" finds INT, while "INTE" finds nothing.
// A len of -1 means tagstr ends in a NUL; otherwise it may be a slice of a longer string. Returns
// -1 for an unknown name.
int keyword_lookup(const char *tagstr, int len) {
    if (len == -1) len = static_cast<int>(std::strlen(tagstr));
    for (const Keyword &k : kKeywords) {
        if (k.len != len) continue;
        bool same = true;
        for (int i = 0; i < len && same; i++) same = upper(k.name[i]) == upper(tagstr[i]);
        if (same) return k.tag;
    }
    return -1;
}

// One outer layer around the value. exp_pad is 1 for a BIT STRING, whose content starts with an
// unused-bits byte, and 0 otherwise. exp_len, the content length including that byte, stays 0
// until generate_v3 sizes the layers.
struct Wrapper {
    int exp_tag;
    int exp_class;
    int exp_constructed;
    int exp_pad;
    long exp_len;
};

// What asn1_cb has gathered so far. An imp_tag of -1 means no implicit tag is pending, and only
// the first exp_count entries of exp_list are filled in. str points into the caller's text and is
// not owned.
struct GenState {
    int imp_tag = -1;
    int imp_class = -1;
    int utype = -1;
    int format = kFormatAscii;
    const char *str = nullptr;
    Wrapper exp_list[kMaxWrappers];
    int exp_count = 0;
    int error = 0;  // the reason collected for the top-level failure
};

// Tag and bit numbers are ints: a number read as unsigned (a leading minus
// wraps it around) above 2^31 - 1 is refused, as a 32-bit long refuses it by
// its sign, so that a 64-bit host never truncates one.
bool fits_int(unsigned long v) { return v <= static_cast<unsigned long>(INT_MAX); }

// Reads a tag number with an optional class letter: "10A" gives tag 10 in the application class,
// and "0" gives tag 0, context-specific by default. Returns 0 on failure, with no error raised
// when the number is absent.
int parse_tagging(const char *vstart, int vlen, int *ptag, int *pclass) {
    if (vstart == nullptr) return 0;
    char *eptr = nullptr;
    errno = 0;
    const unsigned long tag_num = std::strtoul(vstart, &eptr, 10);
    // strtoul knows nothing of vlen, so a number that ends beyond this element is refused here.
    if (eptr == vstart || eptr > vstart + vlen) return 0;
    if (!fits_int(tag_num)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_NUMBER, 0);
    *ptag = static_cast<int>(tag_num);
    vlen -= static_cast<int>(eptr - vstart);
    if (vlen > 0) {
        switch (*eptr) {
        case 'U':
            *pclass = V_ASN1_UNIVERSAL;
            break;
        case 'A':
            *pclass = V_ASN1_APPLICATION;
            break;
        case 'P':
            *pclass = V_ASN1_PRIVATE;
            break;
        case 'C':
            *pclass = V_ASN1_CONTEXT_SPECIFIC;
            break;
        default:
            VNR_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_INVALID_MODIFIER, "Char=%c", *eptr);
            return 0;
        }
    } else {
        *pclass = V_ASN1_CONTEXT_SPECIFIC;
    }
    return 1;
}

// Adds a layer inside those already listed, so exp_list[0] ends up outermost. A pending implicit
// tag replaces the layer's own tag and is used up by it. EXPLICIT passes imp_ok as 0 because it
// already names its tag, so an implicit tag before it is an error.
int append_exp(GenState *arg, int exp_tag, int exp_class, int exp_constructed, int exp_pad, int imp_ok) {
    if (arg->imp_tag != -1 && !imp_ok) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_IMPLICIT_TAG, 0);
    if (arg->exp_count == kMaxWrappers) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_DEPTH_EXCEEDED, 0);
    Wrapper *exp_tmp = &arg->exp_list[arg->exp_count++];
    if (arg->imp_tag != -1) {
        exp_tmp->exp_tag = arg->imp_tag;
        exp_tmp->exp_class = arg->imp_class;
        arg->imp_tag = -1;
        arg->imp_class = -1;
    } else {
        exp_tmp->exp_tag = exp_tag;
        exp_tmp->exp_class = exp_class;
    }
    exp_tmp->exp_constructed = exp_constructed;
    exp_tmp->exp_pad = exp_pad;
    exp_tmp->exp_len = 0;
    return 1;
}

// One element of the list: a modifier (1 continues) or the type (0 stops).
int asn1_cb(const char *elem, int len, void *bitstr) {
    auto *arg = static_cast<GenState *>(bitstr);
    if (elem == nullptr) return -1;
    int vlen = 0;
    const char *vstart = nullptr;
    int i;
    // Only the first colon separates keyword from value, so "UTF8:a:b" has the value "a:b".
    // Without a colon, i ends at len and vstart stays null.
    for (i = 0; i < len; i++) {
        if (elem[i] == ':') {
            vstart = elem + i + 1;
            vlen = len - i - 1;
            break;
        }
    }
    const int utype = keyword_lookup(elem, i);
    // Must come before the test of bit 0x10000, because -1 has that bit set too.
    if (utype == -1) {
        VNR_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_UNKNOWN_TAG, "tag=%s", elem);
        return -1;
    }
    // A plain type ends the list. Its value is kept without a length and later read up to the NUL,
    // so it may contain commas: "UTF8:a,b" yields "a,b". Modifiers therefore have to come before
    // the type.
    if (!(utype & 0x10000)) {
        arg->utype = utype;
        arg->str = vstart;
        // A type without a value must be the last text of the string.
        if (vstart == nullptr && elem[len] != '\0') VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_MISSING_VALUE, -1);
        return 0;
    }
    switch (utype) {
    case kFlagImplicit:
        // Two implicit tags in a row would have only one header to replace. A wrapper between them
        // uses up the first and makes room for the second.
        if (arg->imp_tag != -1) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_ILLEGAL_NESTED_TAGGING, -1);
        if (!parse_tagging(vstart, vlen, &arg->imp_tag, &arg->imp_class)) return -1;
        break;
    case kFlagExplicit: {
        int tag, cls;
        if (!parse_tagging(vstart, vlen, &tag, &cls)) return -1;
        if (!append_exp(arg, tag, cls, 1, 0, 0)) return -1;
        break;
    }
    case kFlagSeqwrap:
        if (!append_exp(arg, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, 1, 0, 1)) return -1;
        break;
    case kFlagSetwrap:
        if (!append_exp(arg, V_ASN1_SET, V_ASN1_UNIVERSAL, 1, 0, 1)) return -1;
        break;
    case kFlagBitwrap:
        if (!append_exp(arg, V_ASN1_BIT_STRING, V_ASN1_UNIVERSAL, 0, 1, 1)) return -1;
        break;
    case kFlagOctwrap:
        // The wrapped encoding becomes the octets of a primitive string, so the constructed flag
        // is 0, unlike for the SEQUENCE and SET wrappers.
        if (!append_exp(arg, V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL, 0, 0, 1)) return -1;
        break;
    case kFlagFormat:
        if (vstart == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNKNOWN_FORMAT, -1);
        // vstart runs on to the end of the whole text, so only the leading characters are
        // compared; strcmp would also see the elements that follow.
        if (std::strncmp(vstart, "ASCII", 5) == 0)
            arg->format = kFormatAscii;
        else if (std::strncmp(vstart, "UTF8", 4) == 0)
            arg->format = kFormatUtf8;
        else if (std::strncmp(vstart, "HEX", 3) == 0)
            arg->format = kFormatHex;
        else if (std::strncmp(vstart, "BITLIST", 7) == 0)
            arg->format = kFormatBitlist;
        else {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNKNOWN_FORMAT, -1);
        }
        break;
    default:
        break;
    }
    return 1;
}

// Returning 0 makes the whole parse fail. Bits from earlier names are already in the mask by then,
// so it is meaningful only on success.
int mask_cb(const char *elem, int len, void *arg) {
    auto *pmask = static_cast<unsigned long *>(arg);
    if (elem == nullptr) return 0;
    // DIR stands for several types at once and has no row in the keyword table, so it is handled
    // first. Unlike the keywords, it must be in capitals.
    if (len == 3 && std::strncmp(elem, "DIR", 3) == 0) {
        *pmask |= 0x2906;
        return 1;
    }
    const int tag = keyword_lookup(elem, len);
    // Modifiers such as EXPLICIT are in the same table but name no type, so they have no place in
    // a mask.
    if (tag == -1 || (tag & 0x10000)) return 0;
    const unsigned long bit = ASN1_tag_mask_bit(tag);
    if (bit == 0) return 0;
    *pmask |= bit;
    return 1;
}

// Sets one bit per list element, counting from the top bit of the first byte: "1,5" gives 0x40 |
// 0x04 = 0x44.
int bitstr_cb(const char *elem, int len, void *bitstr) {
    if (elem == nullptr) return 0;
    char *eptr = nullptr;
    const unsigned long bitnum = std::strtoul(elem, &eptr, 10);
    // The digits must reach the end of the element or of the text. For "5x" strtoul stops at the
    // x, and the element is refused.
    if (eptr && *eptr && eptr != elem + len) return 0;
    if (!fits_int(bitnum)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_INVALID_NUMBER, 0);
    if (!ASN1_BIT_STRING_change_bit(static_cast<ASN1_BIT_STRING *>(bitstr), static_cast<int>(bitnum), 1)) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    }
    return 1;
}

// Declared ahead because it and asn1_multi call each other, one level deeper for each nested
// section.
ASN1_TYPE *generate_v3(const char *str, X509V3_CTX *cnf, int depth, int *perr);

// SEQUENCE or SET members from the section the value names.
ASN1_TYPE *asn1_multi(int utype, const char *section, X509V3_CTX *cnf, int depth, int *perr) {
    ASN1_SEQUENCE_ANY *sk = VELNOR_sk_create_empty();
    if (sk == nullptr) return nullptr;
    ASN1_TYPE *ret = nullptr;
    unsigned char *der = nullptr;
    VELNOR_SK *sect = nullptr;
    int derlen = 0;
    bool ok = true;
    // A type without a section name is valid and gives an empty SEQUENCE or SET.
    if (section != nullptr) {
        if (cnf == nullptr) {
            ok = false;
        } else {
            sect = X509V3_get_section(cnf, section);
            if (sect == nullptr) ok = false;
            for (int i = 0; ok && i < VELNOR_sk_count(sect); i++) {
                const auto *v = static_cast<const CONF_VALUE *>(VELNOR_sk_get(sect, i));
                int member_err = 0;
                // The names in the section are ignored; only each value is parsed, as a full
                // description with its own modifiers. A failing member passes its reason up
                // through perr, where 0 means the error was already raised.
                ASN1_TYPE *typ = generate_v3(v->value, cnf, depth + 1, &member_err);
                if (typ == nullptr) *perr = member_err;
                // Until the append succeeds the list does not own typ, so it is freed here; after
                // that the cleanup below frees it with the list.
                if (typ == nullptr || !VELNOR_sk_append(sk, typ)) {
                    ASN1_TYPE_free(typ);
                    ok = false;
                }
            }
        }
    }
    if (ok) {
        derlen = utype == V_ASN1_SET ? i2d_ASN1_SET_ANY(sk, &der) : i2d_ASN1_SEQUENCE_ANY(sk, &der);
        ok = derlen >= 0;
    }
    if (ok) {
        ret = ASN1_TYPE_new();
        ASN1_STRING *s = ret ? ASN1_STRING_new_of_type(utype) : nullptr;
        if (s == nullptr) {
            ASN1_TYPE_free(ret);
            ret = nullptr;
        } else {
            // The string now owns the encoding. Clearing der keeps the VNR_free below from freeing
            // it a second time.
            ASN1_STRING_adopt(s, der, derlen);
            der = nullptr;
            ASN1_TYPE_assign(ret, utype, s);
        }
    }
    // Success and failure both end here. The members can go because ret holds their encoding, not
    // the objects themselves.
    VNR_free(der);
    VELNOR_sk_destroy_all(sk, [](void *t) { ASN1_TYPE_free(static_cast<ASN1_TYPE *>(t)); });
    X509V3_section_free(cnf, sect);
    return ret;
}

// Builds one value from its text, a null str counting as empty. On failure it raises the error
// itself and returns null, which is why generate_v3 clears *perr before the call.
ASN1_TYPE *asn1_str2type(const char *str, int format, int utype) {
    ASN1_TYPE *atmp = ASN1_TYPE_new();
    if (atmp == nullptr) return nullptr;
    if (str == nullptr) str = "";
    ASN1_STRING *vtmp = nullptr;
    int no_unused = 1;
    // For a format that does not suit the type. It does not free vtmp, so it fits only where vtmp
    // has not been allocated yet.
    auto bad_form = [&](int reason) {
        VNR_RAISE(ERR_LIB_ASN1, reason);
        ASN1_TYPE_free(atmp);
        return static_cast<ASN1_TYPE *>(nullptr);
    };
    // For text that does not parse: the text is added to the error, and a half-built vtmp is freed
    // along with atmp.
    auto bad_str = [&](int reason) {
        VNR_RAISE_DATA(ERR_LIB_ASN1, reason, "string=%s", str);
        ASN1_STRING_free(vtmp);
        ASN1_TYPE_free(atmp);
        return static_cast<ASN1_TYPE *>(nullptr);
    };
    // Set before the value is, so that ASN1_TYPE_free on the failure paths knows what kind of
    // value to release.
    atmp->type = utype;
    switch (utype) {
    case V_ASN1_NULL:
        if (*str != '\0') return bad_str(ASN1_R_ILLEGAL_NULL_VALUE);
        break;
    case V_ASN1_BOOLEAN: {
        if (format != kFormatAscii) return bad_form(ASN1_R_NOT_ASCII_FORMAT);
        // The boolean parser takes a configuration entry, so the text is wrapped in a temporary
        // one that owns nothing.
        CONF_VALUE vtmp_cv{};
        vtmp_cv.name = nullptr;
        vtmp_cv.value = const_cast<char *>(str);
        int b;
        if (!X509V3_get_value_bool(&vtmp_cv, &b)) return bad_str(ASN1_R_ILLEGAL_BOOLEAN);
        atmp->value.boolean = b;
        break;
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
        if (format != kFormatAscii) return bad_form(ASN1_R_INTEGER_NOT_ASCII_FORMAT);
        atmp->value.integer = s2i_ASN1_INTEGER(nullptr, str);
        if (atmp->value.integer == nullptr) return bad_str(ASN1_R_ILLEGAL_INTEGER);
        // The parser returns an INTEGER, whose type field also carries the sign. Keeping the
        // V_ASN1_NEG bit lets "ENUM:-5" stay negative.
        if (utype == V_ASN1_ENUMERATED)
            atmp->value.integer->type = (atmp->value.integer->type & V_ASN1_NEG) | V_ASN1_ENUMERATED;
        break;
    case V_ASN1_OBJECT:
        if (format != kFormatAscii) return bad_form(ASN1_R_OBJECT_NOT_ASCII_FORMAT);
        // The 0 lets registered names through as well as dotted numbers.
        atmp->value.object = OBJ_txt2obj(str, 0);
        if (atmp->value.object == nullptr) return bad_str(ASN1_R_ILLEGAL_OBJECT);
        break;
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME:
        if (format != kFormatAscii) return bad_form(ASN1_R_TIME_NOT_ASCII_FORMAT);
        atmp->value.asn1_string = ASN1_STRING_new_of_type(utype);
        if (atmp->value.asn1_string == nullptr) {
            VNR_RAISE(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
            ASN1_TYPE_free(atmp);
            return nullptr;
        }
        if (!ASN1_STRING_set(atmp->value.asn1_string, str, -1)) {
            VNR_RAISE(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
            ASN1_TYPE_free(atmp);
            return nullptr;
        }
        // The text is stored as given and checked only afterwards, against the rules for the
        // string's own type.
        if (!ASN1_TIME_validate(atmp->value.asn1_string)) return bad_str(ASN1_R_ILLEGAL_TIME_VALUE);
        break;
    case V_ASN1_BMPSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_GENERALSTRING:
    case V_ASN1_NUMERICSTRING: {
        int inform;
        if (format == kFormatAscii)
            inform = MBSTRING_ASC;
        else if (format == kFormatUtf8)
            inform = MBSTRING_UTF8;
        else
            return bad_form(ASN1_R_ILLEGAL_FORMAT);
        // The mask holds only the bit of the requested type, so text that does not fit that type
        // fails instead of becoming another string type. The format describes the input's
        // encoding, not the output's.
        if (ASN1_mbstring_copy(&atmp->value.asn1_string, reinterpret_cast<const unsigned char *>(str), -1,
                               inform, ASN1_tag_mask_bit(utype)) <= 0) {
            VNR_RAISE_DATA(ERR_LIB_ASN1, ERR_R_ASN1_LIB, "string=%s", str);
            ASN1_TYPE_free(atmp);
            return nullptr;
        }
        break;
    }
    case V_ASN1_BIT_STRING:
    case V_ASN1_OCTET_STRING:
        vtmp = ASN1_STRING_new_of_type(utype);
        if (vtmp == nullptr) {
            VNR_RAISE(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
            ASN1_TYPE_free(atmp);
            return nullptr;
        }
        if (format == kFormatHex) {
            long rdlen;
            unsigned char *rdata = VELNOR_hex_to_buffer(str, &rdlen);
            if (rdata == nullptr) return bad_str(ASN1_R_ILLEGAL_HEX);
            ASN1_STRING_adopt(vtmp, rdata, static_cast<int>(rdlen));
        } else if (format == kFormatAscii) {
            if (!ASN1_STRING_set(vtmp, str, -1)) {
                VNR_RAISE(ERR_LIB_ASN1, ERR_R_ASN1_LIB);
                ASN1_STRING_free(vtmp);
                ASN1_TYPE_free(atmp);
                return nullptr;
            }
        } else if (format == kFormatBitlist && utype == V_ASN1_BIT_STRING) {
            // The value is itself a comma-separated list, which works because a type's value runs
            // to the end of the text.
            if (!CONF_parse_list(str, ',', 1, bitstr_cb, vtmp)) return bad_str(ASN1_R_LIST_ERROR);
            no_unused = 0;
        } else {
            VNR_RAISE(ERR_LIB_ASN1, ASN1_R_ILLEGAL_BITSTRING_FORMAT);
            ASN1_STRING_free(vtmp);
            ASN1_TYPE_free(atmp);
            return nullptr;
        }
        // Text and hex supply whole bytes, so the unused-bit count is fixed at 0 and trailing zero
        // bits count as data. With a bit list, the listed bits decide the length instead.
        if (utype == V_ASN1_BIT_STRING && no_unused) vnr_asn1_string_set_unused_bits(vtmp, 0);
        atmp->value.asn1_string = vtmp;
        // atmp owns the string from here on.
        vtmp = nullptr;
        break;
    default:
        VNR_RAISE(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_TYPE);
        ASN1_TYPE_free(atmp);
        return nullptr;
    }
    return atmp;
}

// Builds one description at the given depth, 0 for the outermost. On failure *perr is a reason
// still to be raised by the top-level caller, or 0 if the failing step dealt with its own errors.
ASN1_TYPE *generate_v3(const char *str, X509V3_CTX *cnf, int depth, int *perr) {
    GenState asn1_tags;
    *perr = ASN1_R_UNKNOWN_TAG;
    if (str == nullptr) str = "";
    const int r = CONF_parse_list(str, ',', 1, asn1_cb, &asn1_tags);
    // asn1_cb returns 0 only at a type keyword, so 0 is the success value here. A list of
    // modifiers alone ends with 1 and fails.
    if (r != 0) return nullptr;

    ASN1_TYPE *ret;
    if (asn1_tags.utype == V_ASN1_SEQUENCE || asn1_tags.utype == V_ASN1_SET) {
        if (cnf == nullptr) {
            *perr = ASN1_R_SEQUENCE_OR_SET_NEEDS_CONFIG;
            return nullptr;
        }
        // The outermost call has depth 0, so a SEQUENCE or SET is refused once it lies 50 sections
        // deep. Simple types are not limited, as they do not recurse.
        if (depth >= kMaxDepth) {
            *perr = ASN1_R_ILLEGAL_NESTED_TAGGING;
            return nullptr;
        }
        *perr = 0;
        ret = asn1_multi(asn1_tags.utype, asn1_tags.str, cnf, depth, perr);
    } else {
        *perr = 0;
        ret = asn1_str2type(asn1_tags.str, asn1_tags.format, asn1_tags.utype);
    }
    if (ret == nullptr) return nullptr;
    // Without tags or wrappers the value is already final and the round trip through DER is
    // skipped.
    if (asn1_tags.imp_tag == -1 && asn1_tags.exp_count == 0) return ret;

    // Re-encode with the implicit tag and the wrappers.
    unsigned char *orig_der = nullptr, *new_der = nullptr;
    const int derlen = i2d_ASN1_TYPE(ret, &orig_der);
    ASN1_TYPE_free(ret);
    ret = nullptr;
    if (derlen < 0) return nullptr;
    const unsigned char *cpy_start = orig_der;
    int cpy_len = derlen;
    int len = 0, hdr_constructed = 0, hdr_tag, hdr_class;
    long hdr_len = 0;
    // A tag still pending belongs to the value itself, no wrapper having used it. Its old header
    // is dropped and only the content is kept: "IMP:1,INT:5" turns 02 01 05 into 81 01 05.
    if (asn1_tags.imp_tag != -1) {
        const unsigned char *p = cpy_start;
        const int r2 = ASN1_get_object(&p, &hdr_len, &hdr_tag, &hdr_class, cpy_len);
        if (r2 & ASN1_HDR_ERROR) {
            VNR_free(orig_der);
            return nullptr;
        }
        const int hdrlen = static_cast<int>(p - cpy_start);
        if (r2 & ASN1_HDR_INDEFINITE) {
            hdr_len = 0;
            hdr_constructed = 2;
        } else {
            hdr_constructed = r2 & V_ASN1_CONSTRUCTED;
        }
        cpy_len -= hdrlen;
        cpy_start += hdrlen;
        len = ASN1_encoded_size(0, static_cast<int>(hdr_len), asn1_tags.imp_tag);
    } else {
        len = cpy_len;
    }
    // Lengths are worked out from the innermost layer, the last listed, since each layer's content
    // includes the full size of the one inside it. Six bytes in BITWRAP give exp_len 6 + 1 = 7 and
    // a total of 9.
    for (int i = asn1_tags.exp_count - 1; i >= 0; i--) {
        Wrapper *etmp = &asn1_tags.exp_list[i];
        etmp->exp_len = len + etmp->exp_pad;
        len = ASN1_encoded_size(0, static_cast<int>(etmp->exp_len), etmp->exp_tag);
    }
    if (len <= 0 || (new_der = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(len)))) == nullptr) {
        VNR_free(orig_der);
        return nullptr;
    }
    unsigned char *p = new_der;
    // Headers go out in the opposite order, outermost first. "IMPLICIT:0,OCTWRAP,UTF8:text" writes
    // 80 06 and then the value's own 0C 04 and its four letters.
    for (int i = 0; i < asn1_tags.exp_count; i++) {
        const Wrapper *etmp = &asn1_tags.exp_list[i];
        ASN1_write_header(&p, etmp->exp_constructed, static_cast<int>(etmp->exp_len), etmp->exp_tag,
                          etmp->exp_class);
        if (etmp->exp_pad) *p++ = 0;
    }
    if (asn1_tags.imp_tag != -1) {
        // A universal SEQUENCE or SET is constructed by definition, so retagging a primitive value
        // as one, as with "IMP:16U", has to set the flag.
        if (asn1_tags.imp_class == V_ASN1_UNIVERSAL &&
            (asn1_tags.imp_tag == V_ASN1_SEQUENCE || asn1_tags.imp_tag == V_ASN1_SET))
            hdr_constructed = V_ASN1_CONSTRUCTED;
        ASN1_write_header(&p, hdr_constructed, static_cast<int>(hdr_len), asn1_tags.imp_tag,
                          asn1_tags.imp_class);
    }
    std::memcpy(p, cpy_start, static_cast<size_t>(cpy_len));
    const unsigned char *cp = new_der;
    // Decoding moves cp forward, while new_der keeps the start of the buffer for VNR_free.
    ret = d2i_ASN1_TYPE(nullptr, &cp, len);
    VNR_free(orig_der);
    VNR_free(new_der);
    return ret;
}

}  // namespace

extern "C" {

// With no configuration, simple types still work, but SEQUENCE and SET fail, even without a
// section name.
ASN1_TYPE *ASN1_generate_from_conf(const char *str, CONF *nconf) {
    X509V3_CTX cnf{};
    if (nconf == nullptr) return ASN1_generate_v3(str, nullptr);
    X509V3_set_nconf(&cnf, nconf);
    return ASN1_generate_v3(str, &cnf);
}

ASN1_TYPE *ASN1_generate_v3(const char *str, X509V3_CTX *cnf) {
    int reason = 0;
    ASN1_TYPE *ret = generate_v3(str, cnf, 0, &reason);
    // Raised once here rather than at each level of nesting; reason is 0 on success and when the
    // failing step handled its own error.
    if (reason != 0) VNR_RAISE(ERR_LIB_ASN1, reason);
    return ret;
}

int ASN1_type_mask_from_text(const char *str, unsigned long *pmask) {
    *pmask = 0;
    // Returns the list parser's result, so one unknown name makes the whole call fail.
    return CONF_parse_list(str, '|', 1, mask_cb, pmask);
}

}  // extern "C"
