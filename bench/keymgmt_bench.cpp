// The default provider's key managers through the key front end, beside the
// independent peers in the same run.  Each row makes or imports one key per
// iteration and frees it:
//
//   P-256 generation      ours: EVP_PKEY_generate on a context made with
//                         EVP_PKEY_CTX_new_from_name(NULL, "EC", NULL) and the
//                         group "P-256"; nettle ecdsa_generate_keypair;
//                         libgcrypt gcry_pk_genkey of "NIST P-256"; Botan
//                         ECDSA_PrivateKey on secp256r1; Go's
//                         ecdsa.GenerateKey (tests/peers/go/keygenpeer, which
//                         times its own loop; without it that row is skipped).
//                         libgcrypt's generations here take the flags
//                         transient-key (its ordinary random level, not the
//                         "very strong" one that waits on the entropy pool)
//                         and no-keytest (no sign-and-verify after making the
//                         key): ours makes no such test when generating either.
//   X25519, Ed25519       ours: EVP_PKEY_generate on "X25519" / "ED25519";
//   generation            libsodium crypto_box_keypair / crypto_sign_keypair;
//                         nettle: 32 random bytes, then curve25519_mul_g /
//                         ed25519_sha512_public_key; libgcrypt gcry_pk_genkey
//                         of Curve25519 (djb-tweak) / Ed25519 (eddsa); Botan
//                         Curve25519_PrivateKey / Ed25519_PrivateKey.
//   RSA-2048 import       from the eight components (n, e, d, p, q, dp, dq,
//                         qinv), each side starting from its own big-number
//                         form made before the loop: ours EVP_PKEY_fromdata
//                         of the eight integer parameters (selection
//                         keypair); nettle sets the components into its public
//                         and private key records and runs
//                         rsa_public_key_prepare and rsa_private_key_prepare;
//                         libgcrypt builds the private-key S-expression from
//                         its numbers (gcry_sexp_build): every libgcrypt
//                         operation takes the key in that form and parses it
//                         there, so building it is the whole import
//                         (gcry_pk_testkey is a key check, the counterpart of
//                         EVP_PKEY_check, and is not timed).  The two do
//                         unlike work: libgcrypt writes six numbers (no CRT
//                         exponents) into one S-expression buffer and checks
//                         nothing, ours reads eight typed records, checks
//                         each private value against the modulus' length and
//                         makes the key object with its key manager's type
//                         and cached sizes; Botan
//                         RSA_PrivateKey(p, q, e, d, n), which takes no CRT
//                         values and computes dp, dq and qinv itself.
//   ML-KEM-768, ML-DSA-65 ours through the provider (EVP_PKEY_generate on
//   generation            "ML-KEM-768" / "ML-DSA-65") against the core the key
//                         manager calls, called directly (vnr_ml_kem_key_new
//                         and vnr_ml_kem_generate_key from a fresh random seed;
//                         vnr_ml_dsa_key_new and vnr_ml_dsa_generate_key): the
//                         provider's own cost, wanted within 3%.
//
// A row whose key manager the default provider does not offer is skipped
// with its reason.  Each row runs for a tenth of a second.  The table at
// the end gives our processor time over each peer's; Go's row is the peer's
// own wall time of its loop (the benchmark process only waits), which its
// ratio takes.

#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/ml_dsa.h"
#include "internal/ml_kem.h"
#include "rsa_test_keys.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/curve25519.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/ed25519.h>
#include <botan/rsa.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/curve25519.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>
#include <nettle/eddsa.h>
#include <nettle/rsa.h>
#include <sodium.h>

#include "bench_ratio.h"
#include "nettle_random.h"
#include "peer_program.h"

#include <array>
#include <string>
#include <vector>

#ifndef VNR_KEYGENPEER
#define VNR_KEYGENPEER ""
#endif

namespace {

constexpr double kMinTime = 0.1;

void gcrypt_start() {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
}

// ---- ours: generation through the front end ----------------------------------------

// A generation context of the default provider for the key type (and the
// group, when given), or null with the row skipped.
EVP_PKEY_CTX *gen_context(benchmark::State &state, const char *type, const char *group) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && (!group || EVP_PKEY_CTX_set_group_name(ctx, group) == 1))
        return ctx;
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_queue();
    state.SkipWithError((std::string("no ") + type + " key generation in the default provider").c_str());
    return nullptr;
}

void generate_each(benchmark::State &state, const char *type, const char *group = nullptr) {
    vnrtest::UnitOpener opener;
    EVP_PKEY_CTX *ctx = gen_context(state, type, group);
    if (!ctx) return;
    for (auto _ : state) {
        EVP_PKEY *pk = nullptr;
        if (EVP_PKEY_generate(ctx, &pk) != 1) {
            state.SkipWithError("generation failed");
            break;
        }
        EVP_PKEY_free(pk);
    }
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_queue();
}

// ---- P-256 generation ---------------------------------------------------------------

void BM_P256_Dravik(benchmark::State &state) { generate_each(state, "EC", "P-256"); }

void BM_P256_nettle(benchmark::State &state) {
    const struct ecc_curve *curve = nettle_get_secp_256r1();
    for (auto _ : state) {
        struct ecc_point pub;
        struct ecc_scalar key;
        ecc_point_init(&pub, curve);
        ecc_scalar_init(&key, curve);
        ecdsa_generate_keypair(&pub, &key, nullptr, vnrbench::nettle_random);
        ecc_scalar_clear(&key);
        ecc_point_clear(&pub);
    }
}

void gcrypt_genkey_each(benchmark::State &state, const char *spec) {
    gcrypt_start();
    gcry_sexp_t params = nullptr;
    if (gcry_sexp_new(&params, spec, 0, 1)) return state.SkipWithError("libgcrypt refused the key spec");
    for (auto _ : state) {
        gcry_sexp_t key = nullptr;
        if (gcry_pk_genkey(&key, params)) {
            state.SkipWithError("libgcrypt generation failed");
            break;
        }
        gcry_sexp_release(key);
    }
    gcry_sexp_release(params);
}

void BM_P256_libgcrypt(benchmark::State &state) {
    gcrypt_genkey_each(state, "(genkey (ecc (curve \"NIST P-256\") (flags transient-key no-keytest)))");
}

// Botan's generating constructors: the generator, then any further
// arguments (the group).
template <class Key, class... Args>
void botan_generate_each(benchmark::State &state, const Args &...args) {
    Botan::AutoSeeded_RNG rng;
    for (auto _ : state) {
        Key key(rng, args...);
        benchmark::DoNotOptimize(key);
    }
}

void BM_P256_Botan(benchmark::State &state) {
    botan_generate_each<Botan::ECDSA_PrivateKey>(state, Botan::EC_Group("secp256r1"));
}

// Go's loop of 3,000 keys, timed by the peer: one figure per iteration.
void BM_P256_Go(benchmark::State &state) {
    vnrbench::run_timed_peer(state, VNR_KEYGENPEER, std::string(VNR_KEYGENPEER) + " -count 3000");
}

// ---- X25519 and Ed25519 generation ------------------------------------------------------

void BM_X25519_Dravik(benchmark::State &state) { generate_each(state, "X25519"); }
void BM_Ed25519_Dravik(benchmark::State &state) { generate_each(state, "ED25519"); }

template <size_t PublicBytes, size_t SecretBytes, int (*Keypair)(unsigned char *, unsigned char *)>
void sodium_keypair_each(benchmark::State &state) {
    if (sodium_init() < 0) return state.SkipWithError("libsodium refused to start");
    std::array<uint8_t, PublicBytes> pk;
    std::array<uint8_t, SecretBytes> sk;
    for (auto _ : state) {
        Keypair(pk.data(), sk.data());
        benchmark::DoNotOptimize(pk);
    }
    sodium_memzero(sk.data(), sk.size());
}

void BM_X25519_libsodium(benchmark::State &state) {
    sodium_keypair_each<crypto_box_PUBLICKEYBYTES, crypto_box_SECRETKEYBYTES, crypto_box_keypair>(state);
}
void BM_Ed25519_libsodium(benchmark::State &state) {
    sodium_keypair_each<crypto_sign_PUBLICKEYBYTES, crypto_sign_SECRETKEYBYTES, crypto_sign_keypair>(state);
}

// nettle has no key-pair call for either: the private key is 32 random
// bytes (RFC 7748 section 6.1, RFC 8032 section 5.1.5) and the public one
// derives from it.
template <void (*Public)(uint8_t *, const uint8_t *)>
void nettle_25519_each(benchmark::State &state) {
    std::array<uint8_t, 32> priv, pub;
    for (auto _ : state) {
        vnrbench::nettle_random(nullptr, priv.size(), priv.data());
        Public(pub.data(), priv.data());
        benchmark::DoNotOptimize(pub);
    }
    sodium_memzero(priv.data(), priv.size());
}

void BM_X25519_nettle(benchmark::State &state) { nettle_25519_each<nettle_curve25519_mul_g>(state); }
void BM_Ed25519_nettle(benchmark::State &state) { nettle_25519_each<nettle_ed25519_sha512_public_key>(state); }

void BM_X25519_libgcrypt(benchmark::State &state) {
    gcrypt_genkey_each(state, "(genkey (ecc (curve Curve25519) (flags djb-tweak comp transient-key no-keytest)))");
}

void BM_Ed25519_libgcrypt(benchmark::State &state) {
    gcrypt_genkey_each(state, "(genkey (ecc (curve Ed25519) (flags eddsa transient-key no-keytest)))");
}

void BM_X25519_Botan(benchmark::State &state) { botan_generate_each<Botan::Curve25519_PrivateKey>(state); }
void BM_Ed25519_Botan(benchmark::State &state) { botan_generate_each<Botan::Ed25519_PrivateKey>(state); }

// ---- RSA-2048 import from the components -------------------------------------------------

// The components of the 2,048-bit test key in the order n, e, d, p, q, dp,
// dq, qinv, as hexadecimal text.
std::array<const char *, 8> rsa_components() {
    const rsatest::TestKey &k = rsatest::kRsa2048;
    return {k.n, k.e, k.d, k.p, k.q, k.dmp1, k.dmq1, k.iqmp};
}

void BM_RsaImport_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    static const char *const kNames[8] = {"n",           "e",           "d",
                                          "rsa-factor1", "rsa-factor2", "rsa-exponent1",
                                          "rsa-exponent2", "rsa-coefficient1"};
    const auto hex = rsa_components();
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    std::array<BIGNUM *, 8> bn{};
    for (size_t i = 0; i < bn.size(); ++i) {
        BN_hex2bn(&bn[i], hex[i]);
        VNR_PARAM_BLD_push_BN(bld, kNames[i], bn[i]);
    }
    VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx) != 1) {
        state.SkipWithError("no RSA import in the default provider");
    } else {
        for (auto _ : state) {
            EVP_PKEY *pk = nullptr;
            if (EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEYPAIR, params) != 1) {
                state.SkipWithError("import failed");
                break;
            }
            EVP_PKEY_free(pk);
        }
    }
    EVP_PKEY_CTX_free(ctx);
    VNR_PARAM_release(params);
    VNR_PARAM_BLD_destroy(bld);
    for (BIGNUM *b : bn) BN_clear_free(b);
    ERR_clear_queue();
}

void BM_RsaImport_nettle(benchmark::State &state) {
    const auto hex = rsa_components();
    std::array<mpz_t, 8> z;
    for (size_t i = 0; i < z.size(); ++i) mpz_init_set_str(z[i], hex[i], 16);
    for (auto _ : state) {
        struct rsa_public_key pub;
        struct rsa_private_key key;
        rsa_public_key_init(&pub);
        rsa_private_key_init(&key);
        mpz_set(pub.n, z[0]);
        mpz_set(pub.e, z[1]);
        mpz_set(key.d, z[2]);
        mpz_set(key.p, z[3]);
        mpz_set(key.q, z[4]);
        mpz_set(key.a, z[5]);
        mpz_set(key.b, z[6]);
        mpz_set(key.c, z[7]);
        if (!rsa_public_key_prepare(&pub) || !rsa_private_key_prepare(&key)) {
            state.SkipWithError("nettle refused the key");
            break;
        }
        rsa_private_key_clear(&key);
        rsa_public_key_clear(&pub);
    }
    for (auto &v : z) mpz_clear(v);
}

void BM_RsaImport_libgcrypt(benchmark::State &state) {
    gcrypt_start();
    const auto hex = rsa_components();
    std::array<gcry_mpi_t, 8> m{};
    for (size_t i = 0; i < m.size(); ++i) gcry_mpi_scan(&m[i], GCRYMPI_FMT_HEX, hex[i], 0, nullptr);
    // libgcrypt keeps p < q and u = p^-1 mod q: with this key's p > q the
    // primes trade places and u is qinv.
    for (auto _ : state) {
        gcry_sexp_t key = nullptr;
        if (gcry_sexp_build(&key, nullptr, "(private-key (rsa (n %m) (e %m) (d %m) (p %m) (q %m) (u %m)))", m[0],
                            m[1], m[2], m[4], m[3], m[7])) {
            state.SkipWithError("libgcrypt refused the key");
            break;
        }
        gcry_sexp_release(key);
    }
    for (gcry_mpi_t v : m) gcry_mpi_release(v);
}

void BM_RsaImport_Botan(benchmark::State &state) {
    const auto hex = rsa_components();
    std::array<Botan::BigInt, 8> b;
    for (size_t i = 0; i < b.size(); ++i) b[i] = Botan::BigInt(std::string("0x") + hex[i]);
    for (auto _ : state) {
        Botan::RSA_PrivateKey key(b[3], b[4], b[1], b[2], b[0]);
        benchmark::DoNotOptimize(key);
    }
}

// ---- ML-KEM-768 and ML-DSA-65: the provider against its core ----------------------------

void BM_MlKem768_Provider(benchmark::State &state) { generate_each(state, "ML-KEM-768"); }
void BM_MlDsa65_Provider(benchmark::State &state) { generate_each(state, "ML-DSA-65"); }

void BM_MlKem768_Core(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    for (auto _ : state) {
        ML_KEM_KEY *key = vnr_ml_kem_key_new(nullptr, nullptr, ML_KEM_NID_768);
        if (!key || !vnr_ml_kem_generate_key(nullptr, 0, key)) {
            vnr_ml_kem_key_free(key);
            state.SkipWithError("generation failed");
            break;
        }
        vnr_ml_kem_key_free(key);
    }
}

void BM_MlDsa65_Core(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    for (auto _ : state) {
        ML_DSA_KEY *key = vnr_ml_dsa_key_new(nullptr, nullptr, kMlDsa65Type);
        if (!key || !vnr_ml_dsa_generate_key(key)) {
            vnr_ml_dsa_key_free(key);
            state.SkipWithError("generation failed");
            break;
        }
        vnr_ml_dsa_key_free(key);
    }
}

// ---- registration and the ratios ------------------------------------------------------

#define ROW(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->MinTime(kMinTime)
#define NAME(fn) #fn "/min_time:0.100"
#define PAIR(label, ours, peer, target) VNR_BENCH_PAIR(label, NAME(ours), NAME(peer), target)

PAIR("P-256 generation vs nettle", BM_P256_Dravik, BM_P256_nettle, 1.0);
PAIR("P-256 generation vs libgcrypt", BM_P256_Dravik, BM_P256_libgcrypt, 1.0);
PAIR("P-256 generation vs Botan", BM_P256_Dravik, BM_P256_Botan, 1.0);
// Go's figure is the peer's own time of its loop (manual time).
VNR_BENCH_PAIR("P-256 generation vs Go", NAME(BM_P256_Dravik), "BM_P256_Go/iterations:3/manual_time", 1.0);
PAIR("X25519 generation vs libsodium", BM_X25519_Dravik, BM_X25519_libsodium, 1.0);
PAIR("X25519 generation vs nettle", BM_X25519_Dravik, BM_X25519_nettle, 1.0);
PAIR("X25519 generation vs libgcrypt", BM_X25519_Dravik, BM_X25519_libgcrypt, 1.0);
PAIR("X25519 generation vs Botan", BM_X25519_Dravik, BM_X25519_Botan, 1.0);
PAIR("Ed25519 generation vs libsodium", BM_Ed25519_Dravik, BM_Ed25519_libsodium, 1.0);
PAIR("Ed25519 generation vs nettle", BM_Ed25519_Dravik, BM_Ed25519_nettle, 1.0);
PAIR("Ed25519 generation vs libgcrypt", BM_Ed25519_Dravik, BM_Ed25519_libgcrypt, 1.0);
PAIR("Ed25519 generation vs Botan", BM_Ed25519_Dravik, BM_Ed25519_Botan, 1.0);
PAIR("RSA-2048 import vs nettle", BM_RsaImport_Dravik, BM_RsaImport_nettle, 1.0);
PAIR("RSA-2048 import vs libgcrypt", BM_RsaImport_Dravik, BM_RsaImport_libgcrypt, 1.0);
PAIR("RSA-2048 import vs Botan", BM_RsaImport_Dravik, BM_RsaImport_Botan, 1.0);
PAIR("ML-KEM-768 generation, provider vs core", BM_MlKem768_Provider, BM_MlKem768_Core, 1.03);
PAIR("ML-DSA-65 generation, provider vs core", BM_MlDsa65_Provider, BM_MlDsa65_Core, 1.03);

ROW(BM_P256_Dravik);
ROW(BM_P256_nettle);
ROW(BM_P256_libgcrypt);
ROW(BM_P256_Botan);
BENCHMARK(BM_P256_Go)->Unit(benchmark::kMicrosecond)->Iterations(3)->UseManualTime();
ROW(BM_X25519_Dravik);
ROW(BM_X25519_libsodium);
ROW(BM_X25519_nettle);
ROW(BM_X25519_libgcrypt);
ROW(BM_X25519_Botan);
ROW(BM_Ed25519_Dravik);
ROW(BM_Ed25519_libsodium);
ROW(BM_Ed25519_nettle);
ROW(BM_Ed25519_libgcrypt);
ROW(BM_Ed25519_Botan);
ROW(BM_RsaImport_Dravik);
ROW(BM_RsaImport_nettle);
ROW(BM_RsaImport_libgcrypt);
ROW(BM_RsaImport_Botan);
ROW(BM_MlKem768_Provider);
ROW(BM_MlKem768_Core);
ROW(BM_MlDsa65_Provider);
ROW(BM_MlDsa65_Core);

}  // namespace

VNR_BENCH_RATIO_MAIN()
