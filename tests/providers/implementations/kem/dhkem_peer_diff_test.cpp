// DHKEM on P-256, P-384, P-521, X25519 and X448, base and authenticated,
// against a composition of @noble/curves and @noble/hashes under Node.js
// (dhkem_noble_peer.mjs) from the same random ikmE, ikmR and ikmS: the
// recipient's and sender's public keys from "dhkem-ikm", enc and the shared
// secret of encapsulation with "ikme", and the decapsulation of the
// peer's enc.

#include "dhkem_test_util.h"
#include "unit_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

using namespace dhkemtest;
using vnrtest::vectors::to_hex;
using DhkemPeerDiff = vnrtest::UnitTest;

// The id goes into the peer's input lines, and Nsk is the least number of keying bytes drawn for a
// case. A null group means the type alone names the curve.
struct Kem {
    int id;
    const char *type, *group;
    size_t Nsk;
};
const Kem kKems[] = {
    {16, "EC", "P-256", 32}, {17, "EC", "P-384", 48}, {18, "EC", "P-521", 66},
    {32, "X25519", nullptr, 32}, {33, "X448", nullptr, 56},
};
constexpr int kCasesPerMode = 6;

struct Case {
    const Kem *kem;
    bool auth;
    bytes ikmE, ikmR, ikmS;
};

TEST_F(DhkemPeerDiff, NobleCompositionAgrees) {
    const std::string node = VNR_NODE, modules = VNR_NODE_MODULES;
    if (node.empty() || modules.empty()) GTEST_SKIP() << "node or the @noble packages are not installed";
    // The constant seed makes each run draw the same cases, so a failure can be repeated.
    std::mt19937_64 rng(0x9180);
    auto draw = [&](size_t n) {
        // Adds 0 to 16 bytes to the minimum, so X25519 inputs are 32 to 48 bytes long.
        bytes b(n + rng() % 17);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    std::vector<Case> cases;
    std::ostringstream lines;
    for (const Kem &k : kKems)
        for (bool auth : {false, true})
            for (int i = 0; i < kCasesPerMode; ++i) {
                // Braced initialisation evaluates the three draws left to right, which keeps ikmE,
                // ikmR and ikmS reproducible.
                cases.push_back({&k, auth, draw(k.Nsk), draw(k.Nsk), draw(k.Nsk)});
                const Case &c = cases.back();
                // A base case carries ikmS too, so every line has the same five fields; auth
                // prints as 0 or 1.
                lines << k.id << ' ' << auth << ' ' << to_hex(c.ikmE) << ' ' << to_hex(c.ikmR) << ' '
                      << to_hex(c.ikmS) << '\n';
            }
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/dhkem_cases_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = lines.str();
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    close(fd);
    const std::string cmd = "'" + node + "' '" + VNR_DHKEM_NOBLE_PEER + "' '" + modules + "' '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p) << cmd;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The output is read to its end before pclose waits for the exit status. The file is unlinked
    // ahead of the status check, so a failing peer leaves none behind.
    const int status = pclose(p);
    unlink(path);
    ASSERT_EQ(0, status) << cmd;

    std::istringstream in(out);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kem->group ? c.kem->group : c.kem->type) + (c.auth ? " auth" : " base") +
                     " ikmE " + to_hex(c.ikmE));
        std::string pkR, pkS, enc, ss;
        // Answers are matched to cases by order alone: four whitespace-separated fields per case,
        // and output that ends early fails here.
        ASSERT_TRUE(static_cast<bool>(in >> pkR >> pkS >> enc >> ss));
        Pkey r(from_ikm(c.kem->type, c.kem->group, c.ikmR)), s(from_ikm(c.kem->type, c.kem->group, c.ikmS));
        ASSERT_NE(nullptr, r.get());
        ASSERT_NE(nullptr, s.get());
        EXPECT_EQ(pkR, to_hex(encoded_pub(r.get())));
        EXPECT_EQ(pkS, to_hex(encoded_pub(s.get())));
        // A null sender selects base mode; the sender's public key has been compared in either
        // mode.
        EVP_PKEY *sender = c.auth ? s.get() : nullptr;
        bytes our_enc, our_ss, back;
        // Passing ikmE fixes the ephemeral key, which lets enc and the secret be compared exactly.
        ASSERT_EQ(1, encapsulate(r.get(), sender, &c.ikmE, &our_enc, &our_ss));
        EXPECT_EQ(enc, to_hex(our_enc));
        EXPECT_EQ(ss, to_hex(our_ss));
        ASSERT_EQ(1, decapsulate(r.get(), sender, from_hex(enc), &back));
        EXPECT_EQ(ss, to_hex(back));
    }
}

}  // namespace
