// The x86-64 row of the P-256, P-384 and P-521 groups' arithmetic modulo
// the order n (FIPS 186-4 D.1.2.3 to D.1.2.5): the inversion x^-1 mod n by
// Bernstein and Yang's constant-time divsteps over signed 62-bit limbs
// (128-bit products), and ECDSA's s = kinv (m + r d) mod n (X9.62 7.3,
// SEC 1 4.1.3 step 6) by word-serial Montgomery multiplication
// (R = 2^(64 N)) over N = 4, 6 and 9 64-bit limbs, whose 64x64->128-bit
// products the compiler emits as MULX.  The same divsteps invert in the
// three fields for ecp_x86.cpp (its affine results), in place of Fermat
// powers of some 270, 480 and 720 products.
//
// Constant time: the steps, the products and the conditional
// subtractions are masks and carry chains, and their number is fixed;
// whether an operand fits in n's words is declassified (a nonce, a key
// and a digest always do, so the generic path takes the rest).  The
// operands' words are wiped before return.

#include "ecp_x86_ord.h"

#include "ec_local.h"

#include "internal/ct.h"
#include "internal/mem.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// An odd modulus n (the order, or for the field inversion the prime) and
// its Montgomery constants.
template <size_t N>
struct mod_consts {
    u64 n[N];
    unsigned bits;  // n's length in bits
    u64 n0;         // -n^-1 mod 2^64
    u64 rr[N];  // R^2 mod n
    u64 r3[N];  // R^3 mod n
};

// n0 by Newton's iteration (each step doubles the correct low bits), R^2
// and R^3 mod n by 128 N and 192 N doublings of 1 modulo n.
template <size_t N>
constexpr mod_consts<N> make_consts(const u64 (&n)[N]) {
    mod_consts<N> c{};
    for (size_t i = 0; i < N; i++) c.n[i] = n[i];
    c.bits = 64 * (N - 1);
    for (u64 top = n[N - 1]; top != 0; top >>= 1) c.bits++;
    u64 inv = n[0];
    for (int i = 0; i < 6; i++) inv *= 2 - n[0] * inv;
    c.n0 = ~inv + 1;
    u64 x[N] = {1};
    for (size_t k = 0; k < 192 * N; k++) {
        if (k == 128 * N)
            for (size_t i = 0; i < N; i++) c.rr[i] = x[i];
        u64 carry = 0;
        for (size_t i = 0; i < N; i++) {
            const u64 w = x[i];
            x[i] = (w << 1) | carry;
            carry = w >> 63;
        }
        // x >= n (or the doubling carried out): subtract n.
        bool ge = carry != 0;
        if (!ge) {
            ge = true;
            for (size_t i = N; i-- > 0;)
                if (x[i] != n[i]) {
                    ge = x[i] > n[i];
                    break;
                }
        }
        if (ge) {
            u64 borrow = 0;
            for (size_t i = 0; i < N; i++) {
                const u128 d = static_cast<u128>(x[i]) - n[i] - borrow;
                x[i] = static_cast<u64>(d);
                borrow = static_cast<u64>(d >> 64) & 1;
            }
        }
    }
    for (size_t i = 0; i < N; i++) c.r3[i] = x[i];
    return c;
}

constexpr u64 kN256[4] = {0xf3b9cac2fc632551ull, 0xbce6faada7179e84ull, 0xffffffffffffffffull,
                          0xffffffff00000000ull};
constexpr u64 kN384[6] = {0xecec196accc52973ull, 0x581a0db248b0a77aull, 0xc7634d81f4372ddfull,
                          0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull};
constexpr u64 kP256[4] = {0xffffffffffffffffull, 0x00000000ffffffffull, 0x0000000000000000ull,
                          0xffffffff00000001ull};
constexpr mod_consts<4> kOrd256 = make_consts(kN256);
constexpr u64 kP384[6] = {0x00000000ffffffffull, 0xffffffff00000000ull, 0xfffffffffffffffeull,
                          0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull};
constexpr mod_consts<4> kField256 = make_consts(kP256);
constexpr mod_consts<6> kField384 = make_consts(kP384);
constexpr mod_consts<6> kOrd384 = make_consts(kN384);
// P-521 (FIPS 186-4 D.1.2.5): p = 2^521 - 1.
constexpr u64 kN521[9] = {0xbb6fb71e91386409ull, 0x3bb5c9b8899c47aeull, 0x7fcc0148f709a5d0ull,
                          0x51868783bf2f966bull, 0xfffffffffffffffaull, 0xffffffffffffffffull,
                          0xffffffffffffffffull, 0xffffffffffffffffull, 0x00000000000001ffull};
constexpr u64 kP521[9] = {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, 0x1ffull};
constexpr mod_consts<9> kOrd521 = make_consts(kN521);
constexpr mod_consts<9> kField521 = make_consts(kP521);
static_assert(kOrd256.n0 * kN256[0] == ~u64{0} && kOrd384.n0 * kN384[0] == ~u64{0} &&
              kOrd521.n0 * kN521[0] == ~u64{0} && kOrd521.bits == 521 && kField521.bits == 521);

// r = t - n when t (N words and a top word hi, t < 2n) is at least n, else
// t, by the borrow's mask.
template <size_t N>
inline void reduce_once(u64 r[N], const u64 t[N], u64 hi, const u64 n[N]) {
    u64 d[N];
    unsigned char b = 0;
    for (size_t i = 0; i < N; i++) {
        unsigned long long o;
        b = _subborrow_u64(b, t[i], n[i], &o);
        d[i] = o;
    }
    unsigned long long top;
    b = _subborrow_u64(b, hi, 0, &top);
    const u64 keep = u64{0} - b;  // all ones when t < n
    for (size_t i = 0; i < N; i++) r[i] = (t[i] & keep) | (d[i] & ~keep);
}

// r = a b / R mod n for a < n, b < R (or a < R, b < n): the result is
// below n.  r may be a or b.
template <size_t N>
inline void mont_mul(u64 r[N], const u64 a[N], const u64 b[N], const mod_consts<N> &c) {
    u64 t[N + 2] = {};
    for (size_t i = 0; i < N; i++) {
        u64 carry = 0;
        for (size_t j = 0; j < N; j++) {
            const u128 p = static_cast<u128>(a[j]) * b[i] + t[j] + carry;
            t[j] = static_cast<u64>(p);
            carry = static_cast<u64>(p >> 64);
        }
        u128 s = static_cast<u128>(t[N]) + carry;
        t[N] = static_cast<u64>(s);
        t[N + 1] = static_cast<u64>(s >> 64);
        const u64 m = t[0] * c.n0;
        u128 p = static_cast<u128>(m) * c.n[0] + t[0];
        carry = static_cast<u64>(p >> 64);
        for (size_t j = 1; j < N; j++) {
            p = static_cast<u128>(m) * c.n[j] + t[j] + carry;
            t[j - 1] = static_cast<u64>(p);
            carry = static_cast<u64>(p >> 64);
        }
        s = static_cast<u128>(t[N]) + carry;
        t[N - 1] = static_cast<u64>(s);
        t[N] = t[N + 1] + static_cast<u64>(s >> 64);
    }
    reduce_once<N>(r, t, t[N], c.n);
}

// The inversion: Bernstein and Yang's constant-time divsteps ("Fast
// constant-time gcd computation and modular inversion", 2019), in the
// form with delta starting at 1/2 (tracked as zeta = -(delta + 1/2)) and
// batches of 59 steps whose transition matrix, scaled by 2^62, is applied
// to (f, g) and, modulo n, to (d, e), with numbers in signed limbs of 62
// bits.  f = n and g = x reach g = 0 and f = +-1 (x != 0; n is prime) with
// d = +-x^-1 mod n within 590 steps for 256 bits (10 batches); for 384
// bits the bound (49 d + 57) / 17 = 1110 of the paper's theorem 11.2,
// with room, gives 20 batches, for 521 bits its 1506 gives 26.  Every step runs, with masks; the number of
// steps is fixed.
constexpr u64 kM62 = ~u64{0} >> 2;
using i64 = int64_t;
using i128 = __int128;

template <size_t L>
struct s62 {
    i64 v[L];
};

struct trans {
    i64 u, v, q, r;
};

// 59 divsteps on the low bits of f and g: the matrix t (2^62 times the
// product of the steps' matrices) and the new zeta.
inline i64 divsteps_59(i64 zeta, u64 f, u64 g, trans &t) {
    u64 u = 8, v = 0, q = 0, r = 8;
    for (int i = 3; i < 62; i++) {
        const u64 neg = static_cast<u64>(zeta >> 63);  // all ones when delta > 0
        const u64 odd = u64{0} - (g & 1);
        const u64 x = (f ^ neg) - neg, y = (u ^ neg) - neg, z = (v ^ neg) - neg;
        g += x & odd;
        q += y & odd;
        r += z & odd;
        const u64 swap = neg & odd;
        zeta = (zeta ^ static_cast<i64>(swap)) - 1;
        f += g & swap;
        u += q & swap;
        v += r & swap;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t = {static_cast<i64>(u), static_cast<i64>(v), static_cast<i64>(q), static_cast<i64>(r)};
    return zeta;
}

// (a, b) = (t (a, b) + n (ma, mb)) / 2^62.  For (f, g) (Mod false) the
// division is exact with ma = mb = 0; for (d, e) modulo n, ma and mb are
// the multiples of n that make it exact and keep d and e in (-2n, n).
template <bool Mod, size_t L>
inline void update(s62<L> &a, s62<L> &b, const trans &t, const s62<L> &n, u64 ninv62) {
    i64 ma = 0, mb = 0;
    i128 ca = static_cast<i128>(t.u) * a.v[0] + static_cast<i128>(t.v) * b.v[0];
    i128 cb = static_cast<i128>(t.q) * a.v[0] + static_cast<i128>(t.r) * b.v[0];
    if constexpr (Mod) {
        const i64 sa = a.v[L - 1] >> 63, sb = b.v[L - 1] >> 63;
        ma = (t.u & sa) + (t.v & sb);
        mb = (t.q & sa) + (t.r & sb);
        ma -= static_cast<i64>((ninv62 * static_cast<u64>(ca) + static_cast<u64>(ma)) & kM62);
        mb -= static_cast<i64>((ninv62 * static_cast<u64>(cb) + static_cast<u64>(mb)) & kM62);
        ca += static_cast<i128>(n.v[0]) * ma;
        cb += static_cast<i128>(n.v[0]) * mb;
    }
    ca >>= 62;
    cb >>= 62;
    for (size_t i = 1; i < L; i++) {
        ca += static_cast<i128>(t.u) * a.v[i] + static_cast<i128>(t.v) * b.v[i];
        cb += static_cast<i128>(t.q) * a.v[i] + static_cast<i128>(t.r) * b.v[i];
        if constexpr (Mod) {
            ca += static_cast<i128>(n.v[i]) * ma;
            cb += static_cast<i128>(n.v[i]) * mb;
        }
        a.v[i - 1] = static_cast<i64>(static_cast<u64>(ca) & kM62);
        b.v[i - 1] = static_cast<i64>(static_cast<u64>(cb) & kM62);
        ca >>= 62;
        cb >>= 62;
    }
    a.v[L - 1] = static_cast<i64>(ca);
    b.v[L - 1] = static_cast<i64>(cb);
}

// Carries each limb's bits above 62 into the next.
template <size_t L>
inline void carry62(s62<L> &r) {
    for (size_t i = 0; i + 1 < L; i++) {
        r.v[i + 1] += r.v[i] >> 62;
        r.v[i] = static_cast<i64>(static_cast<u64>(r.v[i]) & kM62);
    }
}

// r in (-2n, n) to its residue in [0, n), negated when sign (f's top
// limb) is negative.
template <size_t L>
inline void normalise(s62<L> &r, i64 sign, const s62<L> &n) {
    i64 add = r.v[L - 1] >> 63;
    for (size_t i = 0; i < L; i++) r.v[i] += n.v[i] & add;
    const i64 neg = sign >> 63;
    for (size_t i = 0; i < L; i++) r.v[i] = (r.v[i] ^ neg) - neg;
    carry62(r);
    add = r.v[L - 1] >> 63;
    for (size_t i = 0; i < L; i++) r.v[i] += n.v[i] & add;
    carry62(r);
}

// 64-bit words to signed 62-bit limbs and back (values below 2^(64 N)).
template <size_t N, size_t L>
inline void to_s62(s62<L> &r, const u64 w[N]) {
    for (size_t i = 0; i < L; i++) {
        const size_t bit = 62 * i, k = bit / 64, sh = bit % 64;
        u64 x = k < N ? w[k] >> sh : 0;
        if (sh > 2 && k + 1 < N) x |= w[k + 1] << (64 - sh);
        r.v[i] = static_cast<i64>(x & kM62);
    }
}

template <size_t N, size_t L>
inline void from_s62(u64 w[N], const s62<L> &a) {
    for (size_t k = 0; k < N; k++) {
        const size_t bit = 64 * k, i = bit / 62, sh = bit % 62;
        u64 x = static_cast<u64>(a.v[i]) >> sh;
        if (i + 1 < L) x |= static_cast<u64>(a.v[i + 1]) << (62 - sh);
        if (sh > 60 && i + 2 < L) x |= static_cast<u64>(a.v[i + 2]) << (124 - sh);
        w[k] = x;
    }
}

template <size_t N>
struct divstep_consts {
    static constexpr size_t L = 64 * N / 62 + 1;  // n's bits and a sign bit at least
    static constexpr int kBatches = N == 4 ? 10 : N == 6 ? 20 : 26;
    static_assert(N == 4 || N == 6 || N == 9);
};

// a^-1 mod n for a below n (0 for 0).  The step count being the proven
// bound, g is zero at the end and f is +-1.
template <size_t N>
void divstep_inverse(u64 r[N], const u64 a[N], const mod_consts<N> &c) {
    constexpr size_t L = divstep_consts<N>::L;
    s62<L> n{}, f{}, g{}, d{}, e{};
    vnr_wipe_guard wipe_g(&g, sizeof g), wipe_f(&f, sizeof f), wipe_d(&d, sizeof d), wipe_e(&e, sizeof e);
    to_s62<N, L>(n, c.n);
    f = n;
    to_s62<N, L>(g, a);
    e.v[0] = 1;
    // n^-1 mod 2^62 (Newton's iteration).
    u64 ninv = c.n[0];
    for (int i = 0; i < 6; i++) ninv *= 2 - c.n[0] * ninv;
    ninv &= kM62;
    i64 zeta = -1;
    for (int b = 0; b < divstep_consts<N>::kBatches; b++) {
        trans t;
        zeta = divsteps_59(zeta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), t);
        update<true, L>(d, e, t, n, ninv);
        update<false, L>(f, g, t, n, 0);
    }
    normalise<L>(d, f.v[L - 1], n);
    from_s62<N, L>(r, d);
}

// Whether the group's order is n.
template <size_t N>
bool is_order(const EC_GROUP *group, const mod_consts<N> &c) {
    const BIGNUM *o = group->order;
    if (o == nullptr || o->neg || o->top != static_cast<int>(N)) return false;
    for (size_t i = 0; i < N; i++)
        if (o->d[i] != c.n[i]) return false;
    return true;
}

// The magnitude of a into w, N words: false when a has non-zero words
// beyond them (declassified) or is negative.
template <size_t N>
bool read_words(u64 w[N], const BIGNUM *a) {
    if (a->neg) return false;
    const size_t top = a->top > 0 ? static_cast<size_t>(a->top) : 0;
    u64 high = 0;
    for (size_t i = 0; i < top; i++) {
        if (i < N)
            w[i] = a->d[i];
        else
            high |= a->d[i];
    }
    for (size_t i = top; i < N; i++) w[i] = 0;
    return !vnr::ct::declassify(high != 0);
}

// out = w over N words, fixed-top (its length says nothing of its value).
template <size_t N>
bool write_words(BIGNUM *out, const u64 w[N]) {
    if (!bn_wexpand(out, static_cast<int>(N))) return false;
    for (size_t i = 0; i < N; i++) out->d[i] = w[i];
    out->top = static_cast<int>(N);
    out->neg = 0;
    return true;
}

template <size_t N>
int ord_inverse(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x, const mod_consts<N> &c) {
    if (!is_order(group, c)) return -1;
    u64 a[N];
    vnr_wipe_guard wipe_a(a, sizeof a);
    if (!read_words<N>(a, x)) return -1;
    // Where n is shorter than its words, a number as long as n (declassified,
    // as read_words's test) is taken, the rest left to the generic path.
    if (const unsigned top = c.bits - 64 * (N - 1); top < 64 && vnr::ct::declassify((a[N - 1] >> top) != 0))
        return -1;
    // a < 2^bits <= 2n: one conditional subtraction reduces it.
    reduce_once<N>(a, a, 0, c.n);
    divstep_inverse<N>(a, a, c);
    return write_words<N>(r, a) ? 1 : 0;
}

// s = kinv (m + r d) mod n: r d (the Montgomery product of r R and d),
// the sum with m (below 2^(64 N), reduced by one conditional subtraction
// to below 2^(64 N) again, which the products that follow accept), its
// Montgomery form, and the product with kinv that leaves it.
template <size_t N>
int ord_sign_s(const EC_GROUP *group, BIGNUM *s, const BIGNUM *r, const BIGNUM *d, const BIGNUM *m,
               const BIGNUM *kinv, const mod_consts<N> &c) {
    if (!is_order(group, c)) return -1;
    u64 rw[N], dw[N], mw[N], kw[N], t[N];
    vnr_wipe_guard wipe_d(dw, sizeof dw), wipe_k(kw, sizeof kw), wipe_t(t, sizeof t);
    if (!read_words<N>(rw, r) || !read_words<N>(dw, d) || !read_words<N>(mw, m) || !read_words<N>(kw, kinv))
        return -1;
    mont_mul<N>(t, rw, c.rr, c);  // r R mod n, below n
    mont_mul<N>(t, t, dw, c);     // r d mod n
    unsigned char carry = 0;
    for (size_t i = 0; i < N; i++) {
        unsigned long long o;
        carry = _addcarry_u64(carry, t[i], mw[i], &o);
        t[i] = o;
    }
    // t + m < n + 2^(64 N): subtracting n once (when it carried out or is
    // at least n) leaves it below 2^(64 N), congruent to r d + m.
    reduce_once<N>(t, t, carry, c.n);
    mont_mul<N>(t, t, c.rr, c);  // (r d + m) R mod n
    mont_mul<N>(t, t, kw, c);    // kinv (r d + m) mod n
    if (!write_words<N>(s, t)) return 0;
    // s is the signature's, public once computed.
    vnr::ct::declassify(bn_get_words(s), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(s)));
    bn_correct_top(s);
    return 1;
}

}  // namespace

int vnr_ec_x86_p256_ord_inverse(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x) {
    return ord_inverse<4>(group, r, x, kOrd256);
}
int vnr_ec_x86_p384_ord_inverse(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x) {
    return ord_inverse<6>(group, r, x, kOrd384);
}
int vnr_ec_x86_p521_ord_inverse(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x) {
    return ord_inverse<9>(group, r, x, kOrd521);
}
int vnr_ec_x86_p256_ord_sign_s(const EC_GROUP *group, BIGNUM *s, const BIGNUM *r, const BIGNUM *d,
                               const BIGNUM *m, const BIGNUM *kinv) {
    return ord_sign_s<4>(group, s, r, d, m, kinv, kOrd256);
}
int vnr_ec_x86_p384_ord_sign_s(const EC_GROUP *group, BIGNUM *s, const BIGNUM *r, const BIGNUM *d,
                               const BIGNUM *m, const BIGNUM *kinv) {
    return ord_sign_s<6>(group, s, r, d, m, kinv, kOrd384);
}
int vnr_ec_x86_p521_ord_sign_s(const EC_GROUP *group, BIGNUM *s, const BIGNUM *r, const BIGNUM *d,
                               const BIGNUM *m, const BIGNUM *kinv) {
    return ord_sign_s<9>(group, s, r, d, m, kinv, kOrd521);
}

namespace {

// a = x R: its inverse x^-1 R^-1, times R^3 in a Montgomery product, is
// x^-1 R.
template <size_t N>
void field_inverse(u64 r[N], const u64 a[N], const mod_consts<N> &c) {
    u64 y[N];
    vnr_wipe_guard wipe_y(y, sizeof y);
    divstep_inverse<N>(y, a, c);
    mont_mul<N>(r, y, c.r3, c);
}

}  // namespace

void vnr_ec_x86_p256_field_inverse(uint64_t r[4], const uint64_t a[4]) { field_inverse<4>(r, a, kField256); }
void vnr_ec_x86_p384_field_inverse(uint64_t r[6], const uint64_t a[6]) { field_inverse<6>(r, a, kField384); }
void vnr_ec_x86_p521_field_inverse(uint64_t r[9], const uint64_t a[9]) { field_inverse<9>(r, a, kField521); }
