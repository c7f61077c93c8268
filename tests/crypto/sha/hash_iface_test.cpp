// The hash cores through the built library's main interface: each family's
// operations reach the library, and the one-shots' static buffers belong
// to the opener.

#include "library_fixture.h"

#include <cstring>
#include <string>

using namespace vnrtest;

namespace {

// Hashes short messages through the library's interface and compares the digests with known
// values, which shows that the entries lead to the right hash code. The first test uses both the
// init, update, final sequence and the one-shot calls; the second opens the library again to show
// that each opener has its own result buffer.
class HashIfaceTest : public LibraryTest {};

// Writes two lower-case digits per byte, high half first, so 0xa9 becomes "a9".
std::string hex(const unsigned char *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

TEST_F(HashIfaceTest, EveryFamilyReachesTheLibrary) {
    DravikIFace *i = lib.iface;
    // Sized for the longest digest here, Whirlpool's 64 bytes.
    unsigned char md[64];
    SHA_CTX s1;
    ASSERT_EQ(1, i->SHA1_Init(i, &s1));
    i->SHA1_Update(i, &s1, "abc", 3);
    i->SHA1_Final(i, md, &s1);
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hex(md, 20));
    SHA256_CTX s256;
    // SHA-224 runs in a SHA-256 context and SHA-384 in a SHA-512 one; their final calls give 28
    // and 48 bytes.
    i->SHA224_Init(i, &s256);
    i->SHA224_Update(i, &s256, "abc", 3);
    i->SHA224_Final(i, md, &s256);
    EXPECT_EQ("23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7", hex(md, 28));
    SHA512_CTX s512;
    i->SHA384_Init(i, &s512);
    i->SHA384_Update(i, &s512, "abc", 3);
    i->SHA384_Final(i, md, &s512);
    EXPECT_EQ("cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
              hex(md, 48));
    // The returned pointer is what gets printed, so the one-shot's return value is checked along
    // with the digest.
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72",
              hex(i->MD5(i, reinterpret_cast<const unsigned char *>("abc"), 3, md), 16));
    EXPECT_EQ("a448017aaf21d8525fc10ae87aa6729d",
              hex(i->MD4(i, reinterpret_cast<const unsigned char *>("abc"), 3, md), 16));
    EXPECT_EQ("da853b0d3f88d99b30283a69e6ded6bb",
              hex(i->MD2(i, reinterpret_cast<const unsigned char *>("abc"), 3, md), 16));
    EXPECT_STREQ("md2(char)", i->MD2_options(i));
    EXPECT_EQ("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc",
              hex(i->RIPEMD160(i, reinterpret_cast<const unsigned char *>("abc"), 3, md), 20));
    EXPECT_EQ("4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c"
              "7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582d225292076d4eef5",
              hex(i->WHIRLPOOL(i, "abc", 3, md), 64));
}

TEST_F(HashIfaceTest, StaticBuffersBelongToTheOpener) {
    Opener other;
    ASSERT_TRUE(other.open());
    ASSERT_EQ(0, other.register_task());
    const auto *abc = reinterpret_cast<const unsigned char *>("abc");
    // A null output makes the call use its static buffer and return a pointer to it.
    unsigned char *mine = lib.iface->MD5(lib.iface, abc, 3, nullptr);
    unsigned char *theirs = other.iface->MD5(other.iface, reinterpret_cast<const unsigned char *>(""), 0, nullptr);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hex(mine, 16)) << "the other opener's call left it alone";
    // The same opener gets the same buffer again, so a caller that needs a digest for longer must
    // copy it before the next such call.
    EXPECT_EQ(mine, lib.iface->MD5(lib.iface, abc, 3, nullptr));
    // The task is unregistered while the library is still open, the reverse of the setup order.
    other.unregister_task();
    other.close();
}

}  // namespace
