// CMAC: RFC 4493 / SP 800-38B through the CMAC context and the provider
// CMAC (Botan's CMAC file over AES, ARIA and Blowfish, Wycheproof's AES-CMAC
// file), the context's readiness rules, restart and resume, and AES-128-CMAC
// against nettle on random messages cut at random places.

#include "mac_kdf_fixture.h"
#include "prov/proverr.h"
#include "vectors.h"

#include "internal/cmac.h"

#include <map>
#include <random>

#if defined(VNR_HAVE_NETTLE) && __has_include(<nettle/cmac.h>)
#include <nettle/cmac.h>
// Set only if the build asks for nettle and its CMAC header is found; the random comparison at the
// end is compiled under it.
#define VNR_TEST_NETTLE 1
#endif

using namespace mactest;
namespace vectors = vnrtest::vectors;

namespace {

// Computes CMAC tags by two routes and holds them against published vectors and, where present,
// nettle. One route calls the CMAC context functions directly, mostly through core_cmac; the other
// goes through the provider's "CMAC" with mac_hex or an EVP_MAC context. SetUp fetches the
// AES-128-CBC cipher that the direct route passes to CMAC_Init, and TearDown releases it. The
// state test is one long sequence on a single context, so its steps cannot be reordered.
class CmacTest : public MacKdfTest {
protected:
    void SetUp() override {
        MacKdfTest::SetUp();
        // A skip leaves SetUp here and the test body does not run, but TearDown still does, with
        // aes128 at its initial nullptr.
        if (!have_cipher("AES-128-CBC")) GTEST_SKIP() << "AES-128-CBC not offered yet";
        aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    }
    void TearDown() override {
        EVP_CIPHER_free(aes128);
        MacKdfTest::TearDown();
    }
    // Feeds the message in two updates split at cut, which must lie between 0 and msg.size(). Any
    // failing step gives the text "failed", which matches no hex tag, so the caller's comparison
    // reports it.
    std::string core_cmac(const EVP_CIPHER *c, const bytes &key, const bytes &msg, size_t cut) {
        CMAC_CTX *ctx = CMAC_CTX_new();
        unsigned char out[32];
        size_t len = 0;
        std::string res = "failed";
        // The chain stops at the first failure; out and len are read only after CMAC_Final has
        // succeeded.
        if (CMAC_Init(ctx, key.data(), key.size(), c, nullptr) && CMAC_Update(ctx, msg.data(), cut) &&
            CMAC_Update(ctx, msg.data() + cut, msg.size() - cut) && CMAC_Final(ctx, out, &len))
            res = hex(out, len);
        CMAC_CTX_free(ctx);
        return res;
    }
    EVP_CIPHER *aes128 = nullptr;
};

// The key and message of the RFC 4493 examples; the shorter examples are prefixes of the 64 bytes.
const bytes kKey = unhex("2b7e151628aed2a6abf7158809cf4f3c");
const bytes kMsg64 = unhex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b"
    "417be66c3710");

TEST_F(CmacTest, Rfc4493ExamplesAndPieces) {
    // RFC 4493 examples 1 to 4: 0, 16, 40 and 64 bytes.
    const struct {
        size_t len;
        const char *tag;
    } kCases[] = {{0, "bb1d6929e95937287fa37d129b756746"},
                  {16, "070a16b46b4d4144f79bdd9dd04a287c"},
                  {40, "dfa66747de9ae63030ca32611497c827"},
                  {64, "51f0bebf7e3b9d92fc49741779363cfe"}};
    for (const auto &c : kCases) {
        const bytes msg(kMsg64.begin(), kMsg64.begin() + static_cast<long>(c.len));
        // Each cut is tried, both ends included, so one of the two updates may be empty; the
        // 40-byte message alone gives 41 cuts.
        for (size_t cut = 0; cut <= c.len; ++cut) EXPECT_EQ(c.tag, core_cmac(aes128, kKey, msg, cut)) << c.len << "/" << cut;
        EXPECT_EQ(c.tag, mac_hex("CMAC", {utf8("cipher", "AES-128-CBC")}, kKey, msg));
    }
    // Byte at a time and several kilobytes at once agree.
    bytes big(5000);
    // 5000 bytes are 312 whole blocks and 8 bytes, so the message ends in a partial block.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    CMAC_CTX *ctx = CMAC_CTX_new();
    ASSERT_EQ(1, CMAC_Init(ctx, kKey.data(), 16, aes128, nullptr));
    for (unsigned char b : big) ASSERT_EQ(1, CMAC_Update(ctx, &b, 1));
    unsigned char out[16];
    size_t len;
    ASSERT_EQ(1, CMAC_Final(ctx, out, &len));
    EXPECT_EQ(core_cmac(aes128, kKey, big, big.size()), hex(out, len));
    CMAC_CTX_free(ctx);
}

TEST_F(CmacTest, ReadinessRestartResumeAndCopy) {
    CMAC_CTX *ctx = CMAC_CTX_new(), *copy = CMAC_CTX_new();
    unsigned char out[16];
    size_t len = 0;
    // Never keyed: no restart, no update, no copy.
    EXPECT_EQ(0, CMAC_Init(ctx, nullptr, 0, nullptr, nullptr));
    // Even an empty update is refused while there is no key.
    EXPECT_EQ(0, CMAC_Update(ctx, out, 0));
    EXPECT_EQ(0, CMAC_CTX_copy(copy, ctx));
    // A cipher without key leaves it not ready.
    ASSERT_EQ(1, CMAC_Init(ctx, nullptr, 0, aes128, nullptr));
    EXPECT_EQ(0, CMAC_Update(ctx, out, 1));
    // Cipher and key may come in separate calls: the null cipher here keeps the one given before.
    ASSERT_EQ(1, CMAC_Init(ctx, kKey.data(), 16, nullptr, nullptr));
    EXPECT_EQ(1, CMAC_Update(ctx, out, 0));
    // Final without a buffer reports the size only.
    ASSERT_EQ(1, CMAC_Final(ctx, nullptr, &len));
    EXPECT_EQ(16u, len);
    // Asking for the size did not finish the message, so data is still accepted.
    ASSERT_EQ(1, CMAC_Update(ctx, kMsg64.data(), 16));
    // The copy is taken before the final call and has to hold its own state, because ctx goes on
    // to finish and resume.
    ASSERT_EQ(1, CMAC_CTX_copy(copy, ctx));
    ASSERT_EQ(1, CMAC_Final(ctx, out, &len));
    EXPECT_EQ("070a16b46b4d4144f79bdd9dd04a287c", hex(out, len));
    // Resume continues the same message: 16 + 24 bytes is example 3.
    ASSERT_EQ(1, CMAC_resume(ctx));
    // CMAC masks the last block with a subkey. Bytes 0 to 15 were the last block of the first tag
    // and are now a middle one, so resume has to work from the unmasked block.
    ASSERT_EQ(1, CMAC_Update(ctx, kMsg64.data() + 16, 24));
    ASSERT_EQ(1, CMAC_Final(ctx, out, &len));
    EXPECT_EQ("dfa66747de9ae63030ca32611497c827", hex(out, len));
    // The copy made mid-message finishes alike.
    ASSERT_EQ(1, CMAC_Final(copy, out, &len));
    EXPECT_EQ("070a16b46b4d4144f79bdd9dd04a287c", hex(out, len));
    // Restart: the empty message again.
    ASSERT_EQ(1, CMAC_Init(ctx, nullptr, 0, nullptr, nullptr));
    // The all-null init that failed on the unkeyed context now succeeds: it keeps cipher and key
    // and drops the message.
    ASSERT_EQ(1, CMAC_Final(ctx, out, &len));
    EXPECT_EQ("bb1d6929e95937287fa37d129b756746", hex(out, len));
    CMAC_CTX_cleanup(ctx);
    // Cleanup takes the key away, so updates are refused again; the context itself must still be
    // freed.
    EXPECT_EQ(0, CMAC_Update(ctx, out, 1));
    CMAC_CTX_free(ctx);
    CMAC_CTX_free(copy);
}

TEST_F(CmacTest, BotanAndWycheproofThroughTheProvider) {
    // Blowfish is the legacy provider's.
    VNR_PROVIDER *legacy = VNR_PROVIDER_load(nullptr, "legacy");
    ASSERT_NE(nullptr, legacy);
    // Vectors run for each cipher, so that a file which skips a whole cipher cannot pass
    // unnoticed.
    std::map<std::string, int> ran;
    vectors::run_botan("botan/mac/cmac.vec", {.keys = {{"Key"}, {"In"}, {"Out"}},
                                              // A cipher this library does not have.
                                              .skip_groups = {"CMAC(Threefish-512)"}},
                       [&](const vectors::botan_record &r) {
                           const bytes key = r.bytes("Key"), out = r.bytes("Out");
                           const std::string g = r.group();
                           // Groups other than ARIA and Blowfish are taken as AES, with the size
                           // from the key: 24 bytes give "AES-192-CBC".
                           const std::string cipher = g == "CMAC(ARIA-128)"   ? "ARIA-128-CBC"
                                                      : g == "CMAC(Blowfish)" ? "BF-CBC"
                                                                              : "AES-" + std::to_string(key.size() * 8) + "-CBC";
                           ++ran[cipher];
                           EXPECT_EQ(hex(out.data(), out.size()),
                                     mac_hex("CMAC", {utf8("cipher", cipher.c_str())}, key, r.bytes("In")));
                       });
    // A cipher that never ran is inserted by ran[c] with 0 and fails the check.
    for (const char *c : {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC", "ARIA-128-CBC", "BF-CBC"}) EXPECT_GT(ran[c], 0) << c;
    // Unloaded only now because the Blowfish vectors needed it; the cases below use AES alone.
    VNR_PROVIDER_unload(legacy);
    vectors::run_wycheproof("wycheproof/aes_cmac_test.json", {.algorithm = "AES-CMAC"},
                            [&](const vectors::wycheproof_case &c) {
                                const bytes key = c.bytes("key"), tag = c.bytes("tag");
                                const size_t bits = key.size() * 8;
                                if (bits != 128 && bits != 192 && bits != 256) {
                                    // No AES of that key size.
                                    EXPECT_EQ(vectors::expected::invalid, c.result());
                                    return;
                                }
                                const std::string cipher = "AES-" + std::to_string(bits) + "-CBC";
                                // The file gives the tag size in bits: 128 becomes 16 bytes.
                                const size_t n = c.group()["tagSize"].get<size_t>() / 8;
                                const std::string got = mac_hex("CMAC", {utf8("cipher", cipher.c_str())}, key, c.bytes("msg"), n);
                                // Checks both directions: a valid case must match and any other
                                // must differ.
                                EXPECT_EQ(c.result() == vectors::expected::valid, got == hex(tag.data(), tag.size()));
                            });
    // Sizes, and a cipher in another mode.
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    const VNR_PARAM ecb[] = {utf8("cipher", "AES-128-ECB"), VNR_PARAM_make_end()};
    // Without the ECB cipher the refusal could not be put down to its mode, so the check is left
    // out.
    if (have_cipher("AES-128-ECB")) {
        EXPECT_EQ(0, EVP_MAC_CTX_set_params(ctx, ecb));
        EXPECT_EQ(prov_code(PROV_R_INVALID_MODE), take_error());
    }
    const VNR_PARAM cbc[] = {utf8("cipher", "AES-128-CBC"), octets("key", kKey), VNR_PARAM_make_end()};
    // The same context takes a CBC cipher and key after the refusal; both sizes below are then the
    // AES block size.
    ASSERT_EQ(1, EVP_MAC_CTX_set_params(ctx, cbc));
    EXPECT_EQ(16u, EVP_MAC_CTX_get_mac_size(ctx));
    EXPECT_EQ(16u, EVP_MAC_CTX_get_block_size(ctx));
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

#ifdef VNR_TEST_NETTLE
TEST_F(CmacTest, Aes128AgainstNettleOnRandomInputs) {
    std::mt19937 rng(0xc3ac);
    for (int i = 0; i < 200; ++i) {
        bytes key(16), msg(rng() % 300);
        for (auto &b : key) b = static_cast<unsigned char>(rng());
        for (auto &b : msg) b = static_cast<unsigned char>(rng());
        struct cmac_aes128_ctx n;
        cmac_aes128_set_key(&n, key.data());
        cmac_aes128_update(&n, msg.size(), msg.data());
        unsigned char want[16];
        cmac_aes128_digest(&n, 16, want);
        // An empty message is cut at 0, since a remainder by zero is undefined; otherwise the cut
        // lies below the size and the second piece has at least one byte.
        EXPECT_EQ(hex(want, 16), core_cmac(aes128, key, msg, msg.empty() ? 0 : rng() % msg.size())) << i;
    }
}
#endif

}  // namespace
