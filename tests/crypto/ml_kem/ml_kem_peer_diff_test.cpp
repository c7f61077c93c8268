// Differential tests of ML-KEM against two independent implementations on
// the same pseudo-random cases for the three parameter sets: each case is
// d || z, m and a position drawn from a splitmix64 stream, and both sides
// produce ek, dk, c, K from encapsulation with m, and K' from decapsulating
// c with the byte at the position flipped (implicit rejection).
//   - @noble/post-quantum under Node.js: one node process draws the same
//     stream and prints SHA3-256 of ek || dk || c || K || K' per case
//     (ml_kem_noble_peer.mjs); the test compares digests.
//   - PQClean's portable C implementation, built into the test: its
//     deterministic entry points take d || z and m directly; every byte is
//     compared.
// Each skips, saying why, when its peer is not there.

#include "ml_kem_test_util.h"
#include "unit_fixture.h"

#include "dravik/evp.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#if VNR_HAVE_PQCLEAN_MLKEM
extern "C" {
int PQCLEAN_MLKEM512_CLEAN_crypto_kem_keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t *coins);
int PQCLEAN_MLKEM512_CLEAN_crypto_kem_enc_derand(uint8_t *ct, uint8_t *ss, const uint8_t *pk, const uint8_t *coins);
int PQCLEAN_MLKEM512_CLEAN_crypto_kem_dec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk);
int PQCLEAN_MLKEM768_CLEAN_crypto_kem_keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t *coins);
int PQCLEAN_MLKEM768_CLEAN_crypto_kem_enc_derand(uint8_t *ct, uint8_t *ss, const uint8_t *pk, const uint8_t *coins);
int PQCLEAN_MLKEM768_CLEAN_crypto_kem_dec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk);
int PQCLEAN_MLKEM1024_CLEAN_crypto_kem_keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t *coins);
int PQCLEAN_MLKEM1024_CLEAN_crypto_kem_enc_derand(uint8_t *ct, uint8_t *ss, const uint8_t *pk, const uint8_t *coins);
int PQCLEAN_MLKEM1024_CLEAN_crypto_kem_dec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk);
}
#endif

using namespace mlkemtest;

namespace {

using MlKemPeerDiff = vnrtest::UnitTest;

constexpr uint64_t kStreamSeed = 0x4d4c2d4b454d;  // fixed: failures reproduce
constexpr int kCases = 3334;  // per parameter set: 10,002 cases in all

// splitmix64, little-endian bytes (the peer script draws the same way).
class Stream {
public:
    explicit Stream(uint64_t s) : state_(s) {}
    bytes take(size_t n) {
        bytes out(n);
        for (size_t i = 0; i < n; i += 8) {
            uint64_t w = next();
            for (size_t j = 0; j < 8 && i + j < n; ++j, w >>= 8) out[i + j] = static_cast<uint8_t>(w);
        }
        return out;
    }

private:
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint64_t state_;
};

struct Case {
    bytes seed, m;
    size_t pos;
};

Case draw(Stream &s) {
    Case c{s.take(64), s.take(32), 0};
    const bytes p = s.take(8);
    c.pos = p[0] | (p[1] << 8);
    return c;
}

struct Result {
    bytes ek, dk, c, k, rejected;
};

Result ours(int nid, const Case &x) {
    Result r;
    Key key = key_from_seed(nid, x.seed);
    if (!key) return r;
    r.ek = public_encoding(key.get());
    r.dk = private_encoding(key.get());
    auto [c, k] = encapsulate(key.get(), x.m);
    r.c = c;
    r.k = k;
    bytes bad = c;
    bad[x.pos % bad.size()] ^= 1;
    r.rejected = decapsulate(key.get(), bad);
    EXPECT_EQ(k, decapsulate(key.get(), c));
    return r;
}

std::string sha3_hex(const Result &r) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA3-256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    for (const bytes *b : {&r.ek, &r.dk, &r.c, &r.k, &r.rejected}) EVP_DigestUpdate(ctx, b->data(), b->size());
    unsigned char out[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, out, &n);
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    static const char *digits = "0123456789abcdef";
    std::string h;
    for (unsigned i = 0; i < n; ++i) {
        h += digits[out[i] >> 4];
        h += digits[out[i] & 15];
    }
    return h;
}

const char *set_name(int nid) { return nid == ML_KEM_NID_512 ? "512" : nid == ML_KEM_NID_768 ? "768" : "1024"; }

TEST_F(MlKemPeerDiff, NobleGivesTheSameKeysCiphertextsAndSecrets) {
    const std::string node = VNR_NODE, modules = VNR_NODE_MODULES;
    if (node.empty() || modules.empty()) GTEST_SKIP() << "node or the @noble packages are not installed";
    const std::string cmd = "'" + node + "' '" + VNR_ML_KEM_NOBLE_PEER + "' '" + modules + "' " +
                            std::to_string(kStreamSeed) + " " + std::to_string(kCases);
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p) << cmd;
    // Ours while the peer computes; its output is read afterwards.
    std::map<std::string, std::string> want;
    Stream s(kStreamSeed);
    for (int nid : kNids)
        for (int i = 0; i < kCases; ++i) want[std::string(set_name(nid)) + " " + std::to_string(i)] = sha3_hex(ours(nid, draw(s)));
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ASSERT_EQ(0, pclose(p)) << cmd;
    size_t lines = 0, start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        const size_t sp = line.rfind(' ');
        ASSERT_NE(std::string::npos, sp) << line;
        const std::string id = line.substr(0, sp);
        ASSERT_EQ(1u, want.count(id)) << line;
        EXPECT_EQ(want[id], line.substr(sp + 1)) << "ML-KEM-" << id << " (case of the stream at "
                                                 << kStreamSeed << ")";
        ++lines;
    }
    EXPECT_EQ(want.size(), lines);
}

#if VNR_HAVE_PQCLEAN_MLKEM
struct Pqclean {
    int nid;
    int (*keypair)(uint8_t *, uint8_t *, const uint8_t *);
    int (*enc)(uint8_t *, uint8_t *, const uint8_t *, const uint8_t *);
    int (*dec)(uint8_t *, const uint8_t *, const uint8_t *);
};
const Pqclean kPqclean[] = {
    {ML_KEM_NID_512, PQCLEAN_MLKEM512_CLEAN_crypto_kem_keypair_derand, PQCLEAN_MLKEM512_CLEAN_crypto_kem_enc_derand,
     PQCLEAN_MLKEM512_CLEAN_crypto_kem_dec},
    {ML_KEM_NID_768, PQCLEAN_MLKEM768_CLEAN_crypto_kem_keypair_derand, PQCLEAN_MLKEM768_CLEAN_crypto_kem_enc_derand,
     PQCLEAN_MLKEM768_CLEAN_crypto_kem_dec},
    {ML_KEM_NID_1024, PQCLEAN_MLKEM1024_CLEAN_crypto_kem_keypair_derand,
     PQCLEAN_MLKEM1024_CLEAN_crypto_kem_enc_derand, PQCLEAN_MLKEM1024_CLEAN_crypto_kem_dec},
};
#endif

TEST_F(MlKemPeerDiff, PqcleanGivesTheSameKeysCiphertextsAndSecrets) {
#if !VNR_HAVE_PQCLEAN_MLKEM
    GTEST_SKIP() << "PQClean's sources (npm package pqclean) are not installed";
#else
    Stream s(kStreamSeed + 1);
    for (const Pqclean &peer : kPqclean) {
        const ML_KEM_VINFO &v = vinfo(peer.nid);
        for (int i = 0; i < kCases; ++i) {
            const Case x = draw(s);
            Result want;
            want.ek.resize(v.pubkey_bytes);
            want.dk.resize(v.prvkey_bytes);
            want.c.resize(v.ctext_bytes);
            want.k.resize(32);
            want.rejected.resize(32);
            ASSERT_EQ(0, peer.keypair(want.ek.data(), want.dk.data(), x.seed.data()));
            ASSERT_EQ(0, peer.enc(want.c.data(), want.k.data(), want.ek.data(), x.m.data()));
            bytes bad = want.c;
            bad[x.pos % bad.size()] ^= 1;
            ASSERT_EQ(0, peer.dec(want.rejected.data(), bad.data(), want.dk.data()));
            const Result got = ours(peer.nid, x);
            SCOPED_TRACE(testing::Message() << v.name << " case " << i);
            ASSERT_EQ(want.ek, got.ek);
            ASSERT_EQ(want.dk, got.dk);
            ASSERT_EQ(want.c, got.c);
            ASSERT_EQ(want.k, got.k);
            ASSERT_EQ(want.rejected, got.rejected);
        }
    }
#endif
}

}  // namespace
