// The MAC pseudo-key managers of the default provider ("HMAC", "SIPHASH",
// "POLY1305", "CMAC") through the key front end: keys made from raw bytes
// and from parameter arrays, read back, copied, compared and "generated"
// (the bytes set on the generation context move into the key), and the
// contract details that only the dispatch table shows.  The last test has
// eight tasks take and drop references on one key at once (label tsan).

#include "test_helpers.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "prov/proverr.h"
#include "implementations/keymgmt/mac_kdf_keys.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kPriv = VNR_KEYMGMT_SELECT_PRIVATE_KEY;

// The code of a PROV error entry.
uint32_t prov(int reason) { return vnr_err_pack(ERR_LIB_PROV, reason); }

// Owns one reference to a key and drops it when the scope ends. Copying is deleted because two
// handles on one pointer would free it twice. A handle may also stay null, as the one for a failed
// generation does.
struct Handle {
    EVP_PKEY *p = nullptr;
    explicit Handle(EVP_PKEY *pk = nullptr) : p(pk) {}
    ~Handle() { EVP_PKEY_free(p); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    EVP_PKEY *get() const { return p; }
    // Lets keygen write its result straight into the handle. Nothing is freed first, so use it on
    // a handle that is still null, or the old reference leaks.
    EVP_PKEY **out() { return &p; }
};

// The key bytes a key gives out through get_params, or "none".
Bytes priv_of(const EVP_PKEY *pk) {
    unsigned char buf[128];
    size_t n = 0;
    // The failure value is the word's four letters as bytes, so a failed read shows up as a plain
    // mismatch in the caller's EXPECT_EQ. An empty key stays distinct from it, since that gives
    // zero bytes.
    if (!EVP_PKEY_get_octet_string_param(pk, "priv", buf, sizeof(buf), &n)) return {'n', 'o', 'n', 'e'};
    return Bytes(buf, buf + n);
}

std::string cipher_of(const EVP_PKEY *pk) {
    char buf[64];
    if (!EVP_PKEY_get_utf8_string_param(pk, "cipher", buf, sizeof(buf), nullptr)) return "none";
    return buf;
}

EVP_PKEY *from_params(const char *name, VNR_PARAM params[]) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, name, nullptr);
    EVP_PKEY *pk = nullptr;
    // The result of EVP_PKEY_fromdata is not looked at: pk stays null unless a key was made, and
    // null is what the callers test. Error entries stay queued, because the import test reads them
    // afterwards.
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &pk, VNR_KEYMGMT_SELECT_ALL, params);
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

// The keys' match with the private bit, through the front end.
int same_secret(EVP_PKEY *a, EVP_PKEY *b) { return evp_keymgmt_util_match(a, b, kPriv); }

class MacKmgmtTest : public vnrtest::BuiltinProvidersTest {};

// These are 32 bytes in two unlike halves: sixteen times 0x0b, then 0x0c up to 0x1b. Tests that
// load the first half and later the second can tell from the bytes which one the key holds.
const Bytes kKeyA = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                     0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b};

// ---- HMAC, SIPHASH, POLY1305 ---------------------------------------------------------------------

TEST_F(MacKmgmtTest, RawKeysOfEachTypeGoInComeOutAndCompare) {
    for (const char *name : {"HMAC", "SIPHASH", "POLY1305"}) {
        SCOPED_TRACE(name);
        Handle pk(EVP_PKEY_new_raw_private_key_ex(nullptr, name, nullptr, kKeyA.data(), kKeyA.size()));
        ASSERT_NE(nullptr, pk.get());
        ASSERT_NE(nullptr, pk.get()->keymgmt) << "the key lives in the provider";
        EXPECT_TRUE(EVP_PKEY_is_a(pk.get(), name));

        unsigned char raw[64];
        size_t n = sizeof(raw);
        ASSERT_EQ(1, EVP_PKEY_get_raw_private_key(pk.get(), raw, &n));
        EXPECT_EQ(kKeyA, Bytes(raw, raw + n));

        VNR_PARAM *out = nullptr;
        ASSERT_EQ(1, EVP_PKEY_todata(pk.get(), kPriv, &out));
        const VNR_PARAM *p = VNR_PARAM_find_const(out, "priv");
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(kKeyA, Bytes(static_cast<const unsigned char *>(p->data),
                               static_cast<const unsigned char *>(p->data) + p->data_size));
        EXPECT_EQ(nullptr, VNR_PARAM_find_const(out, "cipher"));
        VNR_PARAM_release(out);

        Handle dup(EVP_PKEY_dup(pk.get()));
        ASSERT_NE(nullptr, dup.get());
        EXPECT_EQ(kKeyA, priv_of(dup.get()));
        EXPECT_EQ(1, EVP_PKEY_eq(pk.get(), dup.get()));

        Bytes other = kKeyA;
        // Flips the lowest bit of the last byte, 0x1b to 0x1a. The keys agree in their first 31
        // bytes, so a comparison that stopped early would call them equal.
        other.back() ^= 1;
        Handle diff(EVP_PKEY_new_raw_private_key_ex(nullptr, name, nullptr, other.data(), other.size()));
        ASSERT_NE(nullptr, diff.get());
        // A MAC key has no public part, so the comparison that tells keys
        // apart is the private one.
        EXPECT_EQ(1, same_secret(pk.get(), dup.get()));
        EXPECT_EQ(0, same_secret(pk.get(), diff.get()));
        // A 31-byte prefix of the same key: every byte it has agrees with kKeyA, so the length
        // alone tells the two apart.
        Handle shorter(EVP_PKEY_new_raw_private_key_ex(nullptr, name, nullptr, kKeyA.data(), kKeyA.size() - 1));
        ASSERT_NE(nullptr, shorter.get());
        EXPECT_EQ(0, same_secret(pk.get(), shorter.get()));
        ERR_clear_queue();
    }
}

TEST_F(MacKmgmtTest, AnEmptyKeyIsAPresentKey) {
    // One real byte gives the parameter a valid address while its length is 0, so the case is
    // about an empty key and not about a null pointer.
    unsigned char none = 0;
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("priv", &none, 0), VNR_PARAM_make_end()};
    Handle pk(from_params("HMAC", params));
    ASSERT_NE(nullptr, pk.get());
    // Presence cannot be judged by the length: this key has zero bytes, and the private bit must
    // still be answered with 1. A record that has not received "priv" answers 0, as the import
    // test below shows.
    EXPECT_EQ(1, evp_keymgmt_has(pk.get()->keymgmt, pk.get()->keydata, kPriv));
    VNR_PARAM *out = nullptr;
    ASSERT_EQ(1, EVP_PKEY_todata(pk.get(), kPriv, &out));
    const VNR_PARAM *p = VNR_PARAM_find_const(out, "priv");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, p->data_size);
    VNR_PARAM_release(out);
}

TEST_F(MacKmgmtTest, ImportNeedsAPrivateKeyOfTheRightType) {
    char props[] = "provider=default";
    char text[] = "not an octet string";
    // The three cases are all refused; invalid_argument tells whether the refusal must also queue
    // ERR_R_PASSED_INVALID_ARGUMENT. A missing "priv" must not queue it, while a wrongly typed
    // parameter must, be it "priv" itself or "properties" beside a good key.
    struct Case {
        const char *what;
        std::vector<VNR_PARAM> params;
        bool invalid_argument;
    } cases[] = {
        {"no priv", {VNR_PARAM_make_utf8_string("properties", props, 0), VNR_PARAM_make_end()}, false},
        {"priv as text", {VNR_PARAM_make_utf8_string("priv", text, 0), VNR_PARAM_make_end()}, true},
        {"properties as bytes",
         {VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(kKeyA.data()), kKeyA.size()),
          VNR_PARAM_make_octet_string("properties", props, sizeof(props)), VNR_PARAM_make_end()},
         true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nullptr, from_params("HMAC", c.params.data()));
        bool saw_invalid = false;
        // Reads the queue to its end, where the code is 0, since the wanted entry may have others
        // before or after it. This also empties the queue for the next case.
        for (uint32_t e; (e = ERR_take_oldest_code()) != 0;)
            if (e == prov(ERR_R_PASSED_INVALID_ARGUMENT))
                saw_invalid = true;
        EXPECT_EQ(c.invalid_argument, saw_invalid);
    }

    // The private bit is required.
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, km);
    void *kd = evp_keymgmt_newdata(km);
    ASSERT_NE(nullptr, kd);
    VNR_PARAM good[] = {VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(kKeyA.data()), kKeyA.size()),
                        VNR_PARAM_make_end()};
    // The array holds a valid "priv", yet the import fails because the selection lacks the private
    // bit. The same record is used again below, so anything stored by mistake would show in the
    // has call that follows.
    EXPECT_EQ(0, evp_keymgmt_import(km, kd, VNR_KEYMGMT_SELECT_PUBLIC_KEY, good));
    EXPECT_EQ(0, evp_keymgmt_has(km, kd, kPriv));
    // The record is still empty, but nothing private is asked for, so the answer is 1: parameters
    // and a public part are not counted as missing from a MAC key.
    EXPECT_EQ(1, evp_keymgmt_has(km, kd, VNR_KEYMGMT_SELECT_ALL_PARAMETERS | VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    // A null record gives 0 even for selection 0, which asks for nothing.
    EXPECT_EQ(0, evp_keymgmt_has(km, nullptr, 0));
    EXPECT_EQ(1, evp_keymgmt_import(km, kd, kPriv, good));
    EXPECT_EQ(1, evp_keymgmt_has(km, kd, kPriv));
    evp_keymgmt_freedata(km, kd);
    EVP_KEYMGMT_free(km);
}

TEST_F(MacKmgmtTest, MatchComparesTheSecretsForEitherKeyPairBit) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, km);
    VNR_PARAM a[] = {VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(kKeyA.data()), kKeyA.size()),
                     VNR_PARAM_make_end()};
    // Two records will hold the same secret and two stay empty, which covers the three pairings:
    // both set, one set and neither set.
    void *k1 = evp_keymgmt_newdata(km), *k2 = evp_keymgmt_newdata(km), *empty = evp_keymgmt_newdata(km),
         *empty2 = evp_keymgmt_newdata(km);
    ASSERT_TRUE(k1 && k2 && empty && empty2);
    ASSERT_EQ(1, evp_keymgmt_import(km, k1, kPriv, a));
    ASSERT_EQ(1, evp_keymgmt_import(km, k2, kPriv, a));
    EXPECT_EQ(1, evp_keymgmt_match(km, k1, k2, kPriv));
    EXPECT_EQ(0, evp_keymgmt_match(km, k1, empty, kPriv));
    EXPECT_EQ(1, evp_keymgmt_match(km, empty, empty2, kPriv));
    EXPECT_EQ(0, evp_keymgmt_match(km, k1, empty, VNR_KEYMGMT_SELECT_PUBLIC_KEY))
        << "a public comparison of MAC keys compares their secrets";
    // With no key-pair bit in the selection the secrets are not compared, so even a filled and an
    // empty record match.
    EXPECT_EQ(1, evp_keymgmt_match(km, k1, empty, VNR_KEYMGMT_SELECT_ALL_PARAMETERS));

    // The descriptor lists answer the private bit only.
    EXPECT_EQ(nullptr, evp_keymgmt_import_types(km, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    const VNR_PARAM *types = evp_keymgmt_export_types(km, kPriv);
    ASSERT_NE(nullptr, types);
    // The list ends at the entry whose key is null, so a null key at index 2 shows that there are
    // exactly two names.
    EXPECT_STREQ("priv", types[0].key);
    EXPECT_STREQ("properties", types[1].key);
    EXPECT_EQ(nullptr, types[2].key);

    for (void *k : {k1, k2, empty, empty2}) evp_keymgmt_freedata(km, k);
    EVP_KEYMGMT_free(km);
}

// Two MAC keys are equal only when their secrets (and CMAC ciphers) are.
TEST_F(MacKmgmtTest, EqualKeysAreThoseWithTheSameSecret) {
    const unsigned char other[16] = {0x5a};
    Handle a(EVP_PKEY_new_raw_private_key_ex(nullptr, "HMAC", nullptr, kKeyA.data(), kKeyA.size()));
    Handle same(EVP_PKEY_new_raw_private_key_ex(nullptr, "HMAC", nullptr, kKeyA.data(), kKeyA.size()));
    Handle b(EVP_PKEY_new_raw_private_key_ex(nullptr, "HMAC", nullptr, other, sizeof other));
    ASSERT_TRUE(a.get() && same.get() && b.get());
    EXPECT_EQ(1, EVP_PKEY_eq(a.get(), same.get()));
    EXPECT_EQ(0, EVP_PKEY_eq(a.get(), b.get()));
}

TEST_F(MacKmgmtTest, SetParamsWithoutPrivChangesNothing) {
    Handle pk(EVP_PKEY_new_raw_private_key_ex(nullptr, "SIPHASH", nullptr, kKeyA.data(), 16));
    ASSERT_NE(nullptr, pk.get());
    char props[] = "provider=nowhere";
    VNR_PARAM only_props[] = {VNR_PARAM_make_utf8_string("properties", props, 0), VNR_PARAM_make_end()};
    // The call succeeds although it stores nothing: without "priv" the properties are ignored,
    // neither refused nor kept.
    EXPECT_EQ(1, EVP_PKEY_set_params(pk.get(), only_props));
    // Looks straight into the provider's record, which these tests treat as a MAC_KEY. The field
    // must still be null and not hold a copy of "provider=nowhere".
    EXPECT_EQ(nullptr, static_cast<MAC_KEY *>(pk.get()->keydata)->properties);
    // The later 16 bytes, 0x0c to 0x1b, share no value with the sixteen 0x0b loaded first, so the
    // read below proves that the old secret was replaced.
    Bytes next(kKeyA.begin() + 16, kKeyA.end());
    VNR_PARAM with_priv[] = {VNR_PARAM_make_octet_string("priv", next.data(), next.size()), VNR_PARAM_make_end()};
    EXPECT_EQ(1, EVP_PKEY_set_params(pk.get(), with_priv));
    EXPECT_EQ(next, priv_of(pk.get()));
}

// ---- generation --------------------------------------------------------------------------------

TEST_F(MacKmgmtTest, GenerationMovesTheBytesIntoTheKey) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "HMAC", nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_mac_key(ctx, kKeyA.data(), static_cast<int>(kKeyA.size())));
    Handle pk;
    ASSERT_EQ(1, EVP_PKEY_keygen(ctx, pk.out()));
    EXPECT_EQ(kKeyA, priv_of(pk.get()));
    // The bytes went with the first key: a second one has none to take.
    Handle again;
    // The context is the same one that has just succeeded; its bytes are what is gone.
    // EXPECT_NE(1) accepts zero as well as a negative failure value, and the reason is checked
    // through the queue.
    EXPECT_NE(1, EVP_PKEY_keygen(ctx, again.out()));
    EXPECT_EQ(nullptr, again.get());
    bool saw_invalid_key = false;
    for (uint32_t e; (e = ERR_take_oldest_code()) != 0;)
        if (e == prov(PROV_R_INVALID_KEY)) saw_invalid_key = true;
    EXPECT_TRUE(saw_invalid_key);
    EVP_PKEY_CTX_free(ctx);

    // The old entry point takes the same path.
    Handle old(EVP_PKEY_new_mac_key(EVP_PKEY_HMAC, nullptr, kKeyA.data(), static_cast<int>(kKeyA.size())));
    ASSERT_NE(nullptr, old.get());
    EXPECT_EQ(kKeyA, priv_of(old.get()));
    EXPECT_EQ(1, EVP_PKEY_eq(pk.get(), old.get()));
}

TEST_F(MacKmgmtTest, GenerationWithoutKeyPairBitGivesAnEmptyKey) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(nullptr, "POLY1305", nullptr);
    ASSERT_NE(nullptr, km);
    // Domain parameters carry no key-pair bit, so generation does not ask for bytes. It returns a
    // record, but one whose private part is absent.
    void *gctx = evp_keymgmt_gen_init(km, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS, nullptr);
    ASSERT_NE(nullptr, gctx);
    void *kd = evp_keymgmt_gen(km, gctx, nullptr, nullptr);
    ASSERT_NE(nullptr, kd);
    EXPECT_EQ(0, evp_keymgmt_has(km, kd, kPriv));
    evp_keymgmt_freedata(km, kd);
    evp_keymgmt_gen_cleanup(km, gctx);

    // A key-pair selection without bytes fails with "invalid key".
    gctx = evp_keymgmt_gen_init(km, VNR_KEYMGMT_SELECT_KEYPAIR, nullptr);
    ASSERT_NE(nullptr, gctx);
    EXPECT_EQ(nullptr, evp_keymgmt_gen(km, gctx, nullptr, nullptr));
    EXPECT_EQ(prov(PROV_R_INVALID_KEY), take_error());
    // A wrongly typed "priv" makes no context.
    char text[] = "text";
    VNR_PARAM bad[] = {VNR_PARAM_make_utf8_string("priv", text, 0), VNR_PARAM_make_end()};
    // A refused setter leaves the context with the caller, so its cleanup is still due. When
    // gen_init refuses the same array it returns null, and then there is nothing to clean up.
    EXPECT_EQ(0, evp_keymgmt_gen_set_params(km, gctx, bad));
    EXPECT_EQ(prov(ERR_R_PASSED_INVALID_ARGUMENT), take_error());
    evp_keymgmt_gen_cleanup(km, gctx);
    EXPECT_EQ(nullptr, evp_keymgmt_gen_init(km, VNR_KEYMGMT_SELECT_KEYPAIR, bad));
    EXPECT_EQ(prov(ERR_R_PASSED_INVALID_ARGUMENT), take_error());
    EVP_KEYMGMT_free(km);
}

// ---- CMAC --------------------------------------------------------------------------------------

TEST_F(MacKmgmtTest, CmacKeysCarryTheirCipher) {
    Handle pk(EVP_PKEY_new_CMAC_key(nullptr, kKeyA.data(), 16, EVP_aes_128_cbc()));
    ASSERT_NE(nullptr, pk.get());
    EXPECT_EQ(Bytes(kKeyA.begin(), kKeyA.begin() + 16), priv_of(pk.get()));
    EXPECT_EQ("AES-128-CBC", cipher_of(pk.get()));
    VNR_PARAM *out = nullptr;
    ASSERT_EQ(1, EVP_PKEY_todata(pk.get(), kPriv, &out));
    const VNR_PARAM *p = VNR_PARAM_find_const(out, "cipher");
    ASSERT_NE(nullptr, p);
    EXPECT_STREQ("AES-128-CBC", static_cast<const char *>(p->data));
    VNR_PARAM_release(out);

    Handle dup(EVP_PKEY_dup(pk.get()));
    ASSERT_NE(nullptr, dup.get());
    EXPECT_EQ("AES-128-CBC", cipher_of(dup.get()));
    EXPECT_EQ(1, EVP_PKEY_eq(pk.get(), dup.get()));

    // Same bytes under another cipher, or without one, are another key.
    Handle other(EVP_PKEY_new_CMAC_key(nullptr, kKeyA.data(), 16, EVP_aes_256_cbc()));
    ASSERT_NE(nullptr, other.get());
    EXPECT_EQ(1, same_secret(pk.get(), dup.get()));
    // The key bytes are the same 16 on both sides, so the mismatch can come only from the cipher.
    EXPECT_EQ(0, same_secret(pk.get(), other.get()));
    Handle hmac(EVP_PKEY_new_raw_private_key_ex(nullptr, "HMAC", nullptr, kKeyA.data(), 16));
    ASSERT_NE(nullptr, hmac.get());
    // Calls the CMAC manager's match directly on an HMAC key's record. Both hold the same 16
    // bytes; one has a cipher and the other has none, and that must count as a difference.
    EXPECT_EQ(0, evp_keymgmt_match(pk.get()->keymgmt, pk.get()->keydata, hmac.get()->keydata, kPriv));
    ERR_clear_queue();

    // A cipher that cannot be fetched is refused.
    char nosuch[] = "NO-SUCH-CIPHER";
    VNR_PARAM bad[] = {VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(kKeyA.data()), 16),
                       VNR_PARAM_make_utf8_string("cipher", nosuch, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(nullptr, from_params("CMAC", bad));
    ERR_clear_queue();

    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(nullptr, "CMAC", nullptr);
    ASSERT_NE(nullptr, km);
    const VNR_PARAM *types = evp_keymgmt_import_types(km, kPriv);
    ASSERT_NE(nullptr, types);
    std::vector<std::string> keys;
    for (; types->key; ++types) keys.emplace_back(types->key);
    // The names are compared in order, so moving an entry of the list breaks this check just as
    // adding one does.
    EXPECT_EQ((std::vector<std::string>{"priv", "cipher", "engine", "properties"}), keys);
    EVP_KEYMGMT_free(km);
}

TEST_F(MacKmgmtTest, GeneratedCmacKeyKeepsItsCipherAndIgnoresALaterOne) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(nullptr, "CMAC", nullptr);
    ASSERT_NE(nullptr, km);
    char aes128[] = "AES-128-CBC", aes256[] = "AES-256-CBC";
    VNR_PARAM gen[] = {VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(kKeyA.data()), 16),
                       VNR_PARAM_make_utf8_string("cipher", aes128, 0), VNR_PARAM_make_end()};
    void *gctx = evp_keymgmt_gen_init(km, VNR_KEYMGMT_SELECT_KEYPAIR, gen);
    ASSERT_NE(nullptr, gctx);
    auto *key = static_cast<MAC_KEY *>(evp_keymgmt_gen(km, gctx, nullptr, nullptr));
    // The context is cleaned up before the key is looked at. The checks below therefore also show
    // that the key keeps its own bytes and cipher and does not lean on the context.
    evp_keymgmt_gen_cleanup(km, gctx);
    ASSERT_NE(nullptr, key);
    // Generated keys carry the CMAC flag 0 (as specified), so set_params
    // does not reload the cipher.
    EXPECT_EQ(0, key->cmac);
    ASSERT_NE(nullptr, vnr_prov_cipher_cipher(&key->cipher));
    EXPECT_TRUE(EVP_CIPHER_is_a(vnr_prov_cipher_cipher(&key->cipher), "AES-128-CBC"));
    VNR_PARAM set[] = {VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(kKeyA.data()) + 16, 16),
                       VNR_PARAM_make_utf8_string("cipher", aes256, 0), VNR_PARAM_make_end()};
    // Success is reported although half of the request is ignored: the secret becomes the second
    // half of kKeyA, while the cipher stays AES-128-CBC. The return value does not tell a caller
    // about this.
    EXPECT_EQ(1, evp_keymgmt_set_params(km, key, set));
    EXPECT_TRUE(EVP_CIPHER_is_a(vnr_prov_cipher_cipher(&key->cipher), "AES-128-CBC"));
    EXPECT_EQ(16u, key->priv_key_len);
    EXPECT_EQ(0, std::memcmp(kKeyA.data() + 16, key->priv_key, 16));
    evp_keymgmt_freedata(km, key);
    EVP_KEYMGMT_free(km);
}

// ---- sharing ------------------------------------------------------------------------------------

// Eight tasks each take a reference, copy the key and drop both at once;
// the key object's own reference keeps the record alive throughout.
TEST_F(MacKmgmtTest, EightTasksShareAndReleaseOneKey) {
    Handle pk(EVP_PKEY_new_raw_private_key_ex(nullptr, "HMAC", nullptr, kKeyA.data(), kKeyA.size()));
    ASSERT_NE(nullptr, pk.get());
    auto *key = static_cast<MAC_KEY *>(pk.get()->keydata);
    // A task writes just its own slot, and only after 50 good rounds, so an early return leaves 0
    // there. The slots are read once the call that runs the tasks has returned.
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        for (int round = 0; round < 50; ++round) {
            if (!vnr_mac_key_up_ref(key)) return;
            EVP_PKEY *dup = EVP_PKEY_dup(pk.get());
            const bool same = dup && EVP_PKEY_eq(pk.get(), dup) == 1;
            EVP_PKEY_free(dup);
            // The reference is dropped before the result is looked at, so leaving after a failed
            // round does not leave the count too high.
            vnr_mac_key_free(key);
            if (!same) return;
        }
        ok[i] = 1;
    });
    for (int v : ok) EXPECT_EQ(1, v);
    // Eight tasks times 50 rounds make 400 takes and 400 drops, which brings the count back to 1,
    // the reference held by pk. A higher count would mean that a task kept a reference.
    EXPECT_EQ(1, key->refcnt.get());
}

}  // namespace
