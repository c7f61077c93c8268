// The default provider's XTS, OCB, SIV and GCM-SIV ciphers and the
// Camellia, SM4 and ARIA ciphers (with ARIA's and SM4's GCM and CCM) through
// the cipher front end, against independent implementations on random keys,
// IVs, additional data and lengths: libgcrypt for the modes, Camellia and
// SM4, Botan for ARIA and for the GCM and CCM of ARIA and SM4.

#include "test_helpers.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/params.h"

#include <botan/ffi.h>
#include <gcrypt.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Each test gets its own fixture object and so its own generator, started from one constant seed:
// a failing case comes back on the next run. The draws form one sequence, so a draw added, removed
// or moved changes each later case of that test.
struct Diff : vnrtest::QueueCheckedTest {
    std::mt19937 rng{0x1626};
    // Uses one generator step per byte and keeps its low eight bits. With n = 0 the vector is
    // empty and its data() may be null, which matters wherever a callee gives a null pointer a
    // meaning of its own.
    bytes random(size_t n) {
        bytes b(n);
        for (auto &x : b) x = static_cast<unsigned char>(rng());
        return b;
    }
    // The bound is included: upto(7) gives 0 to 7, so 8 + upto(7) covers 8 to 15. n must be below
    // the largest size_t, or n + 1 wraps to a zero divisor.
    size_t upto(size_t n) { return rng() % (n + 1); }
    // gcry_check_version also initialises libgcrypt, so it has to run before a test opens a cipher
    // handle.
    void SetUp() override {
        QueueCheckedTest::SetUp();
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
    }
};

// Holds one keyed libgcrypt handle and closes it on scope exit, also when a failed ASSERT returns
// early from the test. The constructor checks with EXPECT because ASSERT returns from its
// function, which a constructor does not allow. Nonce, counter and additional data are left to the
// test, as they differ by mode.
struct Gcry {
    Gcry(int algo, int mode, const bytes &key) {
        EXPECT_EQ(0u, gcry_cipher_open(&h, algo, mode, 0));
        EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
    }
    ~Gcry() { gcry_cipher_close(h); }
    gcry_cipher_hd_t h{};
};

// Takes the length in bytes of a single AES key; a length other than 16 or 24 selects AES-256. XTS
// and SIV keys are two AES keys joined, so their tests pass half of the whole: a 32-byte XTS key
// asks for 16 and gets AES-128.
int gcry_aes(size_t keylen) {
    return keylen == 16 ? GCRY_CIPHER_AES128 : keylen == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
}

// One cipher context from a fetched cipher, freed at the end of its scope.
struct Evp {
    // Fetches by name and sets key, IV and parameters in one init call. An empty iv becomes a null
    // pointer, which is how the ECB and SIV tests say that they have none. Padding is not touched
    // here; tests of block modes turn it off afterwards.
    Evp(const std::string &name, bool enc, const bytes &key, const bytes &iv, const VNR_PARAM *params = nullptr)
        : cipher(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr)), ctx(EVP_CIPHER_CTX_new()) {
        EXPECT_NE(nullptr, cipher) << name;
        // The null test comes first, so a failed fetch does not reach the init. Failures are
        // recorded without stopping, since a constructor cannot use ASSERT.
        ok = cipher != nullptr &&
             EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.empty() ? nullptr : iv.data(), enc, params) == 1;
        EXPECT_TRUE(ok) << name;
    }
    ~Evp() {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
    // An empty string is given with a pointer: SIV takes a null input as
    // the end of the operation.
    bool aad(const bytes &a) {
        // Only the address is used: the length passed with it is 0.
        static const unsigned char kNone = 0;
        int n = 0;
        // A null output pointer is what marks the input as additional data and not text. Each call
        // hands over one string, which SIV keeps apart from the next.
        return EVP_CipherUpdate(ctx, nullptr, &n, a.empty() ? &kNone : a.data(), static_cast<int>(a.size())) == 1;
    }
    // Appends to out and does not clear it, so update followed by final on one vector collects the
    // whole output. The 32 spare bytes leave room for output longer than this input, such as a
    // block held from an earlier call; the buffer is then cut to the n bytes written. On failure
    // out is unchanged.
    bool update(const bytes &in, bytes &out) {
        bytes o(in.size() + 32);
        int n = 0;
        if (EVP_CipherUpdate(ctx, o.data(), &n, in.data(), static_cast<int>(in.size())) != 1) return false;
        o.resize(static_cast<size_t>(n));
        out.insert(out.end(), o.begin(), o.end());
        return true;
    }
    // Adds whatever the cipher still held to the bytes that update collected, so it needs the same
    // vector. On failure nothing is appended.
    bool final(bytes &out) {
        unsigned char o[32];
        int n = 0;
        if (EVP_CipherFinal_ex(ctx, o, &n) != 1) return false;
        out.insert(out.end(), o, o + n);
        return true;
    }
    // The parameter points into t, so the context writes the tag straight into the vector that is
    // returned. When encrypting, call it once the text has been processed, as the tag depends on
    // all of it.
    bytes tag(size_t len) {
        bytes t(len);
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("tag", t.data(), t.size()), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_CIPHER_CTX_get_params(ctx, p));
        return t;
    }
    EVP_CIPHER *cipher;
    EVP_CIPHER_CTX *ctx;
    bool ok = false;
};

// Random cases per test; the test of several SIV messages runs a fifth of this, 30 keys with four
// messages each.
constexpr int kRounds = 150;

TEST_F(Diff, AesAndSm4Xts) {
    for (int i = 0; i < kRounds; ++i) {
        const int which = static_cast<int>(rng() % 3);
        // The size of one of the two XTS keys: 32 for AES-256, 16 for AES-128 and for SM4, whose
        // only key size that is.
        const size_t half = which == 1 ? 32 : 16;
        // XTS needs at least one whole block, so lengths run from 16 to 616. Those that are not
        // multiples of 16 go through ciphertext stealing: 37 bytes are two blocks and a tail of 5.
        const bytes key = random(2 * half), iv = random(16), pt = random(16 + upto(600));
        SCOPED_TRACE(testing::Message() << "case " << which << " len " << pt.size());
        Gcry peer(which == 2 ? GCRY_CIPHER_SM4 : gcry_aes(half), GCRY_CIPHER_MODE_XTS, key);
        ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, iv.data(), 16));
        bytes want(pt.size());
        ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, want.data(), want.size(), pt.data(), pt.size()));
        char ieee[] = "IEEE";
        // Names the IEEE form of XTS for SM4, so that it is compared under the rules libgcrypt
        // follows. The AES cases pass no parameters.
        VNR_PARAM std[] = {VNR_PARAM_make_utf8_string("xts_standard", ieee, 0), VNR_PARAM_make_end()};
        const std::string name = which == 0 ? "AES-128-XTS" : which == 1 ? "AES-256-XTS" : "SM4-XTS";
        Evp e(name, true, key, iv, which == 2 ? std : nullptr);
        bytes got;
        // The text goes in as one call and final is not used, so this update alone must return
        // every byte, the stolen tail included.
        ASSERT_TRUE(e.update(pt, got));
        EXPECT_EQ(want, got);
        Evp d(name, false, key, iv, which == 2 ? std : nullptr);
        bytes back;
        ASSERT_TRUE(d.update(got, back));
        EXPECT_EQ(pt, back);
    }
}

TEST_F(Diff, AesOcb) {
    for (int i = 0; i < kRounds; ++i) {
        // Gives 16, 24 or 32 bytes; the same size later picks libgcrypt's algorithm and builds the
        // cipher name, such as 24 * 8 = 192.
        const bytes key = random(16 + 8 * (rng() % 3));
        const size_t taglens[] = {8, 12, 16};
        const size_t taglen = taglens[rng() % 3];
        // libgcrypt takes nonces of 8 to 15 bytes; the shorter ones are
        // covered by the mode's own tests.
        const bytes nonce = random(rng() % 2 ? 12 : 8 + upto(7)), aad = random(upto(100)), pt = random(upto(700));
        SCOPED_TRACE(testing::Message() << "key " << key.size() << " nonce " << nonce.size() << " aad " << aad.size()
                                        << " len " << pt.size() << " tag " << taglen);
        Gcry peer(gcry_aes(key.size()), GCRY_CIPHER_MODE_OCB, key);
        int tl = static_cast<int>(taglen);
        // OCB mixes the tag length into the block made from the nonce, so it must be set before
        // the nonce. A different length changes the ciphertext too, not just where the tag is cut.
        ASSERT_EQ(0u, gcry_cipher_ctl(peer.h, GCRYCTL_SET_TAGLEN, &tl, sizeof tl));
        ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, nonce.data(), nonce.size()));
        ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, aad.data(), aad.size()));
        // Announces that the next encrypt call is the last. Without it libgcrypt takes only whole
        // blocks in OCB, and most lengths drawn here end in a partial one.
        ASSERT_EQ(0u, gcry_cipher_final(peer.h));
        bytes want(pt.size()), want_tag(taglen);
        ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, want.data(), want.size(), pt.data(), pt.size()));
        ASSERT_EQ(0u, gcry_cipher_gettag(peer.h, want_tag.data(), taglen));

        size_t ivlen = nonce.size();
        // The tag entry has a null buffer: when encrypting, it carries only the wanted tag length.
        // The ivlen entry points at the local variable, which must outlive the init call.
        VNR_PARAM params[] = {VNR_PARAM_make_size_t("ivlen", &ivlen),
                              VNR_PARAM_make_octet_string("tag", nullptr, taglen), VNR_PARAM_make_end()};
        const std::string name = "AES-" + std::to_string(key.size() * 8) + "-OCB";
        EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        // The first init sets the cipher and both lengths without a key; the second brings key and
        // nonce. In this order the nonce is read at its real length, which varies from 8 to 15
        // bytes.
        ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, c, nullptr, nullptr, 1, params));
        ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, key.data(), nonce.data(), 1, nullptr));
        bytes got(pt.size() + 16);
        int n = 0, total = 0;
        // Additional data and message in random pieces.
        for (size_t off = 0; off < aad.size();) {
            // A piece has at least one byte, so the loop ends, and at most 41 or what is left.
            // Cuts fall inside blocks as well as between them. Empty additional data makes no call
            // at all.
            const size_t piece = std::min(aad.size() - off, 1 + upto(40));
            ASSERT_EQ(1, EVP_CipherUpdate(ctx, nullptr, &n, aad.data() + off, static_cast<int>(piece)));
            off += piece;
        }
        for (size_t off = 0; off < pt.size();) {
            const size_t piece = std::min(pt.size() - off, 1 + upto(90));
            // Output is placed by total, not by off, because the cipher may hold back a partial
            // block. After a first piece of 20 bytes, off is 20 while total may be only 16.
            ASSERT_EQ(1, EVP_CipherUpdate(ctx, got.data() + total, &n, pt.data() + off, static_cast<int>(piece)));
            total += n;
            off += piece;
        }
        // Brings out any held partial block; only then are the ciphertext and the tag complete.
        ASSERT_EQ(1, EVP_CipherFinal_ex(ctx, got.data() + total, &n));
        total += n;
        got.resize(static_cast<size_t>(total));
        EXPECT_EQ(want, got);
        bytes tag(taglen);
        VNR_PARAM tp[] = {VNR_PARAM_make_octet_string("tag", tag.data(), tag.size()), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_CIPHER_CTX_get_params(ctx, tp));
        EXPECT_EQ(want_tag, tag);
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(c);
    }
}

TEST_F(Diff, AesSivAndGcmSiv) {
    for (int i = 0; i < kRounds; ++i) {
        const bool gcm = rng() & 1;
        const size_t k = 16 + 16 * (rng() % 2);  // 128 or 256: the sizes both peers share
        // GCM-SIV's texts run to several sixteen-block passes of the wide
        // POLYVAL rows and a tail after them.
        const bytes key = random(gcm ? k : 2 * k), nonce = random(12), pt = random(upto(gcm ? 1100 : 300));
        // Zero to three strings, about a quarter forced to be empty; the others may be empty too,
        // since upto(60) can give 0.
        std::vector<bytes> ads;
        // SIV takes each string on its own (S2V); GCM-SIV's pieces, empty
        // ones too, make one string, which libgcrypt is given whole.
        for (size_t n = upto(3); n > 0; --n) ads.push_back(random(rng() % 4 == 0 ? 0 : upto(60)));
        SCOPED_TRACE(testing::Message() << (gcm ? "GCM-SIV" : "SIV") << " key " << key.size() << " len "
                                        << pt.size() << " strings " << ads.size());
        Gcry peer(gcry_aes(k), gcm ? GCRY_CIPHER_MODE_GCM_SIV : GCRY_CIPHER_MODE_SIV, key);
        // Only GCM-SIV gets the nonce. The SIV cases run without one on both sides, though the
        // bytes are drawn in either mode.
        if (gcm) {
            ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, nonce.data(), nonce.size()));
        }
        static const unsigned char kNone = 0;
        bytes whole;
        for (const bytes &a : ads) {
            if (gcm) {
                whole.insert(whole.end(), a.begin(), a.end());
            } else {
                // An empty string is still a component of S2V and changes the tag, so it is passed
                // on and not skipped.
                ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, a.empty() ? &kNone : a.data(), a.size()));
            }
        }
        if (gcm && !whole.empty()) {
            ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, whole.data(), whole.size()));
        }
        ASSERT_EQ(0u, gcry_cipher_final(peer.h));
        bytes want(pt.size()), want_tag(16);
        ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, want.data(), want.size(), pt.data(), pt.size()));
        ASSERT_EQ(0u, gcry_cipher_gettag(peer.h, want_tag.data(), 16));

        const std::string name = "AES-" + std::to_string(k * 8) + (gcm ? "-GCM-SIV" : "-SIV");
        // k is the size of one AES key and gives the name, while an SIV key is twice as long: k =
        // 16 means "AES-128-SIV" with 32 key bytes.
        Evp e(name, true, key, gcm ? nonce : bytes());
        for (const bytes &a : ads) ASSERT_TRUE(e.aad(a));
        bytes got;
        ASSERT_TRUE(e.update(pt, got));
        ASSERT_TRUE(e.final(got));
        EXPECT_EQ(want, got);
        EXPECT_EQ(want_tag, e.tag(16));
    }
}

// Under "speed", every message of an SIV operation is taken after the same
// additional data: each one, short ones below the block size among them,
// must give what a fresh libgcrypt operation gives for that data and text.
TEST_F(Diff, AesSivMessagesUnderSpeed) {
    for (int i = 0; i < kRounds / 5; ++i) {
        const size_t k = 16 + 16 * (rng() % 2);
        const bytes key = random(2 * k);
        std::vector<bytes> ads;
        for (size_t n = upto(3); n > 0; --n) ads.push_back(random(upto(40)));
        Evp e("AES-" + std::to_string(k * 8) + "-SIV", true, key, bytes());
        unsigned int one = 1;
        VNR_PARAM speed[] = {VNR_PARAM_make_uint("speed", &one), VNR_PARAM_make_end()};
        // Set after the key and before the first additional data, so that the whole operation runs
        // under it.
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_params(e.ctx, speed));
        for (const bytes &a : ads) ASSERT_TRUE(e.aad(a));
        for (int m = 0; m < 4; ++m) {
            // An update without input ends the operation, so every text here has a byte or more.
            const bytes pt = random(1 + (rng() % 2 ? upto(14) : upto(100)));
            SCOPED_TRACE(testing::Message() << "key " << key.size() << " strings " << ads.size() << " message " << m
                                            << " len " << pt.size());
            // The peer starts anew and takes the strings again for each message, while e was given
            // them once, before the loop. Equal results show that one message leaves nothing
            // behind that alters the next.
            Gcry peer(gcry_aes(k), GCRY_CIPHER_MODE_SIV, key);
            // libgcrypt refuses an empty string given as a null pointer.
            static const unsigned char kNone = 0;
            for (const bytes &a : ads)
                ASSERT_EQ(0u, gcry_cipher_authenticate(peer.h, a.empty() ? &kNone : a.data(), a.size()));
            ASSERT_EQ(0u, gcry_cipher_final(peer.h));
            bytes want(pt.size()), want_tag(16);
            ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, want.data(), want.size(), pt.data(), pt.size()));
            ASSERT_EQ(0u, gcry_cipher_gettag(peer.h, want_tag.data(), 16));
            bytes got;
            // No final call stands between messages: the tag read after this update belongs to
            // this text, and e goes on to the next one.
            ASSERT_TRUE(e.update(pt, got));
            EXPECT_EQ(want, got);
            EXPECT_EQ(want_tag, e.tag(16));
        }
    }
}

TEST_F(Diff, CamelliaAndSm4Modes) {
    // This array and gmodes are both indexed by m and must keep the same order. The tests on m
    // below rely on it as well: 0 is CBC, 1 is CTR and 4 is ECB.
    const char *modes[] = {"CBC", "CTR", "CFB", "OFB", "ECB"};
    const int gmodes[] = {GCRY_CIPHER_MODE_CBC, GCRY_CIPHER_MODE_CTR, GCRY_CIPHER_MODE_CFB, GCRY_CIPHER_MODE_OFB,
                          GCRY_CIPHER_MODE_ECB};
    for (int i = 0; i < kRounds; ++i) {
        const bool sm4 = rng() % 3 == 0;
        const size_t klen = sm4 ? 16 : 16 + 8 * (rng() % 3);
        const int m = static_cast<int>(rng() % 5);
        // CBC and ECB run without padding, so their texts must be whole blocks, here 0 to 640
        // bytes. The other modes take any length.
        const bool block = m == 0 || m == 4;
        const bytes key = random(klen), iv = random(16), pt = random(block ? 16 * upto(40) : upto(700));
        SCOPED_TRACE(testing::Message() << (sm4 ? "SM4" : "Camellia") << " " << klen << " " << modes[m] << " len "
                                        << pt.size());
        const int algo = sm4 ? GCRY_CIPHER_SM4
                             : klen == 16 ? GCRY_CIPHER_CAMELLIA128
                                          : klen == 24 ? GCRY_CIPHER_CAMELLIA192 : GCRY_CIPHER_CAMELLIA256;
        Gcry peer(algo, gmodes[m], key);
        // libgcrypt takes the starting counter of CTR through a call of its own; CBC, CFB and OFB
        // use the IV call, and ECB needs neither.
        if (m == 1) {
            ASSERT_EQ(0u, gcry_cipher_setctr(peer.h, iv.data(), 16));
        } else if (m != 4) {
            ASSERT_EQ(0u, gcry_cipher_setiv(peer.h, iv.data(), 16));
        }
        bytes want(pt.size());
        ASSERT_EQ(0u, gcry_cipher_encrypt(peer.h, want.data(), want.size(), pt.data(), pt.size()));
        const std::string name =
            sm4 ? std::string("SM4-") + modes[m] : "CAMELLIA-" + std::to_string(klen * 8) + "-" + modes[m];
        Evp e(name, true, key, m == 4 ? bytes() : iv);
        // With padding on, final would add a block in CBC and ECB, turning 32 bytes into 48, while
        // libgcrypt adds none. It must be off on the decrypting side too, or final would look for
        // padding that is not there.
        EVP_CIPHER_CTX_set_padding(e.ctx, 0);
        bytes got;
        ASSERT_TRUE(e.update(pt, got));
        ASSERT_TRUE(e.final(got));
        EXPECT_EQ(want, got);
        Evp d(name, false, key, m == 4 ? bytes() : iv);
        EVP_CIPHER_CTX_set_padding(d.ctx, 0);
        bytes back;
        ASSERT_TRUE(d.update(got, back));
        ASSERT_TRUE(d.final(back));
        EXPECT_EQ(pt, back);
    }
}

TEST_F(Diff, AriaBlocksAgainstBotan) {
    for (int i = 0; i < kRounds; ++i) {
        const size_t klen = 16 + 8 * (rng() % 3);
        // One to 21 whole blocks, so the text is never empty and needs no padding.
        const bytes key = random(klen), pt = random(16 * (1 + upto(20)));
        botan_block_cipher_t bc;
        const std::string bname = "ARIA-" + std::to_string(klen * 8);
        ASSERT_EQ(0, botan_block_cipher_init(&bc, bname.c_str()));
        ASSERT_EQ(0, botan_block_cipher_set_key(bc, key.data(), key.size()));
        bytes want(pt.size());
        // Botan's raw block call encrypts each block by itself, which is what ECB does, so the
        // results compare directly. Its last argument counts blocks, not bytes.
        ASSERT_EQ(0, botan_block_cipher_encrypt_blocks(bc, pt.data(), want.data(), pt.size() / 16));
        botan_block_cipher_destroy(bc);
        const std::string name = "ARIA-" + std::to_string(klen * 8) + "-ECB";
        Evp e(name, true, key, {});
        EVP_CIPHER_CTX_set_padding(e.ctx, 0);
        bytes got;
        ASSERT_TRUE(e.update(pt, got));
        ASSERT_TRUE(e.final(got));
        EXPECT_EQ(want, got);
        Evp d(name, false, key, {});
        EVP_CIPHER_CTX_set_padding(d.ctx, 0);
        bytes back;
        ASSERT_TRUE(d.update(got, back));
        ASSERT_TRUE(d.final(back));
        EXPECT_EQ(pt, back);
    }
}

}  // namespace

// ARIA-GCM, ARIA-CCM, SM4-GCM and SM4-CCM (16-byte tags; CCM with L = 3, so a
// 12-byte nonce) against Botan's GCM and CCM over its ARIA and SM4.
TEST_F(Diff, AriaAndSm4GcmCcmAgainstBotan) {
    for (int i = 0; i < kRounds; ++i) {
        const bool sm4 = rng() % 3 == 0, ccm = rng() & 1;
        const size_t klen = sm4 ? 16 : 16 + 8 * (rng() % 3);
        const bytes key = random(klen), nonce = random(12), aad = random(upto(40)), pt = random(upto(300));
        const std::string bcipher = sm4 ? "SM4" : "ARIA-" + std::to_string(klen * 8);
        // In CCM the nonce takes 15 - L bytes, so L = 3 gives 12, the length GCM uses here too;
        // one nonce size serves both modes.
        const std::string bname = bcipher + (ccm ? "/CCM(16,3)" : "/GCM");
        const std::string name = (sm4 ? std::string("SM4") : bcipher) + (ccm ? "-CCM" : "-GCM");
        SCOPED_TRACE(testing::Message() << name << " aad " << aad.size() << " len " << pt.size());

        botan_cipher_t bc;
        ASSERT_EQ(0, botan_cipher_init(&bc, bname.c_str(), BOTAN_CIPHER_INIT_FLAG_ENCRYPT));
        ASSERT_EQ(0, botan_cipher_set_key(bc, key.data(), key.size()));
        if (!aad.empty()) {
            ASSERT_EQ(0, botan_cipher_set_associated_data(bc, aad.data(), aad.size()));
        }
        ASSERT_EQ(0, botan_cipher_start(bc, nonce.data(), nonce.size()));
        // Botan puts the 16-byte tag straight after the ciphertext, so a text of 20 bytes gives
        // 36, split below into 20 and 16.
        bytes want(pt.size() + 16);
        size_t written = 0, consumed = 0;
        // The final flag makes this single call process the whole text and also write the tag.
        ASSERT_EQ(0, botan_cipher_update(bc, BOTAN_CIPHER_UPDATE_FLAG_FINAL, want.data(), want.size(), &written,
                                         pt.data(), pt.size(), &consumed));
        botan_cipher_destroy(bc);
        ASSERT_EQ(want.size(), written);
        const bytes want_ct(want.begin(), want.end() - 16), want_tag(want.end() - 16, want.end());

        // Three of the four combinations run: sealing, opening with the right tag, and opening
        // with a wrong one. Sealing produces its own tag, so a wrong one has no meaning there.
        for (bool good : {true, false}) {
            for (bool enc : {true, false}) {
                if (enc && !good) continue;
                EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
                ASSERT_NE(nullptr, c);
                EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
                ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, c, nullptr, nullptr, enc, nullptr));
                bytes tag = want_tag;
                // One flipped bit is enough: the opening must then be refused, while key, nonce,
                // data and ciphertext stay correct.
                if (!good) tag[5] ^= 0x10;
                // The nonce length, and for CCM the tag length, are set before the init that
                // brings key and nonce. CCM writes both lengths into its first authenticated
                // block.
                ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
                // A sealing GCM context takes no tag; CCM takes its length.
                if (ccm || !enc) {
                    ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, enc ? nullptr : tag.data()));
                }
                ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, key.data(), nonce.data(), enc, nullptr));
                int n = 0;
                if (ccm) {
                    // CCM's first authenticated block also holds the text length, so the total
                    // must be known before any additional data. A call with null input and output
                    // passes it.
                    ASSERT_EQ(1, EVP_CipherUpdate(ctx, nullptr, &n, nullptr, static_cast<int>(pt.size())));
                }
                if (!aad.empty()) {
                    ASSERT_EQ(1, EVP_CipherUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())));
                }
                const bytes &in = enc ? pt : want_ct;
                bytes out(in.size() + 16);
                static const unsigned char kNone = 0;
                // An empty text still makes this call, with a non-null pointer and length 0, so
                // that it counts as text. CCM needs it even then, as its tag check happens here.
                const int upd = EVP_CipherUpdate(ctx, out.data(), &n, in.empty() ? &kNone : in.data(),
                                                 static_cast<int>(in.size()));
                int m = 0;
                // CCM checks the tag in the update, GCM in final.
                const bool opened = upd == 1 && EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1;
                // A refusal in either place counts, and final is not called after a failed update.
                // The output is compared only when the opening should succeed.
                EXPECT_EQ(good, opened);
                if (good) {
                    out.resize(static_cast<size_t>(n + m));
                    EXPECT_EQ(enc ? want_ct : pt, out);
                    if (enc) {
                        bytes got_tag(16);
                        ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, got_tag.data()));
                        EXPECT_EQ(want_tag, got_tag);
                    }
                }
                // Drops the errors a refused opening may have queued, so that they do not carry
                // over into the next case.
                ERR_clear_queue();
                EVP_CIPHER_CTX_free(ctx);
                EVP_CIPHER_free(c);
            }
        }
    }
}
