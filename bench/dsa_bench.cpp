// DSA signing and verification beside nettle, libgcrypt, Botan and Go's
// crypto/dsa in the same run, on the (2048, 224) and (3072, 256) domains of
// Wycheproof's DSA files with one key generated here (the same x and y for
// every peer):
//   Sign    ours DSA_do_sign (constant-time nonce and exponentiation,
//           blinded x; g^k by the comb table of g the key builds at its
//           first signature); nettle's dsa_sign; libgcrypt's gcry_pk_sign of a
//           raw digest (its S-expressions included); Botan's PK_Signer
//           over a raw digest (IEEE 1363 output); Go's dsa.Sign.
//   SignFreshKey  ours DSA_do_sign with a new key record of the same
//           numbers each time (the table built every time: one signature
//           per loaded key), against nettle's dsa_sign, without a target.
//   Verify  ours DSA_do_verify; nettle's dsa_verify; libgcrypt's
//           gcry_pk_verify; Botan's PK_Verifier; Go's dsa.Verify.
// Go runs as the test tree's peer program (tests/peers/go/dsapeer time),
// which times its own loop: its ratios take the time it reports.
// The word routines follow the capability word (VELNOR_CAPS_OFF switches
// the MULX/ADX row off, for the portable figures).  The table at the end
// gives the time of this library over each peer's.

#include "unit_fixture.h"

#include "dravik/dsa.h"
#include "internal/mem.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/dl_group.h>
#include <botan/dsa.h>
#include <botan/pubkey.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/dsa.h>

#include "bench_ratio.h"
#include "peer_program.h"
#include "nettle_random.h"

#include <memory>
#include <string>
#include <vector>

#ifndef VNR_DSAPEER
// Fallback for builds that don't define the peer program's path, so that the uses in with_go still
// compile. The macro has to be a string literal or something that converts to const char *, since
// with_go joins it to a std::string.
#define VNR_DSAPEER ""
#endif

namespace {

// L and N are the bit lengths of p and q; p, q and g are big-endian hex. L is the benchmark
// argument that picks the row, and N sets the digest length in OurKey.
struct Domain {
    int L, N;
    const char *p, *q, *g;
};

// domain_of picks rows by position, so the 2048 row has to stay first. Adjacent literals join into
// one number and a comma ends it: a comma lost between p and q would merge the two without a
// compile error, because the last pointer would just become null. The leading 00 byte of some
// numbers doesn't change their value.
constexpr Domain kDomains[] = {
    {2048, 224,
    "008f7935d9b9aae9bfabed887acf4951b6f32ec59e3baf3718e8eac4961f3efd3606e74351a9c4183339b809e7c2ae1c539ba7475b85d0"
    "11adb8b47987754984695cac0e8f14b3360828a22ffa27110a3d62a993453409a0fe696c4658f84bdd20819c3709a01057b195adcd0023"
    "3dba5484b6291f9d648ef883448677979cec04b434a6ac2e75e9985de23db0292fc1118c9ffa9d8181e7338db792b730d7b9e349592f68"
    "099872153915ea3d6b8b4653c633458f803b32a4c2e0f27290256e4e3f8a3b0838a1c450e4e18c1a29a37ddf5ea143de4b66ff04903ed5"
    "cf1623e158d487c608e97f211cd81dca23cb6e380765f822e342be484c05763939601cd667",
     "00baf696a68578f7dfdee7fa67c977c785ef32b233bae580c0bcd5695d",
    "16a65c58204850704e7502a39757040d34da3a3478c154d4e4a5c02d242ee04f96e61e4bd0904abdac8f37eeb1e09f3182d23c9043cb64"
    "2f88004160edf9ca09b32076a79c32a627f2473e91879ba2c4e744bd2081544cb55b802c368d1fa83ed489e94e0fa0688e32428a5c78c4"
    "78c68d0527b71c9a3abb0b0be12c44689639e7d3ce74db101a65aa2b87f64c6826db3ec72f4b5599834bb4edb02f7c90e9a496d3a55d53"
    "5bebfc45d4f619f63f3dedbb873925c2f224e07731296da887ec1e4748f87efb5fdeb75484316b2232dee553ddaf02112b0d1f02da3097"
    "3224fe27aeda8b9d4b2922d9ba8be39ed9e103a63c52810bc688b7e2ed4316e1ef17dbde"},
    {3072, 256,
    "00dcd2f71fba7aeb46aeea858ab76f2102fa97a953abce9d791aa269f0161733ac3df25f5c9db3448f82846e355e23089614046d42b030"
    "298d94f5365d942cbb5490e40a1d5e6e577cc646a807f049a1fb42b97a9e64efa1aa9ef93bb3c7120ddbf9c403e580431f1789127f0a64"
    "ea7b036ef12d07f02103655d63ddda3c44ad328f727c1d060fc92e3616976cf11bf1feefff033490d98929252b585cd92c081afcc71dae"
    "6341ae8dd05e62ae297ad2b00560ec94f1f64482816e3af052fc1daff0a9bf52034012594d4246036d040fa5e741e693e36b064bedb224"
    "ea1f7c6c86171ca8fcfac98c5db6e34dad307c5bfdece4e578f0e18fcaaee9d5b330ed69a72d8fddf878a58a57914247825ae6ed1cb8a6"
    "b241ea694b77f843eee40f1be90f26b26154813647d1e1af01254cf21cfdd2e9eba7e431bd8db6164d05a3d3ae9371af5d0d39a3a9b9f0"
    "7ba61233c77a6bfc273515fb844db8fafd69b559ce844c7a3d686ea4991d9fe74cad560489f3c1dbb4fd171ea8ae7874e302207c02a7b1",
     "00f870d35ca9f84e6acad808d6ac35b13ee4073f26ea84fefe08c4d9a565754037",
    "6dea4b8c3fe3ab91e3229fb14c1cfa822915769af161405f48b7fadfe1ec5d9fec4ef0cfbb2233ffddfa5a554cfc68c6bc6a0ba30cef6f"
    "51309294e622b58d4face00ae9669d9172b15696839ed332afd906e3f427d85a9af73562b845be53a3713c0219402a4c208e9b6a687323"
    "5e0bc20442e70ab69edd46e8f3f7d58cb35ea3690c673f54cd37377725739f00ebe2b3b53bdaf89ddac74012f8486bd3f5217579b4a303"
    "f61bccc98931faba969c8c2a27acb04bc21201edf9a7f6b42e10f75dd23c3ab073d7290d173ebe6cb1919607bfe2bf0d829a609d8d3cda"
    "7044ff8dfbbd463e68c9403a45834ec547a7d4fd5abc68c5997cdc397120698f879356e0e74b62fe1a2938a5d1b486b53a5e0cb875e23a"
    "2e834ea563a4a9d4be44045877df020c30e22e55603f63d74ed2cafde18180ec294a7ce263d56eb280562687f61f898f3c7d2b37d7f002"
    "50a43ca989de16fa1aab7d83e0dbf6aa66edc36ad79eecfe2f91cfab6285ba10ae713126f69326540c461e44e45bdf076e4ed8d3e924"},
};

// Any L other than 2048 yields the 3072 row, with no error, so a new size needs both a row and a
// case here.
const Domain &domain_of(int L) { return L == 2048 ? kDomains[0] : kDomains[1]; }

// Starting from a null pointer makes BN_hex2bn allocate the number. The caller owns the result;
// OurKey passes it straight on to the DSA record.
BIGNUM *hex_bn(const char *hex) {
    BIGNUM *b = nullptr;
    BN_hex2bn(&b, hex);
    return b;
}

// Big-endian bytes at minimal length, without leading zeros: the 2048-bit p gives 256 bytes
// although its hex starts with 00. x may come out shorter than q, so a reader must take the length
// from the vector rather than from the domain.
std::vector<uint8_t> bytes_of(const BIGNUM *b) {
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

// Our key; x and y go to the peers.
struct OurKey {
    // Declared before dsa, so it is constructed before DSA_new runs and destroyed after the
    // destructor body has freed the key.
    vnrtest::UnitOpener opener;
    DSA *dsa = DSA_new();
    std::vector<uint8_t> digest;
    explicit OurKey(int L) {
        const Domain &d = domain_of(L);
        // The set0 call takes over the three numbers, which is why they aren't freed here. It has
        // to come before DSA_generate_key, which draws x and computes y from these parameters.
        DSA_set0_pqg(dsa, hex_bn(d.p), hex_bn(d.q), hex_bn(d.g));
        DSA_generate_key(dsa);
        // As many bytes as q has, 224 / 8 = 28 or 256 / 8 = 32, so no signer has to truncate the
        // digest. The content is an arbitrary fixed pattern, as no hashing is measured.
        digest.assign(static_cast<size_t>(d.N / 8), 0xA5);
    }
    ~OurKey() { DSA_free(dsa); }
};

// One key record serves the whole loop, so the table built at the first signature is spread over
// all iterations of the run. Allocating and freeing the DSA_SIG is part of the measured time.
void BM_Sign_Dravik(benchmark::State &state) {
    OurKey k(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DSA_SIG *sig = DSA_do_sign(k.digest.data(), static_cast<int>(k.digest.size()), k.dsa);
        if (!sig) state.SkipWithError("signing failed");
        DSA_SIG_free(sig);
    }
}

void BM_SignFreshKey_Dravik(benchmark::State &state) {
    OurKey k(static_cast<int>(state.range(0)));
    // These pointers are borrowed from k and stay valid only while k.dsa lives.
    const BIGNUM *p, *q, *g, *y, *x;
    DSA_get0_pqg(k.dsa, &p, &q, &g);
    DSA_get0_key(k.dsa, &y, &x);
    for (auto _ : state) {
        DSA *fresh = DSA_new();
        // set0 takes ownership, so each record needs its own duplicates: with the borrowed
        // pointers, DSA_free(fresh) would free numbers that k still uses. The copying, like
        // creating and freeing the record, falls inside the measured time.
        DSA_set0_pqg(fresh, BN_dup(p), BN_dup(q), BN_dup(g));
        DSA_set0_key(fresh, BN_dup(y), BN_dup(x));
        DSA_SIG *sig = DSA_do_sign(k.digest.data(), static_cast<int>(k.digest.size()), fresh);
        if (!sig) state.SkipWithError("signing failed");
        DSA_SIG_free(sig);
        DSA_free(fresh);
    }
}

void BM_Verify_Dravik(benchmark::State &state) {
    OurKey k(static_cast<int>(state.range(0)));
    // Signed once ahead of the loop, so that only verification is timed. The loop compares the
    // result with 1 because DSA_do_verify can also return -1 for an error, which a plain truth
    // test would take as success.
    DSA_SIG *sig = DSA_do_sign(k.digest.data(), static_cast<int>(k.digest.size()), k.dsa);
    for (auto _ : state)
        if (DSA_do_verify(k.digest.data(), static_cast<int>(k.digest.size()), sig, k.dsa) != 1)
            state.SkipWithError("verification failed");
    DSA_SIG_free(sig);
}

// ---- nettle -------------------------------------------------------------------

void import(mpz_t z, const BIGNUM *b) {
    auto v = bytes_of(b);
    // Most significant word first, one-byte words, no nail bits: this matches the byte order
    // bytes_of produces. z must already be initialised.
    mpz_import(z, v.size(), 1, 1, 0, 0, v.data());
}

// The same numbers as GMP integers. ours is the first member and is built in the initialiser list,
// so the key exists before the constructor body reads it.
struct NettleKey {
    OurKey ours;
    dsa_params params;
    mpz_t x, y;
    dsa_signature sig;
    explicit NettleKey(int L) : ours(L) {
        dsa_params_init(&params);
        // The null ends the variable argument list, here and in mpz_clears. Both this and
        // dsa_params_init must run before the imports, which write into existing integers.
        mpz_inits(x, y, nullptr);
        dsa_signature_init(&sig);
        const BIGNUM *p, *q, *g, *pub, *priv;
        DSA_get0_pqg(ours.dsa, &p, &q, &g);
        DSA_get0_key(ours.dsa, &pub, &priv);
        import(params.p, p);
        import(params.q, q);
        import(params.g, g);
        import(x, priv);
        import(y, pub);
    }
    ~NettleKey() {
        dsa_params_clear(&params);
        mpz_clears(x, y, nullptr);
        dsa_signature_clear(&sig);
    }
};

// The signature is written into k.sig again at each iteration, so unlike our loop this one creates
// no new signature object per pass.
void BM_Sign_nettle(benchmark::State &state) {
    NettleKey k(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!dsa_sign(&k.params, k.x, nullptr, vnrbench::nettle_random, k.ours.digest.size(), k.ours.digest.data(),
                      &k.sig))
            state.SkipWithError("nettle failed");
}

void BM_Verify_nettle(benchmark::State &state) {
    NettleKey k(static_cast<int>(state.range(0)));
    // Fills k.sig before timing starts; the loop then checks this one signature repeatedly.
    dsa_sign(&k.params, k.x, nullptr, vnrbench::nettle_random, k.ours.digest.size(), k.ours.digest.data(), &k.sig);
    for (auto _ : state)
        if (!dsa_verify(&k.params, k.y, k.ours.digest.size(), k.ours.digest.data(), &k.sig))
            state.SkipWithError("nettle failed");
}

// ---- libgcrypt ------------------------------------------------------------------

struct GcryKey {
    OurKey ours;
    // Null until gcry_sexp_build fills them; releasing a null S-expression does nothing, so the
    // destructor works in either case.
    gcry_sexp_t priv = nullptr, pub = nullptr, data = nullptr;
    explicit GcryKey(int L) : ours(L) {
        // libgcrypt requires this call before its other functions, as it initialises the library.
        gcry_check_version(nullptr);
        const BIGNUM *p, *q, *g, *y, *x;
        DSA_get0_pqg(ours.dsa, &p, &q, &g);
        DSA_get0_key(ours.dsa, &y, &x);
        // Named vectors rather than temporaries, because the build calls below take raw pointers
        // into them.
        auto P = bytes_of(p), Q = bytes_of(q), G = bytes_of(g), Y = bytes_of(y), X = bytes_of(x);
        // %b reads an int length followed by a pointer from the variable arguments. A size_t
        // passed there would have the wrong type, hence the cast.
        auto n = [](const std::vector<uint8_t> &v) { return static_cast<int>(v.size()); };
        gcry_sexp_build(&priv, nullptr, "(private-key (dsa (p %b) (q %b) (g %b) (y %b) (x %b)))", n(P), P.data(),
                        n(Q), Q.data(), n(G), G.data(), n(Y), Y.data(), n(X), X.data());
        gcry_sexp_build(&pub, nullptr, "(public-key (dsa (p %b) (q %b) (g %b) (y %b)))", n(P), P.data(), n(Q),
                        Q.data(), n(G), G.data(), n(Y), Y.data());
        // The raw flag makes libgcrypt take the value as it stands, without hashing or padding, so
        // it signs the same digest bytes as the others.
        gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", n(ours.digest), ours.digest.data());
    }
    ~GcryKey() {
        gcry_sexp_release(priv);
        gcry_sexp_release(pub);
        gcry_sexp_release(data);
    }
};

void BM_Sign_libgcrypt(benchmark::State &state) {
    GcryKey k(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        gcry_sexp_t sig = nullptr;
        // libgcrypt returns zero on success, so a non-zero result is the failure. Each pass
        // allocates a new signature expression, whose release is timed too.
        if (gcry_pk_sign(&sig, k.data, k.priv)) state.SkipWithError("libgcrypt failed");
        gcry_sexp_release(sig);
    }
}

void BM_Verify_libgcrypt(benchmark::State &state) {
    GcryKey k(static_cast<int>(state.range(0)));
    gcry_sexp_t sig = nullptr;
    // One signature made outside the loop; it is released after the loop because every pass reads
    // it.
    gcry_pk_sign(&sig, k.data, k.priv);
    for (auto _ : state)
        if (gcry_pk_verify(sig, k.data, k.pub)) state.SkipWithError("libgcrypt failed");
    gcry_sexp_release(sig);
}

// ---- Botan ----------------------------------------------------------------------

Botan::BigInt botan_bn(const BIGNUM *b) {
    const auto v = bytes_of(b);
    // BigInt reads the buffer as big-endian, the order bytes_of writes.
    return Botan::BigInt(v.data(), v.size());
}

struct BotanKey {
    OurKey ours;
    Botan::AutoSeeded_RNG rng;
    std::unique_ptr<Botan::DSA_PrivateKey> key;
    explicit BotanKey(int L) : ours(L) {
        const BIGNUM *p, *q, *g, *y, *x;
        DSA_get0_pqg(ours.dsa, &p, &q, &g);
        DSA_get0_key(ours.dsa, &y, &x);
        const Botan::DL_Group group(botan_bn(p), botan_bn(q), botan_bn(g));
        // Only the group and x are handed over; Botan computes the public value from them, which
        // gives the same y as ours.
        key = std::make_unique<Botan::DSA_PrivateKey>(rng, group, botan_bn(x));
    }
};

void BM_Sign_Botan(benchmark::State &state) {
    BotanKey k(static_cast<int>(state.range(0)));
    // "Raw" signs the given bytes without hashing them. The signer is built once outside the loop,
    // so its setup isn't timed.
    Botan::PK_Signer signer(*k.key, k.rng, "Raw");
    for (auto _ : state) benchmark::DoNotOptimize(signer.sign_message(k.ours.digest, k.rng));
}

void BM_Verify_Botan(benchmark::State &state) {
    BotanKey k(static_cast<int>(state.range(0)));
    Botan::PK_Signer signer(*k.key, k.rng, "Raw");
    const std::vector<uint8_t> sig = signer.sign_message(k.ours.digest, k.rng);
    // Botan's private key type derives from its public one, so the same object serves the
    // verifier.
    Botan::PK_Verifier verifier(*k.key, "Raw");
    for (auto _ : state)
        if (!verifier.verify_message(k.ours.digest, sig)) state.SkipWithError("Botan failed");
}

// ---- Go (tests/peers/go/dsapeer) ---------------------------------------------

// The peer's own time of one operation, averaged over a loop of 50, for
// each of a few iterations.
void with_go(benchmark::State &state, const char *op) {
    // k must outlive the command built below, since p, q, g, x and y point into its record.
    OurKey k(static_cast<int>(state.range(0)));
    const BIGNUM *p, *q, *g, *y, *x;
    DSA_get0_pqg(k.dsa, &p, &q, &g);
    DSA_get0_key(k.dsa, &y, &x);
    // For op "sign" the shell line is echo 'time sign 50' piped into the program: the request goes
    // through standard input and the key numbers as hex arguments.
    vnrbench::run_timed_peer(state, VNR_DSAPEER,
                             "echo 'time " + std::string(op) + " 50' | " + VNR_DSAPEER + " -p " + vnrbench::hex_of(p) +
                                 " -q " + vnrbench::hex_of(q) + " -g " + vnrbench::hex_of(g) +
                                 " -y " + vnrbench::hex_of(y) + " -x " + vnrbench::hex_of(x));
}

void BM_Sign_Go(benchmark::State &state) { with_go(state, "sign"); }
void BM_Verify_Go(benchmark::State &state) { with_go(state, "verify"); }

// ---- registration and the ratios ------------------------------------------------

const std::vector<std::string> kSizes = {"/2048/process_time", "/3072/process_time"};

// The constructor registers pairs as a side effect of static initialisation. For "Sign" and
// "nettle" it pairs BM_Sign_Dravik with BM_Sign_nettle under the title "Sign vs nettle", once per
// suffix in kSizes. Names are matched as text, so renaming a benchmark function means changing
// these strings too. kSizes must stay defined above these objects, as initialisation follows the
// order in the file.
struct Peers {
    Peers(const char *name, const std::vector<const char *> &peers) {
        for (const char *peer : peers)
            vnrbench::add_pairs((std::string(name) + " vs " + peer).c_str(), std::string("BM_") + name + "_Dravik",
                                std::string("BM_") + name + "_" + peer, kSizes, 1.0);
    }
};
// Registered by hand because Peers would look for BM_SignFreshKey_nettle, which doesn't exist; the
// counterpart is nettle's ordinary signing.
const struct FreshKeyPair {
    FreshKeyPair() { vnrbench::add_pairs("SignFreshKey vs nettle", "BM_SignFreshKey_Dravik", "BM_Sign_nettle", kSizes); }
} kFreshKeyPair;
const Peers kPairs[] = {
    {"Sign", {"nettle", "libgcrypt", "Botan"}},
    {"Verify", {"nettle", "libgcrypt", "Botan"}},
};

// Go's figures are the peer's own times of its loops (manual time).
const struct GoPairs {
    // Sizes are passed bare, without the kSizes suffix, because the two sides have different name
    // endings: ours is registered with process time, Go's with manual time and a fixed iteration
    // count.
    GoPairs() {
        for (const char *op : {"Sign", "Verify"})
            vnrbench::add_go_pairs(op, std::string("BM_") + op + "_Dravik", std::string("BM_") + op + "_Go",
                                   {"2048", "3072"});
    }
} kGoPairs;

// Starts with the arrow so that it continues the BENCHMARK expression. Each function then runs
// with state.range(0) at 2048 and at 3072. MeasureProcessCPUTime also adds "/process_time" to the
// name, as in BM_Sign_nettle/2048/process_time, and the suffixes in kSizes depend on that.
#define ARGS ->ArgsProduct({{2048, 3072}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()
BENCHMARK(BM_Sign_Dravik) ARGS;
BENCHMARK(BM_SignFreshKey_Dravik) ARGS;
BENCHMARK(BM_Sign_nettle) ARGS;
BENCHMARK(BM_Sign_libgcrypt) ARGS;
BENCHMARK(BM_Verify_Dravik) ARGS;
BENCHMARK(BM_Verify_nettle) ARGS;
BENCHMARK(BM_Sign_Botan) ARGS;
BENCHMARK(BM_Verify_libgcrypt) ARGS;
BENCHMARK(BM_Verify_Botan) ARGS;
// Manual time makes the library use the figure the peer reports instead of its own clock, which
// would include starting the process. The iteration count is fixed so that the library doesn't
// scale it up to fill its minimum time.
BENCHMARK(BM_Sign_Go)->ArgsProduct({{2048, 3072}})->Unit(benchmark::kMicrosecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Verify_Go)->ArgsProduct({{2048, 3072}})->Unit(benchmark::kMicrosecond)->Iterations(3)->UseManualTime();

}  // namespace

VNR_BENCH_RATIO_MAIN()
