// Internal DH services: keys for a library context, the shared secret
// before its leading zeros are handled, the public value as bytes, the
// named-group cache, the key checks of SP 800-56A and the FIPS 186
// parameter generation for X9.42 keys.
#pragma once

#include <stddef.h>

#include "dravik/dh.h"
#include "internal/ffc.h"

DH *vnr_dh_new_ex(VNR_LIB_CTX *libctx);
DH *vnr_dh_new_by_nid_ex(VNR_LIB_CTX *libctx, int nid);
void vnr_dh_set0_libctx(DH *dh, VNR_LIB_CTX *libctx);
const DH_METHOD *DH_get_method(const DH *dh);
FFC_PARAMS *vnr_dh_get0_params(DH *dh);
int vnr_dh_get0_nid(const DH *dh);
void vnr_dh_cache_named_group(DH *dh);

// The reason a p (and q, 0 for none) of these sizes is refused for key
// generation, the secret and parameter generation, else 0.
int vnr_dh_size_fault(int pbits, int qbits);

// The secret left-padded to the byte length of p: that length, 0 when p
// is too small, -1 on other failures.
int vnr_dh_compute_key(unsigned char *key, const BIGNUM *pub_key, DH *dh);
int vnr_dh_generate_public_key(BN_CTX *ctx, const DH *dh, const BIGNUM *priv_key, BIGNUM *pub_key);
int vnr_dh_buf2key(DH *dh, const unsigned char *buf, size_t len);
size_t vnr_dh_key2buf(const DH *dh, unsigned char **pbuf, size_t size, int alloc);

int vnr_dh_check_pub_key_partial(const DH *dh, const BIGNUM *pub_key, int *ret);
int vnr_dh_check_priv_key(const DH *dh, const BIGNUM *priv_key, int *ret);
int vnr_dh_check_pairwise(const DH *dh);
int vnr_dh_generate_ffc_parameters(DH *dh, int type, int pbits, int qbits, BN_GENCB *cb);
int vnr_dh_get_named_group_uid_from_size(int pbits);
const char *vnr_dh_gen_type_id2name(int id);
int vnr_dh_gen_type_name2id(const char *name, int type);

// ---- backend ---------------------------------------------------------------------------

typedef struct vnr_param_st VNR_PARAM;
typedef struct vnr_param_bld_st VNR_PARAM_BLD;
typedef struct pkcs8_priv_key_info_st PKCS8_PRIV_KEY_INFO;

// The domain and "priv_len"; "pub" and, with include_private, "priv".
int vnr_dh_params_fromdata(DH *dh, const VNR_PARAM params[]);
int vnr_dh_key_fromdata(DH *dh, const VNR_PARAM params[], int include_private);
int vnr_dh_params_todata(const DH *dh, VNR_PARAM_BLD *bld, VNR_PARAM params[]);
int vnr_dh_key_todata(const DH *dh, VNR_PARAM_BLD *bld, VNR_PARAM params[], int include_private);
// Selection bits of VNR_KEYMGMT_SELECT_*: private, public, parameters.
DH *vnr_dh_dup(const DH *dh, int selection);
DH *vnr_dh_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *propq);
// The X9.42 derivation for a key-wrap algorithm given by name.
int vnr_dh_kdf_X9_42_asn1(unsigned char *out, size_t outlen, const unsigned char *Z, size_t Zlen,
                          const char *cek_alg, const unsigned char *ukm, size_t ukmlen, const EVP_MD *md,
                          VNR_LIB_CTX *libctx, const char *propq);
