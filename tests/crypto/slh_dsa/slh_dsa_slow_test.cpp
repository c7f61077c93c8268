// Botan's SLH-DSA vectors for the 192s and 256s sets (millions of hash calls
// a signature: the emulated PowerPC leg leaves them out).
#include "slh_dsa_test_util.h"
#include "test_helpers.h"

namespace {

class SlhDsaSlowVectorsTest : public vnrtest::QueueCheckedTest {};

TEST_F(SlhDsaSlowVectorsTest, LargerSmallSetsMatchTheVectors) {
    slhtest::run_vectors({"SLH-DSA-SHA2-192s", "SLH-DSA-SHAKE-192s", "SLH-DSA-SHA2-256s", "SLH-DSA-SHAKE-256s"});
}

}  // namespace
