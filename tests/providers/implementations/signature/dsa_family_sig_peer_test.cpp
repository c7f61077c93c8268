// ECDSA and DSA signatures of the default provider against independent
// peers on random keys and messages: what EVP_DigestSign makes verifies in
// nettle, libgcrypt, Botan and Go's crypto/ecdsa and crypto/dsa
// (tests/peers/go/ecdsapeer and dsapeer, when go is found), what they sign
// verifies through EVP_DigestVerify, and an altered message or signature is
// refused on both sides.  nettle, libgcrypt and Go are given the digest,
// Botan hashes the message itself (EMSA1).

#include "dsa_family_test_util.h"
#include "peer_batch.h"

#include <botan/auto_rng.h>
#include <botan/dl_group.h>
#include <botan/dsa.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/dsa.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>

#include <random>
#include <sstream>

namespace {

using namespace dsafam;

// Big-endian without leading zeros, so the length follows the value: 0x0100 gives the two bytes 01
// 00, and zero gives an empty vector, because BN_num_bytes is then 0.
bytes bin(const BIGNUM *b) {
    bytes v(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, v.data());
    return v;
}

// The arguments 1, 1, 0, 0 mean most significant byte first, one-byte words, native order within a
// word and no unused bits. An empty vector sets zero. The caller must have initialised z.
void to_mpz(mpz_t z, const bytes &v) { mpz_import(z, v.size(), 1, 1, 0, 0, v.data()); }

bytes from_mpz(const mpz_t z) {
    // Bits rounded up to bytes: 256 has 9 bits, so (9 + 7) / 8 = 2. mpz_sizeinbase reports 1 for
    // zero, while mpz_export then writes nothing and sets n to 0, so the resize below makes zero
    // an empty vector, as bin does.
    bytes v((mpz_sizeinbase(z, 2) + 7) / 8);
    size_t n = 0;
    mpz_export(v.data(), &n, 1, 1, 0, 0, z);
    v.resize(n);
    return v;
}

// A signature as its two numbers, big-endian without padding.
struct RS {
    bytes r, s;
};

RS rs_of_der(const bytes &der) {
    // d2i_ECDSA_SIG advances the pointer it is given, so it gets a local copy. A DSA signature
    // decodes here too: both kinds are a SEQUENCE of two INTEGERs.
    const unsigned char *p = der.data();
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_NE(nullptr, sig);
    if (!sig) return {};
    // The get0 calls lend pointers that belong to sig, so both numbers are copied out before sig
    // is freed.
    RS out{bin(ECDSA_SIG_get0_r(sig)), bin(ECDSA_SIG_get0_s(sig))};
    ECDSA_SIG_free(sig);
    return out;
}

// Zeros go in front, which keeps the big-endian value. A vector already longer than n comes back
// whole, not cut.
bytes pad(const bytes &v, size_t n) {
    bytes out(n > v.size() ? n - v.size() : 0, 0);
    out.insert(out.end(), v.begin(), v.end());
    return out;
}

bytes der_of_rs(const RS &rs) {
    // der_of_raw cuts its input in the middle, so both numbers need one width. The longer one sets
    // it: r of 31 bytes and s of 32 become 64 bytes, cut at 32. The order's size isn't needed,
    // since the numbers pass through BIGNUMs and DER drops the padding again.
    const size_t n = std::max(rs.r.size(), rs.s.size());
    bytes raw = pad(rs.r, n);
    const bytes s = pad(rs.s, n);
    raw.insert(raw.end(), s.begin(), s.end());
    return der_of_raw(raw);
}

bytes digest_of(const char *md, const bytes &msg) {
    // Sized for the largest digest, then cut to the length EVP_Digest reports.
    bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EXPECT_EQ(1, EVP_Digest(msg.data(), msg.size(), out.data(), &len, EVP_get_digestbyname(md), nullptr));
    out.resize(len);
    return out;
}

// A hexadecimal octet string in libgcrypt's S-expression syntax, where # marks both ends.
std::string gcry_hex(const bytes &b) { return "#" + vectors::to_hex(b) + "#"; }

// The text is passed as gcry_sexp_build's format string, so it must hold no percent sign;
// hexadecimal, curve names and fixed keywords meet that. The caller releases the result.
gcry_sexp_t gcry_build(const std::string &text) {
    gcry_sexp_t s = nullptr;
    EXPECT_EQ(0u, gcry_sexp_build(&s, nullptr, text.c_str()));
    return s;
}

bytes sexp_number(gcry_sexp_t sig, const char *name) {
    // Finds the sublist that starts with name, for instance (r #...#), as a new object to be
    // released here. Element 0 is the name itself and element 1 the number.
    gcry_sexp_t part = gcry_sexp_find_token(sig, name, 0);
    EXPECT_NE(nullptr, part) << name;
    size_t n = 0;
    const char *data = part ? gcry_sexp_nth_data(part, 1, &n) : nullptr;
    // data points into part, so the bytes are copied before part is released. When nothing was
    // found, data is null and n is 0, which makes an empty range.
    bytes v(reinterpret_cast<const unsigned char *>(data), reinterpret_cast<const unsigned char *>(data) + n);
    gcry_sexp_release(part);
    // libgcrypt may keep a leading zero byte of a positive MPI.
    while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
    return v;
}

bool gcry_verify(const std::string &pub, const std::string &algo, const bytes &dgst, const RS &rs) {
    gcry_sexp_t k = gcry_build(pub);
    // The raw flag makes libgcrypt take the value as it stands, without hashing or encoding it, so
    // it must be the finished digest.
    gcry_sexp_t d = gcry_build("(data (flags raw)(value " + gcry_hex(dgst) + "))");
    gcry_sexp_t s = gcry_build("(sig-val (" + algo + " (r " + gcry_hex(rs.r) + ")(s " + gcry_hex(rs.s) + ")))");
    // Any error code counts as a refusal, not only a bad signature. The positive check made with
    // the same key and digest text shows that the expressions themselves are well formed.
    const bool ok = gcry_pk_verify(s, d, k) == 0;
    gcry_sexp_release(k);
    gcry_sexp_release(d);
    gcry_sexp_release(s);
    return ok;
}

RS gcry_sign(const std::string &priv, const bytes &dgst) {
    gcry_sexp_t k = gcry_build(priv);
    gcry_sexp_t d = gcry_build("(data (flags raw)(value " + gcry_hex(dgst) + "))");
    gcry_sexp_t sig = nullptr;
    EXPECT_EQ(0u, gcry_pk_sign(&sig, d, k));
    RS out{sexp_number(sig, "r"), sexp_number(sig, "s")};
    gcry_sexp_release(k);
    gcry_sexp_release(d);
    gcry_sexp_release(sig);
    return out;
}

Botan::BigInt botan_int(const bytes &v) { return Botan::BigInt(v.data(), v.size()); }

// Undoes the IEEE 1363 form, r and s at equal width one after the other: 64 bytes split into 32
// and 32. Leading zeros then go, but at least one byte of each number stays.
RS split(const std::vector<uint8_t> &raw) {
    const size_t n = raw.size() / 2;
    RS rs{bytes(raw.begin(), raw.begin() + static_cast<long>(n)), bytes(raw.begin() + static_cast<long>(n), raw.end())};
    for (bytes *v : {&rs.r, &rs.s})
        while (v->size() > 1 && (*v)[0] == 0) v->erase(v->begin());
    return rs;
}

// The random callback nettle's signing functions expect. ctx is the fixture's generator, so nonces
// and messages come from one sequence; each byte is the low 8 bits of one draw.
void nettle_random(void *ctx, size_t length, uint8_t *dst) {
    auto *rng = static_cast<std::mt19937 *>(ctx);
    for (size_t i = 0; i < length; i++) dst[i] = static_cast<uint8_t>((*rng)());
}

RS rs_of_nettle(const struct dsa_signature &s) { return {from_mpz(s.r), from_mpz(s.s)}; }

// Overwrites the numbers in s, which must already have been through dsa_signature_init.
void nettle_set(struct dsa_signature &s, const RS &rs) {
    to_mpz(s.r, rs.r);
    to_mpz(s.s, rs.s);
}

// The message, another message and a signature with s + 1.
RS altered(const RS &rs) {
    RS a = rs;
    // Adds one from the last byte and stops at the first byte that does not wrap: 12 ff becomes 13
    // 00. The length never grows, so ff ff would become 00 00. r is left alone.
    for (size_t i = a.s.size(); i-- > 0;)
        if (++a.s[i] != 0) break;
    return a;
}

// A number as the Go peers read it (hexadecimal, at least one digit).
std::string go_hex(const bytes &v) { return vectors::to_hex(v.empty() ? bytes{0} : v); }

// Go's peer (program, with the key in args): its verdicts on ours and on
// ours altered (accepted and refused), and its own signature of dgst, which
// the caller checks here; empty when the peer is not built.
RS go_exchange(const char *program, const std::string &args, const bytes &dgst, const RS &ours) {
    // The callers recognise a missing peer by an empty r and then skip their own checks.
    if (!vnrtest::have_peer_program(program)) return {};
    const std::string d = vectors::to_hex(dgst);
    const RS bad = altered(ours);
    const std::vector<std::string> answers = vnrtest::peer_batch(
        program, args,
        {"sign " + d, "verify " + d + " " + go_hex(ours.r) + " " + go_hex(ours.s),
         "verify " + d + " " + go_hex(bad.r) + " " + go_hex(bad.s)});
    EXPECT_EQ(3u, answers.size());
    // The EXPECT above does not stop the function, and the indexing below needs all three answers,
    // which stand in the order of the requests.
    if (answers.size() != 3) return {};
    EXPECT_EQ("1", answers[1]) << "Go refused our signature";
    EXPECT_EQ("0", answers[2]) << "Go took an altered signature";
    std::istringstream in(answers[0]);
    std::string rh, sh;
    in >> rh >> sh;
    // The answer to "sign" is two hexadecimal numbers separated by white space. Without the 0x
    // prefix bn_text would read them as decimal. bin then gives them the unpadded form RS uses.
    Bn r = bn_text("0x" + rh), s = bn_text("0x" + sh);
    return {bin(r.get()), bin(s.get())};
}

class DsaFamilyPeerTest : public vnrtest::QueueClearedTest {
protected:
    void SetUp() override {
        QueueClearedTest::SetUp();
        // libgcrypt must be initialised through gcry_check_version before its other functions are
        // used; a null argument asks for no minimum version.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
    }
    // The fixed seed repeats the drawn messages on each run, and gtest builds a new fixture for
    // each test, so both start from the same state. The EC keys and Botan's nonces do not come
    // from it.
    std::mt19937 rng{0xec5};
    Botan::AutoSeeded_RNG botan_rng;
};

// One curve under the name each library knows it by. md and botan_md must name the same digest,
// since Botan hashes the message itself while the others get the result of md. A null nettle
// function leaves out that peer.
struct Curve {
    const char *group, *botan, *gcrypt, *md, *botan_md;
    const struct ecc_curve *(*nettle)(void);
    bool go;  // a curve of Go's crypto/ecdsa
};

TEST_F(DsaFamilyPeerTest, EcdsaBothWays) {
    const Curve kCurves[] = {
        {"P-256", "secp256r1", "NIST P-256", "SHA2-256", "EMSA1(SHA-256)", nettle_get_secp_256r1, true},
        {"P-384", "secp384r1", "NIST P-384", "SHA2-384", "EMSA1(SHA-384)", nettle_get_secp_384r1, true},
        {"P-521", "secp521r1", "NIST P-521", "SHA2-512", "EMSA1(SHA-512)", nettle_get_secp_521r1, true},
        {"secp256k1", "secp256k1", "secp256k1", "SHA2-256", "EMSA1(SHA-256)", nullptr, false},
        {"brainpoolP256r1", "brainpool256r1", "brainpoolP256r1", "SHA2-256", "EMSA1(SHA-256)", nullptr, false},
        {"P-256", "secp256r1", "NIST P-256", "SHA3-256", "EMSA1(SHA-3(256))", nettle_get_secp_256r1, true},
    };
    for (const Curve &c : kCurves) {
        SCOPED_TRACE(std::string(c.group) + " " + c.md);
        for (int round = 0; round < 6; round++) {
            const VNR_PARAM settings[] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>(c.group), 0),
                                          VNR_PARAM_make_end()};
            // With false the group is set directly on the key generation context, with no separate
            // parameter object first.
            Pkey key = generate("EC", settings, false);
            ASSERT_TRUE(key);
            // Starting from null, the call allocates the number, which is freed once its bytes are
            // copied.
            BIGNUM *d = nullptr;
            ASSERT_EQ(1, EVP_PKEY_get_bn_param(key.get(), "priv", &d));
            const bytes priv = bin(d);
            BN_free(d);
            // Room to spare: the largest point here, uncompressed on P-521, takes 1 + 2 * 66 = 133
            // bytes.
            bytes pub(200);
            size_t publen = 0;
            ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(key.get(), "pub", pub.data(), pub.size(), &publen));
            pub.resize(publen);

            // The length is 1 to 200, never 0, so other[0] exists and flipping its low bit gives a
            // different message of equal length.
            const bytes msg = vnrtest::random_bytes(rng, 1 + rng() % 200);
            bytes other = msg;
            other[0] ^= 1;
            const bytes dgst = digest_of(c.md, msg);
            const RS ours = rs_of_der(digest_sign(key.get(), c.md, msg));
            const std::string gpub = std::string("(public-key (ecc (curve \"") + c.gcrypt + "\")(q " + gcry_hex(pub) + ")))";
            const std::string gpriv = std::string("(private-key (ecc (curve \"") + c.gcrypt + "\")(q " + gcry_hex(pub) +
                                      ")(d " + gcry_hex(priv) + ")))";
            // libgcrypt
            EXPECT_TRUE(gcry_verify(gpub, "ecdsa", dgst, ours));
            EXPECT_FALSE(gcry_verify(gpub, "ecdsa", dgst, altered(ours)));
            const RS g = gcry_sign(gpriv, dgst);
            EXPECT_EQ(1, digest_verify(key.get(), c.md, msg, der_of_rs(g)));
            EXPECT_EQ(0, digest_verify(key.get(), c.md, other, der_of_rs(g)));
            // Botan
            Botan::EC_Group group(c.botan);
            const Botan::ECDSA_PublicKey bpub(group, group.OS2ECP(pub));
            // IEEE 1363 needs r and s at exactly the order's width, but bin dropped their leading
            // zeros. On P-256 an r of 31 bytes gets one zero back and raw is 64 bytes; on P-521
            // each half is 66 bytes.
            const size_t n = group.get_order_bytes();
            bytes raw = pad(ours.r, n);
            const bytes s = pad(ours.s, n);
            raw.insert(raw.end(), s.begin(), s.end());
            Botan::PK_Verifier v(bpub, c.botan_md, Botan::IEEE_1363);
            EXPECT_TRUE(v.verify_message(msg.data(), msg.size(), raw.data(), raw.size()));
            EXPECT_FALSE(v.verify_message(other.data(), other.size(), raw.data(), raw.size()));
            const Botan::ECDSA_PrivateKey bpriv(botan_rng, group, botan_int(priv));
            Botan::PK_Signer signer(bpriv, botan_rng, c.botan_md, Botan::IEEE_1363);
            const RS b = split(signer.sign_message(msg.data(), msg.size(), botan_rng));
            EXPECT_EQ(1, digest_verify(key.get(), c.md, msg, der_of_rs(b)));
            EXPECT_EQ(0, digest_verify(key.get(), c.md, msg, der_of_rs(altered(b))));
            // Go: the point's coordinates and the scalar as its arguments.
            if (c.go) {
                // After the format byte come x and y at equal width: a P-256 point of 65 bytes
                // gives half = 32, with x at bytes 1 to 32 and y at 33 to 64.
                const size_t half = (pub.size() - 1) / 2;
                const auto mid = pub.begin() + 1 + static_cast<long>(half);
                const std::string args = std::string("-curve ") + c.group + " -qx " + go_hex(bytes(pub.begin() + 1, mid)) +
                                         " -qy " + go_hex(bytes(mid, pub.end())) + " -d " + go_hex(priv);
                const RS gs = go_exchange(VNR_ECDSAPEER, args, dgst, ours);
                if (!gs.r.empty()) {
                    EXPECT_EQ(1, digest_verify(key.get(), c.md, msg, der_of_rs(gs)));
                    EXPECT_EQ(0, digest_verify(key.get(), c.md, other, der_of_rs(gs)));
                }
            }
            // nettle
            if (!c.nettle) continue;
            struct ecc_point npub;
            struct ecc_scalar npriv;
            ecc_point_init(&npub, c.nettle());
            ecc_scalar_init(&npriv, c.nettle());
            const size_t half = (pub.size() - 1) / 2;
            mpz_t zx, zy, zd;
            // The argument list has no count, so the closing null pointer is what ends it, here
            // and in mpz_clears.
            mpz_inits(zx, zy, zd, nullptr);
            to_mpz(zx, bytes(pub.begin() + 1, pub.begin() + 1 + static_cast<long>(half)));
            to_mpz(zy, bytes(pub.begin() + 1 + static_cast<long>(half), pub.end()));
            to_mpz(zd, priv);
            // Both setters also check their input: the point must lie on the curve and the scalar
            // must be from 1 to the order less one.
            EXPECT_EQ(1, ecc_point_set(&npub, zx, zy));
            EXPECT_EQ(1, ecc_scalar_set(&npriv, zd));
            struct dsa_signature ns;
            dsa_signature_init(&ns);
            nettle_set(ns, ours);
            EXPECT_EQ(1, ecdsa_verify(&npub, dgst.size(), dgst.data(), &ns));
            // Writes its signature over ours in ns, so ours has to be verified first. The function
            // returns nothing; its result is judged by the verification below.
            ecdsa_sign(&npriv, &rng, nettle_random, dgst.size(), dgst.data(), &ns);
            const RS nr = rs_of_nettle(ns);
            EXPECT_EQ(1, digest_verify(key.get(), c.md, msg, der_of_rs(nr)));
            EXPECT_EQ(0, digest_verify(key.get(), c.md, other, der_of_rs(nr)));
            dsa_signature_clear(&ns);
            mpz_clears(zx, zy, zd, nullptr);
            ecc_point_clear(&npub);
            ecc_scalar_clear(&npriv);
            ERR_clear_queue();
        }
    }
}

// Keys drawn here on the 2048-bit, 256-bit-q domain of RFC 6979 A.2.2.
TEST_F(DsaFamilyPeerTest, DsaBothWays) {
    const DsaKeyText k = rfc6979_dsa_2048();
    Bn p = bn_text(k.p), q = bn_text(k.q), g = bn_text(k.g);
    // rfc6979_dsa_2048 returns whatever domain stands last in the vector file. These two checks
    // stop the test if that is no longer the expected size, on which the fixed width of 32 below
    // also depends.
    ASSERT_EQ(2048, BN_num_bits(p.get()));
    ASSERT_EQ(256, BN_num_bits(q.get()));
    const bytes P = bin(p.get()), Q = bin(q.get()), G = bin(g.get());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bctx(BN_CTX_new(), BN_CTX_free);
    const Botan::DL_Group group(botan_int(P), botan_int(Q), botan_int(G));
    struct dsa_params np;
    dsa_params_init(&np);
    to_mpz(np.p, P);
    to_mpz(np.q, Q);
    to_mpz(np.g, G);
    for (const char *md : {"SHA2-256", "SHA2-224", "SHA3-256"}) {
        SCOPED_TRACE(md);
        // The last branch stands for SHA3-256 without testing for it, so a digest added to the
        // loop needs a branch of its own here.
        const std::string botan_md = std::string(md) == "SHA2-256"   ? "EMSA1(SHA-256)"
                                     : std::string(md) == "SHA2-224" ? "EMSA1(SHA-224)"
                                                                     : "EMSA1(SHA-3(256))";
        for (int round = 0; round < 6; round++) {
            // x uniform in [1, q).
            const bytes xr = vnrtest::random_bytes(rng, 40);
            Bn x(BN_bin2bn(xr.data(), static_cast<int>(xr.size()), nullptr)), y(BN_new());
            // 40 bytes are 320 bits, 64 more than q has, so the remainder is uneven by only about
            // one part in 2^64. A remainder of zero is no valid private value and is replaced by
            // 1.
            ASSERT_EQ(1, BN_mod(x.get(), x.get(), q.get(), bctx.get()));
            if (BN_is_zero(x.get())) BN_set_word(x.get(), 1);
            ASSERT_EQ(1, BN_mod_exp(y.get(), g.get(), x.get(), p.get(), bctx.get()));
            Pkey key = dsa_key(p.get(), q.get(), g.get(), y.get(), x.get());
            ASSERT_TRUE(key);
            const bytes X = bin(x.get()), Y = bin(y.get());

            const bytes msg = vnrtest::random_bytes(rng, 1 + rng() % 300);
            bytes other = msg;
            other.back() ^= 0x40;
            const bytes dgst = digest_of(md, msg);
            const RS ours = rs_of_der(digest_sign(key.get(), md, msg));
            // libgcrypt
            const std::string dom = "(p " + gcry_hex(P) + ")(q " + gcry_hex(Q) + ")(g " + gcry_hex(G) + ")(y " + gcry_hex(Y) + ")";
            const std::string gpub = "(public-key (dsa " + dom + "))";
            const std::string gpriv = "(private-key (dsa " + dom + "(x " + gcry_hex(X) + ")))";
            EXPECT_TRUE(gcry_verify(gpub, "dsa", dgst, ours));
            EXPECT_FALSE(gcry_verify(gpub, "dsa", dgst, altered(ours)));
            const RS gr = gcry_sign(gpriv, dgst);
            EXPECT_EQ(1, digest_verify(key.get(), md, msg, der_of_rs(gr)));
            EXPECT_EQ(0, digest_verify(key.get(), md, other, der_of_rs(gr)));
            // Botan
            const Botan::DSA_PublicKey bpub(group, botan_int(Y));
            // 32 is the byte length of the 256-bit q, whatever the digest: SHA2-224 gives 28
            // bytes, yet r and s still take 32 each.
            bytes raw = pad(ours.r, 32);
            const bytes s = pad(ours.s, 32);
            raw.insert(raw.end(), s.begin(), s.end());
            Botan::PK_Verifier v(bpub, botan_md, Botan::IEEE_1363);
            EXPECT_TRUE(v.verify_message(msg.data(), msg.size(), raw.data(), raw.size()));
            EXPECT_FALSE(v.verify_message(other.data(), other.size(), raw.data(), raw.size()));
            const Botan::DSA_PrivateKey bpriv(botan_rng, group, botan_int(X));
            Botan::PK_Signer signer(bpriv, botan_rng, botan_md, Botan::IEEE_1363);
            const RS b = split(signer.sign_message(msg.data(), msg.size(), botan_rng));
            EXPECT_EQ(1, digest_verify(key.get(), md, msg, der_of_rs(b)));
            EXPECT_EQ(0, digest_verify(key.get(), md, msg, der_of_rs(altered(b))));
            // Go (every digest here is at most q's 32 bytes: no cut).
            const RS gs = go_exchange(VNR_DSAPEER,
                                      "-p " + go_hex(P) + " -q " + go_hex(Q) + " -g " + go_hex(G) + " -y " + go_hex(Y) +
                                          " -x " + go_hex(X),
                                      dgst, ours);
            if (!gs.r.empty()) {
                EXPECT_EQ(1, digest_verify(key.get(), md, msg, der_of_rs(gs)));
                EXPECT_EQ(0, digest_verify(key.get(), md, other, der_of_rs(gs)));
            }
            // nettle
            mpz_t zx, zy;
            mpz_inits(zx, zy, nullptr);
            to_mpz(zx, X);
            to_mpz(zy, Y);
            struct dsa_signature ns;
            dsa_signature_init(&ns);
            nettle_set(ns, ours);
            EXPECT_EQ(1, dsa_verify(&np, zy, dgst.size(), dgst.data(), &ns));
            // Unlike ecdsa_sign, dsa_sign reports success, so it is checked directly. It too
            // replaces ours in ns.
            EXPECT_EQ(1, dsa_sign(&np, zx, &rng, nettle_random, dgst.size(), dgst.data(), &ns));
            const RS nr = rs_of_nettle(ns);
            EXPECT_EQ(1, digest_verify(key.get(), md, msg, der_of_rs(nr)));
            EXPECT_EQ(0, digest_verify(key.get(), md, other, der_of_rs(nr)));
            dsa_signature_clear(&ns);
            mpz_clears(zx, zy, nullptr);
            // Refused verifications may leave entries in the error queue; emptying it keeps them
            // out of the next round.
            ERR_clear_queue();
        }
    }
    // The domain is shared by all digests and rounds, so it is released only after the loops.
    dsa_params_clear(&np);
}

}  // namespace
