// Constant time of the deterministic random bit generators (NIST SP
// 800-90A): run under valgrind's memcheck (label ct-valgrind) with their
// secret inputs marked, a branch or memory index that depends on them
// fails the test; natively it checks the values only.
//
// Secret inputs: the entropy and the nonce a TEST-RAND parent serves (so
// the working state K, V, C and the key schedules derived from them), the
// reseed's entropy, and the additional input of generate and reseed.
//
// Covered, each through instantiate, two generates with additional input
// of several lengths, reseed and a further generate:
//   CTR-DRBG   AES-128-CTR and AES-256-CTR, with and without the
//              derivation function, on every AES row the settings reach
//   Hash-DRBG  SHA2-256, SHA2-512 (the carries of V + H + C + counter)
//   HMAC-DRBG  SHA2-256, SHA2-512
// The outputs are compared with an unmarked run on the same inputs.

#include "test_rand_entropy.h"
#include "ct_util.h"

#include "dravik/evp.h"
#include "dravik/evp_rand.h"
#include "dravik/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace cttest;

struct Kind {
    const char *name;
    const char *key;    // "cipher" or "digest"
    const char *value;  // its algorithm
    int use_df;         // -1: no such setting
};
const Kind kKinds[] = {
    {"CTR-DRBG", "cipher", "AES-128-CTR", 1}, {"CTR-DRBG", "cipher", "AES-256-CTR", 1},
    {"CTR-DRBG", "cipher", "AES-128-CTR", 0}, {"CTR-DRBG", "cipher", "AES-256-CTR", 0},
    {"HASH-DRBG", "digest", "SHA2-256", -1},   {"HASH-DRBG", "digest", "SHA2-512", -1},
    {"HMAC-DRBG", "digest", "SHA2-256", -1},   {"HMAC-DRBG", "digest", "SHA2-512", -1},
};

EVP_RAND_CTX *make(const char *name, EVP_RAND_CTX *parent) {
    EVP_RAND *r = EVP_RAND_fetch(nullptr, name, nullptr);
    EXPECT_NE(nullptr, r) << name;
    if (!r) return nullptr;
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(r, parent);
    EVP_RAND_free(r);
    return ctx;
}

struct Inputs {
    bytes entropy, nonce, reseed, add1, add2, add3;
};

// The whole life of one generator; the outputs, revealed, in order.
std::vector<bytes> run(const Kind &k, const Inputs &in, bool marked) {
    std::vector<bytes> outs;
    EVP_RAND_CTX *parent = make("TEST-RAND", nullptr);
    if (!parent) return outs;
    Inputs m = in;  // the copies are marked, not the caller's
    if (marked) {
        for (bytes *b : {&m.entropy, &m.nonce, &m.reseed, &m.add1, &m.add2, &m.add3}) secret(*b);
    }
    EXPECT_TRUE(vnrtest::load_test_entropy(parent, m.entropy, m.nonce));
    EXPECT_EQ(1, EVP_RAND_instantiate(parent, 0, 0, nullptr, 0, nullptr));
    EVP_RAND_CTX *drbg = make(k.name, parent);
    if (!drbg) {
        EVP_RAND_CTX_free(parent);
        return outs;
    }
    unsigned int zero = 0;
    int64_t zero_time = 0;
    int df = k.use_df;
    std::vector<VNR_PARAM> p = {VNR_PARAM_make_utf8_string(k.key, const_cast<char *>(k.value), 0),
                                VNR_PARAM_make_utf8_string("mac", const_cast<char *>("HMAC"), 0),
                                VNR_PARAM_make_uint("reseed_requests", &zero),
                                VNR_PARAM_make_int64("reseed_time_interval", &zero_time)};
    if (df >= 0) p.push_back(VNR_PARAM_make_int("use_derivation_function", &df));
    p.push_back(VNR_PARAM_make_end());
    static const unsigned char kPers[] = "ct personalisation";
    EXPECT_EQ(1, EVP_RAND_instantiate(drbg, 0, 0, kPers, sizeof kPers - 1, p.data()));
    auto generate = [&](size_t n, const bytes &add) {
        bytes out(n);
        EXPECT_EQ(1, EVP_RAND_generate(drbg, out.data(), n, 0, 0, add.data(), add.size()));
        reveal(out);
        outs.push_back(out);
    };
    generate(64, m.add1);
    generate(37, m.add2);
    EXPECT_TRUE(vnrtest::load_test_entropy(parent, m.reseed, {}));
    EXPECT_EQ(1, EVP_RAND_reseed(drbg, 0, nullptr, 0, m.add3.data(), m.add3.size()));
    generate(100, {});
    EVP_RAND_CTX_free(drbg);
    EVP_RAND_CTX_free(parent);
    return outs;
}

using CtDrbg = CtTest;

TEST_F(CtDrbg, InstantiateGenerateReseed) {
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(testing::Message() << k.name << " " << k.value << " df " << k.use_df);
        auto body = [&] {
            Inputs in{random_bytes(rng, 64), random_bytes(rng, 32), random_bytes(rng, 64),
                      random_bytes(rng, 20),  random_bytes(rng, 32), random_bytes(rng, 17)};
            const std::vector<bytes> want = run(k, in, false);
            ASSERT_EQ(3u, want.size());
            EXPECT_EQ(want, run(k, in, true));
        };
        if (std::string(k.name) == "CTR-DRBG")
            each_setting(k.name, true, false, body);
        else
            body();
    }
}

}  // namespace
