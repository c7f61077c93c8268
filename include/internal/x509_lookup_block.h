// The built-in lookups' block of the opener's global area: this opener's
// copies of the three method records, which X509_LOOKUP_hash_dir,
// X509_LOOKUP_file and X509_LOOKUP_store hand out (a caller that changes
// one through the method setters changes it for this opener only).
#pragma once

#include "internal/x509_lookup.h"

struct vnr_x509_lookup_block {
    X509_LOOKUP_METHOD hash_dir = kVnrLookupHashDir;
    X509_LOOKUP_METHOD file = kVnrLookupFile;
    X509_LOOKUP_METHOD store = kVnrLookupStore;
};
