// The built-in lookups' block of the opener's global area: this opener's
// copies of the three method records, which X509_LOOKUP_hash_dir,
// X509_LOOKUP_file and X509_LOOKUP_store hand out (a caller that changes
// one through the method setters changes it for this opener only).  The
// frame builds the area, so the records start empty; the component's
// opener hook (vnr_x509_trust_open) fills all three from the certificate
// layer's constants before the opener makes its first call.
#pragma once

#include "internal/x509_store.h"

struct vnr_x509_lookup_block {
    X509_LOOKUP_METHOD hash_dir{};
    X509_LOOKUP_METHOD file{};
    X509_LOOKUP_METHOD store{};
};
