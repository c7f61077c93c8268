// Public-key encryption through the key front end with RSA-2048 and
// PKCS#1 v1.5 padding, on a reused context started once: EVP_PKEY_encrypt
// and EVP_PKEY_decrypt on the legacy RSA key method beside the direct
// RSA_public_encrypt and RSA_private_decrypt (the front end's own cost
// should stay within 3% of them) and beside nettle's rsa_encrypt and
// rsa_decrypt_tr; and an envelope of 64 bytes for one recipient
// (EVP_SealInit, update and final; EVP_OpenInit, update and final, each on a
// fresh cipher context) beside the same work done with nettle.

#include "bench_ratio.h"
#include "nettle_random.h"
#include "rsa_peer_keys.h"
#include "recording_provider.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/evp_records.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"

#include <benchmark/benchmark.h>
#include <gmp.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/rsa.h>

#include <memory>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// The legacy RSA key method added as an application's method, so that a
// key context on an RSA key runs it (as an engine's or a foreign key's
// would); a legacy RSA-2048 key; its ciphertext of a 32-byte message.
struct Setup {
    // Declared first, so it is built before the members that use the library and destroyed after
    // the destructor's body has released them.
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    EVP_PKEY_METHOD *meth = nullptr;
    // Must stay above pk, whose initialiser fills it in through the pointer; initialised later, it
    // would be set back to null. The destructor frees pk and does not release rsa separately.
    RSA *rsa = nullptr;
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048, &rsa);
    bytes msg = bytes(32, 0x5a), ct = bytes(256);
    bool added = false;
    Setup() {
        meth = EVP_PKEY_meth_new(EVP_PKEY_RSA, EVP_PKEY_FLAG_AUTOARGLEN);
        // A copy is registered, so the destructor can remove and free it without touching the
        // library's own method.
        if (meth) EVP_PKEY_meth_copy(meth, vnr_rsa_pkey_method());
        added = meth && EVP_PKEY_meth_add0(meth) == 1;
        // The decryption rows of both libraries work on this one ciphertext, so they undo the same
        // padding.
        if (rsa) RSA_public_encrypt(32, msg.data(), ct.data(), rsa, RSA_PKCS1_PADDING);
    }
    ~Setup() {
        EVP_PKEY_free(pk);
        // The method is taken off the list before it is freed; otherwise the list would keep a
        // pointer to released memory. The flag limits this to a method that was really added.
        if (added) EVP_PKEY_meth_remove(meth);
        EVP_PKEY_meth_free(meth);
    }
    bool ok() const { return opener->ok() && added && pk; }
    // A context on the key started for op (encrypt or decrypt).
    EVP_PKEY_CTX *started(bool encrypt) const {
        // The caller owns the context and frees it. A failed start releases it here and gives
        // null, so callers have a single condition to test.
        EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(pk, nullptr);
        if (c && (encrypt ? EVP_PKEY_encrypt_init(c) : EVP_PKEY_decrypt_init(c)) != 1) {
            EVP_PKEY_CTX_free(c);
            c = nullptr;
        }
        return c;
    }
};

Setup &setup() {
    // Built on first use and then shared by the rows, so the key and the ciphertext are made once
    // and outside the timed loops.
    static Setup s;
    return s;
}

rsatest::NettleKey &nettle_key() {
    // Made from the same key data as the legacy key, so both libraries work with the same numbers
    // and nettle can decrypt the ciphertext in Setup.
    static rsatest::NettleKey k(rsatest::kRsa2048);
    return k;
}

void BM_EVP_PKEY_encrypt(benchmark::State &state) {
    Setup &s = setup();
    EVP_PKEY_CTX *c = s.ok() ? s.started(true) : nullptr;
    if (!c) return state.SkipWithError("no legacy context");
    bytes out(256);
    for (auto _ : state) {
        // The length goes in as the room available and comes out as the bytes written, so it is
        // set anew for each call.
        size_t len = out.size();
        if (EVP_PKEY_encrypt(c, out.data(), &len, s.msg.data(), s.msg.size()) != 1)
            return state.SkipWithError("encryption failed");
    }
    EVP_PKEY_CTX_free(c);
}
BENCHMARK(BM_EVP_PKEY_encrypt);

void BM_RSA_public_encrypt(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no key");
    bytes out(256);
    for (auto _ : state)
        if (RSA_public_encrypt(32, s.msg.data(), out.data(), s.rsa, RSA_PKCS1_PADDING) != 256)
            return state.SkipWithError("encryption failed");
}
BENCHMARK(BM_RSA_public_encrypt);

void BM_EVP_PKEY_decrypt(benchmark::State &state) {
    Setup &s = setup();
    EVP_PKEY_CTX *c = s.ok() ? s.started(false) : nullptr;
    if (!c) return state.SkipWithError("no legacy context");
    bytes out(256);
    for (auto _ : state) {
        // Without this reset the second iteration would offer only the 32 bytes that the first one
        // produced.
        size_t len = out.size();
        if (EVP_PKEY_decrypt(c, out.data(), &len, s.ct.data(), s.ct.size()) != 1 || len != 32)
            return state.SkipWithError("decryption failed");
    }
    EVP_PKEY_CTX_free(c);
}
BENCHMARK(BM_EVP_PKEY_decrypt);

void BM_RSA_private_decrypt(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no key");
    bytes out(256);
    for (auto _ : state)
        if (RSA_private_decrypt(256, s.ct.data(), out.data(), s.rsa, RSA_PKCS1_PADDING) != 32)
            return state.SkipWithError("decryption failed");
}
BENCHMARK(BM_RSA_private_decrypt);

void BM_nettle_rsa_encrypt(benchmark::State &state) {
    rsatest::NettleKey &k = nettle_key();
    const bytes msg(32, 0x5a);
    // nettle delivers the ciphertext as a GMP integer, not as bytes. One integer is reused, so its
    // set-up is not timed.
    mpz_t c;
    mpz_init(c);
    for (auto _ : state)
        if (rsa_encrypt(&k.pub, nullptr, vnrbench::nettle_random, msg.size(), msg.data(), c) != 1)
            return state.SkipWithError("encryption failed");
    mpz_clear(c);
}
BENCHMARK(BM_nettle_rsa_encrypt);

void BM_nettle_rsa_decrypt(benchmark::State &state) {
    rsatest::NettleKey &k = nettle_key();
    Setup &s = setup();
    mpz_t c;
    mpz_init(c);
    // Reads the 256 ciphertext bytes as one big-endian number: most significant word first, words
    // of one byte, no unused bits.
    mpz_import(c, s.ct.size(), 1, 1, 0, 0, s.ct.data());
    bytes out(256);
    for (auto _ : state) {
        size_t len = out.size();
        // This variant blinds the private operation, so it needs the public key and a random
        // source as well; the row includes the cost of both.
        if (rsa_decrypt_tr(&k.pub, &k.priv, nullptr, vnrbench::nettle_random, &len, out.data(), c) != 1)
            return state.SkipWithError("decryption failed");
    }
    mpz_clear(c);
}
BENCHMARK(BM_nettle_rsa_decrypt);

// ---- envelopes of 64 bytes -----------------------------------------------------------------

void BM_SealOpen(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no key");
    const bytes msg(64, 0x11);
    // The 64-byte message gains a whole padding block, so the ciphertext takes 80 bytes. The
    // buffers leave one more block of 16, the room a decrypting update may need beyond its input.
    bytes ek(256), iv(16), ct(96), pt(96);
    for (auto _ : state) {
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        unsigned char *ekp = ek.data();
        int ekl = 0, n = 0, m = 0;
        // EVP_SealInit draws a fresh key and IV for each envelope, writes the wrapped key to ek
        // and sets ekl to its length. The chain stops at the first step that fails.
        bool ok = c && EVP_SealInit(c, EVP_aes_256_cbc(), &ekp, &ekl, iv.data(), &s.pk, 1) == 1 &&
                  EVP_EncryptUpdate(c, ct.data(), &n, msg.data(), 64) && EVP_SealFinal(c, ct.data() + n, &m);
        // Taken before the decryption reuses n and m: 64 from the update and 16 from the final
        // call make 80.
        const int clen = n + m;
        ok = ok && EVP_OpenInit(c, EVP_aes_256_cbc(), ek.data(), ekl, iv.data(), s.pk) == 1 &&
             EVP_DecryptUpdate(c, pt.data(), &n, ct.data(), clen) && EVP_OpenFinal(c, pt.data() + n, &m) &&
             n + m == 64;
        // Freed before the result is tested, so a failed iteration releases its context too.
        EVP_CIPHER_CTX_free(c);
        if (!ok) return state.SkipWithError("envelope failed");
    }
}
BENCHMARK(BM_SealOpen);

void BM_nettle_SealOpen(benchmark::State &state) {
    rsatest::NettleKey &k = nettle_key();
    const bytes msg(64, 0x11);
    bytes key(32), iv(16), ivc(16), ct(80), pt(80), rkey(64);
    mpz_t ek;
    mpz_init(ek);
    for (auto _ : state) {
        // A new 32-byte key and 16-byte IV per envelope match what EVP_SealInit draws in the other
        // row.
        vnrbench::nettle_random(nullptr, key.size(), key.data());
        vnrbench::nettle_random(nullptr, iv.size(), iv.data());
        bool ok = rsa_encrypt(&k.pub, nullptr, vnrbench::nettle_random, key.size(), key.data(), ek) == 1;
        bytes padded = msg;
        // nettle's CBC works on whole blocks and adds no padding, so it is done by hand: 64 is
        // already a multiple of 16, which calls for a full block of sixteen bytes of value 16.
        padded.insert(padded.end(), 16, 16);
        aes256_ctx aes;
        aes256_set_encrypt_key(&aes, key.data());
        // cbc_encrypt overwrites the IV it is given, so it gets a working copy and iv stays intact
        // for the decryption.
        ivc = iv;
        cbc_encrypt(&aes, reinterpret_cast<nettle_cipher_func *>(aes256_encrypt), 16, ivc.data(), 80, ct.data(),
                    padded.data());
        // Offers all 64 bytes of rkey; the test after the call then requires that exactly the 32
        // key bytes came back.
        size_t klen = rkey.size();
        ok = ok && rsa_decrypt_tr(&k.pub, &k.priv, nullptr, vnrbench::nettle_random, &klen, rkey.data(), ek) == 1 &&
             klen == 32;
        aes256_set_decrypt_key(&aes, rkey.data());
        ivc = iv;
        cbc_decrypt(&aes, reinterpret_cast<nettle_cipher_func *>(aes256_decrypt), 16, ivc.data(), 80, pt.data(),
                    ct.data());
        // The last decrypted byte must be the padding value 16, which shows that the recovered key
        // and the IV fit the final block.
        if (!ok || pt[79] != 16) return state.SkipWithError("envelope failed");
    }
    mpz_clear(ek);
}
BENCHMARK(BM_nettle_SealOpen);

// The goal of 1.03 allows the front end 3% over the direct call: 103 microseconds against 100
// would just meet it.
VNR_BENCH_PAIR("EVP_PKEY_encrypt / RSA_public_encrypt (front end's cost)", "BM_EVP_PKEY_encrypt",
               "BM_RSA_public_encrypt", 1.03);
VNR_BENCH_PAIR("EVP_PKEY_decrypt / RSA_private_decrypt (front end's cost)", "BM_EVP_PKEY_decrypt",
               "BM_RSA_private_decrypt", 1.03);
// The rows against nettle state no goal of their own and leave it to the macro.
VNR_BENCH_PAIR("EVP_PKEY_encrypt / nettle rsa_encrypt", "BM_EVP_PKEY_encrypt", "BM_nettle_rsa_encrypt");
VNR_BENCH_PAIR("EVP_PKEY_decrypt / nettle rsa_decrypt_tr", "BM_EVP_PKEY_decrypt", "BM_nettle_rsa_decrypt");
VNR_BENCH_PAIR("seal and open 64 bytes / nettle", "BM_SealOpen", "BM_nettle_SealOpen");

}  // namespace

VNR_BENCH_RATIO_MAIN();
