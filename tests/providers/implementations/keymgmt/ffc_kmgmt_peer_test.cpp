// The DH and DSA key managers against independent peers: DSA keys that
// libgcrypt and Botan make, and DH keys that Botan makes on ffdhe2048,
// import from their components and pass every check here; DSA keys
// generated here pass libgcrypt's gcry_pk_testkey and Botan's strong
// check_key, and DH keys generated here on ffdhe2048 pass Botan's strong
// check_key, which also recomputes the public value.

#include <gtest/gtest.h>

#include <gcrypt.h>

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/dh.h>
#include <botan/dl_group.h>
#include <botan/dsa.h>

#include "ffc_kmgmt_test_util.h"

#include "dravik/dh.h"
#include "dravik/dsa.h"

// libgcrypt keeps its random pool, made at its first key generation, to
// the end of the process: not a leak of this test.
extern "C" const char *__lsan_default_suppressions() { return "leak:libgcrypt.so"; }

namespace {

using namespace ffckm;
using bytes = std::vector<unsigned char>;

// One helper process-wide setup and a set of converters let the same key be held by the tested key
// managers and by a peer library. Numbers cross between the libraries as big-endian byte vectors:
// peer values go through key_from into the builder and fromdata, while values read from our key
// data go through bin and botan into the peer. Each test builds its own fixture and so its own
// Botan generator, but libgcrypt's state is shared by the suite.
class FfcKmgmtPeerTest : public vnrtest::QueueClearedTest {
protected:
    static void SetUpTestSuite() {
        // libgcrypt requires the version call before its other functions because that call
        // initializes the library; the control call then declares the setup finished.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    Botan::AutoSeeded_RNG rng;
};

bytes bin(const BIGNUM *b) {
    bytes out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

Botan::BigInt botan(const BIGNUM *b) {
    const bytes v = bin(b);
    return Botan::BigInt(v.data(), v.size());
}

// Encodes without leading zero bytes, so 256 becomes 01 00. The tests compare these vectors with
// those made from a BIGNUM, which works only while both forms use the same minimal big-endian
// layout.
bytes bin(const Botan::BigInt &v) {
    const std::vector<uint8_t> e = Botan::BigInt::encode(v);
    return bytes(e.begin(), e.end());
}

// A number of a libgcrypt key expression, as big-endian bytes.
bytes sexp_number(gcry_sexp_t key, const char *name) {
    gcry_sexp_t part = gcry_sexp_find_token(key, name, 0);
    size_t n = 0;
    // Element 0 of the found list is its name, so the number is element 1. The pointer refers to
    // memory inside part, which is why the bytes are copied before the release.
    const char *data = part ? gcry_sexp_nth_data(part, 1, &n) : nullptr;
    // When the name is not found, data is null and n stays 0, so the result is an empty vector.
    bytes out(data, data + n);
    gcry_sexp_release(part);
    return out;
}

// A key of the type from named big-endian numbers and, when given, a group.
pkey_ptr key_from(const char *type, const std::vector<std::pair<const char *, bytes>> &numbers,
                  const char *group = nullptr) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    // Owns the converted numbers until the function returns, so they outlive both the pushes and
    // the building of the array.
    std::vector<bn_ptr> held;
    for (const auto &[key, value] : numbers) {
        held.emplace_back(BN_bin2bn(value.data(), static_cast<int>(value.size()), nullptr));
        EXPECT_EQ(1, VNR_PARAM_BLD_push_BN(bld, key, held.back().get()));
    }
    if (group) {
        EXPECT_EQ(1, VNR_PARAM_BLD_push_utf8_string(bld, "group", group, 0));
    }
    params_ptr arr(VNR_PARAM_BLD_to_param(bld));
    VNR_PARAM_BLD_destroy(bld);
    return fromdata(type, EVP_PKEY_KEYPAIR, arr.get());
}

TEST_F(FfcKmgmtPeerTest, PeerDsaKeysImportAndValidate) {
    // libgcrypt's own (1024, 160) domain and key.
    gcry_sexp_t spec = nullptr, made = nullptr;
    // The digits before a colon give the length of the text after it: 4:1024 is the four
    // characters 1024 and 3:160 the three characters 160.
    ASSERT_EQ(0, gcry_sexp_build(&spec, nullptr, "(genkey (dsa (nbits 4:1024)(qbits 3:160)))"));
    ASSERT_EQ(0, gcry_pk_genkey(&made, spec));
    gcry_sexp_t priv = gcry_sexp_find_token(made, "private-key", 0);
    ASSERT_NE(nullptr, priv);
    // The peer's y is the public value and x the private one; they go in under the names pub and
    // priv.
    pkey_ptr ours = key_from("DSA", {{"p", sexp_number(priv, "p")},
                                     {"q", sexp_number(priv, "q")},
                                     {"g", sexp_number(priv, "g")},
                                     {"pub", sexp_number(priv, "y")},
                                     {"priv", sexp_number(priv, "x")}});
    // Everything needed was already copied into byte vectors, and releasing before the assertion
    // avoids a leak when it fails and returns.
    gcry_sexp_release(priv);
    gcry_sexp_release(made);
    gcry_sexp_release(spec);
    ASSERT_NE(nullptr, ours);
    // The three results are the parameter, public and full checks, in that order. The extra
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ((checks{1, 1, 1}), check_all(ours.get()));

    // Botan's keys on its (2048, 224) and (3072, 256) domains.
    for (const char *name : {"dsa/botan/2048", "dsa/botan/3072"}) {
        SCOPED_TRACE(name);
        Botan::DL_Group group(name);
        Botan::DSA_PrivateKey theirs(rng, group);
        pkey_ptr k = key_from("DSA", {{"p", bin(group.get_p())},
                                      {"q", bin(group.get_q())},
                                      {"g", bin(group.get_g())},
                                      {"pub", bin(theirs.get_y())},
                                      {"priv", bin(theirs.get_x())}});
        ASSERT_NE(nullptr, k);
        EXPECT_EQ((checks{1, 1, 1}), check_all(k.get()));
    }
}

TEST_F(FfcKmgmtPeerTest, PeerDhKeysImportAndValidate) {
    Botan::DL_Group group("ffdhe/ietf/2048");
    for (int i = 0; i < 3; i++) {
        Botan::DH_PrivateKey theirs(rng, group);
        const std::vector<std::pair<const char *, bytes>> values = {{"pub", bin(theirs.get_y())},
                                                                    {"priv", bin(theirs.get_x())}};
        // By the group's name, and by its numbers.
        pkey_ptr named = key_from("DH", values, "ffdhe2048");
        ASSERT_NE(nullptr, named);
        EXPECT_EQ((checks{1, 1, 1}), check_all(named.get()));
        auto numbers = values;
        // The domain numbers go in front of the key values, giving the order p, q, g, pub, priv.
        numbers.insert(numbers.begin(), {{"p", bin(group.get_p())}, {"q", bin(group.get_q())}, {"g", bin(group.get_g())}});
        pkey_ptr explicit_domain = key_from("DH", numbers);
        ASSERT_NE(nullptr, explicit_domain);
        EXPECT_EQ((checks{1, 1, 1}), check_all(explicit_domain.get()));
        // The same key must compare equal whether its domain came from a name or from explicit
        // numbers.
        EXPECT_EQ(1, EVP_PKEY_eq(named.get(), explicit_domain.get()));
    }
}

TEST_F(FfcKmgmtPeerTest, OurDsaKeysPassThePeersChecks) {
    size_t pbits = 1024, qbits = 160;
    VNR_PARAM p[] = {VNR_PARAM_make_size_t("pbits", &pbits), VNR_PARAM_make_size_t("qbits", &qbits),
                     VNR_PARAM_make_end()};
    // The domain is generated once, outside the loop, since searching for its primes is the slow
    // part; the loop's keys take it as their template.
    pkey_ptr domain = generate("DSA", false, p);
    ASSERT_NE(nullptr, domain);
    for (int i = 0; i < 3; i++) {
        pkey_ptr pk = generate("DSA", true, nullptr, domain.get());
        ASSERT_NE(nullptr, pk);
        const DSA *dsa = static_cast<const DSA *>(keydata_of(pk.get()));
        const BIGNUM *P, *Q, *G, *Y, *X;
        // These calls lend pointers into the key, so they are usable only while pk lives.
        DSA_get0_pqg(dsa, &P, &Q, &G);
        DSA_get0_key(dsa, &Y, &X);
        const bytes bp = bin(P), bq = bin(Q), bg = bin(G), by = bin(Y), bx = bin(X);
        gcry_sexp_t key = nullptr;
        // The %b format reads an int length followed by a pointer from the variable arguments, so
        // a size_t must be converted first.
        auto n = [](const bytes &b) { return static_cast<int>(b.size()); };
        ASSERT_EQ(0, gcry_sexp_build(&key, nullptr, "(private-key (dsa (p %b) (q %b) (g %b) (y %b) (x %b)))", n(bp),
                                     bp.data(), n(bq), bq.data(), n(bg), bg.data(), n(by), by.data(), n(bx),
                                     bx.data()));
        EXPECT_EQ(0, gcry_pk_testkey(key));
        gcry_sexp_release(key);

        Botan::DL_Group group(botan(P), botan(Q), botan(G));
        // Only the private value is handed over; Botan derives y itself, which makes the
        // comparison below an independent test of our public value.
        Botan::DSA_PrivateKey theirs(rng, group, botan(X));
        EXPECT_TRUE(theirs.check_key(rng, true));
        EXPECT_EQ(by, bin(theirs.get_y()));
    }
}

TEST_F(FfcKmgmtPeerTest, OurDhKeysPassThePeersChecks) {
    Botan::DL_Group group("ffdhe/ietf/2048");
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>("ffdhe2048"), 0),
                     VNR_PARAM_make_end()};
    for (const char *type : {"DH", "DHX"}) {
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(type);
            pkey_ptr pk = generate(type, true, p);
            ASSERT_NE(nullptr, pk);
            const DH *dh = static_cast<const DH *>(keydata_of(pk.get()));
            // Shows that the group setting took effect, as the peer key below is built on Botan's
            // own copy of the group and not on numbers read from ours.
            EXPECT_EQ(bin(group.get_p()), bin(DH_get0_p(dh)));
            Botan::DH_PrivateKey theirs(rng, group, botan(DH_get0_priv_key(dh)));
            EXPECT_TRUE(theirs.check_key(rng, true));
            EXPECT_EQ(bin(DH_get0_pub_key(dh)), bin(theirs.get_y()));
        }
    }
}

}  // namespace
