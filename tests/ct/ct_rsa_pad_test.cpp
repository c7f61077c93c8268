// Constant time of the RSA decryption checks: run under valgrind's memcheck
// (label ct-valgrind) with their secret inputs marked, a branch or memory
// index that depends on them fails the test; natively it checks the values
// only (a marked run against the expected message on the same inputs).
//
// Secret inputs: the decrypted block of every check (good blocks and the
// malformed ones of each kind), and the derivation key of the implicit-
// rejection check.  Covered: the explicit PKCS#1 v1.5 type 2 check, the
// implicit-rejection check (whose output length, real or substitute, is
// its result and declassified there), the TLS pre-master check, and the
// OAEP check with SHA-1 and with SHA-256 over MGF1 with SHA-1.  The block
// length, the output capacity, the label and the digests are public.  The
// digests run on every row of their table this processor reaches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ct_util.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/rsa_padding.h"

namespace {

using namespace cttest;

constexpr int kLen = 256;

bytes pkcs1_type2(std::mt19937 &rng, const bytes &m) {
    bytes b = {0x00, 0x02};
    for (size_t i = 0; i < kLen - 3 - m.size(); i++) b.push_back(static_cast<unsigned char>(1 + rng() % 255));
    b.push_back(0x00);
    b.insert(b.end(), m.begin(), m.end());
    return b;
}

// A good block, then the ways it can be bad; every one is run marked.
std::vector<std::pair<std::string, bytes>> blocks(std::mt19937 &rng, const bytes &good) {
    std::vector<std::pair<std::string, bytes>> r = {{"good", good}};
    bytes b = good;
    b[0] = 1;
    r.emplace_back("first byte", b);
    b = good;
    b[1] ^= 3;
    r.emplace_back("second byte", b);
    b = good;
    // A zero byte in PKCS#1 v1.5's padding (never zero there); an OAEP
    // block whose masked seed already holds a zero at that place (one in
    // 256) gets another byte, so that the block is never the good one.
    b[5] = good[5] == 0 ? 1 : 0;
    r.emplace_back("short padding", b);
    b = good;
    b[kLen - 49] ^= 0x80;  // the separator before a 48-byte message
    r.emplace_back("changed separator", b);
    r.emplace_back("random", random_bytes(rng, kLen));
    return r;
}

using RsaPadCtTest = CtTest;

TEST_F(RsaPadCtTest, Pkcs1Type2Checks) {
    const bytes m = random_bytes(rng, 48);
    bytes kdk = random_bytes(rng, 32);
    for (auto &[what, block] : blocks(rng, pkcs1_type2(rng, m))) {
        SCOPED_TRACE(what);
        const bool good = what == "good";
        bytes out(kLen, 0);
        secret(block);
        int r = RSA_padding_check_PKCS1_type_2(out.data(), kLen, block.data(), kLen, kLen);
        reveal(out);
        r = ct::declassify(r);
        ERR_clear_queue();
        EXPECT_EQ(good ? 48 : -1, r);
        if (good) {
            EXPECT_EQ(m, bytes(out.begin(), out.begin() + 48));
        }
        secret(block);
        secret(kdk);
        r = vnr_rsa_padding_check_PKCS1_type_2(nullptr, out.data(), kLen, block.data(), kLen, kLen, kdk.data());
        reveal(out);
        reveal(kdk);
        r = ct::declassify(r);
        ASSERT_GE(r, 0);
        if (good) {
            EXPECT_EQ(m, bytes(out.begin(), out.begin() + r));
        }
        bytes pms(48);
        secret(block);
        r = vnr_rsa_padding_check_PKCS1_type_2_TLS(nullptr, pms.data(), 48, block.data(), kLen, (m[0] << 8) | m[1], 0);
        reveal(pms);
        EXPECT_EQ(48, r);
        if (good) {
            EXPECT_EQ(m, pms);
        }
        reveal(block);
    }
}

TEST_F(RsaPadCtTest, OaepCheck) {
    const bytes m = random_bytes(rng, 60), label = {'c', 't'};
    const EVP_MD *mds[] = {EVP_sha1(), EVP_sha256()};
    for (const EVP_MD *md : mds) {
        SCOPED_TRACE(EVP_MD_get0_name(md));
        bytes em(kLen);
        ASSERT_EQ(1, RSA_padding_add_PKCS1_OAEP_mgf1(em.data(), kLen, m.data(), 60, label.data(), 2, md, EVP_sha1()));
        for (auto &[what, block] : blocks(rng, em)) {
            SCOPED_TRACE(what);
            bytes out(kLen, 0);
            secret(block);
            int r = RSA_padding_check_PKCS1_OAEP_mgf1(out.data(), kLen, block.data(), kLen, kLen, label.data(), 2, md,
                                                      EVP_sha1());
            reveal(out);
            reveal(block);
            r = ct::declassify(r);
            ERR_clear_queue();
            EXPECT_EQ(what == "good" ? 60 : -1, r);
            if (what == "good") {
                EXPECT_EQ(m, bytes(out.begin(), out.begin() + 60));
            }
        }
    }
}

}  // namespace
