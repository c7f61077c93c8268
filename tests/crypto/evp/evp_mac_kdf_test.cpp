// The MAC and key-derivation front ends against a provider of toy MACs and
// KDFs whose dispatch tables exercise the record construction, the size
// queries, the final's checks, the one-shot's choice of sub-algorithm key
// and the duplication rules.

#include "evp_test_util.h"

#include "dravik/evp.h"
#include "dravik/provider.h"
#include "internal/provider.h"

#include <cstring>
#include <string>

using namespace evptest;

namespace {

// Dispatch tables hold every entry as one function pointer type, so the cast drops the signature.
// The compiler then can't check that an entry suits its VNR_FUNC_ id; keep each function's
// parameters in step with the id it is listed under.
template <typename F>
void (*fn(F f))(void) {
    return reinterpret_cast<void (*)(void)>(f);
}

// A toy MAC: the XOR of the data bytes into a 4-byte tag, plus the key's
// first byte; it records the key length init saw.
struct ToyMac {
    unsigned char tag[4];
    // Counts bytes over all updates since the last init, so splitting the data between updates
    // doesn't change the tag.
    size_t pos;
    size_t keylen_seen;
    const void *key_seen;
};
// Globals, because EVP_Q_mac hands the test no context to look into. 99 is a length no test
// passes, so a 0 seen later must have come from toy_init.
size_t g_last_keylen = 99;
const void *g_last_key = nullptr;
// The braces zero the tag and position, so an update that follows with no init still gives a
// defined tag. MacRecordsAndTheirChecks relies on this.
void *toy_new(void *) { return new ToyMac{}; }
void *toy_dup(void *c) { return new ToyMac(*static_cast<ToyMac *>(c)); }
void toy_free(void *c) { delete static_cast<ToyMac *>(c); }
// Starts the tag afresh and notes the key pointer and length as they arrived, before testing them,
// so that a null or empty key is recorded too. Only the first key byte enters the tag.
int toy_init(void *c, const unsigned char *key, size_t keylen, const VNR_PARAM *) {
    auto *t = static_cast<ToyMac *>(c);
    std::memset(t->tag, 0, 4);
    t->pos = 0;
    g_last_keylen = keylen;
    g_last_key = key;
    if (key && keylen) t->tag[0] = key[0];
    return 1;
}
// Starts with no key at all, so tag[0] holds data alone. That difference shows which init function
// a record really uses.
int toy_init_skey(void *c, void *, const VNR_PARAM *) { return toy_init(c, nullptr, 0, nullptr); }
int toy_update(void *c, const unsigned char *d, size_t n) {
    auto *t = static_cast<ToyMac *>(c);
    // Byte n goes into slot n % 4: "wxyz" fills the four slots once, and a fifth byte would be
    // XORed into tag[0] again.
    for (size_t i = 0; i < n; ++i) t->tag[(t->pos++) % 4] ^= d[i];
    return 1;
}
// Ignores the buffer size and writes 4 bytes regardless, so a shorter buffer has to be turned away
// before this call. The tag and position stay as they were.
int toy_final(void *c, unsigned char *out, size_t *outl, size_t) {
    std::memcpy(out, static_cast<ToyMac *>(c)->tag, 4);
    *outl = 4;
    return 1;
}
// Answers "size" alone. Any other request succeeds with its parameter left unset, which is how the
// block size comes out as 0 in the test.
int toy_get_ctx_params(void *, VNR_PARAM params[]) {
    VNR_PARAM *p = VNR_PARAM_find(params, "size");
    return p ? VNR_PARAM_set_size_t(p, 4) : 1;
}
// Refuses "xof".
int toy_set_ctx_params(void *, const VNR_PARAM params[]) { return VNR_PARAM_find_const(params, "xof") ? 0 : 1; }
constexpr VNR_PARAM kCipherSettable[] = {{"cipher", VNR_PARAM_UTF8_STRING, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, 0}};
// Names a parameter that is no sub-algorithm key, so the one-shot finds nowhere to put the name it
// was given.
constexpr VNR_PARAM kNothingSettable[] = {{"other", VNR_PARAM_UTF8_STRING, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, 0}};
const VNR_PARAM *toy_settable_cipher(void *, void *) { return kCipherSettable; }
const VNR_PARAM *toy_settable_nothing(void *, void *) { return kNothingSettable; }

// Only init_skey, no init, no dupctx: accepted.
const VNR_DISPATCH kSkeyOnly[] = {
    {VNR_FUNC_MAC_NEWCTX, fn(toy_new)},       {VNR_FUNC_MAC_FREECTX, fn(toy_free)},
    {VNR_FUNC_MAC_INIT_SKEY, fn(toy_init_skey)}, {VNR_FUNC_MAC_UPDATE, fn(toy_update)},
    {VNR_FUNC_MAC_FINAL, fn(toy_final)},      {VNR_FUNC_MAC_GET_CTX_PARAMS, fn(toy_get_ctx_params)},
    {VNR_FUNC_MAC_SET_CTX_PARAMS, fn(toy_set_ctx_params)}, {0, nullptr},
};
// A CMAC-like MAC: "cipher" settable.
const VNR_DISPATCH kCipherMac[] = {
    {VNR_FUNC_MAC_NEWCTX, fn(toy_new)},
    {VNR_FUNC_MAC_DUPCTX, fn(toy_dup)},
    {VNR_FUNC_MAC_FREECTX, fn(toy_free)},
    {VNR_FUNC_MAC_INIT, fn(toy_init)},
    // A repeated entry is ignored.
    {VNR_FUNC_MAC_INIT, fn(toy_init_skey)},
    {VNR_FUNC_MAC_UPDATE, fn(toy_update)},
    {VNR_FUNC_MAC_FINAL, fn(toy_final)},
    {VNR_FUNC_MAC_GET_CTX_PARAMS, fn(toy_get_ctx_params)},
    {VNR_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(toy_settable_cipher)},
    {0, nullptr},
};
// Has the same working functions as the other tables; what sets it apart for the one-shot is its
// settable list.
const VNR_DISPATCH kNoSubalg[] = {
    {VNR_FUNC_MAC_NEWCTX, fn(toy_new)},   {VNR_FUNC_MAC_FREECTX, fn(toy_free)},
    {VNR_FUNC_MAC_INIT, fn(toy_init)},    {VNR_FUNC_MAC_UPDATE, fn(toy_update)},
    {VNR_FUNC_MAC_FINAL, fn(toy_final)},  {VNR_FUNC_MAC_SETTABLE_CTX_PARAMS, fn(toy_settable_nothing)},
    {0, nullptr},
};
const VNR_DISPATCH kNoFinal[] = {
    {VNR_FUNC_MAC_NEWCTX, fn(toy_new)}, {VNR_FUNC_MAC_FREECTX, fn(toy_free)},
    {VNR_FUNC_MAC_INIT, fn(toy_init)},  {VNR_FUNC_MAC_UPDATE, fn(toy_update)},
    {0, nullptr},
};

// Toy KDFs: output bytes 0, 1, 2, ...
int kdf_derive(void *, unsigned char *out, size_t n, const VNR_PARAM *) {
    // The values wrap after 255, and a request for 3 bytes gives 00 01 02.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i);
    return 1;
}
// Fails without writing, so a record that took the later derive entry would be noticed at once.
int kdf_derive_other(void *, unsigned char *, size_t, const VNR_PARAM *) { return 0; }
void *kdf_new(void *) { return new int(0); }
void *kdf_new_fails(void *) { return nullptr; }
void kdf_free(void *c) { delete static_cast<int *>(c); }
// A freectx that counts the null contexts it is handed.
int g_null_frees = 0;
// Deleting a null pointer does nothing visible, so the count is the only trace of a needless free.
void kdf_free_counting(void *c) {
    if (!c) ++g_null_frees;
    kdf_free(c);
}
// Fails even when asked for nothing, which forces the size query on to kdf_get_params.
int kdf_get_ctx_params_fails(void *, VNR_PARAM *) { return 0; }
// Takes no context, as it speaks for the method. Its 24 differs from the 0 given for a null
// context, so the test can tell the two answers apart.
int kdf_get_params(VNR_PARAM params[]) {
    VNR_PARAM *p = VNR_PARAM_find(params, "size");
    return p ? VNR_PARAM_set_size_t(p, 24) : 1;
}
// Two derives: the first one counts.
const VNR_DISPATCH kToyKdf[] = {
    {VNR_FUNC_KDF_NEWCTX, fn(kdf_new)},       {VNR_FUNC_KDF_FREECTX, fn(kdf_free)},
    {VNR_FUNC_KDF_DERIVE, fn(kdf_derive)},    {VNR_FUNC_KDF_DERIVE, fn(kdf_derive_other)},
    {VNR_FUNC_KDF_GET_CTX_PARAMS, fn(kdf_get_ctx_params_fails)}, {VNR_FUNC_KDF_GET_PARAMS, fn(kdf_get_params)},
    {0, nullptr},
};
const VNR_DISPATCH kNoFree[] = {
    {VNR_FUNC_KDF_NEWCTX, fn(kdf_new)}, {VNR_FUNC_KDF_DERIVE, fn(kdf_derive)}, {0, nullptr},
};
const VNR_DISPATCH kNewFails[] = {
    {VNR_FUNC_KDF_NEWCTX, fn(kdf_new_fails)}, {VNR_FUNC_KDF_FREECTX, fn(kdf_free_counting)},
    {VNR_FUNC_KDF_DERIVE, fn(kdf_derive)},    {0, nullptr},
};

// The list ends at the entry with a null name; new records go before it.
const VNR_ALGORITHM kMacs[] = {
    {"TOYSKEY", "provider=mactoy", kSkeyOnly, nullptr},
    {"TOYCIPHERMAC", "provider=mactoy", kCipherMac, "toy"},
    {"TOYNOSUB", "provider=mactoy", kNoSubalg, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// Kept in a provider of its own, which only the test of refused tables loads.
const VNR_ALGORITHM kBadMacs[] = {
    {"TOYNOFINAL", "provider=macbad", kNoFinal, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// A colon separates the names of one record. Either name fetches it, and the first is the one it
// reports.
const VNR_ALGORITHM kKdfs[] = {
    {"TOYKDF:TOYKDF-ALIAS", "provider=mactoy", kToyKdf, nullptr},
    {"TOYNEWFAILS", "provider=mactoy", kNewFails, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const VNR_ALGORITHM kBadKdfs[] = {
    {"TOYNOFREE", "provider=macbad", kNoFree, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// An operation other than MAC or KDF gets null, meaning this provider has none. Setting no_cache
// to 0 lets the library keep the answer; the tables are static, so it stays valid.
const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_MAC ? kMacs : op == VNR_OP_KDF ? kKdfs : nullptr;
}
const VNR_DISPATCH kProvider[] = {{VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(query)}, {0, nullptr}};
// There is no provider context, which is why the newctx functions ignore their argument.
int mactoy_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}
const VNR_ALGORITHM *bad_query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_MAC ? kBadMacs : op == VNR_OP_KDF ? kBadKdfs : nullptr;
}
const VNR_DISPATCH kBadProvider[] = {{VNR_FUNC_PROVIDER_QUERY_OPERATION, fn(bad_query)}, {0, nullptr}};
int macbad_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kBadProvider;
    *provctx = nullptr;
    return 1;
}

// A table without final, and one without freectx, are refused.
bool refused(bool mac, const char *name) {
    void *r = mac ? static_cast<void *>(EVP_MAC_fetch(nullptr, name, nullptr))
                  : static_cast<void *>(EVP_KDF_fetch(nullptr, name, nullptr));
    // The queue is read to its end, since a failed fetch may leave other codes around the wanted
    // one, and a leftover would disturb later checks.
    bool saw = false;
    while (uint32_t c = ERR_take_oldest_code()) saw |= c == evp_code(EVP_R_INVALID_PROVIDER_FUNCTIONS);
    return r == nullptr && saw;
}

// Loads the toy provider into the default library context before each test and unloads it
// afterwards, so the fetches can pass a null context.
class MacKdfFrontEnd : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        ASSERT_NE(nullptr, prov = load(nullptr, "mactoy", mactoy_init));
    }
    // Runs even when SetUp failed, in which case prov is still null. The provider goes before the
    // base class finishes, the reverse of the order in SetUp.
    void TearDown() override {
        VNR_PROVIDER_unload(prov);
        QueueCheckedTest::TearDown();
    }
    VNR_PROVIDER *prov = nullptr;
};

TEST_F(MacKdfFrontEnd, MacRecordsAndTheirChecks) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "TOYSKEY", nullptr);
    ASSERT_NE(nullptr, mac);
    EXPECT_STREQ("TOYSKEY", EVP_MAC_get0_name(mac));
    EXPECT_EQ(1, EVP_MAC_is_a(mac, "toyskey"));
    EXPECT_EQ(0, EVP_MAC_is_a(nullptr, "TOYSKEY"));
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    ASSERT_NE(nullptr, ctx);
    // No init: "unsupported"; no dupctx: no duplicate, no error.
    EXPECT_EQ(0, EVP_MAC_init(ctx, nullptr, 0, nullptr));
    // The expected code is the reason in the low bits with 6 placed above them by the shift of 23.
    EXPECT_EQ(static_cast<uint32_t>(ERR_R_UNSUPPORTED) | (6u << 23), take_error());
    EXPECT_EQ(nullptr, EVP_MAC_CTX_dup(ctx));
    EXPECT_EQ(4u, EVP_MAC_CTX_get_mac_size(ctx));
    EXPECT_EQ(0u, EVP_MAC_CTX_get_block_size(ctx));
    // Size query, short buffer, refused xof, then the MAC.
    size_t len = 0;
    unsigned char out[8];
    // The init above was refused, so this data goes into the zeroed tag that toy_new left.
    ASSERT_EQ(1, EVP_MAC_update(ctx, reinterpret_cast<const unsigned char *>("abcd"), 4));
    ASSERT_EQ(1, EVP_MAC_final(ctx, nullptr, &len, 0));
    EXPECT_EQ(4u, len);
    EXPECT_EQ(0, EVP_MAC_final(ctx, nullptr, nullptr, 0));
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER | (6u << 23), take_error());
    // The claimed size of 3 is one short of the tag; out itself has room for 8.
    EXPECT_EQ(0, EVP_MAC_final(ctx, out, &len, 3));
    EXPECT_EQ(evp_code(EVP_R_BUFFER_TOO_SMALL), take_error());
    EXPECT_EQ(0, EVP_MAC_finalXOF(ctx, out, 8));
    EXPECT_EQ(evp_code(EVP_R_SETTING_XOF_FAILED), take_error());
    ASSERT_EQ(1, EVP_MAC_final(ctx, out, &len, sizeof out));
    // These are the bytes of "abcd" unchanged, XORed into zeros. They also show that the size
    // query and the refused calls before it left the state alone.
    EXPECT_EQ("61626364", hex(out, len));
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

TEST_F(MacKdfFrontEnd, InconsistentTablesAreRefused) {
    // Loaded beside the fixture's provider and unloaded here, because TearDown knows only prov.
    VNR_PROVIDER *bad = load(nullptr, "macbad", macbad_init);
    ASSERT_NE(nullptr, bad);
    EXPECT_TRUE(refused(true, "TOYNOFINAL"));
    EXPECT_TRUE(refused(false, "TOYNOFREE"));
    VNR_PROVIDER_unload(bad);
}

TEST_F(MacKdfFrontEnd, OneShotChoosesTheSubAlgorithmKey) {
    const unsigned char data[] = "wxyz";
    unsigned char out[4];
    size_t len = 0;
    // "cipher" is what this MAC accepts; its init gets the data pointer as
    // key when no key is given.
    g_last_keylen = 99;
    ASSERT_EQ(out, EVP_Q_mac(nullptr, "TOYCIPHERMAC", nullptr, "AES-128-CBC", nullptr, nullptr, 0, data, 4, out,
                             sizeof out, &len));
    EXPECT_EQ(0u, g_last_keylen);
    // The one-shot passes some non-null pointer with length 0, so that the MAC sees an empty key
    // rather than a missing one.
    EXPECT_EQ(static_cast<const void *>(data), g_last_key);
    EXPECT_EQ(4u, len);
    EXPECT_EQ(nullptr, EVP_Q_mac(nullptr, "TOYNOSUB", nullptr, "SHA256", nullptr, nullptr, 0, data, 4, out,
                                 sizeof out, &len));
    EXPECT_EQ(ERR_R_PASSED_INVALID_ARGUMENT | (6u << 23), take_error());
    // len still held 4 from the call before, so the 0 shows that a failed one-shot clears it.
    EXPECT_EQ(0u, len);
    // A repeated dispatch entry is ignored: the first init ran (it keeps
    // the key's first byte).
    const unsigned char key[] = {0x80};
    ASSERT_NE(nullptr, EVP_Q_mac(nullptr, "TOYCIPHERMAC", nullptr, nullptr, nullptr, key, 1, data, 4, out, 4, &len));
    // 'w' is 0x77, so the byte is 0xf7. Had toy_init_skey run instead, it would be 0x77.
    EXPECT_EQ(0x80 ^ 'w', out[0]);
}

TEST_F(MacKdfFrontEnd, KdfRecordsContextsAndSize) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "TOYKDF-ALIAS", nullptr);
    ASSERT_NE(nullptr, kdf);
    // Fetched by its alias, the record still gives its first name.
    EXPECT_STREQ("TOYKDF", EVP_KDF_get0_name(kdf));
    EXPECT_EQ(nullptr, EVP_KDF_CTX_new(nullptr));
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    ASSERT_NE(nullptr, ctx);
    unsigned char out[3];
    // The first derive entry is the one used.
    ASSERT_EQ(1, EVP_KDF_derive(ctx, out, 3, nullptr));
    EXPECT_EQ("000102", hex(out, 3));
    EXPECT_EQ(0, EVP_KDF_derive(nullptr, out, 3, nullptr));
    // The context getter fails: the method getter answers.
    EXPECT_EQ(24u, EVP_KDF_CTX_get_kdf_size(ctx));
    EXPECT_EQ(0u, EVP_KDF_CTX_get_kdf_size(nullptr));
    // No set_ctx_params: 1; no dupctx: no duplicate; no reset: nothing.
    const VNR_PARAM none[] = {VNR_PARAM_make_end()};
    EXPECT_EQ(1, EVP_KDF_CTX_set_params(ctx, none));
    EXPECT_EQ(nullptr, EVP_KDF_CTX_dup(ctx));
    EVP_KDF_CTX_reset(ctx);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    EXPECT_EQ(1, ERR_load_KDF_strings());

    kdf = EVP_KDF_fetch(nullptr, "TOYNEWFAILS", nullptr);
    ASSERT_NE(nullptr, kdf);
    // A failed newctx leaves nothing for freectx.
    g_null_frees = 0;
    EXPECT_EQ(nullptr, EVP_KDF_CTX_new(kdf));
    // toy newctx functions raise no error themselves, so this reason comes from the front end.
    EXPECT_EQ(static_cast<uint32_t>(ERR_R_EVP_LIB) | (6u << 23), take_error());
    EXPECT_EQ(0, g_null_frees);
    EVP_KDF_free(kdf);
}

}  // namespace
