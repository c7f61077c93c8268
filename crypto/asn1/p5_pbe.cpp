// The parameter types of password-based encryption (RFC 8018 appendix A:
// PBES1, PBES2 with PBKDF2, PBMAC1; RFC 7914 section 7 for scrypt) and the
// builders of the algorithm identifiers that carry them.

#include "dravik/pbe.h"

#include "dravik/err.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "dravik/rand.h"
#include "internal/x509_algor.h"

#include <cstring>

namespace {

// Stands in for any iteration count of 0 or less, in PBES1 and PBKDF2 alike.
constexpr int kDefaultIter = 2048;
// The three salt lengths apply when the caller gives a length of 0; for scrypt a negative length
// counts as 0 too.
constexpr int kPbes1SaltLen = 8;
constexpr int kPbkdf2SaltLen = 16;
constexpr int kScryptSaltLen = 16;

// These numbers index the library's object table and must agree with it, since OBJ_nid2obj turns
// them into the identifiers that are encoded.
constexpr int kNidPbes2 = 161;
constexpr int kNidPbkdf2 = 69;
constexpr int kNidScrypt = 973;
constexpr int kNidHmacWithSha1 = 163;
constexpr int kNidHmacWithSha256 = 799;
// RC2 takes keys of varying length, so it is the one cipher here whose key length is written into
// the parameters.
constexpr int kNidRc2Cbc = 37;

// ASN.1 reasons of the builders.
constexpr int kAsn1CipherHasNoObjectIdentifier = 108;
constexpr int kAsn1ErrorSettingCipherParams = 114;
constexpr int kAsn1InvalidScryptParameters = 227;

// The PRF-preference control of a cipher context.
constexpr int kCtrlPbePrfNid = 7;

}  // namespace

extern "C" {

// The order of the fields is the order in which they are encoded, here as in the sequences below.
VNR_ASN1_SEQUENCE(PBEPARAM) = {
    VNR_ASN1_FIELD(PBEPARAM, salt, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD(PBEPARAM, iter, ASN1_INTEGER),
};
VNR_ASN1_SEQUENCE_END(PBEPARAM)

VNR_ASN1_SEQUENCE(PBE2PARAM) = {
    VNR_ASN1_FIELD(PBE2PARAM, keyfunc, X509_ALGOR),
    VNR_ASN1_FIELD(PBE2PARAM, encryption, X509_ALGOR),
};
VNR_ASN1_SEQUENCE_END(PBE2PARAM)

VNR_ASN1_SEQUENCE(PBKDF2PARAM) = {
    VNR_ASN1_FIELD(PBKDF2PARAM, salt, ASN1_ANY),
    VNR_ASN1_FIELD(PBKDF2PARAM, iter, ASN1_INTEGER),
    VNR_ASN1_FIELD_OPT(PBKDF2PARAM, keylength, ASN1_INTEGER),
    VNR_ASN1_FIELD_OPT(PBKDF2PARAM, prf, X509_ALGOR),
};
VNR_ASN1_SEQUENCE_END(PBKDF2PARAM)

VNR_ASN1_SEQUENCE(PBMAC1PARAM) = {
    VNR_ASN1_FIELD(PBMAC1PARAM, keyDerivationFunc, X509_ALGOR),
    VNR_ASN1_FIELD(PBMAC1PARAM, messageAuthScheme, X509_ALGOR),
};
VNR_ASN1_SEQUENCE_END(PBMAC1PARAM)

VNR_ASN1_SEQUENCE(SCRYPT_PARAMS) = {
    VNR_ASN1_FIELD(SCRYPT_PARAMS, salt, ASN1_OCTET_STRING),
    VNR_ASN1_FIELD(SCRYPT_PARAMS, costParameter, ASN1_INTEGER),
    VNR_ASN1_FIELD(SCRYPT_PARAMS, blockSize, ASN1_INTEGER),
    VNR_ASN1_FIELD(SCRYPT_PARAMS, parallelizationParameter, ASN1_INTEGER),
    VNR_ASN1_FIELD_OPT(SCRYPT_PARAMS, keyLength, ASN1_INTEGER),
};
VNR_ASN1_SEQUENCE_END(SCRYPT_PARAMS)

#define VNR_PBE_TYPED_FUNCTIONS(T)                                                                         \
    T *T##_new(void) { return reinterpret_cast<T *>(ASN1_item_create(T##_item())); }                       \
    void T##_free(T *a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), T##_item()); }              \
    T *d2i_##T(T **a, const unsigned char **in, long len) {                                                \
        return reinterpret_cast<T *>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(a), in, len, T##_item())); \
    }                                                                                                      \
    int i2d_##T(const T *a, unsigned char **out) {                                                         \
        return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(a), out, T##_item());                  \
    }

VNR_PBE_TYPED_FUNCTIONS(PBEPARAM)
VNR_PBE_TYPED_FUNCTIONS(PBE2PARAM)
VNR_PBE_TYPED_FUNCTIONS(PBKDF2PARAM)
VNR_PBE_TYPED_FUNCTIONS(PBMAC1PARAM)
VNR_PBE_TYPED_FUNCTIONS(SCRYPT_PARAMS)

#undef VNR_PBE_TYPED_FUNCTIONS

}  // extern "C"

namespace {

using pbeparam_ptr = vnr::handle<PBEPARAM, PBEPARAM_free>;
using pbe2param_ptr = vnr::handle<PBE2PARAM, PBE2PARAM_free>;
using pbkdf2param_ptr = vnr::handle<PBKDF2PARAM, PBKDF2PARAM_free>;
using scrypt_params_ptr = vnr::handle<SCRYPT_PARAMS, SCRYPT_PARAMS_free>;
using algor_ptr = vnr::handle<X509_ALGOR, X509_ALGOR_free>;
using cipher_ctx_ptr = vnr::handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

// A salt buffer of len bytes: the caller's or random ones.
unsigned char *make_salt(const unsigned char *salt, int len, VNR_LIB_CTX *libctx, bool raise_rand) {
    // The caller owns the result and null means failure. len has to be positive, and a given salt
    // must hold at least len bytes, also when len is a default that replaced 0.
    auto *buf = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(len)));
    if (!buf) return nullptr;
    if (salt) {
        std::memcpy(buf, salt, static_cast<size_t>(len));
    } else if (RAND_bytes_ex(libctx, buf, static_cast<size_t>(len), 0) <= 0) {
        // The PBKDF2 builder asks for this extra error entry; the PBES1 builder does not.
        if (raise_rand) VNR_RAISE(ERR_LIB_ASN1, ERR_R_RAND_LIB);
        VNR_free(buf);
        return nullptr;
    }
    return buf;
}

// The cipher's object and parameters (normally the IV) into the PBES2
// "encryption" identifier; the caller's IV, or a random one.
int set_encryption_scheme(PBE2PARAM *p2, const EVP_CIPHER *cipher, int alg_nid, const unsigned char *aiv,
                          VNR_LIB_CTX *libctx, int prf_nid, int *prf_out) {
    // The placeholder object of the new structure is released before the pointer to it is
    // overwritten.
    ASN1_OBJECT_free(p2->encryption->algorithm);
    p2->encryption->algorithm = OBJ_nid2obj(alg_nid);
    if (!(p2->encryption->parameter = ASN1_TYPE_new())) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    unsigned char iv[EVP_MAX_IV_LENGTH];
    const int ivlen = EVP_CIPHER_get_iv_length(cipher);
    // A cipher without an IV skips this step, and the context below is then initialised with none.
    if (ivlen > 0) {
        if (ivlen > EVP_MAX_IV_LENGTH) return 0;
        if (aiv)
            std::memcpy(iv, aiv, static_cast<size_t>(ivlen));
        else if (RAND_bytes_ex(libctx, iv, static_cast<size_t>(ivlen), 0) <= 0)
            return 0;
    }
    cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_EVP_LIB, 0);
    // No key is set: the context serves only to hold the IV, so that the cipher can write its own
    // parameters from it.
    if (!EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, ivlen > 0 ? iv : nullptr, 0)) return 0;
    if (EVP_CIPHER_param_to_asn1(ctx.get(), p2->encryption->parameter) <= 0) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, kAsn1ErrorSettingCipherParams, 0);
    }
    // -1 means that the caller has no preference. The cipher is asked first, and HMAC with SHA-256
    // is used if it has none; the mark removes the errors of a cipher that does not know the
    // question. Any other value, the scrypt builder's 0 included, is passed through.
    if (prf_nid == -1) {
        ERR_place_mark();
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), kCtrlPbePrfNid, 0, &prf_nid) <= 0) prf_nid = kNidHmacWithSha256;
        ERR_unwind_to_mark();
    }
    *prf_out = prf_nid;
    return 1;
}

// Replaces *slot by the SEQUENCE encoding of value.
X509_ALGOR *algor_of(int nid, const ASN1_ITEM_DESC *item, void *value) {
    // Builds a new identifier from the number and the encoded value. value remains the caller's,
    // which still frees it afterwards.
    algor_ptr ret(X509_ALGOR_new());
    if (!ret) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_X509_LIB, nullptr);
    ret->algorithm = OBJ_nid2obj(nid);
    if (!ASN1_TYPE_pack_seq(item, value, &ret->parameter)) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    }
    return ret.release();
}

}  // namespace

extern "C" {

// ---- PBES1 ----

int PKCS5_pbe_set0_algor_ex(X509_ALGOR *algor, int alg, int iter, const unsigned char *salt, int saltlen,
                            VNR_LIB_CTX *libctx) {
    pbeparam_ptr pbe(PBEPARAM_new());
    if (!pbe) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    // The defaults are filled in before anything is encoded, so the identifier carries the count
    // and the salt that were really used, which decryption needs.
    if (iter <= 0) iter = kDefaultIter;
    if (!ASN1_INTEGER_assign_long(pbe->iter, iter)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    if (saltlen == 0) saltlen = kPbes1SaltLen;
    if (saltlen < 0) return 0;
    unsigned char *sstr = make_salt(salt, saltlen, libctx, false);
    if (!sstr) return 0;
    // The salt buffer now belongs to pbe and goes with it, so the later exits do not free it.
    ASN1_STRING_adopt(pbe->salt, sstr, saltlen);
    ASN1_STRING *pbe_str = ASN1_item_pack(pbe.get(), PBEPARAM_item(), nullptr);
    if (!pbe_str) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    // On success algor takes over the packed string; on failure it is still owned here and has to
    // be freed.
    if (!X509_ALGOR_assign(algor, OBJ_nid2obj(alg), V_ASN1_SEQUENCE, pbe_str)) {
        ASN1_STRING_free(pbe_str);
        return 0;
    }
    return 1;
}

int PKCS5_pbe_set0_algor_default(X509_ALGOR *algor, int alg, int iter, const unsigned char *salt, int saltlen) {
    return PKCS5_pbe_set0_algor_ex(algor, alg, iter, salt, saltlen, nullptr);
}

// Like the call above but in a new identifier, which the caller owns; on failure the handle frees
// it and null is returned.
X509_ALGOR *PKCS5_pbe_set_ex(int alg, int iter, const unsigned char *salt, int saltlen, VNR_LIB_CTX *libctx) {
    algor_ptr ret(X509_ALGOR_new());
    if (!ret) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_X509_LIB, nullptr);
    if (!PKCS5_pbe_set0_algor_ex(ret.get(), alg, iter, salt, saltlen, libctx)) return nullptr;
    return ret.release();
}

X509_ALGOR *PKCS5_pbe_set_default(int alg, int iter, const unsigned char *salt, int saltlen) {
    return PKCS5_pbe_set_ex(alg, iter, salt, saltlen, nullptr);
}

// ---- PBKDF2 and PBES2 ----

X509_ALGOR *PKCS5_pbkdf2_set_ex(int iter, const unsigned char *salt, int saltlen, int prf_nid, int keylen,
                                VNR_LIB_CTX *libctx) {
    pbkdf2param_ptr kdf(PBKDF2PARAM_new());
    ASN1_OCTET_STRING *osalt = kdf ? ASN1_OCTET_STRING_new() : nullptr;
    if (!kdf || !osalt) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    // Handed to kdf at once, so each return from here on frees the salt string along with kdf.
    // osalt still points to it and is filled further down.
    ASN1_TYPE_assign(kdf->salt, V_ASN1_OCTET_STRING, osalt);
    if (saltlen < 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    if (saltlen == 0) saltlen = kPbkdf2SaltLen;
    unsigned char *sbuf = make_salt(salt, saltlen, libctx, true);
    if (!sbuf) return nullptr;
    ASN1_STRING_adopt(osalt, sbuf, saltlen);
    if (iter <= 0) iter = kDefaultIter;
    if (!ASN1_INTEGER_assign_long(kdf->iter, iter)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    // The key length is optional and is left out for 0 or less; the PBES2 builder passes -1 for
    // ciphers whose key size is already fixed.
    if (keylen > 0) {
        if (!(kdf->keylength = ASN1_INTEGER_new()) || !ASN1_INTEGER_assign_long(kdf->keylength, keylen)) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
        }
    }
    // HMAC with SHA-1 is the default of this field, and DER leaves defaults out. An absent prf
    // therefore means SHA-1, and so does passing 0 or less.
    if (prf_nid > 0 && prf_nid != kNidHmacWithSha1) {
        if (!(kdf->prf = vnr_x509_algor_create_from_nid(prf_nid, V_ASN1_NULL, nullptr))) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_X509_LIB, nullptr);
        }
    }
    return algor_of(kNidPbkdf2, PBKDF2PARAM_item(), kdf.get());
}

X509_ALGOR *PKCS5_pbkdf2_set_default(int iter, const unsigned char *salt, int saltlen, int prf_nid, int keylen) {
    return PKCS5_pbkdf2_set_ex(iter, salt, saltlen, prf_nid, keylen, nullptr);
}

X509_ALGOR *PKCS5_pbe2_set_iv_ex(const EVP_CIPHER *cipher, int iter, const unsigned char *salt, int saltlen,
                                 const unsigned char *aiv, int prf_nid, VNR_LIB_CTX *libctx) {
    // A null cipher takes the same error path as one without an identifier.
    const int alg_nid = cipher ? EVP_CIPHER_get_type(cipher) : 0;
    if (alg_nid == 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, kAsn1CipherHasNoObjectIdentifier, nullptr);
    pbe2param_ptr p2(PBE2PARAM_new());
    if (!p2) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    // prf_nid goes in by value and comes back through the pointer, so a -1 has been resolved
    // before the key derivation is built with it. This call therefore has to come first.
    if (!set_encryption_scheme(p2.get(), cipher, alg_nid, aiv, libctx, prf_nid, &prf_nid)) return nullptr;
    const int keylen = alg_nid == kNidRc2Cbc ? EVP_CIPHER_get_key_length(cipher) : -1;
    // The empty identifier of the new structure is replaced; if the builder fails, keyfunc is null
    // when p2 is freed.
    X509_ALGOR_free(p2->keyfunc);
    if (!(p2->keyfunc = PKCS5_pbkdf2_set_ex(iter, salt, saltlen, prf_nid, keylen, libctx))) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    }
    return algor_of(kNidPbes2, PBE2PARAM_item(), p2.get());
}

X509_ALGOR *PKCS5_pbe2_set_iv_default(const EVP_CIPHER *cipher, int iter, const unsigned char *salt, int saltlen,
                                      const unsigned char *aiv, int prf_nid) {
    return PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, aiv, prf_nid, nullptr);
}

// A random IV, and the PRF that the cipher prefers.
X509_ALGOR *PKCS5_pbe2_set_default(const EVP_CIPHER *cipher, int iter, const unsigned char *salt, int saltlen) {
    return PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, -1, nullptr);
}

// ---- scrypt ----

}  // extern "C"

namespace {

X509_ALGOR *pkcs5_scrypt_set(const unsigned char *salt, int saltlen, size_t keylen, uint64_t N, uint64_t r,
                             uint64_t p) {
    scrypt_params_ptr sparam(SCRYPT_PARAMS_new());
    if (!sparam) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    if (saltlen <= 0) saltlen = kScryptSaltLen;
    // With a null salt this only reserves saltlen bytes, which the random call below then fills in
    // place; the order of the two matters.
    if (!ASN1_OCTET_STRING_assign(sparam->salt, salt, saltlen)) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    }
    if (!salt && RAND_bytes_ex(nullptr, ASN1_STRING_get_data_mutable(sparam->salt), static_cast<size_t>(saltlen), 0) <= 0)
        return nullptr;
    if (!ASN1_INTEGER_assign_uint64(sparam->costParameter, N) ||
        !ASN1_INTEGER_assign_uint64(sparam->blockSize, r) ||
        !ASN1_INTEGER_assign_uint64(sparam->parallelizationParameter, p)) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    }
    // A length of 0 leaves the optional field out, as for PBKDF2.
    if (keylen > 0) {
        if (!(sparam->keyLength = ASN1_INTEGER_new()) ||
            !ASN1_INTEGER_assign_int64(sparam->keyLength, static_cast<int64_t>(keylen))) {
            VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
        }
    }
    return algor_of(kNidScrypt, SCRYPT_PARAMS_item(), sparam.get());
}

}  // namespace

extern "C" X509_ALGOR *PKCS5_pbe2_set_scrypt(const EVP_CIPHER *cipher, const unsigned char *salt, int saltlen,
                                             const unsigned char *aiv, uint64_t N, uint64_t r, uint64_t p) {
    if (!cipher) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // With no output buffer nothing is derived: the call only checks N, r and p, before any
    // structure is made.
    if (EVP_PBE_scrypt_default(nullptr, 0, nullptr, 0, N, r, p, 0, nullptr, 0) == 0) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, kAsn1InvalidScryptParameters, nullptr);
    }
    const int alg_nid = EVP_CIPHER_get_type(cipher);
    if (alg_nid == 0) VNR_RAISE_RETURN(ERR_LIB_ASN1, kAsn1CipherHasNoObjectIdentifier, nullptr);
    pbe2param_ptr p2(PBE2PARAM_new());
    if (!p2) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    int unused_prf = 0;
    // The PRF argument 0 skips the question to the cipher, since scrypt has no PRF field to fill.
    if (!set_encryption_scheme(p2.get(), cipher, alg_nid, aiv, nullptr, 0, &unused_prf)) return nullptr;
    // Only RC2 gives a nonzero length here; for the others the reader takes the key size from the
    // cipher.
    const size_t keylen =
        alg_nid == kNidRc2Cbc ? static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)) : size_t{0};
    X509_ALGOR_free(p2->keyfunc);
    if (!(p2->keyfunc = pkcs5_scrypt_set(salt, saltlen, keylen, N, r, p))) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, nullptr);
    }
    return algor_of(kNidPbes2, PBE2PARAM_item(), p2.get());
}
