// The revocation lists' block of the opener's global area: the default
// method of new lists (null until X509_CRL_set_default_method stores one:
// the built-in method).
#pragma once

struct x509_crl_method_st;

struct vnr_x509_crl_block {
    const x509_crl_method_st *default_method = nullptr;
};
