// The ASN1_OBJECT record: one OBJECT IDENTIFIER with its numeric id and names.
#pragma once

#include <stdint.h>

// Flag bits of an object record: the record itself, both names and the
// content were allocated (and are freed by ASN1_OBJECT_free).  Registered
// records (built-in or added) carry none of them.
#define VNR_OBJ_FLAG_DYNAMIC 0x01
#define VNR_OBJ_FLAG_DYNAMIC_STRINGS 0x04
#define VNR_OBJ_FLAG_DYNAMIC_DATA 0x08

struct asn1_object_st {
    const char *sn;             // short name, may be absent
    const char *ln;             // long name, may be absent
    int32_t nid;                // numeric id, 0 = undefined (no id)
    int32_t length;             // number of content octets
    const unsigned char *data;  // DER content octets (no identifier/length)
    int32_t flags;              // VNR_OBJ_FLAG_*
};
