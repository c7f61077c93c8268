/* The symmetric front end: digests and ciphers fetched from providers or
 * named by their static legacy records, the contexts that run them, their
 * controls and parameters, the default property query of a library context
 * and the name table of the legacy records. */
#ifndef DRAVIK_EVP_H
#define DRAVIK_EVP_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "dravik/core.h"
#include "dravik/err.h"
#include "dravik/params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The structure types named here are only declared, so users of this header can hold pointers to
   them but cannot create, copy or measure them; that is why contexts come from the _new and _dup
   functions. */
typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct evp_skey_st EVP_SKEY;
typedef struct engine_st ENGINE;
typedef struct asn1_type_st ASN1_TYPE;
/* Its tag is the general asn1_string_st, so the compiler sees any other typedef of that tag as
   this same type. */
typedef struct asn1_string_st ASN1_OCTET_STRING;
typedef struct X509_algor_st X509_ALGOR;

/* Largest sizes of the legacy contexts. */
#define EVP_MAX_MD_SIZE 64
/* Counted in bytes. AES-256 in XTS mode needs exactly this much, since it takes two 32-byte keys. */
#define EVP_MAX_KEY_LENGTH 64
#define EVP_MAX_IV_LENGTH 16
/* Twice EVP_MAX_IV_LENGTH, so a buffer sized for an IV is not large enough for every block. */
#define EVP_MAX_BLOCK_LENGTH 32
/* A number of parallel streams, not a size in bytes like the limits above. */
#define EVP_MAX_PIPES 32

/* Origin of a method record. */
#define EVP_ORIGIN_FETCHED 0
/* The origins are plain values 0, 1 and 2, not bits, so compare them with ==. A zero-filled record
   reads as fetched. */
#define EVP_ORIGIN_STATIC 1
#define EVP_ORIGIN_METH 2

/* Digest record flags. */
#define EVP_MD_FLAG_XOF 0x2
#define EVP_MD_FLAG_DIGALGID_ABSENT 0x8

/* Digest context flags. */
#define EVP_MD_CTX_FLAG_ONESHOT 0x0001
/* Same value as EVP_MD_FLAG_XOF, which belongs to the digest record. Record flags are read with
   EVP_MD_get_flags and context flags with EVP_MD_CTX_test_flags, and the two sets must not be
   mixed. */
#define EVP_MD_CTX_FLAG_CLEANED 0x0002
#define EVP_MD_CTX_FLAG_REUSE 0x0004
#define EVP_MD_CTX_FLAG_NO_INIT 0x0100
#define EVP_MD_CTX_FLAG_KEEP_PKEY_CTX 0x0400
#define EVP_MD_CTX_FLAG_FINALISED 0x0800

/* Digest controls. */
#define EVP_MD_CTRL_MICALG 2
/* Control numbers have meaning only for the kind of context they are sent to: 3 is also
   EVP_CTRL_SET_RC2_KEY_BITS among the cipher controls. */
#define EVP_MD_CTRL_XOF_LEN 3
/* Listed with the digest controls although its name lacks the MD part; 29 is not used by the
   cipher controls below. */
#define EVP_CTRL_SSL3_MASTER_SECRET 29

/* Cipher modes: the flag word under EVP_CIPH_MODE. */
#define EVP_CIPH_STREAM_CIPHER 0x0
/* Modes are numbers, not bits: CFB is 3, which contains the bits of both ECB and CBC. Mask the
   flag word with EVP_CIPH_MODE and compare the whole result; stream mode is 0 and cannot be found
   by a bit test. */
#define EVP_CIPH_ECB_MODE 0x1
#define EVP_CIPH_CBC_MODE 0x2
#define EVP_CIPH_CFB_MODE 0x3
#define EVP_CIPH_OFB_MODE 0x4
#define EVP_CIPH_CTR_MODE 0x5
#define EVP_CIPH_GCM_MODE 0x6
#define EVP_CIPH_CCM_MODE 0x7
/* The three low mode bits are used up at 7 and the bits above them hold flags, so further modes
   continue at bit 16. The low bits repeat earlier modes: 0x10001 & 0x7 is 1, the value of ECB. */
#define EVP_CIPH_XTS_MODE 0x10001
#define EVP_CIPH_WRAP_MODE 0x10002
#define EVP_CIPH_OCB_MODE 0x10003
/* Covers bits 0 to 2 and 16 to 19. A flag word of 0x10011, which is XTS with EVP_CIPH_CUSTOM_IV,
   masks to 0x10001. */
#define EVP_CIPH_MODE 0xF0007

/* Cipher record flags. */
#define EVP_CIPH_VARIABLE_LENGTH 0x8
/* The record flags stay outside the bits of EVP_CIPH_MODE, so they can be combined with a mode in
   one word. A new flag has to keep to that, or it would change the mode that is read back. */
#define EVP_CIPH_CUSTOM_IV 0x10
#define EVP_CIPH_ALWAYS_CALL_INIT 0x20
#define EVP_CIPH_CTRL_INIT 0x40
#define EVP_CIPH_CUSTOM_KEY_LENGTH 0x80
/* Bit 0x100, just below this one, is taken by the context flag EVP_CIPH_NO_PADDING. */
#define EVP_CIPH_RAND_KEY 0x200
#define EVP_CIPH_CUSTOM_COPY 0x400
#define EVP_CIPH_CUSTOM_IV_LENGTH 0x800
#define EVP_CIPH_FLAG_CTS 0x4000
/* Bit 20, the first one above the upper part of the mode mask. */
#define EVP_CIPH_FLAG_CUSTOM_CIPHER 0x100000
#define EVP_CIPH_FLAG_AEAD_CIPHER 0x200000
#define EVP_CIPH_FLAG_TLS1_1_MULTIBLOCK 0x400000
#define EVP_CIPH_FLAG_CUSTOM_ASN1 0x1000000

/* Cipher context flags. */
#define EVP_CIPHER_CTX_FLAG_WRAP_ALLOW 0x1
/* The sense is negative: a clear bit means that padding is on. EVP_CIPHER_CTX_set_padding takes
   the opposite sense in its pad argument. */
#define EVP_CIPH_NO_PADDING 0x100
/* This and EVP_CIPH_NO_PADDING avoid the record flags, but EVP_CIPHER_CTX_FLAG_WRAP_ALLOW equals
   the ECB mode value, so a context flag word must not be merged with a record flag word. */
#define EVP_CIPH_FLAG_LENGTH_BITS 0x2000

/* Cipher controls. */
#define EVP_CTRL_INIT 0
/* These are command numbers, passed as the type argument of EVP_CIPHER_CTX_ctrl and of a record's
   ctrl function; they are not to be combined. */
#define EVP_CTRL_SET_KEY_LENGTH 1
#define EVP_CTRL_GET_RC2_KEY_BITS 2
#define EVP_CTRL_SET_RC2_KEY_BITS 3
#define EVP_CTRL_GET_RC5_ROUNDS 4
#define EVP_CTRL_SET_RC5_ROUNDS 5
#define EVP_CTRL_RAND_KEY 6
/* The numbering has gaps, here at 7 and later at 10 to 15, 21, 27 and 38, so it does not suit a
   dense lookup table. */
#define EVP_CTRL_COPY 8
#define EVP_CTRL_AEAD_SET_IVLEN 9
#define EVP_CTRL_AEAD_GET_TAG 16
#define EVP_CTRL_AEAD_SET_TAG 17
#define EVP_CTRL_AEAD_SET_IV_FIXED 18
#define EVP_CTRL_GCM_IV_GEN 19
#define EVP_CTRL_CCM_SET_L 20
#define EVP_CTRL_AEAD_TLS1_AAD 22
#define EVP_CTRL_AEAD_SET_MAC_KEY 23
#define EVP_CTRL_GCM_SET_IV_INV 24
#define EVP_CTRL_TLS1_1_MULTIBLOCK_AAD 25
#define EVP_CTRL_TLS1_1_MULTIBLOCK_ENCRYPT 26
#define EVP_CTRL_TLS1_1_MULTIBLOCK_MAX_BUFSIZE 28
#define EVP_CTRL_GET_IVLEN 37
#define EVP_CTRL_SET_SPEED 39

/* The parameter record of the multi-block controls. */
typedef struct {
    /* The record travels through the untyped ptr argument of a control, so the compiler cannot
       catch a wrong type. The input is const and the output is not, which fixes the direction of
       the two buffers. */
    unsigned char *out;
    const unsigned char *inp;
    size_t len;
    unsigned int interleave;
} EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM;

/* The AEAD parameters of a GCM algorithm identifier. */
typedef struct evp_cipher_aead_asn1_params {
    /* Fixed room equal to EVP_MAX_IV_LENGTH; iv_len tells how many leading bytes count. */
    unsigned char iv[16];
    /* Has to lie between 0 and 16. With the usual 12-byte GCM nonce, iv[0] to iv[11] are
       meaningful and the last four bytes are not part of it. */
    int iv_len;
    /* In bytes; GCM tags are at most 16 bytes long. */
    int tag_len;
} evp_cipher_aead_asn1_params;

/* Reasons of the EVP library. */
#define EVP_R_BAD_DECRYPT 100
/* Like the CRYPTO_R_ values, these reasons are local to their library: 111 is
   EVP_R_INPUT_NOT_INITIALIZED here but CRYPTO_R_INSUFFICIENT_SECURE_DATA_SPACE in library 15.
   Check the library of a code before its reason. */
#define EVP_R_DIFFERENT_KEY_TYPES 101
#define EVP_R_MISSING_PARAMETERS 103
#define EVP_R_PUBLIC_KEY_NOT_RSA 106
#define EVP_R_UNSUPPORTED_CIPHER 107
#define EVP_R_UNSUPPORTED_KEY_SIZE 108
#define EVP_R_WRONG_FINAL_BLOCK_LENGTH 109
#define EVP_R_INPUT_NOT_INITIALIZED 111
#define EVP_R_DECODE_ERROR 114
#define EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM 118
#define EVP_R_UNKNOWN_PBE_ALGORITHM 121
#define EVP_R_CIPHER_PARAMETER_ERROR 122
#define EVP_R_UNSUPPORTED_KEYLENGTH 123
#define EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION 124
#define EVP_R_UNSUPPORTED_PRF 125
#define EVP_R_UNSUPPORTED_SALT_TYPE 126
#define EVP_R_EXPECTING_AN_RSA_KEY 127
#define EVP_R_EXPECTING_A_DH_KEY 128
#define EVP_R_EXPECTING_A_DSA_KEY 129
/* One of several similar but separate reasons: key length trouble can also appear as 108, 123 or
   195, so a caller that handles one value does not handle the others. */
#define EVP_R_INVALID_KEY_LENGTH 130
#define EVP_R_NO_CIPHER_SET 131
#define EVP_R_CTRL_NOT_IMPLEMENTED 132
#define EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED 133
#define EVP_R_INITIALIZATION_ERROR 134
#define EVP_R_UNSUPPORTED_NUMBER_OF_ROUNDS 135
#define EVP_R_DATA_NOT_MULTIPLE_OF_BLOCK_LENGTH 138
#define EVP_R_NO_DIGEST_SET 139
#define EVP_R_EXPECTING_AN_EC_KEY 142
#define EVP_R_AES_KEY_SETUP_FAILED 143
#define EVP_R_METHOD_NOT_SUPPORTED 144
#define EVP_R_PRIVATE_KEY_DECODE_ERROR 145
#define EVP_R_PRIVATE_KEY_ENCODE_ERROR 146
#define EVP_R_COMMAND_NOT_SUPPORTED 147
#define EVP_R_INVALID_OPERATION 148
#define EVP_R_NO_OPERATION_SET 149
#define EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE 150
#define EVP_R_OPERATION_NOT_INITIALIZED 151
#define EVP_R_INVALID_DIGEST 152
#define EVP_R_DIFFERENT_PARAMETERS 153
#define EVP_R_NO_KEY_SET 154
#define EVP_R_BUFFER_TOO_SMALL 155
#define EVP_R_UNSUPPORTED_ALGORITHM 156
#define EVP_R_CAMELLIA_KEY_SETUP_FAILED 157
#define EVP_R_NO_DEFAULT_DIGEST 158
#define EVP_R_MESSAGE_DIGEST_IS_NULL 159
#define EVP_R_UNKNOWN_CIPHER 160
#define EVP_R_UNKNOWN_DIGEST 161
#define EVP_R_PARTIALLY_OVERLAPPING_BUFFERS 162
#define EVP_R_INVALID_KEY 163
#define EVP_R_EXPECTING_A_POLY1305_KEY 164
#define EVP_R_ERROR_LOADING_SECTION 165
#define EVP_R_UNKNOWN_BITS 166
#define EVP_R_UNKNOWN_MAX_SIZE 167
#define EVP_R_UNKNOWN_SECURITY_BITS 168
#define EVP_R_UNKNOWN_OPTION 169
#define EVP_R_WRAP_MODE_NOT_ALLOWED 170
#define EVP_R_ILLEGAL_SCRYPT_PARAMETERS 171
#define EVP_R_MEMORY_LIMIT_EXCEEDED 172
#define EVP_R_COPY_ERROR 173
#define EVP_R_EXPECTING_AN_HMAC_KEY 174
#define EVP_R_EXPECTING_A_SIPHASH_KEY 175
#define EVP_R_ARIA_KEY_SETUP_FAILED 176
#define EVP_R_ONLY_ONESHOT_SUPPORTED 177
#define EVP_R_NOT_XOF_OR_INVALID_LENGTH 178
#define EVP_R_PKEY_APPLICATION_ASN1_METHOD_ALREADY_REGISTERED 179
#define EVP_R_KEY_SETUP_FAILED 180
#define EVP_R_PBKDF2_ERROR 181
#define EVP_R_GET_RAW_KEY_FAILED 182
#define EVP_R_TOO_MANY_RECORDS 183
#define EVP_R_CIPHER_NOT_GCM_MODE 184
#define EVP_R_INVALID_CUSTOM_LENGTH 185
#define EVP_R_INVALID_SALT_LENGTH 186
#define EVP_R_PARAMETER_TOO_LARGE 187
#define EVP_R_FINAL_ERROR 188
#define EVP_R_UPDATE_ERROR 189
#define EVP_R_NOT_ABLE_TO_COPY_CTX 190
/* The XTS standard limits one data unit to 2^20 blocks of 16 bytes, which is 16 MiB. */
#define EVP_R_XTS_DATA_UNIT_IS_TOO_LARGE 191
/* XTS splits its key into two halves, and this reason concerns the halves being equal. */
#define EVP_R_XTS_DUPLICATED_KEYS 192
/* Not the same as ERR_R_INVALID_PROVIDER_FUNCTIONS, which is 0xC0108 and carries the fatal flag;
   193 carries neither flag. */
#define EVP_R_INVALID_PROVIDER_FUNCTIONS 193
#define EVP_R_INVALID_IV_LENGTH 194
#define EVP_R_BAD_KEY_LENGTH 195
#define EVP_R_NO_KEYMGMT_PRESENT 196
#define EVP_R_CANNOT_GET_PARAMETERS 197
#define EVP_R_CANNOT_SET_PARAMETERS 198
#define EVP_R_NO_KEYMGMT_AVAILABLE 199
#define EVP_R_BAD_ALGORITHM_NAME 200
#define EVP_R_CONFLICTING_ALGORITHM_NAME 201
#define EVP_R_OUTPUT_WOULD_OVERFLOW 202
#define EVP_R_INACCESSIBLE_KEY 203
#define EVP_R_INACCESSIBLE_DOMAIN_PARAMETERS 204
#define EVP_R_KEYMGMT_EXPORT_FAILURE 205
#define EVP_R_NO_IMPORT_FUNCTION 206
#define EVP_R_UNKNOWN_KEY_TYPE 207
#define EVP_R_NULL_MAC_PKEY_CTX 208
#define EVP_R_SET_DEFAULT_PROPERTY_FAILURE 209
#define EVP_R_DEFAULT_QUERY_PARSE_ERROR 210
#define EVP_R_UNABLE_TO_LOCK_CONTEXT 211
#define EVP_R_UNABLE_TO_ENABLE_LOCKING 212
#define EVP_R_LOCKING_NOT_SUPPORTED 213
#define EVP_R_GENERATE_ERROR 214
#define EVP_R_UNABLE_TO_GET_MAXIMUM_REQUEST_SIZE 215
#define EVP_R_UNABLE_TO_GET_RANDOM_STRENGTH 216
#define EVP_R_UNABLE_TO_SET_CALLBACKS 217
#define EVP_R_INVALID_NULL_ALGORITHM 218
#define EVP_R_EXPECTING_AN_ECX_KEY 219
#define EVP_R_INVALID_SEED_LENGTH 220
#define EVP_R_INVALID_LENGTH 221
#define EVP_R_INVALID_VALUE 222
#define EVP_R_INVALID_SECRET_LENGTH 223
#define EVP_R_UNSUPPORTED_KEY_TYPE 224
#define EVP_R_CACHE_CONSTANTS_FAILED 225
#define EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_SIGNATURE_TYPE 226
#define EVP_R_SETTING_XOF_FAILED 227
#define EVP_R_SIGNATURE_TYPE_AND_KEY_TYPE_INCOMPATIBLE 228
#define EVP_R_GETTING_ALGORITHMIDENTIFIER_NOT_SUPPORTED 229
#define EVP_R_PIPELINE_NOT_SUPPORTED 230
/* The highest reason in use. A new one must not repeat an existing value and has to stay below the
   flag bits at 0x40000. */
#define EVP_R_TOO_MANY_PIPES 231

/* Functions of legacy digest records. */
typedef int (*EVP_MD_init_fn)(EVP_MD_CTX *ctx);
typedef int (*EVP_MD_update_fn)(EVP_MD_CTX *ctx, const void *data, size_t count);
/* Receives no buffer size, so the function has to rely on the record's result size for how much it
   may write to md. */
typedef int (*EVP_MD_final_fn)(EVP_MD_CTX *ctx, unsigned char *md);
/* The destination comes first, as in EVP_MD_CTX_copy_ex. */
typedef int (*EVP_MD_copy_fn)(EVP_MD_CTX *to, const EVP_MD_CTX *from);
typedef int (*EVP_MD_cleanup_fn)(EVP_MD_CTX *ctx);
typedef int (*EVP_MD_ctrl_fn)(EVP_MD_CTX *ctx, int cmd, int p1, void *p2);

/* Functions of legacy cipher records. */
typedef int (*EVP_CIPHER_init_fn)(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, int enc);
/* Has no output length parameter, unlike EVP_CipherUpdate, so the return value is the one direct
   channel back to the caller. */
typedef int (*EVP_CIPHER_do_cipher_fn)(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in,
                                       size_t inl);
typedef int (*EVP_CIPHER_cleanup_fn)(EVP_CIPHER_CTX *ctx);
/* One type serves both for storing and for reading ASN.1 parameters, so the compiler does not
   notice when the two functions are swapped while a record is built. */
typedef int (*EVP_CIPHER_asn1_fn)(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type);
/* What arg and ptr mean depends on type; an implementation must look at type before it touches
   ptr. */
typedef int (*EVP_CIPHER_ctrl_fn)(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr);

/* Callbacks of the walks. */
typedef void (*EVP_MD_provided_fn)(EVP_MD *md, void *arg);
typedef void (*EVP_CIPHER_provided_fn)(EVP_CIPHER *cipher, void *arg);
/* The walk callbacks return nothing, so they cannot ask a walk to stop early; pass results and any
   "already found" state through the data pointer. */
typedef void (*EVP_names_fn)(const char *name, void *data);
typedef void (*EVP_MD_do_all_fn)(const EVP_MD *md, const char *from, const char *to, void *arg);
typedef void (*EVP_CIPHER_do_all_fn)(const EVP_CIPHER *cipher, const char *from, const char *to, void *arg);

/* ---- the default property query of a library context ---- */
int EVP_set_default_properties(VNR_LIB_CTX *libctx, const char *propq);
/* Acts on the default query of the whole library context, so it concerns other users of that
   context too, not one fetch. */
int EVP_default_properties_enable_fips(VNR_LIB_CTX *libctx, int enable);
int EVP_default_properties_is_fips_enabled(VNR_LIB_CTX *libctx);
/* By the get1 convention the caller receives a string of its own and has to release it; the result
   is accordingly not const. */
char *EVP_get1_default_properties(VNR_LIB_CTX *libctx);

/* ---- digest records ---- */
EVP_MD *EVP_MD_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties);
void EVP_MD_do_all_provided(VNR_LIB_CTX *libctx, EVP_MD_provided_fn fn, void *arg);
/* Each successful call has to be balanced by one EVP_MD_free, in addition to the one owed for the
   fetch. */
int EVP_MD_up_ref(EVP_MD *md);
void EVP_MD_free(EVP_MD *md);
/* The array is not const because the answers are written through it; the set_params functions take
   a const array. */
int EVP_MD_get_params(const EVP_MD *digest, VNR_PARAM params[]);
const VNR_PARAM *EVP_MD_gettable_params(const EVP_MD *digest);
/* Asks about the parameters of contexts by way of a record, so no context is needed;
   EVP_MD_CTX_gettable_params starts from a context instead. */
const VNR_PARAM *EVP_MD_gettable_ctx_params(const EVP_MD *md);
const VNR_PARAM *EVP_MD_settable_ctx_params(const EVP_MD *md);

int EVP_MD_get_type(const EVP_MD *md);
int EVP_MD_get_pkey_type(const EVP_MD *md);
/* The result is a signed int. Check it before using it as a length, since a negative value
   converted to size_t becomes huge. */
int EVP_MD_get_size(const EVP_MD *md);
int EVP_MD_get_block_size(const EVP_MD *md);
/* The flags defined above fit in 32 bits, so they survive on platforms where unsigned long is 32
   bits wide. */
unsigned long EVP_MD_get_flags(const EVP_MD *md);
int EVP_MD_xof(const EVP_MD *md);
const char *EVP_MD_get0_name(const EVP_MD *md);
const char *EVP_MD_get0_description(const EVP_MD *md);
const VNR_PROVIDER *EVP_MD_get0_provider(const EVP_MD *md);
/* Preferable to comparing the text from EVP_MD_get0_name, because a record can have several names,
   as EVP_MD_names_do_all shows. */
int EVP_MD_is_a(const EVP_MD *md, const char *name);
int EVP_MD_names_do_all(const EVP_MD *md, EVP_names_fn fn, void *data);

/* ---- digest contexts ---- */
EVP_MD_CTX *EVP_MD_CTX_new(void);
/* Keeps the context object for further use, whereas EVP_MD_CTX_free ends its life. */
int EVP_MD_CTX_reset(EVP_MD_CTX *ctx);
void EVP_MD_CTX_free(EVP_MD_CTX *ctx);
int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl);
/* Takes parameters in the place where EVP_DigestInit_ex takes an engine, so a null third argument
   fits both but stands for different things. */
int EVP_DigestInit_ex2(EVP_MD_CTX *ctx, const EVP_MD *type, const VNR_PARAM params[]);
int EVP_DigestInit(EVP_MD_CTX *ctx, const EVP_MD *type);
/* Input can be split freely: adding "ab" and then "c" gives the same digest as adding "abc" once. */
int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *data, size_t count);
/* The size of md is not passed in, so the caller must provide enough room beforehand; size is an
   output. */
int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size);
int EVP_DigestFinal(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size);
/* Here the caller chooses the output length, so len has to match the room at md. */
int EVP_DigestFinalXOF(EVP_MD_CTX *ctx, unsigned char *md, size_t len);
int EVP_DigestSqueeze(EVP_MD_CTX *ctx, unsigned char *out, size_t outlen);
int EVP_Digest(const void *data, size_t count, unsigned char *md, unsigned int *size, const EVP_MD *type,
               ENGINE *impl);
/* Reports the length through a size_t pointer where EVP_Digest uses unsigned int. Do not cast
   between the two: with an 8-byte size_t the store would run past a 4-byte variable. */
int EVP_Q_digest(VNR_LIB_CTX *libctx, const char *name, const char *propq, const void *data, size_t datalen,
                 unsigned char *md, size_t *mdlen);
/* The destination is the first argument. If both contexts are non-const, swapped arguments still
   compile and overwrite the wrong one. */
int EVP_MD_CTX_copy_ex(EVP_MD_CTX *out, const EVP_MD_CTX *in);
int EVP_MD_CTX_copy(EVP_MD_CTX *out, const EVP_MD_CTX *in);
/* Returns a new context, which the caller releases with EVP_MD_CTX_free. */
EVP_MD_CTX *EVP_MD_CTX_dup(const EVP_MD_CTX *in);
int EVP_MD_CTX_ctrl(EVP_MD_CTX *ctx, int cmd, int p1, void *p2);
int EVP_MD_CTX_set_params(EVP_MD_CTX *ctx, const VNR_PARAM params[]);
int EVP_MD_CTX_get_params(EVP_MD_CTX *ctx, VNR_PARAM params[]);
const VNR_PARAM *EVP_MD_CTX_settable_params(EVP_MD_CTX *ctx);
const VNR_PARAM *EVP_MD_CTX_gettable_params(EVP_MD_CTX *ctx);

/* The record is borrowed from the context and must not be freed by the caller; the const result
   makes the compiler object to passing it to EVP_MD_free. */
const EVP_MD *EVP_MD_CTX_get0_md(const EVP_MD_CTX *ctx);
const EVP_MD *EVP_MD_CTX_md(const EVP_MD_CTX *ctx);
/* Unlike the get0 form it hands over a reference, so the caller owes an EVP_MD_free. */
EVP_MD *EVP_MD_CTX_get1_md(EVP_MD_CTX *ctx);
EVP_PKEY_CTX *EVP_MD_CTX_get_pkey_ctx(const EVP_MD_CTX *ctx);
void EVP_MD_CTX_set_pkey_ctx(EVP_MD_CTX *ctx, EVP_PKEY_CTX *pctx);
int EVP_MD_CTX_test_flags(const EVP_MD_CTX *ctx, int flags);
/* The argument can combine several EVP_MD_CTX_FLAG_ bits, for example 0x0001 | 0x0100 = 0x0101. */
void EVP_MD_CTX_set_flags(EVP_MD_CTX *ctx, int flags);
void EVP_MD_CTX_clear_flags(EVP_MD_CTX *ctx, int flags);
void *EVP_MD_CTX_get0_md_data(const EVP_MD_CTX *ctx);
EVP_MD_update_fn EVP_MD_CTX_update_fn(EVP_MD_CTX *ctx);
/* Replaces the update function of one context; changing it for a method-built record is the job of
   EVP_MD_meth_set_update. */
void EVP_MD_CTX_set_update_fn(EVP_MD_CTX *ctx, EVP_MD_update_fn update);
int EVP_MD_CTX_get_size_ex(const EVP_MD_CTX *ctx);

/* ---- method-built digest records ---- */
EVP_MD *EVP_MD_meth_new(int md_type, int pkey_type);
EVP_MD *EVP_MD_meth_dup(const EVP_MD *md);
/* The counterpart of EVP_MD_meth_new and EVP_MD_meth_dup; fetched records go to EVP_MD_free. */
void EVP_MD_meth_free(EVP_MD *md);
int EVP_MD_meth_set_input_blocksize(EVP_MD *md, int blocksize);
/* Must agree with what the final function writes, because that function is given no length. */
int EVP_MD_meth_set_result_size(EVP_MD *md, int resultsize);
int EVP_MD_meth_set_app_datasize(EVP_MD *md, int datasize);
int EVP_MD_meth_set_flags(EVP_MD *md, unsigned long flags);
int EVP_MD_meth_set_init(EVP_MD *md, EVP_MD_init_fn init);
int EVP_MD_meth_set_update(EVP_MD *md, EVP_MD_update_fn update);
int EVP_MD_meth_set_final(EVP_MD *md, EVP_MD_final_fn final);
int EVP_MD_meth_set_copy(EVP_MD *md, EVP_MD_copy_fn copy);
int EVP_MD_meth_set_cleanup(EVP_MD *md, EVP_MD_cleanup_fn cleanup);
int EVP_MD_meth_set_ctrl(EVP_MD *md, EVP_MD_ctrl_fn ctrl);
int EVP_MD_meth_get_input_blocksize(const EVP_MD *md);
/* The meth getters mirror the setters above one for one, so a new setter needs a matching getter
   here. */
int EVP_MD_meth_get_result_size(const EVP_MD *md);
int EVP_MD_meth_get_app_datasize(const EVP_MD *md);
unsigned long EVP_MD_meth_get_flags(const EVP_MD *md);
EVP_MD_init_fn EVP_MD_meth_get_init(const EVP_MD *md);
EVP_MD_update_fn EVP_MD_meth_get_update(const EVP_MD *md);
EVP_MD_final_fn EVP_MD_meth_get_final(const EVP_MD *md);
EVP_MD_copy_fn EVP_MD_meth_get_copy(const EVP_MD *md);
EVP_MD_cleanup_fn EVP_MD_meth_get_cleanup(const EVP_MD *md);
EVP_MD_ctrl_fn EVP_MD_meth_get_ctrl(const EVP_MD *md);

/* ---- cipher records ---- */
EVP_CIPHER *EVP_CIPHER_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties);
/* The callback receives a non-const record, unlike that of EVP_CIPHER_do_all, which walks the
   legacy name table. */
void EVP_CIPHER_do_all_provided(VNR_LIB_CTX *libctx, EVP_CIPHER_provided_fn fn, void *arg);
int EVP_CIPHER_up_ref(EVP_CIPHER *cipher);
void EVP_CIPHER_free(EVP_CIPHER *cipher);
int EVP_CIPHER_get_params(EVP_CIPHER *cipher, VNR_PARAM params[]);
const VNR_PARAM *EVP_CIPHER_gettable_params(const EVP_CIPHER *cipher);
const VNR_PARAM *EVP_CIPHER_gettable_ctx_params(const EVP_CIPHER *cipher);
const VNR_PARAM *EVP_CIPHER_settable_ctx_params(const EVP_CIPHER *cipher);

int EVP_CIPHER_get_nid(const EVP_CIPHER *cipher);
int EVP_CIPHER_get_type(const EVP_CIPHER *cipher);
int EVP_CIPHER_get_block_size(const EVP_CIPHER *cipher);
int EVP_CIPHER_get_key_length(const EVP_CIPHER *cipher);
int EVP_CIPHER_get_iv_length(const EVP_CIPHER *cipher);
/* Returns the word in which mode and flags are combined; use EVP_CIPH_MODE to separate the mode. */
unsigned long EVP_CIPHER_get_flags(const EVP_CIPHER *cipher);
/* Compare the result with one of the mode constants using ==, for example 0x10001 for XTS. */
unsigned long EVP_CIPHER_get_mode(const EVP_CIPHER *cipher);
int EVP_CIPHER_impl_ctx_size(const EVP_CIPHER *cipher);
const char *EVP_CIPHER_get0_name(const EVP_CIPHER *cipher);
const char *EVP_CIPHER_get0_description(const EVP_CIPHER *cipher);
const VNR_PROVIDER *EVP_CIPHER_get0_provider(const EVP_CIPHER *cipher);
int EVP_CIPHER_is_a(const EVP_CIPHER *cipher, const char *name);
int EVP_CIPHER_names_do_all(const EVP_CIPHER *cipher, EVP_names_fn fn, void *data);
/* Asked per direction through enc, so an answer for encryption says nothing about decryption. */
int EVP_CIPHER_can_pipeline(const EVP_CIPHER *cipher, int enc);

/* ---- cipher contexts ---- */
EVP_CIPHER_CTX *EVP_CIPHER_CTX_new(void);
int EVP_CIPHER_CTX_reset(EVP_CIPHER_CTX *ctx);
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *ctx);
int EVP_CIPHER_CTX_copy(EVP_CIPHER_CTX *out, const EVP_CIPHER_CTX *in);
EVP_CIPHER_CTX *EVP_CIPHER_CTX_dup(const EVP_CIPHER_CTX *in);

int EVP_CipherInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                      const unsigned char *iv, int enc);
/* The key is the third argument here but the fourth in EVP_CipherInit_ex, where the engine comes
   third. When moving a call from one form to the other, drop the engine argument and add params at
   the end. */
int EVP_CipherInit_ex2(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                       const unsigned char *iv, int enc, const VNR_PARAM params[]);
/* The Encrypt and Decrypt forms have the direction in their name and so lack the enc argument of
   the Cipher forms. */
int EVP_EncryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv);
int EVP_DecryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv);
int EVP_EncryptInit_ex2(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                        const unsigned char *iv, const VNR_PARAM params[]);
int EVP_DecryptInit_ex2(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                        const unsigned char *iv, const VNR_PARAM params[]);
int EVP_CipherInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                   const unsigned char *iv, int enc);
int EVP_EncryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                    const unsigned char *iv);
int EVP_DecryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                    const unsigned char *iv);
/* No capacity is passed for out, and a block cipher can return more than it is given: with 16-byte
   blocks and 15 bytes pending, 17 new bytes complete two blocks and 32 bytes come out. inl is an
   int, so input of 2 GiB or more has to be split. */
int EVP_EncryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl);
int EVP_DecryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl);
int EVP_CipherUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl);
/* With padding on, out needs room for one more block: a 16-byte message under a 16-byte block
   cipher gains a whole padding block and becomes 32 bytes. */
int EVP_EncryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
/* Check the result before using the plaintext. Wrong padding, or a wrong tag in an AEAD mode, can
   come to light only here, after earlier updates have already delivered output. */
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
int EVP_EncryptFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
int EVP_DecryptFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
int EVP_CipherFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
int EVP_CipherFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl);
/* Has neither an output length nor a final step in its signature, and takes the input length as
   unsigned int, unlike the Update functions. */
int EVP_Cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, unsigned int inl);
int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX *ctx, int pad);
int EVP_CIPHER_CTX_set_key_length(EVP_CIPHER_CTX *ctx, int keylen);
/* The size of key is not passed, so the caller must provide at least the context's key length. */
int EVP_CIPHER_CTX_rand_key(EVP_CIPHER_CTX *ctx, unsigned char *key);

/* The type behind ptr depends on the control; a multi-block control, for instance, takes an
   EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM. */
int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr);
int EVP_CIPHER_CTX_set_params(EVP_CIPHER_CTX *ctx, const VNR_PARAM params[]);
int EVP_CIPHER_CTX_get_params(EVP_CIPHER_CTX *ctx, VNR_PARAM params[]);
const VNR_PARAM *EVP_CIPHER_CTX_settable_params(EVP_CIPHER_CTX *ctx);
const VNR_PARAM *EVP_CIPHER_CTX_gettable_params(EVP_CIPHER_CTX *ctx);

/* iv is an array with one pointer per pipe, while ivlen and the single key are shared by all the
   pipes. */
int EVP_CipherPipelineEncryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                                  size_t keylen, size_t numpipes, const unsigned char **iv, size_t ivlen);
int EVP_CipherPipelineDecryptInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const unsigned char *key,
                                  size_t keylen, size_t numpipes, const unsigned char **iv, size_t ivlen);
/* The arrays hold one element per pipe, yet no count is passed: it is the numpipes given at init,
   and shorter arrays would be read past their end. Unlike EVP_CipherUpdate, this call is told the
   output room, in outsize. */
int EVP_CipherPipelineUpdate(EVP_CIPHER_CTX *ctx, unsigned char **out, size_t *outl, const size_t *outsize,
                             const unsigned char **in, const size_t *inl);
int EVP_CipherPipelineFinal(EVP_CIPHER_CTX *ctx, unsigned char **out, size_t *outl, const size_t *outsize);

const EVP_CIPHER *EVP_CIPHER_CTX_get0_cipher(const EVP_CIPHER_CTX *ctx);
const EVP_CIPHER *EVP_CIPHER_CTX_cipher(const EVP_CIPHER_CTX *ctx);
/* Hands over a reference that the caller releases with EVP_CIPHER_free; the two functions above
   only lend the record. */
EVP_CIPHER *EVP_CIPHER_CTX_get1_cipher(EVP_CIPHER_CTX *ctx);
int EVP_CIPHER_CTX_is_encrypting(const EVP_CIPHER_CTX *ctx);
int EVP_CIPHER_CTX_get_nid(const EVP_CIPHER_CTX *ctx);
int EVP_CIPHER_CTX_get_block_size(const EVP_CIPHER_CTX *ctx);
int EVP_CIPHER_CTX_get_key_length(const EVP_CIPHER_CTX *ctx);
int EVP_CIPHER_CTX_get_iv_length(const EVP_CIPHER_CTX *ctx);
int EVP_CIPHER_CTX_get_tag_length(const EVP_CIPHER_CTX *ctx);
void *EVP_CIPHER_CTX_get_app_data(const EVP_CIPHER_CTX *ctx);
void EVP_CIPHER_CTX_set_app_data(EVP_CIPHER_CTX *ctx, void *data);
/* Separate from the application data above: this pointer belongs to the cipher implementation, so
   callers should keep their own state in the app data. */
void *EVP_CIPHER_CTX_get_cipher_data(const EVP_CIPHER_CTX *ctx);
void *EVP_CIPHER_CTX_set_cipher_data(EVP_CIPHER_CTX *ctx, void *cipher_data);
unsigned char *EVP_CIPHER_CTX_buf_noconst(EVP_CIPHER_CTX *ctx);
int EVP_CIPHER_CTX_get_num(const EVP_CIPHER_CTX *ctx);
int EVP_CIPHER_CTX_set_num(EVP_CIPHER_CTX *ctx, int num);
const unsigned char *EVP_CIPHER_CTX_original_iv(const EVP_CIPHER_CTX *ctx);
const unsigned char *EVP_CIPHER_CTX_iv(const EVP_CIPHER_CTX *ctx);
/* Gives write access to the IV held in the context, so a change through this pointer affects the
   data processed next. */
unsigned char *EVP_CIPHER_CTX_iv_noconst(EVP_CIPHER_CTX *ctx);
/* Copies into a buffer of the caller whose size is len, so the result does not depend on the
   lifetime of the context, unlike a pointer from EVP_CIPHER_CTX_iv. */
int EVP_CIPHER_CTX_get_updated_iv(EVP_CIPHER_CTX *ctx, void *buf, size_t len);
int EVP_CIPHER_CTX_get_original_iv(EVP_CIPHER_CTX *ctx, void *buf, size_t len);
int EVP_CIPHER_CTX_test_flags(const EVP_CIPHER_CTX *ctx, int flags);
/* Meant for the context flags, such as EVP_CIPHER_CTX_FLAG_WRAP_ALLOW, not for the flags of the
   cipher record. */
void EVP_CIPHER_CTX_set_flags(EVP_CIPHER_CTX *ctx, int flags);
void EVP_CIPHER_CTX_clear_flags(EVP_CIPHER_CTX *ctx, int flags);

/* ---- method-built cipher records ---- */
EVP_CIPHER *EVP_CIPHER_meth_new(int cipher_type, int block_size, int key_len);
EVP_CIPHER *EVP_CIPHER_meth_dup(const EVP_CIPHER *cipher);
void EVP_CIPHER_meth_free(EVP_CIPHER *cipher);
int EVP_CIPHER_meth_set_iv_length(EVP_CIPHER *cipher, int iv_len);
/* Mode and flags go in as one word. GCM with a custom IV and the AEAD flag is 0x6 | 0x10 |
   0x200000 = 0x200016, which masks back to mode 6. */
int EVP_CIPHER_meth_set_flags(EVP_CIPHER *cipher, unsigned long flags);
int EVP_CIPHER_meth_set_impl_ctx_size(EVP_CIPHER *cipher, int ctx_size);
int EVP_CIPHER_meth_set_init(EVP_CIPHER *cipher, EVP_CIPHER_init_fn init);
int EVP_CIPHER_meth_set_do_cipher(EVP_CIPHER *cipher, EVP_CIPHER_do_cipher_fn do_cipher);
int EVP_CIPHER_meth_set_cleanup(EVP_CIPHER *cipher, EVP_CIPHER_cleanup_fn cleanup);
int EVP_CIPHER_meth_set_set_asn1_params(EVP_CIPHER *cipher, EVP_CIPHER_asn1_fn set_asn1_parameters);
/* Has the same function type as the setter above, so check that the reading function goes here and
   the storing one there. */
int EVP_CIPHER_meth_set_get_asn1_params(EVP_CIPHER *cipher, EVP_CIPHER_asn1_fn get_asn1_parameters);
int EVP_CIPHER_meth_set_ctrl(EVP_CIPHER *cipher, EVP_CIPHER_ctrl_fn ctrl);
EVP_CIPHER_init_fn EVP_CIPHER_meth_get_init(const EVP_CIPHER *cipher);
EVP_CIPHER_do_cipher_fn EVP_CIPHER_meth_get_do_cipher(const EVP_CIPHER *cipher);
EVP_CIPHER_cleanup_fn EVP_CIPHER_meth_get_cleanup(const EVP_CIPHER *cipher);
EVP_CIPHER_asn1_fn EVP_CIPHER_meth_get_set_asn1_params(const EVP_CIPHER *cipher);
EVP_CIPHER_asn1_fn EVP_CIPHER_meth_get_get_asn1_params(const EVP_CIPHER *cipher);
EVP_CIPHER_ctrl_fn EVP_CIPHER_meth_get_ctrl(const EVP_CIPHER *cipher);

/* ---- cipher parameters as ASN.1 values and algorithm identifiers ---- */
int EVP_CIPHER_param_to_asn1(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type);
/* The reverse direction of EVP_CIPHER_param_to_asn1: the ASN.1 value is the source and the context
   is changed. */
int EVP_CIPHER_asn1_to_param(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type);
int EVP_CIPHER_set_asn1_iv(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type);
int EVP_CIPHER_get_asn1_iv(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type);
int EVP_CIPHER_CTX_set_algor_params(EVP_CIPHER_CTX *ctx, const X509_ALGOR *alg);
/* Fills an identifier that the caller already has, while EVP_CIPHER_CTX_get_algor delivers one
   through a pointer to a pointer. */
int EVP_CIPHER_CTX_get_algor_params(EVP_CIPHER_CTX *ctx, X509_ALGOR *alg);
int EVP_CIPHER_CTX_get_algor(EVP_CIPHER_CTX *ctx, X509_ALGOR **alg);
int EVP_PKEY_CTX_set_algor_params(EVP_PKEY_CTX *ctx, const X509_ALGOR *alg);
int EVP_PKEY_CTX_get_algor_params(EVP_PKEY_CTX *ctx, X509_ALGOR *alg);
int EVP_PKEY_CTX_get_algor(EVP_PKEY_CTX *ctx, X509_ALGOR **alg);
int EVP_PKEY_CTX_set_group_name(EVP_PKEY_CTX *ctx, const char *name);
/* namelen is the room at name, which has to include the terminating null. */
int EVP_PKEY_CTX_get_group_name(EVP_PKEY_CTX *ctx, char *name, size_t namelen);
/* Which further arguments are read depends on type, and the compiler cannot check them.
   EVP_PKEY_keygen_by_name avoids this by taking the curve as an ordinary parameter. */
EVP_PKEY *EVP_PKEY_Q_keygen(VNR_LIB_CTX *libctx, const char *propq, const char *type, ...);
EVP_PKEY *EVP_PKEY_Q_vkeygen(VNR_LIB_CTX *libctx, const char *propq, const char *type, va_list args);
/* A new key of the named type generated with its defaults (for "EC" on the
 * named curve), or null. */
EVP_PKEY *EVP_PKEY_keygen_by_name(VNR_LIB_CTX *libctx, const char *propq, const char *type, const char *curve);

/* A different function from ERR_load_EVP_texts in the error text header, despite the similar name. */
int ERR_load_EVP_strings(void);

/* ---- the name table of the legacy records ---- */
int EVP_add_cipher(const EVP_CIPHER *cipher);
int EVP_add_digest(const EVP_MD *digest);
/* The _ex lookups name a library context; the plain forms below have no parameter for one. */
const EVP_CIPHER *EVP_get_cipherbyname_ex(VNR_LIB_CTX *libctx, const char *name);
const EVP_MD *EVP_get_digestbyname_ex(VNR_LIB_CTX *libctx, const char *name);
const EVP_CIPHER *EVP_get_cipherbyname(const char *name);
const EVP_MD *EVP_get_digestbyname(const char *name);
void EVP_CIPHER_do_all(EVP_CIPHER_do_all_fn fn, void *arg);
/* Use the sorted walk where the order of the names matters, for example in printed lists. */
void EVP_CIPHER_do_all_sorted(EVP_CIPHER_do_all_fn fn, void *arg);
void EVP_MD_do_all(EVP_MD_do_all_fn fn, void *arg);
void EVP_MD_do_all_sorted(EVP_MD_do_all_fn fn, void *arg);

#ifdef __cplusplus
}
#endif

#include "dravik/evp_records.h"
#include "dravik/evp_mac.h"

#endif
