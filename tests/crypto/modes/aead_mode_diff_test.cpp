// GCM, CCM and OCB against libgcrypt, an independent implementation, on
// random keys, IVs or nonces, additional data, lengths and split points,
// sealing and opening; every AES path in turn, GCM in each message form (in
// an opener, so that the GHASH path follows the capability word), CCM and
// OCB with and without the path's whole-block steps.

#include "aead_modes.h"

#include "unit_fixture.h"

#include "dravik/modes.h"
#include "internal/gcm.h"
#include "internal/ocb_rows.h"

#include "gcry_aes.h"

#include <cstring>

namespace {

using namespace vnrtest::aead;
using vnrtest::aes::random_bytes;


struct AeadDiff : vnrtest::aes::CapsTest {
    std::mt19937 rng{0x8123};
    bytes key() { return random_bytes(rng, 16 + 8 * (rng() % 3)); }
    size_t upto(size_t n) { return rng() % (n + 1); }
};

constexpr int kRounds = 300;

// libgcrypt's GCM seal of one message: the ciphertext and 16-byte tag.
void gcry_gcm_seal(const bytes &k, const bytes &iv, const bytes &aad, const bytes &pt, bytes &ct, bytes &tag) {
    Gcry peer(GCRY_CIPHER_MODE_GCM, k);
    ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, iv.data(), iv.size()));
    ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, aad.data(), aad.size()));
    ct.assign(pt.size(), 0);
    tag.assign(16, 0);
    ASSERT_EQ(0u, gcry_cipher_final(peer.h));
    ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, ct.data(), ct.size(), pt.data(), pt.size()));
    ASSERT_EQ(0u, gcry_cipher_gettag(peer.h, tag.data(), 16));
}

TEST_F(AeadDiff, Gcm) {
    const std::vector<const vnr_aes_impl *> impls = vnrtest::aes::paths();
    for (int i = 0; i < kRounds; ++i) {
        const vnr_aes_impl *impl = impls[static_cast<size_t>(i) % impls.size()];
        const bytes k = key();
        const bytes iv = random_bytes(rng, rng() % 3 ? 12 : 1 + upto(63));
        const bytes aad = random_bytes(rng, upto(300)), pt = random_bytes(rng, upto(4096));
        SCOPED_TRACE(testing::Message() << impl->name << " key " << k.size() << " iv " << iv.size() << " aad " << aad.size()
                                        << " len " << pt.size());
        bytes want, want_tag;
        ASSERT_NO_FATAL_FAILURE(gcry_gcm_seal(k, iv, aad, pt, want, want_tag));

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

// Short records, where the finish hashes up to three waiting blocks and the
// length block together, and the one-step record of 17 to 128 bytes: every
// length of additional data to 20 bytes and of message to 144, set up as a
// record layer does (the first keystream blocks made with the tag mask),
// sealed and opened, against libgcrypt.
TEST_F(AeadDiff, GcmShortRecords) {
    const std::vector<const vnr_aes_impl *> impls = vnrtest::aes::paths();
    const bytes k = key(), iv = random_bytes(rng, 12);
    size_t n = 0;
    for (size_t alen = 0; alen <= 20; ++alen) {
        for (size_t plen = 0; plen <= 144; ++plen, ++n) {
            const vnr_aes_impl *impl = impls[n % impls.size()];
            SCOPED_TRACE(testing::Message() << impl->name << " aad " << alen << " len " << plen);
            const bytes aad = random_bytes(rng, alen), pt = random_bytes(rng, plen);
            bytes want, want_tag;
            ASSERT_NO_FATAL_FAILURE(gcry_gcm_seal(k, iv, aad, pt, want, want_tag));

            AesKey aes(impl, k);
            GCM128_CONTEXT g;
            CRYPTO_gcm128_init(&g, &aes.key, aes.block);
            for (int enc = 1; enc >= 0; --enc) {
                vnr_gcm128_setiv_ctr(&g, iv.data(), iv.size(), aes.ctr, aes.gcm);
                ASSERT_EQ(0, CRYPTO_gcm128_aad(&g, aad.data(), aad.size()));
                bytes out(plen);
                const bytes &in = enc ? pt : want;
                ASSERT_EQ(0, vnr_gcm128_crypt(&g, in.data(), out.data(), plen, enc, aes.ctr, aes.gcm));
                ASSERT_EQ(enc ? want : pt, out);
                if (enc) {
                    bytes tag(16);
                    CRYPTO_gcm128_tag(&g, tag.data(), 16);
                    ASSERT_EQ(want_tag, tag);
                } else {
                    ASSERT_EQ(0, CRYPTO_gcm128_finish(&g, want_tag.data(), 16));
                }
            }
        }
    }
}

TEST_F(AeadDiff, Ccm) {
    const std::vector<const vnr_aes_impl *> impls = vnrtest::aes::paths();
    for (int i = 0; i < kRounds; ++i) {
        const bytes k = key();
        const unsigned L = 2 + static_cast<unsigned>(upto(6));
        const unsigned M = 4 + 2 * static_cast<unsigned>(upto(6));
        const bytes nonce = random_bytes(rng, 15 - L);
        // Now and then additional data on either side of the switch of its
        // length encoding (two bytes below 0xFF00, FF FE and four above),
        // and each length from 1 to 16 (up to 14 bytes all of it fits the
        // first block beside the encoding).
        const size_t alen = i % 40 == 0 ? 0xFEFF : i % 40 == 1 ? 0xFF00 : i % 40 < 18 ? i % 40 - 1 : upto(300);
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

        const vnr_aes_impl *impl = impls[static_cast<size_t>(i) % impls.size()];
        SCOPED_TRACE(impl->name);
        AesKey aes(impl, k);
        CCM128_CONTEXT c;
        CRYPTO_ccm128_init(&c, M, L, &aes.key, aes.block);
        // The path's whole-block steps (the test's own where a path has
        // none).
        const bool stream = rng() & 1;
        const ccm128_f enc_f = impl->ccm_encrypt ? impl->ccm_encrypt : aes_ccm64<true>;
        const ccm128_f dec_f = impl->ccm_decrypt ? impl->ccm_decrypt : aes_ccm64<false>;
        if (stream && !impl->ccm_encrypt && impl != vnr_aes_impl_integer()) continue;
        ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c, nonce.data(), nonce.size(), pt.size()));
        CRYPTO_ccm128_aad(&c, aad.data(), aad.size());
        bytes ct(pt.size()), tag(M);
        ASSERT_EQ(0, stream ? CRYPTO_ccm128_encrypt_ccm64(&c, pt.data(), ct.data(), pt.size(), enc_f)
                            : CRYPTO_ccm128_encrypt(&c, pt.data(), ct.data(), pt.size()));
        ASSERT_EQ(M, CRYPTO_ccm128_tag(&c, tag.data(), M));
        ASSERT_EQ(want, ct);
        ASSERT_EQ(want_tag, tag);

        ASSERT_EQ(0, CRYPTO_ccm128_setiv(&c, nonce.data(), nonce.size(), pt.size()));
        CRYPTO_ccm128_aad(&c, aad.data(), aad.size());
        bytes back(pt.size());
        ASSERT_EQ(0, stream ? CRYPTO_ccm128_decrypt_ccm64(&c, want.data(), back.data(), pt.size(), dec_f)
                            : CRYPTO_ccm128_decrypt(&c, want.data(), back.data(), pt.size()));
        ASSERT_EQ(M, CRYPTO_ccm128_tag(&c, tag.data(), M));
        ASSERT_EQ(pt, back);
        ASSERT_EQ(want_tag, tag);
    }
}

TEST_F(AeadDiff, Ocb) {
    // Each AES path with its own whole-block steps, and the 256-bit VAES
    // row (internal/ocb_rows.h) with the AES-NI path's schedules.
    struct OcbRow {
        const vnr_aes_impl *impl;
        vnr_ocb_steps bulk;
        std::string name;
    };
    std::vector<OcbRow> rows;
    for (const vnr_aes_impl *impl : vnrtest::aes::paths())
        rows.push_back({impl, {impl->ocb_encrypt, impl->ocb_decrypt}, impl->name});
    for (const vnrtest::reached_row &r : vnrtest::reached_rows("ocb", kOcbPaths)) {
        if (kOcbPaths[r.index].fns.encrypt == nullptr) continue;
        for (const OcbRow &a : std::vector<OcbRow>(rows))
            if (a.bulk.encrypt == vnr_aesni_ocb_encrypt) rows.push_back({a.impl, kOcbPaths[r.index].fns, r.name});
    }
    constexpr size_t kTags[] = {8, 12, 16};  // the lengths libgcrypt takes
    for (int i = 0; i < kRounds; ++i) {
        const OcbRow &row = rows[static_cast<size_t>(i) % rows.size()];
        const vnr_aes_impl *impl = row.impl;
        const bytes k = key(), nonce = random_bytes(rng, 8 + upto(7));  // libgcrypt takes 8 to 15 bytes
        const size_t taglen = kTags[rng() % 3];
        const bytes aad = random_bytes(rng, upto(300)), pt = random_bytes(rng, upto(4096));
        SCOPED_TRACE(testing::Message() << row.name << " key " << k.size() << " nonce " << nonce.size() << " tag "
                                        << taglen << " aad " << aad.size() << " len " << pt.size());
        Gcry peer(GCRY_CIPHER_MODE_OCB, k);
        const int tl = static_cast<int>(taglen);
        ASSERT_EQ(0u, gcry_cipher_ctl(peer.h, GCRYCTL_SET_TAGLEN, const_cast<int *>(&tl), sizeof tl));
        ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, nonce.data(), nonce.size()));
        ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, aad.data(), aad.size()));
        bytes want(pt.size()), want_tag(taglen);
        ASSERT_EQ(0u, gcry_cipher_final(peer.h));
        ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, want.data(), want.size(), pt.data(), pt.size()));
        ASSERT_EQ(0u, gcry_cipher_gettag(peer.h, want_tag.data(), taglen));

        AES_KEY ek, dk;
        ASSERT_EQ(0, impl->set_encrypt_key(k.data(), static_cast<int>(k.size() * 8), &ek));
        ASSERT_EQ(0, impl->set_decrypt_key(k.data(), static_cast<int>(k.size() * 8), &dk));
        OCB128_CONTEXT o;
        ASSERT_EQ(1, CRYPTO_ocb128_init(&o, &ek, &dk, impl->encrypt, impl->decrypt, nullptr));
        const bool bulk = rng() & 1;
        // Pieces of whole blocks but the last (the mode's rule).
        auto blocks_cut = [&](size_t n) {
            size_t a = 16 * upto(n / 16), b = 16 * upto(n / 16);
            if (a > b) std::swap(a, b);
            return std::vector<size_t>{a, b, n};
        };
        o.stream = bulk ? row.bulk.encrypt : nullptr;
        ASSERT_EQ(1, CRYPTO_ocb128_setiv(&o, nonce.data(), nonce.size(), taglen));
        in_pieces(blocks_cut(aad.size()), [&](size_t at, size_t n) {
            ASSERT_EQ(1, CRYPTO_ocb128_aad(&o, aad.data() + at, n));
        });
        bytes ct(pt.size()), tag(taglen);
        in_pieces(blocks_cut(pt.size()), [&](size_t at, size_t n) {
            ASSERT_EQ(1, CRYPTO_ocb128_encrypt(&o, pt.data() + at, ct.data() + at, n));
        });
        ASSERT_EQ(1, CRYPTO_ocb128_tag(&o, tag.data(), taglen));
        ASSERT_EQ(want, ct);
        ASSERT_EQ(want_tag, tag);

        o.stream = bulk ? row.bulk.decrypt : nullptr;
        ASSERT_EQ(1, CRYPTO_ocb128_setiv(&o, nonce.data(), nonce.size(), taglen));
        ASSERT_EQ(1, CRYPTO_ocb128_aad(&o, aad.data(), aad.size()));
        bytes back(pt.size());
        in_pieces(blocks_cut(pt.size()), [&](size_t at, size_t n) {
            ASSERT_EQ(1, CRYPTO_ocb128_decrypt(&o, want.data() + at, back.data() + at, n));
        });
        ASSERT_EQ(pt, back);
        EXPECT_EQ(0, CRYPTO_ocb128_finish(&o, want_tag.data(), taglen));
        CRYPTO_ocb128_cleanup(&o);
    }
}

}  // namespace
