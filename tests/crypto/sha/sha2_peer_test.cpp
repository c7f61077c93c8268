// SHA-224, SHA-256, SHA-384 and SHA-512 against libgcrypt, an independent
// implementation: random messages of random lengths (with every length
// around the block and padding boundaries) fed in random pieces, through
// every block-function row this processor reaches, on one state record
// re-initialised from message to message as a reused digest context is
// (its buffer keeps the last message's bytes).

#include "digest_check.h"
#include "impl_rows.h"
#include "unit_fixture.h"

#include "dravik/init.h"
#include "internal/sha.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace vnrtest;

namespace {

class Sha2PeerTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
        gcry_check_version(nullptr);
    }
};

byte_vec gcrypt_digest(int algo, const byte_vec &msg) {
    byte_vec out(gcry_md_get_algo_dlen(algo));
    gcry_md_hash_buffer(algo, out.data(), msg.data(), msg.size());
    return out;
}

// Lengths: every one to three blocks and a bit (all the padding cases and
// runs of one to three blocks), then random ones to 40 blocks (long runs,
// odd and even counts of blocks).
std::vector<size_t> lengths(size_t block, std::mt19937 &rng) {
    std::vector<size_t> v;
    for (size_t n = 0; n <= 3 * block + 17; ++n) v.push_back(n);
    for (int i = 0; i < 200; ++i) v.push_back(rng() % (40 * block));
    return v;
}

// Cut points of msg into one to four pieces, some of them empty.
std::vector<size_t> cuts(size_t n, std::mt19937 &rng) {
    std::vector<size_t> c;
    const size_t k = rng() % 4;
    for (size_t i = 0; i < k; ++i) c.push_back(n == 0 ? 0 : rng() % (n + 1));
    std::sort(c.begin(), c.end());
    c.push_back(n);
    return c;
}

template <class Ctx, class Path, size_t N>
void check_rows(const char *primitive, const vnr::impl<Path> (&table)[N], int (*init)(Ctx *),
                int (*update)(Ctx *, const Path *, const void *, size_t),
                int (*final)(unsigned char *, Ctx *, const Path *), size_t md_len, size_t block, int algo) {
    std::mt19937 rng(static_cast<unsigned>(md_len * 131 + block));
    for (const reached_row &r : reached_rows(primitive, table)) {
        SCOPED_TRACE(r.name);
        const Path *row = &table[r.index].fns;
        Ctx c;
        std::memset(&c, 0xa5, sizeof c);
        for (size_t n : lengths(block, rng)) {
            byte_vec msg(n);
            for (auto &b : msg) b = static_cast<uint8_t>(rng());
            ASSERT_EQ(1, init(&c));
            size_t at = 0;
            for (size_t cut : cuts(n, rng)) {
                ASSERT_EQ(1, update(&c, row, msg.data() + at, cut - at));
                at = cut;
            }
            byte_vec out(md_len);
            ASSERT_EQ(1, final(out.data(), &c, row));
            ASSERT_EQ(gcrypt_digest(algo, msg), out) << "length " << n;
        }
    }
}

TEST_F(Sha2PeerTest, EveryRowMatchesLibgcrypt) {
    check_rows("sha-256", kSha256Paths, SHA224_Init, vnr_sha256_update, vnr_sha256_final, 28, 64, GCRY_MD_SHA224);
    check_rows("sha-256", kSha256Paths, SHA256_Init, vnr_sha256_update, vnr_sha256_final, 32, 64, GCRY_MD_SHA256);
    check_rows("sha-512", kSha512Paths, SHA384_Init, vnr_sha512_update, vnr_sha512_final, 48, 128, GCRY_MD_SHA384);
    check_rows("sha-512", kSha512Paths, SHA512_Init, vnr_sha512_update, vnr_sha512_final, 64, 128, GCRY_MD_SHA512);
}

}  // namespace
