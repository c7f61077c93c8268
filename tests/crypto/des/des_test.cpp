// DES and triple DES: the published known answers, the parity and weak-key
// table, random keys, every mode's edges and the checksums and
// string-to-key.  crypt(3) is checked against the C library in
// tests/crypto/legacy_cipher_peers_test.cpp.

#include "../cipher64_check.h"
#include "unit_fixture.h"

#include "dravik/des.h"
#include "internal/block64.h"

#include <cstring>

using namespace vnrtest::c64;
namespace vec = vnrtest::vectors;

namespace {

// Gives the suite its own name in front of the shared fixture, and DesModes below derives from it
// to add keys.
class DesTest : public vnrtest::UnitTest {};

// Goes through the unchecked setter, so weak keys and keys with bad parity get a schedule too,
// which the table test relies on. The vector must hold at least 8 bytes, since only its pointer is
// passed on.
DES_KEY schedule(const bytes &k) {
    DES_KEY ks;
    DES_set_key_unchecked(k.data(), &ks);
    return ks;
}

TEST_F(DesTest, BotanKnownAnswers) {
    vec::run_botan("botan/block/des.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}}, [](const vec::botan_record &r) {
        const bytes key = r.bytes("Key"), in = r.bytes("In"), want = r.bytes("Out");
        ASSERT_EQ(in.size(), want.size());
        DES_KEY k[3];
        // The key length picks the cipher: 8 bytes mean single DES, 16 or 24 bytes triple DES.
        const size_t nkeys = key.size() / 8;
        ASSERT_TRUE(nkeys == 1 || nkeys == 2 || nkeys == 3);
        // Missing keys fall back to the first one. With a 16-byte key, i = 2 reads from offset 0,
        // so K3 = K1, the usual two-key triple DES. With 8 bytes all three schedules are equal and
        // just k[0] is used.
        for (size_t i = 0; i < 3; ++i) DES_set_key_unchecked(key.data() + 8 * (i < nkeys ? i : 0), &k[i]);
        // Each 8-byte block stands alone (ECB), so a record may hold several. The decryption
        // starts from the block just produced rather than from the expected one.
        for (size_t o = 0; o < in.size(); o += 8) {
            uint8_t out[8], back[8];
            if (nkeys == 1) {
                DES_ecb_encrypt(in.data() + o, out, &k[0], DES_ENCRYPT);
                DES_ecb_encrypt(out, back, &k[0], DES_DECRYPT);
            } else {
                DES_ecb3_encrypt(in.data() + o, out, &k[0], &k[1], &k[2], DES_ENCRYPT);
                DES_ecb3_encrypt(out, back, &k[0], &k[1], &k[2], DES_DECRYPT);
            }
            EXPECT_EQ(bytes(want.begin() + o, want.begin() + o + 8), bytes(out, out + 8));
            EXPECT_EQ(bytes(in.begin() + o, in.begin() + o + 8), bytes(back, back + 8));
        }
    });
}

// Triple DES encrypts, decrypts and encrypts again. With one key the middle pass undoes the first,
// which leaves a single encryption, so both routes must give the same two words.
TEST_F(DesTest, TripleWithOneKeyIsSingleAndTheInnerFormComposes) {
    const bytes key = hex("0123456789ABCDEF");
    const DES_KEY ks = schedule(key);
    std::mt19937 rng(5);
    for (int i = 0; i < 20; ++i) {
        DES_LONG a[2] = {static_cast<DES_LONG>(rng()), static_cast<DES_LONG>(rng())};
        // The word-level functions work in place, so b gets its own copy of the input and c keeps
        // one to compare with after decryption.
        DES_LONG b[2] = {a[0], a[1]}, c[2] = {a[0], a[1]};
        DES_encrypt1(a, &ks, DES_ENCRYPT);
        DES_encrypt3(b, &ks, &ks, &ks);
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[1], b[1]);
        DES_decrypt3(b, &ks, &ks, &ks);
        EXPECT_EQ(c[0], b[0]);
        EXPECT_EQ(c[1], b[1]);
    }
}

// One key with its expected results: weak and parity are the answers of the two predicates,
// checked is the return of DES_set_key_checked, and plain that of DES_set_key and DES_key_sched.
// In the rows 0 means accepted, -1 wrong parity and -2 a weak key.
struct KeyCase {
    const char *key;
    int weak, parity, checked, plain;
};
// The 16 weak and semi-weak keys of SP 800-67, keys that differ only in
// parity, and ordinary keys.
const KeyCase kKeys[] = {
    {"0101010101010101", 1, 1, -2, -2}, {"FEFEFEFEFEFEFEFE", 1, 1, -2, -2}, {"1F1F1F1F0E0E0E0E", 1, 1, -2, -2},
    {"E0E0E0E0F1F1F1F1", 1, 1, -2, -2}, {"01FE01FE01FE01FE", 1, 1, -2, -2}, {"FE01FE01FE01FE01", 1, 1, -2, -2},
    {"1FE01FE00EF10EF1", 1, 1, -2, -2}, {"E01FE01FF10EF10E", 1, 1, -2, -2}, {"01E001E001F101F1", 1, 1, -2, -2},
    {"E001E001F101F101", 1, 1, -2, -2}, {"1FFE1FFE0EFE0EFE", 1, 1, -2, -2}, {"FE1FFE1FFE0EFE0E", 1, 1, -2, -2},
    {"011F011F010E010E", 1, 1, -2, -2}, {"1F011F010E010E01", 1, 1, -2, -2}, {"E0FEE0FEF1FEF1FE", 1, 1, -2, -2},
    {"FEE0FEE0FEF1FEF1", 1, 1, -2, -2},
    {"0000000000000000", 0, 0, -1, -1},  // weak in effect, but the comparison is exact
    {"0101010101010100", 0, 0, -1, -1},
    {"0123456789ABCDEF", 0, 1, 0, 0},
    {"0123456789ABCDEE", 0, 0, -1, -1},
};

TEST_F(DesTest, ParityAndWeakKeyTable) {
    for (const auto &c : kKeys) {
        SCOPED_TRACE(c.key);
        const bytes key = hex(c.key);
        EXPECT_EQ(c.weak, DES_is_weak_key(key.data()));
        EXPECT_EQ(c.parity, DES_check_key_parity(key.data()));
        DES_KEY marker, ks;
        // A recognisable fill shows whether a setter wrote to the schedule at all.
        std::memset(&marker, 0x5A, sizeof marker);
        ks = marker;
        EXPECT_EQ(c.checked, DES_set_key_checked(key.data(), &ks));
        const DES_KEY want = schedule(key);
        // The checked setter may write the schedule only when it returns 0. After -1 or -2 the
        // marker must still be there, byte for byte.
        EXPECT_EQ(0, std::memcmp(c.checked == 0 ? &want : &marker, &ks, sizeof ks));
        ks = marker;
        EXPECT_EQ(c.plain, DES_set_key(key.data(), &ks));
        // DES_set_key reports the same codes but fills in the schedule even for a key it complains
        // about, so the result is compared with the unchecked schedule in every row.
        EXPECT_EQ(0, std::memcmp(&want, &ks, sizeof ks));
        EXPECT_EQ(c.plain, DES_key_sched(key.data(), &ks));
    }
    bytes zero = hex("0000000000000000");
    // A zero byte has an even number of one bits, so its lowest bit is set and 00 becomes 01.
    DES_set_odd_parity(zero.data());
    EXPECT_EQ(hex("0101010101010101"), zero);
    // Parity bits take no part in the schedule.
    const DES_KEY a = schedule(hex("0123456789ABCDEF")), b = schedule(hex("0022446688AACCEE"));
    // The two keys differ in the lowest bit of each byte and nowhere else: 01 against 00, 23
    // against 22, up to EF against EE.
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    EXPECT_STREQ("des(long)", DES_options());
}

// A byte left unadjusted has odd parity half the time, so a whole key would pass by chance once in
// 256 draws. Over 64 draws a missing adjustment shows almost surely.
TEST_F(DesTest, RandomKeysHaveParityAndAreNotWeak) {
    for (int i = 0; i < 64; ++i) {
        uint8_t key[8];
        ASSERT_EQ(1, DES_random_key(key));
        EXPECT_EQ(1, DES_check_key_parity(key));
        EXPECT_EQ(0, DES_is_weak_key(key));
    }
}

// GoogleTest builds a new fixture for each test, so the generator restarts from seed 99 and the
// data of one test does not depend on which others ran.
class DesModes : public DesTest {
protected:
    DES_KEY k1 = schedule(hex("0123456789ABCDEF")), k2 = schedule(hex("23456789ABCDEF01")),
            k3 = schedule(hex("456789ABCDEF0123"));
    std::mt19937 rng{99};
};

TEST_F(DesModes, TheFamilyBehaviourSingleAndTriple) {
    // The lambdas bind the schedules and give the shared checker one signature per mode: CBC,
    // CFB-64 and OFB-64. OFB takes no direction because the same keystream XOR both encrypts and
    // decrypts.
    check_family({[&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int e) { DES_ncbc_encrypt(i, o, l, &k1, iv, e); },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) {
                      DES_cfb64_encrypt(i, o, l, &k1, iv, n, e);
                  },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) { DES_ofb64_encrypt(i, o, l, &k1, iv, n); }});
    check_family({[&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int e) {
                      DES_ede3_cbc_encrypt(i, o, l, &k1, &k2, &k3, iv, e);
                  },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) {
                      DES_ede3_cfb64_encrypt(i, o, l, &k1, &k2, &k3, iv, n, e);
                  },
                  [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) {
                      DES_ede3_ofb64_encrypt(i, o, l, &k1, &k2, &k3, iv, n);
                  }});
}

TEST_F(DesModes, PositionOutsideTheBlockIsRefused) {
    // The CBC slot is null because that mode has no position within a block, hence nothing to
    // refuse.
    check_position_refused({nullptr,
                            [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) {
                                DES_cfb64_encrypt(i, o, l, &k1, iv, n, e);
                            },
                            [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) { DES_ofb64_encrypt(i, o, l, &k1, iv, n); }});
    check_position_refused({nullptr,
                            [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n, int e) {
                                DES_ede3_cfb64_encrypt(i, o, l, &k1, &k2, &k3, iv, n, e);
                            },
                            [&](const uint8_t *i, uint8_t *o, long l, uint8_t *iv, int *n) {
                                DES_ede3_ofb64_encrypt(i, o, l, &k1, &k2, &k3, iv, n);
                            }});
}

TEST_F(DesModes, CbcKeepsOrUpdatesTheIv) {
    const bytes iv0 = random_bytes(rng, 8), msg = random_bytes(rng, 16);
    bytes iv = iv0, a(16), b(16);
    DES_cbc_encrypt(msg.data(), a.data(), 16, &k1, iv.data(), DES_ENCRYPT);
    // DES_cbc_encrypt leaves the caller's IV alone, so the repeated call below starts from the
    // same state and must give the same output.
    EXPECT_EQ(iv0, iv);
    DES_cbc_encrypt(msg.data(), b.data(), 16, &k1, iv.data(), DES_ENCRYPT);
    EXPECT_EQ(a, b);
    bytes c(16);
    // DES_ncbc_encrypt stores the last ciphertext block in the IV, so two 8-byte calls chain into
    // the same result as one 16-byte call. This needs iv to equal iv0 still, as checked above.
    DES_ncbc_encrypt(msg.data(), c.data(), 8, &k1, iv.data(), DES_ENCRYPT);
    DES_ncbc_encrypt(msg.data() + 8, c.data() + 8, 8, &k1, iv.data(), DES_ENCRYPT);
    EXPECT_EQ(a, c);
    // Triple DES with one schedule thrice is single DES.
    bytes d(16);
    // The chained calls have moved the IV on, so it must be restored before a comparison with the
    // first result.
    iv = iv0;
    DES_ede3_cbc_encrypt(msg.data(), d.data(), 16, &k1, &k1, &k1, iv.data(), DES_ENCRYPT);
    EXPECT_EQ(a, d);
}

TEST_F(DesModes, PcbcAndXcbcRoundTripAndPropagate) {
    const bytes iv0 = random_bytes(rng, 8), msg = random_bytes(rng, 29), inw = random_bytes(rng, 8),
                outw = random_bytes(rng, 8);
    // 29 bytes are three full blocks and a tail of 5. Encryption fills up the last block and
    // writes 32 bytes, while decryption is given the plaintext length and writes 29.
    bytes iv = iv0, ct(32), pt(29);
    DES_pcbc_encrypt(msg.data(), ct.data(), 29, &k1, iv.data(), DES_ENCRYPT);
    // The IV is unchanged, which is why the decryptions below can use it without a reset.
    EXPECT_EQ(iv0, iv);
    DES_pcbc_encrypt(ct.data(), pt.data(), 29, &k1, iv.data(), DES_DECRYPT);
    EXPECT_EQ(msg, pt);
    ct[3] ^= 1;  // garbles block 0 and every later block
    DES_pcbc_encrypt(ct.data(), pt.data(), 29, &k1, iv.data(), DES_DECRYPT);
    // PCBC feeds both plaintext and ciphertext of a block into the next, so one flipped bit spoils
    // all that follows. The last round compares just the 5 bytes from 24 to 28.
    for (size_t blk = 0; blk < 4; ++blk)
        EXPECT_NE(bytes(msg.begin() + 8 * blk, msg.begin() + std::min<size_t>(29, 8 * blk + 8)),
                  bytes(pt.begin() + 8 * blk, pt.begin() + std::min<size_t>(29, 8 * blk + 8)));

    iv = iv0;
    DES_xcbc_encrypt(msg.data(), ct.data(), 29, &k1, iv.data(), inw.data(), outw.data(), DES_ENCRYPT);
    // Unlike PCBC, this mode hands back the last ciphertext block in the IV, so every call from
    // here on needs iv0 put back first.
    EXPECT_EQ(bytes(ct.begin() + 24, ct.end()), iv);
    iv = iv0;
    DES_xcbc_encrypt(ct.data(), pt.data(), 29, &k1, iv.data(), inw.data(), outw.data(), DES_DECRYPT);
    EXPECT_EQ(msg, pt);
    // With zero whitening keys DESX-CBC is DES-CBC.
    const bytes z(8, 0);
    bytes a(32), b(32);
    iv = iv0;
    // The whitening keys are XORed in before and after the cipher, so zeros drop out and plain CBC
    // remains, padded tail included.
    DES_xcbc_encrypt(msg.data(), a.data(), 29, &k1, iv.data(), z.data(), z.data(), DES_ENCRYPT);
    iv = iv0;
    DES_ncbc_encrypt(msg.data(), b.data(), 29, &k1, iv.data(), DES_ENCRYPT);
    EXPECT_EQ(a, b);
}

TEST_F(DesModes, CfbAndOfbWithSegments) {
    const bytes iv0 = random_bytes(rng, 8), msg = random_bytes(rng, 24);
    // 64-bit segments equal CFB-64 from position 0.
    bytes a(24), b(24), iva = iv0, ivb = iv0;
    int n = 0;
    // The width in bits comes before the length, and the length of the CFB functions counts bytes.
    DES_cfb_encrypt(msg.data(), a.data(), 64, 24, &k1, iva.data(), DES_ENCRYPT);
    DES_cfb64_encrypt(msg.data(), b.data(), 24, &k1, ivb.data(), &n, DES_ENCRYPT);
    EXPECT_EQ(a, b);
    EXPECT_EQ(iva, ivb);
    // 8-bit segments are CFB-8: the register takes in each ciphertext byte.
    for (int bits : {1, 5, 8, 12, 16, 40, 64}) {
        SCOPED_TRACE(bits);
        bytes ct(24), pt(24);
        iva = iv0;
        ivb = iv0;
        DES_cfb_encrypt(msg.data(), ct.data(), bits, 24, &k1, iva.data(), DES_ENCRYPT);
        DES_cfb_encrypt(ct.data(), pt.data(), bits, 24, &k1, ivb.data(), DES_DECRYPT);
        // Both directions shift ciphertext into the register, so encryption and decryption must
        // end with the same one.
        EXPECT_EQ(iva, ivb);
        // A segment takes up whole bytes, and a remainder too short for one is not processed. For
        // 12 bits k = 2 and all 24 bytes count; for 40 bits k = 5 and done = 24 / 5 * 5 = 20, so
        // the last 4 bytes are left out of the comparison.
        const size_t k = static_cast<size_t>(bits + 7) / 8, done = 24 / k * k;
        EXPECT_EQ(bytes(msg.begin(), msg.begin() + done), bytes(pt.begin(), pt.begin() + done));
        bytes t3(24), p3(24);
        iva = iv0;
        ivb = iv0;
        DES_ede3_cfb_encrypt(msg.data(), t3.data(), bits, 24, &k1, &k2, &k3, iva.data(), DES_ENCRYPT);
        DES_ede3_cfb_encrypt(t3.data(), p3.data(), bits, 24, &k1, &k2, &k3, ivb.data(), DES_DECRYPT);
        EXPECT_EQ(bytes(msg.begin(), msg.begin() + done), bytes(p3.begin(), p3.begin() + done));
    }
    {
        // Two 16-bit segments fit in 5 bytes, so bytes 0 to 3 are written and the fifth must keep
        // its fill.
        bytes out(5, 0xCC);
        iva = iv0;
        DES_cfb_encrypt(msg.data(), out.data(), 16, 5, &k1, iva.data(), DES_ENCRYPT);
        EXPECT_EQ(0xCC, out[4]);
    }
    // Widths outside 1 to 64 make the call do nothing: neither the output nor the IV changes, for
    // single and triple DES alike.
    for (int bits : {0, 65}) {
        bytes out(8, 0xCC);
        iva = iv0;
        DES_cfb_encrypt(msg.data(), out.data(), bits, 8, &k1, iva.data(), DES_ENCRYPT);
        DES_ede3_cfb_encrypt(msg.data(), out.data(), bits, 8, &k1, &k2, &k3, iva.data(), DES_ENCRYPT);
        EXPECT_EQ(bytes(8, 0xCC), out);
        EXPECT_EQ(iv0, iva);
    }
    // OFB with 64-bit segments is OFB-64; with 4-bit ones the high nibbles
    // are zero; with 8-bit ones three segments are three bytes.
    bytes o64(24), ref(24);
    iva = iv0;
    ivb = iv0;
    n = 0;
    // Here the length counts segments, not bytes as in CFB: 3 segments of 64 bits are the 24 bytes
    // given to DES_ofb64_encrypt below.
    DES_ofb_encrypt(msg.data(), o64.data(), 64, 3, &k1, iva.data());
    DES_ofb64_encrypt(msg.data(), ref.data(), 24, &k1, ivb.data(), &n);
    EXPECT_EQ(ref, o64);
    EXPECT_EQ(ivb, iva);
    // Each 4-bit segment uses a byte of its own, so 6 segments fill 6 bytes. The 0xFF fill makes
    // sure that zero high nibbles were really written.
    bytes o4(6, 0xFF);
    iva = iv0;
    DES_ofb_encrypt(msg.data(), o4.data(), 4, 6, &k1, iva.data());
    for (uint8_t c : o4) EXPECT_EQ(0, c & 0xF0);
    // The fourth byte is a guard: three 8-bit segments must not reach it.
    bytes o8(4, 0xEE), back(3);
    iva = iv0;
    DES_ofb_encrypt(msg.data(), o8.data(), 8, 3, &k1, iva.data());
    EXPECT_EQ(0xEE, o8[3]);
    iva = iv0;
    // Running the output through the same call from the same IV gives the message back.
    DES_ofb_encrypt(o8.data(), back.data(), 8, 3, &k1, iva.data());
    EXPECT_EQ(bytes(msg.begin(), msg.begin() + 3), back);
    // OFB-64 at position 3 over 2 bytes leaves the IV.
    iva = iv0;
    n = 3;
    // Positions 3 and 4 lie in the block the IV already holds, so no new block is computed, and n
    // moves to 3 + 2 = 5.
    DES_ofb64_encrypt(msg.data(), o8.data(), 2, &k1, iva.data(), &n);
    EXPECT_EQ(iv0, iva);
    EXPECT_EQ(5, n);
}

TEST_F(DesModes, ChecksumsAndStringToKey) {
    const bytes iv = random_bytes(rng, 8), msg = random_bytes(rng, 21);
    uint8_t out[8];
    const DES_LONG with = DES_cbc_cksum(msg.data(), out, 21, &k1, iv.data());
    // The output pointer may be null when just the returned number is wanted.
    EXPECT_EQ(with, DES_cbc_cksum(msg.data(), nullptr, 21, &k1, iv.data()));
    // The number is the second half of the checksum read high byte first: bytes 12 34 56 78 at
    // positions 4 to 7 give 0x12345678.
    EXPECT_EQ(with, DES_LONG(out[4]) << 24 | DES_LONG(out[5]) << 16 | DES_LONG(out[6]) << 8 | out[7]);
    // The checksum is the last CBC block of the zero-padded message.
    bytes ct(24), ivc = iv;
    // Works on a copy of the IV, because this function updates it and iv is needed again below.
    DES_ncbc_encrypt(msg.data(), ct.data(), 21, &k1, ivc.data(), DES_ENCRYPT);
    EXPECT_EQ(bytes(ct.begin() + 16, ct.end()), bytes(out, out + 8));
    // With no input nothing is encrypted, so the checksum is the IV itself, in the output and in
    // the returned number.
    EXPECT_EQ(DES_LONG(iv[4]) << 24 | DES_LONG(iv[5]) << 16 | DES_LONG(iv[6]) << 8 | iv[7],
              DES_cbc_cksum(msg.data(), out, 0, &k1, iv.data()));
    EXPECT_EQ(iv, bytes(out, out + 8));

    DES_LONG words[10] = {0};
    const bytes seed = random_bytes(rng, 8);
    // The count asks for 5 passes but is capped at 4. Each pass stores two words, so words 0 to 7
    // are filled, the return value is the first word of the last pair, words[6], and words[8]
    // stays 0.
    const DES_LONG four = DES_quad_cksum(msg.data(), words, 21, 5, seed.data());
    EXPECT_EQ(four, words[6]);
    EXPECT_EQ(0u, words[8]);
    for (int i = 0; i < 8; ++i) EXPECT_LT(words[i], 0x7FFFFFFFu);
    EXPECT_EQ(four, DES_quad_cksum(msg.data(), nullptr, 21, 4, seed.data()));
    DES_LONG one[2];
    // A count of 0 acts as 1, which is why room for a single pair is enough.
    EXPECT_EQ(DES_quad_cksum(msg.data(), one, 21, 0, seed.data()), DES_quad_cksum(msg.data(), nullptr, 21, 1, seed.data()));

    for (const char *text : {"", "a", "password", "a longer pass phrase of many words"}) {
        SCOPED_TRACE(text);
        uint8_t k[8], ka[8], kb[8];
        DES_string_to_key(text, k);
        EXPECT_EQ(1, DES_check_key_parity(k));
        DES_string_to_2keys(text, ka, kb);
        EXPECT_EQ(1, DES_check_key_parity(ka));
        EXPECT_EQ(1, DES_check_key_parity(kb));
        // Text of up to 8 characters yields the same key twice, so two-key triple DES made from it
        // is no more than single DES. "password", with exactly 8, is still on that side.
        EXPECT_EQ(std::strlen(text) <= 8, std::memcmp(ka, kb, 8) == 0);
    }
}

TEST_F(DesModes, CryptSaltRulesAndShape) {
    // Two salt characters, 11 characters for the 64-bit result at 6 bits each, and the terminator
    // make 14.
    char out[14];
    ASSERT_NE(nullptr, DES_fcrypt("password", "ab", out));
    EXPECT_EQ(13u, std::strlen(out));
    EXPECT_EQ(0, std::strncmp(out, "ab", 2));
    // strchr would also find a zero byte, at the end of the alphabet string, but the length check
    // above has ruled that out.
    for (int i = 2; i < 13; ++i) EXPECT_NE(nullptr, std::strchr("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", out[i]));
    char again[14];
    DES_fcrypt("passwordXYZ", "ab", again);  // only the first 8 characters count
    EXPECT_STREQ(out, again);
    EXPECT_STREQ(out, DES_crypt("password", "ab"));
    char high[] = "p\xE1ssword";  // bit 7 is dropped by the shift
    DES_fcrypt(high, "ab", again);
    // 0xE1 and 0x61 differ in bit 7 alone, and shifted left by one within a byte both become 0xC2,
    // so the hashes must match.
    char low[] = "p\x61ssword";
    char want[14];
    DES_fcrypt(low, "ab", want);
    EXPECT_STREQ(want, again);
    // A salt character outside the usual alphabet is accepted as long as it is ASCII, and is
    // copied to the output as given.
    EXPECT_NE(nullptr, DES_fcrypt("x", "{a", out));
    EXPECT_EQ('{', out[0]);
    // A salt is refused with a null return when either of its two characters is missing or has bit
    // 7 set.
    EXPECT_EQ(nullptr, DES_fcrypt("x", "", out));
    EXPECT_EQ(nullptr, DES_fcrypt("x", "a", out));
    // The literal is split because a hex escape takes in every hex digit after it, and the a would
    // become part of the number.
    EXPECT_EQ(nullptr, DES_fcrypt("x", "\x80" "a", out));
    EXPECT_EQ(nullptr, DES_crypt("x", "a\xFF"));
}

// A CFB-1 update counted in bytes goes one byte at a time: 2^29 bytes
// (2^32 bits) would wrap a 32-bit size_t to no bits and no output.  The
// segment function stops the walk at its first call, so that no such
// buffer is needed.
TEST(DesCfb1, ByteCountsDoNotWrap) {
    struct Stop {};
    // Times 8, the first two lengths wrap to 0 in a 32-bit size_t. The last is the top bit alone,
    // which wraps at whatever width size_t has.
    for (size_t n : {size_t{1} << 29, size_t{1} << 30, ~size_t{0} / 2 + 1}) {
        SCOPED_TRACE(n);
        // One byte of each buffer is enough whatever n claims, because the exception ends the walk
        // at the first segment.
        unsigned char in[1] = {0x80}, out[1] = {0};
        int calls = 0;
        try {
            vnr::block64::cfb1(n, false, out, in, [&](const unsigned char *, unsigned char *) {
                ++calls;
                throw Stop{};
            });
        } catch (const Stop &) {
        }
        // Zero calls would mean that the length had wrapped to nothing. More than one cannot
        // happen, as the first call throws.
        EXPECT_EQ(1, calls);
    }
}

}  // namespace
