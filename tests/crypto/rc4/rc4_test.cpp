// RC4: the published vectors, pieces of any size, long keys, a key length
// of 0, and the engine's cipher running on this core.

#include "../cipher64_check.h"
#include "unit_fixture.h"

#include "dravik/rc4.h"

#include <cstring>

using namespace vnrtest::c64;
namespace vec = vnrtest::vectors;

namespace {

// Runs RC4 as a stateful keystream: setting a key starts the stream, and each RC4_crypt call goes
// on from where the last one stopped. Tests therefore set the key again whenever they need the
// stream from its beginning, for another split of the message or for decryption.
class Rc4Test : public vnrtest::UnitTest {};

TEST_F(Rc4Test, BotanVectors) {
    vec::run_botan("botan/stream/rc4.vec",
                   {.keys = {{"Key"}, {"In", vec::kind::hex, true}, {"Out"}}, .skip_groups = {"RC4(3)", "MARK-4"}},
                   [](const vec::botan_record &r) {
                       const bytes key = r.bytes("Key"), want = r.bytes("Out");
                       // A record without In is a bare keystream: XOR with zeros leaves the
                       // keystream itself, so the input is as many zeros as Out has bytes.
                       const bytes in = r.has("In") ? r.bytes("In") : bytes(want.size(), 0);
                       RC4_KEY k;
                       RC4_set_key(&k, static_cast<int>(key.size()), key.data());
                       bytes out(in.size());
                       RC4_crypt(&k, in.size(), in.data(), out.data());
                       EXPECT_EQ(want, out);
                   });
}

TEST_F(Rc4Test, Rfc6229FirstKeystreamBytes) {
    const bytes key = hex("0102030405");
    RC4_KEY k;
    RC4_set_key(&k, 5, key.data());
    // Zeros encrypted in place become the keystream, which also covers input and output sharing
    // one buffer.
    bytes ks(16, 0);
    RC4_crypt(&k, 16, ks.data(), ks.data());
    EXPECT_EQ(hex("b2396305f03dc027ccc3524a0a1118a8"), ks);
}

TEST_F(Rc4Test, PiecesLongKeysAndNoKey) {
    std::mt19937 rng(6);
    const bytes key = random_bytes(rng, 300), msg = random_bytes(rng, 100);
    RC4_KEY a, b;
    RC4_set_key(&a, 16, key.data());
    bytes whole(100), pieces(100), back(100);
    RC4_crypt(&a, 100, msg.data(), whole.data());
    // Sizes on both sides of 8, with a short last piece where 100 does not divide: 7 ends with 2
    // bytes, 8 with 4, 9 with 1.
    for (size_t piece : {1u, 7u, 8u, 9u}) {
        RC4_set_key(&b, 16, key.data());
        for (size_t at = 0; at < 100; at += piece)
            RC4_crypt(&b, std::min<size_t>(piece, 100 - at), msg.data() + at, pieces.data() + at);
        EXPECT_EQ(whole, pieces) << piece;
    }
    RC4_set_key(&b, 16, key.data());
    RC4_crypt(&b, 100, whole.data(), back.data());
    EXPECT_EQ(msg, back);
    // Key setup takes 256 steps with one key byte each, so bytes past the 256th have no effect.
    RC4_set_key(&a, 300, key.data());
    RC4_set_key(&b, 256, key.data());
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    // A key length of 0 (or below) reads nothing and leaves the identity
    // permutation instead of dividing by zero.
    RC4_set_key(&a, 0, key.data());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(i, a.data[i]);
    RC4_set_key(&a, -1, nullptr);
    EXPECT_EQ(0, a.x);
    EXPECT_STREQ("rc4(char)", RC4_options());
}

}  // namespace
