// Fuzzes extension creation from configuration text over ten extension
// names (v3_nconf_one.h has the input's layout and the checks).

#include "v3_nconf_one.h"

namespace {

constexpr const char *kNames[] = {
    "basicConstraints",       "keyUsage",       "extendedKeyUsage", "subjectKeyIdentifier",
    "authorityKeyIdentifier", "subjectAltName", "issuerAltName",    "crlDistributionPoints",
    "nsComment",              "crlNumber",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return vnrfuzz::nconf_one(kNames, data, size); }
