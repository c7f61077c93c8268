// RSA encryption of the default provider against independent peers
// (native leg): OAEP (SHA-256, and SHA-1 with a label) and PKCS#1 v1.5
// ciphertexts made through EVP_PKEY_encrypt are decrypted by libgcrypt and
// Botan, and theirs are decrypted through EVP_PKEY_decrypt, on the fixed
// 2048-, 3072- and 4096-bit keys with random messages of every length up
// to the padding's limit.  Go's crypto/rsa (the peer program
// tests/peers/go/rsapeer) does the same with OAEP and PKCS#1 v1.5; without
// the go tool that part is skipped, saying so.

#include "rsa_enc_test_util.h"

#include "rsa_peer_keys.h"
#include "unit_fixture.h"

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <gcrypt.h>
#include <gtest/gtest.h>

#include "dravik/crypto.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "vectors.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

// libgcrypt keeps its random pool to the end of the process: not a leak of
// this test.
extern "C" const char *__lsan_default_suppressions() { return "leak:libgcrypt.so"; }

#ifndef VNR_RSAPEER
#define VNR_RSAPEER ""
#endif

namespace {

using namespace rsaenctest;

bool have_go_peer() { return VNR_RSAPEER[0] != '\0' && access(VNR_RSAPEER, X_OK) == 0; }

// Runs the Go peer with args; the bytes of its one line of hexadecimal
// output in out; its exit status.
int go_peer(const std::string &args, Bytes *out = nullptr) {
    FILE *f = popen((std::string(VNR_RSAPEER) + " " + args + " 2>/dev/null").c_str(), "r");
    if (!f) return -1;
    std::string text;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, f)) text.append(buf, n);
    const int status = pclose(f);
    if (out) {
        const size_t end = text.find('\n');
        *out = vnrtest::vectors::from_hex(text.substr(0, end));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The RSAPrivateKey DER of a key object, as the Go peer reads it.
std::string go_key(EVP_PKEY *pk) {
    RSA *rsa = EVP_PKEY_get1_RSA(pk);
    unsigned char *der = nullptr;
    const int len = rsa ? i2d_RSAPrivateKey(rsa, &der) : -1;
    RSA_free(rsa);
    if (len <= 0) return "";
    const std::string out = "hex:" + vnrtest::vectors::to_hex(Bytes(der, der + len));
    CRYPTO_dealloc_wiped(der, static_cast<size_t>(len), __FILE__, __LINE__);
    return out;
}

struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

// The value of token in s, as len bytes (0: as it comes).
Bytes sexp_bytes(gcry_sexp_t s, const char *token, size_t len) {
    gcry_sexp_t t = gcry_sexp_find_token(s, token, 0);
    if (!t) return {};
    size_t n = 0;
    const char *data = gcry_sexp_nth_data(t, 1, &n);
    Bytes out(data, data + n);
    gcry_sexp_release(t);
    while (len && out.size() > len && out[0] == 0) out.erase(out.begin());
    if (len && out.size() < len) out.insert(out.begin(), len - out.size(), 0);
    return out;
}

// One padding as each side names it.
struct Scheme {
    const char *what;
    std::vector<std::pair<const char *, std::string>> ours;  // settings of the context
    const char *botan;                                       // Botan's EME name
    const char *gcry_flags, *gcry_hash;                      // libgcrypt's flags and hash (or null)
    std::string label;
    size_t overhead;  // the bytes the padding takes of the block
};

class RsaEncPeerTest : public vnrtest::UnitTest {
protected:
    static Ctx start(EVP_PKEY *pk, bool encrypt, const Scheme &s) {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        for (const auto &[k, v] : s.ours) VNR_PARAM_BLD_push_utf8_string(bld, k, v.c_str(), 0);
        if (!s.label.empty()) VNR_PARAM_BLD_push_octet_string(bld, "oaep-label", s.label.data(), s.label.size());
        VNR_PARAM *p = VNR_PARAM_BLD_to_param(bld);
        VNR_PARAM_BLD_destroy(bld);
        const int r = !ctx || !p ? 0
                      : encrypt ? EVP_PKEY_encrypt_init_ex(ctx.get(), p)
                                : EVP_PKEY_decrypt_init_ex(ctx.get(), p);
        VNR_PARAM_release(p);
        return r == 1 ? std::move(ctx) : nullptr;
    }
    static Bytes run(EVP_PKEY_CTX *ctx, bool encrypt, const Bytes &in) {
        auto op = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
        size_t len = 0;
        if (op(ctx, nullptr, &len, in.data(), in.size()) != 1) return {0xEE};
        Bytes out(len);
        if (op(ctx, out.data(), &len, in.data(), in.size()) != 1) return {0xEE};
        out.resize(len);
        return out;
    }
};

TEST_F(RsaEncPeerTest, CiphertextsAcceptedBothWays) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    // Botan's RSA private operations run on its own thread pool, in the
    // uninstrumented library: ThreadSanitizer sees their memory change
    // hands without the synchronisation, and reports races inside Botan.
    GTEST_SKIP() << "Botan's thread pool is not instrumented for ThreadSanitizer";
#endif
#endif
    const std::vector<Scheme> schemes = {
        {"OAEP SHA-256", {{"pad-mode", "oaep"}, {"digest", "SHA256"}}, "OAEP(SHA-256)", "oaep", "sha256", "", 66},
        {"OAEP SHA-1 with a label",
         {{"pad-mode", "oaep"}, {"digest", "SHA1"}},
         "OAEP(SHA-1,MGF1(SHA-1),dravik label)",
         "oaep",
         "sha1",
         "dravik label",
         42},
        {"PKCS#1 v1.5", {{"pad-mode", "pkcs1"}}, "EME-PKCS1-v1_5", "pkcs1", nullptr, "", 11},
    };
    std::mt19937 rng(20261230);
    Botan::AutoSeeded_RNG botan_rng;
    for (const rsatest::TestKey *tk : {&rsatest::kRsa2048, &rsatest::kRsa3072, &rsatest::kRsa4096}) {
        Pkey key = key_from_test(*tk);
        ASSERT_TRUE(key);
        const size_t n = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
        SCOPED_TRACE(n * 8);
        rsatest::GcryKey gcry(*tk);
        ASSERT_TRUE(gcry.priv && gcry.pub);
        auto big = [](const char *hex) { return Botan::BigInt(std::string("0x") + hex); };
        Botan::RSA_PrivateKey botan(big(tk->p), big(tk->q), big(tk->e), big(tk->d), big(tk->n));
        for (const Scheme &s : schemes) {
            SCOPED_TRACE(s.what);
            Ctx enc = start(key.get(), true, s), dec = start(key.get(), false, s);
            ASSERT_TRUE(enc && dec);
            for (size_t len : {size_t{0}, size_t{1}, size_t{16}, size_t(rng() % (n - s.overhead)), n - s.overhead}) {
                SCOPED_TRACE(len);
                Bytes m(len);
                for (auto &b : m) b = static_cast<unsigned char>(rng());
                const Bytes ours = run(enc.get(), true, m);
                ASSERT_EQ(n, ours.size());

                // libgcrypt.
                const std::string hash = s.gcry_hash ? std::string("(hash-algo ") + s.gcry_hash + ")" : "";
                const std::string label = s.label.empty() ? "" : "(label %b)";
                // libgcrypt has no empty message in PKCS#1 v1.5 and none to
                // encrypt in OAEP.
                const bool gcry_empty_ok = s.gcry_hash != nullptr;
                if (!m.empty() || gcry_empty_ok) {
                    Sexp ev, plain;
                    const std::string fmt = std::string("(enc-val (flags ") + s.gcry_flags + ")" + hash + label +
                                            "(rsa (a %b)))";
                    const gcry_error_t e =
                        s.label.empty()
                            ? gcry_sexp_build(&ev.s, nullptr, fmt.c_str(), static_cast<int>(n), ours.data())
                            : gcry_sexp_build(&ev.s, nullptr, fmt.c_str(), static_cast<int>(s.label.size()),
                                              s.label.data(), static_cast<int>(n), ours.data());
                    ASSERT_EQ(0u, e);
                    ASSERT_EQ(0u, gcry_pk_decrypt(&plain.s, ev.s, gcry.priv));
                    EXPECT_EQ(m, sexp_bytes(plain.s, "value", 0)) << "libgcrypt decrypts ours";
                }
                if (!m.empty()) {
                    Sexp data, ct;
                    const std::string fmt = std::string("(data (flags ") + s.gcry_flags + ")" + hash + label +
                                            "(value %b))";
                    const gcry_error_t e =
                        s.label.empty()
                            ? gcry_sexp_build(&data.s, nullptr, fmt.c_str(), static_cast<int>(m.size()), m.data())
                            : gcry_sexp_build(&data.s, nullptr, fmt.c_str(), static_cast<int>(s.label.size()),
                                              s.label.data(), static_cast<int>(m.size()), m.data());
                    ASSERT_EQ(0u, e);
                    ASSERT_EQ(0u, gcry_pk_encrypt(&ct.s, data.s, gcry.pub));
                    EXPECT_EQ(m, run(dec.get(), false, sexp_bytes(ct.s, "a", n))) << "ours decrypts libgcrypt's";
                }

                // Botan.
                Botan::PK_Decryptor_EME bdec(botan, botan_rng, s.botan);
                const auto p = bdec.decrypt(ours.data(), ours.size());
                EXPECT_EQ(m, Bytes(p.begin(), p.end())) << "Botan decrypts ours";
                Botan::PK_Encryptor_EME benc(botan, botan_rng, s.botan);
                const auto c = benc.encrypt(m.data(), m.size(), botan_rng);
                EXPECT_EQ(m, run(dec.get(), false, Bytes(c.begin(), c.end()))) << "ours decrypts Botan's";
            }
        }
    }
}

TEST_F(RsaEncPeerTest, GoCiphertextsAcceptedBothWays) {
    if (!have_go_peer()) GTEST_SKIP() << "no Go peer at '" << VNR_RSAPEER << "' (the go tool was not found)";
    const std::vector<std::pair<Scheme, std::string>> schemes = {
        {{"OAEP SHA-256 with a label",
          {{"pad-mode", "oaep"}, {"digest", "SHA256"}, {"mgf1-digest", "SHA256"}},
          "", "", nullptr, "go label", 66},
         " -scheme oaep -hash sha256 -label hex:" + vnrtest::vectors::to_hex(Bytes{'g', 'o', ' ', 'l', 'a', 'b', 'e', 'l'})},
        {{"PKCS#1 v1.5", {{"pad-mode", "pkcs1"}}, "", "", nullptr, "", 11}, " -scheme pkcs1"},
    };
    std::mt19937 rng(7);
    for (const rsatest::TestKey *tk : {&rsatest::kRsa2048, &rsatest::kRsa3072}) {
        Pkey key = key_from_test(*tk);
        ASSERT_TRUE(key);
        const std::string gk = go_key(key.get());
        ASSERT_FALSE(gk.empty());
        const size_t n = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
        for (const auto &[s, go] : schemes) {
            SCOPED_TRACE(s.what);
            Ctx enc = start(key.get(), true, s), dec = start(key.get(), false, s);
            ASSERT_TRUE(enc && dec);
            Bytes m(1 + rng() % (n - s.overhead)), got;
            for (auto &b : m) b = static_cast<unsigned char>(rng());
            const Bytes ours = run(enc.get(), true, m);
            ASSERT_EQ(0, go_peer("decrypt -key " + gk + go + " -in hex:" + vnrtest::vectors::to_hex(ours) + " -out -",
                                 &got));
            EXPECT_EQ(m, got) << "Go decrypts ours";
            ASSERT_EQ(0, go_peer("encrypt -key " + gk + go + " -in hex:" + vnrtest::vectors::to_hex(m) + " -out -",
                                 &got));
            Bytes padded(n - std::min(n, got.size()), 0);
            padded.insert(padded.end(), got.begin(), got.end());
            EXPECT_EQ(m, run(dec.get(), false, padded)) << "ours decrypts Go's";
        }
    }
}

}  // namespace
