// GCM over AES: the published vectors (NIST and Wycheproof through Botan's
// and Wycheproof's files, GMAC as GCM without message), messages and
// additional data cut into pieces, both message forms, the order and
// length limits, and tag comparison.

#include "aead_modes.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/modes.h"
#include "internal/cpu_caps.h"
#include "internal/gcm.h"

#include <cstring>
#include <string>

namespace {

using namespace vnrtest::aead;
using vnrtest::aes::paths;
namespace vec = vnrtest::vectors;

// The message forms: the block function, the 32-bit counter function, and
// the path's whole-block step (the counter function where it has none),
// the last after the provider's set-up, which makes the first block's
// keystream beside the tag mask.
enum class Form { block, ctr32, bulk };
constexpr Form kForms[] = {Form::block, Form::ctr32, Form::bulk};

struct Sealed {
    bytes ct, tag;
};

// GCM under one key, the data cut at the given ends.
struct Gcm {
    Gcm(const vnr_aes_impl *impl, const bytes &k) : aes(impl, k) { CRYPTO_gcm128_init(&ctx, &aes.key, aes.block); }
    Gcm(const Gcm &) = delete;

    void start(const bytes &iv, const bytes &aad, const std::vector<size_t> &aad_ends, Form form = Form::block) {
        if (form == Form::bulk)
            vnr_gcm128_setiv_ctr(&ctx, iv.data(), iv.size(), aes.ctr, aes.gcm);
        else
            CRYPTO_gcm128_setiv(&ctx, iv.data(), iv.size());
        in_pieces(aad_ends, [&](size_t at, size_t n) { ASSERT_EQ(0, CRYPTO_gcm128_aad(&ctx, aad.data() + at, n)); });
    }
    bytes crypt(bool enc, const bytes &in, const std::vector<size_t> &ends, Form form) {
        bytes out(in.size());
        in_pieces(ends, [&](size_t at, size_t n) {
            ASSERT_EQ(0, step(enc, in.data() + at, out.data() + at, n, form));
        });
        return out;
    }
    int step(bool enc, const unsigned char *in, unsigned char *out, size_t n, Form form) {
        switch (form) {
            case Form::block:
                return enc ? CRYPTO_gcm128_encrypt(&ctx, in, out, n) : CRYPTO_gcm128_decrypt(&ctx, in, out, n);
            case Form::ctr32:
                return enc ? CRYPTO_gcm128_encrypt_ctr32(&ctx, in, out, n, aes.ctr)
                           : CRYPTO_gcm128_decrypt_ctr32(&ctx, in, out, n, aes.ctr);
            case Form::bulk: return vnr_gcm128_crypt(&ctx, in, out, n, enc, aes.ctr, aes.gcm);
        }
        return -1;
    }
    // With rng the data is cut into pieces: short ones, or with long the
    // message at two random points.
    Sealed seal(const bytes &iv, const bytes &aad, const bytes &pt, std::mt19937 *rng = nullptr,
                Form form = Form::block, bool long_pieces = false) {
        start(iv, aad, rng ? cuts(*rng, aad.size()) : std::vector<size_t>{aad.size()}, form);
        Sealed s{crypt(true, pt, pieces(rng, pt.size(), long_pieces), form), bytes(16)};
        CRYPTO_gcm128_tag(&ctx, s.tag.data(), 16);
        return s;
    }
    // The plaintext and the result of finishing against the tag.
    std::pair<bytes, int> open(const bytes &iv, const bytes &aad, const bytes &ct, const bytes &tag,
                               std::mt19937 *rng = nullptr, Form form = Form::block, bool long_pieces = false) {
        start(iv, aad, rng ? cuts(*rng, aad.size()) : std::vector<size_t>{aad.size()}, form);
        bytes pt = crypt(false, ct, pieces(rng, ct.size(), long_pieces), form);
        return {pt, CRYPTO_gcm128_finish(&ctx, tag.data(), tag.size())};
    }

    static std::vector<size_t> pieces(std::mt19937 *rng, size_t n, bool long_pieces) {
        if (!rng) return {n};
        return long_pieces ? split(*rng, n) : cuts(*rng, n);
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
    for (const vnr_aes_impl *impl : paths()) {
        for (Form form : kForms) {
            SCOPED_TRACE(impl->name);
            Gcm g(impl, key);
            Sealed s = g.seal(iv, aad, pt, &rng, form);
            EXPECT_EQ(ct, s.ct);
            EXPECT_EQ(tag, bytes(s.tag.begin(), s.tag.begin() + static_cast<long>(tag.size())));
            auto [back, verdict] = g.open(iv, aad, ct, tag, &rng, form);
            EXPECT_EQ(pt, back);
            EXPECT_EQ(0, verdict);
        }
    }
}

// The vector tests run in an opener, so that the capability masks reach
// the GHASH paths.
struct GcmVectors : vnrtest::aes::CapsTest {};

TEST_F(GcmVectors, BotanVectors) {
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
TEST_F(GcmVectors, GmacVectors) {
    vec::botan_use use{.keys = {{"Key"}, {"IV"}, {"In"}, {"Out"}}};
    vec::run_botan("botan/mac/gmac.vec", use, [](const vec::botan_record &r) {
        check_vector(r.bytes("Key"), r.bytes("IV"), r.bytes("In"), {}, {}, r.bytes("Out"),
                     static_cast<uint32_t>(r.line()));
    });
}

TEST_F(GcmVectors, WycheproofVectors) {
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

struct GcmFixture : vnrtest::aes::CapsTest {
    std::mt19937 rng{0x8103};
    bytes key = vnrtest::aes::random_bytes(rng, 16);
    bytes iv = vnrtest::aes::random_bytes(rng, 12);
};

// The cut points the edge cases name, around the 3072-byte runs and the
// 48-byte pending buffer, and the same data in one call.
TEST_F(GcmFixture, PiecesAtRunBoundaries) {
    const bytes aad = vnrtest::aes::random_bytes(rng, 61);
    const bytes pt = vnrtest::aes::random_bytes(rng, 1 + 15 + 17 + 3071 + 3073);
    for (const vnr_aes_impl *impl : paths()) {
        for (Form form : kForms) {
            SCOPED_TRACE(impl->name);
            Gcm g(impl, key);
            const Sealed whole = g.seal(iv, aad, pt);
            const std::vector<size_t> ends = {1, 16, 33, 3104, pt.size()};
            g.start(iv, aad, {1, 17, 18, 60, 61}, form);
            EXPECT_EQ(whole.ct, g.crypt(true, pt, ends, form));
            bytes tag(16);
            CRYPTO_gcm128_tag(&g.ctx, tag.data(), 16);
            EXPECT_EQ(whole.tag, tag);
            g.start(iv, aad, {aad.size()}, form);
            EXPECT_EQ(pt, g.crypt(false, whole.ct, ends, form));
            EXPECT_EQ(0, CRYPTO_gcm128_finish(&g.ctx, whole.tag.data(), 16));
        }
    }
}

// Short messages started with the first keystream block made ahead: every
// length up to four blocks, with no, partial and whole blocks of
// additional data, in one call and with the first block cut (empty calls
// between), give the bytes and tag of the block function's start.
TEST_F(GcmFixture, KeystreamMadeAheadShortMessages) {
    for (const vnr_aes_impl *impl : paths()) {
        SCOPED_TRACE(impl->name);
        Gcm g(impl, key);
        for (size_t alen : {0u, 13u, 16u, 17u}) {
            const bytes aad = vnrtest::aes::random_bytes(rng, alen);
            for (size_t n = 0; n <= 64; ++n) {
                SCOPED_TRACE(n);
                const bytes pt = vnrtest::aes::random_bytes(rng, n);
                const Sealed want = g.seal(iv, aad, pt);
                for (Form form : {Form::ctr32, Form::bulk}) {
                    const std::vector<size_t> whole = {n};
                    const std::vector<size_t> cut = {0, n / 3, n / 3, n};
                    for (const auto *ends : {&whole, &cut}) {
                        g.start(iv, aad, {alen}, form);
                        EXPECT_EQ(want.ct, g.crypt(true, pt, *ends, form));
                        bytes tag(16);
                        CRYPTO_gcm128_tag(&g.ctx, tag.data(), 16);
                        EXPECT_EQ(want.tag, tag);
                        g.start(iv, aad, {alen}, form);
                        EXPECT_EQ(pt, g.crypt(false, want.ct, *ends, form));
                        EXPECT_EQ(0, CRYPTO_gcm128_finish(&g.ctx, want.tag.data(), 16));
                    }
                }
            }
        }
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
    EXPECT_EQ(-1, vnr_gcm128_crypt(&g.ctx, b, b, 1, 0, aes_ctr32, nullptr));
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

// A tag shorter than 32 bits is no check (SP 800-38D 5.2.1.2: one of 2^8
// forgeries passes a 1-byte tag): finishing against 1 to 3 bytes fails even
// when they are the right ones; from 4 bytes on the given bytes decide.
TEST_F(GcmFixture, FinishRefusesTagsShorterThanFourBytes) {
    const bytes pt = vnrtest::aes::random_bytes(rng, 23);
    Gcm g(vnr_aes_impl_integer(), key);
    const Sealed s = g.seal(iv, {}, pt);
    for (long len : {1, 2, 3}) EXPECT_EQ(-1, g.open(iv, {}, s.ct, bytes(s.tag.begin(), s.tag.begin() + len)).second) << len;
    EXPECT_EQ(0, g.open(iv, {}, s.ct, bytes(s.tag.begin(), s.tag.begin() + 4)).second);
}

// Both directions in place, in pieces whose long one spans many runs of
// the bulk steps.
TEST_F(GcmFixture, InPlace) {
    const bytes aad = vnrtest::aes::random_bytes(rng, 33), pt = vnrtest::aes::random_bytes(rng, 3100);
    for (const vnr_aes_impl *impl : paths()) {
        for (Form form : kForms) {
            SCOPED_TRACE(impl->name);
            Gcm g(impl, key);
            const Sealed s = g.seal(iv, aad, pt);
            for (bool enc : {false, true}) {
                bytes buf = enc ? pt : s.ct;
                g.start(iv, aad, {aad.size()}, form);
                size_t at = 0;
                for (size_t n : {5u, 3000u, 95u}) {
                    ASSERT_EQ(0, g.step(enc, buf.data() + at, buf.data() + at, n, form));
                    at += n;
                }
                EXPECT_EQ(enc ? s.ct : pt, buf);
                EXPECT_EQ(0, CRYPTO_gcm128_finish(&g.ctx, s.tag.data(), 16));
            }
        }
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

// Every path against the portable one (the bitsliced path with the 4-bit
// GHASH, every capability switched off) on random keys, IVs, additional
// data and messages of every length from 0 to 4096, cut at random points
// into short pieces or long ones, in each message form.
TEST_F(GcmFixture, PathsAgreeWithThePortablePath) {
    const std::vector<const vnr_aes_impl *> impls = paths();
    for (size_t len = 0; len <= 4096; ++len) {
        const bytes k = vnrtest::aes::random_bytes(rng, 16 + 8 * (len % 3));
        const bytes nonce = vnrtest::aes::random_bytes(rng, len % 5 == 0 ? 1 + rng() % 40 : 12);
        const bytes aad = vnrtest::aes::random_bytes(rng, rng() % 300);
        const bytes pt = vnrtest::aes::random_bytes(rng, len);
        const uint64_t saved = vnr_cpu_caps_switch_off(~uint64_t{0});
        Sealed want;
        {
            Gcm ref(vnr_aes_impl_integer(), k);
            want = ref.seal(nonce, aad, pt);
        }
        vnr_cpu_caps_switch_off(saved);
        for (const vnr_aes_impl *impl : impls) {
            SCOPED_TRACE(std::string(impl->name) + ", length " + std::to_string(len));
            Gcm g(impl, k);
            const Form form = kForms[len % 3];
            const bool long_pieces = rng() & 1;
            const Sealed s = g.seal(nonce, aad, pt, &rng, form, long_pieces);
            ASSERT_EQ(want.ct, s.ct);
            ASSERT_EQ(want.tag, s.tag);
            auto [back, verdict] = g.open(nonce, aad, s.ct, s.tag, &rng, form, long_pieces);
            ASSERT_EQ(pt, back);
            ASSERT_EQ(0, verdict);
        }
    }
}

}  // namespace
