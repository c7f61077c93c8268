// A time as a count of seconds, for the comparisons that must not allocate
// (the chain and revocation-list checks compare a time on every step).
#pragma once

#include "dravik/asn1.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The instant a UTCTime or GeneralizedTime stands for, in any form
// ASN1_TIME_validate accepts (only the strict RFC 5280 form when the string
// carries ASN1_STR_X509_TIME), as seconds since 1970-01-01 00:00:00 UTC: an
// offset from UTC is applied and a fraction of a second dropped, as
// ASN1_TIME_to_tm does.  1, or 0 for a malformed time.  Allocates nothing.
int vnr_asn1_time_to_seconds(const ASN1_TIME *s, int64_t *out);

#ifdef __cplusplus
}
#endif
