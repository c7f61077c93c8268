/* The per-task error queue: raising, reading, marks, saving and restoring. */
#ifndef DRAVIK_ERR_H
#define DRAVIK_ERR_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Library numbers. */
#define ERR_LIB_NONE 1
/* Library numbers also form the low bits of the ERR_R_*_LIB reasons below, so renumbering one
   changes that reason value as well. */
#define ERR_LIB_SYS 2
#define ERR_LIB_BN 3
#define ERR_LIB_RSA 4
#define ERR_LIB_DH 5
#define ERR_LIB_EVP 6
#define ERR_LIB_BUF 7
#define ERR_LIB_OBJ 8
#define ERR_LIB_PEM 9
#define ERR_LIB_DSA 10
#define ERR_LIB_X509 11
/* Number 12 is unassigned, as are 17 to 19, 21 to 31 and 49, so code must not assume that the
   numbers run without gaps. */
#define ERR_LIB_ASN1 13
#define ERR_LIB_CONF 14
#define ERR_LIB_CRYPTO 15
#define ERR_LIB_EC 16
#define ERR_LIB_SSL 20
#define ERR_LIB_BIO 32
#define ERR_LIB_PKCS7 33
#define ERR_LIB_X509V3 34
#define ERR_LIB_PKCS12 35
#define ERR_LIB_RAND 36
#define ERR_LIB_DSO 37
#define ERR_LIB_ENGINE 38
#define ERR_LIB_OCSP 39
#define ERR_LIB_UI 40
#define ERR_LIB_COMP 41
#define ERR_LIB_ECDSA 42
#define ERR_LIB_ECDH 43
#define ERR_LIB_STORE 44
#define ERR_LIB_FIPS 45
#define ERR_LIB_CMS 46
#define ERR_LIB_TS 47
#define ERR_LIB_HMAC 48
#define ERR_LIB_CT 50
#define ERR_LIB_ASYNC 51
#define ERR_LIB_KDF 52
#define ERR_LIB_SM2 53
#define ERR_LIB_ESS 54
#define ERR_LIB_PROP 55
#define ERR_LIB_CRMF 56
#define ERR_LIB_PROV 57
#define ERR_LIB_CMP 58
#define ERR_LIB_ENCODER 59
#define ERR_LIB_DECODER 60
#define ERR_LIB_HTTP 61

/* Reason flags: part of the reason value. */
#define ERR_REASON_FLAG_FATAL 0x40000
/* The two flags are bits 18 and 19 of the reason, so a plain reason number has to stay below
   0x40000 or it would read as flagged. */
#define ERR_REASON_FLAG_COMMON 0x80000

/* Common reasons, shared by all libraries. */
#define ERR_R_FATAL (ERR_REASON_FLAG_FATAL | ERR_REASON_FLAG_COMMON)
/* Works out as 0x100 | 0xC0000 = 0xC0100. To ask whether a reason is fatal, test
   ERR_REASON_FLAG_FATAL alone: ERR_R_FATAL holds both flags, so masking with it also gives a
   nonzero result for a common reason that is not fatal. */
#define ERR_R_MALLOC_FAILURE (0x100 | ERR_R_FATAL)
#define ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED (0x101 | ERR_R_FATAL)
#define ERR_R_PASSED_NULL_PARAMETER (0x102 | ERR_R_FATAL)
#define ERR_R_INTERNAL_ERROR (0x103 | ERR_R_FATAL)
#define ERR_R_DISABLED (0x104 | ERR_R_FATAL)
#define ERR_R_INIT_FAIL (0x105 | ERR_R_FATAL)
/* Common but not fatal: 0x106 | 0x80000 = 0x80106, with bit 18 clear. Compare a reason with the
   complete constant, flags included, not with 0x106. */
#define ERR_R_PASSED_INVALID_ARGUMENT (0x106 | ERR_REASON_FLAG_COMMON)
#define ERR_R_OPERATION_FAIL (0x107 | ERR_R_FATAL)
#define ERR_R_INVALID_PROVIDER_FUNCTIONS (0x108 | ERR_R_FATAL)
#define ERR_R_INTERRUPTED_OR_CANCELLED (0x109 | ERR_REASON_FLAG_COMMON)
#define ERR_R_NESTED_ASN1_ERROR (0x10A | ERR_REASON_FLAG_COMMON)
#define ERR_R_MISSING_ASN1_EOS (0x10B | ERR_REASON_FLAG_COMMON)
#define ERR_R_UNSUPPORTED (0x10C | ERR_REASON_FLAG_COMMON)
#define ERR_R_FETCH_FAILED (0x10D | ERR_REASON_FLAG_COMMON)
#define ERR_R_INVALID_PROPERTY_DEFINITION (0x10E | ERR_REASON_FLAG_COMMON)
/* A failure inside another library: the low bits are its number. */
#define ERR_R_SYS_LIB (ERR_LIB_SYS | ERR_REASON_FLAG_COMMON)
/* For example 3 | 0x80000 = 0x80003. The named common reasons start at 0x100 and the library
   numbers end at 61, so the two groups cannot collide under the shared flag. */
#define ERR_R_BN_LIB (ERR_LIB_BN | ERR_REASON_FLAG_COMMON)
#define ERR_R_RSA_LIB (ERR_LIB_RSA | ERR_REASON_FLAG_COMMON)
#define ERR_R_DH_LIB (ERR_LIB_DH | ERR_REASON_FLAG_COMMON)
#define ERR_R_EVP_LIB (ERR_LIB_EVP | ERR_REASON_FLAG_COMMON)
#define ERR_R_BUF_LIB (ERR_LIB_BUF | ERR_REASON_FLAG_COMMON)
#define ERR_R_OBJ_LIB (ERR_LIB_OBJ | ERR_REASON_FLAG_COMMON)
#define ERR_R_PEM_LIB (ERR_LIB_PEM | ERR_REASON_FLAG_COMMON)
#define ERR_R_DSA_LIB (ERR_LIB_DSA | ERR_REASON_FLAG_COMMON)
#define ERR_R_X509_LIB (ERR_LIB_X509 | ERR_REASON_FLAG_COMMON)
#define ERR_R_ASN1_LIB (ERR_LIB_ASN1 | ERR_REASON_FLAG_COMMON)
#define ERR_R_CONF_LIB (ERR_LIB_CONF | ERR_REASON_FLAG_COMMON)
#define ERR_R_CRYPTO_LIB (ERR_LIB_CRYPTO | ERR_REASON_FLAG_COMMON)
#define ERR_R_EC_LIB (ERR_LIB_EC | ERR_REASON_FLAG_COMMON)
#define ERR_R_SSL_LIB (ERR_LIB_SSL | ERR_REASON_FLAG_COMMON)
#define ERR_R_BIO_LIB (ERR_LIB_BIO | ERR_REASON_FLAG_COMMON)
#define ERR_R_PKCS7_LIB (ERR_LIB_PKCS7 | ERR_REASON_FLAG_COMMON)
#define ERR_R_X509V3_LIB (ERR_LIB_X509V3 | ERR_REASON_FLAG_COMMON)
#define ERR_R_PKCS12_LIB (ERR_LIB_PKCS12 | ERR_REASON_FLAG_COMMON)
#define ERR_R_RAND_LIB (ERR_LIB_RAND | ERR_REASON_FLAG_COMMON)
#define ERR_R_DSO_LIB (ERR_LIB_DSO | ERR_REASON_FLAG_COMMON)
#define ERR_R_ENGINE_LIB (ERR_LIB_ENGINE | ERR_REASON_FLAG_COMMON)
#define ERR_R_OCSP_LIB (ERR_LIB_OCSP | ERR_REASON_FLAG_COMMON)
#define ERR_R_UI_LIB (ERR_LIB_UI | ERR_REASON_FLAG_COMMON)
#define ERR_R_COMP_LIB (ERR_LIB_COMP | ERR_REASON_FLAG_COMMON)
#define ERR_R_ECDSA_LIB (ERR_LIB_ECDSA | ERR_REASON_FLAG_COMMON)
#define ERR_R_ECDH_LIB (ERR_LIB_ECDH | ERR_REASON_FLAG_COMMON)
#define ERR_R_STORE_LIB (ERR_LIB_STORE | ERR_REASON_FLAG_COMMON)
#define ERR_R_FIPS_LIB (ERR_LIB_FIPS | ERR_REASON_FLAG_COMMON)
#define ERR_R_CMS_LIB (ERR_LIB_CMS | ERR_REASON_FLAG_COMMON)
#define ERR_R_TS_LIB (ERR_LIB_TS | ERR_REASON_FLAG_COMMON)
#define ERR_R_HMAC_LIB (ERR_LIB_HMAC | ERR_REASON_FLAG_COMMON)
#define ERR_R_CT_LIB (ERR_LIB_CT | ERR_REASON_FLAG_COMMON)
#define ERR_R_ASYNC_LIB (ERR_LIB_ASYNC | ERR_REASON_FLAG_COMMON)
#define ERR_R_KDF_LIB (ERR_LIB_KDF | ERR_REASON_FLAG_COMMON)
#define ERR_R_SM2_LIB (ERR_LIB_SM2 | ERR_REASON_FLAG_COMMON)
#define ERR_R_ESS_LIB (ERR_LIB_ESS | ERR_REASON_FLAG_COMMON)
#define ERR_R_PROP_LIB (ERR_LIB_PROP | ERR_REASON_FLAG_COMMON)
#define ERR_R_CRMF_LIB (ERR_LIB_CRMF | ERR_REASON_FLAG_COMMON)
#define ERR_R_PROV_LIB (ERR_LIB_PROV | ERR_REASON_FLAG_COMMON)
#define ERR_R_CMP_LIB (ERR_LIB_CMP | ERR_REASON_FLAG_COMMON)
#define ERR_R_ENCODER_LIB (ERR_LIB_ENCODER | ERR_REASON_FLAG_COMMON)
#define ERR_R_DECODER_LIB (ERR_LIB_DECODER | ERR_REASON_FLAG_COMMON)
/* The highest library number gives 0x3D | 0x80000 = 0x8003D, still well under the 0x100 where the
   named reasons begin. */
#define ERR_R_HTTP_LIB (ERR_LIB_HTTP | ERR_REASON_FLAG_COMMON)

/* Reasons of the common library (library 15). */
#define CRYPTO_R_ILLEGAL_HEX_DIGIT 102
/* These values carry no common flag, so they mean something only together with the library number:
   103 is this reason in library 15 but EVP_R_MISSING_PARAMETERS in library 6. */
#define CRYPTO_R_ODD_NUMBER_OF_DIGITS 103
#define CRYPTO_R_INSUFFICIENT_SECURE_DATA_SPACE 111
#define CRYPTO_R_TOO_MANY_BYTES 113
#define CRYPTO_R_TOO_MANY_RECORDS 114
#define CRYPTO_R_ZERO_LENGTH_NUMBER 115
#define CRYPTO_R_TOO_SMALL_BUFFER 116
#define CRYPTO_R_HEX_STRING_TOO_SHORT 121
#define CRYPTO_R_INVALID_NEGATIVE_VALUE 122
#define CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY 123
#define CRYPTO_R_PARAM_NOT_INTEGER_TYPE 124
#define CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED 125
#define CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION 126
#define CRYPTO_R_INTEGER_OVERFLOW 127
#define CRYPTO_R_NO_SPACE_FOR_TERMINATING_NULL 128
#define CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE 129
#define CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT 130
#define CRYPTO_R_NO_PARAMS_TO_MERGE 131

/* Entry flags and data flags. */
#define ERR_ENTRY_CLEARED 2
/* The data flags are single bits and can be combined, so a text that is both allocated and a
   string has flags 3. ERR_DATA_STRING has the same value as ERR_ENTRY_CLEARED, so entry flags and
   data flags cannot share one word. */
#define ERR_DATA_ALLOCATED 1
#define ERR_DATA_STRING 2

/* The error queue of one task, or a detached record of saved entries. */
typedef struct err_queue_st ERR_QUEUE;

#if defined(__GNUC__)
/* Lets the compiler check arguments against the format. Positions count from 1: f is the format
   parameter and a is the first variable argument. */
#define VNR_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
/* Expands to nothing on other compilers, where a mismatch between format and arguments goes
   undiagnosed. */
#define VNR_PRINTF_FORMAT(f, a)
#endif

/* Raising: three calls in this order. */
void ERR_start_entry(void);
/* Second of the three calls, made between ERR_start_entry and the call that sets the reason. */
void ERR_set_location(const char *file, int line, const char *func);
/* Positions 3 and 4 match fmt and the first variable argument; adding a parameter in front of them
   means changing these numbers too. */
void ERR_set_reason(int lib, int reason, const char *fmt, ...) VNR_PRINTF_FORMAT(3, 4);
/* Takes an argument list the caller has already started. Afterwards the caller should only end
   that list, because its position is indeterminate once a callee has read from it. */
void ERR_vset_reason(int lib, int reason, const char *fmt, va_list args);
/* The older one-call form; the function code is ignored. */
void ERR_put_error(int lib, int func, int reason, const char *file, int line);

/* Data text of the newest entry. */
void ERR_set_data_text(char *text, int flags);
/* Variable arguments carry no number or type, so count has to match what is passed; a larger count
   reads arguments that do not exist. */
void ERR_attach_texts(int count, ...);
void ERR_vattach_texts(int count, va_list args);

/* Getters: the take forms remove the oldest entry, the peek forms read the
 * oldest or the newest.  Returned texts stay owned by the queue. */
uint32_t ERR_take_oldest_code(void);
/* Because the entry is removed, a caller that needs several details must ask for them in one call;
   a second take call reads the next entry. */
uint32_t ERR_take_oldest_code_location(const char **file, int *line);
uint32_t ERR_take_oldest_code_location_data(const char **file, int *line, const char **data, int *flags);
/* The one take form that also reports the function name, as there is no take counterpart of
   ERR_peek_oldest_code_function. */
uint32_t ERR_take_oldest_code_all(const char **file, int *line, const char **func, const char **data,
                                  int *flags);
uint32_t ERR_peek_oldest_code(void);
/* Peeking leaves the entry in place, so a loop that is meant to drain the queue has to use a take
   form. */
uint32_t ERR_peek_oldest_code_location(const char **file, int *line);
uint32_t ERR_peek_oldest_code_location_data(const char **file, int *line, const char **data, int *flags);
uint32_t ERR_peek_oldest_code_function(const char **func);
uint32_t ERR_peek_oldest_code_data(const char **data, int *flags);
uint32_t ERR_peek_oldest_code_all(const char **file, int *line, const char **func, const char **data,
                                  int *flags);
uint32_t ERR_peek_newest_code(void);
/* The newest entry is the one raised last, the oldest the one raised first; the two coincide when
   the queue holds a single entry. */
uint32_t ERR_peek_newest_code_location(const char **file, int *line);
uint32_t ERR_peek_newest_code_location_data(const char **file, int *line, const char **data, int *flags);
uint32_t ERR_peek_newest_code_function(const char **func);
uint32_t ERR_peek_newest_code_data(const char **data, int *flags);
uint32_t ERR_peek_newest_code_all(const char **file, int *line, const char **func, const char **data,
                                  int *flags);

void ERR_clear_queue(void);

/* Marks. */
int ERR_place_mark(void);
int ERR_unwind_to_mark(void);
int ERR_count_since_mark(void);
int ERR_drop_mark(void);
int ERR_drop_newest(void);

/* The calling task's queue, created on first use; NULL when unavailable. */
ERR_QUEUE *ERR_get_queue(void);

/* Detached records. */
ERR_QUEUE *ERR_QUEUE_new(void);
void ERR_QUEUE_free(ERR_QUEUE *queue);
/* The record passed in is the destination; the source is the calling task's queue, which is not a
   parameter. */
void ERR_QUEUE_save(ERR_QUEUE *queue);
void ERR_QUEUE_save_to_mark(ERR_QUEUE *queue);
/* The const parameter means the record is not consumed by restoring, so it still has to be
   released with ERR_QUEUE_free. */
void ERR_QUEUE_restore(const ERR_QUEUE *queue);

#ifdef __cplusplus
}
#endif

#endif
