// Stand-in for crypto/ec: the default EC key-method record the engines hand
// out (nothing uses its contents yet), and the curve queries of the
// providers' security checks over the stand-in group record, with the NIST
// names of the curves (FIPS 186-4, appendix D).
//
// Owner: crypto/ec/

#include "internal/ec_records.h"

#include "dravik/objects.h"

struct ec_key_method_st {
    const char *name;
};

namespace {

constexpr ec_key_method_st kDefault = {"EC key built-in method"};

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

extern "C" const char *EC_curve_nid2nist(int nid) {
    for (const nist_name &n : kNist)
        if (nid != 0 && OBJ_sn2nid(n.curve) == nid) return n.nist;
    return nullptr;
}
