// Hybrid ML-KEM encapsulation of the four TLS hybrid groups through the
// front end: size queries, round trips, where each half of the ciphertext
// and the secret lies (recomputed from the hybrid key's own components),
// the refusals with their texts, a failure after the ML-KEM half leaving
// the caller's secret buffer wiped, copies and imports of a key agreeing,
// and implicit rejection.

#include "../keymgmt/ml_kem_kmgmt_test_util.h"
#include "peer_batch.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "prov/proverr.h"

#include <algorithm>
#include <sstream>
#include <string>

using namespace mlkemkmtest;

namespace {

using MlxKem = vnrtest::UnitTest;

constexpr int kPub = VNR_KEYMGMT_SELECT_PUBLIC_KEY;

struct Group {
    const char *name;
    const char *ml_kem;
    const char *ecdh;  // raw key type, or null for the NIST curves
    size_t ct, ss, mct, xpub, xss, mprv;
    bool ml_kem_first;
};
const Group kGroups[] = {
    {"X25519MLKEM768", "ML-KEM-768", "X25519", 1120, 64, 1088, 32, 32, 2400, true},
    {"X448MLKEM1024", "ML-KEM-1024", "X448", 1624, 88, 1568, 56, 56, 3168, true},
    {"SecP256r1MLKEM768", "ML-KEM-768", nullptr, 1153, 64, 1088, 65, 32, 2400, false},
    {"SecP384r1MLKEM1024", "ML-KEM-1024", nullptr, 1665, 80, 1568, 97, 48, 3168, false},
};

struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

struct Encap {
    int ret = 0;
    bytes ct, secret;
};
Encap encapsulate(EVP_PKEY *pk) {
    Encap e;
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    size_t clen = 0, slen = 0;
    if (!ctx || EVP_PKEY_encapsulate_init(ctx.get(), nullptr) != 1 ||
        EVP_PKEY_encapsulate(ctx.get(), nullptr, &clen, nullptr, &slen) != 1)
        return e;
    e.ct.resize(clen);
    e.secret.resize(slen);
    e.ret = EVP_PKEY_encapsulate(ctx.get(), e.ct.data(), &clen, e.secret.data(), &slen);
    return e;
}

std::pair<int, bytes> decapsulate(EVP_PKEY *pk, const bytes &ct, size_t sslen, unsigned char fill = 0) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    bytes secret(sslen, fill);
    size_t slen = secret.size();
    if (!ctx || EVP_PKEY_decapsulate_init(ctx.get(), nullptr) != 1) return {-99, {}};
    int r = EVP_PKEY_decapsulate(ctx.get(), secret.data(), &slen, ct.data(), ct.size());
    return {r, secret};
}

TEST_F(MlxKem, SizesRoundTripsAndLayout) {
    for (const Group &g : kGroups) {
        SCOPED_TRACE(g.name);
        Pkey pk = generate(nullptr, g.name);
        ASSERT_NE(nullptr, pk);
        {
            Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk.get(), nullptr));
            size_t clen = 0, slen = 0;
            ASSERT_EQ(1, EVP_PKEY_encapsulate_init(ctx.get(), nullptr));
            ASSERT_EQ(1, EVP_PKEY_encapsulate(ctx.get(), nullptr, &clen, nullptr, &slen));
            EXPECT_EQ(g.ct, clen);
            EXPECT_EQ(g.ss, slen);
            ASSERT_EQ(1, EVP_PKEY_decapsulate_init(ctx.get(), nullptr));
            slen = 0;
            const bytes any(g.ct, 0);
            ASSERT_EQ(1, EVP_PKEY_decapsulate(ctx.get(), nullptr, &slen, any.data(), any.size()));
            EXPECT_EQ(g.ss, slen);
        }
        Encap e = encapsulate(pk.get());
        ASSERT_EQ(1, e.ret);
        ASSERT_EQ(g.ct, e.ct.size());
        auto [r, secret] = decapsulate(pk.get(), e.ct, g.ss);
        ASSERT_EQ(1, r);
        EXPECT_EQ(e.secret, secret);

        // The ML-KEM half, recomputed with the hybrid key's ML-KEM part.
        const bytes prv = octet_param(pk.get(), "priv");
        ASSERT_FALSE(prv.empty());
        const size_t m_prv_at = g.ml_kem_first ? 0 : prv.size() - g.mprv;
        Pkey mk = fromdata(nullptr, g.ml_kem, VNR_KEYMGMT_SELECT_PRIVATE_KEY,
                           {{"priv", bytes(prv.begin() + m_prv_at, prv.begin() + m_prv_at + g.mprv)}});
        ASSERT_NE(nullptr, mk);
        const size_t m_ct_at = g.ml_kem_first ? 0 : g.xpub, m_ss_at = g.ml_kem_first ? 0 : g.xss;
        auto [mr, mss] = decapsulate(mk.get(), bytes(e.ct.begin() + m_ct_at, e.ct.begin() + m_ct_at + g.mct), 32);
        ASSERT_EQ(1, mr);
        EXPECT_EQ(bytes(e.secret.begin() + m_ss_at, e.secret.begin() + m_ss_at + 32), mss);

        if (!g.ecdh) {
            // The uncompressed point comes first.
            EXPECT_EQ(0x04, e.ct[0]);
            continue;
        }
        // The X25519/X448 half: the static private key with the ephemeral
        // public key at the end of the ciphertext.
        const bytes xprv(prv.end() - static_cast<long>(g.xss), prv.end());
        EVP_PKEY *own = EVP_PKEY_new_raw_private_key_ex(nullptr, g.ecdh, nullptr, xprv.data(), xprv.size());
        EVP_PKEY *peer = EVP_PKEY_new_raw_public_key_ex(nullptr, g.ecdh, nullptr, e.ct.data() + g.mct, g.xpub);
        ASSERT_NE(nullptr, own);
        ASSERT_NE(nullptr, peer);
        Ctx d(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
        bytes x(g.xss);
        size_t xlen = x.size();
        ASSERT_EQ(1, EVP_PKEY_derive_init(d.get()));
        ASSERT_EQ(1, EVP_PKEY_derive_set_peer(d.get(), peer));
        ASSERT_EQ(1, EVP_PKEY_derive(d.get(), x.data(), &xlen));
        EXPECT_EQ(bytes(e.secret.end() - static_cast<long>(g.xss), e.secret.end()), x);
        EVP_PKEY_free(own);
        EVP_PKEY_free(peer);
    }
}

TEST_F(MlxKem, RefusalsAndWipedSecretOnFailure) {
    for (const Group &g : kGroups) {
        SCOPED_TRACE(g.name);
        Pkey pair = generate(nullptr, g.name);
        ASSERT_NE(nullptr, pair);
        Pkey pub = fromdata(nullptr, g.name, kPub, {{"pub", octet_param(pair.get(), "encoded-pub-key")}});
        ASSERT_NE(nullptr, pub);
        ERR_clear_queue();

        // A public-only key encapsulates but does not decapsulate.
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pub.get(), nullptr));
        EXPECT_EQ(1, EVP_PKEY_encapsulate_init(ctx.get(), nullptr));
        EXPECT_NE(1, EVP_PKEY_decapsulate_init(ctx.get(), nullptr));
        EXPECT_EQ(PROV_R_MISSING_KEY, take_prov_error().reason);

        Encap e = encapsulate(pub.get());
        ASSERT_EQ(1, e.ret);
        bytes short_ct(e.ct.begin(), e.ct.end() - 1);
        EXPECT_NE(1, decapsulate(pair.get(), short_ct, g.ss).first);
        EXPECT_EQ((Err{PROV_R_WRONG_CIPHERTEXT_SIZE,
                       "wrong decapsulation input ciphertext size: " + std::to_string(g.ct - 1)}),
                  take_prov_error());
        EXPECT_NE(1, decapsulate(pair.get(), e.ct, g.ss - 1).first);
        EXPECT_EQ((Err{PROV_R_OUTPUT_BUFFER_TOO_SMALL, "shared-secret buffer too small"}), take_prov_error());

        // An ephemeral key that is no point (all zero): the ML-KEM half has
        // been written when the exchange fails, and the buffer is wiped.
        bytes bad = e.ct;
        std::fill(bad.begin() + (g.ml_kem_first ? g.mct : 0), bad.begin() + (g.ml_kem_first ? g.ct : g.xpub), 0);
        auto [r, secret] = decapsulate(pair.get(), bad, g.ss, 0xAA);
        EXPECT_NE(1, r);
        EXPECT_EQ(bytes(g.ss, 0), secret);
        ERR_clear_queue();
    }
}

// Every way of making a key gives the encapsulation the same key: a
// duplicate, a private import and a public import (by "pub" and by
// "encoded-pub-key") of a generated key each decapsulate or encapsulate to
// the others.  A ciphertext whose ML-KEM part is altered still
// decapsulates (FIPS 203 implicit rejection): its ML-KEM half is the
// ML-KEM component's rejection secret and its ECDH half is unchanged.
TEST_F(MlxKem, CopiesAndImportsAgreeAndImplicitRejection) {
    for (const Group &g : kGroups) {
        SCOPED_TRACE(g.name);
        Pkey pk = generate(nullptr, g.name);
        ASSERT_NE(nullptr, pk);
        const bytes prv = octet_param(pk.get(), "priv"), pub = octet_param(pk.get(), "encoded-pub-key");
        Pkey dup(EVP_PKEY_dup(pk.get()));
        Pkey imported = fromdata(nullptr, g.name, VNR_KEYMGMT_SELECT_PRIVATE_KEY, {{"priv", prv}});
        Pkey pub_only = fromdata(nullptr, g.name, kPub, {{"pub", pub}});
        Pkey pub_set(EVP_PKEY_new());
        ASSERT_TRUE(dup && imported && pub_only && pub_set);
        ASSERT_EQ(1, EVP_PKEY_copy_parameters(pub_set.get(), pk.get()));
        ASSERT_EQ(1, EVP_PKEY_set1_encoded_public_key(pub_set.get(), pub.data(), pub.size()));
        EVP_PKEY *pairs[] = {pk.get(), dup.get(), imported.get()};
        for (EVP_PKEY *to : {pk.get(), dup.get(), imported.get(), pub_only.get(), pub_set.get()}) {
            Encap e = encapsulate(to);
            ASSERT_EQ(1, e.ret);
            for (EVP_PKEY *from : pairs) {
                auto [r, secret] = decapsulate(from, e.ct, g.ss);
                EXPECT_EQ(1, r);
                EXPECT_EQ(e.secret, secret);
            }
        }

        Encap e = encapsulate(pk.get());
        ASSERT_EQ(1, e.ret);
        const size_t m_ct_at = g.ml_kem_first ? 0 : g.xpub, m_ss_at = g.ml_kem_first ? 0 : g.xss;
        bytes bad = e.ct;
        bad[m_ct_at + 5] ^= 0x01;
        const size_t m_prv_at = g.ml_kem_first ? 0 : prv.size() - g.mprv;
        Pkey mk = fromdata(nullptr, g.ml_kem, VNR_KEYMGMT_SELECT_PRIVATE_KEY,
                           {{"priv", bytes(prv.begin() + m_prv_at, prv.begin() + m_prv_at + g.mprv)}});
        ASSERT_NE(nullptr, mk);
        auto [mr, rejected] = decapsulate(mk.get(), bytes(bad.begin() + m_ct_at, bad.begin() + m_ct_at + g.mct), 32);
        ASSERT_EQ(1, mr);
        auto [r, secret] = decapsulate(dup.get(), bad, g.ss);
        ASSERT_EQ(1, r);
        bytes want = e.secret;
        std::copy(rejected.begin(), rejected.end(), want.begin() + m_ss_at);
        EXPECT_NE(e.secret, want);
        EXPECT_EQ(want, secret);
    }
}

#ifndef VNR_NODE
#define VNR_NODE ""
#define VNR_NODE_MODULES ""
#define VNR_MLX_NOBLE_SCRIPT ""
#endif

// Against @noble/post-quantum with @noble/curves: each side decapsulates
// the other's ciphertexts to the same secret.
TEST_F(MlxKem, AgreesWithNoble) {
    if (!vnrtest::have_peer_program(VNR_NODE) || VNR_NODE_MODULES[0] == '\0')
        GTEST_SKIP() << "node or the @noble packages are not installed";
    constexpr int kKeys = 3;
    std::vector<Pkey> keys;
    std::vector<Encap> ours;
    std::vector<std::string> requests;
    for (const Group &g : kGroups) {
        for (int i = 0; i < kKeys; ++i) {
            keys.push_back(generate(nullptr, g.name));
            ASSERT_NE(nullptr, keys.back());
            ours.push_back(encapsulate(keys.back().get()));
            ASSERT_EQ(1, ours.back().ret);
            requests.push_back(std::string("dec ") + g.name + " " + vectors::to_hex(octet_param(keys.back().get(), "priv")) +
                               " " + vectors::to_hex(ours.back().ct));
            requests.push_back(std::string("enc ") + g.name + " " +
                               vectors::to_hex(octet_param(keys.back().get(), "encoded-pub-key")));
        }
    }
    const std::vector<std::string> answers =
        vnrtest::peer_batch(VNR_NODE, std::string(VNR_MLX_NOBLE_SCRIPT) + " " + VNR_NODE_MODULES, requests);
    ASSERT_EQ(requests.size(), answers.size());
    size_t k = 0;
    for (const Group &g : kGroups) {
        for (int i = 0; i < kKeys; ++i, ++k) {
            SCOPED_TRACE(std::string(g.name) + " key " + std::to_string(i));
            EXPECT_EQ(vectors::to_hex(ours[k].secret), answers[2 * k]);
            std::istringstream in(answers[2 * k + 1]);
            std::string ct, ss;
            in >> ct >> ss;
            auto [r, secret] = decapsulate(keys[k].get(), vectors::from_hex(ct), g.ss);
            EXPECT_EQ(1, r);
            EXPECT_EQ(ss, vectors::to_hex(secret));
        }
    }
}

}  // namespace
