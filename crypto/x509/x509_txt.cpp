// The English texts of the certificate verification error codes.

#include "dravik/x509_verr.h"

namespace {

// Indexed by code, 0 to 95.
constexpr const char *kTexts[] = {
    "ok",  // 0
    "unspecified certificate verification error",  // 1
    "unable to get issuer certificate",  // 2
    "unable to get certificate CRL",  // 3
    "unable to decrypt certificate's signature",  // 4
    "unable to decrypt CRL's signature",  // 5
    "unable to decode issuer public key",  // 6
    "certificate signature failure",  // 7
    "CRL signature failure",  // 8
    "certificate is not yet valid",  // 9
    "certificate has expired",  // 10
    "CRL is not yet valid",  // 11
    "CRL has expired",  // 12
    "format error in certificate's notBefore field",  // 13
    "format error in certificate's notAfter field",  // 14
    "format error in CRL's lastUpdate field",  // 15
    "format error in CRL's nextUpdate field",  // 16
    "out of memory",  // 17
    "self-signed certificate",  // 18
    "self-signed certificate in certificate chain",  // 19
    "unable to get local issuer certificate",  // 20
    "unable to verify the first certificate",  // 21
    "certificate chain too long",  // 22
    "certificate revoked",  // 23
    "issuer certificate doesn't have a public key",  // 24
    "path length constraint exceeded",  // 25
    "unsuitable certificate purpose",  // 26
    "certificate not trusted",  // 27
    "certificate rejected",  // 28
    "subject issuer mismatch",  // 29
    "authority and subject key identifier mismatch",  // 30
    "authority and issuer serial number mismatch",  // 31
    "key usage does not include certificate signing",  // 32
    "unable to get CRL issuer certificate",  // 33
    "unhandled critical extension",  // 34
    "key usage does not include CRL signing",  // 35
    "unhandled critical CRL extension",  // 36
    "invalid non-CA certificate (has CA markings)",  // 37
    "proxy path length constraint exceeded",  // 38
    "key usage does not include digital signature",  // 39
    "proxy certificates not allowed, please set the appropriate flag",  // 40
    "invalid or inconsistent certificate extension",  // 41
    "invalid or inconsistent certificate policy extension",  // 42
    "no explicit policy",  // 43
    "different CRL scope",  // 44
    "unsupported extension feature",  // 45
    "RFC 3779 resource not subset of parent's resources",  // 46
    "permitted subtree violation",  // 47
    "excluded subtree violation",  // 48
    "name constraints minimum and maximum not supported",  // 49
    "application verification failure",  // 50
    "unsupported name constraint type",  // 51
    "unsupported or invalid name constraint syntax",  // 52
    "unsupported or invalid name syntax",  // 53
    "CRL path validation error",  // 54
    "path loop",  // 55
    "Suite B: certificate version invalid",  // 56
    "Suite B: invalid public key algorithm",  // 57
    "Suite B: invalid ECC curve",  // 58
    "Suite B: invalid signature algorithm",  // 59
    "Suite B: curve not allowed for this LOS",  // 60
    "Suite B: cannot sign P-384 with P-256",  // 61
    "hostname mismatch",  // 62
    "email address mismatch",  // 63
    "IP address mismatch",  // 64
    "no matching DANE TLSA records",  // 65
    "EE certificate key too weak",  // 66
    "CA certificate key too weak",  // 67
    "CA signature digest algorithm too weak",  // 68
    "invalid certificate verification context",  // 69
    "issuer certificate lookup error",  // 70
    "Certificate Transparency required, but no valid SCTs found",  // 71
    "proxy subject name violation",  // 72
    "OCSP verification needed",  // 73
    "OCSP verification failed",  // 74
    "OCSP unknown cert",  // 75
    "Cannot find certificate signature algorithm",  // 76
    "subject signature algorithm and issuer public key algorithm mismatch",  // 77
    "cert info signature and signature algorithm mismatch",  // 78
    "invalid CA certificate",  // 79
    "Path length invalid for non-CA cert",  // 80
    "Path length given without key usage keyCertSign",  // 81
    "Key usage keyCertSign invalid for non-CA cert",  // 82
    "Issuer name empty",  // 83
    "Subject name empty",  // 84
    "Missing Authority Key Identifier",  // 85
    "Missing Subject Key Identifier",  // 86
    "Empty Subject Alternative Name extension",  // 87
    "Subject empty and Subject Alt Name extension not critical",  // 88
    "Basic Constraints of CA cert not marked critical",  // 89
    "Authority Key Identifier marked critical",  // 90
    "Subject Key Identifier marked critical",  // 91
    "CA cert does not include key usage extension",  // 92
    "Using cert extension requires at least X509v3",  // 93
    "Certificate public key has explicit ECC parameters",  // 94
    "Raw public key untrusted, no trusted keys configured",  // 95
};
// The table holds 96 texts, so the build passes only while X509_V_ERR_RPK_UNTRUSTED is 95. A new
// code needs its text appended at the end and the constant named here moved to the new last code.
// A forgotten comma is caught too, because two neighbouring string literals join into one and the
// count drops to 95. Only the number of entries is checked: two texts in swapped places still
// compile, so the index written beside each entry has to be kept right by hand.
static_assert(sizeof kTexts / sizeof kTexts[0] == X509_V_ERR_RPK_UNTRUSTED + 1, "one text per code");

}  // namespace

// The result points at constant text with static lifetime, in the table or in the fallback
// literal. It is never null, so a caller can print it directly, and it must be neither freed nor
// written to. The function reads constant data alone, with no context, lock or allocation, so it
// can be called on an out-of-memory path and from several threads at once.
extern "C" const char *X509_verify_cert_error_string(long n) {
    // The parameter is a long, so values outside the table can arrive and both ends are tested
    // before the array is touched. With 96 entries, 95 is the last code accepted, while 96 and -1
    // both get the fallback text. The cast keeps the comparison between two signed values; the
    // bare quotient of two sizeof results would be unsigned.
    if (n < 0 || n >= long(sizeof kTexts / sizeof kTexts[0])) return "unknown certificate verification error";
    // The code is itself the index, with no offset: 0 gives "ok" and 10 gives "certificate has
    // expired". That is why an entry can't be removed or inserted in the middle, which would shift
    // each later text by one code.
    return kTexts[n];
}
