// SRP against Botan's SRP-6 (RFC 5054, SHA-1): Botan names each of the
// seven groups by its prime and generator; on random users, passwords and
// salts the verifiers are equal, and Botan's client and server reach the
// premaster secret of the server and client here.

#include <gtest/gtest.h>

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/dl_group.h>
#include <botan/srp6.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dravik/bn.h"
#include "dravik/srp.h"
#include "test_helpers.h"

namespace {

// Checks the SRP code here against Botan by doing the same work in both and comparing the numbers.
// BIGNUMs and Botan integers cross over as big-endian bytes, and premaster secrets are compared as
// bytes padded to the length of N. For each group id the exchange test makes a verifier in both
// libraries, then uses it for two exchanges, with Botan as the client in the first and as the
// server in the second. Bn owns the numbers the calls create; N and g stay with the group and are
// not freed.
struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Botan::BigInt to_botan(const BIGNUM *b) {
    std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, bytes.data());
    return Botan::BigInt(bytes.data(), bytes.size());
}

Bn from_botan(const Botan::BigInt &b) {
    std::vector<uint8_t> bytes = Botan::BigInt::encode(b);
    return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// Botan returns the secret at the full length of N, so zeros are put in front: 128 bytes for the
// 1024 group. Without them a secret with a zero top byte would compare one byte short.
// BN_bn2binpad returns -1 for a number that does not fit, which fails the check.
std::vector<uint8_t> padded(const BIGNUM *b, const BIGNUM *N) {
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(N)));
    EXPECT_EQ(static_cast<int>(out.size()), BN_bn2binpad(b, out.data(), static_cast<int>(out.size())));
    return out;
}

// Gives 1 to max characters from 0x21 to 0x7E: printable, without space or NUL, so c_str() passes
// the same text as the std::string given to Botan.
std::string random_text(std::mt19937 &rng, size_t max) {
    std::string s(1 + rng() % max, ' ');
    for (char &c : s) c = static_cast<char>(0x21 + rng() % 94);
    return s;
}

const char *const kIds[] = {"8192", "6144", "4096", "3072", "2048", "1536", "1024"};

class SrpPeerTest : public vnrtest::QueueClearedTest {};

TEST_F(SrpPeerTest, GroupsAreBotans) {
    for (const char *id : kIds) {
        SRP_gN *gN = SRP_get_default_gN(id);
        ASSERT_NE(nullptr, gN);
        EXPECT_EQ(std::string("modp/srp/") + id, Botan::srp6_group_identifier(to_botan(gN->N), to_botan(gN->g)));
    }
}

TEST_F(SrpPeerTest, ExchangesWithBotan) {
    std::mt19937 rng(46127);
    Botan::AutoSeeded_RNG botan_rng;
    for (const char *id : kIds) {
        SCOPED_TRACE(id);
        // More rounds on the small groups, where a round is cheap.
        const int rounds = std::atoi(id) <= 2048 ? 40 : 3;
        SRP_gN *gN = SRP_get_default_gN(id);
        const std::string group = std::string("modp/srp/") + id;
        for (int i = 0; i < rounds; i++) {
            const std::string user = random_text(rng, 24), pass = random_text(rng, 40);
            // Salts are numbers here: a leading zero byte would not survive.
            std::vector<uint8_t> salt = vnrtest::random_bytes(rng, 1 + rng() % 32);
            salt[0] |= 0x80;
            Bn s(BN_bin2bn(salt.data(), static_cast<int>(salt.size()), nullptr));

            // sp already points at a salt, which the call uses instead of making one; s keeps
            // owning it. vp starts null and receives a new number, which v takes over.
            BIGNUM *sp = s.get(), *vp = nullptr;
            ASSERT_EQ(1, SRP_create_verifier_BN(user.c_str(), pass.c_str(), &sp, &vp, gN->N, gN->g));
            Bn v(vp);
            const Botan::BigInt botan_v = Botan::generate_srp6_verifier(user, pass, salt, group, "SHA-1");
            ASSERT_EQ(botan_v, to_botan(v.get())) << "user " << user << " password " << pass;

            // Botan's client against the server here.
            Bn b(BN_new());
            ASSERT_EQ(1, BN_rand(b.get(), 256, -1, 0));
            Bn B(SRP_Calc_B(b.get(), gN->N, gN->g, v.get()));
            ASSERT_NE(nullptr, B);
            auto [botan_A, client_key] =
                Botan::srp6_client_agree(user, pass, group, "SHA-1", salt, to_botan(B.get()), botan_rng);
            Bn A = from_botan(botan_A);
            ASSERT_EQ(1, SRP_Verify_A_mod_N(A.get(), gN->N));
            Bn u(SRP_Calc_u(A.get(), B.get(), gN->N));
            Bn S(SRP_Calc_server_key(A.get(), v.get(), u.get(), b.get(), gN->N));
            ASSERT_NE(nullptr, S);
            EXPECT_EQ(client_key.bits_of(), padded(S.get(), gN->N));

            // The client here against Botan's server.
            Botan::SRP6_Server_Session server;
            // step1 keeps the server's private value in the session, so step2 has to be called on
            // the same object.
            Bn B2 = from_botan(server.step1(botan_v, group, "SHA-1", botan_rng));
            ASSERT_EQ(1, SRP_Verify_B_mod_N(B2.get(), gN->N));
            Bn a(BN_new());
            ASSERT_EQ(1, BN_rand(a.get(), 256, -1, 0));
            Bn A2(SRP_Calc_A(a.get(), gN->N, gN->g));
            Bn x(SRP_Calc_x(s.get(), user.c_str(), pass.c_str()));
            Bn u2(SRP_Calc_u(A2.get(), B2.get(), gN->N));
            Bn S2(SRP_Calc_client_key(gN->N, B2.get(), gN->g, x.get(), a.get(), u2.get()));
            ASSERT_NE(nullptr, S2);
            EXPECT_EQ(server.step2(to_botan(A2.get())).bits_of(), padded(S2.get(), gN->N));
        }
    }
}

}  // namespace
