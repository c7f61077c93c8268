// The provider's RSA signatures against independent implementations on
// random keys (made by Botan, 2048 and 3072 bits) and random messages
// (native leg), through EVP_DigestSign and EVP_DigestVerify: PKCS#1 v1.5
// signatures are byte-equal with nettle's, libgcrypt's, Botan's (EMSA3) and
// Go's crypto/rsa (tests/peers/go/rsapeer, skipped, saying so, without the
// go tool); PSS signatures made on either side are accepted on the other
// (RFC 8017 8.1, 8.2).

#include "rsa_peer_keys.h"
#include "rsa_sig_test_util.h"
#include "test_helpers.h"
#include "vectors.h"

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/rsa.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

// libgcrypt keeps its random pool to the end of the process: not a leak of
// this test.
extern "C" const char *__lsan_default_suppressions() { return "leak:libgcrypt.so"; }

#ifndef VNR_RSAPEER
// An empty path makes have_go_peer() return false, so a build that does not define the peer still
// compiles and leaves out only the Go exchanges.
#define VNR_RSAPEER ""
#endif

namespace {

using namespace rsasigtest;

// The encoding is big-endian without leading zeros, so a value can come out shorter than its
// nominal width; users that need a fixed width pad it themselves.
bytes from_botan(const Botan::BigInt &x) {
    const auto v = Botan::BigInt::encode(x);
    return bytes(v.begin(), v.end());
}

// The parts of a key on every side, as big-endian bytes.
struct Parts {
    // The constructor's initialisers and pkcs1_der() follow this same order. dp and dq are d
    // reduced modulo p-1 and q-1, and qi is the inverse of q modulo p.
    bytes n, e, d, p, q, dp, dq, qi;
    explicit Parts(const Botan::RSA_PrivateKey &k)
        : n(from_botan(k.get_n())), e(from_botan(k.get_e())), d(from_botan(k.get_d())), p(from_botan(k.get_p())),
          q(from_botan(k.get_q())), dp(from_botan(k.get_d1())), dq(from_botan(k.get_d2())),
          qi(from_botan(k.get_c())) {}
    // The parts as the hexadecimal key of the shared peer keys (which
    // point into this record).
    rsatest::TestKey hex_key() {
        for (auto [from, to] : {std::pair{&n, &hn}, {&e, &he}, {&d, &hd}, {&p, &hp}, {&q, &hq}, {&dp, &hdp},
                                {&dq, &hdq}, {&qi, &hqi}})
            *to = vnrtest::vectors::to_hex(*from);
        // The pointers refer to the strings below, so this record must stay in place and unchanged
        // while the returned key is in use; a copy of the record does not carry them along.
        return {hn.c_str(), he.c_str(), hd.c_str(), hp.c_str(), hq.c_str(), hdp.c_str(), hdq.c_str(), hqi.c_str(),
                nullptr, nullptr, nullptr};
    }
    std::string hn, he, hd, hp, hq, hdp, hdq, hqi;
    KeyParts ours() const {
        return {bn_bytes(n), bn_bytes(e), bn_bytes(d), bn_bytes(p), bn_bytes(q), bn_bytes(dp), bn_bytes(dq),
                bn_bytes(qi)};
    }
};

// ---- nettle -------------------------------------------------------------------------

void mpz_from(mpz_t z, const bytes &b) { mpz_import(z, b.size(), 1, 1, 0, 0, b.data()); }
// Writes z big-endian into exactly len bytes, zeros in front: a signature value that needs 255
// bytes gets one zero byte when len is 256. The value must fit in len, since the copy starts count
// bytes before the end.
bytes mpz_bytes(const mpz_t z, size_t len) {
    bytes tmp((mpz_sizeinbase(z, 2) + 7) / 8 + 1);
    size_t count = 0;
    mpz_export(tmp.data(), &count, 1, 1, 0, 0, z);
    bytes out(len, 0);
    std::copy(tmp.begin(), tmp.begin() + static_cast<long>(count), out.end() - static_cast<long>(count));
    return out;
}

// Random callback for nettle's signing calls; ctx is the test's std::mt19937, and each output byte
// is the low eight bits of one draw. nettle uses it for blinding, which does not change the
// resulting signature.
void nettle_random(void *ctx, size_t n, uint8_t *dst) {
    auto *rng = static_cast<std::mt19937 *>(ctx);
    for (size_t i = 0; i < n; i++) dst[i] = static_cast<uint8_t>((*rng)());
}

// ---- libgcrypt -------------------------------------------------------------------------

struct Sexp {
    // Starts null so that its address can be handed to libgcrypt as an output. The destructor
    // releases the expression even when an ASSERT leaves the test body early. A copy would release
    // the same expression twice.
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

// Finds the list that begins with token, such as (s ...) inside a signature, and returns its value
// as len bytes. An absent token gives an empty result, which cannot equal a real signature.
bytes sexp_bytes(gcry_sexp_t s, const char *token, size_t len) {
    gcry_sexp_t t = gcry_sexp_find_token(s, token, 0);
    if (!t) return {};
    size_t n = 0;
    const char *data = gcry_sexp_nth_data(t, 1, &n);
    // The data belongs to t, so it has to be copied before t is released.
    bytes out(data, data + n);
    gcry_sexp_release(t);
    while (out.size() > len && out[0] == 0) out.erase(out.begin());
    // Restores leading zeros that the number form may have dropped, so that the comparison with a
    // fixed-width signature is byte for byte.
    if (out.size() < len) out.insert(out.begin(), len - out.size(), 0);
    return out;
}

// ---- Go ----------------------------------------------------------------------------------

bool have_go_peer() { return VNR_RSAPEER[0] != '\0' && access(VNR_RSAPEER, X_OK) == 0; }

// Runs the peer; its exit status, and the hexadecimal line it prints as
// bytes.
int go_peer(const std::string &args, bytes *out = nullptr) {
    // The command goes through the shell and args is not quoted, so callers pass only flags, plain
    // names, numbers and hexadecimal text. The peer's own error messages are discarded.
    FILE *f = popen((std::string(VNR_RSAPEER) + " " + args + " 2>/dev/null").c_str(), "r");
    if (!f) return -1;
    std::string text;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) text.append(buf, n);
    const int status = pclose(f);
    if (out) {
        out->clear();
        for (size_t i = 0; i + 1 < text.size() && text[i] != '\n'; i += 2)
            out->push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    // An end other than a normal exit gives -1, so a peer killed by a signal is not mistaken for
    // status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// DER of a two-prime RSAPrivateKey (RFC 8017 A.1.2), the peer's key form.
void der_length(bytes &out, size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
        return;
    }
    bytes len;
    // Prepends the low byte each round, giving the shortest big-endian form. For n = 1190
    // (0x04A6), A6 goes in first, then 04 before it, and the output is 82 04 A6.
    for (; n; n >>= 8) len.insert(len.begin(), static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
}
bytes pkcs1_der(const Parts &p) {
    bytes body;
    // The null entry stands for the version field, which is encoded as the integer 0; the rest
    // follow in the order the structure prescribes.
    for (const bytes *v0 : {static_cast<const bytes *>(nullptr), &p.n, &p.e, &p.d, &p.p, &p.q, &p.dp, &p.dq, &p.qi}) {
        bytes v = v0 ? *v0 : bytes{0};
        // A DER INTEGER is signed, so a value with its top bit set needs a zero byte in front or
        // it would read as negative. A 256-byte modulus with that bit set takes 257 bytes.
        if (v.empty() || v[0] & 0x80) v.insert(v.begin(), 0);
        body.push_back(0x02);
        der_length(body, v.size());
        body.insert(body.end(), v.begin(), v.end());
    }
    // The body is complete before this point because the sequence's length comes ahead of its
    // contents.
    bytes out = {0x30};
    der_length(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// ---- the exchange --------------------------------------------------------------------------

struct Digest {
    // The names of one hash as each library spells it; size is its output in bytes and also serves
    // as the PSS salt length.
    const char *ours, *botan, *gcry, *go;
    int size;
};
constexpr Digest kDigests[] = {
    {"SHA1", "SHA-1", "sha1", "sha1", 20},
    {"SHA2-256", "SHA-256", "sha256", "sha256", 32},
    {"SHA2-384", "SHA-384", "sha384", "sha384", 48},
    {"SHA2-512", "SHA-512", "sha512", "sha512", 64},
};

// nettle's PKCS#1 v1.5 signature of a digest (no SHA-384 form in nettle).
bool nettle_pkcs1(const rsatest::NettleKey &k, const Digest &md, const bytes &d, mpz_t s, std::mt19937 &rng) {
    // SHA2-384 matches none of the names and ends in false, which makes the caller leave out the
    // nettle comparison for that digest.
    const std::string n = md.ours;
    if (n == "SHA1") return rsa_sha1_sign_digest_tr(&k.pub, &k.priv, &rng, nettle_random, d.data(), s) == 1;
    if (n == "SHA2-256") return rsa_sha256_sign_digest_tr(&k.pub, &k.priv, &rng, nettle_random, d.data(), s) == 1;
    if (n == "SHA2-512") return rsa_sha512_sign_digest_tr(&k.pub, &k.priv, &rng, nettle_random, d.data(), s) == 1;
    return false;
}

class RsaSigPeerTest : public vnrtest::UnitTest {
protected:
    static void SetUpTestSuite() {
        // libgcrypt requires the version check before its other functions, as it initialises the
        // library; the control call then marks initialisation as finished.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    // The fixed seed repeats the same message and salt draws on each run, while the Botan
    // generator is seeded afresh and so the keys differ.
    std::mt19937 rng{0x5167};
    Botan::AutoSeeded_RNG botan_rng;
};

TEST_F(RsaSigPeerTest, Pkcs1ByteEqualAndPssBothWays) {
    if (!have_go_peer()) std::printf("Go's rsapeer is not built: its exchanges are skipped\n");
    for (size_t bits : {2048u, 3072u}) {
        SCOPED_TRACE(bits);
        Botan::RSA_PrivateKey botan(botan_rng, bits);
        // Must outlive hex below, which points into it.
        Parts parts(botan);
        Pkey pk = make_key("RSA", parts.ours());
        ASSERT_TRUE(pk);
        // The modulus length in bytes, 256 or 384 here, is also the length of each RSA signature.
        const size_t n = parts.n.size();
        const rsatest::TestKey hex = parts.hex_key();
        rsatest::NettleKey nettle(hex);
        ASSERT_TRUE(nettle.ok);
        rsatest::GcryKey gcry(hex);
        ASSERT_TRUE(gcry.priv && gcry.pub);
        const std::string go_key = "-key hex:" + vnrtest::vectors::to_hex(pkcs1_der(parts));

        for (const Digest &md : kDigests) {
            SCOPED_TRACE(md.ours);
            const bytes msg = vnrtest::random_bytes(rng, 1 + rng() % 300);
            // nettle, libgcrypt and Go receive this digest, whereas Botan and the provider hash
            // msg themselves.
            const bytes d = hash(md.ours, msg);
            ASSERT_EQ(static_cast<size_t>(md.size), d.size());
            const std::string botan_pkcs1 = std::string("EMSA3(") + md.botan + ")";
            const std::string botan_pss = std::string("EMSA4(") + md.botan + ")";

            // PKCS#1 v1.5, byte for byte.
            const bytes sig = digest_sign(pk.get(), md.ours, {}, msg);
            ASSERT_EQ(n, sig.size());
            {
                mpz_t s;
                mpz_init(s);
                if (nettle_pkcs1(nettle, md, d, s, rng)) {
                    // EXPECT lets the block go on after a mismatch, so mpz_clear() is still
                    // reached.
                    EXPECT_EQ(sig, mpz_bytes(s, n)) << "nettle";
                }
                mpz_clear(s);
            }
            {
                Sexp data, s;
                ASSERT_EQ(0, gcry_sexp_build(&data.s, nullptr, "(data (flags pkcs1)(hash %s %b))", md.gcry,
                                             md.size, d.data()));
                ASSERT_EQ(0, gcry_pk_sign(&s.s, data.s, gcry.priv));
                EXPECT_EQ(sig, sexp_bytes(s.s, "s", n)) << "libgcrypt";
            }
            {
                Botan::PK_Signer signer(botan, botan_rng, botan_pkcs1);
                const auto b = signer.sign_message(msg.data(), msg.size(), botan_rng);
                EXPECT_EQ(sig, bytes(b.begin(), b.end())) << "Botan";
            }

            // PSS with a digest-sized salt from here, any salt from there.
            SigParams ours_pss{{{"pad-mode", "pss"}, {"saltlen", "digest"}}};
            const bytes pss = digest_sign(pk.get(), md.ours, ours_pss, msg);
            ASSERT_EQ(n, pss.size());
            SigParams detect{{{"pad-mode", "pss"}, {"saltlen", "auto"}}};
            {
                Sexp data, sigval, s;
                // The same expression serves to verify our signature and to make libgcrypt's. The
                // salt length is stated because libgcrypt would otherwise assume 20 bytes, which
                // fits only the SHA1 row.
                ASSERT_EQ(0, gcry_sexp_build(&data.s, nullptr, "(data (flags pss)(hash %s %b)(salt-length %u))",
                                             md.gcry, md.size, d.data(), static_cast<unsigned>(md.size)));
                ASSERT_EQ(0, gcry_sexp_build(&sigval.s, nullptr, "(sig-val (rsa (s %b)))", (int)n, pss.data()));
                EXPECT_EQ(0, gcry_pk_verify(sigval.s, data.s, gcry.pub)) << "libgcrypt accepts ours";
                ASSERT_EQ(0, gcry_pk_sign(&s.s, data.s, gcry.priv));
                EXPECT_EQ(1, digest_verify(pk.get(), md.ours, detect, msg, sexp_bytes(s.s, "s", n)))
                    << "ours accepts libgcrypt's";
            }
            {
                Botan::PK_Verifier verifier(botan, botan_pss);
                EXPECT_TRUE(verifier.verify_message(msg.data(), msg.size(), pss.data(), pss.size()))
                    << "Botan accepts ours";
                Botan::PK_Signer signer(botan, botan_rng, botan_pss);
                const auto b = signer.sign_message(msg.data(), msg.size(), botan_rng);
                EXPECT_EQ(1, digest_verify(pk.get(), md.ours, detect, msg, bytes(b.begin(), b.end())))
                    << "ours accepts Botan's";
            }
            if (md.size == 32) {
                mpz_t s;
                mpz_init(s);
                // s holds our signature first and is overwritten by nettle's signing call below,
                // so the verification has to come before it.
                mpz_from(s, pss);
                EXPECT_EQ(1, rsa_pss_sha256_verify_digest(&nettle.pub, 32, d.data(), s)) << "nettle accepts ours";
                const bytes salt = vnrtest::random_bytes(rng, 32);
                ASSERT_EQ(1, rsa_pss_sha256_sign_digest_tr(&nettle.pub, &nettle.priv, &rng, nettle_random, 32,
                                                           salt.data(), d.data(), s));
                // nettle takes its salt from the caller; the 32 here matches the size of that
                // salt.
                SigParams exact{{{"pad-mode", "pss"}}, 32};
                EXPECT_EQ(1, digest_verify(pk.get(), md.ours, exact, msg, mpz_bytes(s, n))) << "ours accepts nettle's";
                mpz_clear(s);
            }
            if (have_go_peer()) {
                const std::string in = " -prehashed -in hex:" + vnrtest::vectors::to_hex(d);
                const std::string hash_arg = std::string(" -hash ") + md.go;
                bytes got;
                ASSERT_EQ(0, go_peer("sign " + go_key + " -scheme pkcs1" + hash_arg + in + " -out -", &got));
                EXPECT_EQ(sig, got) << "Go";
                // Only the exit status carries the verdict, so no output is collected.
                EXPECT_EQ(0, go_peer("verify " + go_key + " -scheme pss" + hash_arg + " -salt " +
                                     std::to_string(md.size) + in + " -sig hex:" + vnrtest::vectors::to_hex(pss)))
                    << "Go accepts ours";
                ASSERT_EQ(0, go_peer("sign " + go_key + " -scheme pss" + hash_arg + " -salt auto" + in + " -out -",
                                     &got));
                EXPECT_EQ(1, digest_verify(pk.get(), md.ours, detect, msg, got)) << "ours accepts Go's";
            }
            // Keeps errors queued during one digest's exchanges from carrying over into the next.
            ERR_clear_queue();
        }
    }
}

}  // namespace
