// Property definitions and queries: their parsed form, the per-context
// interning of names and values, scoring, merging and the text form.
#pragma once

#include "dravik/core.h"

#include <cstddef>
#include <cstdint>

#define PROP_R_NAME_TOO_LONG 100
#define PROP_R_NOT_AN_ASCII_CHARACTER 101
#define PROP_R_NOT_AN_HEXADECIMAL_DIGIT 102
#define PROP_R_NOT_AN_IDENTIFIER 103
#define PROP_R_NOT_AN_OCTAL_DIGIT 104
#define PROP_R_NOT_A_DECIMAL_DIGIT 105
#define PROP_R_NO_MATCHING_STRING_DELIMITER 106
#define PROP_R_NO_VALUE 107
#define PROP_R_PARSE_FAILED 108
#define PROP_R_STRING_TOO_LONG 109
#define PROP_R_TRAILING_CHARACTERS 110

// Decides how a clause's value field is read: 1 under the string type is the value index of the
// text true, while 1 under the number type is the number one. Check the type before comparing
// values.
enum vnr_property_type { VNR_PROPERTY_TYPE_STRING = 0, VNR_PROPERTY_TYPE_NUMBER = 1, VNR_PROPERTY_TYPE_VALUE_UNDEFINED = 2 };
enum vnr_property_oper { VNR_PROPERTY_OPER_EQ = 0, VNR_PROPERTY_OPER_NE = 1, VNR_PROPERTY_OVERRIDE = 2 };

// The interned value indexes of true and false.
#define VNR_PROPERTY_TRUE 1
// Both numbers are compile-time constants while other indexes are looked up at run time, so each
// context's table has to give true index 1 and false index 2.
#define VNR_PROPERTY_FALSE 2

// One clause of a definition or query. It holds indexes instead of text, so it can only be read
// with the context that interned them.
struct VNR_PROPERTY_DEFINITION {
    int32_t name_idx;
    vnr_property_type type;
    vnr_property_oper oper;
    unsigned optional : 1;
    // A number's value, or a string's value index (the rest zero).
    int64_t value;
};

struct VNR_PROPERTY_LIST {
    int32_t num_properties;
    unsigned has_optional : 1;
    // Declared with one element but used for num_properties of them, so the allocation must be
    // sized by the count and a plain struct copy keeps only the first clause.
    VNR_PROPERTY_DEFINITION properties[1];
};

// Interning.
int32_t vnr_property_name_index(VNR_LIB_CTX *ctx, const char *text, int create);
int32_t vnr_property_value_index(VNR_LIB_CTX *ctx, const char *text, int create);
const char *vnr_property_name_text(VNR_LIB_CTX *ctx, int32_t index);
const char *vnr_property_value_text(VNR_LIB_CTX *ctx, int32_t index);
void *vnr_property_string_table_new(VNR_LIB_CTX *ctx);
void vnr_property_string_table_free(void *table);

// Parsing and lists.
VNR_PROPERTY_LIST *vnr_parse_property(VNR_LIB_CTX *ctx, const char *text);
VNR_PROPERTY_LIST *vnr_parse_query(VNR_LIB_CTX *ctx, const char *text, int create_values);
void vnr_property_list_free(VNR_PROPERTY_LIST *list);
VNR_PROPERTY_LIST *vnr_property_list_merge(const VNR_PROPERTY_LIST *first, const VNR_PROPERTY_LIST *second);
// No context is passed, so clauses can only be matched by index: both lists must come from the
// same context.
int vnr_property_query_score(const VNR_PROPERTY_LIST *query, const VNR_PROPERTY_LIST *defn);
int vnr_property_list_has_optional(const VNR_PROPERTY_LIST *list);
size_t vnr_property_list_to_text(VNR_LIB_CTX *ctx, const VNR_PROPERTY_LIST *list, char *buf, size_t size);

// Look-ups on a list.
const VNR_PROPERTY_DEFINITION *vnr_property_list_find(const VNR_PROPERTY_LIST *list, VNR_LIB_CTX *ctx,
                                                      const char *name);
int vnr_property_get_type(const VNR_PROPERTY_DEFINITION *clause);
const char *vnr_property_get_string(VNR_LIB_CTX *ctx, const VNR_PROPERTY_DEFINITION *clause);
// Needs no context, unlike the string getter, because the number itself is stored in the clause.
int64_t vnr_property_get_number(const VNR_PROPERTY_DEFINITION *clause);
int vnr_property_enabled(VNR_LIB_CTX *ctx, const char *name, const VNR_PROPERTY_LIST *list);

// The per-context cache of parsed definitions.
void *vnr_property_defn_cache_new(VNR_LIB_CTX *ctx);
void vnr_property_defn_cache_free(void *cache);
VNR_PROPERTY_LIST *vnr_property_defn_get(VNR_LIB_CTX *ctx, const char *text);
// Takes the address of the caller's pointer, so the call can replace it; read *list again
// afterwards.
int vnr_property_defn_put(VNR_LIB_CTX *ctx, const char *text, VNR_PROPERTY_LIST **list);
