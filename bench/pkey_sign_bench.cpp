// Signing and verifying a 64-byte message with RSA-2048 and SHA-256
// (RSASSA-PKCS1-v1_5, RFC 8017 8.2) through the key front end, beside the
// direct calls and the peers, in one run:
//   DigestSign / DigestVerify  EVP_DigestSign(Init) and EVP_DigestVerify(Init)
//           on the legacy path (the RSA legacy key method) through a fresh
//           digest context each time, and through a reused one (re-started
//           with no key: the bound key context stays);
//   Provider  the same through the recording provider of the tests (its
//           log off), whose digest-sign functions call the same RSA core;
//   Direct  SHA-256 of the message and RSA_sign / RSA_verify;
//   PkeySign  EVP_PKEY_sign of the digest on a started key context beside
//           RSA_sign of the same digest;
//   peers   nettle (sha256 + rsa_sha256_sign_tr / rsa_sha256_verify),
//           libgcrypt (gcry_md_hash_buffer + gcry_pk_sign / gcry_pk_verify
//           with a pkcs1 S-expression), Botan (PK_Signer EMSA3(SHA-256)) and
//           mbedTLS where it is installed (mbedtls_sha256_ret +
//           mbedtls_rsa_pkcs1_sign / _verify).
// The reused context should stay within 3% of the direct calls.  Times are
// processor times of the whole process (Botan's signer uses a second
// thread).

#include "bench_ratio.h"
#include "nettle_random.h"
#include "recording_provider.h"
#include "rsa_peer_keys.h"
#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <nettle/sha2.h>
#ifdef VNR_HAVE_MBEDTLS
#include <mbedtls/rsa.h>
#include <mbedtls/sha256.h>
#endif

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
// Tells RSA_sign and RSA_verify which hash made the digest, so it must agree with the EVP_sha256()
// used to compute that digest.
constexpr int kSha256Nid = 672;
// Our calls and the peers all take their key from this one record, so the ratios compare work on
// the same numbers.
const rsatest::TestKey &kKey = rsatest::kRsa2048;

Bytes message() {
    Bytes m(64);
    // A fixed pattern that wraps at 256: the bytes run 1, 8, 15 and so on, and the last is 63 * 7
    // + 1 = 442, stored as 186. Each caller therefore gets the same message.
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<unsigned char>(i * 7 + 1);
    return m;
}

// Holds the keys, the message and one ready signature for our own benchmarks; the peers build
// their own keys. Members are initialised in the order declared, so the opener comes up before the
// library calls below it, and libctx exists before the provider is loaded into it.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    VNR_LIB_CTX *libctx = VNR_LIB_CTX_new();
    VNR_PROVIDER *prov = recprov::load(libctx);
    RSA *rsa = recprov::make_rsa(kKey);
    // The legacy path's key is foreign (an RSA method other than the
    // built-in one, with the same functions), so that its contexts take the
    // legacy RSA key method; the provider path's is the plain record.
    RSA_METHOD *foreign = RSA_meth_dup(RSA_PKCS1_default_method());
    // Stays null until the constructor body has joined the key and the foreign method, so ok() can
    // use it as the sign of success.
    EVP_PKEY *pk = nullptr;
    EVP_PKEY *prov_pk = recprov::legacy_rsa(kKey);
    Bytes msg = message();
    Bytes sig;  // the signature of msg
    Setup() {
        if (prov) recprov::recorder(prov)->set_logging(false);
        // A second RSA object, apart from the member rsa: this one has its method replaced and is
        // handed to pk, while the member stays as made for the direct calls.
        RSA *r = recprov::make_rsa(kKey);
        pk = EVP_PKEY_new();
        // A successful assign gives r to pk, which then frees it. If a step before that fails, or
        // the assign itself, r still belongs to this function, so both are freed here and pk is
        // set back to null.
        if (!r || !foreign || !pk || !RSA_set_method(r, foreign) || !EVP_PKEY_assign(pk, EVP_PKEY_RSA, r)) {
            RSA_free(r);
            EVP_PKEY_free(pk);
            pk = nullptr;
        }
        unsigned char d[32];
        unsigned int dlen = 0, slen = 0;
        // A signature is as long as the modulus: 2048 / 8 = 256 bytes.
        sig.resize(256);
        // PKCS#1 v1.5 signing is deterministic and both EVP_PKEY keys come from the same kKey, so
        // this one signature serves the direct, legacy and provider verifications alike.
        if (rsa && EVP_Digest(msg.data(), msg.size(), d, &dlen, EVP_sha256(), nullptr))
            RSA_sign(kSha256Nid, d, dlen, sig.data(), &slen, rsa);
    }
    // Users go before what they use: the keys before the method that pk's RSA was given, and the
    // provider before the library context it was loaded into. The opener is a member, so it is
    // destroyed after this body has run.
    ~Setup() {
        EVP_PKEY_free(pk);
        EVP_PKEY_free(prov_pk);
        RSA_meth_free(foreign);
        RSA_free(rsa);
        VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
    }
    bool ok() const { return opener->ok() && prov && rsa && pk && prov_pk; }
};

Setup &setup() {
    // Built by the first benchmark that asks for it, before that benchmark's timed loop begins, so
    // key making is not measured.
    static Setup s;
    return s;
}

// ---- ours ---------------------------------------------------------------------------------

// One signing or verification through a digest context: ctx null makes and
// frees one, else ctx is re-started without a key.
bool digest_op(Setup &s, VNR_LIB_CTX *lc, EVP_MD_CTX *ctx, bool verify) {
    EVP_MD_CTX *md = ctx ? ctx : EVP_MD_CTX_new();
    // A re-started context gets a null key and keeps the one bound by its first start. Otherwise
    // lc picks the key: the provider key when it is set, the legacy key when it is null.
    EVP_PKEY *key = ctx ? nullptr : lc ? s.prov_pk : s.pk;
    int r;
    if (verify) {
        // The && stops after a failed start, so the one-shot call runs just on a context that
        // started. Both calls must return exactly 1; a negative error code counts as failure.
        r = (lc ? EVP_DigestVerifyInit_ex(md, nullptr, "SHA256", lc, nullptr, key, nullptr)
                : EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key)) == 1 &&
            EVP_DigestVerify(md, s.sig.data(), s.sig.size(), s.msg.data(), s.msg.size()) == 1;
    } else {
        unsigned char out[256];
        // len is read as the room in out and then overwritten with the signature length, so it is
        // set again for each signature.
        size_t len = sizeof out;
        r = (lc ? EVP_DigestSignInit_ex(md, nullptr, "SHA256", lc, nullptr, key, nullptr)
                : EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key)) == 1 &&
            EVP_DigestSign(md, out, &len, s.msg.data(), s.msg.size()) == 1;
        benchmark::DoNotOptimize(out);
    }
    // A context passed in belongs to run_digest and must survive for the next pass; just the one
    // made here is freed.
    if (!ctx) EVP_MD_CTX_free(md);
    return r;
}

// provider picks the library context and with it the key, reused decides whether one context lives
// through the whole loop, and verify picks the operation. The loop body itself is digest_op in
// each case.
void run_digest(benchmark::State &state, bool provider, bool reused, bool verify) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no setup");
    VNR_LIB_CTX *lc = provider ? s.libctx : nullptr;
    EVP_MD_CTX *md = nullptr;
    if (reused) {
        // The first start binds the key context; the loop re-starts it.
        md = EVP_MD_CTX_new();
        // This start must use the same operation, digest and library context as the re-starts in
        // digest_op, because those pass no key and rely on what is bound here.
        if (!(verify ? (lc ? EVP_DigestVerifyInit_ex(md, nullptr, "SHA256", lc, nullptr, s.prov_pk, nullptr)
                           : EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, s.pk))
                     : (lc ? EVP_DigestSignInit_ex(md, nullptr, "SHA256", lc, nullptr, s.prov_pk, nullptr)
                           : EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, s.pk)))) {
            EVP_MD_CTX_free(md);
            return state.SkipWithError("init failed");
        }
    }
    // With reused false, md is null here, and digest_op then makes and frees a context on each
    // pass, so that cost is part of the fresh timings.
    for (auto _ : state)
        if (!digest_op(s, lc, md, verify)) {
            state.SkipWithError("digest-sign failed");
            // Leaves by break and not by return, so that the shared context is still freed below.
            break;
        }
    EVP_MD_CTX_free(md);
}

// The three flags are provider, reused and verify, in that order: false, true, false is the legacy
// path with a reused context, signing.
void BM_DigestSign_Fresh(benchmark::State &st) { run_digest(st, false, false, false); }
void BM_DigestSign_Reused(benchmark::State &st) { run_digest(st, false, true, false); }
void BM_DigestSign_ProviderFresh(benchmark::State &st) { run_digest(st, true, false, false); }
void BM_DigestSign_ProviderReused(benchmark::State &st) { run_digest(st, true, true, false); }
void BM_DigestVerify_Fresh(benchmark::State &st) { run_digest(st, false, false, true); }
void BM_DigestVerify_Reused(benchmark::State &st) { run_digest(st, false, true, true); }
void BM_DigestVerify_ProviderFresh(benchmark::State &st) { run_digest(st, true, false, true); }
void BM_DigestVerify_ProviderReused(benchmark::State &st) { run_digest(st, true, true, true); }

// The base line for the DigestSign ratios: the same message is hashed and signed on each pass,
// with no key context. The hash stays inside the loop because the digest contexts hash there too.
void BM_RSA_sign_Direct(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no setup");
    unsigned char d[32], out[256];
    for (auto _ : state) {
        unsigned int dlen = 0, slen = 0;
        if (!EVP_Digest(s.msg.data(), s.msg.size(), d, &dlen, EVP_sha256(), nullptr) ||
            !RSA_sign(kSha256Nid, d, dlen, out, &slen, s.rsa))
            state.SkipWithError("RSA_sign failed");
        benchmark::DoNotOptimize(out);
    }
}

// Checks the signature stored in Setup, so no signing is timed here.
void BM_RSA_verify_Direct(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no setup");
    unsigned char d[32];
    for (auto _ : state) {
        unsigned int dlen = 0;
        if (!EVP_Digest(s.msg.data(), s.msg.size(), d, &dlen, EVP_sha256(), nullptr) ||
            RSA_verify(kSha256Nid, d, dlen, s.sig.data(), static_cast<unsigned int>(s.sig.size()), s.rsa) != 1)
            state.SkipWithError("RSA_verify failed");
    }
}

// EVP_PKEY_sign of a digest on a started key context (legacy path), and
// RSA_sign of the same digest.
void BM_PkeySign(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no setup");
    unsigned char d[32], out[256];
    unsigned int dlen = 0;
    // The digest is made once before the loop, so that the loop measures the signing call without
    // any hashing.
    EVP_Digest(s.msg.data(), s.msg.size(), d, &dlen, EVP_sha256(), nullptr);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(s.pk, nullptr);
    // The order matters: the context needs a started operation before a signature digest can be
    // set. The digest setting makes the input count as a SHA-256 value, to be wrapped in the
    // PKCS#1 DigestInfo as RSA_sign does with its NID.
    if (!ctx || EVP_PKEY_sign_init(ctx) <= 0 || EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) <= 0) {
        EVP_PKEY_CTX_free(ctx);
        return state.SkipWithError("sign start failed");
    }
    for (auto _ : state) {
        // Set on each pass, since the call replaces the capacity with the length it wrote.
        size_t len = sizeof out;
        if (EVP_PKEY_sign(ctx, out, &len, d, dlen) <= 0) state.SkipWithError("EVP_PKEY_sign failed");
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(ctx);
}

// The counterpart of BM_PkeySign: the digest is again made outside the loop, so the ratio of the
// two shows what the key context adds to the bare signature.
void BM_RSA_sign_Digest(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no setup");
    unsigned char d[32], out[256];
    unsigned int dlen = 0;
    EVP_Digest(s.msg.data(), s.msg.size(), d, &dlen, EVP_sha256(), nullptr);
    for (auto _ : state) {
        unsigned int slen = 0;
        if (!RSA_sign(kSha256Nid, d, dlen, out, &slen, s.rsa)) state.SkipWithError("RSA_sign failed");
        benchmark::DoNotOptimize(out);
    }
}

// ---- nettle -------------------------------------------------------------------------------

using rsatest::NettleKey;

void BM_Sign_nettle(benchmark::State &state) {
    NettleKey k(kKey);
    const Bytes m = message();
    mpz_t s;
    // One number takes the signature of each pass, so after the first pass its storage can be
    // reused.
    mpz_init(s);
    for (auto _ : state) {
        sha256_ctx h;
        sha256_init(&h);
        sha256_update(&h, m.size(), m.data());
        // This variant takes the public key and a random source because it blinds the private-key
        // operation, so the time includes drawing random bytes. It finishes the hash itself, which
        // is why no digest call comes before it.
        if (!rsa_sha256_sign_tr(&k.pub, &k.priv, nullptr, vnrbench::nettle_random, &h, s))
            state.SkipWithError("nettle failed");
    }
    mpz_clear(s);
}

void BM_Verify_nettle(benchmark::State &state) {
    NettleKey k(kKey);
    const Bytes m = message();
    mpz_t s;
    mpz_init(s);
    {
        sha256_ctx h;
        sha256_init(&h);
        sha256_update(&h, m.size(), m.data());
        // One signature is made before the loop, so that just hashing and verification are timed.
        rsa_sha256_sign_tr(&k.pub, &k.priv, nullptr, vnrbench::nettle_random, &h, s);
    }
    for (auto _ : state) {
        // Verification finishes the hash context, so each pass starts a new one and hashes the
        // message again, as our verify benchmarks do.
        sha256_ctx h;
        sha256_init(&h);
        sha256_update(&h, m.size(), m.data());
        if (rsa_sha256_verify(&k.pub, &h, s) != 1) state.SkipWithError("nettle failed");
    }
    mpz_clear(s);
}

// ---- libgcrypt ----------------------------------------------------------------------------

using rsatest::GcryKey;

// The data S-expression of the message's SHA-256, hashed each time.
gcry_sexp_t gcry_data(const Bytes &m) {
    // The caller owns the returned expression and must release it; both benchmarks below do so on
    // each pass.
    unsigned char d[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, d, m.data(), m.size());
    gcry_sexp_t data = nullptr;
    // The %b directive takes two arguments, a length as int and then a pointer: here 32 and d. The
    // pkcs1 flag asks libgcrypt for the v1.5 padding.
    gcry_sexp_build(&data, nullptr, "(data (flags pkcs1) (hash sha256 %b))", 32, d);
    return data;
}

void BM_Sign_libgcrypt(benchmark::State &state) {
    GcryKey k(kKey);
    const Bytes m = message();
    for (auto _ : state) {
        // sig starts as null on each pass, because gcry_pk_sign builds a new expression that is
        // released at the end of the same pass.
        gcry_sexp_t data = gcry_data(m), sig = nullptr;
        // libgcrypt returns 0 for success, so a non-zero value is the failure, the reverse of the
        // nettle calls.
        if (gcry_pk_sign(&sig, data, k.priv)) state.SkipWithError("libgcrypt failed");
        gcry_sexp_release(sig);
        gcry_sexp_release(data);
    }
}

void BM_Verify_libgcrypt(benchmark::State &state) {
    GcryKey k(kKey);
    const Bytes m = message();
    // Made once and kept through the loop; only the data expression is rebuilt for each
    // verification.
    gcry_sexp_t sig = nullptr;
    {
        gcry_sexp_t data = gcry_data(m);
        gcry_pk_sign(&sig, data, k.priv);
        gcry_sexp_release(data);
    }
    for (auto _ : state) {
        gcry_sexp_t data = gcry_data(m);
        if (gcry_pk_verify(sig, data, k.pub)) state.SkipWithError("libgcrypt failed");
        gcry_sexp_release(data);
    }
    gcry_sexp_release(sig);
}

// ---- Botan --------------------------------------------------------------------------------

std::unique_ptr<Botan::RSA_PrivateKey> botan_key() {
    // The 0x prefix makes BigInt read the string as hexadecimal; without it the digits would be
    // taken as decimal.
    auto big = [](const char *hex) { return Botan::BigInt("0x" + std::string(hex)); };
    // The order of the arguments is Botan's: the two primes, then e and d, with the modulus last.
    return std::make_unique<Botan::RSA_PrivateKey>(big(kKey.p), big(kKey.q), big(kKey.e), big(kKey.d), big(kKey.n));
}

void BM_Sign_Botan(benchmark::State &state) {
    Botan::AutoSeeded_RNG rng;
    // The key must outlive the signer that is built on it, so it is declared first and destroyed
    // after it.
    auto key = botan_key();
    // EMSA3 is Botan's name for the PKCS#1 v1.5 signature padding. The signer hashes the message
    // itself, so sign_message does the same work as one DigestSign pass.
    Botan::PK_Signer signer(*key, rng, "EMSA3(SHA-256)");
    const Bytes m = message();
    for (auto _ : state) benchmark::DoNotOptimize(signer.sign_message(m.data(), m.size(), rng));
}

void BM_Verify_Botan(benchmark::State &state) {
    Botan::AutoSeeded_RNG rng;
    auto key = botan_key();
    Botan::PK_Signer signer(*key, rng, "EMSA3(SHA-256)");
    Botan::PK_Verifier verifier(*key, "EMSA3(SHA-256)");
    const Bytes m = message();
    // The signer is used just this once, ahead of the loop; the timed part is the verifier alone,
    // which hashes the message on each pass.
    const auto sig = signer.sign_message(m.data(), m.size(), rng);
    for (auto _ : state)
        if (!verifier.verify_message(m.data(), m.size(), sig.data(), sig.size()))
            state.SkipWithError("Botan failed");
}

// ---- mbedTLS ------------------------------------------------------------------------------

#ifdef VNR_HAVE_MBEDTLS
int mbedtls_random(void *, unsigned char *out, size_t len) {
    // Adapts the shared random source to mbedTLS's callback: length and buffer change places, and
    // the 0 returned means success there.
    vnrbench::nettle_random(nullptr, len, out);
    return 0;
}

// Owns an mbedTLS key built from kKey. Test ok before using rsa: it is true just when both the
// import and the completion succeeded.
struct MbedKey {
    mbedtls_rsa_context rsa;
    bool ok = false;
    MbedKey() {
        // Selects the v1.5 padding; the hash argument, here 0, has no role in that mode. The call
        // comes before any step that can fail, so the destructor has an initialised context to
        // free.
        mbedtls_rsa_init(&rsa, MBEDTLS_RSA_PKCS_V15, 0);
        // Turns a hexadecimal string into big-endian bytes without leading zeros, the form that
        // the raw import reads.
        auto raw = [](const char *hex) {
            mpz_t v;
            mpz_init_set_str(v, hex, 16);
            // Rounds the bit length up to whole bytes: a 2048-bit modulus gives 2055 / 8 = 256,
            // and an exponent of 65537 has 17 bits, so 24 / 8 = 3.
            Bytes b((mpz_sizeinbase(v, 2) + 7) / 8);
            size_t n = 0;
            // The first 1 asks for the most significant word first and the second for words of one
            // byte, so the result is a plain big-endian string that fills b exactly.
            mpz_export(b.data(), &n, 1, 1, 0, 0, v);
            mpz_clear(v);
            return b;
        };
        const Bytes n = raw(kKey.n), p = raw(kKey.p), q = raw(kKey.q), d = raw(kKey.d), e = raw(kKey.e);
        // The arguments go in as N, P, Q, D, E. The completion then checks what was given and
        // derives the remaining private values, so it must follow a successful import.
        ok = mbedtls_rsa_import_raw(&rsa, n.data(), n.size(), p.data(), p.size(), q.data(), q.size(), d.data(),
                                    d.size(), e.data(), e.size()) == 0 &&
             mbedtls_rsa_complete(&rsa) == 0;
    }
    ~MbedKey() { mbedtls_rsa_free(&rsa); }
};

void BM_Sign_mbedTLS(benchmark::State &state) {
    MbedKey k;
    if (!k.ok) return state.SkipWithError("mbedTLS key");
    const Bytes m = message();
    unsigned char d[32], out[256];
    for (auto _ : state) {
        // The last argument, 0, selects SHA-256 and not SHA-224. Both mbedTLS calls return 0 for
        // success.
        if (mbedtls_sha256_ret(m.data(), m.size(), d, 0) != 0 ||
            mbedtls_rsa_pkcs1_sign(&k.rsa, mbedtls_random, nullptr, MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_SHA256, 32, d,
                                   out) != 0)
            state.SkipWithError("mbedTLS failed");
        benchmark::DoNotOptimize(out);
    }
}

void BM_Verify_mbedTLS(benchmark::State &state) {
    MbedKey k;
    if (!k.ok) return state.SkipWithError("mbedTLS key");
    const Bytes m = message();
    unsigned char d[32], sig[256];
    // The digest and signature made here feed the loop. The loop computes d again on each pass so
    // that hashing is timed, while sig stays the same.
    mbedtls_sha256_ret(m.data(), m.size(), d, 0);
    mbedtls_rsa_pkcs1_sign(&k.rsa, mbedtls_random, nullptr, MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_SHA256, 32, d, sig);
    for (auto _ : state) {
        if (mbedtls_sha256_ret(m.data(), m.size(), d, 0) != 0 ||
            mbedtls_rsa_pkcs1_verify(&k.rsa, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_SHA256, 32, d, sig) != 0)
            state.SkipWithError("mbedTLS failed");
    }
}
#endif

// ---- registration and the ratios ----------------------------------------------------------

#define ARGS ->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()
// Benchmarks run in the order they are registered: the signing group first, then the verifying
// group, with the mbedTLS pair at the end when it is built in.
BENCHMARK(BM_DigestSign_Fresh) ARGS;
BENCHMARK(BM_DigestSign_Reused) ARGS;
BENCHMARK(BM_DigestSign_ProviderFresh) ARGS;
BENCHMARK(BM_DigestSign_ProviderReused) ARGS;
BENCHMARK(BM_RSA_sign_Direct) ARGS;
BENCHMARK(BM_PkeySign) ARGS;
BENCHMARK(BM_RSA_sign_Digest) ARGS;
BENCHMARK(BM_Sign_nettle) ARGS;
BENCHMARK(BM_Sign_libgcrypt) ARGS;
BENCHMARK(BM_Sign_Botan) ARGS;
BENCHMARK(BM_DigestVerify_Fresh) ARGS;
BENCHMARK(BM_DigestVerify_Reused) ARGS;
BENCHMARK(BM_DigestVerify_ProviderFresh) ARGS;
BENCHMARK(BM_DigestVerify_ProviderReused) ARGS;
BENCHMARK(BM_RSA_verify_Direct) ARGS;
BENCHMARK(BM_Verify_nettle) ARGS;
BENCHMARK(BM_Verify_libgcrypt) ARGS;
BENCHMARK(BM_Verify_Botan) ARGS;
#ifdef VNR_HAVE_MBEDTLS
BENCHMARK(BM_Sign_mbedTLS) ARGS;
BENCHMARK(BM_Verify_mbedTLS) ARGS;
#endif

// MeasureProcessCPUTime adds this suffix to the reported name, so the pairs must carry it as well.
// Adjacent literals join, giving "BM_DigestSign_Reused/process_time".
#define PT "/process_time"
// The 1.03 is the limit on the ratio: against 1000 us for the direct call, the reused context may
// take up to 1030 us. This pair and the next carry a limit; the others give none.
VNR_BENCH_PAIR("DigestSign reused vs RSA_sign direct", "BM_DigestSign_Reused" PT, "BM_RSA_sign_Direct" PT, 1.03);
VNR_BENCH_PAIR("DigestVerify reused vs RSA_verify direct", "BM_DigestVerify_Reused" PT, "BM_RSA_verify_Direct" PT,
               1.03);
VNR_BENCH_PAIR("DigestSign fresh vs RSA_sign direct", "BM_DigestSign_Fresh" PT, "BM_RSA_sign_Direct" PT);
VNR_BENCH_PAIR("DigestVerify fresh vs RSA_verify direct", "BM_DigestVerify_Fresh" PT, "BM_RSA_verify_Direct" PT);
VNR_BENCH_PAIR("DigestSign provider reused vs RSA_sign direct", "BM_DigestSign_ProviderReused" PT,
               "BM_RSA_sign_Direct" PT);
VNR_BENCH_PAIR("DigestSign provider fresh vs RSA_sign direct", "BM_DigestSign_ProviderFresh" PT,
               "BM_RSA_sign_Direct" PT);
VNR_BENCH_PAIR("DigestVerify provider reused vs RSA_verify direct", "BM_DigestVerify_ProviderReused" PT,
               "BM_RSA_verify_Direct" PT);
// Both sides sign a ready digest, so this ratio leaves hashing out, unlike the other pairs.
VNR_BENCH_PAIR("EVP_PKEY_sign vs RSA_sign", "BM_PkeySign" PT, "BM_RSA_sign_Digest" PT);
VNR_BENCH_PAIR("DigestSign reused vs nettle", "BM_DigestSign_Reused" PT, "BM_Sign_nettle" PT);
VNR_BENCH_PAIR("DigestSign reused vs libgcrypt", "BM_DigestSign_Reused" PT, "BM_Sign_libgcrypt" PT);
VNR_BENCH_PAIR("DigestSign reused vs Botan", "BM_DigestSign_Reused" PT, "BM_Sign_Botan" PT);
VNR_BENCH_PAIR("DigestVerify reused vs nettle", "BM_DigestVerify_Reused" PT, "BM_Verify_nettle" PT);
VNR_BENCH_PAIR("DigestVerify reused vs libgcrypt", "BM_DigestVerify_Reused" PT, "BM_Verify_libgcrypt" PT);
VNR_BENCH_PAIR("DigestVerify reused vs Botan", "BM_DigestVerify_Reused" PT, "BM_Verify_Botan" PT);
#ifdef VNR_HAVE_MBEDTLS
// Kept under the same condition as the registrations, since these names exist just when the
// mbedTLS benchmarks are compiled in.
VNR_BENCH_PAIR("DigestSign reused vs mbedTLS", "BM_DigestSign_Reused" PT, "BM_Sign_mbedTLS" PT);
VNR_BENCH_PAIR("DigestVerify reused vs mbedTLS", "BM_DigestVerify_Reused" PT, "BM_Verify_mbedTLS" PT);
#endif

}  // namespace

VNR_BENCH_RATIO_MAIN();
