// The ECDSA signatures of the default provider through the key front end:
// Wycheproof's verification vectors through EVP_DigestVerify, RFC 6979
// signatures (Botan's ecdsa_rfc6979) signed byte for byte with "nonce-type"
// 1 through the composable algorithm, the presets and the direct operation,
// the "algorithm-id" of every preset and composable digest, and the
// parameter and length rules.

#include "dsa_family_test_util.h"

#include "dravik/ec.h"
#include "prov/proverr.h"


namespace {

using namespace dsafam;
using EcdsaSignatureTest = vnrtest::QueueClearedTest;

// ---- Published vectors ---------------------------------------------------------

// The SHAKE digests are refused by design, and the P1363 and bitcoin files
// use other signature forms: none of them is listed.
TEST_F(EcdsaSignatureTest, WycheproofThroughDigestVerify) {
    struct File {
        const char *file, *group;
    };
    const File kFiles[] = {
        {"wycheproof/ecdsa_secp256r1_sha256_test.json", "P-256"},
        {"wycheproof/ecdsa_secp384r1_sha384_test.json", "P-384"},
        {"wycheproof/ecdsa_secp521r1_sha512_test.json", "P-521"},
        {"wycheproof/ecdsa_secp256k1_sha256_test.json", "secp256k1"},
        {"wycheproof/ecdsa_brainpoolP256r1_sha256_test.json", "brainpoolP256r1"},
        {"wycheproof/ecdsa_secp256r1_sha3_256_test.json", "P-256"},
        {"wycheproof/ecdsa_secp224r1_sha224_test.json", "P-224"},
    };
    for (const File &f : kFiles) {
        int valid = 0, invalid = 0, group_index = -1;
        Pkey key;
        std::string md;
        for (const vectors::wycheproof_case &c : vectors::read_wycheproof(f.file, {.algorithm = "ECDSA"})) {
            SCOPED_TRACE(c.where());
            if (c.group_index() != group_index) {
                group_index = c.group_index();
                key = ec_key(f.group, c.group_bytes("publicKey.uncompressed"), nullptr);
                md = c.group()["sha"].get<std::string>();
            }
            ASSERT_TRUE(key);
            const int r = digest_verify(key.get(), md.c_str(), c.bytes("msg"), c.bytes("sig"));
            ERR_clear_queue();
            if (c.result() == vectors::expected::valid) {
                EXPECT_EQ(1, r);
                ++valid;
            } else if (c.result() == vectors::expected::invalid) {
                EXPECT_NE(1, r);
                EXPECT_NE(-2, r);  // the init itself must work
                ++invalid;
            }
        }
        EXPECT_GT(valid, 50) << f.file;
        EXPECT_GT(invalid, 100) << f.file;
    }
}

const char *group_name(const std::string &botan) {
    static const std::map<std::string, const char *> kNames = {
        {"secp160r1", "secp160r1"},          {"secp192r1", "P-192"},
        {"secp224r1", "P-224"},              {"secp256r1", "P-256"},
        {"secp384r1", "P-384"},              {"secp521r1", "P-521"},
        {"brainpool256r1", "brainpoolP256r1"}, {"brainpool384r1", "brainpoolP384r1"},
        {"brainpool512r1", "brainpoolP512r1"},
    };
    auto it = kNames.find(botan);
    return it == kNames.end() ? nullptr : it->second;
}

// Every row is signed three ways with "nonce-type" 1: EVP_DigestSign with
// the row's digest, the preset's sign-message operation, and EVP_PKEY_sign
// of the digest after "digest" is set; a "Raw(H)" row only the last way.
// A bare "Raw" row has no digest to derive its nonce with (signing refuses
// it: see DeterministicNonces).
TEST_F(EcdsaSignatureTest, BotanRfc6979SignedByteForByte) {
    vectors::botan_use use{.keys = {{"Group", vectors::kind::text, true},
                                    {"X", vectors::kind::text, true},
                                    {"Msg", vectors::kind::hex, true},
                                    {"Hash", vectors::kind::text, true},
                                    {"Signature", vectors::kind::hex, true}}};
    std::string group, x, hash;
    bytes msg;
    int checked = 0, raw = 0;
    unsigned int one = 1;
    for (const vectors::botan_record &r : vectors::read_botan("botan/pubkey/ecdsa_rfc6979.vec", use)) {
        SCOPED_TRACE(r.where());
        if (r.has("Group")) group = r.text("Group");
        if (r.has("X")) x = r.text("X");
        if (r.has("Msg")) msg = r.bytes("Msg");
        if (r.has("Hash")) hash = r.text("Hash");
        if (!r.has("Signature")) continue;
        while (!group.empty() && group.back() == ' ') group.pop_back();
        const char *gname = group_name(group);
        if (!gname) continue;  // frp256v1: not a curve of the library
        Bn priv = bn_text(x);
        Pkey key = ec_key(gname, {}, priv.get());
        ASSERT_TRUE(key) << group;
        const bytes want = r.bytes("Signature");
        const size_t n = want.size() / 2;
        const VNR_PARAM nonce[] = {nonce_param(&one), VNR_PARAM_make_end()};
        if (hash.rfind("Raw(", 0) == 0) {
            const char *md = md_name(hash.substr(4, hash.size() - 5));
            ASSERT_NE(nullptr, md);
            const VNR_PARAM params[] = {nonce_param(&one),
                                        VNR_PARAM_make_utf8_string("digest", const_cast<char *>(md), 0),
                                        VNR_PARAM_make_end()};
            EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(raw_of_der(direct_sign(key.get(), nullptr, msg, params), n)));
            ++raw;
            continue;
        }
        if (hash == "Raw") continue;
        const char *md = md_name(hash);
        ASSERT_NE(nullptr, md) << hash;
        EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(raw_of_der(digest_sign(key.get(), md, msg, nonce), n)));
        const std::string preset = std::string("ECDSA-") + md;
        EXPECT_EQ(vectors::to_hex(want),
                  vectors::to_hex(raw_of_der(message_sign(key.get(), preset.c_str(), msg, nonce), n)));
        ++checked;
    }
    EXPECT_GT(checked, 80);
    EXPECT_EQ(6, raw);
}

// ---- Algorithm identifiers -------------------------------------------------------

Pkey p256_key() {
    const VNR_PARAM settings[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>("P-256"), 0),
                                  VNR_PARAM_make_end()};
    return generate("EC", settings, false);
}

// ecdsa-with-SHA1 (ANSI X9.62), ecdsa-with-SHA2 (RFC 5758 3.2) and
// id-ecdsa-with-sha3-* (NIST CSOR), parameters absent.  The digests without
// an ECDSA identifier leave "algorithm-id" empty.
TEST_F(EcdsaSignatureTest, AlgorithmIdOfEveryPresetAndDigest) {
    Pkey key = p256_key();
    ASSERT_TRUE(key);
    expect_algorithm_ids(key.get(), {
        {"SHA1", "ECDSA-SHA1", "300906072a8648ce3d0401"},
        {"SHA2-224", "ECDSA-SHA2-224", "300a06082a8648ce3d040301"},
        {"SHA2-256", "ECDSA-SHA2-256", "300a06082a8648ce3d040302"},
        {"SHA2-384", "ECDSA-SHA2-384", "300a06082a8648ce3d040303"},
        {"SHA2-512", "ECDSA-SHA2-512", "300a06082a8648ce3d040304"},
        {"SHA3-224", "ECDSA-SHA3-224", "300b0609608648016503040309"},
        {"SHA3-256", "ECDSA-SHA3-256", "300b060960864801650304030a"},
        {"SHA3-384", "ECDSA-SHA3-384", "300b060960864801650304030b"},
        {"SHA3-512", "ECDSA-SHA3-512", "300b060960864801650304030c"},
        {"SHA2-512/224", nullptr, ""},
        {"SHA2-512/256", nullptr, ""},
        {"SM3", nullptr, ""},
        {"MD5", nullptr, ""},
    });
}

// ---- Parameters and lengths ------------------------------------------------------

TEST_F(EcdsaSignatureTest, DeterministicNonces) {
    Pkey key = p256_key();
    ASSERT_TRUE(key);
    const bytes msg(100, 0x5a);
    unsigned int one = 1;
    const VNR_PARAM nonce[] = {nonce_param(&one), VNR_PARAM_make_end()};
    const bytes a = digest_sign(key.get(), "SHA2-256", msg, nonce);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, digest_sign(key.get(), "SHA2-256", msg, nonce));
    // The preset honours "nonce-type" though it lists it only for
    // verify-message, and gives the composable algorithm's signature.
    EXPECT_EQ(a, message_sign(key.get(), "ECDSA-SHA2-256", msg, nonce));
    // Random nonces differ.
    EXPECT_NE(digest_sign(key.get(), "SHA2-256", msg), digest_sign(key.get(), "SHA2-256", msg));
    EXPECT_EQ(1, digest_verify(key.get(), "SHA2-256", msg, a));

    // Without a digest there is nothing to derive the nonce with.
    EXPECT_TRUE(direct_sign(key.get(), nullptr, bytes(32, 1), nonce).empty());
    const Entry e = newest_error();
    EXPECT_EQ(ERR_LIB_EC, e.lib);
    EXPECT_EQ(EC_R_INVALID_DIGEST, e.reason);
}

TEST_F(EcdsaSignatureTest, DirectSigningChecksTheDigestLength) {
    Pkey key = p256_key();
    ASSERT_TRUE(key);
    const VNR_PARAM sha256[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA2-256"), 0),
                                VNR_PARAM_make_end()};
    // A 20-byte input after SHA2-256 fails without an error entry.
    EXPECT_TRUE(direct_sign(key.get(), nullptr, bytes(20, 7), sha256).empty());
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    EXPECT_EQ(0, direct_verify(key.get(), bytes(20, 7), bytes(70, 0), sha256));
    // The preset wants its digest's length too.
    EXPECT_TRUE(direct_sign(key.get(), "ECDSA-SHA2-384", bytes(32, 7), nullptr).empty());
    EXPECT_FALSE(direct_sign(key.get(), "ECDSA-SHA2-384", bytes(48, 7), nullptr).empty());
    // Without a digest any length is signed (and verified).
    for (size_t len : {1, 20, 32, 100}) {
        const bytes tbs(len, 9);
        const bytes sig = direct_sign(key.get(), nullptr, tbs, nullptr);
        ASSERT_FALSE(sig.empty()) << len;
        EXPECT_EQ(1, direct_verify(key.get(), tbs, sig, nullptr)) << len;
    }
    ERR_clear_queue();
}

// A malformed signature is an error of the core (-1), not an invalid one.
TEST_F(EcdsaSignatureTest, MalformedSignatureGivesMinusOne) {
    Pkey key = p256_key();
    ASSERT_TRUE(key);
    const bytes tbs(32, 3);
    const bytes good = direct_sign(key.get(), nullptr, tbs, nullptr);
    ASSERT_FALSE(good.empty());
    bytes trailing = good;
    trailing.push_back(0);
    for (const bytes &bad : {bytes{0x30, 0x01}, bytes{0x04, 0x00}, trailing}) {
        EXPECT_EQ(-1, direct_verify(key.get(), tbs, bad, nullptr)) << vectors::to_hex(bad);
        ERR_clear_queue();
    }
    bytes flipped = good;
    flipped.back() ^= 1;
    EXPECT_EQ(0, direct_verify(key.get(), tbs, flipped, nullptr));
    ERR_clear_queue();
}

// The size is checked before the output kind: SHAKE, of size 0 until told,
// is refused as of invalid size, an extendable-output digest with a default
// size (KECCAK-KMAC) as such.  A name beyond the 49-byte buffer fails as it
// is read from the parameter (a short buffer).
TEST_F(EcdsaSignatureTest, DigestRulesAndTheirTexts) {
    Pkey key = p256_key();
    ASSERT_TRUE(key);
    expect_digests_refused(key.get(), {
        {"SHAKE256", PROV_R_INVALID_DIGEST, "SHAKE256 has invalid md size 0"},
        {"SHAKE-128", PROV_R_INVALID_DIGEST, "SHAKE-128 has invalid md size 0"},
        {"KECCAK-KMAC-256", PROV_R_XOF_DIGESTS_NOT_ALLOWED, ""},
        {"NO-SUCH-DIGEST", PROV_R_INVALID_DIGEST, "NO-SUCH-DIGEST could not be fetched"},
    });
    const std::string longname(50, 'A');
    {
        Ctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        ASSERT_EQ(1, EVP_PKEY_sign_init(c.get()));
        const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(longname.c_str()), 0),
                               VNR_PARAM_make_end()};
        EXPECT_EQ(0, EVP_PKEY_CTX_set_params(c.get(), p));
        ERR_clear_queue();
    }
    // SM3 has no ECDSA identifier but signs.
    const bytes msg{1, 2, 3};
    const bytes sig = digest_sign(key.get(), "SM3", msg);
    ASSERT_FALSE(sig.empty());
    EXPECT_EQ(1, digest_verify(key.get(), "SM3", msg, sig));
}

TEST_F(EcdsaSignatureTest, DigestSignContextKeepsItsDigest) {
    Pkey key = p256_key();
    ASSERT_TRUE(key);
    MdCtx m(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    ASSERT_EQ(1, EVP_DigestSignInit_ex(m.get(), &pctx, "SHA2-256", nullptr, nullptr, key.get(), nullptr));
    size_t size = 20;
    const VNR_PARAM wrong[] = {VNR_PARAM_make_size_t("digest-size", &size), VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_CTX_set_params(pctx, wrong));
    EXPECT_EQ(0u, ERR_peek_oldest_code());  // refused silently
    size_t right = 32;
    const VNR_PARAM same[] = {VNR_PARAM_make_size_t("digest-size", &right), VNR_PARAM_make_end()};
    EXPECT_EQ(1, EVP_PKEY_CTX_set_params(pctx, same));
    const VNR_PARAM other[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA2-384"), 0),
                               VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_CTX_set_params(pctx, other));
    const Entry e = newest_error();
    EXPECT_EQ(PROV_R_DIGEST_NOT_ALLOWED, e.reason);
    EXPECT_EQ("digest SHA2-384 != SHA2-256", e.data);

    // A copy taken mid-message signs on its own.
    const bytes part1(10, 1), part2(7, 2);
    ASSERT_EQ(1, EVP_DigestSignUpdate(m.get(), part1.data(), part1.size()));
    MdCtx copy(EVP_MD_CTX_dup(m.get()));
    ASSERT_TRUE(copy);
    bytes msg = part1;
    msg.insert(msg.end(), part2.begin(), part2.end());
    for (EVP_MD_CTX *c : {m.get(), copy.get()}) {
        ASSERT_EQ(1, EVP_DigestSignUpdate(c, part2.data(), part2.size()));
        size_t len = 0;
        ASSERT_EQ(1, EVP_DigestSignFinal(c, nullptr, &len));
        bytes sig(len);
        ASSERT_EQ(1, EVP_DigestSignFinal(c, sig.data(), &len));
        sig.resize(len);
        EXPECT_EQ(1, digest_verify(key.get(), "SHA2-256", msg, sig));
    }
}

TEST_F(EcdsaSignatureTest, PresetVerifyMessage) {
    Pkey key = p256_key();
    ASSERT_TRUE(key);
    const bytes msg(33, 0x11);
    for (const char *alg : {"ECDSA-SHA1", "ECDSA-SHA2-512", "ECDSA-SHA3-384", "ecdsa-with-SHA384",
                            "2.16.840.1.101.3.4.3.10"}) {
        SCOPED_TRACE(alg);
        const bytes sig = message_sign(key.get(), alg, msg);
        ASSERT_FALSE(sig.empty());
        EXPECT_EQ(1, message_verify(key.get(), alg, msg, sig));
        bytes other = msg;
        other[0] ^= 1;
        EXPECT_EQ(0, message_verify(key.get(), alg, other, sig));
        ERR_clear_queue();
    }
}

}  // namespace
