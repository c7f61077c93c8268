// PKCS#5 v2 (RFC 8018): PBKDF2 through the "PBKDF2" key derivation, the
// PBES2 key-and-IV generator with its PBKDF2 and scrypt key-derivation
// rows, and scrypt (RFC 7914) through the "SCRYPT" key derivation.

#include "dravik/pbe.h"

#include "dravik/err.h"
#include "dravik/evp_mac.h"
#include "internal/err.h"
#include "internal/evp_pbe.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509_algor.h"

#include <climits>
#include <cstring>

namespace {

// Stands in when the PBKDF2 parameters carry no prf field, for which the standard's default is
// HMAC with SHA-1. It goes through the same PRF lookup as an identifier read from the parameters.
constexpr int kNidHmacWithSha1 = 163;
// 32 MiB, or 33554432 bytes, used when the caller gives a limit of 0, as the PBES2 scrypt
// generator does. The main scrypt table takes 128 * N * r bytes, so N = 16384 with r = 8 needs 16
// MiB of it.
constexpr uint64_t kScryptDefaultMaxMem = 32u * 1024 * 1024;
constexpr int kCipherNameLen = 80;

using kdf_ctx_ptr = vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using pbe2param_ptr = vnr::handle<PBE2PARAM, PBE2PARAM_free>;
using pbkdf2param_ptr = vnr::handle<PBKDF2PARAM, PBKDF2PARAM_free>;
using scrypt_params_ptr = vnr::handle<SCRYPT_PARAMS, SCRYPT_PARAMS_free>;

// Returns a context the caller owns, or null if the fetch or the allocation fails. The fetched kdf
// is released at once, so the context must keep its own hold on the algorithm.
EVP_KDF_CTX *kdf_context(const char *name, VNR_LIB_CTX *libctx, const char *propq) {
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, name, propq);
    EVP_KDF_CTX *ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    return ctx;
}

// The key buffer of the generators, wiped over its whole size when it goes.
struct key_buffer {
    unsigned char b[EVP_MAX_KEY_LENGTH];
    ~key_buffer() { VELNOR_wipe(b, sizeof b); }
};

// The context's key length, refused outside 0..EVP_MAX_KEY_LENGTH before
// anything is derived.
int context_key_length(EVP_CIPHER_CTX *ctx) {
    // The length is read from the cipher, so a cipher must be set first. Failure is -1 because 0
    // is an accepted length; callers therefore test for a negative result, not for zero.
    if (!EVP_CIPHER_CTX_get0_cipher(ctx)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET, -1);
    const int keylen = EVP_CIPHER_CTX_get_key_length(ctx);
    if (keylen < 0 || keylen > EVP_MAX_KEY_LENGTH) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, -1);
    }
    return keylen;
}

}  // namespace

// The one PBKDF2 path: the public functions and the PBES2 generator all end here. It returns 1 or
// 0 and raises no error of its own, even for arguments it refuses.
int vnr_pbkdf2_hmac_derive_ex(const char *pass, int passlen, const unsigned char *salt, int saltlen, int iter,
                              const EVP_MD *digest, int keylen, unsigned char *out, VNR_LIB_CTX *libctx,
                              const char *propq) {
    // This comes before the sign test on passlen, so a negative length is not refused until this
    // call has had it.
    vnr_pbe_password(pass, passlen);
    static constexpr char kEmpty[] = "";
    // A null salt of length 0 becomes a non-null pointer with the length still 0, so an empty salt
    // is handed on as a valid address.
    if (!salt && saltlen == 0) salt = reinterpret_cast<const unsigned char *>(kEmpty);
    // The signs must be checked before the casts to size_t below, where -1 would turn into a huge
    // length. Zero lengths pass.
    if (passlen < 0 || saltlen < 0 || keylen < 0 || !digest) return 0;
    kdf_ctx_ptr kctx(kdf_context("PBKDF2", libctx, propq));
    if (!kctx) return 0;
    int pkcs5 = 1;
    const char *mdname = EVP_MD_get0_name(digest);
    // The entries hold addresses of locals and arguments, not copies, so iter, pkcs5 and the
    // digest name must stay alive until the derive call returns. The null entry ends the list.
    const VNR_PARAM params[] = {
        {"pass", VNR_PARAM_OCTET_STRING, const_cast<char *>(pass), static_cast<size_t>(passlen), 0},
        {"pkcs5", VNR_PARAM_INTEGER, &pkcs5, sizeof pkcs5, 0},
        {"salt", VNR_PARAM_OCTET_STRING, const_cast<unsigned char *>(salt), static_cast<size_t>(saltlen), 0},
        {"iter", VNR_PARAM_INTEGER, &iter, sizeof iter, 0},
        {"digest", VNR_PARAM_UTF8_STRING, const_cast<char *>(mdname), mdname ? std::strlen(mdname) : 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return EVP_KDF_derive(kctx.get(), out, static_cast<size_t>(keylen), params) == 1;
}

extern "C" {

int PKCS5_pbkdf2_hmac_derive(const char *pass, int passlen, const unsigned char *salt, int saltlen, int iter,
                             const EVP_MD *digest, int keylen, unsigned char *out) {
    return vnr_pbkdf2_hmac_derive_ex(pass, passlen, salt, saltlen, iter, digest, keylen, out, nullptr, nullptr);
}

int PKCS5_pbkdf2_hmac_sha1_derive(const char *pass, int passlen, const unsigned char *salt, int saltlen, int iter,
                                  int keylen, unsigned char *out) {
    // This reference is held across the derivation, which borrows the digest's name, and is
    // released only once the result has been saved.
    EVP_MD *sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    if (!sha1) return 0;
    const int ok = vnr_pbkdf2_hmac_derive_ex(pass, passlen, salt, saltlen, iter, sha1, keylen, out, nullptr, nullptr);
    EVP_MD_free(sha1);
    return ok;
}

// ---- PBES2 ----

int PKCS5_v2_PBE_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                             const EVP_CIPHER *, const EVP_MD *, int en_de, VNR_LIB_CTX *libctx, const char *propq) {
    // The cipher and digest arguments are ignored, since the PBES2 parameters name both the cipher
    // and the key derivation.
    pbe2param_ptr pbe2(static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_seq(PBE2PARAM_item(), param)));
    if (!pbe2) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DECODE_ERROR, 0);
    EVP_PBE_KEYGEN *kdf = nullptr;
    EVP_PBE_KEYGEN_EX *kdf_ex = nullptr;
    // A row may supply either kind of generator. One that supplies neither is refused like an
    // unknown algorithm.
    if (!EVP_PBE_lookup_ex(EVP_PBE_TYPE_KDF, OBJ_object2nid(pbe2->keyfunc->algorithm), nullptr, nullptr, &kdf,
                           &kdf_ex) ||
        (!kdf_ex && !kdf)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION, 0);
    }
    char ciph_name[kCipherNameLen];
    // The identifier is turned into text because both cipher lookups below take a name.
    if (OBJ_obj2text(ciph_name, sizeof ciph_name, pbe2->encryption->algorithm, 0) <= 0) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER, 0);
    }
    // A failed fetch may leave errors behind although the lookup by name then succeeds. The mark
    // lets success discard them, while total failure drops only the mark and adds its own error on
    // top.
    ERR_place_mark();
    EVP_CIPHER *fetched = EVP_CIPHER_fetch(libctx, ciph_name, propq);
    const EVP_CIPHER *cipher = fetched ? fetched : EVP_get_cipherbyname(ciph_name);
    if (!cipher) {
        ERR_drop_mark();
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER, 0);
    }
    ERR_unwind_to_mark();
    int rv = 0;
    // The order matters: the cipher goes in first without key or IV, so that its parameters can
    // then be applied to the context and the generator can read the key length from it.
    if (EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, en_de)) {
        if (EVP_CIPHER_asn1_to_param(ctx, pbe2->encryption->parameter) <= 0) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
        } else if (kdf_ex) {
            // Null cipher and digest are passed because the context already has its cipher. The
            // generator sets the key, and its result becomes the result of the whole call.
            rv = kdf_ex(ctx, pass, passlen, pbe2->keyfunc->parameter, nullptr, nullptr, en_de, libctx, propq);
        } else {
            // A row added at run time has only the plain generator.
            rv = kdf(ctx, pass, passlen, pbe2->keyfunc->parameter, nullptr, nullptr, en_de);
        }
    }
    // Only the fetched cipher is owned here; one found by name is borrowed. The caller goes on
    // using the context afterwards, so it must not depend on this reference.
    EVP_CIPHER_free(fetched);
    return rv;
}

int PKCS5_v2_PBE_keyivgen_default(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                                  const EVP_CIPHER *c, const EVP_MD *md, int en_de) {
    return PKCS5_v2_PBE_keyivgen_ex(ctx, pass, passlen, param, c, md, en_de, nullptr, nullptr);
}

int PKCS5_v2_PBKDF2_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                                const EVP_CIPHER *, const EVP_MD *, int en_de, VNR_LIB_CTX *libctx,
                                const char *propq) {
    // The cipher must already be set on the context, as the PBES2 generator does before calling a
    // row. Its key length decides how many bytes are derived.
    const int keylen = context_key_length(ctx);
    if (keylen < 0) return 0;
    pbkdf2param_ptr kdf(static_cast<PBKDF2PARAM *>(ASN1_TYPE_unpack_seq(PBKDF2PARAM_item(), param)));
    if (!kdf) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DECODE_ERROR, 0);
    // The stored length is optional, but if present it must agree with the cipher: 16 stored for a
    // cipher with a 32-byte key is refused before any derivation.
    if (kdf->keylength && ASN1_INTEGER_to_long(kdf->keylength) != keylen) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEYLENGTH, 0);
    }
    const int prf_nid = kdf->prf ? OBJ_object2nid(kdf->prf->algorithm) : kNidHmacWithSha1;
    int hmac_md_nid = 0;
    // Maps the PRF to the digest beneath it, for example HMAC with SHA-256 to SHA-256, since the
    // derivation takes a digest.
    if (!EVP_PBE_lookup(EVP_PBE_TYPE_PRF, prf_nid, nullptr, &hmac_md_nid, nullptr)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRF, 0);
    }
    const char *mdname = OBJ_nid2shortname(hmac_md_nid);
    ERR_place_mark();
    EVP_MD *fetched = mdname ? EVP_MD_fetch(libctx, mdname, propq) : nullptr;
    const EVP_MD *prfmd = fetched ? fetched : (mdname ? EVP_get_digestbyname(mdname) : nullptr);
    if (!prfmd) {
        ERR_drop_mark();
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRF, 0);
    }
    ERR_unwind_to_mark();
    // From here on errors are raised without returning, so that every path reaches the release of
    // the fetched digest with rv still 0 unless the key was set.
    int rv = 0;
    key_buffer key;
    // The salt is a choice of types held in a union, so the type must be checked before
    // octet_string is read.
    if (kdf->salt->type != V_ASN1_OCTET_STRING) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_SALT_TYPE);
    } else {
        const long iter = ASN1_INTEGER_to_long(kdf->iter);
        const ASN1_OCTET_STRING *salt = kdf->salt->value.octet_string;
        // Checked as a long before the cast to int: 2147483647 is accepted, while 0, negative
        // counts and 2147483648 are refused.
        if (iter < 1 || iter > INT_MAX) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        } else if (vnr_pbkdf2_hmac_derive_ex(pass, passlen, ASN1_STRING_get_data(salt), ASN1_STRING_get_length(salt),
                                             static_cast<int>(iter), prfmd, keylen, key.b, libctx, propq)) {
            // The null cipher and null IV leave in place what the PBES2 generator set earlier;
            // only the key is added.
            rv = EVP_CipherInit_ex(ctx, nullptr, nullptr, key.b, nullptr, en_de);
        }
    }
    EVP_MD_free(fetched);
    return rv;
}

int PKCS5_v2_PBKDF2_keyivgen_default(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                                     const EVP_CIPHER *c, const EVP_MD *md, int en_de) {
    return PKCS5_v2_PBKDF2_keyivgen_ex(ctx, pass, passlen, param, c, md, en_de, nullptr, nullptr);
}

// ---- scrypt ----

int EVP_PBE_scrypt_ex(const char *pass, size_t passlen, const unsigned char *salt, size_t saltlen, uint64_t N,
                      uint64_t r, uint64_t p, uint64_t maxmem, unsigned char *key, size_t keylen, VNR_LIB_CTX *ctx,
                      const char *propq) {
    // 4294967295 is the largest r or p let through. N has no bound here and is left to the
    // derivation.
    if (r > UINT32_MAX || p > UINT32_MAX) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PARAMETER_TOO_LARGE, 0);
    static constexpr char kEmpty[] = "";
    // A null password or salt counts as empty whatever length came with it, unlike the PBKDF2
    // path, which replaces a null salt only when its length is 0.
    if (!pass) {
        pass = kEmpty;
        passlen = 0;
    }
    if (!salt) {
        salt = reinterpret_cast<const unsigned char *>(kEmpty);
        saltlen = 0;
    }
    if (maxmem == 0) maxmem = kScryptDefaultMaxMem;
    kdf_ctx_ptr kctx(kdf_context("SCRYPT", ctx, propq));
    if (!kctx) return 0;
    const VNR_PARAM params[] = {
        {"pass", VNR_PARAM_OCTET_STRING, const_cast<char *>(pass), passlen, 0},
        {"salt", VNR_PARAM_OCTET_STRING, const_cast<unsigned char *>(salt), saltlen, 0},
        {"n", VNR_PARAM_UNSIGNED_INTEGER, &N, sizeof N, 0},
        {"r", VNR_PARAM_UNSIGNED_INTEGER, &r, sizeof r, 0},
        {"p", VNR_PARAM_UNSIGNED_INTEGER, &p, sizeof p, 0},
        {"maxmem_bytes", VNR_PARAM_UNSIGNED_INTEGER, &maxmem, sizeof maxmem, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return EVP_KDF_derive(kctx.get(), key, keylen, params) == 1;
}

int EVP_PBE_scrypt_default(const char *pass, size_t passlen, const unsigned char *salt, size_t saltlen, uint64_t N,
                           uint64_t r, uint64_t p, uint64_t maxmem, unsigned char *key, size_t keylen) {
    return EVP_PBE_scrypt_ex(pass, passlen, salt, saltlen, N, r, p, maxmem, key, keylen, nullptr, nullptr);
}

int PKCS5_v2_scrypt_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                                const EVP_CIPHER *, const EVP_MD *, int en_de, VNR_LIB_CTX *libctx,
                                const char *propq) {
    // Tested ahead of the decoding, so a context without a cipher is reported as such even if the
    // parameters would not decode either.
    if (!EVP_CIPHER_CTX_get0_cipher(ctx)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET, 0);
    scrypt_params_ptr sparam(static_cast<SCRYPT_PARAMS *>(ASN1_TYPE_unpack_seq(SCRYPT_PARAMS_item(), param)));
    if (!sparam) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DECODE_ERROR, 0);
    const int keylen = context_key_length(ctx);
    if (keylen < 0) return 0;
    uint64_t v = 0;
    // An absent keyLength is accepted. One that does not fit in 64 bits is refused in the same way
    // as one that differs from the cipher's key length.
    if (sparam->keyLength && (ASN1_INTEGER_read_uint64(&v, sparam->keyLength) == 0 || v != uint64_t(keylen))) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEYLENGTH, 0);
    }
    uint64_t N, r, p;
    // The trial call has no password, salt or output buffer, so it serves only to judge N, r and p
    // under the default memory limit. Refusal there, or a number too large for 64 bits, is
    // reported as illegal parameters before the real derivation.
    if (!ASN1_INTEGER_read_uint64(&N, sparam->costParameter) || !ASN1_INTEGER_read_uint64(&r, sparam->blockSize) ||
        !ASN1_INTEGER_read_uint64(&p, sparam->parallelizationParameter) ||
        !EVP_PBE_scrypt_ex(nullptr, 0, nullptr, 0, N, r, p, 0, nullptr, 0, libctx, propq)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_ILLEGAL_SCRYPT_PARAMETERS, 0);
    }
    // A negative length means a NUL-terminated password, or an empty one if the pointer is null.
    // This must be settled before the cast to size_t below.
    if (passlen < 0) passlen = pass ? static_cast<int>(std::strlen(pass)) : 0;
    key_buffer key;
    const ASN1_OCTET_STRING *salt = sparam->salt;
    if (!EVP_PBE_scrypt_ex(pass, static_cast<size_t>(passlen), ASN1_STRING_get_data(salt),
                           static_cast<size_t>(ASN1_STRING_get_length(salt)), N, r, p, 0, key.b,
                           static_cast<size_t>(keylen), libctx, propq))
        return 0;
    // The key buffer is wiped after this call returns, so the context must have taken in the key
    // by then.
    return EVP_CipherInit_ex(ctx, nullptr, nullptr, key.b, nullptr, en_de);
}

int PKCS5_v2_scrypt_keyivgen_default(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                                     const EVP_CIPHER *c, const EVP_MD *md, int en_de) {
    return PKCS5_v2_scrypt_keyivgen_ex(ctx, pass, passlen, param, c, md, en_de, nullptr, nullptr);
}

}  // extern "C"
