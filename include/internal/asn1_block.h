// The ASN.1 layer's per-opener state: the default string-type mask and the
// string-table entries added at run time.
#pragma once

#include "dravik/stack.h"

struct vnr_asn1_block {
    // Types that string conversions by object may choose (UTF8String only).
    unsigned long default_mask = 0x2000;
    // ASN1_STRING_TABLE entries added at run time, absent until the first.
    VELNOR_SK *string_table = nullptr;
};
