// The DH block of the opener's global area: the default method of new
// keys (null until DH_set_default_method stores one: the built-in method).
#pragma once

struct dh_method_st;

struct vnr_dh_block {
    const dh_method_st *default_method = nullptr;
};
