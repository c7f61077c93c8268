// The "alg_section" configuration module: a configuration file sets the
// default property query of a library context, or its "fips" property;
// the first bad entry stops the module and is named in the error.

#include "unit_fixture.h"

#include "dravik/conf.h"
#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_filters.h"
#include "internal/err.h"
#include "platform/sim.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kLibX509v3 = 34;
constexpr int kInvalidBooleanString = 104;

class AlgSectionTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        char tmpl[] = "/tmp/vnr_algsect_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        sim_set_dravik_dir(dir_.c_str());
        ctx = VNR_LIB_CTX_new();
        ASSERT_NE(nullptr, ctx);
        ERR_clear_queue();
    }
    void TearDown() override {
        VNR_LIB_CTX_free(ctx);
        sim_set_dravik_dir(nullptr);
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
        ERR_clear_queue();
        vnrtest::UnitTest::TearDown();
    }
    // Writes a configuration whose "algs" section holds the given lines and
    // loads it into the test's context; the load's result.
    int load(const std::string &section_lines) {
        std::ofstream(dir_ + "/algs.cnf", std::ios::binary)
            << "velnor_conf = main\n[main]\nalg_section = algs\n[algs]\n"
            << section_lines;
        return CONF_modules_load_config_ex(ctx, "Dravik:algs.cnf", nullptr, 0);
    }
    std::string props() {
        char *p = EVP_get1_default_properties(ctx);
        std::string s = p ? p : "";
        CRYPTO_dealloc(p, __FILE__, __LINE__);
        return s;
    }
    // Whether the queue held an entry of that library and reason (with that
    // data text, when given); the queue is emptied.
    static bool take_error(int lib, int reason, const char *data) {
        bool found = false;
        const char *d = nullptr;
        int flags = 0;
        while (uint32_t code = ERR_take_oldest_code_location_data(nullptr, nullptr, &d, &flags)) {
            if (vnr_err_code_lib(code) != lib || vnr_err_code_reason(code) != reason) continue;
            std::string text = d && (flags & ERR_DATA_STRING) ? d : "";
            if (!data || text == data) found = true;
        }
        return found;
    }
    std::string dir_;
    VNR_LIB_CTX *ctx = nullptr;
};

TEST_F(AlgSectionTest, SetsTheDefaultQueryFromAFile) {
    ASSERT_EQ(1, load("default_properties = provider=default\n"));
    EXPECT_EQ("provider=default", props());
    EXPECT_EQ(0, EVP_default_properties_is_fips_enabled(ctx));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    // Only the context named in the load changed.
    char *p = EVP_get1_default_properties(nullptr);
    EXPECT_STREQ("", p ? p : "");
    CRYPTO_dealloc(p, __FILE__, __LINE__);
}

TEST_F(AlgSectionTest, FipsMode) {
    ASSERT_EQ(1, load("fips_mode = yes\n"));
    EXPECT_EQ(1, EVP_default_properties_is_fips_enabled(ctx));
    VNR_LIB_CTX_free(ctx);
    ctx = VNR_LIB_CTX_new();
    ASSERT_EQ(1, load("default_properties = fips=yes\nfips_mode = n\n"));
    EXPECT_EQ(0, EVP_default_properties_is_fips_enabled(ctx));
}

TEST_F(AlgSectionTest, EmptySectionChangesNothing) {
    ASSERT_EQ(1, load(""));
    EXPECT_EQ("", props());
}

TEST_F(AlgSectionTest, FirstBadEntryStopsTheModule) {
    const struct {
        const char *lines;
        int lib, reason;
        const char *data;
        const char *props_after;
    } cases[] = {
        // (fips_mode after the bad entry would add "fips=yes" to the query)
        {"default_properties = provider=default\nnosuch = 1\nfips_mode = yes\n", ERR_LIB_EVP,
         EVP_R_UNKNOWN_OPTION, "name=nosuch, value=1", "provider=default"},
        {"FIPS_MODE = yes\n", ERR_LIB_EVP, EVP_R_UNKNOWN_OPTION, "name=FIPS_MODE, value=yes", ""},
        {"fips_mode = maybe\ndefault_properties = provider=default\n", kLibX509v3, kInvalidBooleanString,
         nullptr, ""},
        {"default_properties = a==\n", ERR_LIB_EVP, EVP_R_SET_DEFAULT_PROPERTY_FAILURE, nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        VNR_LIB_CTX_free(ctx);
        ctx = VNR_LIB_CTX_new();
        ERR_clear_queue();
        EXPECT_GE(0, load(c.lines));
        EXPECT_TRUE(take_error(c.lib, c.reason, c.data));
        EXPECT_EQ(c.props_after, props());
    }
}

}  // namespace
