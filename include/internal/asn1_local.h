// Internals of the ASN.1 times, strings, transports, printing, generation
// and dumps, and the reasons they raise.
#pragma once

#include "dravik/asn1.h"
#include "dravik/asn1t.h"

#include "internal/asn1_item.h"
#include "internal/asn1_item.h"
#include "internal/asn1_string.h"

#include <stdint.h>
#include <time.h>

// Reasons of the ASN1 library raised here.
#define ASN1_R_DATA_IS_WRONG 109
#define ASN1_R_ILLEGAL_CHARACTERS 124
#define ASN1_R_INVALID_BMPSTRING_LENGTH 129
#define ASN1_R_INVALID_UNIVERSALSTRING_LENGTH 133
#define ASN1_R_INVALID_UTF8STRING 134
#define ASN1_R_NOT_ENOUGH_DATA 142
#define ASN1_R_STRING_TOO_LONG 151
#define ASN1_R_UNKNOWN_FORMAT 160
#define ASN1_R_ERROR_GETTING_TIME 173
#define ASN1_R_ILLEGAL_BITSTRING_FORMAT 175
#define ASN1_R_ILLEGAL_BOOLEAN 176
#define ASN1_R_ILLEGAL_FORMAT 177
#define ASN1_R_ILLEGAL_HEX 178
#define ASN1_R_ILLEGAL_IMPLICIT_TAG 179
#define ASN1_R_ILLEGAL_INTEGER 180
#define ASN1_R_ILLEGAL_NESTED_TAGGING 181
#define ASN1_R_ILLEGAL_NULL_VALUE 182
#define ASN1_R_ILLEGAL_OBJECT 183
#define ASN1_R_ILLEGAL_TIME_VALUE 184
#define ASN1_R_INTEGER_NOT_ASCII_FORMAT 185
#define ASN1_R_INVALID_MODIFIER 186
#define ASN1_R_INVALID_NUMBER 187
#define ASN1_R_LIST_ERROR 188
#define ASN1_R_MISSING_VALUE 189
#define ASN1_R_NOT_ASCII_FORMAT 190
#define ASN1_R_OBJECT_NOT_ASCII_FORMAT 191
#define ASN1_R_SEQUENCE_OR_SET_NEEDS_CONFIG 192
#define ASN1_R_TIME_NOT_ASCII_FORMAT 193
#define ASN1_R_UNKNOWN_TAG 194
#define ASN1_R_INVALID_STRING_TABLE_VALUE 218
#define ASN1_R_INVALID_VALUE 219
#define ASN1_R_UNKNOWN_DIGEST 229

typedef struct conf_imodule_st CONF_MODULE_INSTANCE;
typedef struct conf_st CONF;

extern "C" {

// Times.
int vnr_asn1_time_to_tm(struct tm *tm, const ASN1_TIME *d);
int vnr_asn1_utctime_to_tm(struct tm *tm, const ASN1_STRING *d);
ASN1_TIME *vnr_asn1_time_from_tm(ASN1_TIME *s, const struct tm *ts, int type);
int vnr_asn1_time_print_formatted(BIO *bp, const ASN1_TIME *tm, unsigned long flags);

// Strings.
// The length of a string converted to an output form (MBSTRING_ASC, _BMP,
// _UNIV: nchar characters of 1, 2 or 4 bytes; MBSTRING_UTF8: utf8_len
// bytes); -1 when it and its terminator would not fit an int.
int vnr_mbstring_out_length(int outform, int nchar, int64_t utf8_len);

}  // extern "C"

// The "stbl_section" module.
int stbl_module_init(CONF_MODULE_INSTANCE *md, const CONF *cnf);
void stbl_module_finish(CONF_MODULE_INSTANCE *md);
