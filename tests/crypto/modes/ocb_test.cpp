// OCB over AES: RFC 7253's sample results and its iterative test for every
// key and tag size, the nonce and tag length limits, splits at block
// boundaries, a table that has to grow, in-place use, copies, and the
// stream-function path; every code path's whole-block step against the
// portable mode.

#include "../aes/aes_paths.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/aes.h"
#include "dravik/crypto.h"
#include "dravik/modes.h"
#include "internal/ocb_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>

namespace {

using bytes = std::vector<uint8_t>;

// Every AES path, then each OCB row of internal/ocb_rows.h this processor
// reaches, as the AES-NI path with that row's whole-block steps.
std::vector<const vnr_aes_impl *> paths() {
    // The rows are appended after this base list, so entry 0 stays the first path of
    // vnrtest::aes::paths(), the one PathsAgreeWithThePortablePath leaves out as the portable one.
    std::vector<const vnr_aes_impl *> v = vnrtest::aes::paths();
#if defined(__x86_64__)
    // Static, because the returned vector holds pointers into this array after the function has
    // returned. Each row has its own slot under r.index, and a later call writes into the same
    // slots.
    static vnr_aes_impl rows[std::size(kOcbPaths)];
    for (const vnrtest::reached_row &r : vnrtest::reached_rows("ocb", kOcbPaths)) {
        const vnr_ocb_steps &row = kOcbPaths[r.index].fns;
        if (row.encrypt == nullptr) continue;
        // Walks a copy of v, so that the push_back in the body cannot invalidate the iterators the
        // loop runs on.
        for (const vnr_aes_impl *impl : std::vector<const vnr_aes_impl *>(v)) {
            // The AES-NI path is recognised by its whole-block function, not by its name. If the
            // list has no such path the row is not added, and the break keeps it to one entry for
            // each row.
            if (impl->ocb_encrypt != vnr_aesni_ocb_encrypt) continue;
            // The whole implementation is copied first and then three fields are replaced, so key
            // setup and single blocks still come from the AES-NI path and match each other.
            rows[r.index] = *impl;
            rows[r.index].name = r.name;
            rows[r.index].ocb_encrypt = row.encrypt;
            rows[r.index].ocb_decrypt = row.decrypt;
            v.push_back(&rows[r.index]);
            break;
        }
    }
#endif
    return v;
}
namespace vec = vnrtest::vectors;

// Adapter from the untyped key pointer that CRYPTO_ocb128_init expects; k has to point to a
// schedule made by AES_set_encrypt_key.
void aes_enc(const unsigned char *in, unsigned char *out, const void *k) {
    AES_encrypt(in, out, static_cast<const AES_KEY *>(k));
}
// The counterpart for decryption: k has to point to a schedule made by AES_set_decrypt_key, which
// is why init is given two key pointers.
void aes_dec(const unsigned char *in, unsigned char *out, const void *k) {
    AES_decrypt(in, out, static_cast<const AES_KEY *>(k));
}

// The per-block steps as a stream function, to drive the mode's stream
// path.
void ocb_stream_enc(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, size_t start,
                    unsigned char offset[16], const unsigned char L[][16], unsigned char checksum[16]) {
    // start is the number of the first block of this call, counted from 1 over the whole message.
    // It must not be 0, as __builtin_ctzll has no defined result for 0.
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        const size_t i = start + b;
        // The number of trailing zero bits of the block number picks the mask: blocks 1, 2, 3, 4
        // take L[0], L[1], L[0], L[2], and block 12 takes L[2]. The caller must have filled L up
        // to the highest index this run reaches.
        const unsigned char *l = L[__builtin_ctzll(i)];
        unsigned char t[16];
        // offset and checksum are updated in the caller's arrays, which is how the next call
        // carries on from here. The checksum takes the plaintext, so in must be read before out is
        // written in case both are one buffer.
        for (int j = 0; j < 16; ++j) {
            offset[j] ^= l[j];
            checksum[j] ^= in[j];
            t[j] = in[j] ^ offset[j];
        }
        AES_encrypt(t, t, static_cast<const AES_KEY *>(key));
        for (int j = 0; j < 16; ++j) out[j] = t[j] ^ offset[j];
    }
}

// One key's schedules together with the OCB context built on them, so the addresses handed to init
// stay valid as long as the context does. Both seal and open start by setting the nonce, so one
// object can process many messages in turn.
struct OcbAes {
    explicit OcbAes(const bytes &key, ocb128_f stream = nullptr) {
        // The key length is passed in bits: 16, 24 or 32 bytes become 128, 192 or 256. With this
        // constructor path stays null, so the stream given here remains in the context.
        // ocb_stream_enc works in the encrypting direction alone, so objects built with it are
        // used for seal and not for open.
        AES_set_encrypt_key(key.data(), static_cast<int>(key.size() * 8), &ek);
        AES_set_decrypt_key(key.data(), static_cast<int>(key.size() * 8), &dk);
        EXPECT_EQ(1, CRYPTO_ocb128_init(&ctx, &ek, &dk, aes_enc, aes_dec, stream));
    }
    // Keys on one code path, with its whole-block steps when bulk is set
    // (the path's block functions alone otherwise).
    OcbAes(const vnr_aes_impl *impl, const bytes &key, bool bulk) : path(bulk ? impl : nullptr) {
        // Schedules and block functions come from the same impl, since a schedule's layout may be
        // particular to the code that made it. The stream is null at init; seal and open put in
        // the step for their direction.
        EXPECT_EQ(0, impl->set_encrypt_key(key.data(), static_cast<int>(key.size() * 8), &ek));
        EXPECT_EQ(0, impl->set_decrypt_key(key.data(), static_cast<int>(key.size() * 8), &dk));
        EXPECT_EQ(1, CRYPTO_ocb128_init(&ctx, &ek, &dk, impl->encrypt, impl->decrypt, nullptr));
    }
    // Runs for every object, so a test that cleans up ctx itself has to initialise it again before
    // the object goes out of scope.
    ~OcbAes() { CRYPTO_ocb128_cleanup(&ctx); }
    // Ciphertext || tag, with the data given in pieces of step bytes.
    bytes seal(const bytes &n, const bytes &ad, const bytes &pt, size_t taglen, size_t step = 0) {
        // The context has one stream slot but a path has a step for each direction, so the slot is
        // set again before every message.
        if (path) ctx.stream = path->ocb_encrypt;
        // The tag length is given together with the nonce because OCB mixes it into the nonce
        // block: the same message with a 12-byte and a 16-byte tag has different ciphertext, not
        // just a shorter tag.
        EXPECT_EQ(1, CRYPTO_ocb128_setiv(&ctx, n.data(), n.size(), taglen));
        feed(ad, step, [&](const unsigned char *p, size_t l) { return CRYPTO_ocb128_aad(&ctx, p, l); });
        bytes out(pt.size() + taglen);
        // feed hands over the input pointer and length alone, so the output position is carried
        // here, by reference, from one piece to the next.
        size_t done = 0;
        feed(pt, step, [&](const unsigned char *p, size_t l) {
            const int r = CRYPTO_ocb128_encrypt(&ctx, p, out.data() + done, l);
            done += l;
            return r;
        });
        EXPECT_EQ(1, CRYPTO_ocb128_tag(&ctx, out.data() + pt.size(), taglen));
        return out;
    }
    // The plaintext, or an empty optional-like flag through ok.
    bytes open(const bytes &n, const bytes &ad, const bytes &ct, size_t taglen, bool &ok) {
        if (path) ctx.stream = path->ocb_decrypt;
        EXPECT_EQ(1, CRYPTO_ocb128_setiv(&ctx, n.data(), n.size(), taglen));
        EXPECT_EQ(1, CRYPTO_ocb128_aad(&ctx, ad.data(), ad.size()));
        // ct must hold at least taglen bytes, otherwise this unsigned subtraction wraps round.
        const size_t len = ct.size() - taglen;
        bytes out(len);
        EXPECT_EQ(1, CRYPTO_ocb128_decrypt(&ctx, ct.data(), out.data(), len));
        // finish returns 0 when the tag matches. The decrypted bytes are returned either way, so
        // the caller has to look at ok before using them.
        ok = CRYPTO_ocb128_finish(&ctx, ct.data() + len, taglen) == 0;
        return out;
    }
    // Passes d to f in pieces and expects 1 from each call: 40 bytes with step 16 go as 16, 16 and
    // 8. Step 0 means one single call. A partial block ends the data in OCB, so a non-zero step
    // should be a multiple of 16.
    template <class F>
    static void feed(const bytes &d, size_t step, F f) {
        if (step == 0) step = d.size() + 1;
        for (size_t o = 0; o < d.size(); o += step) EXPECT_EQ(1, f(d.data() + o, std::min(step, d.size() - o)));
        // The loop makes no call for empty data; this one checks that a length of 0 is accepted
        // too.
        if (d.empty()) {
            EXPECT_EQ(1, f(d.data(), 0));
        }
    }
    AES_KEY ek, dk;
    OCB128_CONTEXT ctx;
    // Null means that seal and open leave ctx.stream as init set it.
    const vnr_aes_impl *path = nullptr;
};

// The mode allocates its table from the opener's allocator.
struct Ocb : vnrtest::aes::CapsTest {};

TEST_F(Ocb, Rfc7253SampleResultsSealOpenAndSplit) {
    const auto cases = vec::read_botan("botan/aead/ocb.vec",
                                       {.keys = {{"Key"}, {"Nonce"}, {"AD", vec::kind::hex, true}, {"In"}, {"Out"}},
                                        .groups = {"AES-128/OCB", "AES-128/OCB(12)"},
                                        .skip_groups = {"Threefish-512/OCB(32)", "SHACAL2/OCB(32)"}});
    // Without a lower bound, a vector file that yielded no records would let the loop below pass
    // with nothing checked.
    ASSERT_GT(cases.size(), 20u);
    for (const auto &r : cases) {
        SCOPED_TRACE(r.where());
        const size_t taglen = r.group() == "AES-128/OCB(12)" ? 12 : 16;
        const bytes key = r.bytes("Key"), n = r.bytes("Nonce"), pt = r.bytes("In"), want = r.bytes("Out");
        const bytes ad = r.has("AD") ? r.bytes("AD") : bytes();
        // Null makes the mode use its block functions; the second value sends whole blocks through
        // ocb_stream_enc. Both have to give the published bytes.
        for (ocb128_f stream : {static_cast<ocb128_f>(nullptr), static_cast<ocb128_f>(ocb_stream_enc)}) {
            OcbAes o(key, stream);
            EXPECT_EQ(want, o.seal(n, ad, pt, taglen));
            EXPECT_EQ(want, o.seal(n, ad, pt, taglen, 16));
            // Pieces of 32 bytes begin at blocks 1, 3, 5 and so on, so the block count, offset and
            // checksum must survive between calls.
            EXPECT_EQ(want, o.seal(n, ad, pt, taglen, 32));
        }
        for (const vnr_aes_impl *impl : paths()) {
            for (bool bulk : {false, true}) {
                SCOPED_TRACE(std::string(impl->name) + (bulk ? " whole-block step" : " blocks"));
                OcbAes o(impl, key, bulk);
                EXPECT_EQ(want, o.seal(n, ad, pt, taglen));
                EXPECT_EQ(want, o.seal(n, ad, pt, taglen, 16));
                EXPECT_EQ(want, o.seal(n, ad, pt, taglen, 32));
                bool ok = false;
                EXPECT_EQ(pt, o.open(n, ad, want, taglen, ok));
                EXPECT_TRUE(ok);
                bytes bad = want;
                // The last byte belongs to the tag, so the ciphertext is unchanged and the refusal
                // has to come from the tag comparison.
                bad.back() ^= 1;
                o.open(n, ad, bad, taglen, ok);
                EXPECT_FALSE(ok);
            }
        }
    }
}

// RFC 7253 Appendix A: the iterative test over 128 message sizes.
TEST_F(Ocb, Rfc7253IterativeTest) {
    const auto cases = vec::read_botan("botan/ocb/ocb_long.vec", {.keys = {{"Keylen", vec::kind::integer},
                                                                           {"Taglen", vec::kind::integer},
                                                                           {"Output"}}});
    // Three key sizes, each with three tag lengths.
    ASSERT_EQ(9u, cases.size());
    for (const auto &r : cases) {
        SCOPED_TRACE(r.where());
        const size_t keylen = r.integer("Keylen") / 8, taglen = r.integer("Taglen") / 8;
        bytes key(keylen, 0);
        // The key is zero except for its last byte, which holds the tag length in bits: 12 bytes
        // give 96.
        key.back() = static_cast<uint8_t>(taglen * 8);
        // The number as a 12-byte big-endian nonce: 385 ends in the bytes 0x01, 0x81.
        auto nonce = [](uint32_t v) {
            bytes n(12, 0);
            for (int i = 0; i < 4; ++i) n[11 - i] = static_cast<uint8_t>(v >> (8 * i));
            return n;
        };
        for (const vnr_aes_impl *impl : paths()) {
            SCOPED_TRACE(impl->name);
            OcbAes o(impl, key, true);
            bytes c;
            // The three seals of each round use nonces 1 to 384 without a repeat (i = 127 ends at
            // 3 * 127 + 3 = 384), leaving 385 for the last call.
            for (uint32_t i = 0; i < 128; ++i) {
                const bytes s(i, 0);
                // The braces evaluate left to right, and that order fixes c: data with additional
                // data, data alone, additional data alone. With 16-byte tags c ends up 2 * 8128 +
                // 384 * 16 = 22400 bytes long.
                for (const auto &piece : {o.seal(nonce(3 * i + 1), s, s, taglen),
                                          o.seal(nonce(3 * i + 2), {}, s, taglen),
                                          o.seal(nonce(3 * i + 3), s, {}, taglen)})
                    c.insert(c.end(), piece.begin(), piece.end());
            }
            // All of c goes in as additional data with no plaintext, so the output is a single tag
            // that depends on every earlier result.
            EXPECT_EQ(r.bytes("Output"), o.seal(nonce(385), c, {}, taglen));
        }
    }
}

TEST_F(Ocb, NonceAndTagLengthLimits) {
    OcbAes o(bytes(16, 1));
    // Sixteen bytes, so that even the refused nonce length 16 stays inside the array.
    const unsigned char n[16] = {1};
    // Nonces of 1 to 15 bytes and tags of 1 to 16 bytes are accepted; the calls here try both ends
    // and the first value outside each.
    EXPECT_EQ(1, CRYPTO_ocb128_setiv(&o.ctx, n, 15, 16));
    EXPECT_EQ(1, CRYPTO_ocb128_setiv(&o.ctx, n, 1, 1));
    EXPECT_EQ(-1, CRYPTO_ocb128_setiv(&o.ctx, n, 0, 16));
    EXPECT_EQ(-1, CRYPTO_ocb128_setiv(&o.ctx, n, 16, 16));
    EXPECT_EQ(-1, CRYPTO_ocb128_setiv(&o.ctx, n, 12, 0));
    EXPECT_EQ(-1, CRYPTO_ocb128_setiv(&o.ctx, n, 12, 17));
    unsigned char t[17];
    EXPECT_EQ(-1, CRYPTO_ocb128_tag(&o.ctx, t, 0));
    EXPECT_EQ(-1, CRYPTO_ocb128_tag(&o.ctx, t, 17));
    EXPECT_EQ(-1, CRYPTO_ocb128_finish(&o.ctx, t, 17));
}

// 600 bytes need L[5] and beyond: the table grows, the result is that of
// one call, in place or not, and copies agree and stay independent.
TEST_F(Ocb, LongMessageInPlaceAndCopies) {
    // 607 bytes are 37 whole blocks and 15 bytes. Block 32 is the one that takes L[5], having five
    // trailing zero bits.
    bytes key(16), n(12), ad(40), pt(600 + 7);
    for (size_t i = 0; i < pt.size(); ++i) pt[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i + 100);
    OcbAes a(key);
    const bytes whole = a.seal(n, ad, pt, 16);
    EXPECT_GT(a.ctx.max_l_index, 5u);
    // Runs on the table that the first seal already enlarged, now with pieces that begin at blocks
    // 1, 4, 7 and so on.
    EXPECT_EQ(whole, a.seal(n, ad, pt, 16, 48));
    // In place with a final partial block.
    bytes buf = pt;
    ASSERT_EQ(1, CRYPTO_ocb128_setiv(&a.ctx, n.data(), n.size(), 16));
    ASSERT_EQ(1, CRYPTO_ocb128_aad(&a.ctx, ad.data(), ad.size()));
    ASSERT_EQ(1, CRYPTO_ocb128_encrypt(&a.ctx, buf.data(), buf.data(), buf.size()));
    EXPECT_EQ(bytes(whole.begin(), whole.begin() + static_cast<long>(pt.size())), buf);
    // A copy made mid-message finishes the same way; cleaning up the
    // original leaves it working.
    OcbAes b(key);
    ASSERT_EQ(1, CRYPTO_ocb128_setiv(&b.ctx, n.data(), n.size(), 16));
    ASSERT_EQ(1, CRYPTO_ocb128_aad(&b.ctx, ad.data(), ad.size()));
    // Stops after two blocks, so the copy has to take over a running offset, checksum and block
    // count, and must reach L[5] by itself later.
    ASSERT_EQ(1, CRYPTO_ocb128_encrypt(&b.ctx, pt.data(), buf.data(), 32));
    OCB128_CONTEXT c;
    // No new key pointers are given. The schedules are members of b, which lives until after the
    // last use of c.
    ASSERT_EQ(1, CRYPTO_ocb128_copy_context(&c, &b.ctx, nullptr, nullptr));
    CRYPTO_ocb128_cleanup(&b.ctx);
    ASSERT_EQ(1, CRYPTO_ocb128_encrypt(&c, pt.data() + 32, buf.data() + 32, pt.size() - 32));
    unsigned char tag[16];
    ASSERT_EQ(1, CRYPTO_ocb128_tag(&c, tag, 16));
    EXPECT_EQ(bytes(whole.end() - 16, whole.end()), bytes(tag, tag + 16));
    CRYPTO_ocb128_cleanup(&c);
    // The destructor of b cleans up its context once more, so it is given an initialised one
    // again.
    ASSERT_EQ(1, CRYPTO_ocb128_init(&b.ctx, &b.ek, &b.dk, aes_enc, aes_dec, nullptr));
}

// Every path's whole-block steps against the portable mode (portable AES,
// per-block steps) on random keys, nonces, tag lengths and data of every
// length 0 to 4096, the message given in three pieces and the additional
// data (0 to 299 bytes) in two, cut at random block boundaries, in place
// for every other length; both directions, and a changed tag refused.
TEST_F(Ocb, PathsAgreeWithThePortablePath) {
    const std::vector<const vnr_aes_impl *> all = paths();
    if (all.size() < 2) GTEST_SKIP() << "only the portable path on this processor";
    // A fixed seed, so that a failure at some length comes back on the next run.
    std::mt19937 rng(7253);
    auto rnd = [&](size_t n) { return vnrtest::aes::random_bytes(rng, n); };
    for (size_t len = 0; len <= 4096; ++len) {
        // The key size cycles through 16, 24 and 32 bytes with the length; the nonce has 1 to 15
        // bytes.
        const bytes key = rnd(16 + 8 * (len % 3)), n = rnd(1 + rng() % 15), ad = rnd(rng() % 300);
        const bytes pt = rnd(len);
        const size_t taglen = 1 + rng() % 16;
        OcbAes ref(key);
        const bytes want = ref.seal(n, ad, pt, taglen);
        for (size_t p = 1; p < all.size(); ++p) {
            SCOPED_TRACE(std::string(all[p]->name) + " length " + std::to_string(len));
            OcbAes o(all[p], key, true);
            // Both cuts are multiples of 16 from 0 to the last whole block, sorted so that a <= b.
            // For length 40 they may be 16 and 32, giving pieces of 16, 16 and 8. Pieces may be
            // empty, and just the last can hold a partial block.
            size_t a = 16 * (rng() % (len / 16 + 1)), b = 16 * (rng() % (len / 16 + 1));
            if (a > b) std::swap(a, b);
            // Odd lengths are never a multiple of 16, so the in-place runs all end in a partial
            // block.
            const bool in_place = len % 2 == 1;
            for (bool enc : {true, false}) {
                // The same context serves both directions, so the step is exchanged before the
                // nonce starts the message afresh.
                o.ctx.stream = enc ? o.path->ocb_encrypt : o.path->ocb_decrypt;
                ASSERT_EQ(1, CRYPTO_ocb128_setiv(&o.ctx, n.data(), n.size(), taglen));
                // The additional data in two pieces, cut at a block boundary.
                const size_t cut = 16 * (rng() % (ad.size() / 16 + 1));
                ASSERT_EQ(1, CRYPTO_ocb128_aad(&o.ctx, ad.data(), cut));
                ASSERT_EQ(1, CRYPTO_ocb128_aad(&o.ctx, ad.data() + cut, ad.size() - cut));
                bytes in = enc ? pt : bytes(want.begin(), want.begin() + static_cast<long>(len));
                bytes out(len);
                unsigned char *dst = in_place ? in.data() : out.data();
                for (auto [from, to] : {std::pair{size_t{0}, a}, {a, b}, {b, len}}) {
                    const int r = enc ? CRYPTO_ocb128_encrypt(&o.ctx, in.data() + from, dst + from, to - from)
                                      : CRYPTO_ocb128_decrypt(&o.ctx, in.data() + from, dst + from, to - from);
                    ASSERT_EQ(1, r);
                }
                // Taken from dst, because in an in-place run the result is in the input buffer and
                // out stays unused.
                const bytes got(dst, dst + len);
                if (enc) {
                    unsigned char tag[16];
                    ASSERT_EQ(1, CRYPTO_ocb128_tag(&o.ctx, tag, taglen));
                    bytes sealed = got;
                    sealed.insert(sealed.end(), tag, tag + taglen);
                    ASSERT_EQ(want, sealed);
                } else {
                    ASSERT_EQ(pt, got);
                    ASSERT_EQ(0, CRYPTO_ocb128_finish(&o.ctx, want.data() + len, taglen));
                }
            }
            bool ok = true;
            bytes bad = want;
            // Flips one random bit in the last taglen bytes, leaving the ciphertext alone. Tags as
            // short as one byte are covered as well.
            bad[len + rng() % taglen] ^= static_cast<uint8_t>(1u << (rng() % 8));
            o.open(n, ad, bad, taglen, ok);
            EXPECT_FALSE(ok) << "changed tag accepted";
        }
    }
}

TEST_F(Ocb, NewAndRelease) {
    AES_KEY ek, dk;
    const unsigned char key[16] = {};
    AES_set_encrypt_key(key, 128, &ek);
    AES_set_decrypt_key(key, 128, &dk);
    OCB128_CONTEXT *c = CRYPTO_ocb128_new(&ek, &dk, aes_enc, aes_dec, nullptr);
    ASSERT_NE(nullptr, c);
    const unsigned char n[12] = {};
    unsigned char tag[16];
    // Nonce, then tag, with no data between them: an empty message is valid.
    EXPECT_EQ(1, CRYPTO_ocb128_setiv(c, n, 12, 16));
    EXPECT_EQ(1, CRYPTO_ocb128_tag(c, tag, 16));
    // Cleanup comes first because it works on the structure's contents; the structure itself,
    // allocated by CRYPTO_ocb128_new, is released separately. The last line checks that a null
    // context is accepted.
    CRYPTO_ocb128_cleanup(c);
    CRYPTO_dealloc(c, __FILE__, __LINE__);
    CRYPTO_ocb128_cleanup(nullptr);
}

}  // namespace
