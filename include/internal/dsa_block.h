// The DSA block of the opener's global area: the default method of new
// keys (null until DSA_set_default_method stores one: the built-in method).
#pragma once

struct dsa_method_st;

struct vnr_dsa_block {
    const dsa_method_st *default_method = nullptr;
};
