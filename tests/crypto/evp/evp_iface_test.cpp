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

#include <string_view>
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

// The AEAD records through the same entries, a context reused message
// after message: GCM's IV-only re-init takes the IV of the length last set
// (the GCM paper's test cases 4 to 6 have IVs of 12, 8 and 60 bytes), and
// the updates of GCM, CCM, OCB and ChaCha20-Poly1305 (NIST SP 800-38C's
// CCM example, RFC 7253 and RFC 8439 2.8.2) run through the provider's int
// update; a refused update and a wrong tag leave their reasons.
struct AeadCase {
    const char *name, *key, *iv, *aad, *plain, *sealed;  // sealed: the ciphertext and its tag
    size_t tag_len;
};

const char kGcmKey[] = "feffe9928665731c6d6a8f9467308308";
const char kGcmAad[] = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
const char kGcmPlain[] =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
    "ba637b39";
const AeadCase kAeadCases[] = {
    {"AES-128-GCM", kGcmKey, "cafebabefacedbaddecaf888", kGcmAad, kGcmPlain,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac97"
     "3d58e0915bc94fbc3221a5db94fae95ae7121a47",
     16},
    {"AES-128-GCM", kGcmKey, "cafebabefacedbad", kGcmAad, kGcmPlain,
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b424989b5e1ebac0f07"
     "c23f45983612d2e79e3b0785561be14aaca2fccb",
     16},
    {"AES-128-GCM", kGcmKey,
     "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57"
     "a637b39b",
     kGcmAad, kGcmPlain,
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca41703"
     "4c34aee5619cc5aefffe0bfa462af43c1699d050",
     16},
    {"AES-128-CCM", "404142434445464748494a4b4c4d4e4f", "10111213141516", "0001020304050607", "20212223",
     "7162015b4dac255d", 4},
    {"AES-128-OCB", "000102030405060708090a0b0c0d0e0f", "bbaa99887766554433221104", "000102030405060708090a0b0c0d0e0f",
     "000102030405060708090a0b0c0d0e0f", "571d535b60b277188be5147170a9a22c3ad7a4ff3835b8c5701c1ccec8fc3358", 16},
    {"ChaCha20-Poly1305", "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f",
     "070000004041424344454647", "50515253c0c1c2c3c4c5c6c7",
     "4c616469657320616e642047656e746c656d656e206f662074686520636c617373206f66202739393a204966204920636f756c64206f66"
     "66657220796f75206f6e6c79206f6e652074697020666f7220746865206675747572652c2073756e73637265656e20776f756c64206265206974"
     "2e",
     "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b"
     "2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b61"
     "161ae10b594f09e26a7e902ecbd0600691",
     16},
};

TEST_F(EvpIfaceTest, AeadRecordsReinitAndUpdateThroughTheEntries) {
    DravikIFace *i = lib.iface;
    for (const AeadCase &c : kAeadCases) {
        SCOPED_TRACE(c.iv);
        const bytes key = unhex(c.key), iv = unhex(c.iv), aad = unhex(c.aad), plain = unhex(c.plain);
        const bytes sealed = unhex(c.sealed);
        const bool ccm = std::string_view(c.name) == "AES-128-CCM";
        EVP_CIPHER *cipher = i->EVP_CIPHER_fetch(i, nullptr, c.name, nullptr);
        ASSERT_NE(nullptr, cipher);
        for (int enc : {1, 0}) {
            SCOPED_TRACE(enc ? "sealing" : "opening");
            EVP_CIPHER_CTX *ctx = i->EVP_CIPHER_CTX_new(i);
            ASSERT_NE(nullptr, ctx);
            ASSERT_EQ(1, i->EVP_CipherInit_ex2(i, ctx, cipher, nullptr, nullptr, enc, nullptr));
            ASSERT_EQ(1, i->EVP_CIPHER_CTX_ctrl(i, ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr));
            if (ccm) {
                // CCM's tag length is the context's to know before the key.
                unsigned char *tag = enc ? nullptr : const_cast<unsigned char *>(sealed.data()) + plain.size();
                ASSERT_EQ(1, i->EVP_CIPHER_CTX_ctrl(i, ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(c.tag_len), tag));
            }
            ASSERT_EQ(1, i->EVP_CipherInit_ex2(i, ctx, nullptr, key.data(), nullptr, enc, nullptr));
            const bytes &in = enc ? plain : bytes(sealed.begin(), sealed.begin() + static_cast<long>(plain.size()));
            const bytes want = enc ? sealed : plain;
            for (Entry e : {Entry::cipher_ex, Entry::cipher_ex2, Entry::cipher_ex_keep, Entry::dir_ex, Entry::dir_ex2}) {
                SCOPED_TRACE(static_cast<int>(e));
                for (int round = 0; round < 2; round++) {
                    // An open sets its tag again for each message.
                    if (!enc) {
                        ASSERT_EQ(1, i->EVP_CIPHER_CTX_ctrl(i, ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(c.tag_len),
                                                            const_cast<unsigned char *>(sealed.data()) + plain.size()));
                    }
                    ASSERT_EQ(1, reinit(i, ctx, e, enc, iv.data()));
                    int l = -1;
                    auto update = [&](unsigned char *out, const unsigned char *data, size_t len) {
                        return enc ? i->EVP_EncryptUpdate(i, ctx, out, &l, data, static_cast<int>(len))
                                   : i->EVP_DecryptUpdate(i, ctx, out, &l, data, static_cast<int>(len));
                    };
                    if (ccm) {
                        ASSERT_EQ(1, update(nullptr, nullptr, in.size()));  // CCM's length first
                    }
                    ASSERT_EQ(1, update(nullptr, aad.data(), aad.size()));
                    bytes out(in.size() + 32);
                    ASSERT_EQ(1, update(out.data(), in.data(), in.size()));
                    size_t done = static_cast<size_t>(l);
                    const int f = enc ? i->EVP_EncryptFinal_ex(i, ctx, out.data() + done, &l)
                                      : i->EVP_DecryptFinal_ex(i, ctx, out.data() + done, &l);
                    ASSERT_EQ(1, f);
                    out.resize(done + static_cast<size_t>(l));
                    if (enc) {
                        out.resize(out.size() + c.tag_len);
                        ASSERT_EQ(1, i->EVP_CIPHER_CTX_ctrl(i, ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(c.tag_len),
                                                            out.data() + out.size() - c.tag_len));
                    }
                    EXPECT_EQ(want, out) << "round " << round;
                }
            }
            EXPECT_EQ(0u, i->ERR_peek_oldest_code(i));
            if (!enc) {
                // A wrong tag: the text is refused at the final, with its
                // reason on the queue.
                bytes tag(sealed.end() - static_cast<long>(c.tag_len), sealed.end());
                tag[0] ^= 1;
                if (!ccm) {
                    ASSERT_EQ(1, i->EVP_CIPHER_CTX_ctrl(i, ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(c.tag_len),
                                                        tag.data()));
                    ASSERT_EQ(1, reinit(i, ctx, Entry::dir_ex2, 0, iv.data()));
                    int l = -1;
                    bytes out(in.size() + 32);
                    ASSERT_EQ(1, i->EVP_DecryptUpdate(i, ctx, nullptr, &l, aad.data(), static_cast<int>(aad.size())));
                    ASSERT_EQ(1, i->EVP_DecryptUpdate(i, ctx, out.data(), &l, in.data(), static_cast<int>(in.size())));
                    EXPECT_NE(1, i->EVP_DecryptFinal_ex(i, ctx, out.data() + l, &l));
                }
            }
            i->ERR_clear_queue(i);
            i->EVP_CIPHER_CTX_free(i, ctx);
        }
        i->EVP_CIPHER_free(i, cipher);
    }
}

// A provider's refusal in its update through the int update given the
// area: raised in the area, its reason on the caller's queue.
TEST_F(EvpIfaceTest, AeadUpdateRefusalLeavesItsReason) {
    DravikIFace *i = lib.iface;
    for (const char *name : {"AES-128-GCM", "AES-128-OCB", "ChaCha20-Poly1305", "AES-128-CCM"}) {
        SCOPED_TRACE(name);
        EVP_CIPHER *cipher = i->EVP_CIPHER_fetch(i, nullptr, name, nullptr);
        ASSERT_NE(nullptr, cipher);
        EVP_CIPHER_CTX *ctx = i->EVP_CIPHER_CTX_new(i);
        ASSERT_NE(nullptr, ctx);
        // No key: the update has nothing to run with.
        ASSERT_EQ(1, i->EVP_EncryptInit_ex2(i, ctx, cipher, nullptr, nullptr, nullptr));
        const unsigned char in[16] = {};
        unsigned char out[48];
        int l = -1;
        EXPECT_NE(1, i->EVP_EncryptUpdate(i, ctx, out, &l, in, sizeof in));
        EXPECT_NE(0u, i->ERR_peek_oldest_code(i));
        i->ERR_clear_queue(i);
        i->EVP_CIPHER_CTX_free(i, ctx);
        i->EVP_CIPHER_free(i, cipher);
    }
}

}  // namespace
