// Parameters on legacy key contexts through the control call of the key
// context (the translation of parameters to controls, then EVP_PKEY_CTX_ctrl
// and the legacy method): an application's recording legacy method for EC
// derivation, and the built-in legacy RSA method, whose get controls answer
// through p2.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/evp_records.h"
#include "dravik/params.h"
#include "internal/evp_pkey.h"

#include <string>
#include <vector>

namespace {

struct Ctrl {
    int cmd, p1;
};
std::vector<Ctrl> g_ctrls;
int g_answer = 1;

int recording_ctrl(EVP_PKEY_CTX *, int cmd, int p1, void *) {
    g_ctrls.push_back({cmd, p1});
    return g_answer;
}

class XlateLegacyTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        g_ctrls.clear();
        g_answer = 1;
        ERR_clear_queue();
    }
};

// "kdf-type" X963KDF on a legacy EC derive context reaches the method's
// control as 0x1004 with p1 2; its get sends p1 -2 and names the answer.
TEST_F(XlateLegacyTest, EcKdfTypeThroughARecordingMethod) {
    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(EVP_PKEY_EC, 0);
    ASSERT_NE(nullptr, m);
    EVP_PKEY_meth_set_ctrl(m, recording_ctrl, nullptr);
    EVP_PKEY_CTX ctx = {};
    ctx.legacy_keytype = EVP_PKEY_EC;
    ctx.operation = EVP_PKEY_OP_DERIVE;
    ctx.pmeth = m;

    char x963[] = "X963KDF";
    VNR_PARAM set[] = {VNR_PARAM_make_utf8_string("kdf-type", x963, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_set_params_to_ctrl(&ctx, set));
    ASSERT_EQ(1u, g_ctrls.size());
    EXPECT_EQ(0x1004, g_ctrls[0].cmd);
    EXPECT_EQ(2, g_ctrls[0].p1);

    g_ctrls.clear();
    g_answer = 2;
    char name[16] = {};
    VNR_PARAM get[] = {VNR_PARAM_make_utf8_string("kdf-type", name, sizeof(name)), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_get_params_to_ctrl(&ctx, get));
    ASSERT_EQ(1u, g_ctrls.size());
    EXPECT_EQ(-2, g_ctrls[0].p1);
    EXPECT_STREQ("X963KDF", name);

    // The cofactor mode 0 is an answer.
    g_ctrls.clear();
    g_answer = 0;
    int mode = 9;
    VNR_PARAM cofactor[] = {VNR_PARAM_make_int("ecdh-cofactor-mode", &mode), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_get_params_to_ctrl(&ctx, cofactor));
    EXPECT_EQ(0, mode);
    EVP_PKEY_meth_free(m);
}

// The built-in RSA method: settings by parameter, read back by parameter
// (its get controls write through p2).
TEST_F(XlateLegacyTest, RsaSettingsRoundTrip) {
    const EVP_PKEY_METHOD *rsa = vnr_rsa_pkey_method();
    ASSERT_NE(nullptr, rsa);
    EVP_PKEY_CTX ctx = {};
    ctx.legacy_keytype = EVP_PKEY_RSA;
    ctx.operation = EVP_PKEY_OP_SIGN;
    ctx.pmeth = rsa;
    ASSERT_GT(rsa->init(&ctx), 0);

    char pss[] = "pss", max[] = "max", sha256[] = "SHA256";
    VNR_PARAM set[] = {VNR_PARAM_make_utf8_string("pad-mode", pss, 0),
                       VNR_PARAM_make_utf8_string("digest", sha256, 0),
                       VNR_PARAM_make_utf8_string("saltlen", max, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_set_params_to_ctrl(&ctx, set));

    char mode[10] = {}, salt[10] = {}, md[40] = {}, mgf1[40] = {};
    int mode_number = 0;
    VNR_PARAM get[] = {VNR_PARAM_make_utf8_string("pad-mode", mode, sizeof(mode)),
                       VNR_PARAM_make_int("pad-mode", &mode_number),
                       VNR_PARAM_make_utf8_string("saltlen", salt, sizeof(salt)),
                       VNR_PARAM_make_utf8_string("digest", md, sizeof(md)),
                       VNR_PARAM_make_utf8_string("mgf1-digest", mgf1, sizeof(mgf1)), VNR_PARAM_make_end()};
    EXPECT_EQ(1, evp_pkey_ctx_get_params_to_ctrl(&ctx, get));
    EXPECT_STREQ("pss", mode);
    EXPECT_EQ(6, mode_number);
    EXPECT_STREQ("max", salt);
    EXPECT_STREQ(EVP_MD_get0_name(EVP_sha256()), md);
    // Without an MGF1 digest of its own, the signature digest.
    EXPECT_STREQ(EVP_MD_get0_name(EVP_sha256()), mgf1);

    // A refused setting fails the parameter and leaves the method's error.
    char oaep[] = "oaep";
    VNR_PARAM bad[] = {VNR_PARAM_make_utf8_string("pad-mode", oaep, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(0, evp_pkey_ctx_set_params_to_ctrl(&ctx, bad));
    EXPECT_NE(0u, ERR_peek_newest_code());
    ERR_clear_queue();
    rsa->cleanup(&ctx);
}

}  // namespace
