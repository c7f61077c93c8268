// The big numbers' block of the opener's global area: the four deprecated
// tuning values (bit count and derived size each), the options text and the
// random generators' calls the random numbers draw through.
#pragma once

#include <cstddef>

struct vnr_lib_ctx_st;

// A random generator's call: fills the buffer with n bytes from the
// context's generator of the strength asked; 1, or 0 or less on failure.
using vnr_bn_rand_bytes_fn = int (*)(vnr_lib_ctx_st *ctx, unsigned char *buf, size_t n, unsigned int strength);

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
    // The random generators' public and private draws, which they register
    // at start-up (vnr_bn_set_rand_source); null until then.
    vnr_bn_rand_bytes_fn rand_bytes = nullptr;
    vnr_bn_rand_bytes_fn priv_rand_bytes = nullptr;
};
