// CBC with ciphertext stealing: the swapping layout (CS3) against RFC 3962
// Appendix B, the NIST layout (CS1) by its relation to it, and both
// layouts' four forms against each other.

#include "../aes/aes_paths.h"
#include "vectors.h"

#include "dravik/aes.h"
#include "dravik/modes.h"
#include "stack_scan.h"

#include <cstring>

namespace {

using namespace vnrtest::aes;
namespace vec = vnrtest::vectors;

// RFC 3962 Appendix B: AES-128 with the key "chicken teriyaki" and a zero
// IV, as Botan's CBC/CTS group carries them (CS3).
const bytes kKey = hex("636869636b656e207465726979616b69");

std::vector<vec::botan_record> rfc3962() {
    const std::vector<std::string> run = {"AES-128/CBC/CTS"};
    vec::botan_use use{.keys = {{"Key"}, {"Nonce"}, {"In"}, {"Out"}}, .groups = run,
                       .skip_groups = all_but(kCbcVecGroups, run)};
    return vec::read_botan("botan/modes/cbc.vec", use);
}

struct CtsTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(0, AES_set_encrypt_key(kKey.data(), 128, &ek));
        ASSERT_EQ(0, AES_set_decrypt_key(kKey.data(), 128, &dk));
    }
    AES_KEY ek, dk;
};

using Form = size_t (*)(const unsigned char *, unsigned char *, size_t, const AES_KEY *, const AES_KEY *,
                        unsigned char *);
// The four forms of each layout, each given both key schedules.
struct Layout {
    const char *name;
    Form enc_block, enc_stream, dec_block, dec_stream;
};
const Layout kLayouts[] = {
    {"swapping (CS3)",
     [](const unsigned char *i, unsigned char *o, size_t n, const AES_KEY *e, const AES_KEY *, unsigned char *iv) {
         return CRYPTO_cts128_encrypt_block(i, o, n, e, iv, vnr_aes_encrypt_block);
     },
     [](const unsigned char *i, unsigned char *o, size_t n, const AES_KEY *e, const AES_KEY *, unsigned char *iv) {
         return CRYPTO_cts128_encrypt(i, o, n, e, iv, vnr_aes_cbc_blocks);
     },
     [](const unsigned char *i, unsigned char *o, size_t n, const AES_KEY *, const AES_KEY *d, unsigned char *iv) {
         return CRYPTO_cts128_decrypt_block(i, o, n, d, iv, vnr_aes_decrypt_block);
     },
     [](const unsigned char *i, unsigned char *o, size_t n, const AES_KEY *, const AES_KEY *d, unsigned char *iv) {
         return CRYPTO_cts128_decrypt(i, o, n, d, iv, vnr_aes_cbc_blocks);
     }},
    {"NIST (CS1)",
     [](const unsigned char *i, unsigned char *o, size_t n, const AES_KEY *e, const AES_KEY *, unsigned char *iv) {
         return CRYPTO_nistcts128_encrypt_block(i, o, n, e, iv, vnr_aes_encrypt_block);
     },
     [](const unsigned char *i, unsigned char *o, size_t n, const AES_KEY *e, const AES_KEY *, unsigned char *iv) {
         return CRYPTO_nistcts128_encrypt(i, o, n, e, iv, vnr_aes_cbc_blocks);
     },
     [](const unsigned char *i, unsigned char *o, size_t n, const AES_KEY *, const AES_KEY *d, unsigned char *iv) {
         return CRYPTO_nistcts128_decrypt_block(i, o, n, d, iv, vnr_aes_decrypt_block);
     },
     [](const unsigned char *i, unsigned char *o, size_t n, const AES_KEY *, const AES_KEY *d, unsigned char *iv) {
         return CRYPTO_nistcts128_decrypt(i, o, n, d, iv, vnr_aes_cbc_blocks);
     }},
};

TEST_F(CtsTest, Rfc3962AppendixB) {
    const auto cases = rfc3962();
    ASSERT_EQ(6u, cases.size());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where());
        ASSERT_EQ(kKey, c.bytes("Key"));
        ASSERT_EQ(bytes(16, 0), c.bytes("Nonce"));
        const bytes in = c.bytes("In"), cs3 = c.bytes("Out");
        for (const Layout &l : kLayouts) {
            SCOPED_TRACE(l.name);
            const bytes want = (&l == &kLayouts[0]) ? cs3 : cs1_from_cs3(cs3);
            // The IV after either direction: Cn, the last block of plain CBC,
            // which CS3 puts in front of the stolen-from block.
            const size_t residue = in.size() % 16 ? in.size() % 16 : 16;
            const bytes last_cbc(cs3.end() - residue - 16, cs3.end() - residue);
            for (Form enc : {l.enc_block, l.enc_stream}) {
                bytes iv(16, 0), out(in.size());
                EXPECT_EQ(in.size(), enc(in.data(), out.data(), in.size(), &ek, &dk, iv.data()));
                EXPECT_EQ(want, out);
                EXPECT_EQ(last_cbc, iv);
                // In place.
                bytes io = in, iv2(16, 0);
                enc(io.data(), io.data(), io.size(), &ek, &dk, iv2.data());
                EXPECT_EQ(want, io);
            }
            for (Form dec : {l.dec_block, l.dec_stream}) {
                bytes iv(16, 0), out(in.size());
                EXPECT_EQ(in.size(), dec(want.data(), out.data(), want.size(), &ek, &dk, iv.data()));
                EXPECT_EQ(in, out);
                EXPECT_EQ(last_cbc, iv);
                bytes io = want, iv2(16, 0);
                dec(io.data(), io.data(), io.size(), &ek, &dk, iv2.data());
                EXPECT_EQ(in, io);
            }
        }
    }
}

// CBC over the scan block, as a stream function.
void scan_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key, unsigned char ivec[16],
              int enc) {
    if (enc)
        CRYPTO_cbc128_encrypt(in, out, len, key, ivec, vnrtest::ScanBlock::block);
    else
        CRYPTO_cbc128_decrypt(in, out, len, key, ivec, vnrtest::ScanBlock::block);
}

// Decrypting, the last two pieces pass through temporaries that are wiped:
// neither a block output nor the last plaintext pieces are left in the
// stack, in either layout and with a block or a stream function.
TEST_F(CtsTest, LastPiecesLeaveNothingOnTheStack) {
    using Call = size_t (*)(const unsigned char *, unsigned char *, size_t, const void *, unsigned char *);
    const struct {
        const char *name;
        Call call;
    } calls[] = {
        {"CS3 block decrypt", [](const unsigned char *i, unsigned char *o, size_t n, const void *k, unsigned char *iv) {
             return CRYPTO_cts128_decrypt_block(i, o, n, k, iv, vnrtest::ScanBlock::block);
         }},
        {"CS3 stream decrypt", [](const unsigned char *i, unsigned char *o, size_t n, const void *k, unsigned char *iv) {
             return CRYPTO_cts128_decrypt(i, o, n, k, iv, scan_cbc);
         }},
        {"CS1 block decrypt", [](const unsigned char *i, unsigned char *o, size_t n, const void *k, unsigned char *iv) {
             return CRYPTO_nistcts128_decrypt_block(i, o, n, k, iv, vnrtest::ScanBlock::block);
         }},
        {"CS1 stream decrypt", [](const unsigned char *i, unsigned char *o, size_t n, const void *k, unsigned char *iv) {
             return CRYPTO_nistcts128_decrypt(i, o, n, k, iv, scan_cbc);
         }},
    };
    constexpr size_t kLen = 47;  // two whole blocks and 15 bytes
    bytes in(kLen), out(kLen);
    for (size_t i = 0; i < kLen; ++i) in[i] = static_cast<unsigned char>(i * 11 + 5);
    for (const auto &c : calls) {
        SCOPED_TRACE(c.name);
        bytes iv(16, 0x22);
        ASSERT_EQ(kLen, c.call(in.data(), out.data(), kLen, nullptr, iv.data()));
        // The plaintext of the last two pieces: 16 bytes and 15.
        unsigned char pieces[2][16] = {};
        std::memcpy(pieces[0], out.data() + 16, 16);
        std::memcpy(pieces[1], out.data() + 32, 15);
        iv.assign(16, 0x22);
        EXPECT_FALSE(vnrtest::leaves_on_stack([&] { c.call(in.data(), out.data(), kLen, nullptr, iv.data()); },
                                              &pieces[0][0], 16));
        EXPECT_FALSE(vnrtest::leaves_on_stack([&] { c.call(in.data(), out.data(), kLen, nullptr, iv.data()); },
                                              pieces[1], 15));
        iv.assign(16, 0x22);
        EXPECT_FALSE(vnrtest::ScanBlock::leaves_output([&] { c.call(in.data(), out.data(), kLen, nullptr, iv.data()); }));
    }
}

TEST_F(CtsTest, MinimumLengthsAndWholeBlocks) {
    const bytes in(32, 0x61);
    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(l.name);
        const bool swapping = &l == &kLayouts[0];
        for (Form f : {l.enc_block, l.enc_stream, l.dec_block, l.dec_stream}) {
            bytes iv(16, 1), out(32, 0xEE);
            EXPECT_EQ(0u, f(in.data(), out.data(), 15, &ek, &dk, iv.data()));
            EXPECT_EQ(swapping ? 0u : 16u, f(in.data(), out.data(), 16, &ek, &dk, iv.data()));
            if (swapping) {
                EXPECT_EQ(bytes(32, 0xEE), out);
                EXPECT_EQ(bytes(16, 1), iv);
            }
        }
    }
    // 32 bytes: the NIST layout is plain CBC, the swapping one exchanges the
    // two blocks.
    bytes cbc(32), iv(16, 0);
    AES_cbc_encrypt(in.data(), cbc.data(), 32, &ek, iv.data(), AES_ENCRYPT);
    bytes a(32), b(32), iva(16, 0), ivb(16, 0);
    CRYPTO_nistcts128_encrypt_block(in.data(), a.data(), 32, &ek, iva.data(), vnr_aes_encrypt_block);
    CRYPTO_cts128_encrypt_block(in.data(), b.data(), 32, &ek, ivb.data(), vnr_aes_encrypt_block);
    EXPECT_EQ(cbc, a);
    EXPECT_EQ(bytes(cbc.begin() + 16, cbc.end()), bytes(b.begin(), b.begin() + 16));
    EXPECT_EQ(bytes(cbc.begin(), cbc.begin() + 16), bytes(b.begin() + 16, b.end()));
}

// Every length from the minimum to 64, in place and not: both forms agree
// on output and final IV, and decryption restores the input.
TEST_F(CtsTest, RoundTripEveryLength) {
    std::mt19937 rng(8102);
    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(l.name);
        for (size_t len = (&l == &kLayouts[0]) ? 17 : 16; len <= 64; ++len) {
            SCOPED_TRACE(len);
            const bytes p = random_bytes(rng, len), iv = random_bytes(rng, 16);
            bytes c1(len), c2(len), iv1 = iv, iv2 = iv;
            l.enc_block(p.data(), c1.data(), len, &ek, &dk, iv1.data());
            l.enc_stream(p.data(), c2.data(), len, &ek, &dk, iv2.data());
            ASSERT_EQ(c1, c2);
            ASSERT_EQ(iv1, iv2);
            for (Form dec : {l.dec_block, l.dec_stream}) {
                bytes d = c1, ivd = iv;
                ASSERT_EQ(len, dec(d.data(), d.data(), len, &ek, &dk, ivd.data()));
                EXPECT_EQ(p, d);
                EXPECT_EQ(iv1, ivd);
            }
        }
    }
}

}  // namespace
