// SHA-1 and the SHA-2 cores: the published vectors fed every way, the
// output lengths of the truncated forms, the framework's counters and
// buffer, the SSL 3.0 control and the one-shot's static buffer; every code
// path of the block functions (the vectors under the masks that reach each,
// and each path against the portable one at every length to 4096).

#include "core_digest.h"
#include "impl_rows.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/init.h"
#include "internal/sha.h"

#include <cstring>
#include <vector>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

class ShaTest : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // The base step reads the capability words.
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};

// The masks that reach each block-function path this processor reaches
// (the portable one last).
template <typename Fns, size_t N>
std::vector<uint64_t> path_masks(const char *name, const vnr::impl<Fns> (&table)[N]) {
    return reached_masks(name, table);
}

template <class Ctx>
using Core = core_digest<Ctx>;

const Core<SHA_CTX> kSha1{SHA1_Init, SHA1_Update, SHA1_Final, 20};
const Core<SHA256_CTX> kSha224{SHA224_Init, SHA224_Update, SHA224_Final, 28};
const Core<SHA256_CTX> kSha256{SHA256_Init, SHA256_Update, SHA256_Final, 32};
const Core<SHA256_CTX> kSha256_192{vnr_sha256_192_init, SHA256_Update, SHA256_Final, 24};
const Core<SHA512_CTX> kSha384{SHA384_Init, SHA384_Update, SHA384_Final, 48};
const Core<SHA512_CTX> kSha512{SHA512_Init, SHA512_Update, SHA512_Final, 64};
const Core<SHA512_CTX> kSha512_224{vnr_sha512_224_init, SHA512_Update, SHA512_Final, 28};
const Core<SHA512_CTX> kSha512_256{vnr_sha512_256_init, SHA512_Update, SHA512_Final, 32};

TEST_F(ShaTest, PublishedVectorsEveryWay) {
    run_botan_digests("botan/hash/sha1.vec", {{"SHA-1", kSha1}}, path_masks("sha-1", kSha1Paths));
    run_botan_digests("botan/hash/sha2_32.vec", {{"SHA-224", kSha224}, {"SHA-256", kSha256}},
                      path_masks("sha-256", kSha256Paths));
    run_botan_digests("botan/hash/sha2_64.vec",
                      {{"SHA-384", kSha384}, {"SHA-512", kSha512}, {"SHA-512-256", kSha512_256}},
                      path_masks("sha-512", kSha512Paths));
}

TEST_F(ShaTest, EveryPathAgreesWithThePortableOne) {
    const struct {
        const char *name;
        digest_fn digest;
        std::vector<uint64_t> masks;
    } cases[] = {
        {"SHA-1", kSha1, path_masks("sha-1", kSha1Paths)},
        {"SHA-256", kSha256, path_masks("sha-256", kSha256Paths)},
        {"SHA-512", kSha512, path_masks("sha-512", kSha512Paths)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.masks.size() < 2) continue;  // only the portable path here
        check_paths_agree(c.digest, c.masks);
    }
}

TEST_F(ShaTest, TruncatedForms) {
    const byte_vec abc{'a', 'b', 'c'};
    // FIPS 180-4 example values (NIST's SHA-512/224 "abc").
    EXPECT_EQ(vectors::from_hex("4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa"),
              kSha512_224(piece_list{abc}));
    // SHA-256/192 is SHA-256 cut to 24 bytes.
    byte_vec full = kSha256(piece_list{abc});
    full.resize(24);
    EXPECT_EQ(full, kSha256_192(piece_list{abc}));
}

TEST_F(ShaTest, Sha256FinalWritesByMdLen) {
    const byte_vec abc{'a', 'b', 'c'};
    const byte_vec full = kSha256(piece_list{abc});
    const struct {
        uint32_t md_len;
        int result;
        size_t written;
    } cases[] = {{32, 1, 32}, {30, 1, 28}, {3, 1, 0}, {33, 0, 0}, {24, 1, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.md_len);
        SHA256_CTX ctx;
        SHA256_Init(&ctx);
        SHA256_Update(&ctx, abc.data(), abc.size());
        ctx.md_len = c.md_len;
        byte_vec out(40, 0xee);
        EXPECT_EQ(c.result, SHA256_Final(out.data(), &ctx));
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(i < c.written ? full[i] : 0xee, out[i]) << i;
    }
}

TEST_F(ShaTest, Sha512FinalRefusesNullOutputAndUnknownLengths) {
    SHA512_CTX ctx;
    SHA512_Init(&ctx);
    EXPECT_EQ(0, SHA512_Final(nullptr, &ctx));
    SHA512_Init(&ctx);
    ctx.md_len = 24;
    byte_vec out(64, 0xee);
    EXPECT_EQ(0, SHA512_Final(out.data(), &ctx));
    EXPECT_EQ(byte_vec(64, 0xee), out);
}

TEST_F(ShaTest, CountersAndBuffer) {
    SHA256_CTX a, b;
    SHA256_Init(&a);
    SHA256_Update(&a, "0123456789", 10);
    b = a;
    EXPECT_EQ(1, SHA256_Update(&a, "", 0));
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << "an empty update changes nothing";
    // SHA-512 likewise, on an empty buffer and on one byte short of a block
    // (an update that fills no block takes the buffering path alone).
    for (size_t held : {size_t{0}, size_t{SHA512_CBLOCK - 1}}) {
        SHA512_CTX e, f;
        SHA512_Init(&e);
        const std::vector<unsigned char> bytes(held, 0x5a);
        SHA512_Update(&e, bytes.data(), bytes.size());
        f = e;
        EXPECT_EQ(1, SHA512_Update(&e, "", 0));
        EXPECT_EQ(0, std::memcmp(&e, &f, sizeof e)) << "an empty SHA-512 update changes nothing, " << held << " held";
    }

    // The low bit count carries into the high word.
    SHA_CTX c;
    SHA1_Init(&c);
    c.bits_lo = 0xfffffff8u;
    SHA1_Update(&c, "x", 1);
    EXPECT_EQ(0u, c.bits_lo);
    EXPECT_EQ(1u, c.bits_hi);

    SHA512_CTX d;
    SHA512_Init(&d);
    d.bits_lo = ~uint64_t{0} - 7;
    SHA512_Update(&d, "x", 1);
    EXPECT_EQ(0u, d.bits_lo);
    EXPECT_EQ(1u, d.bits_hi);
}

// SHA-1(secret || pad2 || SHA-1(messages || secret || pad1)), 40 pad bytes.
byte_vec ssl3_sha1(const byte_vec &messages, const byte_vec &secret) {
    byte_vec inner_in = messages;
    inner_in.insert(inner_in.end(), secret.begin(), secret.end());
    inner_in.insert(inner_in.end(), 40, 0x36);
    const byte_vec inner = kSha1(piece_list{inner_in});
    byte_vec outer_in = secret;
    outer_in.insert(outer_in.end(), 40, 0x5c);
    outer_in.insert(outer_in.end(), inner.begin(), inner.end());
    return kSha1(piece_list{outer_in});
}

TEST_F(ShaTest, Ssl3MasterSecretControl) {
    byte_vec secret(48);
    for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(3 * i + 1);
    const byte_vec messages{'h', 'e', 'l', 'l', 'o'};
    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, messages.data(), messages.size());
    SHA_CTX before = c;
    EXPECT_EQ(-2, vnr_sha1_ctrl(&c, 30, 48, secret.data()));
    EXPECT_EQ(0, vnr_sha1_ctrl(&c, VNR_CTRL_SSL3_MASTER_SECRET, 47, secret.data()));
    EXPECT_EQ(0, vnr_sha1_ctrl(nullptr, VNR_CTRL_SSL3_MASTER_SECRET, 48, secret.data()));
    EXPECT_EQ(0, std::memcmp(&before, &c, sizeof c)) << "refusals leave the state untouched";
    ASSERT_EQ(1, vnr_sha1_ctrl(&c, VNR_CTRL_SSL3_MASTER_SECRET, 48, secret.data()));
    byte_vec out(20);
    SHA1_Final(out.data(), &c);
    EXPECT_EQ(ssl3_sha1(messages, secret), out);
}

TEST_F(ShaTest, OneShotWithoutOutputUsesTheOpenersBuffer) {
    unsigned char *p = vnr_sha1(reinterpret_cast<const unsigned char *>("abc"), 3, nullptr);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(vectors::from_hex("a9993e364706816aba3e25717850c26c9cd0d89d"), byte_vec(p, p + 20));
    EXPECT_EQ(p, vnr_sha1(reinterpret_cast<const unsigned char *>(""), 0, nullptr));
    unsigned char own[20];
    EXPECT_EQ(own, vnr_sha1(reinterpret_cast<const unsigned char *>("abc"), 3, own));
    EXPECT_EQ(0, std::memcmp(own, vectors::from_hex("a9993e364706816aba3e25717850c26c9cd0d89d").data(), 20));
}

}  // namespace
