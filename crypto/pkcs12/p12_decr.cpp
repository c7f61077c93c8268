// Encryption and decryption of a buffer under a password-based-encryption
// algorithm identifier (the PBE table picks the cipher, the digest and the
// key-and-IV routine), and of an ASN.1 value's DER through it.  Buffers
// that held plaintext are wiped before they are freed, on failure too: a
// decryption whose last block fails its padding check has already written
// the plaintext of the blocks before it.

#include "dravik/pkcs12.h"

#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <climits>

namespace {

// A cipher that carries its own MAC after the ciphertext, and the controls
// that ask its length, set the expected one and fetch the computed one.
constexpr unsigned long kCipherWithMac = 0x2000000;
constexpr int kCtrlGetMacLength = 0x16;
constexpr int kCtrlSetTag = 0x11;
constexpr int kCtrlGetTag = 0x10;

}  // namespace

extern "C" {

// Returns the output buffer, which then belongs to the caller, and stores the same pointer in
// *data. The length is reported only through datalen. Both out-parameters may be null and are
// written only on success, so after a failure they keep their former values.
unsigned char *PKCS12_pbe_crypt_ex(const X509_ALGOR *algor, const char *pass, int passlen, const unsigned char *in,
                                   int inlen, unsigned char **data, int *datalen, int en_de, VNR_LIB_CTX *libctx,
                                   const char *propq) {
    // A null input is accepted when its length is 0, so an empty message can still be encrypted.
    if (algor == nullptr || inlen < 0 || (in == nullptr && inlen > 0))
        VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    vnr::handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_EVP_LIB, nullptr);
    if (!EVP_PBE_CipherInit_ex(algor->algorithm, pass, passlen, algor->parameter, ctx.get(), en_de, libctx, propq))
        return nullptr;
    const int bsize = EVP_CIPHER_CTX_get_block_size(ctx.get());
    if (bsize <= 0) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // Keeps the sum below from overflowing an int: with a block size of 16, the longest input
    // accepted is INT_MAX - 16 bytes.
    if (inlen > INT_MAX - bsize) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    // Padding can add up to one whole block: 32 bytes under a 16-byte block cipher encrypt to 48.
    int max_out_len = inlen + bsize;
    int mac_len = 0;
    if (EVP_CIPHER_get_flags(EVP_CIPHER_CTX_get0_cipher(ctx.get())) & kCipherWithMac) {
        mac_len = EVP_CIPHER_CTX_ctrl(ctx.get(), kCtrlGetMacLength, 0, nullptr);
        if (mac_len < 0) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_INTERNAL_ERROR, nullptr);
        // Just the value 1 counts as encryption here and at the tag step after the final call; any
        // other value takes the decryption branch.
        if (en_de == 1) {
            if (max_out_len > INT_MAX - mac_len)
                VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
            max_out_len += mac_len;
        } else {
            if (inlen < mac_len) VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_UNSUPPORTED_PKCS12_MODE, nullptr);
            // The MAC is the tail of the input and must not be decrypted as data. With inlen 100
            // and mac_len 20, the cipher gets the first 80 bytes and the expected tag is read from
            // in + 80. max_out_len still comes from the full 100, so the buffer stays large
            // enough.
            inlen -= mac_len;
            // The expected tag has to be in the context before the final call, which is where a
            // mismatch can be reported.
            if (EVP_CIPHER_CTX_ctrl(ctx.get(), kCtrlSetTag, mac_len,
                                    const_cast<unsigned char *>(in) + inlen) < 0)
                VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_INTERNAL_ERROR, nullptr);
        }
    }
    // Kept apart from outlen so that the failure paths wipe the whole allocation, however much the
    // cipher had written by then.
    const size_t cap = static_cast<size_t>(max_out_len);
    auto *out = static_cast<unsigned char *>(VNR_alloc(cap));
    if (out == nullptr) return nullptr;
    int outlen = 0, n = 0;
    if (!EVP_CipherUpdate(ctx.get(), out, &n, in, inlen)) {
        VNR_clear_free(out, cap);
        VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_EVP_LIB, nullptr);
    }
    outlen = n;
    // The last block goes right after the bytes of the update, and n is overwritten with its
    // length, hence the running total in outlen.
    if (!EVP_CipherFinal_ex(ctx.get(), out + outlen, &n)) {
        VNR_clear_free(out, cap);
        VNR_RAISE_DATA(ERR_LIB_PKCS12, PKCS12_R_PKCS12_CIPHERFINAL_ERROR, "%s",
                       passlen == 0 ? "empty password" : "maybe wrong password");
        return nullptr;
    }
    outlen += n;
    // The computed tag exists only once the final call has succeeded. It is appended to the
    // ciphertext, in the room added to max_out_len, which is the layout the decryption branch
    // expects.
    if (mac_len > 0 && en_de == 1) {
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), kCtrlGetTag, mac_len, out + outlen) < 0) {
            VNR_clear_free(out, cap);
            VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_INTERNAL_ERROR, nullptr);
        }
        outlen += mac_len;
    }
    if (datalen) *datalen = outlen;
    if (data) *data = out;
    return out;
}

unsigned char *PKCS12_pbe_crypt(const X509_ALGOR *algor, const char *pass, int passlen, const unsigned char *in,
                                int inlen, unsigned char **data, int *datalen, int en_de) {
    return PKCS12_pbe_crypt_ex(algor, pass, passlen, in, inlen, data, datalen, en_de, nullptr, nullptr);
}

void *PKCS12_item_decrypt_d2i_ex(const X509_ALGOR *algor, const ASN1_ITEM_DESC *it, const char *pass, int passlen,
                                 const ASN1_OCTET_STRING *oct, int zbuf, VNR_LIB_CTX *libctx, const char *propq) {
    if (it == nullptr || oct == nullptr) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    unsigned char *out = nullptr;
    int outlen = 0;
    if (!PKCS12_pbe_crypt_ex(algor, pass, passlen, ASN1_STRING_get_data(oct), ASN1_STRING_get_length(oct), &out,
                             &outlen, 0, libctx, propq))
        return nullptr;
    // The decoder gets a copy of the pointer to advance, so out still marks the start of the
    // allocation for the free below.
    const unsigned char *p = out;
    ASN1_VALUE *ret = ASN1_item_decode(nullptr, &p, outlen, it);
    // A nonzero zbuf asks for the decrypted DER to be wiped before it is freed; with 0 it is freed
    // as it is.
    if (zbuf)
        VNR_clear_free(out, static_cast<size_t>(outlen));
    else
        VNR_free(out);
    if (ret == nullptr) VNR_RAISE(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR);
    return ret;
}

void *PKCS12_item_decrypt_d2i(const X509_ALGOR *algor, const ASN1_ITEM_DESC *it, const char *pass, int passlen,
                              const ASN1_OCTET_STRING *oct, int zbuf) {
    return PKCS12_item_decrypt_d2i_ex(algor, it, pass, passlen, oct, zbuf, nullptr, nullptr);
}

ASN1_OCTET_STRING *PKCS12_item_i2d_encrypt_ex(const X509_ALGOR *algor, const ASN1_ITEM_DESC *it, const char *pass,
                                              int passlen, const void *obj, int zbuf, VNR_LIB_CTX *libctx,
                                              const char *propq) {
    vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> oct(ASN1_OCTET_STRING_new());
    if (!oct) VNR_RAISE_RETURN(ERR_LIB_PKCS12, ERR_R_ASN1_LIB, nullptr);
    unsigned char *in = nullptr;
    const int inlen = ASN1_item_encode(static_cast<const ASN1_VALUE *>(obj), &in, it);
    if (in == nullptr || inlen <= 0) VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_ENCODE_ERROR, nullptr);
    unsigned char *enc = nullptr;
    int enclen = 0;
    // The outcome is held in a flag so that the plaintext encoding is released on success and
    // failure alike before the function returns.
    const bool ok = PKCS12_pbe_crypt_ex(algor, pass, passlen, in, inlen, &enc, &enclen, 1, libctx, propq) != nullptr;
    if (zbuf)
        VNR_clear_free(in, static_cast<size_t>(inlen));
    else
        VNR_free(in);
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_PKCS12, PKCS12_R_ENCRYPT_ERROR, nullptr);
    // The string takes over enc without a copy, so enc is not freed here.
    ASN1_STRING_adopt(oct.get(), enc, enclen);
    return oct.release();
}

ASN1_OCTET_STRING *PKCS12_item_i2d_encrypt(const X509_ALGOR *algor, const ASN1_ITEM_DESC *it, const char *pass,
                                           int passlen, const void *obj, int zbuf) {
    return PKCS12_item_i2d_encrypt_ex(algor, it, pass, passlen, obj, zbuf, nullptr, nullptr);
}

}  // extern "C"
