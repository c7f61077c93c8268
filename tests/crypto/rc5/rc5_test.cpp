// RC5-32: the published RC5-32/12/16 examples, the round and key-length
// rules and the 64-bit modes.

#include "../cipher64_check.h"
#include "stack_scan.h"
#include "unit_fixture.h"

#include "dravik/rc5.h"

#include <cstring>
#include <memory>

using namespace vnrtest::c64;

namespace {

// Checks RC5 key setup against published ciphertexts, against a key expansion written out in the
// test, and against its own results for related parameters. RC5_set_key reports success as 1, so
// tests assert it before they use the schedule. One schedule then goes through the shared mode
// checks.
class Rc5Test : public vnrtest::UnitTest {};

TEST_F(Rc5Test, PublishedExamples) {
    // Each example's plaintext is the previous one's ciphertext.
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "0000000000000000", "21A5DBEE154B8F6D"},
        {"915F4619BE41B2516355A50110A9CE91", "21A5DBEE154B8F6D", "F7C013AC5B2B8952"},
        {"783348E75AEB0F2FD7B169BB8DC16787", "F7C013AC5B2B8952", "2F42B3B70369FC92"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const bytes key = hex(c.key), pt = hex(c.plain);
        RC5_KEY ks;
        ASSERT_EQ(1, RC5_set_key(&ks, 16, key.data(), RC5_12_ROUNDS));
        uint8_t out[8], back[8];
        RC5_ecb_encrypt(pt.data(), out, &ks, RC5_ENCRYPT);
        EXPECT_EQ(hex(c.cipher), bytes(out, out + 8));
        RC5_ecb_encrypt(out, back, &ks, RC5_DECRYPT);
        EXPECT_EQ(pt, bytes(back, back + 8));
    }
}

// The key words L (RFC 2040 section 8), mixed into the table, are wiped:
// their final values, computed here by the RFC's loop, are not left in the
// stack.
TEST_F(Rc5Test, SetKeyLeavesNoKeyWordsOnTheStack) {
    const bytes key = hex("915F4619BE41B2516355A50110A9CE91");
    // 12 rounds need a table of t = 2 * (12 + 1) = 26 words, and the 16 key bytes fill c = 4
    // words.
    constexpr int kRounds = 12, t = 2 * (kRounds + 1), c = 4;
    uint32_t s[t], l[c] = {};
    // Going from the last byte down makes each word little-endian: 91 5F 46 19 becomes 0x19465F91.
    for (int i = 15; i >= 0; --i) l[i / 4] = (l[i / 4] << 8) + key[i];
    s[0] = 0xB7E15163u;
    for (int i = 1; i < t; ++i) s[i] = s[i - 1] + 0x9E3779B9u;
    // The count is taken modulo 32, and 0 is handled apart because shifting a 32-bit value by 32
    // is undefined.
    auto rotl = [](uint32_t x, uint32_t n) { return n % 32 ? (x << n % 32) | (x >> (32 - n % 32)) : x; };
    uint32_t a = 0, b = 0;
    // 3 * 26 = 78 steps pass over s three times while j keeps cycling through the four words of l;
    // a and b carry each result into the next step.
    for (int k = 0, i = 0, j = 0; k < 3 * t; ++k, i = (i + 1) % t, j = (j + 1) % c) {
        a = s[i] = rotl(s[i] + a + b, 3);
        b = l[j] = rotl(l[j] + a + b, a + b);
    }
    auto ks = std::make_unique<RC5_KEY>();
    ASSERT_EQ(1, RC5_set_key(ks.get(), 16, key.data(), RC5_12_ROUNDS));
    // Shows that the loop above matches the library; with a wrong l the scan would look for bytes
    // that never existed and pass without proving anything.
    ASSERT_EQ(0, std::memcmp(s, ks->data, sizeof s));
    EXPECT_FALSE(vnrtest::leaves_on_stack([&] { RC5_set_key(ks.get(), 16, key.data(), RC5_12_ROUNDS); },
                                          reinterpret_cast<const unsigned char *>(l), sizeof l));
}

TEST_F(Rc5Test, RoundsAndKeyLengths) {
    std::mt19937 rng(2);
    const bytes key = random_bytes(rng, 256);
    RC5_KEY a, b;
    // 10 is not a supported round count, and the key is set up with 16 instead.
    ASSERT_EQ(1, RC5_set_key(&a, 16, key.data(), 10));
    EXPECT_EQ(16, a.rounds);
    // The fill pattern shows which table words the 8-round setup leaves unwritten.
    std::memset(&b, 0x77, sizeof b);
    ASSERT_EQ(1, RC5_set_key(&b, 16, key.data(), 8));
    EXPECT_EQ(8, b.rounds);
    EXPECT_EQ(0x77777777u, b.data[18]);  // 8 rounds use S[0] to S[17] only
    EXPECT_EQ(1, RC5_set_key(&a, 255, key.data(), 12));
    // Keeps a copy to show that the refused 256-byte key changes nothing. It also gives a and b
    // the same words past S[25], which 12-round setups do not write, so the last whole-object
    // comparison can hold.
    std::memcpy(&b, &a, sizeof a);
    EXPECT_EQ(0, RC5_set_key(&a, 256, key.data(), 12));
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    const bytes zero(4, 0);
    RC5_set_key(&a, 0, nullptr, 12);
    RC5_set_key(&b, 4, zero.data(), 12);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));

    RC5_set_key(&a, 16, key.data(), 16);
    check_family({[&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int e) { RC5_32_cbc_encrypt(i, o, l, &a, iv, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) { RC5_cfb64_encrypt(i, o, l, &a, iv, n, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) { RC5_32_ofb64_encrypt(i, o, l, &a, iv, n); }});
}

}  // namespace
