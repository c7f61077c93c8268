// ChaCha20-Poly1305 against nettle, libgcrypt and libsodium, independent
// implementations, on random keys, nonces, additional data, lengths and
// split points, sealing and opening, under the masks that reach each
// ChaCha20 path and Poly1305 routine set (the stitched AVX2 steps among
// them); and the TLS record routes (one pass for whole records) against
// the general route.

#include "impl_rows.h"
#include "unit_fixture.h"

#include "dravik/init.h"

#include "internal/chacha20_poly1305.h"
#include "internal/endian.h"

#include <gcrypt.h>
#include <nettle/chacha-poly1305.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// The capabilities of mask switched off for a scope.
struct CapsOff {
    uint64_t before;
    explicit CapsOff(uint64_t mask) : before(vnr_cpu_caps_switch_off(mask)) {}
    ~CapsOff() { vnr_cpu_caps_switch_off(before); }
    CapsOff(const CapsOff &) = delete;
    CapsOff &operator=(const CapsOff &) = delete;
};

struct Ours {
    vnr_chacha20_stream c{};
    vnr_chacha20_poly1305 st{};
    Ours(const bytes &key, const bytes &nonce) {
        unsigned char iv[16] = {};
        std::memcpy(iv + 4, nonce.data(), 12);
        vnr_chacha20_stream_key(&c, key.data());
        vnr_chacha20_stream_counter(&c, iv);
        // The rows for the capabilities switched on now, as a key set-up
        // picks them.
        vnr_chacha20_poly1305_key(&st);
    }
    // Additional data and text each in two pieces cut at the given points;
    // returns the step results all together.
    bool run(int enc, const bytes &aad, size_t acut, const bytes &in, size_t cut, bytes &out) {
        size_t n;
        out.resize(in.size());
        bool ok = true;
        if (acut) ok &= vnr_chacha20_poly1305_step(&st, &c, nullptr, aad.data(), acut, enc, &n) == 1;
        if (aad.size() > acut)
            ok &= vnr_chacha20_poly1305_step(&st, &c, nullptr, aad.data() + acut, aad.size() - acut, enc, &n) == 1;
        if (cut) ok &= vnr_chacha20_poly1305_step(&st, &c, out.data(), in.data(), cut, enc, &n) == 1;
        if (in.size() > cut)
            ok &= vnr_chacha20_poly1305_step(&st, &c, out.data() + cut, in.data() + cut, in.size() - cut, enc, &n) ==
                  1;
        return ok && vnr_chacha20_poly1305_step(&st, &c, nullptr, nullptr, 0, enc, &n) == 1;
    }
};

struct C20P1305Diff : vnrtest::UnitTest {
    std::mt19937 rng{0x9131};
    bytes random(size_t n) {
        bytes b(n);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        return b;
    }
    size_t upto(size_t n) { return rng() % (n + 1); }
};

TEST_F(C20P1305Diff, SealAndOpenAgainstThePeersOnEveryRow) {
    ASSERT_TRUE(gcry_check_version(nullptr));
    ASSERT_GE(sodium_init(), 0);
    // The base step reads the capability words the rows are chosen by.
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    const std::vector<uint64_t> masks = vnrtest::joined_masks(
        {vnrtest::reached_masks("chacha20", kChaCha20Paths), vnrtest::reached_masks("poly1305", kPoly1305Sets),
         vnrtest::reached_masks("chacha20-poly1305", kChaCha20Poly1305Rows)});
    for (int round = 0; round < 100 * static_cast<int>(masks.size()); ++round) {
        SCOPED_TRACE(round);
        const CapsOff caps(masks[static_cast<size_t>(round) % masks.size()]);
        const bytes key = random(32), nonce = random(12), aad = random(upto(round % 10 ? 40 : 300)),
                    msg = random(upto(round % 4 ? 700 : 5000));
        const size_t acut = upto(aad.size()), cut = upto(msg.size());

        // nettle seals.
        chacha_poly1305_ctx n;
        chacha_poly1305_set_key(&n, key.data());
        chacha_poly1305_set_nonce(&n, nonce.data());
        chacha_poly1305_update(&n, aad.size(), aad.data());
        bytes nct(msg.size()), ntag(16);
        chacha_poly1305_encrypt(&n, msg.size(), nct.data(), msg.data());
        chacha_poly1305_digest(&n, 16, ntag.data());

        // libgcrypt seals.
        gcry_cipher_hd_t h;
        ASSERT_EQ(0u, gcry_cipher_open(&h, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0));
        gcry_cipher_setkey(h, key.data(), 32);
        gcry_cipher_setiv(h, nonce.data(), 12);
        gcry_cipher_authenticate(h, aad.data(), aad.size());
        bytes gct(msg.size()), gtag(16);
        gcry_cipher_encrypt(h, gct.data(), gct.size(), msg.data(), msg.size());
        gcry_cipher_gettag(h, gtag.data(), 16);
        gcry_cipher_close(h);
        ASSERT_EQ(nct, gct);
        ASSERT_EQ(ntag, gtag);

        // libsodium seals the same.
        bytes sct(msg.size()), stag(16);
        unsigned long long stag_len = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt_detached(sct.data(), stag.data(), &stag_len, msg.data(), msg.size(),
                                                           aad.data(), aad.size(), nullptr, nonce.data(), key.data());
        ASSERT_EQ(nct, sct);
        ASSERT_EQ(ntag, stag);

        // Ours seals the same, and opens theirs.
        Ours seal(key, nonce);
        bytes ct;
        ASSERT_TRUE(seal.run(1, aad, acut, msg, cut, ct));
        EXPECT_EQ(nct, ct);
        EXPECT_EQ(ntag, bytes(seal.st.tag, seal.st.tag + 16));
        Ours open(key, nonce);
        std::memcpy(open.st.tag, gtag.data(), 16);
        open.st.tag_len = 16;
        bytes pt;
        ASSERT_TRUE(open.run(0, aad, upto(aad.size()), gct, upto(gct.size()), pt));
        EXPECT_EQ(msg, pt);
        Ours bad(key, nonce);
        std::memcpy(bad.st.tag, gtag.data(), 16);
        bad.st.tag[rng() % 16] ^= static_cast<uint8_t>(1u << (rng() % 8));
        bad.st.tag_len = 16;
        EXPECT_FALSE(bad.run(0, aad, 0, gct, 0, pt));
    }
}

// Every length around the stitched rows' 512-byte step (and its multiples,
// and 64 bytes on), and around one keystream block (a text of one block or
// less takes it from the integer path), text cut where a step, a keystream
// block or a Poly1305 block begins or not, sealed and opened in place:
// each text row equals libsodium, and the row with no stitched step (the
// portable route) equals every other.
TEST_F(C20P1305Diff, EveryLengthAroundTheStitchedStepOnEveryRow) {
    ASSERT_GE(sodium_init(), 0);
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    std::vector<size_t> lens = {1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 448, 511};
    for (size_t k = 1; k <= 5; ++k)
        for (size_t base : {512 * k, 512 * k + 64})
            for (size_t d = 0; d <= 34; ++d) {
                lens.push_back(base + d - 17);
                if (d < 17) lens.push_back(base + 50 * d - 400);
            }
    const std::vector<vnrtest::reached_row> rows = vnrtest::reached_rows("chacha20-poly1305", kChaCha20Poly1305Rows);
    for (size_t i = 0; i < lens.size(); ++i) {
        const size_t len = lens[i];
        SCOPED_TRACE(len);
        const bytes key = random(32), nonce = random(12), aad = random(i % 3 ? 13 : upto(40)), msg = random(len);
        bytes want(len), tag(16);
        unsigned long long tag_len = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt_detached(want.data(), tag.data(), &tag_len, msg.data(), len,
                                                           aad.data(), aad.size(), nullptr, nonce.data(), key.data());
        const size_t cuts[] = {0, 1, 64, 65, 512, 576, 577, len / 2, len / 32 * 16, len};
        const size_t cut = std::min(cuts[i % std::size(cuts)], len);
        for (const vnrtest::reached_row &row : rows) {
            SCOPED_TRACE(row.name);
            const CapsOff caps(row.mask);
            Ours seal(key, nonce);
            ASSERT_EQ(kChaCha20Poly1305Rows[row.index].fns.bulk, seal.st.bulk);
            ASSERT_EQ(kChaCha20Poly1305Rows[row.index].fns.seal_first, seal.st.seal_first);
            // The additional data, the text in place in two pieces, the
            // close.
            const auto run = [&](Ours &o, bytes &buf, size_t at, int enc) {
                size_t n;
                bool ok = true;
                if (!aad.empty())
                    ok &= vnr_chacha20_poly1305_step(&o.st, &o.c, nullptr, aad.data(), aad.size(), enc, &n) == 1;
                if (at) ok &= vnr_chacha20_poly1305_step(&o.st, &o.c, buf.data(), buf.data(), at, enc, &n) == 1;
                if (len > at)
                    ok &= vnr_chacha20_poly1305_step(&o.st, &o.c, buf.data() + at, buf.data() + at, len - at, enc,
                                                     &n) == 1;
                return ok && vnr_chacha20_poly1305_step(&o.st, &o.c, nullptr, nullptr, 0, enc, &n) == 1;
            };
            bytes buf = msg;
            ASSERT_TRUE(run(seal, buf, cut, 1));
            EXPECT_EQ(want, buf);
            EXPECT_EQ(tag, bytes(seal.st.tag, seal.st.tag + 16));

            Ours open(key, nonce);
            std::memcpy(open.st.tag, tag.data(), 16);
            open.st.tag_len = 16;
            buf = want;
            EXPECT_TRUE(run(open, buf, len - cut, 0));
            EXPECT_EQ(msg, buf);
        }
    }
}

// Additional data in pieces shorter than a block, which on the rows with
// key_alone wait for the key in the MAC's buffer (together under a block,
// across one, or none at all), then an empty, a one-block and a 1 KiB text
// (and a text of one block in two updates, the first of which takes the
// key beside keystream block 1): equal to libsodium on every row, and more
// additional data after the text still refused.
TEST_F(C20P1305Diff, ShortAdditionalDataBeforeTheKeyOnEveryRow) {
    ASSERT_GE(sodium_init(), 0);
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    const std::vector<std::vector<size_t>> pieces = {{}, {0}, {13}, {5, 8}, {15, 1}, {5, 8, 7}, {0, 3, 12, 9}};
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("chacha20-poly1305", kChaCha20Poly1305Rows)) {
        SCOPED_TRACE(row.name);
        const CapsOff caps(row.mask);
        for (const std::vector<size_t> &cut : pieces) {
            for (const std::vector<size_t> &text :
                 std::vector<std::vector<size_t>>{{}, {16}, {64}, {10, 54}, {10, 60}, {1024}}) {
                size_t len = 0;
                for (size_t p : text) len += p;
                SCOPED_TRACE(testing::Message() << cut.size() << " pieces, text " << len << " in " << text.size());
                size_t total = 0;
                for (size_t p : cut) total += p;
                // One byte more than used in each buffer: never a null pointer,
                // which the step would take for the close.
                const bytes key = random(32), nonce = random(12), aad = random(total + 1), msg = random(len + 1);
                bytes want(len + 1), tag(16);
                unsigned long long tag_len = 0;
                crypto_aead_chacha20poly1305_ietf_encrypt_detached(want.data(), tag.data(), &tag_len, msg.data(), len,
                                                                   aad.data(), total, nullptr, nonce.data(),
                                                                   key.data());
                for (int enc : {1, 0}) {
                    Ours o(key, nonce);
                    if (!enc) {
                        std::memcpy(o.st.tag, tag.data(), 16);
                        o.st.tag_len = 16;
                    }
                    size_t n, at = 0;
                    for (size_t p : cut) {
                        ASSERT_EQ(1, vnr_chacha20_poly1305_step(&o.st, &o.c, nullptr, aad.data() + at, p, enc, &n));
                        at += p;
                    }
                    bytes buf = enc ? msg : want;
                    if (len) {
                        at = 0;
                        for (size_t p : text) {
                            ASSERT_EQ(1, vnr_chacha20_poly1305_step(&o.st, &o.c, buf.data() + at, buf.data() + at, p,
                                                                    enc, &n));
                            at += p;
                        }
                        EXPECT_EQ(VNR_CHACHA20_POLY1305_LATE_AAD,
                                  vnr_chacha20_poly1305_step(&o.st, &o.c, nullptr, aad.data(), 1, enc, &n));
                    }
                    ASSERT_EQ(1, vnr_chacha20_poly1305_step(&o.st, &o.c, nullptr, nullptr, 0, enc, &n));
                    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<long>(len),
                                           (enc ? want : msg).begin()));
                    if (enc) {
                        EXPECT_EQ(tag, bytes(o.st.tag, o.st.tag + 16));
                    }
                }
            }
        }
    }
}

// The block counter at the end of its 32 bits: the stitched steps stop
// short of the wrap (RFC 8439 limits a message to 2^32 - 1 blocks; the
// stream carries on into counter word 1 as the portable route does).
TEST_F(C20P1305Diff, StitchedStepsStopAtTheCounterWrap) {
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    const bytes key = random(32), msg = random(4096 + 100);
    for (uint32_t start : {0xffffffffu - 70, 0xffffffffu - 63, 0xffffffffu - 8, 0xfffffff0u}) {
        SCOPED_TRACE(start);
        bytes got[2];
        bytes tags[2];
        const std::vector<vnrtest::reached_row> rows =
            vnrtest::reached_rows("chacha20-poly1305", kChaCha20Poly1305Rows);
        for (int which = 0; which < 2; ++which) {
            const vnrtest::reached_row &row = which ? rows.back() : rows.front();
            const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
            Ours o(key, bytes(12, 7));
            size_t n;
            // The key step at counter 0 and the first text block at 1, then
            // the counter set near the wrap.
            ASSERT_EQ(1, vnr_chacha20_poly1305_step(&o.st, &o.c, nullptr, msg.data(), 16, 1, &n));
            bytes out(msg.size());
            ASSERT_EQ(1, vnr_chacha20_poly1305_step(&o.st, &o.c, out.data(), msg.data(), 64, 1, &n));
            o.c.counter[0] = start;
            ASSERT_EQ(1, vnr_chacha20_poly1305_step(&o.st, &o.c, out.data() + 64, msg.data() + 64, msg.size() - 64, 1, &n));
            ASSERT_EQ(1, vnr_chacha20_poly1305_step(&o.st, &o.c, nullptr, nullptr, 0, 1, &n));
            got[which] = out;
            tags[which] = bytes(o.st.tag, o.st.tag + 16);
            vnr_cpu_caps_switch_off(before);
        }
        EXPECT_EQ(got[1], got[0]);
        EXPECT_EQ(tags[1], tags[0]);
    }
}

// A TLS record through the one-pass routes (at most 64 bytes of payload,
// and longer) equals the general route over the same header and nonce.
TEST_F(C20P1305Diff, TlsRoutesAgreeWithTheGeneralRoute) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const bytes key = random(32), fixed = random(12), payload = random(round < 130 ? round : upto(2000));
        bytes header = random(13);
        header[11] = static_cast<uint8_t>(payload.size() >> 8);
        header[12] = static_cast<uint8_t>(payload.size());

        Ours tls(key, bytes(12));
        ASSERT_EQ(1, vnr_chacha20_poly1305_tls_fixed_iv(&tls.st, &tls.c, fixed.data(), 12));
        ASSERT_EQ(16u, vnr_chacha20_poly1305_tls_aad(&tls.st, &tls.c, header.data(), 13, 1));
        bytes rec(payload.size() + 16);
        if (!payload.empty()) std::memcpy(rec.data(), payload.data(), payload.size());
        size_t outl = 0;
        ASSERT_EQ(1, vnr_chacha20_poly1305_step(&tls.st, &tls.c, rec.data(), rec.data(), rec.size(), 1, &outl));
        ASSERT_EQ(rec.size(), outl);

        bytes nonce = fixed;
        for (int i = 0; i < 8; ++i) nonce[4 + i] ^= header[i];
        Ours general(key, nonce);
        bytes ct;
        ASSERT_TRUE(general.run(1, header, 13, payload, payload.size(), ct));
        EXPECT_EQ(ct, bytes(rec.begin(), rec.begin() + static_cast<long>(payload.size())));
        EXPECT_EQ(bytes(general.st.tag, general.st.tag + 16), bytes(rec.end() - 16, rec.end()));

        // Opening in place, and a changed byte anywhere refused with the
        // payload zeroed.
        header[11] = static_cast<uint8_t>(rec.size() >> 8);
        header[12] = static_cast<uint8_t>(rec.size());
        bytes back = rec;
        ASSERT_EQ(16u, vnr_chacha20_poly1305_tls_aad(&tls.st, &tls.c, header.data(), 13, 0));
        ASSERT_EQ(1, vnr_chacha20_poly1305_step(&tls.st, &tls.c, back.data(), back.data(), back.size(), 0, &outl));
        EXPECT_EQ(payload.size(), outl);
        EXPECT_EQ(payload, bytes(back.begin(), back.begin() + static_cast<long>(payload.size())));
        back = rec;
        back[rng() % back.size()] ^= 4;
        ASSERT_EQ(16u, vnr_chacha20_poly1305_tls_aad(&tls.st, &tls.c, header.data(), 13, 0));
        EXPECT_EQ(0, vnr_chacha20_poly1305_step(&tls.st, &tls.c, back.data(), back.data(), back.size(), 0, &outl));
        EXPECT_EQ(bytes(payload.size(), 0), bytes(back.begin(), back.begin() + static_cast<long>(payload.size())));
    }
}

}  // namespace
