// Groups and keys as typed parameters: a group from a curve name or from
// explicit parameters and back for every built-in curve, the refusals of
// the explicit import, the group settings, the name tables, the key's
// parts and options from parameters, and duplication by selection.

#include "ec_test_util.h"

#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/x509_algor.h"
#include "internal/bn.h"
#include "internal/ec.h"
#include "internal/mem.h"

#include <deque>
#include <string>

using namespace ectest;

namespace {

// Releases a whole parameter array through the pointer to its first element, so a Params must own
// the head of an array from EC_GROUP_to_params and not a pointer into its middle.
struct ParamsFree {
    void operator()(VNR_PARAM *p) const { VNR_PARAM_release(p); }
};
using Params = std::unique_ptr<VNR_PARAM, ParamsFree>;
using Bytes = std::vector<unsigned char>;

// A parameter array built from (key, value) pairs, with its own storage.
class ParamList {
public:
    // The key is kept as a bare pointer and must outlive the list, which string literals do. The
    // value is copied. Adding a key twice leaves two records in the array, so a value is replaced
    // by without() followed by a new add.
    ParamList &text(const char *key, const std::string &v) {
        strings_.push_back(v);
        pending_.push_back({key, 's', strings_.size() - 1});
        return *this;
    }
    ParamList &bn(const char *key, const BIGNUM *v) {
        // One byte more than the number needs, so that zero, whose BN_num_bytes is 0, still gets a
        // one-byte buffer. The pad call fills the rest with zeros: a 256-bit p takes 33 bytes.
        Bytes b(static_cast<size_t>(BN_num_bytes(v)) + 1);
        BN_bn2nativepad(v, b.data(), static_cast<int>(b.size()));
        bytes_.push_back(b);
        pending_.push_back({key, 'n', bytes_.size() - 1});
        return *this;
    }
    ParamList &octets(const char *key, const Bytes &v) {
        bytes_.push_back(v);
        pending_.push_back({key, 'o', bytes_.size() - 1});
        return *this;
    }
    ParamList &integer(const char *key, int v) {
        ints_.push_back(v);
        pending_.push_back({key, 'i', ints_.size() - 1});
        return *this;
    }
    // Builds the array afresh from the pending records at each call, so a list can be read,
    // extended and read again. The result points into this object and holds until the next get()
    // or the end of the list.
    const VNR_PARAM *get() {
        params_.clear();
        for (const auto &p : pending_) {
            switch (p.kind) {
            case 's':
                params_.push_back(VNR_PARAM_make_utf8_string(p.key, strings_[p.index].data(), 0));
                break;
            case 'n':
                params_.push_back(VNR_PARAM_make_BN(p.key, bytes_[p.index].data(), bytes_[p.index].size()));
                break;
            case 'o':
                params_.push_back(VNR_PARAM_make_octet_string(p.key, bytes_[p.index].data(), bytes_[p.index].size()));
                break;
            // Kind 'i', the integers, lands here.
            default:
                params_.push_back(VNR_PARAM_make_int(p.key, &ints_[p.index]));
            }
        }
        // Readers walk the array until they meet this terminator, whose key is null.
        params_.push_back(VNR_PARAM_make_end());
        return params_.data();
    }
    // Drops every record of key.
    ParamList &without(const char *key) {
        // Compares the text of the keys, not their addresses. The value stays behind in its deque,
        // because removing it would shift the indices that the other records hold.
        std::erase_if(pending_, [&](const auto &p) { return std::string(p.key) == key; });
        return *this;
    }

private:
    struct entry {
        const char *key;
        char kind;
        // A position in the deque that belongs to the kind, with 'n' and 'o' sharing bytes_. An
        // index survives copying the list, where a pointer would still lead into the source: the
        // tables of cases below store copies of temporary lists.
        size_t index;
    };
    std::vector<entry> pending_;
    // Deques keep their elements in place when one is added at the end, so pointers already handed
    // out by get() still reach their values.
    std::deque<std::string> strings_;
    std::deque<Bytes> bytes_;
    std::deque<int> ints_;
    std::vector<VNR_PARAM> params_;
};

// The explicit parameters of a built-in curve.
ParamList explicit_params(int nid, bool with_seed = true) {
    Group g(EC_GROUP_new_by_curve_name(nid));
    Bn p(BN_new()), a(BN_new()), b(BN_new());
    EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), nullptr);
    ParamList l;
    // The numbers and the encoded generator are copied into the list here, so it does not depend
    // on g, p, a or b, which are freed on return.
    l.text("field-type", EC_GROUP_get_field_type(g.get()) == 406 ? "prime-field" : "characteristic-two-field")
        .bn("p", p.get())
        .bn("a", a.get())
        .bn("b", b.get())
        .octets("generator", encode(g.get(), EC_GROUP_get0_generator(g.get()), POINT_CONVERSION_UNCOMPRESSED))
        .bn("order", EC_GROUP_get0_order(g.get()))
        .bn("cofactor", EC_GROUP_get0_cofactor(g.get()));
    // A curve without a seed gets no "seed" record at all, even when the caller asks for one.
    if (with_seed && EC_GROUP_get0_seed(g.get()))
        l.octets("seed", Bytes(EC_GROUP_get0_seed(g.get()), EC_GROUP_get0_seed(g.get()) + EC_GROUP_get_seed_len(g.get())));
    return l;
}

// A reason from another library comes back negated, so it cannot pass for an EC_R_ constant with
// the same number.
int newest_reason() {
    const ErrorSeen e = take_errors();
    return e.lib == ERR_LIB_EC ? e.reason : -e.reason;
}

class EcParamsTest : public vnrtest::UnitTest {};

TEST_F(EcParamsTest, NamedGroup) {
    ParamList l;
    l.text("group", "P-256");
    Group g(EC_GROUP_new_from_params(l.get(), nullptr, nullptr));
    ASSERT_TRUE(g);
    EXPECT_EQ(415, EC_GROUP_get_curve_name(g.get()));
    EXPECT_EQ(1, EC_GROUP_get_asn1_flag(g.get()));
    EXPECT_EQ(0, g->decoded_from_explicit);
    // The list still holds "group", so the second import names the same curve and lays three
    // settings over it. Asking for the explicit encoding changes only the ASN.1 flag, and the
    // capitals show that the format name ignores case.
    l.integer("decoded-from-explicit", 1).text("point-format", "COMPRESSED").text("encoding", "explicit");
    g.reset(EC_GROUP_new_from_params(l.get(), nullptr, nullptr));
    ASSERT_TRUE(g);
    EXPECT_EQ(1, g->decoded_from_explicit);
    EXPECT_EQ(POINT_CONVERSION_COMPRESSED, EC_GROUP_get_point_conversion_form(g.get()));
    EXPECT_EQ(0, EC_GROUP_get_asn1_flag(g.get()));

    ParamList bad;
    bad.text("group", "no-such-curve");
    // Empties the queue so that the reason read below comes from this import and not from an
    // earlier call.
    ERR_clear_queue();
    EXPECT_EQ(nullptr, EC_GROUP_new_from_params(bad.get(), nullptr, nullptr));
    EXPECT_EQ(EC_R_INVALID_CURVE, newest_reason());
}

// Explicit parameters that match a built-in curve get its name back, while the ASN.1 flag 0 and
// decoded_from_explicit 1 still record how they arrived.
TEST_F(EcParamsTest, ExplicitPrime256v1IsNamed) {
    for (bool seeded : {true, false}) {
        SCOPED_TRACE(seeded);
        ParamList l = explicit_params(415, seeded);
        Group g(EC_GROUP_new_from_params(l.get(), nullptr, nullptr));
        ASSERT_TRUE(g);
        EXPECT_EQ(415, EC_GROUP_get_curve_name(g.get()));
        EXPECT_EQ(0, EC_GROUP_get_asn1_flag(g.get()));
        EXPECT_EQ(1, g->decoded_from_explicit);
        // The seed comes from the parameters alone: the match with the built-in curve does not
        // supply one when it was left out.
        EXPECT_EQ(seeded ? 20u : 0u, EC_GROUP_get_seed_len(g.get()));
    }
    // "field-type" compares without regard to case.
    ParamList l = explicit_params(415);
    l.without("field-type").text("field-type", "PRIME-FIELD");
    Group g(EC_GROUP_new_from_params(l.get(), nullptr, nullptr));
    EXPECT_TRUE(g);
}

// Every built-in curve written as parameters reads back equal, whether it
// was named or explicit.
TEST_F(EcParamsTest, EveryCurveToParamsAndBack) {
    const std::vector<Curve> curves = builtin_curves();
    // Pins the size of the built-in table, so adding or removing a curve means changing this
    // number.
    EXPECT_EQ(82u, curves.size());
    for (const Curve &c : curves) {
        SCOPED_TRACE(c.name);
        Group g(EC_GROUP_new_by_curve_name(c.nid));
        ASSERT_TRUE(g);
        // The order matters for what follows: the loop ends on flag 0, so the group is already
        // marked explicit when its name is dropped below.
        for (int flag : {1, 0}) {
            EC_GROUP_set_asn1_flag(g.get(), flag);
            Params p(EC_GROUP_to_params(g.get(), nullptr, nullptr, nullptr));
            ASSERT_TRUE(p);
            // A named group goes by its name, whatever its encoding.
            EXPECT_EQ(nullptr, VNR_PARAM_find_const(p.get(), "p"));
            Group back(EC_GROUP_new_from_params(p.get(), nullptr, nullptr));
            ASSERT_TRUE(back);
            EXPECT_EQ(0, EC_GROUP_cmp(g.get(), back.get(), nullptr));
            EXPECT_EQ(flag, EC_GROUP_get_asn1_flag(back.get()));
        }
        // Without a name, the explicit parameters of the curve.
        EC_GROUP_set_curve_name(g.get(), 0);
        Params p(EC_GROUP_to_params(g.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(p);
        EXPECT_EQ(nullptr, VNR_PARAM_find_const(p.get(), "group"));
        Group back(EC_GROUP_new_from_params(p.get(), nullptr, nullptr));
        ASSERT_TRUE(back);
        EXPECT_EQ(0, EC_GROUP_cmp(g.get(), back.get(), nullptr));
        // The import found a name by comparing parameters. Any nonzero name passes, not just
        // c.nid, so a match with another entry of equal parameters is accepted too.
        EXPECT_NE(0, EC_GROUP_get_curve_name(back.get()));
    }
}

TEST_F(EcParamsTest, NamedExportHasFourKeys) {
    Group g(EC_GROUP_new_by_curve_name(415));
    Params p(EC_GROUP_to_params(g.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(p);
    std::vector<std::string> keys;
    // The keys are collected in array order and compared as a sequence, so the test fixes their
    // order as well as their presence.
    for (const VNR_PARAM *q = p.get(); q->key; ++q) keys.push_back(q->key);
    EXPECT_EQ((std::vector<std::string>{"point-format", "encoding", "decoded-from-explicit", "group"}), keys);
    // An array that asks for the order of a named group gets it.
    unsigned char order[64];
    // Here the caller supplies the array and the export writes into its buffer in place. The
    // 32-byte order of P-256 fits well within 64 bytes.
    VNR_PARAM ask[] = {VNR_PARAM_make_BN("order", order, sizeof(order)), VNR_PARAM_make_end()};
    Ctx ctx(BN_CTX_new());
    unsigned char *genbuf = nullptr;
    ASSERT_EQ(1, vnr_ec_group_todata(g.get(), nullptr, ask, nullptr, nullptr, ctx.get(), &genbuf));
    // Whatever the export leaves in genbuf belongs to the caller.
    VNR_free(genbuf);
    // Starts null, so VNR_PARAM_get_BN makes the number and the test has to free it.
    BIGNUM *got = nullptr;
    ASSERT_EQ(1, VNR_PARAM_get_BN(ask, &got));
    EXPECT_EQ(0, BN_cmp(got, EC_GROUP_get0_order(g.get())));
    BN_free(got);
}

// Each case starts from the valid explicit parameters of P-256 and spoils one thing, so the
// expected reason can be traced to that change alone.
TEST_F(EcParamsTest, ExplicitRefusals) {
    Group p256(EC_GROUP_new_by_curve_name(415));
    // 662 bits: too large; 661 bits passes the size check.
    Bn big(BN_new());
    // Bits count from 0, so setting bit 661 gives a number of 662 bits, and bit 0 makes it odd.
    // The one below it, with bits 660 and 0, has 661 bits.
    BN_set_bit(big.get(), 661);
    BN_set_bit(big.get(), 0);
    Bn just(BN_new());
    BN_set_bit(just.get(), 660);
    BN_set_bit(just.get(), 0);
    Bn order2(BN_new());
    // By Hasse's bound a curve over a 256-bit field has fewer than 2^257 points, so its order
    // needs at most 257 bits, one fewer than this.
    BN_set_bit(order2.get(), 257);  // 258 bits over a 256-bit field
    Point g2(EC_POINT_new(p256.get()));
    // Twice the generator is still on the curve and, the order being an odd prime, generates the
    // same group. The parameters stay valid but no longer match the built-in curve, which gives an
    // unnamed group.
    EC_POINT_dbl(p256.get(), g2.get(), EC_GROUP_get0_generator(p256.get()), nullptr);
    const Bytes other_gen = encode(p256.get(), g2.get(), POINT_CONVERSION_UNCOMPRESSED);

    struct Case {
        const char *what;
        ParamList params;
        int reason;
    };
    std::vector<Case> cases;
    auto base = [] { return explicit_params(415); };
    cases.push_back({"no field type", base().without("field-type"), EC_R_INVALID_FIELD});
    cases.push_back({"unknown field type", base().without("field-type").text("field-type", "odd-field"),
                     EC_R_UNSUPPORTED_FIELD});
    cases.push_back({"no a", base().without("a"), EC_R_INVALID_A});
    cases.push_back({"no b", base().without("b"), EC_R_INVALID_B});
    cases.push_back({"no p", base().without("p"), EC_R_INVALID_P});
    cases.push_back({"p of 662 bits", base().without("p").bn("p", big.get()), EC_R_FIELD_TOO_LARGE});
    cases.push_back({"no generator", base().without("generator"), EC_R_INVALID_GENERATOR});
    cases.push_back({"empty generator", base().without("generator").octets("generator", {}), EC_R_INVALID_GENERATOR});
    // The length (1 + 32 + 32) and the leading octet 04 fit an uncompressed point, so the refusal
    // has to come from the curve equation and not from the format.
    cases.push_back({"generator off the curve",
                     base().without("generator").octets("generator", Bytes(65, 0x04)), EC_R_INVALID_GENERATOR});
    cases.push_back({"no order", base().without("order"), EC_R_INVALID_GROUP_ORDER});
    cases.push_back({"order two bits long", base().without("order").bn("order", order2.get()),
                     EC_R_INVALID_GROUP_ORDER});
    // The value is stored as a text string, so the type of the parameter is at fault, whatever its
    // contents.
    cases.push_back({"seed of the wrong type", base().without("seed").text("seed", "abc"), EC_R_INVALID_SEED});
    // An encoding by name needs a name to write, and these parameters match no built-in curve. The
    // same list without "encoding" is accepted at the end of this test.
    cases.push_back({"unnamed curve as named_curve",
                     base().without("generator").octets("generator", other_gen).text("encoding", "named_curve"),
                     EC_R_INVALID_ENCODING});
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_queue();
        Group g(EC_GROUP_new_from_params(c.params.get(), nullptr, nullptr));
        EXPECT_FALSE(g);
        EXPECT_EQ(c.reason, newest_reason());
    }
    // 661 bits is no longer refused for its size (the curve itself is not
    // one, so another reason may follow).
    ParamList l = base().without("p").bn("p", just.get());
    ERR_clear_queue();
    Group g(EC_GROUP_new_from_params(l.get(), nullptr, nullptr));
    EXPECT_NE(EC_R_FIELD_TOO_LARGE, newest_reason());
    // An unnamed curve stays explicit.
    ParamList unnamed = base().without("generator").octets("generator", other_gen);
    g.reset(EC_GROUP_new_from_params(unnamed.get(), nullptr, nullptr));
    ASSERT_TRUE(g);
    EXPECT_EQ(0, EC_GROUP_get_curve_name(g.get()));
    EXPECT_EQ(0, EC_GROUP_get_asn1_flag(g.get()));
    EXPECT_EQ(1, g->decoded_from_explicit);
}

TEST_F(EcParamsTest, GroupSetParams) {
    Group g(EC_GROUP_new_by_curve_name(415));
    // Without a seed to begin with, the removal checked below would prove nothing.
    ASSERT_GT(EC_GROUP_get_seed_len(g.get()), 0u);
    ParamList l;
    // An empty octet string takes the seed away, whereas leaving "seed" out of the list does not
    // ask for any change.
    l.text("point-format", "compressed").octets("seed", {});
    ASSERT_EQ(1, vnr_ec_group_set_params(g.get(), l.get()));
    EXPECT_EQ(POINT_CONVERSION_COMPRESSED, EC_GROUP_get_point_conversion_form(g.get()));
    EXPECT_EQ(0u, EC_GROUP_get_seed_len(g.get()));
    EXPECT_EQ(nullptr, EC_GROUP_get0_seed(g.get()));

    const unsigned char seed[20] = {1, 2, 3};
    EXPECT_EQ(20u, EC_GROUP_set_seed(g.get(), seed, sizeof(seed)));
    // Clearing the seed returns 1 for success, not the new length 0, so the result is a length
    // only when a seed is given.
    EXPECT_EQ(1u, EC_GROUP_set_seed(g.get(), nullptr, 0));

    struct Bad {
        const char *key, *value;
        int reason;
    };
    // A bad "encoding" reports the same reason as a bad point format, and "seed" fails for being
    // text where octets are expected.
    for (const Bad &b : {Bad{"point-format", "", EC_R_INVALID_FORM}, Bad{"point-format", "squashed", EC_R_INVALID_FORM},
                         Bad{"encoding", "implicit", EC_R_INVALID_FORM}, Bad{"seed", "text", EC_R_INVALID_SEED}}) {
        SCOPED_TRACE(b.key);
        ParamList bad;
        bad.text(b.key, b.value);
        ERR_clear_queue();
        EXPECT_EQ(0, vnr_ec_group_set_params(g.get(), bad.get()));
        EXPECT_EQ(b.reason, newest_reason());
    }
}

TEST_F(EcParamsTest, NameTables) {
    // A null name stands for the default, here 1 for named_curve and below 4 for uncompressed. An
    // unknown name gives -1, since 0 is already the id of the explicit encoding.
    EXPECT_EQ(1, vnr_ec_encoding_name2id(nullptr));
    EXPECT_EQ(0, vnr_ec_encoding_name2id("Explicit"));
    EXPECT_EQ(1, vnr_ec_encoding_name2id("named_curve"));
    EXPECT_EQ(-1, vnr_ec_encoding_name2id("named-curve"));
    EXPECT_EQ(4, vnr_ec_pt_format_name2id(nullptr));
    EXPECT_EQ(2, vnr_ec_pt_format_name2id("COMPRESSED"));
    EXPECT_EQ(6, vnr_ec_pt_format_name2id("hybrid"));
    // Empty is not the same as null: it is looked up like any other name and not found.
    EXPECT_EQ(-1, vnr_ec_pt_format_name2id(""));
    EXPECT_STREQ("uncompressed", vnr_ec_pt_format_id2name(4));
    EXPECT_EQ(nullptr, vnr_ec_pt_format_id2name(3));
    EXPECT_STREQ("named-nist", vnr_ec_check_group_type_id2name(0x4000));
    EXPECT_STREQ("default", vnr_ec_check_group_type_id2name(0));
    // 0x6000 covers both bits of the group check field, and no check type has both set, so there
    // is no name for it.
    EXPECT_EQ(nullptr, vnr_ec_check_group_type_id2name(0x6000));

    // The parameter forms take a UTF-8 string or pointer, nothing else.
    char name[] = "hybrid";
    char *ptr = name;
    int id = 0;
    VNR_PARAM s = VNR_PARAM_make_utf8_string("point-format", name, 0);
    VNR_PARAM p = VNR_PARAM_make_utf8_ptr("point-format", &ptr, 0);
    // The value equals the id of "hybrid", so the refusal below shows that an id is not accepted
    // in place of its name.
    int n = 6;
    VNR_PARAM i = VNR_PARAM_make_int("point-format", &n);
    EXPECT_EQ(1, vnr_ec_pt_format_param2id(&s, &id));
    EXPECT_EQ(6, id);
    // Reset so that the 6 from the string form cannot satisfy the check of the pointer form.
    id = 0;
    EXPECT_EQ(1, vnr_ec_pt_format_param2id(&p, &id));
    EXPECT_EQ(6, id);
    EXPECT_EQ(0, vnr_ec_pt_format_param2id(&i, &id));
    // The parameter forms return 1 or 0 and put the id in the second argument, so this 0 is a
    // failure and not the explicit encoding. "hybrid" is a point format, not an encoding.
    EXPECT_EQ(0, vnr_ec_encoding_param2id(&s, &id));
}

// ---- keys ---------------------------------------------------------------------

Key p256_key() {
    Key k(EC_KEY_new_by_curve_name(415));
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // cannot be used in a function that returns a Key.
    EXPECT_EQ(1, EC_KEY_generate_key(k.get()));
    return k;
}

TEST_F(EcParamsTest, KeyFromData) {
    Key src = p256_key();
    const Bytes pub = encode(EC_KEY_get0_group(src.get()), EC_KEY_get0_public_key(src.get()),
                             POINT_CONVERSION_COMPRESSED);
    struct Case {
        bool with_pub, with_priv, include_private;
    };
    for (const Case &c : {Case{true, true, true}, Case{true, true, false}, Case{true, false, true},
                          Case{false, true, true}}) {
        // Packs the three flags into one number for the failure message: public key only, with
        // include_private set, shows as 5.
        SCOPED_TRACE(c.with_pub * 4 + c.with_priv * 2 + c.include_private);
        ParamList l;
        if (c.with_pub) l.octets("pub", pub);
        if (c.with_priv) l.bn("priv", EC_KEY_get0_private_key(src.get()));
        Key k(EC_KEY_new_by_curve_name(415));
        ASSERT_EQ(1, vnr_ec_key_fromdata(k.get(), l.get(), c.include_private));
        // A private key that is present but not asked for is skipped without an error: the import
        // still returns 1.
        const bool want_priv = c.with_priv && c.include_private;
        ASSERT_EQ(want_priv, EC_KEY_get0_private_key(k.get()) != nullptr);
        if (want_priv) {
            const BIGNUM *priv = EC_KEY_get0_private_key(k.get());
            EXPECT_EQ(0, BN_cmp(priv, EC_KEY_get0_private_key(src.get())));
            EXPECT_TRUE(BN_get_flags(priv, BN_FLG_CONSTTIME));
            // The room is measured by the group order, not by the value, so a short private key
            // does not show in its storage. With 64-bit words the order of P-256 takes 4, so at
            // least 6 are expected.
            EXPECT_GE(bn_get_dmax(priv), bn_get_top(EC_GROUP_get0_order(EC_KEY_get0_group(k.get()))) + 2);
        }
        EXPECT_EQ(c.with_pub, EC_KEY_get0_public_key(k.get()) != nullptr);
        if (c.with_pub) {
            EXPECT_EQ(0, EC_POINT_cmp(EC_KEY_get0_group(k.get()), EC_KEY_get0_public_key(k.get()),
                                      EC_KEY_get0_public_key(src.get()), nullptr));
        }
    }
    // Without a group nothing is read; a point that is not one fails.
    ParamList l;
    l.octets("pub", pub);
    Key nogroup(EC_KEY_new());
    EXPECT_EQ(0, vnr_ec_key_fromdata(nogroup.get(), l.get(), 1));
    ParamList bad;
    // The octet 02 announces a compressed point, but one byte follows where P-256 needs 32.
    bad.octets("pub", Bytes{0x02, 0x01});
    Key k(EC_KEY_new_by_curve_name(415));
    EXPECT_EQ(0, vnr_ec_key_fromdata(k.get(), bad.get(), 1));
    ERR_clear_queue();
}

TEST_F(EcParamsTest, GroupFromDataIntoKey) {
    Key k(EC_KEY_new());
    ParamList l;
    l.text("group", "secp384r1");
    ASSERT_EQ(1, vnr_ec_group_fromdata(k.get(), l.get()));
    EXPECT_EQ(715, EC_GROUP_get_curve_name(EC_KEY_get0_group(k.get())));
    EXPECT_EQ(0, vnr_ec_group_fromdata(nullptr, l.get()));
}

TEST_F(EcParamsTest, KeyOptions) {
    Key k = p256_key();
    ParamList l;
    l.integer("use-cofactor-flag", 1).integer("include-public", 0).text("point-format", "Compressed")
        .text("group-check", "named-nist");
    // Set beforehand to show that "group-check" replaces the earlier choice: if the new bit were
    // merely added, the mask 0x6000 below would return both.
    EC_KEY_set_flags(k.get(), EC_KEY_FLAG_CHECK_NAMED_GROUP);
    ASSERT_EQ(1, vnr_ec_key_options_fromdata(k.get(), l.get()));
    // The request succeeds without setting the flag, because multiplying by a cofactor of 1
    // changes nothing.
    EXPECT_EQ(0, EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_COFACTOR_ECDH);  // cofactor 1
    EXPECT_EQ(EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST, EC_KEY_get_flags(k.get()) & 0x6000);
    EXPECT_EQ(POINT_CONVERSION_COMPRESSED, EC_KEY_get_conv_form(k.get()));
    // "include-public" 0: the private key is written without it.
    EC_KEY_set_enc_flags(k.get(), EC_KEY_get_enc_flags(k.get()) | EC_PKEY_NO_PARAMETERS);
    // A null pointer makes the encoder allocate the buffer, which is freed below.
    unsigned char *der = nullptr;
    const int n = i2d_ECPrivateKey(k.get(), &der);
    ASSERT_GT(n, 0);
    // Header 2, version 3, octet string header 2 and the 32 key bytes come to 39. The private key
    // keeps its full width even with leading zeros, and a public key or curve left in would
    // lengthen the result.
    EXPECT_EQ(2 + 3 + 2 + 32, n);  // SEQUENCE { version, privateKey } only
    VNR_free(der);

    ParamList dflt;
    dflt.text("group-check", "DEFAULT");
    ASSERT_EQ(1, vnr_ec_key_options_fromdata(k.get(), dflt.get()));
    EXPECT_EQ(0, EC_KEY_get_flags(k.get()) & 0x6000);
    EXPECT_EQ(0, vnr_ec_set_check_group_type_from_name(k.get(), "strict"));
    // A null name is accepted, unlike the unknown one above.
    EXPECT_EQ(1, vnr_ec_set_check_group_type_from_name(k.get(), nullptr));

    // Cofactor 2 (B-163): the flag is set and cleared.
    Key b163(EC_KEY_new_by_curve_name(723));
    EXPECT_EQ(1, vnr_ec_set_ecdh_cofactor_mode(b163.get(), 1));
    EXPECT_NE(0, EC_KEY_get_flags(b163.get()) & EC_KEY_FLAG_COFACTOR_ECDH);
    EXPECT_EQ(1, vnr_ec_set_ecdh_cofactor_mode(b163.get(), 0));
    EXPECT_EQ(0, EC_KEY_get_flags(b163.get()) & EC_KEY_FLAG_COFACTOR_ECDH);
    EXPECT_EQ(0, vnr_ec_set_ecdh_cofactor_mode(b163.get(), -1));

    struct Bad {
        ParamList params;
        int reason;  // 0: no reason of its own
    };
    std::vector<Bad> bad;
    bad.push_back({ParamList().integer("use-cofactor-flag", -1), 0});
    bad.push_back({ParamList().text("point-format", ""), EC_R_INVALID_FORM});
    bad.push_back({ParamList().text("group-check", "strict"), 0});
    bad.push_back({ParamList().integer("group-check", 1), 0});
    for (Bad &b : bad) {
        ERR_clear_queue();
        EXPECT_EQ(0, vnr_ec_key_options_fromdata(k.get(), b.params.get()));
        // Where no reason is listed, only the return value is checked.
        if (b.reason) {
            EXPECT_EQ(b.reason, newest_reason());
        }
        ERR_clear_queue();
    }
}

// A group whose cofactor is missing (the GF(23) curve, its cofactor given as
// none or as 0) exports no "cofactor", and a key on it refuses the cofactor
// ECDH mode, directly and through "use-cofactor-flag".
TEST_F(EcParamsTest, MissingCofactorIsAbsent) {
    Bn zero(BN_new());
    BN_zero(zero.get());
    // The casts give both entries one type, without which the list's element type could not be
    // deduced.
    for (const BIGNUM *given : {static_cast<const BIGNUM *>(nullptr), static_cast<const BIGNUM *>(zero.get())}) {
        SCOPED_TRACE(given ? "cofactor 0" : "no cofactor");
        Group g = gf23_curve(given);
        ASSERT_TRUE(g);
        // Both ways of leaving the cofactor out end in the same state, a stored zero, which the
        // export and the cofactor mode then treat as missing.
        ASSERT_TRUE(BN_is_zero(EC_GROUP_get0_cofactor(g.get())));
        Params p(EC_GROUP_to_params(g.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(p);
        std::vector<std::string> keys;
        for (const VNR_PARAM *q = p.get(); q->key; ++q) keys.push_back(q->key);
        EXPECT_EQ((std::vector<std::string>{"point-format", "encoding", "decoded-from-explicit", "p", "a", "b",
                                            "order", "field-type", "generator"}),
                  keys);
        // An array that asks for the cofactor is left unwritten.
        unsigned char buf[8];
        VNR_PARAM ask[] = {VNR_PARAM_make_BN("cofactor", buf, sizeof(buf)), VNR_PARAM_make_end()};
        unsigned char *genbuf = nullptr;
        ASSERT_EQ(1, vnr_ec_group_todata(g.get(), nullptr, ask, nullptr, nullptr, nullptr, &genbuf));
        VNR_free(genbuf);
        // The call succeeds although it had nothing to write. The caller learns of the missing
        // value only from return_size.
        EXPECT_EQ(VNR_PARAM_UNSET, ask[0].return_size);

        Key k(EC_KEY_new());
        ASSERT_EQ(1, EC_KEY_set_group(k.get(), g.get()));
        EXPECT_EQ(0, vnr_ec_set_ecdh_cofactor_mode(k.get(), 1));
        // Even switching the mode off is refused, so the check for a cofactor applies to both
        // modes.
        EXPECT_EQ(0, vnr_ec_set_ecdh_cofactor_mode(k.get(), 0));
        // The temporary list lives until the end of this full expression, so the array from get()
        // is valid throughout the call.
        EXPECT_EQ(0, vnr_ec_key_options_fromdata(k.get(), ParamList().integer("use-cofactor-flag", 1).get()));
        EXPECT_EQ(0, EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_COFACTOR_ECDH);
    }
    // Given as 1, the same curve exports it and takes either mode.
    Group one = gf23_curve(BN_value_one());
    Params p(EC_GROUP_to_params(one.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(p);
    EXPECT_TRUE(VNR_PARAM_find_const(p.get(), "cofactor"));
    Key k(EC_KEY_new());
    ASSERT_EQ(1, EC_KEY_set_group(k.get(), one.get()));
    EXPECT_EQ(1, vnr_ec_set_ecdh_cofactor_mode(k.get(), 1));
}

TEST_F(EcParamsTest, DuplicateBySelection) {
    Key src = p256_key();
    // Gives the source settings that differ from those of a new key, so that a copied setting can
    // be told from a default one.
    EC_KEY_set_conv_form(src.get(), POINT_CONVERSION_COMPRESSED);
    EC_KEY_set_enc_flags(src.get(), EC_PKEY_NO_PUBKEY);
    struct Case {
        // A set of bits, as the table shows: 0x04 the group, 0x02 the public key, 0x01 the private
        // key and 0x80 the other settings, with 0x87 for all of them. Either key part without the
        // group is refused, while 0x80 works alone.
        int selection;
        bool ok, group, pub, priv, other;
    };
    const Case cases[] = {
        {0x87, true, true, true, true, true},    {0x04, true, true, false, false, false},
        {0x06, true, true, true, false, false},  {0x05, true, true, false, true, false},
        {0x02, false, false, false, false, false}, {0x01, false, false, false, false, false},
        {0x80, true, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selection);
        Key d(vnr_ec_key_dup(src.get(), c.selection));
        ASSERT_EQ(c.ok, d != nullptr);
        if (!d) continue;
        EXPECT_EQ(c.group, EC_KEY_get0_group(d.get()) != nullptr);
        EXPECT_EQ(c.pub, EC_KEY_get0_public_key(d.get()) != nullptr);
        EXPECT_EQ(c.priv, EC_KEY_get0_private_key(d.get()) != nullptr);
        // The conversion form stands for the other settings. It is read from the key, so copying
        // the group alone does not bring it along.
        EXPECT_EQ(c.other, EC_KEY_get_conv_form(d.get()) == POINT_CONVERSION_COMPRESSED);
        if (c.priv) {
            EXPECT_EQ(0, BN_cmp(EC_KEY_get0_private_key(d.get()), EC_KEY_get0_private_key(src.get())));
        }
    }
    Key all(EC_KEY_dup(src.get()));
    ASSERT_TRUE(all);
    EXPECT_EQ(1, EC_KEY_check_key(all.get()));
    EXPECT_EQ(EC_PKEY_NO_PUBKEY, EC_KEY_get_enc_flags(all.get()));
    ERR_clear_queue();
    EXPECT_EQ(nullptr, vnr_ec_key_dup(nullptr, 0x87));
    // Only the low 12 bits are compared, so higher bits in either code make no difference.
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER & 0xfff, take_errors().reason & 0xfff);
}

// The result takes over pval, which is why seq below is never freed on its own. ptype tells how to
// read it: an object names the curve, a sequence holds its explicit parameters, and V_ASN1_UNDEF
// comes with no value.
X509_ALGOR *algor(int ptype, void *pval) {
    X509_ALGOR *a = X509_ALGOR_new();
    X509_ALGOR_assign(a, OBJ_nid2obj(408), ptype, pval);
    return a;
}

TEST_F(EcParamsTest, KeyFromAlgorithmIdentifier) {
    struct AlgorFree {
        void operator()(X509_ALGOR *a) const { X509_ALGOR_free(a); }
    };
    using Algor = std::unique_ptr<X509_ALGOR, AlgorFree>;
    Algor named(algor(V_ASN1_OBJECT, OBJ_nid2obj(1172)));
    EXPECT_EQ(1, vnr_x509_algor_is_sm2(named.get()));
    Key k(vnr_ec_key_param_from_x509_algor(named.get(), nullptr, nullptr));
    ASSERT_TRUE(k);
    EXPECT_EQ(1172, EC_GROUP_get_curve_name(EC_KEY_get0_group(k.get())));

    Group sm2(EC_GROUP_new_by_curve_name(1172));
    // Makes the encoder write out the full parameters in place of the curve name.
    EC_GROUP_set_asn1_flag(sm2.get(), 0);
    unsigned char *der = nullptr;
    const int n = i2d_ECPKParameters(sm2.get(), &der);
    ASSERT_GT(n, 0);
    ASN1_STRING *seq = ASN1_STRING_new();
    // The string keeps its own copy of the bytes, so der can be freed straight away.
    ASN1_STRING_set(seq, der, n);
    VNR_free(der);
    Algor explicit_sm2(algor(V_ASN1_SEQUENCE, seq));
    // With no name in the encoding, the curve has to be recognised from its parameters.
    EXPECT_EQ(1, vnr_x509_algor_is_sm2(explicit_sm2.get()));
    k.reset(vnr_ec_key_param_from_x509_algor(explicit_sm2.get(), nullptr, nullptr));
    ASSERT_TRUE(k);
    EXPECT_NE(0, EC_KEY_get_flags(k.get()) & EC_KEY_FLAG_SM2_RANGE);
    EXPECT_EQ(1, EC_KEY_decoded_from_explicit_params(k.get()));

    Algor absent(algor(V_ASN1_UNDEF, nullptr));
    EXPECT_EQ(0, vnr_x509_algor_is_sm2(absent.get()));
    ERR_clear_queue();
    // Absent parameters are merely "not SM2" for the check above, but an error here, since a key
    // needs a group.
    EXPECT_EQ(nullptr, vnr_ec_key_param_from_x509_algor(absent.get(), nullptr, nullptr));
    EXPECT_EQ(EC_R_DECODE_ERROR, newest_reason());
}

}  // namespace
