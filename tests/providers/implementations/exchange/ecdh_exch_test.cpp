// The ECDH key exchange: Wycheproof's vectors (peer keys from their
// SubjectPublicKeyInfo and, for the point file, through
// "encoded-pub-key"), Botan's CAVS vectors and its KDF2 vectors as X9.63
// derivations, all through EVP_PKEY_derive; then the short buffer, the
// cofactor mode, the KDF parameters, the peer checks and duplication.

#include "exch_test_util.h"
#include "vectors.h"

#include "dravik/ec.h"
#include "dravik/evp_records.h"
#include "dravik/objects.h"
#include "prov/proverr.h"
#include "tables/keyexch.h"

#include <map>
#include <string>

namespace {

using namespace exchtest;
namespace vectors = vnrtest::vectors;

class EcdhExchange : public ExchTest {};

// Ties a vector file to the group name our keys are built with and to the OID that spki_point
// demands. The OID is kept as contents only, without tag and length, because der_next hands back
// an element's contents.
struct WpCurve {
    const char *file, *group;
    bytes oid;  // the named curve's OID contents
};
const WpCurve kWpCurves[] = {
    {"wycheproof/ecdh_secp224r1_test.json", "P-224", vectors::from_hex("2b81040021")},
    {"wycheproof/ecdh_secp256r1_test.json", "P-256", vectors::from_hex("2a8648ce3d030107")},
    {"wycheproof/ecdh_secp384r1_test.json", "P-384", vectors::from_hex("2b81040022")},
    {"wycheproof/ecdh_secp521r1_test.json", "P-521", vectors::from_hex("2b81040023")},
    {"wycheproof/ecdh_secp256k1_test.json", "secp256k1", vectors::from_hex("2b8104000a")},
    {"wycheproof/ecdh_brainpoolP256r1_test.json", "brainpoolP256r1", vectors::from_hex("2b2403030208010107")},
};

// One DER element at in[pos]: its tag, contents offset and length; false
// when it does not fit.
bool der_next(const bytes &in, size_t &pos, unsigned char &tag, size_t &off, size_t &len) {
    // Even an empty element takes two octets, a tag and a length, so anything shorter ends the
    // walk here.
    if (pos + 2 > in.size()) return false;
    tag = in[pos];
    size_t l = in[pos + 1], p = pos + 2;
    // In the long form the low seven bits count the length octets that follow: 82 01 22 gives n =
    // 2 and l = 0x0122 = 290. A count of 0 is the indefinite form, which DER forbids. Counts above
    // 2 are refused too, so l stays at or below 65535 and the sum p + l in the bounds check cannot
    // wrap.
    if (l & 0x80) {
        size_t n = l & 0x7f;
        if (n == 0 || n > 2 || p + n > in.size()) return false;
        l = 0;
        for (size_t i = 0; i < n; ++i) l = (l << 8) | in[p++];
    }
    if (p + l > in.size()) return false;
    off = p;
    len = l;
    // Moves past the whole element, so that calling again with the same pos reads the next
    // sibling. To enter a constructed element, a caller starts a second position at off instead.
    pos = p + l;
    return true;
}

// The point of an ecPublicKey SubjectPublicKeyInfo on the named curve oid;
// empty for any other structure (explicit parameters, another curve).
bytes spki_point(const bytes &der, const bytes &oid) {
    static const bytes kEcPublicKey = vectors::from_hex("2a8648ce3d0201");
    size_t pos = 0, off, len, aoff, alen;
    unsigned char tag;
    // The outer SEQUENCE has to end exactly where the input ends, so trailing bytes make the
    // result empty.
    if (!der_next(der, pos, tag, off, len) || tag != 0x30 || pos != der.size()) return {};
    // Two cursors are in play: inner steps over the two parts of the outer SEQUENCE, the algorithm
    // and then the bit string, while apos walks inside the algorithm.
    size_t inner = off;
    if (!der_next(der, inner, tag, aoff, alen) || tag != 0x30) return {};
    size_t apos = aoff, o1, l1, o2, l2;
    if (!der_next(der, apos, tag, o1, l1) || tag != 0x06 || bytes(&der[o1], &der[o1] + l1) != kEcPublicKey) return {};
    // Explicit parameters are a SEQUENCE here instead of an OID, so the tag test turns them away.
    // The apos comparison refuses further elements after the curve's OID.
    if (!der_next(der, apos, tag, o2, l2) || tag != 0x06 || bytes(&der[o2], &der[o2] + l2) != oid ||
        apos != aoff + alen)
        return {};
    // The first content octet of a BIT STRING counts its unused bits and has to be 0 for whole
    // octets. Asking for l1 of at least 2 leaves one octet or more for the point itself.
    if (!der_next(der, inner, tag, o1, l1) || tag != 0x03 || l1 < 2 || der[o1] != 0 || inner != off + len) return {};
    // Drops the unused-bits octet. For an uncompressed P-256 point l1 is 66 and 65 octets are
    // returned.
    return bytes(&der[o1 + 1], &der[o1] + l1);
}

// Judges one vector from both sides. A derived secret must match the vector and must not belong to
// an invalid case; a refusal must not belong to a valid one. A case that is neither may go either
// way, but if it is accepted its secret still has to match. The queue is cleared so that a refused
// case leaves no errors for the next.
void check_result(const vectors::wycheproof_case &c, const std::optional<bytes> &secret) {
    if (secret) {
        EXPECT_NE(c.result(), vectors::expected::invalid);
        EXPECT_EQ(*secret, c.bytes("shared"));
    } else {
        EXPECT_NE(c.result(), vectors::expected::valid);
    }
    ERR_clear_queue();
}

TEST_F(EcdhExchange, Wycheproof) {
    for (const WpCurve &cv : kWpCurves) {
        vectors::run_wycheproof(cv.file, {.algorithm = "ECDH"}, [&](const vectors::wycheproof_case &c) {
            Pkey own = ec_key(cv.group, c.bytes("private"));
            ASSERT_TRUE(own);
            // An empty point leaves the peer null, which check_result sees as a refusal. Encodings
            // that spki_point does not read therefore pass, unless the vector calls them valid.
            bytes point = spki_point(c.bytes("public"), cv.oid);
            Pkey peer = point.empty() ? nullptr : ec_key(cv.group, {}, point);
            check_result(c, peer ? derive(own.get(), peer.get()) : std::nullopt);
        }, end_masks());
    }
}

// The peer's point set on a parameters-only key through "encoded-pub-key".
TEST_F(EcdhExchange, WycheproofEncodedPoint) {
    vectors::run_wycheproof("wycheproof/ecdh_secp256r1_ecpoint_test.json", {.algorithm = "ECDH"},
                            [&](const vectors::wycheproof_case &c) {
                                Pkey own = ec_key("P-256", c.bytes("private"));
                                ASSERT_TRUE(own);
                                char group[] = "P-256";
                                Pkey peer = from_params("EC", EVP_PKEY_KEY_PARAMETERS,
                                                        {VNR_PARAM_make_utf8_string("group", group, 0)});
                                ASSERT_TRUE(peer);
                                bytes pub = c.bytes("public");
                                // A point refused at this step counts as a refused exchange, just
                                // like a failing derive. The peer holds only its group until now,
                                // so there is no older point that could be used by mistake.
                                bool set = EVP_PKEY_set1_encoded_public_key(peer.get(), pub.data(), pub.size()) == 1;
                                check_result(c, set ? derive(own.get(), peer.get()) : std::nullopt);
                            }, end_masks());
}

// Translates the group headings of Botan's file to our names. The lookup uses at(), which throws
// for a heading that is not listed, so a new group in the file cannot go by unnoticed.
const std::map<std::string, const char *> kBotanGroups = {
    {"brainpool256r1", "brainpoolP256r1"}, {"brainpool384r1", "brainpoolP384r1"},
    {"brainpool512r1", "brainpoolP512r1"}, {"secp192r1", "P-192"},
    {"secp224r1", "P-224"},                {"secp256r1", "P-256"},
    {"secp384r1", "P-384"},                {"secp521r1", "P-521"},
};

// Turns a number's text into octets, left-padded with zeros to at least len; a longer number is
// kept whole. For "0xabc" and len 4 the digits become "0abc", then 0a bc, then 00 00 0a bc. A len
// of 0 asks for no padding.
bytes hex_number(const std::string &t, size_t len) {
    std::string h = t.rfind("0x", 0) == 0 ? t.substr(2) : t;
    if (h.size() % 2) h = "0" + h;
    bytes b = vectors::from_hex(h);
    if (b.size() < len) b.insert(b.begin(), len - b.size(), 0);
    return b;
}

TEST_F(EcdhExchange, BotanCavs) {
    // Secret is read as text, not as hex, so that hex_number can deal with a 0x prefix or an odd
    // number of digits.
    vectors::botan_use use{.keys = {{"Secret", vectors::kind::text}, {"CounterKey"}, {"K"}},
                           .skip_groups = {"frp256v1"}};
    vectors::run_botan("botan/pubkey/ecdh.vec", use, [&](const vectors::botan_record &r) {
        const char *group = kBotanGroups.at(r.group());
        Pkey own = ec_key(group, hex_number(r.text("Secret"), 0));
        Pkey peer = ec_key(group, {}, r.bytes("CounterKey"));
        ASSERT_TRUE(own && peer);
        EXPECT_EQ(derive(own.get(), peer.get()), r.bytes("K"));
    });
}

// X9.63's derivation is KDF2 (counter from 1, shared info after it).  A
// shared value Z equal to a vector's secret comes from the private scalar 1
// and a peer point whose x-coordinate is Z, found on a 32-byte curve.
TEST_F(EcdhExchange, BotanKdf2AsX963) {
    vectors::botan_use use{.keys = {{"Secret"}, {"Salt", vectors::kind::hex, true}, {"Output"}}};
    // Counts the vectors that were really compared. Many may be passed over below, and without the
    // final check on this count the test would succeed having compared nothing.
    int reached = 0;
    vectors::run_botan("botan/kdf/kdf2.vec", use, [&](const vectors::botan_record &r) {
        bytes z = r.bytes("Secret");
        // The field elements of the three curves tried below take 32 bytes, so a secret of another
        // length cannot be one of their x-coordinates.
        if (z.size() != 32) return;
        // Only about half of all field elements are the x-coordinate of a point on a given curve.
        // Trying three curves lets more vectors through, and the first curve that accepts the
        // point ends the search.
        for (const char *group : {"P-256", "secp256k1", "brainpoolP256r1"}) {
            // 0x02 starts a compressed point with even y. Which of the two y values is chosen does
            // not matter, since the shared secret is the x-coordinate alone.
            bytes point{0x02};
            point.insert(point.end(), z.begin(), z.end());
            Pkey peer = ec_key(group, {}, point);
            // A value with no point on this curve is expected, so the errors of the failed import
            // are dropped before the next curve is tried.
            ERR_clear_queue();
            if (!peer) continue;
            // With the scalar 1 the product is the peer's point itself, so Z equals the vector's
            // secret and goes into the KDF unchanged.
            Pkey own = ec_key(group, {1});
            ASSERT_TRUE(own);
            char type[] = "X963KDF";
            std::string md = r.group() == "KDF2(SHA-1)" ? "SHA1" : "SHA256";
            bytes salt = r.has("Salt") ? r.bytes("Salt") : bytes{};
            size_t outlen = r.bytes("Output").size();
            // The parameters point at type, md, outlen and salt, so these locals have to outlive
            // the derive call. A vector without a salt is run with a UKM of length 0.
            VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("kdf-type", type, 0),
                             VNR_PARAM_make_utf8_string("kdf-digest", md.data(), 0),
                             VNR_PARAM_make_size_t("kdf-outlen", &outlen),
                             VNR_PARAM_make_octet_string("kdf-ukm", salt.data(), salt.size()), VNR_PARAM_make_end()};
            EXPECT_EQ(derive(own.get(), peer.get(), p), r.bytes("Output")) << group;
            ++reached;
            break;
        }
    });
    EXPECT_GT(reached, 0);
}

TEST_F(EcdhExchange, ShortBufferTruncates) {
    Pkey a = generate("EC", "P-256"), b = generate("EC", "P-256");
    ASSERT_TRUE(a && b);
    Ctx ctx = derive_ctx(a.get(), b.get());
    ASSERT_TRUE(ctx);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 32u);
    // Without a KDF a 20-byte buffer is filled with the first 20 bytes of the 32-byte secret. With
    // a KDF set a short buffer is an error instead, which KdfParameters checks.
    std::optional<bytes> full = derive(ctx.get()), cut = derive(ctx.get(), 20);
    ASSERT_TRUE(full && cut);
    EXPECT_EQ(*cut, bytes(full->begin(), full->begin() + 20));
}

// -99 lies outside the accepted modes, so it shows a failed get as well as one that succeeds
// without writing the value.
int get_mode(EVP_PKEY_CTX *ctx) {
    int mode = -99;
    VNR_PARAM p[] = {VNR_PARAM_make_int("ecdh-cofactor-mode", &mode), VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_get_params(ctx, p) == 1 ? mode : -99;
}

// Passes the raw result on, because callers test for refusal as well as for success.
int set_mode(EVP_PKEY_CTX *ctx, int mode) {
    VNR_PARAM p[] = {VNR_PARAM_make_int("ecdh-cofactor-mode", &mode), VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_set_params(ctx, p);
}

TEST_F(EcdhExchange, CofactorMode) {
    // Range: -1, 0 and 1 only, others refused with a reason.
    {
        Pkey a = generate("EC", "P-256"), b = generate("EC", "P-256");
        Ctx ctx = derive_ctx(a.get(), b.get());
        ASSERT_TRUE(ctx);
        EXPECT_EQ(get_mode(ctx.get()), 0) << "the key's flag, not -1";
        std::optional<bytes> plain = derive(ctx.get());
        for (int m : {2, -2}) {
            EXPECT_NE(set_mode(ctx.get(), m), 1) << m;
            // The oldest entry is compared, so the queue has to be empty before each attempt; the
            // clear after the check keeps the second value from being judged by the first one's
            // error.
            EXPECT_EQ(ERR_peek_oldest_code(), vnr_err_pack(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT)) << m;
            ERR_clear_queue();
        }
        for (int m : {-1, 0, 1}) {
            ASSERT_EQ(set_mode(ctx.get(), m), 1) << m;
            // -1 means "follow the own key's flag" and is read back resolved. The flag is off
            // here, so -1 comes back as 0, while 0 and 1 come back as they were set.
            EXPECT_EQ(get_mode(ctx.get()), m == -1 ? 0 : m);
            // Cofactor 1: the mode changes nothing.
            EXPECT_EQ(derive(ctx.get()), plain) << m;
        }
    }
    // sect283k1 has cofactor 4: cofactor ECDH with d is plain ECDH with 4d
    // (d small enough that 4d stays below the order), and the own key's
    // flag stays off.
    bytes d = vectors::from_hex("0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab");
    bytes d4 = d;
    unsigned carry = 0;
    // Multiplies the big-endian number by 4, starting from its last octet. 0xab gives 171 * 4 =
    // 684 = 0x2ac, so 0xac is stored and 2 is carried; the 0x89 before it gives 548 + 2 = 550 =
    // 0x226. The carry is never above 3, since 255 * 4 + 3 = 1023.
    for (size_t i = d4.size(); i-- > 0;) {
        unsigned v = d4[i] * 4u + carry;
        d4[i] = static_cast<unsigned char>(v);
        carry = v >> 8;
    }
    // Keeps what is carried out of the top octet. For this d the carry is 0, so d4 is d's length
    // plus a leading zero octet.
    d4.insert(d4.begin(), static_cast<unsigned char>(carry));
    Pkey own = ec_key("sect283k1", d), own4 = ec_key("sect283k1", d4), peer = generate("EC", "sect283k1");
    ASSERT_TRUE(own && own4 && peer);
    Ctx ctx = derive_ctx(own.get(), peer.get());
    ASSERT_TRUE(ctx);
    std::optional<bytes> plain = derive(ctx.get());
    ASSERT_EQ(set_mode(ctx.get(), 1), 1);
    std::optional<bytes> cofactor = derive(ctx.get());
    ASSERT_TRUE(plain && cofactor);
    // Shows that the mode has an effect on this curve. The comparison with 4d that follows would
    // mean little if both modes gave the same secret.
    EXPECT_NE(*plain, *cofactor);
    EXPECT_EQ(cofactor, derive(own4.get(), peer.get()));
    // Starts at -1 so that a get which leaves it untouched cannot pass for the expected 0.
    int flag = -1;
    EXPECT_EQ(EVP_PKEY_get_int_param(own.get(), "use-cofactor-flag", &flag), 1);
    EXPECT_EQ(flag, 0);
    // Going back to mode 0 on the same context has to bring the first secret back, so the mode may
    // not leave a lasting change in the key or the context.
    ASSERT_EQ(set_mode(ctx.get(), 0), 1);
    EXPECT_EQ(derive(ctx.get()), plain);
}

TEST_F(EcdhExchange, KdfParameters) {
    Pkey a = generate("EC", "P-256"), b = generate("EC", "P-256");
    Ctx ctx = derive_ctx(a.get(), b.get());
    ASSERT_TRUE(ctx);
    auto set_str = [&](const char *key, const char *v) {
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string(key, const_cast<char *>(v), 0), VNR_PARAM_make_end()};
        return EVP_PKEY_CTX_set_params(ctx.get(), p);
    };
    // The KDF's name is matched with its case: the lower-case spelling is refused, while "X963KDF"
    // is accepted below.
    EXPECT_NE(set_str("kdf-type", "x963kdf"), 1);
    EXPECT_EQ(ERR_peek_oldest_code(), vnr_err_pack(ERR_LIB_PROV, PROV_R_INVALID_KDF));
    ERR_clear_queue();
    size_t outlen = 48;
    unsigned char ukm[] = {1, 2, 3};
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("kdf-type", const_cast<char *>("X963KDF"), 0),
                     VNR_PARAM_make_utf8_string("kdf-digest", const_cast<char *>("SHA256"), 0),
                     VNR_PARAM_make_size_t("kdf-outlen", &outlen),
                     VNR_PARAM_make_octet_string("kdf-ukm", ukm, sizeof ukm), VNR_PARAM_make_end()};
    ASSERT_EQ(EVP_PKEY_CTX_set_params(ctx.get(), p), 1);

    char type[16] = "", md[16] = "";
    size_t got_outlen = 0;
    VNR_PARAM g[] = {VNR_PARAM_make_utf8_string("kdf-type", type, sizeof type),
                     VNR_PARAM_make_utf8_string("kdf-digest", md, sizeof md),
                     VNR_PARAM_make_size_t("kdf-outlen", &got_outlen), VNR_PARAM_make_end()};
    ASSERT_EQ(EVP_PKEY_CTX_get_params(ctx.get(), g), 1);
    EXPECT_STREQ(type, "X963KDF");
    // The digest reads back under the provider's own name for it, not under the alias "SHA256"
    // that was set.
    EXPECT_STREQ(md, "SHA2-256");
    EXPECT_EQ(got_outlen, 48u);

    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    // With the KDF on, the size query answers kdf-outlen and no longer the 32 bytes of the curve's
    // field.
    EXPECT_EQ(len, 48u);
    unsigned char out[48];
    // One byte less than kdf-outlen has to be refused, where the plain secret would have been cut
    // to fit.
    len = 47;
    EXPECT_NE(EVP_PKEY_derive(ctx.get(), out, &len), 1);
    EXPECT_EQ(newest_reason(), PROV_R_OUTPUT_BUFFER_TOO_SMALL);

    // The derivation is X9.63 over the plain secret with the UKM.
    std::optional<bytes> derived = derive(ctx.get());
    ASSERT_TRUE(derived);
    ASSERT_EQ(set_str("kdf-type", ""), 1);
    std::optional<bytes> z = derive(ctx.get());
    ASSERT_TRUE(z);
    unsigned char expect[48];
    // Recomputes the output outside the exchange from z, which the same context has just derived,
    // with the same UKM and digest. The two agree only if the context passed all of these on
    // unchanged.
    ASSERT_EQ(ECDH_KDF_X9_63(expect, sizeof expect, z->data(), z->size(), ukm, sizeof ukm, EVP_sha256()), 1);
    EXPECT_EQ(*derived, bytes(expect, expect + 48));

    // A duplicate owns its UKM: it derives the same after the source is gone.
    ASSERT_EQ(set_str("kdf-type", "X963KDF"), 1);
    Ctx dup(EVP_PKEY_CTX_dup(ctx.get()));
    ASSERT_TRUE(dup);
    ctx.reset();
    EXPECT_EQ(derive(dup.get()), derived);

    // An extendable-output digest is refused.
    EXPECT_NE(EVP_PKEY_CTX_set_params(dup.get(), std::vector<VNR_PARAM>{VNR_PARAM_make_utf8_string("kdf-digest", const_cast<char *>("SHAKE256"), 0), VNR_PARAM_make_end()}.data()), 1);
    EXPECT_EQ(newest_reason(), PROV_R_XOF_DIGESTS_NOT_ALLOWED);
}

// A context made from the algorithm's name holds a key without a group:
// the exchange's init refuses it with "missing key" (it gave 0 alone).
TEST_F(EcdhExchange, InitWithoutKey) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    ASSERT_TRUE(ctx);
    ERR_clear_queue();
    EXPECT_NE(1, EVP_PKEY_derive_init(ctx.get()));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_PROV, PROV_R_MISSING_KEY), ERR_peek_newest_code());
    ERR_clear_queue();
}

TEST_F(EcdhExchange, PeerChecks) {
    Pkey a = generate("EC", "P-256"), b = generate("EC", "P-384");
    ASSERT_TRUE(a && b);
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, a.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_init(ctx.get()), 1);
    // The last argument is 0, so the peer is not validated as a key. The refusal has to come from
    // comparing the two domains.
    EXPECT_NE(EVP_PKEY_derive_set_peer_ex(ctx.get(), b.get(), 0), 1);
    bool mismatch = false;
    // Empties the whole queue, because the mismatch may be reported by the provider or by the EVP
    // layer above it; either reason is enough.
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        mismatch |= vnr_err_code_reason(c) == PROV_R_MISMATCHING_DOMAIN_PARAMETERS ||
                    vnr_err_code_reason(c) == 108 /* EVP "different parameters" */;
    EXPECT_TRUE(mismatch);

    // Straight to the table: no own key yet, then a peer on another curve.
    EC_KEY *k256 = EC_KEY_new_by_curve_name(OBJ_sn2nid("prime256v1")),
           *k384 = EC_KEY_new_by_curve_name(OBJ_sn2nid("secp384r1"));
    ASSERT_TRUE(k256 && k384 && EC_KEY_generate_key(k256) && EC_KEY_generate_key(k384));
    expect_peer_rules(vnr_ecdh_keyexch_functions, k256, k384, PROV_R_MISMATCHING_DOMAIN_PARAMETERS);
    // Both keys still belong to this test after expect_peer_rules, so that helper must not free
    // them or keep them without a reference of its own.
    EC_KEY_free(k256);
    EC_KEY_free(k384);
}

}  // namespace
