// The binary curves the tests build from their published parameters: NIST
// K-163, B-163 and K-283 (FIPS 186-4, D.1.3.1 and D.1.3.3, polynomial
// basis; SEC 2's sect163k1, sect163r2 and sect283k1).  The tests check the
// constants themselves (G on the curve, n*G at infinity).
#pragma once

#include "dravik/bn.h"
#include "dravik/ec.h"

#include <initializer_list>

namespace ec2curves {

struct BinaryCurve {
  const char *name;
  const char *poly, *a, *b, *gx, *gy, *order; // hexadecimal
  int cofactor;
  int degree;
  unsigned k1, k2, k3; // the pentanomial's middle exponents
};

inline constexpr BinaryCurve kK163 = {
    "K-163",
    "800000000000000000000000000000000000000C9",
    "1",
    "1",
    "2FE13C0537BBC11ACAA07D793DE4E6D5E5C94EEE8",
    "289070FB05D38FF58321F2E800536D538CCDAA3D9",
    "4000000000000000000020108A2E0CC0D99F8A5EF",
    2,
    163,
    3,
    6,
    7};
inline constexpr BinaryCurve kB163 = {
    "B-163",
    "800000000000000000000000000000000000000C9",
    "1",
    "20A601907B8C953CA1481EB10512F78744A3205FD",
    "3F0EBA16286A2D57EA0991168D4994637E8343E36",
    "0D51FBC6C71A0094FA2CDD545B11C5C0C797324F1",
    "40000000000000000000292FE77E70C12A4234C33",
    2,
    163,
    3,
    6,
    7};
inline constexpr BinaryCurve kK283 = {
    "K-283",
    "800000000000000000000000000000000000000000000000000000000000000000010A1",
    "0",
    "1",
    "503213F78CA44883F1A3B8162F188E553CD265F23C1567A16876913B0C2AC2458492836",
    "1CCDA380F1C9E318D90F95D07E5426FE87E45C0E8184698E45962364E34116177DD2259",
    "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE9AE2ED07577265DFF7F94451E061E163C61",
    4,
    283,
    5,
    7,
    12};
inline constexpr const BinaryCurve *kCurves[] = {&kK163, &kB163, &kK283};

// The group of the curve alone (no generator), or null.
inline EC_GROUP *curve_group(const BinaryCurve &c, BN_CTX *ctx) {
  BIGNUM *p = nullptr, *a = nullptr, *b = nullptr;
  EC_GROUP *g = nullptr;
  if (BN_hex2bn(&p, c.poly) && BN_hex2bn(&a, c.a) && BN_hex2bn(&b, c.b))
    g = EC_GROUP_new_curve_GF2m(p, a, b, ctx);
  BN_free(p);
  BN_free(a);
  BN_free(b);
  return g;
}

// The group with its generator, order and cofactor (or, without the
// cofactor, the one the group estimates from Hasse's bound with q = 2^m),
// or null.
inline EC_GROUP *new_group(const BinaryCurve &c, BN_CTX *ctx,
                           bool give_cofactor = true) {
  EC_GROUP *g = curve_group(c, ctx);
  EC_POINT *gen = g != nullptr ? EC_POINT_new(g) : nullptr;
  BIGNUM *x = nullptr, *y = nullptr, *n = nullptr, *h = BN_new();
  bool ok = gen != nullptr && h != nullptr && BN_hex2bn(&x, c.gx) &&
            BN_hex2bn(&y, c.gy) && BN_hex2bn(&n, c.order) &&
            BN_set_word(h, static_cast<BN_ULONG>(c.cofactor)) &&
            EC_POINT_set_affine_coordinates_GF2m(g, gen, x, y, ctx) &&
            EC_GROUP_set_generator(g, gen, n, give_cofactor ? h : nullptr);
  for (BIGNUM *v : {x, y, n, h})
    BN_free(v);
  EC_POINT_free(gen);
  if (!ok) {
    EC_GROUP_free(g);
    return nullptr;
  }
  return g;
}

} // namespace ec2curves
