// The AES convenience modes: the direction conventions, IGE and bi-IGE.

#include "aes_paths.h"
#include "test_helpers.h"

#include "dravik/aes.h"
#include "dravik/err.h"
#include "internal/err.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace vnrtest::aes;

// Each test builds its key schedules through keys() and checks results by round trip, by a known
// answer, or by making the same bytes along two different call paths. The base fixture concerns
// the error queue, which matters most to the test of refused calls.
struct AesModes : vnrtest::QueueCheckedTest {
    // GoogleTest's ASSERT macros need a function returning void, so the schedules go out through
    // references. Sizes are passed in bits: a 16-byte key becomes 128. Both schedules are made
    // because decryption in ECB and IGE takes d, not e.
    void keys(const bytes &k, AES_KEY &e, AES_KEY &d) {
        ASSERT_EQ(0, AES_set_encrypt_key(k.data(), static_cast<int>(k.size() * 8), &e));
        ASSERT_EQ(0, AES_set_decrypt_key(k.data(), static_cast<int>(k.size() * 8), &d));
    }
    // The fixed seed gives the same bytes on every run, and each test starts from it afresh
    // because GoogleTest builds a new fixture per test.
    std::mt19937 rng{8110};
};

// The same value, 2, means opposite things here: decrypt for ECB, encrypt for CBC.
TEST_F(AesModes, DirectionConventions) {
    AES_KEY e, d;
    keys(bytes(16, 9), e, d);
    const bytes p(16, 0x42);
    bytes c(16), back(16);
    AES_ecb_encrypt(p.data(), c.data(), &e, AES_ENCRYPT);
    AES_ecb_encrypt(c.data(), back.data(), &d, 2);  // anything but 1 decrypts
    EXPECT_EQ(p, back);
    // Each CBC call gets its own IV copy, so neither can start from a chaining value the other
    // left behind.
    bytes iv1(16, 1), iv2(16, 1), c1(16), c2(16);
    AES_cbc_encrypt(p.data(), c1.data(), 16, &e, iv1.data(), AES_ENCRYPT);
    AES_cbc_encrypt(p.data(), c2.data(), 16, &e, iv2.data(), 2);  // any non-zero encrypts
    EXPECT_EQ(c1, c2);
}

// Published IGE examples (B. Laurie's note on IGE, with test vectors).
TEST_F(AesModes, IgePublishedExamples) {
    // The IV is two blocks (64 hex digits, 32 bytes), twice the AES block, since IGE chains on
    // both ciphertext and plaintext.
    struct Case {
        const char *key, *iv, *plain, *cipher;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "0000000000000000000000000000000000000000000000000000000000000000",
         "1a8519a6557be652e9da8e43da4ef4453cf456b4ca488aa383c79c98b34797cb"},
        {"5468697320697320616e20696d706c65", "6d656e746174696f6e206f6620494745206d6f646520666f72204f70656e5353",
         "99706487a1cde613bc6de0b6f24b1c7aa448c8b9c3403e3467a8cad89340f53b",
         "4c2e204c6574277320686f70652042656e20676f74206974207269676874210a"},
    };
    for (const auto &c : cases) {
        AES_KEY e, d;
        keys(hex(c.key), e, d);
        const bytes p = hex(c.plain), want = hex(c.cipher);
        bytes iv = hex(c.iv), out(p.size());
        AES_ige_encrypt(p.data(), out.data(), p.size(), &e, iv.data(), AES_ENCRYPT);
        EXPECT_EQ(want, out);
        // The encryption has advanced iv to its chaining blocks, so decryption must start from the
        // original again.
        iv = hex(c.iv);
        AES_ige_encrypt(out.data(), out.data(), out.size(), &d, iv.data(), AES_DECRYPT);
        EXPECT_EQ(p, out);
    }
}

// Three blocks encrypted in one call must equal three one-block calls that hand the same IV buffer
// on.
TEST_F(AesModes, IgeChainsAcrossCallsInPlaceAndAtOddAddresses) {
    AES_KEY e, d;
    keys(random_bytes(rng, 32), e, d);
    const bytes p = random_bytes(rng, 48), iv0 = random_bytes(rng, 32);
    bytes whole(48), iv = iv0;
    AES_ige_encrypt(p.data(), whole.data(), 48, &e, iv.data(), AES_ENCRYPT);
    // The chaining block: the last ciphertext block, then the last plaintext
    // block.
    EXPECT_EQ(bytes(whole.end() - 16, whole.end()), bytes(iv.begin(), iv.begin() + 16));
    EXPECT_EQ(bytes(p.end() - 16, p.end()), bytes(iv.begin() + 16, iv.end()));
    bytes pieces(48), ivp = iv0;
    for (int b = 0; b < 3; ++b)
        AES_ige_encrypt(p.data() + 16 * b, pieces.data() + 16 * b, 16, &e, ivp.data(), AES_ENCRYPT);
    EXPECT_EQ(whole, pieces);
    // The final IV must match too, or a caller could not switch piece sizes in the middle of a
    // message.
    EXPECT_EQ(iv, ivp);
    // Decryption at odd addresses, then in place.
    std::vector<unsigned char> buf(48 + 3);
    std::memcpy(buf.data() + 1, whole.data(), 48);
    // Input starts at offset 1 and output at offset 2, so the two are also misaligned against each
    // other. The output ends at 2 + 48 = 50, inside the 51 bytes.
    bytes ivd = iv0, odd(48 + 3, 0xEE);
    AES_ige_encrypt(buf.data() + 1, odd.data() + 2, 48, &d, ivd.data(), AES_DECRYPT);
    EXPECT_EQ(p, bytes(odd.begin() + 2, odd.begin() + 50));
    // Decryption leaves the same pair in the same order as encryption: ciphertext first, then
    // plaintext, although their input and output roles are exchanged.
    EXPECT_EQ(bytes(whole.end() - 16, whole.end()), bytes(ivd.begin(), ivd.begin() + 16));
    EXPECT_EQ(bytes(p.end() - 16, p.end()), bytes(ivd.begin() + 16, ivd.end()));
    bytes io = whole, ivi = iv0;
    // Each block's decryption needs the previous ciphertext block, which in place has already been
    // overwritten, so the function has to keep its own copy.
    AES_ige_encrypt(io.data(), io.data(), 48, &d, ivi.data(), AES_DECRYPT);
    EXPECT_EQ(p, io);
}

// Every broken call must queue the exact reason and text and leave output and IV untouched, in
// both IGE and bi-IGE.
TEST_F(AesModes, IgeRefusesBrokenPreconditions) {
    AES_KEY e, d;
    keys(bytes(16, 5), e, d);
    bytes in(32, 1), out(32, 0xEE), iv(32, 2);
    // Nothing to do: returns before any test.
    AES_ige_encrypt(nullptr, nullptr, 0, nullptr, nullptr, 7);
    // The call above also has null pointers and a direction of 7, so an empty queue shows that
    // zero length is tested first.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // Each row breaks one precondition and keeps the rest valid, so the text identifies the check
    // that fired; 31, for instance, leaves 15 over a whole block.
    struct Case {
        const unsigned char *in;
        unsigned char *out;
        size_t len;
        const AES_KEY *key;
        unsigned char *iv;
        int enc;
        int reason;
        const char *text;
    } cases[] = {
        {nullptr, out.data(), 32, &e, iv.data(), 1, ERR_R_PASSED_NULL_PARAMETER, "assertion failed: in && out && key && ivec"},
        {in.data(), out.data(), 32, &e, nullptr, 1, ERR_R_PASSED_NULL_PARAMETER, "assertion failed: in && out && key && ivec"},
        {in.data(), out.data(), 32, &e, iv.data(), -1, ERR_R_PASSED_INVALID_ARGUMENT,
         "assertion failed: (AES_ENCRYPT == enc) || (AES_DECRYPT == enc)"},
        {in.data(), out.data(), 31, &e, iv.data(), 1, ERR_R_PASSED_INVALID_ARGUMENT,
         "assertion failed: (length % AES_BLOCK_SIZE) == 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The 32-byte iv is enough for bi-IGE, which uses 64, only because these calls are refused
        // before reading it. A row that is accepted would need a longer one.
        for (bool bi : {false, true}) {
            if (bi)
                AES_bi_ige_encrypt(c.in, c.out, c.len, c.key, c.key, c.iv, c.enc);
            else
                AES_ige_encrypt(c.in, c.out, c.len, c.key, c.iv, c.enc);
            const char *data = nullptr;
            int flags = 0;
            EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, c.reason), ERR_peek_oldest_code_data(&data, &flags));
            EXPECT_STREQ(c.text, data);
            // Peeking leaves the error queued; it has to go before the next call, whose own error
            // must be the oldest.
            take_error();
            EXPECT_EQ(bytes(32, 0xEE), out);
            EXPECT_EQ(bytes(32, 2), iv);
        }
    }
}

// The backward pass of bi-IGE is IGE over the blocks in reverse order.
bytes reverse_blocks(bytes b) {
    // The length must be a non-zero multiple of 16, as size() - 16 would wrap on an empty buffer.
    // With 64 bytes, blocks at 0 and 48 change places, then 16 and 32, and the loop stops at i =
    // 32, j = 16. A middle block stays put.
    for (size_t i = 0, j = b.size() - 16; i < j; i += 16, j -= 16)
        std::swap_ranges(b.begin() + i, b.begin() + i + 16, b.begin() + j);
    return b;
}

TEST_F(AesModes, BiIgeUsesTheSecondKeyForTheBackwardPass) {
    AES_KEY e1, d1, e2, d2;
    keys(random_bytes(rng, 16), e1, d1);
    keys(random_bytes(rng, 16), e2, d2);
    // The first 32 bytes of the IV serve the forward pass, the last 32 the backward one.
    const bytes p = random_bytes(rng, 64), iv = random_bytes(rng, 64);
    bytes out(64), ivc = iv;
    AES_bi_ige_encrypt(p.data(), out.data(), 64, &e1, &e2, ivc.data(), AES_ENCRYPT);
    EXPECT_EQ(iv, ivc);  // only read
    // The same as a forward IGE pass under the first key and a backward one
    // under the second.
    bytes fwd(64), iv_ab(iv.begin(), iv.begin() + 32), iv_cd(iv.begin() + 32, iv.end());
    AES_ige_encrypt(p.data(), fwd.data(), 64, &e1, iv_ab.data(), AES_ENCRYPT);
    // Reversing the forward output lets plain IGE walk it from the last block to the first; the
    // result is then in reverse order and is turned back before comparing.
    bytes rev = reverse_blocks(fwd), back(64);
    AES_ige_encrypt(rev.data(), back.data(), 64, &e2, iv_cd.data(), AES_ENCRYPT);
    EXPECT_EQ(reverse_blocks(back), out);
    // The second key matters.
    bytes same(64);
    // The IV can be passed without a copy here and below, since bi-IGE leaves it unchanged.
    AES_bi_ige_encrypt(p.data(), same.data(), 64, &e1, &e1, iv.data(), AES_ENCRYPT);
    EXPECT_NE(same, out);
    // Decryption with both decryption schedules restores the input, in place
    // too; the wrong second key does not.
    bytes dec(64);
    AES_bi_ige_encrypt(out.data(), dec.data(), 64, &d1, &d2, iv.data(), AES_DECRYPT);
    EXPECT_EQ(p, dec);
    bytes io = out;
    AES_bi_ige_encrypt(io.data(), io.data(), 64, &d1, &d2, iv.data(), AES_DECRYPT);
    EXPECT_EQ(p, io);
    // dec still holds the right plaintext from the earlier call, so a call that wrote nothing
    // would fail the check too.
    AES_bi_ige_encrypt(out.data(), dec.data(), 64, &d1, &d1, iv.data(), AES_DECRYPT);
    EXPECT_NE(p, dec);
    // Encryption in place gives the same bytes.
    io = p;
    AES_bi_ige_encrypt(io.data(), io.data(), 64, &e1, &e2, iv.data(), AES_ENCRYPT);
    EXPECT_EQ(out, io);
    // No length, no work.
    AES_bi_ige_encrypt(p.data(), dec.data(), 0, &e1, &e2, iv.data(), AES_ENCRYPT);
}

}  // namespace
