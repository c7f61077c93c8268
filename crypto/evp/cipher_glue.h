// The functions and state sizes of the static cipher records, family by
// family.  The records (crypto/evp/legacy_ciphers.cpp) refer to these
// names; each family's glue file defines them.
//
// A family whose glue is not built yet has a stand-in in crypto/standin/
// (naming the glue file that replaces it) that defines its functions from
// the lists below as refusals (VNR_GLUE_STANDIN).  The glue file takes the stand-in's
// place (the linker and tools/ci/check-standins.py refuse both at once) and
// sets the state sizes below to the sizes of its state records (checking
// them with a static_assert).
#pragma once

#include "e_aes_state.h"
#include "e_gcm_ccm_state.h"
#include "internal/chacha.h"
#include "e_legacy_state.h"
#include "internal/evp.h"

// One list per glue file: X(kind, name), kind one of INIT, CIPHER,
// CUSTOM_CIPHER (a cipher function that returns a byte count), CLEANUP,
// CTRL, ASN1.

// Legacy AES: the basic modes and key wrap (e_aes.cpp).
#define VNR_CIPHER_GLUE_AES(X)                                                                      \
    X(INIT, vnr_aes_init_key) X(CIPHER, vnr_aes_ecb_cipher) X(CIPHER, vnr_aes_cbc_cipher)           \
    X(CIPHER, vnr_aes_cfb_cipher) X(CIPHER, vnr_aes_cfb1_cipher) X(CIPHER, vnr_aes_cfb8_cipher)     \
    X(CIPHER, vnr_aes_ofb_cipher) X(CIPHER, vnr_aes_ctr_cipher) X(INIT, vnr_aes_wrap_init_key)      \
    X(CUSTOM_CIPHER, vnr_aes_wrap_cipher)

// Legacy AES-XTS and AES-OCB (e_aes_xts_ocb.cpp).
#define VNR_CIPHER_GLUE_AES_XTS_OCB(X)                                                              \
    X(INIT, vnr_aes_xts_init_key) X(CIPHER, vnr_aes_xts_cipher) X(CTRL, vnr_aes_xts_ctrl)           \
    X(INIT, vnr_aes_ocb_init_key) X(CUSTOM_CIPHER, vnr_aes_ocb_cipher) X(CLEANUP, vnr_aes_ocb_cleanup) \
    X(CTRL, vnr_aes_ocb_ctrl)

// GCM and CCM of AES (e_gcm_ccm.cpp).
#define VNR_CIPHER_GLUE_GCM_CCM(X)                                                                  \
    X(INIT, vnr_aes_gcm_init_key) X(CUSTOM_CIPHER, vnr_aes_gcm_cipher) X(CLEANUP, vnr_aes_gcm_cleanup) \
    X(CTRL, vnr_aes_gcm_ctrl) X(INIT, vnr_aes_ccm_init_key) X(CUSTOM_CIPHER, vnr_aes_ccm_cipher)    \
    X(CTRL, vnr_aes_ccm_ctrl)

// GCM and CCM of ARIA (beside AES in e_gcm_ccm.cpp).
#define VNR_CIPHER_GLUE_ARIA_GCM_CCM(X)                                                             \
    X(INIT, vnr_aria_gcm_init_key) X(CUSTOM_CIPHER, vnr_aria_gcm_cipher) X(CLEANUP, vnr_aria_gcm_cleanup) \
    X(CTRL, vnr_aria_gcm_ctrl) X(INIT, vnr_aria_ccm_init_key) X(CUSTOM_CIPHER, vnr_aria_ccm_cipher)  \
    X(CTRL, vnr_aria_ccm_ctrl)

// The other ciphers of 128-bit blocks: ARIA, Camellia and SM4
// (e_aria_camellia_sm4.cpp).
#define VNR_CIPHER_GLUE_OTHER(X)                                                                    \
    X(INIT, vnr_aria_init_key) X(CIPHER, vnr_aria_ecb_cipher) X(CIPHER, vnr_aria_cbc_cipher)        \
    X(CIPHER, vnr_aria_cfb_cipher) X(CIPHER, vnr_aria_cfb1_cipher) X(CIPHER, vnr_aria_cfb8_cipher)  \
    X(CIPHER, vnr_aria_ofb_cipher) X(CIPHER, vnr_aria_ctr_cipher)                                   \
    X(INIT, vnr_camellia_init_key) X(CIPHER, vnr_camellia_ecb_cipher) X(CIPHER, vnr_camellia_cbc_cipher) \
    X(CIPHER, vnr_camellia_cfb_cipher) X(CIPHER, vnr_camellia_cfb1_cipher)                          \
    X(CIPHER, vnr_camellia_cfb8_cipher) X(CIPHER, vnr_camellia_ofb_cipher)                          \
    X(CIPHER, vnr_camellia_ctr_cipher)                                                              \
    X(INIT, vnr_sm4_init_key) X(CIPHER, vnr_sm4_ecb_cipher) X(CIPHER, vnr_sm4_cbc_cipher)           \
    X(CIPHER, vnr_sm4_cfb_cipher) X(CIPHER, vnr_sm4_ofb_cipher) X(CIPHER, vnr_sm4_ctr_cipher)

// SEED, Blowfish, CAST5, IDEA, DES, triple DES, DESX, RC2, RC4, RC4-HMAC-MD5
// and RC5 (e_legacy.cpp).
#define VNR_CIPHER_GLUE_LEGACY(X)                                                                   \
    X(INIT, vnr_seed_init_key) X(CIPHER, vnr_seed_ecb_cipher) X(CIPHER, vnr_seed_cbc_cipher)        \
    X(CIPHER, vnr_seed_cfb_cipher) X(CIPHER, vnr_seed_ofb_cipher)                                   \
    X(INIT, vnr_bf_init_key) X(CIPHER, vnr_bf_ecb_cipher) X(CIPHER, vnr_bf_cbc_cipher)              \
    X(CIPHER, vnr_bf_cfb_cipher) X(CIPHER, vnr_bf_ofb_cipher)                                       \
    X(INIT, vnr_cast_init_key) X(CIPHER, vnr_cast_ecb_cipher) X(CIPHER, vnr_cast_cbc_cipher)        \
    X(CIPHER, vnr_cast_cfb_cipher) X(CIPHER, vnr_cast_ofb_cipher)                                   \
    X(INIT, vnr_idea_init_key) X(CIPHER, vnr_idea_ecb_cipher) X(CIPHER, vnr_idea_cbc_cipher)        \
    X(CIPHER, vnr_idea_cfb_cipher) X(CIPHER, vnr_idea_ofb_cipher)                                   \
    X(INIT, vnr_des_init_key) X(CIPHER, vnr_des_ecb_cipher) X(CIPHER, vnr_des_cbc_cipher)           \
    X(CIPHER, vnr_des_cfb_cipher) X(CIPHER, vnr_des_ofb_cipher) X(CIPHER, vnr_des_cfb1_cipher)      \
    X(CIPHER, vnr_des_cfb8_cipher) X(CTRL, vnr_des_ctrl)                                            \
    X(INIT, vnr_des_ede_init_key) X(INIT, vnr_des_ede3_init_key) X(CIPHER, vnr_des_ede_ecb_cipher)  \
    X(CIPHER, vnr_des_ede_cbc_cipher) X(CIPHER, vnr_des_ede_cfb_cipher)                             \
    X(CIPHER, vnr_des_ede_ofb_cipher) X(CIPHER, vnr_des_ede3_cfb1_cipher)                           \
    X(CIPHER, vnr_des_ede3_cfb8_cipher) X(CTRL, vnr_des_ede_ctrl)                                   \
    X(INIT, vnr_des_ede3_wrap_init_key) X(CUSTOM_CIPHER, vnr_des_ede3_wrap_cipher)                  \
    X(INIT, vnr_desx_init_key) X(CIPHER, vnr_desx_cbc_cipher)                                       \
    X(INIT, vnr_rc2_init_key) X(CIPHER, vnr_rc2_ecb_cipher) X(CIPHER, vnr_rc2_cbc_cipher)           \
    X(CIPHER, vnr_rc2_cfb_cipher) X(CIPHER, vnr_rc2_ofb_cipher) X(ASN1, vnr_rc2_set_asn1_params)    \
    X(ASN1, vnr_rc2_get_asn1_params) X(CTRL, vnr_rc2_ctrl)                                          \
    X(INIT, vnr_rc4_init_key) X(CIPHER, vnr_rc4_cipher)                                             \
    X(INIT, vnr_rc4_hmac_md5_init_key) X(CIPHER, vnr_rc4_hmac_md5_cipher) X(CTRL, vnr_rc4_hmac_md5_ctrl) \
    X(INIT, vnr_rc5_init_key) X(CIPHER, vnr_rc5_ecb_cipher) X(CIPHER, vnr_rc5_cbc_cipher)           \
    X(CIPHER, vnr_rc5_cfb_cipher) X(CIPHER, vnr_rc5_ofb_cipher) X(CTRL, vnr_rc5_ctrl)

// The null cipher (crypto/evp/e_null.cpp).
#define VNR_CIPHER_GLUE_NULL(X) X(INIT, vnr_null_init_key) X(CIPHER, vnr_null_cipher)

// ChaCha20 and ChaCha20-Poly1305.
#define VNR_CIPHER_GLUE_CHACHA(X)                                                                   \
    X(INIT, vnr_chacha20_init_key) X(CIPHER, vnr_chacha20_cipher)                                   \
    X(INIT, vnr_chacha20_poly1305_init_key) X(CUSTOM_CIPHER, vnr_chacha20_poly1305_cipher)          \
    X(CLEANUP, vnr_chacha20_poly1305_cleanup) X(CTRL, vnr_chacha20_poly1305_ctrl)

#define VNR_GLUE_SIGNATURE_INIT(name) int name(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv, int enc)
#define VNR_GLUE_SIGNATURE_CIPHER(name) \
    int name(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl)
#define VNR_GLUE_SIGNATURE_CUSTOM_CIPHER(name) VNR_GLUE_SIGNATURE_CIPHER(name)
#define VNR_GLUE_SIGNATURE_CLEANUP(name) int name(EVP_CIPHER_CTX *ctx)
#define VNR_GLUE_SIGNATURE_CTRL(name) int name(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr)
#define VNR_GLUE_SIGNATURE_ASN1(name) int name(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type)

#define VNR_GLUE_DECLARE(kind, name) VNR_GLUE_SIGNATURE_##kind(name);
VNR_CIPHER_GLUE_AES(VNR_GLUE_DECLARE)
VNR_CIPHER_GLUE_AES_XTS_OCB(VNR_GLUE_DECLARE)
VNR_CIPHER_GLUE_GCM_CCM(VNR_GLUE_DECLARE)
VNR_CIPHER_GLUE_ARIA_GCM_CCM(VNR_GLUE_DECLARE)
VNR_CIPHER_GLUE_OTHER(VNR_GLUE_DECLARE)
VNR_CIPHER_GLUE_LEGACY(VNR_GLUE_DECLARE)
VNR_CIPHER_GLUE_CHACHA(VNR_GLUE_DECLARE)
VNR_CIPHER_GLUE_NULL(VNR_GLUE_DECLARE)
#undef VNR_GLUE_DECLARE

// The stand-in form of a glue function: it refuses, so a record whose glue
// is not built yet fails cleanly on the legacy path.
#define VNR_GLUE_UNNAMED_INIT(name) int name(EVP_CIPHER_CTX *, const unsigned char *, const unsigned char *, int)
#define VNR_GLUE_UNNAMED_CIPHER(name) int name(EVP_CIPHER_CTX *, unsigned char *, const unsigned char *, size_t)
#define VNR_GLUE_UNNAMED_CUSTOM_CIPHER(name) VNR_GLUE_UNNAMED_CIPHER(name)
#define VNR_GLUE_UNNAMED_CLEANUP(name) int name(EVP_CIPHER_CTX *)
#define VNR_GLUE_UNNAMED_CTRL(name) int name(EVP_CIPHER_CTX *, int, int, void *)
#define VNR_GLUE_UNNAMED_ASN1(name) int name(EVP_CIPHER_CTX *, ASN1_TYPE *)
#define VNR_GLUE_REFUSE_INIT VNR_RAISE(ERR_LIB_EVP, ERR_R_UNSUPPORTED); return 0
#define VNR_GLUE_REFUSE_CIPHER return 0
#define VNR_GLUE_REFUSE_CUSTOM_CIPHER return -1
#define VNR_GLUE_REFUSE_CLEANUP return 1
#define VNR_GLUE_REFUSE_CTRL return -1
#define VNR_GLUE_REFUSE_ASN1 return -1
#define VNR_GLUE_STANDIN(kind, name) \
    VNR_GLUE_UNNAMED_##kind(name) { VNR_GLUE_REFUSE_##kind; }

// The per-context state sizes of the records (the sizes of the families'
// state records).
namespace vnr_cipher_state {
constexpr int kAes = sizeof(AES_CIPHER_STATE);
constexpr int kAesXts = sizeof(AES_XTS_STATE);
constexpr int kAesWrap = sizeof(AES_WRAP_STATE);
constexpr int kAesOcb = sizeof(AES_OCB_STATE);
constexpr int kAesGcm = sizeof(AES_GCM_STATE);
constexpr int kAesCcm = sizeof(AES_CCM_STATE);
constexpr int kAria = sizeof(ARIA_KEY);
constexpr int kAriaGcm = sizeof(ARIA_GCM_STATE);
constexpr int kAriaCcm = sizeof(ARIA_CCM_STATE);
constexpr int kCamellia = sizeof(CAMELLIA_CIPHER_STATE);
constexpr int kSm4 = sizeof(SM4_CIPHER_STATE);
constexpr int kSeed = sizeof(SEED_KEY);
constexpr int kBf = sizeof(BF_KEY);
constexpr int kCast = sizeof(CAST_KEY);
constexpr int kIdea = sizeof(IDEA_KEY);
constexpr int kDes = sizeof(DES_CIPHER_STATE);
constexpr int kDesEde = sizeof(DES_EDE_CIPHER_STATE);
constexpr int kDesx = sizeof(DESX_CIPHER_STATE);
constexpr int kRc2 = sizeof(RC2_CIPHER_STATE);
constexpr int kRc4 = sizeof(RC4_KEY);
constexpr int kRc4HmacMd5 = sizeof(RC4_HMAC_MD5_STATE);
constexpr int kRc5 = sizeof(RC5_CIPHER_STATE);
constexpr int kChacha20 = sizeof(vnr_chacha20_stream);
}  // namespace vnr_cipher_state
