// Every accessor of every static cipher and digest record against the
// table of tests/crypto/evp/legacy_records.txt (rows generated into
// legacy_records_expected.inc), and the names under which the records
// are found.

#include "test_helpers.h"

#include "dravik/evp.h"
#include "dravik/objects.h"

#include <string>

namespace {

// Two loops hold the live static records against rows of expected values: each row carries the
// accessor to call, its name for the failure trace and the values its record must report. The row
// types come before the include because the generated arrays are made of them. Cipher accessors
// that share a record, or that return null, have small tables of their own, compared by pointer
// alone. Each record is also looked up by its short and long name, which ties the accessors to the
// name table.
enum Asn1Params { kAsn1None, kAsn1Iv, kAsn1Own };

struct CipherRow {
    const EVP_CIPHER *(*get)(void);
    const char *accessor;
    const char *short_name;
    int nid, block, key, iv;
    unsigned long flags;
    // Presence only: whether the record has state, a cleanup function and a control function.
    bool state, cleanup, ctrl;
    Asn1Params asn1;
    int type;
};
// Two accessors that must return the very same pointer, not merely equal records.
struct SameRow {
    const EVP_CIPHER *(*get)(void);
    const EVP_CIPHER *(*same_as)(void);
    const char *accessor;
};
struct NoneRow {
    const EVP_CIPHER *(*get)(void);
    const char *accessor;
};
struct DigestRow {
    const EVP_MD *(*get)(void);
    const char *accessor;
    const char *short_name;
    int nid, pkey_nid, size, block;
    unsigned long flags;
    // True when the record's state is exactly one pointer in size, false when it is 0.
    bool ctrl, pointer_state;
};

#include "legacy_records_expected.inc"

using RecordsTest = vnrtest::QueueCheckedTest;

TEST_F(RecordsTest, EveryCipherRecord) {
    // Pins the number of rows, so that a regenerated table which lost some cannot pass unnoticed.
    EXPECT_EQ(141u, sizeof kCipherRows / sizeof kCipherRows[0]);
    for (const CipherRow &r : kCipherRows) {
        SCOPED_TRACE(r.accessor);
        const EVP_CIPHER *c = r.get();
        // Ends the test at once, since everything below reads the record.
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(r.nid, EVP_CIPHER_get_nid(c));
        EXPECT_EQ(r.type, EVP_CIPHER_get_type(c));
        EXPECT_EQ(r.block, EVP_CIPHER_get_block_size(c));
        EXPECT_EQ(r.key, EVP_CIPHER_get_key_length(c));
        EXPECT_EQ(r.iv, EVP_CIPHER_get_iv_length(c));
        EXPECT_EQ(r.flags, EVP_CIPHER_get_flags(c));
        // The mode is a bit field inside the flags, so it needs no column of its own.
        EXPECT_EQ(r.flags & EVP_CIPH_MODE, EVP_CIPHER_get_mode(c));
        // The size itself is not compared, so a state structure may grow without a change to the
        // table.
        EXPECT_EQ(r.state, EVP_CIPHER_impl_ctx_size(c) > 0);
        EXPECT_NE(nullptr, EVP_CIPHER_meth_get_init(c));
        EXPECT_NE(nullptr, EVP_CIPHER_meth_get_do_cipher(c));
        EXPECT_EQ(r.cleanup, EVP_CIPHER_meth_get_cleanup(c) != nullptr);
        EXPECT_EQ(r.ctrl, EVP_CIPHER_meth_get_ctrl(c) != nullptr);
        EVP_CIPHER_asn1_fn set = EVP_CIPHER_meth_get_set_asn1_params(c);
        EVP_CIPHER_asn1_fn get = EVP_CIPHER_meth_get_get_asn1_params(c);
        // Three cases: no parameter functions at all, the shared pair that handles just the IV, or
        // a pair of the cipher's own, which must differ from the shared one in both directions.
        switch (r.asn1) {
        case kAsn1None:
            EXPECT_EQ(nullptr, set);
            EXPECT_EQ(nullptr, get);
            break;
        case kAsn1Iv:
            EXPECT_EQ(EVP_CIPHER_set_asn1_iv, set);
            EXPECT_EQ(EVP_CIPHER_get_asn1_iv, get);
            break;
        case kAsn1Own:
            EXPECT_NE(nullptr, set);
            EXPECT_NE(EVP_CIPHER_set_asn1_iv, set);
            EXPECT_NE(nullptr, get);
            EXPECT_NE(EVP_CIPHER_get_asn1_iv, get);
            break;
        }
        EXPECT_STREQ(r.short_name, EVP_CIPHER_get0_name(c));
        EXPECT_STREQ(OBJ_nid2longname(r.nid), EVP_CIPHER_get0_description(c));
        EXPECT_EQ(nullptr, EVP_CIPHER_get0_provider(c));
        // Reference counting ignores the records.
        EXPECT_EQ(1, EVP_CIPHER_up_ref(const_cast<EVP_CIPHER *>(c)));
        // Two frees follow one up-ref. On a counted object that would be one too many; here the
        // record must survive, as the lookups below still compare against it.
        EVP_CIPHER_free(const_cast<EVP_CIPHER *>(c));
        EVP_CIPHER_free(const_cast<EVP_CIPHER *>(c));
        // Every record but the null cipher is found by both names.
        const EVP_CIPHER *by_short = EVP_get_cipherbyname(r.short_name);
        const EVP_CIPHER *by_long = EVP_get_cipherbyname(OBJ_nid2longname(r.nid));
        // The row with nid 0 must give null under either name, although its accessor returned a
        // record.
        EXPECT_EQ(r.nid == 0 ? nullptr : c, by_short);
        EXPECT_EQ(r.nid == 0 ? nullptr : c, by_long);
        if (r.nid != 0) {
            EXPECT_TRUE(EVP_CIPHER_is_a(c, OBJ_nid2longname(r.nid)));
        }
    }
    for (const SameRow &r : kSameRows) EXPECT_EQ(r.same_as(), r.get()) << r.accessor;
    for (const NoneRow &r : kNoneRows) EXPECT_EQ(nullptr, r.get()) << r.accessor;
}

TEST_F(RecordsTest, EveryDigestRecord) {
    EXPECT_EQ(24u, sizeof kDigestRows / sizeof kDigestRows[0]);
    for (const DigestRow &r : kDigestRows) {
        SCOPED_TRACE(r.accessor);
        const EVP_MD *md = r.get();
        ASSERT_NE(nullptr, md);
        EXPECT_EQ(r.nid, EVP_MD_get_type(md));
        EXPECT_EQ(r.pkey_nid, EVP_MD_get_pkey_type(md));
        EXPECT_EQ(r.size, EVP_MD_get_size(md));
        EXPECT_EQ(r.block, EVP_MD_get_block_size(md));
        EXPECT_EQ(r.flags, EVP_MD_get_flags(md));
        // The XOF bit may have any position in the flags, but the accessor must answer exactly 1
        // or 0.
        EXPECT_EQ((r.flags & EVP_MD_FLAG_XOF) ? 1 : 0, EVP_MD_xof(md));
        // With 8-byte pointers the expected size is 8 for a true row and 0 for the others.
        EXPECT_EQ(r.pointer_state ? static_cast<int>(sizeof(void *)) : 0, EVP_MD_meth_get_app_datasize(md));
        EXPECT_NE(nullptr, EVP_MD_meth_get_init(md));
        EXPECT_NE(nullptr, EVP_MD_meth_get_update(md));
        EXPECT_NE(nullptr, EVP_MD_meth_get_final(md));
        // Copy and cleanup have no column because they must be null for every digest.
        EXPECT_EQ(nullptr, EVP_MD_meth_get_copy(md));
        EXPECT_EQ(nullptr, EVP_MD_meth_get_cleanup(md));
        EXPECT_EQ(r.ctrl, EVP_MD_meth_get_ctrl(md) != nullptr);
        EXPECT_STREQ(r.short_name, EVP_MD_get0_name(md));
        EXPECT_STREQ(OBJ_nid2longname(r.nid), EVP_MD_get0_description(md));
        EXPECT_EQ(nullptr, EVP_MD_get0_provider(md));
        EXPECT_EQ(1, EVP_MD_up_ref(const_cast<EVP_MD *>(md)));
        EVP_MD_free(const_cast<EVP_MD *>(md));
        EVP_MD_free(const_cast<EVP_MD *>(md));
        // MD2 and the null digest are not registered.
        const bool named = r.nid != 0 && r.nid != 3;
        // For nid 0 and nid 3 named is false, so both lookups must return null even though the
        // accessor gave a record.
        EXPECT_EQ(named ? md : nullptr, EVP_get_digestbyname(r.short_name));
        EXPECT_EQ(named ? md : nullptr, EVP_get_digestbyname(OBJ_nid2longname(r.nid)));
    }
}

}  // namespace
