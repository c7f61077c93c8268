// The checks the asymmetric implementations make: which digests they accept
// (by the object identifier number of the digest chosen), whether an RSA
// key may serve an operation and whether that use protects data, and the
// key-strength checks, which this library builds without
// (vnr_security_checks_enabled reports 0).
#pragma once

#include <cstddef>

typedef struct evp_md_st EVP_MD;
typedef struct rsa_st RSA;
typedef struct dsa_st DSA;
typedef struct dh_st DH;
typedef struct ec_group_st EC_GROUP;

// A row of a digest-name table.
struct VNR_DIGEST_NID {
    int nid;
    const char *name;
};

// The identifier of the first row whose name the digest answers to (under
// any of its names); 0 when none does.
int vnr_digest_md_to_nid(const EVP_MD *md, const VNR_DIGEST_NID *table, size_t count);
// The identifier among the approved digests (SHA-1, SHA-2, SHA-3), else 0.
int vnr_digest_get_approved_nid(const EVP_MD *md);
// The identifier among the approved digests and those further allowed for
// RSA signatures, else 0.
int vnr_digest_rsa_sign_get_md_nid(const EVP_MD *md);

// The key-operation codes the asymmetric implementations pass.
enum vnr_key_op : int {
    VNR_KEY_OP_SIGN = 16,
    VNR_KEY_OP_VERIFY = 32,
    VNR_KEY_OP_VERIFYRECOVER = 64,
    VNR_KEY_OP_ENCRYPT = 512,
    VNR_KEY_OP_DECRYPT = 1024,
    VNR_KEY_OP_DERIVE = 2048,
    VNR_KEY_OP_ENCAPSULATE = 4096,
    VNR_KEY_OP_DECAPSULATE = 8192,
    VNR_KEY_OP_SIGNMSG = 16384,
    VNR_KEY_OP_VERIFYMSG = 32768,
};

// 1 when the RSA key may serve the operation, with *outprotect set to
// whether it protects data (sign, encrypt, encapsulate); 0 with an error
// for an operation the key cannot serve (an RSA-PSS key encrypts, decrypts
// and recovers nothing) or an unknown operation.
int vnr_rsa_key_op_get_protect(const RSA *rsa, int operation, int *outprotect);
// The start of an RSA encryption or encapsulation context's operation: the
// key refused as vnr_rsa_key_op_get_protect refuses it, else a reference
// taken on it in place of the one *slot held.  1, or 0.
int vnr_rsa_key_op_hold(RSA **slot, RSA *rsa, int operation);

// The key-strength checks: 1 when the key is strong enough.  They raise no
// errors.
int vnr_rsa_key_size_ok(const RSA *rsa, int protect);
int vnr_key_length_ok(size_t len);
int vnr_key_length_ok_2(size_t len);
int vnr_ec_curve_ok(const EC_GROUP *group);
int vnr_ec_strength_ok(const EC_GROUP *group, int protect);
int vnr_dsa_key_ok(const DSA *dsa, int sign);
int vnr_dh_key_ok(const DH *dh);
int vnr_security_checks_enabled(void);

// The size rules behind the DSA and DH checks: L bits of p, N bits of q.
int vnr_dsa_sizes_ok(unsigned int L, unsigned int N, int sign);
int vnr_dh_sizes_ok(unsigned int L, unsigned int N, int named_group);
