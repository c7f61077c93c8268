// Published RSA vectors through the encodings and the raw operations:
// Wycheproof's PKCS#1 v1.5 and PSS signatures (2048-bit, SHA-256), OAEP
// with SHA-256 and MGF1-SHA-256, and PKCS#1 v1.5 decryption twice (with
// padding 8 every invalid ciphertext fails; with padding 1, implicit
// rejection, each gives one substitute on every call and no error); and
// Botan's signature, verification, invalid-signature, PSS and decryption
// files.  Groups of schemes the library does not offer (ISO 9796-2, X9.31
// with digests it has no identifier for, the TCPA label) are skipped by
// name.  The implicit-rejection vectors of the CFRG guidance are not in
// the collection this tree copies from.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/rsa.h"
#include "rsa_vectors_keys.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using namespace rsatest;
namespace vectors = vnrtest::vectors;
using vectors::expected;

// Replays published RSA test vectors against the library, with one callback per vector record. The
// Wycheproof callbacks build a fresh key from the group's fields for each case and judge it by the
// result the file gives. The Botan callbacks share a BotanKey that lives outside them, since a
// record may carry only a key for the records after it, so take has to run before the check for
// Msg. The group name then picks the scheme, and inner and md_named turn it into a digest.
// Counters in the Botan tests and in the PKCS#1 decryption test make a run that reached too few
// vectors fail.
class RsaVectorsTest : public vnrtest::QueueClearedTest {};

// Maps the digest spelling of the vector files to the library's own name, so "RIPEMD-160" is
// looked up as "RIPEMD160". A name not in the table gives nullptr, which the callers turn into a
// test failure.
const EVP_MD *md_named(const std::string &name) {
    static const std::map<std::string, const char *> kNames = {
        {"MD5", "MD5"},
        {"RIPEMD-160", "RIPEMD160"},
        {"SHA-1", "SHA1"},
        {"SHA-224", "SHA224"},
        {"SHA-256", "SHA256"},
        {"SHA-384", "SHA384"},
        {"SHA-512", "SHA512"},
        {"SHA-3(224)", "SHA3-224"},
        {"SHA-3(256)", "SHA3-256"},
        {"SHA-3(384)", "SHA3-384"},
        {"SHA-3(512)", "SHA3-512"},
    };
    auto it = kNames.find(name);
    if (it == kNames.end()) return nullptr;
    return EVP_get_digestbyname(it->second);
}

// The text inside the first parentheses of a group name, up to a comma:
// "PSS(SHA-256)" -> "SHA-256", "OAEP(SHA-256,MGF1(SHA-1))" -> "SHA-256".
std::string inner(const std::string &group) {
    // With no parenthesis, open is npos and open + 1 wraps to 0, so the second search is still
    // well defined and the next line returns the empty string. For "PSS(SHA-256)", open is 3 and
    // end is 11, so 7 characters are taken from position 4.
    size_t open = group.find('('), end = group.find_first_of(",)", open + 1);
    if (open == std::string::npos) return "";
    return group.substr(open + 1, end - open - 1);
}

// Chooses the base by the prefix: "0x1F" is read as hexadecimal from its third character, and
// anything without "0x" as decimal. The caller owns the result and releases it with BN_free.
BIGNUM *number(const std::string &text) {
    BIGNUM *b = nullptr;
    if (text.rfind("0x", 0) == 0)
        BN_hex2bn(&b, text.c_str() + 2);
    else
        BN_dec2bn(&b, text.c_str());
    return b;
}

// ---- Wycheproof ----------------------------------------------------------

Key wycheproof_public(const vectors::wycheproof_case &c) {
    // Two components make a public key, which is enough for the signature tests; the private
    // builder below gives make_key all eight.
    return make_key(c.group_bytes("publicKey.modulus"), c.group_bytes("publicKey.publicExponent"));
}

// Passes the CRT values as the file gives them instead of deriving them from the primes, so
// decryption runs on the published exponents and coefficient.
Key wycheproof_private(const vectors::wycheproof_case &c) {
    auto f = [&](const char *name) { return c.group_bytes(std::string("privateKey.") + name); };
    return make_key(f("modulus"), f("publicExponent"), f("privateExponent"), f("prime1"), f("prime2"), f("exponent1"),
                    f("exponent2"), f("coefficient"));
}

// Checks a yes-or-no outcome against the file's verdict. A case marked neither valid nor invalid
// passes with either outcome, because the vectors leave that choice to the implementation.
void expect_outcome(const vectors::wycheproof_case &c, bool ok) {
    if (c.result() == expected::valid) {
        EXPECT_TRUE(ok) << c.comment();
    }
    if (c.result() == expected::invalid) {
        EXPECT_FALSE(ok) << c.comment();
    }
}

TEST_F(RsaVectorsTest, WycheproofPkcs1Signatures) {
    vectors::run_wycheproof("wycheproof/rsa_signature_2048_sha256_test.json", {.algorithm = "RSASSA-PKCS1-v1_5"},
                            [&](const vectors::wycheproof_case &c) {
                                Key k = wycheproof_public(c);
                                // A fatal assertion returns from the lambda it stands in, so a key
                                // that cannot be built ends this callback before k is used, and
                                // not the test body around it.
                                ASSERT_TRUE(k);
                                const bytes sig = c.bytes("sig"), d = digest(EVP_sha256(), c.bytes("msg"));
                                // The library receives the digest, not the message: 32 is the
                                // SHA-256 length, and 672 is the same identifier that x931_nid
                                // returns for SHA-256. A signature of the wrong length is passed
                                // on with its real size, so refusing it is left to RSA_verify.
                                const bool ok = RSA_verify(672, d.data(), 32, sig.data(),
                                                           static_cast<unsigned>(sig.size()), k.get()) == 1;
                                expect_outcome(c, ok);
                                // Refused signatures are expected here and can leave errors
                                // queued; emptying the queue keeps them from reaching the next
                                // case.
                                ERR_clear_queue();
                            });
}

TEST_F(RsaVectorsTest, WycheproofPssSignatures) {
    vectors::run_wycheproof("wycheproof/rsa_pss_2048_sha256_mgf1_32_test.json", {.algorithm = "RSASSA-PSS"},
                            [&](const vectors::wycheproof_case &c) {
                                Key k = wycheproof_public(c);
                                ASSERT_TRUE(k);
                                // The salt length belongs to the group, so it is given to the
                                // check explicitly; a signature made with another salt length has
                                // to fail.
                                const int slen = c.group()["sLen"].get<int>();
                                const bytes d = digest(EVP_sha256(), c.bytes("msg"));
                                expect_outcome(
                                    c, pss_verify(k.get(), d, EVP_sha256(), EVP_sha256(), slen, c.bytes("sig")));
                                ERR_clear_queue();
                            });
}

TEST_F(RsaVectorsTest, WycheproofOaep) {
    vectors::run_wycheproof("wycheproof/rsa_oaep_2048_sha256_mgf1sha256_test.json", {.algorithm = "RSAES-OAEP"},
                            [&](const vectors::wycheproof_case &c) {
                                Key k = wycheproof_private(c);
                                ASSERT_TRUE(k);
                                bool ok = false;
                                const bytes m = oaep_decrypt(k.get(), c.bytes("ct"), c.bytes("label"), EVP_sha256(),
                                                             EVP_sha256(), &ok);
                                expect_outcome(c, ok);
                                // The plaintext means something only after a successful
                                // decryption. A valid case that failed has already been reported
                                // by expect_outcome, so nothing is compared for it.
                                if (ok) {
                                    EXPECT_EQ(c.bytes("msg"), m);
                                }
                                ERR_clear_queue();
                            });
}

TEST_F(RsaVectorsTest, WycheproofPkcs1DecryptionBothWays) {
    // Counts the invalid ciphertexts that reach the implicit-rejection checks. Those of the wrong
    // length leave the callback earlier and are not counted, so the final check proves that the
    // substitute path really ran.
    int invalid = 0;
    vectors::run_wycheproof(
        "wycheproof/rsa_pkcs1_2048_test.json", {.algorithm = "RSAES-PKCS1-v1_5"},
        [&](const vectors::wycheproof_case &c) {
            Key k = wycheproof_private(c);
            ASSERT_TRUE(k);
            const bytes ct = c.bytes("ct");
            const size_t n = size_of(k.get());
            // A buffer of the modulus size holds any PKCS#1 v1.5 plaintext, since the padding
            // takes at least 11 of those bytes.
            bytes out(n);
            // Padding 8: bad padding is reported.
            int r = RSA_private_decrypt(static_cast<int>(ct.size()), ct.data(), out.data(), k.get(),
                                        RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING);
            // Has to come before the calls with padding 1: the check for an empty queue further
            // down would otherwise see the error that padding 8 has just raised for the same
            // ciphertext.
            ERR_clear_queue();
            if (c.result() == expected::valid) {
                ASSERT_GE(r, 0) << c.comment();
                EXPECT_EQ(c.bytes("msg"), bytes(out.begin(), out.begin() + r));
            } else if (c.result() == expected::invalid) {
                EXPECT_EQ(-1, r) << c.comment();
            }
            // Padding 1: implicit rejection.  A ciphertext of the wrong
            // length is misuse, refused with an error either way.
            if (ct.size() != n) return;
            // Two zero-filled buffers of full size let the later comparison cover the bytes after
            // the returned length as well as the plaintext itself.
            bytes a(n), b(n);
            const int ra = RSA_private_decrypt(static_cast<int>(n), ct.data(), a.data(), k.get(), RSA_PKCS1_PADDING);
            const int rb = RSA_private_decrypt(static_cast<int>(n), ct.data(), b.data(), k.get(), RSA_PKCS1_PADDING);
            if (c.result() == expected::valid) {
                EXPECT_EQ(c.bytes("msg"), bytes(a.begin(), a.begin() + ra));
            } else if (c.result() == expected::invalid) {
                invalid++;
                // Padding 1 must not reveal the bad padding: the call returns a length as if it
                // had succeeded, and the second call must give the same length and bytes. A
                // substitute that changed between calls would itself tell a caller that the
                // padding was bad.
                ASSERT_GE(ra, 0) << c.comment();
                EXPECT_EQ(ra, rb);
                EXPECT_EQ(a, b) << "one substitute per ciphertext";
                EXPECT_EQ(0u, ERR_peek_oldest_code()) << "implicit rejection is silent";
            }
            ERR_clear_queue();
        });
    EXPECT_GT(invalid, 0);
}

// ---- Botan -----------------------------------------------------------------

// The key of a Botan record, carried from the records before it that give
// only a key (P, Q, E or N, E).
struct BotanKey {
    std::string p, q, e, n, hash;
    Key key;
    // Merges one record into the carried state and rebuilds the key when needed. Fields that the
    // record lacks keep their earlier text, so a record with a new N can use the E of a previous
    // one.
    void take(const vectors::botan_record &r) {
        bool changed = false;
        for (auto [name, slot] : {std::pair{"P", &p}, {"Q", &q}, {"E", &e}, {"N", &n}})
            if (r.has(name)) {
                *slot = r.text(name);
                changed = true;
            }
        // Read before the early return, so that a record which changes the hash but not the key
        // still takes effect.
        if (r.has("Hash")) hash = r.text("Hash");
        // A record with just a message leaves the built key in place, which saves rebuilding it
        // for every signature. If no key exists yet, control goes on, and key stays empty unless
        // the texts below suffice; the callers assert on that.
        if (!changed && key) return;
        // A modulus in the record selects a public key. Otherwise the primes are used, and no key
        // is built until P, Q and E have all been seen.
        if (r.has("N")) {
            BIGNUM *bn_n = number(n), *bn_e = number(e);
            key = make_key(to_bytes(bn_n), to_bytes(bn_e));
            BN_free(bn_n);
            BN_free(bn_e);
        } else if (!p.empty() && !q.empty() && !e.empty()) {
            // The three numbers belong to this block and are freed once make_key_pqe has returned.
            BIGNUM *bp = number(p), *bq = number(q), *be = number(e);
            key = make_key_pqe(bp, bq, be);
            BN_free(bp);
            BN_free(bq);
            BN_free(be);
        }
    }
};

// Key numbers are declared as text because number() needs to see the "0x" prefix to choose the
// base; messages, salts and signatures are declared as hex and read with bytes().
const vectors::key kText(const char *name) { return {name, vectors::kind::text, true}; }
const vectors::key kHex(const char *name) { return {name, vectors::kind::hex, true}; }

// Used by the signature and the verification runs. The run over invalid signatures has no skip
// list, so a group of this kind there would reach the failure at the end of botan_verify.
const std::vector<std::string> kIso9796 = {"ISO_9796_DS2(RIPEMD-160)",     "ISO_9796_DS2(SHA-1,imp)",
                                           "ISO_9796_DS3(SHA-1,exp)",      "ISO_9796_DS3(SHA-1,imp)",
                                           "ISO_9796_DS2(RIPEMD-160,exp)", "ISO_9796_DS2(RIPEMD-160,imp)",
                                           "ISO_9796_DS3(RIPEMD-160,imp)"};

// X9.31 with the digests that have an identifier (RSA_X931_hash_id).
int x931_nid(const std::string &hash) {
    if (hash == "SHA-1") return 64;
    if (hash == "SHA-256") return 672;
    if (hash == "SHA-384") return 673;
    if (hash == "SHA-512") return 674;
    // Zero means that the digest has no identifier here. The signature test skips such X9.31
    // groups by name, so a new one in the file needs an entry either above or in that skip list.
    return 0;
}

TEST_F(RsaVectorsTest, BotanSignatures) {
    BotanKey bk;
    std::vector<std::string> skip = kIso9796;
    // These three digests have no entry in x931_nid, so the trailer byte that X9.31 puts after the
    // digest could not be formed.
    skip.insert(skip.end(), {"X9.31(RIPEMD-160)", "X9.31(SHA-224)", "X9.31(Whirlpool)"});
    int ran = 0;
    vectors::run_botan(
        "botan/pubkey/rsa_sig.vec",
        {.keys = {kText("P"), kText("Q"), kText("E"), kHex("Msg"), kHex("Signature"), kHex("Nonce")},
         .skip_groups = skip},
        [&](const vectors::botan_record &r) {
            bk.take(r);
            // A record without a message has done its work once take has stored its key.
            if (!r.has("Msg")) return;
            ASSERT_TRUE(bk.key);
            RSA *k = bk.key.get();
            const size_t n = size_of(k);
            // The published signature is widened with leading zeros to the modulus length, because
            // the library writes exactly n bytes and the comparison at the end is byte for byte.
            const bytes msg = r.bytes("Msg"), want = pad_left(r.bytes("Signature"), n);
            const std::string g = r.group(), h = inner(g);
            bytes sig(n);
            unsigned int siglen = 0;
            ran++;
            if (g == "Raw") {
                // Without padding the input must be as long as the modulus, so the message is
                // extended on the left, which leaves its numeric value unchanged.
                const bytes block = pad_left(msg, n);
                ASSERT_EQ(static_cast<int>(n),
                          RSA_private_encrypt(static_cast<int>(n), block.data(), sig.data(), k, RSA_NO_PADDING));
            } else if (g == "PKCS1v15(Raw)") {
                // The message goes straight into the PKCS#1 block, with no digest and no digest
                // identifier in front of it; RSA_sign would add the identifier.
                ASSERT_EQ(static_cast<int>(n), RSA_private_encrypt(static_cast<int>(msg.size()), msg.data(), sig.data(),
                                                                   k, RSA_PKCS1_PADDING));
            } else if (g == "PKCS1v15(Raw,MD5)") {
                // The message of this group is already an MD5 digest, so it is signed under that
                // identifier without being hashed again.
                ASSERT_EQ(1, RSA_sign(4, msg.data(), static_cast<unsigned>(msg.size()), sig.data(), &siglen, k));
            } else if (g.rfind("PKCS1v15(", 0) == 0) {
                // The two Raw groups share this prefix and have to be tested first: inner would
                // give "Raw" for them, which md_named does not know.
                const EVP_MD *md = md_named(h);
                ASSERT_NE(nullptr, md) << h;
                const bytes d = digest(md, msg);
                ASSERT_EQ(1, RSA_sign(EVP_MD_get_type(md), d.data(), static_cast<unsigned>(d.size()), sig.data(),
                                      &siglen, k));
                // Verifies the published signature rather than the one just made, so this check
                // does not depend on the signing result.
                EXPECT_EQ(1, RSA_verify(EVP_MD_get_type(md), d.data(), static_cast<unsigned>(d.size()), want.data(),
                                        static_cast<unsigned>(n), k));
            } else if (g.rfind("X9.31(", 0) == 0) {
                const EVP_MD *md = md_named(h);
                ASSERT_NE(nullptr, md);
                bytes m = digest(md, msg);
                // X9.31 padding leaves the digest identifier to the caller, so it is appended by
                // hand: a SHA-1 digest of 20 bytes becomes a 21-byte input. Decrypting the
                // published signature must return the same bytes, identifier included.
                m.push_back(static_cast<unsigned char>(RSA_X931_hash_id(x931_nid(h))));
                ASSERT_EQ(static_cast<int>(n),
                          RSA_private_encrypt(static_cast<int>(m.size()), m.data(), sig.data(), k, RSA_X931_PADDING));
                bytes back(n);
                const int len = RSA_public_decrypt(static_cast<int>(n), want.data(), back.data(), k, RSA_X931_PADDING);
                // A failed call returns a negative length; clamping it to 0 gives an empty range,
                // which then fails the comparison instead of forming an iterator before the
                // buffer.
                EXPECT_EQ(m, bytes(back.begin(), back.begin() + std::max(len, 0)));
            } else if (g == "PSS(SHA-1)") {
                // A fixed salt (the Nonce) cannot be given: verified only.
                EXPECT_TRUE(pss_verify(k, digest(EVP_sha1(), msg), EVP_sha1(), nullptr,
                                       static_cast<int>(r.bytes("Nonce").size()), want));
                // Leaves before the common comparison, since nothing has been written to sig in
                // this branch.
                return;
            } else {
                FAIL() << "group " << g << " is neither run nor skipped";
            }
            EXPECT_EQ(want, sig);
        });
    EXPECT_GT(ran, 100);
}

// Verification (rsa_verify.vec) and refusal (rsa_invalid.vec) of one
// signature under the group's scheme.
bool botan_verify(RSA *k, const std::string &g, const bytes &msg, const bytes &sig) {
    const size_t n = size_of(k);
    if (g == "Raw") {
        bytes out(n);
        // Padding can widen a signature but not shorten it, so one longer than the modulus is
        // refused first.
        if (sig.size() > n) return false;
        const bytes s = pad_left(sig, n);
        if (RSA_public_decrypt(static_cast<int>(n), s.data(), out.data(), k, RSA_NO_PADDING) != static_cast<int>(n))
            return false;
        // Raw verification recovers the whole block and compares it with the message widened to
        // the same size.
        return out == pad_left(msg, n);
    }
    const EVP_MD *md = md_named(inner(g));
    // A fatal assertion cannot be used in a function that returns a value. The failure must still
    // be recorded, because the false returned next would look like a correct refusal to the
    // invalid-signature run.
    EXPECT_NE(nullptr, md) << g;
    if (md == nullptr) return false;
    const bytes d = digest(md, msg);
    if (g.rfind("PKCS1v15(", 0) == 0)
        return RSA_verify(EVP_MD_get_type(md), d.data(), static_cast<unsigned>(d.size()), sig.data(),
                          static_cast<unsigned>(sig.size()), k) == 1;
    // These records carry no salt, so its length is recovered from the signature.
    if (g.rfind("PSS(", 0) == 0) return pss_verify(k, d, md, nullptr, RSA_PSS_SALTLEN_AUTO, sig);
    ADD_FAILURE() << "group " << g << " is neither run nor skipped";
    return false;
}

TEST_F(RsaVectorsTest, BotanVerifyAndInvalid) {
    int ran = 0;
    BotanKey bk;
    vectors::run_botan("botan/pubkey/rsa_verify.vec",
                       {.keys = {kText("N"), kText("E"), kHex("Msg"), kHex("Signature")}, .skip_groups = kIso9796},
                       [&](const vectors::botan_record &r) {
                           bk.take(r);
                           if (!r.has("Msg")) return;
                           ASSERT_TRUE(bk.key);
                           ran++;
                           EXPECT_TRUE(botan_verify(bk.key.get(), r.group(), r.bytes("Msg"), r.bytes("Signature")));
                           ERR_clear_queue();
                       });
    // A second carrier keeps the last key of the first file from serving records of this one.
    BotanKey ik;
    vectors::run_botan(
        "botan/pubkey/rsa_invalid.vec", {.keys = {kText("N"), kText("E"), kHex("Msg"), kHex("InvalidSignature")}},
        [&](const vectors::botan_record &r) {
            ik.take(r);
            if (!r.has("Msg")) return;
            ASSERT_TRUE(ik.key);
            ran++;
            EXPECT_FALSE(botan_verify(ik.key.get(), r.group(), r.bytes("Msg"), r.bytes("InvalidSignature")));
            ERR_clear_queue();
        });
    EXPECT_GT(ran, 300);
}

// rsa_pss.vec (a message) and rsa_pss_raw.vec (its digest): the salt is
// the Nonce, so the signatures are verified with its length.
TEST_F(RsaVectorsTest, BotanPss) {
    int ran = 0;
    for (const char *file : {"botan/pubkey/rsa_pss.vec", "botan/pubkey/rsa_pss_raw.vec"}) {
        // Tells the two files apart by name: "raw" occurs only in the second path, whose Msg field
        // is used as the digest without hashing.
        const bool raw = std::string(file).find("raw") != std::string::npos;
        BotanKey bk;
        vectors::run_botan(
            file,
            {.keys = {kText("P"), kText("Q"), kText("E"), kText("Hash"), kHex("Msg"), kHex("Nonce"),
                      kHex("Signature")}},
            [&](const vectors::botan_record &r) {
                bk.take(r);
                if (!r.has("Msg")) return;
                ASSERT_TRUE(bk.key);
                // The hash comes from the carried state, so a record that does not repeat it uses
                // the last one given.
                const EVP_MD *md = md_named(bk.hash);
                ASSERT_NE(nullptr, md) << bk.hash;
                const bytes d = raw ? r.bytes("Msg") : digest(md, r.bytes("Msg"));
                const int slen = static_cast<int>(r.bytes("Nonce").size());
                ran++;
                EXPECT_TRUE(pss_verify(bk.key.get(), d, md, nullptr, slen, r.bytes("Signature")));
                // The same signature must also pass when the salt length is found from the
                // signature, not just when it is stated.
                EXPECT_TRUE(pss_verify(bk.key.get(), d, md, nullptr, RSA_PSS_SALTLEN_AUTO, r.bytes("Signature")));
                ERR_clear_queue();
            });
    }
    EXPECT_GT(ran, 100);
}

// rsaes.vec and rsa_decrypt.vec: the ciphertexts decrypt to the messages.
TEST_F(RsaVectorsTest, BotanDecryption) {
    int ran = 0;
    for (const char *file : {"botan/pubkey/rsaes.vec", "botan/pubkey/rsa_decrypt.vec"}) {
        BotanKey bk;
        vectors::run_botan(
            file,
            {.keys = {kText("P"), kText("Q"), kText("E"), kHex("Msg"), kHex("Nonce"), kHex("Ciphertext")},
             .skip_groups = {"OAEP(SHA-512,MGF1(SHA-512),TCPA)"}},
            [&](const vectors::botan_record &r) {
                bk.take(r);
                if (!r.has("Msg")) return;
                ASSERT_TRUE(bk.key);
                RSA *k = bk.key.get();
                const size_t n = size_of(k);
                const bytes c = pad_left(r.bytes("Ciphertext"), n), msg = r.bytes("Msg");
                const std::string g = r.group();
                bytes out(n);
                ran++;
                if (g == "Raw") {
                    ASSERT_EQ(static_cast<int>(n),
                              RSA_private_decrypt(static_cast<int>(n), c.data(), out.data(), k, RSA_NO_PADDING));
                    EXPECT_EQ(pad_left(msg, n), out);
                } else if (g == "EME-PKCS1-v1_5") {
                    // This padding reports failure. With implicit rejection a bad decryption would
                    // return a substitute, and the length check below could not catch it.
                    const int len = RSA_private_decrypt(static_cast<int>(n), c.data(), out.data(), k,
                                                        RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING);
                    ASSERT_GE(len, 0);
                    EXPECT_EQ(msg, bytes(out.begin(), out.begin() + len));
                } else if (g.rfind("OAEP(", 0) == 0) {
                    const EVP_MD *md = md_named(inner(g));
                    const size_t mgf = g.find("MGF1(");
                    // The mask digest follows the main one unless the group names its own. In
                    // "OAEP(SHA-256,MGF1(SHA-1))", mgf is 13 and the next closing parenthesis is
                    // at 23, so 5 characters from position 18 give "SHA-1".
                    const EVP_MD *mgf1 =
                        mgf == std::string::npos ? md : md_named(g.substr(mgf + 5, g.find(')', mgf) - mgf - 5));
                    ASSERT_NE(nullptr, md);
                    ASSERT_NE(nullptr, mgf1);
                    bool ok = false;
                    // The label is empty here; the group with a label is on the skip list.
                    EXPECT_EQ(msg, oaep_decrypt(k, c, {}, md, mgf1, &ok));
                    EXPECT_TRUE(ok);
                } else {
                    FAIL() << "group " << g << " is neither run nor skipped";
                }
                ERR_clear_queue();
            });
    }
    EXPECT_GT(ran, 100);
}

}  // namespace
