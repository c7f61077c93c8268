// The software engine's test cipher and digest (RFC 6229 keystreams, FIPS
// 180 SHA-1 values) and the "engines" configuration module.

#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/engine.h"
#include "dravik/err.h"
#include "dravik/init.h"
#include "internal/engine.h"
#include "dravik/evp.h"
#include "internal/rand.h"
#include "dravik/rc4.h"
#include "dravik/rsa.h"
#include "internal/err.h"

#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Packs an ENGINE_R_ reason into the code the error queue returns, with 38 from bit 23 up: reason
// 100 gives 318767104 + 100 = 318767204.
constexpr uint32_t kEngine(int reason) { return (38u << 23) | static_cast<uint32_t>(reason); }

// Turns two digits at a time into a byte, "0102" into 1 and 2. A single digit left at the end is
// dropped, and text that does not start as hex makes stoi throw.
std::vector<unsigned char> unhex(const std::string &h) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// Each test gets its own reference to the "velnor" engine, taken in SetUp and released in
// TearDown.
class SoftwareEngineTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // Starts with an empty error queue, so that an entry found later was raised after this
        // point.
        ERR_clear_queue();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_ENGINE_SOFTWARE, nullptr));
        e = ENGINE_by_id("velnor");
        ASSERT_NE(nullptr, e);
    }
    void TearDown() override {
        ENGINE_free(e);
        UnitTest::TearDown();
    }
    // The keystream of the engine's test cipher for a key, from offset 0,
    // through the cipher front end's legacy path.
    std::vector<unsigned char> keystream(int nid, const std::vector<unsigned char> &key, size_t n, int *init = nullptr) {
        // Any nid other than 5 selects the 40-bit handle; the tests pass 5 or 97.
        const EVP_CIPHER *handle = nid == 5 ? EVP_rc4() : EVP_rc4_40();
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        // Binds cipher and engine without a key. The key has to wait, because its length must be
        // set first and can only be set once the cipher is known.
        EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, handle, e, nullptr, nullptr));
        // The context must hold the engine's record and not the static handle passed in; otherwise
        // the test would be exercising the built-in cipher.
        EXPECT_EQ(ENGINE_get_cipher(e, nid), EVP_CIPHER_CTX_get0_cipher(ctx));
        EXPECT_EQ(1, EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())));
        // The null cipher and engine keep those bound above, and this call sets up the key. Its
        // result goes to init, if given, and on failure the function returns an empty vector.
        int r = EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr);
        if (init) *init = r;
        std::vector<unsigned char> out;
        if (r == 1) {
            // The cipher XORs its stream with the input, so encrypting zeros yields the stream
            // itself.
            std::vector<unsigned char> zeros(n);
            out.resize(n);
            int outl = 0;
            EXPECT_EQ(1, EVP_EncryptUpdate(ctx, out.data(), &outl, zeros.data(), static_cast<int>(n)));
            EXPECT_EQ(static_cast<int>(n), outl);
        }
        EVP_CIPHER_CTX_free(ctx);
        return out;
    }
    ENGINE *e = nullptr;
};

TEST_F(SoftwareEngineTest, Identity) {
    EXPECT_STREQ("Software engine support", ENGINE_get_name(e));
    EXPECT_EQ(RSA_PKCS1_default_method(), ENGINE_get_rsa(e));
    // The key families handed the engine layer their own methods.
    EXPECT_EQ(DSA_builtin_method(), ENGINE_get_dsa(e));
    EXPECT_EQ(EC_KEY_builtin_method(), ENGINE_get_ec(e));
    EXPECT_EQ(DH_builtin_method(), ENGINE_get_dh(e));
    EXPECT_EQ(RAND_builtin_method(), ENGINE_get_rand(e));
    const int *nids = nullptr;
    // Called with a null cipher pointer, the engine's function returns the number of nids it
    // serves and points nids at the list; the digest function below works the same way.
    ASSERT_EQ(2, ENGINE_get_ciphers(e)(e, nullptr, &nids, 0));
    EXPECT_EQ(5, nids[0]);
    EXPECT_EQ(97, nids[1]);
    // A nid that is not in the list must give null, not some fallback.
    EXPECT_EQ(nullptr, ENGINE_get_cipher(e, 6));
    ASSERT_EQ(1, ENGINE_get_digests(e)(e, nullptr, &nids, 0));
    EXPECT_EQ(64, nids[0]);
    const EVP_CIPHER *rc4_40 = ENGINE_get_cipher(e, 97);
    ASSERT_NE(nullptr, rc4_40);
    EXPECT_EQ(5, EVP_CIPHER_get_key_length(rc4_40));
    EXPECT_EQ(274, EVP_CIPHER_impl_ctx_size(rc4_40));
    EXPECT_EQ(static_cast<unsigned long>(EVP_CIPH_VARIABLE_LENGTH), EVP_CIPHER_get_flags(rc4_40));
}

// RFC 6229, section 2: keystream bytes at offsets 0, 16 and 4096.
TEST_F(SoftwareEngineTest, Rfc6229Keystreams) {
    // at0 holds 32 bytes, the two 16-byte rows for offsets 0 and 16 joined; at4096 holds the 16
    // bytes at that offset.
    struct Case {
        int nid;
        const char *key;
        const char *at0;
        const char *at4096;
    } cases[] = {
        {97, "0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919",
         "ff25b58995996707e51fbdf08b34d875"},
        {5, "01020304050607", "293f02d47f37c9b633f2af5285feb46be620f1390d19bd84e2e0fd752031afc1",
         "e74b0b9731227fd37c0ec08a47ddd8b8"},
        {5, "0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b975248c4959014126a6e8a84f11d1a9e1c",
         "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // 4112 is 4096 + 16, just enough to reach the end of the last row.
        std::vector<unsigned char> ks = keystream(c.nid, unhex(c.key), 4112);
        ASSERT_EQ(4112u, ks.size());
        EXPECT_EQ(unhex(c.at0), std::vector<unsigned char>(ks.begin(), ks.begin() + 32));
        EXPECT_EQ(unhex(c.at4096), std::vector<unsigned char>(ks.begin() + 4096, ks.end()));
        // The same stream as the RC4 core for that key.
        RC4_KEY k;
        // A second, independent check over the whole stream, including the bytes between the
        // published offsets.
        std::vector<unsigned char> key = unhex(c.key), zeros(4112), direct(4112);
        RC4_set_key(&k, static_cast<int>(key.size()), key.data());
        RC4_crypt(&k, zeros.size(), zeros.data(), direct.data());
        EXPECT_EQ(direct, ks);
    }
}

TEST_F(SoftwareEngineTest, KeysLongerThanTheCopyAreRefused) {
    // Starts at -1, a value the init call is not expected to return, so the 0 below shows that it
    // ran and refused.
    int init = -1;
    // One byte more than the 16-byte key that the keystream test uses successfully.
    std::vector<unsigned char> key(17, 0x41);
    EXPECT_TRUE(keystream(5, key, 16, &init).empty());
    EXPECT_EQ(0, init);
    EXPECT_NE(0u, ERR_take_oldest_code());
}

TEST_F(SoftwareEngineTest, TestSha1) {
    const EVP_MD *md = ENGINE_get_digest(e, 64);
    ASSERT_NE(nullptr, md);
    EXPECT_EQ(64, EVP_MD_get_type(md));
    EXPECT_EQ(65, EVP_MD_get_pkey_type(md));
    EXPECT_EQ(20, EVP_MD_get_size(md));
    struct Case {
        std::string msg;
        const char *hex;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The messages cover different paddings. The empty one is padding alone; 56 bytes leave no
    // room for the length in the first 64-byte block and need a second; 1000000 bytes are exactly
    // 15625 blocks, so the padding gets a block of its own.
    for (const Case &c : cases) {
        // The static SHA1 record with the engine: the digest front end's
        // legacy path runs the engine's record.
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        unsigned char out[20];
        unsigned int outl = 0;
        ASSERT_EQ(1, EVP_DigestInit_ex(ctx, EVP_sha1(), e));
        // The context still reports the digest the caller named, unlike the cipher context, which
        // reports the engine's record.
        EXPECT_EQ(EVP_sha1(), EVP_MD_CTX_get0_md(ctx));
        // In two pieces, to cross block boundaries.
        size_t half = c.msg.size() / 3;
        // The first piece is a third of the message: 1 + 2 bytes for "abc", 18 + 38 for the
        // 56-byte message, 333333 + 666667 for the longest and 0 + 0 for the empty one.
        ASSERT_EQ(1, EVP_DigestUpdate(ctx, c.msg.data(), half));
        ASSERT_EQ(1, EVP_DigestUpdate(ctx, c.msg.data() + half, c.msg.size() - half));
        ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, out, &outl));
        EXPECT_EQ(20u, outl);
        EXPECT_EQ(unhex(c.hex), std::vector<unsigned char>(out, out + 20));
        EVP_MD_CTX_free(ctx);
    }
}

// ---- the "engines" configuration module -------------------------------------------------

class EngineConfTest : public UnitTest {
protected:
    // The software engine must be loaded for the configurations to find it by id, and the module
    // registered for the "engines" entry to be recognised.
    void SetUp() override {
        UnitTest::SetUp();
        ERR_clear_queue();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_ENGINE_SOFTWARE, nullptr));
        ASSERT_EQ(1, ENGINE_register_conf_module());
    }
    void TearDown() override {
        // The modules go first, while the configuration they were loaded from still exists.
        CONF_modules_end();
        NCONF_free(conf_);
        UnitTest::TearDown();
    }
    // Loads text as a configuration and returns the result of CONF_modules_load: 1 on success, 0
    // or less on failure, hence the EXPECT_GE(0, ...) in the tests. The BIO reads text in place
    // and is freed before the string can go away. The configuration stays in conf_ until the next
    // run or TearDown.
    int run(const std::string &text) {
        NCONF_free(conf_);
        conf_ = NCONF_new(nullptr);
        BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(1, NCONF_load_bio(conf_, in, nullptr));
        BIO_free(in);
        return CONF_modules_load(conf_, nullptr, 0);
    }
    CONF *conf_ = nullptr;
};

TEST_F(EngineConfTest, InitialisesAndMakesDefaults) {
    // The names lead from one section to the next: velnor_conf to [m], its engines entry to [es],
    // and each entry there to the section of one engine.
    ASSERT_EQ(1, run("velnor_conf = m\n[m]\nengines = es\n[es]\nsoft = soft_sect\n"
                     "[soft_sect]\nengine_id = velnor\ndefault_algorithms = CIPHERS\ninit = 1\n"));
    // Returns a functional reference that belongs to the test, the first of the four counted
    // below.
    ENGINE *e = ENGINE_get_cipher_engine(5);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("velnor", ENGINE_get_id(e));
    // The caller's, the defaults' of ciphers 5 and 97, and the module's.
    EXPECT_EQ(4, e->funct_ref);
    ENGINE_finish(e);
    CONF_modules_end();
    // Of the four, ENGINE_finish gave back one and the end of the modules another. The two that
    // remain also keep e valid for this check.
    EXPECT_EQ(2, e->funct_ref);  // the cipher table's defaults remain
}

TEST_F(EngineConfTest, SoftLoadSkipsAMissingEngine) {
    // Contrast with the next test: soft_load turns the missing engine into a success, and the
    // queue must be empty too, not just the result positive.
    EXPECT_EQ(1, run("velnor_conf = m\n[m]\nengines = es\n[es]\nx = xs\n[xs]\nsoft_load = 1\n"
                     "engine_id = absent\ninit = 1\n"));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(EngineConfTest, MissingEngineFailsWithTheEntry) {
    EXPECT_GE(0, run("velnor_conf = m\n[m]\nengines = es\n[es]\nx = xs\n[xs]\nengine_id = absent\ninit = 1\n"));
    // The entries are copied out first, as the data pointer belongs to the queue.
    std::vector<std::pair<uint32_t, std::string>> errs;
    const char *file, *data;
    int line, flags;
    uint32_t code;
    while ((code = ERR_take_oldest_code_location_data(&file, &line, &data, &flags)) != 0)
        errs.emplace_back(code, data && (flags & ERR_DATA_STRING) ? data : "");
    bool no_such = false, entry = false;
    // The queue is read oldest first, so no_such is already set when the configuration error comes
    // up: the cause has to be raised before the entry that reports it.
    for (auto &er : errs) {
        if (er.first == kEngine(ENGINE_R_NO_SUCH_ENGINE)) no_such = true;
        if (er.first == kEngine(ENGINE_R_ENGINE_CONFIGURATION_ERROR)) {
            EXPECT_TRUE(no_such);
            // The error names init, the entry being handled when the engine was needed, and not
            // engine_id, which comes before it.
            EXPECT_EQ("section=xs, name=init, value=1", er.second);
            entry = true;
        }
    }
    EXPECT_TRUE(entry);
}

TEST_F(EngineConfTest, InitValueMustBeZeroOrOne) {
    // The engine exists here, so the value 2 is the one thing wrong with this configuration.
    EXPECT_GE(0, run("velnor_conf = m\n[m]\nengines = es\n[es]\nx = xs\n[xs]\nengine_id = velnor\ninit = 2\n"));
    bool invalid = false;
    uint32_t code;
    while ((code = ERR_take_oldest_code()) != 0)
        if (code == kEngine(ENGINE_R_INVALID_INIT_VALUE)) invalid = true;
    EXPECT_TRUE(invalid);
    // Fetched after the failed run to look at the counts: a failure halfway through must not leave
    // the module holding a reference.
    ENGINE *e = ENGINE_by_id("velnor");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, e->funct_ref);
    EXPECT_EQ(2, e->struct_ref.get());  // the list's and ours: the module kept none
    ENGINE_free(e);
}

// Two levels can point to a section that does not exist, and each has its own reason: the engines
// entry itself, and an entry inside the engines section.
TEST_F(EngineConfTest, MissingSections) {
    EXPECT_GE(0, run("velnor_conf = m\n[m]\nengines = nowhere\n"));
    bool seen = false;
    uint32_t code;
    while ((code = ERR_take_oldest_code()) != 0)
        if (code == kEngine(ENGINE_R_ENGINES_SECTION_ERROR)) seen = true;
    EXPECT_TRUE(seen);
    EXPECT_GE(0, run("velnor_conf = m\n[m]\nengines = es\n[es]\nx = nowhere\n"));
    // The loop above has drained the queue, so with the flag reset the second error has to come
    // from the second run.
    seen = false;
    while ((code = ERR_take_oldest_code()) != 0)
        if (code == kEngine(ENGINE_R_ENGINE_SECTION_ERROR)) seen = true;
    EXPECT_TRUE(seen);
}

}  // namespace
