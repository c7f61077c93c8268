/* Random bytes: the generators of each library context (a seed source, a
 * shared primary generator and every task's public and private generators),
 * seeding, the replaceable legacy random method and the seed file. */
#ifndef DRAVIK_RAND_H
#define DRAVIK_RAND_H

#include <stddef.h>

#include "dravik/core.h"
#include "dravik/engine.h"
#include "dravik/evp_rand.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The legacy random method: six functions in this order. */
struct rand_meth_st {
    /* The counts in this table are int, while RAND_bytes_ex takes a size_t, so a request above
       INT_MAX does not fit one call of the bytes slot. */
    int (*seed)(const void *buf, int num);
    int (*bytes)(unsigned char *buf, int num);
    void (*cleanup)(void);
    /* Length and claimed randomness are separate arguments, so a long but predictable buffer can
       be added with a low estimate. */
    int (*add)(const void *buf, int num, double randomness);
    int (*pseudorand)(unsigned char *buf, int num);
    int (*status)(void);
};

int RAND_bytes_ex(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength);
/* Meant for bytes that must stay secret, such as keys: output seen by others, such as nonces, then
   comes from a different generator. */
int RAND_priv_bytes_ex(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength);
int RAND_bytes(unsigned char *buf, int num);
int RAND_priv_bytes(unsigned char *buf, int num);
int RAND_pseudo_bytes(unsigned char *buf, int num);

EVP_RAND_CTX *RAND_get0_primary(VNR_LIB_CTX *ctx);
/* The generator belongs to the calling task, so another task making this call gets a different
   one. */
EVP_RAND_CTX *RAND_get0_public(VNR_LIB_CTX *ctx);
EVP_RAND_CTX *RAND_get0_private(VNR_LIB_CTX *ctx);
/* By the set0 convention the generator passes to the library on success, and the caller must not
   free it afterwards. */
int RAND_set0_public(VNR_LIB_CTX *ctx, EVP_RAND_CTX *rand);
int RAND_set0_private(VNR_LIB_CTX *ctx, EVP_RAND_CTX *rand);
/* Which of cipher and digest matters depends on the generator type: a CTR generator is built on a
   cipher, a hash or HMAC generator on a digest. */
int RAND_set_DRBG_type(VNR_LIB_CTX *ctx, const char *drbg, const char *propq, const char *cipher,
                       const char *digest);
int RAND_set_seed_source_type(VNR_LIB_CTX *ctx, const char *seed, const char *propq);
int RAND_set1_random_provider(VNR_LIB_CTX *ctx, VNR_PROVIDER *prov);

/* Neither this nor RAND_add returns a result, so ask RAND_status whether the generator is seeded. */
void RAND_seed(const void *buf, int num);
void RAND_add(const void *buf, int num, double randomness);
int RAND_poll(void);
int RAND_status(void);
void RAND_keep_random_devices_open(int keep);

const RAND_METHOD *RAND_get_rand_method(void);
/* There is no library context argument: the replacement is not tied to one context. */
int RAND_set_rand_method(const RAND_METHOD *meth);
int RAND_set_rand_engine(ENGINE *engine);
const RAND_METHOD *RAND_builtin_method(void);

const char *RAND_file_name(char *buf, size_t size);
int RAND_load_file(const char *file, long max_bytes);
/* A seed file written in one run and loaded in the next carries randomness across a restart. */
int RAND_write_file(const char *file);

/* Reasons of the random-number library (36). */
#define RAND_R_PRNG_NOT_SEEDED 100
/* The reasons run without a gap from 100 to 144, so the next free number is 145; renumbering would
   break callers already compiled against these values. */
#define RAND_R_FUNC_NOT_IMPLEMENTED 101
#define RAND_R_ADDITIONAL_INPUT_TOO_LONG 102
#define RAND_R_ALREADY_INSTANTIATED 103
#define RAND_R_DRBG_NOT_INITIALISED 104
#define RAND_R_ARGUMENT_OUT_OF_RANGE 105
#define RAND_R_ENTROPY_INPUT_TOO_LONG 106
#define RAND_R_ERROR_INITIALISING_DRBG 107
#define RAND_R_ERROR_INSTANTIATING_DRBG 108
#define RAND_R_ERROR_RETRIEVING_ADDITIONAL_INPUT 109
#define RAND_R_ERROR_RETRIEVING_ENTROPY 110
#define RAND_R_ERROR_RETRIEVING_NONCE 111
#define RAND_R_GENERATE_ERROR 112
#define RAND_R_INTERNAL_ERROR 113
#define RAND_R_IN_ERROR_STATE 114
#define RAND_R_NOT_INSTANTIATED 115
#define RAND_R_PERSONALISATION_STRING_TOO_LONG 116
/* A DRBG limits the size of a single generate request, so longer output has to be drawn in several
   requests. */
#define RAND_R_REQUEST_TOO_LARGE_FOR_DRBG 117
#define RAND_R_RESEED_ERROR 118
#define RAND_R_SELFTEST_FAILURE 119
#define RAND_R_UNSUPPORTED_DRBG_TYPE 120
#define RAND_R_CANNOT_OPEN_FILE 121
#define RAND_R_NOT_A_REGULAR_FILE 122
#define RAND_R_ERROR_WRITING_FILE 123
#define RAND_R_ENTROPY_OUT_OF_RANGE 124
#define RAND_R_RANDOM_POOL_OVERFLOW 125
#define RAND_R_FAILED_TO_CREATE_LOCK 126
#define RAND_R_ERROR_ENTROPY_POOL_WAS_IGNORED 127
#define RAND_R_NO_DRBG_IMPLEMENTATION_SELECTED 128
#define RAND_R_DRBG_ALREADY_INITIALIZED 129
#define RAND_R_PARENT_LOCKING_NOT_ENABLED 130
/* A generator seeded from a parent can be no stronger than that parent: 256-bit strength cannot be
   drawn from a 128-bit one. */
#define RAND_R_PARENT_STRENGTH_TOO_WEAK 131
#define RAND_R_UNSUPPORTED_DRBG_FLAGS 132
#define RAND_R_PREDICTION_RESISTANCE_NOT_SUPPORTED 133
#define RAND_R_RANDOM_POOL_UNDERFLOW 134
#define RAND_R_TOO_LITTLE_NONCE_REQUESTED 135
#define RAND_R_TOO_MUCH_NONCE_REQUESTED 136
#define RAND_R_INVALID_PROPERTY_QUERY 137
#define RAND_R_UNABLE_TO_GET_PARENT_STRENGTH 138
#define RAND_R_INSUFFICIENT_DRBG_STRENGTH 139
#define RAND_R_UNABLE_TO_LOCK_PARENT 140
#define RAND_R_UNABLE_TO_GET_PARENT_RESEED_PROP_COUNTER 141
#define RAND_R_RANDOM_POOL_IS_EMPTY 142
#define RAND_R_UNABLE_TO_CREATE_DRBG 143
#define RAND_R_UNABLE_TO_FETCH_DRBG 144

#ifdef __cplusplus
}
#endif

#endif
