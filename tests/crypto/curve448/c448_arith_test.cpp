// Curve448 field, scalar and point arithmetic: the boundary values of the
// encodings and reductions, algebraic identities on random elements, the
// comb and double multiplication against each other, and the base-point
// tables rebuilt from the base point with the library's own arithmetic.
#include "test_helpers.h"
#include "vectors.h"

#include "internal/curve448.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using vnrtest::vectors::from_hex;

// p = 2^448 - 2^224 - 1 as 56 little-endian bytes, plus a small offset.
bytes p_plus(int add) {
    bytes b(56, 0xff);
    b[28] = 0xfe;
    // p + add for add in -1..1 only touches byte 0 (p ends in 0xff).
    if (add == -1) b[0] = 0xfe;
    if (add == 1) {
        b[0] = 0x00;
        b[1] = 0x00;
        std::fill(b.begin(), b.begin() + 28, 0x00);
        b[28] = 0xff;
    }
    return b;
}

bytes enc(const C448_FIELD &f) {
    bytes b(56);
    vnr_c448_field_encode(b.data(), &f);
    return b;
}

C448_FIELD dec(const bytes &b) {
    C448_FIELD f;
    (void)vnr_c448_field_decode(&f, b.data());
    return f;
}

bytes senc(const C448_SCALAR &s) {
    bytes b(56);
    vnr_c448_scalar_encode(b.data(), &s);
    return b;
}

C448_SCALAR sdec(const bytes &b) {
    C448_SCALAR s;
    vnr_c448_scalar_decode_reduce(&s, b.data(), b.size());
    return s;
}

bytes q_bytes(int add) {
    bytes b(56);
    C448_SCALAR q = vnr_c448_scalar_q;
    q.limb[0] += static_cast<uint32_t>(add);  // q's low word does not wrap for |add| <= 1
    vnr_c448_scalar_encode(b.data(), &q);
    return b;
}

C448_FIELD random_field(std::mt19937 &rng) {
    bytes b = vnrtest::random_bytes(rng, 56);
    b[55] &= 0x7f;
    return dec(b);
}

// The affine addend of a point.
C448_ADDEND to_addend(const C448_POINT &p) {
    C448_FIELD zi, x, y, two, half;
    C448_ADDEND e;
    vnr_c448_field_inverse(&zi, &p.z);
    vnr_c448_field_mul(&x, &p.x, &zi);
    vnr_c448_field_mul(&y, &p.y, &zi);
    vnr_c448_field_add(&two, &vnr_c448_field_one, &vnr_c448_field_one);
    vnr_c448_field_inverse(&half, &two);
    vnr_c448_field_sub(&e.a, &y, &x);
    vnr_c448_field_mul(&e.a, &e.a, &half);
    vnr_c448_field_add(&e.b, &y, &x);
    vnr_c448_field_mul(&e.b, &e.b, &half);
    vnr_c448_field_mul(&e.c, &x, &y);
    vnr_c448_field_mul_word(&e.c, &e.c, 39082);
    vnr_c448_field_sub(&e.c, &vnr_c448_field_zero, &e.c);
    return e;
}

bytes addend_bytes(const C448_ADDEND &e) {
    bytes out = enc(e.a), eb = enc(e.b), ec = enc(e.c);
    out.insert(out.end(), eb.begin(), eb.end());
    out.insert(out.end(), ec.begin(), ec.end());
    return out;
}

// Canonical bytes of a point's affine addend, for comparisons.
bytes addend_bytes(const C448_POINT &p) { return addend_bytes(to_addend(p)); }

// The Ed448 base point of RFC 8032 section 5.2.6, encoded.
const bytes kEd448Base = from_hex(
    "14fa30f25b790898adc8d74e2c13bdfdc4397ce61cffd33ad7c2a0051e9c78874098a36c7373ea4b62c7c9563720768824bcb66e71463f"
    "6900");

C448_POINT base_point() {
    C448_POINT b;
    EXPECT_EQ(0xffffffffu, vnr_c448_point_decode_eddsa(&b, kEd448Base.data()));
    return b;
}

class C448ArithTest : public vnrtest::QueueCheckedTest {};

TEST_F(C448ArithTest, FieldDecodingMasksAndCanonicalEncoding) {
    struct Case {
        bytes in;
        uint32_t mask;
        bytes canonical;
    };
    bytes zero(56, 0), one(56, 0), all(56, 0xff);
    one[0] = 1;
    // 2^448 - 1 = p + 2^224: canonical form 2^224.
    bytes two224(56, 0);
    two224[28] = 1;
    const Case cases[] = {
        {p_plus(-1), 0xffffffffu, p_plus(-1)},
        {p_plus(0), 0, zero},
        {p_plus(1), 0, one},
        {all, 0, two224},
        {zero, 0xffffffffu, zero},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(vnrtest::vectors::to_hex(c.in));
        C448_FIELD f;
        EXPECT_EQ(c.mask, vnr_c448_field_decode(&f, c.in.data()));
        EXPECT_EQ(c.canonical, enc(f));
    }
    EXPECT_EQ(zero, enc(vnr_c448_field_p));
}

TEST_F(C448ArithTest, FieldPredicates) {
    EXPECT_EQ(0xffffffffu, vnr_c448_field_equal(&vnr_c448_field_p, &vnr_c448_field_zero));
    EXPECT_EQ(0u, vnr_c448_field_equal(&vnr_c448_field_one, &vnr_c448_field_zero));
    C448_FIELD pm1 = dec(p_plus(-1));
    EXPECT_EQ(0u, vnr_c448_field_parity(&pm1));
    EXPECT_EQ(0xffffffffu, vnr_c448_field_parity(&vnr_c448_field_one));
    // (p - 1)/2 and (p + 1)/2.
    C448_FIELD half_lo = pm1, half_hi;
    for (int i = 0; i < 16; i++) half_lo.limb[i] = (pm1.limb[i] >> 1) | ((i < 15 ? pm1.limb[i + 1] & 1 : 0) << 27);
    vnr_c448_field_add(&half_hi, &half_lo, &vnr_c448_field_one);
    EXPECT_EQ(0u, vnr_c448_field_high_bit(&half_lo));
    EXPECT_EQ(0xffffffffu, vnr_c448_field_high_bit(&half_hi));
    // Twice (p - 1)/2 is p - 1.
    C448_FIELD twice;
    vnr_c448_field_add(&twice, &half_lo, &half_lo);
    EXPECT_EQ(0xffffffffu, vnr_c448_field_equal(&twice, &pm1));
}

TEST_F(C448ArithTest, InverseSquareRoot) {
    C448_FIELD r;
    EXPECT_EQ(0u, vnr_c448_field_inv_sqrt(&r, &vnr_c448_field_zero));
    EXPECT_EQ(bytes(56, 0), enc(r));
    // p = 3 (mod 4): -1 is not a square.
    C448_FIELD m1;
    vnr_c448_field_sub(&m1, &vnr_c448_field_zero, &vnr_c448_field_one);
    EXPECT_EQ(0u, vnr_c448_field_inv_sqrt(&r, &m1));
    std::mt19937 rng(448);
    for (int i = 0; i < 20; i++) {
        C448_FIELD x = random_field(rng), sq, chk;
        vnr_c448_field_sqr(&sq, &x);
        ASSERT_EQ(0xffffffffu, vnr_c448_field_inv_sqrt(&r, &sq));
        // r^2 x^2 = 1.
        vnr_c448_field_sqr(&chk, &r);
        vnr_c448_field_mul(&chk, &chk, &sq);
        EXPECT_EQ(0xffffffffu, vnr_c448_field_equal(&chk, &vnr_c448_field_one));
        // -x^2 is a non-square.
        vnr_c448_field_sub(&sq, &vnr_c448_field_zero, &sq);
        EXPECT_EQ(0u, vnr_c448_field_inv_sqrt(&r, &sq));
    }
}

TEST_F(C448ArithTest, FieldIdentitiesOnRandomAndExtremeElements) {
    std::mt19937 rng(7748);
    // The largest weakly reduced limbs stress the carries of the product.
    C448_FIELD big;
    for (uint32_t &l : big.limb) l = 0x0fffffff;
    big.limb[3] = 0x1000000f;
    for (int i = 0; i < 200; i++) {
        C448_FIELD a = i == 0 ? big : random_field(rng), b = i == 1 ? big : random_field(rng), c = random_field(rng);
        // (a + b) c = a c + b c, with the unreduced sum as an operand.
        C448_FIELD s, l, r1, r2;
        vnr_c448_field_add_nr(&s, &a, &b);
        vnr_c448_field_mul(&l, &s, &c);
        vnr_c448_field_mul(&r1, &a, &c);
        vnr_c448_field_mul(&r2, &b, &c);
        vnr_c448_field_add(&r1, &r1, &r2);
        EXPECT_EQ(enc(l), enc(r1));
        // a * w by word equals the product with the element w.
        uint32_t w = rng() & 0x0fffffff;
        C448_FIELD we = {{w}}, m1, m2;
        vnr_c448_field_mul_word(&m1, &a, w);
        vnr_c448_field_mul(&m2, &a, &we);
        EXPECT_EQ(enc(m1), enc(m2));
        // a - b + b = a, and a * a^-1 = 1 for a != 0.
        C448_FIELD d;
        vnr_c448_field_sub(&d, &a, &b);
        vnr_c448_field_add(&d, &d, &b);
        EXPECT_EQ(enc(a), enc(d));
        C448_FIELD inv;
        vnr_c448_field_inverse(&inv, &a);
        vnr_c448_field_mul(&inv, &inv, &a);
        EXPECT_EQ(0xffffffffu, vnr_c448_field_equal(&inv, &vnr_c448_field_one));
    }
    C448_FIELD z;
    vnr_c448_field_inverse(&z, &vnr_c448_field_zero);
    EXPECT_EQ(bytes(56, 0), enc(z));
}

TEST_F(C448ArithTest, ScalarBoundaries) {
    C448_SCALAR s;
    EXPECT_EQ(0u, vnr_c448_scalar_decode(&s, q_bytes(0).data()));
    EXPECT_EQ(bytes(56, 0), senc(s));
    EXPECT_EQ(0xffffffffu, vnr_c448_scalar_decode(&s, q_bytes(-1).data()));
    EXPECT_EQ(q_bytes(-1), senc(s));
    EXPECT_EQ(0u, vnr_c448_scalar_decode(&s, q_bytes(1).data()));
    EXPECT_EQ(senc(vnr_c448_scalar_one), senc(s));

    C448_SCALAR qm1 = sdec(q_bytes(-1)), r;
    vnr_c448_scalar_halve(&r, &vnr_c448_scalar_one);  // (q + 1)/2
    C448_SCALAR two;
    vnr_c448_scalar_add(&two, &r, &r);
    EXPECT_EQ(senc(vnr_c448_scalar_one), senc(two));
    EXPECT_EQ(0x1fffffffu, r.limb[13]);
    vnr_c448_scalar_add(&r, &qm1, &vnr_c448_scalar_one);
    EXPECT_EQ(bytes(56, 0), senc(r));
    vnr_c448_scalar_sub(&r, &vnr_c448_scalar_zero, &vnr_c448_scalar_one);
    EXPECT_EQ(q_bytes(-1), senc(r));
    vnr_c448_scalar_mul(&r, &qm1, &qm1);
    EXPECT_EQ(senc(vnr_c448_scalar_one), senc(r));
}

TEST_F(C448ArithTest, ScalarReductionOfLongStrings) {
    // The expected values are the little-endian integers modulo q.
    bytes b57(57), b114(114);
    for (size_t i = 0; i < 57; i++) b57[i] = static_cast<uint8_t>(i + 1);
    for (size_t i = 0; i < 114; i++) b114[i] = static_cast<uint8_t>(i * 7 + 3);
    struct Case {
        bytes in;
        std::string want;
    };
    const Case cases[] = {
        {{}, std::string(112, '0')},
        {b57, "9599656964bb7970356217c806e0314bb3794a5d75c8db41e61d13f8911e1f202122232425262728292a2b2c2d2e2f3031323334"
              "35363738"},
        {b114, "d223e9b4e931c9a7d0390c1c6f99ed67dd264981b2b30c076f7631d0044c3bbeb22b5463c6881921a2162e9d33abe878fb4dc7"
               "8fe88bb833"},
        {bytes(b114.begin(), b114.begin() + 56),
         "1d8060c1f9a03bed9023be3472d98b29530dd52afcdfff1bd86a25c7c8ced5dce3eaf1f8ff060d141b222930373e454c535a61686f"
         "767d04"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.size());
        EXPECT_EQ(c.want, vnrtest::vectors::to_hex(senc(sdec(c.in))));
    }
}

TEST_F(C448ArithTest, ScalarRingIdentities) {
    std::mt19937 rng(446);
    for (int i = 0; i < 100; i++) {
        C448_SCALAR a = sdec(vnrtest::random_bytes(rng, 64)), b = sdec(vnrtest::random_bytes(rng, 64)),
                    c = sdec(vnrtest::random_bytes(rng, 64));
        C448_SCALAR l, r1, r2;
        // (a + b) c = a c + b c; (a - b) + b = a; halve(a) * 2 = a.
        vnr_c448_scalar_add(&l, &a, &b);
        vnr_c448_scalar_mul(&l, &l, &c);
        vnr_c448_scalar_mul(&r1, &a, &c);
        vnr_c448_scalar_mul(&r2, &b, &c);
        vnr_c448_scalar_add(&r1, &r1, &r2);
        EXPECT_EQ(senc(l), senc(r1));
        vnr_c448_scalar_sub(&l, &a, &b);
        vnr_c448_scalar_add(&l, &l, &b);
        EXPECT_EQ(senc(a), senc(l));
        vnr_c448_scalar_halve(&l, &a);
        vnr_c448_scalar_add(&l, &l, &l);
        EXPECT_EQ(senc(a), senc(l));
    }
}

TEST_F(C448ArithTest, BaseMultiplicationEdgesAndAgreement) {
    const C448_POINT b = base_point();
    EXPECT_EQ(0xffffffffu, vnr_c448_point_is_valid(&b));
    C448_POINT p;
    vnr_c448_base_mul(&p, vnr_c448_comb_table, &vnr_c448_scalar_zero);
    EXPECT_EQ(0xffffffffu, vnr_c448_field_equal(&p.x, &vnr_c448_field_zero));
    EXPECT_EQ(0xffffffffu, vnr_c448_field_equal(&p.y, &p.z));
    vnr_c448_base_mul(&p, vnr_c448_comb_table, &vnr_c448_scalar_one);
    EXPECT_EQ(addend_bytes(b), addend_bytes(p));
    // Both scalars zero: the neutral point; s2 = 0: s1 B.
    vnr_c448_double_mul_public(&p, &vnr_c448_scalar_zero, &b, &vnr_c448_scalar_zero);
    EXPECT_EQ(0xffffffffu, vnr_c448_field_equal(&p.x, &vnr_c448_field_zero));
    EXPECT_EQ(0xffffffffu, vnr_c448_field_equal(&p.y, &p.z));
    std::mt19937 rng(8032);
    for (int i = 0; i < 20; i++) {
        C448_SCALAR s1 = sdec(vnrtest::random_bytes(rng, 64)), s2 = sdec(vnrtest::random_bytes(rng, 64));
        if (i == 1) s1 = vnr_c448_scalar_q, s1.limb[0] -= 1;  // q - 1: the longest recoding
        C448_POINT c1, c2, d, pt;
        vnr_c448_base_mul(&c1, vnr_c448_comb_table, &s1);
        vnr_c448_double_mul_public(&d, &s1, &b, &vnr_c448_scalar_zero);
        EXPECT_EQ(addend_bytes(c1), addend_bytes(d));
        // s1 B + s2 P with P = s1 B: (s1 + s1 s2) B.
        vnr_c448_double_mul_public(&d, &s1, &c1, &s2);
        C448_SCALAR t;
        vnr_c448_scalar_mul(&t, &s1, &s2);
        vnr_c448_scalar_add(&t, &t, &s1);
        vnr_c448_base_mul(&c2, vnr_c448_comb_table, &t);
        EXPECT_EQ(addend_bytes(c2), addend_bytes(d));
        EXPECT_EQ(0xffffffffu, vnr_c448_point_is_valid(&d));
        // Doubling agrees with the comb of 2 s1.
        vnr_c448_point_double(&pt, &c1);
        vnr_c448_scalar_add(&t, &s1, &s1);
        vnr_c448_base_mul(&c2, vnr_c448_comb_table, &t);
        EXPECT_EQ(0xffffffffu, vnr_c448_point_equal(&pt, &c2));
    }
}

TEST_F(C448ArithTest, WnafDigitsRebuildTheScalar) {
    std::mt19937 rng(5);
    for (unsigned w : {3u, 5u}) {
        for (int i = 0; i < 50; i++) {
            C448_SCALAR s = i == 0 ? vnr_c448_scalar_zero : sdec(vnrtest::random_bytes(rng, 64));
            if (i == 1) s = vnr_c448_scalar_q, s.limb[0] -= 1;
            C448_WNAF_STEP list[446 / 4 + 3];
            size_t n = vnr_c448_wnaf_recode(list, &s, w);
            EXPECT_EQ(-1, list[n].power);
            // Horner over the digits, in scalars: sum delta 2^power.
            C448_SCALAR acc = vnr_c448_scalar_zero;
            int prev = 460;
            for (size_t k = 0; k < n; k++) {
                ASSERT_LT(list[k].power, prev);
                ASSERT_EQ(1, list[k].addend & 1);
                ASSERT_LT(std::abs(list[k].addend), 1 << (w + 1));
                prev = list[k].power;
                C448_SCALAR term = vnr_c448_scalar_zero, mag = vnr_c448_scalar_zero;
                mag.limb[0] = static_cast<uint32_t>(std::abs(list[k].addend));
                term.limb[list[k].power / 32] = 1u << (list[k].power % 32);
                vnr_c448_scalar_mul(&term, &term, &mag);
                if (list[k].addend < 0)
                    vnr_c448_scalar_sub(&acc, &acc, &term);
                else
                    vnr_c448_scalar_add(&acc, &acc, &term);
            }
            EXPECT_EQ(senc(s), senc(acc));
            if (n) {
                EXPECT_GT(list[0].addend, 0);
            }
        }
    }
}

// The tables hold the multiples of B their generator says; rebuilt here
// from B with the point arithmetic (a stale or corrupted table fails).
TEST_F(C448ArithTest, BaseTablesMatchTheirDefinition) {
    const C448_POINT b = base_point();
    C448_POINT pow2[25];  // 2^(18 n) B
    pow2[0] = b;
    for (int n = 1; n < 25; n++) {
        pow2[n] = pow2[n - 1];
        for (int k = 0; k < 18; k++) vnr_c448_point_double(&pow2[n], &pow2[n]);
    }
    auto add = [](C448_POINT *acc, const C448_POINT &p, bool negate) {
        const C448_ADDEND a = to_addend(p);
        if (negate)
            vnr_c448_point_sub_addend(acc, &a, 0);
        else
            vnr_c448_point_add_addend(acc, &a, 0);
    };
    for (int j = 0; j < 5; j++) {
        for (int m = 0; m < 16; m++) {
            SCOPED_TRACE("comb " + std::to_string(j) + " entry " + std::to_string(m));
            C448_POINT acc = pow2[4 + 5 * j];
            for (int k = 0; k < 4; k++) add(&acc, pow2[k + 5 * j], !((m >> k) & 1));
            EXPECT_EQ(addend_bytes(acc), addend_bytes(vnr_c448_comb_table[16 * j + m]));
        }
    }
    C448_POINT acc = b, twice;
    vnr_c448_point_double(&twice, &b);
    for (int i = 0; i < 32; i++) {
        SCOPED_TRACE("wnaf entry " + std::to_string(i));
        EXPECT_EQ(addend_bytes(acc), addend_bytes(vnr_c448_wnaf_table[i]));
        add(&acc, twice, false);
    }
}

TEST_F(C448ArithTest, EddsaDecodingRefusals) {
    bytes y1(57, 0);
    y1[0] = 1;  // the neutral point (x = 0)
    bytes ym1 = p_plus(-1);
    ym1[0] = 0xfe;
    ym1.push_back(0);  // y = -1 (x = 0)
    bytes yp = p_plus(0);
    yp.push_back(0);  // y = p
    bytes bad56 = kEd448Base;
    bad56[56] = 0x01;  // a low bit of the last byte
    bytes bad80 = kEd448Base;
    bad80[56] = 0x81;
    bytes nosqrt = kEd448Base;
    C448_POINT p;
    // A y with no matching x: try y = 2, 3, ... until one is found.
    for (uint8_t v = 2;; v++) {
        std::fill(nosqrt.begin(), nosqrt.end(), 0);
        nosqrt[0] = v;
        if (vnr_c448_point_decode_eddsa(&p, nosqrt.data()) == 0) break;
    }
    for (const bytes &in : {y1, ym1, yp, bad56, bad80, nosqrt}) {
        SCOPED_TRACE(vnrtest::vectors::to_hex(in));
        EXPECT_EQ(0u, vnr_c448_point_decode_eddsa(&p, in.data()));
    }
    // Decoding then encoding a valid Q gives the encoding of 4Q.
    C448_POINT b = base_point();
    bytes out(57);
    vnr_c448_point_encode_eddsa(out.data(), &b);
    C448_SCALAR four = vnr_c448_scalar_zero;
    four.limb[0] = 4;
    C448_POINT fourb;
    vnr_c448_base_mul(&fourb, vnr_c448_comb_table, &four);
    bytes out4(57);
    // B here is psi(B448): out = 4 B448, its decoding psi(4 B448) = 4B, whose
    // encoding is that of the comb of 4.
    vnr_c448_point_encode_eddsa(out4.data(), &fourb);
    C448_POINT dec4;
    ASSERT_EQ(0xffffffffu, vnr_c448_point_decode_eddsa(&dec4, out.data()));
    bytes again(57);
    vnr_c448_point_encode_eddsa(again.data(), &dec4);
    EXPECT_EQ(out4, again);
}

}  // namespace
