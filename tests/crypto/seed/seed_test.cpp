// SEED: the vectors of RFC 4269 appendix B and the published set, in place
// and at odd addresses, and the ECB direction rule.

#include "../cipher64_check.h"
#include "unit_fixture.h"

#include "dravik/seed.h"

#include <cstring>

using namespace vnrtest::c64;
namespace vec = vnrtest::vectors;

namespace {

// Checks the SEED block cipher against known answers and its chaining modes by round trip. The
// vector tests pass key, plaintext and ciphertext to check, which runs every block through the
// single-block calls and then through ECB in place. The mode test has no published values, so it
// ties CBC's first block to the block cipher and otherwise relies on decryption undoing
// encryption.
class SeedTest : public vnrtest::UnitTest {};

// Each 16-byte block of pt against the same block of ct (a published
// record may hold several blocks).
void check(const bytes &key, const bytes &pt, const bytes &ct) {
    ASSERT_EQ(pt.size(), ct.size());
    ASSERT_EQ(0u, pt.size() % 16);
    // One key schedule serves both directions, so it is set up once for all blocks of the record.
    SEED_KEY ks;
    SEED_set_key(key.data(), &ks);
    for (size_t at = 0; at < pt.size(); at += 16) {
        const bytes p(pt.begin() + at, pt.begin() + at + 16), c(ct.begin() + at, ct.begin() + at + 16);
        // The ciphertext lies at offsets 1 to 16 and the decrypted block at 17 to 32. The ECB
        // calls then reuse offsets 3 to 18, overwriting results that have already been compared.
        uint8_t buf[34];
        SEED_encrypt(p.data(), buf + 1, &ks);
        EXPECT_EQ(c, bytes(buf + 1, buf + 17));
        SEED_decrypt(buf + 1, buf + 17, &ks);
        EXPECT_EQ(p, bytes(buf + 17, buf + 33));
        std::memcpy(buf + 3, p.data(), 16);
        SEED_ecb_encrypt(buf + 3, buf + 3, &ks, 2);  // any non-zero enc encrypts
        EXPECT_EQ(c, bytes(buf + 3, buf + 19));
        // Works on the ciphertext that the call before left in the buffer, so the order of the two
        // calls matters.
        SEED_ecb_encrypt(buf + 3, buf + 3, &ks, 0);
        EXPECT_EQ(p, bytes(buf + 3, buf + 19));
    }
}

TEST_F(SeedTest, Rfc4269AppendixB) {
    check(hex("00000000000000000000000000000000"), hex("000102030405060708090A0B0C0D0E0F"),
          hex("5EBAC6E0054E166819AFF1CC6D346CDB"));
    check(hex("000102030405060708090A0B0C0D0E0F"), hex("00000000000000000000000000000000"),
          hex("C11F22F20140505084483597E4370F43"));
    check(hex("4706480851E61BE85D74BFB3FD956185"), hex("83A2F8A288641FB9A4E9A5CC2F131C7D"),
          hex("EE54D13EBCAE706D226BC3142CD40D4A"));
    check(hex("28DBC3BC49FFD87DCFA509B11D422BE7"), hex("B41E6BE2EBA84A148E2EED84593C5EC7"),
          hex("9B9B7BFCD1813CB95D0B3618F40F5122"));
}

TEST_F(SeedTest, BotanVectors) {
    vec::run_botan("botan/block/seed.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}},
                   [](const vec::botan_record &r) { check(r.bytes("Key"), r.bytes("In"), r.bytes("Out")); });
}

TEST_F(SeedTest, ModeBindingsRoundTrip) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(4);
    const bytes key = random_bytes(rng, 16), iv0 = random_bytes(rng, 16), msg = random_bytes(rng, 48);
    SEED_KEY ks;
    SEED_set_key(key.data(), &ks);
    bytes iv = iv0, ct(48), pt(48);
    SEED_cbc_encrypt(msg.data(), ct.data(), 48, &ks, iv.data(), 1);
    // CBC's first block is E(P0 ^ IV).
    uint8_t x[16], y[16];
    for (int i = 0; i < 16; ++i) x[i] = msg[i] ^ iv0[i];
    SEED_encrypt(x, y, &ks);
    EXPECT_EQ(bytes(y, y + 16), bytes(ct.begin(), ct.begin() + 16));
    // The CBC call moves the chaining value on in the caller's buffer, so decryption has to start
    // from the saved IV again.
    iv = iv0;
    SEED_cbc_encrypt(ct.data(), pt.data(), 48, &ks, iv.data(), 0);
    EXPECT_EQ(msg, pt);
    for (int mode = 0; mode < 2; ++mode) {
        bytes c(48), p(48), iva = iv0;
        int n = 0;
        if (mode == 0) SEED_cfb128_encrypt(msg.data(), c.data(), 48, &ks, iva.data(), &n, 1);
        else SEED_ofb128_encrypt(msg.data(), c.data(), 48, &ks, iva.data(), &n);
        // Both the IV and the position within the block are running state, and decryption needs
        // both back at their starting values.
        iva = iv0;
        n = 0;
        if (mode == 0) SEED_cfb128_encrypt(c.data(), p.data(), 48, &ks, iva.data(), &n, 0);
        else SEED_ofb128_encrypt(c.data(), p.data(), 48, &ks, iva.data(), &n);
        EXPECT_EQ(msg, p);
    }
}

}  // namespace
