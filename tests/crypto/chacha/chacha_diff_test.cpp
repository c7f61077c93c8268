// The ChaCha20 keystream against nettle, an independent implementation, on
// random keys, nonces, starting counters, lengths and split points (the
// 96-bit-nonce layout with its 32-bit block counter).

#include "unit_fixture.h"

#include "internal/chacha.h"
#include "internal/endian.h"

#include <nettle/chacha.h>

#include <random>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Encrypts each random message twice, once by nettle in a single call and once by the running
// stream in random pieces, and requires equal output. Both sides start from the same 16 bytes: 0
// to 3 hold the little-endian counter, 4 to 15 the nonce.
struct ChaChaDiff : vnrtest::UnitTest {};

TEST_F(ChaChaDiff, StreamAgainstNettle) {
    std::mt19937 rng(0x8116);
    for (int round = 0; round < 300; ++round) {
        unsigned char key[32], iv[16];
        for (auto &b : key) b = static_cast<unsigned char>(rng());
        for (auto &b : iv) b = static_cast<unsigned char>(rng());
        // The start stays below 2^31 - 1 and a message has at most 79 blocks, so the counter
        // cannot reach its 32-bit wrap, where the stream would carry into the next word.
        vnr::store_le32(iv, rng() % 0x7fffffff);
        const size_t n = rng() % (round % 10 ? 700 : 5000);
        bytes msg(n), want(n), got(n);
        for (auto &b : msg) b = static_cast<uint8_t>(rng());
        SCOPED_TRACE(testing::Message() << "length " << n);

        chacha_ctx peer;
        chacha_set_key(&peer, key);
        chacha_set_nonce96(&peer, iv + 4);
        chacha_set_counter32(&peer, iv);
        chacha_crypt32(&peer, n, want.data(), msg.data());

        vnr_chacha20_stream s{};
        vnr_chacha20_stream_key(&s, key);
        vnr_chacha20_stream_counter(&s, iv);
        for (size_t at = 0; at < n;) {
            const size_t piece = std::min<size_t>(n - at, 1 + rng() % 300);
            vnr_chacha20_stream_xor(&s, got.data() + at, msg.data() + at, piece);
            at += piece;
        }
        ASSERT_EQ(want, got);
    }
}

}  // namespace
