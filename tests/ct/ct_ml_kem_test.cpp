// Constant time of ML-KEM: run under valgrind's memcheck (label
// ct-valgrind) with the secret inputs marked, a branch or memory index that
// depends on them fails the test; natively it checks the values only (each
// marked run against the same operation run unmarked).
//
// Secret inputs: the private vector s-hat and the rejection secret z of the
// key for decapsulation (so the decrypted message, the re-encryption, the
// comparison with the ciphertext and the choice between the real and the
// rejection secret are all derived from marked bytes), run on a valid
// ciphertext and on altered ones; the seed (d, z) for key generation (the
// matrix seed rho is public by FIPS 203 and is declassified where G yields
// it); the entropy m for encapsulation.  Ciphertexts, the public key and
// lengths are public.  SHA-3 and SHAKE run on every Keccak row this
// processor reaches.
//
// The default provider's ML-KEM key managers: a key imported from a marked
// seed by EVP_PKEY_fromdata (the key generation and the import's pairwise
// test run inside) and then EVP_PKEY_pairwise_check (encapsulation to the
// key's own public key and decapsulation); public: the verdict of the
// pairwise test (whether the two shared secrets agree, which the
// comparison declassifies) and the exported public key.  The key manager
// needs no declassification of its own.
//
// The X25519MLKEM768 key manager: a hybrid key imported from its marked
// private key (the ML-KEM-768 decapsulation key, then the X25519 private
// key; s-hat, z and the X25519 key marked) and its pairwise check.

#include <gtest/gtest.h>

#include "ct_util.h"
#include "../../crypto/ml_kem/ml_kem_rows.h"
#include "internal/ml_kem.h"
#include "internal/sha3.h"

#include "dravik/evp_pkey.h"
#include "dravik/params.h"

namespace {

using namespace cttest;

struct KeyFree {
    void operator()(ML_KEM_KEY *k) const { vnr_ml_kem_key_free(k); }
};
using Key = std::unique_ptr<ML_KEM_KEY, KeyFree>;

constexpr int kNids[] = {ML_KEM_NID_512, ML_KEM_NID_768, ML_KEM_NID_1024};

Key from_seed(int nid, const bytes &seed) {
    Key k(vnr_ml_kem_key_new(nullptr, nullptr, nid));
    EXPECT_NE(nullptr, k);
    EXPECT_EQ(k.get(), vnr_ml_kem_set_seed(seed.data(), seed.size(), k.get()));
    EXPECT_EQ(1, vnr_ml_kem_generate_key(nullptr, 0, k.get()));
    return k;
}

bytes decap(const ML_KEM_KEY *k, const bytes &c) {
    bytes s(32);
    EXPECT_EQ(1, vnr_ml_kem_decapsulate(s.data(), s.size(), c.data(), c.size(), k));
    return s;
}

void mark_private(const ML_KEM_KEY *k, bool on) {
    const size_t n = static_cast<size_t>(k->vinfo->k) * ML_KEM_POLY_BYTES;
    if (on) {
        ct::secret(k->s, n);
        ct::secret(k->z, 32);
    } else {
        ct::declassify(k->s, n);
        ct::declassify(k->z, 32);
    }
}

using CtMlKem = CtTest;

template <typename Body>
void each_keccak_row(Body body) {
    // The Keccak rows and the arithmetic rows (the AVX2 one among them).
    for (uint64_t mask : vnrtest::joined_masks(
             {vnrtest::reached_masks("keccak", kKeccakPaths), vnrtest::reached_masks("ml-kem", kMlKemPaths)})) {
        SCOPED_TRACE(testing::Message() << "off: " << vnrtest::caps_text(mask));
        vnr_cpu_caps_switch_off(mask);
        body();
    }
    vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
}

TEST_F(CtMlKem, DecapsulationOfValidAndAlteredCiphertexts) {
    each_keccak_row([&] {
        for (int nid : kNids) {
            SCOPED_TRACE(nid);
            Key k = from_seed(nid, random_bytes(rng, 64));
            const bytes m = random_bytes(rng, 32);
            bytes c(k->vinfo->ctext_bytes), secret(32);
            ASSERT_EQ(1, vnr_ml_kem_encapsulate_with_entropy(c.data(), c.size(), secret.data(), 32, m.data(), 32,
                                                             k.get()));
            std::vector<bytes> cts = {c};
            for (size_t at : {size_t{0}, c.size() / 2, c.size() - 1}) {
                bytes b = c;
                b[at] ^= 0x04;
                cts.push_back(b);
            }
            cts.push_back(random_bytes(rng, c.size()));
            for (size_t i = 0; i < cts.size(); ++i) {
                const bytes want = decap(k.get(), cts[i]);
                if (i == 0) {
                    EXPECT_EQ(secret, want);
                }
                mark_private(k.get(), true);
                bytes got = decap(k.get(), cts[i]);
                mark_private(k.get(), false);
                reveal(got);
                EXPECT_EQ(want, got) << "ciphertext " << i;
            }
        }
    });
}

TEST_F(CtMlKem, GenerationFromASeedAndEncapsulationWithEntropy) {
    each_keccak_row([&] {
        for (int nid : kNids) {
            SCOPED_TRACE(nid);
            const bytes seed = random_bytes(rng, 64), m = random_bytes(rng, 32);
            Key plain = from_seed(nid, seed);
            const size_t publen = plain->vinfo->pubkey_bytes, clen = plain->vinfo->ctext_bytes;
            bytes want_pub(publen), want_c(clen), want_s(32);
            ASSERT_EQ(1, vnr_ml_kem_encode_public_key(want_pub.data(), publen, plain.get()));
            ASSERT_EQ(1, vnr_ml_kem_encapsulate_with_entropy(want_c.data(), clen, want_s.data(), 32, m.data(), 32,
                                                             plain.get()));

            Key k(vnr_ml_kem_key_new(nullptr, nullptr, nid));
            bytes marked_seed = seed;
            secret(marked_seed);
            ASSERT_EQ(k.get(), vnr_ml_kem_set_seed(marked_seed.data(), 64, k.get()));
            bytes pub(publen);
            ASSERT_EQ(1, vnr_ml_kem_generate_key(pub.data(), publen, k.get()));
            reveal(pub);
            EXPECT_EQ(want_pub, pub);
            // What generation derived from the seed is the key's own
            // secret or public by now.
            ct::declassify(k->t, static_cast<size_t>(k->vinfo->k) * ML_KEM_POLY_BYTES);
            ct::declassify(k->pkhash, 32);

            bytes marked_m = m, c(clen), s(32);
            secret(marked_m);
            ASSERT_EQ(1, vnr_ml_kem_encapsulate_with_entropy(c.data(), clen, s.data(), 32, marked_m.data(), 32,
                                                             plain.get()));
            reveal(c);
            reveal(s);
            EXPECT_EQ(want_c, c);
            EXPECT_EQ(want_s, s);
            mark_private(k.get(), false);
        }
    });
}

TEST_F(CtMlKem, KeyManagerImportFromASeedAndPairwiseCheck) {
    const std::pair<const char *, int> sets[] = {
        {"ML-KEM-512", ML_KEM_NID_512}, {"ML-KEM-768", ML_KEM_NID_768}, {"ML-KEM-1024", ML_KEM_NID_1024}};
    each_keccak_row([&] {
      for (const auto &[name, nid] : sets) {
        SCOPED_TRACE(name);
        const bytes seed = random_bytes(rng, 64);
        Key plain = from_seed(nid, seed);
        bytes want_pub(plain->vinfo->pubkey_bytes);
        ASSERT_EQ(1, vnr_ml_kem_encode_public_key(want_pub.data(), want_pub.size(), plain.get()));

        bytes marked_seed = seed;
        secret(marked_seed);
        VNR_PARAM in[] = {VNR_PARAM_make_octet_string("seed", marked_seed.data(), marked_seed.size()),
                          VNR_PARAM_make_end()};
        EVP_PKEY *pk = import_and_pair_check(name, VNR_KEYMGMT_SELECT_KEYPAIR, in);
        ASSERT_NE(nullptr, pk);
        bytes pub(want_pub.size());
        size_t publen = 0;
        EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(pk, "pub", pub.data(), pub.size(), &publen));
        reveal(pub);
        EXPECT_EQ(want_pub, pub);
        EVP_PKEY_free(pk);
        reveal(marked_seed);
      }
    });
}

TEST_F(CtMlKem, HybridKeyManagerImportAndPairwiseCheck) {
    Key mk = from_seed(ML_KEM_NID_768, random_bytes(rng, 64));
    bytes priv(mk->vinfo->prvkey_bytes);
    ASSERT_EQ(1, vnr_ml_kem_encode_private_key(priv.data(), priv.size(), mk.get()));
    const bytes x = random_bytes(rng, 32);
    priv.insert(priv.end(), x.begin(), x.end());
    // Secret: s-hat, z and the X25519 key; the encapsulation key and its
    // hash inside the decapsulation key are public.
    const size_t s_len = 384 * static_cast<size_t>(mk->vinfo->k), z_at = mk->vinfo->prvkey_bytes - 32;
    ct::secret(priv.data(), s_len);
    ct::secret(priv.data() + z_at, 32 + 32);
    VNR_PARAM in[] = {VNR_PARAM_make_octet_string("priv", priv.data(), priv.size()), VNR_PARAM_make_end()};
    EVP_PKEY_free(import_and_pair_check("X25519MLKEM768", VNR_KEYMGMT_SELECT_KEYPAIR, in));
    reveal(priv);
}

}  // namespace
