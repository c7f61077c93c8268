// The work factor of password-based encryption parameters, for fuzz
// targets that decrypt what they read.  An iteration count or a scrypt cost
// comes from the input, and bounding it is the caller's business: a target
// skips an input whose derivation would cost more than it allows, since a
// slow input is no finding.  Parameters that do not decode count as cheap:
// the library refuses them before it derives anything.
#pragma once

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/objects.h"
#include "dravik/pbe.h"
#include "dravik/pem.h"
#include "dravik/x509_algor.h"
#include "internal/mem.h"

#include <cstdint>
#include <cstring>

namespace vnrfuzz {

inline bool cheap_pbkdf2(const ASN1_TYPE *param, long max_iter) {
    auto *k = static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_seq(PBKDF2PARAM_item(), param));
    if (!k) return true;
    const long iter = ASN1_INTEGER_to_long(k->iter);
    PBKDF2PARAM_free(k);
    return iter <= max_iter;
}

inline bool cheap_scrypt(const ASN1_TYPE *param) {
    auto *s = static_cast<SCRYPT_PARAMS *>(ASN1_TYPE_unpack_seq(SCRYPT_PARAMS_item(), param));
    if (!s) return true;
    uint64_t N = 0, r = 0, p = 0;
    const bool ok = ASN1_INTEGER_read_uint64(&N, s->costParameter) && ASN1_INTEGER_read_uint64(&r, s->blockSize) &&
                    ASN1_INTEGER_read_uint64(&p, s->parallelizationParameter);
    SCRYPT_PARAMS_free(s);
    return !ok || (N <= 1024 && r <= 16 && p <= 16 && r * p <= 16);
}

// PBES2 (RFC 8018 section 6.2): the key derivation's cost, PBKDF2 (NID 69)
// or scrypt (NID 973).
inline bool cheap_pbes2(const ASN1_TYPE *param, long max_iter) {
    auto *p2 = static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_seq(PBE2PARAM_item(), param));
    if (!p2) return true;
    const int nid = OBJ_object2nid(p2->keyfunc->algorithm);
    const bool ok = nid == 69    ? cheap_pbkdf2(p2->keyfunc->parameter, max_iter)
                    : nid == 973 ? cheap_scrypt(p2->keyfunc->parameter)
                                 : true;
    PBE2PARAM_free(p2);
    return ok;
}

// PBES1 and the PKCS#12 schemes: PBEParameter's iteration count.
inline bool cheap_pbes1(const ASN1_TYPE *param, long max_iter) {
    auto *p = static_cast<PBEPARAM *>(ASN1_TYPE_unpack_seq(PBEPARAM_item(), param));
    if (!p) return true;
    const long iter = p->iter ? ASN1_INTEGER_to_long(p->iter) : 1;
    PBEPARAM_free(p);
    return iter <= max_iter;
}

// An EncryptedPrivateKeyInfo (or anything else) in DER: cheap unless it is
// one whose scheme would cost more.
inline bool cheap_encrypted_pkcs8(const unsigned char *der, long len, long max_iter) {
    const unsigned char *p = der;
    X509_SIG *sig = d2i_X509_SIG(nullptr, &p, len);
    if (!sig) return true;
    const int nid = OBJ_object2nid(sig->algor->algorithm);
    const bool ok = nid == 161 ? cheap_pbes2(sig->algor->parameter, max_iter)
                               : cheap_pbes1(sig->algor->parameter, max_iter);
    X509_SIG_free(sig);
    return ok;
}

// A stream of PEM blocks, or DER: cheap when every block and the stream as
// DER are.
inline bool cheap_stream(const unsigned char *data, size_t size, long max_iter) {
    if (!cheap_encrypted_pkcs8(data, static_cast<long>(size), max_iter)) return false;
    BIO *in = BIO_new_mem_buf(data, static_cast<int>(size));
    if (!in) return true;
    bool ok = true;
    char *name = nullptr, *header = nullptr;
    unsigned char *der = nullptr;
    long len = 0;
    while (ok && PEM_read_bio(in, &name, &header, &der, &len) == 1) {
        ok = cheap_encrypted_pkcs8(der, len, max_iter);
        VNR_free(name);
        VNR_free(header);
        VNR_free(der);
    }
    BIO_free(in);
    return ok;
}

}  // namespace vnrfuzz
