// The KDF pseudo-key manager of the default provider ("TLS1-PRF", "HKDF",
// "SCRYPT"): one table of new, free and has, a record that holds nothing,
// and a has that answers 1 for every selection, with or without a record.

#include "test_helpers.h"

#include "dravik/evp_pkey.h"
#include "implementations/keymgmt/mac_kdf_keys.h"
#include "internal/evp_pkey.h"

#include <string>

namespace {

class KdfKmgmtTest : public vnrtest::BuiltinProvidersTest {};

TEST_F(KdfKmgmtTest, EachNameHasAnEmptyRecordThatHasEverything) {
    const struct {
        const char *name;
        const char *description;
    } rows[] = {
        {"TLS1-PRF", "Velnor TLS1_PRF via EVP_PKEY implementation"},
        {"HKDF", "Velnor HKDF via EVP_PKEY implementation"},
        {"SCRYPT", "Velnor SCRYPT via EVP_PKEY implementation"},
        {"id-scrypt", "Velnor SCRYPT via EVP_PKEY implementation"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(nullptr, row.name, nullptr);
        ASSERT_NE(nullptr, km);
        EXPECT_STREQ(row.description, EVP_KEYMGMT_get0_description(km));
        void *kd = evp_keymgmt_newdata(km);
        ASSERT_NE(nullptr, kd);
        for (int selection : {0, 0x01, 0x02, 0x04, 0x80, 0x87, 0xff}) {
            EXPECT_EQ(1, evp_keymgmt_has(km, kd, selection)) << selection;
        }
        // Nothing else is offered: no import, export or generation.
        EXPECT_EQ(nullptr, evp_keymgmt_gen_init(km, VNR_KEYMGMT_SELECT_KEYPAIR, nullptr));
        EXPECT_EQ(0, evp_keymgmt_import(km, kd, VNR_KEYMGMT_SELECT_ALL, nullptr));
        evp_keymgmt_freedata(km, kd);
        EVP_KEYMGMT_free(km);
        ERR_clear_queue();
    }
}

TEST_F(KdfKmgmtTest, HasAnswersOneEvenWithoutARecord) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(nullptr, "HKDF", nullptr);
    ASSERT_NE(nullptr, km);
    // The front end hands the call straight to the key manager.
    for (int selection : {0, 0x01, 0x87}) EXPECT_EQ(1, evp_keymgmt_has(km, nullptr, selection)) << selection;
    EVP_KEYMGMT_free(km);
}

TEST_F(KdfKmgmtTest, ReferencesKeepTheRecordUntilTheLastRelease) {
    KDF_KEY *k = vnr_kdf_data_new(nullptr);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(1, vnr_kdf_data_up_ref(k));
    EXPECT_EQ(2, k->refcnt.get());
    vnr_kdf_data_free(k);
    EXPECT_EQ(1, k->refcnt.get());
    vnr_kdf_data_free(k);  // the last one: the sanitizer sees any leak or double free
    vnr_kdf_data_free(nullptr);
    EXPECT_EQ(0, vnr_kdf_data_up_ref(nullptr));
}

}  // namespace
