// The generic modes over AES against published vectors: NIST SP 800-38A
// and CAVP (CBC, CFB-8, CFB-128, CTR), as collected by Botan.  Ciphertext
// stealing and key wrap have files of their own.

#include "../aes/aes_paths.h"
#include "vectors.h"

#include "dravik/aes.h"
#include "dravik/modes.h"

#include <cstring>

namespace {

using namespace vnrtest::aes;
namespace vec = vnrtest::vectors;

// The fields shared by the tests below. It names no groups; mode_use adds them to a copy, so this
// object stays the same for every test.
const vec::botan_use kModeUse = {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"Out"}}};

// Builds the settings for one vector file from the groups to run and the groups to pass over. Both
// lists are taken by value and moved in, so a caller's own list is left intact.
vec::botan_use mode_use(std::vector<std::string> run, std::vector<std::string> skip) {
    vec::botan_use u = kModeUse;
    u.groups = std::move(run);
    u.skip_groups = std::move(skip);
    return u;
}

// The CBC groups of other ciphers are for their own tests; PKCS#7 padding
// belongs to the provider ciphers, whose tests read that group.
TEST(ModeVectors, Cbc) {
    // This list is used twice below, as the groups to run and as the input from which all_but
    // derives the groups to skip, so the two cannot drift apart when a group is added here.
    const std::vector<std::string> run = {"AES-128/CBC/NoPadding", "AES-192/CBC/NoPadding", "AES-256/CBC/NoPadding"};
    vec::run_botan("botan/modes/cbc.vec", mode_use(run, all_but(kCbcVecGroups, run)),
                   [](const vec::botan_record &r) {
                       const bytes key = r.bytes("Key"), in = r.bytes("In"), want = r.bytes("Out");
                       const int bits = static_cast<int>(key.size() * 8);
                       // Every path, through the generic mode over its block
                       // functions and through its own CBC function.
                       for (const vnr_aes_impl *impl : paths()) {
                           SCOPED_TRACE(impl->name);
                           // CBC decryption needs the inverse cipher and so its own schedule. Both
                           // schedules are made by the path under test, whose functions then read
                           // them.
                           AES_KEY e, d;
                           ASSERT_EQ(0, impl->set_encrypt_key(key.data(), bits, &e));
                           ASSERT_EQ(0, impl->set_decrypt_key(key.data(), bits, &d));
                           for (bool own : {false, true}) {
                               // Without padding the ciphertext is as long as the plaintext, so a
                               // buffer sized from In serves both directions.
                               bytes iv = r.bytes("Nonce"), out(in.size());
                               if (own)
                                   impl->cbc(in.data(), out.data(), in.size(), &e, iv.data(), 1);
                               else
                                   CRYPTO_cbc128_encrypt(in.data(), out.data(), in.size(), &e, iv.data(), impl->encrypt);
                               EXPECT_EQ(want, out);
                               // Encryption has moved iv on to the last ciphertext block, so it is
                               // loaded again; otherwise the first decrypted block would come out
                               // wrong.
                               iv = r.bytes("Nonce");
                               if (own)
                                   impl->cbc(want.data(), out.data(), want.size(), &d, iv.data(), 0);
                               else
                                   CRYPTO_cbc128_decrypt(want.data(), out.data(), want.size(), &d, iv.data(),
                                                         impl->decrypt);
                               EXPECT_EQ(in, out);
                           }
                       }
                   });
}

TEST(ModeVectors, Cfb) {
    vec::run_botan(
        "botan/modes/cfb.vec",
        mode_use({"AES-128/CFB(8)", "AES-192/CFB(8)", "AES-256/CFB(8)", "AES-128/CFB", "AES-192/CFB", "AES-256/CFB"},
                 {"DES/CFB", "DES/CFB(32)", "DES/CFB(16)", "DES/CFB(8)", "TripleDES/CFB", "TripleDES/CFB(8)"}),
        [](const vec::botan_record &r) {
            // Only the encryption schedule k.e is used below, since CFB runs the block cipher
            // forwards in both directions.
            Keys k(r.bytes("Key"));
            // The segment size is read from the group name: AES-128/CFB(8) selects the 8-bit
            // function, while AES-128/CFB has no such suffix and selects the 128-bit one.
            const bool cfb8 = r.group().find("(8)") != std::string::npos;
            const bytes in = r.bytes("In"), want = r.bytes("Out");
            // The counter doubles as the direction flag handed to the mode, 1 to encrypt and then
            // 0 to decrypt.
            for (int enc = 1; enc >= 0; --enc) {
                // The register and num are set anew for each direction, as the previous pass has
                // advanced both.
                bytes iv = r.bytes("Nonce"), out(in.size());
                const bytes &src = enc ? in : want;
                int num = 0;
                if (cfb8)
                    CRYPTO_cfb128_8_encrypt(src.data(), out.data(), src.size(), &k.e, iv.data(), &num, enc,
                                            vnr_aes_encrypt_block);
                else
                    CRYPTO_cfb128_encrypt(src.data(), out.data(), src.size(), &k.e, iv.data(), &num, enc,
                                          vnr_aes_encrypt_block);
                EXPECT_EQ(enc ? want : in, out) << (enc ? "encrypt" : "decrypt");
            }
        });
}

// Only In to Out is checked: CTR applies the same XOR in both directions, so a separate decryption
// pass would run the same operation.
TEST(ModeVectors, Ctr) {
    vec::run_botan("botan/modes/ctr.vec", mode_use({"CTR-BE(AES-128)"}, {"CTR-BE(DES)"}), [](const vec::botan_record &r) {
        const bytes key = r.bytes("Key"), in = r.bytes("In");
        // Every path, over its block function and over its own counter
        // function where it has one.
        for (const vnr_aes_impl *impl : paths()) {
            SCOPED_TRACE(impl->name);
            AES_KEY e;
            ASSERT_EQ(0, impl->set_encrypt_key(key.data(), static_cast<int>(key.size() * 8), &e));
            for (bool own : {false, true}) {
                // A path may have no counter function, in which case ctr is null and only the pass
                // over its block function runs.
                if (own && !impl->ctr) continue;
                // iv serves as the running counter and is changed by the call, so each pass
                // reloads it. ecount may start as zeros because num is 0, which makes the mode
                // produce a keystream block before using any of it.
                bytes iv = r.bytes("Nonce"), ecount(16), out(in.size());
                unsigned num = 0;
                if (own)
                    CRYPTO_ctr128_encrypt_ctr32(in.data(), out.data(), in.size(), &e, iv.data(), ecount.data(), &num,
                                                impl->ctr);
                else
                    CRYPTO_ctr128_encrypt(in.data(), out.data(), in.size(), &e, iv.data(), ecount.data(), &num,
                                          impl->encrypt);
                // Both passes are held to the same published output, so the counter function must
                // agree with the block function as well as with the vector.
                EXPECT_EQ(r.bytes("Out"), out);
            }
        }
    });
}

}  // namespace
