// The built-in curve table: its rows, names and comments in order, the
// curve and NIST name look-ups, every prime row's group checked and its
// cofactor computed, explicit parameters mapped back to the first equal
// row, and the NIST prime curves against FIPS 186-4, D.1.2.

#include "ec_test_util.h"

#include "dravik/objects.h"

#include <cstring>
#include <string>

using namespace ectest;

namespace {

// The field type a row states is compared with what EC_GROUP_get_field_type returns, so 406 and
// 407 have to be the library's own numbers for prime and binary fields and can't be renumbered
// here alone.
constexpr int kPrime = 406;
constexpr int kBinary = 407;

// One expected row of the built-in table. The position in kRows counts too: the first test
// compares row i with entry i of the library's list, so a new curve has to go in at the same place
// in both.
struct Row {
    const char *name;
    int nid;
    // Either kPrime or kBinary. It is checked against the group and also picks the constructor
    // that rebuilds the curve from explicit parameters, since GFp and GF2m take different kinds of
    // field value.
    int field;
    // True when the built group carries a 20-byte seed, false when it carries none. Rows with the
    // same curve may differ here: 713 has a seed, while 745, whose first equal row is 713, has
    // none.
    bool seeded;
    // Compared both with the cofactor the named group holds and with the one computed from field,
    // curve and order. The values run from 1 up to 65392, so a computation that only ever gave 1
    // would fail on many rows.
    unsigned cofactor;
    // For example 738 gives 684 and 745 gives 713, while 735, 741 and 742 are WTLS rows that give
    // themselves because no earlier row has their curve.
    int first_equal;  // the first row with the same curve (itself but for the WTLS duplicates)
    // Must match the library's text byte for byte, including the leading newline and tab of the
    // two Oakley rows.
    const char *comment;
};

// The table in order: SEC 2, X9.62, WAP-261-WTLS annex A, RFC 2409 6.3 and
// 6.4, RFC 5639, GB/T 32918.5.
constexpr Row kRows[] = {
    {"secp112r1", 704, kPrime, true, 1, 704, "SECG/WTLS curve over a 112 bit prime field"},
    {"secp112r2", 705, kPrime, true, 4, 705, "SECG curve over a 112 bit prime field"},
    {"secp128r1", 706, kPrime, true, 1, 706, "SECG curve over a 128 bit prime field"},
    {"secp128r2", 707, kPrime, true, 4, 707, "SECG curve over a 128 bit prime field"},
    {"secp160k1", 708, kPrime, false, 1, 708, "SECG curve over a 160 bit prime field"},
    {"secp160r1", 709, kPrime, true, 1, 709, "SECG curve over a 160 bit prime field"},
    {"secp160r2", 710, kPrime, true, 1, 710, "SECG/WTLS curve over a 160 bit prime field"},
    {"secp192k1", 711, kPrime, false, 1, 711, "SECG curve over a 192 bit prime field"},
    {"secp224k1", 712, kPrime, false, 1, 712, "SECG curve over a 224 bit prime field"},
    {"secp224r1", 713, kPrime, true, 1, 713, "NIST/SECG curve over a 224 bit prime field"},
    {"secp256k1", 714, kPrime, false, 1, 714, "SECG curve over a 256 bit prime field"},
    {"secp384r1", 715, kPrime, true, 1, 715, "NIST/SECG curve over a 384 bit prime field"},
    {"secp521r1", 716, kPrime, true, 1, 716, "NIST/SECG curve over a 521 bit prime field"},
    {"prime192v1", 409, kPrime, true, 1, 409, "NIST/X9.62/SECG curve over a 192 bit prime field"},
    {"prime192v2", 410, kPrime, true, 1, 410, "X9.62 curve over a 192 bit prime field"},
    {"prime192v3", 411, kPrime, true, 1, 411, "X9.62 curve over a 192 bit prime field"},
    {"prime239v1", 412, kPrime, true, 1, 412, "X9.62 curve over a 239 bit prime field"},
    {"prime239v2", 413, kPrime, true, 1, 413, "X9.62 curve over a 239 bit prime field"},
    {"prime239v3", 414, kPrime, true, 1, 414, "X9.62 curve over a 239 bit prime field"},
    {"prime256v1", 415, kPrime, true, 1, 415, "X9.62/SECG curve over a 256 bit prime field"},
    {"sect113r1", 717, kBinary, true, 2, 717, "SECG curve over a 113 bit binary field"},
    {"sect113r2", 718, kBinary, true, 2, 718, "SECG curve over a 113 bit binary field"},
    {"sect131r1", 719, kBinary, true, 2, 719, "SECG/WTLS curve over a 131 bit binary field"},
    {"sect131r2", 720, kBinary, true, 2, 720, "SECG curve over a 131 bit binary field"},
    {"sect163k1", 721, kBinary, false, 2, 721, "NIST/SECG/WTLS curve over a 163 bit binary field"},
    {"sect163r1", 722, kBinary, false, 2, 722, "SECG curve over a 163 bit binary field"},
    {"sect163r2", 723, kBinary, false, 2, 723, "NIST/SECG curve over a 163 bit binary field"},
    {"sect193r1", 724, kBinary, true, 2, 724, "SECG curve over a 193 bit binary field"},
    {"sect193r2", 725, kBinary, true, 2, 725, "SECG curve over a 193 bit binary field"},
    {"sect233k1", 726, kBinary, false, 4, 726, "NIST/SECG/WTLS curve over a 233 bit binary field"},
    {"sect233r1", 727, kBinary, true, 2, 727, "NIST/SECG/WTLS curve over a 233 bit binary field"},
    {"sect239k1", 728, kBinary, false, 4, 728, "SECG curve over a 239 bit binary field"},
    {"sect283k1", 729, kBinary, false, 4, 729, "NIST/SECG curve over a 283 bit binary field"},
    {"sect283r1", 730, kBinary, true, 2, 730, "NIST/SECG curve over a 283 bit binary field"},
    {"sect409k1", 731, kBinary, false, 4, 731, "NIST/SECG curve over a 409 bit binary field"},
    {"sect409r1", 732, kBinary, true, 2, 732, "NIST/SECG curve over a 409 bit binary field"},
    {"sect571k1", 733, kBinary, false, 4, 733, "NIST/SECG curve over a 571 bit binary field"},
    {"sect571r1", 734, kBinary, true, 2, 734, "NIST/SECG curve over a 571 bit binary field"},
    {"c2pnb163v1", 684, kBinary, true, 2, 684, "X9.62 curve over a 163 bit binary field"},
    {"c2pnb163v2", 685, kBinary, true, 2, 685, "X9.62 curve over a 163 bit binary field"},
    {"c2pnb163v3", 686, kBinary, true, 2, 686, "X9.62 curve over a 163 bit binary field"},
    {"c2pnb176v1", 687, kBinary, false, 65390, 687, "X9.62 curve over a 176 bit binary field"},
    {"c2tnb191v1", 688, kBinary, true, 2, 688, "X9.62 curve over a 191 bit binary field"},
    {"c2tnb191v2", 689, kBinary, true, 4, 689, "X9.62 curve over a 191 bit binary field"},
    {"c2tnb191v3", 690, kBinary, true, 6, 690, "X9.62 curve over a 191 bit binary field"},
    {"c2pnb208w1", 693, kBinary, false, 65096, 693, "X9.62 curve over a 208 bit binary field"},
    {"c2tnb239v1", 694, kBinary, true, 4, 694, "X9.62 curve over a 239 bit binary field"},
    {"c2tnb239v2", 695, kBinary, true, 6, 695, "X9.62 curve over a 239 bit binary field"},
    {"c2tnb239v3", 696, kBinary, true, 10, 696, "X9.62 curve over a 239 bit binary field"},
    {"c2pnb272w1", 699, kBinary, false, 65286, 699, "X9.62 curve over a 272 bit binary field"},
    {"c2pnb304w1", 700, kBinary, false, 65070, 700, "X9.62 curve over a 304 bit binary field"},
    {"c2tnb359v1", 701, kBinary, true, 76, 701, "X9.62 curve over a 359 bit binary field"},
    {"c2pnb368w1", 702, kBinary, false, 65392, 702, "X9.62 curve over a 368 bit binary field"},
    {"c2tnb431r1", 703, kBinary, false, 10080, 703, "X9.62 curve over a 431 bit binary field"},
    {"wap-wsg-idm-ecid-wtls1", 735, kBinary, false, 2, 735, "WTLS curve over a 113 bit binary field"},
    {"wap-wsg-idm-ecid-wtls3", 736, kBinary, false, 2, 721, "NIST/SECG/WTLS curve over a 163 bit binary field"},
    {"wap-wsg-idm-ecid-wtls4", 737, kBinary, true, 2, 717, "SECG curve over a 113 bit binary field"},
    {"wap-wsg-idm-ecid-wtls5", 738, kBinary, true, 2, 684, "X9.62 curve over a 163 bit binary field"},
    {"wap-wsg-idm-ecid-wtls6", 739, kPrime, true, 1, 704, "SECG/WTLS curve over a 112 bit prime field"},
    {"wap-wsg-idm-ecid-wtls7", 740, kPrime, true, 1, 710, "SECG/WTLS curve over a 160 bit prime field"},
    {"wap-wsg-idm-ecid-wtls8", 741, kPrime, false, 1, 741, "WTLS curve over a 112 bit prime field"},
    {"wap-wsg-idm-ecid-wtls9", 742, kPrime, false, 1, 742, "WTLS curve over a 160 bit prime field"},
    {"wap-wsg-idm-ecid-wtls10", 743, kBinary, false, 4, 726, "NIST/SECG/WTLS curve over a 233 bit binary field"},
    {"wap-wsg-idm-ecid-wtls11", 744, kBinary, true, 2, 727, "NIST/SECG/WTLS curve over a 233 bit binary field"},
    {"wap-wsg-idm-ecid-wtls12", 745, kPrime, false, 1, 713, "WTLS curve over a 224 bit prime field"},
    {"Oakley-EC2N-3", 749, kBinary, false, 3, 749, "\n\tIPSec/IKE/Oakley curve #3 over a 155 bit binary field.\n\tNot suitable for ECDSA.\n\tQuestionable extension field!"},
    {"Oakley-EC2N-4", 750, kBinary, false, 2, 750, "\n\tIPSec/IKE/Oakley curve #4 over a 185 bit binary field.\n\tNot suitable for ECDSA.\n\tQuestionable extension field!"},
    {"brainpoolP160r1", 921, kPrime, false, 1, 921, "RFC 5639 curve over a 160 bit prime field"},
    {"brainpoolP160t1", 922, kPrime, false, 1, 922, "RFC 5639 curve over a 160 bit prime field"},
    {"brainpoolP192r1", 923, kPrime, false, 1, 923, "RFC 5639 curve over a 192 bit prime field"},
    {"brainpoolP192t1", 924, kPrime, false, 1, 924, "RFC 5639 curve over a 192 bit prime field"},
    {"brainpoolP224r1", 925, kPrime, false, 1, 925, "RFC 5639 curve over a 224 bit prime field"},
    {"brainpoolP224t1", 926, kPrime, false, 1, 926, "RFC 5639 curve over a 224 bit prime field"},
    {"brainpoolP256r1", 927, kPrime, false, 1, 927, "RFC 5639 curve over a 256 bit prime field"},
    {"brainpoolP256t1", 928, kPrime, false, 1, 928, "RFC 5639 curve over a 256 bit prime field"},
    {"brainpoolP320r1", 929, kPrime, false, 1, 929, "RFC 5639 curve over a 320 bit prime field"},
    {"brainpoolP320t1", 930, kPrime, false, 1, 930, "RFC 5639 curve over a 320 bit prime field"},
    {"brainpoolP384r1", 931, kPrime, false, 1, 931, "RFC 5639 curve over a 384 bit prime field"},
    {"brainpoolP384t1", 932, kPrime, false, 1, 932, "RFC 5639 curve over a 384 bit prime field"},
    {"brainpoolP512r1", 933, kPrime, false, 1, 933, "RFC 5639 curve over a 512 bit prime field"},
    {"brainpoolP512t1", 934, kPrime, false, 1, 934, "RFC 5639 curve over a 512 bit prime field"},
    {"SM2", 1172, kPrime, false, 1, 1172, "SM2 curve over a 256 bit prime field"},
};

using EcCurveTableTest = vnrtest::UnitTest;

// Reads the list three ways: for its size alone, into a short request, and into a buffer longer
// than the list. Then it compares each row and looks its name up in both directions.
TEST_F(EcCurveTableTest, RowsNamesAndCommentsInOrder) {
    constexpr size_t kCount = sizeof(kRows) / sizeof(kRows[0]);
    // Pins the size of kRows at compile time, so a row added or lost by accident stops the build
    // before any comparison runs.
    static_assert(kCount == 82);
    // With no buffer and a size of 0 the call just reports how many curves there are. A different
    // count ends the test here, because the comparison by position below would be off.
    ASSERT_EQ(kCount, EC_get_builtin_curves(nullptr, 0));
    // Three spare entries follow the expected 82, and each entry starts with nid -1, which no row
    // uses. An entry that still holds -1 was therefore not written.
    std::vector<EC_builtin_curve> all(kCount + 3, EC_builtin_curve{-1, nullptr});
    // The return value is the full count, 82, even though only five entries are asked for. Entries
    // 0 to 4 are filled, so all[4] is secp160k1 (708) and all[5] keeps its -1.
    EXPECT_EQ(kCount, EC_get_builtin_curves(all.data(), 5));
    EXPECT_EQ(706, all[2].nid);
    EXPECT_EQ(708, all[4].nid);
    EXPECT_EQ(-1, all[5].nid);  // only the five asked for
    EXPECT_EQ(kCount, EC_get_builtin_curves(all.data(), all.size()));
    // Asking for 85 entries must still write only 82: the first spare one, all[82], stays at -1.
    EXPECT_EQ(-1, all[kCount].nid);
    for (size_t i = 0; i < kCount; i++) {
        const Row &r = kRows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.nid, all[i].nid);
        EXPECT_STREQ(r.comment, all[i].comment);
        // The tests' binary-row skip reads the comment.
        EXPECT_EQ(r.field == kBinary, strstr(r.comment, "binary field") != nullptr);
        EXPECT_STREQ(r.name, VNR_EC_curve_nid2name(r.nid));
        EXPECT_EQ(r.nid, vnr_ec_curve_name2nid(r.name));
        // Curve names are found whatever their case, so "SECP112R1" must give 704 just as
        // "secp112r1" does.
        std::string upper(r.name);
        // toupper is defined only for values of unsigned char and EOF, hence the inner cast; a
        // negative plain char passed straight in would be undefined behaviour.
        for (char &ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(r.nid, vnr_ec_curve_name2nid(upper.c_str()));
    }
    // A nid outside the table gives a null name. 0 is also what the name look-ups return for an
    // unknown name, and 408 lies just below the X9.62 prime curves, which start at 409.
    EXPECT_EQ(nullptr, VNR_EC_curve_nid2name(0));
    EXPECT_EQ(nullptr, VNR_EC_curve_nid2name(408));
}

// Each NIST name has to map to its nid through both the NIST look-up and the general one, and the
// nid has to map back to the same NIST name.
TEST_F(EcCurveTableTest, NistNames) {
    // K-163 and K-233 belong to 721 and 726, not to the WTLS rows 736 and 743 that repeat those
    // curves.
    struct Case {
        const char *nist;
        int nid;
    } cases[] = {{"B-163", 723}, {"B-233", 727}, {"B-283", 730}, {"B-409", 732}, {"B-571", 734},
                 {"K-163", 721}, {"K-233", 726}, {"K-283", 729}, {"K-409", 731}, {"K-571", 733},
                 {"P-192", 409}, {"P-224", 713}, {"P-256", 415}, {"P-384", 715}, {"P-521", 716}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.nid, EC_curve_nist2nid(c.nist)) << c.nist;
        EXPECT_EQ(c.nid, vnr_ec_curve_name2nid(c.nist)) << c.nist;
        EXPECT_STREQ(c.nist, EC_curve_nid2nist(c.nid)) << c.nist;
    }
    // Case is ignored for the table's own names but not for NIST names: "PRIME256V1" gives 415,
    // while "p-256" and "b-163" give 0, the result for no match.
    EXPECT_EQ(415, vnr_ec_curve_name2nid("PRIME256V1"));
    EXPECT_EQ(0, vnr_ec_curve_name2nid("p-256"));
    EXPECT_EQ(0, EC_curve_nist2nid("b-163"));
    // sect163r2 and B-163 are two names for one nid, and the general look-up accepts either.
    EXPECT_EQ(723, vnr_ec_curve_name2nid("sect163r2"));
    // 922 is brainpoolP160t1, a valid row without a NIST name, so the answer is null even though
    // the curve exists.
    EXPECT_EQ(nullptr, EC_curve_nid2nist(922));
}

// Every row builds a group that passes the group check, with the
// table's cofactor equal to the one computed from the curve, its seed, the
// named-curve form when the curve has an object identifier, and explicit
// parameters that find the first row with the same curve.
TEST_F(EcCurveTableTest, EveryRowBuildsAndChecks) {
    // One context serves all rows as scratch space for the big-number work.
    Ctx ctx(BN_CTX_new());
    for (const Row &r : kRows) {
        // Adds the curve's name to any failure message below, which would otherwise not say which
        // row was being tested.
        SCOPED_TRACE(r.name);
        Group g(EC_GROUP_new_by_curve_name(r.nid));
        // A null group would be dereferenced in the lines that follow. The assertion leaves the
        // whole test, so the rows after a failing one are not tried.
        ASSERT_TRUE(g);
        EXPECT_EQ(r.nid, EC_GROUP_get_curve_name(g.get()));
        EXPECT_EQ(r.field, EC_GROUP_get_field_type(g.get()));
        EXPECT_EQ(1, EC_GROUP_check(g.get(), ctx.get()));
        EXPECT_TRUE(BN_is_word(EC_GROUP_get0_cofactor(g.get()), r.cofactor));
        // The length is either 20 or 0, read directly from the group's field.
        EXPECT_EQ(r.seeded ? 20u : 0u, g->seed_len);
        ASN1_OBJECT *obj = OBJ_nid2obj(r.nid);
        // The named form can only be written if the curve's object has an encoding. Where its DER
        // length is 0, the group must default to explicit parameters instead.
        EXPECT_EQ(OBJ_der_length(obj) != 0 ? VNR_EC_NAMED_CURVE : VNR_EC_EXPLICIT_CURVE,
                  EC_GROUP_get_asn1_flag(g.get()));
        ASN1_OBJECT_free(obj);
        // While the group still has its name, a duplicate row finds itself: 736 gives 736 here,
        // but the unnamed copy built below gives 721.
        EXPECT_EQ(r.nid, vnr_ec_curve_nid_from_params(g.get(), ctx.get()));

        // The same curve, generator and order with no name, seed or
        // cofactor: the group computes the cofactor, and the search gives
        // the first equal row.
        Bn p(BN_new()), a(BN_new()), b(BN_new());
        // For a binary row, p receives the polynomial that defines the field rather than a prime,
        // which is why the constructor below has to follow r.field.
        ASSERT_TRUE(EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), ctx.get()));
        Group plain(r.field == kBinary ? EC_GROUP_new_curve_GF2m(p.get(), a.get(), b.get(), ctx.get())
                                       : EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
        ASSERT_TRUE(plain);
        // The null last argument leaves the cofactor out. The generator and order still belong to
        // g, which has to stay alive during the call.
        ASSERT_EQ(1, EC_GROUP_set_generator(plain.get(), EC_GROUP_get0_generator(g.get()),
                                            EC_GROUP_get0_order(g.get()), nullptr));
        EXPECT_TRUE(BN_is_word(EC_GROUP_get0_cofactor(plain.get()), r.cofactor));
        // The copy has no seed, yet it must match seeded rows as well: for secp112r1 the answer is
        // 704, and for its duplicate 739 it is 704 too.
        EXPECT_EQ(r.first_equal, vnr_ec_curve_nid_from_params(plain.get(), ctx.get()));
        // A changed generator order is no longer the curve.
        Bn other(BN_dup(EC_GROUP_get0_order(g.get())));
        // BN_add_word changes its argument in place, so it works on a duplicate; the order
        // returned by EC_GROUP_get0_order is owned by g.
        BN_add_word(other.get(), 2);
        // Setting the generator again replaces the order in plain and nothing else about the
        // curve. The call accepts the wrong order n + 2, so it is the search that has to notice
        // the difference and answer 0.
        ASSERT_EQ(1, EC_GROUP_set_generator(plain.get(), EC_GROUP_get0_generator(g.get()), other.get(), nullptr));
        EXPECT_EQ(0, vnr_ec_curve_nid_from_params(plain.get(), ctx.get()));
        // Drops any errors queued during this row so that they don't carry over into the next one.
        ERR_clear_queue();
    }
}

// The NIST prime curves typed from FIPS 186-4, D.1.2 (a = p - 3, cofactor 1).
TEST_F(EcCurveTableTest, NistPrimeCurvesAreFips186) {
    Ctx ctx(BN_CTX_new());
    // Values are hex text without a prefix, and a is left out because it follows from p. They are
    // compared as numbers, so leading zeros don't matter: gy of P-192 keeps one, while gx of P-521
    // starts at its first non-zero digit.
    struct Nist {
        const char *name, *p, *b, *gx, *gy, *n, *seed;
    } curves[] = {
        {"P-192", "fffffffffffffffffffffffffffffffeffffffffffffffff",
         "64210519e59c80e70fa7e9ab72243049feb8deecc146b9b1", "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012",
         "07192b95ffc8da78631011ed6b24cdd573f977a11e794811", "ffffffffffffffffffffffff99def836146bc9b1b4d22831",
         "3045ae6fc8422f64ed579528d38120eae12196d5"},
        {"P-224", "ffffffffffffffffffffffffffffffff000000000000000000000001",
         "b4050a850c04b3abf54132565044b0b7d7bfd8ba270b39432355ffb4",
         "b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21",
         "bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34",
         "ffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d", "bd71344799d5c7fcdc45b59fa3b9ab8f6a948bc5"},
        {"P-256", "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
         "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
         "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
         "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
         "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", "c49d360886e704936a6678e1139d26b7819f7e90"},
        {"P-384",
         "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
         "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef",
         "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
         "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f",
         "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973",
         "a335926aa319a27a1d00896a6773a4827acdac73"},
        {"P-521",
         "1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "051953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df8"
         "83d2c34f1ef451fd46b503f00",
         "c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1"
         "856a429bf97e7e31c2e5bd66",
         "11839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c708"
         "6a272c24088be94769fd16650",
         "1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9"
         "b8899c47aebb6fb71e91386409",
         "d09e8800291cb85396cc6717393284aaa0da64ba"},
    };
    for (const Nist &c : curves) {
        SCOPED_TRACE(c.name);
        // Goes through the NIST name, so "P-256" becomes 415 and then a group. An unknown name
        // would give nid 0, and the check on g below would stop the test.
        Group g(EC_GROUP_new_by_curve_name(EC_curve_nist2nid(c.name)));
        ASSERT_TRUE(g);
        Bn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
        ASSERT_TRUE(EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), ctx.get()));
        // Affine coordinates are needed because the point's internal form may be projective, where
        // the stored values are not the x and y printed in the standard.
        ASSERT_TRUE(EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), x.get(), y.get(),
                                                    ctx.get()));
        // bn_hex gives a fresh number owned here, so subtracting 3 in place leaves the later
        // comparison with p untouched. For P-224, p ends in 00000001 and the subtraction borrows
        // through the zeros, so a ends in fffffffe.
        Bn a_want = bn_hex(c.p);
        BN_sub_word(a_want.get(), 3);
        // The temporary from bn_hex lives until the end of the full expression, so the pointer
        // from get() is still valid while BN_cmp runs.
        EXPECT_EQ(0, BN_cmp(p.get(), bn_hex(c.p).get()));
        EXPECT_EQ(0, BN_cmp(a.get(), a_want.get()));
        EXPECT_EQ(0, BN_cmp(b.get(), bn_hex(c.b).get()));
        EXPECT_EQ(0, BN_cmp(x.get(), bn_hex(c.gx).get()));
        EXPECT_EQ(0, BN_cmp(y.get(), bn_hex(c.gy).get()));
        EXPECT_EQ(0, BN_cmp(EC_GROUP_get0_order(g.get()), bn_hex(c.n).get()));
        EXPECT_TRUE(BN_is_one(EC_GROUP_get0_cofactor(g.get())));
        Bn seed = bn_hex(c.seed);
        std::vector<uint8_t> want(20);
        // Writes the number as exactly 20 big-endian bytes, padded in front if it is shorter, so
        // it lines up with the group's raw seed bytes.
        BN_bn2binpad(seed.get(), want.data(), 20);
        // Has to come before memcmp, which reads 20 bytes from g->seed whatever its real length
        // is.
        ASSERT_EQ(20u, g->seed_len);
        EXPECT_EQ(0, memcmp(want.data(), g->seed, 20));
    }
}

}  // namespace
