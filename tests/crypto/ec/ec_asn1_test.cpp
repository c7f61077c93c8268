// The DER forms of EC material: ECPKParameters by name and explicit for
// every built-in curve (prime fields, trinomial and pentanomial binary
// fields), the refusals of the explicit reader, SEC 1 ECPrivateKey with and
// without its optional fields, the public point octets, and Botan's
// explicit-curve public keys; and SEC 1, PKCS#8-inner and
// SubjectPublicKeyInfo-inner values exchanged both ways with Go's
// crypto/x509 (tests/peers/go/ecpeer).

#include "der_bytes.h"
#include "ec_test_util.h"
#include "peer_batch.h"
#include "vectors.h"

#include "dravik/asn1t.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/ec.h"
#include "internal/asn1_object.h"
#include "internal/mem.h"


#include <sstream>

using namespace ectest;
namespace vectors = vnrtest::vectors;

namespace {

using Bytes = std::vector<unsigned char>;


// A small DER writer for the malformed inputs.
Bytes tlv(unsigned char tag, const Bytes &c) {
    // The length takes DER's shortest form: one byte below 128, 0x81 and a byte up to 255, else
    // 0x82 and two bytes. Content of 200 bytes gets the length 81 C8, and 300 bytes get 82 01 2C.
    // Two length bytes are the widest form here, so content must stay below 65536 bytes.
    Bytes out{tag};
    if (c.size() < 128) {
        out.push_back(static_cast<unsigned char>(c.size()));
    } else if (c.size() < 256) {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(c.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(c.size() >> 8));
        out.push_back(static_cast<unsigned char>(c.size()));
    }
    out.insert(out.end(), c.begin(), c.end());
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
Bytes octets(const Bytes &b) { return tlv(0x04, b); }
// Takes a big-endian magnitude and keeps it non-negative: a set top bit would read as a sign, so
// 80 becomes 02 02 00 80. An empty magnitude becomes the INTEGER 0, written 02 01 00. Leading
// zeros are not stripped, so a caller that wants valid DER passes a minimal magnitude.
Bytes integer_bytes(Bytes b) {
    if (b.empty() || (b[0] & 0x80)) b.insert(b.begin(), 0);
    return tlv(0x02, b);
}
// The loop body runs before its test, so 0 still yields one byte. 163 gives the byte a3, which
// integer_bytes then writes as 02 02 00 a3. The value must not be negative, since the shift would
// keep the sign and never reach zero.
Bytes integer(long v) {
    Bytes b;
    do {
        b.insert(b.begin(), static_cast<unsigned char>(v & 0xff));
        v >>= 8;
    } while (v);
    return integer_bytes(b);
}
// A zero BIGNUM has no bytes and gives an empty vector, which integer_bytes turns back into a
// proper INTEGER 0.
Bytes bn_bytes_of(const BIGNUM *bn) {
    Bytes b(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, b.data());
    return b;
}
// The 1 makes OBJ_txt2obj accept dotted numbers alone, not names. The object holds the content
// octets without tag and length, and they are copied out before it is freed.
Bytes oid(const char *dotted) {
    ASN1_OBJECT *o = OBJ_txt2obj(dotted, 1);
    Bytes content(o->data, o->data + o->length);
    ASN1_OBJECT_free(o);
    return tlv(0x06, content);
}

Bytes oid_bytes(const ASN1_OBJECT *o) { return tlv(0x06, Bytes(o->data, o->data + o->length)); }

const char *const kPrimeField = "1.2.840.10045.1.1";
const char *const kCharTwo = "1.2.840.10045.1.2";

// The pieces of an ECParameters, filled from a group and then spoiled.
struct Explicit {
    // The members field, order and cofactor hold finished DER elements, while a, b, seed and base
    // hold bare content that der() wraps. A test that replaces one of them has to keep to the same
    // form.
    Bytes field, a, b, seed, base, order, cofactor;
    bool with_seed = false, with_cofactor = true;
    Bytes der() const {
        // The leading zero byte of the BIT STRING counts its unused bits; the seed bytes follow
        // it.
        Bytes curve = with_seed ? seq({octets(a), octets(b), tlv(0x03, cat({Bytes{0}, seed}))})
                                : seq({octets(a), octets(b)});
        // The cofactor is an optional last element, so leaving it out still gives a well-formed
        // sequence. The leading 1 is the version.
        return with_cofactor ? seq({integer(1), field, curve, octets(base), order, cofactor})
                             : seq({integer(1), field, curve, octets(base), order});
    }
};

// Collects the parameters through the group's getters and the DER helpers above rather than
// through i2d_ECPKParameters, so the library's writer can be checked against it. The field is
// written as a prime field whatever the curve; for a binary curve the caller must replace it.
Explicit explicit_of(int nid) {
    Group g(EC_GROUP_new_by_curve_name(nid));
    Explicit e;
    Bn p(BN_new()), a(BN_new()), b(BN_new());
    EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), nullptr);
    // Coefficients are written at the full width of a field element, rounded up to bytes: degree
    // 256 gives 32 and degree 163 gives 21. BN_bn2binpad fills short values with zeros on the
    // left, which a plain BN_bn2bin would drop.
    const size_t len = (static_cast<size_t>(EC_GROUP_get_degree(g.get())) + 7) / 8;
    e.a.resize(len);
    e.b.resize(len);
    BN_bn2binpad(a.get(), e.a.data(), static_cast<int>(len));
    BN_bn2binpad(b.get(), e.b.data(), static_cast<int>(len));
    e.field = seq({oid(kPrimeField), integer_bytes(bn_bytes_of(p.get()))});
    // Not every curve has a seed; without one, with_seed stays false and der() leaves the BIT
    // STRING out.
    if (EC_GROUP_get0_seed(g.get())) {
        e.with_seed = true;
        e.seed.assign(EC_GROUP_get0_seed(g.get()), EC_GROUP_get0_seed(g.get()) + EC_GROUP_get_seed_len(g.get()));
    }
    e.base = encode(g.get(), EC_GROUP_get0_generator(g.get()), POINT_CONVERSION_UNCOMPRESSED);
    e.order = integer_bytes(bn_bytes_of(EC_GROUP_get0_order(g.get())));
    e.cofactor = integer_bytes(bn_bytes_of(EC_GROUP_get0_cofactor(g.get())));
    return e;
}

// A successful read must also consume the whole input, which the moved pointer shows. A failed
// read returns a null group without failing the test, so the caller asserts on the result.
Group read_params(const Bytes &der) {
    const unsigned char *p = der.data();
    Group g(d2i_ECPKParameters(nullptr, &p, static_cast<long>(der.size())));
    if (g) {
        EXPECT_EQ(der.data() + der.size(), p);
    }
    return g;
}

class EcAsn1Test : public vnrtest::UnitTest {};

// With the flag at 1 the entire encoding is the curve's OID, with no SEQUENCE around it. The
// reader must restore the name and the flag, and must not mark the group as decoded from explicit
// parameters.
TEST_F(EcAsn1Test, NamedCurveIsItsOid) {
    Group g(EC_GROUP_new_by_curve_name(415));
    ASSERT_EQ(1, EC_GROUP_get_asn1_flag(g.get()));
    const Bytes der = vnrtest::der<EC_GROUP>(g.get(), i2d_ECPKParameters);
    EXPECT_EQ(oid("1.2.840.10045.3.1.7"), der);
    Group back = read_params(der);
    ASSERT_TRUE(back);
    EXPECT_EQ(415, EC_GROUP_get_curve_name(back.get()));
    EXPECT_EQ(1, EC_GROUP_get_asn1_flag(back.get()));
    EXPECT_EQ(0, back->decoded_from_explicit);
}

// Every built-in curve written explicitly reads back as a built-in curve
// equal to it, flagged as explicit and as decoded from explicit parameters,
// and writes again to the same bytes; both binary bases are among them.
TEST_F(EcAsn1Test, EveryCurveExplicitRoundTrip) {
    // The counts prove at the end that the curve table really held both kinds of binary basis;
    // without them the loop could pass with one kind never tried.
    int trinomials = 0, pentanomials = 0;
    for (const Curve &c : builtin_curves()) {
        SCOPED_TRACE(c.name);
        Group g(EC_GROUP_new_by_curve_name(c.nid));
        ASSERT_TRUE(g);
        // This must come before the encoding: a group built by name starts with the flag at 1 and
        // would be written as its OID.
        EC_GROUP_set_asn1_flag(g.get(), 0);
        if (EC_GROUP_get_basis_type(g.get()) == 682) trinomials++;
        if (EC_GROUP_get_basis_type(g.get()) == 683) pentanomials++;
        const Bytes der = vnrtest::der<EC_GROUP>(g.get(), i2d_ECPKParameters);
        ASSERT_FALSE(der.empty());
        // A SEQUENCE tag shows that the explicit form was written; the named form would start with
        // 0x06.
        EXPECT_EQ(0x30, der[0]);
        Group back = read_params(der);
        ASSERT_TRUE(back);
        // Rows that share one curve record read back as the first of them;
        // the same DER below shows that the parameters are the same.
        ASSERT_NE(0, EC_GROUP_get_curve_name(back.get()));
        if (EC_GROUP_get_curve_name(back.get()) == c.nid) {
            EXPECT_EQ(0, EC_GROUP_cmp(g.get(), back.get(), nullptr));
        }
        EXPECT_EQ(0, EC_GROUP_get_asn1_flag(back.get()));
        EXPECT_EQ(1, back->decoded_from_explicit);
        EXPECT_EQ(der, vnrtest::der<EC_GROUP>(back.get(), i2d_ECPKParameters));
        // ECParameters through a key.
        Key key(EC_KEY_new());
        // The d2i call moves its pointer, so a fresh one is set to the start of the same DER. The
        // variable k is a second name for the object that key owns; reading into it fills that
        // object and must return the same pointer.
        const unsigned char *p = der.data();
        EC_KEY *k = key.get();
        ASSERT_EQ(k, d2i_ECParameters(&k, &p, static_cast<long>(der.size())));
        EXPECT_EQ(der, vnrtest::der<EC_KEY>(key.get(), i2d_ECParameters));
        // The range flag has to follow from recognising the curve, because the DER read here
        // carries parameters and no curve name.
        EXPECT_EQ(c.nid == 1172, (EC_KEY_get_flags(key.get()) & EC_KEY_FLAG_SM2_RANGE) != 0);
    }
    EXPECT_GT(trinomials, 0);
    EXPECT_GT(pentanomials, 0);
}

TEST_F(EcAsn1Test, SeedKeptOnlyWhenGiven) {
    Explicit e = explicit_of(415);
    ASSERT_TRUE(e.with_seed);
    for (bool seeded : {true, false}) {
        SCOPED_TRACE(seeded);
        e.with_seed = seeded;
        Group g = read_params(e.der());
        ASSERT_TRUE(g);
        EXPECT_EQ(415, EC_GROUP_get_curve_name(g.get()));
        // The curve is recognised with or without its seed, but a seed missing from the input must
        // not be filled in from the built-in table. Otherwise the second pass would write back 20
        // bytes it was never given and the DER comparison below would fail.
        EXPECT_EQ(seeded ? 20u : 0u, EC_GROUP_get_seed_len(g.get()));
        EXPECT_EQ(e.der(), vnrtest::der<EC_GROUP>(g.get(), i2d_ECPKParameters));
    }
    // Without a cofactor the group still reads, its cofactor worked out.
    e.with_cofactor = false;
    // The loop ended with with_seed false, so this input lacks both optional fields.
    Group g = read_params(e.der());
    ASSERT_TRUE(g);
    EXPECT_TRUE(BN_is_one(EC_GROUP_get0_cofactor(g.get())));
}

// A curve the table lacks stays explicit: P-256 with another b and a
// generator on that curve cannot be made up here, so the curve is P-256's
// with the generator doubled (a valid point of the same order).
TEST_F(EcAsn1Test, UnnamedCurveStaysExplicit) {
    Group p256(EC_GROUP_new_by_curve_name(415));
    Point g2(EC_POINT_new(p256.get()));
    // The order of P-256 is an odd prime, so twice the generator generates the same group and the
    // order and cofactor stay correct. Only the base point differs from the table's entry.
    ASSERT_EQ(1, EC_POINT_dbl(p256.get(), g2.get(), EC_GROUP_get0_generator(p256.get()), nullptr));
    Explicit e = explicit_of(415);
    // The compressed base also tests that the group remembers the point form it was read with. If
    // it fell back to the uncompressed form, the DER written at the end would be longer than the
    // input.
    e.base = encode(p256.get(), g2.get(), POINT_CONVERSION_COMPRESSED);
    Group g = read_params(e.der());
    ASSERT_TRUE(g);
    EXPECT_EQ(0, EC_GROUP_get_curve_name(g.get()));
    EXPECT_EQ(0, EC_GROUP_get_asn1_flag(g.get()));
    EXPECT_EQ(POINT_CONVERSION_COMPRESSED, EC_GROUP_get_point_conversion_form(g.get()));
    EXPECT_EQ(e.der(), vnrtest::der<EC_GROUP>(g.get(), i2d_ECPKParameters));
}

struct Refusal {
    const char *what;
    Bytes der;
    int reason;  // 0: refused with no reason of its own
};

// Builds the FieldID of a binary field of degree m. The params argument is finished DER that
// depends on the basis: one INTEGER k for a trinomial, a SEQUENCE of k1, k2 and k3 for a
// pentanomial, NULL for a normal basis.
Bytes char_two(int m, const char *basis, const Bytes &params) {
    return seq({oid(kCharTwo), seq({integer(m), oid(basis), params})});
}

std::vector<Refusal> refusals() {
    const Explicit p256 = explicit_of(415);
    std::vector<Refusal> out;
    // Puts a field description in front of parameters that otherwise belong to a real binary
    // curve. It also overwrites the prime-field description that explicit_of leaves for this
    // curve.
    auto with_field = [&](const Bytes &field) {
        Explicit e = explicit_of(723);  // B-163: a, b, base and order of a binary curve
        e.field = field;
        return e.der();
    };
    const char *const tp = "1.2.840.10045.1.2.3.2";
    const char *const pp = "1.2.840.10045.1.2.3.3";
    // A trinomial needs 0 < k < m, so with m = 163 the values 163 and 0 are the nearest ones
    // outside the range on either side.
    out.push_back({"trinomial k = m", with_field(char_two(163, tp, integer(163))), EC_R_INVALID_TRINOMIAL_BASIS});
    out.push_back({"trinomial k = 0", with_field(char_two(163, tp, integer(0))), EC_R_INVALID_TRINOMIAL_BASIS});
    // A pentanomial needs 0 < k1 < k2 < k3 < m. Starting from the valid 3, 6, 7 for m = 163, the
    // three rows break one comparison each: 3, 7, 7 then 0, 6, 7 then 3, 6, 163.
    out.push_back({"pentanomial k2 = k3",
                   with_field(char_two(163, pp, seq({integer(3), integer(7), integer(7)}))),
                   EC_R_INVALID_PENTANOMIAL_BASIS});
    out.push_back({"pentanomial k1 = 0",
                   with_field(char_two(163, pp, seq({integer(0), integer(6), integer(7)}))),
                   EC_R_INVALID_PENTANOMIAL_BASIS});
    out.push_back({"pentanomial k3 = m",
                   with_field(char_two(163, pp, seq({integer(3), integer(6), integer(163)}))),
                   EC_R_INVALID_PENTANOMIAL_BASIS});
    // The middle exponent 1 is within range for this m, so the size of the field is the one thing
    // left to refuse.
    out.push_back({"m of 662", with_field(char_two(662, tp, integer(1))), EC_R_FIELD_TOO_LARGE});
    // A normal basis is a known kind that the reader does not support, and it must be told apart
    // from the unknown basis OID in the next row by its reason.
    out.push_back({"normal basis", with_field(char_two(163, "1.2.840.10045.1.2.3.1", tlv(0x05, {}))),
                   EC_R_NOT_IMPLEMENTED});
    out.push_back({"unknown basis", with_field(char_two(163, "1.2.3.4", tlv(0x05, {}))), EC_R_ASN1_ERROR});
    out.push_back({"unknown field type", with_field(seq({oid("1.2.3.4"), integer(5)})), EC_R_INVALID_FIELD});
    // The top byte 0x20 has 6 significant bits and 82 bytes follow it, so the number has 6 + 656 =
    // 662 bits.
    out.push_back({"prime of 662 bits", with_field(seq({oid(kPrimeField), integer_bytes(cat({Bytes{0x20}, Bytes(82, 0x01)}))})),
                   EC_R_FIELD_TOO_LARGE});
    out.push_back({"prime zero", with_field(seq({oid(kPrimeField), integer(0)})), EC_R_INVALID_FIELD});
    Explicit e = p256;
    e.with_seed = true;
    // The flag stays set while the seed is emptied, so der() writes a BIT STRING of just its
    // unused-bits byte, 03 01 00, instead of leaving the field out.
    e.seed.clear();
    out.push_back({"empty seed", e.der(), EC_R_ASN1_ERROR});
    // The copy is taken afresh from the good parameters before each change, so that a row carries
    // one defect and its reason cannot come from an earlier one.
    e = p256;
    // By Hasse's bound the order of a curve group can exceed the field size by one bit at most, so
    // 258 bits over a 256-bit field is the first length to refuse.
    // OrderOneBitLongerPassesSizeCheck covers the 257 bits just below it.
    e.order = integer_bytes(cat({Bytes{0x02}, Bytes(32, 0xff)}));  // 258 bits over a 256-bit field
    out.push_back({"order two bits too long", e.der(), EC_R_INVALID_GROUP_ORDER});
    e = p256;
    e.order = integer(0);
    out.push_back({"order zero", e.der(), EC_R_INVALID_GROUP_ORDER});
    e = p256;
    e.base = {};
    out.push_back({"empty base", e.der(), EC_R_ASN1_ERROR});
    // NULL is a well-formed choice of ECPKParameters, so nothing fails in parsing; it just yields
    // no group. The reason 0 makes the test demand an empty error queue.
    out.push_back({"implicitlyCA", tlv(0x05, {}), 0});
    return out;
}

TEST_F(EcAsn1Test, ExplicitParametersRefused) {
    for (const Refusal &r : refusals()) {
        SCOPED_TRACE(r.what);
        ERR_clear_queue();
        const unsigned char *p = r.der.data();
        EXPECT_EQ(nullptr, d2i_ECPKParameters(nullptr, &p, static_cast<long>(r.der.size())));
        // A refused read must leave the caller's pointer at the start of the input.
        EXPECT_EQ(r.der.data(), p);
        bool seen = false;
        int count = 0;
        // Drains the whole queue and accepts the expected reason anywhere in it, since outer
        // layers may add errors of their own around it. The count includes every entry, whether it
        // matches or not.
        for (uint32_t e; (e = ERR_take_oldest_code()) != 0; count++)
            if (vnr_err_code_lib(e) == ERR_LIB_EC && vnr_err_code_reason(e) == r.reason) seen = true;
        if (r.reason) {
            EXPECT_TRUE(seen);
        } else {
            EXPECT_EQ(0, count);
        }
    }
}

// An order one bit longer than the field passes the size check.
TEST_F(EcAsn1Test, OrderOneBitLongerPassesSizeCheck) {
    Explicit e = explicit_of(415);
    e.order = integer_bytes(cat({Bytes{0x01}, Bytes(32, 0)}));  // 2^256, 257 bits
    ERR_clear_queue();
    const Bytes der = e.der();
    const unsigned char *p = der.data();
    // Whether the group is accepted is deliberately not checked: 2^256 is not the order of this
    // curve, and another check may refuse it. The test concerns only the reason given for the
    // order's size.
    Group g(d2i_ECPKParameters(nullptr, &p, static_cast<long>(der.size())));
    bool order_refused = false;
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        if (vnr_err_code_reason(c) == EC_R_INVALID_GROUP_ORDER) order_refused = true;
    EXPECT_FALSE(order_refused);
}

// ---- ECPrivateKey -------------------------------------------------------------

Key new_key(int nid, int asn1_flag) {
    // A flag of 1 makes later encodings name the curve and 0 makes them spell it out. The check
    // inside is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    Key k(EC_KEY_new_by_curve_name(nid));
    EXPECT_EQ(1, EC_KEY_generate_key(k.get()));
    EC_KEY_set_asn1_flag(k.get(), asn1_flag);
    return k;
}

TEST_F(EcAsn1Test, PrivateKeyRoundTrips) {
    struct Case {
        int nid, asn1_flag;
        unsigned int enc;
    };
    // The rows cover the four combinations of the two leave-out flags on one named curve, then
    // explicit parameters over a prime and a binary field, then further named curves.
    const Case cases[] = {{415, 1, 0},
                          {415, 1, EC_PKEY_NO_PUBKEY},
                          {415, 1, EC_PKEY_NO_PARAMETERS},
                          {415, 1, EC_PKEY_NO_PARAMETERS | EC_PKEY_NO_PUBKEY},
                          {415, 0, 0},
                          {715, 1, 0},
                          {723, 0, 0},
                          {726, 1, EC_PKEY_NO_PUBKEY},
                          {1172, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nid);
        SCOPED_TRACE(c.enc);
        Key key = new_key(c.nid, c.asn1_flag);
        EC_KEY_set_enc_flags(key.get(), c.enc);
        const Bytes der = vnrtest::der<EC_KEY>(key.get(), i2d_ECPrivateKey);
        ASSERT_FALSE(der.empty());
        // A key of the same group when the parameters are left out.
        Key into(c.enc & EC_PKEY_NO_PARAMETERS ? EC_KEY_new_by_curve_name(c.nid) : EC_KEY_new());
        EC_KEY *k = into.get();
        const unsigned char *p = der.data();
        ASSERT_EQ(k, d2i_ECPrivateKey(&k, &p, static_cast<long>(der.size())));
        EXPECT_EQ(der.data() + der.size(), p);
        EXPECT_EQ(0, BN_cmp(EC_KEY_get0_private_key(key.get()), EC_KEY_get0_private_key(k)));
        // In the rows with EC_PKEY_NO_PUBKEY the DER holds no point, so equality here means the
        // reader worked it out from the private scalar and the generator.
        EXPECT_EQ(0, EC_POINT_cmp(EC_KEY_get0_group(k), EC_KEY_get0_public_key(key.get()),
                                  EC_KEY_get0_public_key(k), nullptr));
        // The reader has to remember that the point was absent, so that writing the key again
        // leaves it out as well.
        EXPECT_EQ(c.enc & EC_PKEY_NO_PUBKEY, EC_KEY_get_enc_flags(k) & EC_PKEY_NO_PUBKEY);
        EXPECT_EQ(c.nid == 1172, (EC_KEY_get_flags(k) & EC_KEY_FLAG_SM2_RANGE) != 0);
        // The mark is expected only when explicit parameters were really in the DER. With
        // EC_PKEY_NO_PARAMETERS the group came from the key passed in, so nothing was decoded.
        EXPECT_EQ(c.asn1_flag == 0 && !(c.enc & EC_PKEY_NO_PARAMETERS), EC_KEY_decoded_from_explicit_params(k) == 1);
        // The check above covers the public key flag alone, so the full set is put back before
        // writing; otherwise rows without parameters could gain them and differ from the first
        // DER.
        EC_KEY_set_enc_flags(k, c.enc);
        EXPECT_EQ(der, vnrtest::der<EC_KEY>(k, i2d_ECPrivateKey));
    }
}

TEST_F(EcAsn1Test, PrivateKeyRefusals) {
    Key key = new_key(415, 1);
    EC_KEY_set_enc_flags(key.get(), EC_PKEY_NO_PARAMETERS);
    const Bytes der = vnrtest::der<EC_KEY>(key.get(), i2d_ECPrivateKey);
    // No parameters and a fresh key: no group.
    const unsigned char *p = der.data();
    ERR_clear_queue();
    EXPECT_EQ(nullptr, d2i_ECPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_EQ(der.data(), p);
    EXPECT_EQ(ERR_R_EC_LIB & 0xfff, take_errors().reason & 0xfff);

    // A key without public point writes only when told to leave it out.
    Key bare(EC_KEY_new_by_curve_name(415));
    // Setting the scalar does not compute the public point, which is what leaves this key
    // incomplete for the writer.
    ASSERT_EQ(1, EC_KEY_set_private_key(bare.get(), EC_KEY_get0_private_key(key.get())));
    ERR_clear_queue();
    EXPECT_EQ(0, i2d_ECPrivateKey(bare.get(), nullptr));
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER & 0xfff, take_errors().reason & 0xfff);
    EC_KEY_set_enc_flags(bare.get(), EC_PKEY_NO_PUBKEY);
    EXPECT_GT(i2d_ECPrivateKey(bare.get(), nullptr), 0);

    // A scalar longer than the order (32 bytes on prime192v1) could not be
    // written again.
    const Bytes longer = seq({integer(1), octets(Bytes(32, 0x71)), tlv(0xa0, oid("1.2.840.10045.3.1.1"))});
    p = longer.data();
    ERR_clear_queue();
    EXPECT_EQ(nullptr, d2i_ECPrivateKey(nullptr, &p, static_cast<long>(longer.size())));
    EXPECT_EQ(EC_R_INVALID_PRIVATE_KEY, take_errors().reason);
}

TEST_F(EcAsn1Test, PublicPointOctets) {
    Key key = new_key(415, 1);
    for (point_conversion_form_t form : {POINT_CONVERSION_COMPRESSED, POINT_CONVERSION_UNCOMPRESSED}) {
        EC_KEY_set_conv_form(key.get(), form);
        // A null pointer makes i2o_ECPublicKey allocate the buffer, which the test owns and frees
        // at the end of the pass. Passing no pointer at all, as below, asks for the length alone.
        unsigned char *out = nullptr;
        const int n = i2o_ECPublicKey(key.get(), &out);
        // One form byte is followed by x alone or by x and y, 32 bytes each: 1 + 32 = 33 or 1 + 64
        // = 65.
        ASSERT_EQ(form == POINT_CONVERSION_COMPRESSED ? 33 : 65, n);
        EXPECT_EQ(n, i2o_ECPublicKey(key.get(), nullptr));
        Key other(EC_KEY_new_by_curve_name(415));
        EC_KEY *k = other.get();
        const unsigned char *p = out;
        ASSERT_EQ(k, o2i_ECPublicKey(&k, &p, n));
        EXPECT_EQ(out + n, p);
        // The form is taken over from the first octet of the input, so the key would write its
        // point the way it was read.
        EXPECT_EQ(form, EC_KEY_get_conv_form(k));
        EXPECT_EQ(0, EC_POINT_cmp(EC_KEY_get0_group(k), EC_KEY_get0_public_key(k), EC_KEY_get0_public_key(key.get()),
                                  nullptr));
        // No group to read into.
        Key empty(EC_KEY_new());
        k = empty.get();
        p = out;
        EXPECT_EQ(nullptr, o2i_ECPublicKey(&k, &p, n));
        ERR_clear_queue();
        VNR_free(out);
    }
}

// Botan's explicit-curve public keys: the algorithm parameters of every
// row Botan accepts read as a group on which the public point lies.
TEST_F(EcAsn1Test, BotanExplicitCurves) {
    vectors::botan_use use{.keys = {{"Pubkey"}, {"Result", vectors::kind::text}}, .groups = {}, .skip_groups = {}};
    // Counts the accepted rows, so that a vector file without a single OK row cannot pass
    // unnoticed.
    int ok_rows = 0;
    vectors::run_botan("botan/pubkey/ecc_explicit_curve.vec", use, [&](const vectors::botan_record &r) {
        if (r.text("Result") != "OK") return;
        ok_rows++;
        const Bytes spki = r.bytes("Pubkey");
        // SubjectPublicKeyInfo: SEQUENCE { AlgorithmIdentifier, BIT STRING }.
        const unsigned char *p = spki.data();
        ASSERT_EQ(0x30, *p++);
        // Steps over the outer length in either form. For 82 01 33 the low bits give 2, the
        // pointer passes the 82 and then two bytes; a short length such as 59 is one byte. The
        // value itself is not needed, because the end comes from the vector.
        const int lenlen = *p & 0x80 ? (*p++ & 0x7f) : 0;
        p += lenlen ? lenlen : 1;
        const unsigned char *end = spki.data() + spki.size();
        struct AlgorFree {
            void operator()(X509_ALGOR *a) const { X509_ALGOR_free(a); }
        };
        std::unique_ptr<X509_ALGOR, AlgorFree> alg(d2i_X509_ALGOR(nullptr, &p, end - p));
        ASSERT_TRUE(alg);
        ASN1_BIT_STRING *bits = d2i_ASN1_BIT_STRING(nullptr, &p, end - p);
        ASSERT_TRUE(bits);
        // The content starts with the point itself, since the BIT STRING reader has already taken
        // off the unused-bits byte. The pointer refers into bits, which must therefore live until
        // the point has been read.
        const unsigned char *key = ASN1_STRING_get_data(bits);
        const int keylen = ASN1_STRING_get_length(bits);
        // The group must come first: o2i_ECPublicKey needs it to know the field size and the curve
        // the point is checked against.
        Key k(vnr_ec_key_param_from_x509_algor(alg.get(), nullptr, nullptr));
        ASSERT_TRUE(k);
        EXPECT_EQ(1, EC_KEY_decoded_from_explicit_params(k.get()));
        EC_KEY *kp = k.get();
        EXPECT_EQ(kp, o2i_ECPublicKey(&kp, &key, keylen));
        ASN1_BIT_STRING_free(bits);
    });
    EXPECT_GT(ok_rows, 0);
}

// ---- Go's crypto/x509 (tests/peers/go/ecpeer) ------------------------------

bool have_go_peer() { return vnrtest::have_peer_program(VNR_ECPEER); }

std::vector<std::string> go_batch(const std::vector<std::string> &requests) {
    return vnrtest::peer_batch(VNR_ECPEER, "", requests);
}

using vectors::from_hex;
using vectors::to_hex;

// The two fields of an AlgorithmIdentifier-led SEQUENCE (SubjectPublicKeyInfo)
// or of PrivateKeyInfo after its version: the algorithm and the key bytes.
struct Outer {
    std::unique_ptr<X509_ALGOR, void (*)(X509_ALGOR *)> alg{nullptr, X509_ALGOR_free};
    Bytes key;
};

// Skips the outer tag and length, then lets the library read the algorithm and the string after
// it. If the input does not start with a SEQUENCE, the result has a null alg and an empty key.
Outer split(const Bytes &der, bool pkcs8) {
    Outer o;
    const unsigned char *p = der.data();
    const unsigned char *end = der.data() + der.size();
    if (*p++ != 0x30) return o;
    p += (*p & 0x80) ? 1 + (*p & 0x7f) : 1;
    // The version is the three bytes 02 01 00.
    if (pkcs8) p += 3;  // INTEGER 0
    o.alg.reset(d2i_X509_ALGOR(nullptr, &p, end - p));
    // Both readers return an ASN1_STRING, so the rest is shared. The bytes are copied into the
    // result before the string is freed.
    ASN1_STRING *s = pkcs8 ? d2i_ASN1_OCTET_STRING(nullptr, &p, end - p) : d2i_ASN1_BIT_STRING(nullptr, &p, end - p);
    if (s) o.key.assign(ASN1_STRING_get_data(s), ASN1_STRING_get_data(s) + ASN1_STRING_get_length(s));
    ASN1_STRING_free(s);
    return o;
}

const std::pair<const char *, int> kGoCurves[] = {{"P-224", 713}, {"P-256", 415}, {"P-384", 715}, {"P-521", 716}};

// Go's keys read here and write again to Go's bytes: SEC 1 whole, the
// ECPrivateKey inside PKCS#8 (without its parameters, which the algorithm
// identifier carries), and the curve and point inside SubjectPublicKeyInfo,
// apart and through d2i_EC_PUBKEY and i2d_EC_PUBKEY.
TEST_F(EcAsn1Test, GoKeysReadAndWriteAgain) {
    if (!have_go_peer()) GTEST_SKIP() << "the Go peer (tests/peers/go/ecpeer) is not built: go was not found";
    constexpr int kPerCurve = 8;
    std::vector<std::string> requests;
    // Requests are grouped by curve, and the loop below finds the curve by division: answer 17 has
    // 17 / 8 = 2, which is P-384. A change to this order has to be made there too.
    for (const auto &c : kGoCurves)
        for (int i = 0; i < kPerCurve; i++) requests.push_back(std::string("gen ") + c.first);
    const std::vector<std::string> answers = go_batch(requests);
    ASSERT_EQ(requests.size(), answers.size());
    for (size_t i = 0; i < answers.size(); i++) {
        const int nid = kGoCurves[i / kPerCurve].second;
        SCOPED_TRACE(requests[i]);
        std::istringstream fields(answers[i]);
        std::string sec1_hex, pkcs8_hex, spki_hex;
        // An answer is three hex words for one key, in the order SEC 1, PKCS#8,
        // SubjectPublicKeyInfo.
        fields >> sec1_hex >> pkcs8_hex >> spki_hex;
        const Bytes sec1 = from_hex(sec1_hex), pkcs8 = from_hex(pkcs8_hex), spki = from_hex(spki_hex);

        const unsigned char *p = sec1.data();
        Key key(d2i_ECPrivateKey(nullptr, &p, static_cast<long>(sec1.size())));
        ASSERT_TRUE(key);
        EXPECT_EQ(nid, EC_GROUP_get_curve_name(EC_KEY_get0_group(key.get())));
        EXPECT_EQ(1, EC_KEY_check_key(key.get()));
        EXPECT_EQ(sec1, vnrtest::der<EC_KEY>(key.get(), i2d_ECPrivateKey));

        p = pkcs8.data();
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(pkcs8.size()));
        ASSERT_TRUE(p8);
        // The new key is used after p8 is freed on the next line, so it must not depend on the
        // PKCS#8 structure any longer.
        Key from8(vnr_ec_key_from_pkcs8(p8, nullptr, nullptr));
        PKCS8_PRIV_KEY_INFO_free(p8);
        ASSERT_TRUE(from8);
        EXPECT_EQ(0, BN_cmp(EC_KEY_get0_private_key(key.get()), EC_KEY_get0_private_key(from8.get())));
        EC_KEY_set_enc_flags(from8.get(), EC_PKEY_NO_PARAMETERS);
        // The expected bytes come from split, which cuts the inner octets out of Go's DER without
        // using the PKCS#8 reader under test.
        EXPECT_EQ(split(pkcs8, true).key, vnrtest::der<EC_KEY>(from8.get(), i2d_ECPrivateKey));

        Outer pub = split(spki, false);
        ASSERT_TRUE(pub.alg);
        Key from_spki(vnr_ec_key_param_from_x509_algor(pub.alg.get(), nullptr, nullptr));
        ASSERT_TRUE(from_spki);
        EC_KEY *k = from_spki.get();
        const unsigned char *q = pub.key.data();
        ASSERT_EQ(k, o2i_ECPublicKey(&k, &q, static_cast<long>(pub.key.size())));
        EXPECT_EQ(pub.key, vnrtest::der<EC_KEY>(k, i2o_ECPublicKey));
        // This local hides the helper oid() for the rest of the loop body, which is why the
        // comparison goes through oid_bytes.
        const ASN1_OBJECT *oid = nullptr;
        int ptype = 0;
        const void *pval = nullptr;
        X509_ALGOR_get_fields(&oid, &ptype, &pval, pub.alg.get());
        // The type is checked before pval is cast, as it points to an object identifier only for a
        // named curve.
        ASSERT_EQ(V_ASN1_OBJECT, ptype);
        EXPECT_EQ(oid_bytes(static_cast<const ASN1_OBJECT *>(pval)),
                  vnrtest::der<EC_GROUP>(EC_KEY_get0_group(k), i2d_ECPKParameters));

        // The same through the SubjectPublicKeyInfo reader and writer.
        q = spki.data();
        Key whole(d2i_EC_PUBKEY(nullptr, &q, static_cast<long>(spki.size())));
        ASSERT_TRUE(whole);
        EXPECT_EQ(0, EC_POINT_cmp(EC_KEY_get0_group(key.get()), EC_KEY_get0_public_key(key.get()),
                                  EC_KEY_get0_public_key(whole.get()), nullptr));
        EXPECT_EQ(to_hex(spki), to_hex(vnrtest::der<EC_KEY>(whole.get(), i2d_EC_PUBKEY)));
    }
}

// Keys made here, written as SEC 1 and as SubjectPublicKeyInfo (by
// i2d_EC_PUBKEY, which must be the named curve and the point), read by Go
// and written by it again to the same bytes.
TEST_F(EcAsn1Test, OurKeysReadByGo) {
    if (!have_go_peer()) GTEST_SKIP() << "the Go peer (tests/peers/go/ecpeer) is not built: go was not found";
    std::vector<std::string> requests;
    std::vector<Bytes> expect;
    for (const auto &c : kGoCurves) {
        for (int i = 0; i < 8; i++) {
            Key key = new_key(c.second, 1);
            const Bytes sec1 = vnrtest::der<EC_KEY>(key.get(), i2d_ECPrivateKey);
            const Bytes spki = vnrtest::der<EC_KEY>(key.get(), i2d_EC_PUBKEY);
            // Builds the expected structure by hand: the id-ecPublicKey OID and the curve's OID in
            // one SEQUENCE, then a BIT STRING with no unused bits around the point. This checks
            // the writer here before Go sees its output.
            EXPECT_EQ(to_hex(seq({seq({oid("1.2.840.10045.2.1"),
                                       vnrtest::der<EC_GROUP>(EC_KEY_get0_group(key.get()), i2d_ECPKParameters)}),
                                  tlv(0x03, cat({Bytes{0}, vnrtest::der<EC_KEY>(key.get(), i2o_ECPublicKey)}))})),
                      to_hex(spki));
            // Requests and expected bytes are pushed in step, so index i refers to the same value
            // in both lists. Four curves with eight keys and two forms make 64 requests.
            requests.push_back("sec1 " + to_hex(sec1));
            expect.push_back(sec1);
            requests.push_back("spki " + to_hex(spki));
            expect.push_back(spki);
        }
    }
    const std::vector<std::string> answers = go_batch(requests);
    ASSERT_EQ(requests.size(), answers.size());
    for (size_t i = 0; i < answers.size(); i++) EXPECT_EQ(to_hex(expect[i]), answers[i]) << requests[i];
}

}  // namespace
