// Parsing of property definitions and queries, and the operations on the
// parsed lists: scoring, merging, the text form and look-ups.
//
// Character classes are ASCII only: bytes above 127 belong to no class.
// Parsing works in fixed stack buffers (a name of up to 99 characters, a
// value of up to 999).

#include "internal/property.h"

#include "dravik/bio.h"
#include "dravik/err.h"
#include "dravik/stack.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_xdigit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_print(char c) { return c >= 0x20 && c <= 0x7E; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// A number or unquoted value must stop at one of these, so "12abc" is an error rather than 12
// followed by stray text.
bool ends_value(char c) { return is_space(c) || c == '\0' || c == ','; }

const char *skip_space(const char *s) {
    while (is_space(*s)) ++s;
    return s;
}

// Takes the character and any space after it. On a mismatch the position stays put, so callers can
// try one alternative after another.
bool match_ch(const char **t, char c) {
    if (**t != c) return false;
    *t = skip_space(*t + 1);
    return true;
}

bool match_text(const char **t, const char *m) {
    size_t n = std::strlen(m);
    if (std::strncmp(*t, m, n) != 0) return false;
    *t = skip_space(*t + n);
    return true;
}

// Reads letter-led parts joined by dots, folded to lower case. Only a dotted name can be added to
// the name table; an undotted one is just looked up, and *idx is 0 if it is unknown. The function
// still returns true then, so the caller decides whether 0 is acceptable.
bool parse_name(VNR_LIB_CTX *ctx, const char **t, bool create, int32_t *idx) {
    char name[100];
    const char *s = *t;
    size_t i = 0;
    bool too_long = false, dotted = false;
    for (;;) {
        // Checked again after each dot, so "a.b" passes while "a." and "a.1" fail.
        if (!is_alpha(*s)) {
            VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_AN_IDENTIFIER, "HERE-->%s", *t);
            return false;
        }
        do {
            // An overlong name is still scanned to its end, but nothing more is stored; the last
            // byte is kept for the NUL.
            if (i < sizeof name - 1)
                name[i++] = to_lower(*s);
            else
                too_long = true;
            ++s;
        } while (*s == '_' || is_alnum(*s));
        if (*s != '.') break;
        dotted = true;
        if (i < sizeof name - 1)
            name[i++] = *s;
        else
            too_long = true;
        ++s;
    }
    name[i] = '\0';
    if (too_long) {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NAME_TOO_LONG, "HERE-->%s", *t);
        return false;
    }
    *t = skip_space(s);
    *idx = vnr_property_name_index(ctx, name, create && dotted ? 1 : 0);
    return true;
}

// Parses decimal digits after any sign has been taken off. The result and the position are written
// only on success.
bool parse_number(const char **t, VNR_PROPERTY_DEFINITION *res) {
    const char *s = *t;
    int64_t v = 0;
    if (!is_digit(*s)) {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_A_DECIMAL_DIGIT, "HERE-->%s", *t);
        return false;
    }
    do {
        int d = *s - '0';
        // Tests before multiplying, since signed overflow is undefined. With v at
        // 922337203685477580 a next digit of 7 still fits and gives INT64_MAX, while 8 is refused.
        if (v > (INT64_MAX - d) / 10) {
            VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_PARSE_FAILED, "Property %s overflows", *t);
            return false;
        }
        v = v * 10 + d;
        ++s;
    } while (is_digit(*s));
    if (!ends_value(*s)) {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_A_DECIMAL_DIGIT, "HERE-->%s", *t);
        return false;
    }
    *t = skip_space(s);
    res->type = VNR_PROPERTY_TYPE_NUMBER;
    res->value = v;
    return true;
}

// Expects a character that is_xdigit accepted: 'B' is folded to 'b' and gives 1 + 10 = 11.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    return to_lower(c) - 'a' + 10;
}

// Starts after the "0x" prefix and needs at least one digit. It keeps the same overflow and ending
// rules as parse_number, with base 16.
bool parse_hex(const char **t, VNR_PROPERTY_DEFINITION *res) {
    const char *s = *t;
    int64_t v = 0;
    if (!is_xdigit(*s)) {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_AN_HEXADECIMAL_DIGIT, "%s", *t);
        return false;
    }
    do {
        int d = hex_value(*s);
        if (v > (INT64_MAX - d) / 16) {
            VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_PARSE_FAILED, "Property %s overflows", *t);
            return false;
        }
        v = v * 16 + d;
        ++s;
    } while (is_xdigit(*s));
    if (!ends_value(*s)) {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_AN_HEXADECIMAL_DIGIT, "HERE-->%s", *t);
        return false;
    }
    *t = skip_space(s);
    res->type = VNR_PROPERTY_TYPE_NUMBER;
    res->value = v;
    return true;
}

// Starts after the leading zero, so "017" arrives as "17" and gives 1 * 8 + 7 = 15. "018" fails,
// because the 8 stops the loop and does not end a value.
bool parse_oct(const char **t, VNR_PROPERTY_DEFINITION *res) {
    const char *s = *t;
    int64_t v = 0;
    if (*s < '0' || *s > '7') {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_AN_OCTAL_DIGIT, "HERE-->%s", *t);
        return false;
    }
    do {
        int d = *s - '0';
        if (v > (INT64_MAX - d) / 8) {
            VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_PARSE_FAILED, "Property %s overflows", *t);
            return false;
        }
        v = v * 8 + d;
        ++s;
    } while (*s >= '0' && *s <= '7');
    if (!ends_value(*s)) {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_AN_OCTAL_DIGIT, "HERE-->%s", *t);
        return false;
    }
    *t = skip_space(s);
    res->type = VNR_PROPERTY_TYPE_NUMBER;
    res->value = v;
    return true;
}

// Starts just past the opening quote. The text is kept as written, including case, spaces and
// commas, whereas parse_unquoted folds case: 'Yes' in quotes is a different value from a bare Yes.
// There is no escape for the delimiter inside the text.
bool parse_string(VNR_LIB_CTX *ctx, const char **t, char delim, VNR_PROPERTY_DEFINITION *res, bool create) {
    char v[1000];
    const char *s = *t;
    size_t i = 0;
    bool too_long = false;
    while (*s != '\0' && *s != delim) {
        if (i < sizeof v - 1)
            v[i++] = *s;
        else
            too_long = true;
        ++s;
    }
    if (*s == '\0') {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NO_MATCHING_STRING_DELIMITER, "HERE-->%c%s", delim, *t);
        return false;
    }
    v[i] = '\0';
    // An overlong text is never looked up, so a cut-off value cannot match another one. When
    // create is false, an unknown text gets index 0 and still counts as parsed.
    if (too_long)
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_STRING_TOO_LONG, "HERE-->%s", *t);
    else
        res->value = vnr_property_value_index(ctx, v, create ? 1 : 0);
    *t = skip_space(s + 1);
    res->type = VNR_PROPERTY_TYPE_STRING;
    return !too_long;
}

// Unlike the number parsers, this moves the position past the value even when it is too long or
// unknown. vnr_parse_query relies on that to carry on with the next clause.
bool parse_unquoted(VNR_LIB_CTX *ctx, const char **t, VNR_PROPERTY_DEFINITION *res, bool create) {
    char v[1000];
    const char *s = *t;
    size_t i = 0;
    bool failed = false;
    // A space counts as printable, so it has to be excluded separately.
    while (is_print(*s) && !is_space(*s) && *s != ',') {
        if (i < sizeof v - 1)
            v[i++] = to_lower(*s);
        else
            failed = true;
        ++s;
    }
    // The loop can also stop at a control character or a byte above 127. Neither ends a value, so
    // the position stays where it was.
    if (!ends_value(*s)) {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NOT_AN_ASCII_CHARACTER, "HERE-->%s", s);
        return false;
    }
    v[i] = '\0';
    if (failed) {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_STRING_TOO_LONG, "HERE-->%s", *t);
    } else {
        res->value = vnr_property_value_index(ctx, v, create ? 1 : 0);
        // Index 0 means the text has no index, which is the normal outcome for a value no one has
        // entered when create is false.
        if (res->value == 0) failed = true;
    }
    *t = skip_space(s);
    res->type = VNR_PROPERTY_TYPE_STRING;
    return !failed;
}

// A value; the position moves on only where the form's parser moved it.
bool parse_value(VNR_LIB_CTX *ctx, const char **t, VNR_PROPERTY_DEFINITION *res, bool create) {
    // The quoted, signed, hexadecimal and octal forms work on this copy, so a failure in them
    // leaves the caller's position at the start of the value.
    const char *s = *t;
    bool r = false;
    if (*s == '"' || *s == '\'') {
        ++s;
        // The opening quote has just been stepped over, so s[-1] is the delimiter to look for.
        r = parse_string(ctx, &s, s[-1], res, create);
    } else if (*s == '+') {
        ++s;
        r = parse_number(&s, res);
    } else if (*s == '-') {
        ++s;
        r = parse_number(&s, res);
        // Negation cannot overflow, as parse_number yields at most INT64_MAX. For the same reason
        // INT64_MIN cannot be written as a decimal value.
        res->value = -res->value;
    } else if (*s == '0' && s[1] == 'x') {
        s += 2;
        r = parse_hex(&s, res);
    } else if (*s == '0' && is_digit(s[1])) {
        // A zero followed by another digit means octal. A lone "0" goes on to the decimal branch
        // below.
        ++s;
        r = parse_oct(&s, res);
    } else if (is_digit(*s)) {
        return parse_number(t, res);
    } else if (is_alpha(*s)) {
        return parse_unquoted(ctx, t, res, create);
    }
    if (r) *t = s;
    return r;
}

// The stack sorts an array of pointers, hence the extra dereference. Indices are compared rather
// than subtracted, which avoids overflow.
int clause_compare(const void *a, const void *b) {
    const auto *x = *static_cast<const VNR_PROPERTY_DEFINITION *const *>(a);
    const auto *y = *static_cast<const VNR_PROPERTY_DEFINITION *const *>(b);
    return x->name_idx < y->name_idx ? -1 : (x->name_idx > y->name_idx ? 1 : 0);
}

void clause_free(void *p) { VNR_free(p); }

// The list struct already holds one definition, so three clauses need room for two more. An empty
// list keeps that one slot, and the zeroed memory gives it a count of 0.
VNR_PROPERTY_LIST *alloc_list(int n) {
    size_t count = n > 0 ? static_cast<size_t>(n) : 1;
    return static_cast<VNR_PROPERTY_LIST *>(
        VNR_zalloc(sizeof(VNR_PROPERTY_LIST) + (count - 1) * sizeof(VNR_PROPERTY_DEFINITION)));
}

// Copies the clauses into one block, so the stack still owns its own and the caller destroys them
// as usual. The result is sorted by name index without duplicates, which scoring, merging and
// vnr_property_list_find all depend on.
VNR_PROPERTY_LIST *stack_to_property_list(VNR_LIB_CTX *ctx, VELNOR_SK *sk) {
    int n = VELNOR_sk_count(sk);
    VELNOR_sk_qsort(sk);
    VNR_PROPERTY_LIST *r = alloc_list(n);
    if (!r) return nullptr;
    unsigned has_optional = 0;
    for (int i = 0; i < n; ++i) {
        r->properties[i] = *static_cast<VNR_PROPERTY_DEFINITION *>(VELNOR_sk_get(sk, i));
        has_optional |= r->properties[i].optional;
        // After sorting, equal names are neighbours, so comparing with the previous clause finds
        // every duplicate.
        if (i > 0 && r->properties[i - 1].name_idx == r->properties[i].name_idx) {
            const char *name = vnr_property_name_text(ctx, r->properties[i].name_idx);
            VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_PARSE_FAILED, "Duplicated name `%s'", name ? name : "");
            VNR_free(r);
            return nullptr;
        }
    }
    r->num_properties = n;
    r->has_optional = has_optional;
    return r;
}

VNR_PROPERTY_DEFINITION *new_clause() {
    return static_cast<VNR_PROPERTY_DEFINITION *>(VNR_zalloc(sizeof(VNR_PROPERTY_DEFINITION)));
}

// A parsed clause until the list under construction takes it, and that list
// with the clauses it holds.
void destroy_clauses(VELNOR_SK *sk) { VELNOR_sk_destroy_all(sk, clause_free); }
using clause = vnr::handle<VNR_PROPERTY_DEFINITION, clause_free>;
using clause_stack = vnr::handle<VELNOR_SK, destroy_clauses>;

}  // namespace

// Turns "name=value,name" into a sorted list that the caller owns. Blank text gives an empty list,
// while null text or an error gives null. Every early return frees the clauses through the
// handles.
VNR_PROPERTY_LIST *vnr_parse_property(VNR_LIB_CTX *ctx, const char *defn) {
    if (!defn) return nullptr;
    clause_stack sk(VELNOR_sk_create(clause_compare));
    if (!sk) return nullptr;
    const char *s = skip_space(defn);
    bool done = *s == '\0';
    while (!done) {
        const char *start = s;
        clause prop(new_clause());
        if (!prop) return nullptr;
        if (!parse_name(ctx, &s, true, &prop->name_idx)) return nullptr;
        prop->oper = VNR_PROPERTY_OPER_EQ;
        // A definition may not use an unknown name. In practice this hits undotted names, which
        // parse_name does not add.
        if (prop->name_idx == 0) {
            VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_PARSE_FAILED, "Unknown name HERE-->%s", start);
            return nullptr;
        }
        if (match_ch(&s, '=')) {
            if (!parse_value(ctx, &s, prop.get(), true)) {
                VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_NO_VALUE, "HERE-->%s", start);
                return nullptr;
            }
        } else {
            // A name on its own means "=yes", so "fips" and "fips=yes" give the same clause.
            prop->type = VNR_PROPERTY_TYPE_STRING;
            prop->value = VNR_PROPERTY_TRUE;
        }
        if (!VELNOR_sk_append(sk.get(), prop.get())) return nullptr;
        // The stack owns the clause from here. Until the append succeeded the handle had to keep
        // it, or a failure would leak it.
        prop.release();
        // A comma promises another clause, so "fips=yes," fails in parse_name at the end of the
        // text.
        done = !match_ch(&s, ',');
    }
    if (*s != '\0') {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_TRAILING_CHARACTERS, "HERE-->%s", s);
        return nullptr;
    }
    return stack_to_property_list(ctx, sk.get());
}

// Follows the same path as vnr_parse_property, with "?", "-" and "!=" added. Unknown names and
// values do not stop the parse, since a query may mention things no definition has.
VNR_PROPERTY_LIST *vnr_parse_query(VNR_LIB_CTX *ctx, const char *text, int create_values) {
    if (!text) return nullptr;
    clause_stack sk(VELNOR_sk_create(clause_compare));
    if (!sk) return nullptr;
    const char *s = skip_space(text);
    bool done = *s == '\0';
    while (!done) {
        clause prop(new_clause());
        if (!prop) return nullptr;
        if (match_ch(&s, '-')) {
            // "-name" carries no value. vnr_property_query_score skips it, but in a merge it can
            // displace the other list's clause of that name.
            prop->oper = VNR_PROPERTY_OVERRIDE;
            prop->optional = 0;
            if (!parse_name(ctx, &s, true, &prop->name_idx)) return nullptr;
        } else {
            prop->optional = match_ch(&s, '?') ? 1 : 0;
            if (!parse_name(ctx, &s, true, &prop->name_idx)) return nullptr;
            bool has_value = true;
            if (match_ch(&s, '=')) {
                prop->oper = VNR_PROPERTY_OPER_EQ;
            } else if (match_text(&s, "!=")) {
                prop->oper = VNR_PROPERTY_OPER_NE;
            } else {
                prop->type = VNR_PROPERTY_TYPE_STRING;
                prop->oper = VNR_PROPERTY_OPER_EQ;
                prop->value = VNR_PROPERTY_TRUE;
                has_value = false;
            }
            // A value that fails to parse turns the clause into one that equals nothing. An
            // unknown unquoted value was stepped over, so parsing goes on. After a malformed
            // number or quoted string the position has not moved, and the trailing character check
            // below rejects the query.
            if (has_value && !parse_value(ctx, &s, prop.get(), create_values != 0))
                prop->type = VNR_PROPERTY_TYPE_VALUE_UNDEFINED;
        }
        if (!VELNOR_sk_append(sk.get(), prop.get())) return nullptr;
        prop.release();
        done = !match_ch(&s, ',');
    }
    if (*s != '\0') {
        VNR_RAISE_DATA(ERR_LIB_PROP, PROP_R_TRAILING_CHARACTERS, "HERE-->%s", s);
        return nullptr;
    }
    return stack_to_property_list(ctx, sk.get());
}

void vnr_property_list_free(VNR_PROPERTY_LIST *list) { VNR_free(list); }

// Returns the number of satisfied clauses, or -1 once a mandatory one fails. For the query
// "fips=yes,?output=pem" and the definition "fips=yes" the score is 1; without the "?" it is -1.
// Both lists must be sorted by name index, as j only moves forward.
int vnr_property_query_score(const VNR_PROPERTY_LIST *query, const VNR_PROPERTY_LIST *defn) {
    if (!query) return 0;
    const int qn = query->num_properties;
    // A null definition is scored as one with no properties.
    const int dn = defn ? defn->num_properties : 0;
    int matches = 0;
    for (int i = 0, j = 0; i < qn; ++i) {
        const VNR_PROPERTY_DEFINITION &q = query->properties[i];
        if (q.oper == VNR_PROPERTY_OVERRIDE) continue;
        while (j < dn && defn->properties[j].name_idx < q.name_idx) ++j;
        bool satisfied;
        if (j < dn && defn->properties[j].name_idx == q.name_idx) {
            const VNR_PROPERTY_DEFINITION &d = defn->properties[j];
            // Type and value must both agree, because a number and a string index can hold the
            // same integer.
            bool eq = q.type == d.type && q.value == d.value;
            satisfied = (eq && q.oper == VNR_PROPERTY_OPER_EQ) || (!eq && q.oper == VNR_PROPERTY_OPER_NE);
            // Names are unique within a list, so no later clause can need this definition again.
            ++j;
        } else if (q.type == VNR_PROPERTY_TYPE_VALUE_UNDEFINED) {
            // The name is absent and the wanted value unknown, so only "!=" can hold.
            satisfied = q.oper == VNR_PROPERTY_OPER_NE;
        } else {
            // An absent name acts as if it were "no": "fips=no" and "fips!=yes" hold, "fips=yes"
            // does not. Number clauses are not satisfied by an absent name.
            satisfied = q.type == VNR_PROPERTY_TYPE_STRING &&
                        ((q.oper == VNR_PROPERTY_OPER_EQ && q.value == VNR_PROPERTY_FALSE) ||
                         (q.oper == VNR_PROPERTY_OPER_NE && q.value != VNR_PROPERTY_FALSE));
        }
        if (satisfied)
            ++matches;
        else if (!q.optional)
            return -1;
    }
    return matches;
}

int vnr_property_list_has_optional(const VNR_PROPERTY_LIST *list) { return list && list->has_optional ? 1 : 0; }

// Joins two sorted lists into a new one that the caller owns; on a shared name the clause from a
// wins. Merging "fips=no" with "fips=yes,version=1" gives fips=no and version=1. Null counts as an
// empty list, so two nulls give an empty list and not null.
VNR_PROPERTY_LIST *vnr_property_list_merge(const VNR_PROPERTY_LIST *a, const VNR_PROPERTY_LIST *b) {
    const int an = a ? a->num_properties : 0, bn = b ? b->num_properties : 0;
    // Room for the case where no name is shared. Shared names leave slots unused at the end.
    VNR_PROPERTY_LIST *r = alloc_list(an + bn);
    if (!r) return nullptr;
    int i = 0, j = 0, n = 0;
    unsigned has_optional = 0;
    while (i < an || j < bn) {
        const VNR_PROPERTY_DEFINITION *c;
        if (i >= an) {
            c = &b->properties[j++];
        } else if (j >= bn) {
            c = &a->properties[i++];
        } else if (a->properties[i].name_idx <= b->properties[j].name_idx) {
            // Steps over b's clause of the same name, which would otherwise come out next as a
            // duplicate.
            if (a->properties[i].name_idx == b->properties[j].name_idx) ++j;
            c = &a->properties[i++];
        } else {
            c = &b->properties[j++];
        }
        r->properties[n++] = *c;
        has_optional |= c->optional;
    }
    r->num_properties = n;
    r->has_optional = has_optional;
    return r;
}

namespace {

// Writes into buf as far as it fits, keeping the last byte for the NUL, and
// counts every character of the full text.
struct text_out {
    char *buf;
    size_t size;
    size_t needed = 0;

    // needed grows even when nothing is stored, so the full length is known after a truncated
    // write.
    void put(const char *s, size_t n) {
        for (size_t k = 0; k < n; ++k, ++needed)
            if (size > 0 && needed < size - 1) buf[needed] = s[k];
    }
    void put(const char *s) { put(s, std::strlen(s)); }
    // Letters, digits, dots and underscores go out bare; any other character calls for quotes.
    void put_quoted(const char *s) {
        bool plain = true, single = false;
        for (const char *p = s; *p; ++p) {
            if (!is_alnum(*p) && *p != '.' && *p != '_') plain = false;
            if (*p == '\'') single = true;
        }
        if (plain) {
            put(s);
            return;
        }
        // A single quote inside the text would end a single-quoted string early, so double quotes
        // are used then.
        const char *q = single ? "\"" : "'";
        put(q);
        put(s);
        put(q);
    }
    size_t finish() {
        // Ends the text at its length or at the last byte if it was cut. With size 4, "fips=yes"
        // leaves "fip" in the buffer and the result is 9, counting the NUL.
        if (size > 0) buf[needed < size ? needed : size - 1] = '\0';
        return ++needed;
    }
};

}  // namespace

// Returns the size the full text needs, including the NUL, even if buf was too small. A successful
// result is at least 1, so 0 always means failure.
size_t vnr_property_list_to_text(VNR_LIB_CTX *ctx, const VNR_PROPERTY_LIST *list, char *buf, size_t size) {
    // A null buf forces the size to 0, which lets a caller measure first and write in a second
    // call.
    text_out out{buf, buf ? size : 0};
    if (!list) {
        if (out.size > 0) buf[0] = '\0';
        return 1;
    }
    bool first = true;
    // Runs from the last clause to the first, so names come out by falling index and not in the
    // order they were parsed.
    for (int i = list->num_properties - 1; i >= 0; --i) {
        const VNR_PROPERTY_DEFINITION &c = list->properties[i];
        // Index 0 is an unknown name from a query and has no text to print.
        if (c.name_idx == 0) continue;
        if (!first) out.put(",");
        first = false;
        if (c.optional)
            out.put("?");
        else if (c.oper == VNR_PROPERTY_OVERRIDE)
            out.put("-");
        const char *name = vnr_property_name_text(ctx, c.name_idx);
        if (!name) return 0;
        out.put_quoted(name);
        if (c.oper == VNR_PROPERTY_OVERRIDE) continue;
        out.put(c.oper == VNR_PROPERTY_OPER_NE ? "!=" : "=");
        // The original text of an undefined value was not kept, so the list cannot be written out.
        if (c.type == VNR_PROPERTY_TYPE_VALUE_UNDEFINED) return 0;
        if (c.type == VNR_PROPERTY_TYPE_NUMBER) {
            char num[32];
            BIO_snprintf(num, sizeof num, "%lld", static_cast<long long>(c.value));
            out.put(num);
        } else {
            const char *v = vnr_property_value_text(ctx, static_cast<int32_t>(c.value));
            if (!v) return 0;
            out.put_quoted(v);
        }
    }
    return out.finish();
}

// Binary search over the sorted names. The result points into the list and is valid only as long
// as the list is.
const VNR_PROPERTY_DEFINITION *vnr_property_list_find(const VNR_PROPERTY_LIST *list, VNR_LIB_CTX *ctx,
                                                      const char *name) {
    if (!list || !name) return nullptr;
    // Looks the name up without adding it; a name with no index cannot be in a definition.
    int32_t idx = vnr_property_name_index(ctx, name, 0);
    if (idx == 0) return nullptr;
    int lo = 0, hi = list->num_properties - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int32_t m = list->properties[mid].name_idx;
        if (m == idx) return &list->properties[mid];
        if (m < idx)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// Unlike the two getters below, this needs a non-null clause.
int vnr_property_get_type(const VNR_PROPERTY_DEFINITION *clause) { return clause->type; }

const char *vnr_property_get_string(VNR_LIB_CTX *ctx, const VNR_PROPERTY_DEFINITION *clause) {
    if (!clause || clause->type != VNR_PROPERTY_TYPE_STRING) return nullptr;
    return vnr_property_value_text(ctx, static_cast<int32_t>(clause->value));
}

// Gives 0 for a clause that is not a number too, so check the type first where 0 matters.
int64_t vnr_property_get_number(const VNR_PROPERTY_DEFINITION *clause) {
    if (!clause || clause->type != VNR_PROPERTY_TYPE_NUMBER) return 0;
    return clause->value;
}

// Reports whether the list firmly turns a property on. Optional and override clauses do not count,
// and neither do numbers.
int vnr_property_enabled(VNR_LIB_CTX *ctx, const char *name, const VNR_PROPERTY_LIST *list) {
    const VNR_PROPERTY_DEFINITION *c = vnr_property_list_find(list, ctx, name);
    if (!c || c->optional || c->oper == VNR_PROPERTY_OVERRIDE || c->type != VNR_PROPERTY_TYPE_STRING) return 0;
    if (c->oper == VNR_PROPERTY_OPER_EQ) return c->value == VNR_PROPERTY_TRUE;
    // For "!=", anything other than yes is excluded: "fips!=no" counts as enabled, "fips!=yes"
    // does not.
    return c->value != VNR_PROPERTY_TRUE;
}
