// Core transports: the core's handles over application transports and the
// provider-side transport over the core's upcalls.

#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "internal/bio_core.h"
#include "internal/bio_local.h"
#include "internal/context.h"
#include "internal/context_parts.h"
#include "internal/provider.h"

#include <cstring>

using namespace vnrtest;

namespace {

class CoreTransportTest : public UnitTest {};

TEST_F(CoreTransportTest, HandlesHoldTheirOwnReference) {
    BIO *b = BIO_new(BIO_mem_method());
    ASSERT_NE(nullptr, b);
    VNR_CORE_BIO *cb = vnr_core_bio_new_from_bio(b);
    ASSERT_NE(nullptr, cb);
    // One reference belongs to the test and one to the handle.
    EXPECT_EQ(2, b->references.get());
    // This raises the handle's own count, not the transport's. The first free only undoes it, so
    // the transport stays at 2; the second ends the handle and gives back its single reference.
    EXPECT_EQ(1, vnr_core_bio_up_ref(cb));
    EXPECT_EQ(1, vnr_core_bio_free(cb));
    EXPECT_EQ(2, b->references.get());
    EXPECT_EQ(1, vnr_core_bio_free(cb));
    EXPECT_EQ(1, b->references.get());
    // The transport still works after its handle is gone.
    EXPECT_EQ(5, BIO_write(b, "alive", 5));
    BIO_free(b);
    EXPECT_EQ(1, vnr_core_bio_free(nullptr));

    VNR_CORE_BIO *m = vnr_core_bio_new_mem_buf("0123456789", 10);
    ASSERT_NE(nullptr, m);
    char buf[16];
    size_t got = 0;
    ASSERT_EQ(1, vnr_core_bio_read_ex(m, buf, sizeof buf, &got));
    // The read asks for 16 bytes and gets the 10 there are, which is a success and not an error.
    // The data has no terminator, hence memcmp. End of file is reported once the buffer is
    // drained.
    EXPECT_EQ(10u, got);
    EXPECT_EQ(0, std::memcmp("0123456789", buf, 10));
    EXPECT_EQ(1, vnr_core_bio_ctrl(m, BIO_CTRL_EOF, 0, nullptr));
    EXPECT_EQ(1, vnr_core_bio_free(m));
}

// The two readers leave the buffer alone and report different lengths, so the length alone tells
// which of them was called.
int first_read(void *, void *, size_t, size_t *n) {
    *n = 1;
    return 1;
}
int second_read(void *, void *, size_t, size_t *n) {
    *n = 2;
    return 1;
}
// The upcalls are plain function pointers and can't carry state, so they count in globals. A test
// must reset the counters it checks before it starts.
int up_refs = 0, frees = 0;
void *freed_handle = nullptr;
int count_up_ref(void *) {
    ++up_refs;
    return 1;
}
int count_free(void *h) {
    ++frees;
    freed_handle = h;
    return 1;
}

TEST_F(CoreTransportTest, ProviderSideTransport) {
    // The read id is listed twice on purpose, to pin down which entry is used. The entry with id 0
    // ends the table.
    const VNR_DISPATCH table[] = {
        {VNR_FUNC_BIO_READ_EX, reinterpret_cast<void (*)(void)>(first_read)},
        {VNR_FUNC_BIO_READ_EX, reinterpret_cast<void (*)(void)>(second_read)},
        {VNR_FUNC_BIO_UP_REF, reinterpret_cast<void (*)(void)>(count_up_ref)},
        {VNR_FUNC_BIO_FREE, reinterpret_cast<void (*)(void)>(count_free)},
        {0, nullptr},
    };
    VNR_LIB_CTX *ctx = VNR_LIB_CTX_new_from_dispatch(nullptr, table);
    ASSERT_NE(nullptr, ctx);
    // Only the address of this variable matters. It stands in for a core handle, and the stubs
    // never look behind the pointer.
    int token = 0;
    up_refs = frees = 0;
    BIO *b = BIO_new_from_core_transport(ctx, reinterpret_cast<VNR_CORE_BIO *>(&token));
    ASSERT_NE(nullptr, b);
    // Making the transport takes one reference through the upcall, and freeing it returns exactly
    // one, for the same handle.
    EXPECT_EQ(1, up_refs);
    EXPECT_STREQ("BIO to Core filter", b->method->name);
    EXPECT_EQ(0x0419, b->method->type);
    char buf[4];
    size_t n = 0;
    ASSERT_EQ(1, BIO_read_ex(b, buf, sizeof buf, &n));
    EXPECT_EQ(1u, n);  // the first read entry won
    EXPECT_EQ(-1, BIO_puts(b, "x"));  // no puts upcall
    BIO_free(b);
    EXPECT_EQ(1, frees);
    EXPECT_EQ(&token, freed_handle);
    VNR_LIB_CTX_free(ctx);

    // Without read and write upcalls no transport is made, and the up-ref
    // upcall is not called.
    const VNR_DISPATCH bare[] = {{VNR_FUNC_BIO_UP_REF, reinterpret_cast<void (*)(void)>(count_up_ref)}, {0, nullptr}};
    ctx = VNR_LIB_CTX_new_from_dispatch(nullptr, bare);
    ASSERT_NE(nullptr, ctx);
    up_refs = 0;
    EXPECT_EQ(nullptr, BIO_new_from_core_transport(ctx, reinterpret_cast<VNR_CORE_BIO *>(&token)));
    // A reference taken before the refusal would have no owner to release it, since the caller
    // gets null.
    EXPECT_EQ(0, up_refs);
    VNR_LIB_CTX_free(ctx);
}

}  // namespace
