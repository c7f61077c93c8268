// What the SLH-DSA tests share: key and hashing-state owners, signing and
// verifying into std::vector, and the runner of Botan's slh_dsa.vec.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dravik/evp.h"
#include "impl_rows.h"
#include "internal/slh_dsa.h"
#include "vectors.h"

namespace slhtest {

using bytes = std::vector<unsigned char>;

struct key_free {
    void operator()(SLH_DSA_KEY *k) const { vnr_slh_dsa_key_free(k); }
};
struct hctx_free {
    void operator()(SLH_DSA_HASH_CTX *c) const { vnr_slh_dsa_hash_ctx_free(c); }
};
using key_ptr = std::unique_ptr<SLH_DSA_KEY, key_free>;
using hctx_ptr = std::unique_ptr<SLH_DSA_HASH_CTX, hctx_free>;

// The twelve sets in the order of FIPS 205 Table 2.
inline const std::vector<std::string> &all_sets() {
    static const std::vector<std::string> sets = {
        "SLH-DSA-SHA2-128s", "SLH-DSA-SHAKE-128s", "SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f",
        "SLH-DSA-SHA2-192s", "SLH-DSA-SHAKE-192s", "SLH-DSA-SHA2-192f", "SLH-DSA-SHAKE-192f",
        "SLH-DSA-SHA2-256s", "SLH-DSA-SHAKE-256s", "SLH-DSA-SHA2-256f", "SLH-DSA-SHAKE-256f"};
    return sets;
}

inline std::string hex(const bytes &b) { return vnrtest::vectors::to_hex(b); }

// "SLH-DSA-SHA2-128f" -> "SHA2_128f", a test name.
inline std::string set_test_name(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = info.param.substr(8);
    for (auto &ch : name)
        if (ch == '-') ch = '_';
    return name;
}

inline key_ptr new_key(const std::string &set) { return key_ptr(vnr_slh_dsa_key_new(nullptr, nullptr, set.c_str())); }

// A key of the set made from 3n bytes of entropy (FIPS 205 Algorithm 18).
inline key_ptr keygen(const std::string &set, const bytes &seed) {
    key_ptr k = new_key(set);
    if (!k) return k;
    hctx_ptr h(vnr_slh_dsa_hash_ctx_new(k.get()));
    if (!h || !vnr_slh_dsa_generate_key(h.get(), k.get(), nullptr, seed.data(), seed.size())) k.reset();
    return k;
}

inline key_ptr key_from_priv(const std::string &set, const bytes &sk) {
    key_ptr k = new_key(set);
    if (k && !vnr_slh_dsa_set_priv(k.get(), sk.data(), sk.size())) k.reset();
    return k;
}

inline key_ptr key_from_pub(const std::string &set, const bytes &pk) {
    key_ptr k = new_key(set);
    if (k && !vnr_slh_dsa_set_pub(k.get(), pk.data(), pk.size())) k.reset();
    return k;
}

// Signs; empty on failure.  A null add_rand signs deterministically.
inline bytes sign(const SLH_DSA_KEY *key, const bytes &msg, const bytes &ctx, const unsigned char *add_rand,
                  int encode = 1) {
    hctx_ptr h(vnr_slh_dsa_hash_ctx_new(key));
    bytes sig(vnr_slh_dsa_key_get_sig_len(key));
    size_t len = 0;
    if (!h || !vnr_slh_dsa_sign(h.get(), msg.data(), msg.size(), ctx.data(), ctx.size(), add_rand, encode,
                                sig.data(), &len, sig.size()))
        return {};
    sig.resize(len);
    return sig;
}

inline bool verify(const SLH_DSA_KEY *key, const bytes &msg, const bytes &ctx, const bytes &sig, int encode = 1) {
    hctx_ptr h(vnr_slh_dsa_hash_ctx_new(key));
    return h && vnr_slh_dsa_verify(h.get(), msg.data(), msg.size(), ctx.data(), ctx.size(), encode, sig.data(),
                                   sig.size()) == 1;
}

inline bytes digest(const char *name, const bytes &in) {
    bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (!EVP_Digest(in.data(), in.size(), out.data(), &len, EVP_get_digestbyname(name), nullptr)) return {};
    out.resize(len);
    return out;
}

// The random bytes of the NIST PQC known-answer generators (AES-256
// CTR_DRBG without derivation function, SP 800-90A 10.2.1), seeded with 48
// bytes; each draw is one generate call followed by the state update.
class kat_drbg {
public:
    explicit kat_drbg(const bytes &seed) : key_(32, 0), v_(16, 0) { update(seed.data()); }
    bytes draw(size_t n) {
        bytes out;
        while (out.size() < n) {
            bytes block = next_block();
            out.insert(out.end(), block.begin(), block.end());
        }
        out.resize(n);
        update(nullptr);
        return out;
    }

private:
    bytes next_block() {
        for (int i = 15; i >= 0; i--)
            if (++v_[static_cast<size_t>(i)] != 0) break;
        bytes out(16);
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        int len = 0;
        EXPECT_EQ(1, EVP_EncryptInit_ex(c, EVP_get_cipherbyname("AES-256-ECB"), nullptr, key_.data(), nullptr));
        EVP_CIPHER_CTX_set_padding(c, 0);
        EXPECT_EQ(1, EVP_EncryptUpdate(c, out.data(), &len, v_.data(), 16));
        EVP_CIPHER_CTX_free(c);
        return out;
    }
    void update(const unsigned char *provided) {
        bytes temp;
        for (int i = 0; i < 3; i++) {
            bytes b = next_block();
            temp.insert(temp.end(), b.begin(), b.end());
        }
        if (provided != nullptr)
            for (size_t i = 0; i < 48; i++) temp[i] ^= provided[i];
        key_.assign(temp.begin(), temp.begin() + 32);
        v_.assign(temp.begin() + 32, temp.end());
    }
    bytes key_, v_;
};

// Runs fn under every multi-buffer row of the set's family this processor
// reaches (the one-at-a-time row included), with the capability bits that
// select it switched off, after checking that a new hashing state picks it.
template <size_t N, typename Fn>
void for_each_row_of(const std::string &set, const char *family, const vnr::impl<SLH_MULTI_FUNC> (&table)[N], Fn fn) {
    for (const vnrtest::reached_row &row : vnrtest::reached_rows(family, table)) {
        SCOPED_TRACE(std::string("row ") + row.name);
        const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
        {
            key_ptr k = new_key(set);
            hctx_ptr h(k ? vnr_slh_dsa_hash_ctx_new(k.get()) : nullptr);
            EXPECT_TRUE(h && h->multi == &table[row.index].fns);
        }
        fn();
        vnr_cpu_caps_switch_off(before);
    }
}

template <typename Fn>
void for_each_row(const std::string &set, Fn fn) {
    const SLH_DSA_PARAMS *p = vnr_slh_dsa_params_get(set.c_str());
    ASSERT_NE(nullptr, p);
    if (p->is_shake)
        for_each_row_of(set, "slh-dsa-shake", kSlhShakeMultiRows, fn);
    else
        for_each_row_of(set, "slh-dsa-sha2", kSlhSha2MultiRows, fn);
}

// Botan's slh_dsa.vec: the key from the generator seeded with "seed" (3n
// bytes in one draw), the given keys, and the pure signature
// with an empty context, deterministic and with the next n random bytes,
// compared by their SHA-256 (SHA-2 sets) or SHA3-256 (SHAKE sets) hash;
// under every multi-buffer row.
inline void run_vectors(const std::set<std::string> &sets) {
    namespace vectors = vnrtest::vectors;
    vectors::botan_use use{{{"SphincsParameterSet", vectors::kind::text},
                            {"seed"},
                            {"msg"},
                            {"pk"},
                            {"sk"},
                            {"HashSigDet"},
                            {"HashSigRand"}},
                           {},
                           {}};
    size_t ran = 0;
    for (const auto &r : vectors::read_botan("botan/pubkey/slh_dsa.vec", use)) {
        const std::string set = r.text("SphincsParameterSet");
        if (sets.count(set) == 0) continue;
        SCOPED_TRACE(r.where());
        ran++;
        for_each_row(set, [&] {
            const SLH_DSA_PARAMS *p = vnr_slh_dsa_params_get(set.c_str());
            ASSERT_NE(nullptr, p);
            const bytes sk = r.bytes("sk"), pk = r.bytes("pk"), msg = r.bytes("msg");
            kat_drbg drbg(r.bytes("seed"));
            const bytes seed = drbg.draw(3 * p->n);
            key_ptr gen = keygen(set, seed);
            ASSERT_TRUE(gen);
            const unsigned char *priv = vnr_slh_dsa_key_get_priv(gen.get());
            EXPECT_EQ(hex(sk), hex(bytes(priv, priv + 4 * p->n)));
            key_ptr key = key_from_priv(set, sk);
            ASSERT_TRUE(key);
            const unsigned char *pub_bytes = vnr_slh_dsa_key_get_pub(key.get());
            EXPECT_EQ(hex(pk), hex(bytes(pub_bytes, pub_bytes + 2 * p->n)));
            const char *hash = p->is_shake ? "SHA3-256" : "SHA256";
            const bytes det = sign(key.get(), msg, {}, nullptr);
            ASSERT_EQ(p->sig_len, det.size());
            EXPECT_EQ(hex(r.bytes("HashSigDet")), hex(digest(hash, det)));
            key_ptr pub = key_from_pub(set, pk);
            EXPECT_TRUE(verify(pub.get(), msg, {}, det));
            const bytes opt_rand = drbg.draw(p->n);
            const bytes rnd = sign(key.get(), msg, {}, opt_rand.data());
            EXPECT_EQ(hex(r.bytes("HashSigRand")), hex(digest(hash, rnd)));
            EXPECT_TRUE(verify(pub.get(), msg, {}, rnd));
        });
    }
    EXPECT_EQ(sets.size(), ran) << "a set has no vector";
}

}  // namespace slhtest
