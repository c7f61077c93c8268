// Conversions between certificates and requests: a request for a
// certificate's subject and key, and a self-issued certificate for a
// request's subject and key.
//
// The certificate is signed with the key's default digest (none for the
// keys whose signature takes no separate digest: Ed25519, Ed448, ML-DSA)
// and carries a random positive serial of 159 bits in 20 octets, the most
// RFC 5280 section 4.1.2.2 allows: a certificate without a serial (an empty
// INTEGER, which is not DER) or signed with MD5 is refused by every current
// verifier.

#include "internal/x509.h"
#include "internal/x509_req.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/rand.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_time.h"
#include "internal/err.h"
#include "internal/handle.h"

#include <cstring>

namespace {

constexpr int kSerialOctets = 20;

using x509_handle = vnr::handle<X509, X509_free>;
using req_handle = vnr::handle<X509_REQ, X509_REQ_free>;

// 20 random octets, the top bit clear (positive) and the next one set, so
// the value is never zero and always encodes in exactly 20 octets.
bool set_random_serial(X509 *x, VNR_LIB_CTX *libctx) {
    unsigned char octets[kSerialOctets];
    if (RAND_bytes_ex(libctx, octets, sizeof octets, 0) <= 0) return false;
    octets[0] = static_cast<unsigned char>((octets[0] & 0x7f) | 0x40);
    vnr::handle<ASN1_INTEGER, ASN1_INTEGER_free> serial(ASN1_INTEGER_new());
    return serial && ASN1_STRING_set(serial.get(), octets, sizeof octets) &&
           X509_set_serialNumber(x, serial.get());
}

// The key's default digest, or none when it names none ("UNDEF" or empty)
// or has no default: the signing layer then signs without a digest or
// refuses the key.
using md_handle = vnr::handle<EVP_MD, EVP_MD_free>;
bool default_digest(EVP_PKEY *pkey, VNR_LIB_CTX *libctx, const char *propq, md_handle &md) {
    char name[80] = "";
    ERR_place_mark();
    const int rv = EVP_PKEY_get_default_digest_name(pkey, name, sizeof name);
    ERR_unwind_to_mark();
    if (rv <= 0 || name[0] == '\0' || strcmp(name, "UNDEF") == 0) return true;
    md.reset(EVP_MD_fetch(libctx, name, propq));
    return static_cast<bool>(md);
}

}  // namespace

extern "C" {

X509_REQ *X509_to_X509_REQ(X509 *x, EVP_PKEY *pkey, const EVP_MD *md) {
    req_handle ret(X509_REQ_new_ex(x->libctx, x->propq));
    if (!ret) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, nullptr);
    if (!ASN1_INTEGER_assign_long(ret->req_info.version, 0)) return nullptr;
    if (!X509_REQ_set_subject_name(ret.get(), X509_get_subject_name(x))) return nullptr;
    EVP_PKEY *pubkey = X509_get0_pubkey(x);
    if (!pubkey || !X509_REQ_set_pubkey(ret.get(), pubkey)) return nullptr;
    if (pkey && !X509_REQ_sign(ret.get(), pkey, md)) return nullptr;
    return ret.release();
}

X509 *X509_REQ_to_X509(X509_REQ *r, int days, EVP_PKEY *pkey) {
    x509_handle ret(X509_new_ex(r->libctx, r->propq));
    if (!ret) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, nullptr);
    X509 *x = ret.get();
    // A request without an attributes field counts -1 attributes, and so
    // also gets version 3.
    if (X509_REQ_get_attr_count(r) != 0 && !X509_set_version(x, 2)) return nullptr;
    const X509_NAME *subject = X509_REQ_get_subject_name(r);
    if (!X509_set_subject_name(x, subject) || !X509_set_issuer_name(x, subject)) return nullptr;
    if (!set_random_serial(x, r->libctx)) return nullptr;
    if (!X509_gmtime_adj(X509_getm_notBefore(x), 0)) return nullptr;
    // Days and seconds apart, so that a long validity does not overflow a
    // 32-bit long.
    if (!X509_time_adj_ex(X509_getm_notAfter(x), days, 0, nullptr)) return nullptr;
    EVP_PKEY *pubkey = X509_REQ_get0_pubkey(r);
    if (!pubkey || !X509_set_pubkey(x, pubkey)) return nullptr;
    md_handle md;
    if (!default_digest(pkey, r->libctx, r->propq, md)) return nullptr;
    if (!X509_sign(x, pkey, md.get())) return nullptr;
    return ret.release();
}

}  // extern "C"
