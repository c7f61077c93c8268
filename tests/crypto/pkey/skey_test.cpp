// Opaque symmetric keys across two providers with symmetric key managers
// (tests/support/skey_providers.h): made by raw import, import and
// generation, read back through export and the raw-bytes view, moved
// between the providers and back, and the failures of each step.

#include "../evp/evp_test_util.h"
#include "skey_providers.h"

#include "dravik/evp_mac.h"
#include "dravik/evp_pkey.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using evptest::evp_code;
using Bytes = std::vector<unsigned char>;

const Bytes kKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
                    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

constexpr uint32_t kProvRefused = (static_cast<uint32_t>(ERR_LIB_PROV) << 23) | skeyprov::kRefused;

// The raw bytes of a key, or a note of why there are none.
Bytes raw(const EVP_SKEY *skey) {
    const unsigned char *p = nullptr;
    size_t n = 0;
    if (!EVP_SKEY_get0_raw_key(skey, &p, &n)) return {'n', 'o', 'n', 'e'};
    return Bytes(p, p + n);
}

class SkeyTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        env = std::make_unique<skeyprov::Loaded>();
        ASSERT_TRUE(env->ok());
        libctx = env->libctx;
        alpha = env->alpha;
        beta = env->beta;
        a = skeyprov::state(alpha);
        b = skeyprov::state(beta);
    }
    void TearDown() override {
        // Every key the test made is gone: no key data outlives its key.
        if (a) {
            EXPECT_EQ(0, a->live.load());
        }
        if (b) {
            EXPECT_EQ(0, b->live.load());
        }
        env.reset();
        QueueCheckedTest::TearDown();
    }
    EVP_SKEY *alpha_key(const char *name = "AES") {
        return EVP_SKEY_import_raw_key(libctx, name, kKey.data(), kKey.size(), "provider=skey-alpha");
    }

    std::unique_ptr<skeyprov::Loaded> env;
    VNR_LIB_CTX *libctx = nullptr;
    VNR_PROVIDER *alpha = nullptr, *beta = nullptr;
    skeyprov::State *a = nullptr, *b = nullptr;
};

// ---- making keys -------------------------------------------------------------------------------

TEST_F(SkeyTest, RawImportHandsTheBytesToTheKeyManagerAndReadsThemBackInPlace) {
    EVP_SKEY *skey = alpha_key();
    ASSERT_NE(nullptr, skey);
    // One parameter, "raw-bytes", with the secret-key selection.
    EXPECT_EQ(0x02, a->last_selection);
    EXPECT_EQ(std::vector<std::string>{"raw-bytes"}, a->last_keys);
    EXPECT_EQ(kKey, raw(skey));
    // The view points into the provider's key data: the same bytes each time.
    const unsigned char *p1 = nullptr, *p2 = nullptr;
    size_t n1 = 0, n2 = 0;
    ASSERT_EQ(1, EVP_SKEY_get0_raw_key(skey, &p1, &n1));
    ASSERT_EQ(1, EVP_SKEY_get0_raw_key(skey, &p2, &n2));
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(kKey.size(), n1);

    EXPECT_STREQ("AES", EVP_SKEY_get0_skeymgmt_name(skey));
    EXPECT_STREQ("skey-alpha", EVP_SKEY_get0_provider_name(skey));
    EXPECT_EQ(alpha, vnr_skey_provider(skey));
    EXPECT_NE(nullptr, vnr_skey_keydata(skey));
    EXPECT_EQ(1, EVP_SKEY_is_a(skey, "AES"));
    EXPECT_EQ(1, EVP_SKEY_is_a(skey, "testaes-alias"));  // names match without regard to case
    EXPECT_EQ(0, EVP_SKEY_is_a(skey, "HMAC"));
    EXPECT_EQ(nullptr, EVP_SKEY_get0_key_id(skey));  // imported without one
    EVP_SKEY_free(skey);
}

TEST_F(SkeyTest, AnUnknownNameFallsBackToTheGenericSecretKeyManager) {
    EVP_SKEY *skey = alpha_key("NO-SUCH-CIPHER");
    ASSERT_NE(nullptr, skey);
    EXPECT_STREQ("GENERIC-SECRET", EVP_SKEY_get0_skeymgmt_name(skey));
    EXPECT_EQ(kKey, raw(skey));
    // The failed fetch of the name left nothing behind (the fixture checks
    // the queue).
    EVP_SKEY_free(skey);

    // Beta has no generic key manager: nothing serves, and the fetch says so.
    EXPECT_EQ(nullptr, EVP_SKEY_import_raw_key(libctx, "NO-SUCH-CIPHER", kKey.data(), kKey.size(),
                                               "provider=skey-beta"));
    uint32_t last = 0;
    while (uint32_t c = ERR_take_oldest_code()) last = c;
    EXPECT_EQ(evp_code(ERR_R_FETCH_FAILED), last);
}

TEST_F(SkeyTest, ImportPassesTheSelectionAndParametersAndExportGivesThemBack) {
    char id[] = "alpha-key-7";
    VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string("raw-bytes", const_cast<unsigned char *>(kKey.data()), 16),
        VNR_PARAM_make_utf8_string("key-id", id, sizeof id - 1),
        VNR_PARAM_make_end(),
    };
    EVP_SKEY *skey = EVP_SKEY_import(libctx, "AES", "provider=skey-alpha", 0x03, params);
    ASSERT_NE(nullptr, skey);
    EXPECT_EQ(0x03, a->last_selection);
    EXPECT_EQ((std::vector<std::string>{"raw-bytes", "key-id"}), a->last_keys);
    EXPECT_STREQ("alpha-key-7", EVP_SKEY_get0_key_id(skey));

    // The caller's callback sees the key manager's export, and its result
    // is the export's.
    struct Seen {
        std::map<std::string, Bytes> got;
        int answer;
    } seen{{}, 1};
    auto collect = [](const VNR_PARAM ps[], void *arg) {
        auto *s = static_cast<Seen *>(arg);
        for (const VNR_PARAM *p = ps; p->key; ++p) {
            const auto *d = static_cast<const unsigned char *>(p->data);
            s->got[p->key] = Bytes(d, d + p->data_size);
        }
        return s->answer;
    };
    ASSERT_EQ(1, EVP_SKEY_export(skey, 0x03, collect, &seen));
    EXPECT_EQ(Bytes(kKey.begin(), kKey.begin() + 16), seen.got["raw-bytes"]);
    EXPECT_EQ(Bytes(id, id + sizeof id - 1), seen.got["key-id"]);
    seen = {{}, 0};
    EXPECT_EQ(0, EVP_SKEY_export(skey, 0x03, collect, &seen));
    EVP_SKEY_free(skey);

    // A key manager that makes nothing of the parameters makes no key.
    EXPECT_EQ(nullptr, EVP_SKEY_import(libctx, "AES", "provider=skey-alpha", 0x80, params));
    EXPECT_EQ(0, a->live.load());
}

TEST_F(SkeyTest, GenerationAsksTheKeyManagerAndNeedsItsGenerator) {
    size_t len = 24;
    VNR_PARAM params[] = {VNR_PARAM_make_size_t("key-length", &len), VNR_PARAM_make_end()};
    EVP_SKEY *k1 = EVP_SKEY_generate(libctx, "AES", "provider=skey-alpha", params);
    EVP_SKEY *k2 = EVP_SKEY_generate(libctx, "AES", "provider=skey-alpha", params);
    ASSERT_NE(nullptr, k1);
    ASSERT_NE(nullptr, k2);
    EXPECT_EQ(24u, raw(k1).size());
    EXPECT_NE(raw(k1), raw(k2));
    EVP_SKEY_free(k1);
    EVP_SKEY_free(k2);
    // Beta's key manager has no generator: no key, and no entry from the
    // front end.
    EXPECT_EQ(nullptr, EVP_SKEY_generate(libctx, "AES", "provider=skey-beta", params));
}

// ---- moving keys between providers -------------------------------------------------------------

TEST_F(SkeyTest, AKeyMovesToTheOtherProviderAndBackLeavingTheSourceAsItWas) {
    EVP_SKEY *src = alpha_key();
    ASSERT_NE(nullptr, src);
    const void *src_data = vnr_skey_keydata(src);

    EVP_SKEY *moved = EVP_SKEY_to_provider(src, libctx, beta, nullptr);
    ASSERT_NE(nullptr, moved);
    EXPECT_NE(src, moved);
    EXPECT_STREQ("skey-beta", EVP_SKEY_get0_provider_name(moved));
    EXPECT_STREQ("AES", EVP_SKEY_get0_skeymgmt_name(moved));
    EXPECT_EQ(beta, vnr_skey_provider(moved));
    EXPECT_EQ(0x03, b->last_selection);  // everything the source held went across
    EXPECT_EQ(kKey, raw(moved));         // beta's masked key data gives the same secret
    EXPECT_EQ(nullptr, EVP_SKEY_get0_key_id(moved));  // beta has no identifiers
    EXPECT_EQ(1, b->live.load());

    // The source is untouched: the same key data, the same bytes.
    EXPECT_EQ(src_data, vnr_skey_keydata(src));
    EXPECT_EQ(kKey, raw(src));
    EXPECT_EQ(1, a->live.load());

    // Back to alpha, chosen by the property query alone this time.
    EVP_SKEY *back = EVP_SKEY_to_provider(moved, libctx, nullptr, "provider=skey-alpha");
    ASSERT_NE(nullptr, back);
    EXPECT_STREQ("skey-alpha", EVP_SKEY_get0_provider_name(back));
    EXPECT_EQ(kKey, raw(back));
    EXPECT_EQ(2, a->live.load());

    EVP_SKEY_free(moved);
    EVP_SKEY_free(back);
    EXPECT_EQ(kKey, raw(src));
    EVP_SKEY_free(src);
}

TEST_F(SkeyTest, MovingToTheKeysOwnProviderGivesTheSameKeyWithOneMoreReference) {
    EVP_SKEY *skey = alpha_key();
    ASSERT_NE(nullptr, skey);
    int imports = a->imports.load();
    // Named as a provider, and found through the library context.
    for (VNR_PROVIDER *target : {alpha, static_cast<VNR_PROVIDER *>(nullptr)}) {
        EVP_SKEY *same = EVP_SKEY_to_provider(skey, libctx, target, "provider=skey-alpha");
        EXPECT_EQ(skey, same);
        EXPECT_EQ(2, skey->references.get());
        EVP_SKEY_free(same);
        EXPECT_EQ(1, skey->references.get());
    }
    EXPECT_EQ(imports, a->imports.load());  // nothing was exported or imported
    EXPECT_EQ(1, a->live.load());
    // The key still holds its key manager: the key manager's references
    // came back to what they were (a missing one would free it under the
    // key, which the sanitizer leg reports).
    EXPECT_EQ(kKey, raw(skey));
    EXPECT_STREQ("AES", EVP_SKEY_get0_skeymgmt_name(skey));
    EVP_SKEY_free(skey);
}

TEST_F(SkeyTest, AMoveThatTheTargetRefusesFailsAndLeavesTheSourceUntouched) {
    EVP_SKEY *src = alpha_key("HMAC");
    ASSERT_NE(nullptr, src);
    EXPECT_EQ(nullptr, EVP_SKEY_to_provider(src, libctx, beta, nullptr));
    EXPECT_EQ(1, b->imports.load());
    EXPECT_EQ(0, b->live.load());
    // Only the provider's own entry: the front end adds none.
    EXPECT_EQ(kProvRefused, take_error());
    EXPECT_EQ(kKey, raw(src));
    EXPECT_EQ(1, src->references.get());
    EVP_SKEY_free(src);
}

TEST_F(SkeyTest, AMoveWhoseExportFailsKeepsNothingTheTargetMade) {
    // FLAKY's export hands the secret to beta's import and then fails.
    EVP_SKEY *src = alpha_key("FLAKY");
    ASSERT_NE(nullptr, src);
    EXPECT_EQ(nullptr, EVP_SKEY_to_provider(src, libctx, beta, nullptr));
    EXPECT_EQ(1, b->imports.load());
    EXPECT_EQ(0, b->live.load());  // the key data beta made went back
    EVP_SKEY_free(src);
}

TEST_F(SkeyTest, AMoveWithoutATargetKeyManagerFailsWithFetchFailed) {
    EVP_SKEY *src = alpha_key("GENERIC-SECRET");
    ASSERT_NE(nullptr, src);
    EXPECT_EQ(nullptr, EVP_SKEY_to_provider(src, libctx, beta, nullptr));
    uint32_t last = 0;
    while (uint32_t c = ERR_take_oldest_code()) last = c;
    EXPECT_EQ(evp_code(ERR_R_FETCH_FAILED), last);
    EXPECT_EQ(0, b->imports.load());
    EVP_SKEY_free(src);
}

// ---- a moved key in use ----------------------------------------------------------------------------

// RFC 4231 test cases 2 and 6 (HMAC-SHA256): a key made in beta is refused
// by alpha's MAC, which takes keys of its own provider only, and once moved
// to alpha keys it to the published tag.
TEST_F(SkeyTest, AKeyMovedToTheMacsProviderKeysItToThePublishedTag) {
    const struct {
        const char *what;
        Bytes key;
        std::string data;
        const char *tag;
    } cases[] = {
        {"test case 2", {'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"test case 6", Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    EVP_MAC *mac = EVP_MAC_fetch(libctx, "HMAC-SHA256", "provider=skey-alpha");
    ASSERT_NE(nullptr, mac);
    for (const auto &c : cases) {
        EVP_SKEY *in_beta =
            EVP_SKEY_import_raw_key(libctx, "AES", c.key.data(), c.key.size(), "provider=skey-beta");
        ASSERT_NE(nullptr, in_beta) << c.what;
        EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
        ASSERT_NE(nullptr, ctx);
        EXPECT_EQ(0, EVP_MAC_init_SKEY(ctx, in_beta, nullptr)) << c.what;
        EXPECT_EQ(evp_code(ERR_R_UNSUPPORTED), take_error()) << c.what;

        EVP_SKEY *in_alpha = EVP_SKEY_to_provider(in_beta, libctx, alpha, nullptr);
        ASSERT_NE(nullptr, in_alpha) << c.what;
        ASSERT_EQ(1, EVP_MAC_init_SKEY(ctx, in_alpha, nullptr)) << c.what;
        ASSERT_EQ(1, EVP_MAC_update(ctx, reinterpret_cast<const unsigned char *>(c.data.data()), c.data.size()));
        unsigned char tag[32];
        size_t taglen = 0;
        ASSERT_EQ(1, EVP_MAC_final(ctx, tag, &taglen, sizeof tag)) << c.what;
        EXPECT_EQ(evptest::unhex(c.tag), Bytes(tag, tag + taglen)) << c.what;
        EVP_MAC_CTX_free(ctx);
        EVP_SKEY_free(in_alpha);
        EVP_SKEY_free(in_beta);
    }
    EVP_MAC_free(mac);
}

// ---- failures and empty answers ------------------------------------------------------------------

TEST_F(SkeyTest, AKeyManagerWithoutRawBytesGivesNoRawKey) {
    // NORAW's export reports success though "raw-bytes" never came: no
    // view, and the out arguments do not keep what they held.
    EVP_SKEY *skey =
        EVP_SKEY_import_raw_key(libctx, "NORAW", kKey.data(), kKey.size(), "provider=skey-beta");
    ASSERT_NE(nullptr, skey);
    const unsigned char *p = kKey.data();
    size_t n = 99;
    EXPECT_EQ(0, EVP_SKEY_get0_raw_key(skey, &p, &n));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0u, n);
    EVP_SKEY_free(skey);
}

TEST_F(SkeyTest, NullArgumentsAreRefused) {
    EVP_SKEY *skey = alpha_key();
    ASSERT_NE(nullptr, skey);
    const unsigned char *p = nullptr;
    size_t n = 0;
    const struct {
        const char *what;
        const EVP_SKEY *key;
        const unsigned char **out;
        size_t *len;
    } raw_cases[] = {
        {"no key", nullptr, &p, &n},
        {"no out pointer", skey, nullptr, &n},
        {"no out length", skey, &p, nullptr},
    };
    for (const auto &c : raw_cases) {
        EXPECT_EQ(0, EVP_SKEY_get0_raw_key(c.key, c.out, c.len)) << c.what;
        EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error()) << c.what;
    }
    EXPECT_EQ(0, EVP_SKEY_export(nullptr, 0x03, [](const VNR_PARAM[], void *) { return 1; }, nullptr));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    int exports = a->exports.load();
    EXPECT_EQ(0, EVP_SKEY_export(skey, 0x03, nullptr, nullptr));  // the provider would call it
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(exports, a->exports.load());
    EXPECT_EQ(nullptr, EVP_SKEY_to_provider(nullptr, libctx, beta, nullptr));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    // A length without bytes never reaches the key manager; no bytes and
    // no length make an empty secret.
    int imports = a->imports.load();
    EXPECT_EQ(nullptr, EVP_SKEY_import_raw_key(libctx, "AES", nullptr, 16, "provider=skey-alpha"));
    EXPECT_EQ(evp_code(ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(imports, a->imports.load());
    EVP_SKEY *empty = EVP_SKEY_import_raw_key(libctx, "AES", nullptr, 0, "provider=skey-alpha");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(Bytes{}, raw(empty));
    EVP_SKEY_free(empty);

    // The queries of a missing key answer quietly.
    EXPECT_EQ(nullptr, EVP_SKEY_get0_key_id(nullptr));
    EXPECT_EQ(nullptr, EVP_SKEY_get0_skeymgmt_name(nullptr));
    EXPECT_EQ(nullptr, EVP_SKEY_get0_provider_name(nullptr));
    EXPECT_EQ(0, EVP_SKEY_is_a(nullptr, "AES"));
    EXPECT_EQ(nullptr, vnr_skey_keydata(nullptr));
    EXPECT_EQ(nullptr, vnr_skey_provider(nullptr));
    EVP_SKEY_free(nullptr);
    EXPECT_EQ(nullptr, evp_skey_alloc(nullptr));
    EVP_SKEY_free(skey);
}

TEST_F(SkeyTest, ReferencesKeepTheKeyUntilTheLastFree) {
    EVP_SKEY *skey = alpha_key();
    ASSERT_NE(nullptr, skey);
    EXPECT_EQ(1, EVP_SKEY_up_ref(skey));
    EVP_SKEY_free(skey);
    EXPECT_EQ(1, a->live.load());
    EXPECT_EQ(kKey, raw(skey));
    EVP_SKEY_free(skey);
    EXPECT_EQ(0, a->live.load());
}

// Eight tasks share one key: each takes a reference, moves the key to beta,
// reads the moved key's view, asks for the key on its own provider (the
// same key once more) and gives everything back.  The counts end where
// they began; the ThreadSanitizer leg watches the shared counts.
TEST_F(SkeyTest, EightTasksShareAndMoveOneKey) {
    EVP_SKEY *skey = alpha_key();
    ASSERT_NE(nullptr, skey);
    bool ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        EVP_SKEY_up_ref(skey);
        EVP_SKEY *moved = EVP_SKEY_to_provider(skey, libctx, beta, nullptr);
        EVP_SKEY *same = EVP_SKEY_to_provider(skey, libctx, alpha, nullptr);
        const unsigned char *p = nullptr;
        size_t n = 0;
        ok[i] = moved && same == skey && EVP_SKEY_get0_raw_key(moved, &p, &n) == 1 && Bytes(p, p + n) == kKey;
        EVP_SKEY_free(same);
        EVP_SKEY_free(moved);
        EVP_SKEY_free(skey);
    });
    for (bool o : ok) EXPECT_TRUE(o);
    EXPECT_EQ(1, skey->references.get());
    EXPECT_EQ(0, b->live.load());
    EXPECT_EQ(8, b->imports.load());
    EVP_SKEY_free(skey);
}

// ---- the key manager record ----------------------------------------------------------------------

TEST_F(SkeyTest, KeyManagerAccessorsAndDescriptors) {
    EVP_SKEYMGMT *am = EVP_SKEYMGMT_fetch(libctx, "TESTAES-ALIAS", "provider=skey-alpha");
    EVP_SKEYMGMT *bm = EVP_SKEYMGMT_fetch(libctx, "AES", "provider=skey-beta");
    ASSERT_NE(nullptr, am);
    ASSERT_NE(nullptr, bm);
    EXPECT_STREQ("AES", EVP_SKEYMGMT_get0_name(am));  // the first of the names
    EXPECT_STREQ("alpha AES secret", EVP_SKEYMGMT_get0_description(am));
    EXPECT_EQ(alpha, EVP_SKEYMGMT_get0_provider(am));
    EXPECT_EQ(1, EVP_SKEYMGMT_is_a(am, "TESTAES-ALIAS"));
    // Names are numbered per library context: alpha's alias names beta's
    // AES as well.
    EXPECT_EQ(1, EVP_SKEYMGMT_is_a(bm, "TESTAES-ALIAS"));
    EXPECT_EQ(0, EVP_SKEYMGMT_is_a(bm, "HMAC"));

    std::vector<std::string> names;
    auto add = [](const char *name, void *data) { static_cast<std::vector<std::string> *>(data)->push_back(name); };
    EXPECT_EQ(1, EVP_SKEYMGMT_names_do_all(am, add, &names));
    EXPECT_EQ(2u, names.size());

    EXPECT_EQ(skeyprov::alpha_import_settable(), EVP_SKEYMGMT_get0_imp_settable_params(am));
    ASSERT_NE(nullptr, EVP_SKEYMGMT_get0_gen_settable_params(am));
    EXPECT_STREQ("key-length", EVP_SKEYMGMT_get0_gen_settable_params(am)->key);
    // Beta fills neither descriptor slot.
    EXPECT_EQ(nullptr, EVP_SKEYMGMT_get0_imp_settable_params(bm));
    EXPECT_EQ(nullptr, EVP_SKEYMGMT_get0_gen_settable_params(bm));

    // A null record answers null or 0 everywhere.
    EXPECT_EQ(nullptr, EVP_SKEYMGMT_get0_name(nullptr));
    EXPECT_EQ(nullptr, EVP_SKEYMGMT_get0_description(nullptr));
    EXPECT_EQ(nullptr, EVP_SKEYMGMT_get0_provider(nullptr));
    EXPECT_EQ(nullptr, EVP_SKEYMGMT_get0_imp_settable_params(nullptr));
    EXPECT_EQ(nullptr, EVP_SKEYMGMT_get0_gen_settable_params(nullptr));
    EXPECT_EQ(0, EVP_SKEYMGMT_is_a(nullptr, "AES"));
    EXPECT_EQ(0, EVP_SKEYMGMT_names_do_all(nullptr, add, &names));

    EXPECT_EQ(1, EVP_SKEYMGMT_up_ref(am));
    EVP_SKEYMGMT_free(am);
    EVP_SKEYMGMT_free(am);
    EVP_SKEYMGMT_free(bm);
    EVP_SKEYMGMT_free(nullptr);
}

TEST_F(SkeyTest, EnumerationWalksEverySymmetricKeyManager) {
    std::vector<std::string> seen;
    EVP_SKEYMGMT_do_all_provided(
        libctx,
        [](EVP_SKEYMGMT *m, void *arg) {
            auto *v = static_cast<std::vector<std::string> *>(arg);
            v->push_back(std::string(VNR_PROVIDER_get0_name(EVP_SKEYMGMT_get0_provider(m))) + "/" +
                         EVP_SKEYMGMT_get0_name(m));
        },
        &seen);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<std::string>{"skey-alpha/AES", "skey-alpha/FLAKY", "skey-alpha/GENERIC-SECRET",
                                        "skey-alpha/HMAC", "skey-beta/AES", "skey-beta/FLAKY", "skey-beta/HMAC",
                                        "skey-beta/NORAW"}),
              seen);
}

}  // namespace
