// The legacy glue of the AES-XTS, AES-OCB and ARIA GCM and CCM records
// (run for method-built copies of the static records, which take the
// legacy path): published vectors, XTS's equal-half and data-unit rules,
// OCB's buffering of pieces, and ARIA's refusals.  The default provider's
// ARIA-GCM, ARIA-CCM, SM4-GCM and SM4-CCM run the same vectors through the
// front end, beside the legacy ARIA records.

#include "test_helpers.h"
#include "vectors.h"

#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "internal/err.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
namespace vec = vnrtest::vectors;

// Builds the layout that aead_seal returns, ciphertext followed by tag, so a vector that stores
// the two apart can be compared with it in one step.
bytes cat(const bytes &a, const bytes &b) {
    bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

// A context over the method-built copy of a record (the legacy glue), or
// over the default provider's cipher of a name.
struct Legacy {
    // The duplicate made here belongs to this object and is released with EVP_CIPHER_meth_free.
    // The flag fetched keeps its default of false to record that.
    explicit Legacy(const EVP_CIPHER *rec) : cipher(EVP_CIPHER_meth_dup(rec)), ctx(EVP_CIPHER_CTX_new()) {}
    // A fetch gives null when no provider offers the name, and the constructor does not check for
    // it. Code that can meet that case, such as aead_open and aead_seal, tests cipher before it
    // calls start.
    explicit Legacy(const char *name)
        : cipher(EVP_CIPHER_fetch(nullptr, name, nullptr)), ctx(EVP_CIPHER_CTX_new()), fetched(true) {}
    // The context is freed before the cipher, so it does not outlive the method it was started
    // with. The cipher then goes back through the call that matches its origin, since a fetched
    // cipher and a method-built one are released differently.
    ~Legacy() {
        EVP_CIPHER_CTX_free(ctx);
        if (fetched)
            EVP_CIPHER_free(cipher);
        else
            EVP_CIPHER_meth_free(cipher);
    }
    // Both pointers are owned, so a copied object would free them a second time. Helpers that hand
    // one out do it through a unique_ptr.
    Legacy(const Legacy &) = delete;
    Legacy &operator=(const Legacy &) = delete;
    // Binds the cipher and the direction without a key or an IV. This leaves room for the controls
    // that set the IV length and the tag, which have to come before keys.
    bool start(bool enc) { return EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, enc) == 1; }
    // The null cipher keeps the one bound by start, and -1 keeps its direction. An empty vector is
    // passed as a null pointer, which means that part is not supplied, not that it has length
    // zero.
    bool keys(const bytes &key, const bytes &iv) {
        return EVP_CipherInit_ex(ctx, nullptr, nullptr, key.empty() ? nullptr : key.data(),
                                 iv.empty() ? nullptr : iv.data(), -1) == 1;
    }
    int ctrl(int type, int arg, void *ptr) { return EVP_CIPHER_CTX_ctrl(ctx, type, arg, ptr); }
    // A null output pointer marks the input as additional data. Do not call this with an empty
    // vector: its data pointer may be null too, and for CCM a null input with a null output
    // declares the message length. Callers skip empty data for that reason.
    bool aad(const bytes &a) {
        int n = 0;
        return EVP_CipherUpdate(ctx, nullptr, &n, a.data(), static_cast<int>(a.size())) == 1;
    }
    // The 32 spare bytes leave room for bytes held back from earlier calls, as an update may give
    // out more than it was just handed. Empty input is replaced by a pointer to a dummy byte, so
    // the cipher does not see a null input. On failure out is left as it was.
    bool update(const bytes &in, bytes &out) {
        bytes o(in.size() + 32);
        int n = 0;
        unsigned char none = 0;
        if (EVP_CipherUpdate(ctx, o.data(), &n, in.empty() ? &none : in.data(), static_cast<int>(in.size())) != 1)
            return false;
        out.insert(out.end(), o.begin(), o.begin() + n);
        return true;
    }
    // Appends whatever the final releases. When opening GCM or OCB this is also where the tag is
    // judged, so a false result means the bytes already collected by update must not be used.
    bool final_(bytes &out) {
        unsigned char b[32];
        int n = 0;
        if (EVP_CipherFinal_ex(ctx, b, &n) != 1) return false;
        out.insert(out.end(), b, b + n);
        return true;
    }
    EVP_CIPHER *cipher;
    EVP_CIPHER_CTX *ctx;
    bool fetched = false;
};

struct Glue : vnrtest::QueueCheckedTest {};

TEST_F(Glue, AesXtsVectorsAndRules) {
    vec::run_botan("botan/modes/xts.vec",
                   {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"Out"}},
                    .groups = {"AES-128/XTS", "AES-256/XTS"},
                    .skip_groups = {"Twofish/XTS", "Serpent/XTS", "TripleDES/XTS", "SHACAL2/XTS", "Threefish-512/XTS"}},
                   [](const vec::botan_record &r) {
                       const bytes key = r.bytes("Key"), in = r.bytes("In"), out = r.bytes("Out");
                       // A shorter tweak is the leading bytes of a zero-padded one.
                       bytes iv = r.bytes("Nonce");
                       iv.resize(16);
                       for (bool enc : {true, false}) {
                           // An XTS key is two AES keys of the same size, so 32 bytes select
                           // AES-128 and 64 bytes AES-256.
                           Legacy l(key.size() == 32 ? EVP_aes_128_xts() : EVP_aes_256_xts());
                           ASSERT_TRUE(l.start(enc));
                           const size_t half = key.size() / 2;
                           // Equal halves are refused just for encryption. The continue ends the
                           // encrypting pass alone, so such a vector still has its ciphertext
                           // checked by the decrypting pass that follows.
                           if (enc && std::memcmp(key.data(), key.data() + half, half) == 0) {
                               // IEEE 1619's first vectors: encryption refuses them.
                               EXPECT_FALSE(l.keys(key, iv));
                               EXPECT_EQ(EVP_R_XTS_DUPLICATED_KEYS, vnr_err_code_reason(ERR_take_oldest_code()));
                               continue;
                           }
                           ASSERT_TRUE(l.keys(key, iv));
                           bytes got;
                           // The message goes in as one update because XTS treats an update as a
                           // complete data unit, with the tweak starting afresh. Cutting the input
                           // here would change the result.
                           ASSERT_TRUE(l.update(enc ? in : out, got));
                           EXPECT_EQ(enc ? out : in, got);
                       }
                   });
    Legacy e(EVP_aes_256_xts()), d(EVP_aes_256_xts());
    ASSERT_TRUE(e.start(true));
    // 64 bytes of one value make two equal 32-byte halves. The encrypting context refuses them,
    // and the decrypting one below takes the same key.
    EXPECT_FALSE(e.keys(bytes(64, 4), bytes(16, 0)));
    EXPECT_EQ(EVP_R_XTS_DUPLICATED_KEYS, vnr_err_code_reason(ERR_take_oldest_code()));
    ASSERT_TRUE(d.start(false));
    EXPECT_TRUE(d.keys(bytes(64, 4), bytes(16, 0)));
    bytes out;
    // XTS needs at least one whole block of 16 bytes in a data unit, so 15 bytes are refused.
    EXPECT_FALSE(d.update(bytes(15, 0), out));
    ERR_clear_queue();
}

TEST_F(Glue, AesOcbVectorsInPieces) {
    vec::run_botan(
        "botan/aead/ocb.vec",
        {.keys = {{"Key"}, {"Nonce"}, {"AD", vec::kind::hex, true}, {"In"}, {"Out"}},
         .groups = {"AES-128/OCB"},
         .skip_groups = {"AES-128/OCB(12)", "Threefish-512/OCB(32)", "SHACAL2/OCB(32)"}},
        [](const vec::botan_record &r) {
            const bytes key = r.bytes("Key"), n = r.bytes("Nonce"), pt = r.bytes("In"), want = r.bytes("Out");
            const bytes ad = r.has("AD") ? r.bytes("AD") : bytes();
            // The record follows the length of the key: 16 bytes give AES-128, 24 give AES-192 and
            // any other length AES-256.
            const EVP_CIPHER *rec = key.size() == 16 ? EVP_aes_128_ocb()
                                                     : key.size() == 24 ? EVP_aes_192_ocb() : EVP_aes_256_ocb();
            Legacy e(rec);
            ASSERT_TRUE(e.start(true));
            // The nonce length is set before the key and nonce go in, since it decides how many
            // bytes are read from the nonce pointer.
            ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(n.size()), nullptr));
            ASSERT_TRUE(e.keys(key, n));
            // Additional data in pieces of 5 bytes, the message in 7s.
            for (size_t o = 0; o < ad.size(); o += 5)
                ASSERT_TRUE(e.aad(bytes(ad.begin() + static_cast<long>(o),
                                        ad.begin() + static_cast<long>(std::min(o + 5, ad.size())))));
            bytes ct;
            // Seven does not divide 16, so block boundaries fall inside pieces. A 20-byte message
            // arrives as 7, 7 and 6 bytes: the first block is completed by the third piece and 4
            // bytes are left for the final.
            for (size_t o = 0; o < pt.size(); o += 7)
                ASSERT_TRUE(e.update(bytes(pt.begin() + static_cast<long>(o),
                                           pt.begin() + static_cast<long>(std::min(o + 7, pt.size()))),
                                     ct));
            // The final must come before the tag is read, as it handles the bytes still buffered
            // and completes the tag.
            ASSERT_TRUE(e.final_(ct));
            bytes tag(16);
            ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, tag.data()));
            ct.insert(ct.end(), tag.begin(), tag.end());
            EXPECT_EQ(want, ct);
            // Opening, and a wrong tag.
            for (bool good : {true, false}) {
                Legacy d(rec);
                ASSERT_TRUE(d.start(false));
                ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(n.size()), nullptr));
                ASSERT_TRUE(d.keys(key, n));
                // The expected output is the ciphertext with a 16-byte tag at its end. The tag is
                // split off here and the rest is fed to the update below.
                bytes t(want.end() - 16, want.end());
                if (!good) t[3] ^= 1;
                ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_TAG, 16, t.data()));
                // Opening passes the additional data and the ciphertext whole, while sealing cut
                // them up. The two agreeing shows that the cuts do not affect the tag.
                if (!ad.empty()) {
                    ASSERT_TRUE(d.aad(ad));
                }
                bytes back;
                ASSERT_TRUE(d.update(bytes(want.begin(), want.end() - 16), back));
                // The update succeeds with a wrong tag as well, and the final gives the verdict.
                // The plaintext is therefore compared only in the good case.
                EXPECT_EQ(good, d.final_(back));
                if (good) {
                    EXPECT_EQ(pt, back);
                }
            }
        });
}

// One GCM or CCM context: the legacy ARIA record of the key size, or the
// provider's cipher of the name.
std::unique_ptr<Legacy> aead(const std::string &name, size_t keylen, bool legacy) {
    // The provider's name already carries the key size, so keylen matters just for the legacy
    // records. Those are ARIA only: an SM4 name with legacy set would get an ARIA record, so
    // callers must not combine the two.
    if (!legacy) return std::make_unique<Legacy>(name.c_str());
    const bool gcm = name.find("GCM") != std::string::npos;
    const EVP_CIPHER *rec = keylen == 16 ? (gcm ? EVP_aria_128_gcm() : EVP_aria_128_ccm())
                            : keylen == 24 ? (gcm ? EVP_aria_192_gcm() : EVP_aria_192_ccm())
                                           : (gcm ? EVP_aria_256_gcm() : EVP_aria_256_ccm());
    return std::make_unique<Legacy>(rec);
}

// Opens ct under tag; the plaintext, or nothing when refused.
std::optional<bytes> aead_open(const std::string &name, bool legacy, const bytes &key, const bytes &iv,
                               const bytes &aad, const bytes &ct, const bytes &tag) {
    const bool ccm = name.find("CCM") != std::string::npos;
    auto d = aead(name, key.size(), legacy);
    if (d->cipher == nullptr || !d->start(false)) return std::nullopt;
    // The steps run in order and stop at the first failure. An empty IV is turned away here
    // because keys would pass it as null, meaning no IV was supplied. The tag goes in before the
    // key, which is the order CCM requires.
    bool ok = !iv.empty() && d->ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1 &&
              d->ctrl(EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()), const_cast<unsigned char *>(tag.data())) ==
                  1 &&
              d->keys(key, iv);
    int n = 0;
    // CCM mixes the message length into its first authenticated block, so the length has to be
    // declared before any additional data. A null output and a null input with a count do that.
    if (ok && ccm) ok = EVP_CipherUpdate(d->ctx, nullptr, &n, nullptr, static_cast<int>(ct.size())) == 1;
    bytes back;
    // CCM reports a wrong tag from the update, GCM from the final. With both in the chain, either
    // refusal ends in nullopt and the bytes in back are dropped.
    ok = ok && (aad.empty() || d->aad(aad)) && d->update(ct, back) && d->final_(back);
    ERR_clear_queue();
    if (!ok) return std::nullopt;
    return back;
}

// Seals pt with a tag of taglen bytes: ciphertext then tag.
bytes aead_seal(const std::string &name, bool legacy, const bytes &key, const bytes &iv, const bytes &aad,
                const bytes &pt, size_t taglen) {
    const bool ccm = name.find("CCM") != std::string::npos;
    auto e = aead(name, key.size(), legacy);
    // An ASSERT macro returns without a value, so it cannot be used in a function that returns
    // bytes. The check is an EXPECT followed by an explicit return, which avoids using a null
    // cipher below.
    EXPECT_NE(nullptr, e->cipher) << name;
    if (e->cipher == nullptr) return {};
    EXPECT_TRUE(e->start(true));
    EXPECT_EQ(1, e->ctrl(EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr));
    if (ccm) {
        // With a null pointer this control sets just the tag length. CCM needs it before the key
        // because the length is part of what it authenticates.
        EXPECT_EQ(1, e->ctrl(EVP_CTRL_AEAD_SET_TAG, static_cast<int>(taglen), nullptr));
    }
    EXPECT_TRUE(e->keys(key, iv));
    int n = 0;
    if (ccm) {
        EXPECT_EQ(1, EVP_CipherUpdate(e->ctx, nullptr, &n, nullptr, static_cast<int>(pt.size())));
    }
    if (!aad.empty()) {
        EXPECT_TRUE(e->aad(aad));
    }
    bytes out;
    EXPECT_TRUE(e->update(pt, out));
    EXPECT_TRUE(e->final_(out));
    bytes tag(taglen);
    EXPECT_EQ(1, e->ctrl(EVP_CTRL_AEAD_GET_TAG, static_cast<int>(taglen), tag.data()));
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

// Wycheproof's ARIA-GCM (legacy records and provider) and SM4-GCM
// (provider): valid cases seal and open, the others are refused.
TEST_F(Glue, AriaAndSm4GcmWycheproof) {
    const struct {
        const char *file, *algorithm;
        bool legacy;
    } runs[] = {{"wycheproof/aria_gcm_test.json", "ARIA-GCM", true},
                {"wycheproof/aria_gcm_test.json", "ARIA-GCM", false},
                {"wycheproof/sm4_gcm_test.json", "SM4-GCM", false}};
    for (const auto &run : runs) {
        SCOPED_TRACE(testing::Message() << run.algorithm << (run.legacy ? " legacy" : " provider"));
        vec::run_wycheproof(run.file, {.algorithm = run.algorithm}, [&](const vec::wycheproof_case &t) {
            const bytes key = t.bytes("key"), iv = t.bytes("iv"), aad = t.bytes("aad"), msg = t.bytes("msg");
            const bytes ct = t.bytes("ct"), tag = t.bytes("tag");
            // Builds the fetch name from the algorithm name. For ARIA with a 16-byte key, "128-"
            // goes in at index 5 and "ARIA-GCM" becomes "ARIA-128-GCM". For SM4 an empty string is
            // inserted at index 4, so the name stays as it is.
            const std::string name = std::string(run.algorithm).insert(run.algorithm[0] == 'A' ? 5 : 4,
                                                                        run.algorithm[0] == 'A'
                                                                            ? std::to_string(key.size() * 8) + "-"
                                                                            : "");
            const auto back = aead_open(name, run.legacy, key, iv, aad, ct, tag);
            // This test comes before the expected result is looked at, since a vector marked valid
            // is refused here too when its IV is, say, 129 bytes. The legacy records have no such
            // exception.
            if (!run.legacy && iv.size() > 128) {
                // The provider's context holds IVs of up to 128 bytes.
                EXPECT_FALSE(back);
                return;
            }
            // A case that is neither valid nor invalid is still opened, but nothing is required of
            // the outcome.
            if (t.result() == vec::expected::valid) {
                EXPECT_EQ(msg, back);
                EXPECT_EQ(cat(ct, tag), aead_seal(name, run.legacy, key, iv, aad, msg, tag.size()));
            } else if (t.result() == vec::expected::invalid) {
                EXPECT_FALSE(back);
            }
        });
    }
}

// Botan's ARIA and SM4 GCM and CCM vectors through the provider (and the
// legacy ARIA-GCM records).
TEST_F(Glue, AriaAndSm4BotanAeadVectors) {
    const char *aes_gcm[] = {"AES-128/GCM",     "AES-128/GCM(12)", "AES-192/GCM",     "AES-192/GCM(12)",
                             "AES-256/GCM",     "AES-256/GCM(12)", "AES-256/GCM(13)", "AES-256/GCM(14)",
                             "AES-256/GCM(15)", "AES-128/GCM(8)"};
    std::vector<std::string> skip(std::begin(aes_gcm), std::end(aes_gcm));
    int ran = 0;
    vec::run_botan("botan/aead/gcm.vec",
                   {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"AD", vec::kind::hex, true}, {"Out"}}, .skip_groups = skip},
                   [&](const vec::botan_record &r) {
                       const bytes key = r.bytes("Key"), iv = r.bytes("Nonce"), in = r.bytes("In"), out = r.bytes("Out");
                       const bytes aad = r.has("AD") ? r.bytes("AD") : bytes();
                       const bool sm4 = r.group() == "SM4/GCM";
                       // The AES groups are skipped by name, so a group that is not SM4/GCM is
                       // taken to be ARIA, and its key size completes the name.
                       const std::string name = sm4 ? "SM4-GCM" : "ARIA-" + std::to_string(key.size() * 8) + "-GCM";
                       const bytes ct(out.begin(), out.end() - 16), tag(out.end() - 16, out.end());
                       for (bool legacy : {false, true}) {
                           if (legacy && sm4) continue;
                           SCOPED_TRACE(testing::Message() << name << (legacy ? " legacy" : " provider"));
                           EXPECT_EQ(out, aead_seal(name, legacy, key, iv, aad, in, 16));
                           EXPECT_EQ(in, aead_open(name, legacy, key, iv, aad, ct, tag));
                       }
                       ++ran;
                   });
    std::vector<std::string> skip_ccm;
    for (const char *g : {"AES-128/CCM(8,2)", "AES-128/CCM(10,2)", "AES-128/CCM(16,2)", "AES-128/CCM(16,3)",
                          "AES-128/CCM(4,8)", "AES-128/CCM(6,7)", "AES-128/CCM(8,3)", "AES-128/CCM(16,8)",
                          "AES-128/CCM(16,7)", "AES-128/CCM(16,6)", "AES-128/CCM(16,5)", "AES-128/CCM(16,4)",
                          "AES-128/CCM(4,2)", "AES-128/CCM(6,2)", "AES-128/CCM(12,2)", "AES-128/CCM(14,2)"})
        skip_ccm.push_back(g);
    vec::run_botan("botan/aead/ccm.vec",
                   {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"AD", vec::kind::hex, true}, {"Out"}}, .skip_groups = skip_ccm},
                   [&](const vec::botan_record &r) {
                       // SM4/CCM(16,3): 16-byte tags, a 12-byte nonce.
                       const bytes key = r.bytes("Key"), iv = r.bytes("Nonce"), in = r.bytes("In"), out = r.bytes("Out");
                       const bytes aad = r.has("AD") ? r.bytes("AD") : bytes();
                       const bytes ct(out.begin(), out.end() - 16), tag(out.end() - 16, out.end());
                       EXPECT_EQ(out, aead_seal("SM4-CCM", false, key, iv, aad, in, 16));
                       EXPECT_EQ(in, aead_open("SM4-CCM", false, key, iv, aad, ct, tag));
                       bytes bad = tag;
                       bad[0] ^= 1;
                       EXPECT_FALSE(aead_open("SM4-CCM", false, key, iv, aad, ct, bad));
                       ++ran;
                   });
    // The counter covers both vector files. It keeps the test from passing when a changed group
    // name or skip list means that hardly any vector was run.
    EXPECT_GE(ran, 5);
}

// ARIA-CCM: the provider and the legacy records agree; a duplicated
// provider context (GCM and CCM of ARIA and SM4) keeps working after the
// original is freed.
TEST_F(Glue, AriaCcmProviderMatchesTheRecordsAndCopiesOutliveTheOriginal) {
    // Neither 21 nor 70 is a multiple of 16, so the additional data and the message both end in a
    // partial block (5 and 6 bytes).
    const bytes nonce(12, 0x5A), aad(21, 3), pt(70, 0xC4);
    for (size_t klen : {16u, 24u, 32u}) {
        const std::string name = "ARIA-" + std::to_string(klen * 8) + "-CCM";
        const bytes key(klen, 0x42);
        EXPECT_EQ(aead_seal(name, true, key, nonce, aad, pt, 12), aead_seal(name, false, key, nonce, aad, pt, 12))
            << name;
    }
    for (const char *name : {"ARIA-128-GCM", "SM4-GCM", "ARIA-192-CCM", "SM4-CCM"}) {
        SCOPED_TRACE(name);
        const bool ccm = std::strstr(name, "CCM") != nullptr;
        // Just ARIA-192-CCM starts with A and is a CCM cipher, so it gets 24 bytes. The other
        // three names take 16-byte keys.
        const bytes key(name[0] == 'A' && ccm ? 24 : 16, 0x17);
        const bytes want = aead_seal(name, false, key, nonce, aad, pt, 16);
        auto e = std::make_unique<Legacy>(name);
        ASSERT_TRUE(e->start(true));
        ASSERT_EQ(1, e->ctrl(EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
        if (ccm) {
            ASSERT_EQ(1, e->ctrl(EVP_CTRL_AEAD_SET_TAG, 16, nullptr));
        }
        ASSERT_TRUE(e->keys(key, nonce));
        int n = 0;
        if (ccm) {
            ASSERT_EQ(1, EVP_CipherUpdate(e->ctx, nullptr, &n, nullptr, static_cast<int>(pt.size())));
        }
        ASSERT_TRUE(e->aad(aad));
        EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
        // The copy is taken after the key, nonce and additional data but before the message, so it
        // has to carry all of that state. Once the original context and its cipher are freed, the
        // copy can rely only on what it holds itself.
        ASSERT_EQ(1, EVP_CIPHER_CTX_copy(copy, e->ctx));
        e.reset();
        bytes out(pt.size() + 16);
        int m = 0;
        ASSERT_EQ(1, EVP_CipherUpdate(copy, out.data(), &n, pt.data(), static_cast<int>(pt.size())));
        ASSERT_EQ(1, EVP_CipherFinal_ex(copy, out.data() + n, &m));
        ASSERT_EQ(1, EVP_CIPHER_CTX_ctrl(copy, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + n + m));
        // The output is n bytes from the update, m from the final and 16 of tag. For the 70-byte
        // message that makes 86, the length aead_seal returned in want.
        out.resize(static_cast<size_t>(n + m) + 16);
        EXPECT_EQ(want, out);
        EVP_CIPHER_CTX_free(copy);
    }
}

TEST_F(Glue, AriaCcmRoundTripAndWrongTag) {
    const bytes key(32, 0x31), nonce(12, 0x13), aad(9, 2), pt(45, 6);
    Legacy e(EVP_aria_256_ccm());
    ASSERT_TRUE(e.start(true));
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_SET_TAG, 16, nullptr));
    ASSERT_TRUE(e.keys(key, nonce));
    int n = 0;
    ASSERT_EQ(1, EVP_CipherUpdate(e.ctx, nullptr, &n, nullptr, static_cast<int>(pt.size())));
    ASSERT_TRUE(e.aad(aad));
    bytes ct;
    ASSERT_TRUE(e.update(pt, ct));
    bytes tag(16);
    // The tag is read without a final, because CCM completes the message in its single update.
    ASSERT_EQ(1, e.ctrl(EVP_CTRL_AEAD_GET_TAG, 16, tag.data()));
    for (bool good : {true, false}) {
        Legacy d(EVP_aria_256_ccm());
        ASSERT_TRUE(d.start(false));
        ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr));
        bytes t = tag;
        if (!good) t[0] ^= 0x80;
        ASSERT_EQ(1, d.ctrl(EVP_CTRL_AEAD_SET_TAG, 16, t.data()));
        ASSERT_TRUE(d.keys(key, nonce));
        ASSERT_EQ(1, EVP_CipherUpdate(d.ctx, nullptr, &n, nullptr, static_cast<int>(ct.size())));
        ASSERT_TRUE(d.aad(aad));
        bytes back;
        // For CCM the update itself checks the tag, so the verdict is taken here and no final
        // follows. The whole ciphertext must go in one call, matching the length declared above.
        EXPECT_EQ(good, d.update(ct, back));
        if (good) {
            EXPECT_EQ(pt, back);
        }
    }
    ERR_clear_queue();
}

}  // namespace
