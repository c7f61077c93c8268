// The sparse array: growth of the tree, counting, order of the walk and the
// largest index.

#include "unit_fixture.h"

#include "internal/mem.h"
#include "internal/sparse_array.h"

#include <vector>

using namespace vnrtest;

namespace {

// Stores pointers at chosen indexes and checks how many tree levels each index needs, what the
// count becomes and what lookups return. Each level covers four bits of the index, so the tree
// deepens as larger indexes arrive while earlier entries stay reachable. The second test makes an
// allocation fail during such growth and expects the old contents intact.
class SparseArrayTest : public UnitTest {};

// The walk's callback takes no caller argument, so record() reaches its output through this
// pointer, which must be set before the walk.
std::vector<uint64_t> *visited = nullptr;
void record(uint64_t index, void *) { visited->push_back(index); }

TEST_F(SparseArrayTest, GrowthGetAndCount) {
    VNR_SPARSE_ARRAY *sa = vnr_sparse_array_create();
    ASSERT_NE(nullptr, sa);
    int a = 1, b = 2, c = 3;
    ASSERT_EQ(1, vnr_sparse_array_set(sa, 5, &a));
    EXPECT_EQ(1, sa->levels);
    EXPECT_EQ(1u, vnr_sparse_array_count(sa));
    EXPECT_EQ(&a, vnr_sparse_array_get(sa, 5));
    EXPECT_EQ(nullptr, vnr_sparse_array_get(sa, 6));
    EXPECT_EQ(nullptr, vnr_sparse_array_get(sa, 16));

    ASSERT_EQ(1, vnr_sparse_array_set(sa, 300, &b));
    // 300 is 0x12c, three hex digits, hence three levels.
    EXPECT_EQ(3, sa->levels);
    EXPECT_EQ(&a, vnr_sparse_array_get(sa, 5));
    EXPECT_EQ(&b, vnr_sparse_array_get(sa, 300));
    ASSERT_EQ(1, vnr_sparse_array_set(sa, 17, &c));

    std::vector<uint64_t> order;
    visited = &order;
    vnr_sparse_array_for_each(sa, record);
    EXPECT_EQ((std::vector<uint64_t>{5, 17, 300}), order);

    // Storing null removes the entry; doing so on an empty slot also succeeds and leaves the count
    // alone.
    EXPECT_EQ(1, vnr_sparse_array_set(sa, 17, nullptr));
    EXPECT_EQ(2u, vnr_sparse_array_count(sa));
    EXPECT_EQ(1, vnr_sparse_array_set(sa, 18, nullptr));
    EXPECT_EQ(2u, vnr_sparse_array_count(sa));
    EXPECT_EQ(300u, sa->top);

    ASSERT_EQ(1, vnr_sparse_array_set(sa, UINT64_MAX, &c));
    EXPECT_EQ(16, sa->levels);
    EXPECT_EQ(&c, vnr_sparse_array_get(sa, UINT64_MAX));
    EXPECT_EQ(&a, vnr_sparse_array_get(sa, 5));
    vnr_sparse_array_destroy(sa);

    EXPECT_EQ(0, vnr_sparse_array_set(nullptr, 1, &a));
    EXPECT_EQ(nullptr, vnr_sparse_array_get(nullptr, 1));
    EXPECT_EQ(0u, vnr_sparse_array_count(nullptr));
    vnr_sparse_array_destroy_all(nullptr);
}

TEST_F(SparseArrayTest, DestroyAllFreesValuesAndFailedSetStaysConsistent) {
    VNR_SPARSE_ARRAY *sa = vnr_sparse_array_create();
    ASSERT_NE(nullptr, sa);
    // The values are heap blocks because destroy_all frees them along with the array.
    for (uint64_t i : {1u, 40u, 5000u}) ASSERT_EQ(1, vnr_sparse_array_set(sa, i, VNR_zalloc(8)));
    sim_fail_pool_allocs_after(0);
    int x = 0;
    // This index needs more levels than 5000 does, so the set must allocate and fails.
    EXPECT_EQ(0, vnr_sparse_array_set(sa, 1u << 20, &x));
    sim_fail_pool_allocs_after(-1);
    EXPECT_EQ(3u, vnr_sparse_array_count(sa));
    EXPECT_NE(nullptr, vnr_sparse_array_get(sa, 5000));
    vnr_sparse_array_destroy_all(sa);
}

}  // namespace
