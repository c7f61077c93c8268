// Stand-in for the configuration-value helpers and integer text conversions
// of the X.509v3 extension code (crypto/standin/v3_utl.cpp), exactly what
// the ASN.1 printing, generation and string-table module use of them.
#pragma once

#include "dravik/asn1.h"
#include "dravik/conf.h"
#include "dravik/stack.h"

// The X.509v3 reason "invalid boolean string".
#define X509V3_R_INVALID_BOOLEAN_STRING 104

extern "C" {
// name:value items separated by commas, blanks trimmed; NULL on a syntax
// error.  Free with X509V3_conf_list_free.
VELNOR_SK *X509V3_parse_list(const char *line);
void X509V3_conf_free(CONF_VALUE *value);
void X509V3_conf_list_free(VELNOR_SK *list);
// TRUE/true/Y/y/YES/yes store 255, FALSE/false/N/n/NO/no store 0.
int X509V3_get_value_bool(const CONF_VALUE *value, int *asn1_bool);
// Decimal below 128 significant bits, else "0x" hexadecimal.
char *i2s_ASN1_INTEGER(void *method, const ASN1_INTEGER *a);
// Decimal or "0x" hexadecimal with an optional leading minus.
ASN1_INTEGER *s2i_ASN1_INTEGER(void *method, const char *value);
}
