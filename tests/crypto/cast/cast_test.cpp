// CAST-128: RFC 2144 appendix B.1 and the published vectors, the
// short-key rule and the 64-bit modes.

#include "../cipher64_check.h"
#include "stack_scan.h"
#include "unit_fixture.h"

#include "dravik/cast.h"

#include <cstring>
#include <memory>

using namespace vnrtest::c64;
namespace vec = vnrtest::vectors;

namespace {

// Runs the cipher in both directions on known vectors, then examines the key schedule itself: its
// treatment of short and overlong keys, the range of its rotations and what its set-up leaves on
// the stack. The chaining modes are passed as lambdas to shared 64-bit block checks, each lambda
// holding a schedule by reference, so that schedule must be set before the check runs.
class CastTest : public vnrtest::UnitTest {};

// Takes whole 8-byte blocks, each handled independently, and decrypts the cipher's own output
// rather than the expected text.
void ecb_check(const bytes &key, const bytes &in, const bytes &want) {
    CAST_KEY ks;
    CAST_set_key(&ks, static_cast<int>(key.size()), key.data());
    for (size_t o = 0; o < in.size(); o += 8) {
        uint8_t out[8], back[8];
        CAST_ecb_encrypt(in.data() + o, out, &ks, CAST_ENCRYPT);
        CAST_ecb_encrypt(out, back, &ks, CAST_DECRYPT);
        EXPECT_EQ(bytes(want.begin() + o, want.begin() + o + 8), bytes(out, out + 8));
        EXPECT_EQ(bytes(in.begin() + o, in.begin() + o + 8), bytes(back, back + 8));
    }
}

TEST_F(CastTest, Rfc2144AppendixB1) {
    const bytes in = hex("0123456789ABCDEF");
    ecb_check(hex("0123456712345678234567893456789A"), in, hex("238B4FE5847E44B2"));
    ecb_check(hex("01234567123456782345"), in, hex("EB6A711A2C02271B"));
    ecb_check(hex("0123456712"), in, hex("7AC816D16E9B302E"));
}

// The subkeys are computed in a temporary that is wiped: Km1..Km4 (RFC 2144
// section 2.4, the record's words 0, 2, 4, 6) are not left in the stack.
TEST_F(CastTest, SetKeyLeavesNoSubkeysOnTheStack) {
    const bytes key = hex("0123456712345678234567893456789A");
    auto ks = std::make_unique<CAST_KEY>();
    CAST_set_key(ks.get(), 16, key.data());
    // Masking subkeys sit at even words and rotations at odd ones, so the four words are gathered
    // here into one contiguous pattern to search for.
    const CAST_LONG km[4] = {ks->data[0], ks->data[2], ks->data[4], ks->data[6]};
    EXPECT_FALSE(vnrtest::leaves_on_stack([&] { CAST_set_key(ks.get(), 16, key.data()); },
                                          reinterpret_cast<const unsigned char *>(km), sizeof km));
}

TEST_F(CastTest, BotanVectors) {
    vec::run_botan("botan/block/cast128.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}},
                   [](const vec::botan_record &r) { ecb_check(r.bytes("Key"), r.bytes("In"), r.bytes("Out")); });
}

// Keys of up to 10 bytes (80 bits) set short_key, which stands for 12 rounds in place of 16; 11
// bytes is the first length without it.
TEST_F(CastTest, ShortKeysAndRotations) {
    const bytes key = hex("0123456712345678234567893456789AFFEEDDCC");
    CAST_KEY a, b;
    CAST_set_key(&a, 10, key.data());
    EXPECT_EQ(1, a.short_key);
    CAST_set_key(&a, 11, key.data());
    EXPECT_EQ(0, a.short_key);
    CAST_set_key(&a, 20, key.data());
    CAST_set_key(&b, 16, key.data());
    // Bytes past the sixteenth are ignored, so the trailing FFEEDDCC changes nothing.
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    bytes padded(16, 0);
    std::memcpy(padded.data(), key.data(), 5);
    CAST_set_key(&a, 5, key.data());
    CAST_set_key(&b, 16, padded.data());
    // A 5-byte key is padded with zeros to 16, giving equal subkeys, yet short_key still differs
    // and so does the round count.
    EXPECT_EQ(0, std::memcmp(a.data, b.data, sizeof a.data));
    EXPECT_EQ(1, a.short_key);
    EXPECT_EQ(0, b.short_key);
    for (int i = 0; i < 16; ++i) EXPECT_LT(a.data[2 * i + 1], 32u);

    check_family({[&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int e) { CAST_cbc_encrypt(i, o, l, &b, iv, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) { CAST_cfb64_encrypt(i, o, l, &b, iv, n, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) { CAST_ofb64_encrypt(i, o, l, &b, iv, n); }});
}

TEST_F(CastTest, PositionOutsideTheBlockIsRefused) {
    CAST_KEY ks;
    const bytes key = hex("0123456712345678234567893456789A");
    CAST_set_key(&ks, 16, key.data());
    // CBC takes no position argument, so its slot is null.
    check_position_refused(
        {nullptr,
         [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) { CAST_cfb64_encrypt(i, o, l, &ks, iv, n, e); },
         [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) { CAST_ofb64_encrypt(i, o, l, &ks, iv, n); }});
}

}  // namespace
