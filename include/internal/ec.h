// The EC key family's internal operations: what the key record, ECDSA,
// ECDH, SM2, the DER forms and the typed-parameter glue offer each other
// and the providers (crypto/ec/).
#pragma once

#include "internal/ec_records.h"

struct vnr_param_st;

// ---- Key record (ec_key.cpp, ec_kmeth.cpp) --------------------------------

EC_KEY *vnr_ec_key_new_method_int(VNR_LIB_CTX *libctx, const char *propq, ENGINE *engine);
VNR_LIB_CTX *vnr_ec_key_get_libctx(const EC_KEY *key);
const char *vnr_ec_key_get0_propq(const EC_KEY *key);
void vnr_ec_key_set0_libctx(EC_KEY *key, VNR_LIB_CTX *libctx);

// The built-in key method's keygen, and the key slots every built-in group
// method carries.
int vnr_ec_key_method_keygen(EC_KEY *key);
int vnr_ec_key_simple_keygen(EC_KEY *key);
int vnr_ec_key_simple_keygenpub(EC_KEY *key);
int vnr_ec_key_simple_check_key(const EC_KEY *key);
size_t vnr_ec_key_simple_priv2oct(const EC_KEY *key, unsigned char *buf, size_t len);
int vnr_ec_key_simple_oct2priv(EC_KEY *key, const unsigned char *buf, size_t len);

// Checks: 1 valid, 0 invalid or error.
int vnr_ec_key_public_check_quick(const EC_KEY *key, BN_CTX *ctx);
int vnr_ec_key_public_check(const EC_KEY *key, BN_CTX *ctx);
int vnr_ec_key_private_check(const EC_KEY *key);
int vnr_ec_key_pairwise_check(const EC_KEY *key, BN_CTX *ctx);

// The HPKE key derivation (RFC 9180, 7.1.3) into the key.
int vnr_ec_generate_key_dhkem(EC_KEY *key, const unsigned char *ikm, size_t ikmlen);

// ---- ECDSA (ecdsa_sign.cpp, ecdsa_vrf.cpp, ecdsa_vnr.cpp) -------------------

int vnr_ecdsa_sign(int type, const unsigned char *dgst, int dlen, unsigned char *sig, unsigned int *siglen,
                   const BIGNUM *kinv, const BIGNUM *r, EC_KEY *eckey);
int vnr_ecdsa_sign_setup(EC_KEY *eckey, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp);
ECDSA_SIG *vnr_ecdsa_sign_sig(const unsigned char *dgst, int dgst_len, const BIGNUM *in_kinv, const BIGNUM *in_r,
                              EC_KEY *eckey);
int vnr_ecdsa_verify(int type, const unsigned char *dgst, int dgst_len, const unsigned char *sigbuf, int sig_len,
                     EC_KEY *eckey);
int vnr_ecdsa_verify_sig(const unsigned char *dgst, int dgst_len, const ECDSA_SIG *sig, EC_KEY *eckey);
int vnr_ecdsa_simple_sign_setup(EC_KEY *eckey, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp);
ECDSA_SIG *vnr_ecdsa_simple_sign_sig(const unsigned char *dgst, int dgst_len, const BIGNUM *in_kinv,
                                     const BIGNUM *in_r, EC_KEY *eckey);
int vnr_ecdsa_simple_verify_sig(const unsigned char *dgst, int dgst_len, const ECDSA_SIG *sig, EC_KEY *eckey);
int vnr_ecdsa_deterministic_sign(const unsigned char *dgst, int dlen, unsigned char *sig, unsigned int *siglen,
                                 EC_KEY *eckey, unsigned int nonce_type, const char *digestname,
                                 VNR_LIB_CTX *libctx, const char *propq);

// ---- ECDH (ecdh_vnr.cpp, ecdh_kdf.cpp) -----------------------------------

int vnr_ecdh_compute_key(unsigned char **psec, size_t *pseclen, const EC_POINT *pub_key, const EC_KEY *ecdh);
int vnr_ecdh_simple_compute_key(unsigned char **pout, size_t *poutlen, const EC_POINT *pub_key,
                                const EC_KEY *ecdh);
int vnr_ecdh_kdf_X9_63(unsigned char *out, size_t outlen, const unsigned char *Z, size_t Zlen,
                       const unsigned char *sinfo, size_t sinfolen, const EVP_MD *md, VNR_LIB_CTX *libctx,
                       const char *propq);

// ---- DER forms (ec_asn1.cpp) -----------------------------------------------

// The records of X9.62's field identifier and SEC 1's ECPrivateKey, with
// their item getters and generated operations.
struct X9_62_PENTANOMIAL;
struct X9_62_CHARACTERISTIC_TWO;
struct X9_62_FIELDID;
struct X9_62_CURVE;
typedef struct ec_privatekey_st EC_PRIVATEKEY;
const ASN1_ITEM_DESC *X9_62_PENTANOMIAL_item(void);
const ASN1_ITEM_DESC *X9_62_CHARACTERISTIC_TWO_item(void);
const ASN1_ITEM_DESC *X9_62_FIELDID_item(void);
const ASN1_ITEM_DESC *X9_62_CURVE_item(void);
const ASN1_ITEM_DESC *EC_PRIVATEKEY_item(void);
X9_62_PENTANOMIAL *X9_62_PENTANOMIAL_new(void);
void X9_62_PENTANOMIAL_free(X9_62_PENTANOMIAL *p);
X9_62_CHARACTERISTIC_TWO *X9_62_CHARACTERISTIC_TWO_new(void);
void X9_62_CHARACTERISTIC_TWO_free(X9_62_CHARACTERISTIC_TWO *p);
EC_PRIVATEKEY *EC_PRIVATEKEY_new(void);
void EC_PRIVATEKEY_free(EC_PRIVATEKEY *p);
EC_PRIVATEKEY *d2i_EC_PRIVATEKEY(EC_PRIVATEKEY **slot, const unsigned char **in, long len);
int i2d_EC_PRIVATEKEY(const EC_PRIVATEKEY *p, unsigned char **out);
ECPKPARAMETERS *d2i_ECPKPARAMETERS(ECPKPARAMETERS **slot, const unsigned char **in, long len);
int i2d_ECPKPARAMETERS(const ECPKPARAMETERS *p, unsigned char **out);

// The NID of the built-in curve equal to the group (a curve without a
// NIST name counts as none when nist_only), 0 when none, -1 on failure.
int EC_GROUP_check_named_curve(const EC_GROUP *group, int nist_only, BN_CTX *ctx);

// Reads a generator's octets into point and takes their form as the
// group's; 1, or 0 (no reason of its own) when they are no point.
int vnr_ec_group_read_generator(EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
                                BN_CTX *ctx);

// The built-in curve that a group of explicit parameters equals (its seed
// and cofactor aside), with ASN.1 flag 0 and its seed kept only when
// had_seed; null with *failed 0 when there is none, with *failed 1 when
// the search could not be made.
EC_GROUP *vnr_ec_group_named_from_explicit(EC_GROUP *group, VNR_LIB_CTX *libctx, const char *propq, BN_CTX *ctx,
                                           bool had_seed, int *failed);

// ---- Groups and keys as typed parameters (ec_backend.cpp, ec_params.cpp) ---

typedef struct vnr_param_bld_st VNR_PARAM_BLD;
typedef struct X509_algor_st X509_ALGOR;
typedef struct pkcs8_priv_key_info_st PKCS8_PRIV_KEY_INFO;

int vnr_ec_encoding_name2id(const char *name);
int vnr_ec_pt_format_name2id(const char *name);
const char *vnr_ec_pt_format_id2name(int id);
const char *vnr_ec_check_group_type_id2name(int id);
int vnr_ec_set_check_group_type_from_name(EC_KEY *key, const char *name);
int vnr_ec_pt_format_param2id(const struct vnr_param_st *p, int *id);
int vnr_ec_encoding_param2id(const struct vnr_param_st *p, int *id);
int vnr_ec_set_ecdh_cofactor_mode(EC_KEY *key, int mode);
int vnr_ec_group_todata(const EC_GROUP *group, VNR_PARAM_BLD *bld, struct vnr_param_st *params,
                        VNR_LIB_CTX *libctx, const char *propq, BN_CTX *bnctx, unsigned char **genbuf);
int vnr_ec_group_fromdata(EC_KEY *key, const struct vnr_param_st *params);
int vnr_ec_key_fromdata(EC_KEY *key, const struct vnr_param_st *params, int include_private);
int vnr_ec_key_options_fromdata(EC_KEY *key, const struct vnr_param_st *params);
EC_KEY *vnr_ec_key_dup(const EC_KEY *key, int selection);
int vnr_x509_algor_is_sm2(const X509_ALGOR *palg);
EC_KEY *vnr_ec_key_param_from_x509_algor(const X509_ALGOR *palg, VNR_LIB_CTX *libctx, const char *propq);
EC_KEY *vnr_ec_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *propq);
int vnr_ec_group_set_params(EC_GROUP *group, const struct vnr_param_st *params);

// Sharing a group among keys, in place of a copy for each.  A shared group
// is never changed: whoever is about to change one first makes it its own
// (a copy, when others hold it too).  EC_GROUP_free drops one holder.
EC_GROUP *vnr_ec_group_share(const EC_GROUP *group);
int vnr_ec_group_make_own(EC_GROUP **slot);
// The built-in group of a NID for a key to share (vnr_ec_key_set_shared_group):
// a reference to the library context's own group (bound to the context
// libctx resolves to), never to be changed; null with "unknown group" when
// there is none.
EC_GROUP *vnr_ec_group_new_shared_by_curve_name(VNR_LIB_CTX *libctx, int nid);
// EC_KEY_set_group with group shared rather than copied.
int vnr_ec_key_set_shared_group(EC_KEY *key, const EC_GROUP *group);
// The key's group made its own, for a change; null (reason queued) when
// the key has no group or the copy fails.
EC_GROUP *vnr_ec_key_get0_own_group(EC_KEY *key);

// ---- SM2 (sm2_sign.cpp, sm2_crypt.cpp) -----------------------------------

// Signatures (GB/T 32918.2).  Z = H(ENTL || ID || a || b || xG || yG || xA
// || yA) into out (the digest's size): 1, or 0.
int vnr_sm2_compute_z_digest(unsigned char *out, const EVP_MD *digest, const unsigned char *id, size_t id_len,
                             const EC_KEY *key);
// Over a prepared message hash e: the DER signature into sig (room for
// ECDSA_size bytes), 1 or -1; the check answers 1 valid, 0 invalid, -1 a
// signature that is not canonical DER.
int vnr_sm2_internal_sign(const unsigned char *dgst, int dgstlen, unsigned char *sig, unsigned int *siglen,
                          EC_KEY *key);
int vnr_sm2_internal_verify(const unsigned char *dgst, int dgstlen, const unsigned char *sig, int siglen,
                            EC_KEY *key);
// Over a message: e = H(Z || message), then the signature or its check.
ECDSA_SIG *vnr_sm2_do_sign(const EC_KEY *key, const EVP_MD *digest, const unsigned char *id, size_t id_len,
                           const unsigned char *msg, size_t msg_len);
int vnr_sm2_do_verify(const EC_KEY *key, const EVP_MD *digest, const ECDSA_SIG *sig, const unsigned char *id,
                      size_t id_len, const unsigned char *msg, size_t msg_len);
// 1 when the private scalar d satisfies 1 <= d <= n - 2, else 0.
int vnr_sm2_key_private_check(const EC_KEY *key);

// Encryption (GB/T 32918.4).  The sizes: a bound of the DER ciphertext of a
// message, and the exact plaintext length of a ciphertext; 1, or 0.
int vnr_sm2_ciphertext_size(const EC_KEY *key, const EVP_MD *digest, size_t msg_len, size_t *ct_size);
int vnr_sm2_plaintext_size(const unsigned char *ct, size_t ct_size, size_t *pt_size);
// *ct_len / *pt_len: the buffer's length in, the result's length out; 1, or
// 0 (a failed decryption leaves the buffer zeroed).
int vnr_sm2_encrypt(const EC_KEY *key, const EVP_MD *digest, const unsigned char *msg, size_t msg_len,
                    unsigned char *ct, size_t *ct_len);
int vnr_sm2_decrypt(const EC_KEY *key, const EVP_MD *digest, const unsigned char *ct, size_t ct_len,
                    unsigned char *pt, size_t *pt_len);
