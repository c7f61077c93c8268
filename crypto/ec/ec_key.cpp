// What the EC key family gives its users until the key record is built:
// the default EC key-method record the engines hand out (nothing uses its
// contents yet), the key record's group, point form and signing capability,
// and the EC row of the key ASN.1 method registry and the legacy key
// method, which answer as a missing family does.

#include "ec_local.h"

#include "../standin/missing_family.h"

struct ec_key_method_st {
    const char *name;
};

namespace {

constexpr ec_key_method_st kDefault = {"EC key built-in method"};

constexpr EVP_PKEY_METHOD kEcMethod = vnr_standin::context_method(EVP_PKEY_EC, 0, {true, true, true, true});

}  // namespace

extern "C" const EC_KEY_METHOD *EC_KEY_builtin_method(void) { return &kDefault; }

extern "C" int EC_KEY_up_ref(EC_KEY *) { return 1; }

extern "C" void EC_KEY_free(EC_KEY *) {}

extern "C" const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key) { return key->group; }

extern "C" int EC_KEY_get_conv_form(const EC_KEY *key) { return key->conv_form; }

// A key with a group can sign unless its group's method says otherwise.
extern "C" int EC_KEY_can_sign(const EC_KEY *key) {
    return key->group != nullptr && !(key->group->meth->flags & EC_METHOD_NO_SIGN);
}

const EVP_PKEY_ASN1_METHOD vnr_ec_asn1_meth = vnr_standin::ameth_row(EVP_PKEY_EC, "EC", "Velnor EC algorithm");

const EVP_PKEY_METHOD *vnr_ec_pkey_method(void) { return &kEcMethod; }

// There is no EC key record before the family exists: none is foreign, none
// has a group.
int vnr_ec_key_is_foreign(const void *) { return 0; }

int vnr_ec_key_curve_nid(const void *) { return 0; }
