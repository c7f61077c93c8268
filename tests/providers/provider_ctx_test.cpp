// The provider context: NULL tolerance of its accessors, the configuration
// lookups through the core (with a provider's configured parameters and
// with a fake core), and the provider library's reason texts.

#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/errtext.h"
#include "dravik/provider.h"
#include "internal/errtext.h"
#include "prov/provider_ctx.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

class ProviderCtxTest : public UnitTest {};

TEST_F(ProviderCtxTest, AccessorsTolerateANullContext) {
    EXPECT_EQ(nullptr, vnr_prov_ctx_get0_libctx(nullptr));
    EXPECT_EQ(nullptr, vnr_prov_ctx_get0_handle(nullptr));
    EXPECT_EQ(nullptr, vnr_prov_ctx_get0_core_bio_method(nullptr));
    EXPECT_EQ(nullptr, vnr_prov_ctx_get0_core_get_params(nullptr));
    int dummy = 0;
    vnr_prov_ctx_set0_libctx(nullptr, reinterpret_cast<VNR_LIB_CTX *>(&dummy));
    vnr_prov_ctx_set0_handle(nullptr, reinterpret_cast<VNR_CORE_HANDLE *>(&dummy));
    vnr_prov_ctx_set0_core_bio_method(nullptr, reinterpret_cast<BIO_METHOD *>(&dummy));
    vnr_prov_ctx_set0_core_get_params(nullptr, [](const VNR_CORE_HANDLE *, VNR_PARAM *) { return 1; });
    vnr_prov_ctx_free(nullptr);
    EXPECT_STREQ("d", vnr_prov_ctx_get_param(nullptr, "x", "d"));
    EXPECT_EQ(5, vnr_prov_ctx_get_bool_param(nullptr, "x", 5));
    EXPECT_EQ(1, vnr_prov_is_running(nullptr));
    vnr_set_error_state("self test");
    EXPECT_EQ(1, vnr_prov_is_running(nullptr));
}

// The configured values of a provider reach its context through the core:
// each text below is configured as parameter "v<i>" and read back as a
// truth value with the default 7.
TEST_F(ProviderCtxTest, ConfiguredValuesAsTruthValues) {
    struct Case {
        const char *text;
        int expect;
    };
    const Case cases[] = {
        {"1", 1},  {"yes", 1},   {"true", 1},    {"on", 1}, {"TRUE", 1}, {"Yes", 1},  {"oN", 1},
        {"0", 0},  {"no", 0},    {"false", 0},   {"off", 0}, {"FALSE", 0}, {"No", 0}, {"OFF", 0},
        {"2", 7},  {"enabled", 7}, {"", 7},      {"01", 7}, {"00", 7},   {" 1", 7},   {"yes ", 7},
    };
    std::vector<std::string> keys;
    for (size_t i = 0; i < std::size(cases); ++i) keys.push_back("v" + std::to_string(i));
    std::vector<VNR_PARAM> params;
    for (size_t i = 0; i < std::size(cases); ++i)
        params.push_back({keys[i].c_str(), VNR_PARAM_UTF8_STRING, const_cast<char *>(cases[i].text),
                          std::strlen(cases[i].text), VNR_PARAM_UNSET});
    params.push_back(VNR_PARAM_make_end());

    VNR_LIB_CTX *libctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, libctx);
    VNR_PROVIDER *prov = VNR_PROVIDER_load_ex(libctx, "default", params.data());
    ASSERT_NE(nullptr, prov);
    auto *ctx = static_cast<PROV_CTX *>(VNR_PROVIDER_get_ctx(prov));
    ASSERT_NE(nullptr, ctx);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].expect, vnr_prov_ctx_get_bool_param(ctx, keys[i].c_str(), 7)) << '"' << cases[i].text << '"';
    EXPECT_EQ(7, vnr_prov_ctx_get_bool_param(ctx, "absent", 7));
    EXPECT_STREQ("enabled", vnr_prov_ctx_get_param(ctx, "v15", "d"));
    EXPECT_STREQ("d", vnr_prov_ctx_get_param(ctx, "absent", "d"));
    // The core's own parameters are there too.
    EXPECT_STREQ("default", vnr_prov_ctx_get_param(ctx, "provider-name", nullptr));
    EXPECT_STREQ("3.5.0", vnr_prov_ctx_get_param(ctx, "velnor-version", nullptr));
    // Several values in one request: each the value or its own default,
    // also beyond the eight names the core is asked at a time.
    const char *names[9] = {"v15", "absent", "provider-name", "v0", "v16"};
    const char *defaults[9] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8"};
    const char *got[9] = {};
    vnr_prov_ctx_get_params(ctx, 5, names, defaults, got);
    EXPECT_STREQ("enabled", got[0]);
    EXPECT_STREQ("d1", got[1]);
    EXPECT_STREQ("default", got[2]);
    EXPECT_STREQ("1", got[3]);
    EXPECT_STREQ("", got[4]);
    // v1..v4 hold "yes", "true", "on", "TRUE".
    for (size_t i = 5; i < 9; ++i) names[i] = keys[i - 4].c_str();
    vnr_prov_ctx_get_params(ctx, 9, names, defaults, got);
    EXPECT_STREQ("enabled", got[0]);
    EXPECT_STREQ("d1", got[1]);
    for (size_t i = 5; i < 9; ++i) EXPECT_STREQ(cases[i - 4].text, got[i]) << i;
    EXPECT_EQ(libctx, vnr_prov_ctx_get0_libctx(ctx));
    EXPECT_EQ(reinterpret_cast<const VNR_CORE_HANDLE *>(prov), vnr_prov_ctx_get0_handle(ctx));
    EXPECT_EQ(1, VNR_PROVIDER_unload(prov));

    // The legacy provider keeps no get-parameters function: defaults only.
    VNR_PROVIDER *legacy = VNR_PROVIDER_load_ex(libctx, "legacy", params.data());
    ASSERT_NE(nullptr, legacy);
    auto *lctx = static_cast<PROV_CTX *>(VNR_PROVIDER_get_ctx(legacy));
    EXPECT_EQ(nullptr, vnr_prov_ctx_get0_core_get_params(lctx));
    EXPECT_STREQ("d", vnr_prov_ctx_get_param(lctx, "v0", "d"));
    EXPECT_STREQ("d", vnr_prov_ctx_get_param(lctx, "provider-name", "d"));
    EXPECT_EQ(1, VNR_PROVIDER_unload(legacy));
    VNR_LIB_CTX_free(libctx);
}

// A fake core: answers "set" with a text, "null" with a NULL text, leaves
// everything else unset; "fail" makes the call fail after setting it.
int fake_core_get_params(const VNR_CORE_HANDLE *, VNR_PARAM params[]) {
    VNR_PARAM *p = &params[0];
    if (std::strcmp(p->key, "set") == 0 || std::strcmp(p->key, "fail") == 0) VNR_PARAM_set_utf8_ptr(p, "value");
    if (std::strcmp(p->key, "null") == 0) VNR_PARAM_set_utf8_ptr(p, nullptr);
    return std::strcmp(p->key, "fail") != 0;
}

TEST_F(ProviderCtxTest, LookupsFallBackToTheDefault) {
    PROV_CTX *ctx = vnr_prov_ctx_new();
    ASSERT_NE(nullptr, ctx);
    int handle = 0;
    vnr_prov_ctx_set0_core_get_params(ctx, fake_core_get_params);
    EXPECT_STREQ("d", vnr_prov_ctx_get_param(ctx, "set", "d")) << "no handle";
    vnr_prov_ctx_set0_handle(ctx, reinterpret_cast<VNR_CORE_HANDLE *>(&handle));
    EXPECT_STREQ("value", vnr_prov_ctx_get_param(ctx, "set", "d"));
    EXPECT_STREQ("d", vnr_prov_ctx_get_param(ctx, "fail", "d"));
    EXPECT_STREQ("d", vnr_prov_ctx_get_param(ctx, "null", "d"));
    EXPECT_STREQ("d", vnr_prov_ctx_get_param(ctx, "unset", "d"));
    EXPECT_EQ(nullptr, vnr_prov_ctx_get_param(ctx, "unset", nullptr));
    vnr_prov_ctx_set0_core_get_params(ctx, nullptr);
    EXPECT_STREQ("d", vnr_prov_ctx_get_param(ctx, "set", "d"));
    vnr_prov_ctx_free(ctx);
}

TEST_F(ProviderCtxTest, ReasonTextsAreRegisteredOnce) {
    constexpr uint32_t kFirst = (57u << 23) | 184, kLast = (57u << 23) | 251;
    ASSERT_EQ(1, vnr_err_load_PROV_strings());
    EXPECT_STREQ("additional input too long", ERR_reason_text(kFirst));
    EXPECT_STREQ("wrong ciphertext size", ERR_reason_text(kLast));
    EXPECT_STREQ("missing OID", ERR_reason_text((57u << 23) | 209));
    EXPECT_STREQ("bad decrypt", ERR_reason_text((57u << 23) | 100));
    EXPECT_EQ(nullptr, ERR_reason_text((57u << 23) | 116));  // no such reason
    EXPECT_EQ(1, vnr_err_load_PROV_strings());
    EXPECT_STREQ("additional input too long", ERR_reason_text(kFirst));

    // Only the first entry is consulted: with its code known, the loader
    // registers nothing.
    ERR_TEXT_ITEM table[145];
    int n = 0;
    for (uint32_t r = 100; r <= 251; ++r)
        if (const char *t = ERR_reason_text((57u << 23) | r)) table[n++] = {(57u << 23) | r, t};
    EXPECT_EQ(144, n);
    table[n] = {0, nullptr};
    ASSERT_EQ(1, ERR_unregister_strings(57, table));
    const ERR_TEXT_ITEM mine[] = {{kFirst, "mine"}, {0, nullptr}};
    ASSERT_EQ(1, ERR_register_strings(mine));
    EXPECT_EQ(1, vnr_err_load_PROV_strings());
    EXPECT_STREQ("mine", ERR_reason_text(kFirst));
    EXPECT_EQ(nullptr, ERR_reason_text(kLast));
}

}  // namespace
