// GCM over AES: the published vectors (NIST and Wycheproof through Botan's
// and Wycheproof's files, GMAC as GCM without message), messages and
// additional data cut into pieces, both message forms, the order and
// length limits, and tag comparison.

#include "aead_modes.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/modes.h"
#include "internal/gcm.h"

#include <cstring>

namespace {

using namespace vnrtest::aead;
using vnrtest::aes::paths;
namespace vec = vnrtest::vectors;

enum class Form { block, ctr32 };

struct Sealed {
    bytes ct, tag;
};

// GCM under one key, the data cut at the given ends.
struct Gcm {
    Gcm(const vnr_aes_impl *impl, const bytes &k) : aes(impl, k) { CRYPTO_gcm128_init(&ctx, &aes.key, aes.block); }
    Gcm(const Gcm &) = delete;

    void start(const bytes &iv, const bytes &aad, const std::vector<size_t> &aad_ends) {
        CRYPTO_gcm128_setiv(&ctx, iv.data(), iv.size());
        in_pieces(aad_ends, [&](size_t at, size_t n) { ASSERT_EQ(0, CRYPTO_gcm128_aad(&ctx, aad.data() + at, n)); });
    }
    bytes crypt(bool enc, const bytes &in, const std::vector<size_t> &ends, Form form) {
        bytes out(in.size());
        in_pieces(ends, [&](size_t at, size_t n) {
            int r;
            if (form == Form::block)
                r = enc ? CRYPTO_gcm128_encrypt(&ctx, in.data() + at, out.data() + at, n)
                        : CRYPTO_gcm128_decrypt(&ctx, in.data() + at, out.data() + at, n);
            else
                r = enc ? CRYPTO_gcm128_encrypt_ctr32(&ctx, in.data() + at, out.data() + at, n, aes_ctr32)
                        : CRYPTO_gcm128_decrypt_ctr32(&ctx, in.data() + at, out.data() + at, n, aes_ctr32);
            ASSERT_EQ(0, r);
        });
        return out;
    }
    Sealed seal(const bytes &iv, const bytes &aad, const bytes &pt, std::mt19937 *rng = nullptr,
                Form form = Form::block) {
        start(iv, aad, rng ? cuts(*rng, aad.size()) : std::vector<size_t>{aad.size()});
        Sealed s{crypt(true, pt, rng ? cuts(*rng, pt.size()) : std::vector<size_t>{pt.size()}, form), bytes(16)};
        CRYPTO_gcm128_tag(&ctx, s.tag.data(), 16);
        return s;
    }
    // The plaintext and the result of finishing against the tag.
    std::pair<bytes, int> open(const bytes &iv, const bytes &aad, const bytes &ct, const bytes &tag,
                               std::mt19937 *rng = nullptr, Form form = Form::block) {
        start(iv, aad, rng ? cuts(*rng, aad.size()) : std::vector<size_t>{aad.size()});
        bytes pt = crypt(false, ct, rng ? cuts(*rng, ct.size()) : std::vector<size_t>{ct.size()}, form);
        return {pt, CRYPTO_gcm128_finish(&ctx, tag.data(), tag.size())};
    }

    AesKey aes;
    GCM128_CONTEXT ctx;
};

// Seals and opens one vector on every code path, in one call and in random
// pieces through both message forms; a changed tag is refused.
void check_vector(const bytes &key, const bytes &iv, const bytes &aad, const bytes &pt, const bytes &ct,
                  const bytes &tag, uint32_t seed) {
    std::mt19937 rng(seed);
    for (const vnr_aes_impl *impl : paths()) {
        SCOPED_TRACE(impl->name);
        Gcm g(impl, key);
        Sealed s = g.seal(iv, aad, pt);
        EXPECT_EQ(ct, s.ct);
        EXPECT_EQ(tag, bytes(s.tag.begin(), s.tag.begin() + static_cast<long>(tag.size())));
        auto [back, verdict] = g.open(iv, aad, ct, tag);
        EXPECT_EQ(pt, back);
        EXPECT_EQ(0, verdict);
        bytes bad = tag;
        bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        EXPECT_NE(0, g.open(iv, aad, ct, bad).second) << "changed tag accepted";
    }
    // The stream functions of the test run on the integer path's keys.
    Gcm g(vnr_aes_impl_integer(), key);
    for (Form form : {Form::block, Form::ctr32}) {
        Sealed s = g.seal(iv, aad, pt, &rng, form);
        EXPECT_EQ(ct, s.ct);
        EXPECT_EQ(tag, bytes(s.tag.begin(), s.tag.begin() + static_cast<long>(tag.size())));
        auto [back, verdict] = g.open(iv, aad, ct, tag, &rng, form);
        EXPECT_EQ(pt, back);
        EXPECT_EQ(0, verdict);
    }
}

TEST(Gcm, BotanVectors) {
    vec::botan_use use{.keys = {{"Key"}, {"Nonce"}, {"In"}, {"AD", vec::kind::hex, true}, {"Out"}},
                       .skip_groups = {"ARIA-128/GCM", "ARIA-192/GCM", "ARIA-256/GCM", "SM4/GCM"}};
    vec::run_botan("botan/aead/gcm.vec", use, [](const vec::botan_record &r) {
        const bytes in = r.bytes("In"), out = r.bytes("Out");
        const size_t taglen = group_tag_length(r.group());
        ASSERT_EQ(in.size() + taglen, out.size());
        const bytes ct(out.begin(), out.begin() + static_cast<long>(in.size()));
        const bytes tag(out.begin() + static_cast<long>(in.size()), out.end());
        check_vector(r.bytes("Key"), r.bytes("Nonce"), r.has("AD") ? r.bytes("AD") : bytes{}, in, ct, tag,
                     static_cast<uint32_t>(r.line()));
    });
}

// GMAC is GCM over additional data alone.
TEST(Gcm, GmacVectors) {
    vec::botan_use use{.keys = {{"Key"}, {"IV"}, {"In"}, {"Out"}}};
    vec::run_botan("botan/mac/gmac.vec", use, [](const vec::botan_record &r) {
        check_vector(r.bytes("Key"), r.bytes("IV"), r.bytes("In"), {}, {}, r.bytes("Out"),
                     static_cast<uint32_t>(r.line()));
    });
}

TEST(Gcm, WycheproofVectors) {
    vec::wycheproof_use use{.algorithm = "AES-GCM", .test_keys = {"key", "iv", "aad", "msg", "ct", "tag"}};
    vec::run_wycheproof("wycheproof/aes_gcm_test.json", use, [](const vec::wycheproof_case &c) {
        // The mode takes any IV length; refusing an empty IV is the cipher
        // layers' part (their tests read these cases).
        if (c.has_flag("ZeroLengthIv")) return;
        const bytes key = c.bytes("key"), iv = c.bytes("iv"), aad = c.bytes("aad"), msg = c.bytes("msg"),
                    ct = c.bytes("ct"), tag = c.bytes("tag");
        if (c.result() == vec::expected::valid) {
            check_vector(key, iv, aad, msg, ct, tag, static_cast<uint32_t>(c.tc_id()));
            return;
        }
        ASSERT_TRUE(c.has_flag("ModifiedTag"));
        for (const vnr_aes_impl *impl : paths()) {
            Gcm g(impl, key);
            EXPECT_NE(0, g.open(iv, aad, ct, tag).second);
        }
    });
}

struct GcmFixture : ::testing::Test {
    std::mt19937 rng{0x8103};
    bytes key = vnrtest::aes::random_bytes(rng, 16);
    bytes iv = vnrtest::aes::random_bytes(rng, 12);
};

// The cut points the edge cases name, around the 3072-byte runs and the
// 48-byte pending buffer, and the same data in one call.
TEST_F(GcmFixture, PiecesAtRunBoundaries) {
    const bytes aad = vnrtest::aes::random_bytes(rng, 61);
    const bytes pt = vnrtest::aes::random_bytes(rng, 1 + 15 + 17 + 3071 + 3073);
    Gcm g(vnr_aes_impl_integer(), key);
    const Sealed whole = g.seal(iv, aad, pt);
    for (Form form : {Form::block, Form::ctr32}) {
        const std::vector<size_t> ends = {1, 16, 33, 3104, pt.size()};
        g.start(iv, aad, {1, 17, 18, 60, 61});
        EXPECT_EQ(whole.ct, g.crypt(true, pt, ends, form));
        bytes tag(16);
        CRYPTO_gcm128_tag(&g.ctx, tag.data(), 16);
        EXPECT_EQ(whole.tag, tag);
        g.start(iv, aad, {aad.size()});
        EXPECT_EQ(pt, g.crypt(false, whole.ct, ends, form));
        EXPECT_EQ(0, CRYPTO_gcm128_finish(&g.ctx, whole.tag.data(), 16));
    }
}

// An empty encryption right after additional data completes the hash of
// the additional data, and changes nothing else.
TEST_F(GcmFixture, EmptyMessageCallAfterAad) {
    const bytes aad = vnrtest::aes::random_bytes(rng, 20);
    Gcm g(vnr_aes_impl_integer(), key);
    const Sealed want = g.seal(iv, aad, {});
    g.start(iv, aad, {aad.size()});
    ASSERT_NE(0u, g.ctx.ares);
    unsigned char x;
    EXPECT_EQ(0, CRYPTO_gcm128_encrypt(&g.ctx, &x, &x, 0));
    EXPECT_EQ(0u, g.ctx.ares);
    bytes tag(16);
    CRYPTO_gcm128_tag(&g.ctx, tag.data(), 16);
    EXPECT_EQ(want.tag, tag);
}

TEST_F(GcmFixture, OrderAndLengthLimits) {
    Gcm g(vnr_aes_impl_integer(), key);
    unsigned char b[2] = {1, 2};
    g.start(iv, {}, {0});
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&g.ctx, b, b, 1));
    EXPECT_EQ(-2, CRYPTO_gcm128_aad(&g.ctx, b, 1)) << "additional data after message data";

    // The message limit of 2^36 - 32 bytes holds across calls and forms.
    g.start(iv, {}, {0});
    g.ctx.len[1] = (uint64_t{1} << 36) - 32 - 1;
    EXPECT_EQ(0, CRYPTO_gcm128_encrypt(&g.ctx, b, b, 1));
    const GCM128_CONTEXT before = g.ctx;
    EXPECT_EQ(-1, CRYPTO_gcm128_encrypt(&g.ctx, b, b, 1));
    EXPECT_EQ(-1, CRYPTO_gcm128_decrypt_ctr32(&g.ctx, b, b, 1, aes_ctr32));
    EXPECT_EQ(0, std::memcmp(&before, &g.ctx, sizeof before)) << "a refused call changed the record";

    // Additional data up to 2^61 bytes.
    g.start(iv, {}, {0});
    g.ctx.len[0] = (uint64_t{1} << 61) - 1;
    EXPECT_EQ(0, CRYPTO_gcm128_aad(&g.ctx, b, 1));
    EXPECT_EQ(-1, CRYPTO_gcm128_aad(&g.ctx, b, 1));
}

TEST_F(GcmFixture, FinishComparesTheGivenLength) {
    const bytes pt = vnrtest::aes::random_bytes(rng, 40);
    Gcm g(vnr_aes_impl_integer(), key);
    const Sealed s = g.seal(iv, {}, pt);
    bytes tag(17);
    std::copy(s.tag.begin(), s.tag.end(), tag.begin());
    EXPECT_EQ(-1, g.open(iv, {}, s.ct, tag).second) << "17-byte tag";
    tag[4] ^= 1;
    EXPECT_EQ(0, g.open(iv, {}, s.ct, bytes(tag.begin(), tag.begin() + 4)).second) << "4 bytes compared";
    EXPECT_NE(0, g.open(iv, {}, s.ct, bytes(tag.begin(), tag.begin() + 5)).second) << "5 bytes compared";
    g.start(iv, {}, {0});
    EXPECT_EQ(-1, CRYPTO_gcm128_finish(&g.ctx, nullptr, 0));
}

TEST_F(GcmFixture, DecryptInPlace) {
    const bytes aad = vnrtest::aes::random_bytes(rng, 33), pt = vnrtest::aes::random_bytes(rng, 3100);
    Gcm g(vnr_aes_impl_integer(), key);
    const Sealed s = g.seal(iv, aad, pt);
    for (Form form : {Form::block, Form::ctr32}) {
        bytes buf = s.ct;
        g.start(iv, aad, {aad.size()});
        size_t at = 0;
        for (size_t n : {5u, 3000u, 95u}) {
            if (form == Form::block)
                ASSERT_EQ(0, CRYPTO_gcm128_decrypt(&g.ctx, buf.data() + at, buf.data() + at, n));
            else
                ASSERT_EQ(0, CRYPTO_gcm128_decrypt_ctr32(&g.ctx, buf.data() + at, buf.data() + at, n, aes_ctr32));
            at += n;
        }
        EXPECT_EQ(pt, buf);
        EXPECT_EQ(0, CRYPTO_gcm128_finish(&g.ctx, s.tag.data(), 16));
    }
}

// With neither message nor additional data, GHASH of the zero length block
// is zero and the tag is the initial keystream block E(K, Y0).
TEST_F(GcmFixture, EmptyTagIsInitialKeystream) {
    Gcm g(vnr_aes_impl_integer(), key);
    const Sealed s = g.seal(iv, {}, {});
    unsigned char y0[16] = {0}, ek0[16];
    std::memcpy(y0, iv.data(), 12);
    y0[15] = 1;
    AES_encrypt(y0, ek0, &g.aes.key);
    EXPECT_EQ(bytes(ek0, ek0 + 16), s.tag);
}

TEST_F(GcmFixture, NewAndRelease) {
    vnrtest::UnitOpener opener;  // the allocator's state
    Gcm g(vnr_aes_impl_integer(), key);
    const bytes pt = vnrtest::aes::random_bytes(rng, 100);
    const Sealed want = g.seal(iv, {}, pt);
    GCM128_CONTEXT *ctx = CRYPTO_gcm128_new(&g.aes.key, g.aes.block);
    ASSERT_NE(nullptr, ctx);
    CRYPTO_gcm128_setiv(ctx, iv.data(), iv.size());
    bytes ct(pt.size()), tag(16);
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(ctx, pt.data(), ct.data(), pt.size()));
    CRYPTO_gcm128_tag(ctx, tag.data(), 16);
    CRYPTO_gcm128_release(ctx);
    CRYPTO_gcm128_release(nullptr);
    EXPECT_EQ(want.ct, ct);
    EXPECT_EQ(want.tag, tag);
}

}  // namespace
