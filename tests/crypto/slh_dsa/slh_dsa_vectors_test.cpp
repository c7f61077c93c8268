// Botan's SLH-DSA vectors for the six "f" sets and the two 128s sets: key
// generation from the known-answer generator, the given keys, and the
// deterministic and randomised signatures compared by their hash.  The
// other "s" sets are in slh_dsa_slow_test.
#include "slh_dsa_test_util.h"
#include "test_helpers.h"

namespace {

class SlhDsaVectorsTest : public vnrtest::QueueCheckedTest {};

TEST_F(SlhDsaVectorsTest, FastSetsMatchTheVectors) {
    slhtest::run_vectors({"SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f", "SLH-DSA-SHA2-192f", "SLH-DSA-SHAKE-192f",
                          "SLH-DSA-SHA2-256f", "SLH-DSA-SHAKE-256f", "SLH-DSA-SHA2-128s", "SLH-DSA-SHAKE-128s"});
}

}  // namespace
