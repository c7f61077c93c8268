// The ChaCha20 keystream: RFC 8439's example and Botan's ChaCha(20) file
// (8- and 12-byte nonces, positions given as a byte offset) through the
// running stream under the masks that reach each code path, every code path
// against the integer one at every length up to 4096 (and across the wrap
// of the block counter), and the counter rules of one call.

#include "host_caps.h"
#include "impl_rows.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/init.h"
#include "internal/chacha.h"
#include "internal/cpu_caps.h"
#include "internal/endian.h"

#include <cstring>
#include <random>
#include <vector>

namespace {

namespace vec = vnrtest::vectors;
using bytes = std::vector<uint8_t>;
using Fn = void (*)(unsigned char *, const unsigned char *, size_t, const uint32_t *, const uint32_t *);

struct Path {
    const char *name;
    Fn fn;
};

// The rows of the library's own table (internal/chacha.h) this processor
// reaches (and the environment's setting leaves on), and the choice by
// capability word; the others are named in the output.
std::vector<Path> paths() {
    std::vector<Path> v = {{"chosen", ChaCha20_ctr32}};
    uint64_t have = vnrtest::reachable_caps();
#if VNR_CHACHA_VMX
    // Built into every PowerPC library, run where the processor has AltiVec
    // (the build's flags say nothing of it: only the vector paths' own files
    // get -maltivec).
    if (vnrtest::host_ppc_altivec() && !(vnrtest::caps_off_setting() & VNR_CAP_PPC_ALTIVEC))
        have |= VNR_CAP_PPC_ALTIVEC;
#endif
    std::vector<std::string> reached;
    std::vector<vnrtest::row_miss> missed;
    for (const auto &row : kChaCha20Paths) {
        if ((row.needs & have) == row.needs) {
            v.push_back({row.name, row.fns.ctr32});
            reached.push_back(row.name);
        } else {
            missed.push_back(vnrtest::missed_row(row.name, row.needs, vnrtest::opener_caps() | have));
        }
    }
    vnrtest::report_rows("chacha20", reached, missed);
    return v;
}

void key_words(uint32_t w[8], const bytes &key) {
    for (int i = 0; i < 8; ++i) w[i] = vnr::load_le32(key.data() + 4 * i);
}

struct ChaCha : vnrtest::UnitTest {
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        // The base step reads the capability words.
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};

// RFC 8439 section 2.4.2: the sunscreen text under block counter 1.
TEST_F(ChaCha, Rfc8439Section242) {
    const bytes key = vec::from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const bytes nonce = vec::from_hex("000000000000004a00000000");
    const std::string text =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
        "would be it.";
    const bytes want = vec::from_hex(
        "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd62b3571639d624e6"
        "5152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab77937365af90bbf74a35be6b40b"
        "8eedf2785e42874d");
    uint32_t k[8], ctr[4] = {1, 0, 0, 0};
    key_words(k, key);
    for (int i = 0; i < 3; ++i) ctr[1 + i] = vnr::load_le32(nonce.data() + 4 * i);
    for (const Path &p : paths()) {
        SCOPED_TRACE(p.name);
        bytes out(text.size());
        p.fn(out.data(), reinterpret_cast<const unsigned char *>(text.data()), text.size(), k, ctr);
        EXPECT_EQ(want, out);
        EXPECT_EQ(1u, ctr[0]) << "the counter is not written";
    }
}

// Botan's ChaCha(20) vectors: the keystream from the byte offset Seek on,
// through the running stream (which carries a wrapping block counter into
// word 1, the upper half of the 64-bit counter of 8-byte nonces).
TEST_F(ChaCha, BotanVectors) {
    vec::botan_use use{.keys = {{"Key"}, {"Nonce"}, {"Seek", vec::kind::integer, true}, {"Out"}},
                       .groups = {"ChaCha(20)"},
                       .skip_groups = {"ChaCha(8)", "ChaCha(12)"}};
    vec::run_botan("botan/stream/chacha.vec", use, [](const vec::botan_record &r) {
        const bytes key = r.bytes("Key"), nonce = r.bytes("Nonce"), want = r.bytes("Out");
        // 128-bit keys and XChaCha's 24-byte nonces are not offered.
        if (key.size() != 32 || nonce.size() == 24) return;
        ASSERT_TRUE(nonce.size() == 8 || nonce.size() == 12);
        const uint64_t seek = r.has("Seek") ? r.integer("Seek") : 0;
        unsigned char iv[16] = {0};
        std::memcpy(iv + 16 - nonce.size(), nonce.data(), nonce.size());
        vnr::store_le32(iv, static_cast<uint32_t>(seek / 64));
        if (nonce.size() == 8) vnr::store_le32(iv + 4, static_cast<uint32_t>(seek / 64 >> 32));
        vnr_chacha20_stream s{};
        vnr_chacha20_stream_key(&s, key.data());
        vnr_chacha20_stream_counter(&s, iv);
        bytes skip(seek % 64), out(want.size());
        vnr_chacha20_stream_xor(&s, skip.data(), skip.data(), skip.size());
        vnr_chacha20_stream_xor(&s, out.data(), out.data(), out.size());
        EXPECT_EQ(want, out);
    });
}

// The code paths agree for every length from 0 to 4096, out of place and in
// place at an odd address, with a random block counter or one that wraps
// within the longer runs; a length of 0 writes nothing.
TEST_F(ChaCha, PathsAgreeAtEveryLength) {
    std::mt19937 rng(0x8116);
    uint32_t k[8], ctr[4];
    for (auto &w : k) w = rng();
    bytes in(4097 + 1), want(4097), got(4097 + 1), place(4097 + 1);
    for (auto &b : in) b = static_cast<uint8_t>(rng());
    for (size_t n = 0; n <= 4096; ++n) {
        for (auto &w : ctr) w = rng();
        if (n % 2) ctr[0] = 0xffffffe0u;
        std::fill(want.begin(), want.end(), 0xEE);
        ChaCha20_ctr32_int(want.data(), in.data() + 1, n, k, ctr);
        if (n == 0) {
            ASSERT_EQ(0xEE, want[0]) << "length 0 wrote";
        }
        for (const Path &p : paths()) {
            std::fill(got.begin(), got.end(), 0xEE);
            p.fn(got.data() + 1, in.data() + 1, n, k, ctr);
            ASSERT_EQ(0, std::memcmp(want.data(), got.data() + 1, n)) << p.name << " at length " << n;
            ASSERT_EQ(0xEE, got[n + 1]) << p.name << " wrote past length " << n;
            place = in;
            p.fn(place.data() + 1, place.data() + 1, n, k, ctr);
            ASSERT_EQ(0, std::memcmp(want.data(), place.data() + 1, n)) << p.name << " in place at length " << n;
        }
    }
}

TEST_F(ChaCha, CounterRulesOfOneCall) {
    uint32_t k[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const bytes zero(300, 0);
    for (const Path &p : paths()) {
        SCOPED_TRACE(p.name);
        // The 32-bit block counter wraps to 0 with the nonce words kept.
        uint32_t ctr[4] = {0xfffffffe, 9, 10, 11};
        bytes out(192), third(64);
        p.fn(out.data(), zero.data(), 192, k, ctr);
        const uint32_t wrapped[4] = {0, 9, 10, 11};
        p.fn(third.data(), zero.data(), 64, k, wrapped);
        EXPECT_EQ(third, bytes(out.begin() + 128, out.end()));
        EXPECT_EQ(0xfffffffeu, ctr[0]);

        // 300 bytes are 256 bytes and then 44 more from four blocks on.
        uint32_t c[4] = {7, 1, 2, 3};
        bytes whole(300), split(300);
        p.fn(whole.data(), zero.data(), 300, k, c);
        p.fn(split.data(), zero.data(), 256, k, c);
        c[0] += 4;
        p.fn(split.data() + 256, zero.data(), 44, k, c);
        EXPECT_EQ(whole, split);
    }
}

// The running stream in pieces of 1, 63, 64 and 65 bytes equals one call;
// a block counter of 2^32 - 1 carries into word 1.
TEST_F(ChaCha, StreamPieces) {
    std::mt19937 rng(0x8130);
    unsigned char key[32], iv[16] = {0xff, 0xff, 0xff, 0xff, 5, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (auto &b : key) b = static_cast<unsigned char>(rng());
    bytes msg(1 + 63 + 64 + 65);
    for (auto &b : msg) b = static_cast<uint8_t>(rng());
    vnr_chacha20_stream one{}, parts{};
    vnr_chacha20_stream_key(&one, key);
    vnr_chacha20_stream_counter(&one, iv);
    parts = one;
    bytes a(msg.size()), b(msg.size());
    vnr_chacha20_stream_xor(&one, a.data(), msg.data(), msg.size());
    size_t at = 0;
    for (size_t n : {1u, 63u, 64u, 65u}) {
        vnr_chacha20_stream_xor(&parts, b.data() + at, msg.data() + at, n);
        at += n;
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(one.counter[0], parts.counter[0]);
    EXPECT_EQ(6u, one.counter[1]) << "carry into word 1";
    // The second block was the one of counter 0 with word 1 increased.
    const uint32_t next[4] = {0, 6, vnr::load_le32(iv + 8), vnr::load_le32(iv + 12)};
    bytes block2(64);
    ChaCha20_ctr32_int(block2.data(), msg.data() + 64, 64, one.key, next);
    EXPECT_EQ(block2, bytes(a.begin() + 64, a.begin() + 128));
}

}  // namespace
