// The symmetric rows as a program meets them: through the main interface of
// the shipped library file and the front end, with one context reused from
// message to message as a record layer uses it (a new IV or nonce each
// message: the context re-initialised with neither record nor key), beside
// nettle, libgcrypt, libsodium, Botan and mbedTLS in the same run.  After the
// run a table gives each row's throughput, each peer's with the ratio ours /
// peer, and the ratio to the best peer that has the row (above 1: ahead).
//
//   - AES-128-GCM, AES-256-GCM, ChaCha20-Poly1305, AES-128-OCB, AES-128-CCM
//     and AES-128-GCM-SIV seal and open (13 bytes of additional data, as a
//     TLS record header, and a 16-byte tag);
//   - AES-128-CTR (AES-256-CTR at 16 KiB only); AES-128-CBC encrypt and decrypt without padding;
//     AES-128-XTS encrypt and decrypt (one data unit per message);
//   - all of them at 16 B, 64 B, 1 KiB and 16 KiB, and after the table our
//     AES-GCM seal and open at 16 KiB as a share of our AES-CTR at the same
//     key size (the cost of GHASH over the counter mode it carries);
//   - SHA-256, SHA-512, SHA3-256, BLAKE2b-512 and HMAC-SHA-256 at the same
//     sizes (a reused digest or MAC context);
//   - HKDF-SHA-256 extract and expand of 32 bytes (a reused KDF context)
//     and PBKDF2-HMAC-SHA-256 of 32 bytes at 1,000 iterations;
//   - HKDF-SHA-256 of 32 bytes and the TLS 1.3 derivation's HKDF-Expand-
//     Label and derived-salt extract (RFC 8446 section 7.1) over SHA-256,
//     with every parameter ("digest", "key", "salt", "info"; "mode",
//     "prefix", "label", "data") handed to each derive of one reused
//     context, as a TLS 1.3 key schedule calls them.
//
// VELNOR_CAPS_OFF switches capability bits off for the library (CI runs this
// with every capability, without the AVX-512 bits, and without VAES and
// VPCLMULQDQ as well); when the AVX-512 bits are among them, libgcrypt's
// AVX-512 paths are switched off too, and its VAES and VPCLMULQDQ paths when
// either of those bits is, so that both sides run as on a machine without
// them.  The other peers have no such switch (nettle, libsodium, Botan 2 and
// mbedTLS 2 have no AVX-512 or VAES rows for these primitives).

#include "bench_table.h"
#include "library_fixture.h"

#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "platform/sim.h"

#include <benchmark/benchmark.h>
#include <botan/aead.h>
#include <botan/cipher_mode.h>
#include <botan/hash.h>
#include <botan/kdf.h>
#include <botan/mac.h>
#include <botan/pwdhash.h>
#include <botan/stream_cipher.h>
#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/ccm.h>
#include <nettle/chacha-poly1305.h>
#include <nettle/ctr.h>
#include <nettle/gcm.h>
#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>
#include <nettle/sha3.h>
#include <nettle/xts.h>
#include <sodium.h>
#ifdef VNR_HAVE_MBEDTLS
#include <mbedtls/aes.h>
#include <mbedtls/ccm.h>
#include <mbedtls/chachapoly.h>
#include <mbedtls/gcm.h>
#include <mbedtls/hkdf.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- the shipped library, opened once for the run --------------------------

struct Shipped {
    // The run's one handle on the library. main copies lib.iface into i after the open and sets ok
    // when both the open and the task registration worked; the code that runs our rows must test
    // ok before it touches i.
    vnrtest::Opener lib;
    DravikIFace *i = nullptr;
    bool ok = false;
};

// A function-local static, built on the first call, so main and the benchmark bodies share one
// object. main has to fill it before RunSpecifiedBenchmarks; a body that finds ok still false
// skips its run instead of calling through a null i.
Shipped &shipped() {
    static Shipped s;  // opened by main, kept until the program ends
    return s;
}

// ---- the rows ----------------------------------------------------------------

enum class Alg { gcm128, gcm256, chachapoly, ocb, ccm, gcmsiv, ctr, ctr256, cbc, xts };

// One row's fixed facts. iv_len is used both to configure our context and to place the counter in
// Nonce::next, so the two cannot drift apart. aead decides whether a run feeds kAad and handles a
// 16-byte tag.
struct AlgInfo {
    const char *row;      // the table's name
    const char *evp;      // the front end's
    size_t key_len, iv_len;
    bool aead;
};

// Has a case for each Alg and no default, so a compiler can warn when an enumerator is added
// without one. A new Alg needs its case here: the fallback's iv_len of 0 breaks Nonce::next, which
// writes at len - 4 and so needs at least 4.
AlgInfo info(Alg a) {
    switch (a) {
        case Alg::gcm128: return {"AES-128-GCM", "AES-128-GCM", 16, 12, true};
        case Alg::gcm256: return {"AES-256-GCM", "AES-256-GCM", 32, 12, true};
        case Alg::chachapoly: return {"ChaCha20-Poly1305", "ChaCha20-Poly1305", 32, 12, true};
        case Alg::ocb: return {"AES-128-OCB", "AES-128-OCB", 16, 12, true};
        case Alg::ccm: return {"AES-128-CCM", "AES-128-CCM", 16, 12, true};
        case Alg::gcmsiv: return {"AES-128-GCM-SIV", "AES-128-GCM-SIV", 16, 12, true};
        case Alg::ctr: return {"AES-128-CTR", "AES-128-CTR", 16, 16, false};
        case Alg::ctr256: return {"AES-256-CTR", "AES-256-CTR", 32, 16, false};
        case Alg::cbc: return {"AES-128-CBC", "AES-128-CBC", 16, 16, false};
        // XTS takes two AES keys, one for the data and one for the tweak, so AES-128 needs 32
        // bytes here. The 16-byte IV is the tweak input that names the data unit.
        case Alg::xts: return {"AES-128-XTS", "AES-128-XTS", 32, 16, false};
    }
    return {"?", "?", 0, 0, false};
}

// Shared by the ciphers, HMAC, HKDF and the TLS 1.3 rows. A 16-byte cipher uses the first half;
// XTS uses both halves as its two keys, and they must stay different because XTS implementations
// may refuse equal ones.
const unsigned char kKey[32] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a,
                                0x8b, 0x8c, 0x8d, 0x8e, 0x8f, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95,
                                0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f};
// Constant for the whole run: it follows neither the nonce counter nor the message size. Sealing
// and opening have to feed the same bytes, or the tag made by the one would not match in the
// other.
const unsigned char kAad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 0x17, 0x03, 0x03, 0x40, 0x00};
const unsigned char kSalt[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
const unsigned char kInfo[10] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9};
// A char array, so sizeof counts the terminating zero: 29 for these 28 characters. Its users pass
// sizeof kPass - 1, and a new one must do the same or it derives from a different password.
const char kPass[] = "correct horse battery staple";
constexpr unsigned kPbkdf2Iter = 1000;

// A new IV or nonce per message: a counter in the last bytes, as a record
// layer's sequence number.
struct Nonce {
    // Sized for the longest IV, 16 bytes. A 12-byte user sees bytes 0 to 11 with the counter in 8
    // to 11; a 16-byte user sees the whole array with the counter in 12 to 15.
    unsigned char iv[16] = {0x07, 0, 0, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0, 0, 0, 0};
    uint32_t seq = 0;
    // Counts first and writes after, so the first message gets 1. The counter is big-endian: with
    // len 12 and seq 258 (0x102), iv[8] to iv[11] become 0, 0, 1, 2. The result points into this
    // object and changes on the next call, so a caller that needs the nonce later copies it, as
    // the open runs do into m.iv. One object should serve one len, as another len puts the counter
    // elsewhere and leaves the old bytes behind.
    const unsigned char *next(size_t len) {
        ++seq;
        iv[len - 4] = static_cast<unsigned char>(seq >> 24);
        iv[len - 3] = static_cast<unsigned char>(seq >> 16);
        iv[len - 2] = static_cast<unsigned char>(seq >> 8);
        iv[len - 1] = static_cast<unsigned char>(seq);
        return iv;
    }
};

// The message: the text, and what the row's own implementation made of it
// for the open and decrypt runs (they decrypt the same message again, with
// the nonce it was sealed under).
struct Message {
    // cipher has 16 spare bytes because nettle's CCM message functions write the tag straight
    // after the text. out is written by sealing too and needs at least the same room; for n = 64
    // the two are 80 and 96 bytes long.
    explicit Message(size_t n) : plain(n, 0x5a), cipher(n + 16), out(n + 32) {}
    std::vector<unsigned char> plain, cipher, out;
    unsigned char tag[16] = {};
    unsigned char iv[16] = {};
};

// Called once after the timed loop. The byte count is iterations times the text length, without
// tag or additional data, so an AEAD and a plain mode are rated on the same basis. A failed check
// turns the run into an error, so its time is not taken for a result.
void finish(benchmark::State &state, size_t n, bool ok, const char *why = "result check failed") {
    if (!ok) state.SkipWithError(why);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// ---- Dravik: ciphers ---------------------------------------------------------

// Skips a failed run of ours with the library's reason for it.
void dravik_finish(benchmark::State &state, DravikIFace *i, size_t n, bool ok) {
    // The default text stands when the library queued no error, as when the calls succeeded but
    // the output length or the decrypted text was wrong.
    if (!ok) {
        const char *file = nullptr;
        int line = 0;
        // The oldest entry is taken because it was queued nearest to the first failure; later
        // entries may just be its consequences.
        const uint32_t code = i->ERR_peek_oldest_code_location(i, &file, &line);
        char text[256] = "result check failed";
        if (code) {
            i->ERR_code_to_text_n(i, code, text, sizeof text);
            // The location is appended in what is left of the buffer. If the reason takes 200
            // characters, 56 remain for the file and line, and snprintf cuts there and still
            // terminates the string.
            const size_t used = std::strlen(text);
            std::snprintf(text + used, sizeof text - used, " (%s:%d)", file ? file : "?", line);
        }
        state.SkipWithError(text);
    }
    // Done after successful runs as well, so that the oldest error seen by the next run belongs to
    // that run.
    i->ERR_clear_queue(i);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// One message through a reused cipher context: re-init with no record (the
// context keeps its own and the key) and the message's IV; additional data
// and tag for an AEAD.
struct EvpCipherRun {
    // Borrows the interface and the context; run_dravik creates and frees them. Before the first
    // message the context must already have its cipher, direction, key and, for an AEAD, its
    // lengths, because seal and open supply nothing but the IV.
    DravikIFace *i;
    EVP_CIPHER_CTX *ctx;
    Alg alg;
    AlgInfo ai;

    // Stops at the first call that does not return 1. The steps are IV, CCM's length, additional
    // data, text, final, tag, and the modes need them in this order.
    bool seal(const unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n, unsigned char *tag) {
        int l1 = 0, l2 = 0, la = 0;
        if (i->EVP_EncryptInit_ex2(i, ctx, nullptr, nullptr, iv, nullptr) != 1) return false;
        // CCM authenticates the text length in its very first block, so the length has to be known
        // before any additional data. Null output and null input with a length announce it; the
        // additional data below differs by having an input pointer.
        if (alg == Alg::ccm && i->EVP_EncryptUpdate(i, ctx, nullptr, &la, nullptr, static_cast<int>(n)) != 1)
            return false;
        if (ai.aead && i->EVP_EncryptUpdate(i, ctx, nullptr, &la, kAad, sizeof kAad) != 1) return false;
        if (i->EVP_EncryptUpdate(i, ctx, out, &l1, in, static_cast<int>(n)) != 1) return false;
        // Final writes behind what the update produced, hence out + l1, and the tag can be fetched
        // only once it has finished the message.
        if (i->EVP_EncryptFinal_ex(i, ctx, out + l1, &l2) != 1) return false;
        if (ai.aead && i->EVP_CIPHER_CTX_ctrl(i, ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag) != 1) return false;
        // These modes keep the text's length, so the two parts must add up to n. This also catches
        // CBC padding left on: 16 bytes of text would come out as 32.
        return static_cast<size_t>(l1 + l2) == n;
    }
    // Mirrors seal, except that the expected tag goes in ahead of the data. CCM needs it that
    // early because its check happens in the text update; the other AEADs are finished by the
    // final call below.
    bool open(const unsigned char *iv, const unsigned char *in, unsigned char *out, size_t n,
              const unsigned char *tag) {
        int l1 = 0, l2 = 0, la = 0;
        if (i->EVP_DecryptInit_ex2(i, ctx, nullptr, nullptr, iv, nullptr) != 1) return false;
        // The cast is there because the control call takes a writable pointer for getting and
        // setting alike; here the tag is an input.
        if (ai.aead && i->EVP_CIPHER_CTX_ctrl(i, ctx, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<unsigned char *>(tag)) != 1)
            return false;
        if (alg == Alg::ccm && i->EVP_DecryptUpdate(i, ctx, nullptr, &la, nullptr, static_cast<int>(n)) != 1)
            return false;
        if (ai.aead && i->EVP_DecryptUpdate(i, ctx, nullptr, &la, kAad, sizeof kAad) != 1) return false;
        if (i->EVP_DecryptUpdate(i, ctx, out, &l1, in, static_cast<int>(n)) != 1) return false;
        if (alg == Alg::ccm) return static_cast<size_t>(l1) == n;  // CCM checks its tag in the update
        if (i->EVP_DecryptFinal_ex(i, ctx, out + l1, &l2) != 1) return false;
        return static_cast<size_t>(l1 + l2) == n;
    }
};

// Sets up one keyed context outside the timed loop, then times whole messages through
// EvpCipherRun. An open run first seals its message with a second context in the encrypt
// direction. The outcome is gathered in ok and reported once by dravik_finish, after the contexts
// are freed.
void run_dravik(benchmark::State &state, Alg alg, bool seal, size_t n) {
    Shipped &s = shipped();
    if (!s.ok) return state.SkipWithError("library not opened");
    DravikIFace *i = s.i;
    const AlgInfo ai = info(alg);
    EVP_CIPHER *cipher = i->EVP_CIPHER_fetch(i, nullptr, ai.evp, nullptr);
    EVP_CIPHER_CTX *ctx = i->EVP_CIPHER_CTX_new(i);
    // Either of the two can fail without the other, so both go through their free calls before the
    // run is skipped.
    if (!cipher || !ctx) {
        i->EVP_CIPHER_CTX_free(i, ctx);
        i->EVP_CIPHER_free(i, cipher);
        return state.SkipWithError("no such cipher");
    }
    // The key once, as a connection's keys are set once.
    bool ok = i->EVP_CipherInit_ex2(i, ctx, cipher, nullptr, nullptr, seal ? 1 : 0, nullptr) == 1;
    // The lengths are set between binding the cipher and giving the key. CCM and OCB mix the tag
    // length into their computation, so for them it must be fixed early; a null pointer with 16
    // sets the length without supplying a tag.
    if (ai.aead) {
        ok = ok && i->EVP_CIPHER_CTX_ctrl(i, ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(ai.iv_len), nullptr) == 1;
        if (alg == Alg::ccm || alg == Alg::ocb)
            ok = ok && i->EVP_CIPHER_CTX_ctrl(i, ctx, EVP_CTRL_AEAD_SET_TAG, 16, nullptr) == 1;
    }
    // Gives the key and no IV, so the key setup happens here, outside the timing, and each message
    // afterwards brings just its IV.
    ok = ok && i->EVP_CipherInit_ex2(i, ctx, nullptr, kKey, nullptr, seal ? 1 : 0, nullptr) == 1;
    // The sizes are whole blocks, so no padding is needed. With it, a 16-byte text would gain a
    // full block and fail the length check in EvpCipherRun::seal.
    if (alg == Alg::cbc) ok = ok && i->EVP_CIPHER_CTX_set_padding(i, ctx, 0) == 1;
    EvpCipherRun r{i, ctx, alg, ai};
    Message m(n);
    Nonce nonce;
    if (ok && !seal) {
        // The message to open: sealed by a context of its own.
        EVP_CIPHER_CTX *enc = i->EVP_CIPHER_CTX_new(i);
        // The timed context is already set to decrypt, so this one repeats the same sequence with
        // direction 1. Its lengths, key and padding must match those above, or the timed opens
        // would fail on the tag or give other text.
        ok = i->EVP_CipherInit_ex2(i, enc, cipher, nullptr, nullptr, 1, nullptr) == 1;
        if (ai.aead) {
            ok = ok && i->EVP_CIPHER_CTX_ctrl(i, enc, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(ai.iv_len), nullptr) == 1;
            if (alg == Alg::ccm || alg == Alg::ocb)
                ok = ok && i->EVP_CIPHER_CTX_ctrl(i, enc, EVP_CTRL_AEAD_SET_TAG, 16, nullptr) == 1;
        }
        ok = ok && i->EVP_CipherInit_ex2(i, enc, nullptr, kKey, nullptr, 1, nullptr) == 1;
        if (alg == Alg::cbc) ok = ok && i->EVP_CIPHER_CTX_set_padding(i, enc, 0) == 1;
        // Copied out because the nonce buffer belongs to the counter object. The timed loop opens
        // the same message again and again under this saved IV.
        std::memcpy(m.iv, nonce.next(ai.iv_len), ai.iv_len);
        EvpCipherRun e{i, enc, alg, ai};
        ok = ok && e.seal(m.iv, m.plain.data(), m.cipher.data(), n, m.tag);
        i->EVP_CIPHER_CTX_free(i, enc);
    }
    // After a failed setup the loop is not entered. The benchmark library requires such a run to
    // be marked as skipped, which dravik_finish does because ok is false.
    if (ok) {
        for (auto _ : state) {
            if (seal)
                ok &= r.seal(nonce.next(ai.iv_len), m.plain.data(), m.out.data(), n, m.tag);
            else
                ok &= r.open(m.iv, m.cipher.data(), m.out.data(), n, m.tag);
            // Makes the output count as used, so the compiler cannot drop the work that produced
            // it.
            benchmark::DoNotOptimize(m.out.data());
        }
        // Compares the text of the last iteration, outside the timing. Earlier iterations are
        // covered by the result of open, which ok has accumulated.
        if (!seal && ok) ok = std::memcmp(m.out.data(), m.plain.data(), n) == 0;
    }
    i->EVP_CIPHER_CTX_free(i, ctx);
    i->EVP_CIPHER_free(i, cipher);
    dravik_finish(state, i, n, ok);
}

// ---- the peers' loop -------------------------------------------------------------

// One message is run(iv, in, out, seal): sealing leaves the tag in m.tag,
// opening checks the one there and says whether it matched.  The message
// to open is sealed once first, under m.iv; the seal runs take a new nonce
// each.
template <typename Run>
void peer_loop(benchmark::State &state, Message &m, size_t iv_len, bool seal, Run run) {
    // The common frame for the peers whose message fits the run callback. The callback usually
    // holds references to a cipher context in the caller's frame, which is sound because the loop
    // finishes before this function returns.
    Nonce nonce;
    std::memcpy(m.iv, nonce.next(iv_len), iv_len);
    // Seal runs do this too, so a peer that cannot seal fails before timing. It uses counter value
    // 1, so the timed seals begin at 2. In an open run m.iv, m.cipher and m.tag then stay as this
    // call left them.
    bool ok = run(m.iv, m.plain.data(), m.cipher.data(), true);
    for (auto _ : state) {
        if (seal)
            ok &= run(nonce.next(iv_len), m.plain.data(), m.out.data(), true);
        else
            ok &= run(m.iv, m.cipher.data(), m.out.data(), false);
        benchmark::DoNotOptimize(m.out.data());
    }
    // m.out was written by the last timed open. A peer that reports success but returns other text
    // is caught here, and so is a mode without a tag, such as CBC.
    if (!seal && ok) ok = std::memcmp(m.out.data(), m.plain.data(), m.plain.size()) == 0;
    finish(state, m.plain.size(), ok);
}

using Bytes = const unsigned char *;
using Out = unsigned char *;

// ---- nettle: ciphers -----------------------------------------------------------

void run_nettle(benchmark::State &state, Alg alg, bool seal, size_t n) {
    // Each case keys its context once, before the timing, and passes peer_loop a callback that
    // starts a message by setting the IV. Nettle's streaming AEAD calls return no status, so the
    // result rests on tag_ok.
    Message m(n);
    const AlgInfo ai = info(alg);
    // When sealing it stores the fresh tag for a later open and reports success. When opening it
    // compares the tag computed over the received text with the stored one; nettle's digest call
    // produces a tag in both directions and leaves that comparison to its caller.
    auto tag_ok = [&](const unsigned char *tag, bool enc) {
        if (enc) std::memcpy(m.tag, tag, 16);
        return enc || std::memcmp(tag, m.tag, 16) == 0;
    };
    switch (alg) {
        case Alg::gcm128: {
            gcm_aes128_ctx c;
            gcm_aes128_set_key(&c, kKey);
            return peer_loop(state, m, ai.iv_len, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                unsigned char tag[16];
                // Starts a new message under the key already set: the IV replaces the previous
                // counter and hash state. The additional data must then go in before any text.
                gcm_aes128_set_iv(&c, 12, iv);
                gcm_aes128_update(&c, sizeof kAad, kAad);
                (enc ? gcm_aes128_encrypt : gcm_aes128_decrypt)(&c, n, out, in);
                gcm_aes128_digest(&c, 16, tag);
                return tag_ok(tag, enc);
            });
        }
        case Alg::gcm256: {
            gcm_aes256_ctx c;
            gcm_aes256_set_key(&c, kKey);
            return peer_loop(state, m, ai.iv_len, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                unsigned char tag[16];
                gcm_aes256_set_iv(&c, 12, iv);
                gcm_aes256_update(&c, sizeof kAad, kAad);
                (enc ? gcm_aes256_encrypt : gcm_aes256_decrypt)(&c, n, out, in);
                gcm_aes256_digest(&c, 16, tag);
                return tag_ok(tag, enc);
            });
        }
        case Alg::chachapoly: {
            chacha_poly1305_ctx c;
            chacha_poly1305_set_key(&c, kKey);
            return peer_loop(state, m, ai.iv_len, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                unsigned char tag[16];
                chacha_poly1305_set_nonce(&c, iv);
                chacha_poly1305_update(&c, sizeof kAad, kAad);
                (enc ? chacha_poly1305_encrypt : chacha_poly1305_decrypt)(&c, n, out, in);
                chacha_poly1305_digest(&c, 16, tag);
                return tag_ok(tag, enc);
            });
        }
        case Alg::ccm: {
            // The message functions put the tag after the text.
            ccm_aes128_ctx c;
            ccm_aes128_set_key(&c, kKey);
            return peer_loop(state, m, ai.iv_len, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                if (enc) {
                    // The length passed when sealing is that of the output, text plus tag, while
                    // the decrypt call below takes the length of the text. For n = 64 these are 80
                    // and 64. The tag travels in m.cipher, so m.tag is not used in this case.
                    ccm_aes128_encrypt_message(&c, 12, iv, sizeof kAad, kAad, 16, n + 16, out, in);
                    return true;
                }
                return ccm_aes128_decrypt_message(&c, 12, iv, sizeof kAad, kAad, 16, n, out, in) == 1;
            });
        }
        case Alg::ctr:
        case Alg::ctr256: {
            // Both key schedules are made, untimed, and the pair c and f selects one. They must be
            // chosen together, because ctr_crypt takes the context as a void pointer and the type
            // system would not notice a mismatch.
            aes128_ctx c128;
            aes256_ctx c256;
            aes128_set_encrypt_key(&c128, kKey);
            aes256_set_encrypt_key(&c256, kKey);
            const bool wide = alg == Alg::ctr256;
            const void *c = wide ? static_cast<const void *>(&c256) : &c128;
            nettle_cipher_func *f = wide ? reinterpret_cast<nettle_cipher_func *>(aes256_encrypt)
                                         : reinterpret_cast<nettle_cipher_func *>(aes128_encrypt);
            return peer_loop(state, m, ai.iv_len, seal, [&](Bytes iv, Bytes in, Out out, bool) {
                // ctr_crypt advances the counter block in place, so it works on a copy and the
                // caller's IV stays as it was.
                unsigned char ctr[16];
                std::memcpy(ctr, iv, 16);
                ctr_crypt(c, f, 16, ctr, n, out, in);
                return true;
            });
        }
        case Alg::cbc: {
            // CBC decryption runs the inverse block cipher, which has its own key schedule. The
            // chaining value is overwritten with the last ciphertext block, so each message starts
            // from a copy of its IV.
            aes128_ctx e, d;
            aes128_set_encrypt_key(&e, kKey);
            aes128_set_decrypt_key(&d, kKey);
            return peer_loop(state, m, ai.iv_len, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                unsigned char chain[16];
                std::memcpy(chain, iv, 16);
                if (enc)
                    cbc_aes128_encrypt(&e, chain, n, out, in);
                else
                    cbc_decrypt(&d, reinterpret_cast<nettle_cipher_func *>(aes128_decrypt), 16, chain, n, out, in);
                return true;
            });
        }
        case Alg::xts: {
            // Separate schedules for the two directions, each built from the full 32-byte key. The
            // message functions take the tweak as a const input, so no copy is needed here.
            xts_aes128_key e, d;
            xts_aes128_set_encrypt_key(&e, kKey);
            xts_aes128_set_decrypt_key(&d, kKey);
            return peer_loop(state, m, ai.iv_len, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                if (enc)
                    xts_aes128_encrypt_message(&e, iv, n, out, in);
                else
                    xts_aes128_decrypt_message(&d, iv, n, out, in);
                return true;
            });
        }
        // OCB and GCM-SIV end up here. cipher_has keeps them from being registered for nettle, so
        // the two must agree when a mode is added.
        default: return state.SkipWithError("nettle has no such mode");
    }
}

// ---- libgcrypt: ciphers --------------------------------------------------------

void run_gcrypt(benchmark::State &state, Alg alg, bool seal, size_t n) {
    const AlgInfo ai = info(alg);
    // Selects the key size for the AES modes; the ChaCha20-Poly1305 case below replaces it. XTS
    // stays with AES128 although its key has 32 bytes, since the mode splits that into two 128-bit
    // keys.
    int algo = alg == Alg::gcm256 || alg == Alg::ctr256 ? GCRY_CIPHER_AES256 : GCRY_CIPHER_AES128;
    int mode = 0;
    switch (alg) {
        case Alg::gcm128:
        case Alg::gcm256: mode = GCRY_CIPHER_MODE_GCM; break;
        case Alg::chachapoly:
            algo = GCRY_CIPHER_CHACHA20;
            mode = GCRY_CIPHER_MODE_POLY1305;
            break;
        case Alg::ocb: mode = GCRY_CIPHER_MODE_OCB; break;
        case Alg::ccm: mode = GCRY_CIPHER_MODE_CCM; break;
        case Alg::gcmsiv: mode = GCRY_CIPHER_MODE_GCM_SIV; break;
        case Alg::ctr:
        case Alg::ctr256: mode = GCRY_CIPHER_MODE_CTR; break;
        case Alg::cbc: mode = GCRY_CIPHER_MODE_CBC; break;
        case Alg::xts: mode = GCRY_CIPHER_MODE_XTS; break;
    }
    gcry_cipher_hd_t h;
    // Both calls return 0 on success. XTS needs ai.key_len to be the double length here, not the
    // size of a single AES key.
    if (gcry_cipher_open(&h, algo, mode, 0) || gcry_cipher_setkey(h, kKey, ai.key_len))
        return state.SkipWithError("libgcrypt refused the cipher");
    Message m(n);
    // One callback serves all the modes, with the differences as conditions. The order matters: IV
    // first, then CCM's lengths, additional data, the tag for a GCM-SIV open, the final mark, the
    // text, and last the tag.
    peer_loop(state, m, ai.iv_len, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
        if (alg == Alg::gcmsiv) gcry_cipher_reset(h);  // a finished message refuses a new IV until then
        // libgcrypt keeps the counter block of CTR apart from the IV of the other modes, so the
        // starting value goes through a call of its own.
        if (alg == Alg::ctr || alg == Alg::ctr256)
            gcry_cipher_setctr(h, iv, 16);
        else
            gcry_cipher_setiv(h, iv, ai.iv_len);
        if (alg == Alg::ccm) {
            // The order libgcrypt expects is text length, additional data length, tag length, so
            // for n = 64 it is 64, 13, 16. It comes after the IV, since setting a nonce clears the
            // CCM state, and before the additional data, whose processing depends on the lengths.
            uint64_t lens[3] = {n, sizeof kAad, 16};
            gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, lens, sizeof lens);
        }
        if (ai.aead) gcry_cipher_authenticate(h, kAad, sizeof kAad);
        if (alg == Alg::gcmsiv && !enc) gcry_cipher_set_decryption_tag(h, m.tag, 16);  // after the data to authenticate
        if (alg == Alg::ocb || alg == Alg::gcmsiv) gcry_cipher_final(h);  // the whole text in one call
        // A nonzero code counts as failure in either direction. For GCM-SIV this is also where a
        // wrong tag shows up, as the decrypt call verifies against the tag set above.
        if (enc ? gcry_cipher_encrypt(h, out, n, in, n) : gcry_cipher_decrypt(h, out, n, in, n)) return false;
        if (!ai.aead) return true;
        if (enc) return gcry_cipher_gettag(h, m.tag, 16) == 0;
        return alg == Alg::gcmsiv || gcry_cipher_checktag(h, m.tag, 16) == 0;  // GCM-SIV checked it already
    });
    gcry_cipher_close(h);
}

// ---- libsodium: the two AEADs it has -----------------------------------------

void run_sodium(benchmark::State &state, Alg alg, bool seal, size_t n) {
    // Uses the detached calls, which keep the tag in m.tag instead of after the text, so the
    // buffers hold plain n-byte texts as for most other peers.
    Message m(n);
    unsigned long long maclen = 0;
    if (alg == Alg::chachapoly)
        return peer_loop(state, m, 12, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
            if (enc)
                return crypto_aead_chacha20poly1305_ietf_encrypt_detached(out, m.tag, &maclen, in, n, kAad,
                                                                          sizeof kAad, nullptr, iv, kKey) == 0;
            return crypto_aead_chacha20poly1305_ietf_decrypt_detached(out, nullptr, in, n, m.tag, kAad, sizeof kAad,
                                                                      iv, kKey) == 0;
        });
    // libsodium's AES-256-GCM needs processor support and is checked at run time. register_all
    // applies the same check, so a machine without it shows no such run instead of a skipped one.
    if (alg != Alg::gcm256 || !crypto_aead_aes256gcm_is_available())
        return state.SkipWithError("libsodium has no such cipher");
    crypto_aead_aes256gcm_state st;
    // Expands the key once, and the afternm calls reuse the result, in line with the untimed key
    // setup of the other peers. ChaCha20 needs no key expansion, so the calls above take the raw
    // key each time.
    crypto_aead_aes256gcm_beforenm(&st, kKey);
    peer_loop(state, m, 12, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
        if (enc)
            return crypto_aead_aes256gcm_encrypt_detached_afternm(out, m.tag, &maclen, in, n, kAad, sizeof kAad,
                                                                  nullptr, iv, &st) == 0;
        return crypto_aead_aes256gcm_decrypt_detached_afternm(out, nullptr, in, n, m.tag, kAad, sizeof kAad, iv, &st) ==
               0;
    });
}

// ---- Botan: ciphers --------------------------------------------------------------

void run_botan(benchmark::State &state, Alg alg, bool seal, size_t n) {
    // Has loops of its own because Botan's modes work in place on a vector that grows by the tag
    // when sealing and shrinks when opening, which does not fit the in and out pointers of
    // peer_loop.
    const AlgInfo ai = info(alg);
    Message m(n);
    Nonce nonce;
    bool ok = true;
    if (alg == Alg::ctr || alg == Alg::ctr256) {
        auto c = Botan::StreamCipher::create(alg == Alg::ctr ? "CTR(AES-128)" : "CTR(AES-256)");
        if (!c) return state.SkipWithError("Botan has no such cipher");
        c->set_key(kKey, ai.key_len);
        for (auto _ : state) {
            // Setting the IV restarts the keystream at the new counter block while the key stays.
            // This branch ignores seal: CTR is the same operation in both directions and is
            // registered for encryption only.
            c->set_iv(nonce.next(16), 16);
            c->cipher(m.plain.data(), m.out.data(), n);
            benchmark::DoNotOptimize(m.out.data());
        }
        return finish(state, n, ok);
    }
    const char *spec = nullptr;
    switch (alg) {
        case Alg::gcm128: spec = "AES-128/GCM"; break;
        case Alg::gcm256: spec = "AES-256/GCM"; break;
        case Alg::chachapoly: spec = "ChaCha20Poly1305"; break;
        case Alg::ocb: spec = "AES-128/OCB"; break;
        // The parameters are a 16-byte tag and a 3-byte length field. CCM's nonce takes 15 minus
        // that field, so 15 - 3 = 12 bytes, matching ai.iv_len; three bytes count up to
        // 16,777,215, well above the largest message here.
        case Alg::ccm: spec = "AES-128/CCM(16,3)"; break;
        case Alg::cbc: spec = "AES-128/CBC/NoPadding"; break;
        case Alg::xts: spec = "AES-128/XTS"; break;
        default: return state.SkipWithError("Botan 2 has no such mode");
    }
    // Both directions are created whichever one is timed, because an open run needs the encrypting
    // mode to make its message.
    auto enc = Botan::Cipher_Mode::create(spec, Botan::ENCRYPTION);
    auto dec = Botan::Cipher_Mode::create(spec, Botan::DECRYPTION);
    if (!enc || !dec) return state.SkipWithError("Botan has no such mode");
    enc->set_key(kKey, ai.key_len);
    dec->set_key(kKey, ai.key_len);
    // The cast gives null for CBC and XTS, which are not AEAD modes. The pointers then serve as
    // the test for whether additional data is to be supplied.
    auto *aenc = dynamic_cast<Botan::AEAD_Mode *>(enc.get());
    auto *adec = dynamic_cast<Botan::AEAD_Mode *>(dec.get());
    // Starts as the plaintext and is replaced in place by the sealed message. For n = 64 it ends
    // with 80 bytes for an AEAD and 64 for CBC or XTS.
    Botan::secure_vector<uint8_t> sealed(m.plain.begin(), m.plain.end()), buf;
    std::memcpy(m.iv, nonce.next(ai.iv_len), ai.iv_len);
    if (aenc) aenc->set_associated_data(kAad, sizeof kAad);
    enc->start(m.iv, ai.iv_len);
    enc->finish(sealed);
    // Room for text and tag is set aside up front, so that filling the buffer and appending the
    // tag need no allocation in the timed loop.
    buf.reserve(n + 16);
    for (auto _ : state) {
        // Botan reports a bad tag by throwing. The exception is turned into ok = false, so the
        // timed loop runs to its end and finish reports the failure.
        try {
            if (seal) {
                // The in-place call destroys its input, so the text is copied in anew for each
                // message. That copy is inside the timed loop and is part of Botan's figure; the
                // open branch does the same with the sealed message.
                buf.assign(m.plain.begin(), m.plain.end());
                // Additional data must be supplied before start, since start begins the message's
                // authentication with it.
                if (aenc) aenc->set_associated_data(kAad, sizeof kAad);
                enc->start(nonce.next(ai.iv_len), ai.iv_len);
                enc->finish(buf);
            } else {
                buf.assign(sealed.begin(), sealed.end());
                if (adec) adec->set_associated_data(kAad, sizeof kAad);
                dec->start(m.iv, ai.iv_len);
                dec->finish(buf);
            }
        } catch (...) {
            ok = false;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    // The size is checked too: after a correct open the tag must be gone, leaving exactly n bytes.
    if (!seal && ok) ok = buf.size() == n && std::memcmp(buf.data(), m.plain.data(), n) == 0;
    finish(state, n, ok);
}

// ---- mbedTLS: ciphers ------------------------------------------------------------

#ifdef VNR_HAVE_MBEDTLS
void run_mbedtls(benchmark::State &state, Alg alg, bool seal, size_t n) {
    // Each supported case initialises a context, keys it, runs peer_loop and frees it. peer_loop
    // must return before the free, as its callback uses the context by reference.
    const AlgInfo ai = info(alg);
    Message m(n);
    switch (alg) {
        case Alg::gcm128:
        case Alg::gcm256: {
            mbedtls_gcm_context c;
            mbedtls_gcm_init(&c);
            // mbedTLS counts key sizes in bits, so 16 bytes become 128 and 32 become 256.
            mbedtls_gcm_setkey(&c, MBEDTLS_CIPHER_ID_AES, kKey, static_cast<unsigned>(ai.key_len * 8));
            peer_loop(state, m, 12, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                if (enc)
                    return mbedtls_gcm_crypt_and_tag(&c, MBEDTLS_GCM_ENCRYPT, n, iv, 12, kAad, sizeof kAad, in, out, 16,
                                                     m.tag) == 0;
                return mbedtls_gcm_auth_decrypt(&c, n, iv, 12, kAad, sizeof kAad, m.tag, 16, in, out) == 0;
            });
            return mbedtls_gcm_free(&c);
        }
        case Alg::chachapoly: {
            mbedtls_chachapoly_context c;
            mbedtls_chachapoly_init(&c);
            mbedtls_chachapoly_setkey(&c, kKey);
            peer_loop(state, m, 12, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                if (enc) return mbedtls_chachapoly_encrypt_and_tag(&c, n, iv, kAad, sizeof kAad, in, out, m.tag) == 0;
                return mbedtls_chachapoly_auth_decrypt(&c, n, iv, kAad, sizeof kAad, m.tag, in, out) == 0;
            });
            return mbedtls_chachapoly_free(&c);
        }
        case Alg::ccm: {
            mbedtls_ccm_context c;
            mbedtls_ccm_init(&c);
            mbedtls_ccm_setkey(&c, MBEDTLS_CIPHER_ID_AES, kKey, 128);
            peer_loop(state, m, 12, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                if (enc) return mbedtls_ccm_encrypt_and_tag(&c, n, iv, 12, kAad, sizeof kAad, in, out, m.tag, 16) == 0;
                return mbedtls_ccm_auth_decrypt(&c, n, iv, 12, kAad, sizeof kAad, in, out, m.tag, 16) == 0;
            });
            return mbedtls_ccm_free(&c);
        }
        case Alg::ctr:
        case Alg::ctr256: {
            mbedtls_aes_context c;
            mbedtls_aes_init(&c);
            // CTR encrypts counter blocks whichever way the data goes, so the encryption schedule
            // is the right one for both directions.
            mbedtls_aes_setkey_enc(&c, kKey, alg == Alg::ctr ? 128 : 256);
            peer_loop(state, m, 16, seal, [&](Bytes iv, Bytes in, Out out, bool) {
                // The library can carry unused keystream from call to call through stream and off.
                // Starting with off = 0 and a fresh copy of the counter makes each message
                // independent of the one before.
                unsigned char ctr[16], stream[16];
                size_t off = 0;
                std::memcpy(ctr, iv, 16);
                return mbedtls_aes_crypt_ctr(&c, n, &off, ctr, stream, in, out) == 0;
            });
            return mbedtls_aes_free(&c);
        }
        case Alg::cbc: {
            mbedtls_aes_context e, d;
            mbedtls_aes_init(&e);
            mbedtls_aes_init(&d);
            mbedtls_aes_setkey_enc(&e, kKey, 128);
            mbedtls_aes_setkey_dec(&d, kKey, 128);
            peer_loop(state, m, 16, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                // mbedTLS updates the chaining value in place, so the message's IV is copied
                // first.
                unsigned char chain[16];
                std::memcpy(chain, iv, 16);
                return mbedtls_aes_crypt_cbc(enc ? &e : &d, enc ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, n, chain,
                                             in, out) == 0;
            });
            mbedtls_aes_free(&e);
            return mbedtls_aes_free(&d);
        }
        case Alg::xts: {
            mbedtls_aes_xts_context e, d;
            mbedtls_aes_xts_init(&e);
            mbedtls_aes_xts_init(&d);
            // The size covers both XTS keys: 256 bits here means AES-128 with a 128-bit tweak key.
            mbedtls_aes_xts_setkey_enc(&e, kKey, 256);
            mbedtls_aes_xts_setkey_dec(&d, kKey, 256);
            peer_loop(state, m, 16, seal, [&](Bytes iv, Bytes in, Out out, bool enc) {
                return mbedtls_aes_crypt_xts(enc ? &e : &d, enc ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, n, iv, in,
                                             out) == 0;
            });
            mbedtls_aes_xts_free(&e);
            return mbedtls_aes_xts_free(&d);
        }
        default: return state.SkipWithError("mbedTLS has no such mode");
    }
}
#endif

// ---- digests and HMAC ----------------------------------------------------------

enum class Hash { sha256, sha512, sha3_256, blake2b, hmac_sha256 };

// The name becomes the first part of the benchmark's name and of the table row, so each Hash needs
// a distinct one. The algorithm names handed to the libraries are kept separately in the functions
// below.
const char *hash_row(Hash h) {
    switch (h) {
        case Hash::sha256: return "SHA-256";
        case Hash::sha512: return "SHA-512";
        case Hash::sha3_256: return "SHA3-256";
        case Hash::blake2b: return "BLAKE2b-512";
        case Hash::hmac_sha256: return "HMAC-SHA-256";
    }
    return "?";
}

void hash_finish(benchmark::State &state, size_t n, bool ok) { finish(state, n, ok, "digest failed"); }

// HMAC and the plain digests use different front-end objects, so there are two paths. Fetching,
// context creation and the first keying are untimed; an iteration is init, update and final on the
// same context.
void hash_dravik(benchmark::State &state, Hash h, size_t n) {
    Shipped &s = shipped();
    if (!s.ok) return state.SkipWithError("library not opened");
    DravikIFace *i = s.i;
    std::vector<unsigned char> msg(n, 0x5a);
    unsigned char out[64];
    bool ok = true;
    if (h == Hash::hmac_sha256) {
        EVP_MAC *mac = i->EVP_MAC_fetch(i, nullptr, "HMAC", nullptr);
        EVP_MAC_CTX *ctx = mac ? i->EVP_MAC_CTX_new(i, mac) : nullptr;
        char digest[] = "SHA2-256";
        const VNR_PARAM p[] = {i->VNR_PARAM_make_utf8_string(i, "digest", digest, 0), i->VNR_PARAM_make_end(i)};
        // This init sets the digest and the key. The one in the loop passes neither, so a new
        // message restarts under the key held by the context and the key is not supplied again.
        ok = ctx && i->EVP_MAC_init(i, ctx, kKey, sizeof kKey, p) == 1;
        size_t len = 0;
        if (ok)
            for (auto _ : state) {
                // A new message under the same key.
                ok &= i->EVP_MAC_init(i, ctx, nullptr, 0, nullptr) == 1;
                ok &= i->EVP_MAC_update(i, ctx, msg.data(), n) == 1;
                // Passes the capacity, 64 bytes, and gets the written length in len. The buffer
                // fits the longest output among these rows, a 512-bit digest.
                ok &= i->EVP_MAC_final(i, ctx, out, &len, sizeof out) == 1;
                benchmark::DoNotOptimize(out);
            }
        i->EVP_MAC_CTX_free(i, ctx);
        i->EVP_MAC_free(i, mac);
    } else {
        const char *name = h == Hash::sha256   ? "SHA2-256"
                           : h == Hash::sha512 ? "SHA2-512"
                           : h == Hash::sha3_256 ? "SHA3-256"
                                                 : "BLAKE2B-512";
        EVP_MD *md = i->EVP_MD_fetch(i, nullptr, name, nullptr);
        EVP_MD_CTX *ctx = i->EVP_MD_CTX_new(i);
        ok = md && ctx;
        unsigned int len = 0;
        if (ok)
            for (auto _ : state) {
                // Hands over the digest record fetched before the loop, so the timing covers
                // restarting the context but no lookup by name.
                ok &= i->EVP_DigestInit_ex2(i, ctx, md, nullptr) == 1;
                ok &= i->EVP_DigestUpdate(i, ctx, msg.data(), n) == 1;
                ok &= i->EVP_DigestFinal_ex(i, ctx, out, &len) == 1;
                benchmark::DoNotOptimize(out);
            }
        i->EVP_MD_CTX_free(i, ctx);
        i->EVP_MD_free(i, md);
    }
    dravik_finish(state, i, n, ok);
}

void hash_nettle(benchmark::State &state, Hash h, size_t n) {
    // Contexts are initialised once and rely on the digest call to make them ready for the next
    // message. These functions return nothing, so there is no status to collect and success is
    // reported unconditionally at the end.
    std::vector<unsigned char> msg(n, 0x5a);
    unsigned char out[64];
    switch (h) {
        case Hash::sha256: {
            sha256_ctx c;
            sha256_init(&c);
            for (auto _ : state) {
                sha256_update(&c, n, msg.data());
                sha256_digest(&c, 32, out);  // also restarts
                benchmark::DoNotOptimize(out);
            }
            break;
        }
        case Hash::sha512: {
            sha512_ctx c;
            sha512_init(&c);
            for (auto _ : state) {
                sha512_update(&c, n, msg.data());
                sha512_digest(&c, 64, out);
                benchmark::DoNotOptimize(out);
            }
            break;
        }
        case Hash::sha3_256: {
            sha3_256_ctx c;
            sha3_256_init(&c);
            for (auto _ : state) {
                sha3_256_update(&c, n, msg.data());
                sha3_256_digest(&c, 32, out);
                benchmark::DoNotOptimize(out);
            }
            break;
        }
        case Hash::hmac_sha256: {
            hmac_sha256_ctx c;
            // Nettle takes the length before the key. The padded key is absorbed once here,
            // outside the timed loop.
            hmac_sha256_set_key(&c, sizeof kKey, kKey);
            for (auto _ : state) {
                hmac_sha256_update(&c, n, msg.data());
                hmac_sha256_digest(&c, 32, out);  // restarts under the key
                benchmark::DoNotOptimize(out);
            }
            break;
        }
        default: return state.SkipWithError("nettle has no such digest");
    }
    hash_finish(state, n, true);
}

void hash_gcrypt(benchmark::State &state, Hash h, size_t n) {
    std::vector<unsigned char> msg(n, 0x5a);
    unsigned char out[64];
    if (h == Hash::hmac_sha256) {
        gcry_mac_hd_t m;
        if (gcry_mac_open(&m, GCRY_MAC_HMAC_SHA256, 0, nullptr) || gcry_mac_setkey(m, kKey, sizeof kKey))
            return state.SkipWithError("libgcrypt refused the MAC");
        for (auto _ : state) {
            // Reset drops the previous message and keeps the key, so the key setup stays outside
            // the timing.
            gcry_mac_reset(m);
            gcry_mac_write(m, msg.data(), n);
            // The length is both input and output: capacity on the way in, bytes written on the
            // way out. It is therefore set again for each message.
            size_t len = 32;
            gcry_mac_read(m, out, &len);
            benchmark::DoNotOptimize(out);
        }
        gcry_mac_close(m);
    } else {
        const int algo = h == Hash::sha256   ? GCRY_MD_SHA256
                         : h == Hash::sha512 ? GCRY_MD_SHA512
                         : h == Hash::sha3_256 ? GCRY_MD_SHA3_256
                                               : GCRY_MD_BLAKE2B_512;
        // Its one-shot: the fastest way it offers for a whole message.
        for (auto _ : state) {
            gcry_md_hash_buffer(algo, out, msg.data(), n);
            benchmark::DoNotOptimize(out);
        }
    }
    hash_finish(state, n, true);
}

void hash_sodium(benchmark::State &state, Hash h, size_t n) {
    std::vector<unsigned char> msg(n, 0x5a);
    unsigned char out[64];
    switch (h) {
        case Hash::sha256:
            for (auto _ : state) {
                crypto_hash_sha256(out, msg.data(), n);
                benchmark::DoNotOptimize(out);
            }
            break;
        case Hash::sha512:
            for (auto _ : state) {
                crypto_hash_sha512(out, msg.data(), n);
                benchmark::DoNotOptimize(out);
            }
            break;
        case Hash::blake2b:
            for (auto _ : state) {
                // libsodium's generic hash is BLAKE2b, and an output length of 64 makes it
                // BLAKE2b-512. The null key with length 0 selects the unkeyed digest, which is
                // what the other libraries compute for this row.
                crypto_generichash(out, 64, msg.data(), n, nullptr, 0);
                benchmark::DoNotOptimize(out);
            }
            break;
        case Hash::hmac_sha256: {
            crypto_auth_hmacsha256_state st0;
            crypto_auth_hmacsha256_init(&st0, kKey, sizeof kKey);
            for (auto _ : state) {
                crypto_auth_hmacsha256_state st = st0;  // the keyed state, reused
                crypto_auth_hmacsha256_update(&st, msg.data(), n);
                crypto_auth_hmacsha256_final(&st, out);
                benchmark::DoNotOptimize(out);
            }
            break;
        }
        default: return state.SkipWithError("libsodium has no such digest");
    }
    hash_finish(state, n, true);
}

void hash_botan(benchmark::State &state, Hash h, size_t n) {
    std::vector<unsigned char> msg(n, 0x5a);
    unsigned char out[64];
    if (h == Hash::hmac_sha256) {
        auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
        mac->set_key(kKey, sizeof kKey);
        for (auto _ : state) {
            // Botan's final also resets the object and keeps the key, so the next iteration starts
            // a new message without another call.
            mac->update(msg.data(), n);
            mac->final(out);
            benchmark::DoNotOptimize(out);
        }
    } else {
        const char *spec = h == Hash::sha256   ? "SHA-256"
                           : h == Hash::sha512 ? "SHA-512"
                           : h == Hash::sha3_256 ? "SHA-3(256)"
                                                 : "BLAKE2b(512)";
        auto hf = Botan::HashFunction::create(spec);
        if (!hf) return state.SkipWithError("Botan has no such digest");
        for (auto _ : state) {
            hf->update(msg.data(), n);
            hf->final(out);
            benchmark::DoNotOptimize(out);
        }
    }
    hash_finish(state, n, true);
}

#ifdef VNR_HAVE_MBEDTLS
void hash_mbedtls(benchmark::State &state, Hash h, size_t n) {
    std::vector<unsigned char> msg(n, 0x5a);
    unsigned char out[64];
    switch (h) {
        case Hash::sha256:
            for (auto _ : state) {
                // The last argument picks the variant: 0 is SHA-256, 1 would be SHA-224. In the
                // SHA-512 call below, 0 likewise means SHA-512 and not SHA-384.
                mbedtls_sha256_ret(msg.data(), n, out, 0);
                benchmark::DoNotOptimize(out);
            }
            break;
        case Hash::sha512:
            for (auto _ : state) {
                mbedtls_sha512_ret(msg.data(), n, out, 0);
                benchmark::DoNotOptimize(out);
            }
            break;
        case Hash::hmac_sha256: {
            mbedtls_md_context_t c;
            mbedtls_md_init(&c);
            // The last argument 1 asks for the extra HMAC state; without it the keyed calls below
            // could not work. The reset in the loop then restarts under the key given once to the
            // starts call.
            mbedtls_md_setup(&c, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1);
            mbedtls_md_hmac_starts(&c, kKey, sizeof kKey);
            for (auto _ : state) {
                mbedtls_md_hmac_reset(&c);
                mbedtls_md_hmac_update(&c, msg.data(), n);
                mbedtls_md_hmac_finish(&c, out);
                benchmark::DoNotOptimize(out);
            }
            mbedtls_md_free(&c);
            break;
        }
        default: return state.SkipWithError("mbedTLS has no such digest");
    }
    hash_finish(state, n, true);
}
#endif

// ---- HKDF-SHA-256 and PBKDF2-HMAC-SHA-256, 32 bytes -------------------------------

// The derivation rows: HKDF and PBKDF2 set once; HKDF, and the TLS 1.3
// Expand-Label and derived-salt extract, with their parameters on each
// derive.
enum class Kdf { hkdf, pbkdf2, hkdf_each, tls13_expand, tls13_extract };

// The names carry the text "(ops)", which main also passes to the table's print call beside a
// title giving KDFs in derivations per second. A new derivation row should carry it too.
const char *kdf_row(Kdf k) {
    switch (k) {
        case Kdf::hkdf: return "HKDF-SHA-256 32 B (ops)";
        case Kdf::pbkdf2: return "PBKDF2-SHA-256 x1000 (ops)";
        case Kdf::hkdf_each: return "HKDF-SHA-256 32 B, params each derive (ops)";
        case Kdf::tls13_expand: return "TLS13-KDF Expand-Label 32 B, params each derive (ops)";
        case Kdf::tls13_extract: return "TLS13-KDF derived-salt extract, params each derive (ops)";
    }
    return "?";
}

// The TLS 1.3 inputs: a 32-byte secret, a transcript hash, and the labels
// of a handshake traffic secret and of the derived salt.
const unsigned char kTls13Hash[32] = {0x86, 0x0c, 0x06, 0xed, 0xc0, 0x78, 0x58, 0xee, 0x8e, 0x78, 0xf0,
                                      0xe7, 0x42, 0x8c, 0x58, 0xed, 0xd6, 0xb4, 0x3f, 0x2c, 0xa3, 0xe6,
                                      0xe9, 0x5f, 0x02, 0xed, 0x06, 0x3c, 0xf0, 0xe1, 0xca, 0xd8};
const char kTls13Prefix[] = "tls13 ";
const char kTls13Label[] = "s hs traffic";
const char kTls13Derived[] = "derived";

// HkdfLabel (RFC 8446 section 7.1) of out_len bytes, "tls13 " || label and
// the context; its length.
size_t tls13_label(unsigned char *buf, size_t out_len, const char *label, const unsigned char *ctx, size_t ctx_len) {
    // Writes a two-byte output length, a length byte with prefix and label, and a length byte with
    // the context. For 32 bytes out, "s hs traffic" and a 32-byte hash that is 00 20, 12 (6 + 12 =
    // 18), 18 characters, 20 and the hash: 54 bytes. Prefix plus label, and the context, must each
    // stay within 255 bytes, and buf must hold their sum plus 4.
    const size_t pl = sizeof kTls13Prefix - 1, ll = std::strlen(label);
    size_t n = 0;
    buf[n++] = static_cast<unsigned char>(out_len >> 8);
    buf[n++] = static_cast<unsigned char>(out_len);
    buf[n++] = static_cast<unsigned char>(pl + ll);
    std::memcpy(buf + n, kTls13Prefix, pl);
    std::memcpy(buf + n + pl, label, ll);
    n += pl + ll;
    buf[n++] = static_cast<unsigned char>(ctx_len);
    // Skips the copy for an empty context, so ctx may be null when ctx_len is 0.
    if (ctx_len) std::memcpy(buf + n, ctx, ctx_len);
    return n + ctx_len;
}

// Counts derivations instead of bytes: each iteration is one derive, so the rate does not depend
// on the output length.
void kdf_finish(benchmark::State &state, bool ok) {
    if (!ok) state.SkipWithError("derivation failed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Builds one parameter list for the chosen row and uses it in one of two ways: set once before the
// loop, or also handed to each derive. The hkdf and hkdf_each rows share the same list, so they
// differ just in how the parameters are delivered.
void kdf_dravik(benchmark::State &state, Kdf k) {
    Shipped &s = shipped();
    if (!s.ok) return state.SkipWithError("library not opened");
    DravikIFace *i = s.i;
    const bool tls13 = k == Kdf::tls13_expand || k == Kdf::tls13_extract;
    EVP_KDF *kdf = i->EVP_KDF_fetch(i, nullptr, tls13 ? "TLS13-KDF" : k == Kdf::pbkdf2 ? "PBKDF2" : "HKDF", nullptr);
    EVP_KDF_CTX *ctx = kdf ? i->EVP_KDF_CTX_new(i, kdf) : nullptr;
    char digest[] = "SHA2-256", expand[] = "EXPAND_ONLY", extract[] = "EXTRACT_ONLY";
    uint64_t iter = kPbkdf2Iter;
    // Wraps a constant as an octet-string parameter. The cast is needed because the maker takes a
    // writable pointer, though these values are inputs.
    auto oct = [&](const char *name, const void *v, size_t n) {
        return i->VNR_PARAM_make_octet_string(i, name, const_cast<void *>(v), n);
    };
    // The longest list is Expand-Label's: the digest, five more and the end marker make 7, so 8
    // entries suffice. A case that adds two parameters would need a larger array.
    VNR_PARAM p[8];
    size_t np = 0;
    p[np++] = i->VNR_PARAM_make_utf8_string(i, "digest", digest, 0);
    switch (k) {
        case Kdf::hkdf:
        case Kdf::hkdf_each:
            p[np++] = oct("key", kKey, sizeof kKey);
            p[np++] = oct("salt", kSalt, sizeof kSalt);
            p[np++] = oct("info", kInfo, sizeof kInfo);
            break;
        case Kdf::pbkdf2:
            p[np++] = oct("pass", kPass, sizeof kPass - 1);
            p[np++] = oct("salt", kSalt, sizeof kSalt);
            p[np++] = i->VNR_PARAM_make_uint64(i, "iter", &iter);
            break;
        // The key is the secret to expand and "data" is the transcript hash that goes into the
        // label as its context. kdf_nettle builds the same label by hand from the same constants.
        case Kdf::tls13_expand:
            p[np++] = i->VNR_PARAM_make_utf8_string(i, "mode", expand, 0);
            p[np++] = oct("key", kKey, 32);
            p[np++] = oct("prefix", kTls13Prefix, sizeof kTls13Prefix - 1);
            p[np++] = oct("label", kTls13Label, sizeof kTls13Label - 1);
            p[np++] = oct("data", kTls13Hash, sizeof kTls13Hash);
            break;
        // The "salt" here is the previous secret, not the final HKDF salt: the derivation first
        // expands it with the "derived" label and extracts with that result. kdf_nettle spells out
        // both steps for the same inputs.
        case Kdf::tls13_extract:
            p[np++] = i->VNR_PARAM_make_utf8_string(i, "mode", extract, 0);
            p[np++] = oct("key", kTls13Hash, sizeof kTls13Hash);
            p[np++] = oct("salt", kKey, 32);
            p[np++] = oct("prefix", kTls13Prefix, sizeof kTls13Prefix - 1);
            p[np++] = oct("label", kTls13Derived, sizeof kTls13Derived - 1);
            break;
    }
    p[np] = i->VNR_PARAM_make_end(i);
    // The rows set once take their parameters before the loop; the others
    // hand them to every derive.
    const bool each = k != Kdf::hkdf && k != Kdf::pbkdf2;
    // Done for each kind of row. For those that pass parameters with every derive it serves as an
    // untimed check that the list is accepted; for the others it is the only time they are set.
    bool ok = ctx && i->EVP_KDF_CTX_set_params(i, ctx, p) == 1;
    unsigned char out[32];
    if (ok)
        for (auto _ : state) {
            ok &= i->EVP_KDF_derive(i, ctx, out, sizeof out, each ? p : nullptr) == 1;
            benchmark::DoNotOptimize(out);
        }
    i->EVP_KDF_CTX_free(i, ctx);
    i->EVP_KDF_free(i, kdf);
    // kdf_finish reports a fixed text, so queued errors are dropped here to keep them out of the
    // next run's message.
    i->ERR_clear_queue(i);
    kdf_finish(state, ok);
}

// nettle's HKDF-Expand of out over SHA-256 with PRK and info (the MAC keyed
// by the PRK), and its extract.
void nettle_expand(hmac_sha256_ctx &c, const unsigned char *prk, const unsigned char *info, size_t info_len,
                   unsigned char *out, size_t n) {
    // The key length is 32 because a SHA-256 PRK has that size. nettle's HKDF takes generic
    // function pointers, hence the casts. For n = 32 the expansion needs a single HMAC block.
    hmac_sha256_set_key(&c, 32, prk);
    hkdf_expand(&c, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest), 32, info_len, info, n, out);
}
void nettle_extract(hmac_sha256_ctx &c, const unsigned char *salt, size_t salt_len, const unsigned char *ikm,
                    size_t ikm_len, unsigned char *prk) {
    // Extract is HMAC keyed by the salt over the input key material. It rekeys c, so the same
    // context can go on to the expand step, which rekeys it again with the PRK.
    hmac_sha256_set_key(&c, salt_len, salt);
    hkdf_extract(&c, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                 reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest), 32, ikm_len, ikm, prk);
}

void kdf_nettle(benchmark::State &state, Kdf k) {
    // label is large enough for any HkdfLabel: 2 + 1 + 255 + 1 + 255 = 514 bytes. The switch
    // stands inside the timed loop, so keying the MAC and building the label count towards each
    // derivation, as they do in a program that derives from fresh parameters.
    unsigned char prk[32], out[32], label[520];
    for (auto _ : state) {
        hmac_sha256_ctx c;
        switch (k) {
            case Kdf::hkdf:
            case Kdf::hkdf_each:
                nettle_extract(c, kSalt, sizeof kSalt, kKey, sizeof kKey, prk);
                nettle_expand(c, prk, kInfo, sizeof kInfo, out, sizeof out);
                break;
            case Kdf::pbkdf2:
                // The length excludes the terminating zero of kPass, as on the other sides, so the
                // libraries derive from the same password.
                pbkdf2_hmac_sha256(sizeof kPass - 1, reinterpret_cast<const uint8_t *>(kPass), kPbkdf2Iter,
                                   sizeof kSalt, kSalt, sizeof out, out);
                break;
            case Kdf::tls13_expand: {
                const size_t n = tls13_label(label, sizeof out, kTls13Label, kTls13Hash, sizeof kTls13Hash);
                nettle_expand(c, kKey, label, n, out, sizeof out);
                break;
            }
            case Kdf::tls13_extract: {
                // The salt is Expand-Label(secret, "derived", Hash("")).
                sha256_ctx h;
                unsigned char empty[32];
                sha256_init(&h);
                sha256_digest(&h, sizeof empty, empty);
                const size_t n = tls13_label(label, 32, kTls13Derived, empty, sizeof empty);
                // The expanded salt goes into prk and then keys the extract below, whose 32-byte
                // result is the output. The secret kKey and the input kTls13Hash have the same
                // roles as "salt" and "key" in kdf_dravik.
                nettle_expand(c, kKey, label, n, prk, sizeof prk);
                nettle_extract(c, prk, sizeof prk, kTls13Hash, sizeof kTls13Hash, out);
                break;
            }
        }
        benchmark::DoNotOptimize(out);
    }
    kdf_finish(state, true);
}

// The row argument has no name because this body runs PBKDF2 whatever it is given. register_all
// therefore must not register it for another Kdf.
void kdf_gcrypt(benchmark::State &state, Kdf) {
    unsigned char out[32];
    bool ok = true;
    for (auto _ : state) {
        ok &= gcry_kdf_derive(kPass, sizeof kPass - 1, GCRY_KDF_PBKDF2, GCRY_MD_SHA256, kSalt, sizeof kSalt,
                              kPbkdf2Iter, sizeof out, out) == 0;
        benchmark::DoNotOptimize(out);
    }
    kdf_finish(state, ok);
}

void kdf_botan(benchmark::State &state, Kdf k) {
    unsigned char out[32];
    // The HKDF rows with and without per-derive parameters are the same work here, since the call
    // takes the key, salt and info each time. Whatever is not HKDF falls to the PBKDF2 branch, so
    // the registration has to keep the TLS 1.3 rows away.
    if (k == Kdf::hkdf || k == Kdf::hkdf_each) {
        auto kdf = Botan::KDF::create_or_throw("HKDF(SHA-256)");
        for (auto _ : state) {
            kdf->kdf(out, sizeof out, kKey, sizeof kKey, kSalt, sizeof kSalt, kInfo, sizeof kInfo);
            benchmark::DoNotOptimize(out);
        }
    } else {
        auto fam = Botan::PasswordHashFamily::create_or_throw("PBKDF2(SHA-256)");
        // Fixes the iteration count once, outside the timing; the password and salt are given to
        // each derivation.
        auto pwd = fam->from_params(kPbkdf2Iter);
        for (auto _ : state) {
            pwd->derive_key(out, sizeof out, kPass, sizeof kPass - 1, kSalt, sizeof kSalt);
            benchmark::DoNotOptimize(out);
        }
    }
    kdf_finish(state, true);
}

#ifdef VNR_HAVE_MBEDTLS
void kdf_mbedtls(benchmark::State &state, Kdf k) {
    unsigned char out[32];
    bool ok = true;
    const mbedtls_md_info_t *md = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    if (k == Kdf::hkdf || k == Kdf::hkdf_each) {
        for (auto _ : state) {
            // Extract and expand in one call. The argument order is salt, key, info, each with its
            // length, unlike the order Botan takes above.
            ok &= mbedtls_hkdf(md, kSalt, sizeof kSalt, kKey, sizeof kKey, kInfo, sizeof kInfo, out, sizeof out) == 0;
            benchmark::DoNotOptimize(out);
        }
    } else {
        mbedtls_md_context_t c;
        mbedtls_md_init(&c);
        // The 1 requests HMAC state, which PBKDF2 needs as its pseudorandom function. The context
        // is set up once and reused by each derivation.
        mbedtls_md_setup(&c, md, 1);
        for (auto _ : state) {
            ok &= mbedtls_pkcs5_pbkdf2_hmac(&c, reinterpret_cast<const unsigned char *>(kPass), sizeof kPass - 1, kSalt,
                                            sizeof kSalt, kPbkdf2Iter, sizeof out, out) == 0;
            benchmark::DoNotOptimize(out);
        }
        mbedtls_md_free(&c);
    }
    kdf_finish(state, ok);
}
#endif

// ---- registration ----------------------------------------------------------------

const char *const kImpls[] = {"dravik", "nettle", "libgcrypt", "libsodium", "botan", "mbedtls"};
// The position in kImpls is the implementation's number. cfns, hfns and kfns are indexed by it,
// and cipher_has, hash_has and register_all compare it with literal values, so a reordering must
// change them together. Dravik must stay at 0, where main looks for our own rates.
constexpr int kNumImpls = 6;

// Which peers have a row (the rest are not registered, so the table shows "-").
bool cipher_has(int impl, Alg a) {
    // Numbers without a case, 0 for ours and 2 for libgcrypt, have each cipher. Whether the
    // processor supports libsodium's AES-GCM is a separate question, asked in register_all.
    switch (impl) {
        case 1: return a != Alg::ocb && a != Alg::gcmsiv;                   // nettle 3.8
        case 3: return a == Alg::chachapoly || a == Alg::gcm256;            // libsodium
        case 4: return a != Alg::gcmsiv;                                    // Botan 2
        case 5: return a != Alg::ocb && a != Alg::gcmsiv;                   // mbedTLS 2
        default: return true;
    }
}
bool hash_has(int impl, Hash h) {
    switch (impl) {
        // Ours, libgcrypt and Botan have each digest and fall to the default. Each exclusion
        // matches a default case in that library's hash function, which would skip the run.
        case 1: return h != Hash::blake2b;
        case 3: return h != Hash::sha3_256;
        case 5: return h != Hash::sha3_256 && h != Hash::blake2b;
        default: return true;
    }
}

// Whole multiples of 16, which CBC without padding depends on. 16384 has to stay in the list,
// because the GCM share printed by main looks up rows of that size.
constexpr size_t kSizes[] = {16, 64, 1024, 16384};

// Registers every run and returns the table's rows in order.
std::vector<std::string> register_all() {
    // Collects row names in table order while registering one benchmark per row and
    // implementation. The benchmark's name is the row plus "/" and the implementation, for example
    // "AES-128-GCM/seal/16384/nettle".
    std::vector<std::string> rows;
    using CipherFn = void (*)(benchmark::State &, Alg, bool, size_t);
    using HashFn = void (*)(benchmark::State &, Hash, size_t);
    using KdfFn = void (*)(benchmark::State &, Kdf);
#ifdef VNR_HAVE_MBEDTLS
    // A null entry means the implementation has nothing for that group, and the loops below test
    // for it. The mbedTLS place stays filled with null when the library is not built in, so the
    // numbering holds.
    const CipherFn cfns[] = {run_dravik, run_nettle, run_gcrypt, run_sodium, run_botan, run_mbedtls};
    const HashFn hfns[] = {hash_dravik, hash_nettle, hash_gcrypt, hash_sodium, hash_botan, hash_mbedtls};
    const KdfFn kfns[] = {kdf_dravik, kdf_nettle, kdf_gcrypt, nullptr, kdf_botan, kdf_mbedtls};
#else
    const CipherFn cfns[] = {run_dravik, run_nettle, run_gcrypt, run_sodium, run_botan, nullptr};
    const HashFn hfns[] = {hash_dravik, hash_nettle, hash_gcrypt, hash_sodium, hash_botan, nullptr};
    const KdfFn kfns[] = {kdf_dravik, kdf_nettle, kdf_gcrypt, nullptr, kdf_botan, nullptr};
#endif
    // Valid only after sodium_init, which detects the processor's features, so main must call that
    // before registering.
    const bool sodium_gcm = crypto_aead_aes256gcm_is_available() != 0;
    for (Alg a : {Alg::gcm128, Alg::gcm256, Alg::chachapoly, Alg::ctr, Alg::ctr256, Alg::cbc, Alg::xts, Alg::ocb,
                  Alg::ccm, Alg::gcmsiv}) {
        const AlgInfo ai = info(a);
        const char *ops[2] = {ai.aead ? "seal" : "encrypt", ai.aead ? "open" : "decrypt"};
        // The AEADs, CBC and XTS get two directions. CTR gets one, since its decryption is the
        // same operation.
        for (int op = 0; op < (ai.aead || a == Alg::cbc || a == Alg::xts ? 2 : 1); ++op)
            for (size_t n : kSizes) {
                // AES-256-CTR only where the GCM share below reads it (CI's
                // benchmark time).
                if (a == Alg::ctr256 && n != 16384) continue;
                const std::string row = std::string(ai.row) + "/" + ops[op] + "/" + std::to_string(n);
                rows.push_back(row);
                for (int k = 0; k < kNumImpls; ++k) {
                    if (!cfns[k] || !cipher_has(k, a) || (k == 3 && a == Alg::gcm256 && !sodium_gcm)) continue;
                    // op == 0 becomes the seal argument. The arguments are bound by value at
                    // registration, so the loop variables may change or end before the benchmark
                    // runs.
                    benchmark::RegisterBenchmark((row + "/" + kImpls[k]).c_str(), cfns[k], a, op == 0, n);
                }
            }
    }
    for (Hash h : {Hash::sha256, Hash::sha512, Hash::sha3_256, Hash::blake2b, Hash::hmac_sha256})
        for (size_t n : kSizes) {
            const std::string row = std::string(hash_row(h)) + "/" + std::to_string(n);
            rows.push_back(row);
            for (int k = 0; k < kNumImpls; ++k) {
                if (!hfns[k] || !hash_has(k, h)) continue;
                benchmark::RegisterBenchmark((row + "/" + kImpls[k]).c_str(), hfns[k], h, n);
            }
        }
    for (Kdf d : {Kdf::hkdf, Kdf::pbkdf2, Kdf::hkdf_each, Kdf::tls13_expand, Kdf::tls13_extract}) {
        const std::string row = kdf_row(d);
        const bool tls13 = d == Kdf::tls13_expand || d == Kdf::tls13_extract;
        rows.push_back(row);
        // For PBKDF2 everyone with a function is registered; for the HKDF rows libgcrypt drops
        // out; for the two TLS 1.3 rows just Dravik and nettle remain.
        for (int k = 0; k < kNumImpls; ++k) {
            // libgcrypt 1.10 has only PBKDF2; of the others only nettle's
            // HKDF has the TLS 1.3 steps written over it here.
            if (!kfns[k] || (d != Kdf::pbkdf2 && k == 2) || (tls13 && k != 0 && k != 1)) continue;
            benchmark::RegisterBenchmark((row + "/" + kImpls[k]).c_str(), kfns[k], d);
        }
    }
    return rows;
}

}  // namespace

// Order matters here: libgcrypt's features are switched off before it initialises, both crypto
// libraries are ready before any registration asks about them, and our library is opened before
// the runs and closed after the last one.
int main(int argc, char **argv) {
    // The capability mask the library is told (the same variable it reads):
    // with the AVX-512 bits off, libgcrypt's AVX-512 paths go off too, and
    // with VAES or VPCLMULQDQ off, its paths of those two.
    const char *off = std::getenv("VELNOR_CAPS_OFF");
    // Base 0 lets the variable be written as hexadecimal with 0x, as octal with a leading 0 or as
    // decimal. An unset variable gives 0, which switches nothing off.
    const unsigned long long mask = off ? std::strtoull(off, nullptr, 0) : 0;
    // Any one of the three bits is enough to disable libgcrypt's paths, while the note printed
    // below needs all three. With 0x1000 the paths go off but "(no AVX-512)" is not printed.
    // libgcrypt accepts this control only before its initialisation, so it precedes
    // gcry_check_version.
    if (mask & 0x7000) gcry_control(GCRYCTL_DISABLE_HWF, "intel-avx512", nullptr);
    if (mask & 0x18000) gcry_control(GCRYCTL_DISABLE_HWF, "intel-vaes-vpclmul", nullptr);
    // This call initialises libgcrypt, and the control after it declares the set-up finished. Both
    // must come before the first cipher is opened.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    // A negative result means libsodium is unusable; a result of 1 just says it was already
    // initialised, so it is accepted.
    if (sodium_init() < 0) return 1;
    std::printf("capabilities switched off (VELNOR_CAPS_OFF): 0x%llx%s%s\n", mask,
                (mask & 0x7000) == 0x7000 ? " (no AVX-512)" : "", (mask & 0x18000) == 0x18000 ? " (no VAES)" : "");

    Shipped &s = shipped();
    // The directory compiled into the benchmark is the fallback, used when the environment names
    // none. It has to be set before the open below.
    if (!std::getenv("DRAVIK_LIBS")) sim_set_libs_dir(VNR_BENCH_LIBS_DIR);
    // The task is registered only if the open succeeded, and ok needs both. The interface pointer
    // is taken afterwards because the open is what provides it.
    s.ok = s.lib.open() && s.lib.register_task() == 0;
    s.i = s.lib.iface;
    // Not fatal: the peers are still measured, and each of our runs is skipped with its own
    // message because it finds ok false.
    if (!s.ok) std::fprintf(stderr, "evp_rows_bench: the library file did not open\n");

    std::vector<std::string> rows = register_all();
    benchmark::Initialize(&argc, argv);
    // The two pointers delimit kImpls, so the table's columns come in the same order as the
    // implementation numbers.
    vnrbench::ThroughputTable reporter({kImpls, kImpls + kNumImpls});
    reporter.set_row_order(std::move(rows));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("Throughput (MB/s; KDFs in thousands of derivations per second), ratio of Dravik to each peer "
                   "and to the best peer",
                   "(ops)", true);
    // GCM at 16 KiB beside the counter mode it is built on, ours on both
    // sides: what GHASH costs on top of the keystream.
    std::printf("\nOurs: AES-GCM at 16 KiB as a share of AES-CTR's throughput at the same key size\n");
    for (const char *bits : {"128", "256"})
        for (const char *op : {"seal", "open"}) {
            // The strings must be built exactly as register_all builds its row names, or the
            // lookup finds no rate.
            const std::string gcm = std::string("AES-") + bits + "-GCM/" + op + "/16384";
            const double g = reporter.rate(gcm, kImpls[0]);
            // Seal and open are both set against CTR encryption, the one direction registered for
            // CTR. This is also why AES-256-CTR is registered at 16 KiB.
            const double c = reporter.rate(std::string("AES-") + bits + "-CTR/encrypt/16384", kImpls[0]);
            // Needs both rates to be positive, which also rules out a division by zero. With GCM
            // at 6,000 MB/s and CTR at 8,000 the line shows 0.75, so GHASH and the tag cost a
            // quarter of the throughput.
            if (g > 0 && c > 0) std::printf("%-30s %10.2f\n", (gcm + " / CTR").c_str(), g / c);
        }
    std::fflush(stdout);
    benchmark::Shutdown();
    // ok also records that the task was registered, so a failed registration is not undone here.
    // The close below runs in either case.
    if (s.ok) s.lib.unregister_task();
    s.lib.close();
    return 0;
}
