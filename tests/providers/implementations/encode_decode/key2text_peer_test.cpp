// Our key dumps against GnuTLS certtool's (certtool --key-info, gnutls-bin
// 3.7) on the same key files: the layouts differ, the values must not.
// Every component certtool prints for an RSA, EC, DSA and Ed25519 key is
// the value our dump of that part prints (native leg; without certtool the
// test skips, saying so).

#include "unit_fixture.h"

#include "key2text_harness.h"
#include "peer_batch.h"

using namespace vnrtest;
using namespace k2t;

namespace {

constexpr auto run = &vnrtest::command_output;

// A coordinate as exactly size bytes of hexadecimal.
std::string fixed_width(std::string hex, size_t size) {
    while (hex.size() < 2 * size) hex.insert(0, "00");
    return hex;
}

class Key2TextPeerTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ASSERT_NE(nullptr, prov = VNR_PROVIDER_load(nullptr, "default"));
    }
    void TearDown() override {
        VNR_PROVIDER_unload(prov);
        UnitTest::TearDown();
    }
    VNR_PROVIDER *prov = nullptr;
};

TEST_F(Key2TextPeerTest, ComponentsEqualCerttoolsKeyInfo) {
    if (!on_path("certtool")) GTEST_SKIP() << "GnuTLS's certtool (gnutls-bin) is not installed";
    const struct {
        const char *file, *encoder;
        std::vector<std::pair<std::string, std::string>> parts;  // our label, certtool's
    } cases[] = {
        {"gnutls-rsa2048.der",
         "RSA",
         {{"modulus", "modulus"},
          {"publicExponent", "public exponent"},
          {"privateExponent", "private exponent"},
          {"prime1", "prime1"},
          {"prime2", "prime2"},
          {"exponent1", "exp1"},
          {"exponent2", "exp2"},
          {"coefficient", "coefficient"}}},
        {"go-dsa2048.der",
         "DSA",
         {{"priv", "private key"}, {"pub", "public key"}, {"P", "p"}, {"Q", "q"}, {"G", "g"}}},
        {"go-ec-p256.der", "EC", {{"priv", "private key"}}},
        {"go-ed25519-p8.der", "ED25519", {{"priv", "private key"}, {"pub", "x"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Pkey pk = private_der(c.file);
        ASSERT_NE(nullptr, pk);
        const Encoded e = encode(text_encoder(prov, c.encoder), VNR_PROVIDER_get_ctx(prov), pk->keydata, 0x87);
        ASSERT_EQ(1, e.ret);
        const auto ours = values_of(e.text);
        const auto peer = values_of(run("certtool --key-info --inder --infile " + key_file(c.file)));
        for (const auto &[label, theirs] : c.parts) {
            SCOPED_TRACE(label);
            ASSERT_EQ(1u, ours.count(label)) << e.text;
            ASSERT_EQ(1u, peer.count(theirs));
            EXPECT_EQ(peer.at(theirs), ours.at(label));
        }
        // The uncompressed point is 04, x and y.
        if (std::string(c.encoder) == "EC") {
            EXPECT_EQ("04" + fixed_width(peer.at("x"), 32) + fixed_width(peer.at("y"), 32), ours.at("pub"));
        }
    }
}

}  // namespace
