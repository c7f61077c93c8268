// The hash and MAC cores against independent implementations (libgcrypt,
// nettle, libsodium, Botan) on random messages of 0 to 10,000 bytes, fed to
// our side in random pieces.  Built on the x86-64 leg, where the peers are
// installed.

#include "core_digest.h"
#include "impl_rows.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/init.h"
#include "dravik/md2.h"
#include "internal/blake2.h"
#include "internal/md5.h"
#include "internal/poly1305.h"
#include "internal/ripemd.h"
#include "internal/sha.h"
#include "internal/sha3.h"
#include "internal/siphash.h"
#include "internal/sm3.h"
#include "internal/whirlpool.h"

#include <botan/hash.h>
#include <botan/mac.h>
#include <gcrypt.h>
#include <nettle/md2.h>
#include <sodium.h>

#include <cstring>
#include <random>
#include <string>

using namespace vnrtest;

namespace {

// Random messages per comparison. Tests that walk the table rows repeat the full number for every
// row, so raising it multiplies their run time.
constexpr int kRounds = 60;
constexpr size_t kMaxLen = 10000;

// Holds the random source and the compare loop that the tests share. A test supplies two
// functions: ours takes the message as a list of pieces, the peer's takes it whole, so an error in
// carrying partial blocks between updates shows as a difference.
class HashPeersTest : public UnitTest {
protected:
    static void SetUpTestSuite() {
        // libgcrypt wants the version check before any other call, as that call sets the library
        // up; the control after it declares the set-up finished.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        // sodium_init gives 1 when the library is already initialised, so just a negative result
        // is a failure.
        ASSERT_GE(sodium_init(), 0);
    }

    byte_vec random_bytes(size_t n) {
        byte_vec v(n);
        for (auto &b : v) b = static_cast<uint8_t>(rng_());
        return v;
    }
    // The bound is included: random_len(200) gives 0 to 200.
    size_t random_len(size_t max = kMaxLen) { return rng_() % (max + 1); }
    // The message cut into random pieces (some empty, some long).
    piece_list random_pieces(const byte_vec &msg) {
        piece_list out;
        size_t at = 0;
        while (at < msg.size()) {
            // Pieces are 0 to 299 bytes, cut to what is left. A zero adds an empty piece without
            // moving on, so 500 bytes may become 299, 0 and 201. An empty message gives no pieces,
            // and our side then goes from its init to its final with no update.
            const size_t n = std::min(msg.size() - at, static_cast<size_t>(rng_() % 300));
            out.emplace_back(msg.data() + at, n);
            at += n;
        }
        return out;
    }

    // Our digest and the peer's on random messages.
    template <class Ours, class Theirs>
    void compare(const char *name, Ours &&ours, Theirs &&theirs) {
        SCOPED_TRACE(name);
        for (int i = 0; i < kRounds; ++i) {
            const byte_vec msg = random_bytes(random_len());
            // The length is printed because it is often the clue, for example a size next to a
            // block boundary. A failure ends this loop only; the calling test goes on with its
            // next algorithm.
            ASSERT_EQ(theirs(msg), ours(random_pieces(msg))) << msg.size() << " bytes";
        }
    }

    // The seed is fixed and gtest builds a new fixture for every test, so each test sees the same
    // sequence on every run and a failure can be repeated. Adding a draw in the middle of a test
    // changes all the messages after it.
    std::mt19937 rng_{0x5eed1234};
};

// One call for both kinds of digest: with xof_len 0 the length comes from the algorithm, and any
// other value asks for that many bytes of an extendable output.
byte_vec gcrypt_md(int algo, const byte_vec &msg, size_t xof_len = 0, const byte_vec &key = {}) {
    gcry_md_hd_t h;
    EXPECT_EQ(0u, gcry_md_open(&h, algo, 0));
    if (!key.empty()) {
        EXPECT_EQ(0u, gcry_md_setkey(h, key.data(), key.size()));
    }
    gcry_md_write(h, msg.data(), msg.size());
    byte_vec out;
    if (xof_len != 0) {
        out.resize(xof_len);
        EXPECT_EQ(0u, gcry_md_extract(h, algo, out.data(), out.size()));
    } else {
        // The pointer refers to memory inside the handle, so the bytes are copied out before the
        // handle is closed.
        const unsigned char *p = gcry_md_read(h, algo);
        out.assign(p, p + gcry_md_get_algo_dlen(algo));
    }
    gcry_md_close(h);
    return out;
}

byte_vec botan_hash(const std::string &name, const byte_vec &msg) {
    // A name that Botan does not know throws here, which fails the test instead of giving a null
    // object.
    auto h = Botan::HashFunction::create_or_throw(name);
    h->update(msg.data(), msg.size());
    const auto out = h->final();
    return byte_vec(out.begin(), out.end());
}

// Runs our Keccak core for three families that differ in the padding byte: 0x06 for SHA-3, 0x1f
// for SHAKE and 0x01 for the original Keccak. bits and out_len are separate because the output
// length of a SHAKE does not follow from its strength.
byte_vec sponge(unsigned char pad, size_t bits, size_t out_len, const piece_list &pieces, bool squeeze) {
    KECCAK1600_CTX c;
    vnr_keccak_init(&c, pad, bits, out_len * 8);
    for (auto p : pieces) vnr_sha3_update(&c, p.data(), p.size());
    byte_vec out(out_len);
    // SHAKE output is read through the squeeze function and the fixed digests through the final
    // one, so both ways out of the sponge are covered.
    if (squeeze)
        vnr_sha3_squeeze(&c, out.data(), out.size());
    else
        vnr_sha3_final(&c, out.data(), out.size());
    return out;
}

TEST_F(HashPeersTest, FixedOutputDigestsAgainstLibgcrypt) {
    // The base step reads the capability words: ours runs the code paths
    // they select.
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    // The row calls at the end of this test take entries 0, 2 and 4 by position, so an entry added
    // or moved near the top must be matched there.
    const struct {
        const char *name;
        digest_fn ours;
        int algo;
    } cases[] = {
        {"SHA-1", core_digest<SHA_CTX>{SHA1_Init, SHA1_Update, SHA1_Final, 20}, GCRY_MD_SHA1},
        {"SHA-224", core_digest<SHA256_CTX>{SHA224_Init, SHA224_Update, SHA224_Final, 28}, GCRY_MD_SHA224},
        {"SHA-256", core_digest<SHA256_CTX>{SHA256_Init, SHA256_Update, SHA256_Final, 32}, GCRY_MD_SHA256},
        {"SHA-384", core_digest<SHA512_CTX>{SHA384_Init, SHA384_Update, SHA384_Final, 48}, GCRY_MD_SHA384},
        {"SHA-512", core_digest<SHA512_CTX>{SHA512_Init, SHA512_Update, SHA512_Final, 64}, GCRY_MD_SHA512},
        {"SHA-512/224", core_digest<SHA512_CTX>{vnr_sha512_224_init, SHA512_Update, SHA512_Final, 28},
         GCRY_MD_SHA512_224},
        {"SHA-512/256", core_digest<SHA512_CTX>{vnr_sha512_256_init, SHA512_Update, SHA512_Final, 32},
         GCRY_MD_SHA512_256},
        {"MD4", core_digest<MD4_CTX>{MD4_Init, MD4_Update, MD4_Final, 16}, GCRY_MD_MD4},
        {"MD5", core_digest<MD5_CTX>{MD5_Init, MD5_Update, MD5_Final, 16}, GCRY_MD_MD5},
        {"RIPEMD-160", core_digest<RIPEMD160_CTX>{RIPEMD160_Init, RIPEMD160_Update, RIPEMD160_Final, 20},
         GCRY_MD_RMD160},
        {"SM3", core_digest<SM3_CTX>{vnr_sm3_init, vnr_sm3_update, vnr_sm3_final, 32}, GCRY_MD_SM3},
        {"Whirlpool", core_digest<WHIRLPOOL_CTX>{WHIRLPOOL_Init, WHIRLPOOL_Update, WHIRLPOOL_Final, 64},
         GCRY_MD_WHIRLPOOL},
        {"SHA3-224", [](const piece_list &p) { return sponge(0x06, 224, 28, p, false); }, GCRY_MD_SHA3_224},
        {"SHA3-256", [](const piece_list &p) { return sponge(0x06, 256, 32, p, false); }, GCRY_MD_SHA3_256},
        {"SHA3-384", [](const piece_list &p) { return sponge(0x06, 384, 48, p, false); }, GCRY_MD_SHA3_384},
        {"SHA3-512", [](const piece_list &p) { return sponge(0x06, 512, 64, p, false); }, GCRY_MD_SHA3_512},
    };
    for (const auto &c : cases) compare(c.name, c.ours, [&](const byte_vec &m) { return gcrypt_md(c.algo, m); });
    // SHA3-256 under every Keccak row.
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("keccak", kKeccakPaths)) {
        SCOPED_TRACE(row.name);
        // Switching off the capabilities in the mask makes the core fall to the path of this row;
        // the digest must not change with it.
        vnr_cpu_caps_switch_off(row.mask);
        compare("SHA3-256", [](const piece_list &p) { return sponge(0x06, 256, 32, p, false); },
                [](const byte_vec &m) { return gcrypt_md(GCRY_MD_SHA3_256, m); });
    }
    // SHA-1, SHA-256 and SHA-512 under every block-function row.
    const auto every_row = [&](const char *table, const auto &paths, const char *name, const digest_fn &ours,
                               int algo) {
        for (const vnrtest::reached_row &row : vnrtest::reached_rows(table, paths)) {
            SCOPED_TRACE(row.name);
            // The mask has to be set before the comparison, as it decides which block function the
            // hash runs.
            vnr_cpu_caps_switch_off(row.mask);
            compare(name, ours, [&](const byte_vec &m) { return gcrypt_md(algo, m); });
        }
    };
    every_row("sha-1", kSha1Paths, "SHA-1", cases[0].ours, GCRY_MD_SHA1);
    every_row("sha-256", kSha256Paths, "SHA-256", cases[2].ours, GCRY_MD_SHA256);
    every_row("sha-512", kSha512Paths, "SHA-512", cases[4].ours, GCRY_MD_SHA512);
    // The capability words are shared by the process. Without this reset, later tests would stay
    // on the path of the last row.
    vnr_cpu_caps_switch_off(0);
}

TEST_F(HashPeersTest, ShakeAgainstLibgcrypt) {
    for (size_t bits : {128u, 256u}) {
        SCOPED_TRACE(bits);
        for (int i = 0; i < kRounds; ++i) {
            const byte_vec msg = random_bytes(random_len());
            // 1 to 601 bytes, which crosses the 168-byte block of SHAKE128 and the 136-byte block
            // of SHAKE256 several times. Zero is left out because gcrypt_md reads it as a
            // fixed-size digest.
            const size_t out_len = 1 + random_len(600);
            ASSERT_EQ(gcrypt_md(bits == 128 ? GCRY_MD_SHAKE128 : GCRY_MD_SHAKE256, msg, out_len),
                      sponge(0x1f, bits, out_len, random_pieces(msg), true));
        }
    }
}

// The provider digests through the front end on one context reused from
// message to message (each init a restart in place), the message in random
// pieces: the provider's buffering, the restart and the final with the size
// the context keeps.
TEST_F(HashPeersTest, ProviderDigestsOnAReusedContextAgainstLibgcrypt) {
    const struct {
        const char *name;
        int algo;
        size_t xof_len;  // 0: a fixed-size digest
    } cases[] = {
        {"SHA2-256", GCRY_MD_SHA256, 0},   {"SHA2-512", GCRY_MD_SHA512, 0},   {"SHA3-256", GCRY_MD_SHA3_256, 0},
        {"SHA3-512", GCRY_MD_SHA3_512, 0}, {"SHAKE-128", GCRY_MD_SHAKE128, 40}, {"BLAKE2B-512", GCRY_MD_BLAKE2B_512, 0},
    };
    // A single context serves all the algorithms too, so the first init of each one replaces a
    // different digest on a used context.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ASSERT_NE(nullptr, ctx);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EVP_MD *md = EVP_MD_fetch(nullptr, c.name, nullptr);
        ASSERT_NE(nullptr, md);
        for (int i = 0; i < kRounds; ++i) {
            // Short messages most of the time: the rows a record layer runs.
            const byte_vec msg = random_bytes(i % 3 == 0 ? random_len() : random_len(200));
            // There is no reset or new context between messages, so state left by the previous
            // final would show in the next digest.
            ASSERT_EQ(1, EVP_DigestInit_ex2(ctx, md, nullptr));
            for (auto p : random_pieces(msg)) ASSERT_EQ(1, EVP_DigestUpdate(ctx, p.data(), p.size()));
            // Fixed digests get exactly the size the fetched algorithm reports, which the length
            // written by the final must then confirm.
            byte_vec out(c.xof_len != 0 ? c.xof_len : static_cast<size_t>(EVP_MD_get_size(md)));
            if (c.xof_len != 0) {
                ASSERT_EQ(1, EVP_DigestFinalXOF(ctx, out.data(), out.size()));
            } else {
                unsigned int len = 0;
                ASSERT_EQ(1, EVP_DigestFinal_ex(ctx, out.data(), &len));
                ASSERT_EQ(out.size(), len);
            }
            ASSERT_EQ(gcrypt_md(c.algo, msg, c.xof_len), out) << msg.size() << " bytes";
        }
        EVP_MD_free(md);
    }
    EVP_MD_CTX_free(ctx);
}

TEST_F(HashPeersTest, KeccakAgainstBotan) {
    // These use the padding of the original Keccak, so their digests differ from SHA-3 at the same
    // sizes and need a peer that still offers them.
    for (size_t bits : {224u, 256u, 384u, 512u}) {
        const std::string name = "Keccak-1600(" + std::to_string(bits) + ")";
        compare(
            name.c_str(), [&](const piece_list &p) { return sponge(0x01, bits, bits / 8, p, false); },
            [&](const byte_vec &m) { return botan_hash(name, m); });
    }
}

TEST_F(HashPeersTest, Md2AgainstNettle) {
    compare("MD2", core_digest<MD2_CTX, unsigned char>{MD2_Init, MD2_Update, MD2_Final, 16}, [](const byte_vec &m) {
        md2_ctx c;
        md2_init(&c);
        // Nettle takes the length before the data, the reverse of our update functions.
        md2_update(&c, m.size(), m.data());
        byte_vec out(16);
        md2_digest(&c, out.size(), out.data());
        return out;
    });
}

// Returns a function that can be run on many messages. It captures by value because the arguments
// are often temporaries, as in the call with three empty lists, and references to them would be
// dead by the time it runs.
digest_fn blake2b_ours(size_t out_len, const byte_vec &key, const byte_vec &salt, const byte_vec &personal) {
    return [=](const piece_list &pieces) {
        BLAKE2B_PARAM P;
        vnr_blake2b_param_init(&P);
        vnr_blake2b_param_set_digest_length(&P, static_cast<uint8_t>(out_len));
        // The key length goes into the parameter block, which is itself hashed into the starting
        // state, so it must be set before the init.
        vnr_blake2b_param_set_key_length(&P, static_cast<uint8_t>(key.size()));
        vnr_blake2b_param_set_salt(&P, salt.data(), salt.size());
        vnr_blake2b_param_set_personal(&P, personal.data(), personal.size());
        BLAKE2B_CTX c;
        // An unkeyed hash must take the plain init: BLAKE2 treats a key as an extra first block,
        // which would change the digest.
        if (key.empty())
            vnr_blake2b_init(&c, &P);
        else
            vnr_blake2b_init_key(&c, &P, key.data());
        for (auto p : pieces) vnr_blake2b_update(&c, p.data(), p.size());
        byte_vec out(out_len);
        vnr_blake2b_final(out.data(), &c);
        return out;
    };
}

TEST_F(HashPeersTest, Blake2AgainstLibgcryptAndLibsodium) {
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("blake2b", kBlake2bPaths)) {
        SCOPED_TRACE(row.name);
        vnr_cpu_caps_switch_off(row.mask);
        compare("BLAKE2b-512", blake2b_ours(64, {}, {}, {}),
                [](const byte_vec &m) { return gcrypt_md(GCRY_MD_BLAKE2B_512, m); });
    }
    // Back to the full capabilities before the comparisons below, which are not tied to a row.
    vnr_cpu_caps_switch_off(0);
    compare(
        "BLAKE2s-256",
        [](const piece_list &pieces) {
            BLAKE2S_PARAM P;
            vnr_blake2s_param_init(&P);
            BLAKE2S_CTX c;
            vnr_blake2s_init(&c, &P);
            for (auto p : pieces) vnr_blake2s_update(&c, p.data(), p.size());
            byte_vec out(32);
            vnr_blake2s_final(out.data(), &c);
            return out;
        },
        [](const byte_vec &m) { return gcrypt_md(GCRY_MD_BLAKE2S_256, m); });
    // Keyed, with salt, personalisation and output lengths that are not
    // whole words (libsodium takes 16 to 64 bytes of output).
    for (int i = 0; i < kRounds; ++i) {
        // 16 + 0 to 48, so 16 to 64 bytes; a length such as 21 ends in the middle of a 64-bit
        // word.
        const size_t out_len = 16 + rng_() % 49;
        // Keys run from 0 to 64 bytes, which takes in both the unkeyed form and the longest key
        // BLAKE2b allows.
        const byte_vec key = random_bytes(rng_() % 65), salt = random_bytes(16), personal = random_bytes(16);
        const byte_vec msg = random_bytes(random_len());
        byte_vec theirs(out_len);
        // An empty key is passed as null with length 0, libsodium's form for no key, to match the
        // plain init on our side.
        ASSERT_EQ(0, crypto_generichash_blake2b_salt_personal(theirs.data(), out_len, msg.data(), msg.size(),
                                                              key.empty() ? nullptr : key.data(), key.size(),
                                                              salt.data(), personal.data()));
        ASSERT_EQ(theirs, blake2b_ours(out_len, key, salt, personal)(random_pieces(msg)))
            << out_len << "-byte output, " << key.size() << "-byte key, " << msg.size() << " bytes";
    }
}

TEST_F(HashPeersTest, Poly1305EveryRoutineSetAgainstLibgcrypt) {
    ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    ASSERT_NE(0u, vnr_cpu_features() & VNR_CAP_PPC_FPU);
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("poly1305", kPoly1305Sets)) {
        SCOPED_TRACE(row.name);
        vnr_cpu_caps_switch_off(row.mask);
        for (int i = 0; i < kRounds; ++i) {
            // A new key for every message. Its 32 bytes are the two 16-byte halves of a Poly1305
            // key, the multiplier and the number added at the end.
            const byte_vec key = random_bytes(32), msg = random_bytes(random_len());
            gcry_mac_hd_t h;
            ASSERT_EQ(0u, gcry_mac_open(&h, GCRY_MAC_POLY1305, 0, nullptr));
            ASSERT_EQ(0u, gcry_mac_setkey(h, key.data(), key.size()));
            gcry_mac_write(h, msg.data(), msg.size());
            byte_vec theirs(16);
            // Goes in as the size of the buffer and comes back as the number of bytes written.
            size_t n = theirs.size();
            gcry_mac_read(h, theirs.data(), &n);
            gcry_mac_close(h);
            POLY1305_CTX c;
            Poly1305_Init(&c, key.data());
            for (auto p : random_pieces(msg)) Poly1305_Update(&c, p.data(), p.size());
            byte_vec ours(16);
            Poly1305_Final(&c, ours.data());
            ASSERT_EQ(theirs, ours) << msg.size() << " bytes";
        }
    }
}

// Passing 0 for c and d selects the default rounds, which the comparison with libsodium's
// SipHash-2-4 shows to be 2 and 4.
byte_vec siphash_ours(const byte_vec &key, size_t size, int c, int d, const piece_list &pieces) {
    SIPHASH_CTX ctx{};
    // The size comes before the init because the 16-byte form of SipHash starts from a different
    // state than the 8-byte one. The context is zeroed above, as this call runs on it first.
    SipHash_set_hash_size(&ctx, size);
    SipHash_Init(&ctx, key.data(), c, d);
    for (auto p : pieces) SipHash_Update(&ctx, p.data(), p.size());
    byte_vec out(size);
    EXPECT_EQ(1, SipHash_Final(&ctx, out.data(), size));
    return out;
}

TEST_F(HashPeersTest, SipHashAgainstLibsodiumAndBotan) {
    for (int i = 0; i < kRounds; ++i) {
        const byte_vec key = random_bytes(16), msg = random_bytes(random_len());
        byte_vec t8(8), t16(16);
        crypto_shorthash_siphash24(t8.data(), msg.data(), msg.size(), key.data());
        // The 16-byte tag is not an extension of the 8-byte one, so each length has its own
        // reference value.
        crypto_shorthash_siphashx24(t16.data(), msg.data(), msg.size(), key.data());
        ASSERT_EQ(t8, siphash_ours(key, 8, 0, 0, random_pieces(msg))) << msg.size();
        ASSERT_EQ(t16, siphash_ours(key, 16, 0, 0, random_pieces(msg))) << msg.size();
        // SipHash-1-3, 8-byte output.
        auto mac = Botan::MessageAuthenticationCode::create_or_throw("SipHash(1,3)");
        mac->set_key(key.data(), key.size());
        mac->update(msg.data(), msg.size());
        const auto t13 = mac->final();
        // The rounds are given explicitly here, so a core that ignored c and d and ran its
        // defaults would pass the two checks above and fail this one.
        ASSERT_EQ(byte_vec(t13.begin(), t13.end()), siphash_ours(key, 8, 1, 3, random_pieces(msg))) << msg.size();
    }
}

}  // namespace
