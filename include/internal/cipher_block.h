// The cipher cores' block of the opener's global area: the result buffer of
// DES_crypt (shared by all tasks of an opener).
#pragma once

struct vnr_cipher_block {
    char des_crypt[14];
};
