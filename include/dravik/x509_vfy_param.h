/* Verification parameters (crypto/x509/x509_vpm.cpp).
 *
 * An X509_VERIFY_PARAM is the bundle of settings that steers one
 * certificate-path validation: the time to check against, the verification
 * flags, the purpose and trust demanded, the greatest chain depth, the
 * security level, the acceptable policies and the host names, e-mail
 * address or IP address the target certificate must carry.  A store holds
 * one; every verification context owns its own, filled by inheritance from
 * the store's and from the named set "default".
 *
 * Named sets come from a built-in table of six ("code_sign", "default",
 * "pkcs7", "smime_sign", "ssl_client", "ssl_server") and from a table of
 * sets the application added, kept per opener and searched first.
 *
 * The fixed verification time is 64-bit seconds since 1970 UTC, so a time
 * after January 2038 is kept whole on every build. */
#ifndef DRAVIK_X509_VFY_PARAM_H
#define DRAVIK_X509_VFY_PARAM_H

#include "dravik/stack.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_VERIFY_PARAM_st X509_VERIFY_PARAM;
typedef struct asn1_object_st ASN1_OBJECT;

/* Verification flags. */
#define X509_V_FLAG_USE_CHECK_TIME 0x2
#define X509_V_FLAG_CRL_CHECK 0x4
#define X509_V_FLAG_CRL_CHECK_ALL 0x8
#define X509_V_FLAG_IGNORE_CRITICAL 0x10
#define X509_V_FLAG_X509_STRICT 0x20
#define X509_V_FLAG_ALLOW_PROXY_CERTS 0x40
#define X509_V_FLAG_POLICY_CHECK 0x80
#define X509_V_FLAG_EXPLICIT_POLICY 0x100
#define X509_V_FLAG_INHIBIT_ANY 0x200
#define X509_V_FLAG_INHIBIT_MAP 0x400
#define X509_V_FLAG_NOTIFY_POLICY 0x800
#define X509_V_FLAG_EXTENDED_CRL_SUPPORT 0x1000
#define X509_V_FLAG_USE_DELTAS 0x2000
#define X509_V_FLAG_CHECK_SS_SIGNATURE 0x4000
#define X509_V_FLAG_TRUSTED_FIRST 0x8000
#define X509_V_FLAG_SUITEB_128_LOS_ONLY 0x10000
#define X509_V_FLAG_SUITEB_192_LOS 0x20000
#define X509_V_FLAG_SUITEB_128_LOS 0x30000
#define X509_V_FLAG_PARTIAL_CHAIN 0x80000
#define X509_V_FLAG_NO_ALT_CHAINS 0x100000
#define X509_V_FLAG_NO_CHECK_TIME 0x200000

#define X509_V_FLAG_POLICY_MASK                                                                  \
    (X509_V_FLAG_POLICY_CHECK | X509_V_FLAG_EXPLICIT_POLICY | X509_V_FLAG_INHIBIT_ANY |          \
     X509_V_FLAG_INHIBIT_MAP)

/* Inheritance flags (X509_VERIFY_PARAM_inherit reads the OR of both
 * records'). */
#define X509_VP_FLAG_DEFAULT 0x1     /* a set source field replaces a set destination field */
#define X509_VP_FLAG_OVERWRITE 0x2   /* every field is copied, set or not */
#define X509_VP_FLAG_RESET_FLAGS 0x4 /* the destination's flags are cleared first */
#define X509_VP_FLAG_LOCKED 0x8      /* nothing is copied */
#define X509_VP_FLAG_ONCE 0x10       /* the destination's inheritance flags act once */

/* Record life and merging. */
X509_VERIFY_PARAM *X509_VERIFY_PARAM_new(void);
void X509_VERIFY_PARAM_free(X509_VERIFY_PARAM *param);
int X509_VERIFY_PARAM_inherit(X509_VERIFY_PARAM *to, const X509_VERIFY_PARAM *from);
int X509_VERIFY_PARAM_set1(X509_VERIFY_PARAM *to, const X509_VERIFY_PARAM *from);

/* Plain fields. */
int X509_VERIFY_PARAM_set1_name(X509_VERIFY_PARAM *param, const char *name);
const char *X509_VERIFY_PARAM_get0_name(const X509_VERIFY_PARAM *param);
int X509_VERIFY_PARAM_set_flags(X509_VERIFY_PARAM *param, unsigned long flags);
int X509_VERIFY_PARAM_clear_flags(X509_VERIFY_PARAM *param, unsigned long flags);
unsigned long X509_VERIFY_PARAM_get_flags(const X509_VERIFY_PARAM *param);
int X509_VERIFY_PARAM_set_inh_flags(X509_VERIFY_PARAM *param, uint32_t flags);
uint32_t X509_VERIFY_PARAM_get_inh_flags(const X509_VERIFY_PARAM *param);
int X509_VERIFY_PARAM_set_purpose(X509_VERIFY_PARAM *param, int purpose);
int X509_VERIFY_PARAM_get_purpose(const X509_VERIFY_PARAM *param);
int X509_VERIFY_PARAM_set_trust(X509_VERIFY_PARAM *param, int trust);
void X509_VERIFY_PARAM_set_depth(X509_VERIFY_PARAM *param, int depth);
int X509_VERIFY_PARAM_get_depth(const X509_VERIFY_PARAM *param);
void X509_VERIFY_PARAM_set_auth_level(X509_VERIFY_PARAM *param, int auth_level);
int X509_VERIFY_PARAM_get_auth_level(const X509_VERIFY_PARAM *param);
/* Seconds since 1970 UTC; also sets X509_V_FLAG_USE_CHECK_TIME. */
void X509_VERIFY_PARAM_set_time(X509_VERIFY_PARAM *param, int64_t t);
int64_t X509_VERIFY_PARAM_get_time(const X509_VERIFY_PARAM *param);

/* Policies (a stack of ASN1_OBJECT). */
int X509_VERIFY_PARAM_add0_policy(X509_VERIFY_PARAM *param, ASN1_OBJECT *policy);
int X509_VERIFY_PARAM_set1_policies(X509_VERIFY_PARAM *param, VELNOR_SK *policies);

/* The expected identity. */
int X509_VERIFY_PARAM_set1_host(X509_VERIFY_PARAM *param, const char *name, size_t namelen);
int X509_VERIFY_PARAM_add1_host(X509_VERIFY_PARAM *param, const char *name, size_t namelen);
char *X509_VERIFY_PARAM_get0_host(X509_VERIFY_PARAM *param, int idx);
void X509_VERIFY_PARAM_set_hostflags(X509_VERIFY_PARAM *param, unsigned int flags);
unsigned int X509_VERIFY_PARAM_get_hostflags(const X509_VERIFY_PARAM *param);
char *X509_VERIFY_PARAM_get0_peername(const X509_VERIFY_PARAM *param);
void X509_VERIFY_PARAM_move_peername(X509_VERIFY_PARAM *to, X509_VERIFY_PARAM *from);
int X509_VERIFY_PARAM_set1_email(X509_VERIFY_PARAM *param, const char *email, size_t emaillen);
char *X509_VERIFY_PARAM_get0_email(X509_VERIFY_PARAM *param);
int X509_VERIFY_PARAM_set1_ip(X509_VERIFY_PARAM *param, const unsigned char *ip, size_t iplen);
int X509_VERIFY_PARAM_set1_ip_asc(X509_VERIFY_PARAM *param, const char *ipasc);
/* The expected address as new text (the caller frees it), or null. */
char *int_X509_VERIFY_PARAM_get0_ip(X509_VERIFY_PARAM *param);

/* Named sets. */
int X509_VERIFY_PARAM_add0_table(X509_VERIFY_PARAM *param);
int X509_VERIFY_PARAM_get_count(void);
const X509_VERIFY_PARAM *X509_VERIFY_PARAM_get0(int id);
const X509_VERIFY_PARAM *X509_VERIFY_PARAM_lookup(const char *name);
void X509_VERIFY_PARAM_table_cleanup(void);

#ifdef __cplusplus
}
#endif

#endif
