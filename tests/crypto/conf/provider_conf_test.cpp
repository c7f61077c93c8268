// The "providers" configuration module: activation once per name, the
// Boolean forms, declarations and recursive sections.

#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/conf.h"
#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/provider.h"
#include "internal/conf.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/provider_conf.h"

#include <string>
#include <utility>

using namespace vnrtest;

namespace {

// Runs configuration texts through the module loader against a library context made for each test,
// then checks which providers became active and which error was queued first. run() parses the
// text into conf_, bound to ctx_, and returns the result of CONF_modules_load(): 1 on success and
// -1 in the failing cases here. The object stays in conf_ so a test can load its modules again,
// and it is freed before the context it was created with.
class ProviderConfTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ctx_ = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, ctx_);
        ASSERT_NE(nullptr, vnr_lib_ctx_get_data(ctx_, VNR_LIB_CTX_PART_PROVIDER_CONF));
        ERR_clear_queue();
    }
    void TearDown() override {
        NCONF_free(conf_);
        VNR_LIB_CTX_free(ctx_);
        UnitTest::TearDown();
    }
    int run(const std::string &text) {
        NCONF_free(conf_);
        conf_ = NCONF_new_ex(ctx_, nullptr);
        BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(1, NCONF_load_bio(conf_, in, nullptr));
        BIO_free(in);
        // Leaves only errors from the module load in the queue, so the oldest one is the first
        // cause and not something from parsing.
        ERR_clear_queue();
        return CONF_modules_load(conf_, nullptr, 0);
    }
    // Reads the oldest error because outer layers may queue further ones after the cause.
    static std::string oldest_data() {
        const char *data = nullptr;
        int flags = 0;
        ERR_peek_oldest_code_data(&data, &flags);
        return data != nullptr && (flags & ERR_DATA_STRING) ? data : "";
    }
    VNR_LIB_CTX *ctx_ = nullptr;
    CONF *conf_ = nullptr;
};

TEST_F(ProviderConfTest, ActivatesANameOnce) {
    // Both entries name the provider "legacy", the second with a prefix before the dot, so two
    // activations count as 1.
    EXPECT_EQ(1, run("velnor_conf = m\n[m]\nproviders = p\n[p]\nlegacy = l1\nsecond.legacy = l2\n"
                     "[l1]\nactivate = 1\n[l2]\nactivate = yes\n"));
    EXPECT_EQ(1, VNR_PROVIDER_available(ctx_, "legacy"));
    EXPECT_EQ(0, VNR_PROVIDER_available(ctx_, "default"));
    EXPECT_EQ(1, vnr_prov_conf_activated_count(ctx_));
    // Loading the same configuration again activates nothing more.
    EXPECT_EQ(1, CONF_modules_load(conf_, nullptr, 0));
    EXPECT_EQ(1, vnr_prov_conf_activated_count(ctx_));
    CONF_modules_end();
}

// The forms are matched exactly: "yes" is accepted above, while "Yes" is refused.
TEST_F(ProviderConfTest, RefusesOtherBooleanForms) {
    for (const char *value : {"Yes", "True", "2", ""}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(-1, run(std::string("velnor_conf = m\n[m]\nproviders = p\n[p]\nlegacy = l\n[l]\nactivate = ") +
                          value + "\n"));
        EXPECT_EQ(ERR_LIB_CRYPTO, vnr_err_code_lib(ERR_peek_oldest_code()));
        EXPECT_EQ("directive activate set to unrecognized value", oldest_data());
    }
    // The context is shared by the four runs, so this covers them together.
    EXPECT_EQ(0, vnr_prov_conf_activated_count(ctx_));
}

TEST_F(ProviderConfTest, SectionErrors) {
    EXPECT_EQ(-1, run("velnor_conf = m\n[m]\nproviders = nowhere\n"));
    EXPECT_EQ(-1, run("velnor_conf = m\n[m]\nproviders = p\n[p]\nlegacy = nowhere\n"));
    EXPECT_EQ("section=nowhere not found", oldest_data());
    // The section l refers to itself through sub, which must end in an error instead of endless
    // descent.
    EXPECT_EQ(-1, run("velnor_conf = m\n[m]\nproviders = p\n[p]\nlegacy = l\n[l]\nmodule = x\nsub = l\n"));
    EXPECT_EQ(ERR_LIB_CONF, vnr_err_code_lib(ERR_peek_oldest_code()));
    EXPECT_EQ(CONF_R_RECURSIVE_SECTION_REFERENCE, vnr_err_code_reason(ERR_peek_oldest_code()));
    // A declaration with a module path is no activation.
    EXPECT_EQ(1, run("velnor_conf = m\n[m]\nproviders = p\n[p]\nmine = d\n[d]\nmodule = x.so\nopt = s\n[s]\ny = 1\n"));
    EXPECT_EQ(0, vnr_prov_conf_activated_count(ctx_));
}

}  // namespace
