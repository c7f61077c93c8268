// ASCII character classes.  Bytes above 127 belong to no class and are never
// case-folded, whatever the platform's locale.
#pragma once

#define VNR_CTYPE_LOWER 0x001
#define VNR_CTYPE_UPPER 0x002
#define VNR_CTYPE_DIGIT 0x004
#define VNR_CTYPE_SPACE 0x008
#define VNR_CTYPE_XDIGIT 0x010
#define VNR_CTYPE_BLANK 0x020
#define VNR_CTYPE_CNTRL 0x040
#define VNR_CTYPE_GRAPH 0x080
#define VNR_CTYPE_PRINT 0x100
#define VNR_CTYPE_PUNCT 0x200
#define VNR_CTYPE_BASE64 0x400
#define VNR_CTYPE_ASN1PRINT 0x800
#define VNR_CTYPE_ALPHA (VNR_CTYPE_LOWER | VNR_CTYPE_UPPER)
#define VNR_CTYPE_ALNUM (VNR_CTYPE_ALPHA | VNR_CTYPE_DIGIT)

// Non-zero when ch is at most 127 and shares a class bit with mask.
int vnr_ctype_check(int ch, unsigned int mask);
int vnr_char_is_digit(int ch);
int vnr_ascii_is_digit(int ch);
int vnr_char_is_upper(int ch);
int vnr_char_is_lower(int ch);
int vnr_char_to_lower(int ch);
int vnr_char_to_upper(int ch);
