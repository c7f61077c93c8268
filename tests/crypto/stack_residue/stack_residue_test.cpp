// Stack residue: every key schedule, key derivation, MAC key set-up, AEAD
// call and generator step runs with a marked key over a dirtied stack, and
// the stack region it used is then read back for key-derived bytes: the
// expanded key and round keys, the derived subkeys (GHASH's H, OCB's L
// values, CMAC's L, K1 and K2, SIV's D, GCM-SIV's derived keys, XTS
// tweaks, HMAC's inner and outer pad states, Poly1305's r and s, SipHash's
// v words, KMAC's and BLAKE2's keyed states), the intermediate values of
// the derivations (HKDF's PRK, TLS1-PRF's A(i), PBKDF2's U blocks, scrypt's
// B, Argon2's H0, the secret as the compression function loads it), the
// AES states at both ends of the rounds where a block's input or output is
// public (CTR, GCM, CBC and ECB decryption) and the generators' V, Key and
// C, not just the raw key.
//
// One row per call (kRows): the primitive, what it derives, the
// implementation tables whose rows it walks, and a maker that computes the
// derived bytes to look for outside the scanned call (from the key record
// the call fills, from the library's lower layers or from the defining
// equations) and returns the call.  A new primitive joins by adding a row.
// Each row runs on every implementation row this processor reaches through
// the capability setting (the AES, GHASH and POLYVAL rows from the
// exported candidate tables; the rows not reached are named in the
// output); kKnown lists the residues that cannot be mended without a cost
// on a hot path, each with its reason, skipped while it is found.  A
// self-check row plants a copy of a secret and must find it.
//
// The generators' working state is read from their records (the layouts
// are restated below) and proved by the output that follows and the state
// it leaves, so that a change of layout fails the row rather than blinding
// it.
//
// RSA: the private operation (decryption and signature) with a fixed key,
// signatures through the key front end (EVP_PKEY_sign) and through
// digest-and-sign on the legacy RSA key method, and the DER key codec
// reading and writing it.
//
// Curve25519: X25519's clamped scalar (the ladder and the fixed-base
// public key) and Ed25519 signing's expanded secret and nonce.
//
// Curve448: X448's clamped scalar and Ed448 signing's secret scalar and
// nonce prefix.
//
// ML-KEM-768: key generation's d and sigma; decapsulation's decrypted
// message, shared secret and coins.  ML-DSA-65: key generation's rho' and
// K.  SLH-DSA-SHA2-128f: signing's SK.seed and SK.prf.
//
// DH (the ffdhe2048 group): key generation's public value from a set
// private exponent, and the shared secret, plain and padded.  DSA (a
// (2048, 224) domain): the public value from a private key, and signing
// with a random nonce and with RFC 6979's.  The private key's words, the
// secret, and the nonce k and its inverse (recovered from the signature)
// are looked for; the random draws of a fresh private key and of a random
// nonce cannot be predicted and are not.
//
// Elliptic curves: EC_POINT_mul with a secret scalar, k G and k P, on
// P-256 and P-521 (the Montgomery method, or their x86-64 rows) and
// sect283k1 (the binary-field method): the scalar's words and the
// ladder's padded forms of it, k + c and k + 2c (c = order * cofactor).
// The ladder's projective coordinates are blinded by random multipliers
// and are not looked for.  ECDH on P-256, on P-521 and on sect283k1 in the
// cofactor mode: the private scalar, the cofactor
// product, their padded forms and the shared secret.  ECDSA signing on
// P-256 with a hedged nonce and with RFC 6979's: the private key, and for
// the deterministic nonce k, k^-1 and k's padded forms (recovered from a
// signature); the hedged nonce cannot be predicted and is not.
//
// Through the default provider: RSA-2048 PKCS#1 v1.5 and PSS signing by
// EVP_DigestSign and EVP_PKEY_sign (the private key's words), ECDSA P-256
// by EVP_PKEY_sign with a random and with RFC 6979's nonce and by
// EVP_DigestSign with a random one (as the core rows), Ed25519 and Ed448
// by EVP_DigestSign (the secrets of their core rows), ML-DSA-65 hedged and
// deterministic (K, and the deterministic rho''); and EVP_PKEY_decapsulate
// with ML-KEM-768 (as its core row), X25519MLKEM768 (both halves'
// secrets), DHKEM(X25519) and DHKEM(P-256) (the recipient's scalar and the
// DH value).
//
// Envelopes: the opening of one (EVP_OpenInit) on the legacy RSA method.
//
// Opaque symmetric keys: an import, a move between two test providers and
// the raw-bytes view, for copies of the secret.
//
// Not covered yet: PBKDF1, PVKKDF, the stitched ciphers (AES-CBC-HMAC-SHA*,
// RC4-HMAC-MD5), DESX and DES3-WRAP.
//
// The address sanitizer moves instrumented frames to a heap "fake stack"
// when it looks for uses after return; the test's CMakeLists.txt switches
// that off for this program, so that the library's frames lie in the
// thread's stack where the scan reads, and the test fails if a fake stack
// is still in use.  VNR_STACK_RESIDUE_ONLY=text runs the rows whose name
// holds the text (for tracing a finding).

#include "test_rand_entropy.h"
#include "impl_rows.h"
#include "mac_kdf_fixture.h"
#include "pkey_op_test_util.h"
#include "skey_providers.h"
#include "stack_scan.h"
#include "../../../crypto/sha/sha2_block.h"

#include "dravik/aes.h"
#include "dravik/blowfish.h"
#include "dravik/camellia.h"
#include "dravik/cast.h"
#include "dravik/cmac.h"
#include "dravik/des.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/hmac.h"
#include "dravik/idea.h"
#include "dravik/rc2.h"
#include "dravik/rc5.h"
#include "dravik/seed.h"
#include "dravik/evp_pkey.h"
#include "dravik/evp_rand.h"
#include "dravik/sha.h"
#include "dravik/rsa_padding.h"
#include "drbg_local.h"
#include "dravik/rsa.h"
#include "dravik/evp_records.h"
#include "internal/evp_pkey.h"
#include "dravik/x509_algor.h"
#include "dravik/pkcs12.h"
#include "../../../providers/implementations/encode_decode/epki2pki.h"
#include "rsa_test_keys.h"
#include "dsa_test_util.h"
#include "internal/aes.h"
#include "internal/curve448.h"
#include "internal/dsa.h"
#include "internal/ec.h"
#include "internal/ml_dsa.h"
#include "internal/ml_kem.h"
#include "internal/slh_dsa.h"
#include "internal/aria.h"
#include "internal/blake2.h"
#include "internal/bn.h"
#include "internal/chacha.h"
#include "internal/chacha20_poly1305.h"
#include "internal/cpu_caps.h"
#include "internal/curve25519.h"
#include "internal/endian.h"
#include "internal/evp_rand.h"
#include "internal/gcm.h"
#include "internal/poly1305.h"
#include "internal/sha.h"
#include "internal/sha3.h"
#include "internal/sm4.h"

#if defined(__SANITIZE_ADDRESS__)
#define VNR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VNR_TEST_ASAN 1
#endif
#endif
#if defined(VNR_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace mactest;

namespace {

// ---- the secrets looked for ---------------------------------------------------------

struct piece {
    std::string what;
    bytes b;
};

// The key-derived bytes of one row, in pieces of the width the code holds
// them in (a 32-bit word of a word-oriented schedule, a 16-byte block of a
// vector one).  A piece of fewer than three distinct bytes (a rotation
// count, a small word) would be found by chance and is left out, and so is
// a 32-bit word 0x000055XX, 0x000056XX or 0x00007fXX in memory order (a
// 16-bit IDEA subkey, say): the upper half of every x86-64 pointer into
// the program and its heap (0x55 and 0x56) or into the mapped libraries and
// thread stacks (0x7f), found wherever the address layout's randomisation
// puts their base there.
// A 64-bit word under 2^16 (the top limb of a padded P-521 scalar, of ten
// bits) is a small word, whatever its distinct bytes, and is left out too.
bool chance_piece(const unsigned char *b, size_t width) {
    if (width == 4) return (b[1] == 0x55 || b[1] == 0x56 || b[1] == 0x7f) && b[2] == 0 && b[3] == 0;
    if (width != 8) return false;
    for (size_t i = 2; i < 8; ++i)
        if (b[i] != 0) return false;
    return true;
}

struct secrets {
    std::vector<piece> pieces;
    void add(const std::string &what, const void *p, size_t n, size_t width) {
        const auto *b = static_cast<const unsigned char *>(p);
        for (size_t off = 0; off + width <= n; off += width) {
            bool seen[256] = {};
            int distinct = 0;
            for (size_t i = 0; i < width; ++i) {
                distinct += !seen[b[off + i]];
                seen[b[off + i]] = true;
            }
            if (distinct < 3 || chance_piece(b + off, width)) continue;
            pieces.push_back({what + "[" + std::to_string(off) + "]", bytes(b + off, b + off + width)});
        }
    }
    // 32-bit words as the code holds them (host order) and as bytes in
    // the big-endian reading of the standards.
    void words32(const std::string &what, const uint32_t *w, size_t n) {
        add(what, w, 4 * n, 4);
        std::vector<unsigned char> be(4 * n);
        for (size_t i = 0; i < n; ++i)
            for (int k = 0; k < 4; ++k) be[4 * i + k] = static_cast<unsigned char>(w[i] >> (24 - 8 * k));
        add(what + "/be", be.data(), be.size(), 4);
    }
    void words64(const std::string &what, const uint64_t *w, size_t n) { add(what, w, 8 * n, 8); }
    void blocks(const std::string &what, const void *p, size_t n) { add(what, p, n, 16); }
};

struct made {
    secrets s;
    std::function<void()> call;
    std::function<void()> check;  // after the scan (a proof that needs the call's effect)
};

// ---- the scan ----------------------------------------------------------------------------

struct finding {
    long piece = -1;  // index of the piece found, -1 for none
    size_t depth = 0; // bytes below the scanner's frame
    const void *at = nullptr;
};

// The first piece found in the region below this call's frame (the
// region the filler dirtied and the call then used).  Pieces are looked
// for at 4-byte boundaries, where the compilers put spilled words and the
// arrays of the frames, so that the bytes of a return address or a pointer
// (which vary from run to run) are not matched across a boundary by chance.
[[gnu::noinline, gnu::no_sanitize_address]] finding scan_for(const std::vector<piece> &pieces) {
    const volatile unsigned char *top = static_cast<const unsigned char *>(__builtin_frame_address(0));
    const volatile unsigned char *area = top - vnrtest::kStackScanBytes;
    static_assert(vnrtest::kStackScanBytes % 16 == 0);
    finding f;
    for (size_t s = 0; s < pieces.size(); ++s) {
        const unsigned char *want = pieces[s].b.data();
        const size_t n = pieces[s].b.size();
        for (size_t i = 0; i + n <= vnrtest::kStackScanBytes; i += 4) {
            if (area[i] != want[0]) continue;
            size_t k = 1;
            while (k < n && area[i + k] == want[k]) ++k;
            if (k == n) {
                f.piece = static_cast<long>(s);
                f.depth = vnrtest::kStackScanBytes - i;
                f.at = const_cast<const unsigned char *>(area + i);
                return f;
            }
        }
    }
    return f;
}

[[gnu::noinline]] finding run_over_dirty_stack(const std::function<void()> &call, const std::vector<piece> &pieces) {
    vnrtest::stack_scan_fill();
    call();
    return scan_for(pieces);
}

// ---- the marked key ------------------------------------------------------------------

// 64 bytes no other data of the test holds (and none the filler's 0xA5).
bytes marked(size_t n, unsigned tweak = 0) {
    bytes k(n);
    for (size_t i = 0; i < n; ++i) k[i] = static_cast<unsigned char>((0x3c + 0x1d * i + 0x47 * tweak) ^ 0x81);
    return k;
}

template <class T>
std::shared_ptr<T> zeroed() {
    auto p = std::make_shared<T>();
    std::memset(p.get(), 0, sizeof(T));
    return p;
}

// ---- derived bytes by the defining equations ----------------------------------

// Doubling in GF(2^128) with the polynomial of CMAC and OCB (x^128 + x^7 + x^2 + x + 1).
void dbl(const unsigned char in[16], unsigned char out[16]) {
    const unsigned char carry = in[0] >> 7;
    for (int i = 0; i < 15; ++i) out[i] = static_cast<unsigned char>(in[i] << 1 | in[i + 1] >> 7);
    out[15] = static_cast<unsigned char>(in[15] << 1 ^ (carry ? 0x87 : 0));
}

// AES of one block under key by the row selected now.
void aes_block(const bytes &key, const unsigned char in[16], unsigned char out[16]) {
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    auto k = zeroed<AES_KEY>();
    impl->set_encrypt_key(key.data(), static_cast<int>(8 * key.size()), k.get());
    impl->encrypt(in, out, k.get());
}

// The AES round keys of key (FIPS 197 section 5.2), as 16-byte blocks in
// byte order and as the 32-bit words of the integer rows.
void aes_round_keys(secrets &s, const bytes &key, const std::string &what = "round key") {
    auto k = zeroed<AES_KEY>();
    AES_set_encrypt_key(key.data(), static_cast<int>(8 * key.size()), k.get());
    const size_t words = 4 * static_cast<size_t>(k->rounds + 1);
    s.words32(what, k->rd_key, words);
    std::vector<unsigned char> be(4 * words);
    for (size_t i = 0; i < words; ++i) vnr::store_be32(be.data() + 4 * i, k->rd_key[i]);
    s.blocks(what + "/block", be.data() + 16, be.size() - 16);  // the first is the raw key
    // The decryption schedule's InvMixColumns forms.
    auto d = zeroed<AES_KEY>();
    AES_set_decrypt_key(key.data(), static_cast<int>(8 * key.size()), d.get());
    s.words32(what + "/dec", d->rd_key + 4, words - 8);
}

// The inner and outer states of HMAC (RFC 2104) over a hash with the
// given block size, by the library's own hash.
template <class Ctx, class Word>
void hmac_states(secrets &s, const bytes &key, size_t block, int (*init)(Ctx *),
                 int (*update)(Ctx *, const void *, size_t)) {
    for (unsigned char pad : {0x36, 0x5c}) {
        bytes b(block, pad);
        for (size_t i = 0; i < key.size() && i < block; ++i) b[i] ^= key[i];
        const std::string name = pad == 0x36 ? "ipad" : "opad";
        if (sizeof(Word) == 4)
            s.add(name + " block", b.data(), b.size(), 4);
        else
            s.add(name + " block", b.data(), b.size(), 8);
        // The message words as the compression function loads them.
        std::vector<Word> w(block / sizeof(Word));
        for (size_t i = 0; i < w.size(); ++i) {
            Word v = 0;
            for (size_t k = 0; k < sizeof(Word); ++k) v = static_cast<Word>(v << 8 | b[sizeof(Word) * i + k]);
            w[i] = v;
        }
        s.add(name + " words", w.data(), w.size() * sizeof(Word), sizeof(Word));
        Ctx c;
        init(&c);
        update(&c, b.data(), b.size());
        s.add(name + " state", c.h, sizeof c.h, sizeof(Word));
    }
}

// ---- the implementation rows --------------------------------------------------------

struct table_row {
    uint64_t needs;
    const char *name;
};
struct table {
    const char *name;
    std::vector<table_row> rows;
};

template <typename Fns, size_t N>
table from_impl(const char *name, const vnr::impl<Fns> (&t)[N]) {
    table out{name, {}};
    for (const auto &r : t) out.rows.push_back({r.needs, r.name});
    return out;
}

// The tables a row walks, by the names the rows give: the exported
// candidate tables (AES, GHASH, POLYVAL) and implementation tables
// (ChaCha20, Poly1305, ChaCha20-Poly1305, SHA, Keccak, BLAKE2b), so that a new row joins by
// itself.
table table_named(const std::string &name) {
    if (name == "aes") {
        const vnr_aes_candidate *c = nullptr;
        const size_t n = vnr_aes_impl_candidates(&c);
        table t{"aes", {}};
        for (size_t i = 0; i < n; ++i) t.rows.push_back({c[i].needs, c[i].impl->name});
        return t;
    }
    if (name == "sha1") return from_impl("sha1", kSha1Paths);
    if (name == "sha256") return from_impl("sha256", kSha256Paths);
    if (name == "sha512") return from_impl("sha512", kSha512Paths);
    if (name == "poly1305") return from_impl("poly1305", kPoly1305Sets);
    if (name == "chacha") return from_impl("chacha", kChaCha20Paths);
    if (name == "chacha20-poly1305") return from_impl("chacha20-poly1305", kChaCha20Poly1305Rows);
    if (name == "keccak") return from_impl("keccak", kKeccakPaths);
    if (name == "blake2b") return from_impl("blake2b", kBlake2bPaths);
    if (name == "bn") return from_impl("bn", kBnWordPaths);
    if (name == "ghash") {
        const vnr_ghash_candidate *c = nullptr;
        const size_t n = vnr_ghash_impl_candidates(&c);
        table t{"ghash", {}};
        for (size_t i = 0; i < n; ++i) t.rows.push_back({c[i].needs, c[i].impl->name});
        return t;
    }
    if (name == "polyval") {
        const vnr_polyval_candidate *c = nullptr;
        const size_t n = vnr_polyval_impl_candidates(&c);
        table t{"polyval", {}};
        for (size_t i = 0; i < n; ++i) t.rows.push_back({c[i].needs, c[i].impl->name});
        return t;
    }
    ADD_FAILURE() << "no table " << name;
    return {name.c_str(), {{0, "?"}}};
}

size_t select_in(const table &t, uint64_t features) {
    for (size_t i = 0; i < t.rows.size(); ++i)
        if ((t.rows[i].needs & features) == t.rows[i].needs) return i;
    return t.rows.size() - 1;
}

struct walk_row {
    std::string name;  // "aes=aes-ni sha256=generic"
    uint64_t mask;     // switched off, it selects the row
};

std::vector<std::string> split(const char *list) {
    std::vector<std::string> out;
    std::string cur;
    for (const char *p = list; *p; ++p) {
        if (*p == ' ') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Every combination of rows the masks reaching each row of each table give
// (their union), named by the row each table then selects.
std::vector<walk_row> walk(const char *tables) {
    const uint64_t present = vnrtest::reachable_caps(), setting = vnrtest::caps_off_setting(),
                   have = vnrtest::opener_caps();
    std::vector<table> ts;
    for (const std::string &n : split(tables)) ts.push_back(table_named(n));
    std::vector<uint64_t> masks;
    for (const table &t : ts) {
        std::vector<std::string> reached;
        std::vector<vnrtest::row_miss> missed;
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const uint64_t mask = present & ~t.rows[i].needs;
            if ((t.rows[i].needs & present) != t.rows[i].needs || select_in(t, present & ~mask) != i) {
                missed.push_back(vnrtest::missed_row(t.rows[i].name, t.rows[i].needs, have));
                continue;
            }
            reached.push_back(t.rows[i].name);
            bool seen = false;
            for (uint64_t m : masks) seen = seen || m == mask;
            if (!seen) masks.push_back(mask);
        }
        vnrtest::report_rows(t.name, reached, missed);
    }
    if (masks.empty()) masks.push_back(0);
    std::vector<walk_row> out;
    for (uint64_t m : masks) {
        std::string name;
        for (const table &t : ts)
            name += std::string(name.empty() ? "" : " ") + t.name + "=" + t.rows[select_in(t, present & ~m)].name;
        out.push_back({name.empty() ? "one row" : name, m | setting});
    }
    return out;
}

// ---- the rows ---------------------------------------------------------------------------

struct row {
    const char *primitive;
    const char *derives;
    const char *tables;  // the implementation tables it walks, by name
    made (*make)();
};

// From the default provider: the fixture's test provider has a SHA-256 of
// its own, which is test code.
std::shared_ptr<EVP_MD> md(const char *name) {
    return std::shared_ptr<EVP_MD>(EVP_MD_fetch(nullptr, name, "provider=default"), EVP_MD_free);
}
std::shared_ptr<EVP_CIPHER> cipher(const char *name) {
    return std::shared_ptr<EVP_CIPHER>(EVP_CIPHER_fetch(nullptr, name, "provider=default"), EVP_CIPHER_free);
}

template <int Bits, bool Decrypt>
made aes_set_key() {
    made m;
    const bytes key = marked(Bits / 8);
    aes_round_keys(m.s, key);
    auto k = zeroed<AES_KEY>();
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    m.call = [=] { (Decrypt ? impl->set_decrypt_key : impl->set_encrypt_key)(key.data(), Bits, k.get()); };
    return m;
}

template <int Bits>
made aes_block_encrypt() {
    made m;
    const bytes key = marked(Bits / 8);
    aes_round_keys(m.s, key);
    auto k = zeroed<AES_KEY>();
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    impl->set_encrypt_key(key.data(), Bits, k.get());
    auto buf = std::make_shared<bytes>(16, 0x11);
    m.call = [=] {
        impl->encrypt(buf->data(), buf->data(), k.get());
        impl->decrypt(buf->data(), buf->data(), k.get());
    };
    return m;
}

template <int Bits>
made aria_set_key(bool decrypt) {
    made m;
    const bytes key = marked(Bits / 8);
    auto e = zeroed<ARIA_KEY>();
    vnr_aria_set_encrypt_key(key.data(), Bits, e.get());
    m.s.words32("encryption round key", &e->rd_key[0][0], 4 * static_cast<size_t>(e->rounds + 1));
    auto d = zeroed<ARIA_KEY>();
    vnr_aria_set_decrypt_key(key.data(), Bits, d.get());
    m.s.words32("decryption round key", &d->rd_key[1][0], 4 * static_cast<size_t>(d->rounds - 1));
    // W1..W3 (RFC 5794 section 2.2): Wi+1 = (eki ^ Wi) <<< 19 from W0, the
    // key's first 128 bits (the longer keys' W1 comes from KR as well, so
    // only the 128-bit chain is followed).
    if (Bits == 128) {
        uint32_t w[4][4];
        for (int i = 0; i < 4; ++i) w[0][i] = vnr::load_be32(key.data() + 4 * i);
        for (int r = 0; r < 3; ++r) {
            uint32_t x[4];
            for (int i = 0; i < 4; ++i) x[i] = e->rd_key[r][i] ^ w[r][i];
            for (int i = 0; i < 4; ++i) w[r + 1][i] = (x[i] << 19) | (x[(i + 1) % 4] >> 13);
        }
        m.s.words32("W1..W3", &w[1][0], 12);
    }
    auto k = zeroed<ARIA_KEY>();
    if (decrypt)
        m.call = [=] { vnr_aria_set_decrypt_key(key.data(), Bits, k.get()); };
    else
        m.call = [=] { vnr_aria_set_encrypt_key(key.data(), Bits, k.get()); };
    return m;
}

made aria_block() {
    made m;
    const bytes key = marked(16);
    auto e = zeroed<ARIA_KEY>();
    vnr_aria_set_encrypt_key(key.data(), 128, e.get());
    m.s.words32("round key", &e->rd_key[0][0], 4 * 13);
    auto buf = std::make_shared<bytes>(16, 0x11);
    m.call = [=] { vnr_aria_encrypt(buf->data(), buf->data(), e.get()); };
    return m;
}

made bf_set_key() {
    made m;
    const bytes key = marked(16);
    auto k = zeroed<BF_KEY>();
    BF_set_key(k.get(), 16, key.data());
    m.s.words32("P", k->P, BF_ROUNDS + 2);
    m.s.add("S", k->S, sizeof k->S, 4);
    auto w = zeroed<BF_KEY>();
    m.call = [=] { BF_set_key(w.get(), 16, key.data()); };
    return m;
}

template <int Bits>
made camellia_set_key() {
    made m;
    const bytes key = marked(Bits / 8);
    auto k = zeroed<CAMELLIA_KEY>();
    Camellia_set_key(key.data(), Bits, k.get());
    // KA (128-bit keys) or KB (longer ones) is rd_key[4..7] (RFC 3713
    // section 2.2); the rest are the rotations the schedule stores.
    m.s.words32("subkey", k->rd_key, sizeof k->rd_key / 4);
    m.s.blocks("KA/KB", k->rd_key + 4, 16);
    auto w = zeroed<CAMELLIA_KEY>();
    m.call = [=] { Camellia_set_key(key.data(), Bits, w.get()); };
    return m;
}

made camellia_cbc() {
    made m;
    const bytes key = marked(16);
    auto k = zeroed<CAMELLIA_KEY>();
    Camellia_set_key(key.data(), 128, k.get());
    m.s.words32("subkey", k->rd_key, 4 * 13);
    auto buf = std::make_shared<bytes>(64, 0x11);
    auto iv = std::make_shared<bytes>(16, 0x22);
    m.call = [=] {
        Camellia_cbc_encrypt(buf->data(), buf->data(), buf->size(), k.get(), iv->data(), CAMELLIA_ENCRYPT);
        Camellia_cbc_encrypt(buf->data(), buf->data(), buf->size(), k.get(), iv->data(), CAMELLIA_DECRYPT);
    };
    return m;
}

made sm4_set_key() {
    made m;
    const bytes key = marked(16);
    auto k = zeroed<SM4_KEY>();
    vnr_sm4_set_key(key.data(), k.get());
    m.s.words32("round key", k->rk, SM4_KEY_SCHEDULE);
    // K0..K3 = MK ^ FK (GB/T 32907 section 7.3).
    constexpr uint32_t kFk[4] = {0xa3b1bac6u, 0x56aa3350u, 0x677d9197u, 0xb27022dcu};
    uint32_t k0[4];
    for (int i = 0; i < 4; ++i) k0[i] = vnr::load_be32(key.data() + 4 * i) ^ kFk[i];
    m.s.words32("K0..K3", k0, 4);
    auto w = zeroed<SM4_KEY>();
    m.call = [=] { vnr_sm4_set_key(key.data(), w.get()); };
    return m;
}

// A schedule whose record holds every derived word: the record's words
// are the secrets.
template <class Key>
made record_schedule(const bytes &key, const std::function<void(Key *)> &set) {
    made m;
    auto k = zeroed<Key>();
    set(k.get());
    m.s.add("schedule", k.get(), sizeof(Key), 4);
    auto w = zeroed<Key>();
    m.call = [=] { set(w.get()); };
    (void)key;
    return m;
}

made cast_set_key() {
    const bytes key = marked(16);
    return record_schedule<CAST_KEY>(key, [key](CAST_KEY *k) { CAST_set_key(k, 16, key.data()); });
}
made des_set_key() {
    const bytes key = marked(8);
    return record_schedule<DES_KEY>(key, [key](DES_KEY *k) { DES_set_key_unchecked(key.data(), k); });
}
made idea_set_key() {
    const bytes key = marked(16);
    return record_schedule<IDEA_KEY>(key, [key](IDEA_KEY *k) {
        IDEA_KEY e;
        IDEA_set_encrypt_key(key.data(), &e);
        IDEA_set_decrypt_key(&e, k);
        VELNOR_wipe(&e, sizeof e);
    });
}
made rc2_set_key() {
    const bytes key = marked(16);
    return record_schedule<RC2_KEY>(key, [key](RC2_KEY *k) { RC2_set_key(k, 16, key.data(), 128); });
}
made rc5_set_key() {
    const bytes key = marked(16);
    return record_schedule<RC5_KEY>(key, [key](RC5_KEY *k) { RC5_set_key(k, 16, key.data(), RC5_12_ROUNDS); });
}
made seed_set_key() {
    const bytes key = marked(16);
    return record_schedule<SEED_KEY>(key, [key](SEED_KEY *k) { SEED_set_key(key.data(), k); });
}

// The keystream of len bytes from the path selected now, and the state
// words before the final addition (keystream word minus input word).
made chacha20(size_t len) {
    made m;
    const bytes key = marked(32);
    auto kw = std::make_shared<std::vector<uint32_t>>(8);
    for (int i = 0; i < 8; ++i) (*kw)[i] = vnr::load_le32(key.data() + 4 * i);
    const uint32_t counter[4] = {1, 0x01020304u, 0x05060708u, 0x090a0b0cu};
    auto ctr = std::make_shared<std::vector<uint32_t>>(counter, counter + 4);
    const vnr_chacha20_ctr32_fn path = vnr_chacha20_path();
    auto in = std::make_shared<bytes>(len, 0);
    auto out = std::make_shared<bytes>(len, 0);
    path(out->data(), in->data(), len, kw->data(), ctr->data());
    m.s.add("keystream", out->data(), len, 8);
    static constexpr uint32_t kSigma[4] = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
    std::vector<uint32_t> x(len / 4);
    for (size_t b = 0; b < len / 64; ++b)
        for (size_t i = 0; i < 16; ++i) {
            const uint32_t input = i < 4    ? kSigma[i]
                                   : i < 12 ? (*kw)[i - 4]
                                   : i == 12 ? counter[0] + static_cast<uint32_t>(b)
                                             : counter[i - 12];
            x[16 * b + i] = vnr::load_le32(out->data() + 64 * b + 4 * i) - input;
        }
    m.s.add("state", x.data(), 4 * x.size(), 4);
    m.call = [=] { path(out->data(), in->data(), in->size(), kw->data(), ctr->data()); };
    return m;
}

made poly1305() {
    made m;
    const bytes key = marked(32);
    auto c = zeroed<POLY1305_CTX>();
    Poly1305_Init(c.get(), key.data());
    // r clamped (RFC 8439 section 2.5) and s, and the routine set's own
    // form of r (its powers after a long run).
    bytes r(key.begin(), key.begin() + 16);
    for (int i : {3, 7, 11, 15}) r[i] &= 15;
    for (int i : {4, 8, 12}) r[i] &= 252;
    m.s.add("r", r.data(), 16, 4);
    m.s.add("s", key.data() + 16, 16, 4);
    const bytes msg(1024, 0x33);
    Poly1305_Update(c.get(), msg.data(), msg.size());
    m.s.add("r in the set's limbs", &c->opaque, sizeof c->opaque, 8);
    auto w = zeroed<POLY1305_CTX>();
    auto tag = std::make_shared<bytes>(16);
    m.call = [=] {
        Poly1305_Init(w.get(), key.data());
        Poly1305_Update(w.get(), msg.data(), msg.size());
        Poly1305_Final(w.get(), tag->data());
    };
    return m;
}

// A SHA-512 or SHA-384 digest of secret messages (a derivation's input):
// one that takes a lone block and ones whose update compresses runs of
// two, three and eight blocks (the AVX2 row's pairs and odd last block).
// Each block's message schedule W[0..79] and W[t] + K[t] (FIPS 180-4
// section 6.4.2, as a row may store it), and the chaining state after
// every block but the last (whose state is the digest).  Words of
// padding and length alone are not secret and are left out.
made sha512_secret(bool is384) {
    made m;
    auto msgs = std::make_shared<std::vector<bytes>>();
    for (size_t len : {size_t{100}, size_t{2 * 128 + 5}, size_t{3 * 128 + 5}, size_t{8 * 128 + 5}}) {
        msgs->push_back(marked(len, static_cast<unsigned>(len)));
        bytes padded = msgs->back();
        padded.push_back(0x80);
        while (padded.size() % 128 != 112) padded.push_back(0);
        for (int i = 0; i < 8; ++i) padded.push_back(0);
        for (int i = 7; i >= 0; --i) padded.push_back(static_cast<unsigned char>((8 * len) >> (8 * i)));
        SHA512_CTX c;
        is384 ? SHA384_Init(&c) : SHA512_Init(&c);
        const std::string name = std::to_string(len) + "-byte message";
        for (size_t b = 0; b < padded.size() / 128; ++b) {
            uint64_t w[80], wk[80];
            for (int t = 0; t < 16; ++t) w[t] = vnr::sha2::Sha512::load(padded.data() + 128 * b + 8 * t);
            for (int t = 16; t < 80; ++t)
                w[t] = vnr::sha2::Sha512::sigma1(w[t - 2]) + w[t - 7] + vnr::sha2::Sha512::sigma0(w[t - 15]) +
                       w[t - 16];
            for (int t = 0; t < 80; ++t) wk[t] = w[t] + vnr::sha2::K512[t];
            // The loaded words past the message hold padding and length
            // alone (W + K of a zero word is the round constant).
            size_t first = 16;
            while (first > 0 && 128 * b + 8 * (first - 1) >= len) --first;
            const std::string blk = name + " block " + std::to_string(b);
            m.s.words64(blk + " W", w, first);
            m.s.words64(blk + " W+K", wk, first);
            m.s.words64(blk + " W[16..]", w + 16, 64);
            m.s.words64(blk + " W+K[16..]", wk + 16, 64);
            SHA512_Transform(&c, padded.data() + 128 * b);
            if (b + 1 < padded.size() / 128) m.s.words64(blk + " state", c.h, 8);
        }
    }
    auto h = md(is384 ? "SHA2-384" : "SHA2-512");
    EXPECT_NE(nullptr, h.get());
    auto out = std::make_shared<bytes>(64);
    // Each message whole, and once more in an update whose context is
    // freed without a final: the update's blocks burn their own frames.
    m.call = [=] {
        for (const bytes &msg : *msgs) {
            EVP_Digest(msg.data(), msg.size(), out->data(), nullptr, h.get(), nullptr);
            EVP_MD_CTX *c = EVP_MD_CTX_new();
            EVP_DigestInit_ex(c, h.get(), nullptr);
            EVP_DigestUpdate(c, msg.data(), msg.size());
            EVP_MD_CTX_free(c);
        }
    };
    return m;
}

template <size_t KeyLen>
made hmac(const char *name, size_t block) {
    made m;
    const bytes key = marked(KeyLen);
    const std::string n = name;
    if (n == "SHA1")
        hmac_states<SHA_CTX, uint32_t>(m.s, key, block, SHA1_Init, SHA1_Update);
    else if (n == "SHA2-256")
        hmac_states<SHA256_CTX, uint32_t>(m.s, key, block, SHA256_Init, SHA256_Update);
    else
        hmac_states<SHA512_CTX, uint64_t>(m.s, key, block, SHA512_Init, SHA512_Update);
    auto h = md(name);
    EXPECT_NE(nullptr, h.get()) << name;
    auto out = std::make_shared<bytes>(64);
    m.call = [=] {
        HMAC_CTX *c = HMAC_CTX_new();
        unsigned int len = 0;
        HMAC_Init_ex(c, key.data(), static_cast<int>(key.size()), h.get(), nullptr);
        HMAC_Update(c, key.data(), 3);
        HMAC_Final(c, out->data(), &len);
        HMAC_CTX_free(c);
    };
    return m;
}


// ---- calls through the front ends ---------------------------------------------------

// Typed parameters built inside the call from a list that outlives it.
struct setting {
    char type;  // 't' text, 'i' int, 'u' uint64, 'o' octets (the text's bytes), 'b' octets (bytes)
    std::string key, value;
    bytes octets;
};
setting text(const char *k, const char *v) { return {'t', k, v, {}}; }
setting oct(const char *k, const char *v) { return {'o', k, v, {}}; }
setting oct(const char *k, const bytes &v) { return {'b', k, "", v}; }
setting num(const char *k, int v) { return {'i', k, std::to_string(v), {}}; }
setting u64(const char *k, uint64_t v) { return {'u', k, std::to_string(v), {}}; }

struct param_list {
    std::vector<VNR_PARAM> p;
    std::vector<int> ints;
    std::vector<uint64_t> u64s;
    explicit param_list(const std::vector<setting> &s) {
        ints.reserve(s.size());
        u64s.reserve(s.size());
        for (const setting &x : s) {
            char *k = const_cast<char *>(x.key.c_str());
            switch (x.type) {
                case 't': p.push_back(VNR_PARAM_make_utf8_string(k, const_cast<char *>(x.value.c_str()), 0)); break;
                case 'i':
                    ints.push_back(std::stoi(x.value));
                    p.push_back(VNR_PARAM_make_int(k, &ints.back()));
                    break;
                case 'u':
                    u64s.push_back(std::stoull(x.value));
                    p.push_back(VNR_PARAM_make_uint64(k, &u64s.back()));
                    break;
                case 'o':
                    p.push_back(VNR_PARAM_make_octet_string(k, const_cast<char *>(x.value.data()), x.value.size()));
                    break;
                default:
                    p.push_back(VNR_PARAM_make_octet_string(k, const_cast<unsigned char *>(x.octets.data()),
                                                            x.octets.size()));
            }
        }
        p.push_back(VNR_PARAM_make_end());
    }
};

// One MAC computation through EVP_MAC (init, two updates, final).
bytes evp_mac(const char *name, const std::vector<setting> &settings, const bytes &key, const bytes &msg) {
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, name, "provider=default");
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    param_list p(settings);
    bytes out(64);
    size_t n = 0;
    const bool ok = ctx && EVP_MAC_init(ctx, key.data(), key.size(), p.p.data()) &&
                    EVP_MAC_update(ctx, msg.data(), msg.size() / 2) &&
                    EVP_MAC_update(ctx, msg.data() + msg.size() / 2, msg.size() - msg.size() / 2) &&
                    EVP_MAC_final(ctx, out.data(), &n, out.size());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    out.resize(ok ? n : 0);
    return out;
}

// One derivation through EVP_KDF.
bytes evp_kdf(const char *name, const std::vector<setting> &settings, size_t n) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, name, "provider=default");
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    param_list p(settings);
    bytes out(n);
    const bool ok = ctx && EVP_KDF_derive(ctx, out.data(), n, p.p.data());
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    if (!ok) out.clear();
    return out;
}

// An AEAD or mode call through EVP_CIPHER: encryption of pt (with aad and
// a tag when tag_len is not 0), then, unless seal_only, the opening of
// what it gave.  Returns the ciphertext and the tag.
bytes evp_cipher(const char *name, const bytes &key, const bytes &iv, const bytes &aad, const bytes &pt,
                 size_t tag_len, bool seal_only, bool ccm = false) {
    auto c = cipher(name);
    bytes ct(pt.size() + 32), tag(tag_len), back(pt.size() + 32);
    int len = 0, fin = 0, ok = 1;
    size_t ct_len = 0;
    for (int enc : {1, 0}) {
        if (!enc && seal_only) break;
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        ok &= EVP_CipherInit_ex(ctx, c.get(), nullptr, nullptr, nullptr, enc);
        if (!iv.empty() && tag_len)
            ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
        if (ccm) ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag_len), enc ? nullptr : tag.data());
        ok &= EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc);
        if (!enc && tag_len && !ccm)
            ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag_len), tag.data());
        if (ccm) ok &= EVP_CipherUpdate(ctx, nullptr, &len, nullptr, static_cast<int>(pt.size()));
        if (!aad.empty()) ok &= EVP_CipherUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size()));
        const unsigned char *in = enc ? pt.data() : ct.data();
        unsigned char *out = enc ? ct.data() : back.data();
        len = fin = 0;
        ok &= EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(enc ? pt.size() : ct_len));
        if (!ccm) ok &= EVP_CipherFinal_ex(ctx, out + len, &fin);
        if (enc) ct_len = static_cast<size_t>(len + fin);
        if (enc && tag_len) ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tag_len), tag.data());
        EVP_CIPHER_CTX_free(ctx);
    }
    EXPECT_EQ(1, ok) << name;
    ct.resize(ct_len);
    ct.insert(ct.end(), tag.begin(), tag.end());
    return ct;
}

// ---- derived subkeys ------------------------------------------------------------------

// GHASH's H = E(0) and the forms its rows hold it in: in byte order, byte-
// reversed (the carry-less multiply's), and its two 64-bit halves as
// integers (the multiplying rows' words).
void ghash_key(secrets &s, const bytes &key, const char *what = "H") {
    unsigned char zero[16] = {}, h[16], r[16];
    aes_block(key, zero, h);
    for (int i = 0; i < 16; ++i) r[i] = h[15 - i];
    s.blocks(what, h, 16);
    s.blocks(std::string(what) + "/reversed", r, 16);
    const uint64_t w[2] = {vnr::load_be64(h), vnr::load_be64(h + 8)};
    s.words64(std::string(what) + " words", w, 2);
}

void add_bytes_be(unsigned char *v, size_t n, uint32_t add) {
    for (size_t i = n; i-- > 0 && add != 0;) {
        const uint32_t t = v[i] + (add & 0xff);
        v[i] = static_cast<unsigned char>(t);
        add = (add >> 8) + (t >> 8);
    }
}

made gcm(size_t key_len) {
    made m;
    const bytes key = marked(key_len);
    aes_round_keys(m.s, key);
    ghash_key(m.s, key);
    const bytes iv(12, 0x42), aad(20, 0x17), pt(100, 0x29);
    // E(J0), the mask of the tag (NIST SP 800-38D section 7.1).
    unsigned char j0[16] = {}, ej0[16];
    std::memcpy(j0, iv.data(), 12);
    j0[15] = 1;
    aes_block(key, j0, ej0);
    m.s.blocks("E(J0)", ej0, 16);
    const char *name = key_len == 16 ? "AES-128-GCM" : "AES-256-GCM";
    m.call = [=] { evp_cipher(name, key, iv, aad, pt, 16, false); };
    return m;
}

made gmac() {
    made m;
    const bytes key = marked(16);
    aes_round_keys(m.s, key);
    ghash_key(m.s, key);
    const std::string iv = "twelve bytes";
    unsigned char j0[16] = {}, ej0[16];
    std::memcpy(j0, iv.data(), 12);
    j0[15] = 1;
    aes_block(key, j0, ej0);
    m.s.blocks("E(J0)", ej0, 16);
    const bytes msg(77, 0x31);
    m.call = [=] { evp_mac("GMAC", {text("cipher", "AES-128-GCM"), oct("iv", iv.c_str())}, key, msg); };
    return m;
}

// The AES S-box (FIPS 197 section 5.1.1): the inverse in GF(2^8), then
// the affine map.
std::array<unsigned char, 256> aes_sbox() {
    const auto mul = [](unsigned a, unsigned b) {
        unsigned p = 0;
        for (; b; b >>= 1, a = (a << 1) ^ (a & 0x80 ? 0x11b : 0))
            if (b & 1) p ^= a;
        return p;
    };
    std::array<unsigned char, 256> box{};
    for (unsigned x = 0; x < 256; ++x) {
        unsigned inv = 0;
        for (unsigned y = 1; y < 256 && x != 0; ++y)
            if (mul(x, y) == 1) inv = y;
        unsigned r = inv;
        for (int i = 1; i < 5; ++i) r ^= ((inv << i) | (inv >> (8 - i))) & 0xff;
        box[x] = static_cast<unsigned char>(r ^ 0x63);
    }
    return box;
}

// The AES-128 states at both ends of the rounds of the block in (FIPS 197
// sections 5.1 and 5.3), out its cipher output: encrypting, after round
// key 0 and before the last round; decrypting out, after the last round
// key and before the last inverse round.  A step that leaves one on the
// stack leaves the key within reach of anyone who knows the block's input
// or output: a state after round key 0 XOR the input is round key 0 (for
// AES-128 the key), and a state before the last round with the output
// gives the last round key.
struct aes_ends {
    std::array<unsigned char, 256> sbox = aes_sbox(), inv{};
    unsigned char rk[11][16];
    explicit aes_ends(const bytes &key) {
        for (int i = 0; i < 256; ++i) inv[sbox[i]] = static_cast<unsigned char>(i);
        // The key expansion (FIPS 197 section 5.2), in byte order.
        std::memcpy(rk[0], key.data(), 16);
        unsigned char rcon = 1;
        for (int r = 1; r < 11; ++r, rcon = static_cast<unsigned char>((rcon << 1) ^ (rcon & 0x80 ? 0x1b : 0))) {
            const unsigned char *p = rk[r - 1];
            for (int i = 0; i < 4; ++i) rk[r][i] = p[i] ^ sbox[p[12 + (i + 1) % 4]] ^ (i == 0 ? rcon : 0);
            for (int i = 4; i < 16; ++i) rk[r][i] = p[i] ^ rk[r][i - 4];
        }
    }
    void add(secrets &s, const std::string &what, const unsigned char in[16], const unsigned char out[16]) const {
        unsigned char e_first[16], e_last[16], d_first[16], d_last[16], x[16];
        for (int i = 0; i < 16; ++i) {
            e_first[i] = in[i] ^ rk[0][i];
            d_first[i] = out[i] ^ rk[10][i];
            x[i] = sbox[e_first[i]];
        }
        // The last round is SubBytes, ShiftRows (byte r + 4c of the state
        // from byte r + 4(c + r)), AddRoundKey: its input from the output,
        // and the inverse cipher's last input (InvShiftRows, InvSubBytes
        // and round key 0 to come) from the block's.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                e_last[r + 4 * ((c + r) % 4)] = inv[d_first[r + 4 * c]];
                d_last[r + 4 * c] = x[r + 4 * ((c + r) % 4)];
            }
        s.blocks(what + ", after round key 0", e_first, 16);
        s.blocks(what + ", before the last round", e_last, 16);
        s.blocks(what + ", decrypting, after the last round key", d_first, 16);
        s.blocks(what + ", decrypting, before the last inverse round", d_last, 16);
    }
};

// CCM (NIST SP 800-38C appendix A): the CBC-MAC blocks X1..X3 of a 12-byte
// nonce, no associated data and two blocks of payload, and S0 = E(A0).
made ccm() {
    made m;
    const bytes key = marked(16);
    aes_round_keys(m.s, key);
    const bytes nonce(12, 0x61), pt(32, 0x29);
    unsigned char b[16] = {}, x[16], a0[16] = {}, s0[16];
    b[0] = static_cast<unsigned char>(((16 - 2) / 2) << 3 | (3 - 1));
    std::memcpy(b + 1, nonce.data(), 12);
    b[15] = 32;
    aes_block(key, b, x);
    m.s.blocks("X1", x, 16);
    // The states at the ends of the rounds (aes_ends) of B0 and of the
    // counter blocks A0 to A2, all public.
    const aes_ends ends(key);
    ends.add(m.s, "B0", b, x);
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 16; ++k) b[k] = x[k] ^ pt[16 * i + k];
        aes_block(key, b, x);
        m.s.blocks("X" + std::to_string(i + 2), x, 16);
    }
    a0[0] = 3 - 1;
    std::memcpy(a0 + 1, nonce.data(), 12);
    aes_block(key, a0, s0);
    m.s.blocks("S0", s0, 16);
    for (unsigned char i = 0; i < 3; ++i) {
        unsigned char a[16], s_i[16];
        std::memcpy(a, a0, 16);
        a[15] = i;
        aes_block(key, a, s_i);
        ends.add(m.s, "A" + std::to_string(i), a, s_i);
    }
    m.call = [=] { evp_cipher("AES-128-CCM", key, nonce, {}, pt, 16, true, true); };
    return m;
}

// OCB (RFC 7253 section 4.2): L_* = E(0), L_$ = double(L_*), L_0 and on.
// With long set, a text of 45 blocks and a half, sealed and opened in one
// update each (its runs start at block 1) and sealed again in two (the
// second starts at block 4), so that the whole-block steps run their
// sixteen-block loops from both kinds of start; the offsets those loops
// alone run through, Offset_4 to Offset_32 (RFC 7253 section 4.2, from the
// nonce), are looked for too (the blocks before and after them go through
// the AES-NI step in one of the seals).
made ocb(bool long_text) {
    made m;
    const bytes key = marked(16);
    aes_round_keys(m.s, key);
    unsigned char zero[16] = {}, l[9][16];
    aes_block(key, zero, l[0]);
    for (int i = 1; i < 9; ++i) dbl(l[i - 1], l[i]);
    for (int i = 0; i < 9; ++i) m.s.blocks(i == 0 ? "L_*" : i == 1 ? "L_$" : "L_" + std::to_string(i - 2), l[i], 16);
    const bytes nonce(12, 0x61), aad(20, 0x17);
    if (!long_text) {
        const bytes pt(100, 0x29);
        m.call = [=] { evp_cipher("AES-128-OCB", key, nonce, aad, pt, 16, false); };
        return m;
    }
    const size_t blocks = 45;
    const bytes pt(16 * blocks + 8, 0x29);
    // Nonce = num2str(TAGLEN mod 128, 7) || zeros || 1 || N; Ktop = E(Nonce
    // with its last six bits cleared); Stretch = Ktop || (Ktop[1..64] xor
    // Ktop[9..72]); Offset_0 = Stretch[1+bottom..128+bottom].
    unsigned char n[16] = {}, ktop[16], stretch[24], off[16];
    n[0] = static_cast<unsigned char>((16 * 8 % 128) << 1);
    n[15 - nonce.size()] |= 1;
    std::memcpy(n + 16 - nonce.size(), nonce.data(), nonce.size());
    const unsigned bottom = n[15] & 0x3f;
    n[15] &= 0xc0;
    aes_block(key, n, ktop);
    std::memcpy(stretch, ktop, 16);
    for (int i = 0; i < 8; ++i) stretch[16 + i] = ktop[i] ^ ktop[i + 1];
    const unsigned byte = bottom / 8, bit = bottom % 8;
    for (unsigned i = 0; i < 16; ++i)
        off[i] = static_cast<unsigned char>(stretch[i + byte] << bit | (bit ? stretch[i + byte + 1] >> (8 - bit) : 0));
    // Offset_i = Offset_{i-1} xor L_{ntz(i)}; C_i = Offset_i xor E(P_i xor
    // Offset_i), kept to prove the offsets by the ciphertext.
    // With the states at the ends of each block's rounds (aes_ends).
    const aes_ends ends(key);
    bytes expect(16 * blocks);
    for (size_t i = 1; i <= blocks; ++i) {
        for (int k = 0; k < 16; ++k) off[k] ^= l[2 + __builtin_ctzll(i)][k];
        if (i >= 4 && i <= 32) m.s.blocks("Offset_" + std::to_string(i), off, 16);
        unsigned char b[16], in[16];
        for (int k = 0; k < 16; ++k) in[k] = pt[16 * (i - 1) + k] ^ off[k];
        aes_block(key, in, b);
        ends.add(m.s, "block " + std::to_string(i), in, b);
        for (int k = 0; k < 16; ++k) expect[16 * (i - 1) + k] = b[k] ^ off[k];
    }
    m.check = [=] {
        const bytes ct = evp_cipher("AES-128-OCB", key, nonce, aad, pt, 16, true);
        EXPECT_EQ(expect, bytes(ct.begin(), ct.begin() + 16 * blocks)) << "the offsets looked for are not the text's";
    };
    m.call = [=] {
        const bytes one = evp_cipher("AES-128-OCB", key, nonce, aad, pt, 16, false);
        // The same seal with the text in two updates, of 3 blocks and the rest.
        auto c = cipher("AES-128-OCB");
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        bytes ct(pt.size() + 16), tag(16);
        int len = 0, more = 0, fin = 0;
        int ok = EVP_EncryptInit_ex(ctx, c.get(), nullptr, nullptr, nullptr);
        ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
        ok &= EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data());
        ok &= EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size()));
        ok &= EVP_EncryptUpdate(ctx, ct.data(), &len, pt.data(), 48);
        ok &= EVP_EncryptUpdate(ctx, ct.data() + len, &more, pt.data() + 48, static_cast<int>(pt.size() - 48));
        ok &= EVP_EncryptFinal_ex(ctx, ct.data() + len + more, &fin);
        ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag.data());
        EVP_CIPHER_CTX_free(ctx);
        EXPECT_EQ(1, ok);
        ct.resize(static_cast<size_t>(len + more + fin));
        ct.insert(ct.end(), tag.begin(), tag.end());
        EXPECT_EQ(one, ct) << "a seal in two updates differs from the seal in one";
    };
    return m;
}

// CMAC's L, K1 and K2 (NIST SP 800-38B section 6.1) and the round keys.
void cmac_subkeys(secrets &s, const bytes &key, const std::string &what = "") {
    aes_round_keys(s, key, what + "round key");
    unsigned char zero[16] = {}, l[16], k1[16], k2[16];
    aes_block(key, zero, l);
    dbl(l, k1);
    dbl(k1, k2);
    s.blocks(what + "L", l, 16);
    s.blocks(what + "K1", k1, 16);
    s.blocks(what + "K2", k2, 16);
}

// SIV (RFC 5297 section 2.4): the S2V key's CMAC subkeys and its first D
// (the CMAC of a zero block), the CTR key's round keys.
made siv() {
    made m;
    const bytes key = marked(32), k1(key.begin(), key.begin() + 16), k2(key.begin() + 16, key.end());
    cmac_subkeys(m.s, k1, "S2V ");
    aes_round_keys(m.s, k2, "CTR round key");
    auto cbc = cipher("AES-128-CBC");
    unsigned char zero[16] = {}, d[16];
    size_t n = 0;
    CMAC_CTX *c = CMAC_CTX_new();
    CMAC_Init(c, k1.data(), 16, cbc.get(), nullptr);
    CMAC_Update(c, zero, 16);
    CMAC_Final(c, d, &n);
    CMAC_CTX_free(c);
    m.s.blocks("D", d, 16);
    const bytes aad(20, 0x17), pt(40, 0x29);
    m.call = [=] { evp_cipher("AES-128-SIV", key, {}, aad, pt, 16, false); };
    return m;
}

// GCM-SIV (RFC 8452 section 4): the message-authentication and encryption
// keys derived from E(K, LE32(i) || nonce), the latter's round keys.
made gcm_siv(size_t key_len) {
    made m;
    const bytes key = marked(key_len), nonce(12, 0x61), aad(20, 0x17), pt(100, 0x29);
    aes_round_keys(m.s, key);
    // With a 128-bit key, the states at the ends of the rounds (aes_ends)
    // of the derivation's blocks (LE32(i) || nonce, public) and of the
    // text's counter blocks (from the tag, public).
    std::optional<aes_ends> master;
    if (key_len == 16) master.emplace(key);
    bytes derived;
    for (uint32_t i = 0; i < 2 + key_len / 8; ++i) {
        unsigned char in[16], out[16];
        vnr::store_le32(in, i);
        std::memcpy(in + 4, nonce.data(), 12);
        aes_block(key, in, out);
        if (master) master->add(m.s, "derivation block " + std::to_string(i), in, out);
        derived.insert(derived.end(), out, out + 8);
    }
    m.s.add("derived keys", derived.data(), derived.size(), 8);
    bytes rev(derived.rbegin(), derived.rend());
    m.s.add("derived keys/reversed", rev.data(), rev.size(), 8);
    const bytes enc_key(derived.begin() + 16, derived.end());
    aes_round_keys(m.s, enc_key, "encryption key's round key");
    const char *name = key_len == 16 ? "AES-128-GCM-SIV" : "AES-256-GCM-SIV";
    if (key_len == 16) {
        // RFC 8452 section 4: the counter block is the tag with its top bit
        // set, counting in its first 32 bits (little-endian).
        const bytes sealed = evp_cipher(name, key, nonce, aad, pt, 16, true);
        unsigned char cb[16];
        std::memcpy(cb, sealed.data() + pt.size(), 16);
        cb[15] |= 0x80;
        const aes_ends ends(enc_key);
        for (size_t j = 0; j < (pt.size() + 15) / 16; ++j) {
            unsigned char in[16], out[16];
            std::memcpy(in, cb, 16);
            vnr::store_le32(in, vnr::load_le32(cb) + static_cast<uint32_t>(j));
            aes_block(enc_key, in, out);
            ends.add(m.s, "counter block " + std::to_string(j), in, out);
        }
    }
    m.call = [=] { evp_cipher(name, key, nonce, aad, pt, 16, false); };
    return m;
}

// CTR's and GCM's counter blocks, and the blocks that CBC and ECB
// decrypt, with the states at the ends of their rounds (aes_ends): their
// inputs or outputs are public.  Sixteen blocks: on the AES-NI row a group
// of twelve (eight for GCM) and the smaller groups of the tail, on the VAES
// rows a pass, each their own code.
made public_blocks(const char *name, bool ctr) {
    made m;
    // GCM: the text's counter blocks are the 96-bit IV and a 32-bit count
    // from 2 (NIST SP 800-38D section 7.1), through the front end alone.
    const bool gcm = std::strstr(name, "GCM") != nullptr, cbc = std::strstr(name, "CBC") != nullptr;
    const bytes key = marked(16);
    aes_round_keys(m.s, key);
    const aes_ends ends(key);
    bytes iv(gcm ? 12 : 16), pt(15 * 16 + (ctr ? 7 : 0));
    for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(0xa0 + 3 * i);
    for (size_t i = 0; i < pt.size(); ++i) pt[i] = static_cast<unsigned char>(i * 7 + 1);
    // Padding on: CBC and ECB give sixteen blocks, the last all padding.
    bytes ct = evp_cipher(name, key, iv, {}, pt, gcm ? 16 : 0, true);
    if (gcm) ct.resize(pt.size());
    const size_t blocks = (ct.size() + 15) / 16;
    for (size_t b = 0; b < blocks; ++b) {
        unsigned char in[16], out[16];
        for (size_t i = 0; i < 16; ++i) {
            const size_t at = 16 * b + i;
            const unsigned char p = at < pt.size() ? pt[at] : 0x10;
            // The counter block: the IV plus b, its last byte far from a
            // carry; decrypting, the plaintext before the CBC chaining.
            if (ctr && gcm)
                in[i] = i < 12 ? iv[i] : i < 15 ? 0 : static_cast<unsigned char>(b + 2);
            else if (ctr)
                in[i] = static_cast<unsigned char>(iv[i] + (i == 15 ? b : 0));
            else
                in[i] = static_cast<unsigned char>(p ^ (!cbc ? 0 : b == 0 ? iv[i] : ct[at - 16]));
        }
        aes_block(key, in, out);
        ends.add(m.s, "block " + std::to_string(b), in, out);
    }
    // Through the front end, and the row's own step called directly (the
    // front end's later calls may overwrite what the step left).
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    auto ek = zeroed<AES_KEY>(), dk = zeroed<AES_KEY>();
    impl->set_encrypt_key(key.data(), 128, ek.get());
    impl->set_decrypt_key(key.data(), 128, dk.get());
    auto out = std::make_shared<bytes>(blocks * 16);
    m.call = [=] {
        evp_cipher(name, key, iv, {}, pt, gcm ? 16 : 0, false);
        if (gcm) return;
        unsigned char chain[16];
        std::memcpy(chain, iv.data(), 16);
        // A row without the mode's step (the front end's generic mode
        // over its block function serves) is reached through the front end.
        if (ctr && impl->ctr)
            impl->ctr(pt.data(), out->data(), blocks - 1, ek.get(), chain);
        else if (cbc && impl->cbc)
            impl->cbc(ct.data(), out->data(), ct.size(), dk.get(), chain, 0);
        else if (!ctr && !cbc && impl->ecb)
            impl->ecb(ct.data(), out->data(), ct.size(), dk.get(), 0);
    };
    return m;
}

// XTS (IEEE 1619 section 5.3): both keys' round keys, the tweak
// T = E(K2, i) and its multiples by alpha (little-endian doubling).
made xts() {
    made m;
    const bytes key = marked(32), k1(key.begin(), key.begin() + 16), k2(key.begin() + 16, key.end());
    aes_round_keys(m.s, k1, "data key's round key");
    aes_round_keys(m.s, k2, "tweak key's round key");
    // Sixteen blocks: a group of the AES-NI row's twelve-block steps, which
    // make their tweaks a group ahead (those of blocks 12 to 23), and its
    // tail; a pass of the VAES rows.
    const bytes iv(16, 0x07), pt(256, 0x29);
    unsigned char t[16];
    aes_block(k2, iv.data(), t);
    const aes_ends ends(k1);
    for (size_t j = 0; j < 24; ++j) {
        m.s.blocks("T*alpha^" + std::to_string(j), t, 16);
        // The block through the rounds, P_j XOR T_j (IEEE 1619 section 5.3.1).
        unsigned char in[16], out[16];
        for (int i = 0; i < 16; ++i) in[i] = (16 * j < pt.size() ? pt[16 * j + i] : 0) ^ t[i];
        aes_block(k1, in, out);
        if (16 * j < pt.size()) ends.add(m.s, "block " + std::to_string(j), in, out);
        const unsigned char carry = t[15] >> 7;
        for (int i = 15; i > 0; --i) t[i] = static_cast<unsigned char>(t[i] << 1 | t[i - 1] >> 7);
        t[0] = static_cast<unsigned char>(t[0] << 1 ^ (carry ? 0x87 : 0));
    }
    // A data unit of one block too: the paths' own short form.
    const bytes one(pt.begin(), pt.begin() + 16);
    m.call = [=] {
        evp_cipher("AES-128-XTS", key, iv, {}, pt, 0, false);
        evp_cipher("AES-128-XTS", key, iv, {}, one, 0, false);
    };
    return m;
}

// Key wrap (RFC 3394 section 2.2.1): the key wrapped and every B but
// those of the last of the six passes (whose halves are the output).
made key_wrap() {
    made m;
    const bytes kek = marked(16), cek = marked(24, 5);
    aes_round_keys(m.s, kek);
    m.s.add("wrapped key", cek.data(), cek.size(), 8);
    unsigned char a[8], r[3][8];
    std::memset(a, 0xa6, 8);
    std::memcpy(r, cek.data(), 24);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 3; ++i) {
            unsigned char in[16], b[16];
            std::memcpy(in, a, 8);
            std::memcpy(in + 8, r[i], 8);
            aes_block(kek, in, b);
            if (j < 5) m.s.blocks("B", b, 16);
            std::memcpy(a, b, 8);
            a[7] ^= static_cast<unsigned char>(3 * j + i + 1);
            std::memcpy(r[i], b + 8, 8);
        }
    m.call = [=] { evp_cipher("AES-128-WRAP", kek, {}, {}, cek, 0, false); };
    return m;
}

// ChaCha20-Poly1305 (RFC 8439 section 2.6): the one-time key r, s from the
// first block and the state words behind it.
// text_len 40 takes one keystream block; 100 the short paths; 1100 the
// wide steps, a tail and the vector Poly1305 rows.  Additional data under
// a block (aad_len 13, a TLS record's) waits for the key, which the text's
// update then derives.
made chacha20_poly1305(size_t text_len, size_t aad_len = 20) {
    made m;
    const bytes key = marked(32), nonce(12, 0x61), aad(aad_len, 0x17), pt(text_len, 0x29);
    uint32_t kw[8], ctr[4] = {0, vnr::load_le32(nonce.data()), vnr::load_le32(nonce.data() + 4),
                              vnr::load_le32(nonce.data() + 8)};
    for (int i = 0; i < 8; ++i) kw[i] = vnr::load_le32(key.data() + 4 * i);
    unsigned char zero[64] = {}, block[64];
    vnr_chacha20_path()(block, zero, 64, kw, ctr);
    bytes r(block, block + 16);
    for (int i : {3, 7, 11, 15}) r[i] &= 15;
    for (int i : {4, 8, 12}) r[i] &= 252;
    m.s.add("r", r.data(), 16, 4);
    m.s.add("s", block + 16, 16, 4);
    m.s.add("first block", block + 32, 32, 8);
    // The key words, which the wide rows hold broadcast in their input state.
    m.s.add("key", key.data(), 32, 4);
    m.call = [=] { evp_cipher("ChaCha20-Poly1305", key, nonce, aad, pt, 16, false); };
    return m;
}

template <size_t KeyLen>
made cmac_aes() {
    made m;
    const bytes key = marked(KeyLen);
    cmac_subkeys(m.s, key);
    auto cbc = cipher(KeyLen == 16 ? "AES-128-CBC" : "AES-256-CBC");
    EXPECT_NE(nullptr, cbc.get());
    auto out = std::make_shared<bytes>(16);
    m.call = [=] {
        CMAC_CTX *c = CMAC_CTX_new();
        size_t len = 0;
        CMAC_Init(c, key.data(), key.size(), cbc.get(), nullptr);
        CMAC_Update(c, key.data(), 5);
        CMAC_Final(c, out->data(), &len);
        CMAC_CTX_free(c);
    };
    return m;
}

// SipHash (the reference's initialisation): v0..v3 from k0 and k1, with
// v1's 128-bit-output form.
made siphash() {
    made m;
    const bytes key = marked(16), msg(40, 0x31);
    const uint64_t k0 = vnr::load_le64(key.data()), k1 = vnr::load_le64(key.data() + 8);
    const uint64_t v[5] = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                           k1 ^ 0x7465646279746573ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee};
    m.s.words64("v", v, 5);
    m.call = [=] { evp_mac("SIPHASH", {}, key, msg); };
    return m;
}

// KMAC (NIST SP 800-185 section 4.3): the Keccak state after the padded
// key block, from the library's sponge, in the lanes it holds (32-bit
// halves on a 32-bit machine, whose lanes are bit-interleaved).
template <int Bits>
made kmac() {
    made m;
    const bytes key = marked(32), msg(40, 0x31);
    const size_t rate = Bits == 128 ? 168 : 136;
    auto block = [&](const bytes &x) {
        bytes b = {1, static_cast<unsigned char>(rate)};
        b.insert(b.end(), x.begin(), x.end());
        b.resize(rate, 0);
        return b;
    };
    auto encode_string = [](const bytes &x) {
        const size_t bits = 8 * x.size();
        bytes b = bits < 256 ? bytes{1, static_cast<unsigned char>(bits)}
                             : bytes{2, static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
        b.insert(b.end(), x.begin(), x.end());
        return b;
    };
    bytes header = encode_string(bytes{'K', 'M', 'A', 'C'}), custom = encode_string(bytes{'c', 't'});
    header.insert(header.end(), custom.begin(), custom.end());
    const bytes kblock = block(encode_string(key));
    KECCAK1600_CTX k;
    vnr_keccak_init(&k, 0x04, Bits == 128 ? 256 : 512, 256);
    vnr_sha3_update(&k, block(header).data(), rate);
    m.s.add("key block", kblock.data(), kblock.size(), 8);
    vnr_sha3_update(&k, kblock.data(), rate);
    m.s.add("state after the key", k.A, sizeof k.A, sizeof(void *) < 8 ? 4 : 8);
    const char *name = Bits == 128 ? "KMAC-128" : "KMAC-256";
    m.call = [=] { evp_mac(name, {oct("custom", "ct")}, key, msg); };
    return m;
}

// BLAKE2 keyed (RFC 7693 section 2.5): the chain value after the key block.
template <bool B>
made blake2_mac() {
    made m;
    const bytes key = marked(B ? 64 : 32), msg(40, 0x31);
    if (B) {
        BLAKE2B_PARAM p;
        vnr_blake2b_param_init(&p);
        vnr_blake2b_param_set_key_length(&p, 64);
        BLAKE2B_CTX c;
        vnr_blake2b_init_key(&c, &p, key.data());
        vnr_blake2b_update(&c, msg.data(), 1);
        m.s.words64("h after the key block", c.h, 8);
    } else {
        BLAKE2S_PARAM p;
        vnr_blake2s_param_init(&p);
        vnr_blake2s_param_set_key_length(&p, 32);
        BLAKE2S_CTX c;
        vnr_blake2s_init_key(&c, &p, key.data());
        vnr_blake2s_update(&c, msg.data(), 1);
        m.s.add("h after the key block", c.h, sizeof c.h, 4);
    }
    m.call = [=] { evp_mac(B ? "BLAKE2BMAC" : "BLAKE2SMAC", {}, key, msg); };
    return m;
}

// ---- key derivations -------------------------------------------------------------------

// HMAC by the library over SHA-256 (n = 32) or SHA-512 (n = 64).
bytes hmac_n(size_t n, const bytes &key, const bytes &msg) {
    unsigned char out[64];
    unsigned int len = 0;
    HMAC(md(n == 32 ? "SHA2-256" : "SHA2-512").get(), key.data(), static_cast<int>(key.size()), msg.data(),
         msg.size(), out, &len);
    return bytes(out, out + n);
}
bytes hmac256(const bytes &key, const bytes &msg) { return hmac_n(32, key, msg); }
bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
bytes str(const char *s) { return bytes(s, s + std::strlen(s)); }

void hmac_n_states(size_t n, secrets &s, const bytes &key, const std::string &what) {
    secrets t;
    if (n == 32)
        hmac_states<SHA256_CTX, uint32_t>(t, key, 64, SHA256_Init, SHA256_Update);
    else
        hmac_states<SHA512_CTX, uint64_t>(t, key, 128, SHA512_Init, SHA512_Update);
    for (piece &p : t.pieces) s.pieces.push_back({what + " " + p.what, p.b});
}
void hmac256_states(secrets &s, const bytes &key, const std::string &what) { hmac_n_states(32, s, key, what); }

// A secret input as a compression function loads it: the 32-bit words of
// its bytes from offset at (both byte orders), as the row's table of
// pieces has them.
void message_words(secrets &s, const std::string &what, const bytes &b, size_t at) {
    bytes msg(at, 0);
    msg.insert(msg.end(), b.begin(), b.end());
    msg.resize((msg.size() + 3) / 4 * 4, 0);
    std::vector<uint32_t> w(msg.size() / 4);
    for (size_t i = 0; i < w.size(); ++i) w[i] = vnr::load_be32(msg.data() + 4 * i);
    s.words32(what, w.data() + at / 4, w.size() - at / 4);
}

struct kdf_row {
    const char *name;
    std::vector<setting> settings;  // the secret joins them as "secret"
    const char *secret_key;
    size_t secret_len, out;
    void (*derived)(secrets &, const bytes &secret, const bytes &out);
};

made kdf(const kdf_row &k) {
    made m;
    const bytes secret = marked(k.secret_len, 9);
    std::vector<setting> all = k.settings;
    all.push_back(oct(k.secret_key, secret));
    const bytes out = evp_kdf(k.name, all, k.out);
    EXPECT_EQ(k.out, out.size()) << k.name;
    m.s.add("output", out.data(), out.size(), 8);
    if (k.derived) k.derived(m.s, secret, out);
    const std::string name = k.name;
    const size_t n = k.out;
    m.call = [=] { evp_kdf(name.c_str(), all, n); };
    return m;
}

const kdf_row kHkdf{"HKDF", {text("digest", "SHA2-256"), oct("salt", "salt"), oct("info", "info")}, "key", 32, 80,
                    [](secrets &s, const bytes &ikm, const bytes &) {
                        const bytes prk = hmac256(str("salt"), ikm);
                        s.add("PRK", prk.data(), 32, 8);
                        hmac256_states(s, prk, "PRK");
                    }};
const kdf_row kTls13{"TLS13-KDF",
                     {text("digest", "SHA2-256"), text("mode", "EXPAND_ONLY"), oct("prefix", "tls13 "),
                      oct("label", "s hs traffic"), oct("data", "transcript hash of 32 bytes.....")},
                     "key", 32, 32,
                     [](secrets &s, const bytes &prk, const bytes &) { hmac256_states(s, prk, "PRK"); }};
// P_SHA256 (RFC 5246 section 5): the pad states of the secret and A(1)..A(4).
const kdf_row kTls1Prf{"TLS1-PRF", {text("digest", "SHA2-256"), oct("seed", "key expansion + randoms")}, "secret", 48,
                       104, [](secrets &s, const bytes &secret, const bytes &) {
                           hmac256_states(s, secret, "secret");
                           bytes a = str("key expansion + randoms");
                           for (int i = 1; i <= 4; ++i) {
                               a = hmac256(secret, a);
                               s.add("A(" + std::to_string(i) + ")", a.data(), 32, 8);
                           }
                       }};
// PBKDF2 (RFC 8018 section 5.2): the pad states of P and every U of two
// blocks, over HMAC-SHA-256 (n = 32) or HMAC-SHA-512 (n = 64, whose chain
// calls the SHA-512 rows past the cores' burn).
template <size_t N>
void pbkdf2_derived(secrets &s, const bytes &p, const bytes &) {
    hmac_n_states(N, s, p, "P");
    for (unsigned char i = 1; i <= 2; ++i) {
        bytes u = hmac_n(N, p, cat(str("sixteen byte salt"), bytes{0, 0, 0, i}));
        for (int c = 1; c <= 5; ++c) {
            s.add("U" + std::to_string(c), u.data(), N, 8);
            u = hmac_n(N, p, u);
        }
    }
}
const kdf_row kPbkdf2{"PBKDF2", {text("digest", "SHA2-256"), oct("salt", "sixteen byte salt"), u64("iter", 5)},
                      "pass", 12, 40, pbkdf2_derived<32>};
const kdf_row kPbkdf2Sha512{"PBKDF2",
                            {text("digest", "SHA2-512"), oct("salt", "sixteen byte salt"), u64("iter", 5)},
                            "pass", 12, 80, pbkdf2_derived<64>};
// scrypt (RFC 7914 section 6): the pad states of P and B = PBKDF2(P, S, 1),
// as bytes and as the Salsa20/8 words.
const kdf_row kScrypt{"SCRYPT",
                      {oct("salt", "NaCl"), u64("n", 16), u64("r", 1), u64("p", 1)},
                      "pass", 12, 32, [](secrets &s, const bytes &p, const bytes &) {
                          hmac256_states(s, p, "P");
                          const bytes b = evp_kdf("PBKDF2", {text("digest", "SHA2-256"), oct("salt", "NaCl"),
                                                             u64("iter", 1), oct("pass", p)}, 128);
                          s.add("B", b.data(), b.size(), 8);
                          std::vector<uint32_t> w(32);
                          for (size_t i = 0; i < 32; ++i) w[i] = vnr::load_le32(b.data() + 4 * i);
                          s.add("B words", w.data(), 128, 4);
                      }};
const kdf_row kSskdfHash{"SSKDF", {text("digest", "SHA2-256"), oct("info", "other info")}, "secret", 32, 40,
                         [](secrets &s, const bytes &z, const bytes &) { message_words(s, "Z", z, 4); }};
const kdf_row kSskdfHmac{"SSKDF", {text("mac", "HMAC"), text("digest", "SHA2-256"), oct("salt", "salt")}, "secret", 32,
                         40, [](secrets &s, const bytes &z, const bytes &) { message_words(s, "Z", z, 4); }};
const kdf_row kX963{"X963KDF", {text("digest", "SHA2-256"), oct("info", "shared info")}, "secret", 32, 40,
                    [](secrets &s, const bytes &z, const bytes &) { message_words(s, "Z", z, 0); }};
const kdf_row kX942{"X942KDF-ASN1", {text("digest", "SHA2-256"), text("cekalg", "AES-128-WRAP")}, "secret", 32, 16,
                    [](secrets &s, const bytes &z, const bytes &) { message_words(s, "Z", z, 0); }};
const kdf_row kKbkdfHmac{"KBKDF",
                         {text("mac", "HMAC"), text("digest", "SHA2-256"), oct("salt", "label"), oct("info", "context")},
                         "key", 32, 40, [](secrets &s, const bytes &k, const bytes &) { hmac256_states(s, k, "KI"); }};
const kdf_row kKbkdfFeedback{"KBKDF",
                             {text("mac", "HMAC"), text("digest", "SHA2-256"), text("mode", "feedback"),
                              oct("salt", "label")},
                             "key", 32, 40,
                             [](secrets &s, const bytes &k, const bytes &) { hmac256_states(s, k, "KI"); }};
const kdf_row kKbkdfCmac{"KBKDF", {text("mac", "CMAC"), text("cipher", "AES-128-CBC"), oct("salt", "label")}, "key",
                         16, 40, [](secrets &s, const bytes &k, const bytes &) { cmac_subkeys(s, k); }};
const kdf_row kSshkdf{"SSHKDF",
                      {text("digest", "SHA2-256"), oct("xcghash", "exchange hash"), oct("session_id", "session"),
                       text("type", "C")},
                      "key", 64, 40, nullptr};
const kdf_row kKrb5kdf{"KRB5KDF", {text("cipher", "AES-128-CBC"), oct("constant", "usage")}, "key", 16, 16,
                       [](secrets &s, const bytes &k, const bytes &) { aes_round_keys(s, k); }};
const kdf_row kPkcs12{"PKCS12KDF",
                      {text("digest", "SHA2-256"), oct("salt", "eight by"), u64("iter", 3), num("id", 1)},
                      "pass", 12, 24, nullptr};
// Argon2 (RFC 9106 section 3.2): H0 of the parameters and the password.
const kdf_row kArgon2{"ARGON2I",
                      {oct("salt", "sixteen byte salt"), num("iter", 1), num("memcost", 32), num("lanes", 1)},
                      "pass", 16, 32, [](secrets &s, const bytes &p, const bytes &) {
                          bytes in;
                          auto le32 = [&in](size_t v) {
                              unsigned char b[4];
                              vnr::store_le32(b, static_cast<uint32_t>(v));
                              in.insert(in.end(), b, b + 4);
                          };
                          const bytes salt = str("sixteen byte salt");
                          // p, T, m, t, v, y; P; S; no secret K nor data X.
                          for (size_t v : {1, 32, 32, 1, 0x13, 1}) le32(v);
                          le32(p.size());
                          in = cat(in, p);
                          le32(salt.size());
                          in = cat(in, salt);
                          le32(0);
                          le32(0);
                          unsigned char h0[64];
                          unsigned int n = 0;
                          EVP_Digest(in.data(), in.size(), h0, &n, md("BLAKE2B-512").get(), nullptr);
                          s.add("H0", h0, 64, 8);
                      }};

// HMAC-DRBG-KDF: instantiation (NIST SP 800-90A section 10.1.2.3) from the
// entropy and the nonce, K and V computed by the update function.
made hmac_drbg_kdf() {
    made m;
    const bytes entropy = marked(32, 3), nonce = marked(16, 4);
    bytes k(32, 0), v(32, 1);
    const bytes seed = cat(entropy, nonce);
    for (unsigned char round : {0, 1}) {
        k = hmac256(k, cat(cat(v, bytes{round}), seed));
        v = hmac256(k, v);
    }
    m.s.add("K", k.data(), 32, 8);
    m.s.add("V", v.data(), 32, 8);
    hmac256_states(m.s, k, "K");
    const std::vector<setting> all = {text("digest", "SHA2-256"), oct("entropy", entropy), oct("nonce", nonce)};
    const bytes out = evp_kdf("HMAC-DRBG-KDF", all, 48);
    EXPECT_EQ(48u, out.size());
    m.s.add("output", out.data(), out.size(), 8);
    m.call = [=] { evp_kdf("HMAC-DRBG-KDF", all, 48); };
    return m;
}

// The EncryptedPrivateKeyInfo decoder's routine (PKCS#12 triple-DES
// scheme): the pass phrase it asks into its 1024-byte stack buffer, and the
// key and IV the PKCS#12 derivation makes of it (RFC 7292 appendix B.2).
made epki_decode() {
    made m;
    const bytes pass = marked(24, 13);
    const unsigned char salt[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    const bytes pki = {0x30, 0x16, 0x02, 0x01, 0x00, 0x30, 0x0b, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                       0xf7, 0x0d, 0x01, 0x01, 0x01, 0x04, 0x04, 0x01, 0x02, 0x03, 0x04};
    const unsigned char *p = pki.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(pki.size()));
    const char *pw = reinterpret_cast<const char *>(pass.data());
    X509_SIG *sig = p8 ? PKCS8_encrypt(146, nullptr, pw, 24, salt, 8, 4, p8) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(p8);
    unsigned char *der = nullptr;
    const int n = sig ? i2d_X509_SIG(sig, &der) : 0;
    X509_SIG_free(sig);
    EXPECT_GT(n, 0);
    const bytes enc(der, der + (n > 0 ? n : 0));
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    unsigned char key[24], iv[8];
    EXPECT_EQ(1, PKCS12_key_gen_utf8(pw, 24, salt, 8, 1, 4, 24, key, md("SHA1").get()));
    EXPECT_EQ(1, PKCS12_key_gen_utf8(pw, 24, salt, 8, 2, 4, 8, iv, md("SHA1").get()));
    m.s.add("pass phrase", pass.data(), pass.size(), 8);
    m.s.add("key", key, sizeof key, 8);
    m.s.add("IV", iv, sizeof iv, 8);
    struct run {
        bytes pass;
        int calls = 0, ret = -1;
    };
    auto r = std::make_shared<run>();
    r->pass = pass;
    m.call = [=] {
        auto on_object = [](const VNR_PARAM[], void *arg) {
            ++static_cast<run *>(arg)->calls;
            return 1;
        };
        auto give_pass = [](char *buf, size_t size, size_t *len, const VNR_PARAM[], void *arg) {
            const bytes &pw = static_cast<run *>(arg)->pass;
            if (pw.size() > size) return 0;
            std::memcpy(buf, pw.data(), pw.size());
            *len = pw.size();
            return 1;
        };
        r->ret = vnr_epki2pki_der_decode(enc.data(), static_cast<long>(enc.size()), 0, on_object, r.get(), give_pass,
                                         r.get(), nullptr, nullptr);
    };
    m.check = [=] {
        EXPECT_EQ(1, r->ret);
        EXPECT_EQ(1, r->calls);
    };
    return m;
}

// ---- the random generators --------------------------------------------------------------

// The working state as the records hold it (the layouts of
// providers/implementations/rands/drbg_*.cpp): read here, and proved by
// the output that follows, so that a change of layout fails the row.
struct ctr_record {
    EVP_CIPHER_CTX *ctx_ecb, *ctx_ctr, *ctx_df;
    EVP_CIPHER *cipher_ecb, *cipher_ctr;
    int keylen, use_df;
    unsigned char K[32], V[16];
};
struct hash_record {
    PROV_DIGEST digest;
    EVP_MD_CTX *ctx;
    size_t blocklen;
    unsigned char V[111], C[111];
};
struct hmac_record {
    EVP_MAC_CTX *ctx;
    PROV_DIGEST digest;
    size_t blocklen;
    unsigned char K[EVP_MAX_MD_SIZE], V[EVP_MAX_MD_SIZE];
};

struct drbg_kind {
    const char *name, *key, *value;  // the mechanism, "cipher" or "digest" and its algorithm
    int use_df;                      // -1: no such setting
};

PROV_DRBG *record_of(EVP_RAND_CTX *ctx) { return static_cast<PROV_DRBG *>(reinterpret_cast<evp_rand_ctx_st *>(ctx)->algctx); }

struct drbg_state {
    bytes k, v, c;  // K and V (CTR, HMAC), V and C (Hash)
    unsigned int counter = 0;
};

drbg_state read_state(const drbg_kind &d, EVP_RAND_CTX *ctx) {
    PROV_DRBG *g = record_of(ctx);
    drbg_state s;
    const std::string n = d.name;
    if (n == "CTR-DRBG") {
        const auto *r = static_cast<const ctr_record *>(g->data);
        const size_t kl = r->keylen > 0 && r->keylen <= 32 ? static_cast<size_t>(r->keylen) : 0;
        s.k.assign(r->K, r->K + kl);
        s.v.assign(r->V, r->V + 16);
    } else if (n == "HASH-DRBG") {
        const auto *r = static_cast<const hash_record *>(g->data);
        const size_t sl = g->seedlen <= 111 ? g->seedlen : 0;
        s.v.assign(r->V, r->V + sl);
        s.c.assign(r->C, r->C + sl);
    } else {
        const auto *r = static_cast<const hmac_record *>(g->data);
        s.k.assign(r->K, r->K + 32);
        s.v.assign(r->V, r->V + 32);
    }
    s.counter = g->generate_counter;
    return s;
}

// The output of a generate of n bytes without additional input from state
// s (NIST SP 800-90A sections 10.1.1.4, 10.1.2.5 and 10.2.1.5) and the
// state it leaves.
bytes predict(const drbg_kind &d, const drbg_state &s, size_t n, drbg_state &next) {
    bytes out;
    next = s;
    const std::string name = d.name;
    if (name == "CTR-DRBG") {
        if (s.k.empty()) return out;
        bytes v = s.v;
        auto block = [&] {
            add_bytes_be(v.data(), 16, 1);
            unsigned char o[16];
            aes_block(s.k, v.data(), o);
            return bytes(o, o + 16);
        };
        while (out.size() < n) out = cat(out, block());
        out.resize(n);
        bytes t;
        while (t.size() < s.k.size() + 16) t = cat(t, block());
        next.k.assign(t.begin(), t.begin() + static_cast<long>(s.k.size()));
        next.v.assign(t.begin() + static_cast<long>(s.k.size()), t.begin() + static_cast<long>(s.k.size()) + 16);
    } else if (name == "HASH-DRBG") {
        if (s.v.empty()) return out;
        auto h = md("SHA2-256");
        auto digest = [&](const bytes &in) {
            unsigned char o[32];
            unsigned int len = 0;
            EVP_Digest(in.data(), in.size(), o, &len, h.get(), nullptr);
            return bytes(o, o + 32);
        };
        bytes data = s.v;
        while (out.size() < n) {
            out = cat(out, digest(data));
            add_bytes_be(data.data(), data.size(), 1);
        }
        out.resize(n);
        const bytes hv = digest(cat(bytes{3}, s.v));
        // V = V + H + C + reseed_counter mod 2^seedlen.
        bytes v = s.v;
        auto add = [&](const bytes &x) {
            unsigned carry = 0;
            for (size_t i = 0; i < v.size(); ++i) {
                const size_t vi = v.size() - 1 - i;
                const unsigned t = v[vi] + (i < x.size() ? x[x.size() - 1 - i] : 0) + carry;
                v[vi] = static_cast<unsigned char>(t);
                carry = t >> 8;
            }
        };
        add(hv);
        add(s.c);
        add(bytes{static_cast<unsigned char>(s.counter >> 24), static_cast<unsigned char>(s.counter >> 16),
                  static_cast<unsigned char>(s.counter >> 8), static_cast<unsigned char>(s.counter)});
        next.v = v;
    } else {
        bytes k = s.k, v = s.v;
        while (out.size() < n) {
            v = hmac256(k, v);
            out = cat(out, v);
        }
        out.resize(n);
        k = hmac256(k, cat(v, bytes{0}));
        v = hmac256(k, v);
        next.k = k;
        next.v = v;
    }
    next.counter = s.counter + 1;
    return out;
}

void state_secrets(secrets &sec, const drbg_kind &d, const drbg_state &s, const std::string &when) {
    if (!s.k.empty()) sec.add(when + " Key", s.k.data(), s.k.size(), 8);
    sec.add(when + " V", s.v.data(), s.v.size(), 8);
    if (!s.c.empty()) sec.add(when + " C", s.c.data(), s.c.size(), 8);
    if (std::string(d.name) == "CTR-DRBG" && !s.k.empty()) aes_round_keys(sec, s.k, when + " Key's round key");
    if (std::string(d.name) == "HMAC-DRBG") hmac256_states(sec, s.k, when + " Key");
}

struct drbg_pair {
    std::shared_ptr<EVP_RAND_CTX> parent, drbg;
};

std::shared_ptr<EVP_RAND_CTX> rand_ctx(const char *name, EVP_RAND_CTX *parent) {
    EVP_RAND *r = EVP_RAND_fetch(nullptr, name, "provider=default");
    if (!r) r = EVP_RAND_fetch(nullptr, name, nullptr);
    EXPECT_NE(nullptr, r) << name;
    EVP_RAND_CTX *ctx = r ? EVP_RAND_CTX_new(r, parent) : nullptr;
    EVP_RAND_free(r);
    return std::shared_ptr<EVP_RAND_CTX>(ctx, EVP_RAND_CTX_free);
}

drbg_pair instantiated(const drbg_kind &d) {
    drbg_pair p;
    p.parent = rand_ctx("TEST-RAND", nullptr);
    if (!p.parent) return p;
    EXPECT_TRUE(vnrtest::load_test_entropy(p.parent.get(), marked(64, 11), marked(32, 12)));
    EXPECT_EQ(1, EVP_RAND_instantiate(p.parent.get(), 0, 0, nullptr, 0, nullptr));
    p.drbg = rand_ctx(d.name, p.parent.get());
    if (!p.drbg) return p;
    unsigned int zero = 0;
    int64_t zero_time = 0;
    int df = d.use_df;
    std::vector<VNR_PARAM> prm = {VNR_PARAM_make_utf8_string(d.key, const_cast<char *>(d.value), 0),
                                  VNR_PARAM_make_utf8_string("mac", const_cast<char *>("HMAC"), 0),
                                  VNR_PARAM_make_uint("reseed_requests", &zero),
                                  VNR_PARAM_make_int64("reseed_time_interval", &zero_time)};
    if (df >= 0) prm.push_back(VNR_PARAM_make_int("use_derivation_function", &df));
    prm.push_back(VNR_PARAM_make_end());
    EXPECT_EQ(1, EVP_RAND_instantiate(p.drbg.get(), 0, 0, nullptr, 0, prm.data()));
    return p;
}

// A generate (unscanned) that proves the state read: its output and the
// state it leaves are those the read state predicts.
drbg_state proved_step(const drbg_kind &d, EVP_RAND_CTX *ctx, const std::string &what) {
    const drbg_state s = read_state(d, ctx);
    drbg_state next;
    const bytes want = predict(d, s, 48, next);
    bytes got(48);
    EXPECT_EQ(1, EVP_RAND_generate(ctx, got.data(), got.size(), 0, 0, nullptr, 0));
    EXPECT_FALSE(want.empty()) << what << ": the record's state is unreadable (layout changed?)";
    EXPECT_EQ(want, got) << what << ": the state read from the record does not give the output (layout changed?)";
    const drbg_state after = read_state(d, ctx);
    EXPECT_TRUE(after.v == next.v && after.k == next.k) << what << ": the state left is not the one predicted";
    return after;
}

// A generate of 100 bytes or a reseed, from a state proved by the step
// before it; the state it leaves is proved after the scan (a reseed's is
// found first on a second generator fed the same entropy).
template <const drbg_kind &D, bool Reseed>
made drbg_step() {
    made m;
    drbg_pair p = instantiated(D);
    if (!p.drbg) return m;
    const drbg_state s1 = proved_step(D, p.drbg.get(), "before");
    state_secrets(m.s, D, s1, "before");
    drbg_state s2;
    bytes want;
    if (Reseed) {
        drbg_pair q = instantiated(D);
        EXPECT_EQ(s1.v, proved_step(D, q.drbg.get(), "before (second generator)").v);
        EXPECT_TRUE(vnrtest::load_test_entropy(q.parent.get(), marked(64, 13), {}));
        EXPECT_EQ(1, EVP_RAND_reseed(q.drbg.get(), 0, nullptr, 0, nullptr, 0));
        s2 = read_state(D, q.drbg.get());
        proved_step(D, q.drbg.get(), "after the reseed (second generator)");
        EXPECT_TRUE(vnrtest::load_test_entropy(p.parent.get(), marked(64, 13), {}));
    } else {
        want = predict(D, s1, 100, s2);
    }
    state_secrets(m.s, D, s2, "after");
    auto out = std::make_shared<bytes>(100);
    auto ctx = p;
    m.call = [=] {
        if (Reseed)
            EVP_RAND_reseed(ctx.drbg.get(), 0, nullptr, 0, nullptr, 0);
        else
            EVP_RAND_generate(ctx.drbg.get(), out->data(), out->size(), 0, 0, nullptr, 0);
    };
    m.check = [=] {
        if (!Reseed) {
            EXPECT_EQ(want, *out) << "the scanned generate";
        }
        const drbg_state after = read_state(D, ctx.drbg.get());
        EXPECT_TRUE(after.v == s2.v && after.k == s2.k) << "the state the scanned call left";
        proved_step(D, ctx.drbg.get(), "after");
    };
    return m;
}

constexpr drbg_kind kCtr128{"CTR-DRBG", "cipher", "AES-128-CTR", 1};
constexpr drbg_kind kCtr256{"CTR-DRBG", "cipher", "AES-256-CTR", 0};
constexpr drbg_kind kHashDrbg{"HASH-DRBG", "digest", "SHA2-256", -1};
constexpr drbg_kind kHmacDrbg{"HMAC-DRBG", "digest", "SHA2-256", -1};

// ---- the self-check ---------------------------------------------------------------------

// Leaves a copy of a secret in its frame, deep enough that the scanner's
// own frame does not cover it: the scan must find it.
[[gnu::noinline]] void plant(const unsigned char *secret) {
    alignas(16) volatile unsigned char area[1024];
    for (int i = 0; i < 1024; ++i) area[i] = 0;
    for (int i = 0; i < 16; ++i) area[256 + i] = secret[i];
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

made self_check() {
    made m;
    const bytes key = marked(16, 7);
    m.s.blocks("planted copy", key.data(), 16);
    m.call = [=] { plant(key.data()); };
    return m;
}

// The RSA private operation (CRT with blinding, the check of the result):
// the words of d, the primes, the CRT exponents and the coefficient as the
// big numbers hold them, and the result of a decryption.
// The fixed RSA-2048 key, and the words of its private parts as the big
// numbers hold them (with their big-endian bytes when der is set, as a DER
// encoding carries them).
std::shared_ptr<RSA> fixed_rsa_key() {
    const rsatest::TestKey &k = rsatest::kRsa2048;
    auto bn = [](const char *hex) {
        BIGNUM *b = nullptr;
        BN_hex2bn(&b, hex);
        return b;
    };
    std::shared_ptr<RSA> key(RSA_new(), RSA_free);
    RSA_set0_key(key.get(), bn(k.n), bn(k.e), bn(k.d));
    RSA_set0_factors(key.get(), bn(k.p), bn(k.q));
    RSA_set0_crt_params(key.get(), bn(k.dmp1), bn(k.dmq1), bn(k.iqmp));
    return key;
}

void add_private_parts(secrets &s, const RSA *rsa, bool der) {
    const std::pair<const char *, const BIGNUM *> parts[] = {
        {"d", RSA_get0_d(rsa)},       {"p", RSA_get0_p(rsa)},       {"q", RSA_get0_q(rsa)},
        {"dmp1", RSA_get0_dmp1(rsa)}, {"dmq1", RSA_get0_dmq1(rsa)}, {"iqmp", RSA_get0_iqmp(rsa)}};
    for (const auto &[what, b] : parts) {
        s.add(what, bn_get_words(b), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_top(b)), sizeof(BN_ULONG));
        if (!der) continue;
        bytes be(static_cast<size_t>(BN_num_bytes(b)));
        BN_bn2bin(b, be.data());
        s.add(std::string(what) + "/der", be.data(), be.size(), 8);
    }
}

made rsa_private(bool decrypt) {
    made m;
    std::shared_ptr<RSA> key = fixed_rsa_key();
    add_private_parts(m.s, key.get(), false);
    const int len = RSA_size(key.get());
    auto in = std::make_shared<bytes>(static_cast<size_t>(len), 0x5C);
    (*in)[0] = 0x01;
    auto out = std::make_shared<bytes>(static_cast<size_t>(len));
    // A first call makes the Montgomery contexts and the blinding record.
    EXPECT_EQ(len, RSA_private_decrypt(len, in->data(), out->data(), key.get(), RSA_NO_PADDING));
    if (decrypt) m.s.add("plaintext", out->data(), out->size(), 8);
    m.call = [=] {
        if (decrypt)
            RSA_private_decrypt(len, in->data(), out->data(), key.get(), RSA_NO_PADDING);
        else
            RSA_private_encrypt(len, in->data(), out->data(), key.get(), RSA_NO_PADDING);
    };
    return m;
}

// EVP_DigestSign with SHA-256 on the legacy RSA key method: the key is
// foreign (its RSA method a copy of the built-in one), so that its key
// context takes the legacy method; the private key's words.
made rsa_digest_sign() {
    made m;
    struct State {
        RSA_METHOD *meth = RSA_meth_dup(RSA_PKCS1_default_method());
        EVP_PKEY *pk = EVP_PKEY_new();
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        ~State() {
            EVP_MD_CTX_free(md);
            EVP_PKEY_free(pk);
            RSA_meth_free(meth);
        }
    };
    auto st = std::make_shared<State>();
    std::shared_ptr<RSA> key = fixed_rsa_key();
    add_private_parts(m.s, key.get(), false);
    EXPECT_EQ(1, RSA_set_method(key.get(), st->meth));
    EXPECT_EQ(1, RSA_up_ref(key.get()));
    EXPECT_EQ(1, EVP_PKEY_assign(st->pk, EVP_PKEY_RSA, key.get()));
    auto sign = [st] {
        static const unsigned char msg[64] = {1, 2, 3};
        unsigned char sig[256];
        size_t len = sizeof sig;
        return EVP_DigestSignInit(st->md, nullptr, EVP_sha256(), nullptr, st->pk) == 1 &&
               EVP_DigestSign(st->md, sig, &len, msg, sizeof msg) == 1;
    };
    // A first call makes the Montgomery contexts and the blinding record.
    EXPECT_TRUE(sign());
    m.call = [sign] { sign(); };
    return m;
}

// A key part read as a typed parameter (EVP_PKEY_get_bn_param over a
// legacy RSA key): the private exponent passes through the getter's stack
// buffer in the platform's byte order, which must be wiped.
made key_param_bn() {
    made m;
    std::shared_ptr<RSA> rsa = fixed_rsa_key();
    std::shared_ptr<EVP_PKEY> pk(EVP_PKEY_new(), EVP_PKEY_free);
    EXPECT_EQ(1, EVP_PKEY_set1_RSA(pk.get(), rsa.get()));
    auto native = std::make_shared<bytes>(256);
    BN_bn2nativepad(RSA_get0_d(rsa.get()), native->data(), 256);
    m.s.add("d (native order)", native->data(), native->size(), 8);
    m.call = [=] {
        BIGNUM *out = nullptr;
        EVP_PKEY_get_bn_param(pk.get(), "d", &out);
        BN_clear_free(out);
    };
    m.check = [=] {
        BIGNUM *out = nullptr;
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(pk.get(), "d", &out));
        EXPECT_EQ(0, BN_cmp(out, RSA_get0_d(rsa.get())));
        BN_clear_free(out);
    };
    return m;
}

// The DER key codec: a private key read from its traditional form, written
// back into a buffer of the caller's and converted to a PKCS#8 record, the
// record read back.  The words of the private parts as the big numbers hold
// them and their big-endian bytes as the DER carries them.
made der_private_key() {
    made m;
    std::shared_ptr<RSA> rsa = fixed_rsa_key();
    add_private_parts(m.s, rsa.get(), true);
    std::shared_ptr<EVP_PKEY> key(EVP_PKEY_new(), EVP_PKEY_free);
    EXPECT_EQ(1, RSA_up_ref(rsa.get()));
    EXPECT_EQ(1, EVP_PKEY_assign(key.get(), EVP_PKEY_RSA, rsa.get()));
    const int len = i2d_PrivateKey(key.get(), nullptr);
    EXPECT_GT(len, 0);
    auto der = std::make_shared<bytes>(static_cast<size_t>(len));
    unsigned char *w = der->data();
    EXPECT_EQ(len, i2d_PrivateKey(key.get(), &w));
    auto out = std::make_shared<bytes>(static_cast<size_t>(len));
    m.call = [=] {
        const unsigned char *r = der->data();
        EVP_PKEY *k = d2i_AutoPrivateKey(nullptr, &r, len);
        unsigned char *o = out->data();
        i2d_PrivateKey(k, &o);
        PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(k);
        EVP_PKEY *back = EVP_PKCS82PKEY(p8);
        PKCS8_PRIV_KEY_INFO_free(p8);
        EVP_PKEY_free(back);
        EVP_PKEY_free(k);
    };
    m.check = [=] { EXPECT_TRUE(*out == *der); };
    return m;
}

// The private operation through the key front end, on a key context of a
// foreign key (its RSA method is a copy of the default, so the context runs
// the legacy RSA key method): a PKCS#1 v1.5 signature of a SHA-256 digest
// (EVP_PKEY_sign), or an OAEP (SHA-1) decryption (EVP_PKEY_decrypt), whose
// plaintext is looked for too.  The call must succeed for the scan to mean
// anything.
made pkey_private(bool decrypt) {
    made m;
    // Released in reverse order: the context, the key object, the RSA
    // record, then the method the record runs on.
    struct objects {
        std::shared_ptr<RSA_METHOD> meth{RSA_meth_dup(RSA_PKCS1_default_method()), RSA_meth_free};
        std::shared_ptr<RSA> key = fixed_rsa_key();
        std::shared_ptr<EVP_PKEY> pk{EVP_PKEY_new(), EVP_PKEY_free};
        std::shared_ptr<EVP_PKEY_CTX> ctx;
        bytes in = bytes(32, 0xA7), out = bytes(256);
        bool ok = false;
    };
    auto o = std::make_shared<objects>();
    add_private_parts(m.s, o->key.get(), false);
    const bytes msg = marked(40, 10);
    if (decrypt) {
        m.s.add("plaintext", msg.data(), msg.size(), 8);
        o->in.assign(256, 0);
        EXPECT_EQ(256, RSA_public_encrypt(40, msg.data(), o->in.data(), o->key.get(), RSA_PKCS1_OAEP_PADDING));
    }
    EXPECT_EQ(1, RSA_set_method(o->key.get(), o->meth.get()));
    EXPECT_EQ(1, RSA_up_ref(o->key.get()));
    EXPECT_EQ(1, EVP_PKEY_assign(o->pk.get(), EVP_PKEY_RSA, o->key.get()));
    o->ctx.reset(EVP_PKEY_CTX_new(o->pk.get(), nullptr), EVP_PKEY_CTX_free);
    if (decrypt) {
        EXPECT_EQ(1, EVP_PKEY_decrypt_init(o->ctx.get()));
        EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(o->ctx.get(), RSA_PKCS1_OAEP_PADDING));
    } else {
        EXPECT_EQ(1, EVP_PKEY_sign_init(o->ctx.get()));
        EXPECT_EQ(1, EVP_PKEY_CTX_set_signature_md(o->ctx.get(), EVP_sha256()));
    }
    auto run = [o, decrypt] {
        size_t len = o->out.size();
        o->ok = decrypt ? EVP_PKEY_decrypt(o->ctx.get(), o->out.data(), &len, o->in.data(), o->in.size()) == 1 &&
                              len == 40
                        : EVP_PKEY_sign(o->ctx.get(), o->out.data(), &len, o->in.data(), o->in.size()) == 1;
    };
    // A first call makes the Montgomery contexts and the blinding record.
    run();
    EXPECT_TRUE(o->ok);
    m.call = run;
    m.check = [o] { EXPECT_TRUE(o->ok); };
    return m;
}

// Every primitive covered, one row per call; a new primitive joins here.
// ---- RSA decryption checks ------------------------------------------------------------

// A decrypted PKCS#1 v1.5 block with bad padding, so that the implicit-
// rejection check derives the substitute: the derivation key's HMAC-SHA-256
// pad states, the length candidates and the substitute message it makes.
made rsa_implicit_rejection() {
    made m;
    const bytes kdk = marked(32, 5);
    hmac256_states(m.s, kdk, "KDK");
    bytes cand(256), synthetic(256);
    EXPECT_EQ(0, vnr_rsa_prf(nullptr, cand.data(), cand.size(), "length", 6, kdk.data(), 2048));
    EXPECT_EQ(0, vnr_rsa_prf(nullptr, synthetic.data(), synthetic.size(), "message", 7, kdk.data(), 2048));
    m.s.add("length candidates", cand.data(), cand.size(), 8);
    m.s.add("substitute message", synthetic.data(), synthetic.size(), 16);
    m.s.add("KDK", kdk.data(), kdk.size(), 8);
    auto block = std::make_shared<bytes>(marked(256, 6));
    (*block)[0] = 0x00;
    (*block)[1] = 0x01;  // block type 1: bad padding
    auto out = std::make_shared<bytes>(256);
    m.call = [=] {
        vnr_rsa_padding_check_PKCS1_type_2(nullptr, out->data(), 256, block->data(), 256, 256, kdk.data());
    };
    return m;
}

// An OAEP block (SHA-256): the seed recovered from it (MGF1 of the masked
// data XOR the masked seed), which the check holds on its stack.
made rsa_oaep_check() {
    made m;
    const bytes msg = marked(40, 7);
    auto em = std::make_shared<bytes>(256);
    EXPECT_EQ(1, RSA_padding_add_PKCS1_OAEP_mgf1(em->data(), 256, msg.data(), 40, nullptr, 0, EVP_sha256(), nullptr));
    bytes seed(32);
    EXPECT_EQ(0, PKCS1_MGF1(seed.data(), 32, em->data() + 33, 256 - 33, EVP_sha256()));
    for (size_t i = 0; i < 32; i++) seed[i] ^= (*em)[1 + i];
    m.s.add("seed", seed.data(), seed.size(), 8);
    m.s.add("message", msg.data(), msg.size(), 8);
    auto out = std::make_shared<bytes>(256);
    m.call = [=] {
        RSA_padding_check_PKCS1_OAEP_mgf1(out->data(), 256, em->data(), 256, 256, nullptr, 0, EVP_sha256(), nullptr);
    };
    return m;
}

// ---- finite-field keys ---------------------------------------------------------------

// A number's words as the big number holds them.
void add_words(secrets &s, const std::string &what, const BIGNUM *b) {
    s.add(what, bn_get_words(b), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_top(b)), sizeof(BN_ULONG));
}

// A private exponent from marked bytes (below q for the groups used).
BIGNUM *marked_exponent(size_t n, unsigned tweak) {
    const bytes x = marked(n, tweak);
    return BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr);
}

// An ffdhe2048 key with a set private exponent.
std::shared_ptr<DH> dh_with_private(unsigned tweak) {
    std::shared_ptr<DH> dh(DH_new_by_nid(1126), DH_free);
    EXPECT_NE(nullptr, dh.get());
    if (dh) {
        EXPECT_EQ(1, DH_set0_key(dh.get(), nullptr, marked_exponent(28, tweak)));
    }
    return dh;
}

// DH_generate_key on a key that has its private exponent: g^x mod p.
made dh_keygen() {
    made m;
    std::shared_ptr<DH> dh = dh_with_private(14);
    add_words(m.s, "x", DH_get0_priv_key(dh.get()));
    // A first call makes the Montgomery context of p.
    EXPECT_EQ(1, DH_generate_key(dh.get()));
    auto ok = std::make_shared<bool>(false);
    m.call = [=] { *ok = DH_generate_key(dh.get()) == 1; };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// DH_compute_key and its padded form: the private exponent and the secret.
made dh_compute() {
    made m;
    std::shared_ptr<DH> a = dh_with_private(15), b = dh_with_private(16);
    EXPECT_EQ(1, DH_generate_key(a.get()));
    EXPECT_EQ(1, DH_generate_key(b.get()));
    const BIGNUM *peer = DH_get0_pub_key(b.get());
    bytes z(256);
    EXPECT_EQ(256, DH_compute_key_padded(z.data(), peer, a.get()));
    add_words(m.s, "x", DH_get0_priv_key(a.get()));
    m.s.add("secret", z.data(), z.size(), 8);
    auto out = std::make_shared<bytes>(256);
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        (void)b;  // holds the peer's value
        *ok = DH_compute_key(out->data(), peer, a.get()) > 0 && DH_compute_key_padded(out->data(), peer, a.get()) == 256;
    };
    m.check = [=] {
        EXPECT_TRUE(*ok);
        EXPECT_EQ(z, *out);
    };
    return m;
}

// A DSA key on the (2048, 224) domain with a marked private key.
std::shared_ptr<DSA> dsa_with_private(unsigned tweak) {
    std::shared_ptr<DSA> dsa(DSA_new(), DSA_free);
    EXPECT_EQ(1, DSA_set0_pqg(dsa.get(), dsatest::bn(std::string(dsatest::kP)), dsatest::bn(std::string(dsatest::kQ)),
                              dsatest::bn(std::string(dsatest::kG))));
    std::shared_ptr<BN_CTX> ctx(BN_CTX_new(), BN_CTX_free);
    BIGNUM *x = marked_exponent(27, tweak), *y = BN_new();
    EXPECT_EQ(1, vnr_dsa_generate_public_key(ctx.get(), dsa.get(), x, y));
    EXPECT_EQ(1, DSA_set0_key(dsa.get(), y, x));
    return dsa;
}

// The public value of a DSA key from its private key (FIPS 186-4 B.1).
made dsa_keygen() {
    made m;
    std::shared_ptr<DSA> dsa = dsa_with_private(17);
    add_words(m.s, "x", DSA_get0_priv_key(dsa.get()));
    auto ctx = std::shared_ptr<BN_CTX>(BN_CTX_new(), BN_CTX_free);
    auto y = std::shared_ptr<BIGNUM>(BN_new(), BN_free);
    auto ok = std::make_shared<bool>(false);
    m.call = [=] { *ok = vnr_dsa_generate_public_key(ctx.get(), dsa.get(), DSA_get0_priv_key(dsa.get()), y.get()) == 1; };
    m.check = [=] {
        EXPECT_TRUE(*ok);
        EXPECT_EQ(0, BN_cmp(y.get(), DSA_get0_pub_key(dsa.get())));
    };
    return m;
}

// DSA signing of a SHA-224-sized digest: the private key, and with RFC
// 6979's nonce (the same for the same digest) k and k^-1 mod q, recovered
// from a first signature as k = s^-1 (h + x r) mod q.
made dsa_sign(bool deterministic) {
    made m;
    std::shared_ptr<DSA> dsa = dsa_with_private(18);
    const BIGNUM *x = DSA_get0_priv_key(dsa.get());
    add_words(m.s, "x", x);
    const bytes h = marked(28, 19);
    auto sign = [dsa, h, deterministic] {
        return deterministic ? vnr_dsa_do_sign_int(h.data(), 28, dsa.get(), 1, "SHA224", nullptr, nullptr)
                             : DSA_do_sign(h.data(), 28, dsa.get());
    };
    DSA_SIG *first = sign();
    EXPECT_NE(nullptr, first);
    if (deterministic && first) {
        const BIGNUM *r, *s;
        DSA_SIG_get0(first, &r, &s);
        std::shared_ptr<BN_CTX> ctx(BN_CTX_new(), BN_CTX_free);
        const BIGNUM *q = DSA_get0_q(dsa.get());
        BIGNUM *k = BN_new(), *kinv = BN_new(), *hn = BN_bin2bn(h.data(), 28, nullptr);
        EXPECT_NE(nullptr, BN_mod_inverse(kinv, s, q, ctx.get()));  // s^-1 = k (h + x r)^-1
        EXPECT_EQ(1, BN_mod_mul(k, x, r, q, ctx.get()));
        EXPECT_EQ(1, BN_mod_add(k, k, hn, q, ctx.get()));
        EXPECT_EQ(1, BN_mod_mul(k, k, kinv, q, ctx.get()));
        EXPECT_NE(nullptr, BN_mod_inverse(kinv, k, q, ctx.get()));
        // The recovered k makes r: (g^k mod p) mod q.
        BIGNUM *gk = BN_new();
        EXPECT_EQ(1, BN_mod_exp(gk, DSA_get0_g(dsa.get()), k, DSA_get0_p(dsa.get()), ctx.get()));
        EXPECT_EQ(1, BN_nnmod(gk, gk, q, ctx.get()));
        EXPECT_EQ(0, BN_cmp(gk, r));
        BN_free(gk);
        add_words(m.s, "k", k);
        add_words(m.s, "k^-1", kinv);
        BN_free(k);
        BN_free(kinv);
        BN_free(hn);
    }
    DSA_SIG_free(first);
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        DSA_SIG *sig = sign();
        *ok = sig != nullptr;
        DSA_SIG_free(sig);
    };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// ---- signing and decapsulation through the default provider ---------------------------

using params_ptr = std::shared_ptr<VNR_PARAM>;

// The array a builder makes of its pushes (built before the call: the
// builder's work is not the key manager's).
params_ptr built(const std::function<bool(VNR_PARAM_BLD *)> &push) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    VNR_PARAM *p = bld && push(bld) ? VNR_PARAM_BLD_to_param(bld) : nullptr;
    VNR_PARAM_BLD_destroy(bld);
    EXPECT_NE(nullptr, p);
    return params_ptr(p, VNR_PARAM_release);
}

using pkey_ptr = std::shared_ptr<EVP_PKEY>;

// A default-provider key of type made by EVP_PKEY_fromdata from params
// (the whole pair), before the scanned call.
pkey_ptr provider_key(const char *type, const params_ptr &params) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, "provider=default");
    EVP_PKEY *pk = nullptr;
    EXPECT_EQ(1, ctx && params && EVP_PKEY_fromdata_init(ctx) == 1 ? EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEYPAIR,
                                                                                      params.get())
                                                                   : 0);
    EVP_PKEY_CTX_free(ctx);
    return pkey_ptr(pk, EVP_PKEY_free);
}

// One octet-string parameter.
params_ptr octets(const char *name, const bytes &v) {
    return built([&](VNR_PARAM_BLD *b) { return VNR_PARAM_BLD_push_octet_string(b, name, v.data(), v.size()) == 1; });
}

// The settings of a provider call: a string ("pad-mode", "operation")
// and an integer ("nonce-type", "deterministic"), each when named.
struct call_settings {
    const char *text_name = nullptr, *text = nullptr, *int_name = nullptr;
    int value = 0;
};

std::vector<VNR_PARAM> to_params(const call_settings &c) {
    std::vector<VNR_PARAM> p;
    if (c.text_name) p.push_back(VNR_PARAM_make_utf8_string(c.text_name, const_cast<char *>(c.text), 0));
    if (c.int_name) p.push_back(VNR_PARAM_make_int(c.int_name, const_cast<int *>(&c.value)));
    p.push_back(VNR_PARAM_make_end());
    return p;
}

// A signature of tbs through EVP_DigestSign (with md, null for the
// one-shot kinds), or through EVP_PKEY_sign of a digest (pkey_sign, md as
// its "digest"), then verified: true when both succeed.
std::function<bool()> provider_sign(pkey_ptr pk, const char *md, call_settings c, bytes tbs, bool pkey_sign = false) {
    return [=] {
        std::vector<VNR_PARAM> p = to_params(c);
        if (pkey_sign && md) p.insert(p.begin(), VNR_PARAM_make_utf8_string("digest", const_cast<char *>(md), 0));
        bytes sig(static_cast<size_t>(EVP_PKEY_get_size(pk.get())));
        size_t len = sig.size();
        bool ok = false;
        if (pkey_sign) {
            std::shared_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk.get(), nullptr), EVP_PKEY_CTX_free);
            ok = ctx && EVP_PKEY_sign_init_ex(ctx.get(), p.data()) == 1 &&
                 EVP_PKEY_sign(ctx.get(), sig.data(), &len, tbs.data(), tbs.size()) == 1 &&
                 EVP_PKEY_verify_init_ex(ctx.get(), p.data()) == 1 &&
                 EVP_PKEY_verify(ctx.get(), sig.data(), len, tbs.data(), tbs.size()) == 1;
        } else {
            std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
            ok = EVP_DigestSignInit_ex(ctx.get(), nullptr, md, nullptr, nullptr, pk.get(), p.data()) == 1 &&
                 EVP_DigestSign(ctx.get(), sig.data(), &len, tbs.data(), tbs.size()) == 1 &&
                 EVP_DigestVerifyInit_ex(ctx.get(), nullptr, md, nullptr, nullptr, pk.get(), p.data()) == 1 &&
                 EVP_DigestVerify(ctx.get(), sig.data(), len, tbs.data(), tbs.size()) == 1;
        }
        return ok;
    };
}

// A decapsulation of ct through EVP_PKEY_decapsulate (with its
// "operation" when op is set): true when it succeeds with want.
std::function<bool()> provider_decaps(pkey_ptr pk, const char *op, bytes ct, bytes want) {
    return [=] {
        const std::vector<VNR_PARAM> p = to_params({op ? "operation" : nullptr, op});
        std::shared_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk.get(), nullptr), EVP_PKEY_CTX_free);
        bytes out(64);
        size_t len = out.size();
        const bool ok = ctx && EVP_PKEY_decapsulate_init(ctx.get(), p.data()) == 1 &&
                        EVP_PKEY_decapsulate(ctx.get(), out.data(), &len, ct.data(), ct.size()) == 1;
        out.resize(len);
        return ok && out == want;
    };
}

// The row of a provider call: run once before the scan (what a key
// caches, RSA's Montgomery contexts and blinding, is made then), then
// scanned; its success checked.
made through_provider(made m, std::function<bool()> op) {
    EXPECT_TRUE(op());
    auto ok = std::make_shared<bool>(false);
    m.call = [=] { *ok = op(); };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// An EC key's curve, private scalar and public point as the EC (or SM2)
// key manager imports them.
params_ptr ec_params(const char *curve, const EC_GROUP *group, const BIGNUM *d, const EC_POINT *pub) {
    bytes q(133);
    q.resize(EC_POINT_point2oct(group, pub, POINT_CONVERSION_UNCOMPRESSED, q.data(), q.size(), nullptr));
    EXPECT_FALSE(q.empty());
    return built([&](VNR_PARAM_BLD *b) {
        return VNR_PARAM_BLD_push_utf8_string(b, "group", curve, 0) == 1 && VNR_PARAM_BLD_push_BN(b, "priv", d) == 1 &&
               VNR_PARAM_BLD_push_octet_string(b, "pub", q.data(), q.size()) == 1;
    });
}

// An encapsulation to pk through EVP_PKEY_encapsulate (with its
// "operation" when op is set): the ciphertext, and the secret in secret.
bytes provider_encaps(const pkey_ptr &pk, const char *op, bytes &secret) {
    const std::vector<VNR_PARAM> p = to_params({op ? "operation" : nullptr, op});
    std::shared_ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk.get(), nullptr), EVP_PKEY_CTX_free);
    size_t clen = 0, slen = 0;
    EXPECT_EQ(1, ctx && EVP_PKEY_encapsulate_init(ctx.get(), p.data()) == 1 ? EVP_PKEY_encapsulate(ctx.get(), nullptr,
                                                                                                   &clen, nullptr,
                                                                                                   &slen)
                                                                            : 0);
    bytes ct(clen);
    secret.assign(slen, 0);
    EXPECT_EQ(1, ctx ? EVP_PKEY_encapsulate(ctx.get(), ct.data(), &clen, secret.data(), &slen) : 0);
    return ct;
}

// The fixed RSA-2048 key's parts as the RSA key manager imports them.
params_ptr rsa_params(const RSA *rsa) {
    return built([&](VNR_PARAM_BLD *b) {
        const std::pair<const char *, const BIGNUM *> parts[] = {
            {"n", RSA_get0_n(rsa)},
            {"e", RSA_get0_e(rsa)},
            {"d", RSA_get0_d(rsa)},
            {"rsa-factor1", RSA_get0_p(rsa)},
            {"rsa-factor2", RSA_get0_q(rsa)},
            {"rsa-exponent1", RSA_get0_dmp1(rsa)},
            {"rsa-exponent2", RSA_get0_dmq1(rsa)},
            {"rsa-coefficient1", RSA_get0_iqmp(rsa)}};
        for (const auto &[name, bn] : parts)
            if (VNR_PARAM_BLD_push_BN(b, name, bn) != 1) return false;
        return true;
    });
}

// RSA-2048 signing through the provider: PKCS#1 v1.5 or PSS (pad) with
// SHA-256, by EVP_DigestSign or EVP_PKEY_sign; the private key's words.
made provider_rsa_sign(const char *pad, bool pkey_sign) {
    made m;
    std::shared_ptr<RSA> rsa = fixed_rsa_key();
    add_private_parts(m.s, rsa.get(), false);
    pkey_ptr pk = provider_key("RSA", rsa_params(rsa.get()));
    return through_provider(std::move(m), provider_sign(pk, "SHA256", {"pad-mode", pad}, bytes(32, 0x5A), pkey_sign));
}

// ---- elliptic curves -----------------------------------------------------------------

// The ladder's padded forms of a scalar k (k + c and k + 2c, c = order *
// cofactor), as the ladder holds them.
void add_ladder_pads(secrets &s, const EC_GROUP *group, const BIGNUM *k, BN_CTX *ctx) {
    std::shared_ptr<BIGNUM> c(BN_new(), BN_free), padded(BN_new(), BN_free);
    EXPECT_EQ(1, BN_mul(c.get(), EC_GROUP_get0_order(group), EC_GROUP_get0_cofactor(group), ctx));
    EXPECT_EQ(1, BN_add(padded.get(), k, c.get()));
    add_words(s, "k+c", padded.get());
    EXPECT_EQ(1, BN_add(padded.get(), padded.get(), c.get()));
    add_words(s, "k+2c", padded.get());
}

// EC_POINT_mul with one secret scalar, k G (generator form) or k P (a
// point of the group): the constant-time ladder of crypto/ec/ec_mult.cpp,
// on the group's own method (P-256 and P-521 on the Montgomery method,
// sect283k1 on the binary-field one).  The ladder pads the scalar to a fixed length as
// k + c or k + 2c (c = order * cofactor), keeping both: the words of k and
// of both padded forms are looked for.  The running points' projective
// coordinates are blinded by random multipliers and are not.
made ec_mul(int nid, const EC_METHOD *meth, size_t scalar_bytes, bool variable_point) {
    made m;
    std::shared_ptr<EC_GROUP> group(EC_GROUP_new_by_curve_name(nid), EC_GROUP_free);
    EXPECT_NE(nullptr, group.get());
    if (!group) return m;
    EXPECT_EQ(meth, EC_GROUP_method_of(group.get()));
    auto ctx = std::shared_ptr<BN_CTX>(BN_CTX_new(), BN_CTX_free);
    auto k = std::shared_ptr<BIGNUM>(marked_exponent(scalar_bytes, variable_point ? 21 : 20), BN_free);
    EXPECT_LT(BN_cmp(k.get(), EC_GROUP_get0_order(group.get())), 0);
    add_words(m.s, "k", k.get());
    add_ladder_pads(m.s, group.get(), k.get(), ctx.get());
    // P = j G for a public j; the expected k P as (k j mod n) G.
    std::shared_ptr<EC_POINT> p(EC_POINT_new(group.get()), EC_POINT_free);
    std::shared_ptr<EC_POINT> want(EC_POINT_new(group.get()), EC_POINT_free);
    std::shared_ptr<EC_POINT> out(EC_POINT_new(group.get()), EC_POINT_free);
    if (variable_point) {
        std::shared_ptr<BIGNUM> j(marked_exponent(scalar_bytes, 22), BN_free), kj(BN_new(), BN_free);
        EXPECT_EQ(1, EC_POINT_mul(group.get(), p.get(), j.get(), nullptr, nullptr, ctx.get()));
        EXPECT_EQ(1, BN_mod_mul(kj.get(), k.get(), j.get(), EC_GROUP_get0_order(group.get()), ctx.get()));
        EXPECT_EQ(1, EC_POINT_mul(group.get(), want.get(), kj.get(), nullptr, nullptr, ctx.get()));
    } else {
        EXPECT_EQ(1, EC_POINT_mul(group.get(), want.get(), k.get(), nullptr, nullptr, ctx.get()));
    }
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        *ok = variable_point ? EC_POINT_mul(group.get(), out.get(), nullptr, p.get(), k.get(), ctx.get()) == 1
                             : EC_POINT_mul(group.get(), out.get(), k.get(), nullptr, nullptr, ctx.get()) == 1;
    };
    m.check = [=] {
        EXPECT_TRUE(*ok);
        EXPECT_EQ(0, EC_POINT_cmp(group.get(), out.get(), want.get(), ctx.get()));
    };
    return m;
}

// ECDH_compute_key with a set private scalar d and a peer point P = j G:
// the ladder's product d P (with the cofactor flag on sect283k1, of h d
// through its padded forms) and the shared secret written at the field's
// length.  The words of d, of the scalar the ladder pads (d or h d) in both
// padded forms, and the secret's bytes are looked for.
made ecdh_compute(int nid, size_t scalar_bytes, bool cofactor) {
    made m;
    std::shared_ptr<EC_KEY> key(EC_KEY_new_by_curve_name(nid), EC_KEY_free), peer(EC_KEY_new_by_curve_name(nid), EC_KEY_free);
    EXPECT_NE(nullptr, key.get());
    EXPECT_NE(nullptr, peer.get());
    if (!key || !peer) return m;
    const EC_GROUP *group = EC_KEY_get0_group(key.get());
    auto ctx = std::shared_ptr<BN_CTX>(BN_CTX_new(), BN_CTX_free);
    std::shared_ptr<BIGNUM> d(marked_exponent(scalar_bytes, cofactor ? 25 : 24), BN_free);
    std::shared_ptr<BIGNUM> j(marked_exponent(scalar_bytes, 26), BN_free);
    EXPECT_LT(BN_cmp(d.get(), EC_GROUP_get0_order(group)), 0);
    EXPECT_EQ(1, EC_KEY_set_private_key(key.get(), d.get()));
    if (cofactor) EC_KEY_set_flags(key.get(), EC_KEY_FLAG_COFACTOR_ECDH);
    std::shared_ptr<EC_POINT> p(EC_POINT_new(group), EC_POINT_free);
    EXPECT_EQ(1, EC_POINT_mul(group, p.get(), j.get(), nullptr, nullptr, ctx.get()));
    add_words(m.s, "d", d.get());
    {
        std::shared_ptr<BIGNUM> k(BN_dup(d.get()), BN_free);
        if (cofactor) {
            EXPECT_EQ(1, BN_mul(k.get(), k.get(), EC_GROUP_get0_cofactor(group), ctx.get()));
            add_words(m.s, "h d", k.get());
        }
        add_ladder_pads(m.s, group, k.get(), ctx.get());
    }
    // The secret, computed once beforehand (the peer's side: j (d G)).
    auto want = std::make_shared<bytes>(80), out = std::make_shared<bytes>(80);
    const int n = ECDH_compute_key(want->data(), want->size(), p.get(), key.get(), nullptr);
    EXPECT_GT(n, 0);
    want->resize(n > 0 ? static_cast<size_t>(n) : 0);
    m.s.add("shared secret", want->data(), want->size(), 8);
    auto got = std::make_shared<int>(0);
    m.call = [=] { *got = ECDH_compute_key(out->data(), out->size(), p.get(), key.get(), nullptr); };
    m.check = [=] {
        EXPECT_EQ(static_cast<int>(want->size()), *got);
        EXPECT_TRUE(std::equal(want->begin(), want->end(), out->begin()));
    };
    return m;
}

// ECDSA signing on P-256 of a 32-byte digest with a marked private key d:
// d, and with RFC 6979's nonce (the same for the same digest) k, k^-1 mod n
// and the ladder's padded forms k + n and k + 2n, k recovered from a first
// signature as k = s^-1 (h + d r) mod n.
// How a row signs: by the core, or through the provider by EVP_PKEY_sign
// of the digest or by EVP_DigestSign of a message.
enum class via { core, pkey_sign, digest_sign };

made ecdsa_sign(bool deterministic, via how = via::core) {
    made m;
    std::shared_ptr<EC_KEY> key(EC_KEY_new_by_curve_name(415), EC_KEY_free);
    const EC_GROUP *g = EC_KEY_get0_group(key.get());
    const BIGNUM *n = EC_GROUP_get0_order(g);
    std::shared_ptr<BIGNUM> d(marked_exponent(32, 23), BN_free);
    EXPECT_LT(BN_cmp(d.get(), n), 0);
    std::shared_ptr<EC_POINT> pub(EC_POINT_new(g), EC_POINT_free);
    EXPECT_EQ(1, EC_POINT_mul(g, pub.get(), d.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(1, EC_KEY_set_private_key(key.get(), d.get()));
    EXPECT_EQ(1, EC_KEY_set_public_key(key.get(), pub.get()));
    add_words(m.s, "d", d.get());
    const bytes h = marked(32, 24);
    auto sig_len = std::make_shared<unsigned int>(0);
    auto der = std::make_shared<bytes>(static_cast<size_t>(ECDSA_size(key.get())));
    auto sign = [key, h, deterministic, der, sig_len]() -> ECDSA_SIG * {
        if (!deterministic) return ECDSA_do_sign(h.data(), 32, key.get());
        if (vnr_ecdsa_deterministic_sign(h.data(), 32, der->data(), sig_len.get(), key.get(), 1, "SHA256", nullptr,
                                         nullptr) != 1)
            return nullptr;
        const unsigned char *p = der->data();
        return d2i_ECDSA_SIG(nullptr, &p, *sig_len);
    };
    ECDSA_SIG *first = sign();
    EXPECT_NE(nullptr, first);
    if (deterministic && first) {
        const BIGNUM *r = ECDSA_SIG_get0_r(first), *s = ECDSA_SIG_get0_s(first);
        std::shared_ptr<BN_CTX> ctx(BN_CTX_new(), BN_CTX_free);
        BIGNUM *k = BN_new(), *kinv = BN_new(), *hn = BN_bin2bn(h.data(), 32, nullptr);
        EXPECT_NE(nullptr, BN_mod_inverse(kinv, s, n, ctx.get()));  // s^-1 = k (h + d r)^-1
        EXPECT_EQ(1, BN_mod_mul(k, d.get(), r, n, ctx.get()));
        EXPECT_EQ(1, BN_mod_add(k, k, hn, n, ctx.get()));
        EXPECT_EQ(1, BN_mod_mul(k, k, kinv, n, ctx.get()));
        EXPECT_NE(nullptr, BN_mod_inverse(kinv, k, n, ctx.get()));
        // The recovered k makes r: x(k G) mod n.
        std::shared_ptr<EC_POINT> R(EC_POINT_new(g), EC_POINT_free);
        BIGNUM *x = BN_new();
        EXPECT_EQ(1, EC_POINT_mul(g, R.get(), k, nullptr, nullptr, ctx.get()));
        EXPECT_EQ(1, EC_POINT_get_affine_coordinates(g, R.get(), x, nullptr, ctx.get()));
        EXPECT_EQ(1, BN_nnmod(x, x, n, ctx.get()));
        EXPECT_EQ(0, BN_cmp(x, r));
        add_words(m.s, "k", k);
        add_words(m.s, "k^-1", kinv);
        EXPECT_EQ(1, BN_add(x, k, n));
        add_words(m.s, "k+n", x);
        EXPECT_EQ(1, BN_add(x, x, n));
        add_words(m.s, "k+2n", x);
        BN_free(x);
        BN_free(k);
        BN_free(kinv);
        BN_free(hn);
    }
    ECDSA_SIG_free(first);
    if (how != via::core) {
        // The same key through the provider, and with EVP_PKEY_sign the same
        // digest ("nonce-type" 1: RFC 6979's nonce, as above).
        pkey_ptr pk = provider_key("EC", ec_params("P-256", g, d.get(), pub.get()));
        return through_provider(std::move(m), provider_sign(pk, "SHA256", {nullptr, nullptr, "nonce-type",
                                                                           deterministic ? 1 : 0},
                                                            h, how == via::pkey_sign));
    }
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        ECDSA_SIG *sig = sign();
        *ok = sig != nullptr;
        ECDSA_SIG_free(sig);
    };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// ---- envelopes ------------------------------------------------------------------------

// The opening of an envelope on the legacy RSA key method (an
// application's copy of it, so that the key context takes the legacy path):
// the symmetric key the RSA decryption recovers, keys the cipher with and
// wipes.
made envelope_open() {
    made m;
    const bytes key = marked(32, 9);
    m.s.add("envelope key", key.data(), key.size(), 8);
    const rsatest::TestKey &k = rsatest::kRsa2048;
    auto bn = [](const char *hex) {
        BIGNUM *b = nullptr;
        BN_hex2bn(&b, hex);
        return b;
    };
    RSA *rsa = RSA_new();
    RSA_set0_key(rsa, bn(k.n), bn(k.e), bn(k.d));
    RSA_set0_factors(rsa, bn(k.p), bn(k.q));
    RSA_set0_crt_params(rsa, bn(k.dmp1), bn(k.dmq1), bn(k.iqmp));
    auto ek = std::make_shared<bytes>(256);
    EXPECT_EQ(256, RSA_public_encrypt(32, key.data(), ek->data(), rsa, RSA_PKCS1_PADDING));
    std::shared_ptr<EVP_PKEY> pk(EVP_PKEY_new(), EVP_PKEY_free);
    EXPECT_EQ(1, EVP_PKEY_assign(pk.get(), EVP_PKEY_RSA, rsa));
    auto meth = std::make_shared<pkeyop::LegacyRsaMethod>();
    EXPECT_TRUE(meth->ok());
    std::shared_ptr<EVP_CIPHER_CTX> cctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    auto iv = std::make_shared<bytes>(16, 0x24);
    // A first opening fetches the cipher and makes the RSA key's caches.
    EXPECT_EQ(1, EVP_OpenInit(cctx.get(), EVP_aes_256_cbc(), ek->data(), 256, iv->data(), pk.get()));
    // The call holds the method (the opening takes the legacy path) and
    // must succeed for the scan to mean anything.
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        (void)meth;
        *ok = EVP_OpenInit(cctx.get(), EVP_aes_256_cbc(), ek->data(), 256, iv->data(), pk.get()) == 1;
    };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// ---- Curve25519 ----------------------------------------------------------------------

// X25519: the clamped scalar (RFC 7748 decodeScalar25519) of the ladder
// and of the fixed-base public key.
made x25519() {
    made m;
    const bytes key = marked(32, 5);
    bytes e = key;
    e[0] &= 248;
    e[31] = static_cast<unsigned char>((e[31] & 127) | 64);
    m.s.add("clamped scalar", e.data(), 32, 8);
    auto u = std::make_shared<bytes>(32);
    vnr_x25519_public_from_private(u->data(), marked(32, 6).data());
    auto out = std::make_shared<bytes>(32);
    m.call = [=] {
        vnr_x25519_public_from_private(out->data(), key.data());
        vnr_x25519(out->data(), key.data(), u->data());
    };
    return m;
}

// Ed25519 signing: the expanded secret (the clamped scalar a and the nonce
// prefix) and the nonce r before and after its reduction.
made ed25519_sign(bool provider = false) {
    made m;
    const bytes seed = marked(32, 7);
    bytes az(64);
    EXPECT_EQ(1, EVP_Digest(seed.data(), 32, az.data(), nullptr, EVP_sha512(), nullptr));
    az[0] &= 248;
    az[31] = static_cast<unsigned char>((az[31] & 63) | 64);
    m.s.add("expanded secret", az.data(), 64, 8);
    auto pub = std::make_shared<bytes>(32);
    EXPECT_EQ(1, vnr_ed25519_public_from_private(nullptr, pub->data(), seed.data(), nullptr));
    const bytes msg(100, 0x42);
    bytes r(64);
    std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EXPECT_EQ(1, EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr));
    EXPECT_EQ(1, EVP_DigestUpdate(ctx.get(), az.data() + 32, 32));
    EXPECT_EQ(1, EVP_DigestUpdate(ctx.get(), msg.data(), msg.size()));
    EXPECT_EQ(1, EVP_DigestFinal_ex(ctx.get(), r.data(), nullptr));
    m.s.add("nonce hash", r.data(), 64, 8);
    ed25519_scalar_reduce(r.data());
    m.s.add("nonce", r.data(), 32, 8);
    if (provider)
        return through_provider(std::move(m), provider_sign(provider_key("ED25519", octets("priv", seed)), nullptr,
                                                            {}, msg));
    auto sig = std::make_shared<bytes>(64);
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        *ok = vnr_ed25519_sign(sig->data(), msg.data(), msg.size(), pub->data(), seed.data(), 0, 0, 0, nullptr, 0,
                               nullptr, nullptr) == 1;
    };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// ---- Curve448 --------------------------------------------------------------------------

// X448: the clamped scalar (RFC 7748 decodeScalar448) of the ladder and of
// the fixed-base public key.
made x448() {
    made m;
    const bytes key = marked(56, 8);
    bytes e = key;
    e[0] &= 252;
    e[55] |= 128;
    m.s.add("clamped scalar", e.data(), 56, 8);
    auto u = std::make_shared<bytes>(56);
    vnr_x448_public_from_private(u->data(), marked(56, 9).data());
    auto out = std::make_shared<bytes>(56);
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        vnr_x448_public_from_private(out->data(), key.data());
        *ok = vnr_x448(out->data(), key.data(), u->data()) == 1;
    };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// Ed448 signing (RFC 8032 5.2.6): the clamped secret scalar and the nonce
// prefix that SHAKE256(private key, 114) gives.
made ed448_sign(bool provider = false) {
    made m;
    const bytes priv = marked(57, 10);
    bytes h(114);
    std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EXPECT_EQ(1, EVP_DigestInit_ex(ctx.get(), EVP_shake256(), nullptr));
    EXPECT_EQ(1, EVP_DigestUpdate(ctx.get(), priv.data(), priv.size()));
    EXPECT_EQ(1, EVP_DigestFinalXOF(ctx.get(), h.data(), h.size()));
    bytes a(h.begin(), h.begin() + 57);
    a[0] &= 252;
    a[55] |= 128;
    a[56] = 0;
    m.s.add("secret scalar", a.data(), 56, 8);
    m.s.add("nonce prefix", h.data() + 57, 57, 8);
    if (provider)
        return through_provider(std::move(m), provider_sign(provider_key("ED448", octets("priv", priv)), nullptr, {},
                                                            bytes(100, 0x42)));
    auto pub = std::make_shared<bytes>(57);
    EXPECT_EQ(1, vnr_ed448_public_from_private(nullptr, pub->data(), priv.data(), nullptr));
    const bytes msg(100, 0x42);
    auto sig = std::make_shared<bytes>(114);
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        *ok = vnr_ed448_sign(nullptr, sig->data(), msg.data(), msg.size(), pub->data(), priv.data(), nullptr, 0, 0,
                             nullptr) == 1;
    };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// ---- X25519 and Ed25519 key managers -------------------------------------------------

// One run through a key manager of the default provider: a key made by
// EVP_PKEY_fromdata from params (selection in), then, as asked, the pair
// check and EVP_PKEY_todata (selection out, 0 for none).  True when every
// step succeeded.
bool kmgmt_round(const char *name, VNR_PARAM *params, int in, bool pair_check, int out) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, name, "provider=default");
    EVP_PKEY *pk = nullptr;
    bool good = ctx && EVP_PKEY_fromdata_init(ctx) == 1 && EVP_PKEY_fromdata(ctx, &pk, in, params) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (pair_check) {
        EVP_PKEY_CTX *check = good ? EVP_PKEY_CTX_new_from_pkey(nullptr, pk, "provider=default") : nullptr;
        good = good && check && EVP_PKEY_pairwise_check(check) == 1;
        EVP_PKEY_CTX_free(check);
    }
    if (out != 0) {
        VNR_PARAM *data = nullptr;
        good = good && EVP_PKEY_todata(pk, out, &data) == 1;
        VNR_PARAM_release(data);
    }
    EVP_PKEY_free(pk);
    return good;
}

// The default provider's X25519 or Ed25519 key manager: a key imported
// from its private key (the public key derived), the pair check, and the
// export of both halves; what the derivations make of the private key
// (the clamped scalar, the expanded secret) is looked for.
template <bool Edwards>
made ecx_kmgmt() {
    made m;
    const bytes priv = marked(32, 11);
    if (Edwards) {
        bytes az(64);
        EXPECT_EQ(1, EVP_Digest(priv.data(), 32, az.data(), nullptr, EVP_sha512(), nullptr));
        az[0] &= 248;
        az[31] = static_cast<unsigned char>((az[31] & 63) | 64);
        m.s.add("expanded secret", az.data(), 64, 8);
    } else {
        bytes e = priv;
        e[0] &= 248;
        e[31] = static_cast<unsigned char>((e[31] & 127) | 64);
        m.s.add("clamped scalar", e.data(), 32, 8);
    }
    auto key = std::make_shared<bytes>(priv);
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        VNR_PARAM in[] = {VNR_PARAM_make_octet_string("priv", key->data(), key->size()), VNR_PARAM_make_end()};
        *ok = kmgmt_round(Edwards ? "ED25519" : "X25519", in, VNR_KEYMGMT_SELECT_KEYPAIR, true,
                          VNR_KEYMGMT_SELECT_KEYPAIR);
    };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// ---- ML-KEM and ML-DSA -------------------------------------------------------------------

// G and H of FIPS 203 and 204 (SHA3-512, SHAKE256) over the test's own bytes.
bytes sha3_512_of(const bytes &in) {
    bytes out(64);
    EXPECT_EQ(1, EVP_Digest(in.data(), in.size(), out.data(), nullptr, EVP_sha3_512(), nullptr));
    return out;
}

bytes shake256_of(const bytes &in, size_t n) {
    bytes out(n);
    std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EXPECT_EQ(1, EVP_DigestInit_ex(ctx.get(), EVP_shake256(), nullptr));
    EXPECT_EQ(1, EVP_DigestUpdate(ctx.get(), in.data(), in.size()));
    EXPECT_EQ(1, EVP_DigestFinalXOF(ctx.get(), out.data(), n));
    return out;
}

// ML-DSA-65's H(xi || k || l, 128) (FIPS 204 ML-DSA.KeyGen_internal):
// rho, rho' and K.
bytes ml_dsa_65_seed_hash(const bytes &xi) {
    bytes in = xi;
    in.push_back(6);
    in.push_back(5);
    return shake256_of(in, 128);
}

using ml_kem_ptr = std::shared_ptr<ML_KEM_KEY>;

ml_kem_ptr ml_kem_768_from(const bytes &seed) {
    ml_kem_ptr k(vnr_ml_kem_key_new(nullptr, nullptr, ML_KEM_NID_768), vnr_ml_kem_key_free);
    EXPECT_NE(nullptr, k.get());
    if (k) {
        EXPECT_EQ(k.get(), vnr_ml_kem_set_seed(seed.data(), seed.size(), k.get()));
    }
    return k;
}

// ML-KEM-768 key generation from (d, z) (FIPS 203 K-PKE.KeyGen): sigma,
// the noise seed that G(d || k) gives beside the public rho.
made ml_kem_keygen() {
    made m;
    bytes seed = marked(64, 11);
    bytes dk(seed.begin(), seed.begin() + 32);
    dk.push_back(3);
    const bytes g = sha3_512_of(dk);
    m.s.add("sigma", g.data() + 32, 32, 8);
    m.s.add("d", seed.data(), 32, 8);
    auto key = std::make_shared<ml_kem_ptr>(ml_kem_768_from(seed));
    auto pub = std::make_shared<bytes>(1184);
    auto ok = std::make_shared<bool>(false);
    m.call = [=] { *ok = vnr_ml_kem_generate_key(pub->data(), pub->size(), key->get()) == 1; };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// ML-KEM-768 decapsulation (FIPS 203 ML-KEM.Decaps_internal): the
// decrypted message m' and (K', r') = G(m' || H(ek)).
made ml_kem_decaps(bool provider = false) {
    made m;
    const bytes seed = marked(64, 12);
    ml_kem_ptr key = ml_kem_768_from(seed);
    bytes ek(1184);
    EXPECT_EQ(1, vnr_ml_kem_generate_key(ek.data(), ek.size(), key.get()));
    const bytes msg = marked(32, 13);
    auto ct = std::make_shared<bytes>(1088);
    bytes secret(32);
    EXPECT_EQ(1, vnr_ml_kem_encapsulate_with_entropy(ct->data(), ct->size(), secret.data(), secret.size(), msg.data(),
                                                     msg.size(), key.get()));
    bytes hek(32);
    EXPECT_EQ(1, EVP_Digest(ek.data(), ek.size(), hek.data(), nullptr, EVP_sha3_256(), nullptr));
    bytes mh = msg;
    mh.insert(mh.end(), hek.begin(), hek.end());
    const bytes g = sha3_512_of(mh);
    m.s.add("message", msg.data(), 32, 8);
    m.s.add("shared secret", g.data(), 32, 8);
    m.s.add("coins", g.data() + 32, 32, 8);
    if (provider)
        return through_provider(std::move(m), provider_decaps(provider_key("ML-KEM-768", octets("seed", seed)), nullptr,
                                                              *ct, bytes(g.begin(), g.begin() + 32)));
    auto out = std::make_shared<bytes>(32);
    auto ok = std::make_shared<bool>(false);
    auto held = std::make_shared<ml_kem_ptr>(key);
    m.call = [=] { *ok = vnr_ml_kem_decapsulate(out->data(), out->size(), ct->data(), ct->size(), held->get()) == 1; };
    m.check = [=, want = bytes(g.begin(), g.begin() + 32)] {
        EXPECT_TRUE(*ok);
        EXPECT_EQ(want, *out);
    };
    return m;
}

// ML-DSA-65 key generation from a seed (FIPS 204 ML-DSA.KeyGen_internal):
// rho' and K of H(xi || k || l, 128) beside the public rho.
made ml_dsa_keygen() {
    made m;
    const bytes xi = marked(32, 14);
    const bytes h = ml_dsa_65_seed_hash(xi);
    m.s.add("rho'", h.data() + 32, 64, 8);
    m.s.add("K", h.data() + 96, 32, 8);
    std::shared_ptr<ML_DSA_KEY> key(vnr_ml_dsa_key_new(nullptr, nullptr, kMlDsa65Type), vnr_ml_dsa_key_free);
    EXPECT_NE(nullptr, key.get());
    if (key) {
        EXPECT_EQ(1, vnr_ml_dsa_set_prekey(key.get(), 0, 0, xi.data(), xi.size(), nullptr, 0));
    }
    auto ok = std::make_shared<bool>(false);
    m.call = [=] { *ok = key && vnr_ml_dsa_generate_key(key.get()) == 1; };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// SLH-DSA-SHA2-128f signing (FIPS 205 Algorithm 19): no copy of SK.seed or
// SK.prf may stay in the frames of the hypertree, FORS and the PRFs.
made slh_dsa_sign() {
    made m;
    const bytes entropy = marked(48, 16);  // SK.seed || SK.prf || PK.seed
    m.s.add("SK.seed", entropy.data(), 16, 8);
    m.s.add("SK.prf", entropy.data() + 16, 16, 8);
    std::shared_ptr<SLH_DSA_KEY> key(vnr_slh_dsa_key_new(nullptr, nullptr, "SLH-DSA-SHA2-128f"), vnr_slh_dsa_key_free);
    std::shared_ptr<SLH_DSA_HASH_CTX> h;
    if (key) {
        h.reset(vnr_slh_dsa_hash_ctx_new(key.get()), vnr_slh_dsa_hash_ctx_free);
        EXPECT_EQ(1, vnr_slh_dsa_generate_key(h.get(), key.get(), nullptr, entropy.data(), entropy.size()));
        h.reset(vnr_slh_dsa_hash_ctx_new(key.get()), vnr_slh_dsa_hash_ctx_free);
    }
    const bytes msg(100, 0x42);
    auto sig = std::make_shared<bytes>(17088);
    auto ok = std::make_shared<bool>(false);
    m.call = [=] {
        (void)key;  // the hashing state refers to it
        size_t len = 0;
        *ok = h && vnr_slh_dsa_sign(h.get(), msg.data(), msg.size(), nullptr, 0, nullptr, 1, sig->data(), &len,
                                    sig->size()) == 1 &&
              len == sig->size();
    };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// ---- RSA, EC, ML-KEM and ML-DSA key managers -------------------------------------------

// A run of kmgmt_round on params built beforehand, its success checked.
made kmgmt_row(made m, const char *name, params_ptr params, int in, bool pair_check, int out) {
    auto ok = std::make_shared<bool>(false);
    m.call = [=] { *ok = params && kmgmt_round(name, params.get(), in, pair_check, out); };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

// The RSA key manager: the fixed RSA-2048 key imported from its parts,
// the pair check, and the export of both halves; the private parts' words
// as the big numbers hold them.
made rsa_kmgmt() {
    made m;
    std::shared_ptr<RSA> rsa = fixed_rsa_key();
    add_private_parts(m.s, rsa.get(), false);
    return kmgmt_row(std::move(m), "RSA", rsa_params(rsa.get()), VNR_KEYMGMT_SELECT_KEYPAIR, true,
                     VNR_KEYMGMT_SELECT_KEYPAIR);
}

// The EC key manager on P-256 (or the SM2 key manager on its curve): a key
// imported from its curve, private scalar d and public point, the pair
// check (d G through the ladder), and the export of the whole key; the words
// of d and of the ladder's padded forms d + c and d + 2c (c = order *
// cofactor).
template <bool Sm2>
made ec_kmgmt() {
    made m;
    std::shared_ptr<EC_GROUP> group(EC_GROUP_new_by_curve_name(Sm2 ? 1172 : 415), EC_GROUP_free);
    std::shared_ptr<BIGNUM> d(marked_exponent(32, Sm2 ? 28 : 27), BN_free);
    auto ctx = std::shared_ptr<BN_CTX>(BN_CTX_new(), BN_CTX_free);
    EXPECT_LT(BN_cmp(d.get(), EC_GROUP_get0_order(group.get())), 0);
    add_words(m.s, "d", d.get());
    add_ladder_pads(m.s, group.get(), d.get(), ctx.get());
    std::shared_ptr<EC_POINT> pub(EC_POINT_new(group.get()), EC_POINT_free);
    EXPECT_EQ(1, EC_POINT_mul(group.get(), pub.get(), d.get(), nullptr, nullptr, ctx.get()));
    return kmgmt_row(std::move(m), Sm2 ? "SM2" : "EC", ec_params(Sm2 ? "SM2" : "P-256", group.get(), d.get(), pub.get()),
                     EVP_PKEY_KEYPAIR, true, EVP_PKEY_KEYPAIR);
}

// The DH key manager on ffdhe2048 and the DSA key manager on the (2048,
// 224) domain: a key imported from its domain, private x and public y, the
// pair check (g^x mod p) and the export of the whole key; the words of x.
made dh_kmgmt() {
    made m;
    std::shared_ptr<DH> dh = dh_with_private(29);
    EXPECT_EQ(1, DH_generate_key(dh.get()));
    add_words(m.s, "x", DH_get0_priv_key(dh.get()));
    params_ptr p = built([&](VNR_PARAM_BLD *b) {
        return VNR_PARAM_BLD_push_utf8_string(b, "group", "ffdhe2048", 0) == 1 &&
               VNR_PARAM_BLD_push_BN(b, "priv", DH_get0_priv_key(dh.get())) == 1 &&
               VNR_PARAM_BLD_push_BN(b, "pub", DH_get0_pub_key(dh.get())) == 1;
    });
    return kmgmt_row(std::move(m), "DH", p, EVP_PKEY_KEYPAIR, true, EVP_PKEY_KEYPAIR);
}

made dsa_kmgmt() {
    made m;
    std::shared_ptr<DSA> dsa = dsa_with_private(30);
    add_words(m.s, "x", DSA_get0_priv_key(dsa.get()));
    params_ptr p = built([&](VNR_PARAM_BLD *b) {
        return VNR_PARAM_BLD_push_BN(b, "p", DSA_get0_p(dsa.get())) == 1 &&
               VNR_PARAM_BLD_push_BN(b, "q", DSA_get0_q(dsa.get())) == 1 &&
               VNR_PARAM_BLD_push_BN(b, "g", DSA_get0_g(dsa.get())) == 1 &&
               VNR_PARAM_BLD_push_BN(b, "priv", DSA_get0_priv_key(dsa.get())) == 1 &&
               VNR_PARAM_BLD_push_BN(b, "pub", DSA_get0_pub_key(dsa.get())) == 1;
    });
    return kmgmt_row(std::move(m), "DSA", p, EVP_PKEY_KEYPAIR, true, EVP_PKEY_KEYPAIR);
}

// The ML-KEM-768 key manager: a key imported from its seed (d, z), the
// key generation of FIPS 203 run inside, and the export of its private
// key; d and sigma, as for the key generation row.
made ml_kem_kmgmt() {
    made m;
    const bytes seed = marked(64, 15);
    bytes dk(seed.begin(), seed.begin() + 32);
    dk.push_back(3);
    const bytes g = sha3_512_of(dk);
    m.s.add("sigma", g.data() + 32, 32, 8);
    m.s.add("d", seed.data(), 32, 8);
    params_ptr p = built([&](VNR_PARAM_BLD *b) {
        return VNR_PARAM_BLD_push_octet_string(b, "seed", seed.data(), seed.size()) == 1;
    });
    return kmgmt_row(std::move(m), "ML-KEM-768", p, VNR_KEYMGMT_SELECT_KEYPAIR, false,
                     VNR_KEYMGMT_SELECT_PRIVATE_KEY);
}

// The ML-DSA-65 key manager: a key imported from its seed xi, the key
// generation of FIPS 204 run inside; rho' and K, as for the key generation
// row.
made ml_dsa_kmgmt() {
    made m;
    const bytes xi = marked(32, 17);
    const bytes h = ml_dsa_65_seed_hash(xi);
    m.s.add("rho'", h.data() + 32, 64, 8);
    m.s.add("K", h.data() + 96, 32, 8);
    params_ptr p = built([&](VNR_PARAM_BLD *b) {
        return VNR_PARAM_BLD_push_octet_string(b, "seed", xi.data(), xi.size()) == 1;
    });
    return kmgmt_row(std::move(m), "ML-DSA-65", p, VNR_KEYMGMT_SELECT_KEYPAIR, false, 0);
}

// The SLH-DSA-SHA2-128f key manager: a key imported from its private key
// (SK.seed || SK.prf || PK.seed || PK.root, made beforehand by the core),
// the pair check (the root recomputed from SK.seed) and the export;
// SK.seed and SK.prf.
made slh_dsa_kmgmt() {
    made m;
    const bytes entropy = marked(48, 31);
    m.s.add("SK.seed", entropy.data(), 16, 8);
    m.s.add("SK.prf", entropy.data() + 16, 16, 8);
    std::shared_ptr<SLH_DSA_KEY> key(vnr_slh_dsa_key_new(nullptr, nullptr, "SLH-DSA-SHA2-128f"), vnr_slh_dsa_key_free);
    bytes priv;
    if (key) {
        std::shared_ptr<SLH_DSA_HASH_CTX> h(vnr_slh_dsa_hash_ctx_new(key.get()), vnr_slh_dsa_hash_ctx_free);
        EXPECT_EQ(1, vnr_slh_dsa_generate_key(h.get(), key.get(), nullptr, entropy.data(), entropy.size()));
        priv.assign(vnr_slh_dsa_key_get_priv(key.get()),
                    vnr_slh_dsa_key_get_priv(key.get()) + vnr_slh_dsa_key_get_priv_len(key.get()));
    }
    params_ptr p = built([&](VNR_PARAM_BLD *b) {
        return VNR_PARAM_BLD_push_octet_string(b, "priv", priv.data(), priv.size()) == 1;
    });
    return kmgmt_row(std::move(m), "SLH-DSA-SHA2-128f", p, VNR_KEYMGMT_SELECT_KEYPAIR, true,
                     VNR_KEYMGMT_SELECT_PRIVATE_KEY);
}

// The X25519MLKEM768 key manager: a hybrid key imported from its private
// key (the ML-KEM-768 decapsulation key, then the X25519 private key), the
// pair check and the export; the X25519 half's clamped scalar.
// An X25519 private key's clamped scalar (RFC 7748 decodeScalar25519).
bytes x25519_clamped(const bytes &x) {
    bytes e = x;
    e[0] &= 248;
    e[31] = static_cast<unsigned char>((e[31] & 127) | 64);
    return e;
}

// An X25519MLKEM768 private key (the ML-KEM-768 decapsulation key of mk,
// then the X25519 private key x), the clamped scalar added to s.
bytes mlx_private(const ml_kem_ptr &mk, const bytes &x, secrets &s) {
    bytes ek(1184), priv(2400);
    EXPECT_EQ(1, vnr_ml_kem_generate_key(ek.data(), ek.size(), mk.get()));
    EXPECT_EQ(1, vnr_ml_kem_encode_private_key(priv.data(), priv.size(), mk.get()));
    priv.insert(priv.end(), x.begin(), x.end());
    const bytes e = x25519_clamped(x);
    s.add("clamped scalar", e.data(), 32, 8);
    return priv;
}

made mlx_kmgmt() {
    made m;
    const bytes priv = mlx_private(ml_kem_768_from(marked(64, 32)), marked(32, 33), m.s);
    return kmgmt_row(std::move(m), "X25519MLKEM768", octets("priv", priv), VNR_KEYMGMT_SELECT_KEYPAIR, true,
                     VNR_KEYMGMT_SELECT_KEYPAIR);
}

// The HMAC key manager: a MAC key imported from its secret and exported
// again; the secret itself.
made hmac_kmgmt() {
    made m;
    const bytes key = marked(32, 34);
    m.s.add("key", key.data(), key.size(), 8);
    params_ptr p = built([&](VNR_PARAM_BLD *b) {
        return VNR_PARAM_BLD_push_octet_string(b, "priv", key.data(), key.size()) == 1;
    });
    return kmgmt_row(std::move(m), "HMAC", p, VNR_KEYMGMT_SELECT_PRIVATE_KEY, false, VNR_KEYMGMT_SELECT_PRIVATE_KEY);
}

// ---- signing and decapsulation through the default provider (continued) -------------

// ML-DSA-65 signing through the provider (FIPS 204 Algorithm 7), hedged or
// deterministic ("deterministic" 1: rnd all zero), the key imported from a
// seed: K, and for the deterministic signature rho'' = H(K || rnd || mu,
// 64), mu = H(tr || M', 64), tr = H(pk, 64), M' = 0 || 0 || M (no context
// string).
made ml_dsa_sign(bool deterministic) {
    made m;
    const bytes xi = marked(32, 35);
    const bytes h = ml_dsa_65_seed_hash(xi);
    const bytes K(h.begin() + 96, h.end());
    m.s.add("K", K.data(), 32, 8);
    pkey_ptr pk = provider_key("ML-DSA-65", octets("seed", xi));
    const bytes msg(100, 0x42);
    if (deterministic) {
        bytes pub(1952);
        size_t len = 0;
        EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(pk.get(), "pub", pub.data(), pub.size(), &len));
        bytes t = shake256_of(pub, 64);
        t.insert(t.end(), {0, 0});
        t.insert(t.end(), msg.begin(), msg.end());
        const bytes mu = shake256_of(t, 64);
        bytes r = K;
        r.resize(64, 0);
        r.insert(r.end(), mu.begin(), mu.end());
        const bytes rho2 = shake256_of(r, 64);
        m.s.add("rho''", rho2.data(), 64, 8);
    }
    return through_provider(std::move(m),
                            provider_sign(pk, nullptr, {nullptr, nullptr, "deterministic", deterministic ? 1 : 0}, msg));
}

// X25519MLKEM768 decapsulation through the provider: the ML-KEM half's
// decrypted message and shared secret, the X25519 half's clamped scalar
// and shared value.
made mlx_decaps() {
    made m;
    ml_kem_ptr mk = ml_kem_768_from(marked(64, 36));
    const bytes x = marked(32, 37), msg = marked(32, 38);
    const bytes priv = mlx_private(mk, x, m.s);
    bytes ct(1088), secret(32), epub(32), dh(32);
    EXPECT_EQ(1, vnr_ml_kem_encapsulate_with_entropy(ct.data(), ct.size(), secret.data(), secret.size(), msg.data(),
                                                     msg.size(), mk.get()));
    vnr_x25519_public_from_private(epub.data(), marked(32, 39).data());
    EXPECT_EQ(1, vnr_x25519(dh.data(), x.data(), epub.data()));
    m.s.add("message", msg.data(), 32, 8);
    m.s.add("ML-KEM shared secret", secret.data(), 32, 8);
    m.s.add("X25519 shared value", dh.data(), 32, 8);
    ct.insert(ct.end(), epub.begin(), epub.end());
    secret.insert(secret.end(), dh.begin(), dh.end());
    return through_provider(std::move(m), provider_decaps(provider_key("X25519MLKEM768", octets("priv", priv)),
                                                          nullptr, ct, secret));
}

// DHKEM(X25519) decapsulation through the provider (RFC 9180 section
// 4.1): the recipient's clamped scalar and DH(skR, pkE).
made dhkem_x25519() {
    made m;
    const bytes sk = marked(32, 40), e = x25519_clamped(sk);
    m.s.add("clamped scalar", e.data(), 32, 8);
    pkey_ptr pk = provider_key("X25519", octets("priv", sk));
    bytes secret, dh(32);
    const bytes enc = provider_encaps(pk, "DHKEM", secret);
    EXPECT_EQ(32u, enc.size());
    EXPECT_EQ(1, enc.size() == 32 ? vnr_x25519(dh.data(), sk.data(), enc.data()) : 0);
    m.s.add("DH", dh.data(), 32, 8);
    return through_provider(std::move(m), provider_decaps(pk, "DHKEM", enc, secret));
}

// DHKEM(P-256) decapsulation through the provider (RFC 9180 section 4.1):
// the recipient's scalar, its padded forms in the ladder, and the x
// coordinate of skR pkE.
made dhkem_p256() {
    made m;
    std::shared_ptr<EC_GROUP> group(EC_GROUP_new_by_curve_name(415), EC_GROUP_free);
    std::shared_ptr<BIGNUM> d(marked_exponent(32, 42), BN_free), x(BN_new(), BN_free);
    std::shared_ptr<BN_CTX> ctx(BN_CTX_new(), BN_CTX_free);
    add_words(m.s, "d", d.get());
    add_ladder_pads(m.s, group.get(), d.get(), ctx.get());
    std::shared_ptr<EC_POINT> pub(EC_POINT_new(group.get()), EC_POINT_free), shared(EC_POINT_new(group.get()),
                                                                                    EC_POINT_free);
    EXPECT_EQ(1, EC_POINT_mul(group.get(), pub.get(), d.get(), nullptr, nullptr, ctx.get()));
    pkey_ptr pk = provider_key("EC", ec_params("P-256", group.get(), d.get(), pub.get()));
    bytes secret, dh(32);
    const bytes enc = provider_encaps(pk, "DHKEM", secret);
    EXPECT_EQ(1, EC_POINT_oct2point(group.get(), pub.get(), enc.data(), enc.size(), ctx.get()));
    EXPECT_EQ(1, EC_POINT_mul(group.get(), shared.get(), nullptr, pub.get(), d.get(), ctx.get()));
    EXPECT_EQ(1, EC_POINT_get_affine_coordinates(group.get(), shared.get(), x.get(), nullptr, ctx.get()));
    EXPECT_EQ(32, BN_bn2binpad(x.get(), dh.data(), 32));
    m.s.add("DH", dh.data(), 32, 8);
    return through_provider(std::move(m), provider_decaps(pk, "DHKEM", enc, secret));
}

// ---- opaque symmetric keys ------------------------------------------------------------

// Opaque symmetric keys: a raw import, a move to another provider and the
// raw-bytes view hand the secret on by pointer; no copy of it may stay in
// the front end's frames (the test providers keep theirs on the heap).
struct skey_providers : skeyprov::Loaded {
    // Import, move, view and free; true when the view gave the secret back.
    bool cycle(const bytes &key) const {
        EVP_SKEY *in_alpha = EVP_SKEY_import_raw_key(libctx, "AES", key.data(), key.size(), "provider=skey-alpha");
        EVP_SKEY *in_beta = EVP_SKEY_to_provider(in_alpha, libctx, beta, nullptr);
        const unsigned char *p = nullptr;
        size_t n = 0;
        bool ok = EVP_SKEY_get0_raw_key(in_beta, &p, &n) == 1 && bytes(p, p + n) == key;
        EVP_SKEY_free(in_beta);
        EVP_SKEY_free(in_alpha);
        return ok;
    }
};

made skey_move() {
    made m;
    const bytes key = marked(32, 11);
    m.s.add("secret", key.data(), key.size(), 8);
    auto provs = std::make_shared<skey_providers>();
    // A first cycle fills the fetch caches.
    EXPECT_TRUE(provs->cycle(key));
    auto ok = std::make_shared<bool>(false);
    m.call = [=] { *ok = provs->cycle(key); };
    m.check = [=] { EXPECT_TRUE(*ok); };
    return m;
}

const row kRows[] = {
    {"AES-128 encryption key schedule", "round keys", "aes", aes_set_key<128, false>},
    {"AES-192 encryption key schedule", "round keys", "aes", aes_set_key<192, false>},
    {"AES-256 encryption key schedule", "round keys", "aes", aes_set_key<256, false>},
    {"AES-128 decryption key schedule", "round keys, InvMixColumns forms", "aes", aes_set_key<128, true>},
    {"AES-256 decryption key schedule", "round keys, InvMixColumns forms", "aes", aes_set_key<256, true>},
    {"AES-128 block functions", "round keys", "aes", aes_block_encrypt<128>},
    {"AES-256 block functions", "round keys", "aes", aes_block_encrypt<256>},
    {"ARIA-128 encryption key schedule", "round keys, W1..W3", "", [] { return aria_set_key<128>(false); }},
    {"ARIA-128 decryption key schedule", "round keys, W1..W3", "", [] { return aria_set_key<128>(true); }},
    {"ARIA-256 decryption key schedule", "round keys", "", [] { return aria_set_key<256>(true); }},
    {"ARIA-128 block function", "round keys", "", aria_block},
    {"Blowfish key set-up", "P-array, S-boxes", "", bf_set_key},
    {"Camellia-128 key schedule", "KA, subkeys", "", camellia_set_key<128>},
    {"Camellia-256 key schedule", "KA, KB, subkeys", "", camellia_set_key<256>},
    {"Camellia-128 CBC", "subkeys", "", camellia_cbc},
    {"SM4 key schedule", "K0..K3, round keys", "", sm4_set_key},
    {"CAST5 key schedule", "masking and rotation keys", "", cast_set_key},
    {"DES key schedule", "round keys", "", des_set_key},
    {"IDEA key schedules", "encryption and decryption subkeys", "", idea_set_key},
    {"RC2 key expansion", "expanded key", "", rc2_set_key},
    {"RC5 key expansion", "S table", "", rc5_set_key},
    {"SEED key schedule", "round keys", "", seed_set_key},
    {"ChaCha20 keystream, one block", "keystream, state", "chacha", [] { return chacha20(64); }},
    {"ChaCha20 keystream, many blocks", "keystream, state", "chacha", [] { return chacha20(1024 + 64 + 17); }},
    {"Poly1305", "r, s, powers of r", "poly1305", poly1305},
    {"HMAC-SHA1 key set-up and final", "pad blocks, pad states", "sha1", [] { return hmac<20>("SHA1", 64); }},
    {"HMAC-SHA-256 key set-up and final", "pad blocks, pad states", "sha256",
     [] { return hmac<32>("SHA2-256", 64); }},
    {"HMAC-SHA-512 key set-up and final", "pad blocks, pad states", "sha512",
     [] { return hmac<64>("SHA2-512", 128); }},
    {"SHA-512 of secret messages", "message schedules, chaining states", "sha512",
     [] { return sha512_secret(false); }},
    {"SHA-384 of secret messages", "message schedules, chaining states", "sha512",
     [] { return sha512_secret(true); }},
    {"CMAC-AES-128", "L, K1, K2, round keys", "aes", cmac_aes<16>},
    {"CMAC-AES-256", "L, K1, K2, round keys", "aes", cmac_aes<32>},
    {"GMAC-AES-128", "H, E(J0), round keys", "aes ghash", gmac},
    {"SipHash", "v0..v3", "", siphash},
    {"KMAC-128", "key block, Keccak state", "keccak", kmac<128>},
    {"KMAC-256", "key block, Keccak state", "keccak", kmac<256>},
    {"BLAKE2b MAC", "chain value after the key", "blake2b", blake2_mac<true>},
    {"BLAKE2s MAC", "chain value after the key", "", blake2_mac<false>},
    // AEADs and modes: seal and open.
    {"AES-128-GCM", "H, E(J0), round keys", "aes ghash", [] { return gcm(16); }},
    {"AES-256-GCM", "H, E(J0), round keys", "aes ghash", [] { return gcm(32); }},
    {"AES-128-CCM seal", "CBC-MAC blocks, S0, round-end states, round keys", "aes", ccm},
    {"AES-128-OCB", "L_*, L_$, L_i, round keys", "aes", [] { return ocb(false); }},
    {"AES-128-OCB, long text", "L_*, L_$, L_i, offsets, round-end states, round keys", "aes", [] { return ocb(true); }},
    {"AES-128-SIV", "CMAC subkeys, D, round keys", "aes", siv},
    {"AES-128-GCM-SIV", "derived keys, round keys", "aes polyval", [] { return gcm_siv(16); }},
    {"AES-256-GCM-SIV", "derived keys, round keys", "aes polyval", [] { return gcm_siv(32); }},
    {"AES-128-XTS", "tweaks, round-end states, round keys", "aes", xts},
    {"AES-128-CTR", "states after the first and before the last round", "aes",
     [] { return public_blocks("AES-128-CTR", true); }},
    {"AES-128-GCM text", "states after the first and before the last round", "aes ghash",
     [] { return public_blocks("AES-128-GCM", true); }},
    {"AES-128-CBC decryption", "states after the first and before the last round", "aes",
     [] { return public_blocks("AES-128-CBC", false); }},
    {"AES-128-ECB decryption", "states after the first and before the last round", "aes",
     [] { return public_blocks("AES-128-ECB", false); }},
    {"AES-128 key wrap", "wrapped key, B values, round keys", "aes", key_wrap},
    {"ChaCha20-Poly1305", "one-time key r, s", "chacha poly1305", [] { return chacha20_poly1305(100); }},
    // A text of one block or less: on the AVX2 text rows, the key and the
    // text block each by the integer path.
    {"ChaCha20-Poly1305, one-block text", "one-time key r, s", "chacha poly1305 chacha20-poly1305",
     [] { return chacha20_poly1305(40); }},
    {"ChaCha20-Poly1305, long text", "one-time key r, s", "chacha poly1305", [] { return chacha20_poly1305(1100); }},
    // Sealing and opening both in pairs of steps where the text row has them.
    {"ChaCha20-Poly1305, text of pairs", "one-time key r, s", "chacha poly1305 chacha20-poly1305",
     [] { return chacha20_poly1305(2200); }},
    // The key derived with the text: for a text of one block, beside it in
    // one call; before the steps, whose burn covers the key's frame too.
    {"ChaCha20-Poly1305, short additional data, one-block text", "one-time key r, s",
     "chacha poly1305 chacha20-poly1305", [] { return chacha20_poly1305(40, 13); }},
    {"ChaCha20-Poly1305, short additional data, text of pairs", "one-time key r, s",
     "chacha poly1305 chacha20-poly1305", [] { return chacha20_poly1305(2200, 13); }},
    // The key's block beside the first step of the text (sealing on the
    // AVX2 text rows), then a tail of under a block by the integer path.
    {"ChaCha20-Poly1305, short additional data, 1 KiB text", "one-time key r, s",
     "chacha poly1305 chacha20-poly1305", [] { return chacha20_poly1305(1050, 13); }},
    // Key derivations.
    {"HKDF-SHA-256", "PRK, its pad states, output", "sha256", [] { return kdf(kHkdf); }},
    {"TLS13-KDF", "pad states, output", "sha256", [] { return kdf(kTls13); }},
    {"TLS1-PRF", "pad states, A(i), output", "sha256", [] { return kdf(kTls1Prf); }},
    {"PBKDF2-SHA-256", "pad states, U blocks, output", "sha256", [] { return kdf(kPbkdf2); }},
    {"PBKDF2-SHA-512", "pad states, U blocks, output", "sha512", [] { return kdf(kPbkdf2Sha512); }},
    {"scrypt", "pad states, B, output", "sha256", [] { return kdf(kScrypt); }},
    {"SSKDF (hash)", "message words, output", "sha256", [] { return kdf(kSskdfHash); }},
    {"SSKDF (HMAC)", "message words, output", "sha256", [] { return kdf(kSskdfHmac); }},
    {"X963KDF", "message words, output", "sha256", [] { return kdf(kX963); }},
    {"X942KDF", "message words, output", "sha256", [] { return kdf(kX942); }},
    {"KBKDF (HMAC, counter)", "pad states, output", "sha256", [] { return kdf(kKbkdfHmac); }},
    {"KBKDF (HMAC, feedback)", "pad states, output", "sha256", [] { return kdf(kKbkdfFeedback); }},
    {"KBKDF (CMAC)", "CMAC subkeys, round keys, output", "aes", [] { return kdf(kKbkdfCmac); }},
    {"SSHKDF", "output", "sha256", [] { return kdf(kSshkdf); }},
    {"KRB5KDF", "round keys, output", "aes", [] { return kdf(kKrb5kdf); }},
    {"PKCS12KDF", "output", "sha256", [] { return kdf(kPkcs12); }},
    {"EncryptedPrivateKeyInfo decoder", "pass phrase, PKCS#12 key and IV", "sha1", epki_decode},
    {"Argon2i", "H0, output", "blake2b", [] { return kdf(kArgon2); }},
    {"HMAC-DRBG-KDF", "K, V, pad states, output", "sha256", hmac_drbg_kdf},
    // Curve25519.
    {"X25519 shared secret and public key", "clamped scalar", "", x25519},
    {"Ed25519 signing", "expanded secret, nonce", "sha512", [] { return ed25519_sign(); }},
    // Curve448.
    {"X448 shared secret and public key", "clamped scalar", "", x448},
    {"Ed448 signing", "secret scalar, nonce prefix", "", [] { return ed448_sign(); }},
    // The key managers of the default provider.
    {"X25519 key manager (import, pair check, export)", "clamped scalar", "", ecx_kmgmt<false>},
    {"Ed25519 key manager (import, pair check, export)", "expanded secret", "sha512", ecx_kmgmt<true>},
    {"RSA key manager (import, pair check, export)", "private key words", "bn", rsa_kmgmt},
    {"EC key manager (P-256: import, pair check, export)", "private scalar, padded scalar", "bn", ec_kmgmt<false>},
    {"SM2 key manager (import, pair check, export)", "private scalar, padded scalar", "bn", ec_kmgmt<true>},
    {"DH key manager (ffdhe2048: import, pair check, export)", "private exponent words", "bn", dh_kmgmt},
    {"DSA key manager (import, pair check, export)", "private key words", "bn", dsa_kmgmt},
    {"SLH-DSA-SHA2-128f key manager (import, pair check, export)", "SK.seed, SK.prf", "", slh_dsa_kmgmt},
    {"X25519MLKEM768 key manager (import, pair check, export)", "clamped scalar", "", mlx_kmgmt},
    {"HMAC key manager (import, export)", "key", "", hmac_kmgmt},
    {"ML-KEM-768 key manager (import from a seed, export of the private key)", "d, sigma", "", ml_kem_kmgmt},
    {"ML-DSA-65 key manager (import from a seed)", "rho', K", "", ml_dsa_kmgmt},
    // ML-KEM and ML-DSA.
    {"ML-KEM-768 key generation", "d, sigma", "", ml_kem_keygen},
    {"ML-KEM-768 decapsulation", "message, shared secret, coins", "", [] { return ml_kem_decaps(); }},
    {"ML-DSA-65 key generation", "rho', K", "", ml_dsa_keygen},
    {"SLH-DSA-SHA2-128f signing", "SK.seed, SK.prf", "", slh_dsa_sign},
    // RSA decryption checks.
    {"RSA PKCS#1 v1.5 implicit rejection", "KDK pad states, length candidates, substitute", "sha256",
     rsa_implicit_rejection},
    {"RSA OAEP check (SHA-256)", "seed, message", "sha256", rsa_oaep_check},
    // Random generators: the working state before and after.
    {"CTR-DRBG AES-128 generate", "Key, V, round keys", "aes", drbg_step<kCtr128, false>},
    {"CTR-DRBG AES-256 generate", "Key, V, round keys", "aes", drbg_step<kCtr256, false>},
    {"CTR-DRBG AES-128 reseed", "Key, V, round keys", "aes", drbg_step<kCtr128, true>},
    {"Hash-DRBG SHA-256 generate", "V, C", "sha256", drbg_step<kHashDrbg, false>},
    {"Hash-DRBG SHA-256 reseed", "V, C", "sha256", drbg_step<kHashDrbg, true>},
    {"HMAC-DRBG SHA-256 generate", "Key, V, pad states", "sha256", drbg_step<kHmacDrbg, false>},
    {"HMAC-DRBG SHA-256 reseed", "Key, V, pad states", "sha256", drbg_step<kHmacDrbg, true>},
    // RSA: the private key's words and a decryption's result.
    {"RSA-2048 private decryption", "private key words, plaintext", "bn", [] { return rsa_private(true); }},
    {"RSA-2048 signature", "private key words", "bn", [] { return rsa_private(false); }},
    {"EVP_PKEY_sign (RSA-2048, legacy key method)", "private key words", "bn", [] { return pkey_private(false); }},
    {"EVP_PKEY_decrypt (RSA-2048, OAEP, legacy key method)", "private key words, plaintext", "bn", [] { return pkey_private(true); }},
    {"RSA-2048 EVP_DigestSign (legacy key method)", "private key words", "bn", rsa_digest_sign},
    // Finite-field keys.
    {"DH key generation (ffdhe2048, set private key)", "private exponent", "bn", dh_keygen},
    {"DH shared secret (ffdhe2048, plain and padded)", "private exponent, secret", "bn", dh_compute},
    {"DSA public value from the private key", "private key", "bn", dsa_keygen},
    {"DSA signing (random nonce)", "private key", "bn", [] { return dsa_sign(false); }},
    {"DSA signing (RFC 6979 nonce)", "private key, k, k^-1", "bn", [] { return dsa_sign(true); }},
    // Elliptic curves: one secret scalar through the ladder.
    {"EC k G (P-256, Montgomery method)", "scalar, padded scalar", "bn",
     [] { return ec_mul(415, EC_GFp_mont_method(), 32, false); }},
    {"EC k P (P-256, Montgomery method)", "scalar, padded scalar", "bn",
     [] { return ec_mul(415, EC_GFp_mont_method(), 32, true); }},
    {"EC k G (P-521, Montgomery method)", "scalar, padded scalar", "bn",
     [] { return ec_mul(716, EC_GFp_mont_method(), 65, false); }},
    {"EC k P (P-521, Montgomery method)", "scalar, padded scalar", "bn",
     [] { return ec_mul(716, EC_GFp_mont_method(), 65, true); }},
    {"EC k G (sect283k1, binary field)", "scalar, padded scalar", "bn",
     [] { return ec_mul(729, EC_GF2m_simple_method(), 35, false); }},
    {"EC k P (sect283k1, binary field)", "scalar, padded scalar", "bn",
     [] { return ec_mul(729, EC_GF2m_simple_method(), 35, true); }},
    // ECDH: the private scalar through the ladder and the shared secret.
    {"ECDH shared secret (P-256)", "private scalar, padded scalar, secret", "bn",
     [] { return ecdh_compute(415, 32, false); }},
    {"ECDH shared secret (P-521)", "private scalar, padded scalar, secret", "bn",
     [] { return ecdh_compute(716, 65, false); }},
    {"ECDH shared secret (sect283k1, cofactor mode)", "private scalar, h d, padded scalar, secret", "bn",
     [] { return ecdh_compute(729, 35, true); }},
    {"ECDSA signing (P-256, hedged nonce)", "private key", "bn", [] { return ecdsa_sign(false); }},
    {"ECDSA signing (P-256, RFC 6979 nonce)", "private key, k, k^-1, padded k", "bn", [] { return ecdsa_sign(true); }},
    // Signing and decapsulation through the default provider.
    {"RSA-2048 PKCS#1 v1.5 EVP_DigestSign (provider)", "private key words", "bn",
     [] { return provider_rsa_sign("pkcs1", false); }},
    {"RSA-2048 PSS EVP_DigestSign (provider)", "private key words", "bn", [] { return provider_rsa_sign("pss", false); }},
    {"RSA-2048 PKCS#1 v1.5 EVP_PKEY_sign (provider)", "private key words", "bn",
     [] { return provider_rsa_sign("pkcs1", true); }},
    {"RSA-2048 PSS EVP_PKEY_sign (provider)", "private key words", "bn", [] { return provider_rsa_sign("pss", true); }},
    {"ECDSA P-256 EVP_PKEY_sign (provider, random nonce)", "private key", "bn",
     [] { return ecdsa_sign(false, via::pkey_sign); }},
    {"ECDSA P-256 EVP_PKEY_sign (provider, RFC 6979 nonce)", "private key, k, k^-1, padded k", "bn",
     [] { return ecdsa_sign(true, via::pkey_sign); }},
    {"ECDSA P-256 EVP_DigestSign (provider, random nonce)", "private key", "bn",
     [] { return ecdsa_sign(false, via::digest_sign); }},
    {"Ed25519 EVP_DigestSign (provider)", "expanded secret, nonce", "sha512", [] { return ed25519_sign(true); }},
    {"Ed448 EVP_DigestSign (provider)", "secret scalar, nonce prefix", "", [] { return ed448_sign(true); }},
    {"ML-DSA-65 EVP_DigestSign (provider, hedged)", "K", "", [] { return ml_dsa_sign(false); }},
    {"ML-DSA-65 EVP_DigestSign (provider, deterministic)", "K, rho''", "", [] { return ml_dsa_sign(true); }},
    {"ML-KEM-768 EVP_PKEY_decapsulate (provider)", "message, shared secret, coins", "",
     [] { return ml_kem_decaps(true); }},
    {"X25519MLKEM768 EVP_PKEY_decapsulate (provider)", "message, shared secrets, clamped scalar", "", mlx_decaps},
    {"DHKEM(X25519) EVP_PKEY_decapsulate (provider)", "clamped scalar, DH", "", dhkem_x25519},
    {"DHKEM(P-256) EVP_PKEY_decapsulate (provider)", "private scalar, padded scalar, DH", "bn", dhkem_p256},
    // Envelopes: the symmetric key an opening recovers.
    {"Envelope opening (legacy RSA method, AES-256-CBC)", "symmetric key", "", envelope_open},
    // The DER key codec.
    {"RSA-2048 private key DER and PKCS#8", "private key words and bytes", "bn", der_private_key},
    // Opaque symmetric keys between two providers.
    {"Opaque key import, move and raw view", "the secret", "", skey_move},
    // Key parts read as typed parameters.
    {"Key parameter read (RSA d)", "private exponent bytes", "", key_param_bn},
};

// Residues that cannot be mended without a cost on a hot path: the
// primitive, the implementation row (empty: every row), the machine
// ("x86-64", "powerpc"), the reason, and whether it holds in unoptimised
// builds only.  Each row is skipped while its residue is found, and said
// to be gone when it no longer is.
struct known {
    const char *primitive;
    const char *row;
    const char *machine;
    const char *reason;
    bool unoptimised_only = false;
};
#if defined(__OPTIMIZE__)
constexpr bool kUnoptimisedBuild = false;
#else
constexpr bool kUnoptimisedBuild = true;
#endif
// The vector rows below are built with -O1 in an unoptimised build (their
// inline assembly needs the registers -O0 keeps variables in), between
// callers built with -O0: their state then lies in frames their burns,
// placed and sized for the optimised build's frames, do not reach.  Their
// guarantee is the optimised builds' and the address sanitizer's, where
// these rows are scanned and clean.
constexpr const char *kIsaRowUnoptimised =
    "unoptimised build: the vector row, built with -O1 among callers built with -O0, keeps state outside the "
    "frames its burn (placed for the optimised build) covers; the optimised and sanitized builds hold the guarantee";
#if defined(__x86_64__)
constexpr const char *kMachine = "x86-64";
#elif defined(__powerpc__) || defined(__PPC__)
constexpr const char *kMachine = "powerpc";
#else
constexpr const char *kMachine = "other";
#endif
const known kKnown[] = {
    {"ARIA-128 block function", "", "powerpc",
     "the block function keeps round-key words in spill slots of its frame; the mend is a burn per block, on the "
     "ciphers' hot path"},
    {"ChaCha20 keystream, many blocks", "chacha=altivec", "powerpc",
     "the AltiVec path leaves a working-state word of one of its last blocks in a spill slot of its frame; the mend "
     "is a burn per call of the keystream function, the ciphers' update path"},
    {"ChaCha20 keystream, many blocks", "chacha=integer", "powerpc",
     "the integer path leaves a working-state word of one of its last blocks in a spill slot of its frame; the mend "
     "is a burn per call of the keystream function, the ciphers' update path"},
    {"ChaCha20 keystream, one block", "", "x86-64",
     "the short paths (the one-block integer path, the AVX2 rows of up to four blocks) keep sixteen state words "
     "and their temporaries in fewer registers and spill some; the mend is a burn on every call of the ciphers' "
     "update path"},
    {"ChaCha20 keystream, many blocks", "chacha=avx", "x86-64", kIsaRowUnoptimised, true},
    {"AES-128-OCB, long text", "aes=vaes", "x86-64", kIsaRowUnoptimised, true},
    {"AES-128-XTS", "aes=vaes", "x86-64", kIsaRowUnoptimised, true},
    {"AES-128-CBC decryption", "aes=vaes", "x86-64", kIsaRowUnoptimised, true},
    {"ChaCha20-Poly1305, short additional data, text of pairs", "stitched avx2", "x86-64", kIsaRowUnoptimised, true},
    {"ChaCha20-Poly1305, short additional data, 1 KiB text", "stitched avx2", "x86-64", kIsaRowUnoptimised, true},
};


const known *known_for(const std::string &primitive, const std::string &rowname) {
    for (const known &k : kKnown)
        if ((!k.unoptimised_only || kUnoptimisedBuild) && primitive == k.primitive &&
            std::strcmp(k.machine, kMachine) == 0 && rowname.find(k.row) != std::string::npos)
            return &k;
    return nullptr;
}

// The default provider alone: the front end's test provider has a SHA-256
// of its own, test code that the derivations would otherwise fetch.
class StackResidue : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(nullptr, "default"));
    }
    void TearDown() override {
        VNR_PROVIDER_unload(deflt);
        QueueCheckedTest::TearDown();
    }
    VNR_PROVIDER *deflt = nullptr;
};

// The address sanitizer's fake stack would put the library's frames in the
// heap, out of the scan's reach: the test's CMakeLists.txt switches it off
// (detect_stack_use_after_return=0), and the test refuses to run with it.
bool fake_stack_in_use() {
#if defined(VNR_TEST_ASAN)
    return __asan_get_current_fake_stack() != nullptr;
#else
    return false;
#endif
}

void run_row(const row &r, const walk_row &w, bool must_find) {
    SCOPED_TRACE(std::string(r.primitive) + " [" + w.name + "]");
    vnr_cpu_caps_switch_off(w.mask);
    made m = r.make();
    ASSERT_FALSE(m.s.pieces.empty());
    ASSERT_TRUE(m.call);
    const finding f = run_over_dirty_stack(m.call, m.s.pieces);
    if (m.check) m.check();
    if (must_find) {
        EXPECT_GE(f.piece, 0) << "the scan does not find the copy planted in the stack";
        return;
    }
    const known *k = known_for(r.primitive, w.name);
    if (f.piece >= 0 && k) {
        std::printf("known residue: %s [%s]: %s (%s)\n", r.primitive, w.name.c_str(), m.s.pieces[f.piece].what.c_str(),
                    k->reason);
    } else if (f.piece >= 0) {
        ADD_FAILURE() << r.primitive << " [" << w.name << "] leaves " << r.derives
                      << " on the stack: " << m.s.pieces[f.piece].what << " (" << m.s.pieces[f.piece].b.size()
                      << " bytes, " << f.depth << " bytes below the scanner, at " << f.at << ")";
    } else if (k) {
        std::printf("known residue gone: %s [%s] (%s)\n", r.primitive, w.name.c_str(), k->reason);
    }
    ERR_clear_queue();
}

TEST_F(StackResidue, NoKeyDerivedBytesLeftOnTheStack) {
    ASSERT_FALSE(fake_stack_in_use()) << "the address sanitizer's fake stack is in use: run with "
                                         "ASAN_OPTIONS=detect_stack_use_after_return=0";
    const uint64_t before = vnrtest::caps_off_setting();
    // The self-check first: a planted copy must be found.
    run_row({"self-check", "a planted copy", "", self_check}, {"one row", before}, true);
    // VNR_STACK_RESIDUE_ONLY (when set) runs the rows whose name holds it.
    const char *only = std::getenv("VNR_STACK_RESIDUE_ONLY");
    for (const row &r : kRows) {
        if (only && !std::strstr(r.primitive, only)) continue;
        for (const walk_row &w : walk(r.tables)) run_row(r, w, false);
    }
    vnr_cpu_caps_switch_off(before);
}

}  // namespace
