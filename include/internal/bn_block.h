// The big numbers' block of the opener's global area: the four deprecated
// tuning values (bit count and derived size each) and the options text.
#pragma once

struct vnr_bn_block {
    int limit_bits = 0;
    int limit_num = 8;
    int limit_bits_high = 0;
    int limit_num_high = 8;
    int limit_bits_low = 0;
    int limit_num_low = 8;
    int limit_bits_mont = 0;
    int limit_num_mont = 8;
    char options[16] = {};
};
