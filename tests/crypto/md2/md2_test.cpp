// MD2: the examples of RFC 1319 fed every way, the padding and buffering
// edges, the wiped state and the options text.

#include "core_digest.h"
#include "md2_examples.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/md2.h"

#include <cstring>
#include <string>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

// Checks MD2 against known digests, with the input split and in one call, and then reads the
// context directly to see how bytes are buffered and what remains after the final step.
class Md2Test : public UnitTest {};

const core_digest<MD2_CTX, unsigned char> kMd2{MD2_Init, MD2_Update, MD2_Final, 16};

TEST_F(Md2Test, Rfc1319Examples) {
    for (const auto &c : kMd2Rfc1319Examples) {
        SCOPED_TRACE(c.in);
        const std::string s(c.in);
        check_every_split(byte_vec(s.begin(), s.end()), vectors::from_hex(c.out), kMd2);
        unsigned char out[16];
        EXPECT_EQ(out, MD2(reinterpret_cast<const unsigned char *>(c.in), s.size(), out));
        EXPECT_EQ(vectors::from_hex(c.out), byte_vec(out, out + 16));
    }
}

TEST_F(Md2Test, BufferingAndWiping) {
    MD2_CTX c;
    MD2_Init(&c);
    MD2_Update(&c, reinterpret_cast<const unsigned char *>("0123456789"), 10);
    MD2_Update(&c, reinterpret_cast<const unsigned char *>("abcde"), 5);
    // 10 + 5 bytes leave the buffer one short of the 16-byte block. The next byte completes it,
    // the block is processed and the count returns to 0.
    EXPECT_EQ(15u, c.num);
    MD2_Update(&c, reinterpret_cast<const unsigned char *>("f"), 1);
    EXPECT_EQ(0u, c.num);
    unsigned char out[16];
    MD2_Final(out, &c);
    const MD2_CTX zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &c, sizeof c)) << "Final wipes the whole state";
    EXPECT_STREQ("md2(char)", MD2_options());
    // Compares addresses, not text: both calls must return the same string.
    EXPECT_EQ(MD2_options(), MD2_options());
}

}  // namespace
