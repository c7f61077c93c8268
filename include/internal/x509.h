// The X.509 layer's records and functions for the library's own use: the
// certificate record with its signed part, auxiliary trust data, signature
// summary and the values the extension cache keeps in it (RFC 5280 section
// 4.1); the public-key information without its key decoded (for the
// SubjectPublicKeyInfo decoder), the reading of a key through the legacy key
// methods only, and the typed public-key readers and writers of the key
// families that have no public ones.
#pragma once

#include "dravik/extradata.h"
#include "dravik/x509.h"
#include "internal/asn1_item.h"
#include "internal/ecx.h"

#include <stdint.h>

// The signature summary of a certificate: what its signature algorithm is
// made of and how strong it is.
struct x509_sig_info_st {
    int32_t mdnid;    // digest NID, 0 when the algorithm has none
    int32_t pknid;    // public-key NID
    int32_t secbits;  // security bits, -1 when not known
    uint32_t flags;   // X509_SIG_INFO_VALID, X509_SIG_INFO_TLS
};

// The to-be-signed part (TBSCertificate, RFC 5280 section 4.1.2).  The DER
// read at decoding time is kept in enc and written again by the encoder
// until enc.modified is set, so a decoded certificate re-encodes byte for
// byte.
struct x509_cinf_st {
    ASN1_INTEGER *version;  // [0] EXPLICIT, absent for version 1
    ASN1_INTEGER serialNumber;
    X509_ALGOR signature;
    X509_NAME *issuer;
    X509_VAL validity;
    X509_NAME *subject;
    X509_PUBKEY *key;
    ASN1_BIT_STRING *issuerUID;   // [1] IMPLICIT
    ASN1_BIT_STRING *subjectUID;  // [2] IMPLICIT
    VELNOR_SK *extensions;        // of X509_EXTENSION, [3] EXPLICIT
    ASN1_ENCODING_CACHE enc;
};

// Auxiliary trust data, written after the certificate in the trusted form.
struct x509_cert_aux_st {
    VELNOR_SK *trust;          // of ASN1_OBJECT: uses trusted
    VELNOR_SK *reject;         // of ASN1_OBJECT: uses rejected, [0] IMPLICIT
    ASN1_UTF8STRING *alias;    // friendly name
    ASN1_OCTET_STRING *keyid;  // key identifier
    VELNOR_SK *other;          // of X509_ALGOR, [1] IMPLICIT
};

// The certificate.  The fields from path_length to as_ids, sha1_hash and
// extensions_cached are the extension cache's, filled once under lock on
// first need; the item callback clears them at creation and frees them at
// the end and when new bytes are decoded into the record.
struct x509_st {
    X509_CINF cert_info;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING signature;
    X509_SIG_INFO sig_info;
    int32_t references;
    CRYPTO_EXTRA_DATA ex_data;
    int32_t path_length;
    int32_t proxy_path_length;
    uint32_t extension_flags;
    uint32_t key_usage;
    uint32_t ext_key_usage;
    uint32_t ns_cert_type;
    ASN1_OCTET_STRING *subject_key_id;
    AUTHORITY_KEYID *authority_key_id;
    X509_POLICY_CACHE *policy_cache;
    VELNOR_SK *crl_dist_points;  // of DIST_POINT
    GENERAL_NAMES *alt_names;
    NAME_CONSTRAINTS *name_constraints;
    VELNOR_SK *ip_addr_blocks;  // of IPAddressFamily (RFC 3779)
    ASIdentifiers *as_ids;      // RFC 3779
    unsigned char sha1_hash[20];
    X509_CERT_AUX *aux;
    VNR_LOCK *lock;
    int32_t extensions_cached;
    ASN1_OCTET_STRING *distinguishing_id;
    VNR_LIB_CTX *libctx;
    char *propq;
    // A copy of the first encoding i2d_X509 made of the certificate while
    // its signed part's cached encoding was unmodified, which i2d_X509
    // writes again while it stays so (the setters and signing mark it
    // modified; signing before it touches sig_alg or signature).  Set once,
    // atomically, as i2d_X509 of a certificate shared between tasks may
    // set it; any decoding into the record drops it.
    unsigned char *der;
    int32_t der_len;
};

#ifdef __cplusplus
extern "C" {
#endif

X509_PUBKEY *vnr_d2i_X509_PUBKEY_internal(const unsigned char **in, long len, VNR_LIB_CTX *libctx, const char *propq);
void vnr_X509_PUBKEY_internal_free(X509_PUBKEY *xpk);
EVP_PKEY *vnr_d2i_PUBKEY_legacy(EVP_PKEY **a, const unsigned char **pp, long length);
// The BIT STRING of the encoded key.
ASN1_BIT_STRING *vnr_x509_pubkey_bitstr(const X509_PUBKEY *key);

// Binds the certificate to a library context and a copy of the property
// query (null clears it): 1, or 0 when the copy fails; 1 for a null
// certificate.
int vnr_x509_set0_libctx(X509 *x, VNR_LIB_CTX *libctx, const char *propq);
// Replaces the time in *slot with a copy of tm (nothing when it is that
// very time) and sets *modified when given: 1, or 0 when the copy fails.
int vnr_x509_set1_time(int32_t *modified, ASN1_TIME **slot, const ASN1_TIME *tm);
// Fills the certificate's signature summary sig_info from its signature
// algorithm, signature and key (the extension cache calls it for every
// certificate and ignores the result): 1, or 0 with the reason on the error
// queue.
int vnr_x509_sig_info_init(X509 *x);

DH *vnr_d2i_DH_PUBKEY(DH **a, const unsigned char **pp, long length);
int vnr_i2d_DH_PUBKEY(const DH *a, unsigned char **pp);
DH *vnr_d2i_DHx_PUBKEY(DH **a, const unsigned char **pp, long length);
int vnr_i2d_DHx_PUBKEY(const DH *a, unsigned char **pp);
DSA *vnr_d2i_DSA_PUBKEY(DSA **a, const unsigned char **pp, long length);
ECX_KEY *vnr_d2i_ED25519_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length);
int vnr_i2d_ED25519_PUBKEY(const ECX_KEY *a, unsigned char **pp);
ECX_KEY *vnr_d2i_ED448_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length);
int vnr_i2d_ED448_PUBKEY(const ECX_KEY *a, unsigned char **pp);
ECX_KEY *vnr_d2i_X25519_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length);
int vnr_i2d_X25519_PUBKEY(const ECX_KEY *a, unsigned char **pp);
ECX_KEY *vnr_d2i_X448_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length);
int vnr_i2d_X448_PUBKEY(const ECX_KEY *a, unsigned char **pp);

#ifdef __cplusplus
}

#include "internal/mem.h"

// Binds an X.509 record with libctx and propq fields (a certificate, a
// revocation list, a request) to a library context and a copy of the
// property query (null clears it): 1, or 0 when the copy fails; 1 for a
// null record.
template <class T>
int vnr_x509_record_set0_libctx(T *x, VNR_LIB_CTX *libctx, const char *propq) {
    if (!x) return 1;
    x->libctx = libctx;
    VNR_free(x->propq);
    x->propq = nullptr;
    if (propq) {
        x->propq = VNR_strdup(propq);
        if (!x->propq) return 0;
    }
    return 1;
}
#endif
