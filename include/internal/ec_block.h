// The EC block of the opener's global area: the default key method of new
// keys (null until EC_KEY_set_default_method stores one: the built-in
// method).
#pragma once

struct ec_key_method_st;

struct vnr_ec_block {
    const ec_key_method_st *default_method = nullptr;
};
