// The default provider's AES-GCM and AES-CCM ciphers through their dispatch
// tables: the Wycheproof vectors on every AES code path (a refused tag
// leaves no plaintext), the parameters and their refusals, the IV life
// cycle of GCM (given, generated, TLS fixed part with invocation counter),
// the order rules of CCM, and the TLS record forms against the streaming
// form.

#include "aead_test_util.h"

#include "../../../crypto/aes/aes_paths.h"
#include "implementations/ciphers/cipher_aes_gcm_ccm.h"
#include "internal/area.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>
#include <functional>
#include <optional>
#include <random>

// Random bytes for the generated IVs: a counting source, so that a test
// sees which bytes came from it (the program links with
// --wrap=RAND_bytes_ex, so the library's calls come here).
namespace {
unsigned char g_rand_next = 0xA0;
bool g_rand_fails = false;
}  // namespace
extern "C" int __wrap_RAND_bytes_ex(VNR_LIB_CTX *, unsigned char *buf, size_t num, unsigned int) {
    if (g_rand_fails) return 0;
    for (size_t i = 0; i < num; ++i) buf[i] = g_rand_next++;
    return 1;
}

namespace {

using namespace vnrtest::ciphers;
namespace vec = vnrtest::vectors;

struct AeadCipher : vnrtest::QueueCheckedTest {
    void on_every_path(const std::function<void()> &body) {
        vnrtest::aes::on_integer_and_vector_paths(body);
    }
};

const VNR_DISPATCH *gcm_table(size_t keylen) {
    return keylen == 16 ? vnr_aes_128_gcm_functions : keylen == 24 ? vnr_aes_192_gcm_functions
                                                                   : vnr_aes_256_gcm_functions;
}
const VNR_DISPATCH *ccm_table(size_t keylen) {
    return keylen == 16 ? vnr_aes_128_ccm_functions : keylen == 24 ? vnr_aes_192_ccm_functions
                                                                   : vnr_aes_256_ccm_functions;
}

size_t get_size(Ctx &c, const char *name) {
    size_t v = 0;
    VNR_PARAM p[] = {VNR_PARAM_make_size_t(name, &v), VNR_PARAM_make_end()};
    EXPECT_TRUE(c.f().get_ctx_params(c.get(), p)) << name;
    return v;
}
// Empty text still comes with buffers, as from a caller.
bool update(Ctx &c, const bytes &in, bytes *out, size_t *outl = nullptr) {
    size_t n = 0;
    unsigned char none_in = 0, none_out = 0;
    if (out) out->resize(in.size());
    unsigned char *o = out ? (out->empty() ? &none_out : out->data()) : nullptr;
    const int ok = c.f().update(c.get(), o, &n, in.size(), in.empty() ? &none_in : in.data(), in.size());
    if (outl) *outl = n;
    return ok != 0;
}
bool final_(Ctx &c) {
    unsigned char b[16];
    size_t n = 1;
    return c.f().final(c.get(), b, &n, sizeof b) != 0 && n == 0;
}

// ---- AES-GCM -----------------------------------------------------------------

struct Sealed {
    bytes ct, tag;
};

// Seal and open through the streaming calls: additional data by an update
// without output, the text, final; the tag read and set by "tag".
Sealed gcm_seal(const bytes &key, const bytes &iv, const bytes &aad, const bytes &pt, size_t taglen) {
    Ctx c(gcm_table(key.size()));
    EXPECT_TRUE(set_size(c, "ivlen", iv.size()));
    EXPECT_TRUE(c.init(true, key, iv));
    Sealed s;
    if (!aad.empty()) {
        EXPECT_TRUE(update(c, aad, nullptr));
    }
    EXPECT_TRUE(update(c, pt, &s.ct));
    EXPECT_TRUE(final_(c));
    s.tag.resize(taglen);
    EXPECT_TRUE(get_octets(c, "tag", s.tag));
    return s;
}

// The plaintext, or nothing when the tag is refused (and then the output
// must hold no plaintext).
std::optional<bytes> gcm_open(const bytes &key, const bytes &iv, const bytes &aad, const bytes &ct,
                              const bytes &tag) {
    Ctx c(gcm_table(key.size()));
    EXPECT_TRUE(set_size(c, "ivlen", iv.size()));
    EXPECT_TRUE(c.init(false, key, iv));
    EXPECT_TRUE(set_octets(c, "tag", tag.data(), tag.size()));
    bytes pt;
    if (!aad.empty()) {
        EXPECT_TRUE(update(c, aad, nullptr));
    }
    EXPECT_TRUE(update(c, ct, &pt));
    if (!final_(c)) return std::nullopt;
    return pt;
}

TEST_F(AeadCipher, GcmWycheproof) {
    vec::wycheproof_use use{.algorithm = "AES-GCM", .test_keys = {"key", "iv", "aad", "msg", "ct", "tag"}};
    on_every_path([&] {
        vec::run_wycheproof("wycheproof/aes_gcm_test.json", use, [](const vec::wycheproof_case &c) {
            const bytes key = c.bytes("key"), iv = c.bytes("iv"), aad = c.bytes("aad"), msg = c.bytes("msg"),
                        ct = c.bytes("ct"), tag = c.bytes("tag");
            if (iv.size() > 128) {
                // The context holds IVs of up to 128 bytes.
                Ctx x(gcm_table(key.size()));
                EXPECT_FALSE(set_size(x, "ivlen", iv.size()));
                EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
                return;
            }
            if (iv.empty()) {
                // An empty IV is refused at initialisation.
                Ctx x(gcm_table(key.size()));
                const unsigned char none = 0;
                EXPECT_FALSE(x.f().einit(x.get(), key.data(), key.size(), &none, 0, nullptr));
                EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
                return;
            }
            if (c.result() == vec::expected::valid) {
                Sealed s = gcm_seal(key, iv, aad, msg, tag.size());
                EXPECT_EQ(ct, s.ct);
                EXPECT_EQ(tag, s.tag);
                EXPECT_EQ(msg, gcm_open(key, iv, aad, ct, tag));
            } else {
                EXPECT_FALSE(gcm_open(key, iv, aad, ct, tag));
            }
        });
    });
}

struct GcmFixture : AeadCipher {
    std::mt19937 rng{0x9119};
    bytes key = random(16), iv = random(12), aad = random(20), pt = random(77);
    bytes random(size_t n) {
        bytes b(n);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        return b;
    }
};

TEST_F(GcmFixture, GeneratedIvOnlyWhenEncryptingWithALongEnoughIv) {
    {
        Ctx c(vnr_aes_128_gcm_functions);
        ASSERT_TRUE(c.init(true, key, {}));
        g_rand_next = 0xA0;
        bytes ct;
        ASSERT_TRUE(update(c, pt, &ct));
        ASSERT_TRUE(final_(c));
        EXPECT_EQ(1u, c.get_uint("iv-generated"));
        bytes got(16);
        ASSERT_TRUE(get_octets(c, "iv", got));
        EXPECT_EQ(hex("a0a1a2a3a4a5a6a7a8a9aaab"), got);
        bytes tag(16);
        ASSERT_TRUE(get_octets(c, "tag", tag));
        EXPECT_EQ(pt, gcm_open(key, got, {}, ct, tag));
    }
    {
        Ctx c(vnr_aes_128_gcm_functions);
        ASSERT_TRUE(c.init(false, key, {}));
        bytes out;
        EXPECT_FALSE(update(c, pt, &out));
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    }
    {
        Ctx c(vnr_aes_128_gcm_functions);
        ASSERT_TRUE(set_size(c, "ivlen", 8));
        ASSERT_TRUE(c.init(true, key, {}));
        bytes out;
        EXPECT_FALSE(update(c, pt, &out));
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    }
    {
        // No random bytes, no message.
        Ctx c(vnr_aes_128_gcm_functions);
        ASSERT_TRUE(c.init(true, key, {}));
        g_rand_fails = true;
        bytes out;
        EXPECT_FALSE(update(c, pt, &out));
        g_rand_fails = false;
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    }
}

TEST_F(GcmFixture, IvIsUsedOnce) {
    Ctx c(vnr_aes_128_gcm_functions);
    ASSERT_TRUE(c.init(true, key, iv));
    bytes ct;
    ASSERT_TRUE(update(c, pt, &ct));
    ASSERT_TRUE(final_(c));
    EXPECT_FALSE(final_(c));
    // A re-initialisation with the key alone does not revive the IV.
    ASSERT_TRUE(c.init(true, key, {}));
    EXPECT_FALSE(update(c, pt, &ct));
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    // A changed IV length finishes a buffered IV too.
    ASSERT_TRUE(c.init(true, {}, iv));
    ASSERT_TRUE(set_size(c, "ivlen", 16));
    EXPECT_FALSE(update(c, pt, &ct));
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
}

TEST_F(GcmFixture, TagParameters) {
    Ctx e(vnr_aes_128_gcm_functions);
    ASSERT_TRUE(e.init(true, key, iv));
    EXPECT_EQ(16u, get_size(e, "taglen"));
    bytes tag(16);
    EXPECT_FALSE(get_octets(e, "tag", tag));  // none computed yet
    EXPECT_EQ(PROV_R_INVALID_TAG, take_prov_reason());
    EXPECT_FALSE(set_octets(e, "tag", tag.data(), 16));  // encrypting
    EXPECT_EQ(PROV_R_INVALID_TAG, take_prov_reason());
    Ctx d(vnr_aes_128_gcm_functions);
    ASSERT_TRUE(d.init(false, key, iv));
    EXPECT_FALSE(set_octets(d, "tag", tag.data(), 0));
    EXPECT_EQ(PROV_R_INVALID_TAG, take_prov_reason());
    EXPECT_FALSE(set_octets(d, "tag", tag.data(), 17));
    EXPECT_EQ(PROV_R_FAILED_TO_GET_PARAMETER, take_prov_reason());
    EXPECT_FALSE(get_octets(d, "tag", tag));
    EXPECT_EQ(PROV_R_INVALID_TAG, take_prov_reason());
    // A decrypting final without a tag fails.
    bytes out;
    ASSERT_TRUE(update(d, pt, &out));
    EXPECT_FALSE(final_(d));
}

// Tags shorter than 32 bits are refused where they are given (SP 800-38D
// 5.2.1.2): as the expected tag, and as the size of the tag read; the
// lengths the standard allows (4, 8, 12 to 16) are checked on their own
// bytes.
TEST_F(GcmFixture, TagsShorterThanFourBytesAreRefused) {
    const Sealed s = gcm_seal(key, iv, aad, pt, 16);
    Ctx e(vnr_aes_128_gcm_functions), d(vnr_aes_128_gcm_functions);
    ASSERT_TRUE(e.init(true, key, iv));
    bytes ct;
    ASSERT_TRUE(update(e, pt, &ct));
    ASSERT_TRUE(final_(e));
    ASSERT_TRUE(d.init(false, key, iv));
    for (size_t len : {1u, 2u, 3u}) {
        SCOPED_TRACE(len);
        EXPECT_FALSE(set_octets(d, "tag", s.tag.data(), len));
        EXPECT_EQ(PROV_R_INVALID_TAG, take_prov_reason());
        bytes got(len);
        EXPECT_FALSE(get_octets(e, "tag", got));
        EXPECT_EQ(PROV_R_INVALID_TAG, take_prov_reason());
    }
    // With the short tag refused, a decrypting final has no tag to pass.
    bytes out;
    ASSERT_TRUE(update(d, s.ct, &out));
    EXPECT_FALSE(final_(d));
    for (size_t len : {4u, 8u, 12u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(len);
        const bytes cut(s.tag.begin(), s.tag.begin() + static_cast<long>(len));
        EXPECT_EQ(pt, gcm_open(key, iv, aad, s.ct, cut));
        bytes bad = cut;
        bad[len - 1] ^= 0x80;
        EXPECT_FALSE(gcm_open(key, iv, aad, s.ct, bad));
    }
}

TEST_F(GcmFixture, IvLengthAndKeyLengthRefusals) {
    Ctx c(vnr_aes_128_gcm_functions);
    EXPECT_FALSE(set_size(c, "ivlen", 0));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
    EXPECT_FALSE(set_size(c, "ivlen", 129));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
    EXPECT_FALSE(c.init(true, random(24), iv));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    // IVs of 1 and 128 bytes are in range, and "iv" reads back all of them.
    const bytes long_iv = random(128);
    ASSERT_TRUE(c.init(true, key, long_iv));
    bytes got(200);
    ASSERT_TRUE(get_octets(c, "iv", got));
    EXPECT_EQ(long_iv, got);
    bytes small(127);
    EXPECT_FALSE(get_octets(c, "iv", small));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
}

TEST_F(GcmFixture, DuplicateInTheMiddleOfAMessage) {
    Ctx c(vnr_aes_256_gcm_functions);
    ASSERT_TRUE(c.init(true, random(32), iv));
    bytes out;
    ASSERT_TRUE(update(c, aad, nullptr));
    ASSERT_TRUE(update(c, bytes(pt.begin(), pt.begin() + 30), &out));
    Ctx d(c.f(), c.f().dupctx(c.get()));
    const bytes rest(pt.begin() + 30, pt.end());
    bytes o1, o2, t1(16), t2(16);
    ASSERT_TRUE(update(c, rest, &o1));
    ASSERT_TRUE(update(d, rest, &o2));
    ASSERT_TRUE(final_(c));
    ASSERT_TRUE(final_(d));
    ASSERT_TRUE(get_octets(c, "tag", t1));
    ASSERT_TRUE(get_octets(d, "tag", t2));
    EXPECT_EQ(o1, o2);
    EXPECT_EQ(t1, t2);
}

// ---- AES-GCM TLS records -------------------------------------------------------


TEST_F(GcmFixture, TlsAadRefusals) {
    Ctx e(vnr_aes_128_gcm_functions), d(vnr_aes_128_gcm_functions);
    ASSERT_TRUE(e.init(true, key, {}));
    ASSERT_TRUE(d.init(false, key, {}));
    bytes h = tls_header(1, 7);
    EXPECT_FALSE(set_octets(e, "tlsaad", h.data(), h.size()));
    EXPECT_EQ(PROV_R_INVALID_AAD, take_prov_reason());
    h = tls_header(1, 8 + 16 - 1);
    EXPECT_FALSE(set_octets(d, "tlsaad", h.data(), h.size()));
    EXPECT_EQ(PROV_R_INVALID_AAD, take_prov_reason());
    EXPECT_FALSE(set_octets(d, "tlsaad", h.data(), 12));
    EXPECT_EQ(PROV_R_INVALID_AAD, take_prov_reason());
    h = tls_header(1, 0x30);
    ASSERT_TRUE(set_octets(d, "tlsaad", h.data(), h.size()));
    EXPECT_EQ(16u, get_size(d, "tlsaadpad"));
    const bytes four = random(4);
    EXPECT_FALSE(set_octets(e, "tlsivfixed", random(5).data(), 5));
    EXPECT_EQ(PROV_R_FAILED_TO_GET_PARAMETER, take_prov_reason());
    EXPECT_FALSE(set_octets(e, "tlsivfixed", four.data(), 3));
    EXPECT_EQ(PROV_R_FAILED_TO_GET_PARAMETER, take_prov_reason());
    EXPECT_TRUE(set_octets(e, "tlsivfixed", four.data(), 4));
}

// A TLS 1.2 record (RFC 5288) sealed in one call equals the streaming form
// over the header with the payload length and the IV the record names; it
// opens, and a changed tag leaves the payload zeroed.
TEST_F(GcmFixture, TlsRecordsMatchTheStreamingForm) {
    const bytes fixed = random(4);
    Ctx e(vnr_aes_128_gcm_functions), d(vnr_aes_128_gcm_functions);
    ASSERT_TRUE(e.init(true, key, {}));
    ASSERT_TRUE(d.init(false, key, {}));
    g_rand_next = 0xF8;  // the invocation part starts at f8 f9 ... ff
    ASSERT_TRUE(set_octets(e, "tlsivfixed", fixed.data(), 4));
    ASSERT_TRUE(set_octets(d, "tlsivfixed", fixed.data(), 4));
    EXPECT_EQ(1u, e.get_uint("iv-generated"));
    bytes prev_nonce;
    uint64_t seq = 7;
    for (size_t plen : {0u, 1u, 64u, 65u, 1000u}) {
        SCOPED_TRACE(plen);
        const bytes payload = random(plen);
        bytes rec(8 + plen + 16);
        if (!payload.empty()) std::memcpy(rec.data() + 8, payload.data(), plen);
        bytes h = tls_header(seq, 8 + plen);  // the sender's header: no tag yet
        ASSERT_TRUE(set_octets(e, "tlsaad", h.data(), 13));
        size_t outl = 0;
        ASSERT_TRUE(e.f().cipher(e.get(), rec.data(), &outl, rec.size(), rec.data(), rec.size()));
        const bytes nonce(rec.begin(), rec.begin() + 8);
        if (!prev_nonce.empty()) {
            // The explicit parts count up as a 64-bit big-endian number.
            bytes next = prev_nonce;
            for (int i = 7; i >= 0 && ++next[i] == 0; --i) {
            }
            EXPECT_EQ(next, nonce);
        }
        prev_nonce = nonce;
        bytes full_iv = fixed;
        full_iv.insert(full_iv.end(), nonce.begin(), nonce.end());
        Sealed s = gcm_seal(key, full_iv, tls_header(seq, plen), payload, 16);
        EXPECT_EQ(s.ct, bytes(rec.begin() + 8, rec.begin() + 8 + static_cast<long>(plen)));
        EXPECT_EQ(s.tag, bytes(rec.end() - 16, rec.end()));

        // Opening: the header names the whole record length.
        h = tls_header(seq, rec.size());
        bytes open = rec;
        ASSERT_TRUE(set_octets(d, "tlsaad", h.data(), 13));
        ASSERT_TRUE(d.f().update(d.get(), open.data(), &outl, open.size(), open.data(), open.size()));
        EXPECT_EQ(plen, outl);
        EXPECT_EQ(payload, bytes(open.begin() + 8, open.begin() + 8 + static_cast<long>(plen)));
        if (plen > 0) {
            open = rec;
            open.back() ^= 1;
            ASSERT_TRUE(set_octets(d, "tlsaad", h.data(), 13));
            EXPECT_FALSE(d.f().update(d.get(), open.data(), &outl, open.size(), open.data(), open.size()));
            EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
            EXPECT_EQ(bytes(plen, 0), bytes(open.begin() + 8, open.begin() + 8 + static_cast<long>(plen)));
        }
        ++seq;
    }
    // One record per header: a second update is ordinary data on a
    // finished IV, and a record of 23 bytes is too short.
    bytes rec(40);
    size_t outl = 0;
    EXPECT_FALSE(e.f().update(e.get(), rec.data(), &outl, rec.size(), rec.data(), rec.size()));
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    bytes h = tls_header(seq, 23);
    ASSERT_TRUE(set_octets(e, "tlsaad", h.data(), 13));
    EXPECT_FALSE(e.f().cipher(e.get(), rec.data(), &outl, 23, rec.data(), 23));
}

TEST_F(GcmFixture, InvocationCounterAndInverseIv) {
    Ctx e(vnr_aes_128_gcm_functions), d(vnr_aes_128_gcm_functions);
    ASSERT_TRUE(e.init(true, key, {}));
    ASSERT_TRUE(d.init(false, key, {}));
    // A 4-byte fixed part; the invocation part starts near a carry.
    g_rand_next = 0xF8;
    const bytes fixed = hex("01020304");
    ASSERT_TRUE(set_octets(e, "tlsivfixed", fixed.data(), 4));
    bytes gen(8);
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string("tlsivgen", gen.data(), gen.size()), VNR_PARAM_make_end()};
    ASSERT_TRUE(e.f().get_ctx_params(e.get(), p));
    EXPECT_EQ(hex("f8f9fafbfcfdfeff"), gen);
    ASSERT_TRUE(e.f().get_ctx_params(e.get(), p));
    EXPECT_EQ(hex("f8f9fafbfcfdff00"), gen);  // carried
    // Decrypting takes the received invocation part, and no more than the
    // IV holds.
    ASSERT_TRUE(set_octets(d, "tlsivfixed", fixed.data(), 4));
    EXPECT_TRUE(set_octets(d, "tlsivinv", gen.data(), 8));
    bytes too_long(13, 0x55);
    EXPECT_FALSE(set_octets(d, "tlsivinv", too_long.data(), too_long.size()));
    EXPECT_FALSE(set_octets(e, "tlsivinv", gen.data(), 8));  // encrypting
}

// ---- AES-CCM -----------------------------------------------------------------

struct CcmFixture : GcmFixture {};

Sealed ccm_seal(const bytes &key, const bytes &iv, const bytes &aad, const bytes &pt, size_t taglen) {
    Ctx c(ccm_table(key.size()));
    // Nonce length and tag length before the key.
    EXPECT_TRUE(set_size(c, "ivlen", iv.size()));
    EXPECT_TRUE(set_octets(c, "tag", nullptr, taglen));
    EXPECT_TRUE(c.init(true, key, iv));
    Sealed s;
    size_t n = 0;
    EXPECT_TRUE(c.f().update(c.get(), nullptr, &n, pt.size(), nullptr, pt.size()));  // the length
    if (!aad.empty()) {
        EXPECT_TRUE(update(c, aad, nullptr));
    }
    EXPECT_TRUE(update(c, pt, &s.ct));
    EXPECT_TRUE(final_(c));
    s.tag.resize(taglen);
    EXPECT_TRUE(get_octets(c, "tag", s.tag));
    return s;
}

std::optional<bytes> ccm_open(const bytes &key, const bytes &iv, const bytes &aad, const bytes &ct,
                              const bytes &tag, bool *zeroed = nullptr) {
    Ctx c(ccm_table(key.size()));
    EXPECT_TRUE(set_size(c, "ivlen", iv.size()));
    EXPECT_TRUE(set_octets(c, "tag", tag.data(), tag.size()));
    EXPECT_TRUE(c.init(false, key, iv));
    size_t n = 0;
    EXPECT_TRUE(c.f().update(c.get(), nullptr, &n, ct.size(), nullptr, ct.size()));
    if (!aad.empty()) {
        EXPECT_TRUE(update(c, aad, nullptr));
    }
    bytes pt;
    const bool ok = update(c, ct, &pt);
    if (!ok) {
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
        if (zeroed) *zeroed = pt == bytes(ct.size(), 0);
        return std::nullopt;
    }
    EXPECT_TRUE(final_(c));
    return pt;
}

TEST_F(AeadCipher, CcmWycheproof) {
    vec::wycheproof_use use{.algorithm = "AES-CCM", .test_keys = {"key", "iv", "aad", "msg", "ct", "tag"}};
    on_every_path([&] {
        vec::run_wycheproof("wycheproof/aes_ccm_test.json", use, [](const vec::wycheproof_case &c) {
            const bytes key = c.bytes("key"), iv = c.bytes("iv"), aad = c.bytes("aad"), msg = c.bytes("msg"),
                        ct = c.bytes("ct"), tag = c.bytes("tag");
            if (iv.size() < 7 || iv.size() > 13 || tag.size() < 4 || tag.size() % 2 != 0) {
                Ctx x(ccm_table(key.size()));
                EXPECT_FALSE(set_size(x, "ivlen", iv.size()) && set_octets(x, "tag", nullptr, tag.size()));
                take_prov_reason();
                return;
            }
            if (c.result() == vec::expected::valid) {
                Sealed s = ccm_seal(key, iv, aad, msg, tag.size());
                EXPECT_EQ(ct, s.ct);
                EXPECT_EQ(tag, s.tag);
                EXPECT_EQ(msg, ccm_open(key, iv, aad, ct, tag));
            } else {
                bool zeroed = false;
                EXPECT_FALSE(ccm_open(key, iv, aad, ct, tag, &zeroed));
                EXPECT_TRUE(zeroed) << "plaintext left behind a refused tag";
            }
        });
    });
}

// RFC 3610 packet vector #1: M = 8, L = 2.
TEST_F(AeadCipher, CcmRfc3610Packet1) {
    const bytes key = hex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"), nonce = hex("00000003020100a0a1a2a3a4a5"),
                aad = hex("0001020304050607"), pt = hex("08090a0b0c0d0e0f101112131415161718191a1b1c1d1e");
    on_every_path([&] {
        Sealed s = ccm_seal(key, nonce, aad, pt, 8);
        EXPECT_EQ(hex("588c979a61c663d2f066d0c2c0f989806d5f6b61dac384"), s.ct);
        EXPECT_EQ(hex("17e8d12cfdf926e0"), s.tag);
    });
}

TEST_F(CcmFixture, ParameterRefusals) {
    Ctx c(vnr_aes_128_ccm_functions);
    for (size_t bad : {6u, 14u}) {
        EXPECT_FALSE(set_size(c, "ivlen", bad));
        EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
    }
    ASSERT_TRUE(set_size(c, "ivlen", 7));
    EXPECT_EQ(7u, get_size(c, "ivlen"));
    ASSERT_TRUE(set_size(c, "ivlen", 13));
    EXPECT_EQ(13u, get_size(c, "ivlen"));
    for (size_t bad : {5u, 18u, 2u}) {
        EXPECT_FALSE(set_octets(c, "tag", nullptr, bad));
        EXPECT_EQ(PROV_R_INVALID_TAG_LENGTH, take_prov_reason());
    }
    ASSERT_TRUE(c.init(true, key, {}));
    const bytes tag(8, 1);
    EXPECT_FALSE(set_octets(c, "tag", tag.data(), tag.size()));
    EXPECT_EQ(PROV_R_TAG_NOT_NEEDED, take_prov_reason());
    bytes h = tls_header(0, 0x28);
    EXPECT_FALSE(set_octets(c, "tlsaad", h.data(), 12));
    EXPECT_EQ(PROV_R_INVALID_DATA, take_prov_reason());
    EXPECT_FALSE(set_octets(c, "tlsivfixed", h.data(), 5));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
    EXPECT_FALSE(c.init(true, random(32), {}));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
}

TEST_F(CcmFixture, OrderRulesAndTagReading) {
    const bytes nonce = random(7);
    Ctx c(vnr_aes_128_ccm_functions);
    ASSERT_TRUE(set_size(c, "ivlen", 7));
    ASSERT_TRUE(c.init(true, key, nonce));
    // Additional data needs the message length first, unless it is empty:
    // the step's reason, then the update's (the one-shot call has the
    // step's alone).
    EXPECT_FALSE(update(c, aad, nullptr));
    EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, vnr_err_code_reason(ERR_take_oldest_code()));
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    size_t n = 0;
    EXPECT_FALSE(c.f().cipher(c.get(), nullptr, &n, aad.size(), aad.data(), aad.size()));
    EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, take_prov_reason());
    // Without an announcement the whole message comes in one call.
    bytes ct, tag(12);
    ASSERT_TRUE(update(c, pt, &ct));
    ASSERT_TRUE(final_(c));
    ASSERT_TRUE(get_octets(c, "tag", tag));
    EXPECT_FALSE(get_octets(c, "tag", tag));  // the tag ended the message
    EXPECT_EQ(PROV_R_TAG_NOT_SET, take_prov_reason());
    EXPECT_EQ(pt, ccm_open(key, nonce, {}, ct, tag));
    Ctx d(vnr_aes_128_ccm_functions);
    ASSERT_TRUE(d.init(false, key, {}));
    EXPECT_FALSE(get_octets(d, "tag", tag));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, take_prov_reason());
}

// A sealed message takes nothing more under its nonce.  The end of a
// message (an update with an output and no input) seals an empty message
// of no additional data; additional data after it was once taken and left
// out of the tag, so the seal no longer matched the one-shot form of the
// same calls, which refuses that data for want of a message length.
TEST_F(CcmFixture, ASealedMessageTakesNothingMore) {
    const bytes nonce = random(12);
    const Sealed empty = ccm_seal(key, nonce, {}, {}, 12);
    for (bool by_data : {false, true}) {
        SCOPED_TRACE(by_data ? "sealed by the message" : "sealed by an end of message");
        Ctx c(vnr_aes_128_ccm_functions);
        ASSERT_TRUE(set_size(c, "ivlen", 12));
        ASSERT_TRUE(c.init(true, key, nonce));
        unsigned char buf[16];
        size_t n = 0;
        bytes ct;
        if (by_data) {
            ASSERT_TRUE(update(c, pt, &ct));
        } else {
            ASSERT_TRUE(c.f().update(c.get(), buf, &n, sizeof buf, nullptr, 0));
        }
        EXPECT_FALSE(update(c, aad, nullptr));
        EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, vnr_err_code_reason(ERR_take_oldest_code()));
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
        bytes more;
        EXPECT_FALSE(update(c, pt, &more));
        EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, vnr_err_code_reason(ERR_take_oldest_code()));
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
        ASSERT_TRUE(final_(c));
        bytes tag(12);
        ASSERT_TRUE(get_octets(c, "tag", tag));
        if (by_data) {
            EXPECT_EQ(pt, ccm_open(key, nonce, {}, ct, tag));
        } else {
            EXPECT_EQ(empty.tag, tag);
        }
    }
    // An open without its expected tag is refused with that reason.
    Ctx d(vnr_aes_128_ccm_functions);
    ASSERT_TRUE(set_size(d, "ivlen", 12));
    ASSERT_TRUE(d.init(false, key, nonce));
    bytes out(pt.size());
    size_t n = 0;
    EXPECT_FALSE(d.f().cipher(d.get(), out.data(), &n, out.size(), pt.data(), pt.size()));
    EXPECT_EQ(PROV_R_TAG_NOT_SET, take_prov_reason());
}

// The message length is announced once: a second announcement (an empty
// message passed as null buffers, after the additional data) would start
// the MAC over and leave the additional data out of the tag.
TEST_F(CcmFixture, LengthIsAnnouncedOnce) {
    const bytes nonce = random(12);
    for (bool enc : {true, false}) {
        SCOPED_TRACE(enc ? "sealing" : "opening");
        Ctx c(vnr_aes_128_ccm_functions);
        ASSERT_TRUE(set_size(c, "ivlen", 12));
        if (!enc) {
            ASSERT_TRUE(set_octets(c, "tag", bytes(12, 1).data(), 12));
        }
        ASSERT_TRUE(c.init(enc, key, nonce));
        size_t n = 0;
        ASSERT_TRUE(c.f().update(c.get(), nullptr, &n, 0, nullptr, 0));
        ASSERT_TRUE(update(c, aad, nullptr));
        EXPECT_FALSE(c.f().update(c.get(), nullptr, &n, 0, nullptr, 0));
        // The step's reason first, then the update's own.
        EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, vnr_err_code_reason(ERR_take_oldest_code()));
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    }
    // The seal of the empty message still covers the additional data.
    const Sealed s = ccm_seal(key, nonce, aad, {}, 12);
    bytes other = aad;
    other[0] ^= 1;
    EXPECT_TRUE(ccm_open(key, nonce, aad, s.ct, s.tag).has_value());
    EXPECT_FALSE(ccm_open(key, nonce, other, s.ct, s.tag).has_value());
}

// A message of additional data only (RFC 3610 allows an empty message)
// ends with its tag made or checked in every call form that ends it.
TEST_F(CcmFixture, AadOnlyMessagesCheckTheirTag) {
    const bytes n1 = random(12), n2 = random(12);
    // The nonce length, the length announced (0), then the additional data.
    const AadOnlyCipher ccm{vnr_aes_128_ccm_functions, 12, [&](Ctx &c, bool enc, const bytes &k, const bytes &nonce) {
                                size_t n = 0;
                                return set_size(c, "ivlen", nonce.size()) && c.init(enc, k, nonce) &&
                                       c.f().update(c.get(), nullptr, &n, 0, nullptr, 0) && update(c, aad, nullptr);
                            }};
    // The tags through a message update of no bytes.
    const Sealed s1 = ccm_seal(key, n1, aad, {}, 12), s2 = ccm_seal(key, n2, aad, {}, 12);
    check_aad_only(ccm, key, n1, n2, s1.tag, s2.tag);
}

TEST_F(CcmFixture, TamperedCiphertextLeavesZeros) {
    const bytes nonce = random(12);
    Sealed s = ccm_seal(key, nonce, aad, pt, 16);
    s.ct[5] ^= 0x40;
    bool zeroed = false;
    EXPECT_FALSE(ccm_open(key, nonce, aad, s.ct, s.tag, &zeroed));
    EXPECT_TRUE(zeroed);
}

// "iv" hands out the nonce and nothing behind it, whatever the size of the
// caller's record; a record too small for the nonce is refused.
TEST_F(CcmFixture, IvReadIsBoundedByTheNonce) {
    Ctx c(vnr_aes_128_ccm_functions);
    ASSERT_TRUE(set_size(c, "ivlen", 12));
    const bytes nonce = random(12);
    ASSERT_TRUE(c.init(true, key, nonce));
    for (size_t room : {12u, 16u, 64u}) {
        bytes got(room, 0xEE);
        ASSERT_TRUE(get_octets(c, "iv", got));
        EXPECT_EQ(nonce, got);
    }
    bytes big(64, 0xEE);
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string("updated-iv", big.data(), big.size()), VNR_PARAM_make_end()};
    ASSERT_TRUE(c.f().get_ctx_params(c.get(), p));
    EXPECT_EQ(12u, p[0].return_size);
    EXPECT_EQ(bytes(52, 0xEE), bytes(big.begin() + 12, big.end()));
    bytes small(11);
    EXPECT_FALSE(get_octets(c, "iv", small));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
}

// RFC 6655 records: 4 fixed bytes, the sequence number as explicit nonce,
// the tag behind the payload; equal to the streaming form.
TEST_F(CcmFixture, TlsRecordsMatchTheStreamingForm) {
    const bytes fixed = random(4);
    for (size_t m : {8u, 16u}) {
        Ctx e(vnr_aes_128_ccm_functions), d(vnr_aes_128_ccm_functions);
        for (Ctx *c : {&e, &d}) {
            ASSERT_TRUE(set_size(*c, "ivlen", 12));
            ASSERT_TRUE(set_octets(*c, "tag", nullptr, m));
        }
        ASSERT_TRUE(e.init(true, key, {}));
        ASSERT_TRUE(d.init(false, key, {}));
        ASSERT_TRUE(set_octets(e, "tlsivfixed", fixed.data(), 4));
        ASSERT_TRUE(set_octets(d, "tlsivfixed", fixed.data(), 4));
        bytes h = tls_header(3, 0x28);
        ASSERT_TRUE(set_octets(e, "tlsaad", h.data(), 13));
        EXPECT_EQ(m, get_size(e, "tlsaadpad"));
        for (size_t plen : {0u, 1u, 64u, 65u}) {
            SCOPED_TRACE(plen);
            const uint64_t seq = 0x0102030405060708ull + plen;
            const bytes payload = random(plen);
            bytes rec(8 + plen + m);
            if (!payload.empty()) std::memcpy(rec.data() + 8, payload.data(), plen);
            h = tls_header(seq, 8 + plen);
            ASSERT_TRUE(set_octets(e, "tlsaad", h.data(), 13));
            size_t outl = 0;
            ASSERT_TRUE(e.f().cipher(e.get(), rec.data(), &outl, rec.size(), rec.data(), rec.size()));
            EXPECT_EQ(bytes(h.begin(), h.begin() + 8), bytes(rec.begin(), rec.begin() + 8));
            bytes full = fixed;
            full.insert(full.end(), h.begin(), h.begin() + 8);
            Sealed s = ccm_seal(key, full, tls_header(seq, plen), payload, m);
            EXPECT_EQ(s.ct, bytes(rec.begin() + 8, rec.begin() + 8 + static_cast<long>(plen)));
            EXPECT_EQ(s.tag, bytes(rec.end() - static_cast<long>(m), rec.end()));

            bytes dh = tls_header(seq, 8 + plen + m);
            ASSERT_TRUE(set_octets(d, "tlsaad", dh.data(), 13));
            bytes open = rec;
            ASSERT_TRUE(d.f().cipher(d.get(), open.data(), &outl, open.size(), open.data(), open.size()));
            EXPECT_EQ(payload, bytes(open.begin() + 8, open.begin() + 8 + static_cast<long>(plen)));
            open = rec;
            open.back() ^= 0x80;
            ASSERT_TRUE(set_octets(d, "tlsaad", dh.data(), 13));
            EXPECT_FALSE(d.f().cipher(d.get(), open.data(), &outl, open.size(), open.data(), open.size()));
            EXPECT_EQ(bytes(plen, 0), bytes(open.begin() + 8, open.begin() + 8 + static_cast<long>(plen)));
        }
        // A decrypting header shorter than explicit nonce plus tag.
        h = tls_header(1, 8 + m - 1);
        EXPECT_FALSE(set_octets(d, "tlsaad", h.data(), 13));
        EXPECT_EQ(PROV_R_INVALID_DATA, take_prov_reason());
    }
}

}  // namespace
