// SM3: the published vectors fed every way.

#include "core_digest.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "internal/sm3.h"

using namespace vnrtest;

namespace {

class Sm3Test : public UnitTest {};

TEST_F(Sm3Test, PublishedVectorsEveryWay) {
    run_botan_digests("botan/hash/sm3.vec",
                      {{"SM3", core_digest<SM3_CTX>{vnr_sm3_init, vnr_sm3_update, vnr_sm3_final, 32}}});
}

}  // namespace
