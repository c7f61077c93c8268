/* Text print-outs of certificates, certificate requests, revocation lists
 * and attribute certificates, the shared pieces (signature algorithm and
 * value, serial number, auxiliary trust data, OCSP hashes), a brief
 * certificate summary and a verification callback that turns a failed
 * verification into an error entry carrying a report
 * (crypto/x509/t_x509.cpp, t_req.cpp, t_crl.cpp, t_acert.cpp).
 *
 * The byte layout of every print-out is part of the interface: programs
 * parse it.  Names print through X509_NAME_print_with_flags under the name
 * flags; the content flags below suppress parts (0 prints everything). */
#ifndef DRAVIK_X509_PRINT_H
#define DRAVIK_X509_PRINT_H

#include "dravik/asn1.h"
#include "dravik/bio.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;
typedef struct X509_req_st X509_REQ;
typedef struct X509_acert_st X509_ACERT;
typedef struct X509_algor_st X509_ALGOR;
typedef struct x509_store_ctx_st X509_STORE_CTX;

/* Content flags: a set bit suppresses that part of the print-out. */
#define X509_FLAG_COMPAT 0UL
#define X509_FLAG_NO_HEADER 0x1UL
#define X509_FLAG_NO_VERSION 0x2UL
#define X509_FLAG_NO_SERIAL 0x4UL
#define X509_FLAG_NO_SIGNAME 0x8UL
#define X509_FLAG_NO_ISSUER 0x10UL
#define X509_FLAG_NO_VALIDITY 0x20UL
#define X509_FLAG_NO_SUBJECT 0x40UL
#define X509_FLAG_NO_PUBKEY 0x80UL
#define X509_FLAG_NO_EXTENSIONS 0x100UL
#define X509_FLAG_NO_SIGDUMP 0x200UL
#define X509_FLAG_NO_AUX 0x400UL
#define X509_FLAG_NO_ATTRIBUTES 0x800UL
#define X509_FLAG_NO_IDS 0x1000UL
/* Given to the extension printer: only the key-identifier extensions. */
#define X509_FLAG_EXTENSIONS_ONLY_KID 0x2000UL

/* Certificates: 1, or 0 on a failed write (no error entry). */
int X509_print_ex(BIO *bp, X509 *x, unsigned long nmflags, unsigned long cflag);
int X509_print(BIO *bp, X509 *x);

/* Requests: 1, or 0 with an error entry. */
int X509_REQ_print_ex(BIO *bp, X509_REQ *x, unsigned long nmflags, unsigned long cflag);
int X509_REQ_print(BIO *bp, X509_REQ *x);

/* Revocation lists: 1, or 0 on a failed write. */
int X509_CRL_print_ex(BIO *out, X509_CRL *x, unsigned long nmflags);
int X509_CRL_print(BIO *bp, X509_CRL *x);

/* Attribute certificates: 1, or 0 with an error entry. */
int X509_ACERT_print_ex(BIO *bp, X509_ACERT *x, unsigned long nmflags, unsigned long cflag);
int X509_ACERT_print(BIO *bp, X509_ACERT *x);

/* The signature algorithm and, when sig is given, the signature value (a
 * key method's signature printer when the algorithm has one). */
int X509_signature_print(BIO *bp, const X509_ALGOR *sigalg, const ASN1_STRING *sig);
/* Bytes as lines of 18 colon-separated lower-case hex pairs. */
int X509_signature_dump(BIO *bp, const ASN1_STRING *sig, int indent);
/* 0 on success, -1 on a failed write. */
int vnr_serial_number_print(BIO *out, const ASN1_INTEGER *bs, int indent);
int X509_aux_print(BIO *out, X509 *x, int indent);
int X509_ocspid_print(BIO *bp, X509 *x);
/* A brief summary of a certificate (or of its absence): subject, issuer or
 * "self-issued", serial, validity, then the parts whose content flags
 * neg_cflags keeps off (X509_FLAG_NO_EXTENSIONS: the extensions; 0: none). */
int vnr_x509_print_ex_brief(BIO *bio, X509 *cert, unsigned long neg_cflags);

/* A verification callback: with ok 0 it raises "certificate verification
 * failed" with a report of the failure attached, and returns 0. */
int X509_STORE_CTX_print_verify_cb(int ok, X509_STORE_CTX *ctx);

/* Frees every certificate of the stack and the stack. */
void X509_stack_pop_free(VELNOR_SK *certs);

#ifdef __cplusplus
}
#endif

#endif
