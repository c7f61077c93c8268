// The Wycheproof ML-KEM vectors of the three parameter sets: (d, z) gives ek
// and dk byte for byte, (ek, m) gives c and K, (seed, c) gives K through
// decapsulation (implicit rejection included), and the refusals the files
// carry (keys out of range or of the wrong length, ciphertexts of the wrong
// length).

#include "../../../crypto/ml_kem/ml_kem_rows.h"
#include "dravik/crypto.h"
#include "impl_rows.h"
#include "ml_kem_test_util.h"
#include "unit_fixture.h"
#include "vectors.h"

#include <string>

using namespace mlkemtest;
namespace vectors = vnrtest::vectors;

namespace {

class MlKemVectors : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // The base step reads the capability words a key picks its row by.
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};

// Runs body under every arithmetic row this processor reaches (keys made
// inside it pick the row the mask leaves).
template <typename Body>
void every_row(Body body) {
    for (uint64_t mask : vnrtest::reached_masks("ml-kem", kMlKemPaths)) {
        SCOPED_TRACE(testing::Message() << "off: " << vnrtest::caps_text(mask));
        vnr_cpu_caps_switch_off(mask);
        body();
    }
    vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
}

struct File {
    int nid;
    std::string bits;
};
const File kFiles[] = {{ML_KEM_NID_512, "512"}, {ML_KEM_NID_768, "768"}, {ML_KEM_NID_1024, "1024"}};

TEST_F(MlKemVectors, KeyGenerationFromSeedGivesEncapsulationAndDecapsulationKeys) {
    every_row([&] {
    for (const File &f : kFiles) {
        vectors::run_wycheproof("wycheproof/mlkem_" + f.bits + "_keygen_seed_test.json", {.algorithm = "ML-KEM"},
                                [&](const vectors::wycheproof_case &c) {
                                    ASSERT_EQ(vectors::expected::valid, c.result());
                                    Key k = key_from_seed(f.nid, c.bytes("seed"));
                                    ASSERT_NE(nullptr, k);
                                    EXPECT_EQ(c.bytes("ek"), public_encoding(k.get()));
                                    EXPECT_EQ(c.bytes("dk"), private_encoding(k.get()));
                                    // The written encodings parse back to the same key.
                                    Key pub = new_key(f.nid), prv = new_key(f.nid);
                                    const bytes ek = c.bytes("ek"), dk = c.bytes("dk");
                                    EXPECT_EQ(1, vnr_ml_kem_parse_public_key(ek.data(), ek.size(), pub.get()));
                                    EXPECT_EQ(1, vnr_ml_kem_parse_private_key(dk.data(), dk.size(), prv.get()));
                                    EXPECT_EQ(1, vnr_ml_kem_public_equal(k.get(), pub.get()));
                                    EXPECT_EQ(dk, private_encoding(prv.get()));
                                });
    }
    });
}

TEST_F(MlKemVectors, EncapsulationWithEntropyGivesCiphertextAndSecret) {
    every_row([&] {
    for (const File &f : kFiles) {
        vectors::run_wycheproof(
            "wycheproof/mlkem_" + f.bits + "_encaps_test.json", {.algorithm = "ML-KEM"},
            [&](const vectors::wycheproof_case &c) {
                Key k = new_key(f.nid);
                const bytes ek = c.bytes("ek");
                const int parsed = vnr_ml_kem_parse_public_key(ek.data(), ek.size(), k.get());
                if (c.result() != vectors::expected::valid) {
                    // Every invalid case here is a key out of range or of the wrong length.
                    EXPECT_EQ(0, parsed);
                    EXPECT_FALSE(vnr_ml_kem_have_pubkey(k.get()));
                    return;
                }
                ASSERT_EQ(1, parsed);
                auto [ct, secret] = encapsulate(k.get(), c.bytes("m"));
                EXPECT_EQ(c.bytes("c"), ct);
                EXPECT_EQ(c.bytes("K"), secret);
            });
    }
    });
}

TEST_F(MlKemVectors, DecapsulationGivesTheSecretOrTheRejectionSecret) {
    every_row([&] {
    for (const File &f : kFiles) {
        vectors::run_wycheproof(
            "wycheproof/mlkem_" + f.bits + "_test.json", {.algorithm = "ML-KEM"},
            [&](const vectors::wycheproof_case &c) {
                const bytes seed = c.bytes("seed"), ct = c.bytes("c");
                Key k = new_key(f.nid);
                if (seed.size() != ML_KEM_SEED_BYTES) {
                    ASSERT_NE(vectors::expected::valid, c.result());
                    EXPECT_EQ(nullptr, vnr_ml_kem_set_seed(seed.data(), seed.size(), k.get()));
                    return;
                }
                ASSERT_NE(nullptr, vnr_ml_kem_set_seed(seed.data(), seed.size(), k.get()));
                ASSERT_EQ(1, vnr_ml_kem_generate_key(nullptr, 0, k.get()));
                if (c.test().contains("ek")) {
                    EXPECT_EQ(c.bytes("ek"), public_encoding(k.get()));
                }
                bytes secret(32);
                const int r = vnr_ml_kem_decapsulate(secret.data(), secret.size(), ct.data(), ct.size(), k.get());
                if (c.result() == vectors::expected::valid) {
                    ASSERT_EQ(1, r);
                    EXPECT_EQ(c.bytes("K"), secret);
                } else {
                    // The invalid cases with a full seed are ciphertexts of the wrong length.
                    EXPECT_NE(k->vinfo->ctext_bytes, ct.size());
                    EXPECT_EQ(0, r);
                }
            });
    }
    });
}

}  // namespace
