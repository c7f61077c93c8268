// The RSA key backend (crypto/rsa/rsa_backend.cpp): an RSA record to and
// from typed parameters, the PSS restriction record to and from parameters,
// duplication by selection, and the RSASSA-PSS parameters of a key (RFC
// 4055 section 3.1, RFC 8017 appendix A.2.3).  Its callers are the key
// ASN.1 methods (crypto/rsa/rsa_ameth.cpp) and the RSA key manager.
#pragma once

#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509_algor.h"
#include "internal/rsa.h"
#include <cstdint>

// Writes "n", "e" and, with include_private and d present, "d" and the
// primes, CRT exponents and coefficients ("rsa-factorN", "rsa-exponentN",
// "rsa-coefficientN") into the builder, or into the matching records of
// params without one.  1 or 0.
int vnr_rsa_todata(RSA *rsa, VNR_PARAM_BLD *bld, VNR_PARAM params[], int include_private);
// Sets n, e and (with include_private) d, the primes and CRT values from
// params; "rsa-derive-from-pq" derives the CRT values from the primes.
int vnr_rsa_fromdata(RSA *rsa, const VNR_PARAM params[], int include_private);

// The restrictions as "digest", "mgf1-digest" (when not SHA-1) and always
// "saltlen"; an unrestricted record writes nothing.
int vnr_rsa_pss_settings_todata(const RSA_PSS_SETTINGS *pss, VNR_PARAM_BLD *bld, VNR_PARAM params[]);
// Reads "digest", "mgf", "mgf1-digest", "saltlen" (and "properties" for the
// fetches) into the record; the first PSS key found sets it to its defaults
// unless *defaults_set says that was done.
int vnr_rsa_pss_settings_fromdata(RSA_PSS_SETTINGS *pss, int *defaults_set, const VNR_PARAM params[],
                                  VNR_LIB_CTX *libctx);

// The records of one walk over params for an import that reads both the
// key and the PSS restrictions: the same records each of
// vnr_rsa_fromdata and vnr_rsa_pss_settings_fromdata picks for itself.
// found[i] is written (and may be read) only when bit i of present is set.
#define VNR_RSA_NUM_PICKED 38
struct VNR_RSA_PICKED {
    const VNR_PARAM *found[VNR_RSA_NUM_PICKED];
    uint64_t present;
};
void vnr_rsa_import_pick(const VNR_PARAM params[], VNR_RSA_PICKED *picked);
// vnr_rsa_fromdata and vnr_rsa_pss_settings_fromdata from picked records.
int vnr_rsa_fromdata_picked(RSA *rsa, const VNR_RSA_PICKED *picked, int include_private);
int vnr_rsa_pss_settings_fromdata_picked(RSA_PSS_SETTINGS *pss, int *defaults_set, const VNR_RSA_PICKED *picked,
                                         VNR_LIB_CTX *libctx);

// A copy of the parts of the record that selection names (0x1 private,
// 0x2 public; the version, flags and PSS restrictions always).  A record on
// an engine or a method of its own is not duplicated: null.
RSA *vnr_rsa_dup(const RSA *rsa, int selection);

// The RSASSA-PSS parameters of an algorithm identifier with the MGF1 hash
// decoded, or null.
RSA_PSS_PARAMS *vnr_rsa_pss_decode(const X509_ALGOR *alg);
// The digest, MGF1 digest, salt length and trailer field of params with the
// defaults of RFC 4055 for absent fields, unchecked.  1 or 0.
int vnr_rsa_pss_get_param_unverified(const RSA_PSS_PARAMS *pss, const EVP_MD **pmd, const EVP_MD **pmgf1md,
                                     int *psaltlen, int *ptrailerField);
// The same, then a negative salt length (150) or a trailer field other than
// 1 (139) fails.
int vnr_rsa_pss_get_param(const RSA_PSS_PARAMS *pss, const EVP_MD **pmd, const EVP_MD **pmgf1md, int *psaltlen);
// New RSASSA-PSS parameters for the digest, the MGF1 digest (null: the
// digest) and the salt length, SHA-1 and 20 left to their defaults.
RSA_PSS_PARAMS *vnr_rsa_pss_params_create(const EVP_MD *sigmd, const EVP_MD *mgf1md, int saltlen);
// Applies the RSASSA-PSS parameters of a key's algorithm identifier to the
// record (an rsaEncryption identifier or no parameter changes nothing).
int vnr_rsa_param_decode(RSA *rsa, const X509_ALGOR *alg);
// A key's algorithm identifier applied to a record decoded with it: its
// RSASSA-PSS parameters (vnr_rsa_param_decode), then the variant of id (6:
// RSA, 912: RSA-PSS; another id leaves the type bits clear).  1 or 0.
int vnr_rsa_algorithm_apply(RSA *rsa, const X509_ALGOR *alg, int id);
// The RSA record of a PKCS#8 private-key information (RFC 5208): its
// RSAPrivateKey, the RSASSA-PSS parameters of its algorithm applied and the
// variant set from the algorithm id.  Null when it does not decode.
RSA *vnr_rsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *libctx, const char *propq);
// 1 when no private component of the record (d, the primes, the CRT
// exponents and coefficients) has more bits than n, the key check of the
// private-key decoders; else 0 with RSA "invalid keypair".
int vnr_rsa_factors_fit(RSA *rsa);

// The RSASSA-PSS parameters of a signing context's settings as the DER
// string of an algorithm parameter, or null.
ASN1_STRING *vnr_rsa_ctx_to_pss_string(EVP_PKEY_CTX *pkctx);
// Sets up verification with the RSASSA-PSS parameters of a signature
// algorithm: with a key, digest verification is started on ctx (pkctx
// receives its key context); without one, pkctx's digest must be the
// parameters'.  Then PSS padding, the salt length and the MGF1 digest.  1,
// or -1 on failure.
int vnr_rsa_pss_to_ctx(EVP_MD_CTX *ctx, EVP_PKEY_CTX *pkctx, const X509_ALGOR *sigalg, EVP_PKEY *pkey);
