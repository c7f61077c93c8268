// A record layer's reused cipher context through the built library's main
// interface, whose init, update and final entries take the IV-only re-init,
// the whole-block update and the final with nothing to do without the
// general steps (and without entering the library's area): every init
// entry gives the published vectors (SP 800-38A F.1, F.2, F.5; IEEE 1619
// for XTS) message after message, in one update or two; the direction
// changed without a key is refused with its reason; CBC with ciphertext
// stealing (whose provider has no IV-only entry) and a legacy method record
// take their own re-init.

#include "aes128_sp800_38a.h"
#include "library_fixture.h"

#include "dravik/err.h"
#include "dravik/evp.h"

#include <utility>
#include <vector>

using namespace vnrtest;

namespace {

using bytes = std::vector<unsigned char>;

using sp800_38a::unhex;
using sp800_38a::Vector;

const bytes kKey = unhex(sp800_38a::kKey);
const bytes kPlain = unhex(sp800_38a::kPlain);
const Vector kVectors[] = {sp800_38a::vector(sp800_38a::kCbc), sp800_38a::vector(sp800_38a::kCtr),
                           sp800_38a::vector(sp800_38a::kEcb)};

// The init entries (EVP_EncryptInit_ex or EVP_DecryptInit_ex by the
// direction, likewise for _ex2), each as a record layer's IV-only re-init
// in the direction enc.
enum class Entry { cipher_ex, cipher_ex2, cipher_ex_keep, dir_ex, dir_ex2 };

int reinit(DravikIFace *i, EVP_CIPHER_CTX *ctx, Entry e, int enc, const unsigned char *iv) {
    switch (e) {
    case Entry::cipher_ex: return i->EVP_CipherInit_ex(i, ctx, nullptr, nullptr, nullptr, iv, enc);
    case Entry::cipher_ex2: return i->EVP_CipherInit_ex2(i, ctx, nullptr, nullptr, iv, enc, nullptr);
    // -1 keeps the context's direction.
    case Entry::cipher_ex_keep: return i->EVP_CipherInit_ex(i, ctx, nullptr, nullptr, nullptr, iv, -1);
    case Entry::dir_ex:
        return enc ? i->EVP_EncryptInit_ex(i, ctx, nullptr, nullptr, nullptr, iv)
                   : i->EVP_DecryptInit_ex(i, ctx, nullptr, nullptr, nullptr, iv);
    case Entry::dir_ex2:
        return enc ? i->EVP_EncryptInit_ex2(i, ctx, nullptr, nullptr, iv, nullptr)
                   : i->EVP_DecryptInit_ex2(i, ctx, nullptr, nullptr, iv, nullptr);
    }
    return -1;
}

// One message: the re-init, an update of the first bytes (all of them
// when first is 0) and one of the rest, the final; the bytes written, or
// empty when a step refused.
bytes message(DravikIFace *i, EVP_CIPHER_CTX *ctx, Entry e, int enc, const bytes &iv, const bytes &in,
              size_t first = 0) {
    bytes out(in.size() + 32);
    if (reinit(i, ctx, e, enc, iv.data()) != 1) return {};
    if (first == 0) first = in.size();
    size_t done = 0;
    for (const auto &[at, len] : {std::pair{size_t{0}, first}, std::pair{first, in.size() - first}}) {
        if (len == 0) continue;  // CBC-CTS takes one update a message
        int l = -1;
        const int u = enc ? i->EVP_EncryptUpdate(i, ctx, out.data() + done, &l, in.data() + at, static_cast<int>(len))
                          : i->EVP_DecryptUpdate(i, ctx, out.data() + done, &l, in.data() + at, static_cast<int>(len));
        if (u != 1) return {};
        done += static_cast<size_t>(l);
    }
    int l = -1;
    const int f = enc ? i->EVP_EncryptFinal_ex(i, ctx, out.data() + done, &l)
                      : i->EVP_DecryptFinal_ex(i, ctx, out.data() + done, &l);
    if (f != 1) return {};
    out.resize(done + static_cast<size_t>(l));
    return out;
}

class EvpIfaceTest : public LibraryTest {
protected:
    // A context keyed once in direction enc, the padding off.
    EVP_CIPHER_CTX *keyed(EVP_CIPHER *cipher, int enc) {
        DravikIFace *i = lib.iface;
        EVP_CIPHER_CTX *ctx = i->EVP_CIPHER_CTX_new(i);
        EXPECT_NE(nullptr, ctx);
        EXPECT_EQ(1, i->EVP_CipherInit_ex2(i, ctx, cipher, kKey.data(), nullptr, enc, nullptr));
        EXPECT_EQ(1, i->EVP_CIPHER_CTX_set_padding(i, ctx, 0));
        return ctx;
    }
};

TEST_F(EvpIfaceTest, EveryInitEntryReinitsWithTheIvAlone) {
    DravikIFace *i = lib.iface;
    for (const Vector &v : kVectors) {
        SCOPED_TRACE(v.name);
        EVP_CIPHER *cipher = i->EVP_CIPHER_fetch(i, nullptr, v.name, nullptr);
        ASSERT_NE(nullptr, cipher);
        for (int enc : {1, 0}) {
            SCOPED_TRACE(enc ? "encrypting" : "decrypting");
            EVP_CIPHER_CTX *ctx = keyed(cipher, enc);
            const bytes &in = enc ? kPlain : v.cipher, &want = enc ? v.cipher : kPlain;
            // A stale chaining value and counter first: each message must
            // start from its own IV.
            const bytes other_iv(16, 0xa5);
            for (Entry e : {Entry::cipher_ex, Entry::cipher_ex2, Entry::cipher_ex_keep, Entry::dir_ex, Entry::dir_ex2}) {
                SCOPED_TRACE(static_cast<int>(e));
                EXPECT_FALSE(message(i, ctx, e, enc, other_iv, in).empty());
                EXPECT_EQ(want, message(i, ctx, e, enc, v.iv, in));
                // The first block alone, then the whole text again.
                EXPECT_EQ(bytes(want.begin(), want.begin() + 16),
                          message(i, ctx, e, enc, v.iv, bytes(in.begin(), in.begin() + 16)));
                EXPECT_EQ(want, message(i, ctx, e, enc, v.iv, in));
                // Bytes held over between updates take the general steps.
                EXPECT_EQ(want, message(i, ctx, e, enc, v.iv, in, 5));
                EXPECT_EQ(want, message(i, ctx, e, enc, v.iv, in, 32));
            }
            EXPECT_EQ(0u, i->ERR_peek_oldest_code(i));
            if (v.name == sp800_38a::kCbc.name) {
                // CBC's key schedule serves the direction it was made for:
                // a re-init the other way without a key leaves no key, and
                // the update says so; back in the first direction the
                // schedule serves again.
                EXPECT_TRUE(message(i, ctx, Entry::dir_ex2, !enc, v.iv, want).empty());
                EXPECT_NE(0u, i->ERR_peek_oldest_code(i));
                i->ERR_clear_queue(i);
                EXPECT_EQ(want, message(i, ctx, Entry::dir_ex2, enc, v.iv, in));
            }
            i->EVP_CIPHER_CTX_free(i, ctx);
        }
        i->EVP_CIPHER_free(i, cipher);
    }
}

// XTS through the same entries: one data unit per message (IEEE 1619,
// vector 2); its key serves the direction it was given for, so the other
// direction without a key is refused.
TEST_F(EvpIfaceTest, XtsDataUnitsAndTheirDirection) {
    DravikIFace *i = lib.iface;
    const bytes key = unhex("1111111111111111111111111111111122222222222222222222222222222222");
    const bytes tweak = unhex("33333333330000000000000000000000"), plain(32, 0x44);
    const bytes sealed = unhex("c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0");
    EVP_CIPHER *cipher = i->EVP_CIPHER_fetch(i, nullptr, "AES-128-XTS", nullptr);
    ASSERT_NE(nullptr, cipher);
    for (int enc : {1, 0}) {
        EVP_CIPHER_CTX *ctx = i->EVP_CIPHER_CTX_new(i);
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(1, i->EVP_CipherInit_ex2(i, ctx, cipher, key.data(), nullptr, enc, nullptr));
        const bytes &in = enc ? plain : sealed, &want = enc ? sealed : plain;
        for (int round = 0; round < 3; round++) EXPECT_EQ(want, message(i, ctx, Entry::dir_ex2, enc, tweak, in));
        EXPECT_TRUE(message(i, ctx, Entry::dir_ex2, !enc, tweak, want).empty());
        EXPECT_NE(0u, i->ERR_peek_oldest_code(i));
        i->ERR_clear_queue(i);
        i->EVP_CIPHER_CTX_free(i, ctx);
    }
    i->EVP_CIPHER_free(i, cipher);
}

// Records whose re-init is not the generic one: CBC with ciphertext
// stealing (a text of whole blocks is plain CBC in its CS1 form) and the
// legacy method record of AES-128-CBC.
TEST_F(EvpIfaceTest, OtherRecordsTakeTheirOwnReinit) {
    DravikIFace *i = lib.iface;
    const Vector &cbc = kVectors[0];
    EVP_CIPHER *cts = i->EVP_CIPHER_fetch(i, nullptr, "AES-128-CBC-CTS", nullptr);
    ASSERT_NE(nullptr, cts);
    EVP_CIPHER *glue = i->EVP_CIPHER_meth_dup(i, i->EVP_aes_128_cbc(i));
    ASSERT_NE(nullptr, glue);
    for (EVP_CIPHER *cipher : {cts, glue}) {
        SCOPED_TRACE(cipher == cts ? "CTS" : "legacy");
        for (int enc : {1, 0}) {
            EVP_CIPHER_CTX *ctx = i->EVP_CIPHER_CTX_new(i);
            ASSERT_NE(nullptr, ctx);
            ASSERT_EQ(1, i->EVP_CipherInit_ex(i, ctx, cipher, nullptr, kKey.data(), nullptr, enc));
            ASSERT_EQ(1, i->EVP_CIPHER_CTX_set_padding(i, ctx, 0));
            const bytes &in = enc ? kPlain : cbc.cipher, &want = enc ? cbc.cipher : kPlain;
            for (int round = 0; round < 2; round++)
                EXPECT_EQ(want, message(i, ctx, Entry::dir_ex2, enc, cbc.iv, in)) << "round " << round;
            i->EVP_CIPHER_CTX_free(i, ctx);
        }
    }
    EXPECT_EQ(0u, i->ERR_peek_oldest_code(i));
    i->EVP_CIPHER_meth_free(i, glue);
    i->EVP_CIPHER_free(i, cts);
}

}  // namespace
