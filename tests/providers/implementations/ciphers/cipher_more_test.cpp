// The default provider's further AES modes (XTS, OCB, SIV, GCM-SIV) and the
// ARIA, Camellia and SM4 ciphers through their dispatch tables: published
// vectors, the refusals with their reasons, and the mended faults (OCB's
// one-shot path and final output size, GCM-SIV's additional data across
// init, SIV's "tag" ending the parameter walk).

#include "cipher_test_util.h"

#include "../../../crypto/aes/aes_paths.h"

#include "dravik/crypto.h"
#include "dravik/err.h"
#include "impl_rows.h"
#include "internal/aes.h"
#include "internal/endian.h"
#include "internal/cpu_caps.h"
#include "internal/gcm_siv.h"
#include "internal/ocb_rows.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using namespace vnrtest::ciphers;
namespace vec = vnrtest::vectors;

struct More : vnrtest::QueueCheckedTest {};

bytes cat(const bytes &a, const bytes &b) {
    bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

bool set_octets(Ctx &c, const char *name, const bytes &v) {
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string(name, const_cast<uint8_t *>(v.data()), v.size()),
                     VNR_PARAM_make_end()};
    return c.f().set_ctx_params(c.get(), p) != 0;
}

bool get_octets(Ctx &c, const char *name, bytes &v) {
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string(name, v.data(), v.size()), VNR_PARAM_make_end()};
    return c.f().get_ctx_params(c.get(), p) != 0;
}

bool set_utf8(Ctx &c, const char *name, const char *v) {
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string(name, const_cast<char *>(v), 0), VNR_PARAM_make_end()};
    return c.f().set_ctx_params(c.get(), p) != 0;
}

// One update with output, or additional data without.
bool upd(Ctx &c, const bytes &in, bytes *out, size_t *outl = nullptr) {
    size_t n = 0;
    if (out != nullptr) out->assign(in.size() + 16, 0);
    // An empty message is still a message: never a null input.
    static const unsigned char kNone = 0;
    const unsigned char *data = in.empty() ? &kNone : in.data();
    const int ok = c.f().update(c.get(), out != nullptr ? out->data() : nullptr, &n,
                                out != nullptr ? out->size() : in.size(), data, in.size());
    if (ok && out != nullptr) out->resize(n);
    if (outl != nullptr) *outl = n;
    return ok != 0;
}

bytes random_bytes(std::mt19937 &rng, size_t n) {
    bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

bool fin(Ctx &c, bytes &out) {
    size_t n = 0;
    out.assign(16, 0);
    const int ok = c.f().final(c.get(), out.data(), &n, out.size());
    out.resize(ok ? n : 0);
    return ok != 0;
}

// ---- XTS ---------------------------------------------------------------------------

bool equal_halves(const bytes &key) {
    return std::equal(key.begin(), key.begin() + key.size() / 2, key.begin() + key.size() / 2);
}

const VNR_DISPATCH *aes_xts(size_t keylen) {
    return keylen == 32 ? vnr_aes_128_xts_functions : vnr_aes_256_xts_functions;
}

TEST_F(More, AesXtsVectors) {
    vec::run_botan("botan/modes/xts.vec",
                   {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"Out"}},
                    .groups = {"AES-128/XTS", "AES-256/XTS"},
                    .skip_groups = {"Twofish/XTS", "Serpent/XTS", "TripleDES/XTS", "SHACAL2/XTS", "Threefish-512/XTS"}},
                   [](const vec::botan_record &r) {
                       const bytes key = r.bytes("Key"), in = r.bytes("In"), out = r.bytes("Out");
                       // A shorter tweak is the leading bytes of a zero-padded one.
                       bytes iv = r.bytes("Nonce");
                       iv.resize(16);
                       for (bool enc : {true, false}) {
                           Ctx c(aes_xts(key.size()));
                           if (enc && equal_halves(key)) {
                               // IEEE 1619's first vectors: encryption refuses them.
                               EXPECT_FALSE(c.init(enc, key, iv));
                               EXPECT_EQ(PROV_R_XTS_DUPLICATED_KEYS, take_prov_reason());
                               continue;
                           }
                           ASSERT_TRUE(c.init(enc, key, iv));
                           bytes got;
                           ASSERT_TRUE(c.run(enc ? in : out, got));
                           EXPECT_EQ(enc ? out : in, got);
                       }
                   });
    vec::run_wycheproof("wycheproof/aes_xts_test.json", {.algorithm = "AES-XTS"}, [](const vec::wycheproof_case &t) {
        const bytes key = t.bytes("key"), msg = t.bytes("msg"), ct = t.bytes("ct");
        bytes iv = t.bytes("iv");
        iv.resize(16, 0);
        if (key.size() == 48) return;  // no AES-192-XTS member
        Ctx c(aes_xts(key.size()));
        ASSERT_TRUE(c.init(true, key, iv));
        bytes got;
        const bool ok = c.run(msg, got);
        if (t.result() == vec::expected::valid) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(ct, got);
        }
        ERR_clear_queue();
    });
}

TEST_F(More, AesXtsRefusals) {
    bytes key(64, 0x11), iv(16, 3), in(40, 7), out(64);
    size_t n = 0;
    {
        Ctx c(vnr_aes_256_xts_functions);
        EXPECT_FALSE(c.init(true, key, iv));
        EXPECT_EQ(PROV_R_XTS_DUPLICATED_KEYS, take_prov_reason());
        EXPECT_TRUE(c.init(false, key, iv));
    }
    key[40] = 0x12;
    Ctx c(vnr_aes_256_xts_functions);
    EXPECT_FALSE(c.init(true, bytes(32, 1), iv));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    ASSERT_TRUE(c.init(true, key, iv));
    EXPECT_FALSE(c.f().cipher(c.get(), out.data(), &n, out.size(), in.data(), 15));
    EXPECT_FALSE(c.f().update(c.get(), out.data(), &n, out.size(), in.data(), 15));
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    bytes big((size_t{1} << 24) + 1);
    EXPECT_FALSE(c.f().cipher(c.get(), big.data(), &n, big.size(), big.data(), big.size()));
    EXPECT_EQ(PROV_R_XTS_DATA_UNIT_IS_TOO_LARGE, take_prov_reason());
    // The tweak is not advanced: the same input gives the same output.
    bytes a, b;
    ASSERT_TRUE(upd(c, in, &a));
    ASSERT_TRUE(upd(c, in, &b));
    EXPECT_EQ(a, b);
    // A copy works after the original is gone.
    void *dup = c.f().dupctx(c.get());
    ASSERT_NE(nullptr, dup);
    Ctx d(c.f(), dup);
    ASSERT_TRUE(upd(d, in, &b));
    EXPECT_EQ(a, b);
}

TEST_F(More, Sm4XtsStandards) {
    bytes key(32), iv(16, 9), in(47);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(3 * i);
    Ctx gb(vnr_sm4_128_xts_functions), ieee(vnr_sm4_128_xts_functions);
    ASSERT_TRUE(gb.init(true, key, iv));
    ASSERT_TRUE(ieee.init(true, key, iv));
    ASSERT_TRUE(set_utf8(ieee, "xts_standard", "ieee"));
    EXPECT_FALSE(set_utf8(ieee, "xts_standard", "XTS"));
    EXPECT_EQ(PROV_R_FAILED_TO_SET_PARAMETER, take_prov_reason());
    bytes a, b, back;
    ASSERT_TRUE(upd(gb, in, &a));
    ASSERT_TRUE(upd(ieee, in, &b));
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), 0));
    EXPECT_NE(a, b);
    // One block: no tweak update, the two standards agree.
    bytes a1, b1;
    ASSERT_TRUE(upd(gb, bytes(in.begin(), in.begin() + 16), &a1));
    ASSERT_TRUE(upd(ieee, bytes(in.begin(), in.begin() + 16), &b1));
    EXPECT_EQ(a1, b1);
    // Each decrypts its own, stealing included.
    Ctx d(vnr_sm4_128_xts_functions);
    ASSERT_TRUE(d.init(false, key, iv));
    ASSERT_TRUE(upd(d, a, &back));
    EXPECT_EQ(in, back);
    ASSERT_TRUE(set_utf8(d, "xts_standard", "IEEE"));
    ASSERT_TRUE(upd(d, b, &back));
    EXPECT_EQ(in, back);
    EXPECT_FALSE(upd(d, bytes(15, 1), &back));
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, take_prov_reason());
    EXPECT_FALSE(d.init(true, bytes(16, 1), iv));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    // SM4-XTS does not compare the key halves.
    EXPECT_TRUE(d.init(true, bytes(32, 1), iv));
}

// ---- OCB ---------------------------------------------------------------------------

const VNR_DISPATCH *aes_ocb(size_t keylen) {
    return keylen == 16 ? vnr_aes_128_ocb_functions : keylen == 24 ? vnr_aes_192_ocb_functions
                                                                  : vnr_aes_256_ocb_functions;
}

TEST_F(More, AesOcbRfc7253) {
    vec::run_botan(
        "botan/aead/ocb.vec",
        {.keys = {{"Key"}, {"Nonce"}, {"AD", vec::kind::hex, true}, {"In"}, {"Out"}},
         .groups = {"AES-128/OCB", "AES-128/OCB(12)"},
         .skip_groups = {"Threefish-512/OCB(32)", "SHACAL2/OCB(32)"}},
        [](const vec::botan_record &r) {
            const size_t taglen = r.group() == "AES-128/OCB(12)" ? 12 : 16;
            const bytes key = r.bytes("Key"), n = r.bytes("Nonce"), pt = r.bytes("In"), want = r.bytes("Out");
            const bytes ad = r.has("AD") ? r.bytes("AD") : bytes();
            Ctx e(aes_ocb(key.size()));
            VNR_PARAM tl[] = {VNR_PARAM_make_octet_string("tag", nullptr, taglen), VNR_PARAM_make_end()};
            ASSERT_TRUE(e.init(true, key, n, tl));
            bytes ct, tail, tag(taglen);
            if (!ad.empty()) {
                ASSERT_TRUE(upd(e, ad, nullptr));
            }
            ASSERT_TRUE(upd(e, pt, &ct));
            ASSERT_TRUE(fin(e, tail));
            ASSERT_TRUE(get_octets(e, "tag", tag));
            EXPECT_EQ(want, cat(cat(ct, tail), tag));
            // And open it again.
            Ctx d(aes_ocb(key.size()));
            ASSERT_TRUE(d.init(false, key, n, tl));
            ASSERT_TRUE(set_octets(d, "tag", bytes(want.end() - static_cast<long>(taglen), want.end())));
            if (!ad.empty()) {
                ASSERT_TRUE(upd(d, ad, nullptr));
            }
            bytes p1, p2;
            ASSERT_TRUE(upd(d, bytes(want.begin(), want.end() - static_cast<long>(taglen)), &p1));
            ASSERT_TRUE(fin(d, p2));
            EXPECT_EQ(pt, cat(p1, p2));
        });
}

// One context reused across nonces (the provider keeps Ktop of the last
// nonce, RFC 7253 4.2): nonces that share their upper bits, nonces across a
// 64-nonce boundary, a changed tag length, and a new key under the same
// nonce, each against a fresh context.
TEST_F(More, AesOcbReusedContextAgreesWithFreshOnes) {
    auto seal = [](Ctx &c, const bytes *key, const bytes &n, size_t taglen, const bytes &pt) {
        VNR_PARAM tl[] = {VNR_PARAM_make_octet_string("tag", nullptr, taglen), VNR_PARAM_make_end()};
        bytes ct, tail, tag(taglen);
        bool ok = c.init(true, key != nullptr ? *key : bytes(), n, tl) && upd(c, bytes(5, 7), nullptr) &&
                  upd(c, pt, &ct) && fin(c, tail) && get_octets(c, "tag", tag);
        EXPECT_TRUE(ok);
        return cat(cat(ct, tail), tag);
    };
    const bytes k1(16, 0x11), k2(16, 0x22), pt(37, 0x5a);
    Ctx reused(vnr_aes_128_ocb_functions);
    seal(reused, &k1, bytes(12, 0), 16, pt);
    struct Step {
        const bytes *key;
        uint8_t last;
        size_t taglen;
    } steps[] = {{nullptr, 0x01, 16}, {nullptr, 0x3f, 16}, {nullptr, 0x40, 16}, {nullptr, 0x41, 16},
                 {nullptr, 0x41, 12}, {&k2, 0x41, 12},   {nullptr, 0x42, 12}, {&k1, 0x42, 12}};
    const bytes *current = &k1;
    for (const Step &st : steps) {
        if (st.key != nullptr) current = st.key;
        bytes n(12, 0);
        n[11] = st.last;
        SCOPED_TRACE(testing::Message() << "nonce ..." << int(st.last) << " tag " << st.taglen);
        Ctx fresh(vnr_aes_128_ocb_functions);
        EXPECT_EQ(seal(fresh, current, n, st.taglen, pt), seal(reused, st.key, n, st.taglen, pt));
    }
}

// A new key after the IV went to the mode (the message started) seals
// under the new key and that IV, as a fresh context does: the key set-up
// clears the mode's nonce state, so the IV is given to it again.
TEST_F(More, AesOcbNewKeyMidMessageTakesTheIvAgain) {
    const bytes k1(16, 0x11), k2(16, 0x22), n(12, 0x33), aad(5, 7), pt(37, 0x5a);
    auto finish = [&](Ctx &c) {
        bytes ct, tail, tag(16);
        EXPECT_TRUE(upd(c, aad, nullptr) && upd(c, pt, &ct) && fin(c, tail) && get_octets(c, "tag", tag));
        return cat(cat(ct, tail), tag);
    };
    Ctx fresh(vnr_aes_128_ocb_functions);
    ASSERT_TRUE(fresh.init(true, k2, n));
    const bytes want = finish(fresh);
    Ctx rekeyed(vnr_aes_128_ocb_functions);
    ASSERT_TRUE(rekeyed.init(true, k1, n));
    ASSERT_TRUE(upd(rekeyed, bytes(), nullptr));  // the IV goes to the mode under k1
    ASSERT_TRUE(rekeyed.init(true, k2, bytes()));
    EXPECT_EQ(want, finish(rekeyed));
}

// The body of AesOcbRowsAgreeWithThePortablePath, on the AES path the
// capability word gives.
void rows_agree_with_the_portable_path() {
    const std::vector<uint64_t> rows = vnrtest::reached_masks("ocb", kOcbPaths);
    std::mt19937 rng(7253);
    auto rnd = [&](size_t n) { return random_bytes(rng, n); };
    // The ends of random pieces of n bytes (none for n = 0).
    auto pieces = [&](size_t n) {
        std::vector<size_t> ends;
        for (size_t at = 0; at < n;) ends.push_back(at += 1 + rng() % std::min<size_t>(n - at, rng() % 2 ? 40 : 700));
        return ends;
    };
    // Seals or opens buf in the given pieces, in place or into a new
    // buffer; the output (ok false on a refusal).
    auto run = [](Ctx &c, const bytes &ad, const std::vector<size_t> &ad_ends, bytes buf,
                  const std::vector<size_t> &ends, bool in_place, bool &ok) {
        // The sizes given are the front end's: the piece and a block.
        size_t from = 0, n = 0;
        for (size_t e : ad_ends) {
            ok = ok && c.f().update(c.get(), nullptr, &n, e - from + 16, ad.data() + from, e - from);
            from = e;
        }
        bytes out(buf.size() + 16);
        unsigned char *dst = in_place ? buf.data() : out.data();
        size_t done = 0;
        from = 0;
        for (size_t e : ends) {
            // In place, the output trails the input by the bytes buffered.
            ok = ok && c.f().update(c.get(), dst + done, &n, e - from + 16, buf.data() + from, e - from);
            done += n;
            from = e;
        }
        ok = ok && c.f().final(c.get(), dst + done, &n, 16);
        done += n;
        ok = ok && done == buf.size();
        return bytes(dst, dst + buf.size());
    };
    for (size_t len = 0; len <= 2000; ++len) {
        SCOPED_TRACE("length " + std::to_string(len));
        const bytes key = rnd(16 + 8 * (len % 3)), n = rnd(12), ad = rnd(rng() % 4 == 0 ? 0 : rng() % 300);
        const bytes pt = rnd(len);
        const std::vector<size_t> ad_ends = pieces(ad.size());
        const bool in_place = len % 2 == 1;
        const uint64_t before = vnr_cpu_caps_switch_off(VNR_CAP_X86_MASK);
        bytes want, tag(16);
        {
            Ctx e(aes_ocb(key.size()));
            bool ok = e.init(true, key, n);
            want = run(e, ad, ad_ends, pt, {len}, false, ok);
            ASSERT_TRUE(ok && get_octets(e, "tag", tag));
        }
        vnr_cpu_caps_switch_off(rows[len % rows.size()]);
        Ctx e(aes_ocb(key.size()));
        bool ok = e.init(true, key, n);
        EXPECT_EQ(want, run(e, ad, ad_ends, pt, pieces(len), in_place, ok));
        bytes got_tag(16);
        ASSERT_TRUE(ok && get_octets(e, "tag", got_tag));
        EXPECT_EQ(tag, got_tag);
        Ctx d(aes_ocb(key.size()));
        ok = d.init(false, key, n) && set_octets(d, "tag", tag);
        EXPECT_EQ(pt, run(d, ad, ad_ends, want, pieces(len), in_place, ok));
        EXPECT_TRUE(ok);
        bytes bad = tag;
        bad[rng() % 16] ^= static_cast<uint8_t>(1u << (rng() % 8));
        Ctx d2(aes_ocb(key.size()));
        ok = d2.init(false, key, n) && set_octets(d2, "tag", bad);
        run(d2, ad, ad_ends, want, pieces(len), in_place, ok);
        EXPECT_FALSE(ok) << "changed tag accepted";
        vnr_cpu_caps_switch_off(before);
        ERR_clear_queue();
    }
}

// Every OCB row this processor reaches (the 256-bit VAES step, the AES
// path's own) against the portable path (every x86-64 bit switched off):
// random keys and additional data, messages of every length 0 to 2000 in
// random pieces (so that the whole-block steps start at any block index
// and the buffered partial blocks join them), in place for every other
// length; both directions, and a changed tag refused.  On PowerPC the
// AltiVec path (which has no ECB step for the final's two blocks) runs the
// same pieces against itself in one piece.
TEST_F(More, AesOcbRowsAgreeWithThePortablePath) {
    vnrtest::aes::on_integer_and_vector_paths([] { rows_agree_with_the_portable_path(); });
}

TEST_F(More, AesOcbSplitsAndParameters) {
    const bytes key(16, 0x42), n(12, 0x24);
    bytes msg(40);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i);
    auto seal = [&](const std::vector<size_t> &pieces, std::vector<size_t> *counts) {
        Ctx e(vnr_aes_128_ocb_functions);
        EXPECT_TRUE(e.init(true, key, n));
        bytes all, out;
        size_t off = 0;
        for (size_t p : pieces) {
            EXPECT_TRUE(upd(e, bytes(msg.begin() + static_cast<long>(off), msg.begin() + static_cast<long>(off + p)), &out));
            if (counts) counts->push_back(out.size());
            all = cat(all, out);
            off += p;
        }
        EXPECT_TRUE(fin(e, out));
        if (counts) counts->push_back(out.size());
        bytes tag(16);
        EXPECT_TRUE(get_octets(e, "tag", tag));
        return cat(cat(all, out), tag);
    };
    std::vector<size_t> counts;
    const bytes split = seal({7, 33}, &counts);
    EXPECT_EQ(seal({40}, nullptr), split);
    EXPECT_EQ((std::vector<size_t>{0, 32, 8}), counts);

    Ctx c(vnr_aes_128_ocb_functions);
    size_t v = 16;
    VNR_PARAM iv16[] = {VNR_PARAM_make_size_t("ivlen", &v), VNR_PARAM_make_end()};
    for (size_t bad : {size_t{0}, size_t{16}}) {
        v = bad;
        EXPECT_FALSE(c.f().set_ctx_params(c.get(), iv16));
        EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH), ERR_take_oldest_code()) << bad;
    }
    v = 15;
    EXPECT_TRUE(c.f().set_ctx_params(c.get(), iv16));
    ASSERT_TRUE(c.init(true, key, bytes(15, 1)));
    EXPECT_FALSE(set_octets(c, "tag", bytes(16, 0)));
    EXPECT_NE(0u, ERR_take_oldest_code());  // passed invalid argument
    ERR_clear_queue();
    // Decrypting with tag length 0 fails at final.
    Ctx d(vnr_aes_128_ocb_functions);
    VNR_PARAM t0[] = {VNR_PARAM_make_octet_string("tag", nullptr, 0), VNR_PARAM_make_end()};
    ASSERT_TRUE(d.init(false, key, n, t0));
    bytes out;
    EXPECT_FALSE(fin(d, out));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH), ERR_take_oldest_code());
    // So does either direction when the length comes after the IV went to
    // the mode with the first data (the final failed without a reason).
    for (bool enc : {true, false}) {
        Ctx x(vnr_aes_128_ocb_functions);
        ASSERT_TRUE(x.init(enc, key, n));
        bytes data(32, 7), o(32);
        size_t m = 0;
        ASSERT_TRUE(x.f().update(x.get(), o.data(), &m, o.size(), data.data(), data.size()));
        ASSERT_TRUE(x.f().set_ctx_params(x.get(), t0));
        EXPECT_FALSE(fin(x, out)) << enc;
        EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH), ERR_take_oldest_code()) << enc;
    }
}

// The one-shot entry runs the same key, IV and size steps as update and
// final: no key fails cleanly, a buffered IV reaches the mode, and a final
// with too little room refuses.
TEST_F(More, AesOcbOneShotAndFinalRoom) {
    const bytes key(16, 5), n(12, 6), msg(21, 7);
    size_t got = 0;
    unsigned char out[64];
    {
        Ctx c(vnr_aes_128_ocb_functions);
        ASSERT_TRUE(c.init(true, {}, n));
        EXPECT_FALSE(c.f().cipher(c.get(), out, &got, sizeof out, msg.data(), msg.size()));
        EXPECT_FALSE(c.f().cipher(c.get(), out, &got, 3, msg.data(), msg.size()));
        ERR_clear_queue();
    }
    Ctx a(vnr_aes_128_ocb_functions), b(vnr_aes_128_ocb_functions);
    ASSERT_TRUE(a.init(true, key, n));
    ASSERT_TRUE(b.init(true, key, n));
    bytes via_update, tail;
    ASSERT_TRUE(upd(a, msg, &via_update));
    ASSERT_TRUE(fin(a, tail));
    via_update = cat(via_update, tail);
    size_t m = 0;
    ASSERT_TRUE(b.f().cipher(b.get(), out, &got, sizeof out, msg.data(), msg.size()));
    ASSERT_TRUE(b.f().cipher(b.get(), out + got, &m, sizeof out - got, nullptr, 0));
    EXPECT_EQ(via_update, bytes(out, out + got + m));
    bytes ta(16), tb(16);
    ASSERT_TRUE(get_octets(a, "tag", ta));
    ASSERT_TRUE(get_octets(b, "tag", tb));
    EXPECT_EQ(ta, tb);
    // Five bytes wait for final, which is given room for three.
    Ctx c(vnr_aes_128_ocb_functions);
    ASSERT_TRUE(c.init(true, key, n));
    bytes o;
    ASSERT_TRUE(upd(c, bytes(21, 1), &o));
    EXPECT_FALSE(c.f().final(c.get(), out, &got, 3));
    EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, take_prov_reason());
}

// ---- SIV ---------------------------------------------------------------------------

const VNR_DISPATCH *aes_siv(size_t keylen) {
    return keylen == 32 ? vnr_aes_128_siv_functions : keylen == 48 ? vnr_aes_192_siv_functions
                                                                  : vnr_aes_256_siv_functions;
}

// Synthetic IV || ciphertext, each AAD string its own update.
bool siv_seal(const bytes &key, const std::vector<bytes> &ads, const bytes &pt, bytes &out) {
    Ctx e(aes_siv(key.size()));
    if (!e.init(true, key, {})) return false;
    for (const bytes &a : ads)
        if (!upd(e, a, nullptr)) return false;
    bytes ct, t;
    if (!upd(e, pt, &ct) || !fin(e, t)) return false;
    bytes tag(16);
    if (!get_octets(e, "tag", tag)) return false;
    out = cat(tag, ct);
    return true;
}

bool siv_open(const bytes &key, const std::vector<bytes> &ads, const bytes &in, bytes &pt) {
    Ctx d(aes_siv(key.size()));
    if (in.size() < 16 || !d.init(false, key, {})) return false;
    if (!set_octets(d, "tag", bytes(in.begin(), in.begin() + 16))) return false;
    for (const bytes &a : ads)
        if (!upd(d, a, nullptr)) return false;
    bytes t;
    return upd(d, bytes(in.begin() + 16, in.end()), &pt) && fin(d, t);
}

TEST_F(More, AesSivVectors) {
    vec::run_botan("botan/aead/siv.vec",
                   {.keys = {{"Key"}, {"Nonce", vec::kind::hex, true}, {"AD", vec::kind::hex, true}, {"In"}, {"Out"}}},
                   [](const vec::botan_record &r) {
                       std::vector<bytes> ads;
                       if (r.has("AD")) ads.push_back(r.bytes("AD"));
                       if (r.has("Nonce")) ads.push_back(r.bytes("Nonce"));
                       bytes out, back;
                       ASSERT_TRUE(siv_seal(r.bytes("Key"), ads, r.bytes("In"), out));
                       EXPECT_EQ(r.bytes("Out"), out);
                       ASSERT_TRUE(siv_open(r.bytes("Key"), ads, out, back));
                       EXPECT_EQ(r.bytes("In"), back);
                   });
    vec::run_wycheproof("wycheproof/aes_siv_cmac_test.json", {.algorithm = "AES-SIV-CMAC"},
                        [](const vec::wycheproof_case &t) {
                            const bytes key = t.bytes("key"), ct = t.bytes("ct"), msg = t.bytes("msg");
                            bytes pt;
                            const bool ok = siv_open(key, {t.bytes("aad")}, ct, pt);
                            if (t.result() == vec::expected::valid) {
                                EXPECT_TRUE(ok);
                                EXPECT_EQ(msg, pt);
                            } else if (t.result() == vec::expected::invalid) {
                                EXPECT_FALSE(ok);
                            }
                            ERR_clear_queue();
                        });
    // The AEAD form (RFC 5297 section 3): the additional data, then the
    // nonce, as two strings; the synthetic IV is the tag.
    vec::run_wycheproof("wycheproof/aead_aes_siv_cmac_test.json", {.algorithm = "AEAD-AES-SIV-CMAC"},
                        [](const vec::wycheproof_case &t) {
                            const bytes key = t.bytes("key"), msg = t.bytes("msg");
                            const bytes sealed = cat(t.bytes("tag"), t.bytes("ct"));
                            const std::vector<bytes> ads = {t.bytes("aad"), t.bytes("iv")};
                            bytes pt, out;
                            const bool ok = siv_open(key, ads, sealed, pt);
                            if (t.result() == vec::expected::valid) {
                                EXPECT_TRUE(ok);
                                EXPECT_EQ(msg, pt);
                                ASSERT_TRUE(siv_seal(key, ads, msg, out));
                                EXPECT_EQ(sealed, out);
                            } else if (t.result() == vec::expected::invalid) {
                                EXPECT_FALSE(ok);
                            }
                            ERR_clear_queue();
                        });
}

TEST_F(More, AesSivStringsKeysAndParameters) {
    bytes key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i + 1);
    const bytes pt(20, 9);
    bytes a, b;
    ASSERT_TRUE(siv_seal(key, {{1, 2}, {3}}, pt, a));
    ASSERT_TRUE(siv_seal(key, {{1, 2, 3}}, pt, b));
    EXPECT_NE(a, b);
    Ctx c(vnr_aes_128_siv_functions);
    EXPECT_FALSE(c.init(true, bytes(24, 1), {}));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    // A tagged decryption with the wrong tag fails at the update and final.
    bytes pt2;
    a[0] ^= 1;
    EXPECT_FALSE(siv_open(key, {{1, 2}, {3}}, a, pt2));
    // Encrypting, "tag" is ignored and "speed" after it still applies:
    // a second message under the same key then goes through.
    ASSERT_TRUE(c.init(true, key, {}));
    unsigned int one = 1;
    bytes junk(16, 0);
    VNR_PARAM both[] = {VNR_PARAM_make_octet_string("tag", junk.data(), junk.size()),
                        VNR_PARAM_make_uint("speed", &one), VNR_PARAM_make_end()};
    ASSERT_TRUE(c.f().set_ctx_params(c.get(), both));
    bytes o;
    ASSERT_TRUE(upd(c, pt, &o));
    EXPECT_TRUE(upd(c, pt, &o));
    // Without speed a second message is refused.
    Ctx once(vnr_aes_128_siv_functions);
    ASSERT_TRUE(once.init(true, key, {}));
    ASSERT_TRUE(upd(once, pt, &o));
    EXPECT_FALSE(upd(once, pt, &o));
}

// A message of additional data only ends with its tag made or checked in
// every call form that ends it; the nonce is the last string (RFC 5297
// section 3), and contexts used again lift the one-message limit.
TEST_F(More, AesSivAadOnlyMessagesCheckTheirTag) {
    bytes key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x40 + i);
    const bytes ad = {1, 2, 3, 4, 5}, n1(12, 0x11), n2(12, 0x22);
    const AadOnlyCipher siv{vnr_aes_128_siv_functions, 16, [&](Ctx &c, bool enc, const bytes &k, const bytes &nonce) {
                                return c.init(enc, k, {}) && c.set_uint("speed", 1) && upd(c, ad, nullptr) &&
                                       upd(c, nonce, nullptr);
                            }};
    // The seals of an empty plaintext through a message update of no bytes.
    bytes want1, want2;
    ASSERT_TRUE(siv_seal(key, {ad, n1}, {}, want1));
    ASSERT_TRUE(siv_seal(key, {ad, n2}, {}, want2));
    check_aad_only(siv, key, n1, n2, want1, want2);
}

// The allocator of the test below: while set, it refuses every request.
bool g_refuse_allocations = false;
void *refusing_alloc(size_t n, const char *, int) { return g_refuse_allocations ? nullptr : std::malloc(n ? n : 1); }
void *refusing_resize(void *p, size_t n, const char *, int) {
    return g_refuse_allocations ? nullptr : std::realloc(p, n ? n : 1);
}
void refusing_dealloc(void *p, const char *, int) { std::free(p); }

// A decryption whose check fails after the CTR step (here the MAC of S2V,
// for want of memory) leaves no unverified plaintext in the output, as a
// wrong tag does.
TEST(MoreSiv, AFailureAfterTheCtrStepWipesTheOutput) {
    vnrtest::UnitOpener o;
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(1, CRYPTO_set_allocator(refusing_alloc, refusing_resize, refusing_dealloc));
    const bytes key(32, 0x24), pt(40, 0x5C), ad = {1, 2, 3};
    bytes sealed;
    ASSERT_TRUE(siv_seal(key, {ad}, pt, sealed));
    {
        Ctx d(aes_siv(key.size()));
        ASSERT_TRUE(d.init(false, key, {}));
        ASSERT_TRUE(set_octets(d, "tag", bytes(sealed.begin(), sealed.begin() + 16)));
        ASSERT_TRUE(upd(d, ad, nullptr));
        const bytes ct(sealed.begin() + 16, sealed.end());
        bytes out(ct.size(), 0);
        size_t n = 0;
        g_refuse_allocations = true;
        const int ok = d.f().update(d.get(), out.data(), &n, out.size(), ct.data(), ct.size());
        g_refuse_allocations = false;
        EXPECT_EQ(0, ok);
        EXPECT_EQ(bytes(ct.size(), 0), out) << "unverified plaintext left behind";
    }
    ERR_clear_queue();
}

// ---- GCM-SIV -----------------------------------------------------------------------

const VNR_DISPATCH *gcm_siv(size_t keylen) {
    return keylen == 16 ? vnr_aes_128_gcm_siv_functions : keylen == 24 ? vnr_aes_192_gcm_siv_functions
                                                                      : vnr_aes_256_gcm_siv_functions;
}

bool gs_seal(Ctx &e, const bytes &ad, const bytes &pt, bytes &out) {
    bytes ct, t, tag(16);
    if (!ad.empty() && !upd(e, ad, nullptr)) return false;
    if (!upd(e, pt, &ct) || !fin(e, t) || !get_octets(e, "tag", tag)) return false;
    out = cat(ct, tag);
    return true;
}

// RFC 8452 Appendix C (Botan's copy) and Wycheproof's cases under every
// GCM-SIV row this processor reaches (its AES and POLYVAL paths chosen from
// the same capability word).
TEST_F(More, AesGcmSivVectors) {
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("gcm-siv", kGcmSivPaths)) {
        SCOPED_TRACE(row.name);
        const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
        vec::run_botan("botan/aead/gcm_siv.vec",
                       {.keys = {{"Key"}, {"Nonce"}, {"AD", vec::kind::hex, true}, {"In"}, {"Out"}}},
                       [](const vec::botan_record &r) {
                           const bytes key = r.bytes("Key"), n = r.bytes("Nonce"), pt = r.bytes("In");
                           const bytes ad = r.has("AD") ? r.bytes("AD") : bytes();
                           Ctx e(gcm_siv(key.size()));
                           ASSERT_TRUE(e.init(true, key, n));
                           bytes out;
                           ASSERT_TRUE(gs_seal(e, ad, pt, out));
                           EXPECT_EQ(r.bytes("Out"), out);
                       });
        vec::run_wycheproof("wycheproof/aes_gcm_siv_test.json", {.algorithm = "AES-GCM-SIV"},
                            [](const vec::wycheproof_case &t) {
                                const bytes key = t.bytes("key"), iv = t.bytes("iv"), ct = t.bytes("ct");
                                Ctx d(gcm_siv(key.size()));
                                bool ok = d.init(false, key, iv) && set_octets(d, "tag", t.bytes("tag"));
                                const bytes aad = t.bytes("aad");
                                bytes pt, f;
                                ok = ok && (aad.empty() || upd(d, aad, nullptr)) && upd(d, ct, &pt) && fin(d, f);
                                if (t.result() == vec::expected::valid) {
                                    EXPECT_TRUE(ok);
                                    EXPECT_EQ(t.bytes("msg"), pt);
                                } else if (t.result() == vec::expected::invalid) {
                                    EXPECT_FALSE(ok);
                                }
                                ERR_clear_queue();
                            });
        vnr_cpu_caps_switch_off(before);
    }
}

#if defined(__x86_64__)
// The rows' key derivation and counter mode against the portable block
// function: counters that wrap modulo 2^32 in the first four bytes and
// leave the other twelve alone, every length up to 40 blocks (the wide
// loops and each tail), in place and not.
TEST_F(More, AesGcmSivRowsCountLittleEndianAndWrap) {
    std::mt19937 rng(3610);
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("gcm-siv", kGcmSivPaths)) {
        const vnr_gcm_siv_path &path = kGcmSivPaths[row.index].fns;
        if (path.ctr == nullptr) continue;
        SCOPED_TRACE(row.name);
        for (size_t len = 0; len <= 40 * 16 + 15; len += 1 + len / 64) {
            bytes key(16 + 8 * (len % 3)), ctr(16), in(len);
            for (auto *b : {&key, &ctr, &in})
                for (auto &x : *b) x = static_cast<uint8_t>(rng());
            vnr::store_le32(ctr.data(), 0xfffffff0u + static_cast<uint32_t>(len % 32));
            AES_KEY ref, ks;
            ASSERT_EQ(0, AES_set_encrypt_key(key.data(), static_cast<int>(key.size() * 8), &ref));
            ASSERT_EQ(0, vnr_aesni_set_encrypt_key(key.data(), static_cast<int>(key.size() * 8), &ks));
            bytes want(len), block = ctr;
            for (size_t i = 0; i < len; i += 16) {
                unsigned char k[16];
                AES_encrypt(block.data(), k, &ref);
                for (size_t j = i; j < len && j < i + 16; ++j) want[j] = in[j] ^ k[j - i];
                vnr::store_le32(block.data(), vnr::load_le32(block.data()) + 1);
            }
            bytes got(len);
            path.ctr(in.data(), got.data(), len, &ks, ctr.data());
            EXPECT_EQ(want, got) << "length " << len;
            path.ctr(in.data(), in.data(), len, &ks, ctr.data());
            EXPECT_EQ(want, in) << "in place, length " << len;
            // The six derivation blocks (RFC 8452 section 4).
            unsigned char derived[48], nonce[12];
            for (auto &x : nonce) x = static_cast<uint8_t>(rng());
            path.derive(&ks, nonce, derived);
            for (uint32_t i = 0; i < 6; ++i) {
                unsigned char b[16], o[16];
                vnr::store_le32(b, i);
                std::memcpy(b + 4, nonce, 12);
                AES_encrypt(b, o, &ref);
                EXPECT_EQ(0, std::memcmp(o, derived + 8 * i, 8)) << "derivation block " << i;
            }
            // With a 128-bit key-generating key, the derivation that
            // schedules the encryption key itself: the same authentication
            // key, and the schedule AES-NI makes of the derived key.
            if (path.derive_schedule128 != nullptr && key.size() == 16) {
                unsigned char auth[16];
                AES_KEY enc, want_enc;
                path.derive_schedule128(&ks, nonce, auth, &enc);
                EXPECT_EQ(0, std::memcmp(auth, derived, 16));
                unsigned char enc_key[16];
                std::memcpy(enc_key, derived + 16, 16);
                ASSERT_EQ(0, vnr_aesni_set_encrypt_key(enc_key, 128, &want_enc));
                EXPECT_EQ(want_enc.rounds, enc.rounds);
                EXPECT_EQ(0, std::memcmp(want_enc.rd_key, enc.rd_key, 16 * 11)) << "encryption key schedule";
            }
        }
    }
}
#endif

TEST_F(More, AesGcmSivStateAcrossMessages) {
    const bytes key(16, 1), n(12, 2), pt(33, 3), ad(5, 4);
    Ctx e(vnr_aes_128_gcm_siv_functions);
    EXPECT_FALSE(e.init(true, key, bytes(16, 2)));
    EXPECT_EQ(PROV_R_INVALID_IV_LENGTH, take_prov_reason());
    ASSERT_TRUE(e.init(true, key, n));
    bytes first, again;
    ASSERT_TRUE(gs_seal(e, ad, pt, first));
    // A second message under the same derivation is refused without speed.
    bytes o;
    EXPECT_FALSE(upd(e, pt, &o));
    ASSERT_TRUE(e.set_uint("speed", 1));
    EXPECT_TRUE(upd(e, pt, &o));
    // Init starts a new message: the old additional data is gone, so the
    // same input under a fresh context gives the same result.
    ASSERT_TRUE(e.init(true, key, n));
    ASSERT_TRUE(gs_seal(e, ad, pt, again));
    EXPECT_EQ(first, again);
    // A zero-length additional-data piece adds nothing and keeps what was
    // collected under the tag (it once dropped it, so the tag left out data
    // the caller had given).
    Ctx z(vnr_aes_128_gcm_siv_functions), plain(vnr_aes_128_gcm_siv_functions);
    ASSERT_TRUE(z.init(true, key, n));
    ASSERT_TRUE(plain.init(true, key, n));
    ASSERT_TRUE(upd(z, ad, nullptr));
    ASSERT_TRUE(upd(z, bytes(), nullptr));
    bytes zo, po;
    ASSERT_TRUE(gs_seal(z, {}, pt, zo));
    ASSERT_TRUE(gs_seal(plain, ad, pt, po));
    EXPECT_EQ(po, zo);
    EXPECT_EQ(first, zo);
    // "tag" on an encrypting context has no effect; reading it while
    // decrypting fails.
    EXPECT_TRUE(set_octets(plain, "tag", bytes(16, 0)));
    Ctx d(vnr_aes_128_gcm_siv_functions);
    ASSERT_TRUE(d.init(false, key, n));
    bytes tag(16);
    EXPECT_FALSE(get_octets(d, "tag", tag));
    EXPECT_EQ(PROV_R_FAILED_TO_SET_PARAMETER, take_prov_reason());
    // Decryption round trip and a wrong tag.
    ASSERT_TRUE(set_octets(d, "tag", bytes(po.end() - 16, po.end())));
    bytes back, f;
    ASSERT_TRUE(upd(d, ad, nullptr));
    ASSERT_TRUE(upd(d, bytes(), nullptr));
    ASSERT_TRUE(upd(d, bytes(po.begin(), po.end() - 16), &back));
    EXPECT_TRUE(fin(d, f));
    EXPECT_EQ(pt, back);
}

// Without a key, update and final are refused with "no key set" (no
// message under keys derived from an all-zero one); the key given later
// makes the context seal as a fresh one does.
TEST_F(More, AesGcmSivNeedsAKey) {
    const bytes key(16, 5), n(12, 6), pt(20, 7), ad(3, 8);
    for (bool enc : {true, false}) {
        SCOPED_TRACE(enc ? "encrypting" : "decrypting");
        Ctx c(vnr_aes_128_gcm_siv_functions);
        ASSERT_TRUE(c.init(enc, {}, n));
        bytes o;
        EXPECT_FALSE(upd(c, ad, nullptr));
        EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
        EXPECT_FALSE(upd(c, pt, &o));
        EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
        EXPECT_FALSE(fin(c, o));
        EXPECT_EQ(PROV_R_NO_KEY_SET, take_prov_reason());
    }
    Ctx c(vnr_aes_128_gcm_siv_functions), ref(vnr_aes_128_gcm_siv_functions);
    ASSERT_TRUE(c.init(true, {}, n));
    ASSERT_TRUE(c.init(true, key, {}));
    ASSERT_TRUE(ref.init(true, key, n));
    bytes got, want;
    ASSERT_TRUE(gs_seal(c, ad, pt, got));
    ASSERT_TRUE(gs_seal(ref, ad, pt, want));
    EXPECT_EQ(want, got);
}

// A message of additional data only ends with its tag made or checked in
// every call form that ends it.
TEST_F(More, AesGcmSivAadOnlyMessagesCheckTheirTag) {
    const bytes key(16, 0x31), ad = {9, 8, 7}, n1(12, 0x41), n2(12, 0x42);
    const AadOnlyCipher gs{vnr_aes_128_gcm_siv_functions, 16, [&](Ctx &c, bool enc, const bytes &k, const bytes &nonce) {
                               return c.init(enc, k, nonce) && upd(c, ad, nullptr);
                           }};
    // The tags of an empty plaintext through a message update of no bytes.
    bytes want1, want2;
    Ctx a(vnr_aes_128_gcm_siv_functions), b(vnr_aes_128_gcm_siv_functions);
    ASSERT_TRUE(a.init(true, key, n1));
    ASSERT_TRUE(b.init(true, key, n2));
    ASSERT_TRUE(gs_seal(a, ad, {}, want1));
    ASSERT_TRUE(gs_seal(b, ad, {}, want2));
    check_aad_only(gs, key, n1, n2, bytes(want1.end() - 16, want1.end()), bytes(want2.end() - 16, want2.end()));
}

// The paths the capability word selects (POLYVAL with VPCLMULQDQ or
// PCLMULQDQ, the ECB context's VAES or AES-NI) against the portable ones
// (every x86-64 bit switched off) on random keys, nonces and additional data in random
// pieces, messages of every length 0 to 4096 (one call, as the cipher
// takes it), in place for every other length; both directions, and a
// changed tag refused.
TEST_F(More, AesGcmSivPathsAgreeWithThePortablePath) {
    const std::vector<uint64_t> rows = vnrtest::reached_masks("gcm-siv", kGcmSivPaths);
    std::mt19937 rng(8452);
    auto rnd = [&](size_t n) { return random_bytes(rng, n); };
    // Seals or opens buf in place or into a new buffer; the output, or
    // empty on a refusal.
    auto step = [](Ctx &c, const bytes &ad, const std::vector<size_t> &ad_ends, bytes buf, bool in_place,
                   bool &ok) {
        size_t from = 0;
        for (size_t e : ad_ends) {
            ok = ok && upd(c, bytes(ad.begin() + static_cast<long>(from), ad.begin() + static_cast<long>(e)), nullptr);
            from = e;
        }
        // An empty message is still a message: never a null input or output.
        bytes out(buf.size() + 1);
        buf.reserve(1);
        unsigned char *dst = in_place ? buf.data() : out.data();
        static const unsigned char kNone = 0;
        size_t n = 0;
        ok = ok && c.f().update(c.get(), dst, &n, buf.size(), buf.empty() ? &kNone : buf.data(), buf.size()) &&
             n == buf.size();
        bytes f;
        ok = ok && fin(c, f);
        return bytes(dst, dst + buf.size());
    };
    for (size_t len = 0; len <= 4096; ++len) {
        SCOPED_TRACE("length " + std::to_string(len));
        const bytes key = rnd(16 + 8 * (len % 3)), n = rnd(12), ad = rnd(rng() % 4 == 0 ? 0 : rng() % 300);
        const bytes pt = rnd(len);
        std::vector<size_t> ad_ends;
        for (size_t at = 0; at < ad.size();) ad_ends.push_back(at += 1 + rng() % (ad.size() - at));
        const bool in_place = len % 2 == 1;
        // The portable result.
        const uint64_t before = vnr_cpu_caps_switch_off(VNR_CAP_X86_MASK);
        bytes want, tag(16);
        {
            Ctx e(gcm_siv(key.size()));
            bool ok = e.init(true, key, n);
            want = step(e, ad, ad_ends, pt, false, ok);
            ASSERT_TRUE(ok && get_octets(e, "tag", tag));
        }
        // Each GCM-SIV row in turn, every other pair of lengths without
        // the AVX-512 rows (POLYVAL with PCLMULQDQ alone).
        vnr_cpu_caps_switch_off(rows[len % rows.size()] | ((len / 2) % 2 ? VNR_CAP_X86_AVX512F : 0));
        Ctx e(gcm_siv(key.size()));
        bool ok = e.init(true, key, n);
        EXPECT_EQ(want, step(e, ad, ad_ends, pt, in_place, ok));
        bytes got_tag(16);
        ASSERT_TRUE(ok && get_octets(e, "tag", got_tag));
        EXPECT_EQ(tag, got_tag);
        Ctx d(gcm_siv(key.size()));
        ok = d.init(false, key, n) && set_octets(d, "tag", tag);
        EXPECT_EQ(pt, step(d, ad, ad_ends, want, in_place, ok));
        EXPECT_TRUE(ok);
        bytes bad = tag;
        bad[rng() % 16] ^= static_cast<uint8_t>(1u << (rng() % 8));
        Ctx d2(gcm_siv(key.size()));
        ok = d2.init(false, key, n) && set_octets(d2, "tag", bad);
        step(d2, ad, ad_ends, want, in_place, ok);
        EXPECT_FALSE(ok) << "changed tag accepted";
        vnr_cpu_caps_switch_off(before);
        ERR_clear_queue();
    }
}

// ---- ARIA, Camellia, SM4 -----------------------------------------------------------

struct BlockCase {
    const VNR_DISPATCH *ecb;
    const char *key, *pt, *ct;
};

TEST_F(More, BlockCiphersEcbExamples) {
    const BlockCase cases[] = {
        // RFC 5794 Appendix A, RFC 3713 section 2.5 ... the published examples.
        {vnr_aria_128_ecb_functions, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "d718fbd6ab644c739da95f3be6451778"},
        {vnr_aria_192_ecb_functions, "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "26449c1805dbe7aa25a468ce263a9e79"},
        {vnr_aria_256_ecb_functions, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "f92bd7c79fb72e2f2b8f80c1972d24fc"},
        {vnr_camellia_128_ecb_functions, "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
         "67673138549669730857065648eabe43"},
        {vnr_camellia_192_ecb_functions, "0123456789abcdeffedcba98765432100011223344556677",
         "0123456789abcdeffedcba9876543210", "b4993401b3e996f84ee5cee7d79b09b9"},
        {vnr_camellia_256_ecb_functions, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509"},
        {vnr_sm4_128_ecb_functions, "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
         "681edf34d206965e86b3e94f536e4246"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ct);
        for (bool enc : {true, false}) {
            Ctx x(c.ecb);
            ASSERT_TRUE(x.init(enc, hex(c.key), {}));
            ASSERT_TRUE(x.set_uint("padding", 0));
            bytes out;
            ASSERT_TRUE(x.run(hex(enc ? c.pt : c.ct), out));
            EXPECT_EQ(hex(enc ? c.ct : c.pt), out);
        }
    }
}

void cbc_pkcs5(const char *file, const char *alg, const VNR_DISPATCH *t128, const VNR_DISPATCH *t192,
               const VNR_DISPATCH *t256) {
    vec::run_wycheproof(file, {.algorithm = alg}, [&](const vec::wycheproof_case &t) {
        const bytes key = t.bytes("key"), iv = t.bytes("iv"), ct = t.bytes("ct"), msg = t.bytes("msg");
        const VNR_DISPATCH *table = key.size() == 16 ? t128 : key.size() == 24 ? t192 : t256;
        Ctx d(table);
        ASSERT_TRUE(d.init(false, key, iv));
        bytes out;
        const bool ok = d.run(ct, out);
        if (t.result() == vec::expected::valid) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(msg, out);
            Ctx e(table);
            ASSERT_TRUE(e.init(true, key, iv));
            ASSERT_TRUE(e.run(msg, out));
            EXPECT_EQ(ct, out);
        } else if (t.result() == vec::expected::invalid) {
            EXPECT_FALSE(ok);
        }
        ERR_clear_queue();
    });
}

TEST_F(More, AriaAndCamelliaCbcPkcs5) {
    cbc_pkcs5("wycheproof/aria_cbc_pkcs5_test.json", "ARIA-CBC-PKCS5", vnr_aria_128_cbc_functions,
              vnr_aria_192_cbc_functions, vnr_aria_256_cbc_functions);
    cbc_pkcs5("wycheproof/camellia_cbc_pkcs5_test.json", "CAMELLIA-CBC-PKCS5", vnr_camellia_128_cbc_functions,
              vnr_camellia_192_cbc_functions, vnr_camellia_256_cbc_functions);
}

TEST_F(More, CamelliaCtsAndStreamModes) {
    Ctx c(vnr_camellia_256_cbc_cts_functions);
    char name[8] = {};
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("cts_mode", name, sizeof name), VNR_PARAM_make_end()};
    ASSERT_TRUE(c.f().get_ctx_params(c.get(), p));
    EXPECT_STREQ("CS1", name);
    Ctx e(vnr_camellia_128_cbc_cts_functions);
    const bytes key(16, 3), iv(16, 4), msg(17, 5);
    ASSERT_TRUE(e.init(true, key, iv));
    bytes out, back;
    ASSERT_TRUE(upd(e, msg, &out));
    EXPECT_EQ(17u, out.size());
    EXPECT_FALSE(upd(e, msg, &back));
    ERR_clear_queue();
    Ctx d(vnr_camellia_128_cbc_cts_functions);
    ASSERT_TRUE(d.init(false, key, iv));
    ASSERT_TRUE(upd(d, out, &back));
    EXPECT_EQ(msg, back);
    // Stream modes run the forward cipher both ways.
    for (const VNR_DISPATCH *t : {vnr_camellia_128_cfb_functions, vnr_camellia_128_ofb_functions,
                                  vnr_camellia_128_ctr_functions, vnr_camellia_128_cfb8_functions,
                                  vnr_aria_128_cfb_functions, vnr_aria_128_ofb_functions, vnr_aria_128_ctr_functions,
                                  vnr_aria_192_cfb1_functions, vnr_sm4_128_cfb128_functions,
                                  vnr_sm4_128_ofb128_functions, vnr_sm4_128_ctr_functions}) {
        const bytes k(t == vnr_aria_192_cfb1_functions ? 24 : 16, 8);
        Ctx x(t), y(t);
        ASSERT_TRUE(x.init(true, k, iv));
        ASSERT_TRUE(y.init(false, k, iv));
        ASSERT_TRUE(x.run(msg, out));
        EXPECT_NE(msg, out);
        ASSERT_TRUE(y.run(out, back));
        EXPECT_EQ(msg, back);
    }
}

TEST_F(More, KeySetupFailuresAndCopies) {
    Ctx a(vnr_aria_128_cbc_functions);
    EXPECT_FALSE(a.init(true, bytes(24, 1), bytes(16, 0)));
    EXPECT_EQ(PROV_R_INVALID_KEY_LENGTH, take_prov_reason());
    // A copy keeps its own key after the original is freed.
    const bytes key(16, 7), iv(16, 1), msg(32, 2);
    bytes want, got;
    for (const VNR_DISPATCH *t : {vnr_aria_128_cbc_functions, vnr_camellia_128_cbc_functions, vnr_sm4_128_cbc_functions}) {
        Ctx ref(t);
        ASSERT_TRUE(ref.init(true, key, iv));
        ASSERT_TRUE(ref.set_uint("padding", 0));
        ASSERT_TRUE(ref.run(msg, want));
        void *dup;
        {
            Ctx orig(t);
            ASSERT_TRUE(orig.init(true, key, iv));
            ASSERT_TRUE(orig.set_uint("padding", 0));
            dup = orig.f().dupctx(orig.get());
            ASSERT_NE(nullptr, dup);
        }
        Ctx copy(load(t), dup);
        ASSERT_TRUE(copy.run(msg, got));
        EXPECT_EQ(want, got);
    }
}

}  // namespace
