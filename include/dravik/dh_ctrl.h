/* The DH and DHX settings of key operation contexts: the control numbers of
 * the DH key methods (EVP_PKEY_CTX_ctrl) and the setters and getters of
 * parameter generation, the derivation padding and the X9.42 key derivation
 * applied to a shared secret (RFC 2631 section 2.1). */
#ifndef DRAVIK_DH_CTRL_H
#define DRAVIK_DH_CTRL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct evp_md_st EVP_MD;
typedef struct asn1_object_st ASN1_OBJECT;

/* Control numbers of the DH key methods. */
#define EVP_PKEY_CTRL_DH_PARAMGEN_PRIME_LEN 0x1001
#define EVP_PKEY_CTRL_DH_PARAMGEN_GENERATOR 0x1002
#define EVP_PKEY_CTRL_DH_RFC5114 0x1003
#define EVP_PKEY_CTRL_DH_PARAMGEN_SUBPRIME_LEN 0x1004
#define EVP_PKEY_CTRL_DH_PARAMGEN_TYPE 0x1005
#define EVP_PKEY_CTRL_DH_KDF_TYPE 0x1006
#define EVP_PKEY_CTRL_DH_KDF_MD 0x1007
#define EVP_PKEY_CTRL_GET_DH_KDF_MD 0x1008
#define EVP_PKEY_CTRL_DH_KDF_OUTLEN 0x1009
#define EVP_PKEY_CTRL_GET_DH_KDF_OUTLEN 0x100A
#define EVP_PKEY_CTRL_DH_KDF_UKM 0x100B
#define EVP_PKEY_CTRL_GET_DH_KDF_UKM 0x100C
#define EVP_PKEY_CTRL_DH_KDF_OID 0x100D
#define EVP_PKEY_CTRL_GET_DH_KDF_OID 0x100E
#define EVP_PKEY_CTRL_DH_NID 0x100F
#define EVP_PKEY_CTRL_DH_PAD 0x1010

/* The KDF types of EVP_PKEY_CTX_set_dh_kdf_type. */
#define EVP_PKEY_DH_KDF_NONE 1
#define EVP_PKEY_DH_KDF_X9_42 2

/* Parameter generation (a context started for parameter or key
 * generation): each returns the set result, -2 with "command not supported"
 * outside generation, -1 on a legacy method of another key type. */
int EVP_PKEY_CTX_set_dh_paramgen_generator(EVP_PKEY_CTX *ctx, int gen);
int EVP_PKEY_CTX_set_dh_paramgen_gindex(EVP_PKEY_CTX *ctx, int gindex);
int EVP_PKEY_CTX_set_dh_paramgen_seed(EVP_PKEY_CTX *ctx, const unsigned char *seed, size_t seedlen);
int EVP_PKEY_CTX_set_dh_paramgen_pbits(EVP_PKEY_CTX *ctx, int pbits);
int EVP_PKEY_CTX_set_dh_paramgen_qbits(EVP_PKEY_CTX *ctx, int qbits);
int EVP_PKEY_CTX_set_dh_paramgen_type(EVP_PKEY_CTX *ctx, int typ);
int EVP_PKEY_CTX_set_dh_rfc5114(EVP_PKEY_CTX *ctx, int gen);
int EVP_PKEY_CTX_set_dhx_rfc5114(EVP_PKEY_CTX *ctx, int gen);
int EVP_PKEY_CTX_set_dh_nid(EVP_PKEY_CTX *ctx, int nid);

/* Derivation (a context started for derivation). */
int EVP_PKEY_CTX_set_dh_pad(EVP_PKEY_CTX *ctx, int pad);
int EVP_PKEY_CTX_set_dh_kdf_type(EVP_PKEY_CTX *ctx, int kdf);
int EVP_PKEY_CTX_get_dh_kdf_type(EVP_PKEY_CTX *ctx);
/* The key-wrap algorithm of the X9.42 derivation (RFC 2631 section 2.1.2);
 * a provider context takes it by its name. */
int EVP_PKEY_CTX_set0_dh_kdf_oid(EVP_PKEY_CTX *ctx, ASN1_OBJECT *oid);
int EVP_PKEY_CTX_get0_dh_kdf_oid(EVP_PKEY_CTX *ctx, ASN1_OBJECT **oid);
int EVP_PKEY_CTX_set_dh_kdf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
int EVP_PKEY_CTX_get_dh_kdf_md(EVP_PKEY_CTX *ctx, const EVP_MD **md);
/* A length below 1 is refused with -2 (no error entry). */
int EVP_PKEY_CTX_set_dh_kdf_outlen(EVP_PKEY_CTX *ctx, int len);
/* 1 with the length stored, -1 when the context has none to give. */
int EVP_PKEY_CTX_get_dh_kdf_outlen(EVP_PKEY_CTX *ctx, int *len);
/* The context copies the keying material; on 1 the caller's buffer (from
 * the library's allocator) is freed, on any other result it stays the
 * caller's.  A negative length gives -1. */
int EVP_PKEY_CTX_set0_dh_kdf_ukm(EVP_PKEY_CTX *ctx, unsigned char *ukm, int len);
/* The length of the keying material, *ukm pointing at the context's copy;
 * -1 when there is none. */
int EVP_PKEY_CTX_get0_dh_kdf_ukm(EVP_PKEY_CTX *ctx, unsigned char **ukm);

#ifdef __cplusplus
}
#endif

#endif
