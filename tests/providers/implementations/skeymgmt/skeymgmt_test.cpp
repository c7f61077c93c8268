// The default provider's opaque symmetric key managers through the opaque
// key front end (EVP_SKEY_*): "GENERIC-SECRET" takes any secret, "AES" only
// 16, 24 or 32 bytes; what goes in comes out through export, and a key of
// one manager is not exported by the other.

#include "test_helpers.h"

#include "dravik/evp_pkey.h"
#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"
#include "internal/skeymgmt.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Byte i is 0xa0 + i cut to eight bits, so index 96 wraps to 0x00. Up to 256 bytes no value
// repeats, which makes a shifted or truncated secret compare unequal.
Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(0xa0 + i);
    return b;
}

// Export callback: arg must point to a Bytes, which receives its own copy of the secret, still
// usable after the export returns. A missing parameter or one of another type returns 0 and leaves
// the target as it was.
int collect(const VNR_PARAM params[], void *arg) {
    const VNR_PARAM *p = VNR_PARAM_find_const(params, VNR_SKEY_PARAM_RAW_BYTES);
    if (!p || p->data_type != VNR_PARAM_OCTET_STRING) return 0;
    const auto *d = static_cast<const unsigned char *>(p->data);
    *static_cast<Bytes *>(arg) = Bytes(d, d + p->data_size);
    return 1;
}

// Returns null when the manager refuses the input; otherwise the caller owns the key and must free
// it.
EVP_SKEY *import(const char *name, int selection, const Bytes &secret) {
    VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string(VNR_SKEY_PARAM_RAW_BYTES, const_cast<unsigned char *>(secret.data()),
                                    secret.size()),
        VNR_PARAM_make_end(),
    };
    return EVP_SKEY_import(nullptr, name, nullptr, selection, params);
}

class SkeymgmtTest : public vnrtest::BuiltinProvidersTest {};

TEST_F(SkeymgmtTest, AesTakesOnlyAesKeyLengths) {
    // The three accepted lengths sit among near misses such as 15, 17, 31 and 33, so a range check
    // or a multiple-of-eight check in place of the exact set would fail here.
    for (size_t len : {0, 1, 15, 16, 17, 20, 24, 31, 32, 33, 64}) {
        SCOPED_TRACE(len);
        const Bytes secret = counting(len);
        EVP_SKEY *skey = import("AES", VNR_SKEYMGMT_SELECT_SECRET_KEY, secret);
        const bool aes_length = len == 16 || len == 24 || len == 32;
        ASSERT_EQ(aes_length, skey != nullptr);
        if (skey) {
            EXPECT_TRUE(EVP_SKEY_is_a(skey, "AES"));
            Bytes out;
            EXPECT_EQ(1, EVP_SKEY_export(skey, VNR_SKEYMGMT_SELECT_SECRET_KEY, collect, &out));
            EXPECT_EQ(secret, out);
            // Looks past the front end into the provider's own record, since export does not show
            // the type tag.
            EXPECT_EQ(VNR_SKEY_TYPE_AES, static_cast<const PROV_SKEY *>(skey->keydata)->type);
        }
        // Also reached with null for the eight refused lengths. The queue is then emptied so that
        // a refusal's errors do not carry into the next length.
        EVP_SKEY_free(skey);
        ERR_clear_queue();
    }
}

TEST_F(SkeymgmtTest, GenericSecretTakesAnyLengthAndGivesItBack) {
    for (size_t len : {0, 1, 7, 20, 48, 200}) {
        SCOPED_TRACE(len);
        const Bytes secret = counting(len);
        EVP_SKEY *skey = import("GENERIC-SECRET", VNR_SKEYMGMT_SELECT_ALL, secret);
        ASSERT_NE(nullptr, skey);
        // Starts non-empty so that length 0 proves something: an export that never called collect
        // would leave 0xee here and fail the comparison.
        Bytes out{0xee};
        EXPECT_EQ(1, EVP_SKEY_export(skey, VNR_SKEYMGMT_SELECT_SECRET_KEY, collect, &out));
        EXPECT_EQ(secret, out);
        const unsigned char *raw = nullptr;
        size_t n = 0;
        // The raw pointer is borrowed from the key, so the bytes are compared before the key is
        // freed.
        ASSERT_EQ(1, EVP_SKEY_get0_raw_key(skey, &raw, &n));
        EXPECT_EQ(secret, Bytes(raw, raw + n));
        EVP_SKEY_free(skey);
    }
    EVP_SKEY *raw = EVP_SKEY_import_raw_key(nullptr, "GENERIC-SECRET", counting(20).data(), 20, nullptr);
    ASSERT_NE(nullptr, raw);
    EXPECT_STREQ("GENERIC-SECRET", EVP_SKEY_get0_skeymgmt_name(raw));
    EVP_SKEY_free(raw);
}

TEST_F(SkeymgmtTest, ImportAndExportNeedTheSecretKeyBit) {
    const Bytes secret = counting(16);
    for (const char *name : {"AES", "GENERIC-SECRET"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(nullptr, import(name, 0x01, secret));
        ERR_clear_queue();
        // The selection is sufficient here, so the refusal comes from the absent raw bytes alone.
        VNR_PARAM no_bytes[] = {VNR_PARAM_make_end()};
        EXPECT_EQ(nullptr, EVP_SKEY_import(nullptr, name, nullptr, VNR_SKEYMGMT_SELECT_ALL, no_bytes));
        ERR_clear_queue();
        EVP_SKEY *skey = import(name, VNR_SKEYMGMT_SELECT_SECRET_KEY, secret);
        ASSERT_NE(nullptr, skey);
        Bytes out;
        // An empty buffer afterwards shows that no secret reached the callback before the refusal.
        EXPECT_EQ(0, EVP_SKEY_export(skey, 0x01, collect, &out));
        EXPECT_TRUE(out.empty());
        EVP_SKEY_free(skey);
        ERR_clear_queue();
    }
}

TEST_F(SkeymgmtTest, AesExportRefusesAGenericRecord) {
    EVP_SKEYMGMT *aes = EVP_SKEYMGMT_fetch(nullptr, "AES", nullptr);
    EVP_SKEYMGMT *generic = EVP_SKEYMGMT_fetch(nullptr, "GENERIC-SECRET", nullptr);
    ASSERT_NE(nullptr, aes);
    ASSERT_NE(nullptr, generic);
    EXPECT_STREQ("Velnor AES opaque secret key", EVP_SKEYMGMT_get0_description(aes));
    EXPECT_STREQ("Velnor generic opaque secret key", EVP_SKEYMGMT_get0_description(generic));
    const Bytes secret = counting(16);
    VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string(VNR_SKEY_PARAM_RAW_BYTES, const_cast<unsigned char *>(secret.data()),
                                    secret.size()),
        VNR_PARAM_make_end(),
    };
    // Works on the bare record, because an EVP_SKEY stays with its own manager and could not be
    // handed to the other one.
    void *kd = evp_skeymgmt_import(generic, VNR_SKEYMGMT_SELECT_SECRET_KEY, params);
    ASSERT_NE(nullptr, kd);
    Bytes out;
    EXPECT_EQ(0, evp_skeymgmt_export(aes, kd, VNR_SKEYMGMT_SELECT_SECRET_KEY, collect, &out));
    // The same record exports through its own manager, so the refusal above is due to the pairing
    // and not to a bad record.
    EXPECT_EQ(1, evp_skeymgmt_export(generic, kd, VNR_SKEYMGMT_SELECT_SECRET_KEY, collect, &out));
    EXPECT_EQ(secret, out);
    // The record goes back to the manager that made it, while the reference to that manager is
    // still held.
    evp_skeymgmt_freedata(generic, kd);
    EVP_SKEYMGMT_free(aes);
    EVP_SKEYMGMT_free(generic);
}

}  // namespace
