// Fuzzes the policy, information-access and Strong Extranet ID readers
// through extension creation from configuration text (v3_nconf_one.h has
// the input's layout: a name byte, the value line, then the sections).

#include "v3_nconf_one.h"

namespace {

constexpr const char *kNames[] = {
    "certificatePolicies", "policyConstraints", "policyMappings",
    "authorityInfoAccess", "subjectInfoAccess", "SXNetID",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return vnrfuzz::nconf_one(kNames, data, size); }
