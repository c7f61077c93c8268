/* Signed public keys and challenges (a public key and an IA5String challenge
 * signed by the key's holder, exchanged as Base64 text), and the
 * classification of a certificate's key into a bit set of key type,
 * possible uses and the key type of its signer. */
#ifndef DRAVIK_X509_SPKI_H
#define DRAVIK_X509_SPKI_H

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;

/* ---- Signed public keys and challenges -------------------------------------- */

/* The key of the SPKAC part: setting stores the key's public-key
 * information (0 when the signed key or its SPKAC part is null); getting
 * gives a new reference, or null. */
int NETSCAPE_SPKI_set_pubkey(NETSCAPE_SPKI *x, EVP_PKEY *pkey);
EVP_PKEY *NETSCAPE_SPKI_get_pubkey(const NETSCAPE_SPKI *x);
/* Base64 text (NUL-terminated when len <= 0) to a signed key, and a signed
 * key to NUL-terminated Base64 text the caller frees with VNR_free. */
NETSCAPE_SPKI *NETSCAPE_SPKI_b64_decode(const char *str, int len);
char *NETSCAPE_SPKI_b64_encode(NETSCAPE_SPKI *x);
/* The signature covers the DER of the SPKAC part.  Verifying gives 1 for a
 * good signature, 0 or a negative value otherwise; signing the signature
 * length, 0 on failure. */
int NETSCAPE_SPKI_verify(NETSCAPE_SPKI *x, EVP_PKEY *pkey);
int NETSCAPE_SPKI_sign(NETSCAPE_SPKI *x, EVP_PKEY *pkey, const EVP_MD *md);

/* ---- The certificate type ---------------------------------------------------- */

/* The key's type */
#define EVP_PK_RSA 0x0001
#define EVP_PK_DSA 0x0002
#define EVP_PK_DH 0x0004
#define EVP_PK_EC 0x0008
/* what the key can do */
#define EVP_PKT_SIGN 0x0010
#define EVP_PKT_ENC 0x0020
#define EVP_PKT_EXCH 0x0040
/* the type of the key that signed the certificate */
#define EVP_PKS_RSA 0x0100
#define EVP_PKS_DSA 0x0200
#define EVP_PKS_EC 0x0400

/* The bits of the given key (or of the certificate's own when pkey is
 * null) and of the certificate's signature algorithm; 0 for a null
 * certificate or one without a key. */
int X509_certificate_type(const X509 *x, const EVP_PKEY *pkey);

#ifdef __cplusplus
}
#endif

#endif
