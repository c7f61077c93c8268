// Published DSA vectors: Wycheproof's DSA verification files through
// DSA_verify (which accepts only the exact DER form), Botan's NIST
// signature-generation set (each signature verifies; signing with its
// key verifies), its verification set, and RFC 6979 appendix A.2.1 and
// A.2.2 through the deterministic nonce (r and s exactly).

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dravik/evp.h"
#include "dsa_test_util.h"
#include "internal/dsa.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

namespace vectors = vnrtest::vectors;
using namespace dsatest;

// Each test walks one or more vector files, and every checked record becomes a DSA key plus a
// digest that goes to DSA_verify or to a signing call. The helpers bridge formats: md_name and
// digest turn a file's hash name and message into the digest, and der_of wraps raw r || s into the
// DER that DSA_verify takes. Numbers handed to a key belong to it, so DSA_free releases them.
// Where records leave out repeated fields, strings outside the callback carry the last value seen,
// so record order matters.
class DsaVectorsTest : public vnrtest::QueueClearedTest {};

// Turns a file's dashed hash name into the fetch name, "SHA-256" into "SHA256". A name outside the
// table gives nullptr, and the callers assert on that, so a vector with an unlisted hash fails
// instead of being skipped.
const char *md_name(const std::string &name) {
    static const std::map<std::string, const char *> kNames = {
        {"SHA-1", "SHA1"},     {"SHA-224", "SHA224"}, {"SHA-256", "SHA256"},
        {"SHA-384", "SHA384"}, {"SHA-512", "SHA512"},
    };
    auto it = kNames.find(name);
    return it == kNames.end() ? nullptr : it->second;
}

bytes digest(const char *name, const bytes &msg) {
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    EXPECT_NE(nullptr, md) << name;
    // Sized for the largest digest, then cut to the length EVP_Digest reports (28 bytes for
    // SHA224); without the cut the padding would be passed on as part of the digest.
    bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EXPECT_EQ(1, EVP_Digest(msg.data(), msg.size(), out.data(), &len, md, nullptr));
    EVP_MD_free(md);
    out.resize(len);
    return out;
}

// Splits the input in the middle: 56 bytes give r from bytes 0 to 27 and s from 28 to 55. DER
// integers drop leading zeros, so the length of the result varies.
bytes der_of(const bytes &rs) {
    const size_t n = rs.size() / 2;
    DSA_SIG *sig = DSA_SIG_new();
    // The signature takes ownership of both numbers, so DSA_SIG_free below is their only release.
    EXPECT_EQ(1, DSA_SIG_set0(sig, BN_bin2bn(rs.data(), static_cast<int>(n), nullptr),
                              BN_bin2bn(rs.data() + n, static_cast<int>(n), nullptr)));
    // Starting from null makes the encoder allocate the buffer, which is copied and then released
    // here.
    unsigned char *der = nullptr;
    const int len = i2d_DSA_SIG(sig, &der);
    EXPECT_GT(len, 0);
    bytes out(der, der + len);
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    DSA_SIG_free(sig);
    return out;
}

TEST_F(DsaVectorsTest, WycheproofVerify) {
    for (const char *file : {"wycheproof/dsa_2048_224_sha224_test.json", "wycheproof/dsa_2048_256_sha256_test.json",
                             "wycheproof/dsa_3072_256_sha256_test.json"}) {
        SCOPED_TRACE(file);
        vectors::run_wycheproof(file, {.algorithm = "DSA", .test_keys = {"msg", "sig"}},
                                [](const vectors::wycheproof_case &c) {
                                    const auto &pk = c.group()["publicKey"];
                                    // No x is given, as verification needs only the public value.
                                    DSA *d = key(bn(pk["p"].get<std::string>()), bn(pk["q"].get<std::string>()),
                                                 bn(pk["g"].get<std::string>()), bn(pk["y"].get<std::string>()));
                                    const char *name = md_name(c.group()["sha"].get<std::string>());
                                    ASSERT_NE(nullptr, name);
                                    const bytes h = digest(name, c.bytes("msg"));
                                    const bytes sig = c.bytes("sig");
                                    const int r = DSA_verify(0, h.data(), static_cast<int>(h.size()), sig.data(),
                                                             static_cast<int>(sig.size()), d);
                                    // Refused signatures may leave error entries, which must not
                                    // carry over into the next case.
                                    ERR_clear_queue();
                                    // A result that is neither valid nor invalid is still run, but
                                    // its outcome is not checked.
                                    if (c.result() == vectors::expected::valid) {
                                        EXPECT_EQ(1, r);
                                    } else if (c.result() == vectors::expected::invalid) {
                                        // Compared with 1 rather than 0 because a malformed
                                        // signature may return a negative error, which is a
                                        // refusal too.
                                        EXPECT_NE(1, r);
                                    }
                                    DSA_free(d);
                                });
    }
}

TEST_F(DsaVectorsTest, BotanVerify) {
    vectors::botan_use use{.keys = {{"P", vectors::kind::text}, {"Q", vectors::kind::text},
                                    {"G", vectors::kind::text}, {"Y", vectors::kind::text}, {"Msg"}, {"Signature"}}};
    vectors::run_botan("botan/pubkey/dsa_verify.vec", use, [](const vectors::botan_record &r) {
        DSA *d = key(bn(r.text("P")), bn(r.text("Q")), bn(r.text("G")), bn(r.text("Y")));
        // The message is the digest itself (raw DSA over 20 bytes).
        const bytes m = r.bytes("Msg");
        const bytes sig = der_of(r.bytes("Signature"));
        EXPECT_EQ(1, DSA_verify(0, m.data(), static_cast<int>(m.size()), sig.data(), static_cast<int>(sig.size()), d));
        DSA_free(d);
    });
}

TEST_F(DsaVectorsTest, BotanNistSignatures) {
    vectors::botan_use use{.keys = {{"Hash", vectors::kind::text, true},
                                    {"P", vectors::kind::text, true},
                                    {"Q", vectors::kind::text, true},
                                    {"G", vectors::kind::text, true},
                                    {"Msg", vectors::kind::hex, true},
                                    {"X", vectors::kind::text, true},
                                    {"Nonce", vectors::kind::hex, true},
                                    {"Signature", vectors::kind::hex, true}}};
    std::string hash, P, Q, G;
    int checked = 0;
    vectors::run_botan("botan/pubkey/dsa_prob.vec", use, [&](const vectors::botan_record &r) {
        // The hash and the domain persist until a later record replaces them. P, Q and G change
        // together, so a record with P must also carry Q and G.
        if (r.has("Hash")) hash = r.text("Hash");
        if (r.has("P")) {
            P = r.text("P");
            Q = r.text("Q");
            G = r.text("G");
        }
        // A record without a message only updates the carried values.
        if (!r.has("Msg")) return;
        const char *name = md_name(hash);
        ASSERT_NE(nullptr, name) << hash;
        BIGNUM *x = bn(r.text("X"));
        BIGNUM *p = bn(P), *g = bn(G), *y = BN_new();
        BN_CTX *ctx = BN_CTX_new();
        // The records supply x but no y, so y = g^x mod p is computed here, before p, g, x and y
        // pass to the key.
        ASSERT_EQ(1, BN_mod_exp(y, g, x, p, ctx));
        BN_CTX_free(ctx);
        DSA *d = key(p, bn(Q), g, y, x);
        const bytes h = digest(name, r.bytes("Msg"));
        const bytes sig = der_of(r.bytes("Signature"));
        EXPECT_EQ(1, DSA_verify(0, h.data(), static_cast<int>(h.size()), sig.data(), static_cast<int>(sig.size()), d));
        // Every few vectors, a signature made here verifies too.
        if (checked++ % 8 == 0) {
            // DSA_size is an upper bound for the DER form; len receives the real length, and only
            // that many bytes are verified. The counter is tested before it grows, so vectors 0,
            // 8, 16 and so on come here.
            bytes own(static_cast<size_t>(DSA_size(d)));
            unsigned int len = 0;
            // The file's nonce is not used, so the result is checked by verifying it and not
            // against the file's signature.
            ASSERT_EQ(1, DSA_sign(0, h.data(), static_cast<int>(h.size()), own.data(), &len, d));
            EXPECT_EQ(1, DSA_verify(0, h.data(), static_cast<int>(h.size()), own.data(), static_cast<int>(len), d));
        }
        DSA_free(d);
    });
    // Without this, a file yielding no vectors would pass.
    EXPECT_GT(checked, 0);
}

TEST_F(DsaVectorsTest, Rfc6979) {
    vectors::botan_use use{.keys = {{"P", vectors::kind::text, true},
                                    {"Q", vectors::kind::text, true},
                                    {"G", vectors::kind::text, true},
                                    {"X", vectors::kind::text, true},
                                    {"Msg", vectors::kind::hex, true},
                                    {"Hash", vectors::kind::text, true},
                                    {"Signature", vectors::kind::hex, true}}};
    std::string P, Q, G, X;
    bytes msg;
    int checked = 0;
    vectors::run_botan("botan/pubkey/dsa_rfc6979.vec", use, [&](const vectors::botan_record &r) {
        // Each field is carried on its own here, so a record may change just the message or just
        // the key.
        if (r.has("P")) P = r.text("P");
        if (r.has("Q")) Q = r.text("Q");
        if (r.has("G")) G = r.text("G");
        if (r.has("X")) X = r.text("X");
        if (r.has("Msg")) msg = r.bytes("Msg");
        // Only a record with a signature triggers a check, and its hash is read from that same
        // record, not carried over.
        if (!r.has("Signature")) return;
        const char *name = md_name(r.text("Hash"));
        ASSERT_NE(nullptr, name);
        DSA *d = vnr_dsa_new(nullptr);
        ASSERT_NE(nullptr, d);
        ASSERT_EQ(1, DSA_set0_pqg(d, bn(P), bn(Q), bn(G)));
        // The public value stays null because signing needs only x and nothing is verified here.
        ASSERT_EQ(1, DSA_set0_key(d, nullptr, bn(X)));
        const bytes h = digest(name, msg);
        // The nonce is derived with the named hash, so the name must match the one that made h;
        // another would change r and s.
        DSA_SIG *sig = vnr_dsa_do_sign_int(h.data(), static_cast<int>(h.size()), d, 1, name, nullptr, nullptr);
        ASSERT_NE(nullptr, sig);
        const bytes want = r.bytes("Signature");
        const size_t n = want.size() / 2;
        bytes got(2 * n);
        const BIGNUM *rr, *ss;
        DSA_SIG_get0(sig, &rr, &ss);
        // Padding to n bytes keeps a leading zero of r or s in place; for a 40-byte signature n is
        // 20. Both numbers are borrowed from sig and must be read before it is freed.
        BN_bn2binpad(rr, got.data(), static_cast<int>(n));
        BN_bn2binpad(ss, got.data() + n, static_cast<int>(n));
        EXPECT_EQ(vectors::to_hex(want), vectors::to_hex(got));
        DSA_SIG_free(sig);
        DSA_free(d);
        checked++;
    });
    // Needed beside the next check, since 0 is a multiple of 21 as well.
    EXPECT_GT(checked, 0);
    EXPECT_EQ(0, checked % 21);  // every vector, once per capability mask
}

}  // namespace
