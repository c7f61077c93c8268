// Whether an RSA key may serve an operation, and the key-strength checks
// (SP 800-131A and SP 800-57 sizes: 112 bits of security to protect data,
// 80 bits to process protected data).

#include "prov/securitycheck.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "dravik/bn.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/rsa.h"
#include "prov/proverr.h"

namespace {

// The type bits of an RSA key's flags, and their value for an RSA-PSS key.
constexpr int kRsaTypeMask = 0xF000;
constexpr int kRsaTypePss = 0x1000;

}  // namespace

int vnr_rsa_key_op_get_protect(const RSA *rsa, int operation, int *outprotect) {
    // A key without its modulus (the blank key a derivation start gives a
    // context that had none) serves no operation.
    const auto keyed = [rsa] {
        if (RSA_get0_n(rsa)) return 1;
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    };
    int protect = 0;
    switch (operation) {
    case VNR_KEY_OP_SIGN:
    case VNR_KEY_OP_SIGNMSG: *outprotect = 1; return keyed();
    case VNR_KEY_OP_VERIFY:
    case VNR_KEY_OP_VERIFYMSG: *outprotect = 0; return keyed();
    case VNR_KEY_OP_ENCRYPT:
    case VNR_KEY_OP_ENCAPSULATE: protect = 1; break;
    case VNR_KEY_OP_VERIFYRECOVER:
    case VNR_KEY_OP_DECRYPT:
    case VNR_KEY_OP_DECAPSULATE: protect = 0; break;
    default:
        VNR_RAISE_DATA(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, "invalid operation: %d", operation);
        return 0;
    }
    if (RSA_test_flags(rsa, kRsaTypeMask) == kRsaTypePss) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, "operation: %d", operation);
        return 0;
    }
    *outprotect = protect;
    return keyed();
}

int vnr_rsa_key_op_hold(RSA **slot, RSA *rsa, int operation) {
    int protect = 0;
    if (!vnr_rsa_key_op_get_protect(rsa, operation, &protect) || !RSA_up_ref(rsa)) return 0;
    RSA_free(*slot);
    *slot = rsa;
    return 1;
}

int vnr_rsa_key_size_ok(const RSA *rsa, int protect) {
    int bits = RSA_bits(rsa);
    return protect ? bits >= 2048 : bits >= 1024;
}

int vnr_key_length_ok(size_t len) { return len * 8 >= 112; }

int vnr_key_length_ok_2(size_t len) { return len * 8 >= 112; }

int vnr_ec_curve_ok(const EC_GROUP *group) {
    int nid = EC_GROUP_get_curve_name(group);
    return nid != 0 && EC_curve_nid2nist(nid) != nullptr;
}

int vnr_ec_strength_ok(const EC_GROUP *group, int protect) {
    int strength = EC_GROUP_order_bits(group) / 2;
    return strength >= (protect ? 112 : 80);
}

int vnr_dsa_sizes_ok(unsigned int L, unsigned int N, int sign) {
    // Verification of old signatures accepts the sizes below the current
    // minimum; everything else takes the FIPS 186-4 sizes alone.
    if (!sign) {
        if (L < 512 || N < 160) return 0;
        if (L < 2048 || N < 224) return 1;
    }
    return (L == 2048 && (N == 224 || N == 256)) || (L == 3072 && N == 256);
}

int vnr_dsa_key_ok(const DSA *dsa, int sign) {
    if (!dsa) return 0;
    const BIGNUM *p = DSA_get0_p(dsa), *q = DSA_get0_q(dsa);
    if (!p || !q) return 0;
    return vnr_dsa_sizes_ok(static_cast<unsigned int>(BN_num_bits(p)), static_cast<unsigned int>(BN_num_bits(q)), sign);
}

int vnr_dh_sizes_ok(unsigned int L, unsigned int N, int named_group) {
    if (L < 2048) return 0;
    if (named_group) return 1;
    return L == 2048 && (N == 224 || N == 256);
}

int vnr_dh_key_ok(const DH *dh) {
    if (!dh) return 0;
    const BIGNUM *p = DH_get0_p(dh), *q = DH_get0_q(dh);
    if (!p || !q) return 0;
    return vnr_dh_sizes_ok(static_cast<unsigned int>(BN_num_bits(p)), static_cast<unsigned int>(BN_num_bits(q)),
                           DH_get_nid(dh) != 0);
}

int vnr_security_checks_enabled(void) { return 0; }
