// Stand-in for crypto/ec: the default EC key-method record the engines hand
// out (nothing uses its contents yet), and the curve queries of the
// providers' security checks over the stand-in group record, with the NIST
// names of the curves (FIPS 186-4, appendix D), the field type of a group,
// and the EC key record's group, point form and signing capability.
// The EC row of the key ASN.1 method registry and the legacy key method
// answer as a missing family does.
//
// Owner: crypto/ec/

#include "missing_family.h"
#include "internal/ec_records.h"

#include "dravik/objects.h"

#include <cstring>

struct ec_key_method_st {
    const char *name;
};

namespace {

constexpr ec_key_method_st kDefault = {"EC key built-in method"};

// The object ids of the two field types (X9.62).
constexpr int kPrimeField = 406;
constexpr int kCharacteristicTwoField = 407;

struct nist_name {
    const char *curve;  // the curve's short name in the object database
    const char *nist;
};

constexpr nist_name kNist[] = {
    {"sect163k1", "K-163"}, {"sect163r2", "B-163"}, {"sect233k1", "K-233"}, {"sect233r1", "B-233"},
    {"sect283k1", "K-283"}, {"sect283r1", "B-283"}, {"sect409k1", "K-409"}, {"sect409r1", "B-409"},
    {"sect571k1", "K-571"}, {"sect571r1", "B-571"}, {"secp224r1", "P-224"}, {"secp384r1", "P-384"},
    {"secp521r1", "P-521"}, {"prime192v1", "P-192"}, {"prime256v1", "P-256"},
};

}  // namespace

extern "C" const EC_KEY_METHOD *EC_KEY_builtin_method(void) { return &kDefault; }

extern "C" int EC_GROUP_get_curve_name(const EC_GROUP *group) { return group->curve_nid; }

extern "C" int EC_GROUP_order_bits(const EC_GROUP *group) { return group->order_bits; }

// The binary curves are the ones named "sect..." and "c2..." (SEC 2,
// X9.62); every other group, explicit ones included, is over a prime field.
extern "C" int EC_GROUP_get_field_type(const EC_GROUP *group) {
    const char *name = group->curve_nid != 0 ? OBJ_nid2shortname(group->curve_nid) : nullptr;
    const bool binary = name && (strncmp(name, "sect", 4) == 0 || strncmp(name, "c2", 2) == 0);
    return binary ? kCharacteristicTwoField : kPrimeField;
}

extern "C" int EC_KEY_up_ref(EC_KEY *) { return 1; }

extern "C" void EC_KEY_free(EC_KEY *) {}

extern "C" const EC_GROUP *EC_KEY_get0_group(const EC_KEY *key) { return key->group; }

extern "C" int EC_KEY_get_conv_form(const EC_KEY *key) { return key->conv_form; }

// No curve of the stand-in refuses signing: a key with a group can sign.
extern "C" int EC_KEY_can_sign(const EC_KEY *key) { return key->group != nullptr; }

extern "C" const char *EC_curve_nid2nist(int nid) {
    for (const nist_name &n : kNist)
        if (nid != 0 && OBJ_sn2nid(n.curve) == nid) return n.nist;
    return nullptr;
}

const EVP_PKEY_ASN1_METHOD vnr_ec_asn1_meth = vnr_standin::ameth_row(EVP_PKEY_EC, "EC", "Velnor EC algorithm");

namespace {

constexpr EVP_PKEY_METHOD kEcMethod = vnr_standin::context_method(EVP_PKEY_EC, 0, {true, true, true, true});

}  // namespace

const EVP_PKEY_METHOD *vnr_ec_pkey_method(void) { return &kEcMethod; }

// There is no EC key record before the family exists: none is foreign, none
// has a group.
int vnr_ec_key_is_foreign(const void *) { return 0; }

int vnr_ec_key_curve_nid(const void *) { return 0; }
