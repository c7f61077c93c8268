// The trust and purpose tables' block of the opener's global area: the
// built-in trust entries and purposes (writable, so that an addition with a
// built-in id or short name changes them for this opener only), the
// entries and purposes added at run time, and the default trust routine.
// The built-in entries are copied in when the opener comes
// (vnr_x509_trust_open, a frame hook), so that the area's construction
// names no routine of the certificate code.
#pragma once

#include "internal/x509_trust.h"

struct velnor_stack_st;

struct vnr_x509_trust_block {
    // Ids 1 to 8 at indexes 0 to 7.
    X509_TRUST trust_table[8] = {};
    // Of X509_TRUST, ordered by id; indexes 8 and up.  Null until the first
    // addition and again after X509_TRUST_cleanup.
    velnor_stack_st *trust_added = nullptr;
    // vnr_x509_obj_trust from the opener's coming; null (set by a caller)
    // stands for it too.
    X509_TRUST_default_fn default_trust = nullptr;

    // Ids 1 to 10 at positions 0 to 9.
    X509_PURPOSE purposes[10] = {};
    // Of X509_PURPOSE, in the order added (its compare orders by id);
    // positions 10 and up.  Null until the first addition and again after
    // X509_PURPOSE_cleanup.
    velnor_stack_st *purpose_added = nullptr;
};
