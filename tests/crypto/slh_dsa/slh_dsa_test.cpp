// SLH-DSA keys, refusals and edge cases: parameter lookup, import,
// duplication and comparison, generation from given entropy, the pairwise
// test, the text form, the reasons "missing key" and "invalid signature
// size", contexts at the 255-byte limit, the 1,024-byte stack bound of the
// encoded message, damaged and truncated signatures, the index split of
// the digest and the two address layouts.  Mostly on SLH-DSA-SHA2-128f and
// SLH-DSA-SHAKE-128f, the cheap sets; the 128s key of the vector file for
// the size refusal and the text form.
#include <algorithm>
#include <cstring>
#include <functional>

#include "bio_helpers.h"
#include "dravik/err.h"
#include "internal/err.h"
#include "prov/proverr.h"
#include "slh_dsa_test_util.h"
#include "test_helpers.h"

namespace {

using slhtest::bytes;
using slhtest::key_ptr;

// The SLH-DSA-SHA2-128s key of Botan's slh_dsa.vec (vector 1).
const bytes kSk128s = vnrtest::vectors::from_hex(
    "F696484048EC21F96CF50A56D0759C448F3779752F0383D37449690694CF7A68"
    "5EF56915BB461280CD7A1428BF89ECFBACE44265B801314A0D20A6006C9FF1E6");

// Tests the SLH-DSA key, signing, verification and address functions directly, mostly with fixed
// inputs. seq() supplies counting bytes as seeds and messages, so keys made from them are the same
// on each run. Many tests are tables of cases whose loop makes the call and compares the result,
// and the error queue is checked or cleared between cases so that one refusal cannot affect the
// next. Signing with null randomness is deterministic, which lets several tests compare whole
// signatures.
bytes seq(size_t n, unsigned char start = 0) {
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(start + i);
    return b;
}

// Packs a provider reason into the form in which the queue returns it, so that the two can be
// compared directly.
uint32_t prov(int reason) { return vnr_err_pack(ERR_LIB_PROV, reason); }

class SlhDsaTest : public vnrtest::QueueCheckedTest {
protected:
    // Takes the only entry and checks its code and data text.
    void expect_error(uint32_t code, const char *data) {
        const char *d = nullptr;
        int flags = 0;
        EXPECT_EQ(code, ERR_take_oldest_code_location_data(nullptr, nullptr, &d, &flags));
        // A null data argument means that the text is not checked, only the code.
        if (data != nullptr) {
            EXPECT_STREQ(data, d);
        }
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }
};

TEST_F(SlhDsaTest, ParameterSetsAreFoundByExactName) {
    for (const auto &set : slhtest::all_sets()) {
        SCOPED_TRACE(set);
        const SLH_DSA_PARAMS *p = vnr_slh_dsa_params_get(set.c_str());
        ASSERT_NE(nullptr, p);
        key_ptr k = slhtest::new_key(set);
        ASSERT_TRUE(k);
        EXPECT_STREQ(set.c_str(), vnr_slh_dsa_key_get_name(k.get()));
        EXPECT_EQ(static_cast<int>(p->nid), vnr_slh_dsa_key_get_type(k.get()));
        // A private key is 4n bytes: two secret n-byte values followed by the 2n-byte public key.
        // For n = 16 that is 64 bytes, the last 32 of them public.
        EXPECT_EQ(4 * vnr_slh_dsa_key_get_n(k.get()), vnr_slh_dsa_key_get_priv_len(k.get()));
        EXPECT_EQ(size_t{p->pk_len}, vnr_slh_dsa_key_get_pub_len(k.get()));
        EXPECT_EQ(size_t{p->sig_len}, vnr_slh_dsa_key_get_sig_len(k.get()));
        std::string lower = set;
        // The cast to unsigned char matters because std::tolower is undefined for negative values
        // other than EOF.
        for (auto &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The two name checks differ: the parameter lookup is case-sensitive, while the type match
        // ignores case. The match still needs the whole name, so the bare prefix "SLH-DSA" fails.
        EXPECT_EQ(nullptr, vnr_slh_dsa_params_get(lower.c_str()));
        EXPECT_EQ(1, vnr_slh_dsa_key_type_matches(k.get(), lower.c_str()));
        EXPECT_EQ(0, vnr_slh_dsa_key_type_matches(k.get(), "SLH-DSA"));
        // A new key knows its set and lengths but holds no parts, so both getters return null
        // until an import or a generation succeeds.
        EXPECT_EQ(nullptr, vnr_slh_dsa_key_get_pub(k.get()));
        EXPECT_EQ(nullptr, vnr_slh_dsa_key_get_priv(k.get()));
    }
    EXPECT_EQ(nullptr, vnr_slh_dsa_params_get(nullptr));
    EXPECT_EQ(nullptr, vnr_slh_dsa_key_new(nullptr, nullptr, "SLH-DSA-SHA2-128x"));
}

TEST_F(SlhDsaTest, RefusalsReportTheirReasons) {
    key_ptr full = slhtest::key_from_priv("SLH-DSA-SHA2-128s", kSk128s);
    // With n = 16 the public part starts at byte 32 of the 64-byte private encoding.
    key_ptr pub = slhtest::key_from_pub("SLH-DSA-SHA2-128s", bytes(kSk128s.begin() + 32, kSk128s.end()));
    key_ptr empty = slhtest::new_key("SLH-DSA-SHA2-128s");
    ASSERT_TRUE(full && pub && empty);
    const bytes msg = seq(33), ctx256(256, 7);
    // 7856 bytes is the signature length of SLH-DSA-SHA2-128s, so 7855 in the cases below is one
    // byte short.
    bytes sig(7856);
    struct Case {
        const char *name;
        std::function<int()> call;
        uint32_t code;  // 0: refused without an entry
        const char *data;
    };
    // The size argument is the capacity reported to the signer, not the real size of sig. A null m
    // is still passed with the length of msg, 33, so those cases offer a missing message of
    // nonzero length. A fresh hash context for each call keeps the cases independent.
    auto sign_with = [&](const SLH_DSA_KEY *k, const bytes &ctx, size_t size, const unsigned char *m, int encode) {
        slhtest::hctx_ptr h(vnr_slh_dsa_hash_ctx_new(k));
        size_t len = 0;
        return vnr_slh_dsa_sign(h.get(), m, msg.size(), ctx.data(), ctx.size(), nullptr, encode, sig.data(), &len,
                                size);
    };
    auto verify_with = [&](const SLH_DSA_KEY *k, const bytes &ctx, const unsigned char *m, int encode) {
        slhtest::hctx_ptr h(vnr_slh_dsa_hash_ctx_new(k));
        return vnr_slh_dsa_verify(h.get(), m, msg.size(), ctx.data(), ctx.size(), encode, sig.data(), sig.size());
    };
    const Case cases[] = {
        {"buffer one byte short", [&] { return sign_with(full.get(), {}, 7855, msg.data(), 1); },
         prov(PROV_R_INVALID_SIGNATURE_SIZE), "is 7855, should be at least 7856"},
        {"signing with a public key", [&] { return sign_with(pub.get(), {}, 7856, msg.data(), 1); },
         prov(PROV_R_MISSING_KEY), nullptr},
        {"verifying without a key", [&] { return verify_with(empty.get(), {}, msg.data(), 1); },
         prov(PROV_R_MISSING_KEY), nullptr},
        {"signing with a 256-byte context", [&] { return sign_with(full.get(), ctx256, 7856, msg.data(), 1); }, 0,
         nullptr},
        {"verifying with a 256-byte context", [&] { return verify_with(pub.get(), ctx256, msg.data(), 1); }, 0,
         nullptr},
        {"signing no message unencoded", [&] { return sign_with(full.get(), {}, 7856, nullptr, 0); }, 0, nullptr},
        {"verifying no message unencoded", [&] { return verify_with(pub.get(), {}, nullptr, 0); }, 0, nullptr},
        {"verifying a wrong-length signature", [&] {
             slhtest::hctx_ptr h(vnr_slh_dsa_hash_ctx_new(pub.get()));
             return vnr_slh_dsa_verify(h.get(), msg.data(), msg.size(), nullptr, 0, 1, sig.data(), 7855);
         },
         0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, c.call());
        if (c.code != 0) {
            expect_error(c.code, c.data);
        } else {
            // For these cases the return value is the only sign of refusal, and the queue has to
            // stay empty.
            EXPECT_EQ(0u, ERR_peek_oldest_code());
        }
        // Drops whatever a failed expectation left behind, so that the next case starts with an
        // empty queue.
        ERR_clear_queue();
    }
    // A null buffer asks for the length only, whatever the key holds.
    slhtest::hctx_ptr h(vnr_slh_dsa_hash_ctx_new(empty.get()));
    size_t len = 0;
    EXPECT_EQ(1, vnr_slh_dsa_sign(h.get(), nullptr, 0, nullptr, 0, nullptr, 1, nullptr, &len, 0));
    EXPECT_EQ(7856u, len);
}

TEST_F(SlhDsaTest, TextForm) {
    key_ptr full = slhtest::key_from_priv("SLH-DSA-SHA2-128s", kSk128s);
    key_ptr pub = slhtest::key_from_pub("SLH-DSA-SHA2-128s", bytes(kSk128s.begin() + 32, kSk128s.end()));
    key_ptr empty = slhtest::new_key("SLH-DSA-SHA2-128s");
    // The dump puts 15 bytes on a line, with a colon after each byte but the last. The 32 public
    // bytes therefore take two full lines and one of 2 bytes.
    const std::string pub_text =
        "pub:\n"
        "    5e:f5:69:15:bb:46:12:80:cd:7a:14:28:bf:89:ec:\n"
        "    fb:ac:e4:42:65:b8:01:31:4a:0d:20:a6:00:6c:9f:\n"
        "    f1:e6\n";
    // The private block prints the whole 64-byte encoding, four lines of 15 bytes and one of 4.
    // The public bytes thus appear twice, at its end and again in the "pub:" block that follows.
    const std::string priv_text =
        "SLH-DSA-SHA2-128s Private-Key:\n"
        "priv:\n"
        "    f6:96:48:40:48:ec:21:f9:6c:f5:0a:56:d0:75:9c:\n"
        "    44:8f:37:79:75:2f:03:83:d3:74:49:69:06:94:cf:\n"
        "    7a:68:5e:f5:69:15:bb:46:12:80:cd:7a:14:28:bf:\n"
        "    89:ec:fb:ac:e4:42:65:b8:01:31:4a:0d:20:a6:00:\n"
        "    6c:9f:f1:e6\n" +
        pub_text;
    const std::string missing = "no SLH-DSA-SHA2-128s key material available";
    struct Case {
        const char *name;
        const SLH_DSA_KEY *key;
        int selection;
        std::string text;  // empty: refused with "missing key"
    };
    // Selection bit 1 asks for the private part and bit 2 for the public part. The private bit
    // decides the heading, so 1 and 3 print the same text. Selection 0 on a key with a public part
    // prints the "pub:" block without a heading. Asking for a part that the key lacks is refused.
    const Case cases[] = {
        {"full key, private selection", full.get(), 1, priv_text},
        {"full key, key pair selection", full.get(), 3, priv_text},
        {"full key, public selection", full.get(), 2, "SLH-DSA-SHA2-128s Public-Key:\n" + pub_text},
        {"public key, public selection", pub.get(), 2, "SLH-DSA-SHA2-128s Public-Key:\n" + pub_text},
        {"public key, no selection", pub.get(), 0, pub_text},
        {"public key, private selection", pub.get(), 1, ""},
        {"empty key", empty.get(), 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BIO *b = BIO_new(BIO_mem_method());
        const int ok = vnr_slh_dsa_key_to_text(b, c.key, c.selection);
        // The text is drained before the BIO is freed, since the memory BIO owns the buffer.
        const std::string out = vnrtest::drain(b);
        BIO_free(b);
        if (c.text.empty()) {
            EXPECT_EQ(0, ok);
            // The error data names the parameter set, and it is the same whether one part or the
            // whole key is missing.
            expect_error(prov(PROV_R_MISSING_KEY), missing.c_str());
        } else {
            EXPECT_EQ(1, ok);
            EXPECT_EQ(c.text, out);
        }
    }
    EXPECT_EQ(0, vnr_slh_dsa_key_to_text(nullptr, full.get(), 1));
    expect_error(vnr_err_pack(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER), nullptr);
}

TEST_F(SlhDsaTest, ImportDuplicateAndCompare) {
    const std::string set = "SLH-DSA-SHAKE-128f";
    key_ptr full = slhtest::keygen(set, seq(48));
    ASSERT_TRUE(full);
    const bytes priv(vnr_slh_dsa_key_get_priv(full.get()), vnr_slh_dsa_key_get_priv(full.get()) + 64);
    // The 64 private bytes split in the middle: 0 to 31 are the two secret values, 32 to 63 the
    // public key.
    const bytes pubb(priv.begin() + 32, priv.end()), seeds(priv.begin(), priv.begin() + 32);
    // Builds a parameter list from the parts given and imports it into a new key. A null pointer
    // leaves its parameter out, and the counter puts the end marker right after the last one used;
    // three slots hold both parts and the marker. The key is returned even after a refusal, so
    // that the caller can check that it stayed empty.
    auto import = [&](const bytes *p, const bytes *q, int include_private) {
        key_ptr k = slhtest::new_key(set);
        VNR_PARAM params[3];
        size_t i = 0;
        if (p != nullptr)
            params[i++] = VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(p->data()), p->size());
        if (q != nullptr)
            params[i++] = VNR_PARAM_make_octet_string("pub", const_cast<unsigned char *>(q->data()), q->size());
        params[i] = VNR_PARAM_make_end();
        const int ok = vnr_slh_dsa_key_fromdata(k.get(), params, include_private);
        // A refused import may leave entries in the queue. This test looks at results and key
        // parts only, so they are dropped here.
        ERR_clear_queue();
        return std::make_pair(ok, std::move(k));
    };
    // These 63 bytes are one short of 4n as a private part and too long for the 32-byte public
    // part.
    const bytes short_priv(priv.begin(), priv.end() - 1);
    struct Case {
        const char *name;
        const bytes *priv;
        const bytes *pub;
        int include_private;
        int ok, has_priv, has_pub;
    };
    // A private part of 4n bytes carries its own public key, while one of 2n bytes needs "pub"
    // beside it. Without the private flag "priv" is ignored and the import succeeds on "pub"
    // alone. A refused import leaves neither part in the key.
    const Case cases[] = {
        {"priv of 4n", &priv, nullptr, 1, 1, 1, 1},
        {"priv of 2n with pub", &seeds, &pubb, 1, 1, 1, 1},
        {"priv of 2n without pub", &seeds, nullptr, 1, 0, 0, 0},
        {"priv of 4n - 1", &short_priv, nullptr, 1, 0, 0, 0},
        {"pub alone", nullptr, &pubb, 1, 1, 0, 1},
        {"priv ignored without the flag", &priv, &pubb, 0, 1, 0, 1},
        {"pub of 2n + 1 bytes", nullptr, &short_priv, 1, 0, 0, 0},
        {"nothing", nullptr, nullptr, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto [ok, k] = import(c.priv, c.pub, c.include_private);
        EXPECT_EQ(c.ok, ok);
        // Selection 3 asks for both parts at once, so a key with only a public part answers 0 here
        // and 1 on the next line.
        EXPECT_EQ(c.has_priv, vnr_slh_dsa_key_has(k.get(), 3));
        EXPECT_EQ(c.has_pub, vnr_slh_dsa_key_has(k.get(), 2));
        if (c.has_priv) {
            EXPECT_EQ(1, vnr_slh_dsa_key_equal(k.get(), full.get(), 1));
        }
        if (c.has_pub) {
            EXPECT_EQ(1, vnr_slh_dsa_key_equal(k.get(), full.get(), 2));
        }
    }
    // Raw imports refuse any other length and leave the key as it was.
    key_ptr k = slhtest::new_key(set);
    EXPECT_EQ(0, vnr_slh_dsa_set_priv(k.get(), priv.data(), 63));
    EXPECT_EQ(0, vnr_slh_dsa_set_pub(k.get(), pubb.data(), 33));
    EXPECT_EQ(0, vnr_slh_dsa_key_has(k.get(), 2));

    key_ptr pub_only = slhtest::key_from_pub(set, pubb);
    key_ptr dup_pub(vnr_slh_dsa_key_dup(full.get(), 2));
    key_ptr dup_all(vnr_slh_dsa_key_dup(full.get(), 3));
    // Duplicating with selection 0 still gives a usable key object: it exists but holds no parts.
    key_ptr dup_none(vnr_slh_dsa_key_dup(full.get(), 0));
    // This seed counts from 1 instead of 0, which gives a different key of the same set. The next
    // key keeps the seed of the full key and changes the set instead.
    key_ptr other = slhtest::keygen(set, seq(48, 1));
    key_ptr other_set = slhtest::keygen("SLH-DSA-SHA2-128f", seq(48));
    ASSERT_TRUE(pub_only && dup_pub && dup_all && dup_none && other && other_set);
    EXPECT_EQ(0, vnr_slh_dsa_key_has(dup_pub.get(), 1));
    EXPECT_EQ(nullptr, vnr_slh_dsa_key_get_priv(dup_pub.get()));
    EXPECT_EQ(1, vnr_slh_dsa_key_has(dup_pub.get(), 2));
    EXPECT_EQ(1, vnr_slh_dsa_key_has(dup_all.get(), 3));
    EXPECT_EQ(0, vnr_slh_dsa_key_has(dup_none.get(), 2));
    EXPECT_EQ(nullptr, vnr_slh_dsa_key_dup(nullptr, 3));
    struct Eq {
        const char *name;
        const SLH_DSA_KEY *a, *b;
        int selection, equal;
    };
    // Equality covers the set first and then the selected parts. With selection 0 two different
    // keys of one set are equal, while keys of different sets are not. A part that one side lacks
    // makes the keys unequal, as in the public-only case with the private selection.
    const Eq eqs[] = {
        {"public-only and full, public", pub_only.get(), full.get(), 2, 1},
        {"public-only and full, private", pub_only.get(), full.get(), 1, 0},
        {"full and duplicate, key pair", dup_all.get(), full.get(), 3, 1},
        {"different keys, public", other.get(), full.get(), 2, 0},
        {"different keys, private", other.get(), full.get(), 1, 0},
        {"different sets, no parts", other_set.get(), full.get(), 0, 0},
        {"same set, no parts", other.get(), full.get(), 0, 1},
    };
    for (const Eq &e : eqs) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.equal, vnr_slh_dsa_key_equal(e.a, e.b, e.selection));
    }
    // The duplicate signs as its source does.
    const bytes msg = seq(20);
    // Null randomness makes both signatures deterministic, so equal bytes show that the duplicate
    // holds the same secret values.
    EXPECT_EQ(slhtest::sign(full.get(), msg, {}, nullptr), slhtest::sign(dup_all.get(), msg, {}, nullptr));
}

TEST_F(SlhDsaTest, GenerationAndPairwiseCheck) {
    for (const char *set : {"SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f"}) {
        SCOPED_TRACE(set);
        // The 48 bytes are 3n for n = 16. Equal seeds have to give equal keys, private part
        // included.
        key_ptr a = slhtest::keygen(set, seq(48, 9)), b = slhtest::keygen(set, seq(48, 9));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(1, vnr_slh_dsa_key_equal(a.get(), b.get(), 3));
        EXPECT_EQ(1, vnr_slh_dsa_key_pairwise_check(a.get()));
        key_ptr k = slhtest::new_key(set);
        slhtest::hctx_ptr h(vnr_slh_dsa_hash_ctx_new(k.get()));
        // One byte less than 3n. The refusal must come without leaving a partly filled key behind.
        const bytes short_seed = seq(47);
        EXPECT_EQ(0, vnr_slh_dsa_generate_key(h.get(), k.get(), nullptr, short_seed.data(), short_seed.size()));
        EXPECT_EQ(0, vnr_slh_dsa_key_has(k.get(), 2));
        // The getter returns null for a key without parts, so the field is read directly to show
        // that the first 2n secret bytes are still zero.
        EXPECT_EQ(bytes(32, 0), bytes(k->priv, k->priv + 32));
        // Random generation: two keys differ and pass the pairwise test.
        key_ptr r1 = slhtest::new_key(set), r2 = slhtest::new_key(set);
        slhtest::hctx_ptr h1(vnr_slh_dsa_hash_ctx_new(r1.get())), h2(vnr_slh_dsa_hash_ctx_new(r2.get()));
        ASSERT_EQ(1, vnr_slh_dsa_generate_key(h1.get(), r1.get(), nullptr, nullptr, 0));
        ASSERT_EQ(1, vnr_slh_dsa_generate_key(h2.get(), r2.get(), nullptr, nullptr, 0));
        // Only the public parts are compared; two independent random keys should not share them.
        EXPECT_EQ(0, vnr_slh_dsa_key_equal(r1.get(), r2.get(), 2));
        EXPECT_EQ(1, vnr_slh_dsa_key_pairwise_check(r1.get()));
        // Any changed byte of PK.root fails the pairwise test.
        for (size_t i = 48; i < 64; i++) {
            // The private encoding is four values of 16 bytes, so indexes 48 to 63 cover the last
            // one, which is also the second half of the public key. Flipping one bit leaves the
            // other three values intact.
            bytes priv(a->priv, a->priv + 64);
            priv[i] ^= 0x01;
            key_ptr bad = slhtest::key_from_priv(set, priv);
            EXPECT_EQ(0, vnr_slh_dsa_key_pairwise_check(bad.get())) << i;
        }
        // A key with only a public part fails as well, because the check needs the private part.
        // The temporary key lives until the end of the full expression, so the raw pointer stays
        // valid during the call.
        EXPECT_EQ(0, vnr_slh_dsa_key_pairwise_check(slhtest::key_from_pub(set, bytes(a->pub, a->pub + 32)).get()));
    }
}

TEST_F(SlhDsaTest, ContextsAndTheStackBound) {
    const std::string set = "SLH-DSA-SHAKE-128f";
    key_ptr key = slhtest::keygen(set, seq(48, 3));
    ASSERT_TRUE(key);
    // A context of 255 bytes signs and verifies, and only with that context.
    const bytes ctx255(255, 0xA5), msg = seq(40);
    const bytes sig = slhtest::sign(key.get(), msg, ctx255, nullptr);
    ASSERT_FALSE(sig.empty());
    EXPECT_TRUE(slhtest::verify(key.get(), msg, ctx255, sig));
    // The shorter context consists of the same byte value, so only its length differs from the one
    // signed.
    EXPECT_FALSE(slhtest::verify(key.get(), msg, bytes(254, 0xA5), sig));
    // Encoded lengths of 1024 (stack) and 1025 (heap) bytes: each pure
    // signature equals the internal signature of the encoding built here.
    for (size_t msg_len : {size_t{1022}, size_t{1023}}) {
        SCOPED_TRACE(msg_len);
        const bytes m = seq(msg_len, 5);
        // The two-byte prefix takes the message lengths 1022 and 1023 to encoded lengths of 1024
        // and 1025, one on each side of the bound.
        bytes encoded(m.size() + 2, 0);  // 0x00, context length 0, the message
        std::copy(m.begin(), m.end(), encoded.begin() + 2);
        const bytes pure = slhtest::sign(key.get(), m, {}, nullptr);
        // A final argument of 0 turns the encoding off, so the signer takes the bytes as they
        // stand. The prefix built above then has to give the same signature as the pure call.
        EXPECT_EQ(pure, slhtest::sign(key.get(), encoded, {}, nullptr, 0));
        EXPECT_TRUE(slhtest::verify(key.get(), m, {}, pure));
        EXPECT_TRUE(slhtest::verify(key.get(), encoded, {}, pure, 0));
        // Without the encoding the bare message is not what was signed, since the two prefix bytes
        // are absent.
        EXPECT_FALSE(slhtest::verify(key.get(), m, {}, pure, 0));
    }
}

TEST_F(SlhDsaTest, DamagedSignaturesFail) {
    for (const char *set : {"SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f"}) {
        SCOPED_TRACE(set);
        key_ptr key = slhtest::keygen(set, seq(48, 11));
        const SLH_DSA_PARAMS *p = key->params;
        const bytes msg = seq(50), rnd = seq(16, 77);
        const bytes sig = slhtest::sign(key.get(), msg, {}, nullptr);
        ASSERT_EQ(p->sig_len, sig.size());
        // Signing again without randomness has to repeat the signature byte for byte.
        EXPECT_EQ(sig, slhtest::sign(key.get(), msg, {}, nullptr));
        const bytes sig_rnd = slhtest::sign(key.get(), msg, {}, rnd.data());
        // The first n bytes are the randomizer R, which depends on the added randomness, so it
        // must differ between the two signatures even though key and message are the same.
        EXPECT_NE(bytes(sig.begin(), sig.begin() + 16), bytes(sig_rnd.begin(), sig_rnd.begin() + 16));
        EXPECT_TRUE(slhtest::verify(key.get(), msg, {}, sig_rnd));
        // A signature is R (n bytes), then k FORS trees of one secret and a path nodes, n bytes
        // each, then the hypertree part. For the 128f sets that gives 16 + 33 * 7 * 16 = 3712, the
        // offset of the first hypertree byte.
        const size_t fors_end = p->n + p->k * (p->a + 1) * p->n;
        struct Case {
            const char *name;
            std::function<bytes()> damage;
        };
        // Each function works on its own copy of the good signature, so the damage does not add up
        // from case to case. Together they change the length, the randomizer, the FORS part and
        // both ends of the hypertree part.
        const Case cases[] = {
            {"one byte short", [&] { return bytes(sig.begin(), sig.end() - 1); }},
            {"one byte long", [&] { bytes s = sig; s.push_back(0); return s; }},
            {"last byte changed", [&] { bytes s = sig; s.back() ^= 1; return s; }},
            {"R changed", [&] { bytes s = sig; s[0] ^= 0x80; return s; }},
            {"FORS secret changed", [&] { bytes s = sig; s[p->n] ^= 1; return s; }},
            {"first hypertree byte changed", [&] { bytes s = sig; s[fors_end] ^= 1; return s; }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_FALSE(slhtest::verify(key.get(), msg, {}, c.damage()));
        }
        // The same length but counting from 1, so each byte differs from the signed message.
        EXPECT_FALSE(slhtest::verify(key.get(), seq(50, 1), {}, sig));
    }
}

TEST_F(SlhDsaTest, ReadersThatRunOutFail) {
    key_ptr key = slhtest::keygen("SLH-DSA-SHA2-128f", seq(48, 21));
    const SLH_DSA_PARAMS *p = key->params;
    const size_t n = p->n, fors_len = p->k * (p->a + 1) * n;
    const bytes msg = seq(10);
    const bytes sig = slhtest::sign(key.get(), msg, {}, nullptr);
    slhtest::hctx_ptr h(vnr_slh_dsa_hash_ctx_new(key.get()));
    // Any digest bytes will do for the FORS calls: the function computes a public key from the
    // signature and does not judge it, so it returns 1 as long as the reader holds enough bytes.
    const bytes md = seq(32, 40);
    uint8_t adrs[SLH_ADRS_SIZE] = {}, out[32];
    PACKET_READER r;
    // FORS: the whole part is read; one byte fewer fails.
    ASSERT_TRUE(PACKET_READER_init(&r, sig.data() + n, fors_len));
    EXPECT_EQ(1, vnr_slh_fors_pk_from_sig(h.get(), &r, md.data(), key->pub, adrs, out, sizeof out));
    // Nothing may be left over, because the hypertree part begins where the FORS part ends.
    EXPECT_EQ(0u, PACKET_READER_remaining(&r));
    ASSERT_TRUE(PACKET_READER_init(&r, sig.data() + n, fors_len - 1));
    EXPECT_EQ(0, vnr_slh_fors_pk_from_sig(h.get(), &r, md.data(), key->pub, adrs, out, sizeof out));
    // Hypertree: a reader that ends inside the top layer, inside a chain
    // or inside an authentication path fails.
    const size_t ht_len = sig.size() - n - fors_len;
    // One hypertree layer is SLH_WOTS_LEN(n) chain values and hm path nodes, which is (35 + 3) *
    // 16 = 608 bytes here. Cutting 1 or 16 bytes ends inside or just before the last path node.
    // Cutting 607 leaves a single byte of the top layer, within its first chain value. Cutting
    // ht_len - n leaves only the first chain value of the bottom layer.
    for (size_t cut : {size_t{1}, n, n * (SLH_WOTS_LEN(n) + p->hm) - 1, ht_len - n}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(PACKET_READER_init(&r, sig.data() + n + fors_len, ht_len - cut));
        // The public key holds PK.seed in its first n bytes and the root in the next n, hence the
        // two pointers into it.
        EXPECT_EQ(0, vnr_slh_ht_verify(h.get(), md.data(), &r, key->pub, 0, 0, key->pub + n));
    }
}

TEST_F(SlhDsaTest, DigestIndexes) {
    struct Case {
        const char *set;
        bytes rest;  // the digest after md
        uint64_t tree;
        uint32_t leaf;
    };
    // Both indexes are read big-endian and masked to their low bits. In the second case the 7 tree
    // bytes 80 00 00 00 00 00 01 lose their top 2 bits and give 1, and the leaf bytes 02 03 give
    // 0x203, of which the low 9 bits are 3. In the 256f case the leaf keeps 4 bits, so 0x1F
    // becomes 15.
    const Case cases[] = {
        // h - h' = 54 bits of 7 bytes, h' = 9 bits of 2 bytes.
        {"SLH-DSA-SHA2-128s", bytes(9, 0xFF), (uint64_t{1} << 54) - 1, 511},
        {"SLH-DSA-SHA2-128s", {0x80, 0, 0, 0, 0, 0, 1, 0x02, 0x03}, 1, 0x003},
        // 128f: 63 bits of 8 bytes, 3 bits of 1 byte.
        {"SLH-DSA-SHA2-128f", {0xFF, 0, 0, 0, 0, 0, 0, 2, 0x0F}, (uint64_t{0x7F} << 56) | 2, 7},
        // 256f: h - h' = 64, every bit kept.
        {"SLH-DSA-SHAKE-256f", {0xFE, 1, 2, 3, 4, 5, 6, 7, 0x1F}, 0xFE01020304050607, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        const SLH_DSA_PARAMS *p = vnr_slh_dsa_params_get(c.set);
        PACKET_READER r;
        ASSERT_TRUE(PACKET_READER_init(&r, c.rest.data(), c.rest.size()));
        uint64_t tree = 0;
        uint32_t leaf = 0;
        ASSERT_EQ(1, vnr_slh_dsa_get_tree_ids(&r, p, &tree, &leaf));
        EXPECT_EQ(c.tree, tree);
        EXPECT_EQ(c.leaf, leaf);
        // With the last byte gone the tree index can still be read but the leaf index cannot, and
        // the call has to fail.
        ASSERT_TRUE(PACKET_READER_init(&r, c.rest.data(), c.rest.size() - 1));
        EXPECT_EQ(0, vnr_slh_dsa_get_tree_ids(&r, p, &tree, &leaf));
    }
}

TEST_F(SlhDsaTest, AddressLayouts) {
    struct Case {
        const char *name;
        int compressed;
        bytes expected;
    };
    // The full form is 4 bytes of layer, 12 of tree, 4 of type and 12 that depend on the type. The
    // compressed form keeps 1 byte of layer, 8 of tree and 1 of type, followed by the 12. The
    // layer 0x102 therefore shows as 00000102 in one and as 02 in the other.
    const Case cases[] = {
        {"full", 0, vnrtest::vectors::from_hex("0000010200000000a1a2a3a4a5a6a7a800000003" + std::string(24, '0'))},
        {"compressed", 1, vnrtest::vectors::from_hex("02a1a2a3a4a5a6a7a803" + std::string(44, '0'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SLH_ADRS_FUNC *f = vnr_slh_get_adrs_fn(c.compressed);
        uint8_t a[SLH_ADRS_SIZE], b[SLH_ADRS_SIZE] = {};
        // The filler makes a byte that zero() fails to clear show up in the comparison.
        std::memset(a, 0xEE, sizeof a);
        f->zero(a);
        f->set_layer_address(a, 0x102);
        f->set_tree_address(a, 0xa1a2a3a4a5a6a7a8);
        // A first type wider than one byte, followed by nonzero key pair, chain and hash values,
        // gives the second call something to overwrite and clear.
        f->set_type_and_clear(a, 0x105);
        f->set_keypair_address(a, 0x11223344);
        f->set_chain_address(a, 0x55);
        f->set_hash_address(a, 0x66);
        // Setting the type again clears key pair, chain and hash but keeps
        // layer and tree; the compressed form keeps the low bytes only.
        f->set_type_and_clear(a, 3);
        bytes got(a, a + SLH_ADRS_SIZE);
        // The compressed form uses only the first SLH_ADRSC_SIZE bytes. The rest is not part of
        // the address, so it is set to zero to match the padded expected value.
        if (c.compressed) std::fill(got.begin() + SLH_ADRSC_SIZE, got.end(), 0);
        EXPECT_EQ(slhtest::hex(c.expected), slhtest::hex(got));
        f->set_keypair_address(a, 0x01020304);
        // The destination comes first in both copy calls. Since b started as zeros, the key pair
        // bytes found in a after the round trip must have passed through b.
        f->copy_keypair_address(b, a);
        f->copy(a, b);
        // The key pair field takes 4 bytes, big-endian, right after the type: bytes 20 to 23 in
        // the full form and 10 to 13 in the compressed one. Its last byte is therefore 0x04, at
        // index 23 or 13.
        EXPECT_EQ(0x04, a[c.compressed ? 13 : 23]);
    }
}

TEST_F(SlhDsaTest, DuplicatedHashStateSignsAlike) {
    // After one PRF_msg the HMAC parameters are not passed again, in the
    // state and in its copy.
    key_ptr key = slhtest::keygen("SLH-DSA-SHA2-128f", seq(48, 30));
    slhtest::hctx_ptr h(vnr_slh_dsa_hash_ctx_new(key.get()));
    const bytes msg = seq(64);
    // Three separate buffers keep the results apart, so that no later signature overwrites one
    // still to be compared.
    bytes s1(key->params->sig_len), s2(s1.size()), s3(s1.size());
    size_t len = 0;
    ASSERT_EQ(1, vnr_slh_dsa_sign(h.get(), msg.data(), msg.size(), nullptr, 0, nullptr, 1, s1.data(), &len, s1.size()));
    // The flag is 0 to 1 state kept in the hash context: signing sets it, and the duplicate below
    // has to carry it along with the HMAC state it describes.
    EXPECT_EQ(1, h->hmac_digest_used);
    slhtest::hctx_ptr d(vnr_slh_dsa_hash_ctx_dup(h.get()));
    ASSERT_TRUE(d);
    EXPECT_EQ(1, d->hmac_digest_used);
    ASSERT_EQ(1, vnr_slh_dsa_sign(d.get(), msg.data(), msg.size(), nullptr, 0, nullptr, 1, s2.data(), &len, s2.size()));
    // The original signs again after its duplicate has signed, which shows that using the copy did
    // not disturb the source. With null randomness the three signatures have to be identical.
    ASSERT_EQ(1, vnr_slh_dsa_sign(h.get(), msg.data(), msg.size(), nullptr, 0, nullptr, 1, s3.data(), &len, s3.size()));
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(s1, s3);
}

}  // namespace
