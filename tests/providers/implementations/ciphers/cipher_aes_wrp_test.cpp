// The default provider's AES key-wrap ciphers: the RFC and Wycheproof
// vectors, the inverse forms, size queries and the output-size check.

#include "cipher_test_util.h"

#include "prov/proverr.h"
#include "tables/ciphers.h"

namespace {

using namespace vnrtest::ciphers;
namespace vec = vnrtest::vectors;

// Drives the AES key-wrap ciphers straight through their dispatch tables. Each test picks a table
// with wrap_table, sets a key-encrypting key by init, then passes the whole message in a single
// update, mostly through wrap_once, since a wrap is computed over its full input. Results are
// compared with published vectors or with a second context. Where an input or buffer is refused,
// the test usually takes the reason from the error queue straight afterwards, so that the next
// check starts from its own error.
struct AesWrap : vnrtest::QueueCheckedTest {};

// Any length other than 16 or 24 selects the 256-bit column, so an odd key length is not noticed
// here.
const VNR_DISPATCH *wrap_table(size_t keylen, bool pad, bool inv) {
    const int k = keylen == 16 ? 0 : keylen == 24 ? 1 : 2;
    static const VNR_DISPATCH *const tables[4][3] = {
        {vnr_aes_128_wrap_functions, vnr_aes_192_wrap_functions, vnr_aes_256_wrap_functions},
        {vnr_aes_128_wrappad_functions, vnr_aes_192_wrappad_functions, vnr_aes_256_wrappad_functions},
        {vnr_aes_128_wrapinv_functions, vnr_aes_192_wrapinv_functions, vnr_aes_256_wrapinv_functions},
        {vnr_aes_128_wrappadinv_functions, vnr_aes_192_wrappadinv_functions, vnr_aes_256_wrappadinv_functions},
    };
    // Rows go by inverse form first, then padding: a 24-byte key with pad and without inv gives
    // tables[1][1], the 192-bit padded wrap.
    return tables[(inv ? 2 : 0) + (pad ? 1 : 0)][k];
}

// One update of the whole input; false on failure.
bool wrap_once(Ctx &c, const bytes &in, bytes &out, size_t outsize) {
    // The buffer is refilled before the input is read, so in and out must be different objects.
    // After a failure out keeps its full outsize length.
    out.assign(outsize, 0xEE);
    size_t n = 0;
    if (!c.f().update(c.get(), out.data(), &n, out.size(), in.data(), in.size())) return false;
    out.resize(n);
    return true;
}

// Checks both directions with separate contexts: data must wrap to exactly wrapped, and wrapped
// must open to exactly data.
void check_vector(const bytes &kek, const bytes &data, const bytes &wrapped, bool pad) {
    Ctx e(wrap_table(kek.size(), pad, false)), d(wrap_table(kek.size(), pad, false));
    bytes out;
    ASSERT_TRUE(e.init(true, kek, {}));
    // Sixteen spare bytes cover the worst case, a padded wrap, which adds at most 15: 8 for the
    // integrity block and up to 7 of padding.
    ASSERT_TRUE(wrap_once(e, data, out, data.size() + 16));
    EXPECT_EQ(wrapped, out);
    ASSERT_TRUE(d.init(false, kek, {}));
    ASSERT_TRUE(wrap_once(d, wrapped, out, wrapped.size()));
    EXPECT_EQ(data, out);
}

TEST_F(AesWrap, Rfc3394AndRfc5649) {
    // In these records "Key" is the data being wrapped and "KEK" the key that wraps it, hence the
    // swapped order in the call.
    vec::run_botan("botan/keywrap/rfc3394.vec", {.keys = {{"Key"}, {"KEK"}, {"Output"}}},
                   [](const vec::botan_record &r) { check_vector(r.bytes("KEK"), r.bytes("Key"), r.bytes("Output"), false); });
    // RFC 5649 section 6, a 192-bit KEK.
    const bytes kek = hex("5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8");
    // 20 bytes are padded to 24 and gain 8, giving 32.
    check_vector(kek, hex("c37b7e6492584340bed12207808941155068f738"),
                 hex("138bdeaa9b8fa7fc61f97742e72248ee5ae6ae5360d1ae6a5f54f373fa543b6a"), true);
    // 7 bytes pad to 8, and the result is a single 16-byte AES block.
    check_vector(kek, hex("466f7250617369"), hex("afbeb0f07dfbf5419200f2ccb50bb24f"), true);
}

// The unwrap runs first for each case and is judged by the expected result. Cases marked neither
// valid nor invalid are run but not judged.
void check_wycheproof(const vec::wycheproof_case &c, bool pad) {
    const bytes key = c.bytes("key"), msg = c.bytes("msg"), ct = c.bytes("ct");
    Ctx d(wrap_table(key.size(), pad, false));
    ASSERT_TRUE(d.init(false, key, {}));
    bytes out;
    const bool ok = wrap_once(d, ct, out, ct.size() + 8);
    if (c.result() == vec::expected::valid) {
        ASSERT_TRUE(ok);
        EXPECT_EQ(msg, out);
    } else if (c.result() == vec::expected::invalid) {
        if (ct.empty() && msg.empty()) {
            // An update of nothing does nothing (and succeeds); the core
            // refuses to wrap an empty key.
        } else if (ct.empty()) {
            // A key of a size that cannot be wrapped.
            Ctx e(wrap_table(key.size(), pad, false));
            ASSERT_TRUE(e.init(true, key, {}));
            EXPECT_FALSE(wrap_once(e, msg, out, msg.size() + 16));
        } else {
            EXPECT_FALSE(ok);
        }
    }
    // Refused operations above can leave errors that no assertion takes, so they are dropped
    // before the next case.
    ERR_clear_queue();
}

TEST_F(AesWrap, Wycheproof) {
    vec::run_wycheproof("wycheproof/aes_wrap_test.json", {.algorithm = "AES-WRAP"},
                        [](const vec::wycheproof_case &c) { check_wycheproof(c, false); });
    vec::run_wycheproof("wycheproof/aes_kwp_test.json", {.algorithm = "AES-KWP"},
                        [](const vec::wycheproof_case &c) { check_wycheproof(c, true); });
}

TEST_F(AesWrap, InverseFormsRoundTrip) {
    // 24 bytes is a multiple of 8, so the same data suits both the plain and the padded form.
    const bytes kek(32, 0x42), data(24, 0x17);
    for (bool pad : {false, true}) {
        Ctx e(wrap_table(32, pad, true)), d(wrap_table(32, pad, true)), normal(wrap_table(32, pad, false));
        bytes w, back, w2;
        ASSERT_TRUE(e.init(true, kek, {}));
        ASSERT_TRUE(wrap_once(e, data, w, 48));
        ASSERT_TRUE(d.init(false, kek, {}));
        ASSERT_TRUE(wrap_once(d, w, back, w.size()));
        EXPECT_EQ(data, back);
        // A round trip alone would also pass if the inverse tables were the ordinary ones;
        // comparing with the normal form tells them apart.
        ASSERT_TRUE(normal.init(true, kek, {}));
        ASSERT_TRUE(wrap_once(normal, data, w2, 48));
        EXPECT_NE(w, w2);  // the roles of the AES functions exchanged
    }
}

TEST_F(AesWrap, LengthsAndSizeQueries) {
    const bytes kek(16, 5);
    Ctx d(wrap_table(16, false, false)), dp(wrap_table(16, true, false));
    ASSERT_TRUE(d.init(false, kek, {}));
    ASSERT_TRUE(dp.init(false, kek, {}));
    bytes out;
    EXPECT_FALSE(wrap_once(dp, bytes(15, 1), out, 64));
    EXPECT_EQ(PROV_R_INVALID_INPUT_LENGTH, take_prov_reason());
    // 20 is not a multiple of 8, and the 64-byte buffer is ample, so only the input length can be
    // at fault.
    EXPECT_FALSE(wrap_once(d, bytes(20, 1), out, 64));
    EXPECT_EQ(PROV_R_INVALID_INPUT_LENGTH, take_prov_reason());
    // Size queries: no output buffer.
    Ctx e(wrap_table(16, false, false)), ep(wrap_table(16, true, false));
    ASSERT_TRUE(e.init(true, kek, {}));
    ASSERT_TRUE(ep.init(true, kek, {}));
    const bytes twenty(20, 1), twentyfour(24, 1);
    size_t n = 0;
    ASSERT_TRUE(ep.f().update(ep.get(), nullptr, &n, 0, twenty.data(), 20));
    EXPECT_EQ(32u, n);
    // Without padding the bad length is refused even when only the size is asked for.
    EXPECT_FALSE(e.f().update(e.get(), nullptr, &n, 0, twenty.data(), 20));
    EXPECT_EQ(PROV_R_INVALID_INPUT_LENGTH, take_prov_reason());
    ASSERT_TRUE(e.f().update(e.get(), nullptr, &n, 0, twentyfour.data(), 24));
    EXPECT_EQ(32u, n);
    ASSERT_TRUE(d.f().update(d.get(), nullptr, &n, 0, twentyfour.data(), 24));
    EXPECT_EQ(16u, n);
    // Nothing in, nothing out; the final call writes nothing.
    ASSERT_TRUE(e.f().update(e.get(), out.data(), &n, 0, twenty.data(), 0));
    EXPECT_EQ(0u, n);
    ASSERT_TRUE(e.f().final(e.get(), nullptr, &n, 0));
    EXPECT_EQ(0u, n);
}

// A wrap writes more than it reads: an output buffer the size of the
// input is refused before anything is written.
TEST_F(AesWrap, OutputSizeIsTheResultLength) {
    const bytes kek(16, 6);
    struct Case {
        bool pad, enc;
        // The smallest output size that must be accepted; 17 padded bytes become 24 + 8 = 32.
        size_t inl, enough;
    } cases[] = {
        {false, true, 24, 32},   // wrap: 8 more
        {true, true, 17, 32},    // wrap with padding: up to 15 more
        {true, true, 1, 16},
        {false, false, 32, 24},  // unwrap: 8 fewer
        {true, false, 32, 24},   // unwrap with padding: at most 8 fewer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "pad " << c.pad << " enc " << c.enc << " in " << c.inl);
        Ctx ctx(wrap_table(16, c.pad, false));
        ASSERT_TRUE(ctx.init(c.enc, kek, {}));
        bytes in(c.inl, 0x21);
        if (!c.enc) {
            // Something that unwraps: the wrap of c.inl - 8 bytes.
            Ctx w(wrap_table(16, c.pad, false));
            ASSERT_TRUE(w.init(true, kek, {}));
            // 24 bytes wrap to exactly 32 in either mode, so the input length still matches the
            // case.
            bytes plain(c.inl - 8, 0x21);
            ASSERT_TRUE(wrap_once(w, plain, in, c.inl));
            ASSERT_EQ(c.inl, in.size());
        }
        bytes out(c.enough + 16, 0xEE);
        size_t n = 0;
        // One byte too few is declared while the real buffer is larger, so a stray write would
        // show in the fill. The same context must then succeed with enough space.
        EXPECT_FALSE(ctx.f().update(ctx.get(), out.data(), &n, c.enough - 1, in.data(), in.size()));
        EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, take_prov_reason());
        EXPECT_EQ(bytes(out.size(), 0xEE), out);
        ASSERT_TRUE(ctx.f().update(ctx.get(), out.data(), &n, c.enough, in.data(), in.size()));
        EXPECT_LE(n, c.enough);
        for (size_t i = c.enough; i < out.size(); ++i) ASSERT_EQ(0xEE, out[i]);
    }
}

TEST_F(AesWrap, KeyLengthParameterAndDuplicate) {
    Ctx c(wrap_table(24, false, false));
    size_t len = 24;
    VNR_PARAM ok[] = {VNR_PARAM_make_size_t("keylen", &len), VNR_PARAM_make_end()};
    EXPECT_TRUE(c.f().set_ctx_params(c.get(), ok));
    size_t bad = 16;
    VNR_PARAM no[] = {VNR_PARAM_make_size_t("keylen", &bad), VNR_PARAM_make_end()};
    EXPECT_FALSE(c.f().set_ctx_params(c.get(), no));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    EXPECT_FALSE(c.init(true, bytes(16, 1), {}));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    // A duplicate wraps with its own key schedule after the original is gone.
    const CipherFns f = load(wrap_table(24, false, false));
    // A raw context rather than a Ctx, so that the test can free it before the duplicate is first
    // used.
    void *orig = f.newctx(nullptr);
    const bytes kek(24, 3), data(16, 4);
    ASSERT_TRUE(f.einit(orig, kek.data(), 24, nullptr, 0, nullptr));
    Ctx dup(f, f.dupctx(orig));
    f.freectx(orig);
    Ctx ref(wrap_table(24, false, false));
    ASSERT_TRUE(ref.init(true, kek, {}));
    bytes a, b;
    ASSERT_TRUE(wrap_once(dup, data, a, 24));
    ASSERT_TRUE(wrap_once(ref, data, b, 24));
    EXPECT_EQ(b, a);
}

}  // namespace
