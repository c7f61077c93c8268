/* Time comparisons and adjustments of certificate and revocation-list times
 * (RFC 5280 4.1.2.5: UTCTime YYMMDDHHMMSSZ, GeneralizedTime
 * YYYYMMDDHHMMSSZ), and the copying of inherited key parameters down a
 * chain (crypto/x509/x509_time.cpp). */
#ifndef DRAVIK_X509_TIME_H
#define DRAVIK_X509_TIME_H

#include "dravik/asn1.h"
#include "dravik/stack.h"

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_VERIFY_PARAM_st X509_VERIFY_PARAM;
typedef struct evp_pkey_st EVP_PKEY;

/* -1 when the time is at or before the reference (null: now), 1 when after,
 * 0 when the time is not a 13-character UTCTime or 15-character
 * GeneralizedTime ending in "Z" or the comparison fails. */
int X509_cmp_time(const ASN1_TIME *s, time_t *cmp_time);
int X509_cmp_current_time(const ASN1_TIME *s);
/* 0 inside [start, end], -1 before the start, 1 after the end (a null bound
 * is open), against the parameters' check time with
 * X509_V_FLAG_USE_CHECK_TIME, always 0 with X509_V_FLAG_NO_CHECK_TIME,
 * else now; a malformed time gives 0. */
int X509_cmp_timeframe(const X509_VERIFY_PARAM *vpm, const ASN1_TIME *start, const ASN1_TIME *end);

/* Sets s (a new time when null) to the reference (null: now) plus the
 * offset; a plain UTCTime or GeneralizedTime keeps its type, any other
 * takes the type its year calls for.  The time set, or null. */
ASN1_TIME *X509_time_adj_ex(ASN1_TIME *s, int offset_day, long offset_sec, time_t *in_tm);
ASN1_TIME *X509_time_adj(ASN1_TIME *s, long offset_sec, time_t *in_tm);
ASN1_TIME *X509_gmtime_adj(ASN1_TIME *s, long offset_sec);

/* Copies the domain parameters of the first key of the chain (of X509)
 * that has them into the keys below it and into pkey: 1, or 0 raised. */
int X509_get_pubkey_parameters(EVP_PKEY *pkey, VELNOR_SK *chain);

#ifdef __cplusplus
}
#endif

#endif
