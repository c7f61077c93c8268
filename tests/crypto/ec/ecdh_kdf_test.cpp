// The ANSI X9.63 key derivation (SEC 1, 3.6.1) through ECDH_KDF_X9_63 and
// its library-context form: Botan's KDF2 vectors (the same construction,
// the counter starting at 1, the salt as shared information).

#include "ec_test_util.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "internal/ec.h"

using namespace vnrtest;

namespace {

class EcdhKdfTest : public vnrtest::UnitTest {};

const EVP_MD *group_md(const std::string &group) {
    if (group == "KDF2(SHA-1)") return EVP_sha1();
    if (group == "KDF2(SHA-256)") return EVP_sha256();
    return nullptr;
}

TEST_F(EcdhKdfTest, BotanKdf2Vectors) {
    int ran = 0;
    vectors::run_botan("botan/kdf/kdf2.vec", {.keys = {{"Secret"}, {"Salt", vectors::kind::hex, true}, {"Output"}}},
                       [&](const vectors::botan_record &r) {
                           const EVP_MD *md = group_md(r.group());
                           ASSERT_NE(nullptr, md) << r.group();
                           const vectors::bytes_t z = r.bytes("Secret"), want = r.bytes("Output");
                           const vectors::bytes_t info = r.has("Salt") ? r.bytes("Salt") : vectors::bytes_t{};
                           vectors::bytes_t got(want.size(), 0xAA), got2(want.size(), 0x55);
                           ASSERT_EQ(1, ECDH_KDF_X9_63(got.data(), got.size(), z.data(), z.size(), info.data(),
                                                       info.size(), md));
                           EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(got));
                           ASSERT_EQ(1, vnr_ecdh_kdf_X9_63(got2.data(), got2.size(), z.data(), z.size(),
                                                           info.data(), info.size(), md, nullptr, nullptr));
                           EXPECT_EQ(got, got2);
                           ++ran;
                       });
    EXPECT_GT(ran, 70);
}

// An empty output and empty shared information still go to the derivation,
// whose answer is the result; a derivation that cannot be fetched fails.
TEST_F(EcdhKdfTest, EdgesGoToTheDerivation) {
    const unsigned char z[4] = {1, 2, 3, 4};
    unsigned char out[40];
    // The derivation refuses an empty output, and so does the front.
    EXPECT_EQ(0, ECDH_KDF_X9_63(out, 0, z, sizeof z, nullptr, 0, EVP_sha256()));
    // (the derivation refuses an empty output without an entry of its own)
    ectest::take_errors();
    // With no shared information: SHA-256(Z || 00000001) || SHA-256(Z || 00000002), cut.
    ASSERT_EQ(1, ECDH_KDF_X9_63(out, sizeof out, z, sizeof z, nullptr, 0, EVP_sha256()));
    unsigned char blk[8] = {1, 2, 3, 4, 0, 0, 0, 1}, h[32];
    unsigned int hl = 0;
    ASSERT_EQ(1, EVP_Digest(blk, sizeof blk, h, &hl, EVP_sha256(), nullptr));
    EXPECT_EQ(0, memcmp(out, h, 32));
    blk[7] = 2;
    ASSERT_EQ(1, EVP_Digest(blk, sizeof blk, h, &hl, EVP_sha256(), nullptr));
    EXPECT_EQ(0, memcmp(out + 32, h, 8));
    EXPECT_EQ(0, ECDH_KDF_X9_63(out, sizeof out, z, sizeof z, nullptr, 0, nullptr));
    EXPECT_GT(ectest::take_errors().count, 0) << "a missing digest is refused with a reason";
    EXPECT_EQ(0, vnr_ecdh_kdf_X9_63(out, sizeof out, z, sizeof z, nullptr, 0, EVP_sha256(), nullptr, "provider=nowhere"));
    EXPECT_GT(ectest::take_errors().count, 0);
}

}  // namespace
