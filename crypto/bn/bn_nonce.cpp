// The nonce of DSA-style signatures, derived from the private key, the
// message and fresh private random bytes through SHA-512 (the digest and
// the generator of the big number context's library context): it works
// through the digest and random front ends, with which it stands.
//
// Constant time in the key and the result's word count; the rejection of a
// draw above range is public (a rejected draw is only replaced).

#include "bn_local.h"

#include "dravik/evp.h"
#include "internal/rand.h"

// The nonce of DSA-style signatures (k below range), derived from the
// private key, the message and fresh private random bytes, so that a weak
// generator alone does not reveal the key.  The key is always digested as
// 96 bytes, hiding its length; the word count of the result is fixed.
int vnr_bn_gen_dsa_nonce_fixed_top(BIGNUM *out, const BIGNUM *range, const BIGNUM *priv,
                                   const unsigned char *message, size_t message_len, BN_CTX *ctx) {
    constexpr size_t kDigestLen = 64;
    unsigned char random_bytes[64], digest[kDigestLen], private_bytes[96];
    VNR_LIB_CTX *libctx = vnr_bn_get_libctx(ctx);
    EVP_MD_CTX *mdctx = EVP_MD_CTX_new();
    const size_t num_k_bytes = static_cast<size_t>(BN_num_bytes(range)) + 1;
    auto *k_bytes = static_cast<unsigned char *>(VNR_alloc(num_k_bytes));
    EVP_MD *md = nullptr;
    struct Cleanup {
        EVP_MD_CTX *&mdctx;
        EVP_MD *&md;
        unsigned char *k_bytes;
        size_t k_len;
        unsigned char *bufs[3];
        size_t lens[3];
        ~Cleanup() {
            EVP_MD_CTX_free(mdctx);
            EVP_MD_free(md);
            if (k_bytes) VNR_clear_free(k_bytes, k_len);
            for (int i = 0; i < 3; i++) VELNOR_wipe(bufs[i], lens[i]);
        }
    } cleanup{mdctx, md, k_bytes, num_k_bytes, {digest, random_bytes, private_bytes},
               {sizeof(digest), sizeof(random_bytes), sizeof(private_bytes)}};
    if (!mdctx || !k_bytes) return 0;
    // The top byte is set so that reading the number takes the same time.
    k_bytes[0] = 0xff;
    if (BN_bn2binpad(priv, private_bytes, sizeof(private_bytes)) < 0) {
        BN_RAISE(BN_R_PRIVATE_KEY_TOO_LARGE);
        return 0;
    }
    md = EVP_MD_fetch(libctx, "SHA512", nullptr);
    if (!md) {
        BN_RAISE(BN_R_NO_SUITABLE_DIGEST);
        return 0;
    }
    for (int n = 0; n < 64; n++) {
        unsigned char i = 0;
        for (size_t done = 1; done < num_k_bytes;) {
            if (RAND_priv_bytes_ex(libctx, random_bytes, sizeof(random_bytes), 0) <= 0) return 0;
            if (!EVP_DigestInit_ex(mdctx, md, nullptr) || !EVP_DigestUpdate(mdctx, &i, sizeof(i)) ||
                !EVP_DigestUpdate(mdctx, private_bytes, sizeof(private_bytes)) ||
                !EVP_DigestUpdate(mdctx, message, message_len) ||
                !EVP_DigestUpdate(mdctx, random_bytes, sizeof(random_bytes)) ||
                !EVP_DigestFinal_ex(mdctx, digest, nullptr))
                return 0;
            size_t todo = num_k_bytes - done;
            if (todo > kDigestLen) todo = kDigestLen;
            memcpy(k_bytes + done, digest, todo);
            done += todo;
            ++i;
        }
        if (!BN_bin2bn(k_bytes, static_cast<int>(num_k_bytes), out)) return 0;
        // The top bits cleared, then rejection into the range: the
        // comparison runs in constant time (equal word counts, the
        // constant-time flag), and its verdict is public, since a rejected
        // draw is only ever replaced.
        BN_set_flags(out, BN_FLG_CONSTTIME);
        vnr_bn_mask_bits_fixed_top(out, BN_num_bits(range));
        const int below = BN_ucmp(out, range) < 0;
        if (vnr::ct::declassify(below)) return 1;
    }
    BN_RAISE(ERR_R_INTERNAL_ERROR);
    return 0;
}

extern "C" int BN_generate_dsa_nonce(BIGNUM *out, const BIGNUM *range, const BIGNUM *priv,
                                     const unsigned char *message, size_t message_len, BN_CTX *ctx) {
    int ret = vnr_bn_gen_dsa_nonce_fixed_top(out, range, priv, message, message_len, ctx);
    bn_correct_top(out);
    return ret;
}
