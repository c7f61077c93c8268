// Published ML-DSA vectors for the three parameter sets: Wycheproof's
// signing-from-seed files (keys from the 32-byte seed, deterministic and
// hedged signatures in pure mode with contexts, and the Internal cases that
// sign a given mu) and verification files (every entry with its verdict),
// and Botan's collection of the NIST known-answer sets, whose 48-byte seeds
// drive an AES-256 CTR-DRBG without derivation function as the NIST
// generator does and whose public keys, seeds (Botan's private key form)
// and signatures are given as SHA3-256 hashes.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "dravik/evp.h"
#include "ml_dsa_test_util.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using namespace mldsatest;
namespace vectors = vnrtest::vectors;
using vectors::expected;

class MlDsaVectorsTest : public vnrtest::QueueClearedTest {};

// The result becomes part of a test file name. Any type other than the first two falls to the
// default, so a type added to kTypes without its own case would read the 87 file.
const char *set_name(int type) {
    switch (type) {
        case kMlDsa44Type: return "44";
        case kMlDsa65Type: return "65";
        default: return "87";
    }
}

// An absent field and an empty one come out alike, so a case without ctx is signed and verified
// with a null context pointer and length 0.
bytes field_or_empty(const vectors::wycheproof_case &c, const char *name) {
    return c.test().contains(name) ? c.bytes(name) : bytes();
}

TEST_F(MlDsaVectorsTest, WycheproofSignFromSeed) {
    // The keys have to be made inside this lambda, because a key takes its row when it is created.
    // Every file is therefore read again for each row.
    for_each_row([&] {
        for (int type : kTypes) {
            std::string file = std::string("wycheproof/mldsa_") + set_name(type) + "_sign_seed_test.json";
            vectors::wycheproof_use use{.algorithm = vnr_ml_dsa_params_get(type)->name, .test_keys = {}};
            vectors::run_wycheproof(
                file, use,
                [&](const vectors::wycheproof_case &c) {
                    bytes seed = c.group_bytes("privateSeed");
                    key_ptr k = new_key(type);
                    ASSERT_TRUE(k);
                    if (seed.size() != kMlDsaSeedBytes) {
                        // Only 32-byte seeds are stored.
                        EXPECT_EQ(c.result(), expected::invalid);
                        // An empty vector's data() may be null. Pointing at a real byte keeps the
                        // refusal a matter of the length alone, even for a seed of 0 bytes.
                        static const uint8_t kAny[1] = {0};
                        const uint8_t *p = seed.empty() ? kAny : seed.data();
                        EXPECT_EQ(vnr_ml_dsa_set_prekey(k.get(), 0, 0, p, seed.size(), nullptr, 0), 0);
                        return;
                    }
                    // The assignment frees the unused key made above, and the new one is complete,
                    // with its public key ready to compare.
                    k = key_from_seed(type, seed);
                    ASSERT_TRUE(k);
                    EXPECT_EQ(pub_of(k.get()), c.group_bytes("publicKey"));
                    // A case without rnd is a deterministic one, which in ML-DSA means signing
                    // with 32 zero bytes as the randomness.
                    bytes rnd = c.test().contains("rnd") ? c.bytes("rnd") : bytes(kMlDsaRndBytes, 0);
                    bytes want = c.bytes("sig");
                    bool valid = c.result() == expected::valid;
                    if (c.test().contains("msg")) {
                        bytes msg = c.bytes("msg"), ctx = field_or_empty(c, "ctx");
                        bytes sig = sign(k.get(), mode::pure, msg, ctx, rnd);
                        if (!valid) {
                            // sign returns an empty vector when the library refuses, so an invalid
                            // case passes only if no signature was made. The return also keeps it
                            // from the mu check below.
                            EXPECT_TRUE(sig.empty());
                            return;
                        }
                        EXPECT_EQ(sig, want);
                        EXPECT_TRUE(verify(k.get(), mode::pure, msg, ctx, want));
                    }
                    // A case with both fields is signed twice and has to give the same bytes each
                    // way. The context is left empty here because mu already covers the public key
                    // hash, the context and the message.
                    if (c.test().contains("mu") && valid) {
                        bytes mu = c.bytes("mu");
                        EXPECT_EQ(sign(k.get(), mode::mu, mu, {}, rnd), want);
                        EXPECT_TRUE(verify(k.get(), mode::mu, mu, {}, want));
                    }
                },
                {0});
        }
    });
}

TEST_F(MlDsaVectorsTest, WycheproofVerify) {
    for_each_row([&] {
        for (int type : kTypes) {
            std::string file = std::string("wycheproof/mldsa_") + set_name(type) + "_verify_test.json";
            vectors::wycheproof_use use{.algorithm = vnr_ml_dsa_params_get(type)->name, .test_keys = {}};
            vectors::run_wycheproof(
                file, use,
                [&](const vectors::wycheproof_case &c) {
                    key_ptr k = key_from_pub(type, c.group_bytes("publicKey"));
                    if (!k) {
                        // Without a key there is nothing to verify, so a refusal is right only
                        // where the file calls the case invalid.
                        EXPECT_EQ(c.result(), expected::invalid) << "public key refused";
                        return;
                    }
                    bool ok = verify(k.get(), mode::pure, c.bytes("msg"), field_or_empty(c, "ctx"), c.bytes("sig"));
                    // An acceptable case may go either way, so its verdict is not compared, though
                    // the verification still runs.
                    if (c.result() != expected::acceptable) {
                        EXPECT_EQ(ok, c.result() == expected::valid);
                    }
                },
                {0});
        }
    });
}

// NIST SP 800-90A CTR_DRBG with AES-256 and no derivation function, as the
// known-answer generator of the NIST submissions (randombytes) uses it.
class nist_drbg {
public:
    // Key and counter start as zeros from their member initialisers, and the first update mixes
    // the seed into them. The entropy must hold at least 48 bytes, since update reads that many
    // without a length check. The cipher and context have to exist before that call.
    explicit nist_drbg(const bytes &entropy) {
        cipher_ = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
        ctx_ = EVP_CIPHER_CTX_new();
        update(entropy.data());
    }
    ~nist_drbg() {
        EVP_CIPHER_CTX_free(ctx_);
        EVP_CIPHER_free(cipher_);
    }
    // Output is made in whole blocks and the unused tail is dropped. The closing update changes
    // key and counter, so two calls for 32 bytes do not give the same stream as one call for 64.
    bytes generate(size_t n) {
        bytes out;
        while (out.size() < n) {
            auto block = next_block();
            out.insert(out.end(), block.begin(), block.end());
        }
        out.resize(n);
        update(nullptr);
        return out;
    }

private:
    std::array<uint8_t, 16> next_block() {
        // Adds one to v_ as a big-endian 128-bit number, carrying left while a byte wraps to zero:
        // an ending of 00 ff becomes 01 00. The step comes before the encryption, so the starting
        // value itself is never encrypted.
        for (int i = 15; i >= 0 && ++v_[i] == 0; --i) {
        }
        std::array<uint8_t, 16> out{};
        int len = 0;
        // The key is set again for each block because update replaces key_ between calls.
        EXPECT_EQ(EVP_EncryptInit_ex2(ctx_, cipher_, key_.data(), nullptr, nullptr), 1);
        EVP_CIPHER_CTX_set_padding(ctx_, 0);
        EXPECT_EQ(EVP_EncryptUpdate(ctx_, out.data(), &len, v_.data(), 16), 1);
        return out;
    }
    // Three blocks give 48 bytes, 32 for the next key and 16 for the next counter. They are
    // gathered in temp first, as all three must be made under the old key. A null argument skips
    // the XOR.
    void update(const uint8_t *provided) {
        uint8_t temp[48];
        for (int b = 0; b < 3; ++b) {
            auto block = next_block();
            std::copy(block.begin(), block.end(), temp + 16 * b);
        }
        if (provided != nullptr)
            for (int i = 0; i < 48; ++i) temp[i] ^= provided[i];
        std::copy(temp, temp + 32, key_.begin());
        std::copy(temp + 32, temp + 48, v_.begin());
    }
    EVP_CIPHER *cipher_ = nullptr;
    EVP_CIPHER_CTX *ctx_ = nullptr;
    std::array<uint8_t, 32> key_{};
    std::array<uint8_t, 16> v_{};
};

bytes sha3_256(const bytes &in) {
    bytes out(32);
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(in.data(), in.size(), out.data(), &len, EVP_get_digestbyname("SHA3-256"), nullptr), 1);
    return out;
}

TEST_F(MlDsaVectorsTest, BotanNistKnownAnswers) {
    for_each_row([&] {
        const std::pair<int, const char *> sets[] = {
            {kMlDsa44Type, "4x4"}, {kMlDsa65Type, "6x5"}, {kMlDsa87Type, "8x7"}};
        for (const auto &[set_type, shape] : sets) {
            const int type = set_type;  // captured below
            for (const char *kind : {"Deterministic", "Randomized"}) {
                std::string group = std::string("ML-DSA-") + shape + "_" + kind;
                vectors::botan_use use{.keys = {{"Seed"}, {"Msg"}, {"HashPk"}, {"HashSk"}, {"HashSig"}},
                                       .groups = {group}};
                bool randomized = std::string(kind) == "Randomized";
                vectors::run_botan(
                    "botan/pubkey/ml-dsa-" + std::string(shape) + "_" + kind + ".vec", use,
                    [&](const vectors::botan_record &r) {
                        nist_drbg rng(r.bytes("Seed"));
                        // The order of draws matters: the key seed comes first and the signing
                        // randomness, if any, second from the same generator. A fresh generator
                        // per record keeps the records independent.
                        bytes xi = rng.generate(kMlDsaSeedBytes);
                        key_ptr k = key_from_seed(type, xi);
                        ASSERT_TRUE(k);
                        EXPECT_EQ(sha3_256(xi), r.bytes("HashSk"));  // Botan's private key is the seed
                        EXPECT_EQ(sha3_256(pub_of(k.get())), r.bytes("HashPk"));
                        bytes rnd = randomized ? rng.generate(kMlDsaRndBytes) : bytes(kMlDsaRndBytes, 0);
                        bytes sig = sign(k.get(), mode::pure, r.bytes("Msg"), {}, rnd);
                        EXPECT_EQ(sha3_256(sig), r.bytes("HashSig"));
                        EXPECT_TRUE(verify(k.get(), mode::pure, r.bytes("Msg"), {}, sig));
                    },
                    {0});
            }
        }
    });
}

}  // namespace
