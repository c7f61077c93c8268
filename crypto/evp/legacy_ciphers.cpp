// The static cipher records: one constant EVP_CIPHER for every symmetric
// cipher named by an object identifier, with its identifier, sizes, flags,
// state size and the functions of its legacy glue (crypto/evp/cipher_glue.h),
// and the accessors that return them.  The records are handles: a context
// initialised with one runs on the implementation fetched under its name;
// their functions run only on the legacy path.

#include "cipher_glue.h"

namespace {

// Builds constant cipher records at compile time and hands out their addresses. Each record is one
// call to this function, with the arguments in the order identifier, sizes, flags, functions and
// state size, so a row reads as a line of a table. Records of one family share their key set-up
// function and state size, while the mode picks the function that processes data. The accessors at
// the end return pointers to these constants and do no other work, so they need no initialisation
// and no order of calls.
constexpr EVP_CIPHER legacy(int nid, int block_size, int key_len, int iv_len, unsigned long flags,
                            EVP_CIPHER_init_fn init, EVP_CIPHER_do_cipher_fn do_cipher,
                            EVP_CIPHER_cleanup_fn cleanup, int ctx_size, EVP_CIPHER_asn1_fn set_asn1,
                            EVP_CIPHER_asn1_fn get_asn1, EVP_CIPHER_ctrl_fn ctrl) {
    // Value-initialisation leaves the fields not assigned below zero or null, among them the
    // provider pointer. A record is therefore not mistaken for a provider's cipher by code that
    // tests prov, such as the parameter conversion in evp_params_asn1.cpp.
    EVP_CIPHER c{};
    c.nid = nid;
    // Sizes are in bytes. A block size of 1 marks modes that take input of any length, so it is
    // not the block size of the underlying cipher: AES in CTR mode has 1 here although AES works
    // on 16-byte blocks.
    c.block_size = block_size;
    c.key_len = key_len;
    c.iv_len = iv_len;
    c.flags = flags;
    // Set here and not passed in, so all the records in this table carry the same origin.
    c.origin = EVP_ORIGIN_STATIC;
    c.init = init;
    c.do_cipher = do_cipher;
    c.cleanup = cleanup;
    c.ctx_size = ctx_size;
    // When these two are null, the parameter conversion in evp_params_asn1.cpp goes on to choose
    // by flags and mode; when set, they are called before either is looked at.
    c.set_asn1_parameters = set_asn1;
    c.get_asn1_parameters = get_asn1;
    c.ctrl = ctrl;
    return c;
}

// clang-format off
constexpr EVP_CIPHER kAes128Ecb = legacy(418, 16, 16, 0, 0x1, vnr_aes_init_key, vnr_aes_ecb_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
// The three AES key sizes share one set-up function and one state size. Within a mode only the
// identifier and the key length differ: 16, 24 or 32 bytes. ECB chains nothing between blocks, so
// its IV length is 0.
constexpr EVP_CIPHER kAes192Ecb = legacy(422, 16, 24, 0, 0x1, vnr_aes_init_key, vnr_aes_ecb_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes256Ecb = legacy(426, 16, 32, 0, 0x1, vnr_aes_init_key, vnr_aes_ecb_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
// CBC works on whole blocks, so the block size stays 16, and the IV is one block long. The
// identifiers run by mode within a key size: 418 to 421 cover 128 bits, 422 to 425 cover 192 and
// 426 to 429 cover 256.
constexpr EVP_CIPHER kAes128Cbc = legacy(419, 16, 16, 16, 0x2, vnr_aes_init_key, vnr_aes_cbc_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes192Cbc = legacy(423, 16, 24, 16, 0x2, vnr_aes_init_key, vnr_aes_cbc_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes256Cbc = legacy(427, 16, 32, 16, 0x2, vnr_aes_init_key, vnr_aes_cbc_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
// OFB turns the block cipher into a key stream, hence the block size of 1. The IV still fills a
// whole AES block, because it is the first input to the cipher.
constexpr EVP_CIPHER kAes128Ofb = legacy(420, 1, 16, 16, 0x4, vnr_aes_init_key, vnr_aes_ofb_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes192Ofb = legacy(424, 1, 24, 16, 0x4, vnr_aes_init_key, vnr_aes_ofb_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes256Ofb = legacy(428, 1, 32, 16, 0x4, vnr_aes_init_key, vnr_aes_ofb_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
// CFB with feedback of a full block. The one-bit and eight-bit forms that follow have the same
// sizes and flags, so only the identifier and the processing function tell the widths apart.
constexpr EVP_CIPHER kAes128Cfb = legacy(421, 1, 16, 16, 0x3, vnr_aes_init_key, vnr_aes_cfb_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes192Cfb = legacy(425, 1, 24, 16, 0x3, vnr_aes_init_key, vnr_aes_cfb_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes256Cfb = legacy(429, 1, 32, 16, 0x3, vnr_aes_init_key, vnr_aes_cfb_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
// Feeds back one bit at a time, so the cipher runs once for each bit of data, which makes it far
// slower than the full-block form.
constexpr EVP_CIPHER kAes128Cfb1 = legacy(650, 1, 16, 16, 0x3, vnr_aes_init_key, vnr_aes_cfb1_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes192Cfb1 = legacy(651, 1, 24, 16, 0x3, vnr_aes_init_key, vnr_aes_cfb1_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes256Cfb1 = legacy(652, 1, 32, 16, 0x3, vnr_aes_init_key, vnr_aes_cfb1_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
// Feeds back one byte at a time, with one cipher run for each byte.
constexpr EVP_CIPHER kAes128Cfb8 = legacy(653, 1, 16, 16, 0x3, vnr_aes_init_key, vnr_aes_cfb8_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes192Cfb8 = legacy(654, 1, 24, 16, 0x3, vnr_aes_init_key, vnr_aes_cfb8_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes256Cfb8 = legacy(655, 1, 32, 16, 0x3, vnr_aes_init_key, vnr_aes_cfb8_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
// The 16-byte IV is the whole initial counter block, nonce and counter together; a caller with a
// shorter nonce has to fill the rest of the block.
constexpr EVP_CIPHER kAes128Ctr = legacy(904, 1, 16, 16, 0x5, vnr_aes_init_key, vnr_aes_ctr_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes192Ctr = legacy(905, 1, 24, 16, 0x5, vnr_aes_init_key, vnr_aes_ctr_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAes256Ctr = legacy(906, 1, 32, 16, 0x5, vnr_aes_init_key, vnr_aes_ctr_cipher, nullptr, vnr_cipher_state::kAes, nullptr, nullptr, nullptr);
// The AEAD modes have their own set-up, state and control functions; GCM also has a cleanup
// function, which the plain AES modes lack. The IV length of 12 bytes is the usual GCM nonce. The
// identifiers interleave with CCM and padded wrap: 895, 896 and 897 belong to 128-bit keys, and
// 898 starts the 192-bit ones.
constexpr EVP_CIPHER kAes128Gcm = legacy(895, 1, 16, 12, 0x300C76, vnr_aes_gcm_init_key, vnr_aes_gcm_cipher, vnr_aes_gcm_cleanup, vnr_cipher_state::kAesGcm, nullptr, nullptr, vnr_aes_gcm_ctrl);
constexpr EVP_CIPHER kAes192Gcm = legacy(898, 1, 24, 12, 0x300C76, vnr_aes_gcm_init_key, vnr_aes_gcm_cipher, vnr_aes_gcm_cleanup, vnr_cipher_state::kAesGcm, nullptr, nullptr, vnr_aes_gcm_ctrl);
constexpr EVP_CIPHER kAes256Gcm = legacy(901, 1, 32, 12, 0x300C76, vnr_aes_gcm_init_key, vnr_aes_gcm_cipher, vnr_aes_gcm_cleanup, vnr_cipher_state::kAesGcm, nullptr, nullptr, vnr_aes_gcm_ctrl);
// XTS uses two AES keys, one for the data and one for the tweak, so the key length is twice what
// the name suggests: 2 x 16 = 32 bytes here and 2 x 32 = 64 for the 256-bit form. The IV slot
// carries the 16-byte tweak. The mode is defined for these two sizes, so there is no 192-bit
// record.
constexpr EVP_CIPHER kAes128Xts = legacy(913, 1, 32, 16, 0x10471, vnr_aes_xts_init_key, vnr_aes_xts_cipher, nullptr, vnr_cipher_state::kAesXts, nullptr, nullptr, vnr_aes_xts_ctrl);
constexpr EVP_CIPHER kAes256Xts = legacy(914, 1, 64, 16, 0x10471, vnr_aes_xts_init_key, vnr_aes_xts_cipher, nullptr, vnr_cipher_state::kAesXts, nullptr, nullptr, vnr_aes_xts_ctrl);
// Shaped like GCM but with its own state and no cleanup function. CCM fixes the message length and
// tag length before any data is processed, so its calls follow a stricter order than those of GCM.
constexpr EVP_CIPHER kAes128Ccm = legacy(896, 1, 16, 12, 0x300C77, vnr_aes_ccm_init_key, vnr_aes_ccm_cipher, nullptr, vnr_cipher_state::kAesCcm, nullptr, nullptr, vnr_aes_ccm_ctrl);
constexpr EVP_CIPHER kAes192Ccm = legacy(899, 1, 24, 12, 0x300C77, vnr_aes_ccm_init_key, vnr_aes_ccm_cipher, nullptr, vnr_cipher_state::kAesCcm, nullptr, nullptr, vnr_aes_ccm_ctrl);
constexpr EVP_CIPHER kAes256Ccm = legacy(902, 1, 32, 12, 0x300C77, vnr_aes_ccm_init_key, vnr_aes_ccm_cipher, nullptr, vnr_cipher_state::kAesCcm, nullptr, nullptr, vnr_aes_ccm_ctrl);
// Key wrap works in units of 8 bytes, half an AES block, which is why both the block size and the
// IV length are 8. The IV is the check value that unwrapping compares.
constexpr EVP_CIPHER kIdAes128Wrap = legacy(788, 8, 16, 8, 0x110032, vnr_aes_wrap_init_key, vnr_aes_wrap_cipher, nullptr, vnr_cipher_state::kAesWrap, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kIdAes192Wrap = legacy(789, 8, 24, 8, 0x110032, vnr_aes_wrap_init_key, vnr_aes_wrap_cipher, nullptr, vnr_cipher_state::kAesWrap, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kIdAes256Wrap = legacy(790, 8, 32, 8, 0x110032, vnr_aes_wrap_init_key, vnr_aes_wrap_cipher, nullptr, vnr_cipher_state::kAesWrap, nullptr, nullptr, nullptr);
// The padded form shares its functions, state and flags with the plain one. Apart from the
// identifier, the IV length is the one difference, 4 instead of 8, because the other four bytes of
// the check value hold the length of the data. Changing that number would blur the two forms.
constexpr EVP_CIPHER kIdAes128WrapPad = legacy(897, 8, 16, 4, 0x110032, vnr_aes_wrap_init_key, vnr_aes_wrap_cipher, nullptr, vnr_cipher_state::kAesWrap, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kIdAes192WrapPad = legacy(900, 8, 24, 4, 0x110032, vnr_aes_wrap_init_key, vnr_aes_wrap_cipher, nullptr, vnr_cipher_state::kAesWrap, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kIdAes256WrapPad = legacy(903, 8, 32, 4, 0x110032, vnr_aes_wrap_init_key, vnr_aes_wrap_cipher, nullptr, vnr_cipher_state::kAesWrap, nullptr, nullptr, nullptr);
// Unlike GCM and CCM, OCB keeps a block size of 16 here. The parameter conversion in
// evp_params_asn1.cpp refuses this mode, as it does CCM and XTS, so its nonce has to travel by
// other means.
constexpr EVP_CIPHER kAes128Ocb = legacy(958, 16, 16, 12, 0x310C73, vnr_aes_ocb_init_key, vnr_aes_ocb_cipher, vnr_aes_ocb_cleanup, vnr_cipher_state::kAesOcb, nullptr, nullptr, vnr_aes_ocb_ctrl);
constexpr EVP_CIPHER kAes192Ocb = legacy(959, 16, 24, 12, 0x310C73, vnr_aes_ocb_init_key, vnr_aes_ocb_cipher, vnr_aes_ocb_cleanup, vnr_cipher_state::kAesOcb, nullptr, nullptr, vnr_aes_ocb_ctrl);
constexpr EVP_CIPHER kAes256Ocb = legacy(960, 16, 32, 12, 0x310C73, vnr_aes_ocb_init_key, vnr_aes_ocb_cipher, vnr_aes_ocb_cleanup, vnr_cipher_state::kAesOcb, nullptr, nullptr, vnr_aes_ocb_ctrl);
// ARIA has the same block and key sizes as AES. Its identifiers advance by 5 from one key size to
// the next for ECB, CBC, CFB, OFB and CTR: 1065, 1070 and 1075 are the three ECB records.
constexpr EVP_CIPHER kAria128Ecb = legacy(1065, 16, 16, 0, 0x1, vnr_aria_init_key, vnr_aria_ecb_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kAria192Ecb = legacy(1070, 16, 24, 0, 0x1, vnr_aria_init_key, vnr_aria_ecb_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kAria256Ecb = legacy(1075, 16, 32, 0, 0x1, vnr_aria_init_key, vnr_aria_ecb_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
// These records name the IV helpers of evp_params_asn1.cpp directly. Reading parameters through
// them returns the IV length, 16 here, where the choice by mode would return 1.
constexpr EVP_CIPHER kAria128Cbc = legacy(1066, 16, 16, 16, 0x2, vnr_aria_init_key, vnr_aria_cbc_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kAria192Cbc = legacy(1071, 16, 24, 16, 0x2, vnr_aria_init_key, vnr_aria_cbc_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kAria256Cbc = legacy(1076, 16, 32, 16, 0x2, vnr_aria_init_key, vnr_aria_cbc_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
// In this family CFB comes before OFB, in the records as in the identifiers, whereas the AES
// records list OFB first.
constexpr EVP_CIPHER kAria128Cfb = legacy(1067, 1, 16, 16, 0x3, vnr_aria_init_key, vnr_aria_cfb_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kAria192Cfb = legacy(1072, 1, 24, 16, 0x3, vnr_aria_init_key, vnr_aria_cfb_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kAria256Cfb = legacy(1077, 1, 32, 16, 0x3, vnr_aria_init_key, vnr_aria_cfb_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kAria128Ofb = legacy(1068, 1, 16, 16, 0x4, vnr_aria_init_key, vnr_aria_ofb_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kAria192Ofb = legacy(1073, 1, 24, 16, 0x4, vnr_aria_init_key, vnr_aria_ofb_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kAria256Ofb = legacy(1078, 1, 32, 16, 0x4, vnr_aria_init_key, vnr_aria_ofb_cipher, nullptr, vnr_cipher_state::kAria, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
// From here on the ARIA records leave the two ASN.1 functions null, unlike the ECB, CBC, CFB and
// OFB records above. The identifiers also change pattern and now run by key size: 1080, 1081 and
// 1082.
constexpr EVP_CIPHER kAria128Cfb1 = legacy(1080, 1, 16, 16, 0x3, vnr_aria_init_key, vnr_aria_cfb1_cipher, nullptr, vnr_cipher_state::kAria, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAria192Cfb1 = legacy(1081, 1, 24, 16, 0x3, vnr_aria_init_key, vnr_aria_cfb1_cipher, nullptr, vnr_cipher_state::kAria, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAria256Cfb1 = legacy(1082, 1, 32, 16, 0x3, vnr_aria_init_key, vnr_aria_cfb1_cipher, nullptr, vnr_cipher_state::kAria, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAria128Cfb8 = legacy(1083, 1, 16, 16, 0x3, vnr_aria_init_key, vnr_aria_cfb8_cipher, nullptr, vnr_cipher_state::kAria, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAria192Cfb8 = legacy(1084, 1, 24, 16, 0x3, vnr_aria_init_key, vnr_aria_cfb8_cipher, nullptr, vnr_cipher_state::kAria, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAria256Cfb8 = legacy(1085, 1, 32, 16, 0x3, vnr_aria_init_key, vnr_aria_cfb8_cipher, nullptr, vnr_cipher_state::kAria, nullptr, nullptr, nullptr);
// Returns to the identifier step of 5, with 1069, 1074 and 1079, so the CTR identifiers lie
// between those of the other basic modes.
constexpr EVP_CIPHER kAria128Ctr = legacy(1069, 1, 16, 16, 0x5, vnr_aria_init_key, vnr_aria_ctr_cipher, nullptr, vnr_cipher_state::kAria, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAria192Ctr = legacy(1074, 1, 24, 16, 0x5, vnr_aria_init_key, vnr_aria_ctr_cipher, nullptr, vnr_cipher_state::kAria, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kAria256Ctr = legacy(1079, 1, 32, 16, 0x5, vnr_aria_init_key, vnr_aria_ctr_cipher, nullptr, vnr_cipher_state::kAria, nullptr, nullptr, nullptr);
// Follows the layout of the AES GCM records, with ARIA's own state size and functions. The
// identifiers 1123 to 1125 come after those of CCM, 1120 to 1122, although GCM is listed first.
constexpr EVP_CIPHER kAria128Gcm = legacy(1123, 1, 16, 12, 0x300C76, vnr_aria_gcm_init_key, vnr_aria_gcm_cipher, vnr_aria_gcm_cleanup, vnr_cipher_state::kAriaGcm, nullptr, nullptr, vnr_aria_gcm_ctrl);
constexpr EVP_CIPHER kAria192Gcm = legacy(1124, 1, 24, 12, 0x300C76, vnr_aria_gcm_init_key, vnr_aria_gcm_cipher, vnr_aria_gcm_cleanup, vnr_cipher_state::kAriaGcm, nullptr, nullptr, vnr_aria_gcm_ctrl);
constexpr EVP_CIPHER kAria256Gcm = legacy(1125, 1, 32, 12, 0x300C76, vnr_aria_gcm_init_key, vnr_aria_gcm_cipher, vnr_aria_gcm_cleanup, vnr_cipher_state::kAriaGcm, nullptr, nullptr, vnr_aria_gcm_ctrl);
// As with AES, the CCM form has a control function but no cleanup function.
constexpr EVP_CIPHER kAria128Ccm = legacy(1120, 1, 16, 12, 0x300C77, vnr_aria_ccm_init_key, vnr_aria_ccm_cipher, nullptr, vnr_cipher_state::kAriaCcm, nullptr, nullptr, vnr_aria_ccm_ctrl);
constexpr EVP_CIPHER kAria192Ccm = legacy(1121, 1, 24, 12, 0x300C77, vnr_aria_ccm_init_key, vnr_aria_ccm_cipher, nullptr, vnr_cipher_state::kAriaCcm, nullptr, nullptr, vnr_aria_ccm_ctrl);
constexpr EVP_CIPHER kAria256Ccm = legacy(1122, 1, 32, 12, 0x300C77, vnr_aria_ccm_init_key, vnr_aria_ccm_cipher, nullptr, vnr_cipher_state::kAriaCcm, nullptr, nullptr, vnr_aria_ccm_ctrl);
// Camellia too has a 16-byte block and keys of 16, 24 and 32 bytes. All of its records leave the
// ASN.1 and control functions null. ECB uses the identifiers 754 to 756, after the 751 to 753 of
// CBC.
constexpr EVP_CIPHER kCamellia128Ecb = legacy(754, 16, 16, 0, 0x1, vnr_camellia_init_key, vnr_camellia_ecb_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia192Ecb = legacy(755, 16, 24, 0, 0x1, vnr_camellia_init_key, vnr_camellia_ecb_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia256Ecb = legacy(756, 16, 32, 0, 0x1, vnr_camellia_init_key, vnr_camellia_ecb_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia128Cbc = legacy(751, 16, 16, 16, 0x2, vnr_camellia_init_key, vnr_camellia_cbc_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia192Cbc = legacy(752, 16, 24, 16, 0x2, vnr_camellia_init_key, vnr_camellia_cbc_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia256Cbc = legacy(753, 16, 32, 16, 0x2, vnr_camellia_init_key, vnr_camellia_cbc_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
// The identifiers 766 to 768 come after those of the three CFB widths, so the order of the records
// here is not the order of the numbers.
constexpr EVP_CIPHER kCamellia128Ofb = legacy(766, 1, 16, 16, 0x4, vnr_camellia_init_key, vnr_camellia_ofb_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia192Ofb = legacy(767, 1, 24, 16, 0x4, vnr_camellia_init_key, vnr_camellia_ofb_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia256Ofb = legacy(768, 1, 32, 16, 0x4, vnr_camellia_init_key, vnr_camellia_ofb_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia128Cfb = legacy(757, 1, 16, 16, 0x3, vnr_camellia_init_key, vnr_camellia_cfb_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia192Cfb = legacy(758, 1, 24, 16, 0x3, vnr_camellia_init_key, vnr_camellia_cfb_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia256Cfb = legacy(759, 1, 32, 16, 0x3, vnr_camellia_init_key, vnr_camellia_cfb_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
// As in the AES family, the narrow CFB forms differ from the full-block one only in identifier and
// processing function.
constexpr EVP_CIPHER kCamellia128Cfb1 = legacy(760, 1, 16, 16, 0x3, vnr_camellia_init_key, vnr_camellia_cfb1_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia192Cfb1 = legacy(761, 1, 24, 16, 0x3, vnr_camellia_init_key, vnr_camellia_cfb1_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia256Cfb1 = legacy(762, 1, 32, 16, 0x3, vnr_camellia_init_key, vnr_camellia_cfb1_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia128Cfb8 = legacy(763, 1, 16, 16, 0x3, vnr_camellia_init_key, vnr_camellia_cfb8_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia192Cfb8 = legacy(764, 1, 24, 16, 0x3, vnr_camellia_init_key, vnr_camellia_cfb8_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia256Cfb8 = legacy(765, 1, 32, 16, 0x3, vnr_camellia_init_key, vnr_camellia_cfb8_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
// The CTR identifiers are 963, 967 and 971, four apart, so one cannot be derived from its
// neighbour by adding 1.
constexpr EVP_CIPHER kCamellia128Ctr = legacy(963, 1, 16, 16, 0x5, vnr_camellia_init_key, vnr_camellia_ctr_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia192Ctr = legacy(967, 1, 24, 16, 0x5, vnr_camellia_init_key, vnr_camellia_ctr_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kCamellia256Ctr = legacy(971, 1, 32, 16, 0x5, vnr_camellia_init_key, vnr_camellia_ctr_cipher, nullptr, vnr_cipher_state::kCamellia, nullptr, nullptr, nullptr);
// SM4 has a single key size of 16 bytes, so there is one record for each mode and no key size in
// the names.
constexpr EVP_CIPHER kSm4Ecb = legacy(1133, 16, 16, 0, 0x1, vnr_sm4_init_key, vnr_sm4_ecb_cipher, nullptr, vnr_cipher_state::kSm4, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kSm4Cbc = legacy(1134, 16, 16, 16, 0x2, vnr_sm4_init_key, vnr_sm4_cbc_cipher, nullptr, vnr_cipher_state::kSm4, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kSm4Ofb = legacy(1135, 1, 16, 16, 0x4, vnr_sm4_init_key, vnr_sm4_ofb_cipher, nullptr, vnr_cipher_state::kSm4, nullptr, nullptr, nullptr);
// The identifiers skip here: 1135 for OFB, 1137 for CFB and 1139 for CTR. Take the numbers from
// the object table and do not count upwards.
constexpr EVP_CIPHER kSm4Cfb = legacy(1137, 1, 16, 16, 0x3, vnr_sm4_init_key, vnr_sm4_cfb_cipher, nullptr, vnr_cipher_state::kSm4, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kSm4Ctr = legacy(1139, 1, 16, 16, 0x5, vnr_sm4_init_key, vnr_sm4_ctr_cipher, nullptr, vnr_cipher_state::kSm4, nullptr, nullptr, nullptr);
// SEED also has one key size, 16 bytes, and a 16-byte block. It has records for four modes and
// none for CTR.
constexpr EVP_CIPHER kSeedEcb = legacy(776, 16, 16, 0, 0x1, vnr_seed_init_key, vnr_seed_ecb_cipher, nullptr, vnr_cipher_state::kSeed, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kSeedCbc = legacy(777, 16, 16, 16, 0x2, vnr_seed_init_key, vnr_seed_cbc_cipher, nullptr, vnr_cipher_state::kSeed, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kSeedOfb = legacy(778, 1, 16, 16, 0x4, vnr_seed_init_key, vnr_seed_ofb_cipher, nullptr, vnr_cipher_state::kSeed, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kSeedCfb = legacy(779, 1, 16, 16, 0x3, vnr_seed_init_key, vnr_seed_cfb_cipher, nullptr, vnr_cipher_state::kSeed, nullptr, nullptr, nullptr);
// Blowfish has an 8-byte block, so its IVs are 8 bytes, not 16. The algorithm accepts keys of
// varying length; the 16 bytes given here are the length the record states.
constexpr EVP_CIPHER kBfEcb = legacy(92, 8, 16, 0, 0x9, vnr_bf_init_key, vnr_bf_ecb_cipher, nullptr, vnr_cipher_state::kBf, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kBfCbc = legacy(91, 8, 16, 8, 0xA, vnr_bf_init_key, vnr_bf_cbc_cipher, nullptr, vnr_cipher_state::kBf, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kBfCfb = legacy(93, 1, 16, 8, 0xB, vnr_bf_init_key, vnr_bf_cfb_cipher, nullptr, vnr_cipher_state::kBf, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kBfOfb = legacy(94, 1, 16, 8, 0xC, vnr_bf_init_key, vnr_bf_ofb_cipher, nullptr, vnr_cipher_state::kBf, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
// CAST5 has the same sizes and flags as the Blowfish records, mode by mode; the identifiers, the
// functions and the state size differ.
constexpr EVP_CIPHER kCast5Ecb = legacy(109, 8, 16, 0, 0x9, vnr_cast_init_key, vnr_cast_ecb_cipher, nullptr, vnr_cipher_state::kCast, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kCast5Cbc = legacy(108, 8, 16, 8, 0xA, vnr_cast_init_key, vnr_cast_cbc_cipher, nullptr, vnr_cipher_state::kCast, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kCast5Cfb = legacy(110, 1, 16, 8, 0xB, vnr_cast_init_key, vnr_cast_cfb_cipher, nullptr, vnr_cipher_state::kCast, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kCast5Ofb = legacy(111, 1, 16, 8, 0xC, vnr_cast_init_key, vnr_cast_ofb_cipher, nullptr, vnr_cipher_state::kCast, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
// IDEA pairs an 8-byte block with a fixed 16-byte key. The identifiers do not follow the order of
// the modes: 36, 34, 35 and 46.
constexpr EVP_CIPHER kIdeaEcb = legacy(36, 8, 16, 0, 0x1, vnr_idea_init_key, vnr_idea_ecb_cipher, nullptr, vnr_cipher_state::kIdea, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kIdeaCbc = legacy(34, 8, 16, 8, 0x2, vnr_idea_init_key, vnr_idea_cbc_cipher, nullptr, vnr_cipher_state::kIdea, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kIdeaCfb = legacy(35, 1, 16, 8, 0x3, vnr_idea_init_key, vnr_idea_cfb_cipher, nullptr, vnr_cipher_state::kIdea, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
constexpr EVP_CIPHER kIdeaOfb = legacy(46, 1, 16, 8, 0x4, vnr_idea_init_key, vnr_idea_ofb_cipher, nullptr, vnr_cipher_state::kIdea, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
// A DES key takes 8 bytes, of which 56 bits count and the rest are parity. The DES records also
// carry a control function, which most of the plain block cipher records above do without.
constexpr EVP_CIPHER kDesEcb = legacy(29, 8, 8, 0, 0x201, vnr_des_init_key, vnr_des_ecb_cipher, nullptr, vnr_cipher_state::kDes, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, vnr_des_ctrl);
// Identifier 31 is the cipher of three built-in rows in evp_pbe.cpp, the outer schemes 9, 10 and
// 170, so a change to this record can reach password-based encryption.
constexpr EVP_CIPHER kDesCbc = legacy(31, 8, 8, 8, 0x202, vnr_des_init_key, vnr_des_cbc_cipher, nullptr, vnr_cipher_state::kDes, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, vnr_des_ctrl);
constexpr EVP_CIPHER kDesCfb = legacy(30, 1, 8, 8, 0x203, vnr_des_init_key, vnr_des_cfb_cipher, nullptr, vnr_cipher_state::kDes, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, vnr_des_ctrl);
constexpr EVP_CIPHER kDesOfb = legacy(45, 1, 8, 8, 0x204, vnr_des_init_key, vnr_des_ofb_cipher, nullptr, vnr_cipher_state::kDes, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, vnr_des_ctrl);
// The narrow feedback forms keep the 8-byte IV, since the shift register is still one DES block
// wide.
constexpr EVP_CIPHER kDesCfb1 = legacy(656, 1, 8, 8, 0x203, vnr_des_init_key, vnr_des_cfb1_cipher, nullptr, vnr_cipher_state::kDes, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, vnr_des_ctrl);
constexpr EVP_CIPHER kDesCfb8 = legacy(657, 1, 8, 8, 0x203, vnr_des_init_key, vnr_des_cfb8_cipher, nullptr, vnr_cipher_state::kDes, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, vnr_des_ctrl);
// Two-key triple DES: 16 bytes of key, with the first half used again for the third step. Its
// set-up function differs from that of the three-key form, but both fill the same state and so
// share the processing functions.
constexpr EVP_CIPHER kDesEde = legacy(32, 8, 16, 0, 0x201, vnr_des_ede_init_key, vnr_des_ede_ecb_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
// Named by the built-in PBE row 147; the three-key CBC record with identifier 44 serves row 146.
constexpr EVP_CIPHER kDesEdeCbc = legacy(43, 8, 16, 8, 0x202, vnr_des_ede_init_key, vnr_des_ede_cbc_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
constexpr EVP_CIPHER kDesEdeCfb = legacy(60, 1, 16, 8, 0x203, vnr_des_ede_init_key, vnr_des_ede_cfb_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
constexpr EVP_CIPHER kDesEdeOfb = legacy(62, 1, 16, 8, 0x204, vnr_des_ede_init_key, vnr_des_ede_ofb_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
// Three-key triple DES: 3 x 8 = 24 bytes of key. Only the identifier, the key length and the
// set-up function differ from the two-key record of the same mode.
constexpr EVP_CIPHER kDesEde3 = legacy(33, 8, 24, 0, 0x201, vnr_des_ede3_init_key, vnr_des_ede_ecb_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
constexpr EVP_CIPHER kDesEde3Cbc = legacy(44, 8, 24, 8, 0x202, vnr_des_ede3_init_key, vnr_des_ede_cbc_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
constexpr EVP_CIPHER kDesEde3Cfb = legacy(61, 1, 24, 8, 0x203, vnr_des_ede3_init_key, vnr_des_ede_cfb_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
constexpr EVP_CIPHER kDesEde3Ofb = legacy(63, 1, 24, 8, 0x204, vnr_des_ede3_init_key, vnr_des_ede_ofb_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
// The one-bit and eight-bit feedback forms exist for three keys only; there are no two-key
// counterparts.
constexpr EVP_CIPHER kDesEde3Cfb1 = legacy(658, 1, 24, 8, 0x203, vnr_des_ede3_init_key, vnr_des_ede3_cfb1_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
constexpr EVP_CIPHER kDesEde3Cfb8 = legacy(659, 1, 24, 8, 0x203, vnr_des_ede3_init_key, vnr_des_ede3_cfb8_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, vnr_des_ede_ctrl);
// Uses the triple DES state with its own functions and, unlike the other records with that state,
// no control function. The IV length is 0 because wrapping makes its own IV and carries it inside
// the output. The parameter conversion knows this cipher by name and writes an ASN.1 NULL for it.
constexpr EVP_CIPHER kIdSmimeAlgCms3deswrap = legacy(246, 8, 24, 0, 0x110012, vnr_des_ede3_wrap_init_key, vnr_des_ede3_wrap_cipher, nullptr, vnr_cipher_state::kDesEde, nullptr, nullptr, nullptr);
// The 24 bytes of key are not three DES keys: 8 are the DES key and the other 16 are two whitening
// values, mixed in before and after the cipher. That is why DESX has a state of its own.
constexpr EVP_CIPHER kDesxCbc = legacy(80, 8, 24, 8, 0x2, vnr_desx_init_key, vnr_desx_cbc_cipher, nullptr, vnr_cipher_state::kDesx, EVP_CIPHER_set_asn1_iv, EVP_CIPHER_get_asn1_iv, nullptr);
// RC2 brings its own ASN.1 functions because its parameters hold more than an IV: they also encode
// the effective key size, which the other side needs to set up the same key.
constexpr EVP_CIPHER kRc2Ecb = legacy(38, 8, 16, 0, 0x49, vnr_rc2_init_key, vnr_rc2_ecb_cipher, nullptr, vnr_cipher_state::kRc2, vnr_rc2_set_asn1_params, vnr_rc2_get_asn1_params, vnr_rc2_ctrl);
constexpr EVP_CIPHER kRc2Cbc = legacy(37, 8, 16, 8, 0x4A, vnr_rc2_init_key, vnr_rc2_cbc_cipher, nullptr, vnr_cipher_state::kRc2, vnr_rc2_set_asn1_params, vnr_rc2_get_asn1_params, vnr_rc2_ctrl);
constexpr EVP_CIPHER kRc2Cfb = legacy(39, 1, 16, 8, 0x4B, vnr_rc2_init_key, vnr_rc2_cfb_cipher, nullptr, vnr_cipher_state::kRc2, vnr_rc2_set_asn1_params, vnr_rc2_get_asn1_params, vnr_rc2_ctrl);
constexpr EVP_CIPHER kRc2Ofb = legacy(40, 1, 16, 8, 0x4C, vnr_rc2_init_key, vnr_rc2_ofb_cipher, nullptr, vnr_cipher_state::kRc2, vnr_rc2_set_asn1_params, vnr_rc2_get_asn1_params, vnr_rc2_ctrl);
// 5 bytes make a 40-bit key. This record and the 64-bit one below share every function with the
// CBC record above and differ in identifier and key length alone. The built-in PBE row 149 names
// this one.
constexpr EVP_CIPHER kRc240Cbc = legacy(98, 8, 5, 8, 0x4A, vnr_rc2_init_key, vnr_rc2_cbc_cipher, nullptr, vnr_cipher_state::kRc2, vnr_rc2_set_asn1_params, vnr_rc2_get_asn1_params, vnr_rc2_ctrl);
// Named by the built-in PBE rows 68, 168 and 169, with a different digest in each.
constexpr EVP_CIPHER kRc264Cbc = legacy(166, 8, 8, 8, 0x4A, vnr_rc2_init_key, vnr_rc2_cbc_cipher, nullptr, vnr_cipher_state::kRc2, vnr_rc2_set_asn1_params, vnr_rc2_get_asn1_params, vnr_rc2_ctrl);
// RC4 is a stream cipher: block size 1 and no IV, so two messages under one key would get the same
// key stream. The built-in PBE row 144 names this record, and row 145 the 40-bit one below.
constexpr EVP_CIPHER kRc4 = legacy(5, 1, 16, 0, 0x8, vnr_rc4_init_key, vnr_rc4_cipher, nullptr, vnr_cipher_state::kRc4, nullptr, nullptr, nullptr);
constexpr EVP_CIPHER kRc440 = legacy(97, 1, 5, 0, 0x8, vnr_rc4_init_key, vnr_rc4_cipher, nullptr, vnr_cipher_state::kRc4, nullptr, nullptr, nullptr);
// Joins encryption and authentication in one cipher, so it needs a larger interface than plain
// RC4: its own state and a control function. The sizes describe the RC4 part only.
constexpr EVP_CIPHER kRc4HmacMd5 = legacy(915, 1, 16, 0, 0x200008, vnr_rc4_hmac_md5_init_key, vnr_rc4_hmac_md5_cipher, nullptr, vnr_cipher_state::kRc4HmacMd5, nullptr, nullptr, vnr_rc4_hmac_md5_ctrl);
constexpr EVP_CIPHER kRc5Ecb = legacy(121, 8, 16, 0, 0x49, vnr_rc5_init_key, vnr_rc5_ecb_cipher, nullptr, vnr_cipher_state::kRc5, nullptr, nullptr, vnr_rc5_ctrl);
constexpr EVP_CIPHER kRc5Cbc = legacy(120, 8, 16, 8, 0x4A, vnr_rc5_init_key, vnr_rc5_cbc_cipher, nullptr, vnr_cipher_state::kRc5, nullptr, nullptr, vnr_rc5_ctrl);
constexpr EVP_CIPHER kRc5Cfb = legacy(122, 1, 16, 8, 0x4B, vnr_rc5_init_key, vnr_rc5_cfb_cipher, nullptr, vnr_cipher_state::kRc5, nullptr, nullptr, vnr_rc5_ctrl);
constexpr EVP_CIPHER kRc5Ofb = legacy(123, 1, 16, 8, 0x4C, vnr_rc5_init_key, vnr_rc5_ofb_cipher, nullptr, vnr_cipher_state::kRc5, nullptr, nullptr, vnr_rc5_ctrl);
// The 16-byte IV is a 4-byte block counter followed by a 12-byte nonce, which is why it is longer
// than the IV of the authenticated form below.
constexpr EVP_CIPHER kChacha20 = legacy(1019, 1, 32, 16, 0x30, vnr_chacha20_init_key, vnr_chacha20_cipher, nullptr, vnr_cipher_state::kChacha20, nullptr, nullptr, nullptr);
// The IV is the 12-byte nonce alone, as the construction sets the counter itself. The state size
// is 0 although set-up and cleanup functions are present, so this record does not say how much
// state the cipher uses.
constexpr EVP_CIPHER kChacha20Poly1305 = legacy(1018, 1, 32, 12, 0x300C70, vnr_chacha20_poly1305_init_key, vnr_chacha20_poly1305_cipher, vnr_chacha20_poly1305_cleanup, 0, nullptr, nullptr, vnr_chacha20_poly1305_ctrl);
// Has no key, no IV, no state and identifier 0, yet still has a set-up and a processing function,
// so callers can run it like any other cipher.
constexpr EVP_CIPHER kNullCipher = legacy(0, 1, 0, 0, 0x0, vnr_null_init_key, vnr_null_cipher, nullptr, 0, nullptr, nullptr, nullptr);
// clang-format on

}  // namespace

extern "C" {

// Each call returns the same address, which stays valid for the life of the program. The records
// are constant and shared by all callers, so settings for one operation belong in the context and
// not here.
const EVP_CIPHER *EVP_aes_128_ecb(void) { return &kAes128Ecb; }
const EVP_CIPHER *EVP_aes_192_ecb(void) { return &kAes192Ecb; }
const EVP_CIPHER *EVP_aes_256_ecb(void) { return &kAes256Ecb; }
const EVP_CIPHER *EVP_aes_128_cbc(void) { return &kAes128Cbc; }
const EVP_CIPHER *EVP_aes_192_cbc(void) { return &kAes192Cbc; }
const EVP_CIPHER *EVP_aes_256_cbc(void) { return &kAes256Cbc; }
const EVP_CIPHER *EVP_aes_128_ofb(void) { return &kAes128Ofb; }
const EVP_CIPHER *EVP_aes_192_ofb(void) { return &kAes192Ofb; }
const EVP_CIPHER *EVP_aes_256_ofb(void) { return &kAes256Ofb; }
// The name without a width means full-block feedback; the one-bit and eight-bit forms have
// accessors of their own just below.
const EVP_CIPHER *EVP_aes_128_cfb(void) { return &kAes128Cfb; }
const EVP_CIPHER *EVP_aes_192_cfb(void) { return &kAes192Cfb; }
const EVP_CIPHER *EVP_aes_256_cfb(void) { return &kAes256Cfb; }
const EVP_CIPHER *EVP_aes_128_cfb1(void) { return &kAes128Cfb1; }
const EVP_CIPHER *EVP_aes_192_cfb1(void) { return &kAes192Cfb1; }
const EVP_CIPHER *EVP_aes_256_cfb1(void) { return &kAes256Cfb1; }
const EVP_CIPHER *EVP_aes_128_cfb8(void) { return &kAes128Cfb8; }
const EVP_CIPHER *EVP_aes_192_cfb8(void) { return &kAes192Cfb8; }
const EVP_CIPHER *EVP_aes_256_cfb8(void) { return &kAes256Cfb8; }
const EVP_CIPHER *EVP_aes_128_ctr(void) { return &kAes128Ctr; }
const EVP_CIPHER *EVP_aes_192_ctr(void) { return &kAes192Ctr; }
const EVP_CIPHER *EVP_aes_256_ctr(void) { return &kAes256Ctr; }
const EVP_CIPHER *EVP_aes_128_gcm(void) { return &kAes128Gcm; }
const EVP_CIPHER *EVP_aes_192_gcm(void) { return &kAes192Gcm; }
const EVP_CIPHER *EVP_aes_256_gcm(void) { return &kAes256Gcm; }
// The number in the name is the strength of each half of the key: the caller supplies 32 bytes
// here and 64 for the 256-bit form.
const EVP_CIPHER *EVP_aes_128_xts(void) { return &kAes128Xts; }
const EVP_CIPHER *EVP_aes_256_xts(void) { return &kAes256Xts; }
const EVP_CIPHER *EVP_aes_128_ccm(void) { return &kAes128Ccm; }
const EVP_CIPHER *EVP_aes_192_ccm(void) { return &kAes192Ccm; }
const EVP_CIPHER *EVP_aes_256_ccm(void) { return &kAes256Ccm; }
const EVP_CIPHER *EVP_id_aes128_wrap(void) { return &kIdAes128Wrap; }
const EVP_CIPHER *EVP_id_aes192_wrap(void) { return &kIdAes192Wrap; }
const EVP_CIPHER *EVP_id_aes256_wrap(void) { return &kIdAes256Wrap; }
// Not interchangeable with the unpadded accessors above: the check value differs, so data wrapped
// with one form does not unwrap with the other.
const EVP_CIPHER *EVP_id_aes128_wrap_pad(void) { return &kIdAes128WrapPad; }
const EVP_CIPHER *EVP_id_aes192_wrap_pad(void) { return &kIdAes192WrapPad; }
const EVP_CIPHER *EVP_id_aes256_wrap_pad(void) { return &kIdAes256WrapPad; }
const EVP_CIPHER *EVP_aes_128_ocb(void) { return &kAes128Ocb; }
const EVP_CIPHER *EVP_aes_192_ocb(void) { return &kAes192Ocb; }
const EVP_CIPHER *EVP_aes_256_ocb(void) { return &kAes256Ocb; }
const EVP_CIPHER *EVP_aria_128_ecb(void) { return &kAria128Ecb; }
const EVP_CIPHER *EVP_aria_192_ecb(void) { return &kAria192Ecb; }
const EVP_CIPHER *EVP_aria_256_ecb(void) { return &kAria256Ecb; }
const EVP_CIPHER *EVP_aria_128_cbc(void) { return &kAria128Cbc; }
const EVP_CIPHER *EVP_aria_192_cbc(void) { return &kAria192Cbc; }
const EVP_CIPHER *EVP_aria_256_cbc(void) { return &kAria256Cbc; }
const EVP_CIPHER *EVP_aria_128_cfb(void) { return &kAria128Cfb; }
const EVP_CIPHER *EVP_aria_192_cfb(void) { return &kAria192Cfb; }
const EVP_CIPHER *EVP_aria_256_cfb(void) { return &kAria256Cfb; }
const EVP_CIPHER *EVP_aria_128_ofb(void) { return &kAria128Ofb; }
const EVP_CIPHER *EVP_aria_192_ofb(void) { return &kAria192Ofb; }
const EVP_CIPHER *EVP_aria_256_ofb(void) { return &kAria256Ofb; }
const EVP_CIPHER *EVP_aria_128_cfb1(void) { return &kAria128Cfb1; }
const EVP_CIPHER *EVP_aria_192_cfb1(void) { return &kAria192Cfb1; }
const EVP_CIPHER *EVP_aria_256_cfb1(void) { return &kAria256Cfb1; }
const EVP_CIPHER *EVP_aria_128_cfb8(void) { return &kAria128Cfb8; }
const EVP_CIPHER *EVP_aria_192_cfb8(void) { return &kAria192Cfb8; }
const EVP_CIPHER *EVP_aria_256_cfb8(void) { return &kAria256Cfb8; }
const EVP_CIPHER *EVP_aria_128_ctr(void) { return &kAria128Ctr; }
const EVP_CIPHER *EVP_aria_192_ctr(void) { return &kAria192Ctr; }
const EVP_CIPHER *EVP_aria_256_ctr(void) { return &kAria256Ctr; }
const EVP_CIPHER *EVP_aria_128_gcm(void) { return &kAria128Gcm; }
const EVP_CIPHER *EVP_aria_192_gcm(void) { return &kAria192Gcm; }
const EVP_CIPHER *EVP_aria_256_gcm(void) { return &kAria256Gcm; }
const EVP_CIPHER *EVP_aria_128_ccm(void) { return &kAria128Ccm; }
const EVP_CIPHER *EVP_aria_192_ccm(void) { return &kAria192Ccm; }
const EVP_CIPHER *EVP_aria_256_ccm(void) { return &kAria256Ccm; }
const EVP_CIPHER *EVP_camellia_128_ecb(void) { return &kCamellia128Ecb; }
const EVP_CIPHER *EVP_camellia_192_ecb(void) { return &kCamellia192Ecb; }
const EVP_CIPHER *EVP_camellia_256_ecb(void) { return &kCamellia256Ecb; }
const EVP_CIPHER *EVP_camellia_128_cbc(void) { return &kCamellia128Cbc; }
const EVP_CIPHER *EVP_camellia_192_cbc(void) { return &kCamellia192Cbc; }
const EVP_CIPHER *EVP_camellia_256_cbc(void) { return &kCamellia256Cbc; }
const EVP_CIPHER *EVP_camellia_128_ofb(void) { return &kCamellia128Ofb; }
const EVP_CIPHER *EVP_camellia_192_ofb(void) { return &kCamellia192Ofb; }
const EVP_CIPHER *EVP_camellia_256_ofb(void) { return &kCamellia256Ofb; }
const EVP_CIPHER *EVP_camellia_128_cfb(void) { return &kCamellia128Cfb; }
const EVP_CIPHER *EVP_camellia_192_cfb(void) { return &kCamellia192Cfb; }
const EVP_CIPHER *EVP_camellia_256_cfb(void) { return &kCamellia256Cfb; }
const EVP_CIPHER *EVP_camellia_128_cfb1(void) { return &kCamellia128Cfb1; }
const EVP_CIPHER *EVP_camellia_192_cfb1(void) { return &kCamellia192Cfb1; }
const EVP_CIPHER *EVP_camellia_256_cfb1(void) { return &kCamellia256Cfb1; }
const EVP_CIPHER *EVP_camellia_128_cfb8(void) { return &kCamellia128Cfb8; }
const EVP_CIPHER *EVP_camellia_192_cfb8(void) { return &kCamellia192Cfb8; }
const EVP_CIPHER *EVP_camellia_256_cfb8(void) { return &kCamellia256Cfb8; }
const EVP_CIPHER *EVP_camellia_128_ctr(void) { return &kCamellia128Ctr; }
const EVP_CIPHER *EVP_camellia_192_ctr(void) { return &kCamellia192Ctr; }
const EVP_CIPHER *EVP_camellia_256_ctr(void) { return &kCamellia256Ctr; }
const EVP_CIPHER *EVP_sm4_ecb(void) { return &kSm4Ecb; }
const EVP_CIPHER *EVP_sm4_cbc(void) { return &kSm4Cbc; }
const EVP_CIPHER *EVP_sm4_ofb(void) { return &kSm4Ofb; }
const EVP_CIPHER *EVP_sm4_cfb(void) { return &kSm4Cfb; }
const EVP_CIPHER *EVP_sm4_ctr(void) { return &kSm4Ctr; }
const EVP_CIPHER *EVP_seed_ecb(void) { return &kSeedEcb; }
const EVP_CIPHER *EVP_seed_cbc(void) { return &kSeedCbc; }
const EVP_CIPHER *EVP_seed_ofb(void) { return &kSeedOfb; }
const EVP_CIPHER *EVP_seed_cfb(void) { return &kSeedCfb; }
const EVP_CIPHER *EVP_bf_ecb(void) { return &kBfEcb; }
const EVP_CIPHER *EVP_bf_cbc(void) { return &kBfCbc; }
const EVP_CIPHER *EVP_bf_cfb(void) { return &kBfCfb; }
const EVP_CIPHER *EVP_bf_ofb(void) { return &kBfOfb; }
const EVP_CIPHER *EVP_cast5_ecb(void) { return &kCast5Ecb; }
const EVP_CIPHER *EVP_cast5_cbc(void) { return &kCast5Cbc; }
const EVP_CIPHER *EVP_cast5_cfb(void) { return &kCast5Cfb; }
const EVP_CIPHER *EVP_cast5_ofb(void) { return &kCast5Ofb; }
const EVP_CIPHER *EVP_idea_ecb(void) { return &kIdeaEcb; }
const EVP_CIPHER *EVP_idea_cbc(void) { return &kIdeaCbc; }
const EVP_CIPHER *EVP_idea_cfb(void) { return &kIdeaCfb; }
const EVP_CIPHER *EVP_idea_ofb(void) { return &kIdeaOfb; }
const EVP_CIPHER *EVP_des_ecb(void) { return &kDesEcb; }
const EVP_CIPHER *EVP_des_cbc(void) { return &kDesCbc; }
const EVP_CIPHER *EVP_des_cfb(void) { return &kDesCfb; }
const EVP_CIPHER *EVP_des_ofb(void) { return &kDesOfb; }
const EVP_CIPHER *EVP_des_cfb1(void) { return &kDesCfb1; }
const EVP_CIPHER *EVP_des_cfb8(void) { return &kDesCfb8; }
// The accessor without a mode in its name returns the ECB record, as does EVP_des_ede3 for three
// keys.
const EVP_CIPHER *EVP_des_ede(void) { return &kDesEde; }
const EVP_CIPHER *EVP_des_ede_cbc(void) { return &kDesEdeCbc; }
const EVP_CIPHER *EVP_des_ede_cfb(void) { return &kDesEdeCfb; }
const EVP_CIPHER *EVP_des_ede_ofb(void) { return &kDesEdeOfb; }
const EVP_CIPHER *EVP_des_ede3(void) { return &kDesEde3; }
const EVP_CIPHER *EVP_des_ede3_cbc(void) { return &kDesEde3Cbc; }
const EVP_CIPHER *EVP_des_ede3_cfb(void) { return &kDesEde3Cfb; }
const EVP_CIPHER *EVP_des_ede3_ofb(void) { return &kDesEde3Ofb; }
const EVP_CIPHER *EVP_des_ede3_cfb1(void) { return &kDesEde3Cfb1; }
const EVP_CIPHER *EVP_des_ede3_cfb8(void) { return &kDesEde3Cfb8; }
const EVP_CIPHER *EVP_id_smime_alg_CMS3DESwrap(void) { return &kIdSmimeAlgCms3deswrap; }
const EVP_CIPHER *EVP_desx_cbc(void) { return &kDesxCbc; }
const EVP_CIPHER *EVP_rc2_ecb(void) { return &kRc2Ecb; }
const EVP_CIPHER *EVP_rc2_cbc(void) { return &kRc2Cbc; }
const EVP_CIPHER *EVP_rc2_cfb(void) { return &kRc2Cfb; }
const EVP_CIPHER *EVP_rc2_ofb(void) { return &kRc2Ofb; }
// The number in the name is the key length in bits: 40 gives 5 bytes and 64 in the next accessor
// gives 8, while EVP_rc2_cbc states 16.
const EVP_CIPHER *EVP_rc2_40_cbc(void) { return &kRc240Cbc; }
const EVP_CIPHER *EVP_rc2_64_cbc(void) { return &kRc264Cbc; }
const EVP_CIPHER *EVP_rc4(void) { return &kRc4; }
const EVP_CIPHER *EVP_rc4_40(void) { return &kRc440; }
const EVP_CIPHER *EVP_rc4_hmac_md5(void) { return &kRc4HmacMd5; }
const EVP_CIPHER *EVP_rc5_ecb(void) { return &kRc5Ecb; }
const EVP_CIPHER *EVP_rc5_cbc(void) { return &kRc5Cbc; }
const EVP_CIPHER *EVP_rc5_cfb(void) { return &kRc5Cfb; }
const EVP_CIPHER *EVP_rc5_ofb(void) { return &kRc5Ofb; }
const EVP_CIPHER *EVP_chacha20(void) { return &kChacha20; }
const EVP_CIPHER *EVP_chacha20_poly1305(void) { return &kChacha20Poly1305; }
const EVP_CIPHER *EVP_null_cipher(void) { return &kNullCipher; }
// A second name for the record of EVP_des_ede, not a copy, so the two pointers compare equal. The
// three-key accessor below does the same for EVP_des_ede3.
const EVP_CIPHER *EVP_des_ede_ecb(void) { return &kDesEde; }
const EVP_CIPHER *EVP_des_ede3_ecb(void) { return &kDesEde3; }

// These ciphers have no record.
const EVP_CIPHER *EVP_aes_128_cbc_hmac_sha1(void) { return nullptr; }
// These functions can be linked and called like the others, but the result must be tested for null
// before use.
const EVP_CIPHER *EVP_aes_256_cbc_hmac_sha1(void) { return nullptr; }
const EVP_CIPHER *EVP_aes_128_cbc_hmac_sha256(void) { return nullptr; }
const EVP_CIPHER *EVP_aes_256_cbc_hmac_sha256(void) { return nullptr; }

}  // extern "C"
