// CCM over AES: the RFC 3610 and SP 800-38C examples and the other vectors
// of Botan's collection, Wycheproof's file, the stream forms beside the
// block forms (each path's own whole-block steps against the portable mode
// too), and the nonce and length rules of the record.

#include "aead_modes.h"
#include "vectors.h"

#include "dravik/modes.h"
#include "stack_scan.h"

#include <cstring>
#include <memory>

namespace {

using namespace vnrtest::aead;
using vnrtest::aes::paths;
using vnrtest::aes::random_bytes;
namespace vec = vnrtest::vectors;

struct Ccm {
    Ccm(const vnr_aes_impl *impl, const bytes &k, unsigned M, unsigned L)
        : aes(impl, k),
          M(M),
          L(L),
          enc_stream(impl->ccm_encrypt ? impl->ccm_encrypt : impl == vnr_aes_impl_integer() ? aes_ccm64<true> : nullptr),
          dec_stream(impl->ccm_decrypt ? impl->ccm_decrypt
                                       : impl == vnr_aes_impl_integer() ? aes_ccm64<false> : nullptr) {
        CRYPTO_ccm128_init(&ctx, M, L, &aes.key, aes.block);
    }
    Ccm(const Ccm &) = delete;

    // Ciphertext followed by the tag; empty when a call refused.
    bytes seal(const bytes &nonce, const bytes &aad, const bytes &pt, bool stream = false) {
        if (CRYPTO_ccm128_setiv(&ctx, nonce.data(), nonce.size(), pt.size()) != 0) return {};
        CRYPTO_ccm128_aad(&ctx, aad.data(), aad.size());
        bytes out(pt.size() + M);
        const int r = stream ? CRYPTO_ccm128_encrypt_ccm64(&ctx, pt.data(), out.data(), pt.size(), enc_stream)
                             : CRYPTO_ccm128_encrypt(&ctx, pt.data(), out.data(), pt.size());
        if (r != 0 || CRYPTO_ccm128_tag(&ctx, out.data() + pt.size(), M) != M) return {};
        return out;
    }
    // The plaintext and whether the tag matched.
    std::pair<bytes, bool> open(const bytes &nonce, const bytes &aad, const bytes &sealed, bool stream = false) {
        const size_t n = sealed.size() - M;
        EXPECT_EQ(0, CRYPTO_ccm128_setiv(&ctx, nonce.data(), nonce.size(), n));
        CRYPTO_ccm128_aad(&ctx, aad.data(), aad.size());
        bytes pt(n), tag(M);
        const int r = stream ? CRYPTO_ccm128_decrypt_ccm64(&ctx, sealed.data(), pt.data(), n, dec_stream)
                             : CRYPTO_ccm128_decrypt(&ctx, sealed.data(), pt.data(), n);
        EXPECT_EQ(0, r);
        EXPECT_EQ(M, CRYPTO_ccm128_tag(&ctx, tag.data(), M));
        return {pt, std::memcmp(tag.data(), sealed.data() + n, M) == 0};
    }

    AesKey aes;
    unsigned M, L;
    // The path's whole-block steps (for the portable path the test's own),
    // or none.
    ccm128_f enc_stream, dec_stream;
    CCM128_CONTEXT ctx;
};

void check_vector(const bytes &key, unsigned M, const bytes &nonce, const bytes &aad, const bytes &pt,
                  const bytes &sealed) {
    const unsigned L = 15 - static_cast<unsigned>(nonce.size());
    for (const vnr_aes_impl *impl : paths()) {
        SCOPED_TRACE(impl->name);
        Ccm c(impl, key, M, L);
        EXPECT_EQ(sealed, c.seal(nonce, aad, pt));
        auto [back, ok] = c.open(nonce, aad, sealed);
        EXPECT_EQ(pt, back);
        EXPECT_TRUE(ok);
    }
    // The stream forms: each path's own, the test's over the portable path.
    for (const vnr_aes_impl *impl : paths()) {
        SCOPED_TRACE(std::string(impl->name) + " whole-block step");
        Ccm c(impl, key, M, L);
        if (!c.enc_stream) continue;
        EXPECT_EQ(sealed, c.seal(nonce, aad, pt, true));
        auto [back, ok] = c.open(nonce, aad, sealed, true);
        EXPECT_EQ(pt, back);
        EXPECT_TRUE(ok);
    }
}

// "AES-128/CCM(8,2)": tag length 8, length field 2.
std::pair<unsigned, unsigned> group_ml(const std::string &g) {
    const auto open = g.find('('), comma = g.find(',');
    return {static_cast<unsigned>(std::stoul(g.substr(open + 1))), static_cast<unsigned>(std::stoul(g.substr(comma + 1)))};
}

TEST(Ccm, BotanVectors) {
    vec::botan_use use{.keys = {{"Key"}, {"Nonce"}, {"In"}, {"AD", vec::kind::hex, true}, {"Out"}},
                       .skip_groups = {"SM4/CCM(16,3)"}};
    vec::run_botan("botan/aead/ccm.vec", use, [](const vec::botan_record &r) {
        auto [M, L] = group_ml(r.group());
        ASSERT_EQ(15u - L, r.bytes("Nonce").size());
        check_vector(r.bytes("Key"), M, r.bytes("Nonce"), r.has("AD") ? r.bytes("AD") : bytes{}, r.bytes("In"),
                     r.bytes("Out"));
    });
}

TEST(Ccm, WycheproofVectors) {
    vec::wycheproof_use use{.algorithm = "AES-CCM", .test_keys = {"key", "iv", "aad", "msg", "ct", "tag"}};
    vec::run_wycheproof("wycheproof/aes_ccm_test.json", use, [](const vec::wycheproof_case &c) {
        const bytes key = c.bytes("key"), nonce = c.bytes("iv"), aad = c.bytes("aad"), msg = c.bytes("msg");
        bytes sealed = c.bytes("ct");
        const bytes tag = c.bytes("tag");
        sealed.insert(sealed.end(), tag.begin(), tag.end());
        const unsigned M = c.group()["tagSize"].get<unsigned>() / 8;
        if (c.result() == vec::expected::valid) {
            check_vector(key, M, nonce, aad, msg, sealed);
            return;
        }
        // Nonce and tag sizes outside 7-13 and 4-16 (even) are the cipher
        // layers' to refuse: the mode does not check them.
        if (!c.has_flag("ModifiedTag")) return;
        for (const vnr_aes_impl *impl : paths()) {
            Ccm ccm(impl, key, M, 15 - static_cast<unsigned>(nonce.size()));
            EXPECT_FALSE(ccm.open(nonce, aad, sealed).second);
        }
    });
}

struct CcmFixture : ::testing::Test {
    std::mt19937 rng{0x8104};
    bytes key = random_bytes(rng, 16);
};

TEST_F(CcmFixture, NonceRules) {
    Ccm c(vnr_aes_impl_integer(), key, 8, 2);
    const bytes nonce = random_bytes(rng, 14), pt = random_bytes(rng, 20);
    // Too short for L = 2; longer than 13 bytes: only the first 13 count.
    EXPECT_EQ(-1, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), 12, 20));
    EXPECT_EQ(c.seal(bytes(nonce.begin(), nonce.begin() + 13), {}, pt), c.seal(nonce, {}, pt));

    // A second message without a new nonce: refused unless empty.
    ASSERT_FALSE(c.seal(nonce, {}, pt).empty());
    bytes out(20);
    EXPECT_EQ(-1, CRYPTO_ccm128_encrypt(&c.ctx, pt.data(), out.data(), 20));
    EXPECT_EQ(-1, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), 12, 20));
    ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), 13, 20));
    ASSERT_EQ(0, CRYPTO_ccm128_encrypt(&c.ctx, pt.data(), out.data(), 20));
    EXPECT_EQ(0, CRYPTO_ccm128_encrypt(&c.ctx, pt.data(), out.data(), 0));

    // The two-byte length field keeps the low 16 bits of 65536.
    ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), 13, 65536));
    bytes big(65536);
    EXPECT_EQ(-1, CRYPTO_ccm128_encrypt(&c.ctx, big.data(), big.data(), big.size()));
    ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), 13, 65536));
    EXPECT_EQ(-1, CRYPTO_ccm128_decrypt(&c.ctx, big.data(), big.data(), big.size()));

    // A tag of another length than M is not handed out.
    unsigned char tag[16];
    EXPECT_EQ(0u, CRYPTO_ccm128_tag(&c.ctx, tag, 16));
    EXPECT_EQ(0u, CRYPTO_ccm128_tag(&c.ctx, tag, 4));
}

// The key stream and the tag mask pass through a temporary that is wiped:
// no block output is left in the stack, sealing or opening.
TEST(Ccm, KeyStreamLeavesNothingOnTheStack) {
    auto ctx = std::make_unique<CCM128_CONTEXT>();
    const bytes nonce(13, 0x33), aad(5, 0x44);
    bytes msg(40);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i * 5 + 1);
    for (bool enc : {true, false}) {
        SCOPED_TRACE(enc ? "seal" : "open");
        EXPECT_FALSE(vnrtest::ScanBlock::leaves_output([&] {
            CRYPTO_ccm128_init(ctx.get(), 16, 2, nullptr, vnrtest::ScanBlock::block);
            CRYPTO_ccm128_setiv(ctx.get(), nonce.data(), nonce.size(), msg.size());
            CRYPTO_ccm128_aad(ctx.get(), aad.data(), aad.size());
            if (enc)
                CRYPTO_ccm128_encrypt(ctx.get(), msg.data(), msg.data(), msg.size());
            else
                CRYPTO_ccm128_decrypt(ctx.get(), msg.data(), msg.data(), msg.size());
        }));
    }
}

// Encryption stops after 2^61 block-cipher calls under one record.
TEST_F(CcmFixture, BlockLimit) {
    Ccm c(vnr_aes_impl_integer(), key, 16, 8);
    const bytes nonce = random_bytes(rng, 7);
    unsigned char b[1];
    c.ctx.blocks = (uint64_t{1} << 61) - 2;
    ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), 7, 0));
    EXPECT_EQ(0, CRYPTO_ccm128_encrypt(&c.ctx, b, b, 0)) << "B0 and the tag: 2^61 calls";
    ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), 7, 0));
    EXPECT_EQ(-2, CRYPTO_ccm128_encrypt(&c.ctx, b, b, 0));
}

TEST_F(CcmFixture, InPlace) {
    Ccm c(vnr_aes_impl_integer(), key, 12, 3);
    const bytes nonce = random_bytes(rng, 12), aad = random_bytes(rng, 30);
    for (size_t n : {0u, 16u, 47u}) {
        const bytes pt = random_bytes(rng, n);
        const bytes sealed = c.seal(nonce, aad, pt);
        for (bool stream : {false, true}) {
            bytes buf = pt;
            ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), 12, n));
            CRYPTO_ccm128_aad(&c.ctx, aad.data(), aad.size());
            ASSERT_EQ(0, stream ? CRYPTO_ccm128_encrypt_ccm64(&c.ctx, buf.data(), buf.data(), n, aes_ccm64<true>)
                                : CRYPTO_ccm128_encrypt(&c.ctx, buf.data(), buf.data(), n));
            EXPECT_EQ(bytes(sealed.begin(), sealed.begin() + static_cast<long>(n)), buf);
            ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), 12, n));
            CRYPTO_ccm128_aad(&c.ctx, aad.data(), aad.size());
            ASSERT_EQ(0, stream ? CRYPTO_ccm128_decrypt_ccm64(&c.ctx, buf.data(), buf.data(), n, aes_ccm64<false>)
                                : CRYPTO_ccm128_decrypt(&c.ctx, buf.data(), buf.data(), n));
            EXPECT_EQ(pt, buf);
        }
    }
}

// Every path's whole-block steps against the portable mode (portable AES,
// per-block steps) on random keys, tag and length-field sizes, nonces and
// additional data, messages of every length 0 to 4096 (CCM takes the
// message in one call), in place for every other length; a changed tag is
// refused.
TEST_F(CcmFixture, PathsAgreeWithThePortablePath) {
    std::vector<const vnr_aes_impl *> with;
    for (const vnr_aes_impl *impl : paths())
        if (impl->ccm_encrypt) with.push_back(impl);
    if (with.empty()) GTEST_SKIP() << "no path with CCM steps on this processor";
    for (size_t len = 0; len <= 4096; ++len) {
        const unsigned M = 4 + 2 * static_cast<unsigned>(rng() % 7), L = 2 + static_cast<unsigned>(rng() % 7);
        const bytes k = random_bytes(rng, 16 + 8 * (len % 3)), nonce = random_bytes(rng, 15 - L);
        const bytes aad = random_bytes(rng, rng() % 3 == 0 ? 0 : rng() % 300), pt = random_bytes(rng, len);
        Ccm ref(vnr_aes_impl_integer(), k, M, L);
        const bytes want = ref.seal(nonce, aad, pt);
        ASSERT_EQ(len + M, want.size());
        const bool in_place = len % 2 == 1;
        for (const vnr_aes_impl *impl : with) {
            SCOPED_TRACE(std::string(impl->name) + " length " + std::to_string(len));
            Ccm c(impl, k, M, L);
            bytes buf = pt, out(len);
            unsigned char *dst = in_place ? buf.data() : out.data();
            ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), nonce.size(), len));
            CRYPTO_ccm128_aad(&c.ctx, aad.data(), aad.size());
            ASSERT_EQ(0, CRYPTO_ccm128_encrypt_ccm64(&c.ctx, buf.data(), dst, len, c.enc_stream));
            bytes tag(M);
            ASSERT_EQ(M, CRYPTO_ccm128_tag(&c.ctx, tag.data(), M));
            bytes got(dst, dst + len);
            got.insert(got.end(), tag.begin(), tag.end());
            ASSERT_EQ(want, got);
            buf.assign(want.begin(), want.begin() + static_cast<long>(len));
            ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c.ctx, nonce.data(), nonce.size(), len));
            CRYPTO_ccm128_aad(&c.ctx, aad.data(), aad.size());
            ASSERT_EQ(0, CRYPTO_ccm128_decrypt_ccm64(&c.ctx, buf.data(), dst, len, c.dec_stream));
            ASSERT_EQ(M, CRYPTO_ccm128_tag(&c.ctx, tag.data(), M));
            ASSERT_EQ(pt, bytes(dst, dst + len));
            ASSERT_EQ(bytes(want.end() - M, want.end()), tag);
            bytes bad = want;
            bad[len + rng() % M] ^= static_cast<uint8_t>(1u << (rng() % 8));
            EXPECT_FALSE(c.open(nonce, aad, bad, true).second) << "changed tag accepted";
        }
    }
}

}  // namespace
