// The PKCS#12 key derivation (RFC 7292 appendix B.2), run by the KDF
// "PKCS12KDF" of the library context, over a password in BMP form as
// given, or turned into it from bytes or from UTF-8.  A NULL password is
// absent and derives from no bytes; an empty one from its two-byte
// terminator.

#include "dravik/pkcs12.h"

#include "dravik/evp_mac.h"
#include "dravik/params.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <cstring>

namespace {

using bmp_fn = unsigned char *(*)(const char *, int, unsigned char **, int *);

// The password turned into BMP form by conv (none when absent), then the
// derivation over it; the converted bytes are wiped.
int key_gen_converted(bmp_fn conv, const char *pass, int passlen, const unsigned char *salt, int saltlen, int id,
                      int iter, int n, unsigned char *out, const EVP_MD *md_type, VNR_LIB_CTX *libctx,
                      const char *propq, bool *conv_failed) {
    unsigned char *uni = nullptr;
    int unilen = 0;
    *conv_failed = false;
    // An absent password must skip conv, since both converters refuse null text; uni then stays
    // null with length 0, which the derivation accepts. An empty string does go through conv and
    // comes back as the two terminator bytes.
    if (pass != nullptr && conv(pass, passlen, &uni, &unilen) == nullptr) {
        *conv_failed = true;
        return 0;
    }
    const int ret = PKCS12_key_gen_uni_ex(uni, unilen, salt, saltlen, id, iter, n, out, md_type, libctx, propq);
    // The converter's buffer belongs to this function and is released whether or not the
    // derivation worked. unilen is its full size, 6 for "ab" (two units and the terminator), so
    // the whole password copy is cleared.
    if (uni) VNR_clear_free(uni, static_cast<size_t>(unilen));
    return ret;
}

}  // namespace

extern "C" {

// Both text entry points end here. passlen is in bytes and nothing is appended, so a BMP password
// must already carry its two-byte terminator. Returns 1 with n bytes in out, or 0.
int PKCS12_key_gen_uni_ex(const unsigned char *pass, int passlen, const unsigned char *salt, int saltlen, int id,
                          int iter, int n, unsigned char *out, const EVP_MD *md_type, VNR_LIB_CTX *libctx,
                          const char *propq) {
    // Negative lengths have to be refused before the casts to size_t below, where -1 would become
    // a huge length. A null pointer passes only with length 0, which is how an absent password or
    // salt is given.
    if (n <= 0 || out == nullptr || md_type == nullptr || passlen < 0 || saltlen < 0 || (pass == nullptr && passlen > 0) ||
        (salt == nullptr && saltlen > 0))
        VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    const char *mdname = EVP_MD_get0_name(md_type);
    if (mdname == nullptr) VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_UNKNOWN_DIGEST_ALGORITHM, 0);
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "PKCS12KDF", propq);
    if (kdf == nullptr) return 0;
    vnr::handle<EVP_KDF_CTX, EVP_KDF_CTX_free> ctx(EVP_KDF_CTX_new(kdf));
    // The local reference goes before ctx is tested, so the failure return below has nothing left
    // to free.
    EVP_KDF_free(kdf);
    if (!ctx) return 0;
    // The integer entries point at the parameters id and iter themselves, so the array is valid
    // only while this call runs.
    const VNR_PARAM params[] = {
        VNR_PARAM_make_utf8_string("digest", const_cast<char *>(mdname), std::strlen(mdname)),
        VNR_PARAM_make_octet_string("pass", const_cast<unsigned char *>(pass), static_cast<size_t>(passlen)),
        VNR_PARAM_make_octet_string("salt", const_cast<unsigned char *>(salt), static_cast<size_t>(saltlen)),
        VNR_PARAM_make_int("id", &id),
        VNR_PARAM_make_int("iter", &iter),
        VNR_PARAM_make_end(),
    };
    return EVP_KDF_derive(ctx.get(), out, static_cast<size_t>(n), params) == 1;
}

int PKCS12_key_gen_uni(const unsigned char *pass, int passlen, const unsigned char *salt, int saltlen, int id,
                       int iter, int n, unsigned char *out, const EVP_MD *md_type) {
    return PKCS12_key_gen_uni_ex(pass, passlen, salt, saltlen, id, iter, n, out, md_type, nullptr, nullptr);
}

int PKCS12_key_gen_asc_ex(const char *pass, int passlen, const unsigned char *salt, int saltlen, int id, int iter,
                          int n, unsigned char *out, const EVP_MD *md_type, VNR_LIB_CTX *libctx, const char *propq) {
    bool conv_failed;
    // Each byte becomes one unit with a zero high byte: the bytes C3 A9 give 00 C3 00 A9 00 00.
    const int ret = key_gen_converted(VELNOR_asc2uni, pass, passlen, salt, saltlen, id, iter, n, out, md_type,
                                      libctx, propq, &conv_failed);
    // A result of 0 does not tell which step failed; the flag limits this error to a failed
    // conversion.
    if (conv_failed) VNR_RAISE(ERR_LIB_PKCS12, ERR_R_PKCS12_LIB);
    return ret;
}

int PKCS12_key_gen_asc(const char *pass, int passlen, const unsigned char *salt, int saltlen, int id, int iter, int n,
                       unsigned char *out, const EVP_MD *md_type) {
    return PKCS12_key_gen_asc_ex(pass, passlen, salt, saltlen, id, iter, n, out, md_type, nullptr, nullptr);
}

int PKCS12_key_gen_utf8_ex(const char *pass, int passlen, const unsigned char *salt, int saltlen, int id, int iter,
                           int n, unsigned char *out, const EVP_MD *md_type, VNR_LIB_CTX *libctx,
                           const char *propq) {
    bool conv_failed;
    // Here C3 A9 is decoded to U+00E9 and gives 00 E9 00 00, so the key differs from the byte-wise
    // variant's. Plain ASCII gives the same bytes both ways, and so does text that is not UTF-8,
    // because the converter falls back to the byte-wise form.
    const int ret = key_gen_converted(VELNOR_utf82uni, pass, passlen, salt, saltlen, id, iter, n, out, md_type,
                                      libctx, propq, &conv_failed);
    if (conv_failed) VNR_RAISE(ERR_LIB_PKCS12, ERR_R_PKCS12_LIB);
    return ret;
}

int PKCS12_key_gen_utf8(const char *pass, int passlen, const unsigned char *salt, int saltlen, int id, int iter,
                        int n, unsigned char *out, const EVP_MD *md_type) {
    return PKCS12_key_gen_utf8_ex(pass, passlen, salt, saltlen, id, iter, n, out, md_type, nullptr, nullptr);
}

}  // extern "C"
