// The RSA message encodings at their length edges and on their failure
// paths, without a key: PKCS#1 v1.5 types 1 and 2 (the explicit, implicit
// and TLS checks), no padding, X9.31 (its check refuses a message longer
// than the output), MGF1 and OAEP, EMSA-PSS over a modulus given by its
// size, the PSS restriction record and the DigestInfo prefixes (against
// RFC 8017 9.2 note 1).

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../../crypto/rsa/rsa_pad_local.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/rsa_padding.h"
#include "internal/err.h"
#include "internal/rsa.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;

// The newest error's reason in library RSA, 0 when the queue is empty; the
// queue is emptied.
int take_reason() {
    // Peeking leaves the error in place, so the code is read before the clear empties the queue.
    // An error from another library fails the expectation below, but its reason number is still
    // returned.
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    if (code == 0) return 0;
    EXPECT_EQ(ERR_LIB_RSA, vnr_err_code_lib(code));
    return vnr_err_code_reason(code);
}

// The generator is a member with a fixed seed, and the test framework builds a new fixture for
// each test, so the bytes a test draws do not depend on which tests ran before it. Adding or
// reordering calls to random() inside a test changes the bytes drawn after that point.
class RsaPadTest : public vnrtest::QueueClearedTest {
protected:
    std::mt19937 rng{43};
    bytes random(size_t n) { return vnrtest::random_bytes(rng, n); }
};

// ---- PKCS#1 v1.5 block type 1 ----------------------------------------

TEST_F(RsaPadTest, Type1EncodeAtTheEleventhByte) {
    // The fixed part of a block takes 11 bytes: 0x00, 0x01, eight 0xFF and 0x00. 128 - 11 = 117 is
    // therefore the longest message. The buffer holds 118 bytes so that the refused call below
    // also gets a length its input really has.
    bytes block(128), m = random(118);
    EXPECT_EQ(1, RSA_padding_add_PKCS1_type_1(block.data(), 128, m.data(), 117));
    EXPECT_EQ(0, take_reason());
    EXPECT_EQ(bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
              bytes(block.begin(), block.begin() + 11));
    EXPECT_EQ(0, RSA_padding_add_PKCS1_type_1(block.data(), 128, m.data(), 118));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, take_reason());
}

// 0x00 type PS 0x00 M, with ps bytes of padding, cut or filled to k bytes.
bytes pkcs1_block(unsigned char type, unsigned char pad, size_t k, size_t ps, const bytes &m) {
    // The parts add up to 3 + ps + m.size() bytes, and the resize settles any difference from k.
    // Bytes filled in with 0xAB come after the separator, so a check counts them as message:
    // type1_block(64, 8, {}) carries 53 of them. A sum above k cuts the end of the message
    // instead.
    bytes b = {0x00, type};
    b.insert(b.end(), ps, pad);
    b.push_back(0x00);
    b.insert(b.end(), m.begin(), m.end());
    b.resize(k, 0xAB);
    return b;
}
bytes type1_block(size_t k, size_t ff, const bytes &m) { return pkcs1_block(0x01, 0xFF, k, ff, m); }
// The padding value must not be zero, because the first zero byte after the block type is what a
// check takes as the separator.
bytes type2_block(size_t k, size_t ps, const bytes &m) { return pkcs1_block(0x02, 0x5A, k, ps, m); }

TEST_F(RsaPadTest, Type1CheckCases) {
    const bytes m = random(20);
    struct Case {
        const char *what;
        bytes block;
        int tlen;
        // Zero is a valid result, the length of an empty message, so failures are kept apart by
        // their sign: the reason is stored negated and the loop expects a return of -1 with that
        // reason queued.
        int want;  // length, or -reason
    };
    // The two header bytes are correct and 0xFF runs to the end, so the missing separator is the
    // one thing wrong with this block.
    bytes no_sep(64, 0xFF);
    no_sep[0] = 0x00;
    no_sep[1] = 0x01;
    // With two header bytes and eight 0xFF, index 10 is the separator. Overwriting it with 0x01
    // ends the 0xFF run on a byte that is neither 0xFF nor zero.
    bytes after_ff = type1_block(64, 8, {});
    after_ff[10] = 0x01;
    // 41 padding bytes fill the block exactly: 3 + 41 + 20 = 64. This block and the next one then
    // differ from an accepted one in a single header byte each.
    bytes first = type1_block(64, 41, m);
    first[0] = 0x02;
    bytes type2 = type1_block(64, 41, m);
    type2[1] = 0x02;
    // The first and third rows sit on either side of the padding minimum: 3 + 8 + 20 = 31 bytes is
    // accepted, 3 + 7 + 20 = 30 bytes is not. The last two rows do the same for the output length
    // around the 20-byte message.
    const Case cases[] = {
        {"eight bytes of 0xFF", type1_block(31, 8, m), 64, 20},
        {"empty message", type1_block(64, 61, {}), 64, 0},
        {"seven bytes of 0xFF", type1_block(30, 7, m), 64, -RSA_R_BAD_PAD_BYTE_COUNT},
        {"0x01 after the 0xFF run", after_ff, 64, -RSA_R_BAD_FIXED_HEADER_DECRYPT},
        {"no separator", no_sep, 64, -RSA_R_NULL_BEFORE_BLOCK_MISSING},
        {"non-zero first byte", first, 64, -RSA_R_INVALID_PADDING},
        {"block type 2", type2, 64, -RSA_R_BLOCK_TYPE_IS_NOT_01},
        {"message longer than tlen", type1_block(64, 41, m), 19, -RSA_R_DATA_TOO_LARGE},
        {"message of exactly tlen", type1_block(64, 41, m), 20, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes to(64);
        const int n = static_cast<int>(c.block.size());
        // The block's own size is passed both as the input length and as the modulus length, so
        // the leading zero byte is present and gets checked; the form without it is tried after
        // the loop.
        const int r = RSA_padding_check_PKCS1_type_1(to.data(), c.tlen, c.block.data(), n, n);
        if (c.want >= 0) {
            EXPECT_EQ(c.want, r);
            EXPECT_EQ(0, take_reason());
        } else {
            EXPECT_EQ(-1, r);
            EXPECT_EQ(-c.want, take_reason());
        }
    }
    // The leading zero byte may be left out (flen = num - 1), and a block
    // of fewer than 11 bytes fails without an error.
    const bytes b = type1_block(64, 41, m);
    bytes to(64);
    EXPECT_EQ(20, RSA_padding_check_PKCS1_type_1(to.data(), 64, b.data() + 1, 63, 64));
    EXPECT_EQ(m, bytes(to.begin(), to.begin() + 20));
    EXPECT_EQ(-1, RSA_padding_check_PKCS1_type_1(to.data(), 64, b.data(), 10, 10));
    EXPECT_EQ(0, take_reason());
}

// ---- PKCS#1 v1.5 block type 2 ----------------------------------------

TEST_F(RsaPadTest, Type2EncodeLengthsAndNonZeroPadding) {
    bytes block(128), m = random(118);
    // The padding bytes are random, so one encoding proves little. 64 rounds look at 125 bytes
    // each, 8000 in all; if zeros were let through at a rate of one in 256, about 31 would be
    // expected here.
    for (int round = 0; round < 64; round++) {
        ASSERT_EQ(1, RSA_padding_add_PKCS1_type_2(block.data(), 128, m.data(), 0));
        ASSERT_EQ(0x00, block[0]);
        ASSERT_EQ(0x02, block[1]);
        // With an empty message the padding runs from index 2 to 126 and the separator is the last
        // byte. A zero inside the padding would be read as the separator when the block is
        // decoded, and the message would start too early.
        for (int i = 2; i < 127; i++) ASSERT_NE(0, block[i]) << i;
        ASSERT_EQ(0x00, block[127]);
    }
    EXPECT_EQ(1, RSA_padding_add_PKCS1_type_2(block.data(), 128, m.data(), 117));
    // The longest message leaves the minimum of eight padding bytes, at indices 2 to 9, which puts
    // the separator at index 10.
    EXPECT_EQ(0, block[10]);
    EXPECT_EQ(0, RSA_padding_add_PKCS1_type_2(block.data(), 128, m.data(), 118));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, take_reason());
    // A negative length has a reason of its own and is not reported as a message that is too long.
    EXPECT_EQ(0, RSA_padding_add_PKCS1_type_2(block.data(), 128, m.data(), -1));
    EXPECT_EQ(RSA_R_INVALID_LENGTH, take_reason());
}

// The malformed blocks the type 2 checks must reject, all of 128 bytes.
std::vector<std::pair<const char *, bytes>> bad_type2_blocks(const bytes &m) {
    std::vector<std::pair<const char *, bytes>> r;
    // The padding length is chosen so that header, padding, separator and message give exactly 128
    // bytes; for 40 message bytes it is 85. Nothing is cut or filled, and the one byte changed
    // afterwards is the only defect.
    bytes b = type2_block(128, 128 - 3 - m.size(), m);
    b[0] = 0x01;
    r.emplace_back("non-zero first byte", b);
    b = type2_block(128, 128 - 3 - m.size(), m);
    b[1] = 0x01;
    r.emplace_back("block type 1", b);
    // 3 + 7 + 118 = 128 bytes. The message bytes are non-zero, so the separator at index 9 is the
    // only zero after the header and the block fails on its short padding alone.
    r.emplace_back("seven padding bytes", type2_block(128, 7, bytes(118, 0x11)));
    // Every byte after the header is non-zero, so the search for a separator runs to the end of
    // the block without finding one.
    bytes none(128, 0x42);
    none[0] = 0;
    none[1] = 2;
    r.emplace_back("no separator", none);
    return r;
}

TEST_F(RsaPadTest, Type2ExplicitCheck) {
    const bytes m = random(40);
    bytes to(128, 0xEE);
    const bytes good = type2_block(128, 128 - 3 - 40, m);
    EXPECT_EQ(40, RSA_padding_check_PKCS1_type_2(to.data(), 128, good.data(), 128, 128));
    EXPECT_EQ(m, bytes(to.begin(), to.begin() + 40));
    EXPECT_EQ(0u, ERR_peek_oldest_code()) << "a good block leaves no error";
    // Without its leading zero byte (flen = num - 1).
    EXPECT_EQ(40, RSA_padding_check_PKCS1_type_2(to.data(), 128, good.data() + 1, 127, 128));
    // Eight padding bytes, the least: the longest message.
    const bytes longest = random(117);
    EXPECT_EQ(117, RSA_padding_check_PKCS1_type_2(to.data(), 128, type2_block(128, 8, longest).data(), 128, 128));
    EXPECT_EQ(longest, bytes(to.begin(), to.begin() + 117));
    // 3 + 125 = 128 leaves no room for a message. The result 0 is a success with an empty message,
    // while failure is -1, so callers must not treat 0 as an error.
    EXPECT_EQ(0, RSA_padding_check_PKCS1_type_2(to.data(), 128, type2_block(128, 125, {}).data(), 128, 128));
    EXPECT_EQ(0u, ERR_peek_oldest_code());

    auto bad = bad_type2_blocks(m);
    // The last entry is a well-formed block. It is refused only because the loop recognises its
    // name and offers 39 bytes of output for a 40-byte message.
    bad.emplace_back("output shorter than the message", good);
    for (const auto &[what, block] : bad) {
        SCOPED_TRACE(what);
        // The output is filled with 0xEE beforehand so that a partial write on a failing path
        // would show in the comparison.
        bytes out(128, 0xEE);
        const int tlen = std::strcmp(what, "output shorter than the message") == 0 ? 39 : 128;
        EXPECT_EQ(-1, RSA_padding_check_PKCS1_type_2(out.data(), tlen, block.data(), 128, 128));
        // All the defects, the short output included, give the same reason, so the error does not
        // tell which part of the block was wrong.
        EXPECT_EQ(RSA_R_PKCS_DECODING_ERROR, take_reason());
        EXPECT_EQ(bytes(128, 0xEE), out) << "the output is left as it was";
    }
    // Misuse of the lengths.
    EXPECT_EQ(-1, RSA_padding_check_PKCS1_type_2(to.data(), 128, good.data(), 128, 127));
    EXPECT_EQ(RSA_R_PKCS_DECODING_ERROR, take_reason());
    EXPECT_EQ(-1, RSA_padding_check_PKCS1_type_2(to.data(), 0, good.data(), 128, 128));
    EXPECT_EQ(0, take_reason());
}

TEST_F(RsaPadTest, Type2ImplicitCheck) {
    const bytes kdk = random(32), other_kdk = random(32), m = random(40);
    const bytes good = type2_block(128, 128 - 3 - 40, m);
    bytes to(128);
    // Implicit rejection takes one more input than the explicit check: a 32-byte key from which a
    // substitute message is derived when the padding is bad. For a good block the real message
    // comes back and the key has no visible effect.
    EXPECT_EQ(40, vnr_rsa_padding_check_PKCS1_type_2(nullptr, to.data(), 128, good.data(), 128, 128, kdk.data()));
    EXPECT_EQ(m, bytes(to.begin(), to.begin() + 40));
    for (const auto &[what, block] : bad_type2_blocks(m)) {
        SCOPED_TRACE(what);
        bytes a(128), b(128), c(128);
        // Two calls share the key and the third uses another one. The first pair shows that the
        // substitute is repeatable, the third call that it really depends on the key.
        const int na = vnr_rsa_padding_check_PKCS1_type_2(nullptr, a.data(), 128, block.data(), 128, 128, kdk.data());
        const int nb = vnr_rsa_padding_check_PKCS1_type_2(nullptr, b.data(), 128, block.data(), 128, 128, kdk.data());
        const int nc =
            vnr_rsa_padding_check_PKCS1_type_2(nullptr, c.data(), 128, block.data(), 128, 128, other_kdk.data());
        EXPECT_EQ(0u, ERR_peek_oldest_code()) << "bad padding is silent";
        ASSERT_GE(na, 0);
        // The bound is 118, so a substitute has at most 117 bytes, the longest message a 128-byte
        // block can carry. A longer one would give itself away by its length.
        EXPECT_LT(na, 128 - 10);
        EXPECT_EQ(na, nb);
        EXPECT_EQ(a, b) << "one substitute for one key and block";
        // Two substitutes may happen to have the same length, so the length and the bytes are
        // compared together and a difference in either is enough.
        EXPECT_TRUE(na != nc || a != c) << "the substitute depends on the key";
    }
    // An output shorter than the real message gets a substitute, cut to it.
    bytes s(39, 0);
    // The block itself is good, but 39 bytes cannot hold its 40-byte message. That counts as bad
    // padding here: the call returns a substitute of at most 39 bytes instead of an error or a
    // truncated message.
    const int ns = vnr_rsa_padding_check_PKCS1_type_2(nullptr, s.data(), 39, good.data(), 128, 128, kdk.data());
    EXPECT_LE(ns, 39);
    EXPECT_NE(bytes(m.begin(), m.begin() + ns), bytes(s.begin(), s.begin() + ns));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // Misuse: the block must be the modulus length.
    EXPECT_EQ(-1, vnr_rsa_padding_check_PKCS1_type_2(nullptr, to.data(), 128, good.data() + 1, 127, 128, kdk.data()));
    EXPECT_NE(0, take_reason());
}

// The pseudo-random function of implicit rejection: HMAC-SHA-256 blocks
// over a 16-bit counter, the label and the output's bit length (the
// expected bytes from Python's hmac module).
TEST_F(RsaPadTest, ImplicitRejectionPrf) {
    bytes kdk(32);
    for (int i = 0; i < 32; i++) kdk[i] = static_cast<unsigned char>(i);
    bytes msg(40), len(256);
    // Success is 0 here, not 1. 40 bytes are 320 bits, which takes one whole 32-byte HMAC block
    // and the first 8 bytes of a second, so the vector covers both the counter step and the cut.
    ASSERT_EQ(0, vnr_rsa_prf(nullptr, msg.data(), 40, "message", 7, kdk.data(), 320));
    EXPECT_EQ(from_hex("3c55aa400455ca04c4fb013b43e80dd5333f578bab879c11b581ec09e3a01b6ce14d3e9e5f2e2ac7"), msg);
    ASSERT_EQ(0, vnr_rsa_prf(nullptr, len.data(), 256, "length", 6, kdk.data(), 2048));
    // 256 bytes are exactly eight HMAC blocks. Comparing the last eight bytes is enough to show
    // that the counter was carried through to the eighth block.
    EXPECT_EQ(from_hex("81a54d209d22f4f6"), bytes(len.end() - 8, len.end()));
    // The bit length must be the output's.
    EXPECT_EQ(-1, vnr_rsa_prf(nullptr, msg.data(), 40, "message", 7, kdk.data(), 312));
    EXPECT_NE(0, take_reason());
}

TEST_F(RsaPadTest, TlsPremasterCheck) {
    bytes secret = random(48);
    // The first two bytes of the premaster secret carry the protocol version, and the check
    // compares them with the version passed in, 0x0303 in the first call.
    secret[0] = 0x03;
    secret[1] = 0x03;
    const bytes block = type2_block(128, 128 - 3 - 48, secret);
    bytes to(48);
    EXPECT_EQ(48, vnr_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 48, block.data(), 128, 0x0303, 0));
    EXPECT_EQ(secret, to);
    // Wrong version bytes: 48 random bytes, no error; alt_version rescues.
    EXPECT_EQ(48, vnr_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 48, block.data(), 128, 0x0302, 0));
    EXPECT_NE(secret, to);
    // The last argument is a second version that is accepted as well. The secret says 0x0303 and
    // the expected version is 0x0302, so this match comes from the alternative alone.
    EXPECT_EQ(48, vnr_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 48, block.data(), 128, 0x0302, 0x0303));
    EXPECT_EQ(secret, to);
    for (const auto &[what, bad] : bad_type2_blocks(secret)) {
        SCOPED_TRACE(what);
        EXPECT_EQ(48, vnr_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 48, bad.data(), 128, 0x0303, 0));
        EXPECT_NE(secret, to);
    }
    // A message of another length than 48 bytes is bad padding too.
    EXPECT_EQ(48, vnr_rsa_padding_check_PKCS1_type_2_TLS(
                      nullptr, to.data(), 48, type2_block(128, 128 - 3 - 47, secret).data(), 128, 0x0303, 0));
    // This covers every call so far in the test: bad padding and wrong versions leave nothing on
    // the queue. The two calls below are misuse of the lengths, which does return -1 with an
    // error.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // A 48-byte message needs 48 + 11 = 59 bytes of block, so 58 is one short of the minimum.
    EXPECT_EQ(-1, vnr_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 48, block.data(), 58, 0x0303, 0));
    EXPECT_EQ(RSA_R_PKCS_DECODING_ERROR, take_reason());
    EXPECT_EQ(-1, vnr_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to.data(), 47, block.data(), 128, 0x0303, 0));
    EXPECT_EQ(RSA_R_PKCS_DECODING_ERROR, take_reason());
}

// ---- no padding and X9.31 --------------------------------------------

TEST_F(RsaPadTest, NoPadding) {
    bytes to(128), m = random(129);
    EXPECT_EQ(1, RSA_padding_add_none(to.data(), 128, m.data(), 128));
    EXPECT_EQ(0, RSA_padding_add_none(to.data(), 128, m.data(), 127));
    EXPECT_EQ(RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE, take_reason());
    EXPECT_EQ(0, RSA_padding_add_none(to.data(), 128, m.data(), 129));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, take_reason());
    // The input is aligned to the right: 120 bytes go to offset 8 and the front is filled with
    // zeros. The result is the modulus length, 128, not the number of bytes passed in.
    EXPECT_EQ(128, RSA_padding_check_none(to.data(), 128, m.data(), 120, 128));
    EXPECT_EQ(bytes(8, 0), bytes(to.begin(), to.begin() + 8));
    EXPECT_EQ(bytes(m.begin(), m.begin() + 120), bytes(to.begin() + 8, to.end()));
    EXPECT_EQ(-1, RSA_padding_check_none(to.data(), 127, m.data(), 128, 128));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE, take_reason());
}

TEST_F(RsaPadTest, X931EncodeAndCheck) {
    const bytes m = random(20);
    // 22 bytes are the least for a 20-byte message, one for the header and one for the trailer. In
    // that case the header is 0x6A and there is no padding at all.
    bytes b(22), to(64, 0xEE);
    ASSERT_EQ(1, RSA_padding_add_X931(b.data(), 22, m.data(), 20));
    EXPECT_EQ(0x6A, b[0]);
    EXPECT_EQ(0xCC, b[21]);
    EXPECT_EQ(20, RSA_padding_check_X931(to.data(), 64, b.data(), 22, 22));
    EXPECT_EQ(m, bytes(to.begin(), to.begin() + 20));
    // One byte of room: 0x6B 0xBA M 0xCC, which has no 0xBB and is refused.
    b.assign(23, 0);
    ASSERT_EQ(1, RSA_padding_add_X931(b.data(), 23, m.data(), 20));
    EXPECT_EQ(bytes({0x6B, 0xBA}), bytes(b.begin(), b.begin() + 2));
    EXPECT_EQ(-1, RSA_padding_check_X931(to.data(), 64, b.data(), 23, 23));
    EXPECT_EQ(RSA_R_INVALID_PADDING, take_reason());
    // The usual block: 0x6B 0xBB... 0xBA M 0xCC.
    b.assign(64, 0);
    ASSERT_EQ(1, RSA_padding_add_X931(b.data(), 64, m.data(), 20));
    EXPECT_EQ(bytes({0x6B, 0xBB}), bytes(b.begin(), b.begin() + 2));
    // The message and the trailer take the last 21 bytes, so 0xBA stands at index 42, the message
    // at 43 to 62 and 0xCC at 63. The 0xBB run fills indices 1 to 41.
    EXPECT_EQ(0xBA, b[64 - 22]);
    EXPECT_EQ(20, RSA_padding_check_X931(to.data(), 64, b.data(), 64, 64));
    EXPECT_EQ(m, bytes(to.begin(), to.begin() + 20));
    // The encoder reports failure as -1, where the PKCS#1 encoders above return 0. The 64-byte
    // block in b is decoded again below, so this refused call must leave it unchanged.
    EXPECT_EQ(-1, RSA_padding_add_X931(b.data(), 21, m.data(), 20));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, take_reason());

    // The check honours tlen: a message longer than the output is refused
    // before anything is written.
    bytes small(19, 0xEE);
    EXPECT_EQ(-1, RSA_padding_check_X931(small.data(), 19, b.data(), 64, 64));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE, take_reason());
    EXPECT_EQ(bytes(19, 0xEE), small);
    bytes exact(20);
    EXPECT_EQ(20, RSA_padding_check_X931(exact.data(), 20, b.data(), 64, 64));
    EXPECT_EQ(m, exact);

    // Each row spoils one byte of the 64-byte block: index 0 is the header, index 5 lies inside
    // the 0xBB run and index 63 is the trailer. Each has its own reason.
    struct Case {
        const char *what;
        size_t at;
        unsigned char value;
        int reason;
    } cases[] = {
        {"header", 0, 0x6C, RSA_R_INVALID_HEADER},
        {"padding byte", 5, 0xBC, RSA_R_INVALID_PADDING},
        {"trailer", 63, 0xCD, RSA_R_INVALID_TRAILER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes bad = b;
        bad[c.at] = c.value;
        EXPECT_EQ(-1, RSA_padding_check_X931(to.data(), 64, bad.data(), 64, 64));
        EXPECT_EQ(c.reason, take_reason());
    }
    // The input length must equal the modulus length. There is no form with a leading byte left
    // out, and a mismatch is reported as an invalid header.
    EXPECT_EQ(-1, RSA_padding_check_X931(to.data(), 64, b.data(), 64, 65));
    EXPECT_EQ(RSA_R_INVALID_HEADER, take_reason());

    EXPECT_EQ(0x33, RSA_X931_hash_id(64));
    EXPECT_EQ(0x34, RSA_X931_hash_id(672));
    // The identifiers do not follow the order of the NIDs: 674 gives 0x35 and 673 gives 0x36. A
    // NID without an identifier, such as 675, gives -1.
    EXPECT_EQ(0x35, RSA_X931_hash_id(674));
    EXPECT_EQ(0x36, RSA_X931_hash_id(673));
    EXPECT_EQ(-1, RSA_X931_hash_id(675));
}

// ---- MGF1 and OAEP -----------------------------------------------------

TEST_F(RsaPadTest, Mgf1TakesTheFirstBytesOfTheFirstBlock) {
    const bytes seed = random(17);
    bytes mask(2), block(32), in = seed;
    // MGF1 hashes the seed followed by a four-byte big-endian counter. The expected blocks are
    // built by hand from these 21 bytes, with the counter at indices 17 to 20.
    in.insert(in.end(), {0, 0, 0, 0});
    // PKCS1_MGF1 returns 0 on success, the opposite of EVP_Digest on the next line. Two bytes of
    // mask are far less than one digest, so the first block has to be cut.
    ASSERT_EQ(0, PKCS1_MGF1(mask.data(), 2, seed.data(), 17, EVP_sha256()));
    ASSERT_EQ(1, EVP_Digest(in.data(), in.size(), block.data(), nullptr, EVP_sha256(), nullptr));
    EXPECT_EQ(bytes(block.begin(), block.begin() + 2), mask);
    // 33 bytes: the second block starts with H(seed || 00 00 00 01).
    bytes long_mask(33);
    ASSERT_EQ(0, PKCS1_MGF1(long_mask.data(), 33, seed.data(), 17, EVP_sha256()));
    // Index 20 is the lowest byte of the counter, so this turns block 0 into block 1. Byte 32 of
    // the long mask is the first one taken from it.
    in[20] = 1;
    ASSERT_EQ(1, EVP_Digest(in.data(), in.size(), block.data(), nullptr, EVP_sha256(), nullptr));
    EXPECT_EQ(block[0], long_mask[32]);
}

TEST_F(RsaPadTest, OaepLengthsAndFailures) {
    const bytes m = random(87), label = {'l', 'a', 'b'};
    bytes em(128), to(128, 0xEE);
    struct Case {
        const EVP_MD *md;
        int flen, want_reason;
    } lengths[] = {
        {nullptr, 86, 0},  // SHA-1: 128 - 2*20 - 2
        {nullptr, 87, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE},
        {EVP_sha256(), 62, 0},
        {EVP_sha256(), 63, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE},
        // SHA-512 does not fit: the message test comes first.
        {EVP_sha512(), 0, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE},
    };
    for (const Case &c : lengths) {
        SCOPED_TRACE(c.flen);
        const int r = RSA_padding_add_PKCS1_OAEP_mgf1(em.data(), 128, m.data(), c.flen, label.data(), 3, c.md, nullptr);
        EXPECT_EQ(c.want_reason == 0 ? 1 : 0, r);
        EXPECT_EQ(c.want_reason, take_reason());
        // After a refused encoding there is no new block in em to decode, so only the accepted
        // rows go on to the round trip.
        if (r != 1) continue;
        EXPECT_EQ(0, em[0]);
        // Label, digest and the null MGF1 digest are the same as in the encoding call. Both
        // directions must resolve the null in the same way for the message to come back.
        EXPECT_EQ(c.flen, RSA_padding_check_PKCS1_OAEP_mgf1(to.data(), 128, em.data(), 128, 128, label.data(), 3, c.md,
                                                            nullptr));
        EXPECT_EQ(bytes(m.begin(), m.begin() + c.flen), bytes(to.begin(), to.begin() + c.flen));
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }
    // A 2*hLen + 1 byte block with an empty message fits; one byte less is
    // too small for the key.
    EXPECT_EQ(1, RSA_padding_add_PKCS1_OAEP_mgf1(em.data(), 42, m.data(), 0, nullptr, 0, nullptr, nullptr));
    // The 42 bytes are the leading zero byte and the 41 bytes of seed and data block. The expected
    // 0 is the length of the empty message and thus a success; a failure would be -1.
    EXPECT_EQ(0, RSA_padding_check_PKCS1_OAEP(to.data(), 128, em.data(), 42, 42, nullptr, 0));
    EXPECT_EQ(0, RSA_padding_add_PKCS1_OAEP_mgf1(em.data(), 41, m.data(), 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, take_reason());

    ASSERT_EQ(1, RSA_padding_add_PKCS1_OAEP(em.data(), 128, m.data(), 40, label.data(), 3));
    // Every failure of the check is the one reason, with the output left.
    const bytes other = {'l', 'a', 'x'};
    bytes first = em;
    first[0] = 1;
    bytes flipped = em;
    // Byte 100 lies in the masked data block, which starts at index 21. The seed is recovered by
    // hashing that whole part, so one flipped bit gives a wrong seed and garbles the entire
    // unmasked block, not just one message byte.
    flipped[100] ^= 0x80;
    struct Bad {
        const char *what;
        const bytes *block;
        const bytes *label;
        int tlen;
    } bad[] = {
        {"other label", &em, &other, 128},
        {"non-zero first byte", &first, &label, 128},
        {"a flipped bit", &flipped, &label, 128},
        {"output shorter than the message", &em, &label, 39},
    };
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.what);
        bytes out(128, 0xEE);
        EXPECT_EQ(-1, RSA_padding_check_PKCS1_OAEP(out.data(), c.tlen, c.block->data(), 128, 128, c.label->data(), 3));
        // The oldest error is taken off the queue, so the check after it can show that no second
        // one was left behind which would tell the cases apart.
        const uint32_t code = ERR_take_oldest_code();
        EXPECT_EQ(RSA_R_OAEP_DECODING_ERROR, vnr_err_code_reason(code));
        EXPECT_EQ(0u, ERR_peek_oldest_code()) << "one error only";
        EXPECT_EQ(bytes(128, 0xEE), out);
    }
    // An output of exactly the message length is enough; together with the 39-byte row above this
    // fixes the limit.
    EXPECT_EQ(40, RSA_padding_check_PKCS1_OAEP(to.data(), 40, em.data(), 128, 128, label.data(), 3));
    // A modulus too short for two digests.
    EXPECT_EQ(-1, RSA_padding_check_PKCS1_OAEP(to.data(), 128, em.data(), 41, 41, nullptr, 0));
    EXPECT_EQ(RSA_R_OAEP_DECODING_ERROR, take_reason());
}

TEST_F(RsaPadTest, OaepPssDigestNames) {
    EXPECT_STREQ("SHA2-512/256", vnr_rsa_oaeppss_nid2name(1095));
    EXPECT_STREQ("SHA1", vnr_rsa_oaeppss_nid2name(64));
    EXPECT_EQ(nullptr, vnr_rsa_oaeppss_nid2name(1097));
    // The digests are fetched by name and then mapped back to a NID. A digest can be fetched and
    // still have no entry in the map: SHA3-256 gives 0, the same value as a null digest.
    const std::pair<const char *, int> fetched[] = {
        {"SHA256", 672}, {"SHA1", 64}, {"SHA2-512/224", 1094}, {"SHA3-256", 0}};
    for (const auto &[name, nid] : fetched) {
        EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
        ASSERT_NE(nullptr, md) << name;
        // A fetched digest is owned by the caller, so each round frees its own after the lookup.
        EXPECT_EQ(nid, vnr_rsa_oaeppss_md2nid(md)) << name;
        EVP_MD_free(md);
    }
    EXPECT_EQ(0, vnr_rsa_oaeppss_md2nid(nullptr));
    EXPECT_STREQ("MGF1", vnr_rsa_mgf_nid2name(911));
    EXPECT_EQ(nullptr, vnr_rsa_mgf_nid2name(64));
}

// ---- EMSA-PSS ------------------------------------------------------------

struct Pss {
    // The size of the modulus is all that PSS encoding needs to know of a key, so a bit count
    // stands in for one. bytes() rounds up: 2041 and 2048 bits give 256, 2049 bits give 257.
    int bits;
    int bytes() const { return (bits + 7) / 8; }
    int sign(unsigned char *em, const unsigned char *mhash, const EVP_MD *md, int *slen) const {
        // slen works in both directions. On entry it is a length or one of the negative selectors,
        // and on return it holds the length actually used, so callers must set it again before
        // each call.
        return vnr::rsapad::pss_encode(nullptr, bits, bytes(), em, mhash, md, nullptr, slen, "test");
    }
    int verify(const unsigned char *em, const unsigned char *mhash, const EVP_MD *md, int *slen) const {
        return vnr::rsapad::pss_verify(bits, bytes(), mhash, md, nullptr, em, slen, "test");
    }
};

TEST_F(RsaPadTest, PssSaltLengthsAndSizes) {
    const bytes mhash = random(64);
    struct Case {
        int bits, slen, want_slen;
    } cases[] = {
        {2048, -3, 222},  {2048, -2, 222}, {2048, -4, 32}, {2048, -1, 32},  {2048, 0, 0},
        {2048, 222, 222}, {2049, -3, 222}, {2049, 17, 17}, {2047, -3, 222}, {2041, -3, 221},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, sLen " + std::to_string(c.slen));
        const Pss k{c.bits};
        bytes em(static_cast<size_t>(k.bytes()));
        int slen = c.slen;
        ASSERT_EQ(1, k.sign(em.data(), mhash.data(), EVP_sha256(), &slen));
        EXPECT_EQ(c.want_slen, slen);
        EXPECT_EQ(0xBC, em.back());
        // When the bit count is one above a multiple of eight, the encoding is a byte shorter than
        // the modulus and a zero byte goes in front. Otherwise the spare high bits must be clear:
        // for 2047 bits em[0] >> 6 tests the top two, for 2048 bits em[0] >> 7 tests the top one.
        if (c.bits % 8 == 1)
            EXPECT_EQ(0, em[0]) << "the extra leading zero byte";
        else
            EXPECT_EQ(0, em[0] >> ((c.bits - 1) % 8)) << "the bits above the modulus are clear";
        // Each block is verified twice, first with the salt length recovered from the block and
        // then with that length demanded. The first call also reports the recovered length through
        // the same variable.
        int auto_slen = RSA_PSS_SALTLEN_AUTO;
        EXPECT_EQ(1, k.verify(em.data(), mhash.data(), EVP_sha256(), &auto_slen));
        EXPECT_EQ(c.want_slen, auto_slen);
        int exact = c.want_slen;
        EXPECT_EQ(1, k.verify(em.data(), mhash.data(), EVP_sha256(), &exact));
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }
    // A fixed salt one byte too long for the block.
    const Pss k2048{2048};
    bytes em(256);
    int slen = 223;
    EXPECT_EQ(0, k2048.sign(em.data(), mhash.data(), EVP_sha256(), &slen));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, take_reason());
    // -5 is below the lowest selector used in the table, so it is refused as an invalid salt
    // length and not as one that is too large.
    slen = -5;
    EXPECT_EQ(0, k2048.sign(em.data(), mhash.data(), EVP_sha256(), &slen));
    EXPECT_EQ(RSA_R_SLEN_CHECK_FAILED, take_reason());
    // 512 bits with SHA-512: emLen 64 < 66.
    const Pss k512{512};
    slen = 0;
    EXPECT_EQ(0, k512.sign(em.data(), mhash.data(), EVP_sha512(), &slen));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE, take_reason());
    // The block is built by hand because none can be encoded at this size. Its high bits are clear
    // and its trailer is right, which leaves the size as the cause of the failure. Verification
    // has a different reason for it than signing.
    bytes em512(64, 0);
    em512[63] = 0xBC;
    slen = 0;
    EXPECT_EQ(0, k512.verify(em512.data(), mhash.data(), EVP_sha512(), &slen));
    EXPECT_EQ(RSA_R_DATA_TOO_LARGE, take_reason());
}

TEST_F(RsaPadTest, PssVerifyFailures) {
    const bytes mhash = random(32);
    const Pss k{2048};
    bytes em(256);
    int slen = 32;
    ASSERT_EQ(1, k.sign(em.data(), mhash.data(), EVP_sha256(), &slen));

    slen = 20;
    EXPECT_EQ(0, k.verify(em.data(), mhash.data(), EVP_sha256(), &slen));
    const char *data = nullptr;
    int flags = 0;
    // The error carries a text with both lengths. It is compared before the queue is cleared, as
    // the pointer was obtained by peeking.
    const uint32_t code = ERR_peek_newest_code_data(&data, &flags);
    EXPECT_EQ(RSA_R_SLEN_CHECK_FAILED, vnr_err_code_reason(code));
    EXPECT_STREQ("expected: 20 retrieved: 32", data);
    ERR_clear_queue();
    // When verifying, -4 accepts the recovered length and reports it. The selector -3 below
    // demands the maximum, 222 for this size, so the same block with its 32-byte salt fails.
    slen = -4;
    EXPECT_EQ(1, k.verify(em.data(), mhash.data(), EVP_sha256(), &slen));
    EXPECT_EQ(32, slen);
    slen = -3;
    EXPECT_EQ(0, k.verify(em.data(), mhash.data(), EVP_sha256(), &slen));
    EXPECT_EQ(RSA_R_SLEN_CHECK_FAILED, take_reason());

    // The offsets follow from the layout of the 256-byte block. The masked part takes indices 0 to
    // 222 and holds zeros, the 0x01 separator at 190 and the salt at 191 to 222. The hash takes
    // 223 to 254 and the trailer is 255.
    struct Case {
        const char *what;
        size_t at;
        unsigned char x;
        int reason;
        int also;  // a second reason the random salt can give, or 0
    } cases[] = {
        {"top bit of the first byte", 0, 0x80, RSA_R_FIRST_OCTET_INVALID, 0},
        {"trailer", 255, 0x01, RSA_R_LAST_OCTET_INVALID, 0},
        // The changed hash changes the mask, so the unmasked block is
        // random: about one in 128 begins (after its zero bytes) with 0x01,
        // reads as a separator and a salt, and the hash check fails instead.
        {"hash", 240, 0x01, RSA_R_SLEN_RECOVERY_FAILED, RSA_R_BAD_SIGNATURE},
        {"salt", 200, 0x01, RSA_R_BAD_SIGNATURE, 0},
        // The cleared separator makes the scan go on into the salt: a salt
        // whose first byte is 0x01 (one in 256) reads as a shorter salt, and
        // the hash check then fails instead.
        {"separator", 255 - 32 - 32 - 1, 0x01, RSA_R_SLEN_RECOVERY_FAILED, RSA_R_BAD_SIGNATURE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes bad = em;
        bad[c.at] ^= c.x;
        // The length is reset on each round because verify can write to it. Automatic recovery
        // also keeps a salt length mismatch from being the reason reported.
        slen = RSA_PSS_SALTLEN_AUTO;
        EXPECT_EQ(0, k.verify(bad.data(), mhash.data(), EVP_sha256(), &slen));
        const int reason = take_reason();
        if (c.also && reason == c.also) continue;
        EXPECT_EQ(c.reason, reason);
    }
    // The block is intact, so the salt is recovered without trouble and the difference appears
    // only in the final hash comparison.
    bytes other = mhash;
    other[0] ^= 1;
    slen = -2;
    EXPECT_EQ(0, k.verify(em.data(), other.data(), EVP_sha256(), &slen));
    EXPECT_EQ(RSA_R_BAD_SIGNATURE, take_reason());
}

TEST_F(RsaPadTest, PssRestrictionRecord) {
    RSA *fresh = RSA_new();
    ASSERT_NE(nullptr, fresh);
    // The settings are borrowed from the key, so they are examined before the key is freed. A new
    // key, a zeroed record and a null pointer all count as unrestricted.
    EXPECT_EQ(1, vnr_rsa_pss_settings_is_unrestricted(vnr_rsa_get0_pss_settings(fresh)));
    RSA_free(fresh);
    RSA_PSS_SETTINGS s{};
    EXPECT_EQ(1, vnr_rsa_pss_settings_is_unrestricted(&s));
    EXPECT_EQ(1, vnr_rsa_pss_settings_is_unrestricted(nullptr));
    // A zeroed record and a null one differ when read. The getter returns the stored 0 for the
    // record, but for null it returns the default of 20, and the other getters likewise fall back
    // to their defaults.
    EXPECT_EQ(0, vnr_rsa_pss_settings_saltlen(&s));
    EXPECT_EQ(20, vnr_rsa_pss_settings_saltlen(nullptr));
    EXPECT_EQ(64, vnr_rsa_pss_settings_hashalg(nullptr));
    EXPECT_EQ(911, vnr_rsa_pss_settings_maskgenalg(nullptr));
    EXPECT_EQ(64, vnr_rsa_pss_settings_maskgenhashalg(nullptr));
    EXPECT_EQ(1, vnr_rsa_pss_settings_trailerfield(nullptr));
    EXPECT_EQ(1, vnr_rsa_pss_settings_set_defaults(&s));
    // A record set to the defaults counts as restricted, even though its values are the ones a
    // null record reports. Filling in defaults is therefore not the same as leaving a record
    // empty.
    EXPECT_EQ(0, vnr_rsa_pss_settings_is_unrestricted(&s));
    EXPECT_EQ(911, vnr_rsa_pss_settings_maskgenalg(&s));
    EXPECT_EQ(0, vnr_rsa_pss_settings_set_defaults(nullptr));
    EXPECT_EQ(1, vnr_rsa_pss_settings_set_hashalg(&s, 672));
    EXPECT_EQ(1, vnr_rsa_pss_settings_set_maskgenhashalg(&s, 673));
    EXPECT_EQ(1, vnr_rsa_pss_settings_set_saltlen(&s, 32));
    EXPECT_EQ(1, vnr_rsa_pss_settings_set_trailerfield(&s, 1));
    // Setters refuse a null record and return 0, while the getters above accept one.
    EXPECT_EQ(0, vnr_rsa_pss_settings_set_saltlen(nullptr, 32));
    RSA_PSS_SETTINGS t{};
    // The destination comes first. The copy is read back instead of the source, and the two
    // digests differ so that swapping them would be noticed.
    EXPECT_EQ(1, vnr_rsa_pss_settings_copy(&t, &s));
    EXPECT_EQ(672, vnr_rsa_pss_settings_hashalg(&t));
    EXPECT_EQ(673, vnr_rsa_pss_settings_maskgenhashalg(&t));
    EXPECT_EQ(32, vnr_rsa_pss_settings_saltlen(&t));
}

// ---- DigestInfo ------------------------------------------------------------

TEST_F(RsaPadTest, DigestInfoPrefixesMatchRfc8017Note1) {
    // RFC 8017 9.2, note 1: the DER of DigestInfo before the digest.
    const std::pair<int, const char *> rfc[] = {
        {3, "3020300c06082a864886f70d020205000410"},      {4, "3020300c06082a864886f70d020505000410"},
        {64, "3021300906052b0e03021a05000414"},           {675, "302d300d06096086480165030402040500041c"},
        {672, "3031300d060960864801650304020105000420"},  {673, "3041300d060960864801650304020205000430"},
        {674, "3051300d060960864801650304020305000440"},  {1094, "302d300d06096086480165030402050500041c"},
        {1095, "3031300d060960864801650304020605000420"},
    };
    for (const auto &[nid, hex] : rfc) {
        SCOPED_TRACE(nid);
        size_t len = 0;
        const unsigned char *p = vnr_rsa_digestinfo_encoding(nid, &len);
        ASSERT_NE(nullptr, p);
        // The prefix already contains the length of the digest that follows. For 672 it ends in
        // 0x20, 32 bytes, and its second byte 0x31 counts the 17 remaining prefix bytes plus those
        // 32.
        EXPECT_EQ(from_hex(hex), bytes(p, p + len));
    }
    // The rows RFC 8017 does not list, by their lengths and identifiers.
    const std::pair<int, const char *> more[] = {
        {95, "301c300806045508036505000410"},              // MDC2 2.5.8.3.101
        {257, "3020300c06082a864886f70d020405000410"},     // MD4
        {117, "3021300906052b2403020105000414"},           // RIPEMD-160
        {1097, "3031300d060960864801650304020805000420"},  // SHA3-256
        {1099, "3051300d060960864801650304020a05000440"},  // SHA3-512
        {1143, "3030300c06082a811ccf5501837805000420"},    // SM3 with sm3WithRSAEncryption
    };
    for (const auto &[nid, hex] : more) {
        SCOPED_TRACE(nid);
        size_t len = 0;
        const unsigned char *p = vnr_rsa_digestinfo_encoding(nid, &len);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(from_hex(hex), bytes(p, p + len));
    }
    size_t len = 0;
    EXPECT_EQ(nullptr, vnr_rsa_digestinfo_encoding(114, &len));  // MD5-SHA1 has none

    unsigned char *out = nullptr;
    size_t out_len = 0;
    const bytes d = random(32);
    // Two kinds of failure are kept apart: NID 0 names no algorithm at all, while 1100 is a digest
    // that has no DigestInfo prefix.
    EXPECT_EQ(0, vnr::rsapad::encode_pkcs1(&out, &out_len, 0, d.data(), 32));
    EXPECT_EQ(RSA_R_UNKNOWN_ALGORITHM_TYPE, take_reason());
    EXPECT_EQ(0, vnr::rsapad::encode_pkcs1(&out, &out_len, 1100, d.data(),
                                           32));  // SHAKE-128
    EXPECT_EQ(RSA_R_THE_ASN1_OBJECT_IDENTIFIER_IS_NOT_KNOWN_FOR_THIS_MD, take_reason());
    // On success the function allocates the result and the caller owns it, hence the release at
    // the end. For 672 the length is a 19-byte prefix plus the 32-byte digest, 51 in all, with the
    // digest starting at offset 19.
    ASSERT_EQ(1, vnr::rsapad::encode_pkcs1(&out, &out_len, 672, d.data(), 32));
    EXPECT_EQ(51u, out_len);
    EXPECT_EQ(d, bytes(out + 19, out + 51));
    CRYPTO_dealloc(out, __FILE__, __LINE__);
}

}  // namespace
