// DSA against independent peers on random digests, with one key generated
// here on Wycheproof's (2048, 224) domain: our signatures verify in
// libgcrypt, nettle and Go's crypto/dsa (tests/peers/go/dsapeer), theirs
// verify here, altered ones are refused on both sides, and our RFC 6979
// signatures (SHA-256) equal libgcrypt's deterministic ones byte for byte.
// Keys GnuTLS generates (its own domains, 1024 and 2048 bits) are read from
// their DSAPrivateKey DER and their PKCS#8 and written again byte for byte;
// GnuTLS reads ours in both forms; each side verifies what the other signs
// with the key it read.

#include <gtest/gtest.h>

#include <gcrypt.h>
#include <gmp.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <nettle/dsa.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "der_bytes.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dsa_test_util.h"
#include "internal/dsa.h"
#include "internal/mem.h"
#include "pkcs8_bytes.h"
#include "peer_batch.h"
#include "test_helpers.h"
#include "vectors.h"

#ifndef VNR_DSAPEER
// Fallback so that the file still compiles when the build does not pass a path; have_go_peer hands
// this value to have_peer_program, and the Go test is skipped if that finds nothing to run.
#define VNR_DSAPEER ""
#endif

namespace {

using namespace dsatest;
namespace vectors = vnrtest::vectors;

// Writes the magnitude as big-endian bytes without leading zeros; the sign is lost and zero gives
// an empty vector. The buffer has to be exactly BN_num_bytes long, because BN_bn2bin does no
// bounds check.
bytes bin(const BIGNUM *b) {
    bytes out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

// z must already be initialised. The arguments after the count mean most significant byte first,
// one byte per word, native order within a word and no unused bits, which matches what bin writes.
void to_mpz(mpz_t z, const BIGNUM *b) {
    const bytes v = bin(b);
    mpz_import(z, v.size(), 1, 1, 0, 0, v.data());
}

// An MPI of libgcrypt's signature S-expression as our number.
BIGNUM *sexp_number(gcry_sexp_t sig, const char *name) {
    // The token found is a list of its own, such as (r value), which has to be released separately
    // from sig.
    gcry_sexp_t part = gcry_sexp_find_token(sig, name, 0);
    EXPECT_NE(nullptr, part) << name;
    size_t n = 0;
    // Element 0 is the name and element 1 the value. The pointer leads into part, so the number
    // must be built from it before part is released.
    const char *data = part ? gcry_sexp_nth_data(part, 1, &n) : nullptr;
    BIGNUM *b = BN_bin2bn(reinterpret_cast<const unsigned char *>(data), static_cast<int>(n), nullptr);
    gcry_sexp_release(part);
    return b;
}

// Holds one key pair in the forms the peers need: our DSA record, libgcrypt's S-expressions and
// nettle's integers. SetUp runs before each test, so the tests do not share a key.
class DsaPeerTest : public vnrtest::QueueClearedTest {
protected:
    void SetUp() override {
        QueueClearedTest::SetUp();
        // libgcrypt wants this call before its other functions, as it initialises the library;
        // null asks for no minimum version.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        dsa = vnr_dsa_new(nullptr);
        // The record takes over the three numbers made here, so they are not freed separately.
        ASSERT_EQ(1, DSA_set0_pqg(dsa, bn(std::string(kP)), bn(std::string(kQ)), bn(std::string(kG))));
        ASSERT_EQ(1, DSA_generate_key(dsa));
        const BIGNUM *p, *q, *g, *y, *x;
        DSA_get0_pqg(dsa, &p, &q, &g);
        DSA_get0_key(dsa, &y, &x);
        const bytes P = bin(p), Q = bin(q), G = bin(g), Y = bin(y), X = bin(x);
        // The %b format of gcry_sexp_build reads an int length and then a pointer from the
        // variable arguments; a size_t passed there would be read wrongly.
        auto n = [](const bytes &v) { return static_cast<int>(v.size()); };
        ASSERT_EQ(0, gcry_sexp_build(&gpriv, nullptr, "(private-key (dsa (p %b) (q %b) (g %b) (y %b) (x %b)))", n(P),
                                     P.data(), n(Q), Q.data(), n(G), G.data(), n(Y), Y.data(), n(X), X.data()));
        ASSERT_EQ(0, gcry_sexp_build(&gpub, nullptr, "(public-key (dsa (p %b) (q %b) (g %b) (y %b)))", n(P),
                                     P.data(), n(Q), Q.data(), n(G), G.data(), n(Y), Y.data()));
        // mpz_import in to_mpz needs initialised targets, so the domain's three integers and ny
        // are set up before the copies.
        dsa_params_init(&nparams);
        mpz_init(ny);
        to_mpz(nparams.p, p);
        to_mpz(nparams.q, q);
        to_mpz(nparams.g, g);
        to_mpz(ny, y);
    }
    void TearDown() override {
        gcry_sexp_release(gpriv);
        gcry_sexp_release(gpub);
        dsa_params_clear(&nparams);
        mpz_clear(ny);
        DSA_free(dsa);
        QueueClearedTest::TearDown();
    }
    DSA *dsa = nullptr;
    gcry_sexp_t gpriv = nullptr, gpub = nullptr;
    // nettle's dsa_verify takes the domain and the public value as separate arguments, so y is
    // kept outside this struct.
    dsa_params nparams;
    mpz_t ny;
    // The fixed seed makes digests and messages repeat from run to run; the key does not come from
    // this generator.
    std::mt19937 rng{4646};
};

TEST_F(DsaPeerTest, SignaturesVerifyBothWays) {
    for (int i = 0; i < 100; i++) {
        SCOPED_TRACE(i);
        // 28 bytes are the 224 bits of q, so no side has to shorten the digest and a disagreement
        // cannot come from truncation.
        const bytes h = vnrtest::random_bytes(rng, 28);
        // Ours, checked by libgcrypt and nettle.
        DSA_SIG *sig = DSA_do_sign(h.data(), 28, dsa);
        ASSERT_NE(nullptr, sig);
        const BIGNUM *r, *s;
        // r and s are borrowed from sig, which therefore has to live until nettle has checked them
        // as well.
        DSA_SIG_get0(sig, &r, &s);
        const bytes R = bin(r), S = bin(s);
        gcry_sexp_t gsig = nullptr, gdata = nullptr;
        ASSERT_EQ(0, gcry_sexp_build(&gsig, nullptr, "(sig-val (dsa (r %b) (s %b)))", static_cast<int>(R.size()),
                                     R.data(), static_cast<int>(S.size()), S.data()));
        // The raw flag makes libgcrypt take the value as it stands, without hashing or padding.
        // The same expression serves below when libgcrypt signs.
        ASSERT_EQ(0, gcry_sexp_build(&gdata, nullptr, "(data (flags raw) (value %b))", 28, h.data()));
        EXPECT_EQ(0, gcry_pk_verify(gsig, gdata, gpub));
        dsa_signature nsig;
        dsa_signature_init(&nsig);
        to_mpz(nsig.r, r);
        to_mpz(nsig.s, s);
        // nettle answers 1 for a valid signature, while gcry_pk_verify above answers 0, an error
        // code meaning success.
        EXPECT_EQ(1, dsa_verify(&nparams, ny, h.size(), h.data(), &nsig));
        dsa_signature_clear(&nsig);
        gcry_sexp_release(gsig);
        DSA_SIG_free(sig);
        // libgcrypt's, checked here.
        gcry_sexp_t theirs = nullptr;
        ASSERT_EQ(0, gcry_pk_sign(&theirs, gdata, gpriv));
        DSA_SIG *back = DSA_SIG_new();
        // The signature takes over both numbers that sexp_number allocated, so DSA_SIG_free
        // releases them.
        ASSERT_EQ(1, DSA_SIG_set0(back, sexp_number(theirs, "r"), sexp_number(theirs, "s")));
        EXPECT_EQ(1, DSA_do_verify(h.data(), 28, back, dsa));
        DSA_SIG_free(back);
        gcry_sexp_release(theirs);
        gcry_sexp_release(gdata);
    }
}

TEST_F(DsaPeerTest, DeterministicSignaturesEqualLibgcrypt) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    ASSERT_NE(nullptr, md);
    for (int i = 0; i < 40; i++) {
        SCOPED_TRACE(i);
        // The length runs from 1 to 100: a remainder of 0 gives one byte and 99 gives a hundred,
        // so the message is never empty.
        const bytes msg = vnrtest::random_bytes(rng, 1 + rng() % 100);
        // The digest has 256 bits and q has 224, so here both sides must also cut it to its
        // leftmost 224 bits in the same way, for the nonce and for s.
        bytes h(32);
        ASSERT_EQ(1, EVP_Digest(msg.data(), msg.size(), h.data(), nullptr, md, nullptr));
        DSA_SIG *sig = vnr_dsa_do_sign_int(h.data(), 32, dsa, 1, "SHA256", nullptr, nullptr);
        ASSERT_NE(nullptr, sig);
        gcry_sexp_t gdata = nullptr, theirs = nullptr;
        // Naming the hash tells libgcrypt which HMAC to derive the nonce with; it has to be the
        // digest named in our call, or the nonces differ. The bytes given are already the hash,
        // not the message.
        ASSERT_EQ(0, gcry_sexp_build(&gdata, nullptr, "(data (flags rfc6979) (hash sha256 %b))", 32, h.data()));
        ASSERT_EQ(0, gcry_pk_sign(&theirs, gdata, gpriv));
        // These two numbers belong to the test and are freed below; our_r and our_s stay the
        // property of sig.
        BIGNUM *r = sexp_number(theirs, "r"), *s = sexp_number(theirs, "s");
        const BIGNUM *our_r, *our_s;
        DSA_SIG_get0(sig, &our_r, &our_s);
        // r depends on the nonce and the domain alone, so a difference here points to the nonce
        // derivation. If r agrees and s does not, look at how the digest or x enters s.
        EXPECT_EQ(0, BN_cmp(r, our_r));
        EXPECT_EQ(0, BN_cmp(s, our_s));
        BN_free(r);
        BN_free(s);
        gcry_sexp_release(theirs);
        gcry_sexp_release(gdata);
        DSA_SIG_free(sig);
    }
    EVP_MD_free(md);
}

// ---- Go (tests/peers/go/dsapeer) ------------------------------------------

bool have_go_peer() { return vnrtest::have_peer_program(VNR_DSAPEER); }

// BN_bn2hex allocates its string, so it is copied and then released with the library's own
// VNR_free.
std::string hex(const BIGNUM *b) {
    char *h = BN_bn2hex(b);
    std::string s(h);
    VNR_free(h);
    return s;
}

std::vector<std::string> go_batch(const std::string &args, const std::vector<std::string> &requests) {
    return vnrtest::peer_batch(VNR_DSAPEER, args, requests);
}

TEST_F(DsaPeerTest, GoCryptoDsaBothWays) {
    // A machine without the Go program skips the test instead of failing it.
    if (!have_go_peer()) GTEST_SKIP() << "the Go peer (tests/peers/go/dsapeer) is not built: go was not found";
    const BIGNUM *p, *q, *g, *y, *x;
    DSA_get0_pqg(dsa, &p, &q, &g);
    DSA_get0_key(dsa, &y, &x);
    // The whole key goes into the arguments and holds for the batch; x is included because the
    // peer also has to sign.
    const std::string key = "-p " + hex(p) + " -q " + hex(q) + " -g " + hex(g) + " -y " + hex(y) + " -x " + hex(x);
    constexpr int kCount = 100;
    // Digests and signatures are collected first because the answers arrive after the whole batch
    // has been sent.
    std::vector<bytes> digests;
    std::vector<std::string> requests;
    std::vector<DSA_SIG *> ours;
    for (int i = 0; i < kCount; i++) {
        digests.push_back(vnrtest::random_bytes(rng, 28));
        const std::string d = vnrtest::vectors::to_hex(digests.back());
        // Each round adds three requests in a fixed order: sign, verify, verify altered. Round i
        // thus owns answers 3i, 3i + 1 and 3i + 2; round 2 reads 6, 7 and 8. A request added here
        // changes the indices below.
        requests.push_back("sign " + d);
        DSA_SIG *sig = DSA_do_sign(digests.back().data(), 28, dsa);
        ASSERT_NE(nullptr, sig);
        ours.push_back(sig);
        const BIGNUM *r, *s;
        DSA_SIG_get0(sig, &r, &s);
        requests.push_back("verify " + d + " " + hex(r) + " " + hex(s));
        // The same signature with s + 1: refused.
        BIGNUM *s1 = BN_dup(s);
        // Works on a copy because s belongs to sig. As s is below q, s + 1 is at most q, and q
        // itself is out of range and has to be refused too.
        BN_add_word(s1, 1);
        requests.push_back("verify " + d + " " + hex(r) + " " + hex(s1));
        BN_free(s1);
    }
    const std::vector<std::string> answers = go_batch(key, requests);
    // The loop below indexes the answers by position, so a short reply must stop the test here.
    ASSERT_EQ(requests.size(), answers.size());
    for (int i = 0; i < kCount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ("1", answers[3 * i + 1]) << "Go refused our signature";
        EXPECT_EQ("0", answers[3 * i + 2]) << "Go took an altered signature";
        // Go's signature, checked here; with one digest bit flipped, refused.
        std::istringstream rs(answers[3 * i]);
        // A sign answer is r and s in hexadecimal, separated by white space.
        std::string rh, sh;
        rs >> rh >> sh;
        BIGNUM *r = nullptr, *s = nullptr;
        // BN_hex2bn allocates the number when the pointer is null and returns the count of digits
        // read, so 0 means that nothing was parsed.
        ASSERT_NE(0, BN_hex2bn(&r, rh.c_str()));
        ASSERT_NE(0, BN_hex2bn(&s, sh.c_str()));
        DSA_SIG *theirs = DSA_SIG_new();
        ASSERT_EQ(1, DSA_SIG_set0(theirs, r, s));
        EXPECT_EQ(1, DSA_do_verify(digests[i].data(), 28, theirs, dsa));
        bytes flipped = digests[i];
        // Moves the flipped bit through the digest: round 30 changes byte 2 (30 mod 28) with mask
        // 0x40 (bit 30 mod 8 = 6). All 28 bytes count towards the signature, so any flip must be
        // noticed.
        flipped[static_cast<size_t>(i) % flipped.size()] ^= static_cast<unsigned char>(1u << (i % 8));
        EXPECT_EQ(0, DSA_do_verify(flipped.data(), 28, theirs, dsa));
        DSA_SIG_free(theirs);
        DSA_SIG_free(ours[static_cast<size_t>(i)]);
    }
}

// ---- GnuTLS keys ---------------------------------------------------------------

bytes datum_bytes(gnutls_datum_t &d) {
    // Copies the datum and releases GnuTLS's buffer with its own allocator. Only the pointer is
    // reset, size keeps its old value, so a datum has to be filled again before it is used again.
    bytes out(d.data, d.data + d.size);
    gnutls_free(d.data);
    d.data = nullptr;
    return out;
}

// A GnuTLS signature over h (a digest of q's size) by a key, or the
// verdict of GnuTLS on our signature.
gnutls_sign_algorithm_t sign_algorithm(size_t hlen) {
    // Lengths of 20 and 28 bytes select SHA-1 and SHA-224; any other length is treated as SHA-256,
    // so callers should pass 20, 28 or 32 bytes.
    return hlen == 20 ? GNUTLS_SIGN_DSA_SHA1 : hlen == 28 ? GNUTLS_SIGN_DSA_SHA224 : GNUTLS_SIGN_DSA_SHA256;
}

bytes gnutls_sign(gnutls_x509_privkey_t key, const bytes &h) {
    gnutls_privkey_t pk = nullptr;
    EXPECT_EQ(0, gnutls_privkey_init(&pk));
    // With flags 0 the abstract key refers to the caller's key without taking it over, so the
    // caller's key must outlive pk and is not released with it.
    EXPECT_EQ(0, gnutls_privkey_import_x509(pk, key, 0));
    const gnutls_datum_t hd = {const_cast<unsigned char *>(h.data()), static_cast<unsigned>(h.size())};
    gnutls_datum_t sig = {nullptr, 0};
    // Signs the digest as given, without hashing it again. GnuTLS allocates the DER signature, and
    // datum_bytes frees it.
    EXPECT_EQ(0, gnutls_privkey_sign_hash2(pk, sign_algorithm(h.size()), 0, &hd, &sig));
    gnutls_privkey_deinit(pk);
    return datum_bytes(sig);
}

bool gnutls_verifies(gnutls_x509_privkey_t key, const bytes &h, const bytes &sig) {
    gnutls_privkey_t pk = nullptr;
    gnutls_pubkey_t pub = nullptr;
    EXPECT_EQ(0, gnutls_privkey_init(&pk));
    EXPECT_EQ(0, gnutls_privkey_import_x509(pk, key, 0));
    EXPECT_EQ(0, gnutls_pubkey_init(&pub));
    // The public half is derived from the private key, so callers need just one GnuTLS handle for
    // both directions.
    EXPECT_EQ(0, gnutls_pubkey_import_privkey(pub, pk, 0, 0));
    const gnutls_datum_t hd = {const_cast<unsigned char *>(h.data()), static_cast<unsigned>(h.size())};
    const gnutls_datum_t sd = {const_cast<unsigned char *>(sig.data()), static_cast<unsigned>(sig.size())};
    // GnuTLS's policy counts DSA as too weak and refuses a valid signature
    // with "insufficient security" unless told to allow it.
    const int r = gnutls_pubkey_verify_hash2(pub, sign_algorithm(h.size()),
                                             GNUTLS_VERIFY_ALLOW_BROKEN | GNUTLS_VERIFY_ALLOW_SIGN_WITH_SHA1, &hd, &sd);
    gnutls_pubkey_deinit(pub);
    gnutls_privkey_deinit(pk);
    // Any negative code counts as a refusal, a policy refusal included, which is why the flags
    // above matter to the signatures expected to pass.
    return r >= 0;
}

bytes our_sign(DSA *dsa, const bytes &h) {
    // DSA_size is the upper bound of the DER form. A signature is often shorter, since r and s may
    // need fewer bytes, so the buffer is cut to the length reported.
    bytes sig(static_cast<size_t>(DSA_size(dsa)));
    unsigned int len = 0;
    EXPECT_EQ(1, DSA_sign(0, h.data(), static_cast<int>(h.size()), sig.data(), &len, dsa));
    sig.resize(len);
    return sig;
}

// Exchanges signatures between the two sides over keys that hold the same
// key: GnuTLS's signatures verify here, ours verify there, and a signature
// with a flipped digest bit is refused by both.
void cross_sign(gnutls_x509_privkey_t theirs, DSA *ours, std::mt19937 &rng) {
    // A digest as long as q is used whole by both sides and lets sign_algorithm find the matching
    // hash name.
    const size_t hlen = static_cast<size_t>(BN_num_bytes(DSA_get0_q(ours)));
    for (int i = 0; i < 3; i++) {
        bytes h = vnrtest::random_bytes(rng, hlen);
        const bytes ts = gnutls_sign(theirs, h), os = our_sign(ours, h);
        EXPECT_EQ(1, DSA_verify(0, h.data(), static_cast<int>(h.size()), ts.data(), static_cast<int>(ts.size()), ours));
        EXPECT_TRUE(gnutls_verifies(theirs, h, os));
        // Changes one bit in byte 0, 1 or 2 after both signatures were made, so these no longer
        // fit the digest while their DER stays well formed. Hence 0 is expected below, not the -1
        // of a malformed signature.
        h[static_cast<size_t>(i)] ^= 0x40;
        EXPECT_EQ(0, DSA_verify(0, h.data(), static_cast<int>(h.size()), ts.data(), static_cast<int>(ts.size()), ours));
        EXPECT_FALSE(gnutls_verifies(theirs, h, os));
    }
}

// GnuTLS's keys (domains it generates, two per size) read here in both
// forms and written back byte for byte; signatures both ways.
TEST_F(DsaPeerTest, GnutlsKeysReadAndWritten) {
    for (unsigned bits : {1024u, 2048u}) {
        for (int i = 0; i < 2; i++) {
            SCOPED_TRACE(std::to_string(bits) + "/" + std::to_string(i));
            gnutls_x509_privkey_t key = nullptr;
            ASSERT_EQ(0, gnutls_x509_privkey_init(&key));
            ASSERT_EQ(0, gnutls_x509_privkey_generate(key, GNUTLS_PK_DSA, bits, 0));
            gnutls_datum_t d = {nullptr, 0};
            ASSERT_EQ(0, gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_DER, &d));
            const bytes trad = datum_bytes(d);
            // A null password with the plain flag writes the PKCS#8 unencrypted, so that its bytes
            // can be compared.
            ASSERT_EQ(0, gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &d));
            const bytes p8 = datum_bytes(d);

            const unsigned char *p = trad.data();
            DSA *dsa = d2i_DSAPrivateKey(nullptr, &p, static_cast<long>(trad.size()));
            ASSERT_NE(nullptr, dsa);
            // The reader moves p past what it consumed; p at the end shows that no byte of
            // GnuTLS's output was left over.
            EXPECT_EQ(trad.data() + trad.size(), p);
            EXPECT_EQ(static_cast<int>(bits), BN_num_bits(DSA_get0_p(dsa)));
            EXPECT_EQ(trad, vnrtest::der(dsa, i2d_DSAPrivateKey));
            // The read above moved p, so it has to go back to the start for the generic reader.
            p = trad.data();
            EVP_PKEY *generic = d2i_PrivateKey(EVP_PKEY_DSA, nullptr, &p, static_cast<long>(trad.size()));
            ASSERT_NE(nullptr, generic);
            EXPECT_EQ(trad, vnrtest::der(generic, i2d_PrivateKey));
            EVP_PKEY_free(generic);

            EVP_PKEY *pk = vnrtest::pkey_from_pkcs8(p8);
            ASSERT_NE(nullptr, pk);
            ASSERT_EQ(EVP_PKEY_DSA, EVP_PKEY_get_id(pk));
            // The DSA record is borrowed from pk and is used before pk is freed.
            EXPECT_EQ(trad, vnrtest::der(EVP_PKEY_get0_DSA(pk), i2d_DSAPrivateKey));
            EXPECT_EQ(p8, vnrtest::pkcs8_der(pk));
            EVP_PKEY_free(pk);

            cross_sign(key, dsa, rng);
            DSA_free(dsa);
            gnutls_x509_privkey_deinit(key);
        }
    }
}

// Our keys (generated here on the fixture's domain) read by GnuTLS from
// the DSAPrivateKey DER and from PKCS#8: it writes the same bytes back and
// the signatures cross.
TEST_F(DsaPeerTest, OurKeysReadByGnutls) {
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // Replaces the key that SetUp made. From here on gpriv, gpub and ny describe the old key,
        // so this test must not use them.
        ASSERT_EQ(1, DSA_generate_key(dsa));
        const bytes trad = vnrtest::der(dsa, i2d_DSAPrivateKey);
        // EVP_PKEY_assign takes over one reference. Without this extra one, EVP_PKEY_free below
        // would release the fixture's key, which cross_sign and TearDown still need.
        ASSERT_EQ(1, DSA_up_ref(dsa));
        EVP_PKEY *pk = EVP_PKEY_new();
        ASSERT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_DSA, dsa));
        const bytes p8 = vnrtest::pkcs8_der(pk);
        EVP_PKEY_free(pk);
        for (bool pkcs8 : {false, true}) {
            SCOPED_TRACE(pkcs8 ? "PKCS#8" : "DSAPrivateKey");
            gnutls_x509_privkey_t key = nullptr;
            ASSERT_EQ(0, gnutls_x509_privkey_init(&key));
            const bytes &in = pkcs8 ? p8 : trad;
            const gnutls_datum_t d = {const_cast<unsigned char *>(in.data()), static_cast<unsigned>(in.size())};
            ASSERT_EQ(0, pkcs8 ? gnutls_x509_privkey_import_pkcs8(key, &d, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN)
                               : gnutls_x509_privkey_import(key, &d, GNUTLS_X509_FMT_DER));
            gnutls_datum_t out = {nullptr, 0};
            ASSERT_EQ(0, pkcs8 ? gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &out)
                               : gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_DER, &out));
            // The export uses the form that was imported, so the bytes must come back unchanged.
            EXPECT_EQ(in, datum_bytes(out));
            cross_sign(key, dsa, rng);
            gnutls_x509_privkey_deinit(key);
        }
    }
}

}  // namespace
