// SLH-DSA against @noble/post-quantum under Node.js, for every set: the
// same keys from random seeds, the same signatures from the same key,
// message, context and added randomness (none and given, pure and
// internal), each side verifying the other's signatures and refusing them
// with the last byte changed.  One Node.js process a set runs its batch.
// The "f" sets get three cases, the slow "s" sets one.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <unistd.h>

#include "slh_dsa_test_util.h"
#include "test_helpers.h"

namespace {

using slhtest::bytes;
using slhtest::hex;

// Cross-checks key generation, signing and verification with a second implementation. The test
// builds its cases, makes keys and signatures with the library, and writes one line a case to a
// job file. A Node.js script reads that file and prints its own results, which are then compared
// in the same order. The job file has to be complete before the script starts, and the script's
// output is read to its end before its exit status is taken.
struct Case {
    bytes seed, msg, ctx, rnd_pure, rnd_internal;  // empty rnd: deterministic
};

// The job file separates fields with spaces, so an empty value needs a placeholder; without it the
// later fields of the line would shift.
std::string arg(const bytes &b) { return b.empty() ? "-" : hex(b); }

class SlhDsaPeerTest : public vnrtest::QueueCheckedTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SlhDsaPeerTest, AgreesWithNoble) {
#if !defined(VNR_NODE) || !defined(VNR_NODE_MODULES)
    GTEST_SKIP() << "built without the Node.js peers";
#else
    if (std::string(VNR_NODE).empty() || std::string(VNR_NODE_MODULES).empty())
        GTEST_SKIP() << "Node.js or tests/peers/node/node_modules not found (npm ci in tests/peers/node)";
    const std::string set = GetParam();
    const SLH_DSA_PARAMS *p = vnr_slh_dsa_params_get(set.c_str());
    ASSERT_NE(nullptr, p);
    // Seeding from the set name gives a set the same cases on each run with the same standard
    // library, so a failure can be repeated.
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(set) & 0xFFFFFFFF));
    const bool fast = set.back() == 'f';
    std::vector<Case> cases;
    for (int i = 0; i < (fast ? 3 : 1); i++) {
        Case c;
        // Key generation takes 3n bytes of seed, for example 48 when n is 16.
        c.seed = vnrtest::random_bytes(rng, 3 * p->n);
        c.msg = vnrtest::random_bytes(rng, rng() % 200);
        // Case 2 uses the longest context allowed, 255 bytes; the others get 0 to 39 bytes.
        c.ctx = vnrtest::random_bytes(rng, i == 2 ? 255 : rng() % 40);
        // Case 0 signs the pure form deterministically and the internal form with randomness, case
        // 1 the reverse, and case 2 uses randomness for both. The "s" sets run case 0 only.
        if (i != 1) c.rnd_internal = vnrtest::random_bytes(rng, p->n);
        if (i != 0) c.rnd_pure = vnrtest::random_bytes(rng, p->n);
        cases.push_back(c);
    }
    struct Ours {
        slhtest::key_ptr key;
        bytes pure, internal;
    };
    std::vector<Ours> ours;
    // The process id keeps test processes that run at the same time from sharing a job file.
    const std::string job = ::testing::TempDir() + "slh_dsa_peer_" + std::to_string(p->nid) + "_" +
                            std::to_string(getpid()) + ".txt";
    {
        // The stream lives in its own block so that it is flushed and closed before the script
        // opens the file.
        std::ofstream f(job);
        for (const Case &c : cases) {
            Ours o;
            o.key = slhtest::keygen(set, c.seed);
            ASSERT_TRUE(o.key);
            o.pure = slhtest::sign(o.key.get(), c.msg, c.ctx, c.rnd_pure.empty() ? nullptr : c.rnd_pure.data());
            // The internal form signs the message without the context encoding (last argument 0),
            // so its context stays empty.
            o.internal = slhtest::sign(o.key.get(), c.msg, {}, c.rnd_internal.empty() ? nullptr : c.rnd_internal.data(), 0);
            ASSERT_EQ(p->sig_len, o.pure.size());
            ASSERT_EQ(p->sig_len, o.internal.size());
            const bytes pk(o.key->pub, o.key->pub + p->pk_len);
            f << set << ' ' << hex(c.seed) << ' ' << arg(c.msg) << ' ' << arg(c.ctx) << ' ' << arg(c.rnd_pure) << ' '
              << arg(c.rnd_internal) << ' ' << hex(pk) << ' ' << hex(o.pure) << ' ' << hex(o.internal) << '\n';
            ours.push_back(std::move(o));
        }
    }
    const std::string script = std::string(VNR_SLH_NOBLE_SCRIPT);
    const std::string errors = job + ".err";
    // Standard error goes to a file, which keeps the parsed output clean and lets a failure show
    // the script's message.
    const std::string cmd =
        std::string(VNR_NODE) + " " + script + " " + job + " " + VNR_NODE_MODULES + " 2>" + errors;
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, got);
    const int status = pclose(pipe);
    std::ifstream err_in(errors);
    const std::string err_text((std::istreambuf_iterator<char>(err_in)), std::istreambuf_iterator<char>());
    // Both files go before the status is asserted, because a failed ASSERT leaves the function at
    // once.
    std::remove(job.c_str());
    std::remove(errors.c_str());
    ASSERT_EQ(0, status) << cmd << "\n" << err_text;
    std::istringstream lines(output);
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE("case " + std::to_string(i));
        std::string pk, sk, pure, internal, v[4];
        // The script answers with eight words a case, the public key ahead of the private one,
        // then two signatures and four verdicts.
        ASSERT_TRUE(lines >> pk >> sk >> pure >> internal >> v[0] >> v[1] >> v[2] >> v[3]);
        const SLH_DSA_KEY *key = ours[i].key.get();
        // The private encoding is 4n bytes long and ends with the public key.
        EXPECT_EQ(hex(bytes(key->priv, key->priv + 4 * p->n)), sk);
        EXPECT_EQ(hex(bytes(key->pub, key->pub + p->pk_len)), pk);
        EXPECT_EQ(hex(ours[i].pure), pure);
        EXPECT_EQ(hex(ours[i].internal), internal);
        EXPECT_EQ("1", v[0]) << "noble refuses our pure signature";
        EXPECT_EQ("1", v[1]) << "noble refuses our internal signature";
        EXPECT_EQ("0", v[2]) << "noble accepts our damaged pure signature";
        EXPECT_EQ("0", v[3]) << "noble accepts our damaged internal signature";
        // Noble's signatures, verified here through a public-only key.
        slhtest::key_ptr pub = slhtest::key_from_pub(set, vnrtest::vectors::from_hex(pk));
        bytes theirs = vnrtest::vectors::from_hex(pure), theirs_i = vnrtest::vectors::from_hex(internal);
        EXPECT_TRUE(slhtest::verify(pub.get(), cases[i].msg, cases[i].ctx, theirs));
        EXPECT_TRUE(slhtest::verify(pub.get(), cases[i].msg, {}, theirs_i, 0));
        theirs.back() ^= 1;
        theirs_i.back() ^= 1;
        EXPECT_FALSE(slhtest::verify(pub.get(), cases[i].msg, cases[i].ctx, theirs));
        EXPECT_FALSE(slhtest::verify(pub.get(), cases[i].msg, {}, theirs_i, 0));
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Sets, SlhDsaPeerTest, ::testing::ValuesIn(slhtest::all_sets()), slhtest::set_test_name);

}  // namespace
