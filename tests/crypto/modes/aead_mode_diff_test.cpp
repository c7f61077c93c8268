// GCM and CCM against libgcrypt, an independent implementation, on random
// keys, IVs or nonces, additional data, lengths and split points, sealing
// and opening; GCM on every AES path in turn, in each message form (in an
// opener, so that the GHASH path follows the capability word).

#include "aead_modes.h"

#include "unit_fixture.h"

#include "dravik/modes.h"
#include "internal/gcm.h"

#include <gcrypt.h>

#include <cstring>

namespace {

using namespace vnrtest::aead;
using vnrtest::aes::random_bytes;

int gcry_algo(const bytes &key) {
    return key.size() == 16 ? GCRY_CIPHER_AES128 : key.size() == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
}

struct Gcry {
    Gcry(int mode, const bytes &key) {
        static const bool ready = gcry_check_version(nullptr) != nullptr;
        EXPECT_TRUE(ready);
        EXPECT_EQ(0u, gcry_cipher_open(&h, gcry_algo(key), mode, 0));
        EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
    }
    ~Gcry() { gcry_cipher_close(h); }
    gcry_cipher_hd_t h{};
};

struct AeadDiff : vnrtest::aes::CapsTest {
    std::mt19937 rng{0x8123};
    bytes key() { return random_bytes(rng, 16 + 8 * (rng() % 3)); }
    size_t upto(size_t n) { return rng() % (n + 1); }
};

constexpr int kRounds = 300;

TEST_F(AeadDiff, Gcm) {
    const std::vector<const vnr_aes_impl *> impls = vnrtest::aes::paths();
    for (int i = 0; i < kRounds; ++i) {
        const vnr_aes_impl *impl = impls[static_cast<size_t>(i) % impls.size()];
        const bytes k = key();
        const bytes iv = random_bytes(rng, rng() % 3 ? 12 : 1 + upto(63));
        const bytes aad = random_bytes(rng, upto(300)), pt = random_bytes(rng, upto(4096));
        SCOPED_TRACE(testing::Message() << impl->name << " key " << k.size() << " iv " << iv.size() << " aad " << aad.size()
                                        << " len " << pt.size());
        Gcry peer(GCRY_CIPHER_MODE_GCM, k);
        ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, iv.data(), iv.size()));
        ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, aad.data(), aad.size()));
        bytes want(pt.size()), want_tag(16);
        ASSERT_EQ(0u, gcry_cipher_final(peer.h));
        ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, want.data(), want.size(), pt.data(), pt.size()));
        ASSERT_EQ(0u, gcry_cipher_gettag(peer.h, want_tag.data(), 16));

        AesKey aes(impl, k);
        GCM128_CONTEXT g;
        CRYPTO_gcm128_init(&g, &aes.key, aes.block);
        // The block function, the counter function, the path's bulk step.
        const unsigned form = rng() % 3;
        auto step = [&](int enc, const unsigned char *in, unsigned char *out, size_t n) {
            if (form == 0) return enc ? CRYPTO_gcm128_encrypt(&g, in, out, n) : CRYPTO_gcm128_decrypt(&g, in, out, n);
            return vnr_gcm128_crypt(&g, in, out, n, enc, aes.ctr, form == 2 ? aes.gcm : nullptr);
        };
        CRYPTO_gcm128_setiv(&g, iv.data(), iv.size());
        in_pieces(cuts(rng, aad.size()), [&](size_t at, size_t n) { CRYPTO_gcm128_aad(&g, aad.data() + at, n); });
        bytes ct(pt.size()), tag(16);
        // Short pieces or long ones.
        const bool shorts = rng() & 1;
        in_pieces(shorts ? cuts(rng, pt.size()) : split(rng, pt.size()), [&](size_t at, size_t n) {
            ASSERT_EQ(0, step(1, pt.data() + at, ct.data() + at, n));
        });
        CRYPTO_gcm128_tag(&g, tag.data(), 16);
        ASSERT_EQ(want, ct);
        ASSERT_EQ(want_tag, tag);

        // Opening the peer's output, in other pieces.
        CRYPTO_gcm128_setiv(&g, iv.data(), iv.size());
        in_pieces(cuts(rng, aad.size()), [&](size_t at, size_t n) { CRYPTO_gcm128_aad(&g, aad.data() + at, n); });
        bytes back(pt.size());
        in_pieces(shorts ? cuts(rng, pt.size()) : split(rng, pt.size()), [&](size_t at, size_t n) {
            ASSERT_EQ(0, step(0, want.data() + at, back.data() + at, n));
        });
        ASSERT_EQ(pt, back);
        ASSERT_EQ(0, CRYPTO_gcm128_finish(&g, want_tag.data(), 16));
    }
}

TEST_F(AeadDiff, Ccm) {
    for (int i = 0; i < kRounds; ++i) {
        const bytes k = key();
        const unsigned L = 2 + static_cast<unsigned>(upto(6));
        const unsigned M = 4 + 2 * static_cast<unsigned>(upto(6));
        const bytes nonce = random_bytes(rng, 15 - L);
        // Now and then additional data on either side of the switch of its
        // length encoding (two bytes below 0xFF00, FF FE and four above).
        const size_t alen = i % 40 == 0 ? 0xFEFF : i % 40 == 1 ? 0xFF00 : upto(300);
        const bytes aad = random_bytes(rng, alen), pt = random_bytes(rng, upto(L == 2 ? 1000 : 2000));
        SCOPED_TRACE(testing::Message() << "key " << k.size() << " M " << M << " L " << L << " aad " << aad.size()
                                        << " len " << pt.size());
        Gcry peer(GCRY_CIPHER_MODE_CCM, k);
        ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, nonce.data(), nonce.size()));
        const uint64_t lengths[3] = {pt.size(), aad.size(), M};
        ASSERT_EQ(0u, gcry_cipher_ctl(peer.h, GCRYCTL_SET_CCM_LENGTHS, const_cast<uint64_t *>(lengths), sizeof lengths));
        ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, aad.data(), aad.size()));
        bytes want(pt.size()), want_tag(M);
        ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, want.data(), want.size(), pt.data(), pt.size()));
        ASSERT_EQ(0u, gcry_cipher_gettag(peer.h, want_tag.data(), M));

        AesKey aes(vnr_aes_impl_integer(), k);
        CCM128_CONTEXT c;
        CRYPTO_ccm128_init(&c, M, L, &aes.key, aes.block);
        const bool stream = rng() & 1;
        ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c, nonce.data(), nonce.size(), pt.size()));
        CRYPTO_ccm128_aad(&c, aad.data(), aad.size());
        bytes ct(pt.size()), tag(M);
        ASSERT_EQ(0, stream ? CRYPTO_ccm128_encrypt_ccm64(&c, pt.data(), ct.data(), pt.size(), aes_ccm64<true>)
                            : CRYPTO_ccm128_encrypt(&c, pt.data(), ct.data(), pt.size()));
        ASSERT_EQ(M, CRYPTO_ccm128_tag(&c, tag.data(), M));
        ASSERT_EQ(want, ct);
        ASSERT_EQ(want_tag, tag);

        ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c, nonce.data(), nonce.size(), pt.size()));
        CRYPTO_ccm128_aad(&c, aad.data(), aad.size());
        bytes back(pt.size());
        ASSERT_EQ(0, stream ? CRYPTO_ccm128_decrypt_ccm64(&c, want.data(), back.data(), pt.size(), aes_ccm64<false>)
                            : CRYPTO_ccm128_decrypt(&c, want.data(), back.data(), pt.size()));
        ASSERT_EQ(M, CRYPTO_ccm128_tag(&c, tag.data(), M));
        ASSERT_EQ(pt, back);
        ASSERT_EQ(want_tag, tag);
    }
}

}  // namespace
