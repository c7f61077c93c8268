// Stand-in header: crypto/standin/pkey.cpp
//
// The layout of the key front end stand-in's records (see internal/evp_pkey.h).
// Only the stand-in and the tests of the code that uses it include this
// header; it goes with the stand-in.
#pragma once

#include "internal/evp_pkey.h"

// A public-key ASN.1 method as far as its PEM name.
struct evp_pkey_asn1_method_st {
    int pkey_id;
    int pkey_base_id;
    unsigned long pkey_flags;
    char *pem_str;
    char *info;
};
