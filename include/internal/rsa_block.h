// The RSA block of the opener's global area: the default method of new keys
// (null until RSA_set_default_method stores one: the built-in method).
#pragma once

struct rsa_meth_st;

struct vnr_rsa_block {
    const rsa_meth_st *default_method = nullptr;
};
