// The DH key exchange: Botan's CAVS vectors through EVP_PKEY_derive, a
// secret with a leading zero byte with and without "pad", the buffer
// check, the domain comparison of set peer, the X9.42 derivation against
// the KDF called directly, its parameters and duplication.

#include "exch_test_util.h"
#include "vectors.h"

#include "dravik/dh.h"
#include "dravik/evp_mac.h"
#include "dravik/objects.h"
#include "prov/proverr.h"
#include "tables/keyexch.h"

#include <string>

namespace {

using namespace exchtest;
namespace vectors = vnrtest::vectors;

class DhExchange : public ExchTest {};

TEST_F(DhExchange, BotanCavs) {
    using vectors::kind;
    // The third value marks a field that a record may lack, so Q, KDF and OutLen are optional. The
    // numbers are taken as text for native_number to convert, while K is read as bytes.
    vectors::botan_use use{.keys = {{"P", kind::text}, {"G", kind::text}, {"Q", kind::text, true},
                                    {"X", kind::text}, {"Y", kind::text}, {"K"},
                                    {"KDF", kind::text, true}, {"OutLen", kind::integer, true}}};
    vectors::run_botan("botan/pubkey/dh.vec", use, [&](const vectors::botan_record &r) {
        // KDF2 over the secret is not an exchange of this library.
        if (r.has("KDF")) return;
        // A modulus below DH_MIN_MODULUS_BITS is refused (one vector has 256 bits).
        if (native_number(r.text("P")).size() <= DH_MIN_MODULUS_BITS / 8) return;
        bytes p = native_number(r.text("P")), g = native_number(r.text("G")), x = native_number(r.text("X")),
              y = native_number(r.text("Y")), q = r.has("Q") ? native_number(r.text("Q")) : bytes{};
        // The list holds pointers to the buffers above, which therefore have to live until both
        // keys are built.
        std::vector<std::pair<const char *, const bytes *>> domain{{"p", &p}, {"g", &g}};
        if (!q.empty()) domain.push_back({"q", &q});
        // Copied only after q has been added, so both sides get the same domain, with or without
        // q.
        auto own_nums = domain, peer_nums = domain;
        own_nums.push_back({"priv", &x});
        peer_nums.push_back({"pub", &y});
        // X is our private value and Y the public value of the peer. Our own public value is not
        // given, as the secret Y^X mod p does not need it.
        Pkey own = from_params("DH", EVP_PKEY_KEYPAIR, bn_params(own_nums));
        Pkey peer = from_params("DH", EVP_PKEY_PUBLIC_KEY, bn_params(peer_nums));
        ASSERT_TRUE(own && peer);
        bytes k = r.bytes("K");
        // Without "pad" the secret comes without its leading zero bytes, so those of the expected
        // value are dropped as well: 00 00 A1 is compared as A1.
        size_t zeros = 0;
        while (zeros < k.size() && k[zeros] == 0) ++zeros;
        EXPECT_EQ(derive(own.get(), peer.get()), bytes(k.begin() + zeros, k.end()));
        unsigned pad = 1;
        VNR_PARAM pp[] = {VNR_PARAM_make_uint("pad", &pad), VNR_PARAM_make_end()};
        std::optional<bytes> padded = derive(own.get(), peer.get(), pp);
        ASSERT_TRUE(padded);
        // The padded secret may be longer than K, so only its tail is compared. This check keeps
        // the iterator arithmetic below from starting before the buffer.
        ASSERT_GE(padded->size(), k.size() - zeros);
        EXPECT_EQ(bytes(padded->end() - (k.size() - zeros), padded->end()), bytes(k.begin() + zeros, k.end()));
    });
}

// ffdhe2048 keys from a fixed private value and peer values k^2 (squares
// lie in the subgroup of order q), the first k whose shared secret starts
// with a zero byte.
struct LeadingZero {
    // Both keys are null when the search found no pair.
    Pkey own, peer;
};
// Tries peer values until one gives a secret of the wanted form. About one secret in 256 starts
// with a zero byte, so the 4998 candidates leave ample room, and with fixed inputs the search ends
// at the same pair on every run. The largest square, 4999 * 4999 = 24990001, still fits an
// unsigned int.
LeadingZero leading_zero_pair() {
    char group[] = "ffdhe2048";
    bytes x = native(vectors::from_hex("5f2a6c1d9e3b7a0c4d8e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e"));
    for (unsigned k = 2; k < 5000; ++k) {
        BIGNUM *b = BN_new();
        BN_set_word(b, k * k);
        bytes y(257);
        BN_bn2nativepad(b, y.data(), static_cast<int>(y.size()));
        BN_free(b);
        Pkey own = from_params("DH", EVP_PKEY_KEYPAIR,
                               {VNR_PARAM_make_utf8_string("group", group, 0),
                                VNR_PARAM_make_BN("priv", x.data(), x.size())});
        Pkey peer = from_params("DH", EVP_PKEY_PUBLIC_KEY,
                                {VNR_PARAM_make_utf8_string("group", group, 0),
                                 VNR_PARAM_make_BN("pub", y.data(), y.size())});
        unsigned pad = 1;
        VNR_PARAM pp[] = {VNR_PARAM_make_uint("pad", &pad), VNR_PARAM_make_end()};
        std::optional<bytes> z = derive(own.get(), peer.get(), pp);
        // The second byte must not be zero, so that exactly one byte is lost without padding: 256
        // bytes become 255, which the test relies on. Padding is on in this search because the
        // zero byte would not show otherwise.
        if (z && z->size() == 256 && (*z)[0] == 0 && (*z)[1] != 0) return {std::move(own), std::move(peer)};
    }
    return {};
}

TEST_F(DhExchange, LeadingZeroWithAndWithoutPad) {
    LeadingZero lz = leading_zero_pair();
    ASSERT_TRUE(lz.own && lz.peer);
    unsigned pad = 1;
    VNR_PARAM pp[] = {VNR_PARAM_make_uint("pad", &pad), VNR_PARAM_make_end()};
    std::optional<bytes> padded = derive(lz.own.get(), lz.peer.get(), pp);
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->size(), 256u);
    EXPECT_EQ((*padded)[0], 0);

    // A context without parameters, so the secret comes out unpadded.
    Ctx ctx = derive_ctx(lz.own.get(), lz.peer.get());
    ASSERT_TRUE(ctx);
    size_t len = 0;
    // The length is asked for before the secret is computed, so it can only be the upper bound;
    // the secret derived next has 255 bytes.
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 256u) << "the size query answers the size of p";
    std::optional<bytes> plain = derive(ctx.get());
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, bytes(padded->begin() + 1, padded->end()));
    // A buffer one byte short is refused although the unpadded secret fits.
    bytes out(255);
    // The capacity goes in through len, which the calls before have overwritten.
    len = out.size();
    EXPECT_NE(EVP_PKEY_derive(ctx.get(), out.data(), &len), 1);
    EXPECT_EQ(newest_reason(), PROV_R_OUTPUT_BUFFER_TOO_SMALL);

    // The X9.42 derivation takes z padded, whatever "pad" says.
    size_t outlen = 16;
    // Handed over as its 16 raw bytes. Their order depends on the platform, but the exchange and
    // the direct KDF call read the same array.
    unsigned ukm[4] = {1, 2, 3, 4};
    for (unsigned pad_flag : {0u, 1u}) {
        VNR_PARAM kp[] = {VNR_PARAM_make_utf8_string("kdf-type", const_cast<char *>("X942KDF-ASN1"), 0),
                          VNR_PARAM_make_utf8_string("kdf-digest", const_cast<char *>("SHA256"), 0),
                          VNR_PARAM_make_size_t("kdf-outlen", &outlen),
                          VNR_PARAM_make_octet_string("kdf-ukm", ukm, sizeof ukm),
                          VNR_PARAM_make_utf8_string("cekalg", const_cast<char *>("AES-128-WRAP"), 0),
                          VNR_PARAM_make_uint("pad", &pad_flag), VNR_PARAM_make_end()};
        Ctx kctx = derive_ctx(lz.own.get(), lz.peer.get(), kp);
        ASSERT_TRUE(kctx);
        len = 0;
        // With a KDF set the size query answers "kdf-outlen" and no longer the size of p.
        ASSERT_EQ(EVP_PKEY_derive(kctx.get(), nullptr, &len), 1);
        EXPECT_EQ(len, 16u);
        std::optional<bytes> derived = derive(kctx.get());
        ASSERT_TRUE(derived);

        EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "X942KDF-ASN1", nullptr);
        EVP_KDF_CTX *direct = EVP_KDF_CTX_new(kdf);
        // The secret given here keeps its leading zero byte. Had the exchange dropped it, the
        // digest input would be a byte shorter and the output different, so a match in both rounds
        // shows that the flag has no effect on the KDF input.
        VNR_PARAM dp[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA256"), 0),
                          VNR_PARAM_make_octet_string("secret", padded->data(), padded->size()),
                          VNR_PARAM_make_octet_string("ukm", ukm, sizeof ukm),
                          VNR_PARAM_make_utf8_string("cekalg", const_cast<char *>("AES-128-WRAP"), 0),
                          VNR_PARAM_make_end()};
        unsigned char expect[16];
        EXPECT_EQ(EVP_KDF_derive(direct, expect, sizeof expect, dp), 1);
        EXPECT_EQ(*derived, bytes(expect, expect + 16)) << "pad " << pad_flag;
        EVP_KDF_CTX_free(direct);
        EVP_KDF_free(kdf);

        // A duplicate derives the same after its source is gone.
        Ctx dup(EVP_PKEY_CTX_dup(kctx.get()));
        // Freed before the duplicate is used, so any state the two shared without owning it would
        // be gone by then.
        kctx.reset();
        ASSERT_TRUE(dup);
        EXPECT_EQ(derive(dup.get()), derived);
    }
}

TEST_F(DhExchange, DomainCheckOfThePeer) {
    Pkey a = generate("DH", "ffdhe2048"), b = generate("DH", "ffdhe3072");
    ASSERT_TRUE(a && b);
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, a.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_init(ctx.get()), 1);
    // The last argument turns off validation of the peer key, which leaves the comparison of the
    // two groups as the reason for the refusal.
    EXPECT_NE(EVP_PKEY_derive_set_peer_ex(ctx.get(), b.get(), 0), 1);
    ERR_clear_queue();

    // Keys that differ only in q: accepted.  The peer's p and g are a's.
    BIGNUM *p = nullptr, *g = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(a.get(), "p", &p), 1);
    ASSERT_EQ(EVP_PKEY_get_bn_param(a.get(), "g", &g), 1);
    BIGNUM *y = BN_new();
    // 4 is the square of 2 and so lies in the subgroup of order q, which makes it a valid public
    // value for this group.
    BN_set_word(y, 4);
    // Writes a number in native byte order with one zero byte to spare at its top end, so the
    // 2048-bit p takes 257 bytes and y = 4 takes two.
    auto nat = [](BIGNUM *v) {
        bytes o(static_cast<size_t>(BN_num_bytes(v)) + 1);
        BN_bn2nativepad(v, o.data(), static_cast<int>(o.size()));
        return o;
    };
    bytes pn = nat(p), gn = nat(g), yn = nat(y);
    BN_free(p);
    BN_free(g);
    BN_free(y);
    // Built from p, g and the public value alone, while the generated key knows its named group
    // and with it q.
    Pkey noq = from_params("DH", EVP_PKEY_PUBLIC_KEY, bn_params({{"p", &pn}, {"g", &gn}, {"pub", &yn}}));
    ASSERT_TRUE(noq);
    EXPECT_TRUE(derive(a.get(), noq.get()));

    // Straight to the table: set peer before init, then another group.
    DH *d2 = DH_new_by_nid(OBJ_sn2nid("ffdhe2048")), *d3 = DH_new_by_nid(OBJ_sn2nid("ffdhe3072"));
    ASSERT_TRUE(d2 && d3 && DH_generate_key(d2) && DH_generate_key(d3));
    expect_peer_rules(vnr_dh_keyexch_functions, d2, d3, PROV_R_MISMATCHING_DOMAIN_PARAMETERS);
    DH_free(d2);
    DH_free(d3);
}

TEST_F(DhExchange, Parameters) {
    auto *t = vnr_dh_keyexch_functions;
    void *x = fn<vnr::func::KEYEXCH_NEWCTX>(t)(nullptr);
    auto set = fn<vnr::func::KEYEXCH_SET_CTX_PARAMS>(t);
    auto get = fn<vnr::func::KEYEXCH_GET_CTX_PARAMS>(t);
    // Filled with "x" so that the empty strings expected below must have been written by the call
    // and are not just what the buffers held before.
    char cek[32] = "x", type[32] = "x";
    const void *ukm = nullptr;
    // Used again for each later query. Entry 2 is the UKM, handed out as a pointer, and the checks
    // below read its length from return_size.
    VNR_PARAM g[] = {VNR_PARAM_make_utf8_string("cekalg", cek, sizeof cek),
                     VNR_PARAM_make_utf8_string("kdf-type", type, sizeof type),
                     VNR_PARAM_make_octet_ptr("kdf-ukm", const_cast<void **>(&ukm), 0), VNR_PARAM_make_end()};
    ASSERT_EQ(get(x, g), 1);
    EXPECT_STREQ(cek, "");
    EXPECT_STREQ(type, "");

    unsigned char u[] = {9, 9};
    VNR_PARAM s[] = {VNR_PARAM_make_utf8_string("cekalg", const_cast<char *>("AES-256-WRAP"), 0),
                     VNR_PARAM_make_octet_string("kdf-ukm", u, sizeof u),
                     VNR_PARAM_make_utf8_string("kdf-type", const_cast<char *>("X942KDF-ASN1"), 0),
                     VNR_PARAM_make_end()};
    ASSERT_EQ(set(x, s), 1);
    ASSERT_EQ(get(x, g), 1);
    EXPECT_STREQ(cek, "AES-256-WRAP");
    EXPECT_STREQ(type, "X942KDF-ASN1");
    EXPECT_EQ(g[2].return_size, 2u);

    // A NULL value removes the UKM and the CEK algorithm.
    VNR_PARAM clear[] = {VNR_PARAM_make_utf8_string("cekalg", nullptr, 0),
                         VNR_PARAM_make_octet_string("kdf-ukm", nullptr, 0), VNR_PARAM_make_end()};
    // "kdf-type" is not among these parameters, so this call is about the other two alone.
    ASSERT_EQ(set(x, clear), 1);
    ASSERT_EQ(get(x, g), 1);
    EXPECT_STREQ(cek, "");
    EXPECT_EQ(g[2].return_size, 0u);

    // kdf-type: exact names only, others refused with "invalid kdf".
    VNR_PARAM bad[] = {VNR_PARAM_make_utf8_string("kdf-type", const_cast<char *>("x942kdf-asn1"), 0),
                       VNR_PARAM_make_end()};
    EXPECT_EQ(set(x, bad), 0);
    // The oldest code is the first error raised, so the check holds even if further errors were
    // put on top of it.
    EXPECT_EQ(ERR_peek_oldest_code(), vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_KDF));
    ERR_clear_queue();
    fn<vnr::func::KEYEXCH_FREECTX>(t)(x);
}

}  // namespace
