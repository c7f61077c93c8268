// The asymmetric key front end: key objects, key managers, the key ASN.1
// method registry, key operation contexts, the legacy key methods and their
// control calls.  C linkage; every record is opaque.
#pragma once

#include "dravik/evp.h"
#include "dravik/evp_skey.h"
#include "dravik/self_test.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C interface to asymmetric keys and the operations on them. A key object holds one
// key, managed either by a provider through a key manager or by a legacy ASN.1 method. An
// operation context made from a key or a type name runs the work: an init call picks the
// operation, settings follow as parameters or control calls, and then the operation call runs.
// Digest-and-sign puts such a context behind a digest context. Keys and fetched method records are
// reference counted, and the records are incomplete types, so callers reach them through these
// functions only.
typedef struct evp_keymgmt_st EVP_KEYMGMT;
typedef struct evp_signature_st EVP_SIGNATURE;
typedef struct evp_keyexch_st EVP_KEYEXCH;
typedef struct evp_kem_st EVP_KEM;
typedef struct evp_asym_cipher_st EVP_ASYM_CIPHER;
typedef struct evp_pkey_method_st EVP_PKEY_METHOD;
typedef struct evp_pkey_asn1_method_st EVP_PKEY_ASN1_METHOD;
typedef struct X509_pubkey_st X509_PUBKEY;
typedef struct pkcs8_priv_key_info_st PKCS8_PRIV_KEY_INFO;
typedef struct ASN1_PCTX_st ASN1_PCTX;
typedef struct ASN1_ITEM_DESC ASN1_ITEM;  // the item descriptor (dravik/asn1t.h)
typedef struct asn1_string_st ASN1_STRING;
// Names the same struct as ASN1_STRING, so the compiler accepts one in place of the other. Whether
// a string really is a bit string has to be known from its content, not from its C type.
typedef struct asn1_string_st ASN1_BIT_STRING;
typedef struct x509_sig_info_st X509_SIG_INFO;
typedef struct bignum_st BIGNUM;
// Declared by tag only, like BIGNUM above, so prototypes here can take pointers without pulling in
// the big number and transport headers. Code that looks inside these records needs their own
// headers.
typedef struct bio_st BIO;

// ---- key type ids (object ids) ------------------------------------------------------

#define EVP_PKEY_NONE 0
#define EVP_PKEY_RSA 6
// A second object id for RSA: 6 and 19 both name RSA keys. Comparing raw ids with EVP_PKEY_RSA
// alone misses this one, which is the case EVP_PKEY_type and EVP_PKEY_get_base_id exist for.
#define EVP_PKEY_RSA2 19
// A type of its own and not another id for plain RSA. A test for 6 does not match a key of type
// 912, so code that accepts both has to name both.
#define EVP_PKEY_RSA_PSS 912
#define EVP_PKEY_DH 28
// Diffie-Hellman keys in the X9.42 form, kept apart from the PKCS#3 form with id 28. Code that
// handles any Diffie-Hellman key must test for both values.
#define EVP_PKEY_DHX 920
#define EVP_PKEY_DSA 116
#define EVP_PKEY_DSA1 67
#define EVP_PKEY_DSA2 70
#define EVP_PKEY_DSA3 113
#define EVP_PKEY_EC 408
// SM2 keys lie on an elliptic curve but carry their own id, 1172. A check for EVP_PKEY_EC (408)
// alone therefore passes them by.
#define EVP_PKEY_SM2 1172
#define EVP_PKEY_X25519 1034
#define EVP_PKEY_X448 1035
#define EVP_PKEY_ED25519 1087
#define EVP_PKEY_ED448 1088
// HMAC and the three ids below are MACs, not key pairs. Having a key type lets a MAC key sit in a
// key object and go through the digest-and-sign calls; there is no public half to hand out.
#define EVP_PKEY_HMAC 855
#define EVP_PKEY_POLY1305 1061
#define EVP_PKEY_SIPHASH 1062
#define EVP_PKEY_CMAC 894

// ---- key selection bits ---------------------------------------------------------------

#define VNR_KEYMGMT_SELECT_PRIVATE_KEY 0x01
#define VNR_KEYMGMT_SELECT_PUBLIC_KEY 0x02
#define VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS 0x04
// The selection values are single bits to be joined with OR. This one stands apart from the low
// three, so the masks below are sums of bits and not a running count.
#define VNR_KEYMGMT_SELECT_OTHER_PARAMETERS 0x80
// Both parameter bits together: 0x04 | 0x80 = 0x84. Code that tests for parameters should use a
// bitwise AND, since a selection may hold only one of the two.
#define VNR_KEYMGMT_SELECT_ALL_PARAMETERS 0x84
#define VNR_KEYMGMT_SELECT_KEYPAIR 0x03
// The key pair and all parameters: 0x03 | 0x84 = 0x87. A new selection bit has to be added here
// too, or a request for everything would leave it out.
#define VNR_KEYMGMT_SELECT_ALL 0x87

// The four selections below are the ones callers pass to EVP_PKEY_fromdata and EVP_PKEY_todata.
// Each contains the parameter bits 0x84, so a key is moved along with the domain parameters it
// depends on.
#define EVP_PKEY_KEY_PARAMETERS 0x84
// 0x84 | 0x01 = 0x85: parameters and the private part. The public bit 0x02 is not set, so a caller
// who needs both halves has to use EVP_PKEY_KEYPAIR.
#define EVP_PKEY_PRIVATE_KEY 0x85
#define EVP_PKEY_PUBLIC_KEY 0x86
// 0x84 | 0x02 | 0x01 = 0x87, the same value as VNR_KEYMGMT_SELECT_ALL.
#define EVP_PKEY_KEYPAIR 0x87

// ---- operation codes of a key operation context -----------------------------------------

#define EVP_PKEY_OP_UNDEFINED 0
// Each operation has a bit of its own, so a context can hold one code while a check accepts
// several through a mask. A new operation needs an unused bit; the highest one taken here is
// 0x8000.
#define EVP_PKEY_OP_PARAMGEN 0x2
#define EVP_PKEY_OP_KEYGEN 0x4
#define EVP_PKEY_OP_FROMDATA 0x8
#define EVP_PKEY_OP_SIGN 0x10
#define EVP_PKEY_OP_VERIFY 0x20
#define EVP_PKEY_OP_VERIFYRECOVER 0x40
// This code and EVP_PKEY_OP_VERIFYCTX are for signing and verifying driven by a digest context,
// where the data arrives through digest updates. EVP_PKEY_OP_SIGN and EVP_PKEY_OP_VERIFY take the
// value to be signed directly.
#define EVP_PKEY_OP_SIGNCTX 0x80
#define EVP_PKEY_OP_VERIFYCTX 0x100
#define EVP_PKEY_OP_ENCRYPT 0x200
#define EVP_PKEY_OP_DECRYPT 0x400
#define EVP_PKEY_OP_DERIVE 0x800
#define EVP_PKEY_OP_ENCAPSULATE 0x1000
#define EVP_PKEY_OP_DECAPSULATE 0x2000
// Set apart from EVP_PKEY_OP_SIGN because the input is the message itself, which may come in
// pieces, and not a digest the caller has already made.
#define EVP_PKEY_OP_SIGNMSG 0x4000
#define EVP_PKEY_OP_VERIFYMSG 0x8000

// Groups of operation codes for mask tests: 0x2 | 0x4 = 0x6 covers parameter and key generation.
// Creation from data (0x8) is outside this group and has its own.
#define EVP_PKEY_OP_TYPE_GEN 0x6
#define EVP_PKEY_OP_TYPE_FROMDATA 0x8
// All signature work: the five bits 0x10 to 0x100 give 0x1F0, and the two message forms 0x4000 and
// 0x8000 bring it to 0xC1F0. A context in EVP_PKEY_OP_SIGN gives 0x10 & 0xC1F0 = 0x10 and is
// matched; one in EVP_PKEY_OP_DERIVE gives 0x800 & 0xC1F0 = 0 and is not.
#define EVP_PKEY_OP_TYPE_SIG 0xC1F0
#define EVP_PKEY_OP_TYPE_CRYPT 0x600
#define EVP_PKEY_OP_TYPE_DERIVE 0x800
// 0x1000 | 0x2000: both directions of key encapsulation.
#define EVP_PKEY_OP_TYPE_KEM 0x3000
#define EVP_PKEY_OP_TYPE_NOGEN 0xC7F0

// ---- generic control commands ---------------------------------------------------------

#define EVP_PKEY_CTRL_MD 1
#define EVP_PKEY_CTRL_PEER_KEY 2
#define EVP_PKEY_CTRL_PKCS7_ENCRYPT 3
#define EVP_PKEY_CTRL_PKCS7_DECRYPT 4
#define EVP_PKEY_CTRL_PKCS7_SIGN 5
#define EVP_PKEY_CTRL_SET_MAC_KEY 6
#define EVP_PKEY_CTRL_DIGESTINIT 7
#define EVP_PKEY_CTRL_CMS_ENCRYPT 9
#define EVP_PKEY_CTRL_CMS_DECRYPT 10
#define EVP_PKEY_CTRL_CMS_SIGN 11
#define EVP_PKEY_CTRL_CIPHER 12
#define EVP_PKEY_CTRL_GET_MD 13
#define EVP_PKEY_CTRL_SET_DIGEST_SIZE 14
#define EVP_PKEY_CTRL_SET1_ID 15
#define EVP_PKEY_CTRL_GET1_ID 16
// Gets the length of the stored id. It has to come before EVP_PKEY_CTRL_GET1_ID in practice,
// because that request carries no buffer size and the caller must already have made enough room.
#define EVP_PKEY_CTRL_GET1_ID_LEN 17
// Start of the range for commands that belong to one key type; the generic commands above end at
// 17. Two key types may use the same number for different things, so such a command should be sent
// with its key type given to EVP_PKEY_CTX_ctrl.
#define EVP_PKEY_ALG_CTRL 0x1000

// Control questions of a key ASN.1 method.
#define ASN1_PKEY_CTRL_DEFAULT_MD_NID 3
#define ASN1_PKEY_CTRL_SET1_TLS_ENCPT 9
// Gets the public key in its encoded form as a new buffer that the caller frees, while the command
// above hands an encoded key in. They are the legacy side of EVP_PKEY_get1_encoded_public_key and
// EVP_PKEY_set1_encoded_public_key.
#define ASN1_PKEY_CTRL_GET1_TLS_ENCPT 10

// Flags of a key ASN.1 method.
#define ASN1_PKEY_ALIAS 0x1
// Marks a record that was allocated at run time. It tells the free function to release it, while
// built-in records, which lie in static storage, must be left alone.
#define ASN1_PKEY_DYNAMIC 0x2
// The signature algorithm identifier of this key type is written with an ASN.1 NULL as its
// parameter instead of leaving the parameter out, as the PKCS#1 RSA signatures need.
#define ASN1_PKEY_SIGPARAM_NULL 0x4

// Flags of a legacy key method.
#define EVP_PKEY_FLAG_DYNAMIC 0x1
// Lets the front end handle output lengths for the method: it answers a null output buffer with
// the key's size and refuses a buffer that is too small, so the method's own function need not do
// either.
#define EVP_PKEY_FLAG_AUTOARGLEN 0x2
// The method finishes the digest context by itself in its signctx function, instead of receiving a
// finished digest to sign.
#define EVP_PKEY_FLAG_SIGCTX_CUSTOM 0x4

// ---- function types of the legacy key methods ------------------------------------------

typedef int (*EVP_PKEY_gen_cb)(EVP_PKEY_CTX *ctx);

typedef int (*EVP_PKEY_meth_init_fn)(EVP_PKEY_CTX *ctx);
typedef int (*EVP_PKEY_meth_copy_fn)(EVP_PKEY_CTX *dst, const EVP_PKEY_CTX *src);
typedef void (*EVP_PKEY_meth_cleanup_fn)(EVP_PKEY_CTX *ctx);
typedef int (*EVP_PKEY_meth_gen_fn)(EVP_PKEY_CTX *ctx, EVP_PKEY *pkey);
// siglen is read and written: the room in sig on entry, the bytes used on return. tbs is the value
// to be signed, normally a digest that has already been computed.
typedef int (*EVP_PKEY_meth_sign_fn)(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen,
                                     const unsigned char *tbs, size_t tbslen);
typedef int (*EVP_PKEY_meth_verify_fn)(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen,
                                       const unsigned char *tbs, size_t tbslen);
typedef int (*EVP_PKEY_meth_verify_recover_fn)(EVP_PKEY_CTX *ctx, unsigned char *rout, size_t *routlen,
                                               const unsigned char *sig, size_t siglen);
// Receives the digest context as well as the key context, since the method may want to change how
// the data is digested before the first update.
typedef int (*EVP_PKEY_meth_signctx_init_fn)(EVP_PKEY_CTX *ctx, EVP_MD_CTX *mctx);
typedef int (*EVP_PKEY_meth_signctx_fn)(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen,
                                        EVP_MD_CTX *mctx);
// siglen is an int here, while the other signature callbacks use size_t. A length is narrowed on
// its way in, so keep this difference in mind when wrapping one callback in another.
typedef int (*EVP_PKEY_meth_verifyctx_fn)(EVP_PKEY_CTX *ctx, const unsigned char *sig, int siglen,
                                          EVP_MD_CTX *mctx);
typedef int (*EVP_PKEY_meth_crypt_fn)(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                                      const unsigned char *in, size_t inlen);
typedef int (*EVP_PKEY_meth_derive_fn)(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *keylen);
// The meaning of p1 and p2 depends on type: often p1 is a length and p2 the data. A method returns
// -2 for a command it does not know, which callers tell apart from a failed one.
typedef int (*EVP_PKEY_meth_ctrl_fn)(EVP_PKEY_CTX *ctx, int type, int p1, void *p2);
typedef int (*EVP_PKEY_meth_ctrl_str_fn)(EVP_PKEY_CTX *ctx, const char *type, const char *value);
// Takes the digest context and the whole message in one call. Schemes such as Ed25519 need this
// because they pass over the message more than once and cannot work from updates.
typedef int (*EVP_PKEY_meth_digestsign_fn)(EVP_MD_CTX *ctx, unsigned char *sig, size_t *siglen,
                                           const unsigned char *tbs, size_t tbslen);
typedef int (*EVP_PKEY_meth_digestverify_fn)(EVP_MD_CTX *ctx, const unsigned char *sig, size_t siglen,
                                             const unsigned char *tbs, size_t tbslen);
typedef int (*EVP_PKEY_meth_check_fn)(EVP_PKEY *pkey);
typedef int (*EVP_PKEY_meth_digest_custom_fn)(EVP_PKEY_CTX *ctx, EVP_MD_CTX *mctx);

// ---- function types of the key ASN.1 methods -------------------------------------------

typedef int (*EVP_PKEY_asn1_pub_decode_fn)(EVP_PKEY *pk, const X509_PUBKEY *pub);
typedef int (*EVP_PKEY_asn1_pub_encode_fn)(X509_PUBKEY *pub, const EVP_PKEY *pk);
// The result is a truth value, 1 for equal, and not an ordering as with strcmp. Code that tests
// for 0 to mean equality would take different keys for the same.
typedef int (*EVP_PKEY_asn1_cmp_fn)(const EVP_PKEY *a, const EVP_PKEY *b);
typedef int (*EVP_PKEY_asn1_print_fn)(BIO *out, const EVP_PKEY *pkey, int indent, ASN1_PCTX *pctx);
typedef int (*EVP_PKEY_asn1_priv_decode_fn)(EVP_PKEY *pk, const PKCS8_PRIV_KEY_INFO *p8inf);
typedef int (*EVP_PKEY_asn1_priv_encode_fn)(PKCS8_PRIV_KEY_INFO *p8, const EVP_PKEY *pk);
typedef int (*EVP_PKEY_asn1_size_fn)(const EVP_PKEY *pk);
// pder is the address of the input pointer so that the decoder can move it past what it has read;
// derlen limits how far it may go.
typedef int (*EVP_PKEY_asn1_param_decode_fn)(EVP_PKEY *pkey, const unsigned char **pder, int derlen);
typedef int (*EVP_PKEY_asn1_param_encode_fn)(const EVP_PKEY *pkey, unsigned char **pder);
typedef int (*EVP_PKEY_asn1_param_copy_fn)(EVP_PKEY *to, const EVP_PKEY *from);
typedef int (*EVP_PKEY_asn1_sig_print_fn)(BIO *out, const X509_ALGOR *sigalg, const ASN1_STRING *sig,
                                          int indent, ASN1_PCTX *pctx);
typedef void (*EVP_PKEY_asn1_free_fn)(EVP_PKEY *pkey);
typedef int (*EVP_PKEY_asn1_ctrl_fn)(EVP_PKEY *pkey, int op, long arg1, void *arg2);
// Reads the key type's own traditional private key form, as opposed to the PKCS#8 record that the
// priv_decode callback gets.
typedef int (*EVP_PKEY_asn1_old_priv_decode_fn)(EVP_PKEY *pkey, const unsigned char **pder, int derlen);
typedef int (*EVP_PKEY_asn1_old_priv_encode_fn)(const EVP_PKEY *pkey, unsigned char **pder);
typedef int (*EVP_PKEY_asn1_item_verify_fn)(EVP_MD_CTX *ctx, const ASN1_ITEM *it, const void *data,
                                            const X509_ALGOR *a, const ASN1_BIT_STRING *sig, EVP_PKEY *pkey);
typedef int (*EVP_PKEY_asn1_item_sign_fn)(EVP_MD_CTX *ctx, const ASN1_ITEM *it, const void *data,
                                          X509_ALGOR *alg1, X509_ALGOR *alg2, ASN1_BIT_STRING *sig);
typedef int (*EVP_PKEY_asn1_siginf_set_fn)(X509_SIG_INFO *siginf, const X509_ALGOR *alg,
                                           const ASN1_STRING *sig);
typedef int (*EVP_PKEY_asn1_check_fn)(const EVP_PKEY *pk);
typedef int (*EVP_PKEY_asn1_set_priv_key_fn)(EVP_PKEY *pk, const unsigned char *priv, size_t len);
typedef int (*EVP_PKEY_asn1_set_pub_key_fn)(EVP_PKEY *pk, const unsigned char *pub, size_t len);
typedef int (*EVP_PKEY_asn1_get_priv_key_fn)(const EVP_PKEY *pk, unsigned char *priv, size_t *len);
typedef int (*EVP_PKEY_asn1_get_pub_key_fn)(const EVP_PKEY *pk, unsigned char *pub, size_t *len);
// Returns a count that changes whenever the legacy key is modified. A copy exported to a provider
// is remembered along with this count, so a difference shows that the copy is stale and has to be
// exported again.
typedef size_t (*EVP_PKEY_asn1_dirty_cnt_fn)(const EVP_PKEY *pk);
typedef int (*EVP_PKEY_asn1_export_to_fn)(const EVP_PKEY *pk, void *to_keydata, void *importer,
                                          VNR_LIB_CTX *libctx, const char *propq);
typedef int (*EVP_PKEY_asn1_import_from_fn)(const VNR_PARAM params[], void *key);
typedef int (*EVP_PKEY_asn1_copy_fn)(EVP_PKEY *to, EVP_PKEY *from);
typedef int (*EVP_PKEY_asn1_priv_decode_ex_fn)(EVP_PKEY *pk, const PKCS8_PRIV_KEY_INFO *p8inf,
                                               VNR_LIB_CTX *libctx, const char *propq);

typedef void (*EVP_KEYMGMT_provided_fn)(EVP_KEYMGMT *keymgmt, void *arg);

// ---- key objects ------------------------------------------------------------------------

EVP_PKEY *EVP_PKEY_new(void);
// Adds a reference to the same key object; a change made through one holder is seen by all. Each
// successful call needs one EVP_PKEY_free. For an independent key use EVP_PKEY_dup.
int EVP_PKEY_up_ref(EVP_PKEY *pkey);
void EVP_PKEY_free(EVP_PKEY *pkey);
int EVP_PKEY_set_type(EVP_PKEY *pkey, int type);
int EVP_PKEY_set_type_str(EVP_PKEY *pkey, const char *str, int len);
int EVP_PKEY_set_type_by_keymgmt(EVP_PKEY *pkey, EVP_KEYMGMT *keymgmt);
// On success the key object takes over the caller's reference to key, which the caller must then
// not free. On failure the caller still owns it. The EVP_PKEY_set1 functions differ: they take a
// reference of their own.
int EVP_PKEY_assign(EVP_PKEY *pkey, int type, void *key);
int EVP_PKEY_get_id(const EVP_PKEY *pkey);
// Gives the main id of a type that has several, so an RSA key with id 19 reports 6. Prefer it to
// EVP_PKEY_get_id when choosing code by key type.
int EVP_PKEY_get_base_id(const EVP_PKEY *pkey);
int EVP_PKEY_type(int type);
// Compares by name, which also works for keys of provider types that have no object id; a switch
// on EVP_PKEY_get_id cannot tell such types apart.
int EVP_PKEY_is_a(const EVP_PKEY *pkey, const char *name);
int EVP_PKEY_type_names_do_all(const EVP_PKEY *pkey, void (*fn)(const char *name, void *data), void *data);
const char *EVP_PKEY_get0_type_name(const EVP_PKEY *pkey);
const char *EVP_PKEY_get0_description(const EVP_PKEY *pkey);
const VNR_PROVIDER *EVP_PKEY_get0_provider(const EVP_PKEY *pkey);
ENGINE *EVP_PKEY_get0_engine(const EVP_PKEY *pkey);
const EVP_PKEY_ASN1_METHOD *EVP_PKEY_get0_asn1_method(const EVP_PKEY *pkey);
void *EVP_PKEY_get0(const EVP_PKEY *pkey);
int EVP_PKEY_set1_engine(EVP_PKEY *pkey, ENGINE *engine);
int EVP_PKEY_save_parameters(EVP_PKEY *pkey, int mode);
int EVP_PKEY_set_ex_data(EVP_PKEY *pkey, int idx, void *arg);
void *EVP_PKEY_get_ex_data(const EVP_PKEY *pkey, int idx);
int EVP_PKEY_get_bits(const EVP_PKEY *pkey);
int EVP_PKEY_get_security_bits(const EVP_PKEY *pkey);
// An upper bound for the output of the key's operations in bytes, to be used for buffers; the real
// output may be shorter. A 2048-bit RSA key has 2048 bits, size 256 and security strength 112, so
// the three queries are not interchangeable.
int EVP_PKEY_get_size(const EVP_PKEY *pkey);

// Comparison, parameter copying, duplication and printing.
int EVP_PKEY_eq(const EVP_PKEY *a, const EVP_PKEY *b);
// The older name of EVP_PKEY_eq. In both, 1 means equal and 0 different, and negative values say
// that the types differ or that no comparison exists. Test for == 1, since a plain truth test
// would count -1 and -2 as equal.
int EVP_PKEY_cmp(const EVP_PKEY *a, const EVP_PKEY *b);
int EVP_PKEY_parameters_eq(const EVP_PKEY *a, const EVP_PKEY *b);
int EVP_PKEY_cmp_parameters(const EVP_PKEY *a, const EVP_PKEY *b);
int EVP_PKEY_missing_parameters(const EVP_PKEY *pkey);
// Changes to and leaves from alone. It serves keys whose domain parameters are kept elsewhere,
// such as a DSA key that came without them; EVP_PKEY_missing_parameters tells whether that is the
// case.
int EVP_PKEY_copy_parameters(EVP_PKEY *to, const EVP_PKEY *from);
EVP_PKEY *EVP_PKEY_dup(EVP_PKEY *pkey);
int EVP_PKEY_print_public(BIO *out, const EVP_PKEY *pkey, int indent, ASN1_PCTX *pctx);
int EVP_PKEY_print_private(BIO *out, const EVP_PKEY *pkey, int indent, ASN1_PCTX *pctx);
int EVP_PKEY_print_params(BIO *out, const EVP_PKEY *pkey, int indent, ASN1_PCTX *pctx);

// ---- key managers ------------------------------------------------------------------------

EVP_KEYMGMT *EVP_KEYMGMT_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties);
// Calls fn once for each key manager found. The record is lent for the length of the call, so a
// callback that keeps it must take a reference with EVP_KEYMGMT_up_ref and later free it.
void EVP_KEYMGMT_do_all_provided(VNR_LIB_CTX *libctx, EVP_KEYMGMT_provided_fn fn, void *arg);
int EVP_KEYMGMT_up_ref(EVP_KEYMGMT *keymgmt);
void EVP_KEYMGMT_free(EVP_KEYMGMT *keymgmt);
const char *EVP_KEYMGMT_get0_name(const EVP_KEYMGMT *keymgmt);
const char *EVP_KEYMGMT_get0_description(const EVP_KEYMGMT *keymgmt);
const VNR_PROVIDER *EVP_KEYMGMT_get0_provider(const EVP_KEYMGMT *keymgmt);
int EVP_KEYMGMT_is_a(const EVP_KEYMGMT *keymgmt, const char *name);
int EVP_KEYMGMT_names_do_all(const EVP_KEYMGMT *keymgmt, void (*fn)(const char *name, void *data), void *data);
const VNR_PARAM *EVP_KEYMGMT_gettable_params(const EVP_KEYMGMT *keymgmt);
const VNR_PARAM *EVP_KEYMGMT_settable_params(const EVP_KEYMGMT *keymgmt);
// Lists the settings for generating a key, which apply before any key exists.
// EVP_KEYMGMT_settable_params lists those that can be changed on a finished key.
const VNR_PARAM *EVP_KEYMGMT_gen_settable_params(const EVP_KEYMGMT *keymgmt);
const VNR_PARAM *EVP_KEYMGMT_gen_gettable_params(const EVP_KEYMGMT *keymgmt);

// ---- operation method records (fetch and reference counting) ------------------------------

EVP_SIGNATURE *EVP_SIGNATURE_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties);
void EVP_SIGNATURE_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(EVP_SIGNATURE *signature, void *arg),
                                   void *arg);
// The five kinds of operation record follow one pattern: a fetch gives one reference, up_ref adds
// one and free drops one. A change to one family's rules should be made in the others too, as
// callers treat them alike.
int EVP_SIGNATURE_up_ref(EVP_SIGNATURE *signature);
void EVP_SIGNATURE_free(EVP_SIGNATURE *signature);
const VNR_PROVIDER *EVP_SIGNATURE_get0_provider(const EVP_SIGNATURE *signature);
const char *EVP_SIGNATURE_get0_name(const EVP_SIGNATURE *signature);
const char *EVP_SIGNATURE_get0_description(const EVP_SIGNATURE *signature);
int EVP_SIGNATURE_is_a(const EVP_SIGNATURE *signature, const char *name);
int EVP_SIGNATURE_names_do_all(const EVP_SIGNATURE *signature, void (*fn)(const char *name, void *data),
                               void *data);
// Describes the names and data types that a context using this method accepts in a get request. It
// holds descriptions only, so no values can be read from it.
const VNR_PARAM *EVP_SIGNATURE_gettable_ctx_params(const EVP_SIGNATURE *signature);
const VNR_PARAM *EVP_SIGNATURE_settable_ctx_params(const EVP_SIGNATURE *signature);

EVP_KEYEXCH *EVP_KEYEXCH_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties);
void EVP_KEYEXCH_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(EVP_KEYEXCH *exchange, void *arg), void *arg);
int EVP_KEYEXCH_up_ref(EVP_KEYEXCH *exchange);
void EVP_KEYEXCH_free(EVP_KEYEXCH *exchange);
const VNR_PROVIDER *EVP_KEYEXCH_get0_provider(const EVP_KEYEXCH *exchange);
const char *EVP_KEYEXCH_get0_name(const EVP_KEYEXCH *exchange);
const char *EVP_KEYEXCH_get0_description(const EVP_KEYEXCH *exchange);
int EVP_KEYEXCH_is_a(const EVP_KEYEXCH *exchange, const char *name);
int EVP_KEYEXCH_names_do_all(const EVP_KEYEXCH *exchange, void (*fn)(const char *name, void *data), void *data);
const VNR_PARAM *EVP_KEYEXCH_gettable_ctx_params(const EVP_KEYEXCH *exchange);
const VNR_PARAM *EVP_KEYEXCH_settable_ctx_params(const EVP_KEYEXCH *exchange);

EVP_KEM *EVP_KEM_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties);
void EVP_KEM_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(EVP_KEM *kem, void *arg), void *arg);
// References are counted on the method record, not on the provider's key. Freeing a KEM record
// does not touch contexts that hold references of their own.
int EVP_KEM_up_ref(EVP_KEM *kem);
void EVP_KEM_free(EVP_KEM *kem);
const VNR_PROVIDER *EVP_KEM_get0_provider(const EVP_KEM *kem);
const char *EVP_KEM_get0_name(const EVP_KEM *kem);
const char *EVP_KEM_get0_description(const EVP_KEM *kem);
int EVP_KEM_is_a(const EVP_KEM *kem, const char *name);
int EVP_KEM_names_do_all(const EVP_KEM *kem, void (*fn)(const char *name, void *data), void *data);
const VNR_PARAM *EVP_KEM_gettable_ctx_params(const EVP_KEM *kem);
const VNR_PARAM *EVP_KEM_settable_ctx_params(const EVP_KEM *kem);

EVP_ASYM_CIPHER *EVP_ASYM_CIPHER_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties);
void EVP_ASYM_CIPHER_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(EVP_ASYM_CIPHER *cipher, void *arg),
                                     void *arg);
int EVP_ASYM_CIPHER_up_ref(EVP_ASYM_CIPHER *cipher);
void EVP_ASYM_CIPHER_free(EVP_ASYM_CIPHER *cipher);
const VNR_PROVIDER *EVP_ASYM_CIPHER_get0_provider(const EVP_ASYM_CIPHER *cipher);
const char *EVP_ASYM_CIPHER_get0_name(const EVP_ASYM_CIPHER *cipher);
const char *EVP_ASYM_CIPHER_get0_description(const EVP_ASYM_CIPHER *cipher);
int EVP_ASYM_CIPHER_is_a(const EVP_ASYM_CIPHER *cipher, const char *name);
int EVP_ASYM_CIPHER_names_do_all(const EVP_ASYM_CIPHER *cipher, void (*fn)(const char *name, void *data),
                                 void *data);
const VNR_PARAM *EVP_ASYM_CIPHER_gettable_ctx_params(const EVP_ASYM_CIPHER *cipher);
const VNR_PARAM *EVP_ASYM_CIPHER_settable_ctx_params(const EVP_ASYM_CIPHER *cipher);

// ---- the key ASN.1 method registry -------------------------------------------------------

const EVP_PKEY_ASN1_METHOD *EVP_PKEY_asn1_lookup(ENGINE **pe, int type);
// str need not be terminated, as len gives its length; -1 asks for the length to be measured. This
// lets a PEM reader look up the key type inside a longer header line without copying it.
const EVP_PKEY_ASN1_METHOD *EVP_PKEY_asn1_lookup_name(ENGINE **pe, const char *str, int len);
int EVP_PKEY_asn1_count(void);
// Valid indexes run from 0 to EVP_PKEY_asn1_count() - 1. Adding a method can shift the positions,
// so an index should not be kept across a registration.
const EVP_PKEY_ASN1_METHOD *EVP_PKEY_asn1_get_by_index(int idx);
int EVP_PKEY_asn1_get_info(int *ppkey_id, int *ppkey_base_id, int *ppkey_flags, const char **pinfo,
                           const char **ppem_str, const EVP_PKEY_ASN1_METHOD *ameth);
EVP_PKEY_ASN1_METHOD *EVP_PKEY_asn1_new(int id, int flags, const char *pem_str, const char *info);
void EVP_PKEY_asn1_free(EVP_PKEY_ASN1_METHOD *ameth);
// Copies the functions but not the identity: dst keeps its own ids, flags and names. That way a
// new type can start from an existing one and then replace single functions.
void EVP_PKEY_asn1_copy(EVP_PKEY_ASN1_METHOD *dst, const EVP_PKEY_ASN1_METHOD *src);
// On success the registry keeps the pointer itself and no copy, so the caller must neither free
// nor reuse the record afterwards.
int EVP_PKEY_asn1_add0(const EVP_PKEY_ASN1_METHOD *ameth);
// Makes the id to lead to the method of the id from. Mind the order of the arguments: the new id
// comes first.
int EVP_PKEY_asn1_add_alias(int to, int from);
void EVP_PKEY_asn1_set_public(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_pub_decode_fn pub_decode,
                              EVP_PKEY_asn1_pub_encode_fn pub_encode, EVP_PKEY_asn1_cmp_fn pub_cmp,
                              EVP_PKEY_asn1_print_fn pub_print, EVP_PKEY_asn1_size_fn pkey_size,
                              EVP_PKEY_asn1_size_fn pkey_bits);
void EVP_PKEY_asn1_set_private(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_priv_decode_fn priv_decode,
                               EVP_PKEY_asn1_priv_encode_fn priv_encode, EVP_PKEY_asn1_print_fn priv_print);
// param_missing uses the size callback type only because the shape fits, an int from a const key.
// It answers yes or no and does not return a size.
void EVP_PKEY_asn1_set_param(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_param_decode_fn param_decode,
                             EVP_PKEY_asn1_param_encode_fn param_encode, EVP_PKEY_asn1_size_fn param_missing,
                             EVP_PKEY_asn1_param_copy_fn param_copy, EVP_PKEY_asn1_cmp_fn param_cmp,
                             EVP_PKEY_asn1_print_fn param_print);
void EVP_PKEY_asn1_set_free(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_free_fn pkey_free);
void EVP_PKEY_asn1_set_ctrl(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_ctrl_fn pkey_ctrl);
void EVP_PKEY_asn1_set_security_bits(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_size_fn pkey_security_bits);
void EVP_PKEY_asn1_set_item(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_item_verify_fn item_verify,
                            EVP_PKEY_asn1_item_sign_fn item_sign);
void EVP_PKEY_asn1_set_siginf(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_siginf_set_fn siginf_set);
void EVP_PKEY_asn1_set_check(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_check_fn pkey_check);
void EVP_PKEY_asn1_set_public_check(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_check_fn pkey_pub_check);
void EVP_PKEY_asn1_set_param_check(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_check_fn pkey_param_check);
void EVP_PKEY_asn1_set_set_priv_key(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_set_priv_key_fn set_priv_key);
void EVP_PKEY_asn1_set_set_pub_key(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_set_pub_key_fn set_pub_key);
void EVP_PKEY_asn1_set_get_priv_key(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_get_priv_key_fn get_priv_key);
void EVP_PKEY_asn1_set_get_pub_key(EVP_PKEY_ASN1_METHOD *ameth, EVP_PKEY_asn1_get_pub_key_fn get_pub_key);

// ---- key operation contexts ----------------------------------------------------------------

EVP_PKEY_CTX *EVP_PKEY_CTX_new(EVP_PKEY *pkey, ENGINE *e);
// Makes a context with no key in it, for work that starts from a type alone, such as key
// generation or a key derivation. Operations that use an existing key need one of the forms taking
// an EVP_PKEY.
EVP_PKEY_CTX *EVP_PKEY_CTX_new_id(int id, ENGINE *e);
EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_pkey(VNR_LIB_CTX *libctx, EVP_PKEY *pkey, const char *propquery);
EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_name(VNR_LIB_CTX *libctx, const char *name, const char *propquery);
void EVP_PKEY_CTX_free(EVP_PKEY_CTX *ctx);
// Copies the settings along with a started operation, so both contexts can go on separately. Not
// every method can be copied, so the result has to be checked for NULL.
EVP_PKEY_CTX *EVP_PKEY_CTX_dup(const EVP_PKEY_CTX *ctx);
int EVP_PKEY_CTX_get_operation(EVP_PKEY_CTX *ctx);
VNR_LIB_CTX *EVP_PKEY_CTX_get0_libctx(EVP_PKEY_CTX *ctx);
const char *EVP_PKEY_CTX_get0_propq(const EVP_PKEY_CTX *ctx);
// The key and the peer key below are lent: they belong to the context, and a caller who needs one
// for longer takes a reference with EVP_PKEY_up_ref.
EVP_PKEY *EVP_PKEY_CTX_get0_pkey(EVP_PKEY_CTX *ctx);
EVP_PKEY *EVP_PKEY_CTX_get0_peerkey(EVP_PKEY_CTX *ctx);
void EVP_PKEY_CTX_set_app_data(EVP_PKEY_CTX *ctx, void *data);
void *EVP_PKEY_CTX_get_app_data(EVP_PKEY_CTX *ctx);
// Storage for the legacy key method's own state. Applications use EVP_PKEY_CTX_set_app_data
// instead; writing here from outside would replace data the method relies on.
void EVP_PKEY_CTX_set_data(EVP_PKEY_CTX *ctx, void *data);
void *EVP_PKEY_CTX_get_data(const EVP_PKEY_CTX *ctx);
// The callback runs during generation to show progress, and a return of 0 from it stops the
// generation.
void EVP_PKEY_CTX_set_cb(EVP_PKEY_CTX *ctx, EVP_PKEY_gen_cb cb);
EVP_PKEY_gen_cb EVP_PKEY_CTX_get_cb(EVP_PKEY_CTX *ctx);
// The context stores the pointer dat and makes no copy, so the array must live as long as the
// generation may write to it. EVP_PKEY_CTX_get_keygen_info reads its entries.
void EVP_PKEY_CTX_set0_keygen_info(EVP_PKEY_CTX *ctx, int *dat, int datlen);
int EVP_PKEY_CTX_get_keygen_info(EVP_PKEY_CTX *ctx, int idx);
const VNR_PROVIDER *EVP_PKEY_CTX_get0_provider(const EVP_PKEY_CTX *ctx);
int EVP_PKEY_CTX_is_a(EVP_PKEY_CTX *ctx, const char *keytype);
int EVP_PKEY_CTX_set_params(EVP_PKEY_CTX *ctx, const VNR_PARAM *params);
int EVP_PKEY_CTX_get_params(EVP_PKEY_CTX *ctx, VNR_PARAM *params);
const VNR_PARAM *EVP_PKEY_CTX_settable_params(const EVP_PKEY_CTX *ctx);
const VNR_PARAM *EVP_PKEY_CTX_gettable_params(const EVP_PKEY_CTX *ctx);
int EVP_PKEY_CTX_set_kem_op(EVP_PKEY_CTX *ctx, const char *op);

// Typed settings with a control-call fallback.
int EVP_PKEY_CTX_set_signature_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
int EVP_PKEY_CTX_get_signature_md(EVP_PKEY_CTX *ctx, const EVP_MD **md);
int EVP_PKEY_CTX_set_tls1_prf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
int EVP_PKEY_CTX_set_hkdf_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
int EVP_PKEY_CTX_set_mac_key(EVP_PKEY_CTX *ctx, const unsigned char *key, int keylen);
int EVP_PKEY_CTX_set1_tls1_prf_secret(EVP_PKEY_CTX *ctx, const unsigned char *sec, int seclen);
// Adds to the seed already given instead of replacing it, as opposed to the set1 calls. Two calls
// with 4 and 6 bytes give one seed of 10 bytes, so repeating a call by mistake changes the result.
int EVP_PKEY_CTX_add1_tls1_prf_seed(EVP_PKEY_CTX *ctx, const unsigned char *seed, int seedlen);
int EVP_PKEY_CTX_set1_hkdf_salt(EVP_PKEY_CTX *ctx, const unsigned char *salt, int saltlen);
int EVP_PKEY_CTX_set1_hkdf_key(EVP_PKEY_CTX *ctx, const unsigned char *key, int keylen);
int EVP_PKEY_CTX_add1_hkdf_info(EVP_PKEY_CTX *ctx, const unsigned char *info, int infolen);
int EVP_PKEY_CTX_set_hkdf_mode(EVP_PKEY_CTX *ctx, int mode);
int EVP_PKEY_CTX_set1_pbe_pass(EVP_PKEY_CTX *ctx, const char *pass, int passlen);
int EVP_PKEY_CTX_set1_scrypt_salt(EVP_PKEY_CTX *ctx, const unsigned char *salt, int saltlen);
// N must be a power of two above 1. With r it sets the memory needed, about 128 * N * r bytes: N =
// 16384 and r = 8 take 16777216 bytes, or 16 MiB.
int EVP_PKEY_CTX_set_scrypt_N(EVP_PKEY_CTX *ctx, uint64_t n);
int EVP_PKEY_CTX_set_scrypt_r(EVP_PKEY_CTX *ctx, uint64_t r);
int EVP_PKEY_CTX_set_scrypt_p(EVP_PKEY_CTX *ctx, uint64_t p);
// Sets the ceiling for scrypt's memory. Raising N or r can push a derivation over it, and it then
// fails instead of using more: a limit of 1 MiB refuses the 16 MiB of N = 16384 and r = 8.
int EVP_PKEY_CTX_set_scrypt_maxmem_bytes(EVP_PKEY_CTX *ctx, uint64_t maxmem_bytes);

// ---- legacy key methods and control calls ---------------------------------------------------

EVP_PKEY_METHOD *EVP_PKEY_meth_new(int id, int flags);
void EVP_PKEY_meth_free(EVP_PKEY_METHOD *pmeth);
void EVP_PKEY_meth_copy(EVP_PKEY_METHOD *dst, const EVP_PKEY_METHOD *src);
void EVP_PKEY_meth_get0_info(int *ppkey_id, int *pflags, const EVP_PKEY_METHOD *meth);
const EVP_PKEY_METHOD *EVP_PKEY_meth_find(int type);
// The method list keeps the pointer, so the record must stay valid while it is registered.
// EVP_PKEY_meth_remove takes it off the list without freeing it, which hands it back to the
// caller.
int EVP_PKEY_meth_add0(const EVP_PKEY_METHOD *pmeth);
int EVP_PKEY_meth_remove(const EVP_PKEY_METHOD *pmeth);
size_t EVP_PKEY_meth_get_count(void);
const EVP_PKEY_METHOD *EVP_PKEY_meth_get0(size_t idx);

// The setters below fill a record made by EVP_PKEY_meth_new and should all run before
// EVP_PKEY_meth_add0, since contexts may use the record as soon as it can be found.
void EVP_PKEY_meth_set_init(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn init);
void EVP_PKEY_meth_set_copy(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_copy_fn copy);
void EVP_PKEY_meth_set_cleanup(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_cleanup_fn cleanup);
void EVP_PKEY_meth_set_paramgen(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn paramgen_init,
                                EVP_PKEY_meth_gen_fn paramgen);
void EVP_PKEY_meth_set_keygen(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn keygen_init,
                              EVP_PKEY_meth_gen_fn keygen);
void EVP_PKEY_meth_set_sign(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn sign_init, EVP_PKEY_meth_sign_fn sign);
void EVP_PKEY_meth_set_verify(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn verify_init,
                              EVP_PKEY_meth_verify_fn verify);
void EVP_PKEY_meth_set_verify_recover(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn verify_recover_init,
                                      EVP_PKEY_meth_verify_recover_fn verify_recover);
void EVP_PKEY_meth_set_signctx(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_signctx_init_fn signctx_init,
                               EVP_PKEY_meth_signctx_fn signctx);
// The init function has the same type as the one for signctx, so the compiler does not notice if
// the signing and verifying versions are swapped. The second argument does differ in type.
void EVP_PKEY_meth_set_verifyctx(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_signctx_init_fn verifyctx_init,
                                 EVP_PKEY_meth_verifyctx_fn verifyctx);
void EVP_PKEY_meth_set_encrypt(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn encrypt_init,
                               EVP_PKEY_meth_crypt_fn encryptfn);
void EVP_PKEY_meth_set_decrypt(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn decrypt_init,
                               EVP_PKEY_meth_crypt_fn decrypt);
// One function does the derivation, without a separate call for the peer: the peer key reaches a
// legacy method as the control command EVP_PKEY_CTRL_PEER_KEY.
void EVP_PKEY_meth_set_derive(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn derive_init,
                              EVP_PKEY_meth_derive_fn derive);
void EVP_PKEY_meth_set_ctrl(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_ctrl_fn ctrl,
                            EVP_PKEY_meth_ctrl_str_fn ctrl_str);
void EVP_PKEY_meth_set_digestsign(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_digestsign_fn digestsign);
void EVP_PKEY_meth_set_digestverify(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_digestverify_fn digestverify);
void EVP_PKEY_meth_set_check(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_check_fn check);
void EVP_PKEY_meth_set_public_check(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_check_fn check);
// The three check setters take the same function type, so the compiler cannot tell a parameter
// check from a public or a full key check put in the wrong slot.
void EVP_PKEY_meth_set_param_check(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_check_fn check);
void EVP_PKEY_meth_set_digest_custom(EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_digest_custom_fn digest_custom);

// The getters write function pointers through their output arguments. Together with the setters
// they allow wrapping: read the present function, keep it, install a new one and call the kept one
// from inside it.
void EVP_PKEY_meth_get_init(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn *pinit);
void EVP_PKEY_meth_get_copy(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_copy_fn *pcopy);
void EVP_PKEY_meth_get_cleanup(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_cleanup_fn *pcleanup);
void EVP_PKEY_meth_get_paramgen(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn *pparamgen_init,
                                EVP_PKEY_meth_gen_fn *pparamgen);
void EVP_PKEY_meth_get_keygen(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn *pkeygen_init,
                              EVP_PKEY_meth_gen_fn *pkeygen);
void EVP_PKEY_meth_get_sign(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn *psign_init,
                            EVP_PKEY_meth_sign_fn *psign);
void EVP_PKEY_meth_get_verify(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn *pverify_init,
                              EVP_PKEY_meth_verify_fn *pverify);
void EVP_PKEY_meth_get_verify_recover(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn *pverify_recover_init,
                                      EVP_PKEY_meth_verify_recover_fn *pverify_recover);
void EVP_PKEY_meth_get_signctx(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_signctx_init_fn *psignctx_init,
                               EVP_PKEY_meth_signctx_fn *psignctx);
void EVP_PKEY_meth_get_verifyctx(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_signctx_init_fn *pverifyctx_init,
                                 EVP_PKEY_meth_verifyctx_fn *pverifyctx);
void EVP_PKEY_meth_get_encrypt(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn *pencrypt_init,
                               EVP_PKEY_meth_crypt_fn *pencryptfn);
void EVP_PKEY_meth_get_decrypt(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn *pdecrypt_init,
                               EVP_PKEY_meth_crypt_fn *pdecrypt);
void EVP_PKEY_meth_get_derive(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_init_fn *pderive_init,
                              EVP_PKEY_meth_derive_fn *pderive);
void EVP_PKEY_meth_get_ctrl(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_ctrl_fn *pctrl,
                            EVP_PKEY_meth_ctrl_str_fn *pctrl_str);
void EVP_PKEY_meth_get_digestsign(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_digestsign_fn *digestsign);
void EVP_PKEY_meth_get_digestverify(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_digestverify_fn *digestverify);
void EVP_PKEY_meth_get_check(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_check_fn *pcheck);
void EVP_PKEY_meth_get_public_check(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_check_fn *pcheck);
void EVP_PKEY_meth_get_param_check(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_check_fn *pcheck);
void EVP_PKEY_meth_get_digest_custom(const EVP_PKEY_METHOD *pmeth, EVP_PKEY_meth_digest_custom_fn *pdigest_custom);

// keytype and optype act as filters before the command reaches the method, and -1 turns either one
// off. optype is a mask, so EVP_PKEY_OP_TYPE_SIG admits any signature operation. The context must
// already have been started, as the check needs its current operation. -2 reports a command that
// is not supported.
int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2);
int EVP_PKEY_CTX_ctrl_str(EVP_PKEY_CTX *ctx, const char *type, const char *value);
// A 64-bit value does not fit the int p1 of a control call, so it travels by address in p2. The
// method's handler for such a command has to read a uint64_t there.
int EVP_PKEY_CTX_ctrl_uint64(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, uint64_t value);
int EVP_PKEY_CTX_md(EVP_PKEY_CTX *ctx, int optype, int cmd, const char *md);
int EVP_PKEY_CTX_str2ctrl(EVP_PKEY_CTX *ctx, int cmd, const char *str);
// Decodes the text first, so the command gets half as many bytes as there are digits: "0a0b"
// arrives as the two bytes 0x0a and 0x0b. EVP_PKEY_CTX_str2ctrl would pass the same text as four
// characters.
int EVP_PKEY_CTX_hex2ctrl(EVP_PKEY_CTX *ctx, int cmd, const char *hex);
int EVP_PKEY_CTX_set1_id(EVP_PKEY_CTX *ctx, const void *id, int len);
// Takes no buffer size, so nothing here can stop an overrun. Ask EVP_PKEY_CTX_get1_id_len first
// and provide at least that many bytes.
int EVP_PKEY_CTX_get1_id(EVP_PKEY_CTX *ctx, void *id);
int EVP_PKEY_CTX_get1_id_len(EVP_PKEY_CTX *ctx, size_t *id_len);

// ==== signature operations and key exchange ====

// Operation starts: above 0 on success, 0 on failure, -1 for a null
// context, -2 for a method of another key type or an operation that
// neither the provider nor the legacy key method offers.  The _ex2 and
// message forms take an explicit method (null: the front end chooses).
int EVP_PKEY_sign_init(EVP_PKEY_CTX *ctx);
int EVP_PKEY_sign_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]);
int EVP_PKEY_sign_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]);
// Starts signing of a message instead of a ready digest. The algorithm then includes the digest,
// so algo names a whole scheme and not just a key type.
int EVP_PKEY_sign_message_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]);
int EVP_PKEY_verify_init(EVP_PKEY_CTX *ctx);
int EVP_PKEY_verify_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]);
int EVP_PKEY_verify_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]);
int EVP_PKEY_verify_message_init(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]);
int EVP_PKEY_verify_recover_init(EVP_PKEY_CTX *ctx);
int EVP_PKEY_verify_recover_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]);
int EVP_PKEY_verify_recover_init_ex2(EVP_PKEY_CTX *ctx, EVP_SIGNATURE *algo, const VNR_PARAM params[]);

// Operations on a started context: above 0 on success (verify: 1 when the
// signature verifies), 0 on failure, -1 for a null context or one not
// started for the operation, -2 when the method lacks the function.  A null
// output buffer asks for the needed length, written to *siglen / *routlen.
int EVP_PKEY_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen, const unsigned char *tbs, size_t tbslen);
// Compare the result with 1. Negative results are true in a C condition, so if
// (EVP_PKEY_verify(...)) would accept a signature when the call itself had failed.
int EVP_PKEY_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen, const unsigned char *tbs,
                    size_t tbslen);
int EVP_PKEY_verify_recover(EVP_PKEY_CTX *ctx, unsigned char *rout, size_t *routlen, const unsigned char *sig,
                            size_t siglen);
int EVP_PKEY_sign_message_update(EVP_PKEY_CTX *ctx, const unsigned char *in, size_t inlen);
// Ends the message given through the update calls and writes the signature. sig may be null to
// learn the length, and the real call can follow on the same context.
int EVP_PKEY_sign_message_final(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen);
int EVP_PKEY_verify_message_update(EVP_PKEY_CTX *ctx, const unsigned char *in, size_t inlen);
// Has no signature argument: the expected signature must have been given before with
// EVP_PKEY_CTX_set_signature.
int EVP_PKEY_verify_message_final(EVP_PKEY_CTX *ctx);
// Hands the expected signature to a message verification (parameter
// "signature"); the result of EVP_PKEY_CTX_set_params, 0 for a null context.
int EVP_PKEY_CTX_set_signature(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen);

// Key exchange.  The start: 1 success, 0 failure, -2 no exchange offered or
// a null context; a context with a key manager and no key gets a blank key
// of its type.  The peer key (checked with the public-key check when
// validate_peer is set; EVP_PKEY_derive_set_peer validates): 1 success, 0
// or -1 failure, -2 not supported.  The derivation: above 0 success, 0
// failure, -1 a bad call, -2 not supported; a null key buffer asks for the
// secret's length, written to *keylen.
int EVP_PKEY_derive_init(EVP_PKEY_CTX *ctx);
int EVP_PKEY_derive_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]);
// Comes after the derive start and before EVP_PKEY_derive. Turning validate_peer off skips the
// check of the peer's public key, which is right only if the caller has checked that key already.
int EVP_PKEY_derive_set_peer_ex(EVP_PKEY_CTX *ctx, EVP_PKEY *peer, int validate_peer);
int EVP_PKEY_derive_set_peer(EVP_PKEY_CTX *ctx, EVP_PKEY *peer);
// Usually called twice: with a null key to learn the length, then with a buffer and *keylen set to
// its size. The result is the raw shared secret, which protocols put through a key derivation
// before use as a key.
int EVP_PKEY_derive(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *keylen);

// ==== end of sigexch ====

// ==== digest-and-sign, EVP_SignFinal and EVP_VerifyFinal ====

/* Digest context flag: a final may consume the context (it then works on
   the context itself instead of a copy, and marks it finalised). */
#define EVP_MD_CTX_FLAG_FINALISE 0x0200

// *pctx receives the key context that belongs to ctx, for settings such as RSA padding. It is
// lent, so the caller must not free it, and it goes away with the digest context.
int EVP_DigestSignInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey);
int EVP_DigestSignInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const char *mdname, VNR_LIB_CTX *libctx,
                          const char *props, EVP_PKEY *pkey, const VNR_PARAM params[]);
int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey);
int EVP_DigestVerifyInit_ex(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const char *mdname, VNR_LIB_CTX *libctx,
                            const char *props, EVP_PKEY *pkey, const VNR_PARAM params[]);
int EVP_DigestSignUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize);
int EVP_DigestVerifyUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize);
// With a null sigret, *siglen receives the largest possible length. The final call may store a
// smaller one, as DER-encoded ECDSA signatures vary in size, so use the value from the last call.
int EVP_DigestSignFinal(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen);
int EVP_DigestVerifyFinal(EVP_MD_CTX *ctx, const unsigned char *sig, size_t siglen);
// Does update and final in one step, after the same init. It is the only way for schemes without
// streaming, such as Ed25519, whose init takes a null digest.
int EVP_DigestSign(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen, const unsigned char *tbs,
                   size_t tbslen);
int EVP_DigestVerify(EVP_MD_CTX *ctx, const unsigned char *sigret, size_t siglen, const unsigned char *tbs,
                     size_t tbslen);
// s only returns a length, so the function cannot know the room in md. The caller must provide
// EVP_PKEY_get_size(pkey) bytes.
int EVP_SignFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s, EVP_PKEY *pkey, VNR_LIB_CTX *libctx,
                     const char *propq);
int EVP_SignFinal(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s, EVP_PKEY *pkey);
// ctx is a plain digest context that has been fed the signed data, and the key comes in only here.
// This sets it apart from EVP_DigestVerifyFinal, where the key is bound at the start.
int EVP_VerifyFinal_ex(EVP_MD_CTX *ctx, const unsigned char *sigbuf, unsigned int siglen, EVP_PKEY *pkey,
                       VNR_LIB_CTX *libctx, const char *propq);
int EVP_VerifyFinal(EVP_MD_CTX *ctx, const unsigned char *sigbuf, unsigned int siglen, EVP_PKEY *pkey);

// ==== end of dsign ====

// ==== key encapsulation, asymmetric encryption and envelopes ====

// Key encapsulation: with the authenticating forms, the sender's private
// key (encapsulation) or public key (decapsulation) joins the start.
int EVP_PKEY_encapsulate_init(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]);
int EVP_PKEY_auth_encapsulate_init(EVP_PKEY_CTX *ctx, EVP_PKEY *authpriv, const VNR_PARAM params[]);
// Gives two results: wrappedkey goes to the peer, while genkey is the shared secret and stays
// here. Both lengths are read and written, and null buffers ask for both sizes.
int EVP_PKEY_encapsulate(EVP_PKEY_CTX *ctx, unsigned char *wrappedkey, size_t *wrappedkeylen,
                         unsigned char *genkey, size_t *genkeylen);
int EVP_PKEY_decapsulate_init(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]);
int EVP_PKEY_auth_decapsulate_init(EVP_PKEY_CTX *ctx, EVP_PKEY *authpub, const VNR_PARAM params[]);
int EVP_PKEY_decapsulate(EVP_PKEY_CTX *ctx, unsigned char *unwrapped, size_t *unwrappedlen,
                         const unsigned char *wrapped, size_t wrappedlen);

// Public-key encryption; a null output asks for the output length.
int EVP_PKEY_encrypt_init(EVP_PKEY_CTX *ctx);
int EVP_PKEY_encrypt_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]);
int EVP_PKEY_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen, const unsigned char *in, size_t inlen);
int EVP_PKEY_decrypt_init(EVP_PKEY_CTX *ctx);
int EVP_PKEY_decrypt_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]);
// The length reported for a null out is an upper bound, as the true length is known only once the
// padding is removed. Use the *outlen of the second call: RSA with 2048 bits may ask for 256 bytes
// and return 32.
int EVP_PKEY_decrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen, const unsigned char *in, size_t inlen);

// Envelopes: each ek[i] holds EVP_PKEY_get_size(pubk[i]) bytes; the
// messages go through EVP_EncryptUpdate / EVP_DecryptUpdate.
int EVP_SealInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *type, unsigned char **ek, int *ekl, unsigned char *iv,
                 EVP_PKEY **pubk, int npubk);
int EVP_SealFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
// Recovers the session key from the one ek made for this private key and starts decryption with
// it. iv has to be the value EVP_SealInit produced, so the sender must pass it on along with ek.
int EVP_OpenInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *type, const unsigned char *ek, int ekl,
                 const unsigned char *iv, EVP_PKEY *priv);
int EVP_OpenFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);

// ==== end of kemasym ====

// ==== key generation, parameter generation and key checks ====

// Generation: start on a context (1; 0 or -2 on failure), then generate
// into *ppkey (a new key object when it holds null): above 0 success.
int EVP_PKEY_paramgen_init(EVP_PKEY_CTX *ctx);
int EVP_PKEY_keygen_init(EVP_PKEY_CTX *ctx);
int EVP_PKEY_generate(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey);
// Requires EVP_PKEY_paramgen_init on the same context, as EVP_PKEY_keygen requires
// EVP_PKEY_keygen_init. EVP_PKEY_generate accepts either start and does what the context was
// started for.
int EVP_PKEY_paramgen(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey);
int EVP_PKEY_keygen(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey);

// Creation of a key from parameters, and the key's parts as parameters.
int EVP_PKEY_fromdata_init(EVP_PKEY_CTX *ctx);
// selection states which parts params are meant to supply, for example EVP_PKEY_PUBLIC_KEY for a
// public key with its parameters. It needs EVP_PKEY_fromdata_init first.
int EVP_PKEY_fromdata(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey, int selection, VNR_PARAM params[]);
const VNR_PARAM *EVP_PKEY_fromdata_settable(EVP_PKEY_CTX *ctx, int selection);
int EVP_PKEY_export(const EVP_PKEY *pkey, int selection, VNR_CALLBACK *export_cb, void *export_cbarg);
// Hands back a new parameter array through params, which the caller must free. With a selection
// that includes the private bit it contains secret values and needs the care due to a key.
int EVP_PKEY_todata(const EVP_PKEY *pkey, int selection, VNR_PARAM **params);
EVP_PKEY *EVP_PKEY_new_mac_key(int type, ENGINE *e, const unsigned char *key, int keylen);

// Checks of the context's key: 1 passed, 0 failed, -2 not supported.
int EVP_PKEY_check(EVP_PKEY_CTX *ctx);
// Checks that the private and public halves belong together. The public and private checks each
// look at one half, so both can pass for two halves taken from different keys.
int EVP_PKEY_pairwise_check(EVP_PKEY_CTX *ctx);
int EVP_PKEY_public_check(EVP_PKEY_CTX *ctx);
// A shorter form that may leave out the costly steps of EVP_PKEY_public_check. Passing it says
// less about the key than passing the full check does.
int EVP_PKEY_public_check_quick(EVP_PKEY_CTX *ctx);
int EVP_PKEY_param_check(EVP_PKEY_CTX *ctx);
int EVP_PKEY_param_check_quick(EVP_PKEY_CTX *ctx);
int EVP_PKEY_private_check(EVP_PKEY_CTX *ctx);

// ==== end of gencheck ====

// ==== key parameters, raw keys, key queries and legacy accessors ====
typedef struct rsa_st RSA;
typedef struct dsa_st DSA;
typedef struct dh_st DH;
typedef struct ec_key_st EC_KEY;
typedef struct asn1_object_st ASN1_OBJECT;
typedef struct x509_attributes_st X509_ATTRIBUTE;

// Key parameters by name: to the key manager of a provided key, through the
// control translation for a legacy one (reads only).
int EVP_PKEY_get_params(const EVP_PKEY *pkey, VNR_PARAM params[]);
int EVP_PKEY_set_params(EVP_PKEY *pkey, const VNR_PARAM params[]);
const VNR_PARAM *EVP_PKEY_gettable_params(const EVP_PKEY *pkey);
const VNR_PARAM *EVP_PKEY_settable_params(const EVP_PKEY *pkey);
int EVP_PKEY_get_int_param(const EVP_PKEY *pkey, const char *key_name, int *out);
int EVP_PKEY_get_size_t_param(const EVP_PKEY *pkey, const char *key_name, size_t *out);
// If *bn is null a new number is made and the caller frees it; otherwise the existing one is
// filled. The pointer must therefore be set to NULL or to a real number before the call.
int EVP_PKEY_get_bn_param(const EVP_PKEY *pkey, const char *key_name, BIGNUM **bn);
// max_buf_sz counts the closing zero byte but *out_len does not: the name "prime256v1" reports 10
// and needs a buffer of 11.
int EVP_PKEY_get_utf8_string_param(const EVP_PKEY *pkey, const char *key_name, char *str, size_t max_buf_sz,
                                   size_t *out_len);
// The value is raw bytes with no closing zero and may contain zeros, so its length must come from
// *out_len and not from strlen.
int EVP_PKEY_get_octet_string_param(const EVP_PKEY *pkey, const char *key_name, unsigned char *buf,
                                    size_t max_buf_sz, size_t *out_len);
int EVP_PKEY_get_group_name(const EVP_PKEY *pkey, char *name, size_t name_sz, size_t *name_len);
int EVP_PKEY_set_int_param(EVP_PKEY *pkey, const char *key_name, int in);
int EVP_PKEY_set_size_t_param(EVP_PKEY *pkey, const char *key_name, size_t in);
int EVP_PKEY_set_bn_param(EVP_PKEY *pkey, const char *key_name, const BIGNUM *bn);
int EVP_PKEY_set_utf8_string_param(EVP_PKEY *pkey, const char *key_name, const char *str);
int EVP_PKEY_set_octet_string_param(EVP_PKEY *pkey, const char *key_name, const unsigned char *buf, size_t bsize);

// The encoded public key (a new copy the caller frees; its length or 0).
size_t EVP_PKEY_get1_encoded_public_key(EVP_PKEY *pkey, unsigned char **ppub);
// The key must already have its type and group, because the encoded bytes hold only the public
// value. This is how a TLS peer's key share is loaded into a key object copied from one's own
// parameters.
int EVP_PKEY_set1_encoded_public_key(EVP_PKEY *pkey, const unsigned char *pub, size_t publen);

// EC keys: the point conversion form (2, 4, 6) and the field type (406, 407).
int EVP_PKEY_get_ec_point_conv_form(const EVP_PKEY *pkey);
int EVP_PKEY_get_field_type(const EVP_PKEY *pkey);

// The default digest: 2 mandatory, 1 default, 0 or less none.
int EVP_PKEY_get_default_digest_nid(EVP_PKEY *pkey, int *pnid);
int EVP_PKEY_get_default_digest_name(EVP_PKEY *pkey, char *mdname, size_t mdname_sz);
// Whether digest-and-sign with the key takes the digest name (the result of
// its initialisation; -1 when no digest context can be made).
int EVP_PKEY_digestsign_supports_digest(EVP_PKEY *pkey, VNR_LIB_CTX *libctx, const char *name, const char *propq);
int EVP_PKEY_can_sign(const EVP_PKEY *pkey);

// Raw key bytes (with a null buffer, only the length).
int EVP_PKEY_get_raw_private_key(const EVP_PKEY *pkey, unsigned char *priv, size_t *len);
int EVP_PKEY_get_raw_public_key(const EVP_PKEY *pkey, unsigned char *pub, size_t *len);
// Key objects from raw key bytes, and a CMAC key of a cipher.
EVP_PKEY *EVP_PKEY_new_raw_private_key(int type, ENGINE *e, const unsigned char *priv, size_t len);
EVP_PKEY *EVP_PKEY_new_raw_public_key(int type, ENGINE *e, const unsigned char *pub, size_t len);
EVP_PKEY *EVP_PKEY_new_raw_private_key_ex(VNR_LIB_CTX *libctx, const char *keytype, const char *propq,
                                          const unsigned char *priv, size_t len);
EVP_PKEY *EVP_PKEY_new_raw_public_key_ex(VNR_LIB_CTX *libctx, const char *keytype, const char *propq,
                                         const unsigned char *pub, size_t len);
// A CMAC key is tied to a block cipher, so the cipher is part of the key object here, and len has
// to suit it: 16 bytes for AES-128.
EVP_PKEY *EVP_PKEY_new_CMAC_key(ENGINE *e, const unsigned char *priv, size_t len, const EVP_CIPHER *cipher);

// The library's own key records in and out (get0: no reference taken).
int EVP_PKEY_set1_RSA(EVP_PKEY *pkey, RSA *key);
int EVP_PKEY_set1_DSA(EVP_PKEY *pkey, DSA *key);
int EVP_PKEY_set1_DH(EVP_PKEY *pkey, DH *key);
int EVP_PKEY_set1_EC_KEY(EVP_PKEY *pkey, EC_KEY *key);
RSA *EVP_PKEY_get0_RSA(const EVP_PKEY *pkey);
// Takes a reference that the caller must release with the RSA free function. The get0 form above
// takes none, and its result is valid only while the key object lives.
RSA *EVP_PKEY_get1_RSA(EVP_PKEY *pkey);
DSA *EVP_PKEY_get0_DSA(const EVP_PKEY *pkey);
DSA *EVP_PKEY_get1_DSA(EVP_PKEY *pkey);
DH *EVP_PKEY_get0_DH(const EVP_PKEY *pkey);
DH *EVP_PKEY_get1_DH(EVP_PKEY *pkey);
// The result is const: changing the record would go unnoticed by copies made from the key object.
// To install another key use EVP_PKEY_set1_EC_KEY.
const EC_KEY *EVP_PKEY_get0_EC_KEY(const EVP_PKEY *pkey);
EC_KEY *EVP_PKEY_get1_EC_KEY(EVP_PKEY *pkey);

// The key bytes of legacy MAC keys (owned by the key object).
const unsigned char *EVP_PKEY_get0_hmac(const EVP_PKEY *pkey, size_t *len);
const unsigned char *EVP_PKEY_get0_poly1305(const EVP_PKEY *pkey, size_t *len);
const unsigned char *EVP_PKEY_get0_siphash(const EVP_PKEY *pkey, size_t *len);

// RSA PKCS#1 v1.5 decryption and encryption of a key (type 6 keys only).
int EVP_PKEY_decrypt_old(unsigned char *dec_key, const unsigned char *enc_key, int enc_key_len,
                         EVP_PKEY *private_key);
int EVP_PKEY_encrypt_old(unsigned char *enc_key, const unsigned char *key, int key_len, EVP_PKEY *pub_key);

// The key object's attributes (PKCS#8).
int EVP_PKEY_get_attr_count(const EVP_PKEY *key);
// The search starts after lastpos, so -1 begins at the first attribute. To find every match, pass
// the last result back in until a negative value comes out.
int EVP_PKEY_get_attr_by_NID(const EVP_PKEY *key, int nid, int lastpos);
int EVP_PKEY_get_attr_by_OBJ(const EVP_PKEY *key, const ASN1_OBJECT *obj, int lastpos);
X509_ATTRIBUTE *EVP_PKEY_get_attr(const EVP_PKEY *key, int loc);
// Takes the attribute out of the key and gives it to the caller, who frees it. The result of
// EVP_PKEY_get_attr still belongs to the key.
X509_ATTRIBUTE *EVP_PKEY_delete_attr(EVP_PKEY *key, int loc);
int EVP_PKEY_add1_attr(EVP_PKEY *key, X509_ATTRIBUTE *attr);
int EVP_PKEY_add1_attr_by_OBJ(EVP_PKEY *key, const ASN1_OBJECT *obj, int type, const unsigned char *bytes, int len);
int EVP_PKEY_add1_attr_by_NID(EVP_PKEY *key, int nid, int type, const unsigned char *bytes, int len);
int EVP_PKEY_add1_attr_by_txt(EVP_PKEY *key, const char *attrname, int type, const unsigned char *bytes, int len);

// ==== end of keyparams ====

// ==== DER reading and writing of keys and the PKCS#8 bridge ====
// Readers take an optional address of a key object to fill or replace, the
// address of the input pointer (advanced past what was read on success) and
// the input length; they return the key object or NULL.  Writers take an
// output address: NULL measures, one holding NULL gets a new buffer, else
// the bytes go there and the pointer advances; they return the length or a
// negative value.
EVP_PKEY *d2i_PrivateKey_in_ctx(int type, EVP_PKEY **a, const unsigned char **pp, long length,
                                VNR_LIB_CTX *libctx, const char *propq);
EVP_PKEY *d2i_PrivateKey(int type, EVP_PKEY **a, const unsigned char **pp, long length);
EVP_PKEY *d2i_AutoPrivateKey_in_ctx(EVP_PKEY **a, const unsigned char **pp, long length, VNR_LIB_CTX *libctx,
                                    const char *propq);
// Works out the key type from the structure of the data, for callers who do not know it. When the
// type is known, d2i_PrivateKey also makes sure that the data is read as that type.
EVP_PKEY *d2i_AutoPrivateKey(EVP_PKEY **a, const unsigned char **pp, long length);
// type is needed because the bytes hold a bare public key, such as an RSA modulus and exponent,
// with no algorithm identifier to tell what it is.
EVP_PKEY *d2i_PublicKey(int type, EVP_PKEY **a, const unsigned char **pp, long length);
EVP_PKEY *d2i_KeyParams(int type, EVP_PKEY **a, const unsigned char **pp, long length);
EVP_PKEY *d2i_KeyParams_bio(int type, EVP_PKEY **a, BIO *in);
int i2d_PrivateKey(const EVP_PKEY *a, unsigned char **pp);
// With a buffer given, *pp ends up behind the output: after 270 written bytes it points 270
// further on. Keep a separate copy of the start, or the buffer can be neither read nor freed
// correctly.
int i2d_PublicKey(const EVP_PKEY *a, unsigned char **pp);
int i2d_KeyParams(const EVP_PKEY *a, unsigned char **pp);
int i2d_KeyParams_bio(BIO *bp, const EVP_PKEY *pkey);

// Between key objects and PKCS#8 private-key-info records.
EVP_PKEY *EVP_PKCS82PKEY_in_ctx(const PKCS8_PRIV_KEY_INFO *p8, VNR_LIB_CTX *libctx, const char *propq);
EVP_PKEY *EVP_PKCS82PKEY(const PKCS8_PRIV_KEY_INFO *p8);
// Makes a new record that the caller frees. It holds the private key in the clear, so encrypting
// it for storage is a separate step.
PKCS8_PRIV_KEY_INFO *EVP_PKEY2PKCS8(const EVP_PKEY *pkey);

// ==== end of keycodec ====


#ifdef __cplusplus
}
#endif
