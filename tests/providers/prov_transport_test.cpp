// The provider side of the core transport: the slots filled once from a
// core table, their empty results, and "BIO to Core filter" transports over
// a fake core and over the library's own core transports.

#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/context.h"
#include "dravik/provider.h"
#include "internal/bio_core.h"
#include "prov/bio.h"
#include "prov/provider_ctx.h"

#include <cstring>
#include <string>

using namespace vnrtest;

namespace {

struct FakeCore {
    int up_refs = 0, frees = 0, reads = 0;
    std::string written;
};
FakeCore *fake = nullptr;

int f_read(VNR_CORE_BIO *, void *data, size_t len, size_t *n) {
    ++fake->reads;
    size_t k = len < 3 ? len : 3;
    std::memcpy(data, "abc", k);
    *n = k;
    return 1;
}
int f_write(VNR_CORE_BIO *, const void *data, size_t len, size_t *n) {
    fake->written.append(static_cast<const char *>(data), len);
    *n = len;
    return 1;
}
int f_up_ref(VNR_CORE_BIO *) { return ++fake->up_refs; }
int f_free(VNR_CORE_BIO *) { return ++fake->frees; }
int f_other_read(VNR_CORE_BIO *, void *, size_t, size_t *) { return 42; }

#define FN(f) reinterpret_cast<void (*)(void)>(f)

class ProvTransportTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        fake = &core;
        ctx = vnr_prov_ctx_new();
        ASSERT_NE(nullptr, ctx);
        method = vnr_bio_prov_init_bio_method();
        ASSERT_NE(nullptr, method);
        vnr_prov_ctx_set0_core_bio_method(ctx, method);
    }
    void TearDown() override {
        BIO_METHOD_free(method);
        vnr_prov_ctx_free(ctx);
        UnitTest::TearDown();
    }
    FakeCore core;
    PROV_CTX *ctx = nullptr;
    BIO_METHOD *method = nullptr;
    int handle_dummy = 0;
    VNR_CORE_BIO *corebio = reinterpret_cast<VNR_CORE_BIO *>(&handle_dummy);
};

TEST_F(ProvTransportTest, EmptySlotsGiveTheirFailureResults) {
    EXPECT_EQ(nullptr, vnr_prov_bio_new_file("x", "r"));
    EXPECT_EQ(nullptr, vnr_prov_bio_new_membuf("x", 1));
    size_t n = 77;
    char buf[8];
    EXPECT_EQ(0, vnr_prov_bio_read_ex(corebio, buf, sizeof buf, &n));
    EXPECT_EQ(0, vnr_prov_bio_write_ex(corebio, buf, sizeof buf, &n));
    EXPECT_EQ(77u, n);
    EXPECT_EQ(0, vnr_prov_bio_up_ref(corebio));
    EXPECT_EQ(0, vnr_prov_bio_free(corebio));
    EXPECT_EQ(-1, vnr_prov_bio_printf(corebio, "%d", 1));
    EXPECT_EQ(-1, vnr_prov_bio_puts(corebio, "x"));
    EXPECT_EQ(-1, vnr_prov_bio_gets(corebio, buf, sizeof buf));
    EXPECT_EQ(-1L, vnr_prov_bio_ctrl(corebio, 1, 0, nullptr));
    // Without an up-reference function no transport can be made, and none
    // is left allocated (the sanitizer's leak check would see it).
    EXPECT_EQ(nullptr, vnr_bio_new_from_core_bio(ctx, corebio));
    EXPECT_EQ(nullptr, vnr_bio_new_from_core_bio(nullptr, corebio)) << "no method";
}

TEST_F(ProvTransportTest, AWrappingTransportForwardsToTheCore) {
    const VNR_DISPATCH table[] = {{40, nullptr}, {42, FN(f_read)}, {43, FN(f_write)}, {44, FN(f_up_ref)},
                                  {45, FN(f_free)}, {0, nullptr}};
    EXPECT_EQ(1, vnr_bio_prov_from_dispatch(table + 1));
    // A later table changes no filled slot.
    const VNR_DISPATCH later[] = {{42, FN(f_other_read)}, {0, nullptr}};
    EXPECT_EQ(1, vnr_bio_prov_from_dispatch(later));

    BIO *b = vnr_bio_new_from_core_bio(ctx, corebio);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1, core.up_refs);
    EXPECT_EQ(0x0419, BIO_get_method_type(b));
    EXPECT_STREQ("BIO to Core filter", BIO_get_method_name(b));
    char buf[8] = {};
    size_t n = 0;
    EXPECT_EQ(1, BIO_read_ex(b, buf, sizeof buf, &n));
    EXPECT_EQ(3u, n);
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ(1, BIO_write_ex(b, "hello", 5, &n));
    EXPECT_EQ("hello", core.written);
    // No gets, puts or control in the core: -1 from the method.
    EXPECT_EQ(-1, BIO_gets(b, buf, sizeof buf));
    EXPECT_EQ(-1, BIO_puts(b, "x"));
    EXPECT_EQ(-1L, BIO_ctrl(b, BIO_CTRL_PENDING, 0, nullptr));
    BIO_free(b);
    EXPECT_EQ(1, core.frees) << "destroying the transport drops its core reference once";
}

// Over the library's own core transports, as the base provider's start
// took them from the core dispatch table.
TEST_F(ProvTransportTest, OverTheCoreTransportsOfTheLibrary) {
    VNR_LIB_CTX *libctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, libctx);
    VNR_PROVIDER *base = VNR_PROVIDER_load(libctx, "base");
    ASSERT_NE(nullptr, base);
    auto *pctx = static_cast<PROV_CTX *>(VNR_PROVIDER_get_ctx(base));
    const char text[] = "first line\nsecond";
    VNR_CORE_BIO *cb = vnr_prov_bio_new_membuf(text, -1);
    ASSERT_NE(nullptr, cb);
    BIO *b = vnr_bio_new_from_core_bio(pctx, cb);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1, vnr_prov_bio_free(cb)) << "the transport holds its own reference";
    char line[32];
    EXPECT_EQ(11, BIO_gets(b, line, sizeof line));
    EXPECT_STREQ("first line\n", line);
    size_t n = 0;
    EXPECT_EQ(1, BIO_read_ex(b, line, sizeof line, &n));
    EXPECT_EQ(6u, n);
    BIO_free(b);  // the last reference: the memory transport goes too
    EXPECT_EQ(1, VNR_PROVIDER_unload(base));
    VNR_LIB_CTX_free(libctx);
}

}  // namespace
