// Inversion modulo p = 2^255 - 19 by Bernstein and Yang's constant-time
// divsteps ("Fast constant-time gcd computation and modular inversion",
// 2019): ten batches of 62 steps on the low words of f and g, each
// batch's 2x2 transition matrix (entries scaled by 2^62) applied to f, g
// and to d, e, which keep d x = f and e x = g (mod p).  The steps start
// from delta = 1/2 (the variant of Wuille's safegcd analysis, whose
// computed bound for inputs below 2^256 is 590 steps), so from f = p and
// g = x the 620 steps leave g = 0 and f = +-1, and x^-1 = +-d; for x = 0,
// d stays 0 (the exponent chain's 0 for 0, unchanged).  A fixed number of
// steps on masks: no branch or index depends on x.
//
// Values are five signed 62-bit limbs (limbs 0..3 in [0, 2^62), limb 4
// signed): the matrix entries are at most 2^62 in size, so each product
// and its sum fit in 128 bits.
#include "field_generic.h"

#if defined(__SIZEOF_INT128__)

#include "internal/endian.h"

namespace {

using i64 = int64_t;
using u64 = uint64_t;
using i128 = __int128;

constexpr u64 kM62 = (u64{1} << 62) - 1;

struct s62 {
    i64 v[5];
};

// p = 2^255 - 19: limbs 0..3 all ones but the 18 off limb 0, limb 4 the
// seven bits 248..254.
constexpr s62 kP = {{static_cast<i64>(kM62 - 18), static_cast<i64>(kM62), static_cast<i64>(kM62),
                     static_cast<i64>(kM62), 127}};

// p^-1 mod 2^62: p = -19 there, and 19^-1 by Newton's iteration (each
// step doubles the bits that are right; 19 is its own inverse mod 8).
constexpr u64 inv19() {
    u64 x = 19;
    for (int i = 0; i < 5; ++i) x *= 2 - 19 * x;
    return x;
}
constexpr u64 kPInv62 = (0 - inv19()) & kM62;
static_assert(((kPInv62 * static_cast<u64>(kP.v[0])) & kM62) == 1);

// f' = (u f + v g) / 2^62, g' = (q f + r g) / 2^62 after 62 steps.
struct transition {
    i64 u, v, q, r;
};

// 62 steps of divstep on the low 62 bits of f and g (step i reads bit i
// of the originals and nothing above), delta kept as zeta = -2 delta (odd,
// its sign bit the test delta > 0): when delta > 0 and g is odd, (delta,
// f, g) becomes (1 - delta, g, (g - f) / 2), otherwise (1 + delta, f,
// (g + (g mod 2) f) / 2).  Both cases are one masked form: g += (f or
// -f) under "g odd", then f += g (giving the old g) where the case is the
// first.  The matrix tracks f and g times 2^i, its
// first row doubled at each step in place of halving the second.
i64 divsteps62(i64 zeta, u64 f, u64 g, transition *t) {
    u64 u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < 62; ++i) {
        u64 c1 = static_cast<u64>(zeta >> 63);  // delta > 0
        const u64 c2 = 0 - (g & 1);                 // g odd
        const u64 x = (f ^ c1) - c1, y = (u ^ c1) - c1, z = (v ^ c1) - c1;
        g += x & c2;
        q += y & c2;
        r += z & c2;
        c1 &= c2;  // the first case
        zeta = ((zeta ^ static_cast<i64>(c1)) - static_cast<i64>(c1)) - 2;
        f += g & c1;
        u += q & c1;
        v += r & c1;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t->u = static_cast<i64>(u);
    t->v = static_cast<i64>(v);
    t->q = static_cast<i64>(q);
    t->r = static_cast<i64>(r);
    return zeta;
}

// (f, g) = t (f, g) / 2^62, exactly (the low 62 bits of each sum are 0).
void update_fg(s62 *f, s62 *g, const transition &t) {
    i128 cf = static_cast<i128>(t.u) * f->v[0] + static_cast<i128>(t.v) * g->v[0];
    i128 cg = static_cast<i128>(t.q) * f->v[0] + static_cast<i128>(t.r) * g->v[0];
    cf >>= 62;
    cg >>= 62;
    for (int k = 1; k < 5; ++k) {
        cf += static_cast<i128>(t.u) * f->v[k] + static_cast<i128>(t.v) * g->v[k];
        cg += static_cast<i128>(t.q) * f->v[k] + static_cast<i128>(t.r) * g->v[k];
        f->v[k - 1] = static_cast<i64>(static_cast<u64>(cf) & kM62);
        g->v[k - 1] = static_cast<i64>(static_cast<u64>(cg) & kM62);
        cf >>= 62;
        cg >>= 62;
    }
    f->v[4] = static_cast<i64>(cf);
    g->v[4] = static_cast<i64>(cg);
}

// (d, e) = t (d, e) / 2^62 mod p: the multiple md p (md below 2^62) that
// clears each sum's low 62 bits is added first.  The size grows by at most
// p a batch (|u| + |v| is at most 2^62): below 11 p after ten.
void update_de(s62 *d, s62 *e, const transition &t) {
    i128 cd = static_cast<i128>(t.u) * d->v[0] + static_cast<i128>(t.v) * e->v[0];
    i128 ce = static_cast<i128>(t.q) * d->v[0] + static_cast<i128>(t.r) * e->v[0];
    const i64 md = static_cast<i64>((0 - static_cast<u64>(cd) * kPInv62) & kM62);
    const i64 me = static_cast<i64>((0 - static_cast<u64>(ce) * kPInv62) & kM62);
    cd += static_cast<i128>(md) * kP.v[0];
    ce += static_cast<i128>(me) * kP.v[0];
    cd >>= 62;
    ce >>= 62;
    for (int k = 1; k < 5; ++k) {
        cd += static_cast<i128>(t.u) * d->v[k] + static_cast<i128>(t.v) * e->v[k] +
              static_cast<i128>(md) * kP.v[k];
        ce += static_cast<i128>(t.q) * d->v[k] + static_cast<i128>(t.r) * e->v[k] +
              static_cast<i128>(me) * kP.v[k];
        d->v[k - 1] = static_cast<i64>(static_cast<u64>(cd) & kM62);
        e->v[k - 1] = static_cast<i64>(static_cast<u64>(ce) & kM62);
        cd >>= 62;
        ce >>= 62;
    }
    d->v[4] = static_cast<i64>(cd);
    e->v[4] = static_cast<i64>(ce);
}

// Limbs 0..3 back into [0, 2^62), the excess carried up (arithmetic
// shifts: a negative limb borrows).
void carry(s62 *a) {
    for (int k = 0; k < 4; ++k) {
        a->v[k + 1] += a->v[k] >> 62;
        a->v[k] &= static_cast<i64>(kM62);
    }
}

}  // namespace

void c25519_invert_bytes(uint8_t out[32], const uint8_t in[32]) {
    struct {
        s62 f, g, d, e, w;
        transition t;
    } s;
    vnr_wipe_guard wipe_s(&s, sizeof s);
    auto &[f, g, d, e, w, t] = s;
    const u64 x0 = vnr::load_le64(in), x1 = vnr::load_le64(in + 8), x2 = vnr::load_le64(in + 16),
              x3 = vnr::load_le64(in + 24);
    f = kP;
    g.v[0] = static_cast<i64>(x0 & kM62);
    g.v[1] = static_cast<i64>(((x0 >> 62) | (x1 << 2)) & kM62);
    g.v[2] = static_cast<i64>(((x1 >> 60) | (x2 << 4)) & kM62);
    g.v[3] = static_cast<i64>(((x2 >> 58) | (x3 << 6)) & kM62);
    g.v[4] = static_cast<i64>(x3 >> 56);
    d = {};
    e = {{1, 0, 0, 0, 0}};
    i64 zeta = -1;  // delta = 1/2
    for (int i = 0; i < 10; ++i) {
        zeta = divsteps62(zeta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), &t);
        update_de(&d, &e, t);
        update_fg(&f, &g, t);
    }
    // d times the sign of f (limb 4 of +-1 is 0 or -1), plus 16 p =
    // 2^259 - 304 for a value in (0, 32 p).
    const i64 neg = f.v[4] >> 63;
    for (i64 &x : d.v) x = (x ^ neg) - neg;
    d.v[0] -= 304;
    d.v[4] += i64{1} << 11;
    carry(&d);
    // Bits 255 and up fold back as 19 (below 2^255 + 2^10 after), then p
    // comes off where adding 19 reaches bit 255.
    d.v[0] += 19 * (d.v[4] >> 7);
    d.v[4] &= 127;
    carry(&d);
    w = d;
    w.v[0] += 19;
    carry(&w);
    const i64 ge = 0 - (w.v[4] >> 7);
    w.v[4] &= 127;
    for (int k = 0; k < 5; ++k) d.v[k] ^= ge & (d.v[k] ^ w.v[k]);
    const u64 l0 = static_cast<u64>(d.v[0]), l1 = static_cast<u64>(d.v[1]), l2 = static_cast<u64>(d.v[2]),
              l3 = static_cast<u64>(d.v[3]), l4 = static_cast<u64>(d.v[4]);
    vnr::store_le64(out, l0 | (l1 << 62));
    vnr::store_le64(out + 8, (l1 >> 2) | (l2 << 60));
    vnr::store_le64(out + 16, (l2 >> 4) | (l3 << 58));
    vnr::store_le64(out + 24, (l3 >> 6) | (l4 << 56));
}

#endif
