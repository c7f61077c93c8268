// ML-KEM keys and operations beyond the vectors: the key life cycle
// (creation, pending seed, duplication, comparison, clearing), the key
// checks (a coefficient of q, an altered H(ek), an s-hat value above q - 1),
// implicit rejection of altered ciphertexts, and the length and state
// refusals of the encodings and the operations.

#include "ml_kem_test_util.h"
#include "unit_fixture.h"

#include "dravik/evp.h"

#include <random>

using namespace mlkemtest;

namespace {

using MlKemKey = vnrtest::UnitTest;

// Keeps the low byte of one generator draw per output byte. Callers start the generator from a
// fixed number, so a failure repeats, but an extra draw shifts all later inputs of that test.
bytes random(std::mt19937 &rng, size_t n) {
    bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Two updates absorb a and then b as one message, so the result is the first 32 bytes of
// SHAKE256(a || b). It goes through EVP, which gives the rejection test an expected value that
// does not come from decapsulation.
bytes shake256_32(const bytes &a, const bytes &b) {
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHAKE256", nullptr);
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    bytes out(32);
    EXPECT_EQ(1, EVP_DigestInit_ex(c, md, nullptr));
    EXPECT_EQ(1, EVP_DigestUpdate(c, a.data(), a.size()));
    EXPECT_EQ(1, EVP_DigestUpdate(c, b.data(), b.size()));
    EXPECT_EQ(1, EVP_DigestFinalXOF(c, out.data(), out.size()));
    EVP_MD_CTX_free(c);
    EVP_MD_free(md);
    return out;
}

// A key with just a pending seed does not count as empty, which lets the tests see whether a
// failed parse dropped the seed as well.
bool empty(const ML_KEM_KEY *k) {
    return !vnr_ml_kem_have_pubkey(k) && !vnr_ml_kem_have_prvkey(k) && !vnr_ml_kem_have_seed(k);
}

TEST_F(MlKemKey, ParameterSetsAndNewKeys) {
    // 1455 + 256 is 1711, which has the same low byte as 1455 (175), so a lookup that narrowed the
    // id to 8 bits would confuse the two.
    for (int nid : {0, 1453, 1457, -1, 1455 + 256}) {
        EXPECT_EQ(nullptr, vnr_ml_kem_get_vinfo(nid)) << nid;
        EXPECT_EQ(nullptr, vnr_ml_kem_key_new(nullptr, nullptr, nid)) << nid;
    }
    EXPECT_STREQ("ML-KEM-768", vnr_ml_kem_get_vinfo(ML_KEM_NID_768)->name);
    for (int nid : kNids) {
        Key k = new_key(nid);
        EXPECT_TRUE(empty(k.get()));
        EXPECT_EQ(ML_KEM_KEY_DEFAULT_FLAGS, k->prov_flags);
        uint8_t out[64];
        // The length is right here, so the refusal comes from the key having no seed.
        EXPECT_EQ(0, vnr_ml_kem_encode_seed(out, sizeof out, k.get()));
    }
    // The property query matches no provider, so creation itself must fail and not hand back a key
    // that breaks on first use.
    EXPECT_EQ(nullptr, vnr_ml_kem_key_new(nullptr, "provider=nonesuch", ML_KEM_NID_768));
}

TEST_F(MlKemKey, PendingSeed) {
    std::mt19937 rng(10);
    const bytes seed = random(rng, 64);
    Key k = new_key(ML_KEM_NID_768);
    // These refusals must leave the key untouched, because the next line sets the real seed on the
    // same object.
    for (size_t n : {63u, 65u, 0u}) EXPECT_EQ(nullptr, vnr_ml_kem_set_seed(seed.data(), n, k.get())) << n;
    ASSERT_EQ(k.get(), vnr_ml_kem_set_seed(seed.data(), seed.size(), k.get()));
    EXPECT_EQ(nullptr, vnr_ml_kem_set_seed(seed.data(), seed.size(), k.get())) << "a second seed";
    bytes out(64);
    EXPECT_EQ(0, vnr_ml_kem_encode_seed(out.data(), 63, k.get()));
    ASSERT_EQ(1, vnr_ml_kem_encode_seed(out.data(), out.size(), k.get()));
    EXPECT_EQ(seed, out);
    EXPECT_EQ(nullptr, vnr_ml_kem_key_duplicate(k.get(), 3)) << "a pending seed is never duplicated";
    // A wrong output length refuses generation and keeps the seed.
    bytes pub(k->vinfo->pubkey_bytes + 1);
    // The buffer is one byte larger than the encoding: size() - 2 is one short, size() is one
    // long, and size() - 1 in the later call is exact.
    EXPECT_EQ(0, vnr_ml_kem_generate_key(pub.data(), pub.size() - 2, k.get()));
    EXPECT_EQ(0, vnr_ml_kem_generate_key(pub.data(), pub.size(), k.get()));
    // The successful call below generates from this same seed, so a refused call must not consume
    // it.
    EXPECT_TRUE(vnr_ml_kem_have_seed(k.get()));
    ASSERT_EQ(1, vnr_ml_kem_generate_key(pub.data(), pub.size() - 1, k.get()));
    pub.pop_back();
    EXPECT_EQ(pub, public_encoding(k.get()));
    // Flag 8 (set at creation) keeps d: the seed encoding gives d || z back.
    ASSERT_EQ(1, vnr_ml_kem_encode_seed(out.data(), out.size(), k.get()));
    EXPECT_EQ(seed, out);
    EXPECT_EQ(0, vnr_ml_kem_generate_key(nullptr, 0, k.get())) << "a key that holds key material";
    EXPECT_EQ(nullptr, vnr_ml_kem_set_seed(seed.data(), seed.size(), k.get()));
}

TEST_F(MlKemKey, GenerationIsDeterministicInTheSeedAndKeepsTheSeedOnlyWhenAsked) {
    std::mt19937 rng(11);
    for (int nid : kNids) {
        const bytes seed = random(rng, 64);
        Key a = key_from_seed(nid, seed), b = new_key(nid);
        ASSERT_NE(nullptr, a);
        // The flag is cleared before generation, which is when the seed is kept or dropped. Key a
        // keeps the default flags, so the two keys differ in that setting but must hold the same
        // key material.
        b->prov_flags &= ~ML_KEM_KEY_RETAIN_SEED;
        ASSERT_NE(nullptr, vnr_ml_kem_set_seed(seed.data(), seed.size(), b.get()));
        bytes pub(b->vinfo->pubkey_bytes);
        ASSERT_EQ(1, vnr_ml_kem_generate_key(pub.data(), pub.size(), b.get()));
        // With and without an output buffer: one key, one H(ek).
        EXPECT_EQ(private_encoding(a.get()), private_encoding(b.get()));
        // Compares the stored hash itself, besides the copy of it inside the private encoding.
        EXPECT_EQ(0, memcmp(a->pkhash, b->pkhash, 32));
        EXPECT_EQ(1, vnr_ml_kem_public_equal(a.get(), b.get()));
        EXPECT_FALSE(vnr_ml_kem_have_seed(b.get()));
        uint8_t out[64];
        EXPECT_EQ(0, vnr_ml_kem_encode_seed(out, sizeof out, b.get()));
        // Fresh keys from the random generator differ and work.
        Key r1 = new_key(nid), r2 = new_key(nid);
        // With no seed pending, generation draws its own randomness. The null pointer with length
        // 0 means that no public encoding is wanted, and is not an error.
        ASSERT_EQ(1, vnr_ml_kem_generate_key(nullptr, 0, r1.get()));
        ASSERT_EQ(1, vnr_ml_kem_generate_key(nullptr, 0, r2.get()));
        EXPECT_EQ(0, vnr_ml_kem_public_equal(r1.get(), r2.get()));
        bytes c(r1->vinfo->ctext_bytes), s(32);
        ASSERT_EQ(1, vnr_ml_kem_encapsulate(c.data(), c.size(), s.data(), s.size(), r1.get()));
        EXPECT_EQ(s, decapsulate(r1.get(), c));
    }
}

// The selector acts as bits: 1 takes the private key and brings the public part with it, 2 takes
// the public part alone, and 4 has neither bit and yields a valid but empty key.
TEST_F(MlKemKey, DuplicatesAndComparison) {
    std::mt19937 rng(12);
    for (int nid : kNids) {
        Key src = key_from_seed(nid, random(rng, 64));
        ASSERT_NE(nullptr, src);
        const bytes pub = public_encoding(src.get()), prv = private_encoding(src.get());
        auto [c, s] = encapsulate(src.get(), random(rng, 32));
        bytes bad = c;
        bad[5] ^= 0x10;
        // The rejection secret depends on z, the last 32 bytes of the private key. Comparing it on
        // a duplicate shows that z was copied, which a valid ciphertext alone would not reveal.
        const bytes rejected = decapsulate(src.get(), bad);
        for (int sel : {1, 3}) {
            Key d(vnr_ml_kem_key_duplicate(src.get(), sel));
            ASSERT_NE(nullptr, d) << sel;
            EXPECT_EQ(pub, public_encoding(d.get()));
            EXPECT_EQ(prv, private_encoding(d.get()));
            EXPECT_EQ(s, decapsulate(d.get(), c));
            EXPECT_EQ(rejected, decapsulate(d.get(), bad));
            EXPECT_TRUE(vnr_ml_kem_have_seed(d.get()));
            EXPECT_EQ(1, vnr_ml_kem_public_equal(src.get(), d.get()));
        }
        src.reset();  // the duplicates above and below own their methods
        Key prvkey = new_key(nid);
        // From here the round works from the saved encodings, since src is gone. A key loaded this
        // way has the private part but no seed.
        ASSERT_EQ(1, vnr_ml_kem_parse_private_key(prv.data(), prv.size(), prvkey.get()));
        Key pubonly(vnr_ml_kem_key_duplicate(prvkey.get(), 2));
        ASSERT_NE(nullptr, pubonly);
        EXPECT_FALSE(vnr_ml_kem_have_prvkey(pubonly.get()));
        EXPECT_EQ(pub, public_encoding(pubonly.get()));
        // Encapsulating to the public duplicate and decapsulating with the key it came from shows
        // that both hold the same key pair.
        auto [c2, s2] = encapsulate(pubonly.get(), random(rng, 32));
        EXPECT_EQ(s2, decapsulate(prvkey.get(), c2));
        // The public part of a public key is all a duplicate can take.
        Key again(vnr_ml_kem_key_duplicate(pubonly.get(), 3));
        ASSERT_NE(nullptr, again);
        EXPECT_FALSE(vnr_ml_kem_have_prvkey(again.get()));
        EXPECT_EQ(pub, public_encoding(again.get()));
        Key nothing(vnr_ml_kem_key_duplicate(prvkey.get(), 4));
        ASSERT_NE(nullptr, nothing);
        EXPECT_TRUE(empty(nothing.get()));
        // Equality: same encoding equal; keys without a public key match nothing.
        Key p1 = new_key(nid), p2 = new_key(nid), e = new_key(nid);
        ASSERT_EQ(1, vnr_ml_kem_parse_public_key(pub.data(), pub.size(), p1.get()));
        ASSERT_EQ(1, vnr_ml_kem_parse_public_key(pub.data(), pub.size(), p2.get()));
        EXPECT_EQ(1, vnr_ml_kem_public_equal(p1.get(), p2.get()));
        EXPECT_EQ(0, vnr_ml_kem_public_equal(p1.get(), e.get()));
        // Even a key compared with itself is unequal when it has no public part, so a shortcut on
        // equal pointers would break this rule.
        EXPECT_EQ(0, vnr_ml_kem_public_equal(e.get(), e.get()));
        Key other = key_from_seed(nid, random(rng, 64));
        EXPECT_EQ(0, vnr_ml_kem_public_equal(p1.get(), other.get()));
    }
    Key a = key_from_seed(ML_KEM_NID_512, bytes(64, 1)), b = key_from_seed(ML_KEM_NID_768, bytes(64, 1));
    EXPECT_EQ(0, vnr_ml_kem_public_equal(a.get(), b.get())) << "different parameter sets";
}

TEST_F(MlKemKey, ClearingLeavesAnEmptyKeyThatTakesANewOne) {
    Key k = key_from_seed(ML_KEM_NID_768, bytes(64, 7));
    // The encoding is saved first because clearing destroys the key material. Clearing must still
    // leave the object able to parse, as the same key is loaded again below.
    const bytes pub = public_encoding(k.get());
    vnr_ml_kem_key_clear(k.get());
    EXPECT_TRUE(empty(k.get()));
    EXPECT_EQ(1, vnr_ml_kem_parse_public_key(pub.data(), pub.size(), k.get()));
    EXPECT_EQ(pub, public_encoding(k.get()));
}

TEST_F(MlKemKey, KeyChecksRefuseAndLeaveTheKeyEmpty) {
    for (int nid : kNids) {
        Key src = key_from_seed(nid, bytes(64, 3));
        const bytes pub = public_encoding(src.get()), prv = private_encoding(src.get());
        // Length of one encoded vector. The private encoding is s-hat (vb bytes), ek (vb + 32),
        // H(ek) (32) and z (32), which is where the offsets below come from.
        const size_t vb = src->vinfo->vector_bytes;
        // Three bytes hold two 12-bit values, low bits first: b0 | (b1 & 15) << 8, then b1 >> 4 |
        // b2 << 4. So 01 0D 00 gives 0xD01 = 3329 and 0, while 00 10 D0 gives 0 and 3329.
        struct Case {
            const char *what;
            bool is_private;
            // For the coefficient cases this must fall on a 3-byte group, or the bytes would
            // decode to other values. Offset 3 * 40 holds coefficients 80 and 81 of the first
            // polynomial.
            size_t at;
            uint8_t b[3];  // written at byte offset "at"
            // When set, b[0] is a mask XORed into one byte, and the other two bytes of b are
            // unused.
            bool flip = false;
        } cases[] = {
            {"ek: a coefficient of 3329", false, 0, {0x01, 0x0D, 0x00}},
            {"ek: 3329 in the second value of the last polynomial", false, vb - 3, {0x00, 0x10, 0xD0}},
            {"dk: s-hat holds 3329", true, 3 * 40, {0x01, 0x0D, 0x00}},
            {"dk: s-hat holds 4095", true, vb - 3, {0xFF, 0xFF, 0xFF}},
            {"dk: its embedded ek holds 3329", true, vb + 3, {0x01, 0x0D, 0x00}},
            {"dk: H(ek) with one bit flipped", true, 2 * vb + 32 + 31, {0x80}, true},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            bytes enc = c.is_private ? prv : pub;
            // The hash case alters the last byte of H(ek). Writing three bytes there would spill
            // into z, and a fixed value could equal the byte already present, whereas an XOR is
            // sure to change it.
            if (c.flip)
                enc[c.at] ^= c.b[0];
            else
                memcpy(enc.data() + c.at, c.b, 3);
            Key k = new_key(nid);
            // Without a pending seed the key would be empty before the parse, and the check for
            // emptiness afterwards would prove nothing about the seed.
            ASSERT_NE(nullptr, vnr_ml_kem_set_seed(bytes(64, 9).data(), 64, k.get()));
            const int r = c.is_private ? vnr_ml_kem_parse_private_key(enc.data(), enc.size(), k.get())
                                       : vnr_ml_kem_parse_public_key(enc.data(), enc.size(), k.get());
            EXPECT_EQ(0, r);
            EXPECT_TRUE(empty(k.get())) << "the pending seed is discarded too";
        }
        // The largest value passes.
        bytes ok = pub;
        // 00 0D 00 decodes to 3328 and 0, so q - 1 is accepted. The explicit length matters
        // because the literal contains zero bytes. A public encoding carries no hash, so nothing
        // else needs adjusting.
        memcpy(ok.data(), "\x00\x0D\x00", 3);
        Key k = new_key(nid);
        EXPECT_EQ(1, vnr_ml_kem_parse_public_key(ok.data(), ok.size(), k.get()));
        EXPECT_EQ(ok, public_encoding(k.get()));
    }
}

TEST_F(MlKemKey, BitFlippedCiphertextGivesTheRejectionSecret) {
    std::mt19937 rng(13);
    for (int nid : kNids) {
        Key k = key_from_seed(nid, random(rng, 64));
        const bytes prv = private_encoding(k.get());
        // z is the tail of the private encoding, and the expected secret is SHAKE256(z ||
        // ciphertext).
        const bytes z(prv.end() - 32, prv.end());
        auto [c, s] = encapsulate(k.get(), random(rng, 32));
        EXPECT_EQ(s, decapsulate(k.get(), c));
        // Picks the lowest and highest bit of the first byte, bit 3 of the middle byte and the top
        // bit of the last byte. For a 768-byte ciphertext the third is 8 * 768 / 2 + 3 = 3075,
        // which is byte 384, bit 3.
        for (size_t bit : {size_t{0}, size_t{7}, 8 * c.size() / 2 + 3, 8 * (c.size() - 1) + 7}) {
            bytes bad = c;
            bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            bytes got(32);
            // Decapsulation reports success for an altered ciphertext of the right length. The
            // caller gets no error, just a different secret, and that secret is computed over the
            // altered bytes, not the original ones.
            ASSERT_EQ(1, vnr_ml_kem_decapsulate(got.data(), got.size(), bad.data(), bad.size(), k.get()));
            EXPECT_EQ(shake256_32(z, bad), got) << "bit " << bit;
        }
    }
}

TEST_F(MlKemKey, LengthAndStateRefusals) {
    for (int nid : kNids) {
        SCOPED_TRACE(nid);
        Key k = key_from_seed(nid, bytes(64, 5));
        const ML_KEM_VINFO &v = *k->vinfo;
        const bytes pub = public_encoding(k.get()), prv = private_encoding(k.get());
        Key pubkey = new_key(nid);
        ASSERT_EQ(1, vnr_ml_kem_parse_public_key(pub.data(), pub.size(), pubkey.get()));
        // Each buffer has one byte more than the largest correct length, so the calls with a
        // length one too long still describe memory that exists.
        bytes big(v.prvkey_bytes + 1), c(v.ctext_bytes + 1), s(33), m(33, 1);
        // Parsing: lengths one off, and keys that already hold a key.
        Key e = new_key(nid);
        EXPECT_EQ(0, vnr_ml_kem_parse_public_key(pub.data(), pub.size() - 1, e.get()));
        bytes longer = pub;
        longer.push_back(0);
        EXPECT_EQ(0, vnr_ml_kem_parse_public_key(longer.data(), longer.size(), e.get()));
        EXPECT_EQ(0, vnr_ml_kem_parse_private_key(prv.data(), prv.size() - 1, e.get()));
        EXPECT_TRUE(empty(e.get()));
        // A loaded key is never replaced, not even by the same public key. The caller has to clear
        // it or use a new one.
        EXPECT_EQ(0, vnr_ml_kem_parse_public_key(pub.data(), pub.size(), pubkey.get()));
        EXPECT_EQ(0, vnr_ml_kem_parse_private_key(prv.data(), prv.size(), pubkey.get()));
        EXPECT_EQ(pub, public_encoding(pubkey.get())) << "unchanged";
        // Writing: lengths one off, a part the key does not hold.
        EXPECT_EQ(0, vnr_ml_kem_encode_public_key(big.data(), v.pubkey_bytes + 1, k.get()));
        EXPECT_EQ(0, vnr_ml_kem_encode_private_key(big.data(), v.prvkey_bytes - 1, k.get()));
        EXPECT_EQ(0, vnr_ml_kem_encode_private_key(big.data(), v.prvkey_bytes, pubkey.get()));
        EXPECT_EQ(0, vnr_ml_kem_encode_public_key(big.data(), v.pubkey_bytes, e.get()));
        // A key parsed from its private encoding has no seed.
        Key parsed = new_key(nid);
        // The private encoding contains z but not d, so the 64-byte seed d || z cannot be rebuilt
        // from it.
        ASSERT_EQ(1, vnr_ml_kem_parse_private_key(prv.data(), prv.size(), parsed.get()));
        uint8_t seed[64];
        EXPECT_EQ(0, vnr_ml_kem_encode_seed(seed, sizeof seed, parsed.get()));
        EXPECT_EQ(prv, private_encoding(parsed.get()));
        // Encapsulation.
        struct Enc {
            size_t clen, slen, elen;
        } encs[] = {{v.ctext_bytes, 31, 32}, {v.ctext_bytes, 33, 32}, {v.ctext_bytes, 32, 31},
                    {v.ctext_bytes, 32, 33}, {v.ctext_bytes - 1, 32, 32}, {v.ctext_bytes + 1, 32, 32}};
        for (const Enc &x : encs) {
            EXPECT_EQ(0, vnr_ml_kem_encapsulate_with_entropy(c.data(), x.clen, s.data(), x.slen, m.data(), x.elen,
                                                             pubkey.get()))
                << x.clen << " " << x.slen << " " << x.elen;
            // The call without entropy has no elen. Rows where just elen is wrong would be correct
            // calls here and would succeed, so they are left out.
            if (x.elen == 32) {
                EXPECT_EQ(0, vnr_ml_kem_encapsulate(c.data(), x.clen, s.data(), x.slen, pubkey.get()));
            }
        }
        EXPECT_EQ(0, vnr_ml_kem_encapsulate_with_entropy(c.data(), v.ctext_bytes, s.data(), 32, m.data(), 32, e.get()));
        // Key and lengths are right in this call and the next, which leaves the null pointer as
        // the reason for refusal.
        EXPECT_EQ(0, vnr_ml_kem_encapsulate_with_entropy(nullptr, v.ctext_bytes, s.data(), 32, m.data(), 32, k.get()));
        EXPECT_EQ(0, vnr_ml_kem_encapsulate_with_entropy(c.data(), v.ctext_bytes, s.data(), 32, nullptr, 32, k.get()));
        // Decapsulation: a short ciphertext leaves random bytes, a public key
        // writes nothing.
        auto [ct, secret] = encapsulate(pubkey.get(), bytes(32, 2));
        bytes out(32, 0);
        // The return value is 0, yet the buffer is overwritten, so a caller that ignores the
        // failure holds neither zeros nor the real secret. The second call below must give
        // different bytes, which rules out a constant filler.
        EXPECT_EQ(0, vnr_ml_kem_decapsulate(out.data(), 32, ct.data(), ct.size() - 1, k.get()));
        EXPECT_NE(bytes(32, 0), out);
        EXPECT_NE(secret, out);
        bytes out2(32, 0);
        EXPECT_EQ(0, vnr_ml_kem_decapsulate(out2.data(), 32, ct.data(), ct.size() + 1, k.get()));
        EXPECT_NE(out, out2);
        // The stated length is 31 in a 40-byte buffer, so bytes 31 to 39, nine in all, must still
        // be zero afterwards.
        bytes short_buf(40, 0);
        EXPECT_EQ(0, vnr_ml_kem_decapsulate(short_buf.data(), 31, ct.data(), ct.size(), k.get()));
        EXPECT_EQ(bytes(9, 0), bytes(short_buf.begin() + 31, short_buf.end())) << "no more than the buffer's length";
        EXPECT_EQ(0, vnr_ml_kem_decapsulate(nullptr, 32, ct.data(), ct.size(), k.get()));
        // A non-zero pattern is used so that a call which cleared the buffer would be noticed too.
        bytes untouched(32, 0x5A);
        EXPECT_EQ(0, vnr_ml_kem_decapsulate(untouched.data(), 32, ct.data(), ct.size(), pubkey.get()));
        EXPECT_EQ(bytes(32, 0x5A), untouched);
        // After all the refusals above, the private key must still decapsulate correctly.
        EXPECT_EQ(secret, decapsulate(k.get(), ct));
    }
}

}  // namespace
