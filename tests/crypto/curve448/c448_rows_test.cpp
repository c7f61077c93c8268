// The rows of the Curve448 point arithmetic (kC448Rows) against the last,
// the sixteen-limb reference, function by function: the X448 ladder on
// u-coordinates at the edges of the field (0, 1, p - 1, p, p + 1, 2^448 - 1,
// around 2^224) and at random, with the scalars 0, all ones and random ones;
// the comb on 0, 1, q - 1 and random scalars, as a point and in both
// encodings; the Ed448 point decoding on valid encodings, the small-order
// points, non-canonical and random strings; the double multiplication on
// those points with edge and random scalars; and the encodings of points
// whose limbs are all ones.  Points are compared coordinate by coordinate
// once reduced, so a fault in t (which only later additions read) shows.
#include "test_helpers.h"
#include "vectors.h"

#include "internal/curve448.h"

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using vnrtest::vectors::to_hex;

const c448_fns &reference() { return kC448Rows[std::size(kC448Rows) - 1].fns; }

// p = 2^448 - 2^224 - 1, little-endian, and its neighbours.
bytes p_bytes() {
    bytes b(56, 0xff);
    b[28] = 0xfe;
    return b;
}

bytes plus_one(bytes b) {
    for (uint8_t &c : b)
        if (++c != 0) break;
    return b;
}

bytes minus_one(bytes b) {
    for (uint8_t &c : b)
        if (c-- != 0) break;
    return b;
}

std::vector<bytes> edge_fields() {
    bytes zero(56, 0), phi(56, 0);
    phi[28] = 1;  // 2^224
    const bytes p = p_bytes();
    return {zero, plus_one(zero), minus_one(p), p, plus_one(p), bytes(56, 0xff), phi, minus_one(phi), plus_one(phi)};
}

std::string point_text(const C448_POINT &p) {
    std::string s;
    for (const C448_FIELD *f : {&p.x, &p.y, &p.z, &p.t}) {
        C448_FIELD c = *f;
        vnr_c448_field_canonicalise(&c);
        uint8_t b[56];
        vnr_c448_field_encode(b, &c);
        s += to_hex(bytes(b, b + 56)) + "/";
    }
    return s;
}

C448_SCALAR scalar_of(const bytes &b) {
    C448_SCALAR s;
    vnr_c448_scalar_decode_reduce(&s, b.data(), b.size());
    return s;
}

std::vector<C448_SCALAR> scalars(std::mt19937 &rng, int random) {
    C448_SCALAR qm1;
    vnr_c448_scalar_sub(&qm1, &vnr_c448_scalar_zero, &vnr_c448_scalar_one);
    C448_SCALAR two;
    vnr_c448_scalar_add(&two, &vnr_c448_scalar_one, &vnr_c448_scalar_one);
    // q itself is not reduced: the comb and the recoding take it as it is.
    std::vector<C448_SCALAR> v = {vnr_c448_scalar_zero, vnr_c448_scalar_one, two, qm1, vnr_c448_scalar_q,
                                  scalar_of(bytes(56, 0xff))};
    for (int i = 0; i < random; i++) v.push_back(scalar_of(vnrtest::random_bytes(rng, 64)));
    return v;
}

// Ed448 encodings: the identity (0, 1), (0, -1) of order 2, (+-1, 0) of
// order 4, y = p and y = p + 1 (non-canonical), a set top byte, the sign
// bit on x = 0, the base multiples of random scalars and random strings.
std::vector<bytes> encodings(std::mt19937 &rng) {
    std::vector<bytes> v;
    bytes id(57, 0);
    id[0] = 1;
    v.push_back(id);
    bytes neg_id = minus_one(p_bytes());
    neg_id.push_back(0);
    v.push_back(neg_id);
    bytes four(57, 0);
    v.push_back(four);
    four[56] = 0x80;
    v.push_back(four);
    bytes p = p_bytes();
    p.push_back(0);
    v.push_back(p);
    bytes pp1 = plus_one(p_bytes());
    pp1.push_back(0);
    v.push_back(pp1);
    bytes top = id;
    top[56] = 0x01;
    v.push_back(top);
    bytes neg_zero = id;
    neg_zero[56] = 0x80;
    v.push_back(neg_zero);
    for (int i = 0; i < 12; i++) {
        C448_SCALAR s = scalar_of(vnrtest::random_bytes(rng, 57));
        bytes e(57);
        reference().eddsa_base(e.data(), vnr_c448_comb_table, &s);
        v.push_back(e);
        e[56] ^= 0x80;
        v.push_back(e);
    }
    for (int i = 0; i < 8; i++) v.push_back(vnrtest::random_bytes(rng, 57));
    return v;
}

class C448RowsTest : public vnrtest::QueueCheckedTest {};

TEST_F(C448RowsTest, LadderAgreesOnEdgeAndRandomInputs) {
    std::mt19937 rng(448);
    std::vector<bytes> us = edge_fields(), ks = {bytes(56, 0), bytes(56, 0xff)};
    for (int i = 0; i < 6; i++) us.push_back(vnrtest::random_bytes(rng, 56));
    for (int i = 0; i < 4; i++) ks.push_back(vnrtest::random_bytes(rng, 56));
    for (const auto &impl : kC448Rows) {
        SCOPED_TRACE(impl.name);
        for (const bytes &u : us)
            for (const bytes &k : ks) {
                bytes want(56), got(56);
                const uint32_t want_ok = reference().x448_ladder(want.data(), u.data(), k.data());
                EXPECT_EQ(want_ok, impl.fns.x448_ladder(got.data(), u.data(), k.data())) << to_hex(u);
                EXPECT_EQ(to_hex(want), to_hex(got)) << to_hex(u) << " " << to_hex(k);
            }
    }
}

TEST_F(C448RowsTest, CombAgreesAsPointAndEncodings) {
    std::mt19937 rng(449);
    for (const auto &impl : kC448Rows) {
        SCOPED_TRACE(impl.name);
        for (const C448_SCALAR &s : scalars(rng, 16)) {
            C448_POINT want, got;
            reference().base_mul(&want, vnr_c448_comb_table, &s);
            impl.fns.base_mul(&got, vnr_c448_comb_table, &s);
            EXPECT_EQ(point_text(want), point_text(got));
            bytes w56(56), g56(56), w57(57), g57(57);
            reference().x448_base(w56.data(), vnr_c448_comb_table, &s);
            impl.fns.x448_base(g56.data(), vnr_c448_comb_table, &s);
            EXPECT_EQ(to_hex(w56), to_hex(g56));
            reference().eddsa_base(w57.data(), vnr_c448_comb_table, &s);
            impl.fns.eddsa_base(g57.data(), vnr_c448_comb_table, &s);
            EXPECT_EQ(to_hex(w57), to_hex(g57));
            // The row's encoders on the reference's point.
            impl.fns.encode_eddsa(g57.data(), &want);
            EXPECT_EQ(to_hex(w57), to_hex(g57));
            impl.fns.encode_x448(g56.data(), &want);
            EXPECT_EQ(to_hex(w56), to_hex(g56));
        }
    }
}

TEST_F(C448RowsTest, DecodingAndDoubleMultiplicationAgree) {
    std::mt19937 rng(450);
    const std::vector<bytes> encs = encodings(rng);
    const std::vector<C448_SCALAR> ss = scalars(rng, 3);
    for (const auto &impl : kC448Rows) {
        SCOPED_TRACE(impl.name);
        int decoded = 0;
        for (const bytes &e : encs) {
            C448_POINT want, got;
            const uint32_t want_ok = reference().decode_eddsa(&want, e.data());
            ASSERT_EQ(want_ok, impl.fns.decode_eddsa(&got, e.data())) << to_hex(e);
            if (want_ok != 0xffffffffu) continue;
            decoded++;
            EXPECT_EQ(point_text(want), point_text(got)) << to_hex(e);
            for (const C448_SCALAR &s1 : ss)
                for (const C448_SCALAR &s2 : ss) {
                    C448_POINT w, g;
                    reference().double_mul_public(&w, &s1, &want, &s2);
                    impl.fns.double_mul_public(&g, &s1, &want, &s2);
                    EXPECT_EQ(point_text(w), point_text(g)) << to_hex(e);
                }
        }
        EXPECT_GE(decoded, 24);
    }
}

// Coordinates of 28-bit limbs all ones (2^448 - 1, above p) and of p itself
// are taken as the values they stand for.
TEST_F(C448RowsTest, EncodersReadUnreducedCoordinates) {
    C448_FIELD ones, p = vnr_c448_field_p;
    for (uint32_t &l : ones.limb) l = 0x0fffffff;
    const C448_FIELD two = {{2}};
    const C448_POINT pts[] = {{ones, ones, ones, ones}, {two, ones, p, ones}, {ones, two, ones, p}};
    for (const auto &impl : kC448Rows) {
        SCOPED_TRACE(impl.name);
        for (const C448_POINT &q : pts) {
            bytes w57(57), g57(57), w56(56), g56(56);
            reference().encode_eddsa(w57.data(), &q);
            impl.fns.encode_eddsa(g57.data(), &q);
            EXPECT_EQ(to_hex(w57), to_hex(g57));
            reference().encode_x448(w56.data(), &q);
            impl.fns.encode_x448(g56.data(), &q);
            EXPECT_EQ(to_hex(w56), to_hex(g56));
        }
    }
}

}  // namespace
