// What the EC key family gives the key front end until its key ASN.1
// method and legacy key method are built: the EC rows of the key ASN.1
// method registry and of the legacy key methods, which answer as a missing
// family does, and the key record's foreign-method and curve queries.

#include "ec_local.h"

#include "../standin/missing_family.h"
#include "internal/evp_pkey.h"

namespace {

constexpr EVP_PKEY_METHOD kEcMethod = vnr_standin::context_method(EVP_PKEY_EC, 0, {true, true, true, true});

}  // namespace

const EVP_PKEY_ASN1_METHOD vnr_ec_asn1_meth = vnr_standin::ameth_row(EVP_PKEY_EC, "EC", "Velnor EC algorithm");

const EVP_PKEY_METHOD *vnr_ec_pkey_method(void) { return &kEcMethod; }

// An engine or a key method other than the built-in one makes a key
// foreign: its operations are not this library's.
int vnr_ec_key_is_foreign(const void *ec) {
    const auto *key = static_cast<const EC_KEY *>(ec);
    return key->engine != nullptr || key->meth != EC_KEY_builtin_method();
}

int vnr_ec_key_curve_nid(const void *ec) {
    const auto *key = static_cast<const EC_KEY *>(ec);
    return key->group ? EC_GROUP_get_curve_name(key->group) : 0;
}
