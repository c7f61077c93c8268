// Certificate and revocation-list times against a reference (RFC 5280
// 4.1.2.5): the strict comparison the chain checks use, the validity-window
// test, the setting of a time to a reference plus an offset, and the copying
// of inherited key parameters down a chain.  Variable time: times and keys
// are public.

#include "dravik/x509_time.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509err.h"

#include "internal/asn1_string.h"
#include "internal/asn1_time.h"
#include "internal/err.h"
#include "internal/time.h"
#include "internal/x509_vfy_check.h"
#include "internal/x509_vpm.h"

#include <stdint.h>

namespace {

// ASN1_STRING flag of a time inside a multi-string (CHOICE) value: such a
// time may change its type when it is set.
constexpr uint32_t kStringFlagMstring = 0x40;

constexpr int64_t kSecondsPerDay = 86400;

// The current time in seconds since 1970, 64 bits wide on every leg.
int64_t now_seconds() { return static_cast<int64_t>(vnr_time_now() / 1000000000u); }

// RFC 5280 4.1.2.5.1 and 4.1.2.5.2: YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ, every
// character but the last a digit and the last "Z".
bool strict_form(const ASN1_TIME *s) {
    if (s == nullptr || s->data == nullptr) return false;
    int want;
    if (s->type == V_ASN1_UTCTIME)
        want = 13;
    else if (s->type == V_ASN1_GENERALIZEDTIME)
        want = 15;
    else
        return false;
    if (s->length != want) return false;
    for (int i = 0; i < want - 1; i++)
        if (s->data[i] < '0' || s->data[i] > '9') return false;
    return s->data[want - 1] == 'Z';
}

// The references ASN1_TIME_adj can express, 1900-01-01 00:00:00 to
// 9999-12-31 23:59:59 (its day arithmetic refuses other years): a reference
// outside them fails the comparison.
constexpr int64_t kFirstReference = -2208988800;
constexpr int64_t kLastReference = 253402300799;

}  // namespace

extern "C" {

int vnr_x509_cmp_time64(const ASN1_TIME *s, int64_t ref) {
    if (!strict_form(s)) return 0;
    if (ref < kFirstReference || ref > kLastReference) return 0;
    // Compared as counts of seconds: nothing is allocated on the chain's path.
    int64_t t;
    if (!vnr_asn1_time_to_seconds(s, &t)) return 0;
    // X509_cmp_time is "at or before": 0 is kept for failures.
    return t <= ref ? -1 : 1;
}

int X509_cmp_time(const ASN1_TIME *s, time_t *cmp_time) {
    return vnr_x509_cmp_time64(s, cmp_time != nullptr ? static_cast<int64_t>(*cmp_time) : now_seconds());
}

int X509_cmp_current_time(const ASN1_TIME *s) { return X509_cmp_time(s, nullptr); }

int X509_cmp_timeframe(const X509_VERIFY_PARAM *vpm, const ASN1_TIME *start, const ASN1_TIME *end) {
    const uint32_t flags = vpm != nullptr ? vpm->flags : 0;
    int64_t ref;
    if (flags & X509_V_FLAG_USE_CHECK_TIME)
        ref = vpm->check_time;
    else if (flags & X509_V_FLAG_NO_CHECK_TIME)
        return 0;
    else
        ref = now_seconds();
    if (end != nullptr && vnr_x509_cmp_time64(end, ref) == -1) return 1;
    if (start != nullptr && vnr_x509_cmp_time64(start, ref) == 1) return -1;
    return 0;
}

ASN1_TIME *X509_time_adj_ex(ASN1_TIME *s, int offset_day, long offset_sec, time_t *in_tm) {
    if (in_tm == nullptr) {
        // Now, split into days and seconds so that the result holds past
        // 2038 whatever the width of time_t.
        const int64_t now = now_seconds();
        const int64_t days = now / kSecondsPerDay + offset_day;
        const int64_t secs = now % kSecondsPerDay + offset_sec;
        if (days > INT32_MAX || days < INT32_MIN) return nullptr;
        const int d = static_cast<int>(days);
        const long sc = static_cast<long>(secs);
        if (s != nullptr && !(s->flags & kStringFlagMstring)) {
            if (s->type == V_ASN1_UTCTIME) return ASN1_UTCTIME_adjust(s, 0, d, sc);
            if (s->type == V_ASN1_GENERALIZEDTIME) return ASN1_GENERALIZEDTIME_adjust(s, 0, d, sc);
        }
        return ASN1_TIME_adj(s, 0, d, sc);
    }
    const time_t t = *in_tm;
    if (s != nullptr && !(s->flags & kStringFlagMstring)) {
        if (s->type == V_ASN1_UTCTIME) return ASN1_UTCTIME_adjust(s, t, offset_day, offset_sec);
        if (s->type == V_ASN1_GENERALIZEDTIME) return ASN1_GENERALIZEDTIME_adjust(s, t, offset_day, offset_sec);
    }
    return ASN1_TIME_adj(s, t, offset_day, offset_sec);
}

ASN1_TIME *X509_time_adj(ASN1_TIME *s, long offset_sec, time_t *in_tm) {
    return X509_time_adj_ex(s, 0, offset_sec, in_tm);
}

ASN1_TIME *X509_gmtime_adj(ASN1_TIME *s, long offset_sec) { return X509_time_adj(s, offset_sec, nullptr); }

int X509_get_pubkey_parameters(EVP_PKEY *pkey, VELNOR_SK *chain) {
    if (pkey != nullptr && !EVP_PKEY_missing_parameters(pkey)) return 1;
    const int n = VELNOR_sk_count(chain);
    int j = 0;
    EVP_PKEY *found = nullptr;
    for (; j < n; j++) {
        EVP_PKEY *k = X509_get0_pubkey(static_cast<X509 *>(VELNOR_sk_get(chain, j)));
        if (k == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY, 0);
        if (!EVP_PKEY_missing_parameters(k)) {
            found = k;
            break;
        }
    }
    if (found == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNABLE_TO_FIND_PARAMETERS_IN_CHAIN, 0);
    // Down from just below the certificate that has them to the target.
    for (j--; j >= 0; j--) {
        EVP_PKEY *k = X509_get0_pubkey(static_cast<X509 *>(VELNOR_sk_get(chain, j)));
        if (!EVP_PKEY_copy_parameters(k, found)) return 0;
    }
    if (pkey != nullptr) return EVP_PKEY_copy_parameters(pkey, found);
    return 1;
}

}  // extern "C"
