/* RSA message encodings: PKCS#1 v1.5 block types 1 and 2 (RFC 8017 9.2,
 * 7.2) with the explicit, implicit-rejection and TLS pre-master checks, no
 * padding, ANSI X9.31, MGF1 and EME-OAEP (RFC 8017 B.2.1, 7.1), EMSA-PSS
 * (RFC 8017 9.1) with the PSS restriction record, and RSASSA-PKCS1-v1_5
 * signatures over a DigestInfo (RFC 8017 8.2). */
#ifndef DRAVIK_RSA_PADDING_H
#define DRAVIK_RSA_PADDING_H

#include <stddef.h>
#include <stdint.h>

#include "dravik/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rsa_st RSA;

/* PSS salt lengths below zero. */
#define RSA_PSS_SALTLEN_DIGEST -1
#define RSA_PSS_SALTLEN_AUTO -2
#define RSA_PSS_SALTLEN_MAX -3
#define RSA_PSS_SALTLEN_AUTO_DIGEST_MAX -4

/* The PSS restrictions of an RSA-PSS key; all zero means unrestricted. */
typedef struct rsa_pss_settings_st {
    int32_t hash_algorithm_nid;
    int32_t mask_gen_algorithm_nid;
    int32_t mask_gen_hash_algorithm_nid;
    int32_t salt_len;
    int32_t trailer_field;
} RSA_PSS_SETTINGS;

/* PKCS#1 v1.5. */
int RSA_padding_add_PKCS1_type_1(unsigned char *to, int tlen, const unsigned char *from, int flen);
int RSA_padding_check_PKCS1_type_1(unsigned char *to, int tlen, const unsigned char *from, int flen, int num);
int vnr_rsa_padding_add_PKCS1_type_2_ex(VNR_LIB_CTX *libctx, unsigned char *to, int tlen, const unsigned char *from,
                                        int flen);
int RSA_padding_add_PKCS1_type_2(unsigned char *to, int tlen, const unsigned char *from, int flen);
/* Explicit rejection, constant time: the message length or -1. */
int RSA_padding_check_PKCS1_type_2(unsigned char *to, int tlen, const unsigned char *from, int flen, int num);
/* Implicit rejection: the real message or a substitute derived from kdk
 * (32 bytes) and the block; -1 only on misuse or internal failure. */
int vnr_rsa_padding_check_PKCS1_type_2(VNR_LIB_CTX *libctx, unsigned char *to, int tlen, const unsigned char *from,
                                       int flen, int num, const unsigned char *kdk);
/* TLS RSA key exchange: always 48 bytes, random ones when the padding or
 * the version bytes are wrong; -1 on misuse. */
int vnr_rsa_padding_check_PKCS1_type_2_TLS(VNR_LIB_CTX *libctx, unsigned char *to, size_t tlen,
                                           const unsigned char *from, size_t flen, int client_version, int alt_version);
/* The implicit-rejection pseudo-random function (HMAC-SHA-256 over a
 * counter, the label and the output's bit length): 0 or -1. */
int vnr_rsa_prf(VNR_LIB_CTX *libctx, unsigned char *to, size_t tlen, const char *label, size_t llen,
                const unsigned char *kdk, uint16_t bitlen);

/* No padding. */
int RSA_padding_add_none(unsigned char *to, int tlen, const unsigned char *from, int flen);
int RSA_padding_check_none(unsigned char *to, int tlen, const unsigned char *from, int flen, int num);

/* ANSI X9.31. */
int RSA_padding_add_X931(unsigned char *to, int tlen, const unsigned char *from, int flen);
int RSA_padding_check_X931(unsigned char *to, int tlen, const unsigned char *from, int flen, int num);
int RSA_X931_hash_id(int nid);

/* MGF1 and OAEP; a null md is SHA-1, a null mgf1md is md. */
int PKCS1_MGF1(unsigned char *mask, long len, const unsigned char *seed, long seedlen, const EVP_MD *md);
int vnr_rsa_padding_add_PKCS1_OAEP_mgf1_ex(VNR_LIB_CTX *libctx, unsigned char *to, int tlen, const unsigned char *from,
                                           int flen, const unsigned char *label, int llen, const EVP_MD *md,
                                           const EVP_MD *mgf1md);
int RSA_padding_add_PKCS1_OAEP_mgf1(unsigned char *to, int tlen, const unsigned char *from, int flen,
                                    const unsigned char *label, int llen, const EVP_MD *md, const EVP_MD *mgf1md);
int RSA_padding_add_PKCS1_OAEP(unsigned char *to, int tlen, const unsigned char *from, int flen,
                               const unsigned char *label, int llen);
int RSA_padding_check_PKCS1_OAEP_mgf1(unsigned char *to, int tlen, const unsigned char *from, int flen, int num,
                                      const unsigned char *label, int llen, const EVP_MD *md, const EVP_MD *mgf1md);
int RSA_padding_check_PKCS1_OAEP(unsigned char *to, int tlen, const unsigned char *from, int flen, int num,
                                 const unsigned char *label, int llen);

/* The digest names of OAEP and PSS parameters. */
const char *vnr_rsa_oaeppss_nid2name(int nid);
int vnr_rsa_oaeppss_md2nid(const EVP_MD *md);
const char *vnr_rsa_mgf_nid2name(int mgf);

/* EMSA-PSS over an mHash of the digest's length into (or from) the block
 * of RSA_size(rsa) bytes; a null mgf1Hash is Hash.  The _ex forms take the
 * salt length by address and report the one used or found. */
int vnr_rsa_padding_add_PKCS1_PSS_mgf1(RSA *rsa, unsigned char *EM, const unsigned char *mHash, const EVP_MD *Hash,
                                       const EVP_MD *mgf1Hash, int *sLen);
int RSA_padding_add_PKCS1_PSS_mgf1(RSA *rsa, unsigned char *EM, const unsigned char *mHash, const EVP_MD *Hash,
                                   const EVP_MD *mgf1Hash, int sLen);
int RSA_padding_add_PKCS1_PSS(RSA *rsa, unsigned char *EM, const unsigned char *mHash, const EVP_MD *Hash, int sLen);
int vnr_rsa_verify_PKCS1_PSS_mgf1(RSA *rsa, const unsigned char *mHash, const EVP_MD *Hash, const EVP_MD *mgf1Hash,
                                  const unsigned char *EM, int *sLen);
int RSA_verify_PKCS1_PSS_mgf1(RSA *rsa, const unsigned char *mHash, const EVP_MD *Hash, const EVP_MD *mgf1Hash,
                              const unsigned char *EM, int sLen);
int RSA_verify_PKCS1_PSS(RSA *rsa, const unsigned char *mHash, const EVP_MD *Hash, const unsigned char *EM, int sLen);

/* The PSS restriction record. */
int vnr_rsa_pss_settings_set_defaults(RSA_PSS_SETTINGS *s);
int vnr_rsa_pss_settings_is_unrestricted(const RSA_PSS_SETTINGS *s);
int vnr_rsa_pss_settings_copy(RSA_PSS_SETTINGS *to, const RSA_PSS_SETTINGS *from);
int vnr_rsa_pss_settings_set_hashalg(RSA_PSS_SETTINGS *s, int nid);
int vnr_rsa_pss_settings_set_maskgenhashalg(RSA_PSS_SETTINGS *s, int nid);
int vnr_rsa_pss_settings_set_saltlen(RSA_PSS_SETTINGS *s, int saltlen);
int vnr_rsa_pss_settings_set_trailerfield(RSA_PSS_SETTINGS *s, int trailer);
int vnr_rsa_pss_settings_hashalg(const RSA_PSS_SETTINGS *s);
int vnr_rsa_pss_settings_maskgenalg(const RSA_PSS_SETTINGS *s);
int vnr_rsa_pss_settings_maskgenhashalg(const RSA_PSS_SETTINGS *s);
int vnr_rsa_pss_settings_saltlen(const RSA_PSS_SETTINGS *s);
int vnr_rsa_pss_settings_trailerfield(const RSA_PSS_SETTINGS *s);

/* The DigestInfo prefix of a digest (RFC 8017 9.2) and its length. */
const unsigned char *vnr_rsa_digestinfo_encoding(int nid, size_t *len);

/* RSASSA-PKCS1-v1_5 over a digest m of type (a digest NID; 114, MD5-SHA1,
 * signs its 36 bytes without a DigestInfo).  vnr_rsa_verify with rm given
 * writes the digest found to rm and its length to rm_len instead of
 * comparing it with m. */
int RSA_sign(int type, const unsigned char *m, unsigned int m_len, unsigned char *sigret, unsigned int *siglen,
             RSA *rsa);
int RSA_verify(int type, const unsigned char *m, unsigned int m_len, const unsigned char *sigbuf, unsigned int siglen,
               RSA *rsa);
int vnr_rsa_verify(int type, const unsigned char *m, unsigned int m_len, unsigned char *rm, size_t *rm_len,
                   const unsigned char *sigbuf, size_t siglen, RSA *rsa);
/* The older scheme: a DER OCTET STRING of m under block type 1. */
int RSA_sign_ASN1_OCTET_STRING(int type, const unsigned char *m, unsigned int m_len, unsigned char *sigret,
                               unsigned int *siglen, RSA *rsa);
int RSA_verify_ASN1_OCTET_STRING(int type, const unsigned char *m, unsigned int m_len, const unsigned char *sigbuf,
                                 unsigned int siglen, RSA *rsa);

#ifdef __cplusplus
}
#endif

#endif
