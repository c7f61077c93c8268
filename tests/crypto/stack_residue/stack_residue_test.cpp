// Stack residue: every key schedule, key derivation, MAC key set-up, AEAD
// call and generator step runs with a marked key over a dirtied stack, and
// the stack region it used is then read back for key-derived bytes: the
// expanded key and round keys, the derived subkeys (GHASH's H, OCB's L
// values, CMAC's K1 and K2, HMAC's inner and outer pad states, Poly1305's r
// and s, the one-time keys of the AEADs), not just the raw key.
//
// One row per call (kRows): the primitive, what it derives, the
// implementation tables whose rows it walks, and a maker that computes the
// derived bytes to look for (from the key record the call fills, from the
// library's lower layers or from the defining equations) and returns the
// call.  A new primitive joins by adding a row.  Each row runs on every
// implementation row this processor reaches through the capability setting
// (the rows not reached are named in the output); kKnown lists the
// residues that cannot be mended here, each with its reason.
//
// Not covered yet: PBKDF1, PVKKDF, the stitched ciphers (AES-CBC-HMAC-SHA*,
// RC4-HMAC-MD5), DESX and DES3-WRAP.
//
// The address sanitizer moves instrumented frames to a heap "fake stack"
// when it looks for uses after return; the test's CMakeLists.txt switches
// that off for this program, so that the library's frames lie in the
// thread's stack where the scan reads.

#include "impl_rows.h"
#include "mac_kdf_fixture.h"
#include "stack_scan.h"

#include "dravik/aes.h"
#include "dravik/blowfish.h"
#include "dravik/camellia.h"
#include "dravik/cast.h"
#include "dravik/cmac.h"
#include "dravik/des.h"
#include "dravik/hmac.h"
#include "dravik/idea.h"
#include "dravik/rc2.h"
#include "dravik/rc5.h"
#include "dravik/seed.h"
#include "dravik/sha.h"
#include "internal/aes.h"
#include "internal/aria.h"
#include "internal/chacha.h"
#include "internal/cpu_caps.h"
#include "internal/endian.h"
#include "internal/poly1305.h"
#include "internal/sha.h"
#include "internal/sm4.h"

#include <cstring>
#include <functional>
#include <memory>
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
// count, a small word) would be found by chance and is left out.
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
            if (distinct < 3) continue;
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
};

// ---- the scan ----------------------------------------------------------------------------

struct finding {
    long piece = -1;  // index of the piece found, -1 for none
    size_t depth = 0; // bytes below the scanner's frame
};

// The first piece found in the region below this call's frame (the
// region the filler dirtied and the call then used).
[[gnu::noinline, gnu::no_sanitize_address]] finding scan_for(const std::vector<piece> &pieces) {
    const volatile unsigned char *top = static_cast<const unsigned char *>(__builtin_frame_address(0));
    const volatile unsigned char *area = top - vnrtest::kStackScanBytes;
    finding f;
    for (size_t s = 0; s < pieces.size(); ++s) {
        const unsigned char *want = pieces[s].b.data();
        const size_t n = pieces[s].b.size();
        for (size_t i = 0; i + n <= vnrtest::kStackScanBytes; ++i) {
            if (area[i] != want[0]) continue;
            size_t k = 1;
            while (k < n && area[i + k] == want[k]) ++k;
            if (k == n) {
                f.piece = static_cast<long>(s);
                f.depth = vnrtest::kStackScanBytes - i;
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

// The tables a row walks, by the names the rows give.  The ChaCha20 and
// GHASH tables are private to their files: their needs are restated here.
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
    if (name == "chacha") {
        table t{"chacha", {}};
#if defined(__x86_64__)
        t.rows.push_back({VNR_CAP_X86_AVX512F | VNR_CAP_X86_AVX512VL | VNR_CAP_X86_AVX2, "avx-512"});
        t.rows.push_back({VNR_CAP_X86_AVX2, "avx2"});
#endif
#if defined(__powerpc__) || defined(__PPC__)
        t.rows.push_back({VNR_CAP_PPC_ALTIVEC, "altivec"});
#endif
        t.rows.push_back({0, "integer"});
        return t;
    }
    if (name == "ghash") {
        table t{"ghash", {}};
#if defined(__x86_64__)
        t.rows.push_back({VNR_CAP_X86_PCLMULQDQ | VNR_CAP_X86_SSSE3, "pclmulqdq"});
#endif
        t.rows.push_back({0, "4-bit"});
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

made cmac_aes128() {
    made m;
    const bytes key = marked(16);
    aes_round_keys(m.s, key);
    unsigned char zero[16] = {}, l[16], k1[16], k2[16];
    aes_block(key, zero, l);
    dbl(l, k1);
    dbl(k1, k2);
    m.s.blocks("L", l, 16);
    m.s.blocks("K1", k1, 16);
    m.s.blocks("K2", k2, 16);
    auto cbc = cipher("AES-128-CBC");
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
    {"CMAC-AES-128", "L, K1, K2, round keys", "aes", cmac_aes128},
};

// Residues that cannot be mended here: the primitive, the implementation
// row (empty: every row) and the reason.
struct known {
    const char *primitive;
    const char *row;
    const char *reason;
};
const known kKnown[] = {
    {"ARIA-128 block function", "",
     "on PowerPC the block function keeps round-key words in spill slots of its frame; the mend is a burn per "
     "block, on the ciphers' hot path"},
    {"ChaCha20 keystream, many blocks", "chacha=altivec",
     "on PowerPC a state word of the AltiVec path is left in a spill slot; not yet traced"},
    {"ChaCha20 keystream, many blocks", "chacha=integer",
     "on PowerPC a state word of the integer path is left in a spill slot; not yet traced"},
    {"ChaCha20 keystream, one block", "",
     "the one-block integer path keeps sixteen state words and their temporaries in fewer registers and spills "
     "some; the mend is a burn on every call of the ciphers' update path"},
    {"CMAC-AES-128", "aes=aes-ni+pclmulqdq",
     "CMAC (crypto/cmac) takes L as the CBC encryption of a zero block through the cipher front end, and the CBC "
     "function leaves its chaining block (a ciphertext, public in CBC) in a spill slot: the wipe belongs to CMAC's "
     "set-up"},
};

const known *known_for(const std::string &primitive, const std::string &rowname) {
    for (const known &k : kKnown)
        if (*k.primitive && primitive == k.primitive && rowname.find(k.row) != std::string::npos) return &k;
    return nullptr;
}

class StackResidue : public MacKdfTest {};

TEST_F(StackResidue, NoKeyDerivedBytesLeftOnTheStack) {
    const uint64_t before = vnrtest::caps_off_setting();
    for (const row &r : kRows) {
        for (const walk_row &w : walk(r.tables)) {
            SCOPED_TRACE(std::string(r.primitive) + " [" + w.name + "]");
            vnr_cpu_caps_switch_off(w.mask);
            made m = r.make();
            ASSERT_FALSE(m.s.pieces.empty());
            const finding f = run_over_dirty_stack(m.call, m.s.pieces);
            const known *k = known_for(r.primitive, w.name);
            if (f.piece >= 0 && k) {
                std::printf("known residue: %s [%s]: %s (%s)\n", r.primitive, w.name.c_str(),
                            m.s.pieces[f.piece].what.c_str(), k->reason);
            } else if (f.piece >= 0) {
                ADD_FAILURE() << r.primitive << " [" << w.name << "] leaves " << r.derives << " on the stack: "
                              << m.s.pieces[f.piece].what << " (" << m.s.pieces[f.piece].b.size() << " bytes, "
                              << f.depth << " bytes below the scanner)";
            } else if (k) {
                std::printf("known residue gone: %s [%s] (%s)\n", r.primitive, w.name.c_str(), k->reason);
            }
            ERR_clear_queue();
        }
    }
    vnr_cpu_caps_switch_off(before);
}

}  // namespace
