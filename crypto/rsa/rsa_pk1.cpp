// PKCS#1 v1.5 encodings (RFC 8017 9.2 block type 1, 7.2 block type 2) and
// their checks: the type 1 check of signatures, the explicit type 2 check,
// the implicit-rejection check that returns a substitute message derived
// from the key's derivation key instead of failing (the CFRG guidance
// "Implementation Guidance for the PKCS #1 RSA Encryption"), and the TLS
// pre-master check (RFC 5246 7.4.7.1).
//
// Constant time in the decrypted block for the three type 2 checks (the
// implicit check reveals the length of the message it returns, real or
// substitute, which is its output); the type 1 check and the encoders are
// not constant time: a signature block and a message to encode are public.

#include <cstring>

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/hmac.h"
#include "dravik/rand.h"
#include "dravik/rsa_padding.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "rsa_pad_local.h"

using namespace vnr::rsapad;
namespace ct = vnr::ct;

extern "C" int RSA_padding_add_PKCS1_type_1(unsigned char *to, int tlen, const unsigned char *from, int flen) {
    if (flen < 0 || flen > tlen - kPkcs1PaddingSize)
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, 0);
    unsigned char *p = to;
    *p++ = 0x00;
    *p++ = 0x01;
    const int j = tlen - 3 - flen;
    std::memset(p, 0xFF, static_cast<size_t>(j));
    p += j;
    *p++ = 0x00;
    if (flen > 0) std::memcpy(p, from, static_cast<size_t>(flen));
    return 1;
}

extern "C" int RSA_padding_check_PKCS1_type_1(unsigned char *to, int tlen, const unsigned char *from, int flen,
                                              int num) {
    if (num < kPkcs1PaddingSize || flen < 1) return -1;
    const unsigned char *p = from;
    if (num == flen) {
        if (*p++ != 0x00) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PADDING, -1);
        flen--;
    }
    if (num != flen + 1 || flen < 1 || *p++ != 0x01) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_BLOCK_TYPE_IS_NOT_01, -1);
    // The 0xFF run and its 0x00 separator.
    const int rest = flen - 1;
    int i = 0;
    for (; i < rest; i++, p++) {
        if (*p == 0xFF) continue;
        if (*p != 0x00) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_BAD_FIXED_HEADER_DECRYPT, -1);
        break;
    }
    if (i == rest) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_NULL_BEFORE_BLOCK_MISSING, -1);
    if (i < 8) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_BAD_PAD_BYTE_COUNT, -1);
    p++;  // the separator
    const int mlen = rest - i - 1;
    if (mlen > tlen) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE, -1);
    if (mlen > 0) std::memcpy(to, p, static_cast<size_t>(mlen));
    return mlen;
}

extern "C" int vnr_rsa_padding_add_PKCS1_type_2_ex(VNR_LIB_CTX *libctx, unsigned char *to, int tlen,
                                                   const unsigned char *from, int flen) {
    if (flen > tlen - kPkcs1PaddingSize) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, 0);
    if (flen < 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_LENGTH, 0);
    unsigned char *p = to;
    *p++ = 0x00;
    *p++ = 0x02;
    const size_t j = static_cast<size_t>(tlen - 3 - flen);
    if (RAND_bytes_ex(libctx, p, j, 0) <= 0) return 0;
    // Padding bytes must be non-zero: redraw each zero one.
    for (size_t i = 0; i < j; i++) {
        while (p[i] == 0)
            if (RAND_bytes_ex(libctx, p + i, 1, 0) <= 0) return 0;
    }
    p += j;
    *p++ = 0x00;
    if (flen > 0) std::memcpy(p, from, static_cast<size_t>(flen));
    return 1;
}

extern "C" int RSA_padding_add_PKCS1_type_2(unsigned char *to, int tlen, const unsigned char *from, int flen) {
    return vnr_rsa_padding_add_PKCS1_type_2_ex(nullptr, to, tlen, from, flen);
}

extern "C" int RSA_padding_check_PKCS1_type_2(unsigned char *to, int tlen, const unsigned char *from, int flen,
                                              int num) {
    if (tlen <= 0 || flen <= 0) return -1;
    // Public lengths: a block longer than the modulus or a modulus too
    // short for the padding is misuse, not a padding failure.
    if (flen > num || num < kPkcs1PaddingSize) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR, -1);
    const size_t n = static_cast<size_t>(num);
    auto *em = static_cast<unsigned char *>(VNR_alloc(n));
    if (em == nullptr) return -1;
    copy_right_aligned(em, n, from, static_cast<size_t>(flen));

    size_t good = ct::mask_zero(static_cast<size_t>(em[0])) & ct::mask_eq(static_cast<size_t>(em[1]), size_t{2});
    const zero_search z = first_zero_ct(em, n, 2);
    // At least eight padding bytes (a missing separator leaves index 0).
    good &= ct::mask_ge(z.index, size_t{2 + 8});
    const size_t mlen = n - z.index - 1;
    good &= ct::mask_ge(static_cast<size_t>(tlen), mlen);

    // The message to em[11] whatever its length, then out under the mask.
    shift_down_ct(em, n, kPkcs1PaddingSize, n - kPkcs1PaddingSize - mlen);
    const size_t room =
        static_cast<size_t>(tlen) < n - kPkcs1PaddingSize ? static_cast<size_t>(tlen) : n - kPkcs1PaddingSize;
    for (size_t i = 0; i < room; i++) {
        auto m = static_cast<unsigned char>(good & ct::mask_lt(i, mlen));
        to[i] = static_cast<unsigned char>((em[kPkcs1PaddingSize + i] & m) | (to[i] & ~m));
    }
    VNR_clear_free(em, n);
    // The error is always raised and then marked cleared when the padding
    // was good, so that neither path takes longer.
    VNR_RAISE(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR);
    vnr_err_flag_newest_cleared(static_cast<int>(good & 1));
    return ct::select_int(static_cast<unsigned>(good), static_cast<int>(mlen), -1);
}

extern "C" int vnr_rsa_prf(VNR_LIB_CTX *libctx, unsigned char *to, size_t tlen, const char *label, size_t llen,
                           const unsigned char *kdk, uint16_t bitlen) {
    if (tlen * 8 != bitlen) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, -1);
    vnr::handle<HMAC_CTX, HMAC_CTX_free> hmac(HMAC_CTX_new());
    if (!hmac) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, -1);
    vnr::handle<EVP_MD, EVP_MD_free> md(EVP_MD_fetch(libctx, "sha256", nullptr));
    if (!md) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, -1);
    if (!HMAC_Init_ex(hmac.get(), kdk, 32, md.get(), nullptr)) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, -1);
    unsigned char be_bitlen[2];
    vnr::store_be16(be_bitlen, bitlen);
    unsigned char block[32];
    vnr_wipe_guard wipe(block, sizeof block);
    for (size_t pos = 0, counter = 0; pos < tlen; pos += 32, counter++) {
        unsigned char be_counter[2];
        vnr::store_be16(be_counter, static_cast<uint16_t>(counter));
        const bool whole = tlen - pos >= 32;
        if (!HMAC_Init_ex(hmac.get(), nullptr, 0, nullptr, nullptr) || !HMAC_Update(hmac.get(), be_counter, 2) ||
            !HMAC_Update(hmac.get(), reinterpret_cast<const unsigned char *>(label), llen) ||
            !HMAC_Update(hmac.get(), be_bitlen, 2) || !HMAC_Final(hmac.get(), whole ? to + pos : block, nullptr))
            VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, -1);
        if (!whole) std::memcpy(to + pos, block, tlen - pos);
    }
    return 0;
}

extern "C" int vnr_rsa_padding_check_PKCS1_type_2(VNR_LIB_CTX *libctx, unsigned char *to, int tlen,
                                                  const unsigned char *from, int flen, int num,
                                                  const unsigned char *kdk) {
    // A block shorter than the padding could not hold the header this
    // reads; like a length mismatch it is misuse.
    if (tlen <= 0 || flen != num || num < kPkcs1PaddingSize) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, -1);
    const size_t n = static_cast<size_t>(flen);
    auto *synthetic = static_cast<unsigned char *>(VNR_alloc(n));
    if (synthetic == nullptr) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE, -1);
    vnr::scope_exit free_synthetic([&] { VNR_clear_free(synthetic, n); });
    unsigned char candidates[256];
    vnr_wipe_guard wipe(candidates, sizeof candidates);
    if (vnr_rsa_prf(libctx, synthetic, n, "message", 7, kdk, static_cast<uint16_t>(n * 8)) < 0 ||
        vnr_rsa_prf(libctx, candidates, sizeof candidates, "length", 6, kdk, 2048) < 0)
        VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, -1);

    // The substitute length: the last candidate, cut to the bits of the
    // longest message, that is below that length.
    const auto max_len = static_cast<uint16_t>(n - 2 - 8);
    uint16_t len_mask = max_len;
    for (int s = 1; s < 16; s <<= 1) len_mask = static_cast<uint16_t>(len_mask | (len_mask >> s));
    uint16_t synthetic_length = 0;
    for (size_t i = 0; i < sizeof candidates; i += 2) {
        auto c = static_cast<uint16_t>(vnr::load_be16(candidates + i) & len_mask);
        synthetic_length = ct::select(ct::mask_lt(c, max_len), c, synthetic_length);
    }
    const size_t synth_index = n - synthetic_length;

    size_t good = ct::mask_zero(static_cast<size_t>(from[0])) & ct::mask_eq(static_cast<size_t>(from[1]), size_t{2});
    const zero_search z = first_zero_ct(from, n, 2);
    good &= ct::mask_ge(z.index, size_t{2 + 8});
    size_t msg_index = z.index + 1;
    good &= ct::mask_ge(static_cast<size_t>(tlen), n - msg_index);
    msg_index = ct::select(good, msg_index, synth_index);
    // Where the message starts tells its length, which is the output in
    // either case (real or substitute), not whether the padding was good.
    msg_index = ct::declassify(msg_index);
    const auto m = static_cast<unsigned char>(good);
    size_t j = 0;
    for (size_t i = msg_index; i < n && j < static_cast<size_t>(tlen); i++, j++)
        to[j] = static_cast<unsigned char>((from[i] & m) | (synthetic[i] & ~m));
    return static_cast<int>(j);
}

extern "C" int vnr_rsa_padding_check_PKCS1_type_2_TLS(VNR_LIB_CTX *libctx, unsigned char *to, size_t tlen,
                                                      const unsigned char *from, size_t flen, int client_version,
                                                      int alt_version) {
    constexpr size_t kSecret = 48;
    if (flen < kPkcs1PaddingSize + kSecret || tlen < kSecret)
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR, -1);
    unsigned char random[kSecret];
    vnr_wipe_guard wipe(random, sizeof random);
    if (RAND_priv_bytes_ex(libctx, random, sizeof random, 0) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, -1);

    unsigned good = ct::mask_zero(static_cast<unsigned>(from[0])) & ct::mask_eq(static_cast<unsigned>(from[1]), 2u);
    for (size_t i = 2; i < flen - kSecret - 1; i++) good &= ct::mask_nonzero(static_cast<unsigned>(from[i]));
    good &= ct::mask_zero(static_cast<unsigned>(from[flen - kSecret - 1]));
    const unsigned v0 = from[flen - kSecret], v1 = from[flen - kSecret + 1];
    unsigned version_good = ct::mask_eq(v0, static_cast<unsigned>((client_version >> 8) & 0xFF)) &
                            ct::mask_eq(v1, static_cast<unsigned>(client_version & 0xFF));
    if (alt_version > 0)
        version_good |= ct::mask_eq(v0, static_cast<unsigned>((alt_version >> 8) & 0xFF)) &
                        ct::mask_eq(v1, static_cast<unsigned>(alt_version & 0xFF));
    good &= version_good;
    const auto m = static_cast<unsigned char>(good);
    for (size_t i = 0; i < kSecret; i++)
        to[i] = static_cast<unsigned char>((from[flen - kSecret + i] & m) | (random[i] & ~m));
    return static_cast<int>(kSecret);
}
