// MD4: the published vectors fed every way, and the one-shot.

#include "core_digest.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "internal/md5.h"

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

// Runs MD4 over a vector file in pieces and then checks the one-shot call with and without a
// caller's buffer.
class Md4Test : public UnitTest {};

TEST_F(Md4Test, PublishedVectorsEveryWay) {
    run_botan_digests("botan/hash/md4.vec", {{"MD4", core_digest<MD4_CTX>{MD4_Init, MD4_Update, MD4_Final, 16}}});
}

TEST_F(Md4Test, OneShot) {
    unsigned char own[16];
    EXPECT_EQ(own, MD4(reinterpret_cast<const unsigned char *>("abc"), 3, own));
    EXPECT_EQ(vectors::from_hex("a448017aaf21d8525fc10ae87aa6729d"), byte_vec(own, own + 16));
    unsigned char *p = MD4(reinterpret_cast<const unsigned char *>("abc"), 3, nullptr);
    // Both calls return the same buffer, so a caller must copy a digest it wants to keep before
    // the next such call.
    EXPECT_EQ(p, MD4(reinterpret_cast<const unsigned char *>("abc"), 3, nullptr));
    EXPECT_EQ(byte_vec(own, own + 16), byte_vec(p, p + 16));
}

}  // namespace
