// The default provider's ChaCha20 and ChaCha20-Poly1305 ciphers through
// their dispatch tables: RFC 8439 and the Botan and Wycheproof vectors, the
// running stream across calls and its counter carry, the parameters and
// their refusals, and the TLS record form of RFC 7905 (both one-pass
// routes) against the streaming form.

#include "aead_test_util.h"
#include "impl_rows.h"

#include "implementations/ciphers/cipher_chacha20.h"
#include "internal/chacha.h"
#include "internal/chacha20_poly1305.h"
#include "internal/cpu_caps.h"
#include "internal/endian.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>
#include <optional>
#include <random>

namespace {

using namespace vnrtest::ciphers;
namespace vec = vnrtest::vectors;

// One update; out == nullptr feeds additional data.
bool update(Ctx &c, const unsigned char *in, size_t inl, unsigned char *out, size_t *outl = nullptr) {
    size_t n = 99;
    const int ok = c.f().update(c.get(), out, &n, inl, in, inl);
    if (outl) *outl = n;
    return ok != 0;
}
bool final_(Ctx &c) {
    unsigned char b[16];
    size_t n = 1;
    return c.f().final(c.get(), b, &n, sizeof b) != 0 && n == 0;
}

const char kSunscreen[] =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
    "be it.";

struct ChaCha : vnrtest::QueueCheckedTest {
    std::mt19937 rng{0x9130};
    bytes random(size_t n) {
        bytes b(n);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        return b;
    }
    bytes key = random(32);
};

// ---- ChaCha20 ------------------------------------------------------------------

// RFC 8439 section 2.4.2: block counter 1.
TEST_F(ChaCha, Rfc8439Section242ThroughTheCipher) {
    Ctx c(vnr_chacha20_functions);
    bytes k(32);
    for (int i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(c.init(true, k, hex("01000000000000000000004a00000000")));
    const bytes pt(kSunscreen, kSunscreen + sizeof kSunscreen - 1);
    bytes ct;
    ASSERT_TRUE(c.run(pt, ct));
    EXPECT_EQ(hex("6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd62b357"
                  "1639d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
                  "5af90bbf74a35be6b40b8eedf2785e42874d"),
              ct);
}

// A context keeps the keystream's code path picked when its key was set,
// whatever the capability setting later; a new key picks again.
TEST_F(ChaCha, KeyKeepsTheCodePathPickedWhenItWasSet) {
    const bytes iv = random(16);
    Ctx c(vnr_chacha20_functions);
    const uint64_t before = vnr_cpu_caps_switch_off(~uint64_t{0});
    EXPECT_EQ(&ChaCha20_ctr32_int, vnr_chacha20_path());
    ASSERT_TRUE(c.init(true, key, iv));
    vnr_cpu_caps_switch_off(before);
    const auto *ctx = static_cast<const PROV_CHACHA20_CTX *>(c.get());
    EXPECT_EQ(&ChaCha20_ctr32_int, ctx->ctr32);
    ASSERT_TRUE(c.init(true, key, iv));
    EXPECT_EQ(vnr_chacha20_path(), ctx->ctr32);
}

TEST_F(ChaCha, PiecesEqualOneCall) {
    const bytes iv = random(16), pt = random(1 + 63 + 64 + 65 + 10);
    Ctx whole(vnr_chacha20_functions), parts(vnr_chacha20_functions);
    ASSERT_TRUE(whole.init(true, key, iv));
    ASSERT_TRUE(parts.init(true, key, iv));
    bytes a(pt.size()), b(pt.size());
    ASSERT_TRUE(update(whole, pt.data(), pt.size(), a.data()));
    size_t at = 0;
    for (size_t n : {1u, 63u, 64u, 65u, 10u}) {
        ASSERT_TRUE(update(parts, pt.data() + at, n, b.data() + at));
        at += n;
    }
    EXPECT_EQ(a, b);
}

// A block counter of 2^32 - 1 goes on with 0 and word 1 one higher.
TEST_F(ChaCha, CounterCarriesIntoWordOne) {
    bytes iv = random(16);
    std::memcpy(iv.data(), "\xff\xff\xff\xff", 4);
    Ctx c(vnr_chacha20_functions);
    ASSERT_TRUE(c.init(true, key, iv));
    bytes zero(128), out(128);
    ASSERT_TRUE(update(c, zero.data(), 40, out.data()));
    ASSERT_TRUE(update(c, zero.data() + 40, 88, out.data() + 40));
    uint32_t k[8], ctr[4];
    for (int i = 0; i < 8; ++i) k[i] = vnr::load_le32(key.data() + 4 * i);
    for (int i = 0; i < 4; ++i) ctr[i] = vnr::load_le32(iv.data() + 4 * i);
    bytes expect(128);
    ChaCha20_ctr32_int(expect.data(), zero.data(), 64, k, ctr);
    ctr[0] = 0;
    ++ctr[1];
    ChaCha20_ctr32_int(expect.data() + 64, zero.data(), 64, k, ctr);
    EXPECT_EQ(expect, out);
}

// A new key without an IV keeps the counter and drops the open block.
TEST_F(ChaCha, NewKeyKeepsTheCounter) {
    const bytes iv = random(16), key2 = random(32);
    Ctx c(vnr_chacha20_functions), ref(vnr_chacha20_functions);
    bytes zero(64), out(64), expect(64);
    ASSERT_TRUE(c.init(true, key, iv));
    ASSERT_TRUE(update(c, zero.data(), 10, out.data()));
    ASSERT_TRUE(c.init(true, key2, {}));
    ASSERT_TRUE(update(c, zero.data(), 64, out.data()));
    ASSERT_TRUE(ref.init(true, key2, iv));
    ASSERT_TRUE(update(ref, zero.data(), 64, expect.data()));
    EXPECT_EQ(expect, out);
}

TEST_F(ChaCha, FixedLengths) {
    Ctx c(vnr_chacha20_functions);
    EXPECT_FALSE(set_size(c, "keylen", 16));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    EXPECT_FALSE(set_size(c, "ivlen", 12));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
    EXPECT_TRUE(set_size(c, "keylen", 32));
    EXPECT_FALSE(c.init(true, key, random(12)));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
    EXPECT_EQ(16u, c.get_uint("ivlen"));
    EXPECT_EQ(32u, c.get_uint("keylen"));
}

// ---- ChaCha20-Poly1305 -----------------------------------------------------------

struct Sealed {
    bytes ct, tag;
};

// The streaming form; pieces cuts the text (and the additional data) in two
// at that many bytes when smaller than its length.
Sealed c20p_seal(const bytes &key, const bytes &iv, const bytes &aad, const bytes &pt, size_t piece = ~size_t{0}) {
    Ctx c(vnr_chacha20_poly1305_functions);
    EXPECT_TRUE(c.init(true, key, iv));
    Sealed s{bytes(pt.size()), bytes(16)};
    const size_t a = std::min(piece, aad.size()), p = std::min(piece, pt.size());
    if (a) {
        EXPECT_TRUE(update(c, aad.data(), a, nullptr));
    }
    if (aad.size() > a) {
        EXPECT_TRUE(update(c, aad.data() + a, aad.size() - a, nullptr));
    }
    if (p) {
        EXPECT_TRUE(update(c, pt.data(), p, s.ct.data()));
    }
    if (pt.size() > p) {
        EXPECT_TRUE(update(c, pt.data() + p, pt.size() - p, s.ct.data() + p));
    }
    EXPECT_TRUE(final_(c));
    EXPECT_TRUE(get_octets(c, "tag", s.tag));
    return s;
}

std::optional<bytes> c20p_open(const bytes &key, const bytes &iv, const bytes &aad, const bytes &ct,
                               const bytes &tag) {
    Ctx c(vnr_chacha20_poly1305_functions);
    EXPECT_TRUE(c.init(false, key, iv));
    EXPECT_TRUE(set_octets(c, "tag", tag.data(), tag.size()));
    bytes pt(ct.size());
    if (!aad.empty()) {
        EXPECT_TRUE(update(c, aad.data(), aad.size(), nullptr));
    }
    if (!ct.empty()) {
        EXPECT_TRUE(update(c, ct.data(), ct.size(), pt.data()));
    }
    if (!final_(c)) return std::nullopt;
    return pt;
}

// f under each ChaCha20-Poly1305 text row this processor reaches (the
// stitched step and the separate one), selected as a key set-up picks it.
template <class F>
void on_every_text_row(F f) {
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("chacha20-poly1305", kChaCha20Poly1305Rows)) {
        SCOPED_TRACE(row.name);
        const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
        f();
        vnr_cpu_caps_switch_off(before);
    }
}

// Botan's vectors with the 96-bit nonce of RFC 8439 (among them sections
// 2.8.2 and A.5), in one call and in pieces, on every text row.
TEST_F(ChaCha, Poly1305BotanVectors) {
    on_every_text_row([] {
        vec::botan_use use{.keys = {{"Key"}, {"Nonce"}, {"In"}, {"AD", vec::kind::hex, true}, {"Out"}}};
        vec::run_botan("botan/aead/chacha20poly1305.vec", use, [](const vec::botan_record &r) {
            const bytes nonce = r.bytes("Nonce");
            if (nonce.size() != 12) return;  // the draft's 64-bit nonce and XChaCha
            const bytes key = r.bytes("Key"), in = r.bytes("In"), out = r.bytes("Out"),
                        aad = r.has("AD") ? r.bytes("AD") : bytes{};
            const bytes ct(out.begin(), out.end() - 16), tag(out.end() - 16, out.end());
            for (size_t piece : {~size_t{0}, size_t{1}, size_t{63}}) {
                Sealed s = c20p_seal(key, nonce, aad, in, piece);
                EXPECT_EQ(ct, s.ct);
                EXPECT_EQ(tag, s.tag);
            }
            EXPECT_EQ(in, c20p_open(key, nonce, aad, ct, tag));
            bytes bad = tag;
            bad[r.line() % 16] ^= 0x20;
            EXPECT_FALSE(c20p_open(key, nonce, aad, ct, bad));
        });
    });
}

TEST_F(ChaCha, Poly1305Wycheproof) {
    on_every_text_row([] {
        vec::wycheproof_use use{.algorithm = "CHACHA20-POLY1305",
                                .test_keys = {"key", "iv", "aad", "msg", "ct", "tag"}};
        vec::run_wycheproof("wycheproof/chacha20_poly1305_test.json", use, [](const vec::wycheproof_case &c) {
            const bytes key = c.bytes("key"), iv = c.bytes("iv"), aad = c.bytes("aad"), msg = c.bytes("msg"),
                        ct = c.bytes("ct"), tag = c.bytes("tag");
            if (iv.size() != 12) {
                Ctx x(vnr_chacha20_poly1305_functions);
                const unsigned char none = 0;
                EXPECT_FALSE(x.f().einit(x.get(), key.data(), key.size(), iv.empty() ? &none : iv.data(), iv.size(),
                                         nullptr));
                EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
                return;
            }
            if (c.result() == vec::expected::valid) {
                Sealed s = c20p_seal(key, iv, aad, msg);
                EXPECT_EQ(ct, s.ct);
                EXPECT_EQ(tag, s.tag);
                EXPECT_EQ(msg, c20p_open(key, iv, aad, ct, tag));
            } else {
                EXPECT_FALSE(c20p_open(key, iv, aad, ct, tag));
            }
        });
    });
}

TEST_F(ChaCha, Poly1305TagRules) {
    const bytes iv = random(12), pt = random(40);
    Ctx e(vnr_chacha20_poly1305_functions), d(vnr_chacha20_poly1305_functions);
    ASSERT_TRUE(e.init(true, key, iv));
    ASSERT_TRUE(d.init(false, key, iv));
    const bytes tag(16, 7);
    EXPECT_FALSE(set_octets(e, "tag", tag.data(), 16));
    EXPECT_EQ(PROV_R_TAG_NOT_NEEDED, take_prov_reason());
    EXPECT_FALSE(set_octets(d, "tag", tag.data(), 17));
    EXPECT_EQ(PROV_R_INVALID_TAG_LENGTH, take_prov_reason());
    bytes got(16);
    EXPECT_FALSE(get_octets(d, "tag", got));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, take_prov_reason());
    got.resize(17);
    EXPECT_FALSE(get_octets(e, "tag", got));
    EXPECT_EQ(PROV_R_INVALID_TAG_LENGTH, take_prov_reason());
    // A decrypting final without an expected tag fails.
    bytes out(pt.size());
    ASSERT_TRUE(update(d, pt.data(), pt.size(), out.data()));
    EXPECT_FALSE(final_(d));
    // An update of no bytes produces nothing and succeeds.
    size_t outl = 99;
    EXPECT_TRUE(update(e, pt.data(), 0, out.data(), &outl));
    EXPECT_EQ(0u, outl);
    EXPECT_FALSE(set_size(e, "ivlen", 16));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
}


// Without a key, update and final are refused with "no key set" (no
// message under an all-zero key); a key given later makes the context
// work as a fresh one.
TEST_F(ChaCha, Poly1305NeedsAKey) {
    const bytes iv = random(12), aad = random(7), pt = random(30);
    for (bool enc : {true, false}) {
        SCOPED_TRACE(enc ? "encrypting" : "decrypting");
        Ctx c(vnr_chacha20_poly1305_functions);
        ASSERT_TRUE(c.init(enc, {}, iv));
        bytes out(pt.size(), 0xEE);
        EXPECT_FALSE(update(c, aad.data(), aad.size(), nullptr));
        EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
        EXPECT_FALSE(update(c, pt.data(), pt.size(), out.data()));
        EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
        EXPECT_EQ(bytes(pt.size(), 0xEE), out);
        EXPECT_FALSE(final_(c));
        EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
    }
    Ctx c(vnr_chacha20_poly1305_functions);
    ASSERT_TRUE(c.init(true, {}, iv));
    ASSERT_TRUE(c.init(true, key, {}));
    Sealed s{bytes(pt.size()), bytes(16)};
    ASSERT_TRUE(update(c, aad.data(), aad.size(), nullptr));
    ASSERT_TRUE(update(c, pt.data(), pt.size(), s.ct.data()));
    ASSERT_TRUE(final_(c));
    ASSERT_TRUE(get_octets(c, "tag", s.tag));
    const Sealed want = c20p_seal(key, iv, aad, pt);
    EXPECT_EQ(want.ct, s.ct);
    EXPECT_EQ(want.tag, s.tag);
}

// A finished message does not lend its nonce to the next: after final,
// update and final are refused in both directions until a new IV is
// given (the same keystream would cover two messages), as GCM does.
TEST_F(ChaCha, Poly1305NonceServesOneMessage) {
    const bytes iv = random(12), iv2 = random(12), pt = random(24);
    const Sealed s = c20p_seal(key, iv, {}, pt);
    for (bool enc : {true, false}) {
        SCOPED_TRACE(enc ? "encrypting" : "decrypting");
        Ctx c(vnr_chacha20_poly1305_functions);
        ASSERT_TRUE(c.init(enc, key, iv));
        if (!enc) {
            ASSERT_TRUE(set_octets(c, "tag", s.tag.data(), s.tag.size()));
        }
        bytes out(pt.size());
        ASSERT_TRUE(update(c, enc ? pt.data() : s.ct.data(), pt.size(), out.data()));
        ASSERT_TRUE(final_(c));
        EXPECT_EQ(enc ? s.ct : pt, out);
        bytes again(pt.size(), 0xEE);
        EXPECT_FALSE(update(c, pt.data(), pt.size(), again.data()));
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
        EXPECT_EQ(bytes(pt.size(), 0xEE), again);
        EXPECT_FALSE(final_(c));
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
        // A re-initialisation with the key alone does not revive the nonce.
        ASSERT_TRUE(c.init(enc, key, {}));
        EXPECT_FALSE(update(c, pt.data(), pt.size(), again.data()));
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
        // A new nonce starts a new message.
        ASSERT_TRUE(c.init(enc, {}, iv2));
        if (enc) {
            bytes ct2(pt.size()), tag2(16);
            ASSERT_TRUE(update(c, pt.data(), pt.size(), ct2.data()));
            ASSERT_TRUE(final_(c));
            ASSERT_TRUE(get_octets(c, "tag", tag2));
            const Sealed want = c20p_seal(key, iv2, {}, pt);
            EXPECT_EQ(want.ct, ct2);
            EXPECT_EQ(want.tag, tag2);
        }
    }
}

// Tags shorter than 4 bytes are refused where the length is given: as the
// expected tag, as a tag length, and as the size of the tag read; 4 to 16
// bytes are taken, and a truncated tag is checked on its own bytes.
TEST_F(ChaCha, Poly1305TagsShorterThanFourBytesAreRefused) {
    const bytes iv = random(12), aad = random(3), pt = random(19);
    const Sealed s = c20p_seal(key, iv, aad, pt);
    Ctx e(vnr_chacha20_poly1305_functions), d(vnr_chacha20_poly1305_functions);
    ASSERT_TRUE(e.init(true, key, iv));
    ASSERT_TRUE(d.init(false, key, iv));
    bytes ct(pt.size());
    ASSERT_TRUE(update(e, aad.data(), aad.size(), nullptr));
    ASSERT_TRUE(update(e, pt.data(), pt.size(), ct.data()));
    ASSERT_TRUE(final_(e));
    for (size_t len : {1u, 2u, 3u}) {
        SCOPED_TRACE(len);
        EXPECT_FALSE(set_octets(d, "tag", s.tag.data(), len));
        EXPECT_EQ(PROV_R_INVALID_TAG_LENGTH, take_prov_reason());
        EXPECT_FALSE(set_octets(d, "tag", nullptr, len));
        EXPECT_EQ(PROV_R_INVALID_TAG_LENGTH, take_prov_reason());
        bytes got(len);
        EXPECT_FALSE(get_octets(e, "tag", got));
        EXPECT_EQ(PROV_R_INVALID_TAG_LENGTH, take_prov_reason());
    }
    for (size_t len : {4u, 8u, 15u, 16u}) {
        SCOPED_TRACE(len);
        bytes got(len);
        ASSERT_TRUE(get_octets(e, "tag", got));
        EXPECT_EQ(bytes(s.tag.begin(), s.tag.begin() + static_cast<long>(len)), got);
        const bytes cut(s.tag.begin(), s.tag.begin() + static_cast<long>(len));
        EXPECT_EQ(pt, c20p_open(key, iv, aad, s.ct, cut));
        bytes bad = cut;
        bad[len - 1] ^= 1;
        EXPECT_FALSE(c20p_open(key, iv, aad, s.ct, bad));
    }
}

// RFC 7905 records of 0, 1, 64 and 65 bytes (both one-pass routes) equal
// the streaming form over the header as additional data with the fixed IV
// whose last 8 bytes are XORed with the sequence number; they open, and a
// changed tag leaves the payload zeroed.
TEST_F(ChaCha, Poly1305TlsRecordsMatchTheStreamingForm) {
    const bytes fixed = random(12);
    Ctx e(vnr_chacha20_poly1305_functions), d(vnr_chacha20_poly1305_functions);
    ASSERT_TRUE(e.init(true, key, {}));
    ASSERT_TRUE(d.init(false, key, {}));
    ASSERT_TRUE(set_octets(e, "tlsivfixed", fixed.data(), 12));
    ASSERT_TRUE(set_octets(d, "tlsivfixed", fixed.data(), 12));
    for (size_t plen : {0u, 1u, 64u, 65u, 300u}) {
        SCOPED_TRACE(plen);
        const uint64_t seq = 0x1122334455667700ull + plen;
        const bytes payload = random(plen);
        bytes h = tls_header(seq, plen);
        ASSERT_TRUE(set_octets(e, "tlsaad", h.data(), 13));
        bytes rec(plen + 16);
        if (!payload.empty()) std::memcpy(rec.data(), payload.data(), plen);
        size_t outl = 0;
        ASSERT_TRUE(e.f().cipher(e.get(), rec.data(), &outl, rec.size(), rec.data(), rec.size()));
        EXPECT_EQ(rec.size(), outl);
        bytes iv = fixed;
        for (int i = 0; i < 8; ++i) iv[4 + i] ^= h[i];
        Sealed s = c20p_seal(key, iv, h, payload);
        EXPECT_EQ(s.ct, bytes(rec.begin(), rec.begin() + static_cast<long>(plen)));
        EXPECT_EQ(s.tag, bytes(rec.end() - 16, rec.end()));

        bytes dh = tls_header(seq, plen + 16);
        bytes open = rec;
        ASSERT_TRUE(set_octets(d, "tlsaad", dh.data(), 13));
        EXPECT_EQ(16u, d.get_uint("tlsaadpad"));
        ASSERT_TRUE(d.f().cipher(d.get(), open.data(), &outl, open.size(), open.data(), open.size()));
        EXPECT_EQ(plen, outl);
        EXPECT_EQ(payload, bytes(open.begin(), open.begin() + static_cast<long>(plen)));
        open = rec;
        open[plen] ^= 1;
        ASSERT_TRUE(set_octets(d, "tlsaad", dh.data(), 13));
        EXPECT_FALSE(d.f().cipher(d.get(), open.data(), &outl, open.size(), open.data(), open.size()));
        EXPECT_EQ(bytes(plen, 0), bytes(open.begin(), open.begin() + static_cast<long>(plen)));
        // A TLS header with an update of no bytes: nothing happens.
        ASSERT_TRUE(set_octets(d, "tlsaad", dh.data(), 13));
        EXPECT_TRUE(d.f().cipher(d.get(), open.data(), &outl, 0, open.data(), 0));
        EXPECT_EQ(0u, outl);
    }
    // A record whose length is not the header's is refused.
    bytes h = tls_header(5, 20 + 16);
    ASSERT_TRUE(set_octets(d, "tlsaad", h.data(), 13));
    bytes wrong_len(30);
    size_t outl = 0;
    EXPECT_FALSE(d.f().cipher(d.get(), wrong_len.data(), &outl, wrong_len.size(), wrong_len.data(),
                              wrong_len.size()));
    h = tls_header(1, 15);
    EXPECT_FALSE(set_octets(d, "tlsaad", h.data(), 13));
    EXPECT_EQ(PROV_R_INVALID_DATA, take_prov_reason());
    EXPECT_FALSE(set_octets(d, "tlsivfixed", fixed.data(), 8));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
}

// A duplicate taken in the middle of a message finishes it the same way.
TEST_F(ChaCha, Poly1305Duplicate) {
    const bytes iv = random(12), aad = random(5), pt = random(100);
    Ctx c(vnr_chacha20_poly1305_functions);
    ASSERT_TRUE(c.init(true, key, iv));
    bytes o1(pt.size()), o2(pt.size());
    ASSERT_TRUE(update(c, aad.data(), aad.size(), nullptr));
    ASSERT_TRUE(update(c, pt.data(), 33, o1.data()));
    Ctx d(c.f(), c.f().dupctx(c.get()));
    std::memcpy(o2.data(), o1.data(), 33);
    ASSERT_TRUE(update(c, pt.data() + 33, 67, o1.data() + 33));
    ASSERT_TRUE(update(d, pt.data() + 33, 67, o2.data() + 33));
    ASSERT_TRUE(final_(c));
    ASSERT_TRUE(final_(d));
    bytes t1(16), t2(16);
    ASSERT_TRUE(get_octets(c, "tag", t1));
    ASSERT_TRUE(get_octets(d, "tag", t2));
    EXPECT_EQ(o1, o2);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ((Sealed{o1, t1}).tag, c20p_seal(key, iv, aad, pt).tag);
}

}  // namespace
