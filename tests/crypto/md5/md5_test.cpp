// MD5 and MD5+SHA-1: the published MD5 vectors fed every way, the combined
// digest's layout, its SSL 3.0 control and the one-shot's static buffer.

#include "core_digest.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "internal/md5.h"
#include "internal/sha.h"

#include <cstring>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

// Checks MD5 and the combined MD5 and SHA-1 digest against vectors and against results assembled
// from the separate hashes. The SSL 3.0 control is compared with a plain construction of the same
// formula, built once for each hash and joined. The last test covers the buffer shared by one-shot
// calls.
class Md5Test : public UnitTest {};

const core_digest<MD5_CTX> kMd5{MD5_Init, MD5_Update, MD5_Final, 16};
const core_digest<SHA_CTX> kSha1{SHA1_Init, SHA1_Update, SHA1_Final, 20};
const core_digest<MD5_SHA1_CTX> kMd5Sha1{vnr_md5_sha1_init, vnr_md5_sha1_update, vnr_md5_sha1_final, 36};

TEST_F(Md5Test, PublishedVectorsEveryWay) { run_botan_digests("botan/hash/md5.vec", {{"MD5", kMd5}}); }

TEST_F(Md5Test, CombinedDigestIsMd5ThenSha1) {
    const byte_vec msg{'T', 'L', 'S', ' ', '1', '.', '0'};
    byte_vec both = kMd5(piece_list{msg});
    const byte_vec sha = kSha1(piece_list{msg});
    // The 16 bytes of MD5 come first and the 20 of SHA-1 follow, which makes the 36 bytes of the
    // combined digest.
    both.insert(both.end(), sha.begin(), sha.end());
    check_every_split(msg, both, kMd5Sha1);
}

// H(secret || pad2 || H(messages || secret || pad1)) with n pad bytes.
template <class Core>
byte_vec ssl3(const Core &h, size_t n, const byte_vec &messages, const byte_vec &secret) {
    byte_vec inner_in = messages;
    inner_in.insert(inner_in.end(), secret.begin(), secret.end());
    inner_in.insert(inner_in.end(), n, 0x36);
    const byte_vec inner = h(piece_list{inner_in});
    byte_vec outer_in = secret;
    outer_in.insert(outer_in.end(), n, 0x5c);
    outer_in.insert(outer_in.end(), inner.begin(), inner.end());
    return h(piece_list{outer_in});
}

TEST_F(Md5Test, Ssl3MasterSecretControl) {
    byte_vec secret(48);
    // The cast wraps modulo 256, so the last byte is 7 * 47 = 329 - 256 = 73.
    for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(7 * i);
    const byte_vec messages{'C', 'L', 'N', 'T'};
    MD5_SHA1_CTX c;
    vnr_md5_sha1_init(&c);
    vnr_md5_sha1_update(&c, messages.data(), messages.size());
    const MD5_SHA1_CTX before = c;
    // An unknown command returns -2, while a wrong length or a null context returns 0. The
    // comparison below shows that none of these refusals touched the state.
    EXPECT_EQ(-2, vnr_md5_sha1_ctrl(&c, 0, 48, secret.data()));
    EXPECT_EQ(0, vnr_md5_sha1_ctrl(&c, VNR_CTRL_SSL3_MASTER_SECRET, 47, secret.data()));
    EXPECT_EQ(0, vnr_md5_sha1_ctrl(nullptr, VNR_CTRL_SSL3_MASTER_SECRET, 48, secret.data()));
    EXPECT_EQ(0, std::memcmp(&before, &c, sizeof c));
    // The control comes after the messages and before the final step, because the inner hash takes
    // the secret behind the messages.
    ASSERT_EQ(1, vnr_md5_sha1_ctrl(&c, VNR_CTRL_SSL3_MASTER_SECRET, 48, secret.data()));
    byte_vec out(36);
    vnr_md5_sha1_final(out.data(), &c);
    // The pad length depends on the hash: 48 bytes for MD5 and 40 for SHA-1.
    byte_vec expected = ssl3(kMd5, 48, messages, secret);
    const byte_vec sha = ssl3(kSha1, 40, messages, secret);
    expected.insert(expected.end(), sha.begin(), sha.end());
    EXPECT_EQ(expected, out);
}

TEST_F(Md5Test, OneShotWithoutOutputUsesTheOpenersBuffer) {
    unsigned char *p = MD5(reinterpret_cast<const unsigned char *>("abc"), 3, nullptr);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(vectors::from_hex("900150983cd24fb0d6963f7d28e17f72"), byte_vec(p, p + 16));
    // The empty message overwrites the earlier digest in place, so p now shows the new result.
    EXPECT_EQ(p, MD5(nullptr, 0, nullptr));
    EXPECT_EQ(vectors::from_hex("d41d8cd98f00b204e9800998ecf8427e"), byte_vec(p, p + 16));
}

}  // namespace
