// The key record of X25519 and X448 (RFC 7748) and of Ed25519 and Ed448
// (RFC 8032): the raw public key, the raw private key when there is one,
// the key length and type, and the library context and property query the
// Edwards algorithms fetch their digests with.  Its making (from typed
// parameters, raw bytes, a PKCS#8 record of RFC 8410 or by generation),
// reference counting, duplication by selection and the X25519 and X448
// shared secret on two keys (crypto/ec/ecx_key.cpp, ecx_backend.cpp); the
// key ASN.1 and legacy key methods over it are in crypto/ec/ecx_meth.cpp.
#pragma once

#include <cstddef>

#include "dravik/ec.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/x509_algor.h"
#include "internal/refcount.h"

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

// Lengths in bytes (RFC 7748 section 5, RFC 8032 sections 5.1.5 and 5.2.5).
constexpr size_t X25519_KEYLEN = 32;
constexpr size_t X448_KEYLEN = 56;
constexpr size_t ED25519_KEYLEN = 32;
constexpr size_t ED448_KEYLEN = 57;
constexpr size_t MAX_KEYLEN = ED448_KEYLEN;
constexpr size_t ED25519_SIGSIZE = 64;
constexpr size_t ED448_SIGSIZE = 114;

// Reasons of library 16 ("elliptic curve routines") the key record and its
// methods raise.
#ifndef EC_R_INVALID_KEY
#define EC_R_INVALID_KEY 116
#endif
#ifndef EC_R_INVALID_PRIVATE_KEY
#define EC_R_INVALID_PRIVATE_KEY 123
#endif
#ifndef EC_R_INVALID_PEER_KEY
#define EC_R_INVALID_PEER_KEY 133
#endif
#ifndef EC_R_INVALID_DIGEST_TYPE
#define EC_R_INVALID_DIGEST_TYPE 138
#endif
#ifndef EC_R_KEYS_NOT_SET
#define EC_R_KEYS_NOT_SET 140
#endif
#ifndef EC_R_FAILED_MAKING_PUBLIC_KEY
#define EC_R_FAILED_MAKING_PUBLIC_KEY 166
#endif

enum ECX_KEY_TYPE {
    ECX_KEY_TYPE_X25519 = 0,
    ECX_KEY_TYPE_X448 = 1,
    ECX_KEY_TYPE_ED25519 = 2,
    ECX_KEY_TYPE_ED448 = 3,
};

// What vnr_ecx_key_op makes a key from.
enum ecx_key_op_t {
    ECX_KEY_OP_PUBLIC = 0,    // raw public key bytes
    ECX_KEY_OP_PRIVATE = 1,   // raw private key bytes
    ECX_KEY_OP_GENERATE = 2,  // a new random key
};

typedef struct ecx_key_st ECX_KEY;

struct ecx_key_st {
    VNR_LIB_CTX *libctx;  // borrowed
    char *propq;          // owned, may be null
    unsigned int haspubkey : 1;
    unsigned char pubkey[MAX_KEYLEN];  // the first keylen bytes are used
    unsigned char *privkey;            // keylen bytes in wiped memory, or null
    size_t keylen;
    ECX_KEY_TYPE type;
    vnr::refcount references;
};

// The key length and the type of a key id (1034 X25519, 1035 X448, 1087
// Ed25519, 1088 Ed448); any other id counts as Ed448.
constexpr size_t vnr_ecx_keylen_of(int id) {
    return id == EVP_PKEY_X25519 || id == EVP_PKEY_ED25519 ? 32 : id == EVP_PKEY_X448 ? 56 : 57;
}
constexpr ECX_KEY_TYPE vnr_ecx_type_of(int id) {
    return id == EVP_PKEY_X25519    ? ECX_KEY_TYPE_X25519
           : id == EVP_PKEY_ED25519 ? ECX_KEY_TYPE_ED25519
           : id == EVP_PKEY_X448    ? ECX_KEY_TYPE_X448
                                    : ECX_KEY_TYPE_ED448;
}

// A new key with no key bytes, one reference; null (no reason) when an
// allocation fails.
ECX_KEY *vnr_ecx_key_new(VNR_LIB_CTX *libctx, ECX_KEY_TYPE type, int haspubkey, const char *propq);
void vnr_ecx_key_set0_libctx(ECX_KEY *key, VNR_LIB_CTX *libctx);
// 1 when the count after the increment is above 1.
int vnr_ecx_key_up_ref(ECX_KEY *key);
// Drops a reference; the last one wipes the private key and frees the key.
void vnr_ecx_key_free(ECX_KEY *key);
// A zeroed private-key buffer of keylen bytes, stored in the key; null on failure.
unsigned char *vnr_ecx_key_allocate_privkey(ECX_KEY *key);
// The public key from the private key (haspubkey is the caller's to set).
int vnr_ecx_public_from_private(ECX_KEY *key);
// The same into pub (keylen bytes), the key left as it is.
int vnr_ecx_public_from_private_into(const ECX_KEY *key, unsigned char *pub);
// The full validation of an Ed25519 or Ed448 public key (NIST SP 800-186):
// its bytes decode to a point of the curve ("point is not on curve"), the
// point is not the neutral element ("point at infinity") and the prime
// order times it is the neutral element ("wrong order"), so no point of
// small order passes; 1, or 0 with the reason (elliptic curve routines).
// X25519 and X448 public keys are u-coordinates that RFC 7748 takes as they
// are: 1.  Variable time (public data): one scalar multiplication.
int vnr_ecx_key_public_check(const ECX_KEY *key);
// Clamps an X25519 or X448 private key in place (RFC 7748 section 5); the
// Edwards keys are left as they are.
void vnr_ecx_clamp_privkey(ECX_KEY *key);
// "pub" and, with include_private, "priv" from typed parameters.
int vnr_ecx_key_fromdata(ECX_KEY *key, const VNR_PARAM params[], int include_private);
// A new key with the parts selection names (1 private, 2 public).
ECX_KEY *vnr_ecx_key_dup(const ECX_KEY *key, int selection);
// A key from raw bytes (an algorithm identifier, when given, must name
// the id without parameters) or a generated one; id 0 takes the
// identifier's.
ECX_KEY *vnr_ecx_key_op(const X509_ALGOR *palg, const unsigned char *p, size_t plen, int id, ecx_key_op_t op,
                        VNR_LIB_CTX *libctx, const char *propq);
// A key from a PKCS#8 record whose key is an RFC 8410 CurvePrivateKey.
ECX_KEY *vnr_ecx_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *propq);
// The X25519 or X448 shared secret of own's private key and peer's public
// key into secret (of secretsize bytes); with no buffer, only its length.
int vnr_ecx_compute_key(const ECX_KEY *peer, const ECX_KEY *priv, size_t keylen, unsigned char *secret,
                        size_t *secretlen, size_t outlen);
// The shared secret alone (keylen 32 or 56): 0 for an all-zero secret.
int vnr_ecx_shared_secret(size_t keylen, unsigned char *secret, const unsigned char *privkey,
                          const unsigned char *peer_pubkey);
