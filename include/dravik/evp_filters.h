/* Filter transports of the symmetric front end: Base64 encoding and
 * decoding, encryption or decryption through a cipher context, digesting
 * through a digest context, and the reliable filter, which cuts a stream
 * into digest-checked blocks.  Push one in front of another transport with
 * BIO_push. */
#ifndef DRAVIK_EVP_FILTERS_H
#define DRAVIK_EVP_FILTERS_H

#include "dravik/bio_transport.h"
#include "dravik/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Transport flag of the Base64 filter: one unbroken line without newlines,
 * in both directions. */
#define BIO_FLAGS_BASE64_NO_NL 0x100

#define BIO_TYPE_RELIABLE (10 | BIO_TYPE_FILTER)

/* Control commands of the digest and cipher filters. */
#define BIO_C_SET_MD 111
#define BIO_C_GET_MD 112
#define BIO_C_GET_CIPHER_STATUS 113
#define BIO_C_GET_MD_CTX 120
#define BIO_C_GET_CIPHER_CTX 129
#define BIO_C_SET_MD_CTX 148

#define BIO_set_md(b, md) BIO_ctrl((b), BIO_C_SET_MD, 0, (void *)(md))
#define BIO_get_md(b, mdp) BIO_ctrl((b), BIO_C_GET_MD, 0, (void *)(mdp))
#define BIO_get_md_ctx(b, mdcp) BIO_ctrl((b), BIO_C_GET_MD_CTX, 0, (void *)(mdcp))
#define BIO_set_md_ctx(b, mdcp) BIO_ctrl((b), BIO_C_SET_MD_CTX, 0, (void *)(mdcp))
#define BIO_get_cipher_status(b) BIO_ctrl((b), BIO_C_GET_CIPHER_STATUS, 0, NULL)
#define BIO_get_cipher_ctx(b, cp) BIO_ctrl((b), BIO_C_GET_CIPHER_CTX, 0, (void *)(cp))

const BIO_METHOD *BIO_f_base64(void);
const BIO_METHOD *BIO_f_cipher(void);
const BIO_METHOD *BIO_f_md(void);
const BIO_METHOD *BIO_f_reliable(void);

/* Sets the cipher filter up: enc 1 encrypts, 0 decrypts. */
int BIO_set_cipher(BIO *b, const EVP_CIPHER *c, const unsigned char *k, const unsigned char *i,
                   int enc);

/* Registers the "alg_section" configuration module (default property query
 * and the "fips_mode" switch of the configuration's library context). */
int vnr_evp_add_conf_module(void);

#ifdef __cplusplus
}
#endif

#endif
