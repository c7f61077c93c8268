// RIPEMD-160: the published vectors fed every way, and the one-shot.

#include "core_digest.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "internal/ripemd.h"

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

// Checks RIPEMD-160 through its init, update and final functions, which a shared runner drives
// over a vector file, and through the one-shot call.
class RipemdTest : public UnitTest {};

TEST_F(RipemdTest, PublishedVectorsEveryWay) {
    run_botan_digests("botan/hash/ripemd160.vec",
                      {{"RIPEMD-160", core_digest<RIPEMD160_CTX>{RIPEMD160_Init, RIPEMD160_Update, RIPEMD160_Final, 20}}});
}

TEST_F(RipemdTest, OneShot) {
    // With a null output the digest lands in storage the function keeps and reuses, so p is not
    // freed.
    unsigned char *p = RIPEMD160(reinterpret_cast<const unsigned char *>("abc"), 3, nullptr);
    EXPECT_EQ(vectors::from_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"), byte_vec(p, p + 20));
    EXPECT_EQ(p, RIPEMD160(reinterpret_cast<const unsigned char *>("abc"), 3, nullptr));
}

}  // namespace
