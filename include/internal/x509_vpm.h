// The verification-parameter record (crypto/x509/x509_vpm.cpp): every
// field owned by the record.  The chain builder and the checks read it
// directly; everything else goes through include/dravik/x509_vfy_param.h.
#pragma once

#include "dravik/x509_vfy_param.h"

#include <stddef.h>
#include <stdint.h>

struct X509_VERIFY_PARAM_st {
    char *name;             // the named set's name (NUL-terminated copy), or null
    int64_t check_time;     // fixed validation time, seconds since 1970 UTC (flag 0x2)
    uint32_t inh_flags;     // X509_VP_FLAG_*
    uint32_t flags;         // X509_V_FLAG_*
    int purpose;            // purpose id, 0 = none
    int trust;              // trust id, 0 = default
    int depth;              // greatest number of certificates between target and anchor; -1 unset
    int auth_level;         // security level; -1 unset, 0 explicitly none
    VELNOR_SK *policies;    // of ASN1_OBJECT, owned copies
    VELNOR_SK *hosts;       // of char *, owned copies; never empty (an empty stack is null)
    unsigned int hostflags; // X509_CHECK_FLAG_*, handed to host matching
    char *peername;         // the host that matched in the last verification (owned)
    char *email;            // expected e-mail address, NUL appended
    size_t emaillen;        // its length without the NUL
    unsigned char *ip;      // expected IP address in network order, NUL appended
    size_t iplen;           // 0, 4 or 16
};

extern "C" {

// Replaces (mode 0) or adds to (mode 1) the expected hosts; 1, or 0 when
// the name holds an embedded NUL or a copy fails.
int vnr_x509_param_set_hosts(X509_VERIFY_PARAM *param, int mode, const char *name, size_t namelen);

}  // extern "C"
