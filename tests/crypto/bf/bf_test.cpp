// Blowfish: the published vectors (keys of many lengths), the key-length
// rules and the shared behaviour of the 64-bit modes.

#include "../cipher64_check.h"
#include "unit_fixture.h"

#include "dravik/blowfish.h"

#include <cstring>

using namespace vnrtest::c64;
namespace vec = vnrtest::vectors;

namespace {

class BfTest : public vnrtest::UnitTest {};

TEST_F(BfTest, BotanVectors) {
    // A record may hold several blocks, and they are processed independently, 8 bytes at a time.
    // The output is decrypted as well, so one vector checks both directions. In must be a multiple
    // of 8 bytes and Out at least as long.
    vec::run_botan("botan/block/blowfish.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}}, [](const vec::botan_record &r) {
        const bytes key = r.bytes("Key"), in = r.bytes("In"), want = r.bytes("Out");
        BF_KEY ks;
        BF_set_key(&ks, static_cast<int>(key.size()), key.data());
        for (size_t o = 0; o < in.size(); o += 8) {
            uint8_t out[8], back[8];
            BF_ecb_encrypt(in.data() + o, out, &ks, BF_ENCRYPT);
            BF_ecb_encrypt(out, back, &ks, BF_DECRYPT);
            EXPECT_EQ(bytes(want.begin() + o, want.begin() + o + 8), bytes(out, out + 8));
            EXPECT_EQ(bytes(in.begin() + o, in.begin() + o + 8), bytes(back, back + 8));
        }
    });
}

TEST_F(BfTest, KeyLengthRules) {
    std::mt19937 rng(3);
    const bytes long_key = random_bytes(rng, 80);
    BF_KEY a, b;
    // Key setup mixes the key into 18 subkeys of 4 bytes, so 72 bytes are all it can take in.
    // Bytes 73 to 80 make no difference to the schedule.
    BF_set_key(&a, 80, long_key.data());
    BF_set_key(&b, 72, long_key.data());
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    // A short key is repeated cyclically until the subkeys are filled, so one byte 5C gives the
    // same schedule as 72 copies of it.
    const bytes one(1, 0x5C), copies(72, 0x5C);
    BF_set_key(&a, 1, one.data());
    BF_set_key(&b, 72, copies.data());
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    // A length below 1 reads no key byte and leaves the initial constants.
    BF_set_key(&a, 0, nullptr);
    BF_set_key(&b, -5, nullptr);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    EXPECT_EQ(0x243F6A88u, a.P[0]);
    EXPECT_EQ(0xD1310BA6u, a.S[0]);
    EXPECT_STREQ("blowfish(ptr)", BF_options());
}

TEST_F(BfTest, ModeFamily) {
    BF_KEY ks;
    const bytes key = hex("0123456789ABCDEFF0E1D2C3B4A59687");
    BF_set_key(&ks, 16, key.data());
    // The shared check gets the modes as lambdas that capture ks by reference, so ks must stay
    // alive during the call. The OFB one has no direction argument because encrypting and
    // decrypting are the same XOR with the key stream.
    check_family({[&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int e) { BF_cbc_encrypt(i, o, l, &ks, iv, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) { BF_cfb64_encrypt(i, o, l, &ks, iv, n, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) { BF_ofb64_encrypt(i, o, l, &ks, iv, n); }});
    // The chaining-mode example of the published Blowfish test data.
    const bytes iv0 = hex("FEDCBA9876543210");
    const bytes msg = hex("37363534333231204E6F77206973207468652074696D6520666F722000000000");
    // The mode call writes the chaining value back through its pointer, so it works on a copy and
    // iv0 keeps the published start value. The message is 32 bytes, or four blocks.
    bytes iv = iv0, ct(32);
    BF_cbc_encrypt(msg.data(), ct.data(), 32, &ks, iv.data(), BF_ENCRYPT);
    EXPECT_EQ(hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"), ct);
}

TEST_F(BfTest, PositionOutsideTheBlockIsRefused) {
    BF_KEY ks;
    const bytes key = hex("0123456789ABCDEFF0E1D2C3B4A59687");
    BF_set_key(&ks, 16, key.data());
    // The CBC slot is null because CBC works on whole blocks and has no position inside a block to
    // check.
    check_position_refused(
        {nullptr,
         [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) { BF_cfb64_encrypt(i, o, l, &ks, iv, n, e); },
         [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) { BF_ofb64_encrypt(i, o, l, &ks, iv, n); }});
}

}  // namespace
