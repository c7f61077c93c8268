// The x86-64 row of the P-256 and P-384 groups' arithmetic modulo the
// order n (FIPS 186-4 D.1.2.3 and D.1.2.4): word-serial Montgomery
// multiplication (R = 2^(64 N)) over N = 4 and 6 64-bit limbs, whose
// 64x64->128-bit products the compiler emits as MULX; the inversion
// x^-1 = x^(n-2) mod n (n is prime; Fermat), with sliding windows of five
// bits over the public exponent n - 2 and a table of the odd powers x,
// x^3, ..., x^31; and ECDSA's s = kinv (m + r d) mod n (X9.62 7.3, SEC 1
// 4.1.3 step 6).
//
// Constant time: the products and the conditional subtractions are masks
// and carry chains, the exponent's windows and the table's index follow
// only the public n; whether an operand fits in n's words is declassified
// (a nonce, a key and a digest always do, so the generic path takes the
// rest).  The operands' words are wiped before return.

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

template <size_t N>
struct order_consts {
    u64 n[N];
    u64 n0;     // -n^-1 mod 2^64
    u64 rr[N];  // R^2 mod n
};

// n0 by Newton's iteration (each step doubles the correct low bits) and
// R^2 mod n by 128 N doublings of 1 modulo n.
template <size_t N>
constexpr order_consts<N> make_consts(const u64 (&n)[N]) {
    order_consts<N> c{};
    for (size_t i = 0; i < N; i++) c.n[i] = n[i];
    u64 inv = n[0];
    for (int i = 0; i < 6; i++) inv *= 2 - n[0] * inv;
    c.n0 = ~inv + 1;
    u64 x[N] = {1};
    for (size_t k = 0; k < 128 * N; k++) {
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
    for (size_t i = 0; i < N; i++) c.rr[i] = x[i];
    return c;
}

constexpr u64 kN256[4] = {0xf3b9cac2fc632551ull, 0xbce6faada7179e84ull, 0xffffffffffffffffull,
                          0xffffffff00000000ull};
constexpr u64 kN384[6] = {0xecec196accc52973ull, 0x581a0db248b0a77aull, 0xc7634d81f4372ddfull,
                          0xffffffffffffffffull, 0xffffffffffffffffull, 0xffffffffffffffffull};
constexpr order_consts<4> kOrd256 = make_consts(kN256);
constexpr order_consts<6> kOrd384 = make_consts(kN384);
static_assert(kOrd256.n0 * kN256[0] == ~u64{0} && kOrd384.n0 * kN384[0] == ~u64{0});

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
inline void mont_mul(u64 r[N], const u64 a[N], const u64 b[N], const order_consts<N> &c) {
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

// r = a^(n-2) for a in Montgomery form (the inverse's Montgomery form; 0
// for 0).  The windows are read from the public exponent.
template <size_t N>
void mont_inverse(u64 r[N], const u64 a[N], const order_consts<N> &c) {
    u64 e[N];
    for (size_t i = 0; i < N; i++) e[i] = c.n[i];
    e[0] -= 2;  // n is odd and above 2: no borrow
    const auto bit = [&](int i) { return static_cast<unsigned>(e[i / 64] >> (i % 64)) & 1u; };
    u64 tab[16][N], a2[N], acc[N];
    vnr_wipe_guard wipe_tab(tab, sizeof tab), wipe_a2(a2, sizeof a2), wipe_acc(acc, sizeof acc);
    std::memcpy(tab[0], a, sizeof tab[0]);
    mont_mul<N>(a2, a, a, c);
    for (int i = 1; i < 16; i++) mont_mul<N>(tab[i], tab[i - 1], a2, c);
    int i = 64 * static_cast<int>(N) - 1;
    while (!bit(i)) i--;
    bool started = false;
    while (i >= 0) {
        if (!bit(i)) {
            mont_mul<N>(acc, acc, acc, c);
            i--;
            continue;
        }
        // The longest window of at most five bits that ends in a one.
        int l = i + 1 < 5 ? i + 1 : 5;
        while (!bit(i - l + 1)) l--;
        unsigned w = 0;
        for (int j = i; j > i - l; j--) w = (w << 1) | bit(j);
        if (started) {
            for (int j = 0; j < l; j++) mont_mul<N>(acc, acc, acc, c);
            mont_mul<N>(acc, acc, tab[w >> 1], c);
        } else {
            std::memcpy(acc, tab[w >> 1], sizeof acc);
            started = true;
        }
        i -= l;
    }
    std::memcpy(r, acc, sizeof acc);
}

// Whether the group's order is n.
template <size_t N>
bool is_order(const EC_GROUP *group, const order_consts<N> &c) {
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
int ord_inverse(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x, const order_consts<N> &c) {
    if (!is_order(group, c)) return -1;
    u64 a[N];
    vnr_wipe_guard wipe_a(a, sizeof a);
    if (!read_words<N>(a, x)) return -1;
    // a < 2^(64 N) < 2n: one conditional subtraction reduces it; then its
    // Montgomery form, the power, and out of the form.
    reduce_once<N>(a, a, 0, c.n);
    mont_mul<N>(a, a, c.rr, c);
    mont_inverse<N>(a, a, c);
    const u64 one[N] = {1};
    mont_mul<N>(a, a, one, c);
    return write_words<N>(r, a) ? 1 : 0;
}

// s = kinv (m + r d) mod n: r d (the Montgomery product of r R and d),
// the sum with m (below 2^(64 N), reduced by one conditional subtraction
// to below 2^(64 N) again, which the products that follow accept), its
// Montgomery form, and the product with kinv that leaves it.
template <size_t N>
int ord_sign_s(const EC_GROUP *group, BIGNUM *s, const BIGNUM *r, const BIGNUM *d, const BIGNUM *m,
               const BIGNUM *kinv, const order_consts<N> &c) {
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
int vnr_ec_x86_p256_ord_sign_s(const EC_GROUP *group, BIGNUM *s, const BIGNUM *r, const BIGNUM *d,
                               const BIGNUM *m, const BIGNUM *kinv) {
    return ord_sign_s<4>(group, s, r, d, m, kinv, kOrd256);
}
int vnr_ec_x86_p384_ord_sign_s(const EC_GROUP *group, BIGNUM *s, const BIGNUM *r, const BIGNUM *d,
                               const BIGNUM *m, const BIGNUM *kinv) {
    return ord_sign_s<6>(group, s, r, d, m, kinv, kOrd384);
}
