/* Algorithm identifiers and the small composite ASN.1 items: DigestInfo,
 * validity periods, signed public keys and challenges, certificate
 * sequences, PKCS#8 private-key information, and OCTET STRINGs inside ANY
 * values. */
#ifndef DRAVIK_X509_ALGOR_H
#define DRAVIK_X509_ALGOR_H

#include "dravik/asn1t.h"
#include "dravik/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Items of the certificate subsystem used as field types. */
typedef struct X509_pubkey_st X509_PUBKEY;
/* Declared without its layout, so code that includes only this header can pass attribute pointers
   around but cannot read their fields. */
typedef struct x509_attributes_st X509_ATTRIBUTE;

struct X509_algor_st {
    ASN1_OBJECT *algorithm;
    /* An absent parameter and an ASN.1 NULL are different encodings. With the nine-byte SHA-256
       OID, the absent form is a SEQUENCE of 11 content bytes (2 + 9), and an explicit NULL adds 05
       00 to make 13. Swapping one for the other changes the DER, and so any signature or digest
       computed over it. */
    ASN1_TYPE *parameter; /* absent when NULL */
};
/* A plain alias of the untyped stack: the compiler will not object if a stack of something other
   than X509_ALGOR is passed here. */
typedef VELNOR_SK X509_ALGORS;

/* The digest is kept with the algorithm that made it, because the bytes alone do not say which
   hash they came from. */
typedef struct X509_sig_st {
    X509_ALGOR *algor;
    ASN1_OCTET_STRING *digest;
} X509_SIG;

/* Under RFC 5280 both ends belong to the period, and each is a UTCTime through 2049 and a
   GeneralizedTime from 2050 on, so the two fields may differ in form. */
typedef struct X509_val_st {
    ASN1_TIME *notBefore;
    ASN1_TIME *notAfter;
} X509_VAL;

/* The part of a NETSCAPE_SPKI that gets signed; changing the key or the challenge afterwards
   leaves the outer signature stale. */
typedef struct Netscape_spkac_st {
    X509_PUBKEY *pubkey;
    ASN1_IA5STRING *challenge;
} NETSCAPE_SPKAC;

typedef struct Netscape_spki_st {
    NETSCAPE_SPKAC *spkac;
    /* Held by value, unlike the X509_ALGOR pointers in the other records here. Its storage belongs
       to the enclosing record, so pass its address to functions that take an X509_ALGOR, but not
       to X509_ALGOR_free. */
    X509_ALGOR sig_algor;
    ASN1_BIT_STRING *signature;
} NETSCAPE_SPKI;

typedef struct Netscape_certificate_sequence {
    ASN1_OBJECT *type;
    VELNOR_SK *certs; /* of X509, absent when NULL */
} NETSCAPE_CERT_SEQUENCE;

typedef struct pkcs8_priv_key_info_st {
    /* RFC 5958 ties this to kpub: 0 (v1) without a public key, 1 (v2) with one. */
    ASN1_INTEGER *version;
    X509_ALGOR *pkeyalg;
    /* Holds the private key in the encoding that pkeyalg calls for, so the bytes mean nothing
       without that field. */
    ASN1_OCTET_STRING *pkey;
    VELNOR_SK *attributes; /* of X509_ATTRIBUTE, absent when NULL */
    ASN1_BIT_STRING *kpub; /* absent when NULL */
} PKCS8_PRIV_KEY_INFO;

const ASN1_ITEM_DESC *X509_ALGOR_item(void);
const ASN1_ITEM_DESC *X509_ALGORS_item(void);
const ASN1_ITEM_DESC *X509_SIG_item(void);
const ASN1_ITEM_DESC *X509_VAL_item(void);
const ASN1_ITEM_DESC *NETSCAPE_SPKAC_item(void);
const ASN1_ITEM_DESC *NETSCAPE_SPKI_item(void);
const ASN1_ITEM_DESC *NETSCAPE_CERT_SEQUENCE_item(void);
const ASN1_ITEM_DESC *PKCS8_PRIV_KEY_INFO_item(void);

X509_ALGOR *X509_ALGOR_new(void);
void X509_ALGOR_free(X509_ALGOR *a);
/* The input position is passed by address, so decoding can move the caller's pointer; keep a
   separate copy of the start of a buffer that must be freed later. */
X509_ALGOR *d2i_X509_ALGOR(X509_ALGOR **a, const unsigned char **in, long len);
int i2d_X509_ALGOR(const X509_ALGOR *a, unsigned char **out);
X509_ALGOR *X509_ALGOR_dup(const X509_ALGOR *a);
/* Unlike the records around it, the list has no new or free function of its own in this header. */
X509_ALGORS *d2i_X509_ALGORS(X509_ALGORS **a, const unsigned char **in, long len);
int i2d_X509_ALGORS(const X509_ALGORS *a, unsigned char **out);
X509_SIG *X509_SIG_new(void);
void X509_SIG_free(X509_SIG *a);
X509_SIG *d2i_X509_SIG(X509_SIG **a, const unsigned char **in, long len);
int i2d_X509_SIG(const X509_SIG *a, unsigned char **out);
X509_VAL *X509_VAL_new(void);
void X509_VAL_free(X509_VAL *a);
X509_VAL *d2i_X509_VAL(X509_VAL **a, const unsigned char **in, long len);
int i2d_X509_VAL(const X509_VAL *a, unsigned char **out);
NETSCAPE_SPKAC *NETSCAPE_SPKAC_new(void);
void NETSCAPE_SPKAC_free(NETSCAPE_SPKAC *a);
NETSCAPE_SPKAC *d2i_NETSCAPE_SPKAC(NETSCAPE_SPKAC **a, const unsigned char **in, long len);
int i2d_NETSCAPE_SPKAC(const NETSCAPE_SPKAC *a, unsigned char **out);
NETSCAPE_SPKI *NETSCAPE_SPKI_new(void);
void NETSCAPE_SPKI_free(NETSCAPE_SPKI *a);
NETSCAPE_SPKI *d2i_NETSCAPE_SPKI(NETSCAPE_SPKI **a, const unsigned char **in, long len);
int i2d_NETSCAPE_SPKI(const NETSCAPE_SPKI *a, unsigned char **out);
NETSCAPE_CERT_SEQUENCE *NETSCAPE_CERT_SEQUENCE_new(void);
void NETSCAPE_CERT_SEQUENCE_free(NETSCAPE_CERT_SEQUENCE *a);
NETSCAPE_CERT_SEQUENCE *d2i_NETSCAPE_CERT_SEQUENCE(NETSCAPE_CERT_SEQUENCE **a, const unsigned char **in, long len);
int i2d_NETSCAPE_CERT_SEQUENCE(const NETSCAPE_CERT_SEQUENCE *a, unsigned char **out);
PKCS8_PRIV_KEY_INFO *PKCS8_PRIV_KEY_INFO_new(void);
void PKCS8_PRIV_KEY_INFO_free(PKCS8_PRIV_KEY_INFO *a);
PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO(PKCS8_PRIV_KEY_INFO **a, const unsigned char **in, long len);
int i2d_PKCS8_PRIV_KEY_INFO(const PKCS8_PRIV_KEY_INFO *a, unsigned char **out);

/* Algorithm identifiers. */
int X509_ALGOR_assign(X509_ALGOR *alg, ASN1_OBJECT *aobj, int ptype, void *pval);
/* The outputs come first and the source last, the reverse of X509_ALGOR_assign, where the record
   being changed leads. */
void X509_ALGOR_get_fields(const ASN1_OBJECT **paobj, int *pptype, const void **ppval, const X509_ALGOR *algor);
int X509_ALGOR_compare(const X509_ALGOR *a, const X509_ALGOR *b);
int X509_ALGOR_copy_into(X509_ALGOR *dest, const X509_ALGOR *src);
void X509_ALGOR_set_digest(X509_ALGOR *alg, const EVP_MD *md);

/* DigestInfo. */
void X509_SIG_get_fields(const X509_SIG *sig, const X509_ALGOR **palg, const ASN1_OCTET_STRING **pdigest);
/* Gives pointers that can be written through, for filling in or altering a DigestInfo in place;
   X509_SIG_get_fields gives read-only ones. */
void X509_SIG_get_fields_mutable(X509_SIG *sig, X509_ALGOR **palg, ASN1_OCTET_STRING **pdigest);

/* PKCS#8 private-key information. */
int PKCS8_pkey_assign(PKCS8_PRIV_KEY_INFO *priv, ASN1_OBJECT *aobj, int version, int ptype, void *pval,
                      unsigned char *penc, int penclen);
/* The key bytes are binary and may contain zeros, so their extent comes from ppklen and not from a
   terminator. */
int PKCS8_pkey_get_fields(const ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen,
                          const X509_ALGOR **pa, const PKCS8_PRIV_KEY_INFO *p8);
const VELNOR_SK *PKCS8_pkey_get_attributes(const PKCS8_PRIV_KEY_INFO *p8);
int PKCS8_pkey_append_attr_by_NID(PKCS8_PRIV_KEY_INFO *p8, int nid, int type, const unsigned char *bytes, int len);
int PKCS8_pkey_append_attr_by_OBJ(PKCS8_PRIV_KEY_INFO *p8, const ASN1_OBJECT *obj, int type,
                                  const unsigned char *bytes, int len);
int PKCS8_pkey_append_attr(PKCS8_PRIV_KEY_INFO *p8, X509_ATTRIBUTE *attr);

/* OCTET STRINGs inside ANY values. */
int ASN1_TYPE_put_octetstring(ASN1_TYPE *a, const unsigned char *data, int len);
/* max_len is the room in data, in bytes. */
int ASN1_TYPE_get_octetstring(const ASN1_TYPE *a, unsigned char *data, int max_len);
/* Stores a number beside the bytes in one ANY value; read it back with
   ASN1_TYPE_get_int_octetstring, which returns both parts. */
int ASN1_TYPE_put_int_octetstring(ASN1_TYPE *a, long num, const unsigned char *data, int len);
int ASN1_TYPE_get_int_octetstring(const ASN1_TYPE *a, long *num, unsigned char *data, int max_len);

/* Printing of a signed public key and challenge. */
int NETSCAPE_SPKI_print_text(BIO *out, NETSCAPE_SPKI *spki);

#ifdef __cplusplus
}
#endif

#endif
