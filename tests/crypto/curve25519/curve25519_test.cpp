// The Curve25519 field and group, X25519 and Ed25519: the RFC 7748 and
// RFC 8032 examples, the Wycheproof and Botan collections (with every
// vector whose verdict our permissive decoding decides otherwise named
// below, with the rule that decides it), and the edge cases of the field,
// the points, the scalars and the Ed25519 context rules.

#include "impl_rows.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/context.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/init.h"
#include "internal/cpu_caps.h"
#include "internal/curve25519.h"

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace vec = vnrtest::vectors;
using bytes = std::vector<uint8_t>;

bytes hex(const std::string &s) { return vec::from_hex(s); }

bytes encode_field(const c25519_field &f) {
    bytes out(32);
    c25519_field_to_bytes(out.data(), &f);
    return out;
}

// The encoding of a small field element.
bytes small(uint8_t v) {
    bytes b(32, 0);
    b[0] = v;
    return b;
}

bytes decode_encode(const bytes &in) {
    c25519_field f;
    c25519_field_from_bytes(&f, in.data());
    return encode_field(f);
}

bytes encode_point(const ed25519_point_ext &p) {
    ed25519_point_proj q;
    ed25519_point_ext_to_proj(&q, &p);
    bytes out(32);
    ed25519_point_encode(out.data(), &q);
    return out;
}

const bytes kP = hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
const bytes kZero32(32, 0);
const bytes kIdentity = hex("0100000000000000000000000000000000000000000000000000000000000000");
const bytes kBase = hex("5866666666666666666666666666666666666666666666666666666666666666");

// The base initialisation reads the capability words the ladder rows are
// selected with.
class Curve25519 : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};

// The group arithmetic has one path on every processor: its vector files
// run once, with nothing switched off (every group row is called directly).
const std::vector<uint64_t> kOnePath = {0};

// The ladder rows this processor runs: those whose capability bits it
// has (the two that need none are both called directly), and the masks
// that make vnr_x25519 select each row it reaches.
std::vector<const vnr::impl<c25519_ladder_fns> *> runnable_ladders() {
    std::vector<const vnr::impl<c25519_ladder_fns> *> rows;
    for (const auto &row : kC25519Ladders)
        if ((row.needs & vnrtest::reachable_caps()) == row.needs) rows.push_back(&row);
    return rows;
}
std::vector<uint64_t> ladder_masks() { return vnrtest::reached_masks("x25519 ladder", kC25519Ladders); }

// ---- The field ------------------------------------------------------------

TEST_F(Curve25519, FieldEncodingIsCanonical) {
    struct {
        const char *in, *out;
    } cases[] = {
        // p is 0; p + 1 is 1; 2^255 - 1 (bit 255 dropped) is 18.
        {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "0100000000000000000000000000000000000000000000000000000000000000"},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "1200000000000000000000000000000000000000000000000000000000000000"},
        // p - 1 stays; bit 255 is ignored.
        {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"0900000000000000000000000000000000000000000000000000000000000080",
         "0900000000000000000000000000000000000000000000000000000000000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(hex(c.out), decode_encode(hex(c.in)));
    }
}

TEST_F(Curve25519, FieldInverseOfZeroIsZeroAndInverseIsInverse) {
    c25519_field z, inv, one, prod;
    c25519_field_zero(&z);
    c25519_field_invert(&inv, &z);
    EXPECT_EQ(kZero32, encode_field(inv));
    EXPECT_EQ(0, c25519_field_is_nonzero(&inv));

    // (p - 1)^-1 = p - 1; a large unreduced value times its inverse is 1.
    bytes pm1 = kP;
    pm1[0] = 0xec;
    c25519_field a;
    c25519_field_from_bytes(&a, pm1.data());
    c25519_field_invert(&inv, &a);
    EXPECT_EQ(pm1, encode_field(inv));
    c25519_field_add(&a, &a, &a);
    c25519_field_add(&a, &a, &inv);  // three reduced elements: 3 (p - 1)
    c25519_field_invert(&inv, &a);
    c25519_field_mul(&prod, &a, &inv);
    c25519_field_one(&one);
    EXPECT_EQ(encode_field(one), encode_field(prod));
    EXPECT_EQ(1, c25519_field_is_negative(&one));
}

#if defined(__SIZEOF_INT128__)
// The divsteps inverse against the ten-limb exponent chain: 0, the values
// next to 0, 2^255 and the limb boundaries, and random ones.
TEST_F(Curve25519, DivstepsInverseMatchesExponentChain) {
    std::vector<bytes> in = {small(0), small(1), small(2), small(19), kP};
    for (uint8_t low : {0xec, 0xeb, 0x00}) {  // p - 1, p - 2, 2^255 - 237
        bytes b = kP;
        b[0] = low;
        in.push_back(b);
    }
    for (int bit : {61, 62, 63, 64, 124, 186, 247, 248, 254}) {
        bytes b(32, 0), m(32, 0xff);
        b[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));  // 2^bit
        for (int i = bit / 8 + 1; i < 32; ++i) m[i] = 0;
        m[bit / 8] = static_cast<uint8_t>((1u << (bit % 8)) - 1);  // 2^bit - 1
        in.push_back(b);
        in.push_back(m);
    }
    std::mt19937_64 rng(25519);
    for (int i = 0; i < 2000; ++i) {
        bytes b(32);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        b[31] &= 0x7f;
        in.push_back(decode_encode(b));  // reduced below p
    }
    for (bytes &x : in) {
        x = decode_encode(x);
        c25519_field f;
        c25519_field_from_bytes(&f, x.data());
        c25519_field_invert(&f, &f);
        bytes got(32);
        c25519_invert_bytes(got.data(), x.data());
        ASSERT_EQ(encode_field(f), got) << vec::to_hex(x);
    }
}
#endif

// ---- Points ---------------------------------------------------------------

TEST_F(Curve25519, PointDecoding) {
    struct {
        const char *in;
        int result;
        const char *reencoded;  // null: as the input
    } cases[] = {
        // y = 1 with the sign bit: x = 0 negated is 0, the neutral point.
        {"0100000000000000000000000000000000000000000000000000000000000080", 0,
         "0100000000000000000000000000000000000000000000000000000000000000"},
        // y = p + 1, non-canonical: the neutral point as well.
        {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 0,
         "0100000000000000000000000000000000000000000000000000000000000000"},
        {"0200000000000000000000000000000000000000000000000000000000000000", -1, nullptr},
        {"0000000000000000000000000000000000000000000000000000000000000000", 0, nullptr},
        {"5866666666666666666666666666666666666666666666666666666666666666", 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        ed25519_point_ext p;
        ASSERT_EQ(c.result, ed25519_point_decode_vartime(&p, hex(c.in).data()));
        if (c.result == 0) {
            EXPECT_EQ(hex(c.reencoded ? c.reencoded : c.in), encode_point(p));
        }
        EXPECT_EQ(c.result == 0 ? 1 : 0, vnr_ed25519_public_key_check(hex(c.in).data(), 32));
    }
    EXPECT_EQ(0, vnr_ed25519_public_key_check(kBase.data(), 31));
    bytes longer = kBase;
    longer.push_back(0);
    EXPECT_EQ(0, vnr_ed25519_public_key_check(longer.data(), 33));
}

TEST_F(Curve25519, TableSelectAndBaseMultiples) {
    ed25519_point_pre t;
    ed25519_table_select(&t, 5, 0);
    EXPECT_EQ(small(1), encode_field(t.yplusx));
    EXPECT_EQ(small(1), encode_field(t.yminusx));
    EXPECT_EQ(small(0), encode_field(t.xy2d));
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        ed25519_table_select(&t, 3, static_cast<int8_t>(-k));
        const ed25519_point_pre &e = ed25519_base_table[3][k - 1];
        c25519_field neg;
        c25519_field_neg(&neg, &e.xy2d);
        EXPECT_EQ(encode_field(e.yminusx), encode_field(t.yplusx));
        EXPECT_EQ(encode_field(e.yplusx), encode_field(t.yminusx));
        EXPECT_EQ(encode_field(neg), encode_field(t.xy2d));
    }

    // 0 B and L B are the neutral point, 1 B is B, and (L - 1) B is -B.
    bytes l(ed25519_order, ed25519_order + 32), lm1 = l;
    lm1[0] -= 1;
    bytes minus_b = kBase;
    minus_b[31] |= 0x80;
    struct {
        bytes scalar, point;
    } cases[] = {{kZero32, kIdentity}, {l, kIdentity}, {kIdentity, kBase}, {lm1, minus_b}};
    for (const auto &c : cases) {
        ed25519_point_ext h;
        ed25519_base_mul(&h, c.scalar.data());
        EXPECT_EQ(c.point, encode_point(h));
    }
}

TEST_F(Curve25519, DoubleMultiplication) {
    ed25519_point_ext A;
    ASSERT_EQ(0, ed25519_point_decode_vartime(&A, kBase.data()));
    ed25519_point_proj r;
    ed25519_double_mul_vartime(&r, kZero32.data(), &A, kZero32.data());
    EXPECT_EQ(small(0), encode_field(r.X));
    EXPECT_EQ(small(1), encode_field(r.Y));
    EXPECT_EQ(small(1), encode_field(r.Z));

    // a A + b B with A = 7 B equals (7 a + b) B, on scalars near 2^253.
    uint8_t seven[32] = {7};
    ed25519_base_mul(&A, seven);
    bytes a = hex("f1e2d3c4b5a697887766554433221100ffeeddccbbaa99887766554433221f1f");
    bytes b = hex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f0f");
    ed25519_double_mul_vartime(&r, a.data(), &A, b.data());
    bytes got(32);
    ed25519_point_encode(got.data(), &r);
    uint8_t sum[32];
    ed25519_scalar_muladd(sum, a.data(), seven, b.data());
    ed25519_point_ext want;
    ed25519_base_mul(&want, sum);
    EXPECT_EQ(encode_point(want), got);
}

// ---- Scalars --------------------------------------------------------------

TEST_F(Curve25519, ScalarReduction) {
    bytes l(ed25519_order, ed25519_order + 32);
    bytes two_l(64, 0);
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        unsigned v = 2u * l[i] + carry;
        two_l[i] = static_cast<uint8_t>(v);
        carry = v >> 8;
    }
    bytes l64 = l;
    l64.resize(64, 0);
    struct {
        bytes in;
        bytes out;
    } cases[] = {
        {bytes(64, 0xff), hex("000f9c44e31106a447938568a71b0ed065bef517d273ecce3d9a307c1b419903")},
        {l64, kZero32},
        {two_l, kZero32},
    };
    for (const auto &c : cases) {
        bytes s = c.in;
        ed25519_scalar_reduce(s.data());
        EXPECT_EQ(c.out, bytes(s.begin(), s.begin() + 32));
        EXPECT_EQ(bytes(c.in.begin() + 32, c.in.end()), bytes(s.begin() + 32, s.end()));
    }
    // (L - 1)(L - 1) + (L - 1) = L (L - 1) = 0 (mod L).
    bytes lm1 = l;
    lm1[0] -= 1;
    uint8_t out[32];
    ed25519_scalar_muladd(out, lm1.data(), lm1.data(), lm1.data());
    EXPECT_EQ(kZero32, bytes(out, out + 32));
}

// ---- X25519 ---------------------------------------------------------------

// RFC 7748 section 5.2's iterated form: k = u = 9, then k, u = X25519(k, u), k.
bytes iterate_x25519(int n) {
    bytes k = hex("0900000000000000000000000000000000000000000000000000000000000000"), u = k, next(32);
    for (int i = 0; i < n; ++i) {
        vnr_x25519(next.data(), k.data(), u.data());
        u = k;
        k = next;
    }
    return k;
}

TEST_F(Curve25519, X25519Rfc7748Section5_2) {
    struct {
        const char *scalar, *u, *out;
    } cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},  // bit 255 of u set
    };
    vec::for_each_capability_mask(
        [&] {
            for (const auto &c : cases) {
                uint8_t out[32];
                EXPECT_EQ(1, vnr_x25519(out, hex(c.scalar).data(), hex(c.u).data()));
                EXPECT_EQ(hex(c.out), bytes(out, out + 32));
            }
            EXPECT_EQ(hex("422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079"), iterate_x25519(1));
            EXPECT_EQ(hex("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"),
                      iterate_x25519(1000));
        },
        ladder_masks());
}

// The 1,000,000 iterations: minutes under the sanitizers, so disabled here
// and run by the ctest entry x25519_rfc7748_million (label slow), which the
// build registers with VNR_SLOW_TESTS=ON.
TEST_F(Curve25519, DISABLED_X25519Rfc7748Section5_2Million) {
    EXPECT_EQ(hex("7c3911e0ab2586fd864497297e575e6f3bc601c0883c30df5f4dd2d24f665424"), iterate_x25519(1000000));
}

TEST_F(Curve25519, X25519Rfc7748Section6_1) {
    const bytes a = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const bytes b = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const bytes apub = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const bytes bpub = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const bytes shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    bytes out(32);
    vnr_x25519_public_from_private(out.data(), a.data());
    EXPECT_EQ(apub, out);
    vnr_x25519_public_from_private(out.data(), b.data());
    EXPECT_EQ(bpub, out);
    EXPECT_EQ(1, vnr_x25519(out.data(), a.data(), bpub.data()));
    EXPECT_EQ(shared, out);
    EXPECT_EQ(1, vnr_x25519(out.data(), b.data(), apub.data()));
    EXPECT_EQ(shared, out);
}

TEST_F(Curve25519, X25519EdgeCases) {
    const bytes k = hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    bytes nine = hex("0900000000000000000000000000000000000000000000000000000000000000");
    bytes out(32), want(32);
    // Peer values of small order give 32 zero bytes and 0.
    for (const char *u : {"0000000000000000000000000000000000000000000000000000000000000000",
                          "0100000000000000000000000000000000000000000000000000000000000000"}) {
        std::fill(out.begin(), out.end(), 0xaa);
        EXPECT_EQ(0, vnr_x25519(out.data(), k.data(), hex(u).data())) << u;
        EXPECT_EQ(kZero32, out) << u;
    }
    // p + 9 and 9 with bit 255 set stand for 9.
    ASSERT_EQ(1, vnr_x25519(want.data(), k.data(), nine.data()));
    bytes p9 = kP;
    p9[0] += 9;
    bytes nine_top = nine;
    nine_top[31] |= 0x80;
    for (const bytes &u : {p9, nine_top}) {
        EXPECT_EQ(1, vnr_x25519(out.data(), k.data(), u.data()));
        EXPECT_EQ(want, out);
    }
    // The clamped bits do not count; the public key equals the ladder on 9.
    bytes pub(32);
    vnr_x25519_public_from_private(pub.data(), k.data());
    EXPECT_EQ(want, pub);
    for (int bit : {0, 1, 2, 254, 255}) {
        bytes k2 = k;
        k2[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_EQ(1, vnr_x25519(out.data(), k2.data(), nine.data()));
        EXPECT_EQ(want, out) << bit;
        vnr_x25519_public_from_private(out.data(), k2.data());
        EXPECT_EQ(want, out) << bit;
    }
}

// Each ladder row this processor runs, on the Wycheproof file, and every
// group row's X25519 public value against the ladder on 9 (the RFC 7748
// section 6.1 key and the Wycheproof private keys).
TEST_F(Curve25519, X25519LadderRows) {
    std::vector<vec::wycheproof_case> cases =
        vec::read_wycheproof("wycheproof/x25519_test.json", {.algorithm = "XDH", .test_keys = {"public", "private", "shared"}});
    for (const auto *rowp : runnable_ladders()) {
        const auto &row = *rowp;
        SCOPED_TRACE(row.name);
        for (const vec::wycheproof_case &c : cases) {
            SCOPED_TRACE(c.where());
            bytes e = c.bytes("private"), out(32);
            e[0] &= 248;
            e[31] = static_cast<uint8_t>((e[31] & 127) | 64);
            row.fns.ladder(out.data(), e.data(), c.bytes("public").data());
            EXPECT_EQ(c.bytes("shared"), out);
        }
    }
    const bytes nine = hex("0900000000000000000000000000000000000000000000000000000000000000");
    std::vector<bytes> keys = {hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"),
                               hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb")};
    const bytes alice_pub = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    for (const vec::wycheproof_case &c : cases) keys.push_back(c.bytes("private"));
    for (const auto &row : kEd25519Groups) {
        SCOPED_TRACE(row.name);
        bytes pub(32), want(32);
        vnr_x25519_public_from_private_on(&row.fns, pub.data(), keys[0].data());
        EXPECT_EQ(alice_pub, pub);
        for (const bytes &k : keys) {
            vnr_x25519_public_from_private_on(&row.fns, pub.data(), k.data());
            ASSERT_EQ(1, vnr_x25519(want.data(), k.data(), nine.data()));
            EXPECT_EQ(want, pub);
        }
    }
}

// The rows against the last (ten-limb) row on random inputs and on the edge
// ones: scalars 0, 1, L - 1, L, L + 1 and 2^255 - 1; u and point encodings
// 0, 1, p - 1, p, p + 1, 2^255 - 1 and all ones (bit 255 set); the
// small-order points of edwards25519 and of curve25519 and non-canonical
// encodings.
TEST_F(Curve25519, RowsAgreeWithTenLimbRows) {
    std::mt19937 rng(0x25519);
    auto random32 = [&rng] {
        bytes b(32);
        for (auto &x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    const bytes l(ed25519_order, ed25519_order + 32);
    bytes lm1 = l, lp1 = l, top(32, 0xff), ones(32, 0xff);
    lm1[0] -= 1;
    lp1[0] += 1;
    top[31] = 0x7f;
    bytes pm1 = kP, pp1 = kP;
    pm1[0] -= 1;
    pp1[0] += 1;
    std::vector<bytes> scalars = {kZero32, kIdentity, lm1, l, lp1, top};
    std::vector<bytes> values = {kZero32, kIdentity, pm1, kP, pp1, top, ones, kBase};
    // Small order: the neutral point, (0, -1), (+-sqrt(-1), 0) and the four
    // points of order 8, with the sign bit flipped where x is 0.
    for (const char *h : {"0100000000000000000000000000000000000000000000000000000000000080",
                          "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "0000000000000000000000000000000000000000000000000000000000000080",
                          "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
                          "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
                          "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
                          "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"})
        values.push_back(hex(h));
    // The ladder's own edges: the u-coordinates of order 8 on the curve, and
    // the non-canonical encodings of 0, 1, p - 1 and those two points (plus
    // p, then with bit 255 set as well).
    for (const char *h : {"e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
                          "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
                          "cdeb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b880",
                          "4c9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f11d7",
                          "d9ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                          "daffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                          "dbffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                          "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"})
        values.push_back(hex(h));
    for (int i = 0; i < 40; ++i) {
        scalars.push_back(random32());
        scalars.back()[31] &= 0x7f;
        values.push_back(random32());
        // A point half the time.
        if (i % 2) ed25519_base_mul_encode_25_5(values.back().data(), scalars.back().data());
    }
    const auto &ref = kEd25519Groups[std::size(kEd25519Groups) - 1].fns;
    const auto &ladder_ref = kC25519Ladders[std::size(kC25519Ladders) - 1].fns;
    struct fixed_scalar {
        const bytes *a;
    };
    auto challenge = [](uint8_t a[32], void *arg) {
        std::memcpy(a, static_cast<fixed_scalar *>(arg)->a->data(), 32);
        return 1;
    };
    for (const bytes &a : scalars) {
        bytes e = a;
        e[0] &= 248;
        e[31] = static_cast<uint8_t>((e[31] & 127) | 64);
        bytes want(32), got(32);
        for (const auto &row : kEd25519Groups) {
            SCOPED_TRACE(row.name);
            ref.base_mul_encode(want.data(), a.data());
            row.fns.base_mul_encode(got.data(), a.data());
            EXPECT_EQ(want, got);
            ref.x25519_base(want.data(), e.data());
            row.fns.x25519_base(got.data(), e.data());
            EXPECT_EQ(want, got);
        }
        for (const bytes &u : values) {
            for (const auto *row : runnable_ladders()) {
                SCOPED_TRACE(row->name);
                ladder_ref.ladder(want.data(), e.data(), u.data());
                row->fns.ladder(got.data(), e.data(), u.data());
                EXPECT_EQ(want, got);
            }
        }
    }
    // Verification's combination on every point encoding with pairs of
    // scalars (a the challenge, b the signature's S).
    for (const bytes &pub : values) {
        for (size_t i = 0; i < scalars.size(); ++i) {
            fixed_scalar a{&scalars[i]};
            const bytes &b = scalars[(i * 7 + 3) % scalars.size()];
            bytes want(32, 0), got(32, 0);
            const int want_r = ref.verify_combine(want.data(), pub.data(), b.data(), challenge, &a);
            for (const auto &row : kEd25519Groups) {
                SCOPED_TRACE(row.name);
                std::fill(got.begin(), got.end(), 0);
                EXPECT_EQ(want_r, row.fns.verify_combine(got.data(), pub.data(), b.data(), challenge, &a));
                EXPECT_EQ(want, got);
            }
        }
    }
}

// Every Wycheproof vector, acceptable ones included: the shared secret is
// the RFC's whatever the peer value (non-canonical, twist, small order),
// and the result is 0 exactly when it is all zero.
TEST_F(Curve25519, X25519Wycheproof) {
    vec::run_wycheproof("wycheproof/x25519_test.json", {.algorithm = "XDH", .test_keys = {"public", "private", "shared"}},
                        [](const vec::wycheproof_case &c) {
                            ASSERT_EQ("curve25519", c.group().at("curve").get<std::string>());
                            const bytes pub = c.bytes("public"), priv = c.bytes("private"), shared = c.bytes("shared");
                            ASSERT_EQ(32u, pub.size());
                            bytes out(32);
                            const int r = vnr_x25519(out.data(), priv.data(), pub.data());
                            EXPECT_EQ(shared, out);
                            EXPECT_EQ(shared == kZero32 ? 0 : 1, r);
                            EXPECT_EQ(shared == kZero32, c.has_flag("ZeroSharedSecret"));
                        },
                        ladder_masks());
}

// ---- Ed25519 --------------------------------------------------------------

struct Ed25519Case {
    const char *priv, *pub, *msg, *ctx, *sig;
    uint8_t dom2, ph, need_ctx;
};

// RFC 8032 sections 7.1 (tests 1, 2, 3 and SHA(abc)), 7.2 and 7.3 (the
// message passed as its SHA-512 digest).
const Ed25519Case kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "", nullptr,
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b",
     0, 0, 0},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72", nullptr,
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00",
     0, 0, 0},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82", nullptr,
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a",
     0, 0, 0},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     nullptr,
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704",
     0, 0, 0},
    // Ed25519ctx, context "foo", "bar" and "foo2"-style variants of 7.2.
    {"0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6",
     "dfc9425e4f968f7f0c29f0259cf5f9aed6851c2bb4ad8bfb860cfee0ab248292", "f726936d19c800494e3fdaff20b276a8", "666f6f",
     "55a4cc2f70a54e04288c5f4cd1e45a7bb520b36292911876cada7323198dd87a8b36950b95130022907a7fb7c4e9b2d5f6cca685a587b4b21f4b888e4e7edb0d",
     1, 0, 1},
    {"0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6",
     "dfc9425e4f968f7f0c29f0259cf5f9aed6851c2bb4ad8bfb860cfee0ab248292", "f726936d19c800494e3fdaff20b276a8", "626172",
     "fc60d5872fc46b3aa69f8b5b4351d5808f92bcc044606db097abab6dbcb1aee3216c48e8b3b66431b5b186d1d28f8ee15a5ca2df6668346291c2043d4eb3e90d",
     1, 0, 1},
    {"0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6",
     "dfc9425e4f968f7f0c29f0259cf5f9aed6851c2bb4ad8bfb860cfee0ab248292", "508e9e6882b979fea900f62adceaca35", "666f6f",
     "8b70c1cc8310e1de20ac53ce28ae6e7207f33c3295e03bb5c0732a1d20dc64908922a8b052cf99b7c4fe107a5abb5b2c4085ae75890d02df26269d8945f84b0b",
     1, 0, 1},
    {"ab9c2853ce297ddab85c993b3ae14bcad39b2c682beabc27d6d4eb20711d6560",
     "0f1d1274943b91415889152e893d80e93275a1fc0b65fd71b4b0dda10ad7d772", "f726936d19c800494e3fdaff20b276a8", "666f6f",
     "21655b5f1aa965996b3f97b3c849eafba922a0a62992f73b3d1b73106a84ad85e9b86a7b6005ea868337ff2d20a7f5fbd4cd10b0be49a68da2b2e0dc0ad8960f",
     1, 0, 1},
    // Ed25519ph: SHA-512("abc") as the message.
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "",
     "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae4131f85042463c2a355a2003d062adf5aaa10b8c61e636062aaad11c2a26083406",
     1, 1, 0},
};

// The group row vnr_ed25519_* take, and with it every other row the
// compiler built (none needs a capability bit).
const ed25519_group_fns *kDefaultGroup = &vnr::impl_select(kEd25519Groups, 0)->fns;

int sign(bytes &sig, const bytes &msg, const bytes &pub, const bytes &priv, uint8_t dom2, uint8_t ph, uint8_t need,
         const uint8_t *ctx, size_t ctxlen, const ed25519_group_fns *group = kDefaultGroup) {
    sig.assign(64, 0);
    return vnr_ed25519_sign_on(group, sig.data(), msg.data(), msg.size(), pub.data(), priv.data(), dom2, ph, need, ctx,
                               ctxlen, nullptr, nullptr);
}

int verify(const bytes &sig, const bytes &msg, const bytes &pub, uint8_t dom2, uint8_t ph, uint8_t need,
           const uint8_t *ctx, size_t ctxlen, const ed25519_group_fns *group = kDefaultGroup) {
    return vnr_ed25519_verify_on(group, msg.data(), msg.size(), sig.data(), pub.data(), dom2, ph, need, ctx, ctxlen,
                                 nullptr, nullptr);
}

TEST_F(Curve25519, Ed25519Rfc8032) {
    ASSERT_EQ(&kEd25519Groups[0], vnr::impl_select(kEd25519Groups, 0));
    for (const auto &row : kEd25519Groups) {
        SCOPED_TRACE(row.name);
        const ed25519_group_fns *g = &row.fns;
        for (const Ed25519Case &c : kRfc8032) {
            SCOPED_TRACE(c.sig);
            const bytes priv = hex(c.priv), pub = hex(c.pub), msg = hex(c.msg), want = hex(c.sig);
            const bytes ctx = c.ctx ? hex(c.ctx) : bytes();
            bytes got(32);
            ASSERT_EQ(1, vnr_ed25519_public_from_private_on(g, nullptr, got.data(), priv.data(), nullptr));
            EXPECT_EQ(pub, got);
            bytes sig;
            const uint8_t *cp = c.ctx ? ctx.data() : nullptr;
            ASSERT_EQ(1, sign(sig, msg, pub, priv, c.dom2, c.ph, c.need_ctx, cp, ctx.size(), g));
            EXPECT_EQ(want, sig);
            EXPECT_EQ(1, verify(want, msg, pub, c.dom2, c.ph, c.need_ctx, cp, ctx.size(), g));
            // Another variant, or a flipped bit, fails.
            EXPECT_EQ(0, verify(want, msg, pub, c.dom2 ? 0 : 1, c.ph, c.need_ctx, cp, ctx.size(), g));
            bytes bad = want;
            bad[10] ^= 1;
            EXPECT_EQ(0, verify(bad, msg, pub, c.dom2, c.ph, c.need_ctx, cp, ctx.size(), g));
        }
    }
}

TEST_F(Curve25519, Ed25519ContextRules) {
    const Ed25519Case &c = kRfc8032[0];
    const bytes priv = hex(c.priv), pub = hex(c.pub), msg = hex("616263");
    bytes pure, sig;
    ASSERT_EQ(1, sign(pure, msg, pub, priv, 0, 0, 0, nullptr, 0));
    ASSERT_EQ(1, verify(pure, msg, pub, 0, 0, 0, nullptr, 0));

    // A prehash flag of 7 acts as 1.
    bytes ph1, ph7;
    ASSERT_EQ(1, sign(ph1, msg, pub, priv, 1, 1, 0, nullptr, 0));
    ASSERT_EQ(1, sign(ph7, msg, pub, priv, 1, 7, 0, nullptr, 0));
    EXPECT_EQ(ph1, ph7);
    EXPECT_EQ(1, verify(ph1, msg, pub, 1, 7, 0, nullptr, 0));

    const bytes ctx255(255, 0x5a), ctx256(256, 0x5a);
    const uint8_t one = 1;
    struct {
        const char *what;
        uint8_t dom2, need;
        const uint8_t *ctx;
        size_t len;
        int result;
    } cases[] = {
        {"255-byte context", 1, 1, ctx255.data(), 255, 1},
        {"256-byte context", 1, 1, ctx256.data(), 256, 0},
        {"256-byte context, no context flag", 1, 0, ctx256.data(), 256, 0},
        {"context flag, empty context", 1, 1, ctx255.data(), 0, 0},
        {"context flag, null context", 1, 1, nullptr, 5, 0},
        {"context without the domain flag", 0, 0, &one, 1, 0},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.result, sign(sig, msg, pub, priv, k.dom2, 0, k.need, k.ctx, k.len));
        const bytes &check = k.result ? sig : pure;
        EXPECT_EQ(k.result, verify(check, msg, pub, k.dom2, 0, k.need, k.ctx, k.len));
    }
    // A null context with a length and no flags is pure Ed25519.
    ASSERT_EQ(1, sign(sig, msg, pub, priv, 0, 0, 0, nullptr, 5));
    EXPECT_EQ(pure, sig);
    EXPECT_EQ(1, verify(pure, msg, pub, 0, 0, 0, nullptr, 5));
}

TEST_F(Curve25519, Ed25519ScalarCanonicalCheck) {
    const Ed25519Case &c = kRfc8032[1];
    const bytes pub = hex(c.pub), msg = hex(c.msg), good = hex(c.sig);
    // S + L: the same point equation, refused as non-canonical.
    bytes big = good;
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        unsigned v = big[32 + i] + ed25519_order[i] + carry;
        big[32 + i] = static_cast<uint8_t>(v);
        carry = v >> 8;
    }
    ASSERT_EQ(0u, carry);
    EXPECT_EQ(1, verify(good, msg, pub, 0, 0, 0, nullptr, 0));
    EXPECT_EQ(0, verify(big, msg, pub, 0, 0, 0, nullptr, 0));
    // y = 2 has no x: the key does not decode.
    bytes nokey(32, 0);
    nokey[0] = 2;
    EXPECT_EQ(0, verify(good, msg, nokey, 0, 0, 0, nullptr, 0));
}

TEST_F(Curve25519, Ed25519WithoutSha512) {
    VNR_LIB_CTX *empty = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, empty);
    const Ed25519Case &c = kRfc8032[0];
    const bytes priv = hex(c.priv), pub = hex(c.pub), sig = hex(c.sig);
    uint8_t out[64];
    EXPECT_EQ(0, vnr_ed25519_public_from_private(empty, out, priv.data(), "provider=none"));
    EXPECT_EQ(0, vnr_ed25519_sign(out, nullptr, 0, pub.data(), priv.data(), 0, 0, 0, nullptr, 0, nullptr,
                                  "provider=none"));
    EXPECT_EQ(0, vnr_ed25519_verify(nullptr, 0, sig.data(), pub.data(), 0, 0, 0, nullptr, 0, nullptr,
                                    "provider=none"));
    EXPECT_EQ(1, vnr_ed25519_verify(nullptr, 0, sig.data(), pub.data(), 0, 0, 0, nullptr, 0, nullptr, nullptr));
    VNR_LIB_CTX_free(empty);
    ERR_clear_queue();
}

// Wycheproof's verdicts are RFC 8032's; ours differ where the decoder is
// more permissive, and none of its vectors falls there, so every verdict
// stands (an "acceptable" one would be listed with its reason).
TEST_F(Curve25519, Ed25519Wycheproof) {
    vec::run_wycheproof("wycheproof/ed25519_test.json", {.algorithm = "EDDSA", .test_keys = {"msg", "sig"}},
                        [](const vec::wycheproof_case &c) {
                            const bytes pub = vec::from_hex(c.group().at("publicKey").at("pk").get<std::string>());
                            const bytes msg = c.bytes("msg"), sig = c.bytes("sig");
                            ASSERT_EQ(32u, pub.size());
                            ASSERT_NE(vec::expected::acceptable, c.result());
                            for (const auto &row : kEd25519Groups) {
                                SCOPED_TRACE(row.name);
                                int r = 0;
                                if (sig.size() == 64) r = verify(sig, msg, pub, 0, 0, 0, nullptr, 0, &row.fns);
                                EXPECT_EQ(c.result() == vec::expected::valid ? 1 : 0, r);
                            }
                        },
                        kOnePath);
}

TEST_F(Curve25519, Ed25519BotanSignatures) {
    bytes priv, pub;
    EVP_MD *sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    ASSERT_NE(nullptr, sha256);
    vec::run_botan("botan/pubkey/ed25519.vec",
                   {.keys = {{"Privkey", vec::kind::hex, true}, {"Pubkey", vec::kind::hex, true}, {"Msg"}, {"Signature"}}},
                   [&](const vec::botan_record &r) {
                       // A record without a key uses the one before it.
                       if (r.has("Privkey")) priv = r.bytes("Privkey");
                       if (r.has("Pubkey")) pub = r.bytes("Pubkey");
                       bytes msg = r.bytes("Msg");
                       uint8_t ph = 0, dom2 = 0;
                       if (r.group() == "SHA-256") {  // pure Ed25519 over the SHA-256 digest
                           bytes d(32);
                           ASSERT_EQ(1, EVP_Digest(msg.data(), msg.size(), d.data(), nullptr, sha256, nullptr));
                           msg = d;
                       } else if (r.group() == "Ed25519ph") {
                           bytes d(64);
                           ASSERT_EQ(1, EVP_Digest(msg.data(), msg.size(), d.data(), nullptr, EVP_sha512(), nullptr));
                           msg = d;
                           ph = dom2 = 1;
                       } else {
                           ASSERT_EQ("Pure", r.group());
                       }
                       bytes got(32), sig;
                       ASSERT_EQ(1, vnr_ed25519_public_from_private(nullptr, got.data(), priv.data(), nullptr));
                       EXPECT_EQ(pub, got);
                       ASSERT_EQ(1, sign(sig, msg, pub, priv, dom2, ph, 0, nullptr, 0));
                       EXPECT_EQ(r.bytes("Signature"), sig);
                       EXPECT_EQ(1, verify(sig, msg, pub, dom2, ph, 0, nullptr, 0));
                   },
                   kOnePath);
    EVP_MD_free(sha256);
}

// Botan's verdicts follow RFC 8032's decoding and refuse the neutral point
// as a key.  Ours accept what the permissive decoder takes: the neutral
// point (0, 1) and its encoding with the sign bit set (x = 0) both decode,
// and the cofactorless check has no small-order test, so the signature
// (R = neutral, S = 0) verifies under either key for any message.  These
// are the vectors decided otherwise, by line of the file.
const std::map<std::string, std::set<int>> kPermissive = {
    {"botan/pubkey/ed25519_verify.vec", {11, 18}},
    {"botan/pubkey/ed25519_key_valid.vec", {12, 15}},
};

bool decided_otherwise(const vec::botan_record &r) {
    auto it = kPermissive.find(r.file());
    return it != kPermissive.end() && it->second.count(r.line()) != 0;
}

TEST_F(Curve25519, Ed25519BotanVerify) {
    bytes pub, msg;
    uint64_t valid = 0;
    std::set<int> seen;
    vec::run_botan("botan/pubkey/ed25519_verify.vec",
                   {.keys = {{"Pubkey", vec::kind::hex, true},
                             {"Msg", vec::kind::hex, true},
                             {"Valid", vec::kind::integer, true},
                             {"Signature", vec::kind::hex, true}}},
                   [&](const vec::botan_record &r) {
                       // A record without a key, message or verdict keeps
                       // the one before it (a verdict alone sets it).
                       if (r.has("Pubkey")) pub = r.bytes("Pubkey");
                       if (r.has("Msg")) msg = r.bytes("Msg");
                       if (r.has("Valid")) valid = r.integer("Valid");
                       if (!r.has("Signature")) return;
                       int want = static_cast<int>(valid);
                       if (decided_otherwise(r)) {
                           want = 1;
                           seen.insert(r.line());
                       }
                       const bytes sig = r.bytes("Signature");
                       EXPECT_EQ(want, sig.size() == 64 ? verify(sig, msg, pub, 0, 0, 0, nullptr, 0) : 0);
                   },
                   kOnePath);
    EXPECT_EQ(kPermissive.at("botan/pubkey/ed25519_verify.vec"), seen);
}

TEST_F(Curve25519, Ed25519BotanKeyValidity) {
    std::set<int> seen;
    vec::run_botan("botan/pubkey/ed25519_key_valid.vec", {.keys = {{"Pubkey"}}, .groups = {"Valid", "Invalid"}},
                   [&](const vec::botan_record &r) {
                       const bytes pub = r.bytes("Pubkey");
                       int want = r.group() == "Valid" ? 1 : 0;
                       if (decided_otherwise(r)) {
                           want = 1;
                           seen.insert(r.line());
                       }
                       EXPECT_EQ(want, vnr_ed25519_public_key_check(pub.data(), pub.size()));
                   },
                   kOnePath);
    EXPECT_EQ(kPermissive.at("botan/pubkey/ed25519_key_valid.vec"), seen);
}

}  // namespace
