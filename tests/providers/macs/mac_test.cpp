// The provider GMAC and KMAC through the MAC front end: Botan's GMAC and
// KMAC files (the NIST SP 800-185 samples), Wycheproof's KMAC128 file, and
// each implementation's parameter rules.

#include "mac_kdf_fixture.h"
#include "prov/proverr.h"
#include "vectors.h"

using namespace mactest;
namespace vectors = vnrtest::vectors;

namespace {

using MacTest = MacKdfTest;

// mac_hex gives the tag as hex text, or the word "failed". A refusal is therefore checked in two
// steps: the word first, then the reason code that take_error reads from the error left behind.
TEST_F(MacTest, GmacVectorsAndKeyLength) {
    if (!have_cipher("AES-128-GCM")) GTEST_SKIP() << "AES-GCM not offered yet";
    // The third field marks In as optional. A record without it is run as a MAC over an empty
    // message, not skipped.
    vectors::run_botan("botan/mac/gmac.vec", {.keys = {{"Key"}, {"IV"}, {"In", vectors::kind::hex, true}, {"Out"}}},
                       [&](const vectors::botan_record &r) {
                           const bytes key = r.bytes("Key"), iv = r.bytes("IV"), out = r.bytes("Out");
                           const bytes in = r.has("In") ? r.bytes("In") : bytes{};
                           // The file names no cipher, so the key length picks it: 16 bytes give
                           // AES-128-GCM, 32 bytes give AES-256-GCM.
                           const std::string cipher = "AES-" + std::to_string(key.size() * 8) + "-GCM";
                           EXPECT_EQ(hex(out.data(), out.size()),
                                     mac_hex("GMAC", {utf8("cipher", cipher.c_str()), octets("iv", iv)}, key, in));
                       });
    // The IV is a usable 12 bytes and the cipher is a GCM one, so the key, one byte short of 16,
    // is the only thing left to refuse.
    const bytes iv(12, 0), key15(15, 0);
    EXPECT_EQ("failed", mac_hex("GMAC", {utf8("cipher", "AES-128-GCM"), octets("iv", iv)}, key15, bytes{1}));
    EXPECT_EQ(prov_code(PROV_R_INVALID_KEY_LENGTH), take_error());
    // Without this guard a missing CBC cipher would also give "failed", but for another reason
    // than its mode. The key has the right 16 bytes for the same purpose.
    if (have_cipher("AES-128-CBC")) {
        EXPECT_EQ("failed", mac_hex("GMAC", {utf8("cipher", "AES-128-CBC")}, bytes(16, 0), bytes{1}));
        EXPECT_EQ(prov_code(PROV_R_INVALID_MODE), take_error());
    }
}

TEST_F(MacTest, KmacSamplesWycheproofAndRules) {
    if (!have_digest("KECCAK-KMAC-128")) GTEST_SKIP() << "KECCAK-KMAC digests not offered yet";
    vectors::run_botan("botan/mac/kmac.vec", {.keys = {{"Key"}, {"In"}, {"IV", vectors::kind::hex, true}, {"Out"}}},
                       [&](const vectors::botan_record &r) {
                           // rfind with position 0 can match only at the start, so this is a
                           // prefix test. Any other group is run as KMAC-256.
                           const bool k128 = r.group().rfind("KMAC-128", 0) == 0;
                           const bytes out = r.bytes("Out");
                           // The length must be passed even when it equals the default, since
                           // samples may differ in it and KMAC mixes it into the tag.
                           size_t size = out.size();
                           std::vector<VNR_PARAM> p = {VNR_PARAM_make_size_t("size", &size)};
                           // Declared outside the if so that the bytes behind the pushed parameter
                           // still exist when mac_hex runs.
                           const bytes custom = r.has("IV") ? r.bytes("IV") : bytes{};
                           if (r.has("IV")) p.push_back(octets("custom", custom));
                           EXPECT_EQ(hex(out.data(), out.size()),
                                     mac_hex(k128 ? "KMAC128" : "KMAC-256", p, r.bytes("Key"), r.bytes("In")));
                       });
    vectors::run_wycheproof("wycheproof/kmac128_no_customization_test.json", {.algorithm = "KMAC128"},
                            [&](const vectors::wycheproof_case &c) {
                                const bytes tag = c.bytes("tag");
                                // tagSize is in bits: 256 becomes a size of 32 bytes.
                                size_t size = c.group()["tagSize"].get<size_t>() / 8;
                                const std::string got =
                                    mac_hex("KMAC128", {VNR_PARAM_make_size_t("size", &size)}, c.bytes("key"), c.bytes("msg"));
                                // A case may fail by design. Its errors are dropped here so that a
                                // later take_error does not pick them up.
                                ERR_clear_queue();
                                // Compares two truths: a valid case must reproduce the tag, and
                                // any other result must not, where "failed" counts as not
                                // matching.
                                EXPECT_EQ(c.result() == vectors::expected::valid, got == hex(tag.data(), tag.size()));
                            });
    // Sizes of new contexts.
    for (const auto &[name, size, block] : {std::tuple{"KMAC128", 32u, 168u}, std::tuple{"KMAC256", 64u, 136u}}) {
        // No key or size is set, so these are the defaults. The block is the Keccak rate, the
        // 200-byte state less twice the strength: 200 - 32 = 168 and 200 - 64 = 136.
        EVP_MAC *mac = EVP_MAC_fetch(nullptr, name, nullptr);
        EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
        EXPECT_EQ(size, EVP_MAC_CTX_get_mac_size(ctx));
        EXPECT_EQ(block, EVP_MAC_CTX_get_block_size(ctx));
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
    // Key lengths 4 to 512; custom up to 512; size up to 2097151.
    const bytes msg = {1, 2, 3};
    EXPECT_EQ("failed", mac_hex("KMAC128", {}, bytes(3, 1), msg));
    EXPECT_EQ(prov_code(PROV_R_INVALID_KEY_LENGTH), take_error());
    EXPECT_NE("failed", mac_hex("KMAC128", {}, bytes(4, 1), msg));
    EXPECT_NE("failed", mac_hex("KMAC128", {}, bytes(512, 1), msg));
    EXPECT_EQ("failed", mac_hex("KMAC128", {}, bytes(513, 1), msg));
    EXPECT_EQ(prov_code(PROV_R_INVALID_KEY_LENGTH), take_error());
    const bytes c512(512, 'c'), c513(513, 'c');
    EXPECT_NE("failed", mac_hex("KMAC128", {octets("custom", c512)}, bytes(16, 1), msg));
    EXPECT_EQ("failed", mac_hex("KMAC128", {octets("custom", c513)}, bytes(16, 1), msg));
    EXPECT_EQ(prov_code(PROV_R_INVALID_CUSTOM_LENGTH), take_error());
    // One past the limit. 2097151 bytes are 16777208 bits, which still fit in 24 bits; 2097152
    // bytes do not.
    size_t big = 2097152;
    EXPECT_EQ("failed", mac_hex("KMAC128", {VNR_PARAM_make_size_t("size", &big)}, bytes(16, 1), msg));
    EXPECT_EQ(prov_code(PROV_R_INVALID_OUTPUT_LENGTH), take_error());
    // XOF: a longer output starts with the shorter one; without XOF the
    // length is encoded and they differ.
    int xof = 1;
    size_t s16 = 16, s32 = 32;
    // In XOF mode the encoded length is 0 for both sizes, so both runs absorb the same input.
    // Otherwise 128 and 256 bits are encoded, and even the first 16 bytes change.
    for (int mode : {1, 0}) {
        xof = mode;
        const std::string a = mac_hex("KMAC128", {VNR_PARAM_make_int("xof", &xof), VNR_PARAM_make_size_t("size", &s16)},
                                      bytes(16, 1), msg);
        const std::string b = mac_hex("KMAC128", {VNR_PARAM_make_int("xof", &xof), VNR_PARAM_make_size_t("size", &s32)},
                                      bytes(16, 1), msg);
        EXPECT_EQ(mode == 1, b.substr(0, a.size()) == a);
    }
    // No key given and none set.
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "KMAC128", nullptr);
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    // Called directly because mac_hex always passes a key. A null key is refused here only because
    // this new context holds none from an earlier init.
    EXPECT_EQ(0, EVP_MAC_init(ctx, nullptr, 0, nullptr));
    EXPECT_EQ(prov_code(PROV_R_NO_KEY_SET), take_error());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

}  // namespace
