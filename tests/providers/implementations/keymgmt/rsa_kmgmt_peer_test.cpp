// The RSA key manager against independent implementations (native leg):
// keys made by libgcrypt and by Botan import here from their components
// and pass the key checks; keys generated here (RSA and RSA-PSS, two
// primes) pass libgcrypt's gcry_pk_testkey and Botan's strong check_key.

#include "rsa_kmgmt_test_util.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/rsa.h>
#include <gcrypt.h>

#include <memory>
#include <vector>

// libgcrypt keeps its random pool, made at its first key generation, to
// the end of the process: not a leak of this test.
extern "C" const char *__lsan_default_suppressions() { return "leak:libgcrypt.so"; }

namespace {

using namespace rsakmtest;
using bytes = std::vector<unsigned char>;

// A null third argument makes BN_bin2bn allocate the number, and the returned Bn owns it. Bytes
// are read most significant first, the order in which to_bytes writes them.
Bn bn(const bytes &b) { return Bn(BN_bin2bn(b.data(), int(b.size()), nullptr)); }
bytes to_bytes(const BIGNUM *b) {
    // The buffer is sized by BN_num_bytes, so the result has no leading zero byte, and zero gives
    // an empty vector.
    bytes out(size_t(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

// A two-prime private key: n, e, d and the primes (any order).
struct Parts {
    // Unsigned numbers, most significant byte first. PeerKeysImportAndValidate relies on that
    // order when it alters d through its last byte.
    bytes n, e, d, p, q;
};

// The key here from the components, with the CRT values of RFC 8017
// section 3.2 computed from them (p the larger prime, qInv = q^-1 mod p).
Pkey import(const Parts &k) {
    Bn n = bn(k.n), e = bn(k.e), d = bn(k.d), p = bn(k.p), q = bn(k.q);
    // The swap has to come before the CRT values are computed, so that dp, dq and qinv belong to
    // the order in which the primes are pushed. Primes 5 and 11 become p = 11, q = 5, and qinv =
    // 5^-1 mod 11 = 9.
    if (BN_cmp(p.get(), q.get()) < 0) std::swap(p, q);
    BN_CTX *bctx = BN_CTX_new();
    // BN_sub_word works in place, so p - 1 and q - 1 are made on copies; p and q themselves are
    // still needed for qinv and for the array.
    Bn p1(BN_dup(p.get())), q1(BN_dup(q.get())), dp(BN_new()), dq(BN_new());
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    // Each CRT exponent is d reduced modulo its prime less one. For p = 11, q = 5 and d = 27, dp =
    // 27 mod 10 = 7 and dq = 27 mod 4 = 3.
    BN_nnmod(dp.get(), d.get(), p1.get(), bctx);
    BN_nnmod(dq.get(), d.get(), q1.get(), bctx);
    Bn qinv(BN_mod_inverse(nullptr, q.get(), p.get(), bctx));
    BN_CTX_free(bctx);
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    const std::pair<const char *, BIGNUM *> parts[] = {
        {"n", n.get()},           {"e", e.get()},           {"d", d.get()},
        {"rsa-factor1", p.get()}, {"rsa-factor2", q.get()}, {"rsa-exponent1", dp.get()},
        {"rsa-exponent2", dq.get()}, {"rsa-coefficient1", qinv.get()}};
    bool ok = bld != nullptr;
    // Once ok is false nothing more is pushed. The test of c.second turns a qinv that could not be
    // computed into a failure here.
    for (const auto &c : parts) ok = ok && c.second && VNR_PARAM_BLD_push_BN(bld, c.first, c.second);
    VNR_PARAM *params = ok ? VNR_PARAM_BLD_to_param(bld) : nullptr;
    VNR_PARAM_BLD_destroy(bld);
    // Holds the array until fromdata has read it and the function returns.
    Params owner(params);
    return fromdata("RSA", kKeyPair, params);
}

// ---- libgcrypt -------------------------------------------------------------------

bytes sexp_mpi(gcry_sexp_t s, const char *token) {
    gcry_sexp_t t = gcry_sexp_find_token(s, token, 0);
    if (!t) return {};
    size_t n = 0;
    const char *data = gcry_sexp_nth_data(t, 1, &n);
    // The data belongs to t, so it is copied before t is released. A number may carry a zero byte
    // in front to keep it positive; the loop below strips it (00 C1 becomes C1) but leaves at
    // least one byte.
    bytes out(data, data + n);
    gcry_sexp_release(t);
    while (out.size() > 1 && out[0] == 0) out.erase(out.begin());
    return out;
}

Parts gcrypt_generate(int bits) {
    gcry_sexp_t spec = nullptr, key = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns a
    // value.
    EXPECT_EQ(0u, gcry_sexp_build(&spec, nullptr, "(genkey (rsa (nbits %d)(rsa-use-e %u)))", bits, 65537u));
    EXPECT_EQ(0u, gcry_pk_genkey(&key, spec));
    Parts p{sexp_mpi(key, "n"), sexp_mpi(key, "e"), sexp_mpi(key, "d"), sexp_mpi(key, "p"), sexp_mpi(key, "q")};
    gcry_sexp_release(spec);
    gcry_sexp_release(key);
    return p;
}

// libgcrypt keeps p < q with u = p^-1 mod q.
bool gcrypt_testkey(const Parts &k) {
    Bn p = bn(k.p), q = bn(k.q);
    // The opposite order to import, so u is computed after this swap and not taken from the qInv
    // of the key.
    if (BN_cmp(p.get(), q.get()) > 0) std::swap(p, q);
    BN_CTX *bctx = BN_CTX_new();
    Bn u(BN_mod_inverse(nullptr, p.get(), q.get(), bctx));
    BN_CTX_free(bctx);
    const bytes bp = to_bytes(p.get()), bq = to_bytes(q.get()), bu = to_bytes(u.get());
    gcry_sexp_t key = nullptr;
    // Each %b takes an int length and then a pointer from the variable arguments, so the casts to
    // int and the order of the pairs must be kept.
    const gcry_error_t err = gcry_sexp_build(
        &key, nullptr, "(private-key (rsa (n %b)(e %b)(d %b)(p %b)(q %b)(u %b)))", int(k.n.size()), k.n.data(),
        int(k.e.size()), k.e.data(), int(k.d.size()), k.d.data(), int(bp.size()), bp.data(), int(bq.size()),
        bq.data(), int(bu.size()), bu.data());
    // A failed build counts as a failed check, and gcry_pk_testkey is then not called.
    const bool ok = !err && gcry_pk_testkey(key) == 0;
    gcry_sexp_release(key);
    return ok;
}

// ---- Botan -------------------------------------------------------------------------

bytes botan_bytes(const Botan::BigInt &x) {
    const auto v = Botan::BigInt::encode(x);
    return bytes(v.begin(), v.end());
}
Botan::BigInt bi(const bytes &b) { return Botan::BigInt(b.data(), b.size()); }

class RsaKmgmtPeerTest : public vnrtest::UnitTest {
protected:
    static void SetUpTestSuite() {
        // libgcrypt wants this call before its other functions, and the end of initialisation
        // declared after it. Both act on the whole process, hence once for the suite.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    Botan::AutoSeeded_RNG rng;
};

TEST_F(RsaKmgmtPeerTest, PeerKeysImportAndValidate) {
    for (int bits : {2048, 3072}) {
        SCOPED_TRACE(bits);
        Botan::RSA_PrivateKey bk(rng, size_t(bits));
        const Parts peers[] = {gcrypt_generate(bits),
                               {botan_bytes(bk.get_n()), botan_bytes(bk.get_e()), botan_bytes(bk.get_d()),
                                botan_bytes(bk.get_p()), botan_bytes(bk.get_q())}};
        for (const Parts &k : peers) {
            // The label is chosen by comparing addresses, so k has to stay a reference into peers.
            SCOPED_TRACE(&k == &peers[0] ? "libgcrypt" : "Botan");
            Pkey pk = import(k);
            ASSERT_TRUE(pk);
            EXPECT_EQ(bits, EVP_PKEY_get_bits(pk.get()));
            EXPECT_EQ(1, check(pk.get(), EVP_PKEY_pairwise_check));
            EXPECT_EQ(1, check(pk.get(), EVP_PKEY_check));
            EXPECT_EQ(1, check(pk.get(), EVP_PKEY_public_check));
            // A changed private exponent no longer pairs with the public key.
            Parts bad = k;
            // Flips bit 1 of the lowest byte: d moves by 2 and stays odd. import derives dp and dq
            // from the altered d, so they agree with it, and it is the pairing with e that fails.
            bad.d.back() ^= 2;
            Pkey broken = import(bad);
            ASSERT_TRUE(broken);
            EXPECT_NE(1, check(broken.get(), EVP_PKEY_pairwise_check));
            ERR_clear_queue();
        }
    }
}

TEST_F(RsaKmgmtPeerTest, KeysGeneratedHerePassThePeersKeyChecks) {
    struct {
        const char *type;
        size_t bits;
    } cases[] = {{"RSA", 2048}, {"RSA", 3072}, {"RSA-PSS", 2048}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.bits);
        Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, c.type, nullptr));
        ASSERT_TRUE(ctx);
        ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx.get()));
        // The parameter array refers to this local, which must live until the context has read it.
        size_t bits = c.bits;
        VNR_PARAM params[] = {VNR_PARAM_make_size_t("bits", &bits), VNR_PARAM_make_end()};
        ASSERT_EQ(1, EVP_PKEY_CTX_set_params(ctx.get(), params));
        EVP_PKEY *raw = nullptr;
        ASSERT_EQ(1, EVP_PKEY_generate(ctx.get(), &raw));
        Pkey pk(raw);
        Parts k;
        // The first pair spells out its type, from which the element type of the list is deduced;
        // the others are converted to it.
        for (auto [name, out] : {std::pair<const char *, bytes *>{"n", &k.n},
                                 {"e", &k.e},
                                 {"d", &k.d},
                                 {"rsa-factor1", &k.p},
                                 {"rsa-factor2", &k.q}}) {
            BIGNUM *b = nullptr;
            ASSERT_EQ(1, EVP_PKEY_get_bn_param(pk.get(), name, &b)) << name;
            *out = to_bytes(b);
            BN_clear_free(b);
        }
        EXPECT_TRUE(gcrypt_testkey(k));
        // Botan takes the primes first, then e, d and n. Handing over d and n puts the key's own
        // values under test, not ones Botan would derive from the primes.
        Botan::RSA_PrivateKey bk(bi(k.p), bi(k.q), bi(k.e), bi(k.d), bi(k.n));
        EXPECT_TRUE(bk.check_key(rng, true));
    }
}

}  // namespace
