// The HPKE tables, lookups and suite strings, and the labelled HKDF steps
// of RFC 9180: LabeledExpand's info layout against an unlabelled Expand,
// and the key schedule of RFC 9180 A.1.1 (DHKEM(X25519), HKDF-SHA256,
// AES-128-GCM, base mode) through LabeledExtract and LabeledExpand.

#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/err.h"
#include "dravik/evp_mac.h"
#include "dravik/hpke.h"
#include "internal/err.h"
#include "internal/hpke_util.h"
#include "prov/proverr.h"

#include <cstring>
#include <set>
#include <string>

namespace {

using Hpke = vnrtest::UnitTest;
using vnrtest::vectors::bytes_t;
using vnrtest::vectors::from_hex;

// Runs the suite parser, the table lookups and the HKDF helpers, and checks both their results and
// the error they leave behind. The helper here reads the newest code without removing it, so a
// test clears the queue before a call whose error, or lack of one, it is about to check. The
// derivation tests share one HKDF context per test and compare the labelled helpers first with
// hand-built input and then with fixed expected bytes.
uint32_t newest() { return ERR_peek_newest_code(); }

TEST_F(Hpke, SuiteStrings) {
    struct Case {
        const char *text;
        int ok;
        VNR_HPKE_SUITE suite;
        uint32_t error;  // newest error after the call, 0 for none
    };
    const uint32_t invalid = vnr_err_pack(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
    // One character over the longest text that is read: "x25519,hkdf-sha256," has 19 characters,
    // and the 18 more added in the later check make 37.
    const std::string long38(38, 'a');
    // Names match in either case, and ids match in a few fixed spellings rather than by value:
    // "18" and "0x12" both name P-521, but "0x0010" is refused although "0x10" would have the same
    // value. Both "ff" and "255" stand for the 16-bit id 0xFFFF, not for 0xFF. A text needs
    // exactly three non-empty parts, so a trailing comma or a fourth part fails.
    const Case cases[] = {
        {"x25519,hkdf-sha256,aes-128-gcm", 1, {0x20, 1, 1}, 0},
        {"0x20,1,0x01", 1, {0x20, 1, 1}, 0},
        {"X25519,HKDF-SHA256,AES-128-GCM", 1, {0x20, 1, 1}, 0},
        {"P-256,hkdf-sha256,exporter", 1, {0x10, 1, 0xFFFF}, 0},
        {"18,0x3,chacha20-poly1305", 1, {0x12, 3, 3}, 0},
        {"p-384,hkdf-sha384,ff", 1, {0x11, 2, 0xFFFF}, 0},
        {"0x21,0x02,255", 1, {0x21, 2, 0xFFFF}, 0},
        {"P-256,hkdf-sha256,", 0, {}, 0},
        {"P-256,hkdf-sha256", 0, {}, 0},
        {"P-256,hkdf-sha256,exporter,1", 0, {}, 0},
        {"P-256,,exporter", 0, {}, 0},
        {"P-256,hkdf-sha256,aes-192-gcm", 0, {}, 0},
        {"secp256k1,1,1", 0, {}, 0},
        {"0x0010,1,1", 0, {}, 0},
        {long38.c_str(), 0, {}, invalid},
        {"", 0, {}, vnr_err_pack(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ERR_clear_queue();
        // No expected id is 7, so a successful call that left one of the fields unwritten would
        // show up below. The fields are not compared after a failure.
        VNR_HPKE_SUITE s = {7, 7, 7};
        EXPECT_EQ(c.ok, VNR_HPKE_str2suite(c.text, &s));
        if (c.ok) {
            EXPECT_EQ(c.suite.kem_id, s.kem_id);
            EXPECT_EQ(c.suite.kdf_id, s.kdf_id);
            EXPECT_EQ(c.suite.aead_id, s.aead_id);
        }
        // This runs for successes and failures alike. A text of acceptable length that names no
        // suite returns 0 without raising anything, so callers can't rely on the queue to explain
        // a refusal.
        EXPECT_EQ(c.error, newest());
    }
    // A 37-character text is read (and here names nothing, with no error).
    VNR_HPKE_SUITE s;
    ERR_clear_queue();
    EXPECT_EQ(0, vnr_hpke_str2suite(("x25519,hkdf-sha256," + std::string(18, 'a')).c_str(), &s));
    EXPECT_EQ(0u, newest());
    EXPECT_EQ(0, vnr_hpke_str2suite(nullptr, &s));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER), newest());

    // The public operation through the library's interface.
    DravikIFace *iface = opener->iface();
    // The interface pointer is passed again as the first argument, which the direct calls above
    // don't have.
    ASSERT_EQ(1, iface->VNR_HPKE_str2suite(iface, "X448,hkdf-sha512,aes-256-gcm", &s));
    EXPECT_EQ(0x21, s.kem_id);
    EXPECT_EQ(3, s.kdf_id);
    EXPECT_EQ(2, s.aead_id);
}

TEST_F(Hpke, Lookups) {
    ERR_clear_queue();
    EXPECT_EQ(nullptr, vnr_HPKE_KEM_INFO_find_id(0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_CURVE), newest());
    // 0x13 lies one past P-521's id and in the gap before X25519's 0x20, so the lookup must match
    // ids exactly and not by range.
    EXPECT_EQ(nullptr, vnr_HPKE_KEM_INFO_find_id(0x13));
    const VNR_HPKE_KEM_INFO *p521 = vnr_HPKE_KEM_INFO_find_id(0x12);
    ASSERT_NE(nullptr, p521);
    EXPECT_EQ(66u, p521->Nsk);
    // A P-521 private key has 521 bits, which is 65 full bytes and one bit more. It takes 66
    // bytes, and the mask keeps just the lowest bit of the top byte.
    EXPECT_EQ(0x01, p521->bitmask);
    // An uncompressed point is one format byte and two 66-byte coordinates: 1 + 2 * 66 = 133.
    EXPECT_EQ(133u, p521->Nenc);

    struct Curve {
        const char *name;
        uint16_t id;
    };
    for (const Curve c : {Curve{"P-256", 0x10}, Curve{"p-384", 0x11}, Curve{"P-521", 0x12}, Curve{"x25519", 0x20},
                          Curve{"X448", 0x21}, Curve{"EC", 0}, Curve{"secp256k1", 0}, Curve{"", 0}}) {
        SCOPED_TRACE(c.name);
        ERR_clear_queue();
        const VNR_HPKE_KEM_INFO *k = vnr_HPKE_KEM_INFO_find_curve(c.name);
        // A null result is folded to 0, which is no entry's id, so one comparison covers both
        // found and refused names.
        EXPECT_EQ(c.id, k ? k->kem_id : 0);
        if (!c.id) {
            EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_CURVE), newest());
        }
    }
    EXPECT_EQ(nullptr, vnr_HPKE_KEM_INFO_find_curve(nullptr));

    ERR_clear_queue();
    EXPECT_EQ(48u, vnr_HPKE_KDF_INFO_find_id(2)->Nh);
    EXPECT_EQ(nullptr, vnr_HPKE_KDF_INFO_find_id(4));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_KDF), newest());
    const VNR_HPKE_AEAD_INFO *exp = vnr_HPKE_AEAD_INFO_find_id(0xFFFF);
    ASSERT_NE(nullptr, exp);
    // The export-only entry is found like the others but has no cipher behind it: its name is null
    // and its key length 0, so code that uses the name must check it first.
    EXPECT_EQ(nullptr, exp->name);
    EXPECT_EQ(0u, exp->Nk);
    EXPECT_STREQ("chacha20-poly1305", vnr_HPKE_AEAD_INFO_find_id(3)->name);
    EXPECT_EQ(nullptr, vnr_HPKE_AEAD_INFO_find_id(4));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_AEAD), newest());

    // The random choosers reach every entry they may choose, and never the
    // export-only AEAD.
    std::set<uint16_t> kems, kdfs, aeads;
    // With five KEMs and even odds, the chance that 400 draws miss a given one is 0.8^400, about
    // 10^-39, so the exact set comparisons below don't fail by bad luck.
    for (int i = 0; i < 400; ++i) {
        const VNR_HPKE_AEAD_INFO *a = vnr_HPKE_AEAD_INFO_find_random(nullptr);
        ASSERT_NE(nullptr, a);
        aeads.insert(a->aead_id);
        kdfs.insert(vnr_HPKE_KDF_INFO_find_random(nullptr)->kdf_id);
        kems.insert(vnr_HPKE_KEM_INFO_find_random(nullptr)->kem_id);
    }
    EXPECT_EQ((std::set<uint16_t>{1, 2, 3}), aeads);
    EXPECT_EQ((std::set<uint16_t>{1, 2, 3}), kdfs);
    EXPECT_EQ((std::set<uint16_t>{0x10, 0x11, 0x12, 0x20, 0x21}), kems);
}

// Owns the context for the length of a test. Creation can leave it null, so tests assert on ctx
// before use. Don't copy an instance: both destructors would free the same context.
struct Kdf {
    EVP_KDF_CTX *ctx;
    explicit Kdf(const char *md) : ctx(vnr_kdf_ctx_create("HKDF", md, nullptr, nullptr)) {}
    ~Kdf() { EVP_KDF_CTX_free(ctx); }
};

TEST_F(Hpke, LabeledExpandInfo) {
    Kdf k("sha256");
    ASSERT_NE(nullptr, k.ctx);
    // Three 16-bit ids, high byte first: KEM 0x0020, KDF 0x0001, AEAD 0x0001.
    const unsigned char suiteid[6] = {0, 0x20, 0, 1, 0, 1};
    // The same bytes that KeyScheduleOfRfc9180 derives as its secret.
    const bytes_t prk = from_hex("12f3ad7590bcfa91638c9421e7f5cd6d140d61be331bb8169a475d539d382bca");
    const unsigned char info[3] = {1, 2, 3};
    unsigned char labeled[32], plain[32];
    ASSERT_EQ(1, vnr_hpke_labeled_expand(k.ctx, labeled, 32, prk.data(), prk.size(), "HPKE", suiteid, 6, "key",
                                         info, 3));
    // The info starts with the output length as two bytes, high byte first (32 is 00 20), then
    // "HPKE-v1" and the protocol label "HPKE": 2 + 7 + 4 = 13. The explicit count is needed
    // because the leading zero byte would otherwise end the string at once.
    std::string li("\x00\x20HPKE-v1HPKE", 13);
    li.append(reinterpret_cast<const char *>(suiteid), 6).append("key").append(reinterpret_cast<const char *>(info), 3);
    ASSERT_EQ(1, vnr_hpke_kdf_expand(k.ctx, plain, 32, prk.data(), prk.size(),
                                     reinterpret_cast<const unsigned char *>(li.data()), li.size()));
    EXPECT_EQ(0, std::memcmp(labeled, plain, 32));

    // LabeledExtract is Extract over the labelled key material.
    const std::string lk = std::string("HPKE-v1HPKE") + std::string(reinterpret_cast<const char *>(suiteid), 6) +
                           "secret" + "ikm";
    // Extract takes no length prefix, unlike Expand. The salt (here the three info bytes) is
    // passed through unlabelled; just the key material gets the prefix, suite id and label.
    ASSERT_EQ(1, vnr_hpke_labeled_extract(k.ctx, labeled, 32, info, 3, "HPKE", suiteid, 6, "secret",
                                          reinterpret_cast<const unsigned char *>("ikm"), 3));
    ASSERT_EQ(1, vnr_hpke_kdf_extract(k.ctx, plain, 32, info, 3, reinterpret_cast<const unsigned char *>(lk.data()),
                                      lk.size()));
    EXPECT_EQ(0, std::memcmp(labeled, plain, 32));

    // The KDF's failure (an Expand longer than 255 blocks) is reported.
    ERR_clear_queue();
    // HKDF yields at most 255 hash blocks, 255 * 32 = 8160 bytes for SHA-256. The 8161 asked for
    // still fit the two-byte length field, so it is the derivation that fails and not the
    // labelling.
    std::string big(255 * 32 + 1, '\0');
    EXPECT_EQ(0, vnr_hpke_labeled_expand(k.ctx, reinterpret_cast<unsigned char *>(big.data()), big.size(),
                                         prk.data(), prk.size(), "HPKE", suiteid, 6, "key", info, 3));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION), newest());

    ERR_clear_queue();
    EXPECT_EQ(nullptr, vnr_kdf_ctx_create("NO-SUCH-KDF", "sha256", nullptr, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_CRYPTO, ERR_R_FETCH_FAILED), newest());
    EXPECT_EQ(nullptr, vnr_kdf_ctx_create("HKDF", "no-such-digest", nullptr, nullptr));
}

// RFC 9180 A.1.1: key_schedule_context = mode || LabeledExtract("",
// "psk_id_hash", "") || LabeledExtract("", "info_hash", info); secret =
// LabeledExtract(shared_secret, "secret", ""); key = LabeledExpand(secret,
// "key", key_schedule_context, Nk).
TEST_F(Hpke, KeyScheduleOfRfc9180) {
    Kdf k("sha256");
    ASSERT_NE(nullptr, k.ctx);
    const unsigned char suiteid[6] = {0, 0x20, 0, 1, 0, 1};
    const bytes_t info = from_hex("4f6465206f6e2061204772656369616e2055726e");
    const bytes_t shared = from_hex("fe0e18c9f024ce43799ae393c7e8fe8fce9d218875e8227b0187c04e7d2ea1fc");
    // One mode byte and two 32-byte hashes. Byte 0 stays 0, the base mode, and the hashes go to
    // offsets 1 and 33.
    unsigned char ksc[65] = {0};
    // Base mode has no psk id, so salt and key material are both empty, passed as null with length
    // 0. The label and suite id still make the result specific to this use.
    ASSERT_EQ(1, vnr_hpke_labeled_extract(k.ctx, ksc + 1, 32, nullptr, 0, "HPKE", suiteid, 6, "psk_id_hash",
                                          nullptr, 0));
    ASSERT_EQ(1, vnr_hpke_labeled_extract(k.ctx, ksc + 33, 32, nullptr, 0, "HPKE", suiteid, 6, "info_hash",
                                          info.data(), info.size()));
    EXPECT_EQ(from_hex("00725611c9d98c07c03f60095cd32d400d8347d45ed67097bbad50fc56da742d07cb6cffde367bb0565ba28bb02c9074"
                       "4a20f5ef37f30523526106f637abb05449"),
              bytes_t(ksc, ksc + 65));
    unsigned char secret[32], key[16];
    // The shared secret goes in as the salt, and the key material is the empty psk. Swapping the
    // two would give another secret.
    ASSERT_EQ(1, vnr_hpke_labeled_extract(k.ctx, secret, 32, shared.data(), shared.size(), "HPKE", suiteid, 6,
                                          "secret", nullptr, 0));
    EXPECT_EQ(from_hex("12f3ad7590bcfa91638c9421e7f5cd6d140d61be331bb8169a475d539d382bca"), bytes_t(secret, secret + 32));
    // 16 bytes is the AES-128 key length. The length is part of the labelled info, so asking for
    // more bytes would change the first 16 too.
    ASSERT_EQ(1, vnr_hpke_labeled_expand(k.ctx, key, 16, secret, 32, "HPKE", suiteid, 6, "key", ksc, 65));
    EXPECT_EQ(from_hex("4531685d41d65f03dc48f6b8302c05b0"), bytes_t(key, key + 16));
}

}  // namespace
