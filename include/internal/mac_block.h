// The MAC cores' block of the opener's global area: the result buffer of
// the one-shot HMAC called without an output buffer (shared by all tasks of
// an opener).
#pragma once

struct vnr_mac_block {
    unsigned char hmac_md[64];
};
