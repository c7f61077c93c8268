// Fuzzes the provider's SM2 with outside bytes against one fixed key on
// the SM2 curve: the first byte chooses what the rest is, a DER signature
// of a fixed message checked through EVP_DigestVerify with "distid", a DER
// signature of a prepared digest checked through EVP_PKEY_verify, or a DER
// ciphertext decrypted through EVP_PKEY_decrypt with SM3 or SHA-256.
// Verification answers 1 or 0 (or a negative refusal), never crashes; a
// decryption that succeeds writes exactly what its size query announced.

#include "fuzz_support.h"

#include <cstring>
#include <vector>

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

namespace {

// The key, identifier and message of Botan's SM2-curve signature record
// (sm2_sig.vec, from GmSSL): its signature is a valid seed.
constexpr const char *kPriv = "110E7973206F68C19EE5F7328C036F26911C8C73B4E4F36AE3291097F8984FFC";
constexpr char kId[] = "sm2test@example.com";
constexpr char kMsg[] = "hi chappy";
constexpr int kNidSm2 = 1172;

EVP_PKEY *fixed_key() {
    EC_GROUP *g = EC_GROUP_new_by_curve_name(kNidSm2);
    EC_POINT *pub = g ? EC_POINT_new(g) : nullptr;
    BIGNUM *d = nullptr;
    BN_hex2bn(&d, kPriv);
    unsigned char point[65];
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    VNR_PARAM *params = nullptr;
    if (pub && d && bld && EC_POINT_mul(g, pub, d, nullptr, nullptr, nullptr) == 1 &&
        EC_POINT_point2oct(g, pub, POINT_CONVERSION_UNCOMPRESSED, point, sizeof point, nullptr) == sizeof point &&
        VNR_PARAM_BLD_push_utf8_string(bld, "group", "SM2", 0) &&
        VNR_PARAM_BLD_push_octet_string(bld, "pub", point, sizeof point) && VNR_PARAM_BLD_push_BN(bld, "priv", d))
        params = VNR_PARAM_BLD_to_param(bld);
    EVP_PKEY *pk = nullptr;
    EVP_PKEY_CTX *ctx = params ? EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr) : nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx) != 1 || EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEYPAIR, params) != 1)
        pk = nullptr;
    EVP_PKEY_CTX_free(ctx);
    VNR_PARAM_release(params);
    VNR_PARAM_BLD_destroy(bld);
    BN_clear_free(d);
    EC_POINT_free(pub);
    EC_GROUP_free(g);
    vnrfuzz::check(pk != nullptr, "the fixed SM2 key imports");
    return pk;
}

void digest_verify(EVP_PKEY *pk, const uint8_t *sig, size_t len) {
    EVP_MD_CTX *m = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    vnrfuzz::check(m && EVP_DigestVerifyInit_ex(m, &pctx, "SM3", nullptr, nullptr, pk, nullptr) == 1 &&
                       EVP_PKEY_CTX_set1_id(pctx, kId, static_cast<int>(std::strlen(kId))) == 1,
                   "a digest-verify starts");
    const int r = EVP_DigestVerify(m, sig, len, reinterpret_cast<const unsigned char *>(kMsg), std::strlen(kMsg));
    vnrfuzz::check(r <= 1, "verification answers 1, 0 or a refusal");
    EVP_MD_CTX_free(m);
}

void verify_prepared(EVP_PKEY *pk, const uint8_t *sig, size_t len) {
    static constexpr unsigned char kDigest[32] = {1, 2, 3, 4, 5, 6, 7, 8};
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    vnrfuzz::check(c && EVP_PKEY_verify_init(c) == 1, "a verify starts");
    vnrfuzz::check(EVP_PKEY_verify(c, sig, len, kDigest, sizeof kDigest) <= 1, "verification answers 1, 0 or a refusal");
    EVP_PKEY_CTX_free(c);
}

void decrypt(EVP_PKEY *pk, const char *digest, const uint8_t *ct, size_t len) {
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(digest), 0), VNR_PARAM_make_end()};
    vnrfuzz::check(c && EVP_PKEY_decrypt_init_ex(c, p) == 1, "a decryption starts");
    size_t want = 0;
    if (EVP_PKEY_decrypt(c, nullptr, &want, ct, len) == 1) {
        std::vector<unsigned char> out(want + 1);
        size_t got = want;
        if (EVP_PKEY_decrypt(c, out.data(), &got, ct, len) == 1)
            vnrfuzz::check(got == want, "a decryption writes what its size query announced");
        // One byte short is refused.
        got = want ? want - 1 : 0;
        if (want) vnrfuzz::check(EVP_PKEY_decrypt(c, out.data(), &got, ct, len) != 1, "a short buffer is refused");
    }
    EVP_PKEY_CTX_free(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 1) return 0;
    EVP_PKEY *pk = fixed_key();
    const uint8_t *in = data + 1;
    const size_t len = size - 1;
    switch (data[0] % 4) {
    case 0: digest_verify(pk, in, len); break;
    case 1: verify_prepared(pk, in, len); break;
    case 2: decrypt(pk, "SM3", in, len); break;
    default: decrypt(pk, "SHA2-256", in, len); break;
    }
    EVP_PKEY_free(pk);
    ERR_clear_queue();
    return 0;
}
