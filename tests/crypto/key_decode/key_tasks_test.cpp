// Key decoding under concurrent and emulated callers: eight tasks reading
// the same PKCS#8 keys at once through d2i_AutoPrivateKey get equal keys
// and leave the cache of decoder chains with the entries one reader makes
// (label tsan: the ThreadSanitizer leg runs it, and a race on the cache,
// its lock or a copied template is that leg's report); and a pass-phrase
// callback that is 68k code serves the PEM reader and a key-decoding
// context (tests/data/keys/go-rsa2048-aes128.pem, pass phrase "68kp").

#include "key_decode_util.h"
#include "m68k_code.h"

#include "internal/encode_decode.h"
#include "internal/frame.h"
#include "platform/emulation.h"

#include <fstream>
#include <iterator>

namespace {

using keydec::bytes;
using keydec::Pkey;

#ifndef VNR_KEY_TEST_DATA
#define VNR_KEY_TEST_DATA "tests/data/keys"
#endif

std::string key_file(const char *name) {
    std::ifstream in(std::string(VNR_KEY_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "no key file " << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KeyTasksTest : public vnrtest::BuiltinProvidersTest {};

// Each of eight tasks, started together, reads an RSA and a P-256 PKCS#8
// key twenty times each and compares every key with the one read before
// the tasks began.
TEST_F(KeyTasksTest, EightTasksDecodeTheSameKeysThroughOneCacheEntry) {
    const bytes rsa = keydec::to_bytes(key_file("gnutls-rsa2048-p8.der"));
    const bytes ec = keydec::to_bytes(key_file("go-ec-p256-p8.der"));
    vnr_decoder_cache_flush(nullptr);
    Pkey wantRsa = keydec::read_auto_private(rsa);
    Pkey wantEc = keydec::read_auto_private(ec);
    ASSERT_NE(nullptr, wantRsa.get());
    ASSERT_NE(nullptr, wantEc.get());
    const size_t entries = vnr_decoder_cache_count(nullptr);
    vnr_decoder_cache_flush(nullptr);

    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        for (int round = 0; round < 20; ++round) {
            for (int k = 0; k < 2; ++k) {
                const bytes &der = k ? ec : rsa;
                const unsigned char *p = der.data();
                EVP_PKEY *pk = d2i_AutoPrivateKey(nullptr, &p, long(der.size()));
                const bool same = pk && EVP_PKEY_eq(pk, k ? wantEc.get() : wantRsa.get()) == 1;
                EVP_PKEY_free(pk);
                if (!same) return;
            }
        }
        ok[i] = 1;
    });
    for (int v : ok) EXPECT_EQ(1, v);
    // As many entries as one reader's calls made: the tasks' misses on the
    // same keys built templates of which one each was kept.
    EXPECT_EQ(entries, vnr_decoder_cache_count(nullptr));
    EXPECT_GT(entries, 0u) << "the reader took no key-decoding context";
}

// A PEM-style callback in 68k code: it counts its calls at `counter` and
// writes the four bytes "68kp" into the buffer its first argument points
// to, answering 4.  The routine writes host memory, which 68k code reaches
// only where the host is 32-bit and big-endian (the PowerPC leg).
uint8 *passphrase_68k(uint8 *counter) {
    const uint32 at = uint32(reinterpret_cast<uintptr_t>(counter));
    return vnrtest::assemble_68k({0x41F9, uint16(at >> 16), uint16(at),  // LEA counter,A0
                                  0x5290,                                // ADDQ.L #1,(A0)
                                  0x206F, 0x0004,                        // MOVEA.L 4(SP),A0 (buf)
                                  0x20BC, 0x3638, 0x6B70,                // MOVE.L #'68kp',(A0)
                                  0x7004,                                // MOVEQ #4,D0
                                  0x4E75});                              // RTS
}

TEST_F(KeyTasksTest, A68kPassPhraseCallbackServesThePemReaderAndADecodingContext) {
    if (!EMU68K_SHARES_HOST_MEMORY)
        GTEST_SKIP() << "the 68k callback writes the pass phrase into host memory, which needs 32-bit "
                        "big-endian host memory (the PowerPC leg)";
    Pkey want = keydec::read_auto_private(keydec::to_bytes(key_file("gnutls-rsa2048-p8.der")));
    ASSERT_NE(nullptr, want.get());
    const std::string pem = key_file("go-rsa2048-aes128.pem");

    auto *counter = static_cast<uint8 *>(sim_68k_alloc(4));
    ASSERT_NE(nullptr, counter);
    for (int i = 0; i < 4; i++) counter[i] = 0;
    uint8 *code = passphrase_68k(counter);
    auto cb = reinterpret_cast<VNR_DECODER_PEM_PASSWORD_CB *>(code);
    ASSERT_FALSE(frame_is_native_code(reinterpret_cast<const void *>(cb)));

#ifdef KEYDEC_HAVE_PEM_KEY_READERS
    BIO *b = BIO_new_mem_buf(pem.data(), int(pem.size()));
    ASSERT_NE(nullptr, b);
    Pkey viaPem(PEM_read_bio_PrivateKey(b, nullptr, cb, nullptr));
    BIO_free(b);
    keydec::expect_same_key(viaPem.get(), want.get(), "RSA", "PEM reader with a 68k callback");
    EXPECT_GE(vnrtest::be32_68k(counter), 1u);
#endif
    const uint32 afterPem = vnrtest::be32_68k(counter);

    EVP_PKEY *pk = nullptr;
    VNR_DECODER_CTX *dctx = VNR_DECODER_CTX_new_for_pkey(&pk, "PEM", nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr,
                                                         nullptr);
    ASSERT_NE(nullptr, dctx);
    EXPECT_EQ(1, VNR_DECODER_CTX_set_pem_password_cb(dctx, cb, nullptr));
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pem.data());
    size_t left = pem.size();
    EXPECT_EQ(1, VNR_DECODER_from_data(dctx, &p, &left));
    VNR_DECODER_CTX_free(dctx);
    Pkey viaCtx(pk);
    keydec::expect_same_key(viaCtx.get(), want.get(), "RSA", "decoding context with a 68k callback");
    EXPECT_GT(vnrtest::be32_68k(counter), afterPem);

    sim_68k_free(code);
    sim_68k_free(counter);
}

}  // namespace
