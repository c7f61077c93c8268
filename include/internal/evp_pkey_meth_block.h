// The legacy key methods' block of the opener's global area: the list of
// key methods the application registered (EVP_PKEY_meth_add0), sorted by
// key type id.  No lock: registering while other tasks create contexts is
// the application's to order.
#pragma once

struct velnor_stack_st;

struct vnr_pmeth_block {
    struct velnor_stack_st *app_methods;  // EVP_PKEY_METHOD pointers, or NULL before the first addition
};
