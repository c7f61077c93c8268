// AES-128-GCM, AES-256-GCM and ChaCha20-Poly1305 seal and open (13 bytes
// of additional data, as a TLS record header, and a 16-byte tag) at 16
// and 64 bytes, 1 KiB and 16 KiB, beside nettle, libgcrypt, libsodium and Botan in
// the same run; a table of throughputs and ratios follows the run.  Each
// iteration is one whole message: new nonce, additional data, text, tag.
//
// Ours runs through the modes and the ChaCha20-Poly1305 construction that
// the provider ciphers sit on: AES-GCM as the provider runs it (the code
// path the capability word chooses, with its whole-block GCM step), the
// ChaCha20 path and Poly1305 routine set that the processor's capabilities
// select.  The peers use whatever their processor detection chooses (AES-NI
// and PCLMUL, SSSE3 or AVX2 ChaCha20 on most x86-64 machines; libgcrypt's
// AVX-512 paths are switched off when the library's are).  libsodium offers
// AES-256-GCM only on processors with AES-NI and PCLMUL, and no AES-128-GCM.

#include "bench_table.h"
#include "unit_fixture.h"

#include "dravik/init.h"
#include "dravik/modes.h"
#include "internal/aes.h"
#include "internal/chacha20_poly1305.h"
#include "internal/endian.h"
#include "internal/gcm.h"
#include "internal/poly1305.h"

#include <benchmark/benchmark.h>
#include <botan/aead.h>
#include <gcrypt.h>
#include <nettle/chacha-poly1305.h>
#include <nettle/chacha.h>
#include <nettle/poly1305.h>
#include <nettle/gcm.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Registers one benchmark per algorithm, direction, message size and library, and times sealing or
// opening a whole message. The run functions share one signature, so main can pick them from a
// table whose order matches the implementation names. Each keys its cipher before the timed loop,
// starts the message afresh in every iteration, and hands its byte count and a pass flag to a
// shared last step that sets the rate or marks the run as failed. Two more functions time ChaCha20
// and Poly1305 alone.
enum class Alg { aes128gcm, aes256gcm, chacha20poly1305 };
const char *alg_name(Alg a) {
    switch (a) {
        case Alg::aes128gcm: return "AES-128-GCM";
        case Alg::aes256gcm: return "AES-256-GCM";
        case Alg::chacha20poly1305: return "ChaCha20-Poly1305";
    }
    return "?";
}
// Length in bytes, read from the front of kKey: 16 for AES-128, 32 for the other two. Callers that
// need bits multiply by 8, so 16 becomes 128.
size_t key_len(Alg a) { return a == Alg::aes128gcm ? 16 : 32; }

const unsigned char kKey[32] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a,
                                0x8b, 0x8c, 0x8d, 0x8e, 0x8f, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95,
                                0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f};
// The same nonce serves every iteration, so a seal gives the same text and tag each time and an
// open can reuse one stored ciphertext. Repeating a nonce under one key breaks GCM and
// ChaCha20-Poly1305 in real use, so this pattern belongs only in a benchmark.
const unsigned char kNonce[12] = {0x07, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
// Thirteen bytes do not fill a 16-byte block, so each message also pays for padding the additional
// data. The bytes stay the same at every text size.
const unsigned char kAad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 0x17, 0x03, 0x03, 0x40, 0x00};

// A message sealed once by the benchmark's own implementation, so that
// open checks a tag that matches.
struct Message {
    // The timed loops write to out, never to cipher, so the ciphertext that open reads stays
    // intact through the run.
    explicit Message(size_t n) : plain(n, 0x5a), cipher(n), out(n) {}
    std::vector<unsigned char> plain, cipher, out;
    unsigned char tag[16] = {};
};

// The rate counts the n bytes of text only, without the 13 bytes of additional data or the tag:
// 1000 iterations at 16 bytes count as 16000. The fixed cost per message therefore shows up as a
// lower rate at small sizes.
void finish(benchmark::State &state, size_t n, bool ok) {
    // ok gathers the result of every iteration, so one bad tag marks the whole run as an error.
    if (!ok) state.SkipWithError("tag check failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// ---- Dravik ----------------------------------------------------------------

void run_dravik(benchmark::State &state, Alg alg, bool seal, size_t n) {
    vnrtest::UnitOpener opener;
    // The base step reads the capability words that choose the AES and
    // GHASH paths, the ChaCha20 path and the Poly1305 routine set.
    VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr);
    Message m(n);
    bool ok = true;
    if (alg == Alg::chacha20poly1305) {
        vnr_chacha20_stream c{};
        vnr_chacha20_poly1305 st{};
        // Block counter in the first four bytes, starting at zero, then the 12-byte nonce.
        unsigned char iv[16] = {};
        std::memcpy(iv + 4, kNonce, 12);
        // The key set-up picks the code paths once, as the provider's does.
        vnr_chacha20_stream_key(&c, kKey);
        vnr_chacha20_poly1305_key(&st);
        const vnr_chacha20_ctr32_fn ctr32 = vnr_chacha20_path();
        size_t outl;
        // Seals or opens one message on the shared c and st. Rewinding the counter and restarting
        // the authenticator come first, since both still hold the state of the message before. The
        // three steps then take the additional data (no output buffer), the text, and a null input
        // of length zero that ends the message; only the result of that last step is returned.
        auto run = [&](int enc, const unsigned char *in, unsigned char *out) {
            vnr_chacha20_stream_counter(&c, iv);
            vnr_chacha20_poly1305_restart(&st);
            vnr_chacha20_poly1305_step(&st, &c, ctr32, nullptr, kAad, sizeof kAad, enc, &outl);
            vnr_chacha20_poly1305_step(&st, &c, ctr32, out, in, n, enc, &outl);
            return vnr_chacha20_poly1305_step(&st, &c, ctr32, nullptr, nullptr, 0, enc, &outl);
        };
        run(1, m.plain.data(), m.cipher.data());
        // The field st.tag carries the tag out of a seal and into an open. The reference tag is
        // kept in m.tag, from which the loop refills st.tag before each open.
        std::memcpy(m.tag, st.tag, 16);
        st.tag_len = 16;
        for (auto _ : state) {
            if (seal) {
                run(1, m.plain.data(), m.out.data());
            } else {
                std::memcpy(st.tag, m.tag, 16);
                // With &= the call runs in every iteration even after a failure; a
                // short-circuiting && would stop doing the work being timed.
                ok &= run(0, m.cipher.data(), m.out.data()) == 1;
            }
            // Makes the output count as used, so the compiler cannot drop the work that produced
            // it.
            benchmark::DoNotOptimize(m.out.data());
        }
    } else {
        // The key schedule is written and read by functions of this one table. Mixing tables could
        // pair a schedule with code that expects another layout.
        const vnr_aes_impl *impl = vnr_aes_impl_choose();
        AES_KEY ks;
        impl->set_encrypt_key(kKey, static_cast<int>(key_len(alg) * 8), &ks);
        GCM128_CONTEXT gcm;
        CRYPTO_gcm128_init(&gcm, &ks, impl->encrypt);
        CRYPTO_gcm128_setiv(&gcm, kNonce, 12);
        CRYPTO_gcm128_aad(&gcm, kAad, sizeof kAad);
        // The reference comes from the general routine with the single-block function, while the
        // loop goes through vnr_gcm128_crypt with the chosen counter and GCM steps. An open run
        // therefore also checks that the two agree on the ciphertext and tag.
        CRYPTO_gcm128_encrypt(&gcm, m.plain.data(), m.cipher.data(), n);
        CRYPTO_gcm128_tag(&gcm, m.tag, 16);
        for (auto _ : state) {
            // Setting the nonce starts a new message on the same key. The additional data has to
            // follow it and precede the text, because GHASH takes them in that order.
            CRYPTO_gcm128_setiv(&gcm, kNonce, 12);
            CRYPTO_gcm128_aad(&gcm, kAad, sizeof kAad);
            if (seal) {
                vnr_gcm128_crypt(&gcm, m.plain.data(), m.out.data(), n, 1, impl->ctr, impl->gcm);
                // Stores the same bytes again, as key, nonce, additional data and text do not
                // change.
                CRYPTO_gcm128_tag(&gcm, m.tag, 16);
            } else {
                vnr_gcm128_crypt(&gcm, m.cipher.data(), m.out.data(), n, 0, impl->ctr, impl->gcm);
                // Zero means a match here, whereas the last ChaCha20-Poly1305 step above reports
                // success as 1.
                ok &= CRYPTO_gcm128_finish(&gcm, m.tag, 16) == 0;
            }
            benchmark::DoNotOptimize(m.out.data());
        }
    }
    finish(state, n, ok);
}

// ---- nettle ----------------------------------------------------------------

void run_nettle(benchmark::State &state, Alg alg, bool seal, size_t n) {
    Message m(n);
    bool ok = true;
    unsigned char tag[16];
    if (alg == Alg::chacha20poly1305) {
        chacha_poly1305_ctx ctx;
        chacha_poly1305_set_key(&ctx, kKey);
        // Setting the nonce begins a new message while the key stays. The digest call only
        // computes a tag, in both directions, so the caller has to compare it.
        auto run = [&](const unsigned char *in, unsigned char *out, bool enc) {
            chacha_poly1305_set_nonce(&ctx, kNonce);
            chacha_poly1305_update(&ctx, sizeof kAad, kAad);
            if (enc)
                chacha_poly1305_encrypt(&ctx, n, out, in);
            else
                chacha_poly1305_decrypt(&ctx, n, out, in);
            chacha_poly1305_digest(&ctx, 16, tag);
        };
        run(m.plain.data(), m.cipher.data(), true);
        std::memcpy(m.tag, tag, 16);
        for (auto _ : state) {
            run(seal ? m.plain.data() : m.cipher.data(), m.out.data(), seal);
            // nettle leaves the comparison to its user, so it is done here and counted in the open
            // time.
            if (!seal) ok &= std::memcmp(tag, m.tag, 16) == 0;
            benchmark::DoNotOptimize(m.out.data());
        }
    } else if (alg == Alg::aes128gcm) {
        // nettle has a separate context type for each key size, hence two branches that differ
        // only in names. The key schedule and the GHASH table are made once, outside the loop.
        gcm_aes128_ctx ctx;
        gcm_aes128_set_key(&ctx, kKey);
        for (auto _ : state) {
            gcm_aes128_set_iv(&ctx, 12, kNonce);
            gcm_aes128_update(&ctx, sizeof kAad, kAad);
            if (seal)
                gcm_aes128_encrypt(&ctx, n, m.out.data(), m.plain.data());
            else
                gcm_aes128_decrypt(&ctx, n, m.out.data(), m.cipher.data());
            gcm_aes128_digest(&ctx, 16, tag);
            benchmark::DoNotOptimize(tag);
        }
    } else {
        gcm_aes256_ctx ctx;
        gcm_aes256_set_key(&ctx, kKey);
        for (auto _ : state) {
            gcm_aes256_set_iv(&ctx, 12, kNonce);
            gcm_aes256_update(&ctx, sizeof kAad, kAad);
            if (seal)
                gcm_aes256_encrypt(&ctx, n, m.out.data(), m.plain.data());
            else
                gcm_aes256_decrypt(&ctx, n, m.out.data(), m.cipher.data());
            gcm_aes256_digest(&ctx, 16, tag);
            benchmark::DoNotOptimize(tag);
        }
    }
    finish(state, n, ok);
}

// ---- libgcrypt -------------------------------------------------------------

void run_gcrypt(benchmark::State &state, Alg alg, bool seal, size_t n) {
    Message m(n);
    const int algo = alg == Alg::chacha20poly1305 ? GCRY_CIPHER_CHACHA20
                     : alg == Alg::aes128gcm      ? GCRY_CIPHER_AES128
                                                  : GCRY_CIPHER_AES256;
    const int mode = alg == Alg::chacha20poly1305 ? GCRY_CIPHER_MODE_POLY1305 : GCRY_CIPHER_MODE_GCM;
    gcry_cipher_hd_t h;
    // libgcrypt returns zero for success, so a nonzero code from either call ends the run before
    // the loop. The key is not set when opening failed, because h would hold no handle.
    if (gcry_cipher_open(&h, algo, mode, 0) || gcry_cipher_setkey(h, kKey, key_len(alg))) {
        state.SkipWithError("libgcrypt refused the cipher");
        return;
    }
    // One untimed seal gives the open runs their ciphertext and tag. The order is fixed: nonce,
    // additional data, text, then the tag.
    gcry_cipher_setiv(h, kNonce, 12);
    gcry_cipher_authenticate(h, kAad, sizeof kAad);
    gcry_cipher_encrypt(h, m.cipher.data(), n, m.plain.data(), n);
    gcry_cipher_gettag(h, m.tag, 16);
    bool ok = true;
    for (auto _ : state) {
        gcry_cipher_setiv(h, kNonce, 12);
        gcry_cipher_authenticate(h, kAad, sizeof kAad);
        if (seal) {
            gcry_cipher_encrypt(h, m.out.data(), n, m.plain.data(), n);
            gcry_cipher_gettag(h, m.tag, 16);
        } else {
            gcry_cipher_decrypt(h, m.out.data(), n, m.cipher.data(), n);
            // Compares inside libgcrypt and returns zero on a match, so the comparison is part of
            // the open time.
            ok &= gcry_cipher_checktag(h, m.tag, 16) == 0;
        }
        benchmark::DoNotOptimize(m.out.data());
    }
    gcry_cipher_close(h);
    finish(state, n, ok);
}

// ---- libsodium -------------------------------------------------------------

void run_sodium(benchmark::State &state, Alg alg, bool seal, size_t n) {
    Message m(n);
    bool ok = true;
    unsigned long long maclen = 0;
    if (alg == Alg::chacha20poly1305) {
        // The detached form keeps the tag apart from the text, so the buffers need n bytes and not
        // n + 16. The null argument is the secret nonce, which this construction does not use.
        crypto_aead_chacha20poly1305_ietf_encrypt_detached(m.cipher.data(), m.tag, &maclen, m.plain.data(), n, kAad,
                                                           sizeof kAad, nullptr, kNonce, kKey);
        for (auto _ : state) {
            if (seal)
                crypto_aead_chacha20poly1305_ietf_encrypt_detached(m.out.data(), m.tag, &maclen, m.plain.data(), n,
                                                                   kAad, sizeof kAad, nullptr, kNonce, kKey);
            else
                ok &= crypto_aead_chacha20poly1305_ietf_decrypt_detached(m.out.data(), nullptr, m.cipher.data(), n,
                                                                         m.tag, kAad, sizeof kAad, kNonce, kKey) == 0;
            benchmark::DoNotOptimize(m.out.data());
        }
    } else {
        crypto_aead_aes256gcm_state st;
        // Expands the key once, so that the AES loop, like those of the other libraries, leaves
        // key set-up out. The ChaCha20-Poly1305 calls above take the raw key each time.
        crypto_aead_aes256gcm_beforenm(&st, kKey);
        crypto_aead_aes256gcm_encrypt_detached_afternm(m.cipher.data(), m.tag, &maclen, m.plain.data(), n, kAad,
                                                       sizeof kAad, nullptr, kNonce, &st);
        for (auto _ : state) {
            if (seal)
                crypto_aead_aes256gcm_encrypt_detached_afternm(m.out.data(), m.tag, &maclen, m.plain.data(), n, kAad,
                                                               sizeof kAad, nullptr, kNonce, &st);
            else
                ok &= crypto_aead_aes256gcm_decrypt_detached_afternm(m.out.data(), nullptr, m.cipher.data(), n, m.tag,
                                                                     kAad, sizeof kAad, kNonce, &st) == 0;
            benchmark::DoNotOptimize(m.out.data());
        }
    }
    finish(state, n, ok);
}

// ---- Botan -----------------------------------------------------------------

void run_botan(benchmark::State &state, Alg alg, bool seal, size_t n) {
    const std::string spec = alg == Alg::chacha20poly1305 ? "ChaCha20Poly1305"
                             : alg == Alg::aes128gcm      ? "AES-128/GCM"
                                                          : "AES-256/GCM";
    auto enc = Botan::AEAD_Mode::create(spec, Botan::ENCRYPTION);
    auto dec = Botan::AEAD_Mode::create(spec, Botan::DECRYPTION);
    // create returns null for a mode this Botan build does not have, so both directions are
    // checked before use.
    if (!enc || !dec) {
        state.SkipWithError("Botan has no such mode");
        return;
    }
    enc->set_key(kKey, key_len(alg));
    dec->set_key(kKey, key_len(alg));
    Botan::secure_vector<uint8_t> sealed(n, 0x5a), buf;
    enc->set_associated_data(kAad, sizeof kAad);
    enc->start(kNonce, 12);
    // finish encrypts in place and appends the tag, so sealed grows from n to n + 16 bytes: 32 for
    // a 16-byte message.
    enc->finish(sealed);
    bool ok = true;
    // Room for text and tag, so that neither refilling the buffer nor appending the tag allocates
    // memory inside the timed loop.
    buf.reserve(n + 16);
    for (auto _ : state) {
        if (seal) {
            // Since finish overwrites its buffer, the input must be put back in each iteration.
            // That copy is timed: n bytes for a seal, n + 16 for an open.
            buf.assign(n, 0x5a);
            enc->set_associated_data(kAad, sizeof kAad);
            enc->start(kNonce, 12);
            enc->finish(buf);
        } else {
            buf.assign(sealed.begin(), sealed.end());
            dec->set_associated_data(kAad, sizeof kAad);
            dec->start(kNonce, 12);
            // Botan reports a wrong tag by throwing. Catching it here turns the failure into the
            // ok flag instead of letting it end the program.
            try {
                dec->finish(buf);
            } catch (...) {
                ok = false;
            }
        }
        benchmark::DoNotOptimize(buf.data());
    }
    finish(state, n, ok);
}

// ---- the two primitives on their own ---------------------------------------

// The ChaCha20 keystream (one call per iteration) and a Poly1305 tag of n
// bytes, ours by the path the capabilities choose, beside nettle and
// libsodium: the split of a ChaCha20-Poly1305 row between its halves.
void prim_chacha(benchmark::State &state, int impl, size_t n) {
    vnrtest::UnitOpener opener;
    VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr);
    std::vector<unsigned char> in(n, 0x5a), out(n);
    uint32_t key[8], ctr[4] = {1, 2, 3, 4};
    // Our routine takes the key as eight 32-bit words, read little-endian: the first bytes 80 81
    // 82 83 become 0x83828180.
    for (int i = 0; i < 8; ++i) key[i] = vnr::load_le32(kKey + 4 * i);
    const vnr_chacha20_ctr32_fn ctr32 = vnr_chacha20_path();
    chacha_ctx nc;
    chacha_set_key(&nc, kKey);
    for (auto _ : state) {
        if (impl == 0) {
            ctr32(out.data(), in.data(), n, key, ctr);
        } else if (impl == 1) {
            chacha_set_nonce96(&nc, kNonce);
            chacha_crypt32(&nc, n, out.data(), in.data());
        } else {
            crypto_stream_chacha20_ietf_xor_ic(out.data(), in.data(), n, kNonce, 1, kKey);
        }
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, n, true);
}

// Each iteration computes a whole tag including key set-up, as a Poly1305 key is meant for a
// single message. The index impl is read as in prim_chacha.
void prim_poly(benchmark::State &state, int impl, size_t n) {
    vnrtest::UnitOpener opener;
    VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr);
    std::vector<unsigned char> in(n, 0x5a);
    unsigned char tag[16];
    const vnr_poly1305_set *set = vnr_poly1305_choose();
    for (auto _ : state) {
        if (impl == 0) {
            POLY1305_CTX c;
            Poly1305_Init_with(&c, kKey, set);
            Poly1305_Update(&c, in.data(), n);
            Poly1305_Final(&c, tag);
        } else if (impl == 1) {
            poly1305_aes_ctx pc;  // nettle offers Poly1305 only with AES
            // The AES key expansion falls inside the loop, as does the AES encryption of the
            // nonce. This weighs on nettle's figure at 64 bytes far more than at 16 KiB.
            poly1305_aes_set_key(&pc, kKey);
            poly1305_aes_set_nonce(&pc, kNonce);
            poly1305_aes_update(&pc, n, in.data());
            poly1305_aes_digest(&pc, 16, tag);
        } else {
            crypto_onetimeauth_poly1305(tag, in.data(), n, kKey);
        }
        benchmark::DoNotOptimize(tag);
    }
    finish(state, n, true);
}

// Must stay in the order of fns in main, where one index picks both the function and the name.
// Skipping libsodium's rows relies on its place at index 3.
const char *const kImpls[] = {"dravik", "nettle", "libgcrypt", "libsodium", "botan"};

}  // namespace

int main(int argc, char **argv) {
    // With the AVX-512 bits switched off for the library (VELNOR_CAPS_OFF),
    // libgcrypt's AVX-512 paths go off too: both run as on a machine
    // without AVX-512.
    const char *off = std::getenv("VELNOR_CAPS_OFF");
    // Base 0 lets the variable be written in hex, octal or decimal. Any one of the three bits in
    // the mask is enough: 0x1000 switches the paths off just as 0x7000 does.
    if (off != nullptr && (std::strtoull(off, nullptr, 0) & 0x7000) != 0)
        gcry_control(GCRYCTL_DISABLE_HWF, "intel-avx512", nullptr);
    // This call initialises libgcrypt and its hardware detection, so the feature switch above has
    // to come before it.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    // Only a negative result is a failure; 1 means that libsodium was already initialised.
    if (sodium_init() < 0) return 1;
    // Asked only after sodium_init, which detects the processor features that the answer depends
    // on.
    const bool sodium_gcm = crypto_aead_aes256gcm_is_available() != 0;

    using Fn = void (*)(benchmark::State &, Alg, bool, size_t);
    const Fn fns[] = {run_dravik, run_nettle, run_gcrypt, run_sodium, run_botan};
    // Three algorithms, two directions, four sizes and five libraries make 120 combinations.
    // Leaving out libsodium's AES-128 rows gives 112, and 104 where it has no AES-256-GCM either.
    for (Alg alg : {Alg::aes128gcm, Alg::aes256gcm, Alg::chacha20poly1305})
        for (bool seal : {true, false})
            for (size_t n : {size_t{16}, size_t{64}, size_t{1024}, size_t{16384}})
                for (int i = 0; i < 5; ++i) {
                    if (i == 3 && (alg == Alg::aes128gcm || (alg == Alg::aes256gcm && !sodium_gcm))) continue;
                    // Gives names such as AES-128-GCM/seal/16/nettle, with the implementation as
                    // the last part.
                    std::string name = std::string(alg_name(alg)) + (seal ? "/seal/" : "/open/") + std::to_string(n) +
                                       "/" + kImpls[i];
                    benchmark::RegisterBenchmark(name.c_str(), fns[i], alg, seal, n);
                }
    const char *const prim_impls[] = {"dravik", "nettle", "libsodium"};
    for (size_t n : {size_t{64}, size_t{1024}, size_t{16384}})
        for (int i = 0; i < 3; ++i) {
            // The index i is passed on as impl, so the order of prim_impls has to match the
            // branches in prim_chacha and prim_poly.
            benchmark::RegisterBenchmark((std::string("ChaCha20/") + std::to_string(n) + "/" + prim_impls[i]).c_str(),
                                         prim_chacha, i, n);
            benchmark::RegisterBenchmark((std::string("Poly1305/") + std::to_string(n) + "/" + prim_impls[i]).c_str(),
                                         prim_poly, i, n);
        }
    benchmark::Initialize(&argc, argv);
    vnrbench::ThroughputTable reporter({kImpls, kImpls + 5});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("Throughput (MB/s) and ratio of Dravik to each peer");
    benchmark::Shutdown();
    return 0;
}
