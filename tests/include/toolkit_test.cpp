// The internal toolkit: byte-order loads and stores, constant-time masks and
// selections, owning handles, scope exit, lock and read-copy-update guards,
// the typed stack view and the text copies.

#include "test_helpers.h"

#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/handle.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"
#include "internal/stack_view.h"
#include "internal/threads.h"

#include <cstring>
#include <vector>

using namespace vnrtest;

namespace {

// Checks the toolkit's helpers against results worked out by hand or by the plain operators. The
// lock, stack and text tests run on this fixture, and the lock test also goes through opener to
// run code on a second task; the others need no set-up. The handle and read-copy-update tests
// watch calls through two global logs, g_freed and g_rcu_calls, which each test clears before use,
// so neither depends on the order of the tests.
class ToolkitTest : public UnitTest {};

TEST(Endian, LoadsAndStoresInBothOrders) {
    // The 0xEE in front would show up in a result if a load began one byte early.
    const unsigned char bytes[9] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const unsigned char *p = bytes + 1;  // unaligned on purpose
    EXPECT_EQ(0x0102u, vnr::load_be16(p));
    EXPECT_EQ(0x0201u, vnr::load_le16(p));
    EXPECT_EQ(0x01020304u, vnr::load_be32(p));
    EXPECT_EQ(0x04030201u, vnr::load_le32(p));
    EXPECT_EQ(0x0102030405060708ull, vnr::load_be64(p));
    EXPECT_EQ(0x0807060504030201ull, vnr::load_le64(p));

    unsigned char out[9] = {};
    vnr::store_be64(out + 1, 0x0102030405060708ull);
    EXPECT_EQ(0, std::memcmp(out + 1, p, 8));
    vnr::store_le64(out + 1, 0x0807060504030201ull);
    EXPECT_EQ(0, std::memcmp(out + 1, p, 8));
    // Two 4-byte stores build the same eight bytes: big-endian 0x01020304 writes 01 02 03 04,
    // little-endian 0x08070605 writes 05 06 07 08.
    vnr::store_be32(out + 1, 0x01020304u);
    vnr::store_le32(out + 5, 0x08070605u);
    EXPECT_EQ(0, std::memcmp(out + 1, p, 8));
    vnr::store_be16(out + 1, 0x0102u);
    vnr::store_le16(out + 3, 0x0403u);
    EXPECT_EQ(0, std::memcmp(out + 1, p, 4));
    // The byte before the destination is still zero, so none of the stores wrote ahead of its
    // pointer.
    EXPECT_EQ(0, out[0]);
}

TEST(Endian, Rotations) {
    EXPECT_EQ(0x23456781u, vnr::rotl(0x12345678u, 4));
    EXPECT_EQ(0x81234567u, vnr::rotr(0x12345678u, 4));
    // A turn by the full width gives the value back. A bare shift of a 32-bit value by 32 is
    // undefined in C++, so the helper has to reduce the count.
    EXPECT_EQ(0x12345678u, vnr::rotl(0x12345678u, 32));
    EXPECT_EQ(0x0000000000000003ull, vnr::rotl(0x8000000000000001ull, 1));
    // Bit 0 wraps round to the top while the old top bit moves down one: 0x8000000000000000 |
    // 0x4000000000000000.
    EXPECT_EQ(0xC000000000000000ull, vnr::rotr(0x8000000000000001ull, 1));
}

// Every pair of 8-bit values, and the edges of the wider types, against the
// plain comparisons.
template <class T>
void expect_masks(T a, T b) {
    // For uint8_t the ~ works on a promoted int and yields -1; the cast brings it back to 0xFF.
    // The unary + in the messages prints such a value as a number, not as a character.
    const T ones = static_cast<T>(~T(0));
    EXPECT_EQ(a == b ? ones : T(0), vnr::ct::mask_eq(a, b)) << +a << " " << +b;
    EXPECT_EQ(a < b ? ones : T(0), vnr::ct::mask_lt(a, b)) << +a << " " << +b;
    EXPECT_EQ(a >= b ? ones : T(0), vnr::ct::mask_ge(a, b)) << +a << " " << +b;
    EXPECT_EQ(a == 0 ? ones : T(0), vnr::ct::mask_zero(a)) << +a;
    EXPECT_EQ(a != 0 ? ones : T(0), vnr::ct::mask_nonzero(a)) << +a;
    EXPECT_EQ(a == b ? a : b, vnr::ct::select(vnr::ct::mask_eq(a, b), a, b));
}

TEST(ConstantTime, MasksMatchTheComparisons) {
    for (unsigned a = 0; a < 256; a++)
        for (unsigned b = 0; b < 256; b++) expect_masks<uint8_t>(uint8_t(a), uint8_t(b));
    const uint64_t edges[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000ull,
                              0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, ~0ull};
    for (uint64_t a : edges)
        for (uint64_t b : edges) {
            expect_masks<uint64_t>(a, b);
            // Narrowing folds some edges together, such as 0x100000000 to 0, which only repeats
            // pairs.
            expect_masks<uint32_t>(uint32_t(a), uint32_t(b));
            expect_masks<size_t>(size_t(a), size_t(b));
        }
    EXPECT_EQ(7, vnr::ct::select_int(~0u, 7, -1));
    EXPECT_EQ(-1, vnr::ct::select_int(0u, 7, -1));
}

TEST(ConstantTime, BytesCopiesAndLookups) {
    unsigned char a[33], b[33];
    for (int i = 0; i < 33; i++) a[i] = b[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(~0u, vnr::ct::mask_equal_bytes(a, b, sizeof a));
    // Zero bytes compare as equal, so a caller for whom an empty input is no match must check the
    // length itself.
    EXPECT_EQ(~0u, vnr::ct::mask_equal_bytes(a, b, 0));
    for (int i = 0; i < 33; i++) {
        // One bit differs in one byte at a time, first to last, and is flipped back afterwards; a
        // comparison that skipped a position would fail at that i.
        b[i] ^= 0x80;
        EXPECT_EQ(0u, vnr::ct::mask_equal_bytes(a, b, sizeof a)) << i;
        b[i] ^= 0x80;
    }

    unsigned char dst[5] = {1, 2, 3, 4, 5};
    const unsigned char src[5] = {9, 9, 9, 9, 9};
    vnr::ct::copy_if(0u, dst, src, 5);
    EXPECT_EQ(0, std::memcmp(dst, "\x01\x02\x03\x04\x05", 5));
    vnr::ct::copy_if(~0u, dst, src, 5);
    EXPECT_EQ(0, std::memcmp(dst, src, 5));

    const uint32_t table[] = {10, 20, 30, 40};
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(table[i], vnr::ct::lookup(table, 4, i));
    // An index one past the end yields 0 and not an element, so a caller can't tell it from a
    // stored 0.
    EXPECT_EQ(0u, vnr::ct::lookup(table, 4, 4));

    // Marking is a no-op without valgrind and must leave the bytes alone.
    vnr::ct::secret(a, sizeof a);
    // The marks must be lifted before the comparison below, since EXPECT_EQ branches on its result
    // and memcheck would report that.
    vnr::ct::declassify(a, sizeof a);
    EXPECT_EQ(~0u, vnr::ct::mask_equal_bytes(a, b, sizeof a));
    EXPECT_EQ(5, vnr::ct::declassify(5));
}

// The handles' free function: counts its calls, like an int-returning free.
std::vector<int *> g_freed;
// Records the pointer and releases nothing, which lets the handle test own plain local ints.
int counting_free(int *p) {
    g_freed.push_back(p);
    return 1;
}
using int_handle = vnr::handle<int, counting_free>;

// Stands in for a function that hands back an object through an out parameter and returns 1 for
// success.
int make_into(int **slot, int *value) {
    *slot = value;
    return 1;
}

TEST(Handle, FreesOnceAndOnlyWhatItOwns) {
    g_freed.clear();
    int x = 0, y = 0, z = 0;
    {
        int_handle empty;
        EXPECT_FALSE(empty);
        int_handle h(&x);
        EXPECT_TRUE(h);
        EXPECT_EQ(&x, h.get());
        int_handle moved(std::move(h));
        EXPECT_FALSE(h);
        h.reset(&y);   // h frees nothing (it was empty) and now owns y
        // release() gives z up without a free, so z can be handed to another handle below and
        // still be freed just once.
        int_handle kept(&z);
        EXPECT_EQ(&z, kept.release());
        moved = std::move(h);  // frees x, takes y
        EXPECT_EQ(std::vector<int *>{&x}, g_freed);
        ASSERT_EQ(1, make_into(moved.out(), &z));  // frees y, takes z
        EXPECT_EQ((std::vector<int *>{&x, &y}), g_freed);
    }
    // At the end of the scope only moved still owns something, z; empty, h and kept add no calls.
    EXPECT_EQ((std::vector<int *>{&x, &y, &z}), g_freed);
}

TEST(ScopeExit, RunsUnlessReleased) {
    int runs = 0;
    {
        vnr::scope_exit a([&] { runs++; });
        vnr::scope_exit b([&] { runs += 10; });
        // If release() failed to disarm b, runs would end at 11 instead of 1.
        b.release();
    }
    EXPECT_EQ(1, runs);
}

TEST_F(ToolkitTest, LockGuardsHoldTheLockForTheirScope) {
    VNR_LOCK *lock = CRYPTO_lock_create();
    ASSERT_NE(nullptr, lock);
    // Returns 1 if another task could take the lock, 0 if not, and -1 if the body never ran. A
    // successful attempt is released at once, so the probe leaves the lock as it found it.
    auto other_task_takes = [&] {
        int taken = -1;
        on_other_task(opener->area(), [&] {
            taken = vnr_exec_mutex_attempt(lock);
            if (taken) vnr_exec_mutex_release(lock);
        });
        return taken;
    };
    {
        vnr::read_lock guard(lock);
        EXPECT_TRUE(guard);
        // A read guard shuts the other task out of the mutex just as a write guard does.
        EXPECT_EQ(0, other_task_takes());
    }
    EXPECT_EQ(1, other_task_takes());
    {
        vnr::write_lock guard(lock);
        EXPECT_TRUE(guard);
        EXPECT_EQ(0, other_task_takes());
        guard.unlock();
        EXPECT_EQ(1, other_task_takes());
    }
    // The guard was unlocked early, and its end must leave the lock free as well.
    EXPECT_EQ(1, other_task_takes());
    vnr::write_lock none(nullptr);
    EXPECT_FALSE(none);
    CRYPTO_lock_destroy(lock);
}

// The read-copy-update guards: the begin call at construction, the end call
// once, at unlock() or at the end of the scope.
std::vector<std::pair<char, VNR_RCU_LOCK *>> g_rcu_calls;
void rcu_begin(VNR_RCU_LOCK *l) { g_rcu_calls.emplace_back('b', l); }
void rcu_end(VNR_RCU_LOCK *l) { g_rcu_calls.emplace_back('e', l); }

TEST(RcuGuard, EndsItsSectionOnce) {
    using guard = vnr::lock_detail::rcu_guard<rcu_begin, rcu_end>;
    // The address serves only as a label to compare; the recorders never look behind it.
    auto *a = reinterpret_cast<VNR_RCU_LOCK *>(&g_rcu_calls);
    g_rcu_calls.clear();
    {
        guard g(a);
        EXPECT_EQ(1u, g_rcu_calls.size());
    }
    {
        guard g(a);
        g.unlock();
        // Two calls from the first scope and two from this one; the log still holds four after the
        // scope ends, so the destructor adds no second end call.
        EXPECT_EQ(4u, g_rcu_calls.size());
    }
    using call = std::pair<char, VNR_RCU_LOCK *>;
    EXPECT_EQ((std::vector<call>{{'b', a}, {'e', a}, {'b', a}, {'e', a}}), g_rcu_calls);
}

TEST_F(ToolkitTest, StackViewIteratesTypedElements) {
    int values[3] = {1, 2, 3};
    VELNOR_SK *sk = VELNOR_sk_create_empty();
    ASSERT_NE(nullptr, sk);
    vnr::stack_view<int> view(sk);
    EXPECT_TRUE(view.empty());
    for (int &v : values) ASSERT_TRUE(view.push(&v));
    int sum = 0;
    for (int *v : view) sum += *v;
    EXPECT_EQ(6, sum);
    EXPECT_EQ(3, view.size());
    // The stack keeps the addresses that were pushed, so values must outlive its use.
    EXPECT_EQ(&values[1], view[1]);
    // An index equal to the size gives null.
    EXPECT_EQ(nullptr, view[3]);

    const VELNOR_SK *csk = sk;
    vnr::stack_view<const int> cview(csk);
    EXPECT_EQ(&values[2], cview[2]);

    // A view over no stack reads as empty and refuses a push by returning false.
    vnr::stack_view<int> none(nullptr);
    EXPECT_EQ(0, none.size());
    EXPECT_EQ(none.begin(), none.end());
    EXPECT_FALSE(none.push(&values[0]));
    VELNOR_sk_destroy(sk);
}

TEST_F(ToolkitTest, TextCopies) {
    char *a = VNR_strdup("transport");
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("transport", a);
    char *b = VNR_strndup("host:443", 4);
    ASSERT_NE(nullptr, b);
    EXPECT_STREQ("host", b);
    // The limit is an upper bound: copying stops at the end of "ab", though 10 characters were
    // allowed.
    char *c = VNR_strndup("ab", 10);
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ("ab", c);
    EXPECT_EQ(nullptr, VNR_strdup(nullptr));
    VNR_free(a);
    VNR_free(b);
    VNR_free(c);
}

}  // namespace
