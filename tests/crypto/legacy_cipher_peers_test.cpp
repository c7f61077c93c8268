// The legacy cipher cores against independent implementations on random
// keys and data: nettle (DES, triple DES, Blowfish, CAST5, RC2 with
// effective bits, RC4) and libgcrypt (IDEA, SEED, triple DES in CBC), and
// DES_fcrypt against the C library's crypt() for traditional DES salts.
// Built on the x86-64 leg, where the peers are installed.

#include "cipher64_check.h"
#include "unit_fixture.h"

#include "dravik/blowfish.h"
#include "dravik/cast.h"
#include "dravik/des.h"
#include "dravik/idea.h"
#include "dravik/rc2.h"
#include "dravik/rc4.h"
#include "dravik/seed.h"

#include <crypt.h>
#include <gcrypt.h>
#include <nettle/arcfour.h>
#include <nettle/arctwo.h>
#include <nettle/blowfish.h>
#include <nettle/cast128.h>
#include <nettle/des.h>

#include <cstring>
#include <string>

using namespace vnrtest::c64;

namespace {

constexpr int kRounds = 200;

class LegacyCipherPeers : public vnrtest::UnitTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    std::mt19937 rng{20260101};
    size_t blocks() { return 1 + rng() % 12; }
};

// libgcrypt in ECB or CBC mode over whole blocks.
bytes gcry(int algo, int mode, const bytes &key, const bytes &iv, const bytes &in) {
    gcry_cipher_hd_t h;
    EXPECT_EQ(0u, gcry_cipher_open(&h, algo, mode, 0));
    EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
    if (!iv.empty()) {
        EXPECT_EQ(0u, gcry_cipher_setiv(h, iv.data(), iv.size()));
    }
    bytes out(in.size());
    EXPECT_EQ(0u, gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size()));
    gcry_cipher_close(h);
    return out;
}

TEST_F(LegacyCipherPeers, DesAndTripleDes) {
    for (int r = 0; r < kRounds; ++r) {
        bytes key = random_bytes(rng, 24), msg = random_bytes(rng, 8 * blocks()), iv = random_bytes(rng, 8);
        des_ctx n1;
        des_set_key(&n1, key.data());  // nettle refuses weak keys; parity is ignored
        DES_KEY k[3];
        for (int i = 0; i < 3; ++i) DES_set_key_unchecked(key.data() + 8 * i, &k[i]);
        bytes want(msg.size()), got(msg.size()), back(msg.size());
        des_encrypt(&n1, msg.size(), want.data(), msg.data());
        for (size_t o = 0; o < msg.size(); o += 8) DES_ecb_encrypt(msg.data() + o, got.data() + o, &k[0], DES_ENCRYPT);
        EXPECT_EQ(want, got);
        des3_ctx n3;
        des3_set_key(&n3, key.data());
        des3_encrypt(&n3, msg.size(), want.data(), msg.data());
        for (size_t o = 0; o < msg.size(); o += 8)
            DES_ecb3_encrypt(msg.data() + o, got.data() + o, &k[0], &k[1], &k[2], DES_ENCRYPT);
        EXPECT_EQ(want, got);
        // Triple DES in CBC against libgcrypt, and back.
        bytes ivc = iv;
        DES_ede3_cbc_encrypt(msg.data(), got.data(), static_cast<long>(msg.size()), &k[0], &k[1], &k[2], ivc.data(),
                             DES_ENCRYPT);
        EXPECT_EQ(gcry(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, key, iv, msg), got);
        ivc = iv;
        DES_ede3_cbc_encrypt(got.data(), back.data(), static_cast<long>(msg.size()), &k[0], &k[1], &k[2],
                             ivc.data(), DES_DECRYPT);
        EXPECT_EQ(msg, back);
    }
}

TEST_F(LegacyCipherPeers, Blowfish) {
    for (int r = 0; r < kRounds; ++r) {
        const size_t kl = BLOWFISH_MIN_KEY_SIZE + rng() % (BLOWFISH_MAX_KEY_SIZE - BLOWFISH_MIN_KEY_SIZE + 1);
        const bytes key = random_bytes(rng, kl), msg = random_bytes(rng, 8 * blocks());
        blowfish_ctx n;
        if (!blowfish_set_key(&n, kl, key.data())) continue;  // nettle refuses weak S-boxes
        BF_KEY ks;
        BF_set_key(&ks, static_cast<int>(kl), key.data());
        bytes want(msg.size()), got(msg.size());
        blowfish_encrypt(&n, msg.size(), want.data(), msg.data());
        for (size_t o = 0; o < msg.size(); o += 8) BF_ecb_encrypt(msg.data() + o, got.data() + o, &ks, BF_ENCRYPT);
        EXPECT_EQ(want, got) << kl;
    }
}

TEST_F(LegacyCipherPeers, Cast5) {
    for (int r = 0; r < kRounds; ++r) {
        const size_t kl = CAST5_MIN_KEY_SIZE + rng() % (CAST5_MAX_KEY_SIZE - CAST5_MIN_KEY_SIZE + 1);
        const bytes key = random_bytes(rng, kl), msg = random_bytes(rng, 8 * blocks());
        cast128_ctx n;
        cast5_set_key(&n, kl, key.data());
        CAST_KEY ks;
        CAST_set_key(&ks, static_cast<int>(kl), key.data());
        bytes want(msg.size()), got(msg.size()), back(msg.size());
        cast128_encrypt(&n, msg.size(), want.data(), msg.data());
        for (size_t o = 0; o < msg.size(); o += 8) {
            CAST_ecb_encrypt(msg.data() + o, got.data() + o, &ks, CAST_ENCRYPT);
            CAST_ecb_encrypt(got.data() + o, back.data() + o, &ks, CAST_DECRYPT);
        }
        EXPECT_EQ(want, got) << kl;
        EXPECT_EQ(msg, back);
    }
}

TEST_F(LegacyCipherPeers, Rc2WithEffectiveBits) {
    for (int r = 0; r < kRounds; ++r) {
        const size_t kl = 1 + rng() % 128;
        // nettle runs the table over the first expanded byte before the
        // reduction as well, which RFC 2268 does not when 1016 < bits < 1024
        // (the reduction then starts at that byte): those widths are left out.
        const unsigned ekb = r % 8 == 0 ? 1024 : 1 + rng() % 1016;
        const bytes key = random_bytes(rng, kl), msg = random_bytes(rng, 8 * blocks());
        arctwo_ctx n;
        arctwo_set_key_ekb(&n, kl, key.data(), ekb);
        RC2_KEY ks;
        RC2_set_key(&ks, static_cast<int>(kl), key.data(), static_cast<int>(ekb));
        bytes want(msg.size()), got(msg.size());
        arctwo_encrypt(&n, msg.size(), want.data(), msg.data());
        for (size_t o = 0; o < msg.size(); o += 8) RC2_ecb_encrypt(msg.data() + o, got.data() + o, &ks, RC2_ENCRYPT);
        EXPECT_EQ(want, got) << kl << " bytes, " << ekb << " bits";
    }
}

TEST_F(LegacyCipherPeers, Rc4) {
    for (int r = 0; r < kRounds; ++r) {
        const size_t kl = ARCFOUR_MIN_KEY_SIZE + rng() % (ARCFOUR_MAX_KEY_SIZE - ARCFOUR_MIN_KEY_SIZE + 1);
        const bytes key = random_bytes(rng, kl), msg = random_bytes(rng, rng() % 2000);
        arcfour_ctx n;
        arcfour_set_key(&n, kl, key.data());
        RC4_KEY ks;
        RC4_set_key(&ks, static_cast<int>(kl), key.data());
        bytes want(msg.size()), got(msg.size());
        arcfour_crypt(&n, msg.size(), want.data(), msg.data());
        RC4_crypt(&ks, msg.size(), msg.data(), got.data());
        EXPECT_EQ(want, got);
    }
}

TEST_F(LegacyCipherPeers, IdeaAndSeed) {
    for (int r = 0; r < kRounds; ++r) {
        const bytes key = random_bytes(rng, 16), msg = random_bytes(rng, 16 * blocks()), iv = random_bytes(rng, 8);
        IDEA_KEY ek, dk;
        IDEA_set_encrypt_key(key.data(), &ek);
        IDEA_set_decrypt_key(&ek, &dk);
        bytes got(msg.size()), back(msg.size()), ivc = iv;
        for (size_t o = 0; o < msg.size(); o += 8) IDEA_ecb_encrypt(msg.data() + o, got.data() + o, &ek);
        EXPECT_EQ(gcry(GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, key, {}, msg), got);
        IDEA_cbc_encrypt(msg.data(), got.data(), static_cast<long>(msg.size()), &ek, ivc.data(), IDEA_ENCRYPT);
        EXPECT_EQ(gcry(GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CBC, key, iv, msg), got);
        ivc = iv;
        IDEA_cbc_encrypt(got.data(), back.data(), static_cast<long>(msg.size()), &dk, ivc.data(), IDEA_DECRYPT);
        EXPECT_EQ(msg, back);

        SEED_KEY sk;
        SEED_set_key(key.data(), &sk);
        for (size_t o = 0; o < msg.size(); o += 16) SEED_encrypt(msg.data() + o, got.data() + o, &sk);
        EXPECT_EQ(gcry(GCRY_CIPHER_SEED, GCRY_CIPHER_MODE_ECB, key, {}, msg), got);
    }
}

// crypt(3) with a traditional two-character salt from the 64-character
// alphabet.
TEST_F(LegacyCipherPeers, FcryptAgainstTheCLibrary) {
    static const char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const char *fixed[] = {"", "a", "password", "12345678", "123456789abc", "Dravik!", "\x7f\x01~"};
    crypt_data cd;
    for (int r = 0; r < 300; ++r) {
        std::string pw;
        if (r < static_cast<int>(std::size(fixed))) {
            pw = fixed[r];
        } else {
            const size_t n = rng() % 12;
            for (size_t i = 0; i < n; ++i) pw += static_cast<char>(1 + rng() % 127);
        }
        const char salt[3] = {kAlphabet[rng() % 64], kAlphabet[rng() % 64], 0};
        std::memset(&cd, 0, sizeof cd);
        const char *want = crypt_r(pw.c_str(), salt, &cd);
        ASSERT_NE(nullptr, want);
        char got[14];
        ASSERT_NE(nullptr, DES_fcrypt(pw.c_str(), salt, got));
        EXPECT_STREQ(want, got) << "salt " << salt;
    }
}

}  // namespace
