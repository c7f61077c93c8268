// The generic stack: growth, insertion and removal, the sorted flag and the
// three searches on sorted and unsorted stacks, copies and their failures.

#include "unit_fixture.h"

#include "dravik/stack.h"
#include "internal/err.h"
#include "internal/stack.h"

#include <cstdint>
#include <vector>

using namespace vnrtest;

namespace {

// Exercises a pointer stack through its public calls, and reads its capacity, elements and compare
// fields directly where a growth or copying rule can't be seen otherwise. Most tests build a stack
// with make(), act on it, compare the result of contents() with a literal list and destroy the
// stack. Elements are integers cast to pointers, so nothing they "point" to is ever read. Tests
// that expect an error clear the queue first, because they look at its oldest entry.
constexpr uint32_t kNullParameter = (15u << 23) | 0xC0102u;
constexpr uint32_t kInvalidArgument = (15u << 23) | 0x80106u;

// Elements are small integers stored as pointers; compared by value.
const void *E(uintptr_t v) { return reinterpret_cast<const void *>(v); }
// A null element reads back as 0, which is how it shows up in the lists contents() returns.
uintptr_t V(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// The arguments are addresses of slots, not the elements, hence the extra dereference. The values
// are compared rather than subtracted because a uintptr_t difference may not fit the int result.
int by_value(const void *a, const void *b) {
    uintptr_t x = V(*static_cast<const void *const *>(a)), y = V(*static_cast<const void *const *>(b));
    return x < y ? -1 : x > y ? 1 : 0;
}
int by_value_reversed(const void *a, const void *b) { return by_value(b, a); }

class StackTest : public UnitTest {
protected:
    // Appends one at a time, so the capacity follows the growth steps: three or four values give 4
    // slots, ten give 14. The order is kept as given, and the caller must destroy the stack.
    VELNOR_SK *make(std::initializer_list<uintptr_t> values, VELNOR_sk_compare_fn cmp = by_value) {
        VELNOR_SK *st = VELNOR_sk_create(cmp);
        for (uintptr_t v : values) VELNOR_sk_append(st, E(v));
        return st;
    }
    std::vector<uintptr_t> contents(const VELNOR_SK *st) {
        std::vector<uintptr_t> out;
        for (int i = 0; i < VELNOR_sk_count(st); ++i) out.push_back(V(VELNOR_sk_get(st, i)));
        return out;
    }
};

// Each step is capacity * 8 / 5 rounded down: 4 gives 6 (6.4), 6 gives 9 (9.6), 56 gives 89
// (89.6). The 90th append finds 89 slots full and brings the last step, 142.
TEST_F(StackTest, GrowsByEightFifthsFromFourSlots) {
    VELNOR_SK *st = VELNOR_sk_create_empty();
    EXPECT_EQ(nullptr, st->elements);
    std::vector<int> seen;
    for (int i = 1; i <= 90; ++i) {
        ASSERT_EQ(i, VELNOR_sk_append(st, E(i)));
        if (seen.empty() || seen.back() != st->capacity) seen.push_back(st->capacity);
    }
    EXPECT_EQ((std::vector<int>{4, 6, 9, 14, 22, 35, 56, 89, 142}), seen);
    VELNOR_sk_destroy(st);
}

TEST_F(StackTest, ExactReservationCanShrink) {
    VELNOR_SK *st = make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(14, st->capacity);
    // Reserving room for 0 more sets the capacity to exactly the count, so 14 drops to 10. A
    // negative request acts like 0.
    EXPECT_EQ(1, VELNOR_sk_reserve(st, 0));
    EXPECT_EQ(10, st->capacity);
    EXPECT_EQ(1, VELNOR_sk_reserve(st, -5));
    EXPECT_EQ(10, st->capacity);
    VELNOR_sk_destroy(st);

    VELNOR_SK *r = VELNOR_sk_create_reserved(by_value, 2);
    // A reservation below four slots is raised to 4, while 7 is taken exactly, not rounded to a
    // growth step.
    EXPECT_EQ(4, r->capacity);
    VELNOR_sk_destroy(r);
    r = VELNOR_sk_create_reserved(by_value, 7);
    EXPECT_EQ(7, r->capacity);
    VELNOR_sk_destroy(r);

    ERR_clear_queue();
    EXPECT_EQ(0, VELNOR_sk_reserve(nullptr, 1));
    EXPECT_EQ(kNullParameter, ERR_take_oldest_code());
    VELNOR_SK *big = VELNOR_sk_create_empty();
    EXPECT_EQ(0, VELNOR_sk_reserve(big, VNR_SK_MAX + 1));
    const char *func = nullptr;
    // Peeking leaves the entry queued, so the queue is cleared afterwards. This error names the
    // inner sk_reserve, not the public function called.
    EXPECT_EQ((15u << 23) | 114u, ERR_peek_oldest_code_function(&func));
    EXPECT_STREQ("sk_reserve", func);
    ERR_clear_queue();
    VELNOR_sk_destroy(big);
}

TEST_F(StackTest, InsertOutsideTheRangeAppends) {
    VELNOR_SK *st = make({1, 2, 3});
    EXPECT_EQ(4, VELNOR_sk_insert(st, E(7), -1));
    EXPECT_EQ(5, VELNOR_sk_insert(st, E(8), 10));
    // Only this index lies inside the stack: {1,2,3,7,8} becomes {1,9,2,3,7,8}. Each insertion
    // returns the new count.
    EXPECT_EQ(6, VELNOR_sk_insert(st, E(9), 1));
    EXPECT_EQ(7, VELNOR_sk_prepend(st, E(0)));
    EXPECT_EQ((std::vector<uintptr_t>{0, 1, 9, 2, 3, 7, 8}), contents(st));
    VELNOR_sk_destroy(st);

    ERR_clear_queue();
    EXPECT_EQ(0, VELNOR_sk_insert(nullptr, E(1), 0));
    const char *func = nullptr;
    EXPECT_EQ(kNullParameter, ERR_peek_oldest_code_function(&func));
    EXPECT_STREQ("VELNOR_sk_insert", func);
    ERR_clear_queue();
    // Unlike insert, append on a null stack fails without queuing an error.
    EXPECT_EQ(0, VELNOR_sk_append(nullptr, E(1)));
    EXPECT_EQ(0u, ERR_take_oldest_code());
}

TEST_F(StackTest, AccessorsAndTheirBounds) {
    VELNOR_SK *st = make({1, 2, 3});
    EXPECT_EQ(-1, VELNOR_sk_count(nullptr));
    EXPECT_EQ(nullptr, VELNOR_sk_get(st, -1));
    EXPECT_EQ(nullptr, VELNOR_sk_get(st, 3));
    EXPECT_EQ(nullptr, VELNOR_sk_get(nullptr, 0));

    ERR_clear_queue();
    // Index 3 equals the count, so it is already out of range: set replaces elements and never
    // extends the stack. The rejected index travels as the error's data text.
    EXPECT_EQ(nullptr, VELNOR_sk_set(st, 3, E(4)));
    const char *file = nullptr, *func = nullptr, *data = nullptr;
    int line = 0, flags = 0;
    EXPECT_EQ(kInvalidArgument, ERR_take_oldest_code_all(&file, &line, &func, &data, &flags));
    EXPECT_STREQ("crypto/stack/stack", file);
    EXPECT_STREQ("VELNOR_sk_set", func);
    EXPECT_STREQ("i=3", data);
    EXPECT_EQ(nullptr, VELNOR_sk_set(nullptr, 0, E(4)));
    EXPECT_EQ(kNullParameter, ERR_take_oldest_code_all(&file, &line, &func, &data, &flags));
    EXPECT_STREQ("VELNOR_sk_set", func);

    VELNOR_sk_qsort(st);
    EXPECT_EQ(1, VELNOR_sk_sorted(st));
    // Set returns the element just stored, not the one replaced, and drops the sorted flag because
    // the new value may break the order.
    EXPECT_EQ(E(9), VELNOR_sk_set(st, 0, E(9)));
    EXPECT_EQ(0, VELNOR_sk_sorted(st));
    EXPECT_EQ(1, VELNOR_sk_sorted(nullptr));

    // Clearing keeps the slot array, so elements[0] can still be read, and it is nulled.
    VELNOR_sk_clear(st);
    EXPECT_EQ(0, VELNOR_sk_count(st));
    EXPECT_EQ(4, st->capacity);
    EXPECT_EQ(nullptr, st->elements[0]);
    VELNOR_sk_destroy(st);
}

TEST_F(StackTest, RemovalsKeepOrderAndTheSortedFlag) {
    VELNOR_SK *st = make({5, 1, 4, 2, 3});
    VELNOR_sk_qsort(st);
    // From {1,2,3,4,5} this takes 3, then 5 and 1 go from the ends, leaving {2,4}. Removal can't
    // disorder a sorted stack, so the flag stays set.
    EXPECT_EQ(E(3), VELNOR_sk_remove_at(st, 2));
    EXPECT_EQ(E(5), VELNOR_sk_take_last(st));
    EXPECT_EQ(E(1), VELNOR_sk_take_first(st));
    EXPECT_EQ(nullptr, VELNOR_sk_remove_item(st, E(9)));
    EXPECT_EQ((std::vector<uintptr_t>{2, 4}), contents(st));
    EXPECT_EQ(1, VELNOR_sk_sorted(st));
    EXPECT_EQ(E(4), VELNOR_sk_remove_item(st, E(4)));
    // Only {2} is left, so index 1 is just past the end.
    EXPECT_EQ(nullptr, VELNOR_sk_remove_at(st, 1));
    EXPECT_EQ(E(2), VELNOR_sk_take_first(st));
    EXPECT_EQ(nullptr, VELNOR_sk_take_first(st));
    EXPECT_EQ(nullptr, VELNOR_sk_take_last(nullptr));
    VELNOR_sk_destroy(st);
}

TEST_F(StackTest, SortedSearchesFindFirstAllAndNearest) {
    VELNOR_SK *st = make({5, 2, 1, 2, 2});
    VELNOR_sk_qsort(st);
    EXPECT_EQ((std::vector<uintptr_t>{1, 2, 2, 2, 5}), contents(st));
    // The odd starting value proves that the call writes n: a hit stores the number of matches, a
    // miss stores 0.
    int n = -7;
    EXPECT_EQ(1, VELNOR_sk_index_of_all(st, E(2), &n));
    EXPECT_EQ(3, n);
    EXPECT_EQ(1, VELNOR_sk_index_of(st, E(2)));
    EXPECT_EQ(-1, VELNOR_sk_index_of(st, E(3)));
    // The binary search probes index 2, then 4, then 3.
    EXPECT_EQ(3, VELNOR_sk_index_of_nearest(st, E(3)));
    // For 6 the search probes index 2, then 4, and ends there, so even a value above all the
    // elements yields a valid index.
    EXPECT_EQ(4, VELNOR_sk_index_of_nearest(st, E(6)));
    n = -7;
    EXPECT_EQ(-1, VELNOR_sk_index_of_all(st, E(3), &n));
    EXPECT_EQ(0, n);
    VELNOR_sk_destroy(st);
}

TEST_F(StackTest, UnsortedSearchScansInIndexOrder) {
    VELNOR_SK *st = make({7, 3, 9, 3, 3});
    EXPECT_EQ(0, VELNOR_sk_sorted(st));
    EXPECT_EQ(1, VELNOR_sk_index_of(st, E(3)));
    int n = 0;
    EXPECT_EQ(1, VELNOR_sk_index_of_all(st, E(3), &n));
    EXPECT_EQ(3, n);
    EXPECT_EQ(-1, VELNOR_sk_index_of(st, E(4)));
    // Searching does not sort.
    EXPECT_EQ((std::vector<uintptr_t>{7, 3, 9, 3, 3}), contents(st));
    // A NULL element is never compared.
    n = 42;
    // With a compare function a null search returns before n is written, so 42 survives; an
    // ordinary miss would store 0.
    EXPECT_EQ(-1, VELNOR_sk_index_of_all(st, nullptr, &n));
    EXPECT_EQ(42, n);
    VELNOR_sk_destroy(st);
}

TEST_F(StackTest, WithoutCompareSearchesMatchPointers) {
    VELNOR_SK *st = VELNOR_sk_create_empty();
    VELNOR_sk_append(st, E(4));
    VELNOR_sk_append(st, nullptr);
    VELNOR_sk_append(st, E(4));
    int n = 0;
    // E(4) is present twice, yet n is 1: matching by pointer stops at the first hit. Null is an
    // ordinary value here and is found at index 1.
    EXPECT_EQ(0, VELNOR_sk_index_of_all(st, E(4), &n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(1, VELNOR_sk_index_of(st, nullptr));
    EXPECT_EQ(-1, VELNOR_sk_index_of_all(st, E(5), &n));
    EXPECT_EQ(0, n);
    // No compare function: sorting does nothing.
    VELNOR_sk_qsort(st);
    EXPECT_EQ(0, VELNOR_sk_sorted(st));
    EXPECT_EQ(-1, VELNOR_sk_index_of(nullptr, E(4)));
    VELNOR_sk_destroy(st);
}

TEST_F(StackTest, ChangingTheCompareFunctionClearsTheSortedFlag) {
    VELNOR_SK *st = make({3, 1, 2});
    VELNOR_sk_qsort(st);
    // The call returns the previous function. Setting the same one again keeps the sorted flag;
    // only a different one clears it.
    EXPECT_EQ(by_value, VELNOR_sk_set_compare(st, by_value));
    EXPECT_EQ(1, VELNOR_sk_sorted(st));
    EXPECT_EQ(by_value, VELNOR_sk_set_compare(st, by_value_reversed));
    EXPECT_EQ(0, VELNOR_sk_sorted(st));
    VELNOR_sk_qsort(st);
    EXPECT_EQ((std::vector<uintptr_t>{3, 2, 1}), contents(st));
    VELNOR_sk_destroy(st);
}

TEST_F(StackTest, SortHandlesLargeAndDuplicateHeavyInput) {
    VELNOR_SK *st = VELNOR_sk_create(by_value);
    uint32_t x = 12345;
    for (int i = 0; i < 1000; ++i) {
        // A fixed seed makes the input the same on every run, and the unsigned product wraps
        // harmlessly. The upper bits are used because the low bits of such a generator repeat
        // quickly. A thousand values in 0..49 guarantee many duplicates, and any 0 is a null
        // element.
        x = x * 1103515245u + 12345u;
        VELNOR_sk_append(st, E((x >> 16) % 50));
    }
    VELNOR_sk_qsort(st);
    std::vector<uintptr_t> c = contents(st);
    ASSERT_EQ(1000u, c.size());
    for (size_t i = 1; i < c.size(); ++i) ASSERT_LE(c[i - 1], c[i]);
    VELNOR_sk_destroy(st);
}

// Copy functions for the deep copy; the fixture counts their calls.
int g_copies = 0;
// Records the order of the frees, so it must be emptied before each check.
std::vector<uintptr_t> g_freed;
// Adding 100 tells a copy from its source; 13 stands for an element whose copy fails.
void *copy_value(const void *e) {
    ++g_copies;
    return V(e) == 13 ? nullptr : const_cast<void *>(E(V(e) + 100));
}
void free_value(void *e) { g_freed.push_back(V(e)); }

TEST_F(StackTest, CopiesAreShallowOrDeep) {
    VELNOR_SK *st = VELNOR_sk_create(by_value);
    VELNOR_sk_append(st, E(1));
    VELNOR_sk_append(st, nullptr);
    VELNOR_sk_append(st, E(2));
    VELNOR_SK *c = VELNOR_sk_copy(st);
    EXPECT_EQ(contents(st), contents(c));
    EXPECT_EQ(st->capacity, c->capacity);
    // Even a shallow copy has its own slot array, so each stack is destroyed separately.
    EXPECT_NE(st->elements, c->elements);
    VELNOR_sk_destroy(c);

    g_copies = 0;
    VELNOR_SK *d = VELNOR_sk_copy_deep(st, copy_value, free_value);
    // Three elements but two calls: the null one is carried over without calling copy_value, and
    // the free below skips it too.
    EXPECT_EQ(2, g_copies);
    EXPECT_EQ((std::vector<uintptr_t>{101, 0, 102}), contents(d));
    EXPECT_EQ(4, d->capacity);
    g_freed.clear();
    VELNOR_sk_destroy_all(d, free_value);
    EXPECT_EQ((std::vector<uintptr_t>{101, 102}), g_freed);

    // A failed copy frees the copies already made, newest first.
    VELNOR_sk_append(st, E(3));
    // The source is now {1, null, 2, 3, 13}, so the failure comes last, after three copies were
    // made. The source itself is untouched and still has to be destroyed.
    VELNOR_sk_append(st, E(13));
    g_freed.clear();
    EXPECT_EQ(nullptr, VELNOR_sk_copy_deep(st, copy_value, free_value));
    EXPECT_EQ((std::vector<uintptr_t>{103, 102, 101}), g_freed);
    VELNOR_sk_destroy(st);

    // Copying a null stack gives a new empty stack, not null, which the caller must destroy.
    VELNOR_SK *e = VELNOR_sk_copy(nullptr);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, e->capacity);
    EXPECT_EQ(nullptr, e->compare);
    VELNOR_sk_destroy(e);
}

TEST_F(StackTest, AllocationFailureLeavesTheStackAsItWas) {
    // Four elements fill all four slots, so the next append has to allocate; with three it would
    // fit and the failure would not be reached.
    VELNOR_SK *st = make({1, 2, 3, 4});
    sim_fail_pool_allocs_after(0);
    EXPECT_EQ(0, VELNOR_sk_append(st, E(5)));
    sim_fail_pool_allocs_after(-1);
    EXPECT_EQ((std::vector<uintptr_t>{1, 2, 3, 4}), contents(st));
    EXPECT_EQ(4, st->capacity);
    ERR_clear_queue();
    VELNOR_sk_destroy(st);
}

}  // namespace
