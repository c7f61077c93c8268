// X25519 and Ed25519 against independent implementations on random keys,
// peer values and messages: libsodium, nettle, libgcrypt and Botan give
// the same shared secrets, public keys and signatures, accept ours, and
// libsodium's Ed25519ph equals ours on the message's SHA-512 digest.
// Key generation, signing and verification run on every group row.

#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/init.h"
#include "internal/curve25519.h"

#include <botan/ffi.h>
#include <gcrypt.h>
#include <nettle/curve25519.h>
#include <nettle/eddsa.h>
#include <sodium.h>

#include <random>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Runs X25519, Ed25519 and the scalar arithmetic beneath them on random input and compares each
// result byte for byte with other libraries. The fixture prepares our library, libsodium and
// libgcrypt, and supplies the random bytes. The libgcrypt and Botan helpers return an empty vector
// on failure, which can never equal a 32- or 64-byte result, so a peer's error shows up as a
// mismatch. Within a test the buffer for the expected value is filled again by one peer after
// another, so each comparison has to follow directly on the call it belongs to.
class Curve25519Peers : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        // The capability words, for vnr_x25519's ladder row.
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
        // SetUp runs before each test, and sodium_init returns 1 when the library is already
        // initialised, so only a negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        // libgcrypt wants the version check before other use, since that call also initialises the
        // library; only then may initialisation be declared finished.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    // The seed is fixed and each test gets a new fixture, so each test draws the same sequence on
    // every run and a failing round number can be replayed. Adding or moving a draw changes all
    // the input after it.
    std::mt19937 rng{25519};
    bytes random(size_t n) {
        bytes b(n);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        return b;
    }
};

bytes gcrypt_x25519(const bytes &k, const bytes &u) {
    bytes out(32);
    // libgcrypt clamps the scalar and takes the u-coordinate as given.
    if (gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out.data(), k.data(), u.data()) != 0) return {};
    return out;
}

bytes botan_x25519(const bytes &k, const bytes &u) {
    botan_privkey_t key = nullptr;
    botan_pk_op_ka_t op = nullptr;
    bytes out(32);
    size_t len = out.size();
    // The chain stops at the first step that fails, and the handles start as null, so both destroy
    // calls below are valid wherever it stopped. "Raw" asks for the shared secret itself, with no
    // key derivation applied.
    bool ok = botan_privkey_load_x25519(&key, k.data()) == 0 && botan_pk_op_key_agreement_create(&op, key, "Raw", 0) == 0 &&
              botan_pk_op_key_agreement(op, out.data(), &len, u.data(), u.size(), nullptr, 0) == 0 && len == 32;
    botan_pk_op_key_agreement_destroy(op);
    botan_privkey_destroy(key);
    return ok ? out : bytes();
}

TEST_F(Curve25519Peers, X25519) {
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const bytes k = random(32);
        // A public value half the time, any u (on the curve or its twist)
        // otherwise; bit 255 clear, which the peers treat differently.
        bytes u = random(32);
        // Odd rounds replace u with the public value of a fresh private key; even rounds keep the
        // random bytes.
        if (i % 2) crypto_scalarmult_base(u.data(), random(32).data());
        u[31] &= 0x7f;
        bytes ours(32), pub(32), want(32);
        // Both calls report an all-zero secret as a failure. A random u gives one with negligible
        // chance, so success can be asserted.
        ASSERT_EQ(1, vnr_x25519(ours.data(), k.data(), u.data()));
        ASSERT_EQ(0, crypto_scalarmult(want.data(), k.data(), u.data()));
        EXPECT_EQ(want, ours);
        curve25519_mul(want.data(), k.data(), u.data());
        EXPECT_EQ(want, ours);
        EXPECT_EQ(gcrypt_x25519(k, u), ours);
        EXPECT_EQ(botan_x25519(k, u), ours);

        // From here want holds the public key of k and no longer the shared secret.
        crypto_scalarmult_base(want.data(), k.data());
        bytes nettle_pub(32);
        curve25519_mul_g(nettle_pub.data(), k.data());
        EXPECT_EQ(want, nettle_pub);
        for (const auto &row : kEd25519Groups) {
            SCOPED_TRACE(row.name);
            // The row's function table is passed in directly, so the row under test does not
            // depend on which one the plain entry point would choose.
            vnr_x25519_public_from_private_on(&row.fns, pub.data(), k.data());
            EXPECT_EQ(want, pub);
        }
    }
}

// Here priv is the 32-byte seed. Each %b takes an int length and then a pointer, which is why the
// sizes are cast and the arguments come in pairs.
bytes gcrypt_ed25519_sign(const bytes &priv, const bytes &pub, const bytes &msg) {
    gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
    bytes out;
    if (gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                        static_cast<int>(pub.size()), pub.data(), static_cast<int>(priv.size()), priv.data()) == 0 &&
        gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(msg.size()), msg.data()) == 0 &&
        gcry_pk_sign(&sig, data, key) == 0) {
        // The order of the names matters: R and then S are appended, giving the 64-byte layout the
        // other libraries use.
        for (const char *part : {"r", "s"}) {
            gcry_sexp_t p = gcry_sexp_find_token(sig, part, 0);
            size_t n = 0;
            // The pointer refers to memory inside p, so the bytes are copied out before p is
            // released.
            const char *v = p ? gcry_sexp_nth_data(p, 1, &n) : nullptr;
            // A part that is absent or longer than 32 bytes is passed over, which leaves the
            // result short of 64 bytes and fails the caller's comparison.
            if (v && n <= 32) {
                // libgcrypt gives R and S as 32 bytes each (leading zeros kept).
                bytes b(v, v + n);
                b.insert(b.begin(), 32 - n, 0);
                out.insert(out.end(), b.begin(), b.end());
            }
            gcry_sexp_release(p);
        }
    }
    gcry_sexp_release(sig);
    gcry_sexp_release(data);
    gcry_sexp_release(key);
    return out;
}

// No public key is needed, as Botan derives it from the seed. "Pure" signs the message itself and
// not a digest of it. Ed25519 signatures are deterministic, so the generator handed to the finish
// call does not alter the bytes and they can be compared with ours.
bytes botan_ed25519_sign(const bytes &priv, const bytes &msg) {
    botan_privkey_t key = nullptr;
    botan_pk_op_sign_t op = nullptr;
    botan_rng_t rng = nullptr;
    bytes out(64);
    size_t len = out.size();
    bool ok = botan_rng_init(&rng, "system") == 0 && botan_privkey_load_ed25519(&key, priv.data()) == 0 &&
              botan_pk_op_sign_create(&op, key, "Pure", 0) == 0 &&
              botan_pk_op_sign_update(op, msg.data(), msg.size()) == 0 &&
              botan_pk_op_sign_finish(op, rng, out.data(), &len) == 0 && len == 64;
    botan_pk_op_sign_destroy(op);
    botan_privkey_destroy(key);
    botan_rng_destroy(rng);
    return ok ? out : bytes();
}

TEST_F(Curve25519Peers, Ed25519) {
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        // The message length runs from 0 to 299, so an empty message is possible input.
        const bytes seed = random(32), msg = random(rng() % 300);
        // sk is libsodium's form of the private key, the 32-byte seed followed by the public key.
        // Our functions take the seed and the public key separately, so sk goes to libsodium
        // alone.
        bytes pub(32), sk(64), want_pub(32);
        // Every group row gives libsodium's public key, signature and verdicts.
        crypto_sign_seed_keypair(want_pub.data(), sk.data(), seed.data());
        for (const auto &row : kEd25519Groups) {
            SCOPED_TRACE(row.name);
            bytes sig(64), want(64), bad(64);
            ASSERT_EQ(1, vnr_ed25519_public_from_private_on(&row.fns, nullptr, pub.data(), seed.data(), nullptr));
            EXPECT_EQ(want_pub, pub);
            ASSERT_EQ(1, vnr_ed25519_sign_on(&row.fns, sig.data(), msg.data(), msg.size(), pub.data(), seed.data(), 0,
                                             0, 0, nullptr, 0, nullptr, nullptr));
            crypto_sign_detached(want.data(), nullptr, msg.data(), msg.size(), sk.data());
            EXPECT_EQ(want, sig);
            EXPECT_EQ(1, vnr_ed25519_verify_on(&row.fns, msg.data(), msg.size(), sig.data(), pub.data(), 0, 0, 0,
                                               nullptr, 0, nullptr, nullptr));
            bad = sig;
            // The shift is 0 to 7, so the mask is never zero and exactly one bit changes.
            bad[rng() % 64] ^= static_cast<uint8_t>(1 << (rng() % 8));
            // libsodium returns 0 for a valid signature where ours returns 1, so its result is
            // turned round before the two verdicts are compared.
            EXPECT_EQ(crypto_sign_verify_detached(bad.data(), msg.data(), msg.size(), pub.data()) == 0 ? 1 : 0,
                      vnr_ed25519_verify_on(&row.fns, msg.data(), msg.size(), bad.data(), pub.data(), 0, 0, 0,
                                            nullptr, 0, nullptr, nullptr));
        }
        // The same checks now go through the entry points that take no row and choose for
        // themselves.
        ASSERT_EQ(1, vnr_ed25519_public_from_private(nullptr, pub.data(), seed.data(), nullptr));
        crypto_sign_seed_keypair(want_pub.data(), sk.data(), seed.data());
        EXPECT_EQ(want_pub, pub);
        ed25519_sha512_public_key(want_pub.data(), seed.data());
        EXPECT_EQ(want_pub, pub);

        bytes sig(64), want(64);
        ASSERT_EQ(1, vnr_ed25519_sign(sig.data(), msg.data(), msg.size(), pub.data(), seed.data(), 0, 0, 0, nullptr, 0,
                                      nullptr, nullptr));
        crypto_sign_detached(want.data(), nullptr, msg.data(), msg.size(), sk.data());
        EXPECT_EQ(want, sig);
        // This overwrites libsodium's signature in want with nettle's, so the next line is a
        // separate check against sig.
        ed25519_sha512_sign(pub.data(), seed.data(), msg.size(), msg.data(), want.data());
        EXPECT_EQ(want, sig);
        EXPECT_EQ(gcrypt_ed25519_sign(seed, pub, msg), sig);
        EXPECT_EQ(botan_ed25519_sign(seed, msg), sig);
        EXPECT_EQ(1, vnr_ed25519_verify(msg.data(), msg.size(), sig.data(), pub.data(), 0, 0, 0, nullptr, 0, nullptr,
                                        nullptr));
        EXPECT_EQ(0, crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), pub.data()));

        // A changed signature or message fails on both sides alike.
        bytes bad = sig;
        bad[rng() % 64] ^= static_cast<uint8_t>(1 << (rng() % 8));
        const int ours = vnr_ed25519_verify(msg.data(), msg.size(), bad.data(), pub.data(), 0, 0, 0, nullptr, 0,
                                            nullptr, nullptr);
        EXPECT_EQ(0, ours);
        // nettle returns 1 for a valid signature, so 0 means rejected here, while the 0 expected
        // from libsodium above means accepted.
        EXPECT_EQ(0, ed25519_sha512_verify(pub.data(), msg.size(), msg.data(), bad.data()));

        // Ed25519ph: libsodium hashes the message; ours takes the digest.
        bytes digest(64);
        crypto_hash_sha512(digest.data(), msg.data(), msg.size());
        // The two ones set the domain and prehash flags; the context flag stays 0 with an empty
        // context. The call overwrites sig, so the checks of the plain signature have to come
        // before it.
        ASSERT_EQ(1, vnr_ed25519_sign(sig.data(), digest.data(), 64, pub.data(), seed.data(), 1, 1, 0, nullptr, 0,
                                      nullptr, nullptr));
        crypto_sign_ed25519ph_state st;
        crypto_sign_ed25519ph_init(&st);
        crypto_sign_ed25519ph_update(&st, msg.data(), msg.size());
        crypto_sign_ed25519ph_final_create(&st, want.data(), nullptr, sk.data());
        EXPECT_EQ(want, sig);
    }
}

// Random scalars: the wide reduction and the multiply-add against
// libsodium's.
TEST_F(Curve25519Peers, Scalars) {
    for (int i = 0; i < 500; ++i) {
        // The reduction works in place: 64 bytes go in and the result is left in the first 32, the
        // only part compared.
        bytes wide = random(64), ours = wide, want(32);
        ed25519_scalar_reduce(ours.data());
        crypto_core_ed25519_scalar_reduce(want.data(), wide.data());
        EXPECT_EQ(want, bytes(ours.begin(), ours.begin() + 32));

        // These are any 256-bit values, not reduced first, so the multiply-add also meets operands
        // above the group order.
        const bytes a = random(32), b = random(32), c = random(32);
        bytes got(32), ab(32), red_a(32), red_b(32), red_c(32);
        ed25519_scalar_muladd(got.data(), a.data(), b.data(), c.data());
        // libsodium's reduction reads 64 bytes. Scalars are little-endian, so zeros in the upper
        // half leave the value unchanged.
        bytes wa(64, 0), wb(64, 0), wc(64, 0);
        std::copy(a.begin(), a.end(), wa.begin());
        std::copy(b.begin(), b.end(), wb.begin());
        std::copy(c.begin(), c.end(), wc.begin());
        crypto_core_ed25519_scalar_reduce(red_a.data(), wa.data());
        crypto_core_ed25519_scalar_reduce(red_b.data(), wb.data());
        crypto_core_ed25519_scalar_reduce(red_c.data(), wc.data());
        // Reducing the operands first does not change a * b + c modulo the group order. With 7 as
        // a small modulus, 9 * 10 + 9 = 99 leaves 1, and the reduced 2 * 3 + 2 = 8 leaves 1 too.
        crypto_core_ed25519_scalar_mul(ab.data(), red_a.data(), red_b.data());
        crypto_core_ed25519_scalar_add(want.data(), ab.data(), red_c.data());
        EXPECT_EQ(want, got);
    }
}

}  // namespace
