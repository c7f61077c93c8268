// Stand-in for the PKCS#12 key-and-IV routine (see
// dravik/pkcs12.h): the password as UTF-8 turned into its
// BMPString form (UTF-16 big-endian with a zero terminator; text that is not
// UTF-8 is taken byte by byte), key and IV from "PKCS12KDF" with purposes 1
// and 2 (RFC 7292 appendix B).
//
// Owner: crypto/pkcs12/p12_crpt.cpp
// Layer: certificates

#include "dravik/pkcs12.h"

#include "dravik/evp_mac.h"
#include "internal/err.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Reason codes raised under ERR_LIB_PKCS12. The first serves both a parameter that does not unpack
// and an iteration count or cipher length out of range.
constexpr int kPkcs12DecodeError = 101;
constexpr int kPkcs12KeyGenError = 107;
constexpr int kPkcs12IvGenError = 106;

// One UTF-8 character at s (n bytes left): its value, or -1 when invalid.
long utf8_char(const unsigned char *s, size_t n, size_t *used) {
    // The caller must have at least one byte left, since s[0] is read before n is looked at. *used
    // is written only on success.
    const unsigned c = s[0];
    size_t len;
    long v;
    if (c < 0x80) {
        *used = 1;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, v = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, v = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, v = c & 0x07;
    } else {
        return -1;
    }
    // A sequence cut off by the end of the input is rejected before its continuation bytes are
    // read.
    if (n < len) return -1;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return -1;
        v = (v << 6) | (s[i] & 0x3F);
    }
    // Smallest value allowed for each sequence length, indexed by len, so an encoding longer than
    // needed is invalid, as are the surrogates. C3 A9 gives (3 << 6) | 0x29 = 0xE9 and passes the
    // 0x80 minimum; C0 80 gives 0 and fails. Values above 0x10FFFF can still pass here and are
    // left to to_bmp.
    static constexpr long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    *used = len;
    return v;
}

// The BMPString form with its terminator; NULL on failure.
unsigned char *to_bmp(const char *pass, int passlen, int *outlen) {
    const auto *in = reinterpret_cast<const unsigned char *>(pass);
    const size_t n = static_cast<size_t>(passlen);
    // The first pass only validates and counts UTF-16 units, so the buffer is allocated once at
    // its exact size. The second pass must make the same choices, or it would not fit.
    size_t units = 0;
    bool utf8 = true;
    for (size_t i = 0, used; i < n; i += used) {
        const long v = utf8_char(in + i, n - i, &used);
        if (v < 0) {
            utf8 = false;
            break;
        }
        // Well-formed but beyond Unicode: this fails the whole conversion instead of falling back
        // to single bytes.
        if (v > 0x10FFFF) return nullptr;
        units += v >= 0x10000 ? 2 : 1;
    }
    // One bad sequence switches the whole password to bytes: 41 E9 is cut short as UTF-8, so it
    // becomes 00 41 00 E9 00 00.
    if (!utf8) units = n;
    // The last two bytes are the terminator. The loop never writes them; they come from the zeroed
    // allocation, so an empty password gives 00 00.
    const size_t len = 2 * units + 2;
    auto *out = static_cast<unsigned char *>(VNR_zalloc(len));
    if (!out) return nullptr;
    unsigned char *o = out;
    for (size_t i = 0, used = 1; i < n; i += used) {
        // In byte mode used keeps its initial 1. In UTF-8 mode the first pass has accepted every
        // sequence, so v cannot be negative.
        long v = utf8 ? utf8_char(in + i, n - i, &used) : in[i];
        if (v >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten
            // bits 0x200 give DE00.
            v -= 0x10000;
            const long hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
            *o++ = static_cast<unsigned char>(hi >> 8), *o++ = static_cast<unsigned char>(hi);
            *o++ = static_cast<unsigned char>(lo >> 8), *o++ = static_cast<unsigned char>(lo);
        } else {
            *o++ = static_cast<unsigned char>(v >> 8), *o++ = static_cast<unsigned char>(v);
        }
    }
    *outlen = static_cast<int>(len);
    return out;
}

// Derives n bytes into out for one purpose id. It raises no error itself, so the caller can report
// whether the key or the IV failed. A passlen of -1 means a zero-terminated password.
int key_gen_utf8(const char *pass, int passlen, const unsigned char *salt, int saltlen, int id, int iter, int n,
                 unsigned char *out, const EVP_MD *md, VNR_LIB_CTX *libctx, const char *propq) {
    if (n <= 0) return 0;
    unsigned char *uni = nullptr;
    int unilen = 0;
    // A NULL password passes on no bytes at all, while an empty one passes its two-byte
    // terminator; the two must stay distinct.
    if (pass) {
        if (passlen == -1) passlen = static_cast<int>(std::strlen(pass));
        if (passlen < 0 || !(uni = to_bmp(pass, passlen, &unilen))) return 0;
    }
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "PKCS12KDF", propq);
    EVP_KDF_CTX *ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    int ok = 0;
    if (ctx) {
        const char *mdname = EVP_MD_get0_name(md);
        const VNR_PARAM params[] = {
            {"digest", VNR_PARAM_UTF8_STRING, const_cast<char *>(mdname), mdname ? std::strlen(mdname) : 0, 0},
            {"pass", VNR_PARAM_OCTET_STRING, uni, static_cast<size_t>(unilen), 0},
            {"salt", VNR_PARAM_OCTET_STRING, const_cast<unsigned char *>(salt), static_cast<size_t>(saltlen), 0},
            {"id", VNR_PARAM_INTEGER, &id, sizeof id, 0},
            {"iter", VNR_PARAM_INTEGER, &iter, sizeof iter, 0},
            {nullptr, 0, nullptr, 0, 0},
        };
        ok = EVP_KDF_derive(ctx, out, static_cast<size_t>(n), params) == 1;
    }
    EVP_KDF_CTX_free(ctx);
    if (uni) VNR_clear_free(uni, static_cast<size_t>(unilen));
    return ok;
}

}  // namespace

extern "C" {

int PKCS12_PBE_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                           const EVP_CIPHER *cipher, const EVP_MD *md, int en_de, VNR_LIB_CTX *libctx,
                           const char *propq) {
    if (!cipher) return 0;
    auto *pbe = static_cast<PBEPARAM *>(ASN1_TYPE_unpack_seq(PBEPARAM_item(), param));
    if (!pbe) VNR_RAISE_RETURN(ERR_LIB_PKCS12, kPkcs12DecodeError, 0);
    long iter = pbe->iter ? ASN1_INTEGER_to_long(pbe->iter) : 1;
    // Anything outside 1 to 0x7fffffff becomes -1, which the range check below rejects before the
    // count is cast to int.
    if (iter < 1 || iter > 0x7fffffff) iter = -1;
    const unsigned char *salt = ASN1_STRING_get_data(pbe->salt);
    const int saltlen = ASN1_STRING_get_length(pbe->salt);
    unsigned char key[EVP_MAX_KEY_LENGTH], iv[EVP_MAX_IV_LENGTH];
    const int keylen = EVP_CIPHER_get_key_length(cipher);
    const int ivlen = EVP_CIPHER_get_iv_length(cipher);
    int ret = 0;
    // The lengths are checked before anything is written to the fixed key and iv arrays. An IV
    // length of zero is allowed, a key length of zero is not.
    if (iter < 0 || keylen <= 0 || keylen > EVP_MAX_KEY_LENGTH || ivlen < 0 || ivlen > EVP_MAX_IV_LENGTH) {
        VNR_RAISE(ERR_LIB_PKCS12, kPkcs12DecodeError);
    } else if (!key_gen_utf8(pass, passlen, salt, saltlen, 1, static_cast<int>(iter), keylen, key, md, libctx,
                             propq)) {
        VNR_RAISE(ERR_LIB_PKCS12, kPkcs12KeyGenError);
    } else if (ivlen > 0 && !key_gen_utf8(pass, passlen, salt, saltlen, 2, static_cast<int>(iter), ivlen, iv, md,
                                          libctx, propq)) {
        VNR_RAISE(ERR_LIB_PKCS12, kPkcs12IvGenError);
    } else {
        // With no IV to derive, iv was never filled, so NULL is passed in its place.
        ret = EVP_CipherInit_ex(ctx, cipher, nullptr, key, ivlen > 0 ? iv : nullptr, en_de);
    }
    // Every outcome after unpacking ends here, so the key material is wiped on failure too. The
    // salt was read through pbe, which therefore has to outlive both derivations.
    PBEPARAM_free(pbe);
    VELNOR_wipe(key, sizeof key);
    VELNOR_wipe(iv, sizeof iv);
    return ret;
}

int PKCS12_PBE_keyivgen(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                        const EVP_CIPHER *cipher, const EVP_MD *md, int en_de) {
    return PKCS12_PBE_keyivgen_ex(ctx, pass, passlen, param, cipher, md, en_de, nullptr, nullptr);
}

}  // extern "C"
