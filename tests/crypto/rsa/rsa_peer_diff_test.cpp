// The RSA encodings against independent peers on random keys and messages
// (native leg): 2048-, 3072- and 4096-bit keys made by Botan and by
// libgcrypt.  PKCS#1 v1.5 signatures are byte-equal with nettle, libgcrypt
// and Botan; PSS signatures, and OAEP and PKCS#1 v1.5 ciphertexts, made on
// one side are accepted on the other in both directions (nettle 3.8 has no
// OAEP: it takes part in the others); X9.31 signatures are byte-equal with
// Botan's (EMSA2).  Go's crypto/rsa (through the peer program of the test
// tree, tests/peers/go/rsapeer) signs, verifies, encrypts and decrypts with
// every key and makes keys of its own; without the go tool those parts
// are skipped, saying so.

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <gcrypt.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <nettle/rsa.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/rsa.h"
#include "rsa_vectors_keys.h"
#include "test_helpers.h"
#include "vectors.h"

// libgcrypt keeps its random pool, made at its first key generation, to
// the end of the process: not a leak of this test.
extern "C" const char *__lsan_default_suppressions() { return "leak:libgcrypt.so"; }

// Botan's RSA runs the two CRT halves on a thread of its own; the library
// is not built for ThreadSanitizer, so the hand-over of its buffers (made
// on that thread, wiped and freed on ours) is invisible to it.  Only
// accesses within Botan are left out.
extern "C" const char *__tsan_default_suppressions() {
    return "called_from_lib:libbotan-2.so\nrace:libbotan-2.so\n";
}

namespace {

using namespace rsatest;

struct Parts {
    bytes n, e, d, p, q, dp, dq, qi;
};

bytes botan_bytes(const Botan::BigInt &x) {
    const auto v = Botan::BigInt::encode(x);
    return bytes(v.begin(), v.end());
}

Parts botan_parts(const Botan::RSA_PrivateKey &k) {
    return {botan_bytes(k.get_n()), botan_bytes(k.get_e()),  botan_bytes(k.get_d()),  botan_bytes(k.get_p()),
            botan_bytes(k.get_q()), botan_bytes(k.get_d1()), botan_bytes(k.get_d2()), botan_bytes(k.get_c())};
}

Key our_key(const Parts &p) { return make_key(p.n, p.e, p.d, p.p, p.q, p.dp, p.dq, p.qi); }

Botan::BigInt bi(const bytes &b) { return Botan::BigInt(b.data(), b.size()); }

// ---- nettle ------------------------------------------------------------------

void nettle_random(void *ctx, size_t n, uint8_t *dst) {
    auto *rng = static_cast<std::mt19937 *>(ctx);
    for (size_t i = 0; i < n; i++) dst[i] = static_cast<uint8_t>((*rng)());
}

void mpz_from(mpz_t z, const bytes &b) { mpz_import(z, b.size(), 1, 1, 0, 0, b.data()); }
bytes mpz_bytes(const mpz_t z, size_t len) {
    bytes out(len, 0);
    size_t count = 0;
    bytes tmp((mpz_sizeinbase(z, 2) + 7) / 8 + 1);
    mpz_export(tmp.data(), &count, 1, 1, 0, 0, z);
    std::copy(tmp.begin(), tmp.begin() + static_cast<long>(count), out.end() - static_cast<long>(count));
    return out;
}

struct Nettle {
    rsa_public_key pub;
    rsa_private_key priv;
    explicit Nettle(const Parts &p) {
        rsa_public_key_init(&pub);
        rsa_private_key_init(&priv);
        mpz_from(pub.n, p.n);
        mpz_from(pub.e, p.e);
        mpz_from(priv.d, p.d);
        mpz_from(priv.p, p.p);
        mpz_from(priv.q, p.q);
        mpz_from(priv.a, p.dp);
        mpz_from(priv.b, p.dq);
        mpz_from(priv.c, p.qi);
        EXPECT_EQ(1, rsa_public_key_prepare(&pub));
        EXPECT_EQ(1, rsa_private_key_prepare(&priv));
    }
    ~Nettle() {
        rsa_public_key_clear(&pub);
        rsa_private_key_clear(&priv);
    }
};

// ---- libgcrypt -----------------------------------------------------------------

struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

bytes sexp_bytes(gcry_sexp_t s, const char *token, size_t len) {
    gcry_sexp_t t = gcry_sexp_find_token(s, token, 0);
    if (t == nullptr) return {};
    size_t n = 0;
    const char *data = gcry_sexp_nth_data(t, 1, &n);
    bytes out(data, data + n);
    gcry_sexp_release(t);
    // MPIs come without their leading zero bytes.
    while (len && out.size() > len && out[0] == 0) out.erase(out.begin());
    if (len && out.size() < len) out.insert(out.begin(), len - out.size(), 0);
    return out;
}

// libgcrypt wants p < q and u = p^-1 mod q: the factors swapped when
// needed, with the inverse of the smaller one.
struct Gcrypt {
    Sexp pub, priv;
    explicit Gcrypt(const Parts &p) {
        bytes small = p.p, large = p.q, u = p.qi;
        BIGNUM *bp = bn(p.p), *bq = bn(p.q);
        if (BN_cmp(bp, bq) > 0) {
            std::swap(small, large);
        } else {
            BN_CTX *ctx = BN_CTX_new();
            BIGNUM *inv = BN_mod_inverse(nullptr, bp, bq, ctx);
            u = to_bytes(inv);
            BN_free(inv);
            BN_CTX_free(ctx);
        }
        BN_free(bp);
        BN_free(bq);
        EXPECT_EQ(0, gcry_sexp_build(&pub.s, nullptr, "(public-key (rsa (n %b)(e %b)))", (int)p.n.size(), p.n.data(),
                                     (int)p.e.size(), p.e.data()));
        EXPECT_EQ(0, gcry_sexp_build(&priv.s, nullptr, "(private-key (rsa (n %b)(e %b)(d %b)(p %b)(q %b)(u %b)))",
                                     (int)p.n.size(), p.n.data(), (int)p.e.size(), p.e.data(), (int)p.d.size(),
                                     p.d.data(), (int)small.size(), small.data(), (int)large.size(), large.data(),
                                     (int)u.size(), u.data()));
    }
};

// A key made by libgcrypt, as parts (p > q for ours, qi = q^-1 mod p).
Parts gcrypt_generate(int bits) {
    Sexp spec, key;
    EXPECT_EQ(0, gcry_sexp_build(&spec.s, nullptr, "(genkey (rsa (nbits %d)(rsa-use-e %u)))", bits, 65537u));
    EXPECT_EQ(0, gcry_pk_genkey(&key.s, spec.s));
    Parts p;
    p.n = sexp_bytes(key.s, "n", 0);
    p.e = sexp_bytes(key.s, "e", 0);
    p.d = sexp_bytes(key.s, "d", 0);
    bytes gp = sexp_bytes(key.s, "p", 0), gq = sexp_bytes(key.s, "q", 0);
    BIGNUM *P = bn(gp), *Q = bn(gq), *E = bn(p.e);
    if (BN_cmp(P, Q) < 0) std::swap(P, Q);
    // The CRT values from the factors (libgcrypt's d may use lcm).
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *d = bn(p.d), *p1 = BN_dup(P), *q1 = BN_dup(Q), *dp = BN_new(), *dq = BN_new(),
           *qi = BN_mod_inverse(nullptr, Q, P, ctx);
    BN_sub_word(p1, 1);
    BN_sub_word(q1, 1);
    BN_nnmod(dp, d, p1, ctx);
    BN_nnmod(dq, d, q1, ctx);
    p.p = to_bytes(P);
    p.q = to_bytes(Q);
    p.dp = to_bytes(dp);
    p.dq = to_bytes(dq);
    p.qi = to_bytes(qi);
    for (BIGNUM *x : {P, Q, E, d, p1, q1, dp, dq, qi}) BN_free(x);
    BN_CTX_free(ctx);
    return p;
}

// ---- Go (tests/peers/go/rsapeer) ----------------------------------------------------

#ifndef VNR_RSAPEER
#define VNR_RSAPEER ""
#endif

bool have_go_peer() { return VNR_RSAPEER[0] != '\0' && access(VNR_RSAPEER, X_OK) == 0; }

std::string hex(const bytes &b) { return vnrtest::vectors::to_hex(b); }

// Runs the peer with the arguments; its standard output (one line of hex
// with -out -) in out; the exit status.
int go_peer(const std::string &args, bytes *out = nullptr) {
    FILE *f = popen((std::string(VNR_RSAPEER) + " " + args + " 2>/dev/null").c_str(), "r");
    if (f == nullptr) return -1;
    std::string text;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) text.append(buf, n);
    const int status = pclose(f);
    if (out != nullptr) {
        out->clear();
        for (size_t i = 0; i + 1 < text.size() && text[i] != '\n'; i += 2)
            out->push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// DER of an RSAPrivateKey (RFC 8017 A.1.2), two primes.
void der_length(bytes &out, size_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
        return;
    }
    bytes len;
    for (; n; n >>= 8) len.insert(len.begin(), static_cast<unsigned char>(n));
    out.push_back(static_cast<unsigned char>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
}
void der_integer(bytes &out, bytes v) {
    while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
    if (v.empty() || (v[0] & 0x80)) v.insert(v.begin(), 0);
    out.push_back(0x02);
    der_length(out, v.size());
    out.insert(out.end(), v.begin(), v.end());
}
bytes pkcs1_der(const Parts &p) {
    bytes body;
    der_integer(body, {0});
    for (const bytes *v : {&p.n, &p.e, &p.d, &p.p, &p.q, &p.dp, &p.dq, &p.qi}) der_integer(body, *v);
    bytes out = {0x30};
    der_length(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// The parts of a two-prime RSAPrivateKey.
Parts parse_pkcs1(const bytes &der) {
    size_t i = 0;
    auto length = [&] {
        size_t n = der.at(i++);
        if (n & 0x80) {
            const size_t k = n & 0x7F;
            n = 0;
            for (size_t j = 0; j < k; j++) n = n << 8 | der.at(i++);
        }
        return n;
    };
    auto integer = [&] {
        EXPECT_EQ(0x02, der.at(i++));
        const size_t n = length();
        bytes v(der.begin() + static_cast<long>(i), der.begin() + static_cast<long>(i + n));
        i += n;
        while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
        return v;
    };
    EXPECT_EQ(0x30, der.at(i++));
    length();
    integer();  // version
    Parts p;
    for (bytes *v : {&p.n, &p.e, &p.d, &p.p, &p.q, &p.dp, &p.dq, &p.qi}) *v = integer();
    return p;
}

class RsaPeerDiffTest : public vnrtest::QueueClearedTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    std::mt19937 rng{0x43};
    Botan::AutoSeeded_RNG botan_rng;

    void exchange(const Parts &parts);
    void exchange_go(const Parts &parts, RSA *k);
};

// Go's crypto/rsa through the peer program: PKCS#1 v1.5 signatures byte
// for byte, PSS signatures and OAEP and v1.5 ciphertexts both ways.
void RsaPeerDiffTest::exchange_go(const Parts &parts, RSA *k) {
    const size_t n = size_of(k);
    const std::string key = "-key hex:" + hex(pkcs1_der(parts));
    const bytes msg = vnrtest::random_bytes(rng, 1 + rng() % 100), d = digest(EVP_sha256(), msg);
    const std::string in = " -prehashed -in hex:" + hex(d);
    bytes sig(n), got;
    unsigned int siglen = 0;
    ASSERT_EQ(1, RSA_sign(672, d.data(), 32, sig.data(), &siglen, k));
    ASSERT_EQ(0, go_peer("sign " + key + " -scheme pkcs1 -hash sha256" + in + " -out -", &got));
    EXPECT_EQ(sig, got) << "Go's PKCS#1 v1.5 signature";

    const bytes pss = pss_sign(k, d, EVP_sha256(), nullptr, RSA_PSS_SALTLEN_DIGEST);
    EXPECT_EQ(0, go_peer("verify " + key + " -scheme pss -hash sha256 -salt 32" + in + " -sig hex:" + hex(pss)))
        << "Go accepts our PSS signature";
    ASSERT_EQ(0, go_peer("sign " + key + " -scheme pss -hash sha256 -salt auto" + in + " -out -", &got));
    EXPECT_TRUE(pss_verify(k, d, EVP_sha256(), nullptr, RSA_PSS_SALTLEN_AUTO, got)) << "ours accepts Go's PSS";

    const std::string m = " -in hex:" + hex(msg);
    const bytes oaep = oaep_encrypt(k, msg, {}, EVP_sha256(), nullptr);
    ASSERT_EQ(0, go_peer("decrypt " + key + " -scheme oaep -hash sha256 -in hex:" + hex(oaep) + " -out -", &got));
    EXPECT_EQ(msg, got) << "Go decrypts our OAEP";
    ASSERT_EQ(0, go_peer("encrypt " + key + " -scheme oaep -hash sha256" + m + " -out -", &got));
    bool ok = false;
    EXPECT_EQ(msg, oaep_decrypt(k, got, {}, EVP_sha256(), nullptr, &ok)) << "ours decrypts Go's OAEP";

    bytes v15(n), out(n);
    ASSERT_EQ(static_cast<int>(n),
              RSA_public_encrypt(static_cast<int>(msg.size()), msg.data(), v15.data(), k, RSA_PKCS1_PADDING));
    ASSERT_EQ(0, go_peer("decrypt " + key + " -scheme pkcs1 -in hex:" + hex(v15) + " -out -", &got));
    EXPECT_EQ(msg, got) << "Go decrypts our v1.5 ciphertext";
    ASSERT_EQ(0, go_peer("encrypt " + key + " -scheme pkcs1" + m + " -out -", &got));
    const int len = RSA_private_decrypt(static_cast<int>(n), pad_left(got, n).data(), out.data(), k, RSA_PKCS1_PADDING);
    EXPECT_EQ(msg, bytes(out.begin(), out.begin() + std::max(len, 0))) << "ours decrypts Go's v1.5 ciphertext";
}

void RsaPeerDiffTest::exchange(const Parts &parts) {
    Key ours = our_key(parts);
    ASSERT_TRUE(ours);
    RSA *k = ours.get();
    const size_t n = size_of(k);
    Nettle nettle(parts);
    Gcrypt gcrypt(parts);
    Botan::RSA_PrivateKey botan(bi(parts.p), bi(parts.q), bi(parts.e), bi(parts.d), bi(parts.n));
    if (have_go_peer()) exchange_go(parts, k);

    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        const bytes msg = vnrtest::random_bytes(rng, 1 + rng() % 200);
        const bytes d = digest(EVP_sha256(), msg);

        // PKCS#1 v1.5 signatures, byte for byte.
        bytes sig(n);
        unsigned int siglen = 0;
        ASSERT_EQ(1, RSA_sign(672, d.data(), 32, sig.data(), &siglen, k));
        ASSERT_EQ(n, siglen);
        {
            mpz_t s;
            mpz_init(s);
            ASSERT_EQ(1, rsa_sha256_sign_digest_tr(&nettle.pub, &nettle.priv, &rng, nettle_random, d.data(), s));
            EXPECT_EQ(sig, mpz_bytes(s, n)) << "nettle";
            mpz_clear(s);
        }
        {
            Sexp data, s;
            ASSERT_EQ(0, gcry_sexp_build(&data.s, nullptr, "(data (flags pkcs1)(hash sha256 %b))", 32, d.data()));
            ASSERT_EQ(0, gcry_pk_sign(&s.s, data.s, gcrypt.priv.s));
            EXPECT_EQ(sig, sexp_bytes(s.s, "s", n)) << "libgcrypt";
        }
        {
            Botan::PK_Signer signer(botan, botan_rng, "EMSA3(SHA-256)");
            const auto b = signer.sign_message(msg.data(), msg.size(), botan_rng);
            EXPECT_EQ(sig, bytes(b.begin(), b.end())) << "Botan";
        }

        // PSS both ways, salt of the digest length.
        const bytes pss = pss_sign(k, d, EVP_sha256(), nullptr, RSA_PSS_SALTLEN_DIGEST);
        ASSERT_EQ(n, pss.size());
        {
            mpz_t s;
            mpz_init(s);
            mpz_from(s, pss);
            EXPECT_EQ(1, rsa_pss_sha256_verify_digest(&nettle.pub, 32, d.data(), s)) << "nettle accepts ours";
            const bytes salt = vnrtest::random_bytes(rng, 32);
            ASSERT_EQ(1, rsa_pss_sha256_sign_digest_tr(&nettle.pub, &nettle.priv, &rng, nettle_random, 32, salt.data(),
                                                       d.data(), s));
            EXPECT_TRUE(pss_verify(k, d, EVP_sha256(), nullptr, 32, mpz_bytes(s, n))) << "ours accepts nettle's";
            mpz_clear(s);
        }
        {
            Sexp data, sigval, s;
            ASSERT_EQ(0, gcry_sexp_build(&data.s, nullptr, "(data (flags pss)(hash sha256 %b)(salt-length %u))", 32,
                                         d.data(), 32u));
            ASSERT_EQ(0, gcry_sexp_build(&sigval.s, nullptr, "(sig-val (rsa (s %b)))", (int)n, pss.data()));
            EXPECT_EQ(0, gcry_pk_verify(sigval.s, data.s, gcrypt.pub.s)) << "libgcrypt accepts ours";
            ASSERT_EQ(0, gcry_pk_sign(&s.s, data.s, gcrypt.priv.s));
            EXPECT_TRUE(pss_verify(k, d, EVP_sha256(), nullptr, RSA_PSS_SALTLEN_AUTO, sexp_bytes(s.s, "s", n)))
                << "ours accepts libgcrypt's";
        }
        {
            Botan::PK_Verifier verifier(botan, "EMSA4(SHA-256)");
            EXPECT_TRUE(verifier.verify_message(msg.data(), msg.size(), pss.data(), pss.size()))
                << "Botan accepts ours";
            Botan::PK_Signer signer(botan, botan_rng, "EMSA4(SHA-256)");
            const auto b = signer.sign_message(msg.data(), msg.size(), botan_rng);
            EXPECT_TRUE(pss_verify(k, d, EVP_sha256(), nullptr, RSA_PSS_SALTLEN_AUTO, bytes(b.begin(), b.end())))
                << "ours accepts Botan's";
        }

        // OAEP (SHA-256) with libgcrypt and Botan.
        const bytes m = vnrtest::random_bytes(rng, 1 + rng() % 100);
        const bytes oaep = oaep_encrypt(k, m, {}, EVP_sha256(), nullptr);
        ASSERT_EQ(n, oaep.size());
        {
            Sexp enc, plain, data, ct;
            ASSERT_EQ(0, gcry_sexp_build(&enc.s, nullptr, "(enc-val (flags oaep)(hash-algo sha256)(rsa (a %b)))",
                                         (int)n, oaep.data()));
            ASSERT_EQ(0, gcry_pk_decrypt(&plain.s, enc.s, gcrypt.priv.s));
            EXPECT_EQ(m, sexp_bytes(plain.s, "value", 0)) << "libgcrypt decrypts ours";
            ASSERT_EQ(0, gcry_sexp_build(&data.s, nullptr, "(data (flags oaep)(hash-algo sha256)(value %b))",
                                         (int)m.size(), m.data()));
            ASSERT_EQ(0, gcry_pk_encrypt(&ct.s, data.s, gcrypt.pub.s));
            bool ok = false;
            EXPECT_EQ(m, oaep_decrypt(k, sexp_bytes(ct.s, "a", n), {}, EVP_sha256(), nullptr, &ok));
            EXPECT_TRUE(ok) << "ours decrypts libgcrypt's";
        }
        {
            Botan::PK_Decryptor_EME dec(botan, botan_rng, "OAEP(SHA-256)");
            const auto p = dec.decrypt(oaep.data(), oaep.size());
            EXPECT_EQ(m, bytes(p.begin(), p.end())) << "Botan decrypts ours";
            Botan::PK_Encryptor_EME encr(botan, botan_rng, "OAEP(SHA-256)");
            const auto c = encr.encrypt(m.data(), m.size(), botan_rng);
            bool ok = false;
            EXPECT_EQ(m, oaep_decrypt(k, bytes(c.begin(), c.end()), {}, EVP_sha256(), nullptr, &ok));
            EXPECT_TRUE(ok) << "ours decrypts Botan's";
        }

        // PKCS#1 v1.5 ciphertexts with all three.
        bytes v15(n), out(n);
        ASSERT_EQ(static_cast<int>(n),
                  RSA_public_encrypt(static_cast<int>(m.size()), m.data(), v15.data(), k, RSA_PKCS1_PADDING));
        auto ours_decrypts = [&](const bytes &c, const char *who) {
            const int len = RSA_private_decrypt(static_cast<int>(n), c.data(), out.data(), k, RSA_PKCS1_PADDING);
            EXPECT_EQ(m, bytes(out.begin(), out.begin() + std::max(len, 0))) << "ours decrypts " << who;
        };
        {
            mpz_t c;
            mpz_init(c);
            mpz_from(c, v15);
            bytes plain(n);
            size_t len = n;
            EXPECT_EQ(1, rsa_decrypt_tr(&nettle.pub, &nettle.priv, &rng, nettle_random, &len, plain.data(), c));
            EXPECT_EQ(m, bytes(plain.begin(), plain.begin() + static_cast<long>(len))) << "nettle decrypts ours";
            ASSERT_EQ(1, rsa_encrypt(&nettle.pub, &rng, nettle_random, m.size(), m.data(), c));
            ours_decrypts(mpz_bytes(c, n), "nettle's");
            mpz_clear(c);
        }
        {
            Sexp enc, plain, data, ct;
            ASSERT_EQ(0, gcry_sexp_build(&enc.s, nullptr, "(enc-val (flags pkcs1)(rsa (a %b)))", (int)n, v15.data()));
            ASSERT_EQ(0, gcry_pk_decrypt(&plain.s, enc.s, gcrypt.priv.s));
            EXPECT_EQ(m, sexp_bytes(plain.s, "value", 0)) << "libgcrypt decrypts ours";
            ASSERT_EQ(0, gcry_sexp_build(&data.s, nullptr, "(data (flags pkcs1)(value %b))", (int)m.size(), m.data()));
            ASSERT_EQ(0, gcry_pk_encrypt(&ct.s, data.s, gcrypt.pub.s));
            ours_decrypts(sexp_bytes(ct.s, "a", n), "libgcrypt's");
        }
        {
            Botan::PK_Decryptor_EME dec(botan, botan_rng, "EME-PKCS1-v1_5");
            const auto p = dec.decrypt(v15.data(), v15.size());
            EXPECT_EQ(m, bytes(p.begin(), p.end())) << "Botan decrypts ours";
            Botan::PK_Encryptor_EME encr(botan, botan_rng, "EME-PKCS1-v1_5");
            const auto c = encr.encrypt(m.data(), m.size(), botan_rng);
            ours_decrypts(bytes(c.begin(), c.end()), "Botan's");
        }

        // X9.31 with Botan (EMSA2): SHA-256 digest, identifier 0x34.  We
        // sign with the smaller of s and n - s (X9.31 5.3.1); Botan keeps
        // s, so the two agree on s itself.  X9.31 moduli are whole bytes
        // (1024 + 256 s bits, X9.31 4.1.1): a key of another length skips it.
        if (RSA_bits(k) % 8 != 0) {
            ERR_clear_queue();
            continue;
        }
        bytes x = d;
        x.push_back(static_cast<unsigned char>(RSA_X931_hash_id(672)));
        bytes xs(n), back(n);
        ASSERT_EQ(static_cast<int>(n),
                  RSA_private_encrypt(static_cast<int>(x.size()), x.data(), xs.data(), k, RSA_X931_PADDING));
        {
            Botan::PK_Signer signer(botan, botan_rng, "EMSA2(SHA-256)");
            const auto bv = signer.sign_message(msg.data(), msg.size(), botan_rng);
            const bytes b(bv.begin(), bv.end());
            BIGNUM *s = bn(xs), *alt = BN_new();
            BN_sub(alt, RSA_get0_n(k), s);
            const bytes other = to_bytes(alt, n);
            BN_free(s);
            BN_free(alt);
            EXPECT_TRUE(b == xs || b == other) << "Botan's X9.31 signature is s or n - s of ours";
            Botan::PK_Verifier verifier(botan, "EMSA2(SHA-256)");
            const bytes &s_form = b == xs ? xs : other;
            EXPECT_TRUE(verifier.verify_message(msg.data(), msg.size(), s_form.data(), s_form.size()));
            const int len = RSA_public_decrypt(static_cast<int>(n), b.data(), back.data(), k, RSA_X931_PADDING);
            EXPECT_EQ(x, bytes(back.begin(), back.begin() + std::max(len, 0))) << "ours accepts Botan's X9.31";
        }
        ERR_clear_queue();
    }
}

TEST_F(RsaPeerDiffTest, KeysFromBotan) {
    for (size_t bits : {2048, 3072, 4096}) {
        SCOPED_TRACE(bits);
        Botan::RSA_PrivateKey key(botan_rng, bits);
        exchange(botan_parts(key));
    }
}

TEST_F(RsaPeerDiffTest, KeysFromGo) {
    if (!have_go_peer()) GTEST_SKIP() << "the Go peer (tests/peers/go/rsapeer) is not built: go was not found";
    for (int bits : {2048, 3072, 4096}) {
        SCOPED_TRACE(bits);
        bytes der;
        ASSERT_EQ(0, go_peer("keygen -bits " + std::to_string(bits) + " -out -", &der));
        exchange(parse_pkcs1(der));
    }
}

// Go's keys of 2047 and 3071 bits (a prime one bit shorter than the other:
// the general CRT path) and of 2048 bits with every peer, and the same keys
// with their coefficient stored as qInv + p (for some 2048-bit keys a word
// wider than p) with Go, which reads and signs with them (nettle refuses a
// coefficient wider than p).
TEST_F(RsaPeerDiffTest, KeysOfUnequalPrimesAndAWideCoefficient) {
    if (!have_go_peer()) GTEST_SKIP() << "the Go peer (tests/peers/go/rsapeer) is not built: go was not found";
    for (int bits : {2047, 2048, 3071}) {
        SCOPED_TRACE(bits);
        bytes der;
        ASSERT_EQ(0, go_peer("keygen -bits " + std::to_string(bits) + " -out -", &der));
        Parts parts = parse_pkcs1(der);
        exchange(parts);
        BIGNUM *qi = BN_bin2bn(parts.qi.data(), static_cast<int>(parts.qi.size()), nullptr);
        BIGNUM *p = BN_bin2bn(parts.p.data(), static_cast<int>(parts.p.size()), nullptr);
        ASSERT_EQ(1, BN_add(qi, qi, p));
        parts.qi.assign(static_cast<size_t>(BN_num_bytes(qi)), 0);
        BN_bn2bin(qi, parts.qi.data());
        BN_free(qi);
        BN_free(p);
        SCOPED_TRACE("qInv + p");
        Key ours = our_key(parts);
        ASSERT_TRUE(ours);
        exchange_go(parts, ours.get());
    }
}

TEST_F(RsaPeerDiffTest, KeysFromLibgcrypt) {
    for (int bits : {2048, 3072, 4096}) {
        SCOPED_TRACE(bits);
        exchange(gcrypt_generate(bits));
    }
}

}  // namespace
