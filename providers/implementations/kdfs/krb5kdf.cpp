// The Kerberos key derivation DK of RFC 3961 section 5.1: the usage
// constant n-folded to the cipher's block size and encrypted repeatedly
// with the base key, each block under a freshly initialised context; for
// triple DES in CBC mode the 168 random bits become three DES keys with
// parity (section 6.3.1).

#include "kdf_common.h"

#include "internal/mem.h"
#include "internal/scope_exit.h"

#include "dravik/des.h"
#include "dravik/objects.h"
#include "krb5kdf.h"
#include "tables/kdfs.h"

// The n-fold of RFC 3961 section 5.1: the constant repeated to the least
// common multiple of both lengths, each repetition rotated right by 13 more
// bits, added up in ones'-complement arithmetic in blocks of b bytes.
void vnr_krb5kdf_n_fold(unsigned char *block, size_t b, const unsigned char *constant, size_t c) {
    if (b == c) {
        std::memcpy(block, constant, c);
        return;
    }
    size_t gcd = b, r = c;
    while (r != 0) {
        const size_t t = gcd % r;
        gcd = r;
        r = t;
    }
    const size_t lcm = b * c / gcd;
    std::memset(block, 0, b);
    unsigned int carry = 0;
    for (size_t l = lcm; l-- > 0;) {
        const size_t d = l % b, rot = 13 * (l / c), t = rot % 8;
        // The source byte index may fall below 0 (only for a 1-byte
        // constant, where every index is 0).
        const long long s = static_cast<long long>(l) - static_cast<long long>(rot / 8);
        const long long cc = static_cast<long long>(c);
        const size_t hi = static_cast<size_t>(((s - 1) % cc + cc) % cc), lo = static_cast<size_t>((s % cc + cc) % cc);
        const unsigned v = ((unsigned(constant[hi]) << (8 - t)) | (unsigned(constant[lo]) >> t)) & 0xFF;
        const unsigned sum = v + carry + block[d];
        block[d] = static_cast<unsigned char>(sum);
        carry = sum >> 8;
    }
    // The end-around carry of ones'-complement addition.
    while (carry != 0) {
        for (size_t i = b; carry != 0 && i-- > 0;) {
            const unsigned sum = block[i] + carry;
            block[i] = static_cast<unsigned char>(sum);
            carry = sum >> 8;
        }
    }
}

namespace {

using namespace vnr_kdf;

constexpr int kNidDesEde3Cbc = 44;
constexpr size_t kMaxBlock = 32;

struct PROV_KRB5KDF_CTX {
    void *provctx;
    PROV_CIPHER cipher;
    bytes key;
    bytes constant;
};

using krb5kdf_ctx =
    kdf_ctx<PROV_KRB5KDF_CTX, fields<&PROV_KRB5KDF_CTX::cipher, &PROV_KRB5KDF_CTX::key, &PROV_KRB5KDF_CTX::constant>>;
constexpr auto krb5kdf_new = krb5kdf_ctx::new_;
constexpr auto krb5kdf_free = krb5kdf_ctx::free_;
constexpr auto krb5kdf_reset = krb5kdf_ctx::reset;
constexpr auto krb5kdf_dup = krb5kdf_ctx::dup_;

int cipher_init(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *engine, const unsigned char *key, size_t keylen) {
    if (!EVP_EncryptInit_ex(ctx, cipher, engine, key, nullptr)) return 0;
    if (static_cast<size_t>(EVP_CIPHER_CTX_get_key_length(ctx)) != keylen &&
        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keylen)) <= 0)
        return 0;
    return EVP_CIPHER_CTX_set_padding(ctx, 0);
}

// RFC 3961 section 6.3.1: 21 bytes (168 bits) in place into three DES keys,
// the eighth byte of each made of the low bits of the other seven.
void des3_random_to_key(unsigned char *key) {
    for (int i = 2; i >= 0; --i) {
        unsigned char *k = key + 8 * i;
        std::memmove(k, key + 7 * i, 7);
        unsigned char last = 0;
        for (int j = 0; j < 7; ++j) last |= static_cast<unsigned char>((k[j] & 1) << (j + 1));
        k[7] = last;
        DES_set_odd_parity(k);
    }
}

int KRB5KDF(const EVP_CIPHER *cipher, ENGINE *engine, const unsigned char *key, size_t key_len,
            const unsigned char *constant, size_t constant_len, unsigned char *okey, size_t okey_len) {
    bool des3_no_fixup = false;
    const bool des3 = EVP_CIPHER_get_nid(cipher) == kNidDesEde3Cbc;
    if (key_len != okey_len) {
        if (des3 && key_len == 24 && okey_len == 21) {
            des3_no_fixup = true;
        } else {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE, 0);
        }
    }
    // The cipher reads its own key length from the key: a shorter one would
    // be overread.
    if (key_len < static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)))
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return 0;
    vnr::scope_exit free_ctx([ctx] { EVP_CIPHER_CTX_free(ctx); });
    unsigned char block[2][kMaxBlock];
    vnr_wipe_guard wipe_block(block, sizeof block);
    size_t osize = 0;
    unsigned char *plain = block[0], *cipherbuf = block[1];
    if (!cipher_init(ctx, cipher, engine, key, key_len)) return 0;
    const size_t b = static_cast<size_t>(EVP_CIPHER_CTX_get_block_size(ctx));
    if (b == 0 || b > kMaxBlock) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_CIPHER, 0);
    if (constant_len > b) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_CONSTANT_LENGTH, 0);
    vnr_krb5kdf_n_fold(plain, b, constant, constant_len);
    for (;;) {
        int outl = 0, finl = 0;
        if (!EVP_EncryptUpdate(ctx, cipherbuf, &outl, plain, static_cast<int>(b))) return 0;
        if (!EVP_EncryptFinal_ex(ctx, cipherbuf + outl, &finl)) return 0;
        if (finl != 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_WRONG_FINAL_BLOCK_LENGTH, 0);
        const size_t n = std::min(static_cast<size_t>(outl), okey_len - osize);
        std::memcpy(okey + osize, cipherbuf, n);
        osize += n;
        if (osize >= okey_len || outl <= 0) break;
        if (!EVP_CIPHER_CTX_reset(ctx) || !cipher_init(ctx, cipher, engine, key, key_len)) return 0;
        std::swap(plain, cipherbuf);
    }
    if (osize < okey_len) return 0;
    if (des3 && !des3_no_fixup) {
        des3_random_to_key(okey);
        if (CRYPTO_compare_const_time(okey, okey + 8, 8) == 0 || CRYPTO_compare_const_time(okey + 8, okey + 16, 8) == 0) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY, 0);
        }
    }
    return 1;
}

int krb5kdf_derive(PROV_KRB5KDF_CTX *ctx, unsigned char *key, size_t keylen) {
    const EVP_CIPHER *cipher = vnr_prov_cipher_cipher(&ctx->cipher);
    const int reason = !cipher         ? PROV_R_MISSING_CIPHER
                       : !ctx->key.p   ? PROV_R_MISSING_KEY
                       : !ctx->constant.p ? PROV_R_MISSING_CONSTANT
                                         : 0;
    if (reason) VNR_RAISE_RETURN(ERR_LIB_PROV, reason, 0);
    const int ok = KRB5KDF(cipher, vnr_prov_cipher_engine(&ctx->cipher), ctx->key.p, ctx->key.len, ctx->constant.p,
                           ctx->constant.len, key, keylen);
    // A block function whose frame keeps its last block (the AltiVec AES
    // row) leaves a block of the derived key: burnt once per derivation.
    vnr_burn_stack();
    return ok;
}

// The cipher and its properties are read by the cipher holder's loader.
enum class krb_p { properties, cipher, key, constant };
constexpr vnr::param_desc<krb_p> kKrb5Desc[] = {
    vnr::pd(krb_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(krb_p::cipher, "cipher", VNR_PARAM_UTF8_STRING),
    vnr::pd(krb_p::key, "key", VNR_PARAM_OCTET_STRING),
    vnr::pd(krb_p::constant, "constant", VNR_PARAM_OCTET_STRING),
};
static_assert(vnr::param_table_ok(kKrb5Desc));

int krb5kdf_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_KRB5KDF_CTX *>(vctx);
    if (empty_params(params)) return 1;
    if (!vnr_prov_cipher_load_from_params(&ctx->cipher, params, libctx_of(ctx->provctx))) return 0;
    const auto f = vnr::pick(params, kKrb5Desc);
    for (auto [b, k] : {std::pair<bytes *, krb_p>{&ctx->key, krb_p::key}, {&ctx->constant, krb_p::constant}}) {
        const VNR_PARAM *p = f[k];
        if (p && !take_octets(*b, p)) return 0;
    }
    return 1;
}

int krb5kdf_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    auto *ctx = static_cast<PROV_KRB5KDF_CTX *>(vctx);
    const EVP_CIPHER *cipher = vnr_prov_cipher_cipher(&ctx->cipher);
    const size_t len = cipher ? static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)) : 64;
    return get_size(params, len, -2);
}

constexpr auto krb5kdf_settable = vnr::param_list<kKrb5Desc>();
constexpr const auto &krb5kdf_gettable = kSizeGettable;

}  // namespace

const VNR_DISPATCH vnr_kdf_krb5kdf_functions[] = VNR_KDF_TABLE(krb5kdf);
