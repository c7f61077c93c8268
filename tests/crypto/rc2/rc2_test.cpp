// RC2: the vectors of RFC 2268 section 5, the effective-bits and key-length
// rules and the 64-bit modes.

#include "../cipher64_check.h"
#include "stack_scan.h"
#include "unit_fixture.h"

#include "dravik/rc2.h"

#include <cstring>
#include <memory>

using namespace vnrtest::c64;

namespace {

// Builds RC2 key schedules and checks them in two ways: by running single blocks through them in
// both directions, and by comparing whole RC2_KEY objects byte for byte. Two parameter sets count
// as equivalent when they give identical schedules. The last test also passes one schedule to the
// shared mode checks, through lambdas that fit the RC2 calls to a common shape.
class Rc2Test : public vnrtest::UnitTest {};

struct Rfc2268Case {
    const char *key;
    // Effective key bits, set apart from the key's length: the same 16-byte key is listed with 64
    // and with 128 and gives different ciphertexts.
    int bits;
    const char *plain, *cipher;
};
const Rfc2268Case kRfc2268[] = {
    {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
    {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
    {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
    {"88", 64, "0000000000000000", "61a8a244adacccf0"},
    {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
    {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
    {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
    {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
     "5b78d3a43dfff1f1"},
};

TEST_F(Rc2Test, Rfc2268Section5) {
    for (const auto &c : kRfc2268) {
        SCOPED_TRACE(c.key);
        const bytes key = hex(c.key), pt = hex(c.plain);
        RC2_KEY ks;
        RC2_set_key(&ks, static_cast<int>(key.size()), key.data(), c.bits);
        uint8_t out[8], back[8];
        RC2_ecb_encrypt(pt.data(), out, &ks, RC2_ENCRYPT);
        EXPECT_EQ(hex(c.cipher), bytes(out, out + 8));
        RC2_ecb_encrypt(out, back, &ks, RC2_DECRYPT);
        EXPECT_EQ(pt, bytes(back, back + 8));
    }
}

// The expanded key L[0..127] of RFC 2268 section 2 is wiped: none of it is
// left in the stack the call used (its first 16 bytes are looked for).
TEST_F(Rc2Test, SetKeyLeavesNoExpandedKeyOnTheStack) {
    const bytes key = hex("88bca90e90875a7f0f79c384627bafb2");
    // On the heap, so that the key material the schedule has to hold does not itself lie in the
    // stack.
    auto ks = std::make_unique<RC2_KEY>();
    RC2_set_key(ks.get(), 16, key.data(), 128);
    unsigned char l[16];
    // Each 16-bit key word holds two bytes of L, low byte first, so a word 0x1234 gives back 0x34,
    // 0x12.
    for (int i = 0; i < 8; ++i) {
        l[2 * i] = static_cast<unsigned char>(ks->data[i] & 0xFF);
        l[2 * i + 1] = static_cast<unsigned char>(ks->data[i] >> 8);
    }
    EXPECT_FALSE(vnrtest::leaves_on_stack([&] { RC2_set_key(ks.get(), 16, key.data(), 128); }, l, sizeof l));
}

TEST_F(Rc2Test, EffectiveBitsAndLengthRules) {
    std::mt19937 rng(8);
    const bytes key = random_bytes(rng, 200);
    RC2_KEY a, b;
    // 0 effective bits means the maximum, 1024; the 2000 below is cut to the same value.
    RC2_set_key(&a, 16, key.data(), 0);
    RC2_set_key(&b, 16, key.data(), 1024);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    RC2_set_key(&a, 16, key.data(), 2000);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    // Only the first 128 key bytes count, so the other 72 change nothing.
    RC2_set_key(&a, 200, key.data(), 128);
    RC2_set_key(&b, 128, key.data(), 128);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    // A length below 1 reads no key byte: it acts as one zero byte.
    const bytes zero(1, 0);
    RC2_set_key(&a, 0, nullptr, 64);
    RC2_set_key(&b, 1, zero.data(), 64);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    RC2_set_key(&a, -4, key.data(), 64);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));

    // The lambdas capture b by reference, so it needs its real key before check_family runs them.
    RC2_set_key(&b, 16, key.data(), 128);
    check_family({[&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int e) { RC2_cbc_encrypt(i, o, l, &b, iv, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) { RC2_cfb64_encrypt(i, o, l, &b, iv, n, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) { RC2_ofb64_encrypt(i, o, l, &b, iv, n); }});
}

}  // namespace
