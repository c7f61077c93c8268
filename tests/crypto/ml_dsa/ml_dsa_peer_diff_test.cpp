// Differential tests of ML-DSA against @noble/post-quantum under Node.js,
// one peer process for the whole batch, and against PQClean's portable C
// code built into the test: keys from the same random seeds,
// signatures of random messages and contexts with the same randomness
// (deterministic and hedged), external-mu signatures, and each side
// verifying the other's signatures and refusing corrupted ones, for the
// three parameter sets; PQClean's comparison runs under every arithmetic
// row.  Each skips, saying why, when its peer is missing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "ml_dsa_test_util.h"
#include "pqclean_mldsa.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using namespace mldsatest;
namespace vectors = vnrtest::vectors;

// Both tests draw inputs from a seeded generator, make keys and signatures here and at the peer
// from the same seed and randomness, and demand identical bytes. The first test collects all its
// cases, passes them to one script run through a JSON file and matches the answers by index. The
// second calls the peer in process and must queue the bytes the peer will draw as random before
// each key generation and signature. Corrupted signatures are made only after the good ones have
// been compared or copied.
class MlDsaPeerDiffTest : public vnrtest::QueueClearedTest {};

bytes random_bytes(std::mt19937 &g, size_t n) {
    bytes b(n);
    // Takes the low byte of each draw, so n bytes advance the generator n steps; adding or
    // removing a draw changes all later inputs.
    for (auto &x : b) x = static_cast<uint8_t>(g());
    return b;
}

struct ours {
    int type;
    key_ptr key;
    bytes msg, ctx, rnd, mu, sig, musig, bad;
};

TEST_F(MlDsaPeerDiffTest, NobleAgreesOnRandomInputs) {
    const std::string node = VNR_NODE, modules = VNR_NODE_MODULES;
    if (node.empty() || modules.empty()) GTEST_SKIP() << "Node.js or @noble/post-quantum not installed";
    // A fixed seed makes a failing case come back with the same inputs on the next run.
    std::mt19937 g(20240813);
    std::vector<ours> cases;
    nlohmann::json in = nlohmann::json::array();
    const std::pair<int, int> sets[] = {{kMlDsa44Type, 44}, {kMlDsa65Type, 65}, {kMlDsa87Type, 87}};
    for (const auto &[type, number] : sets) {
        for (int i = 0; i < 16; ++i) {
            ours c{type, nullptr, {}, {}, {}, {}, {}, {}, {}};
            bytes seed = random_bytes(g, 32);
            c.key = key_from_seed(type, seed);
            ASSERT_TRUE(c.key);
            c.msg = random_bytes(g, g() % 300);
            // Of each four rounds one has an empty context, one the longest allowed (255 bytes)
            // and two a random length from 0 to 255.
            c.ctx = random_bytes(g, i % 4 == 0 ? 0 : (i % 4 == 1 ? 255 : g() % 256));
            // Even rounds are deterministic: the script is given an empty string, while this side
            // signs with 32 zero bytes. Both must mean the same for the signatures to match. Odd
            // rounds share 32 random bytes.
            bytes given = i % 2 == 0 ? bytes() : random_bytes(g, 32);
            c.rnd = given.empty() ? bytes(32, 0) : given;
            // This mu is random and not derived from the message, so musig and sig are unrelated
            // signatures.
            c.mu = random_bytes(g, 64);
            c.sig = sign(c.key.get(), mode::pure, c.msg, c.ctx, c.rnd);
            c.musig = sign(c.key.get(), mode::mu, c.mu, {}, c.rnd);
            ASSERT_FALSE(c.sig.empty());
            ASSERT_FALSE(c.musig.empty());
            c.bad = c.sig;
            // Leaves out the omega + k bytes of hints at the end (84 for ML-DSA-44, so 2336
            // remain), which puts the flipped bit in c~ or z.
            size_t body = c.bad.size() - static_cast<size_t>(c.key->params->omega + c.key->params->k);
            c.bad[g() % body] ^= static_cast<uint8_t>(1u << (g() % 8));
            in.push_back({{"set", number},
                          {"seed", vectors::to_hex(seed)},
                          {"msg", vectors::to_hex(c.msg)},
                          {"ctx", vectors::to_hex(c.ctx)},
                          {"rnd", vectors::to_hex(given)},
                          {"mu", vectors::to_hex(c.mu)},
                          {"pk", vectors::to_hex(pub_of(c.key.get()))},
                          {"sig", vectors::to_hex(c.sig)},
                          {"musig", vectors::to_hex(c.musig)},
                          {"bad", vectors::to_hex(c.bad)}});
            // Moved only after the JSON entry has been filled, since that reads every field of c.
            cases.push_back(std::move(c));
        }
    }
    const std::string dir = ::testing::TempDir();
    const std::string in_path = dir + "/ml_dsa_peer_in.json", out_path = dir + "/ml_dsa_peer_out.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the script opens it.
    std::ofstream(in_path) << in.dump();
    const std::string cmd = "'" + node + "' '" + VNR_ML_DSA_PEER_SCRIPT + "' '" + modules + "' '" + in_path + "' '" +
                            out_path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    nlohmann::json out = nlohmann::json::parse(std::ifstream(out_path));
    // Results carry no identifier here and are paired by position, so the counts must agree before
    // indexing.
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const ours &c = cases[i];
        const nlohmann::json &r = out[i];
        SCOPED_TRACE(std::string(c.key->params->name) + " case " + std::to_string(i));
        EXPECT_EQ(vectors::from_hex(r["pk"]), pub_of(c.key.get()));
        EXPECT_EQ(vectors::from_hex(r["sk"]), priv_of(c.key.get()));
        bytes theirs = vectors::from_hex(r["sig"]), their_mu = vectors::from_hex(r["musig"]);
        EXPECT_EQ(theirs, c.sig);
        EXPECT_EQ(their_mu, c.musig);
        EXPECT_TRUE(r["ok"].get<bool>());
        EXPECT_TRUE(r["muok"].get<bool>());
        EXPECT_FALSE(r["badok"].get<bool>());
        EXPECT_TRUE(verify(c.key.get(), mode::pure, c.msg, c.ctx, theirs));
        EXPECT_TRUE(verify(c.key.get(), mode::mu, c.mu, {}, their_mu));
        // c~ has at least 32 bytes in each set, so this flips the top bit of one of its bytes, a
        // different one as i grows up to 31.
        theirs[i % 32] ^= 0x80;
        EXPECT_FALSE(verify(c.key.get(), mode::pure, c.msg, c.ctx, theirs));
    }
}

TEST_F(MlDsaPeerDiffTest, PqcleanAgreesOnRandomInputs) {
#if !defined(VNR_HAVE_PQCLEAN_MLDSA)
    GTEST_SKIP() << "PQClean's sources (npm package pqclean) not installed";
#else
    std::mt19937 g(777);
    // The generator is captured by reference and runs on from row to row. A failing ASSERT inside
    // leaves only this lambda, not the test body.
    for_each_row([&] {  // each arithmetic row against the peer, on fresh inputs
        for (const pqclean::mldsa &peer : pqclean::kSets) {
            SCOPED_TRACE(vnr_ml_dsa_params_get(peer.evp_type)->name);
            for (int i = 0; i < 12; ++i) {
                bytes seed = random_bytes(g, 32), rnd = random_bytes(g, 32);
                key_ptr k = key_from_seed(peer.evp_type, seed);
                ASSERT_TRUE(k);
                bytes pk(vnr_ml_dsa_key_get_pub_len(k.get())), sk(vnr_ml_dsa_key_get_priv_len(k.get()));
                // The peer takes its key seed from its random source; queueing our seed just
                // before the call makes both sides expand the same one.
                vnr_pqclean_queue_random(seed.data(), seed.size());
                ASSERT_EQ(peer.keypair(pk.data(), sk.data()), 0);
                EXPECT_EQ(pk, pub_of(k.get()));
                EXPECT_EQ(sk, priv_of(k.get()));
                bytes msg = random_bytes(g, g() % 2000), ctx = random_bytes(g, g() % 256);
                bytes theirs(vnr_ml_dsa_key_get_sig_len(k.get()));
                size_t len = 0;
                // Signing draws again, this time the 32 bytes of randomness that our own call
                // receives as an argument.
                vnr_pqclean_queue_random(rnd.data(), rnd.size());
                ASSERT_EQ(peer.sign(theirs.data(), &len, msg.data(), msg.size(), ctx.data(), ctx.size(), sk.data()), 0);
                ASSERT_EQ(len, theirs.size());
                bytes mine = sign(k.get(), mode::pure, msg, ctx, rnd);
                EXPECT_EQ(mine, theirs);
                EXPECT_TRUE(verify(k.get(), mode::pure, msg, ctx, theirs));
                EXPECT_EQ(peer.verify(mine.data(), mine.size(), msg.data(), msg.size(), ctx.data(), ctx.size(), pk.data()),
                          0);
                // The last 100 bytes are spared because they cover the hint section, which is 84,
                // 61 or 83 bytes long, so the flip falls in c~ or z. Each side is then given the
                // altered signature it produced no part of checking before: the peer gets mine, we
                // get theirs.
                mine[g() % (mine.size() - 100)] ^= 0x04;
                theirs[g() % (theirs.size() - 100)] ^= 0x40;
                EXPECT_NE(peer.verify(mine.data(), mine.size(), msg.data(), msg.size(), ctx.data(), ctx.size(), pk.data()),
                          0);
                EXPECT_FALSE(verify(k.get(), mode::pure, msg, ctx, theirs));
            }
        }
    });
#endif
}

}  // namespace
