// The codec helpers: the key manager functions found in a dispatch table,
// key data made through one (new, import, free on failure) and one DER
// object read from a core transport.

#include "unit_fixture.h"

#include "implementations/encode_decode/endecoder_common.h"
#include "internal/mem.h"

#include "dravik/context.h"
#include "dravik/provider.h"
#include "dravik/err.h"
#include "internal/dispatch.h"
#include "vectors.h"

#include <vector>

using namespace vnrtest;

namespace {

// Doubles as the expected record of a table row. The braces there fill the members in declaration
// order, so {1, 0, 1, nullptr} means one new, no free, one import and nothing freed; reordering
// the members would change every row.
struct counts {
    int news = 0, frees = 0, imports = 0;
    void *freed = nullptr;
};
// The stubs below are plain functions in a dispatch table and get no pointer to a test, so they
// reach the running test's counters through this global. SetUp must set it before any stub is
// called.
counts *seen = nullptr;
// Only its address matters: it stands for key data, and k_free records it without releasing
// anything.
int key_object = 0;

void *k_new(void *) {
    ++seen->news;
    return &key_object;
}
void *k_new_fails(void *) {
    ++seen->news;
    return nullptr;
}
void k_free(void *k) {
    ++seen->frees;
    seen->freed = k;
}
int k_import_ok(void *, int, const VNR_PARAM *) {
    ++seen->imports;
    return 1;
}
int k_import_fails(void *, int, const VNR_PARAM *) {
    ++seen->imports;
    return 0;
}
// 7 is a marker no other stub returns, so a call through a looked-up pointer proves that it is
// this function.
int k_export(void *, int, int (*)(const VNR_PARAM *, void *), void *) { return 7; }

class EndecoderCommonTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        seen = &c;
    }
    counts c;
};

TEST_F(EndecoderCommonTest, KeyDataThroughADispatchTable) {
    const VNR_DISPATCH full[] = {VNR_FN(KEYMGMT_NEW, k_new), VNR_FN(KEYMGMT_FREE, k_free),
                                 VNR_FN(KEYMGMT_IMPORT, k_import_ok), VNR_FN(KEYMGMT_EXPORT, k_export),
                                 {0, nullptr}};
    const VNR_DISPATCH no_free[] = {VNR_FN(KEYMGMT_NEW, k_new), VNR_FN(KEYMGMT_IMPORT, k_import_ok), {0, nullptr}};
    const VNR_DISPATCH bad_import[] = {VNR_FN(KEYMGMT_NEW, k_new), VNR_FN(KEYMGMT_FREE, k_free),
                                       VNR_FN(KEYMGMT_IMPORT, k_import_fails), {0, nullptr}};
    const VNR_DISPATCH no_key[] = {VNR_FN(KEYMGMT_NEW, k_new_fails), VNR_FN(KEYMGMT_FREE, k_free),
                                   VNR_FN(KEYMGMT_IMPORT, k_import_ok), {0, nullptr}};
    struct table_case {
        const char *what;
        const VNR_DISPATCH *fns;
        bool key;
        counts want;
    };
    const table_case cases[] = {
        {"new and import", full, true, {1, 0, 1, nullptr}},
        {"import without free: nothing called", no_free, false, {0, 0, 0, nullptr}},
        {"an import that fails frees the key once", bad_import, false, {1, 1, 1, &key_object}},
        {"new gives nothing: free called with it", no_key, false, {1, 1, 0, nullptr}},
    };
    for (const table_case &t : cases) {
        // Assigning in place keeps the address that seen points at, so the stubs go on counting
        // here with fresh zeros.
        c = counts{};
        void *k = vnr_prov_import_key(t.fns, nullptr, 0x87, nullptr);
        // When the import fails, the object k_new gave has already been freed, so null must come
        // back instead of it.
        EXPECT_EQ(t.key ? &key_object : nullptr, k) << t.what;
        EXPECT_EQ(t.want.news, c.news) << t.what;
        EXPECT_EQ(t.want.frees, c.frees) << t.what;
        EXPECT_EQ(t.want.imports, c.imports) << t.what;
        EXPECT_EQ(t.want.freed, c.freed) << t.what;
    }
    EXPECT_EQ(7, vnr_prov_get_keymgmt_export(full)(nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(nullptr, vnr_prov_get_keymgmt_export(no_free));
    EXPECT_EQ(nullptr, vnr_prov_get_keymgmt_free(nullptr));
    c = counts{};
    vnr_prov_free_key(no_free, &key_object);  // no free function: nothing
    vnr_prov_free_key(full, &key_object);
    // The count of 1 after both calls shows that the table without a free function added nothing.
    EXPECT_EQ(1, c.frees);
}

TEST_F(EndecoderCommonTest, ReadDerTakesOneCompleteObject) {
    VNR_LIB_CTX *libctx = VNR_LIB_CTX_new();
    VNR_PROVIDER *prov = VNR_PROVIDER_load(libctx, "default");
    ASSERT_NE(nullptr, prov);
    auto *provctx = static_cast<PROV_CTX *>(VNR_PROVIDER_get_ctx(prov));
    struct der_case {
        const char *hex;
        int ok;
        const char *want;  // what is handed out
    };
    // The first object is 30 06, a SEQUENCE of six content bytes: INTEGER 1 (02 01 01) and INTEGER
    // 127 (02 01 7f).
    const der_case cases[] = {
        {"300602010102017f", 1, "300602010102017f"},
        {"300602010102017f0500", 1, "300602010102017f"},                // the first object only
        {"3080020101020100" "0000", 1, "3080020101020100" "0000"},    // indefinite length
        {"", 0, nullptr},
        {"3006020101", 0, nullptr},                                     // truncated
        {"3080020101", 0, nullptr},                                     // no end of contents
    };
    for (const der_case &t : cases) {
        const vectors::bytes_t in = vectors::from_hex(t.hex);
        static const unsigned char none = 0;
        // An empty vector may have a null data pointer, so the empty case passes a real address
        // with length 0.
        VNR_CORE_BIO *cb = vnr_prov_bio_new_membuf(in.empty() ? &none : in.data(), int(in.size()));
        ASSERT_NE(nullptr, cb);
        unsigned char *data = nullptr;
        // A value no success could give: the failing rows check that both outputs were left
        // untouched.
        long len = -1;
        EXPECT_EQ(t.ok, vnr_read_der(provctx, cb, &data, &len)) << t.hex;
        if (t.ok) {
            EXPECT_EQ(vectors::from_hex(t.want), vectors::bytes_t(data, data + len)) << t.hex;
        } else {
            EXPECT_EQ(nullptr, data) << t.hex;
            EXPECT_EQ(-1, len) << t.hex;
        }
        // An object handed out belongs to the caller, so each round releases its own.
        VNR_free(data);
        vnr_prov_bio_free(cb);
        ERR_clear_queue();
    }
    VNR_PROVIDER_unload(prov);
    VNR_LIB_CTX_free(libctx);
}

}  // namespace
