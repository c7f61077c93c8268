// The AES core: key schedules and block functions on every code path.

#include "aes_paths.h"
#include "vectors.h"

#include "dravik/aes.h"
#include "internal/cpu_caps.h"
#include "unit_fixture.h"

#include <cstring>
#include <random>

namespace {

using namespace vnrtest::aes;

struct Fips197Case {
    const char *key, *cipher;
};
// FIPS 197 Appendix C: plaintext 00112233445566778899aabbccddeeff.
const Fips197Case kAppendixC[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};
const bytes kPlain = hex("00112233445566778899aabbccddeeff");

TEST(AesCore, AppendixCOnEveryPathAlignedInPlaceAndOdd) {
    for (const vnr_aes_impl *impl : paths()) {
        SCOPED_TRACE(impl->name);
        for (const auto &c : kAppendixC) {
            SCOPED_TRACE(c.key);
            bytes key = hex(c.key), want = hex(c.cipher);
            AES_KEY ek, dk;
            ASSERT_EQ(0, impl->set_encrypt_key(key.data(), static_cast<int>(key.size() * 8), &ek));
            ASSERT_EQ(0, impl->set_decrypt_key(key.data(), static_cast<int>(key.size() * 8), &dk));
            alignas(16) unsigned char in[33], out[33];
            // Separate aligned buffers.
            std::memcpy(in, kPlain.data(), 16);
            impl->encrypt(in, out, &ek);
            EXPECT_EQ(want, bytes(out, out + 16));
            impl->decrypt(out, in, &dk);
            EXPECT_EQ(kPlain, bytes(in, in + 16));
            // In place.
            std::memcpy(in, kPlain.data(), 16);
            impl->encrypt(in, in, &ek);
            EXPECT_EQ(want, bytes(in, in + 16));
            impl->decrypt(in, in, &dk);
            EXPECT_EQ(kPlain, bytes(in, in + 16));
            // Odd addresses, with the neighbouring bytes left alone.
            std::memset(out, 0xEE, sizeof out);
            std::memcpy(in + 1, kPlain.data(), 16);
            impl->encrypt(in + 1, out + 3, &ek);
            EXPECT_EQ(want, bytes(out + 3, out + 19));
            EXPECT_EQ(0xEE, out[2]);
            EXPECT_EQ(0xEE, out[19]);
            impl->decrypt(out + 3, out + 3, &dk);
            EXPECT_EQ(kPlain, bytes(out + 3, out + 19));
        }
    }
}

// NIST's AESAVS known answers (some of several blocks, taken one at a time)
// on every path: separate aligned buffers, in place, and at odd addresses.
TEST(AesCore, BotanBlockVectors) {
    namespace vec = vnrtest::vectors;
    const std::vector<const vnr_aes_impl *> impls = paths();
    vec::run_botan("botan/block/aes.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}}, [&](const vec::botan_record &r) {
        const bytes key = r.bytes("Key"), in_all = r.bytes("In"), want_all = r.bytes("Out");
        ASSERT_EQ(in_all.size(), want_all.size());
        const int bits = static_cast<int>(key.size() * 8);
        for (const vnr_aes_impl *impl : impls) {
            SCOPED_TRACE(impl->name);
            AES_KEY ek, dk;
            ASSERT_EQ(0, impl->set_encrypt_key(key.data(), bits, &ek));
            ASSERT_EQ(0, impl->set_decrypt_key(key.data(), bits, &dk));
            for (size_t o = 0; o < in_all.size(); o += 16) {
                const bytes in(in_all.begin() + o, in_all.begin() + o + 16);
                const bytes want(want_all.begin() + o, want_all.begin() + o + 16);
                alignas(16) unsigned char a[16], b[16], odd[18];
                impl->encrypt(in.data(), a, &ek);
                EXPECT_EQ(want, bytes(a, a + 16));
                impl->decrypt(a, b, &dk);
                EXPECT_EQ(in, bytes(b, b + 16));
                std::memcpy(odd + 1, in.data(), 16);
                impl->encrypt(odd + 1, odd + 1, &ek);
                EXPECT_EQ(want, bytes(odd + 1, odd + 17));
                impl->decrypt(odd + 1, odd + 1, &dk);
                EXPECT_EQ(in, bytes(odd + 1, odd + 17));
            }
        }
    });
}

TEST(AesCore, KeyScheduleRefusals) {
    const unsigned char key[64] = {};
    AES_KEY k;
    std::memset(&k, 0x5A, sizeof k);
    AES_KEY untouched = k;
    for (int bits : {0, 64, 129, 512, -128}) {
        EXPECT_EQ(-2, AES_set_encrypt_key(key, bits, &k)) << bits;
        EXPECT_EQ(-2, AES_set_decrypt_key(key, bits, &k)) << bits;
    }
    EXPECT_EQ(-1, AES_set_encrypt_key(nullptr, 128, &k));
    EXPECT_EQ(-1, AES_set_encrypt_key(key, 128, nullptr));
    EXPECT_EQ(-1, AES_set_decrypt_key(nullptr, 128, &k));
    EXPECT_EQ(0, std::memcmp(&k, &untouched, sizeof k));
    // The code-path choice keeps the same contract on every path.
    for (const vnr_aes_impl *impl : paths()) {
        EXPECT_EQ(-2, impl->set_encrypt_key(key, 100, &k)) << impl->name;
        EXPECT_EQ(-1, impl->set_decrypt_key(nullptr, 128, &k)) << impl->name;
    }
}

TEST(AesCore, RoundsFollowTheKeyLength) {
    for (const auto &c : kAppendixC) {
        const bytes key = hex(c.key);
        const int bits = static_cast<int>(key.size() * 8);
        AES_KEY ek, dk;
        ASSERT_EQ(0, AES_set_encrypt_key(key.data(), bits, &ek));
        ASSERT_EQ(0, AES_set_decrypt_key(key.data(), bits, &dk));
        EXPECT_EQ(bits / 32 + 6, ek.rounds);
        EXPECT_EQ(bits / 32 + 6, dk.rounds);
    }
}

TEST(AesCore, Options) { EXPECT_STREQ("aes(partial)", AES_options()); }

// A key set up now takes the vector path exactly when the opener has the
// AltiVec bit and the build carries the path, AES-NI likewise.
struct AesChoice : CapsTest {};
TEST_F(AesChoice, FollowsTheCapabilityWord) {
    const uint64_t saved = vnr_cpu_caps_switch_off(VNR_CAP_PPC_ALTIVEC | VNR_CAP_X86_AESNI);
    EXPECT_EQ(vnr_aes_impl_integer(), vnr_aes_impl_choose());
#if VNR_AES_X86
    // With AES-NI, the stitched GCM step comes with PCLMULQDQ only.
    if ((vnr_cpu_caps_x86() & (VNR_CAP_X86_AESNI | VNR_CAP_X86_SSSE3)) == (VNR_CAP_X86_AESNI | VNR_CAP_X86_SSSE3)) {
        vnr_cpu_caps_switch_off(VNR_CAP_X86_PCLMULQDQ);
        EXPECT_STREQ("aes-ni", vnr_aes_impl_choose()->name);
        EXPECT_EQ(nullptr, vnr_aes_impl_choose()->gcm);
        vnr_cpu_caps_switch_off(0);
        EXPECT_NE(nullptr, vnr_aes_impl_choose()->xts_encrypt);
    }
#endif
    vnr_cpu_caps_switch_off(0);
    const bool vector = vnr_aes_impl_vector() && (vnr_cpu_features() & VNR_CAP_PPC_ALTIVEC);
    if (!VNR_AES_X86 || !(vnr_cpu_features() & VNR_CAP_X86_AESNI)) {
        EXPECT_EQ(vector ? vnr_aes_impl_vector() : vnr_aes_impl_integer(), vnr_aes_impl_choose());
    }
    vnr_cpu_caps_switch_off(saved);
}

#if VNR_AES_VPAES
// The vector path's own CBC function: whole blocks only, the IV left alone
// for less than one block.
TEST(AesCore, VectorCbcProcessesWholeBlocksOnly) {
    const vnr_aes_impl *v = vnr_aes_impl_vector();
    ASSERT_NE(nullptr, v);
    if (!host_has_altivec()) GTEST_SKIP() << "not reached: altivec (not in the capability word)";
    bytes key = hex(kAppendixC[0].key);
    AES_KEY ek;
    ASSERT_EQ(0, v->set_encrypt_key(key.data(), 128, &ek));
    alignas(16) unsigned char iv[16] = {1, 2, 3}, in[40], out[40];
    for (int i = 0; i < 40; ++i) in[i] = static_cast<unsigned char>(i);
    std::memset(out, 0xEE, sizeof out);
    v->cbc(in, out, 15, &ek, iv, 1);
    EXPECT_EQ(0xEE, out[0]);
    EXPECT_EQ(1, iv[0]);
    v->cbc(in, out, 40, &ek, iv, 1);
    for (int i = 32; i < 40; ++i) EXPECT_EQ(0xEE, out[i]);
    EXPECT_EQ(0, std::memcmp(iv, out + 16, 16));
    // The portable path gives the same two blocks.
    AES_KEY ik;
    ASSERT_EQ(0, AES_set_encrypt_key(key.data(), 128, &ik));
    unsigned char iv2[16] = {1, 2, 3}, out2[32];
    AES_cbc_encrypt(in, out2, 32, &ik, iv2, AES_ENCRYPT);
    EXPECT_EQ(0, std::memcmp(out, out2, 32));
}

// The two PowerPC paths give the same bytes on random keys and data, in
// ECB and in CBC, both directions, at any alignment.
TEST(AesCore, VectorAndIntegerPathsAgreeOnRandomInput) {
    const vnr_aes_impl *v = vnr_aes_impl_vector();
    ASSERT_NE(nullptr, v);
    if (!host_has_altivec()) GTEST_SKIP() << "not reached: altivec (not in the capability word)";
    const vnr_aes_impl *n = vnr_aes_impl_integer();
    std::mt19937 rng(22);
    for (int round = 0; round < 60; ++round) {
        const int bits = 128 + 64 * (round % 3);
        bytes key = random_bytes(rng, bits / 8);
        AES_KEY ve, vd, ne, nd;
        v->set_encrypt_key(key.data(), bits, &ve);
        v->set_decrypt_key(key.data(), bits, &vd);
        n->set_encrypt_key(key.data(), bits, &ne);
        n->set_decrypt_key(key.data(), bits, &nd);
        const size_t len = 16 * (1 + rng() % 8), off = rng() % 16;
        bytes data = random_bytes(rng, len + 32), iv = random_bytes(rng, 16);
        bytes a(len + 32), b(len + 32);
        for (size_t i = 0; i < len; i += 16) {
            v->encrypt(data.data() + off + i, a.data() + off + i, &ve);
            n->encrypt(data.data() + off + i, b.data() + off + i, &ne);
        }
        ASSERT_EQ(a, b) << "ECB encryption, " << bits << " bits";
        for (size_t i = 0; i < len; i += 16) {
            v->decrypt(data.data() + off + i, a.data() + off + i, &vd);
            n->decrypt(data.data() + off + i, b.data() + off + i, &nd);
        }
        ASSERT_EQ(a, b) << "ECB decryption, " << bits << " bits";
        for (int enc = 0; enc < 2; ++enc) {
            unsigned char iva[16], ivb[16];
            std::memcpy(iva, iv.data(), 16);
            std::memcpy(ivb, iv.data(), 16);
            v->cbc(data.data() + off, a.data() + off, len, enc ? &ve : &vd, iva, enc);
            n->cbc(data.data() + off, b.data() + off, len, enc ? &ne : &nd, ivb, enc);
            ASSERT_EQ(a, b) << "CBC, enc " << enc;
            ASSERT_EQ(0, std::memcmp(iva, ivb, 16));
            // In place.
            bytes c(data.begin() + off, data.begin() + off + len);
            std::memcpy(iva, iv.data(), 16);
            v->cbc(c.data(), c.data(), len, enc ? &ve : &vd, iva, enc);
            ASSERT_EQ(bytes(b.begin() + off, b.begin() + off + len), c) << "CBC in place, enc " << enc;
        }
    }
}

#endif  // VNR_AES_VPAES

// Every path's own bulk functions (ECB, CBC, CTR) against the portable
// path's single blocks through the generic modes (the portable path's own
// bulk functions too), on random keys, IVs and data of every length up to
// 12 passes of the widest path and of random lengths up to 4096, cut into
// two calls at a random point (CBC and ECB at a block boundary, as their
// callers do) and in place every other time.
TEST(AesCore, BulkFunctionsAgreeWithTheSingleBlockPath) {
    std::mt19937 rng(0x32a);
    const vnr_aes_impl *ref = vnr_aes_impl_integer();
    for (const vnr_aes_impl *impl : paths()) {
        if (!impl->ecb || !impl->ctr) continue;  // the AltiVec path has none
        SCOPED_TRACE(impl->name);
        std::vector<size_t> lengths;
        for (size_t len = 0; len <= 16 * 8 * 12; ++len) lengths.push_back(len);
        for (int i = 0; i < 64; ++i) lengths.push_back(rng() % 4097);
        for (const size_t len : lengths) {
            const int bits = 128 + 64 * static_cast<int>(len % 3);
            const bytes key = random_bytes(rng, static_cast<size_t>(bits / 8)), data = random_bytes(rng, len);
            const bytes iv0 = random_bytes(rng, 16);
            AES_KEY re, rd, e, d;
            ref->set_encrypt_key(key.data(), bits, &re);
            ref->set_decrypt_key(key.data(), bits, &rd);
            ASSERT_EQ(0, impl->set_encrypt_key(key.data(), bits, &e));
            ASSERT_EQ(0, impl->set_decrypt_key(key.data(), bits, &d));
            const bool in_place = len & 1;
            const size_t cut = len ? rng() % (len + 1) : 0, bcut = cut & ~size_t{15};
            // Runs f(in, out, n) over [0, at) and [at, len) on a copy of src.
            auto two_calls = [&](const bytes &src, size_t at, auto f) {
                bytes out(src.size());
                if (in_place) out = src;
                const unsigned char *in = in_place ? out.data() : src.data();
                f(in, out.data(), at);
                f(in + at, out.data() + at, src.size() - at);
                return out;
            };
            // CBC, both directions, whole blocks only: in one call with the
            // schedules on a 16-byte boundary, in two off one (a caller's
            // AES_KEY need only be at a 4-byte boundary).
            const size_t whole = len & ~size_t{15};
            const bytes blocks(data.begin(), data.begin() + static_cast<long>(whole));
            bytes iv = iv0, want(whole);
            CRYPTO_cbc128_encrypt(blocks.data(), want.data(), whole, &re, iv.data(), ref->encrypt);
            const bytes want_iv = iv;
            bytes got;
            for (const size_t off : {size_t{0}, size_t{4}}) {
                const size_t at = off ? bcut : 0;
                alignas(16) unsigned char place[2][sizeof(AES_KEY) + 16];
                std::memcpy(place[0] + off, &e, sizeof e);
                std::memcpy(place[1] + off, &d, sizeof d);
                const auto *pe = reinterpret_cast<const AES_KEY *>(place[0] + off);
                const auto *pd = reinterpret_cast<const AES_KEY *>(place[1] + off);
                iv = iv0;
                got = two_calls(blocks, at, [&](const unsigned char *i, unsigned char *o, size_t n) {
                    impl->cbc(i, o, n, pe, iv.data(), 1);
                });
                ASSERT_EQ(want, got) << "CBC encryption, length " << len << ", schedule at " << off;
                ASSERT_EQ(want_iv, iv);
                iv = iv0;
                got = two_calls(want, at, [&](const unsigned char *i, unsigned char *o, size_t n) {
                    impl->cbc(i, o, n, pd, iv.data(), 0);
                });
                ASSERT_EQ(blocks, got) << "CBC decryption, length " << len << ", schedule at " << off;
                ASSERT_EQ(want_iv, iv);
            }
            // ECB.
            for (int enc = 1; enc >= 0; --enc) {
                bytes w(whole);
                for (size_t i = 0; i < whole; i += 16)
                    (enc ? ref->encrypt : ref->decrypt)(blocks.data() + i, w.data() + i, enc ? &re : &rd);
                got = two_calls(blocks, bcut, [&](const unsigned char *i, unsigned char *o, size_t n) {
                    impl->ecb(i, o, n, enc ? &e : &d, enc);
                });
                ASSERT_EQ(w, got) << "ECB, length " << len << ", enc " << enc;
            }
            // CTR with the 128-bit counter starting near the 32-bit wrap.
            bytes ctr0 = iv0;
            ctr0[12] = ctr0[13] = ctr0[14] = 0xff;
            bytes ec(16), c = ctr0, w(len);
            unsigned num = 0;
            CRYPTO_ctr128_encrypt(data.data(), w.data(), len, &re, c.data(), ec.data(), &num, ref->encrypt);
            const bytes want_ctr = c;
            c = ctr0;
            num = 0;
            got = two_calls(data, cut, [&](const unsigned char *i, unsigned char *o, size_t n) {
                CRYPTO_ctr128_encrypt_ctr32(i, o, n, &e, c.data(), ec.data(), &num, impl->ctr);
            });
            ASSERT_EQ(w, got) << "CTR, length " << len;
            ASSERT_EQ(want_ctr, c);
        }
    }
}

}  // namespace
